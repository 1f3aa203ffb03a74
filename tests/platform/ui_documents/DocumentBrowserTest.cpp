/*
 * These tests cover DocumentBrowserController with a RecordingDelegate, which hands out a prepared
 * file for New and records every callback. Each test gets new Documents and outside folders, a
 * controller rooted at Documents with its view loaded, and an empty main queue. Reports of imports
 * and reveals arrive through the main queue, so tests drain it before checking what the delegate
 * saw. The tests cover moving new documents in under unique names, copying outside files after the
 * delegate's check, listing and watching the folder, revealing files, and permission failures,
 * which ReadOnlyFolder simulates.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QListWidget>
#include <QPushButton>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/ui/DocumentBrowserController.hpp"
#include "support/QtTestEnvironment.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::DocumentBrowserController;
using platform::DocumentBrowserImportMode;
using platform::Url;
using Bytes = std::vector<uint8_t>;

/// Hands out a prepared file on New and records what the browser reports.
class RecordingDelegate : public platform::DocumentBrowserDelegate {
 public:
  // Calls the creation handler handlerCalls times, so a test can check how the controller deals
  // with a handler that is called more than once.
  void didRequestDocumentCreation(DocumentBrowserController&, platform::DocumentCreationImportHandler handler) override {
    ++creationRequests;
    for (int i = 0; i < handlerCalls; ++i) handler(newDocument, mode);
  }
  void didImportDocument(DocumentBrowserController&, const Url& source, const Url& destination) override {
    imported.emplace_back(source.path(), destination.path());
  }
  void failedToImportDocument(DocumentBrowserController&, const Url& url, const std::optional<platform::Error>& error) override {
    failed.push_back(url.path());
    failedErrors.push_back(error);
  }
  void didPickDocuments(DocumentBrowserController&, const std::vector<Url>& urls) override { picked.push_back(urls); }
  // Returns refusal as it is set: an error turns the import down and nullopt lets the file in.
  std::optional<platform::Error> checkDocumentToImport(DocumentBrowserController&, const Url& url) override {
    checked.push_back(url.path());
    return refusal;
  }

  std::optional<Url> newDocument;
  std::optional<platform::Error> refusal;
  std::vector<std::string> checked;
  // move is the mode New relies on; none stands for a cancelled creation.
  DocumentBrowserImportMode mode = DocumentBrowserImportMode::move;
  int handlerCalls = 1;
  int creationRequests = 0;
  std::vector<std::pair<std::string, std::string>> imported;
  std::vector<std::string> failed;
  std::vector<std::optional<platform::Error>> failedErrors;
  std::vector<std::vector<Url>> picked;
};

class DocumentBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::app();
    platform::MainQueue::discardPending();
    documents = testsupport::makeTempFolder("Documents");
    outside = testsupport::makeTempFolder("outside");
    browser = std::make_shared<DocumentBrowserController>(documents);
    browser->setDelegate(delegate);
    // loadViewIfNeeded builds the widgets, so tests can find the list and the buttons.
    browser->loadViewIfNeeded();
  }
  // A failed write is recorded without stopping the test, and the path is returned so calls can be
  // chained.
  static std::string write(const std::string& path, const Bytes& bytes) {
    EXPECT_TRUE(platform::writeFileAtomically(path, bytes));
    return path;
  }
  // Reduces URLs to their last path components for short comparisons.
  static std::vector<std::string> names(const std::vector<Url>& urls) {
    std::vector<std::string> result;
    for (const Url& url : urls) result.push_back(url.lastPathComponent());
    return result;
  }
  std::string documents;
  std::string outside;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<DocumentBrowserController> browser;
};

TEST_F(DocumentBrowserTest, MoveImportOfANewDocumentNeverOverwrites) {
  const std::string existing = write(documents + "/New MIDI Idea.mid", {1});
  delegate->newDocument = Url::fileURL(write(outside + "/New MIDI Idea.mid", {2}));
  delegate->handlerCalls = 2;  // the second call is refused

  platform::ScopedConsoleCapture console;
  browser->requestDocumentCreation();
  testsupport::drainMainQueue();
  // Only the second handler call prints a warning; the first call performs the import.
  EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                 "DocumentBrowser: Warning: The import handler of a new document was called more than once."}));
  // Documents already has the plain name, so the move goes to the next unique name, which starts
  // counting at 2.
  const std::string second = documents + "/New MIDI Idea 2.mid";
  ASSERT_EQ(delegate->imported.size(), 1u);
  EXPECT_EQ(delegate->imported[0], std::make_pair(outside + "/New MIDI Idea.mid", second));
  EXPECT_EQ(platform::readFile(existing), (Bytes{1}));
  EXPECT_EQ(platform::readFile(second), (Bytes{2}));
  EXPECT_FALSE(platform::fileExists(outside + "/New MIDI Idea.mid"));  // moved, not copied

  // The next one counts on.
  delegate->handlerCalls = 1;
  write(outside + "/New MIDI Idea.mid", {3});
  browser->requestDocumentCreation();
  testsupport::drainMainQueue();
  ASSERT_EQ(delegate->imported.size(), 2u);
  // Numbering goes on from the names now present: the plain name and 2 both exist, so 3.
  EXPECT_EQ(delegate->imported[1].second, documents + "/New MIDI Idea 3.mid");
  EXPECT_EQ(platform::readFile(documents + "/New MIDI Idea 3.mid"), (Bytes{3}));

  // A cancelled creation imports nothing; a creation that is not allowed asks nobody; a handed
  // file that is gone is a failed import.
  delegate->mode = DocumentBrowserImportMode::none;
  // With mode none the delegate is asked, but nothing is imported or reported.
  browser->requestDocumentCreation();
  browser->setAllowsDocumentCreation(false);
  // Creation is not allowed here, so the delegate is not asked, which is why the count below is
  // four and not five.
  browser->requestDocumentCreation();
  browser->setAllowsDocumentCreation(true);
  delegate->mode = DocumentBrowserImportMode::move;
  delegate->newDocument = Url::fileURL(outside + "/gone.mid");
  browser->requestDocumentCreation();
  testsupport::drainMainQueue();
  EXPECT_EQ(delegate->creationRequests, 4);
  EXPECT_EQ(delegate->imported.size(), 2u);
  // The handed file does not exist, so its move fails with fnfErr and is reported as a failed
  // import of that URL.
  EXPECT_EQ(delegate->failed, (std::vector<std::string>{outside + "/gone.mid"}));
  ASSERT_TRUE(delegate->failedErrors[0]);
  EXPECT_EQ(delegate->failedErrors[0]->code, platform::fnfErr);
}

/// Keeps this process from writing into `folder` while it lives. Root writes anywhere, so it acts
/// as another user meanwhile, for whom the folders on the way are opened.
class ReadOnlyFolder {
 public:
  // Records each path's mode before changing it so the destructor can put it back. For root, whom
  // permission bits do not stop, it also opens the folders on the way to everyone and switches the
  // effective user.
  ReadOnlyFolder(const std::string& folder, const std::vector<std::string>& onTheWay) {
    keepMode(folder, 0555);
    if (::geteuid() != 0) return;
    for (const std::string& other : onTheWay) keepMode(other, 0777);
    // Only the effective id changes, so the real root id lets the destructor switch back.
    actsAsOther_ = ::seteuid(65534) == 0;
    EXPECT_TRUE(actsAsOther_) << std::strerror(errno);
  }
  // Switches back to root before restoring the modes, because the other user cannot chmod paths it
  // does not own.
  ~ReadOnlyFolder() {
    if (actsAsOther_) {
      EXPECT_EQ(::seteuid(0), 0);
    }
    for (const auto& [path, mode] : modes_) ::chmod(path.c_str(), mode);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  // An ASSERT here only returns from this helper, so a failed stat or chmod is recorded and the
  // constructor carries on.
  void keepMode(const std::string& path, mode_t mode) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Keeps only the permission, setuid, setgid and sticky bits; the file-type bits of st_mode are
    // dropped.
    modes_.emplace_back(path, info.st_mode & 07777);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  std::vector<std::pair<std::string, mode_t>> modes_;
  bool actsAsOther_ = false;
};

TEST_F(DocumentBrowserTest, AFileThatCannotBePutIntoTheFolderNamesTheFolderAndWhy) {
  // The expected message names the file, then the destination folder, then the strerror text of
  // EACCES.
  const std::string expected =
      "\" could not be put into the folder \"" + documents + "\": " + std::strerror(EACCES) + ".";
  const std::string source = write(outside + "/Tune.mid", {5});
  delegate->newDocument = Url::fileURL(write(outside + "/New MIDI Idea.mid", {2}));
  {
    ReadOnlyFolder readOnly(documents, {platform::temporaryDirectory(), outside});
    browser->requestDocumentCreation();  // New moves the delegate's file in
    browser->importDocument(Url::fileURL(source));  // Open Other copies one in
  }
  testsupport::drainMainQueue();
  EXPECT_TRUE(delegate->imported.empty());
  ASSERT_EQ(delegate->failedErrors.size(), 2u);
  ASSERT_TRUE(delegate->failedErrors[0] && delegate->failedErrors[1]);
  EXPECT_EQ(delegate->failedErrors[0]->localizedDescription, "The file \"New MIDI Idea.mid" + expected);
  EXPECT_EQ(delegate->failedErrors[1]->localizedDescription, "The file \"Tune.mid" + expected);
  // The failed move leaves the new document where the delegate put it.
  EXPECT_TRUE(platform::fileExists(outside + "/New MIDI Idea.mid"));
  EXPECT_TRUE(platform::listDirectory(documents).empty());
}

TEST_F(DocumentBrowserTest, UniqueNames) {
  write(documents + "/Song.mid", {});
  write(documents + "/Take 2.mid", {});
  write(documents + "/Notes", {});
  // A name that is free is kept. A taken name gets a number before its extension, or at the end if
  // it has none. A trailing number that is already there is used as the counter, so Take 2 becomes
  // Take 3 instead of Take 2 2.
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"Free.mid", "Free.mid"},
      {"Song.mid", "Song 2.mid"},
      {"Take 2.mid", "Take 3.mid"},
      {"Notes", "Notes 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DocumentBrowserController::uniquePath(documents, c.name), documents + "/" + c.expected) << c.name;
  }
}

TEST_F(DocumentBrowserTest, ListsStandardMIDIFilesNewestFirstAndFollowsTheFolder) {
  namespace fs = std::filesystem;
  const auto now = fs::file_time_type::clock::now();
  // Ages in seconds set the modification times. The listing keeps .mid and .midi in any letter
  // case, puts the newest first, and skips the text file and the folder whose name ends in .mid.
  const std::pair<const char*, int> files[] = {{"old.mid", 300}, {"newest.MID", 0}, {"middle.midi", 100}, {"notes.txt", 0}};
  for (const auto& [name, age] : files) {
    write(documents + "/" + name, {0});
    fs::last_write_time(documents + "/" + name, now - std::chrono::seconds(age));
  }
  platform::createDirectories(documents + "/folder.mid");
  EXPECT_EQ(names(browser->documentURLs()), (std::vector<std::string>{"newest.MID", "middle.midi", "old.mid"}));

  // A file that appears is listed without being asked.
  auto* list = browser->view()->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  write(documents + "/fresh.mid", {0});
  // The list follows the folder by itself, so the event loop is spun until the new file appears.
  // It is the newest, so it comes first, shown without its extension.
  EXPECT_TRUE(uitest::spinUntil([&] { return list->count() == 4; }));
  EXPECT_EQ(list->item(0)->text(), "fresh");

  // Open hands the selection to the delegate; nothing selected, nothing opened.
  browser->openSelectedDocuments();
  EXPECT_TRUE(delegate->picked.empty());
  // selectDocument reports whether the URL was in the list; the selection is what enables Open.
  ASSERT_TRUE(browser->selectDocument(Url::fileURL(documents + "/middle.midi")));
  // Finds the button by its visible text.
  auto* open = [&]() -> QPushButton* {
    for (auto* button : browser->view()->findChildren<QPushButton*>()) {
      if (button->text() == "Open") return button;
    }
    return nullptr;
  }();
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(open->isEnabled());
  open->click();
  // One click reports the whole selection in a single didPickDocuments call.
  ASSERT_EQ(delegate->picked.size(), 1u);
  EXPECT_EQ(names(delegate->picked[0]), (std::vector<std::string>{"middle.midi"}));
}

TEST_F(DocumentBrowserTest, ImportAndRevealFromOutside) {
  const std::string source = write(outside + "/Tune.mid", {5});
  write(documents + "/Tune.mid", {6});

  // Tune.mid is taken in Documents, so the copy is made as Tune 2.mid.
  browser->importDocument(Url::fileURL(source));
  testsupport::drainMainQueue();
  ASSERT_EQ(delegate->imported.size(), 1u);
  EXPECT_EQ(delegate->imported[0].second, documents + "/Tune 2.mid");
  EXPECT_EQ(platform::readFile(source), (Bytes{5}));  // a copy: the original stays
  EXPECT_EQ(platform::readFile(documents + "/Tune.mid"), (Bytes{6}));

  // A listed file is revealed in place. An outside file with import is copied in as Tune 3, since
  // Tune 2 now exists. An outside file without import is revealed where it is. A missing file and
  // a web address get an error and no URL.
  struct Case {
    const char* what;
    Url url;
    bool import;
    std::optional<std::string> revealed;
  } cases[] = {
      {"listed", Url::fileURL(documents + "/Tune.mid"), true, documents + "/Tune.mid"},
      {"outside, imported", Url::fileURL(source), true, documents + "/Tune 3.mid"},
      {"outside, in place", Url::fileURL(source), false, source},
      {"missing", Url::fileURL(outside + "/none.mid"), true, std::nullopt},
      {"web address", *Url::fromString("https://example.org/a.mid"), true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool called = false;
    std::optional<Url> revealed;
    std::optional<platform::Error> error;
    browser->revealDocument(c.url, c.import, [&](std::optional<Url> url, std::optional<platform::Error> e) {
      called = true;
      revealed = url;
      error = e;
    });
    // The completion never runs inside revealDocument; it waits for the main queue.
    EXPECT_FALSE(called);
    testsupport::drainMainQueue();
    ASSERT_TRUE(called);
    EXPECT_EQ(revealed ? std::optional<std::string>(revealed->path()) : std::nullopt, c.revealed);
    // Exactly one of the URL and the error is reported.
    EXPECT_EQ(error.has_value(), !c.revealed.has_value());
    // Only a revealed file inside Documents can be selected in the list, so the selection is
    // checked only for those.
    if (c.revealed && c.revealed->rfind(documents, 0) == 0) {
      EXPECT_EQ(names(browser->selectedDocumentURLs()), (std::vector<std::string>{Url::fileURL(*c.revealed).lastPathComponent()}));
    }
  }
  EXPECT_EQ(delegate->imported.size(), 1u);  // revealing reports through its completion only
}

TEST_F(DocumentBrowserTest, FilesFromElsewhereAreCopiedOnlyWhenTheDelegateLetsThemIn) {
  const std::string source = write(outside + "/Bad.mid", {'t', 'e', 'x', 't'});
  // While refusal is set, the delegate turns every outside file down, and this error is passed on
  // unchanged.
  delegate->refusal = platform::Error::file(platform::paramErr, "Not a tune.");

  browser->importDocument(Url::fileURL(source));
  testsupport::drainMainQueue();
  EXPECT_EQ(delegate->checked, (std::vector<std::string>{source}));
  ASSERT_EQ(delegate->failed, (std::vector<std::string>{source}));
  ASSERT_TRUE(delegate->failedErrors[0]);
  EXPECT_EQ(delegate->failedErrors[0]->localizedDescription, "Not a tune.");
  std::optional<platform::Error> revealError;
  // A reveal with import goes through the same check and gets the same refusal.
  browser->revealDocument(Url::fileURL(source), true, [&](std::optional<Url>, std::optional<platform::Error> e) { revealError = e; });
  testsupport::drainMainQueue();
  ASSERT_TRUE(revealError);
  EXPECT_EQ(revealError->localizedDescription, "Not a tune.");
  EXPECT_TRUE(platform::listDirectory(documents).empty());

  // New documents are the program's own and are not checked; a file let in is copied.
  delegate->newDocument = Url::fileURL(write(outside + "/New.mid", {1}));
  browser->requestDocumentCreation();
  delegate->refusal.reset();
  browser->importDocument(Url::fileURL(source));
  testsupport::drainMainQueue();
  // Three checks: the refused import, the refused reveal and the accepted import. The new document
  // added none.
  EXPECT_EQ(delegate->checked.size(), 3u);
  EXPECT_EQ(platform::listDirectory(documents), (std::vector<std::string>{"Bad.mid", "New.mid"}));
}

TEST_F(DocumentBrowserTest, HelpRunsTheScreensHelpAction) {
  int helps = 0;
  // The action is registered under the name that the Help button sends, and its sender must be the
  // controller itself.
  browser->registerAction("showHelp:", [&](const void* sender) {
    EXPECT_EQ(sender, browser.get());
    ++helps;
  });
  for (auto* button : browser->view()->findChildren<QPushButton*>()) {
    if (button->text() == "Help") button->click();
  }
  // There is one Help button, and each click must run the action once.
  EXPECT_EQ(helps, 1);
}

}  // namespace
