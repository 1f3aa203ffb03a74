// Documents through the whole application: a new idea is made, moved into the Documents folder
// under a free name, presented and played; Generate, Save and reopening; one screen at a time;
// the "File Error" alert for files that cannot be opened, imported or saved and for a Documents
// folder that cannot be made; and pictures of the two screens for the README.
#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "AppFixture.hpp"
#include "app/interface/MIDIDocumentViewController.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/ui/AlertController.hpp"

namespace {

using apptest::AppTest;
using apptest::settle;
using apptest::spinUntil;

const std::string kCanceling =
    "DocumentBrowserViewController::presentDocument() : Warning: There is already a view controller presenting. "
    "Canceling.";

bool buttonsHidden(const MIDIDocumentViewController& screen) {
  return screen.buttonPlay->isHidden() && screen.buttonSave->isHidden() && screen.buttonGenerate->isHidden();
}
bool buttonsShown(const MIDIDocumentViewController& screen) {
  return !screen.buttonPlay->isHidden() && !screen.buttonSave->isHidden() && !screen.buttonGenerate->isHidden();
}

class DocumentsTest : public AppTest {
 protected:
  /// The document screen shown over the browser, or null.
  std::shared_ptr<MIDIDocumentViewController> shownScreen() {
    return std::dynamic_pointer_cast<MIDIDocumentViewController>(browser->presentedViewController());
  }
  /// Opens `url` and waits until its screen is shown.
  std::shared_ptr<MIDIDocumentViewController> open(const platform::Url& url) {
    browser->presentDocument(url);
    EXPECT_TRUE(spinUntil([&] { return shownScreen() != nullptr; }));
    return shownScreen();
  }
  std::string defaultDocument() const { return documents + "/New MIDI Idea.mid"; }
};

TEST_F(DocumentsTest, NewIdeaIsMovedInUnderAFreeNamePresentedPlayedGeneratedAndSaved) {
  auto& browser = launch();
  const auto defaultBytes = platform::readFile(defaultDocument());
  ASSERT_TRUE(defaultBytes);

  platform::ScopedConsoleCapture console;
  browser.requestDocumentCreation();
  ASSERT_TRUE(spinUntil([&] { return shownScreen() != nullptr; }, 10000));
  auto screen = shownScreen();
  const std::string created = documents + "/New MIDI Idea 2.mid";
  EXPECT_TRUE(platform::fileExists(created));
  EXPECT_EQ(platform::readFile(defaultDocument()), defaultBytes);  // never overwritten
  EXPECT_TRUE(console.contains("DocumentBrowserViewController::documentBrowser() : Imported a document from '"));
  EXPECT_TRUE(console.contains("' to '" + created + "'."));
  EXPECT_EQ(screen, browser.documentViewController);
  EXPECT_TRUE(browser.isPresenting);

  // It plays at once: Play, Save and Generate hide, the playing position moves.
  ASSERT_TRUE(spinUntil([&] { return console.count("sequencer state: play") == 1; }));
  EXPECT_TRUE(buttonsHidden(*screen));
  EXPECT_TRUE(spinUntil([&] { return screen->contentView->baseClass()->currentBeat > 0.5; }));
  settle();
  const QRect circleWhilePlaying = screen->contentView->geometry();

  // Generate replaces the idea and plays it; the document stays unchanged in its own eyes.
  const auto firstIdea = screen->document()->data;
  screen->onGenerate();
  ASSERT_TRUE(spinUntil([&] { return console.count("sequencer state: play") == 2; }));
  EXPECT_GE(console.count("sequencer state: stop"), 1u);
  ASSERT_TRUE(screen->document()->data);
  EXPECT_NE(screen->document()->data, firstIdea);
  EXPECT_FALSE(screen->document()->hasUnsavedChanges());

  // The piece runs to its end: the buttons come back, completion is reported, no playing
  // position is left drawn, and the circle has not moved.
  EXPECT_TRUE(spinUntil([&] { return console.contains("sequencer finished."); }, 15000));
  EXPECT_TRUE(buttonsShown(*screen));
  EXPECT_FALSE(screen->contentView->baseClass()->showsPlayingPosition);
  settle();
  EXPECT_EQ(screen->contentView->geometry(), circleWhilePlaying);

  // Save writes the generated idea once the screen has gone.
  const auto generated = *screen->document()->data;
  screen->onButtonSave();
  ASSERT_TRUE(spinUntil([&] { return console.contains("MIDIDocumentViewController::viewDidDisappear() : Document closed."); }));
  EXPECT_FALSE(browser.isPresenting);
  EXPECT_FALSE(browser.presentedViewController());
  EXPECT_EQ(platform::readFile(created), generated);

  // Reopening shows what was saved.
  screen = open(platform::Url::fileURL(created));
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->document()->data, generated);
  screen->onButtonDone();
  EXPECT_TRUE(spinUntil([&] { return !browser.isPresenting && !browser.presentedViewController(); }));
  EXPECT_EQ(platform::readFile(created), generated);
}

TEST_F(DocumentsTest, OnlyOneScreenAtATime) {
  auto& browser = launch();
  platform::ScopedConsoleCapture console;
  const auto url = platform::Url::fileURL(defaultDocument());

  // Two requests before the first open has completed: the second is refused.
  browser.presentDocument(url);
  browser.presentDocument(url);
  EXPECT_EQ(console.count(kCanceling), 1u);
  ASSERT_TRUE(spinUntil([&] { return shownScreen() != nullptr; }));
  auto first = shownScreen();

  // While it is shown, further requests are refused too.
  browser.presentDocument(url);
  EXPECT_EQ(console.count(kCanceling), 2u);
  settle();
  EXPECT_EQ(shownScreen(), first);

  // An alert over the screen: its OK leaves the guard to the screen.
  browser.failedToImportDocument(browser, platform::Url::fileURL("/nowhere/x.mid"), std::nullopt);
  auto alert = std::dynamic_pointer_cast<platform::AlertController>(first->presentedViewController());
  ASSERT_TRUE(alert);
  ASSERT_TRUE(alert->triggerAction("OK"));
  ASSERT_TRUE(spinUntil([&] { return !first->presentedViewController(); }));
  settle();
  EXPECT_TRUE(browser.isPresenting);
  browser.presentDocument(url);
  EXPECT_EQ(console.count(kCanceling), 3u);

  // After Done the next open works.
  first->onButtonDone();
  ASSERT_TRUE(spinUntil([&] { return !browser.isPresenting && !browser.presentedViewController(); }));
  auto second = open(url);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
}

/// Every file of a folder with its bytes.
std::map<std::string, std::optional<std::vector<uint8_t>>> folderContents(const std::string& folder) {
  std::map<std::string, std::optional<std::vector<uint8_t>>> contents;
  for (const auto& name : platform::listDirectory(folder)) contents[name] = platform::readFile(folder + "/" + name);
  return contents;
}

TEST_F(DocumentsTest, FilesThatCannotBeOpenedOrImportedShowTheFileErrorAlertAndChangeNothing) {
  auto& browser = launch();
  const std::string elsewhere = testsupport::makeTempFolder("elsewhere");
  const auto idea = *platform::readFile(defaultDocument());
  const std::vector<uint8_t> text = {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'};
  const std::vector<uint8_t> truncated(idea.begin(), idea.begin() + 40);
  const std::string notReadable = "\" is not a readable Standard MIDI File: ";

  struct Case {
    std::string name;
    std::string file;                              // written with `bytes` unless they are absent
    std::optional<std::vector<uint8_t>> bytes;
    std::function<void(const platform::Url&)> act;
    std::string alert;                             // the alert's message, or its start
    bool screen;                                   // the empty circle is shown under the alert
  };
  auto pick = [&](const platform::Url& url) {
    ASSERT_TRUE(browser.selectDocument(url));
    browser.openSelectedDocuments();
  };
  auto commandLine = [&](const platform::Url& url) {
    app->openURLContexts(platform::Application::urlContextsFromArguments({"midi-ideas", QString::fromStdString(url.path())}));
  };
  auto openOther = [&](const platform::Url& url) { browser.importDocument(url); };
  const std::vector<Case> cases = {
      {"a text file named .mid, opened from the browser", documents + "/notes.mid", text, pick,
       "The file \"" + documents + "/notes.mid" + notReadable, true},
      {"an empty .mid, opened from the browser", documents + "/empty.mid", std::vector<uint8_t>{}, pick,
       "The file \"" + documents + "/empty.mid" + notReadable, true},
      {"a truncated .mid on the command line", elsewhere + "/cut.mid", truncated, commandLine,
       "The file \"" + elsewhere + "/cut.mid" + notReadable, true},
      {"a missing file on the command line", elsewhere + "/missing.mid", std::nullopt, commandLine,
       "The document \"" + elsewhere + "/missing.mid\" does not exist.", false},
      {"a text file named .mid through Open Other", elsewhere + "/other.mid", text, openOther,
       "The file \"" + elsewhere + "/other.mid" + notReadable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes) {
      ASSERT_TRUE(platform::writeFileAtomically(c.file, *c.bytes));
    }
    const auto before = folderContents(documents);

    platform::ScopedConsoleCapture console;
    c.act(platform::Url::fileURL(c.file));
    std::shared_ptr<platform::AlertController> alert;
    ASSERT_TRUE(spinUntil([&] {
      alert = std::dynamic_pointer_cast<platform::AlertController>(app->scene()->window->topViewController());
      return alert != nullptr;
    }));
    EXPECT_EQ(alert->title(), std::optional<std::string>("File Error"));
    ASSERT_TRUE(alert->message());
    if (c.alert.ends_with(": ")) {
      // The reader's reason follows.
      EXPECT_EQ(alert->message()->rfind(c.alert, 0), 0u) << *alert->message();
      EXPECT_GT(alert->message()->size(), c.alert.size() + 5) << *alert->message();
    } else {
      EXPECT_EQ(alert->message(), c.alert);
    }
    auto screen = shownScreen();
    EXPECT_EQ(screen != nullptr, c.screen);
    if (screen) {
      // The empty circle, and nothing plays.
      EXPECT_TRUE(screen->document()->getEvents().empty());
      EXPECT_FALSE(console.contains("sequencer state: play"));
    }
    ASSERT_TRUE(alert->triggerAction("OK"));
    ASSERT_TRUE(spinUntil([&] { return app->scene()->window->topViewController() != alert; }));
    if (screen) screen->onButtonDone();
    ASSERT_TRUE(spinUntil([&] { return !browser.isPresenting && !browser.presentedViewController(); }));
    EXPECT_EQ(folderContents(documents), before);
    if (c.bytes) {
      EXPECT_EQ(platform::readFile(c.file), c.bytes);
    }
  }
  // Documents open as before.
  EXPECT_TRUE(open(platform::Url::fileURL(defaultDocument())));
}

TEST_F(DocumentsTest, AFailedSaveKeepsTheScreenWithItsIdeaAndSaysWhy) {
  auto& browser = launch();
  auto screen = open(platform::Url::fileURL(defaultDocument()));
  ASSERT_TRUE(screen);
  screen->onGenerate();
  const auto idea = *screen->document()->data;
  // The file's place is taken by a folder: nothing can be written there.
  ASSERT_TRUE(platform::removeItem(defaultDocument()));
  ASSERT_TRUE(platform::createDirectories(defaultDocument()));
  const auto before = folderContents(documents);

  platform::ScopedConsoleCapture console;
  screen->onButtonSave();
  std::shared_ptr<platform::AlertController> alert;
  ASSERT_TRUE(spinUntil([&] {
    alert = std::dynamic_pointer_cast<platform::AlertController>(screen->presentedViewController());
    return alert != nullptr;
  }));
  EXPECT_EQ(alert->title(), std::optional<std::string>("File Error"));
  const std::string start = "The document \"" + defaultDocument() + "\" could not be written: ";
  ASSERT_TRUE(alert->message());
  EXPECT_EQ(alert->message()->rfind(start, 0), 0u) << *alert->message();
  EXPECT_GT(alert->message()->size(), start.size() + 1);  // the system's reason
  ASSERT_TRUE(alert->triggerAction("OK"));
  ASSERT_TRUE(spinUntil([&] { return !screen->presentedViewController(); }));
  settle();
  EXPECT_EQ(shownScreen(), screen);
  EXPECT_TRUE(browser.isPresenting);
  EXPECT_EQ(screen->document()->data, idea);
  EXPECT_EQ(folderContents(documents), before);
  EXPECT_FALSE(console.contains("MIDIDocumentViewController::viewDidDisappear() : Error closing document."));

  // Once the place is free again, Save writes the idea and closes the screen.
  ASSERT_TRUE(platform::removeItem(defaultDocument()));
  screen->onButtonSave();
  ASSERT_TRUE(spinUntil([&] { return console.contains("MIDIDocumentViewController::viewDidDisappear() : Document closed."); }));
  EXPECT_FALSE(browser.presentedViewController());
  EXPECT_EQ(platform::readFile(defaultDocument()), idea);
}

TEST_F(DocumentsTest, AfterAFailedSaveDoneLeavesWithoutWriting) {
  auto& browser = launch();
  auto screen = open(platform::Url::fileURL(defaultDocument()));
  ASSERT_TRUE(screen);
  ASSERT_TRUE(platform::removeItem(defaultDocument()));
  ASSERT_TRUE(platform::createDirectories(defaultDocument()));
  platform::ScopedConsoleCapture console;
  screen->onButtonSave();
  ASSERT_TRUE(spinUntil([&] { return screen->presentedViewController() != nullptr; }));
  std::dynamic_pointer_cast<platform::AlertController>(screen->presentedViewController())->triggerAction("OK");
  ASSERT_TRUE(spinUntil([&] { return !screen->presentedViewController(); }));

  ASSERT_TRUE(platform::removeItem(defaultDocument()));
  screen->onButtonDone();
  ASSERT_TRUE(spinUntil([&] { return console.contains("MIDIDocumentViewController::viewDidDisappear() : Document closed."); }));
  EXPECT_FALSE(browser.presentedViewController());
  EXPECT_FALSE(platform::fileExists(defaultDocument()));
}

TEST_F(DocumentsTest, ADocumentsFolderThatCannotBeMadeIsSaidAtStartUp) {
  const std::string blocker = documents + "/a file";
  ASSERT_TRUE(platform::writeFileAtomically(blocker, {1}));
  setenv("MIDI_IDEAS_DOCUMENTS", (blocker + "/Documents").c_str(), 1);
  launch();
  std::shared_ptr<platform::AlertController> alert;
  ASSERT_TRUE(spinUntil([&] {
    alert = std::dynamic_pointer_cast<platform::AlertController>(app->scene()->window->topViewController());
    return alert != nullptr;
  }));
  EXPECT_EQ(alert->title(), std::optional<std::string>("File Error"));
  EXPECT_EQ(alert->message(), std::optional<std::string>("The folder \"" + blocker + "/Documents\" could not be made: " +
                                                         std::strerror(ENOTDIR) + "."));
}

TEST_F(DocumentsTest, ScreenshotsOfTheBrowserAndAnOpenIdea) {
  auto& browser = launch();
  const QString folder = QStringLiteral(MIDI_IDEAS_BINARY_DIR "/screenshots/");
  ASSERT_TRUE(QDir().mkpath(folder));
  app->scene()->window->widget()->resize(900, 640);
  settle();
  EXPECT_FALSE(browser.documentURLs().empty());
  const QPixmap browserPicture = app->scene()->window->widget()->grab();
  ASSERT_FALSE(browserPicture.isNull());
  EXPECT_TRUE(browserPicture.save(folder + "browser.png"));

  auto screen = open(platform::Url::fileURL(defaultDocument()));
  ASSERT_TRUE(screen);
  // Stopped, so every button shows and no playing position is drawn.
  ASSERT_TRUE(spinUntil([&] { return browser.sequencer && browser.sequencer->isPlaying(); }));
  browser.sequencer->stop();
  ASSERT_TRUE(spinUntil([&] { return buttonsShown(*screen); }));
  settle();
  const QPixmap documentPicture = app->scene()->window->widget()->grab();
  ASSERT_FALSE(documentPicture.isNull());
  EXPECT_TRUE(documentPicture.save(folder + "document.png"));
  screen->onButtonDone();
  EXPECT_TRUE(spinUntil([&] { return !browser.presentedViewController(); }));
}

}  // namespace
