/*
 * These tests cover the Document base class through BytesDocument, which loads raw bytes, saves
 * whatever is in its data field, and records types, errors and refusals. open, close and save
 * report through a completion that runs on the main queue after the call returns. The fixture's
 * run helper checks that nothing was reported before it drains the queue. StateRecorder collects
 * every state notification of one document, so tests can check the whole sequence of states. The
 * tests cover change counting, saving only when a change was recorded, saving to a new place,
 * failures passed to handleError, and keeping file modes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/NotificationCenter.hpp"
#include "platform/ui/Document.hpp"
#include "platform/ui/FileVersion.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::Document;
using platform::DocumentChangeKind;
using platform::DocumentSaveOperation;
using platform::DocumentState;
using platform::Url;
using Bytes = std::vector<uint8_t>;

/// Keeps the file's bytes; `data` is what a save writes.
class BytesDocument : public Document {
 public:
  using Document::Document;

  // Fails with code 1 if the contents are not a byte vector and with code 2 when refuseContents is
  // set; otherwise it takes the bytes.
  std::optional<platform::Error> load(const platform::DocumentContents& contents,
                                      const std::optional<std::string>& typeName) override {
    loadedType = typeName;
    const auto* bytes = std::any_cast<Bytes>(&contents);
    if (!bytes) return platform::Error{"test", 1, "no bytes"};
    if (refuseContents) return platform::Error{"test", 2, "not my kind of file"};
    data = *bytes;
    return std::nullopt;
  }
  std::optional<Bytes> contents(const std::string& typeName) override {
    savedTypes.push_back(typeName);
    // A null data gives the save nothing to write, which one test uses to force a save error.
    return data;
  }
  // Keeps errors instead of logging them, so tests can inspect their codes and descriptions.
  void handleError(const platform::Error& error, bool) override { errors.push_back(error); }

  std::optional<Bytes> data;
  std::optional<std::string> loadedType;
  std::vector<std::string> savedTypes;
  std::vector<platform::Error> errors;
  bool refuseContents = false;
};

/// Records the state of every state notification of one document.
class StateRecorder {
 public:
  explicit StateRecorder(const std::shared_ptr<Document>& document) {
    // The observer captures the raw pointer, not the shared_ptr, so it does not keep the document
    // alive.
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::DocumentStateChangedNotification, document->notificationSender(),
        [this, document = document.get()](const platform::Notification&) { states.push_back(document->documentState()); });
  }
  ~StateRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
  std::vector<DocumentState> states;

 private:
  platform::ObserverToken token_;
};

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears work queued by earlier tests so that a drain only runs this test's completions.
    platform::MainQueue::discardPending();
    folder = testsupport::makeTempFolder("documents");
  }
  std::string write(const std::string& name, const Bytes& bytes) {
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(platform::writeFileAtomically(path, bytes));
    return path;
  }
  /// Runs `operation` and returns what its completion reported, once the main queue ran it.
  template <typename Operation>
  std::optional<bool> run(Operation operation) {
    std::optional<bool> result;
    // The completion only records the result; draining the queue is what makes it run.
    operation([&result](bool success) { result = success; });
    EXPECT_FALSE(result.has_value()) << "completions run on the main queue, after the call";
    testsupport::drainMainQueue();
    // Stays nullopt if the operation never called its completion.
    return result;
  }
  std::string folder;
};

TEST_F(DocumentTest, OpenEditSaveCloseRoundTrip) {
  const std::string path = write("Idea.mid", {1, 2, 3});
  auto document = std::make_shared<BytesDocument>(Url::fileURL(path));
  StateRecorder recorder(document);

  EXPECT_EQ(document->documentState(), DocumentState::closed);
  // The type and the name follow the .mid file: the name leaves out the extension.
  EXPECT_EQ(document->fileType(), platform::StandardMIDIFileType);
  EXPECT_EQ(document->localizedName(), "Idea");

  EXPECT_EQ(run([&](auto done) { document->open(done); }), true);
  EXPECT_EQ(document->data, (Bytes{1, 2, 3}));
  EXPECT_EQ(document->loadedType, platform::StandardMIDIFileType);
  EXPECT_TRUE(platform::hasFlags(document->documentState(), DocumentState::normal));

  // The change count: done counts up, cleared forgets, undone counts down.
  document->data = Bytes{4, 5};
  document->updateChangeCount(DocumentChangeKind::done);
  EXPECT_TRUE(document->hasUnsavedChanges());
  document->updateChangeCount(DocumentChangeKind::cleared);
  EXPECT_FALSE(document->hasUnsavedChanges());
  document->updateChangeCount(DocumentChangeKind::done);
  document->updateChangeCount(DocumentChangeKind::done);
  // Two done and one undone leave a count of one, so unsaved changes remain.
  document->updateChangeCount(DocumentChangeKind::undone);
  EXPECT_TRUE(document->hasUnsavedChanges());

  // Closing with unsaved changes saves first, exactly once, as the MIDI type.
  EXPECT_EQ(run([&](auto done) { document->close(done); }), true);
  EXPECT_EQ(platform::readFile(path), (Bytes{4, 5}));
  EXPECT_EQ(document->savedTypes, (std::vector<std::string>{platform::StandardMIDIFileType}));
  EXPECT_FALSE(document->hasUnsavedChanges());
  // Opening and closing each post one state notification.
  EXPECT_EQ(recorder.states, (std::vector<DocumentState>{DocumentState::normal, DocumentState::closed}));

  // Opened again and closed without a recorded change, nothing is written.
  EXPECT_EQ(run([&](auto done) { document->open(done); }), true);
  document->data = Bytes{7};
  EXPECT_EQ(run([&](auto done) { document->close(done); }), true);
  EXPECT_EQ(platform::readFile(path), (Bytes{4, 5}));
  EXPECT_TRUE(document->errors.empty());
}

TEST_F(DocumentTest, SaveForCreatingOpensTheDocumentAtItsNewPlace) {
  const std::string path = folder + "/New MIDI Idea.mid";
  auto document = std::make_shared<BytesDocument>(Url::fileURL(folder + "/elsewhere.mid"));
  document->data = Bytes{0x4d, 0x54};
  document->updateChangeCount(DocumentChangeKind::done);
  StateRecorder recorder(document);

  // forCreating writes to the new URL, moves the document there and clears its change count; the
  // name follows the new file.
  EXPECT_EQ(run([&](auto done) { document->save(Url::fileURL(path), DocumentSaveOperation::forCreating, done); }), true);
  EXPECT_EQ(platform::readFile(path), (Bytes{0x4d, 0x54}));
  EXPECT_EQ(document->fileURL().path(), path);
  EXPECT_FALSE(document->hasUnsavedChanges());
  EXPECT_EQ(document->localizedName(), "New MIDI Idea");

  // The caller may let go of the document: it lives until its completion has run.
  std::optional<bool> closed;
  // weak shows whether anything still owns the document once the test's own reference is dropped.
  std::weak_ptr<Document> weak = document;
  document->close([&](bool success) { closed = success; });
  document.reset();
  EXPECT_FALSE(weak.expired());
  testsupport::drainMainQueue();
  EXPECT_EQ(closed, true);
  EXPECT_TRUE(weak.expired());
  // The creating save opened the document, hence normal before closed.
  EXPECT_EQ(recorder.states, (std::vector<DocumentState>{DocumentState::normal, DocumentState::closed}));
}

TEST_F(DocumentTest, FailedOpensReachHandleErrorAndLeaveTheFileAlone) {
  const std::string path = write("Odd.mid", {0xde, 0xad});
  // A missing file gives fnfErr, a folder gives paramErr, and a refusal by load gives its own code
  // 2. In every case the document stays closed and posts no state.
  struct Case {
    const char* what;
    Url url;
    bool refuse;
    int code;
  } cases[] = {
      {"missing file", Url::fileURL(folder + "/missing.mid"), false, platform::fnfErr},
      {"folder", Url::fileURL(folder), false, platform::paramErr},
      {"contents refused by load", Url::fileURL(path), true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto document = std::make_shared<BytesDocument>(c.url);
    document->refuseContents = c.refuse;
    StateRecorder recorder(document);
    EXPECT_EQ(run([&](auto done) { document->open(done); }), false);
    ASSERT_EQ(document->errors.size(), 1u);
    EXPECT_EQ(document->errors[0].code, c.code);
    EXPECT_EQ(document->documentState(), DocumentState::closed);
    EXPECT_TRUE(recorder.states.empty());
  }
  // None of the failed opens wrote to the file.
  EXPECT_EQ(platform::readFile(path), (Bytes{0xde, 0xad}));

  // The base class logs the errors it hears.
  platform::ScopedConsoleCapture console;
  // A plain Document uses the base handleError, which logs the error's domain and code to the
  // console.
  auto plain = std::make_shared<Document>(Url::fileURL(folder + "/missing.mid"));
  EXPECT_EQ(run([&](auto done) { plain->open(done); }), false);
  EXPECT_TRUE(console.contains("Document::handleError() : Error Domain=platform.files Code=-43"));
}

TEST_F(DocumentTest, ASaveWithoutContentsFailsAndKeepsTheFile) {
  const std::string path = write("Kept.mid", {9, 9});
  auto document = std::make_shared<BytesDocument>(Url::fileURL(path));
  ASSERT_EQ(run([&](auto done) { document->open(done); }), true);
  StateRecorder recorder(document);
  // No data plus a recorded change makes close try a save that has nothing to write.
  document->data.reset();
  document->updateChangeCount(DocumentChangeKind::done);

  platform::ScopedConsoleCapture console;
  EXPECT_EQ(run([&](auto done) { document->close(done); }), false);
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"Document::save() : Error: There are no contents to write; '" +
                                                       path + "' was left as it was."}));
  EXPECT_EQ(platform::readFile(path), (Bytes{9, 9}));
  ASSERT_EQ(document->errors.size(), 1u);
  // savingError is set first, then closed is added while the flag stays.
  EXPECT_EQ(recorder.states, (std::vector<DocumentState>{DocumentState::savingError,
                                                         DocumentState::closed | DocumentState::savingError}));
  EXPECT_TRUE(platform::hasFlags(document->documentState(), DocumentState::closed | DocumentState::savingError));

  // A save that cannot write keeps the flag; the next good save clears it.
  document->data = Bytes{1};
  // A save to a folder that does not exist fails and keeps savingError; the good save after it
  // clears the flag, leaving exactly closed.
  EXPECT_EQ(run([&](auto done) {
              document->save(Url::fileURL(folder + "/no such folder/x.mid"), DocumentSaveOperation::forOverwriting, done);
            }),
            false);
  EXPECT_TRUE(platform::hasFlags(document->documentState(), DocumentState::savingError));
  EXPECT_EQ(run([&](auto done) { document->save(Url::fileURL(path), DocumentSaveOperation::forOverwriting, done); }), true);
  EXPECT_EQ(document->documentState(), DocumentState::closed);
  EXPECT_EQ(platform::readFile(path), (Bytes{1}));
}

TEST_F(DocumentTest, SavesKeepTheFilesModeAndLeaveReadOnlyFilesAlone) {
  // 0640 lets the owner write and 0444 does not; in both cases the mode must be left as it was.
  for (mode_t mode : {mode_t(0640), mode_t(0444)}) {
    const std::string path = write("Moded.mid", {9});
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    auto document = std::make_shared<BytesDocument>(Url::fileURL(path));
    ASSERT_EQ(run([&](auto done) { document->open(done); }), true);
    document->data = Bytes{1};
    document->updateChangeCount(DocumentChangeKind::done);
    platform::ScopedConsoleCapture console;
    const bool writable = mode == 0640;
    EXPECT_EQ(run([&](auto done) { document->close(done); }), writable) << std::oct << mode;
    // A read-only file keeps its old bytes, and the error names the path and the strerror text.
    EXPECT_EQ(platform::readFile(path), writable ? Bytes{1} : Bytes{9});
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    if (!writable) {
      ASSERT_EQ(document->errors.size(), 1u);
      EXPECT_EQ(document->errors[0].localizedDescription,
                "The document \"" + path + "\" could not be written: Permission denied.");
    }
    // Restores a writable mode so that the next round's write can replace the file.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  }
}

TEST(FileVersionStore, HoldsNoOtherVersions) {
  const Url url = Url::fileURL("/tmp/a.mid");
  std::optional<platform::Error> error;
  // A local file has no other versions, so removing them succeeds without an error and no
  // conflicts are listed; a web URL is refused with an error.
  EXPECT_TRUE(platform::FileVersion::removeOtherVersionsOfItem(url, &error));
  EXPECT_FALSE(error);
  EXPECT_TRUE(platform::FileVersion::unresolvedConflictVersionsOfItem(url).empty());
  EXPECT_FALSE(platform::FileVersion::removeOtherVersionsOfItem(*Url::fromString("https://example.org/a.mid"), &error));
  EXPECT_TRUE(error);
}

}  // namespace
