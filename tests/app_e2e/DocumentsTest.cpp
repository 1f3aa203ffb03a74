// Documents through the whole application: a new idea is made, moved into the Documents folder
// under a free name, presented and played; Generate, Save and reopening; one screen at a time;
// and pictures of the two screens for the README.
#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QPushButton>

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

  // Generate replaces the idea and plays it; the document stays unchanged in its own eyes.
  const auto firstIdea = screen->document()->data;
  screen->onGenerate();
  ASSERT_TRUE(spinUntil([&] { return console.count("sequencer state: play") == 2; }));
  EXPECT_GE(console.count("sequencer state: stop"), 1u);
  ASSERT_TRUE(screen->document()->data);
  EXPECT_NE(screen->document()->data, firstIdea);
  EXPECT_FALSE(screen->document()->hasUnsavedChanges());

  // The piece runs to its end: the buttons come back and completion is reported.
  EXPECT_TRUE(spinUntil([&] { return console.contains("sequencer finished."); }, 15000));
  EXPECT_TRUE(buttonsShown(*screen));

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

TEST_F(DocumentsTest, AFileThatCannotBeOpenedLeavesNoScreenAndTheNextOpenWorks) {
  auto& browser = launch();
  platform::ScopedConsoleCapture console;
  browser.presentDocument(platform::Url::fileURL(documents + "/absent.mid"));
  EXPECT_TRUE(spinUntil([&] { return console.contains("' could not be opened."); }));
  EXPECT_FALSE(browser.isPresenting);
  EXPECT_FALSE(browser.presentedViewController());
  EXPECT_TRUE(open(platform::Url::fileURL(defaultDocument())));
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
  // Stopped at beat 5, so every button shows.
  ASSERT_TRUE(spinUntil([&] { return browser.sequencer && browser.sequencer->isPlaying(); }));
  browser.sequencer->stop();
  ASSERT_TRUE(spinUntil([&] { return buttonsShown(*screen); }));
  screen->contentView->setProgress(5.0);
  settle();
  const QPixmap documentPicture = app->scene()->window->widget()->grab();
  ASSERT_FALSE(documentPicture.isNull());
  EXPECT_TRUE(documentPicture.save(folder + "document.png"));
  screen->onButtonDone();
  EXPECT_TRUE(spinUntil([&] { return !browser.presentedViewController(); }));
}

}  // namespace
