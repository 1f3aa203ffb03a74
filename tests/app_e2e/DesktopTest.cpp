// The application on a desktop: which control the keys reach, windows that fit small and
// scaled screens, alerts placed on their window, and the word to the user when no sound device
// could be opened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "AppFixture.hpp"
#include "HelpViewController/HelpViewController.hpp"
#include "app/interface/MIDIDocumentViewController.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/ui/AlertController.hpp"

namespace {

using apptest::AppTest;
using apptest::settle;
using apptest::spinUntil;

class DesktopTest : public AppTest {
 protected:
  QWidget* window() const { return app->scene()->window->widget(); }
  std::shared_ptr<MIDIDocumentViewController> shownScreen() const {
    return std::dynamic_pointer_cast<MIDIDocumentViewController>(browser->presentedViewController());
  }
  std::shared_ptr<MIDIDocumentViewController> openDefaultDocument() {
    browser->presentDocument(platform::Url::fileURL(documents + "/New MIDI Idea.mid"));
    EXPECT_TRUE(spinUntil([&] { return shownScreen() != nullptr; }));
    return shownScreen();
  }
  /// A key pressed on the keyboard: it reaches the control that holds the focus, or the window.
  void press(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : window(), key);
    settle();
  }
  bool playing() const { return browser->sequencer && browser->sequencer->isPlaying(); }
};

bool holdsFocus(const QPushButton* button) { return button && button->hasFocus(); }

TEST_F(DesktopTest, KeysNeverPressAButtonThatTheUserDidNotMoveTheFocusTo) {
  launch();
  ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == window(); }));
  const auto before = platform::listDirectory(documents);

  // The browser: the keys go to the list of documents, never to New.
  EXPECT_FALSE(qobject_cast<QPushButton*>(QApplication::focusWidget()));
  press(Qt::Key_Space);  // selects the document
  EXPECT_EQ(platform::listDirectory(documents), before);
  press(Qt::Key_Return);  // opens it
  ASSERT_TRUE(spinUntil([&] { return shownScreen() != nullptr; }));
  auto screen = shownScreen();

  // Generate, clicked while the idea is stopped: the new idea plays, only Done shows.
  ASSERT_TRUE(spinUntil([&] { return playing(); }));
  browser->sequencer->stop();
  ASSERT_TRUE(spinUntil([&] { return !screen->buttonGenerate->isHidden(); }));
  QTest::mouseClick(screen->buttonGenerate, Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return playing() && screen->buttonGenerate->isHidden(); }));
  const auto idea = screen->document()->data;

  // Space and Return leave the screen and its idea as they are.
  const std::pair<Qt::Key, const char*> keys[] = {
      {Qt::Key_Space, "Space"}, {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}};
  for (const auto& [key, name] : keys) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(qobject_cast<QPushButton*>(QApplication::focusWidget()));
    press(key);
    EXPECT_TRUE(shownScreen() == screen);
    EXPECT_TRUE(screen->document()->data == idea);
    EXPECT_TRUE(playing());
  }

  // Tab moves the focus to Done, and it shows.
  const QImage unfocused = screen->buttonDone->grab().toImage();
  press(Qt::Key_Tab);
  ASSERT_TRUE(holdsFocus(screen->buttonDone));
  EXPECT_TRUE(screen->buttonDone->grab().toImage() != unfocused);

  // A button that hides while it holds the focus gives it back to the screen, not to Done.
  browser->sequencer->stop();
  ASSERT_TRUE(spinUntil([&] { return !screen->buttonPlay->isHidden(); }));
  for (int tabs = 0; tabs < 8 && !holdsFocus(screen->buttonPlay); ++tabs) press(Qt::Key_Tab);
  ASSERT_TRUE(holdsFocus(screen->buttonPlay));
  press(Qt::Key_Space);
  ASSERT_TRUE(spinUntil([&] { return playing() && screen->buttonPlay->isHidden(); }));
  EXPECT_FALSE(qobject_cast<QPushButton*>(QApplication::focusWidget()));
  press(Qt::Key_Space);
  EXPECT_TRUE(shownScreen() == screen);

  // Where the user has put the focus, Space presses: Done leaves the screen.
  press(Qt::Key_Tab);
  ASSERT_TRUE(holdsFocus(screen->buttonDone));
  press(Qt::Key_Space);
  EXPECT_TRUE(spinUntil([&] { return !browser->presentedViewController(); }));
}

TEST_F(DesktopTest, AClickedButtonThatStaysShownDoesNotTakeTheKeys) {
  launch();
  ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == window(); }));
  auto screen = openDefaultDocument();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(spinUntil([&] { return playing(); }));
  browser->sequencer->stop();
  ASSERT_TRUE(spinUntil([&] { return !screen->buttonSave->isHidden(); }));
  // The file's place is taken by a folder: Save fails, says so, and keeps the screen.
  const std::string file = documents + "/New MIDI Idea.mid";
  ASSERT_TRUE(platform::removeItem(file));
  ASSERT_TRUE(platform::createDirectories(file));
  auto fileErrorShown = [&] { return screen->presentedViewController() != nullptr; };

  QTest::mouseClick(screen->buttonSave, Qt::LeftButton);
  ASSERT_TRUE(spinUntil(fileErrorShown));
  press(Qt::Key_Return);  // the alert's OK
  ASSERT_TRUE(spinUntil([&] { return !fileErrorShown(); }));
  window()->activateWindow();  // as the window manager does once the alert has gone
  ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == window(); }));
  settle();
  ASSERT_FALSE(screen->buttonSave->isHidden());
  EXPECT_FALSE(qobject_cast<QPushButton*>(QApplication::focusWidget()));

  // Space presses nothing: Save is not tried again.
  press(Qt::Key_Space);
  EXPECT_FALSE(spinUntil(fileErrorShown, 500));
  EXPECT_TRUE(shownScreen() == screen);
}

/// A widget lies whole inside `area` (in global coordinates).
bool wholeIn(const QWidget* widget, const QRect& area) {
  return area.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

TEST_F(DesktopTest, TheWindowsFrameFitsSmallAndScaledScreensWithItsButtonsWhole) {
  // Each screen runs in a process of its own, which the platform starts with that screen.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    int width;
    int height;
    const char* scaleFactor;
  };
  const Case cases[] = {
      {"1024 x 700", 1024, 700, "1"},
      {"1600 x 1000 at scale factor 2", 1600, 1000, "2"},
  };
  const std::string folder = testsupport::makeTempFolder("screens");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string configuration = folder + "/" + std::to_string(c.width) + ".json";
    std::ofstream(configuration) << "{\"screens\": [{\"name\": \"desk\", \"x\": 0, \"y\": 0, \"width\": " << c.width
                                 << ", \"height\": " << c.height << "}]}";
    apptest::ScopedEnvironment platform("QT_QPA_PLATFORM", "offscreen:configfile=" + configuration);
    apptest::ScopedEnvironment scale("QT_SCALE_FACTOR", c.scaleFactor);
    auto check = [&] {
      std::ostringstream problems;
      launch();
      QWidget* w = window();
      const QRect available = w->screen()->availableGeometry();
      const double scaleFactor = std::stod(c.scaleFactor);
      if (available.size() != QSize(c.width, c.height) / scaleFactor) problems << "not the screen asked for; ";
      // Offscreen windows have a frame too (a small one).
      if (w->frameGeometry() == w->geometry()) problems << "no frame to fit; ";
      std::vector<QPushButton*> buttons;
      auto wholeButtons = [&](const char* when) {
        for (QPushButton* button : buttons) {
          if (!wholeIn(button, w->geometry()) || !wholeIn(button, available)) {
            problems << button->text().toStdString() << " cut " << when << "; ";
          }
        }
      };
      auto fits = [&](const char* when) {
        if (!available.contains(w->frameGeometry())) problems << "the frame sticks out " << when << "; ";
      };
      fits("at start");
      // The help screen's dialog fits as well, its Close button whole.
      browser->performSegue("showInfo", nullptr);
      auto help = std::dynamic_pointer_cast<HelpViewController>(browser->presentedViewController());
      if (!help) {
        problems << "no help screen; ";
      } else {
        settle();
        QWidget* dialog = help->view()->window();
        if (!available.contains(dialog->frameGeometry())) problems << "the help dialog sticks out; ";
        if (!wholeIn(help->buttonExit, available)) problems << "Close cut; ";
        help->dismiss(false);
        spinUntil([&] { return !browser->presentedViewController(); });
      }
      auto screen = openDefaultDocument();
      if (!screen) {
        quit();
        return 2;
      }
      spinUntil([&] { return playing(); });
      browser->sequencer->stop();
      spinUntil([&] { return !screen->buttonPlay->isHidden(); });
      settle();
      buttons = {screen->buttonDone, screen->buttonGenerate, screen->buttonSave, screen->buttonPlay};
      fits("with the idea");
      wholeButtons("at the start size");
      w->resize(1, 1);  // as small as the window allows
      settle();
      fits("at the smallest size");
      wholeButtons("at the smallest size");
      screen.reset();
      quit();
      std::cerr << problems.str();
      return problems.str().empty() ? 0 : 1;
    };
    EXPECT_EXIT(std::exit(check()), ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(DesktopTest, AnAlertStaysCentredOnItsWindowWhenTheWindowIsPlacedAfterwards) {
  launch();
  // A missing file on the command line: the alert comes up while the program starts.
  const QString missing = QString::fromStdString(documents + "/missing.mid");
  app->openURLContexts(platform::Application::urlContextsFromArguments({"midi-ideas", missing}));
  std::shared_ptr<platform::AlertController> alert;
  ASSERT_TRUE(spinUntil([&] {
    alert = std::dynamic_pointer_cast<platform::AlertController>(app->scene()->window->topViewController());
    return alert && alert->view()->window()->isVisible();
  }));
  QWidget* dialog = alert->view()->window();
  ASSERT_NE(dialog, window());
  auto centredOnWindow = [&] {
    return (dialog->geometry().center() - window()->geometry().center()).manhattanLength() <= 2;
  };
  EXPECT_TRUE(spinUntil(centredOnWindow, 1000));
  // The window manager places the window once it is shown, and the user may move it.
  const QRect available = window()->screen()->availableGeometry();
  window()->resize(available.size() / 2);
  window()->move(available.topLeft() + QPoint(available.width() / 3, available.height() / 4));
  EXPECT_TRUE(spinUntil(centredOnWindow, 1000)) << dialog->geometry().center().x() << ","
                                                 << dialog->geometry().center().y();
}

TEST_F(DesktopTest, WithoutASoundDeviceTheFirstIdeaShownSaysSoOnce) {
  // With a device (the test environment's dummy driver asked for by name) nothing is said.
  launch();
  auto screen = openDefaultDocument();
  ASSERT_TRUE(screen);
  settle();
  EXPECT_FALSE(screen->presentedViewController());
  screen->onButtonDone();
  ASSERT_TRUE(spinUntil([&] { return !browser->isPresenting; }));
  quit();

  // A driver name that SDL does not know stands for a machine without a usable device.
  platform::ScopedConsoleCapture console;
  {
    apptest::ScopedEnvironment driver("SDL_AUDIODRIVER", "no-such-driver");
    launch();
  }
  EXPECT_EQ(console.count("DocumentBrowserViewController::startEngine() : The audio engine was started."), 1u);
  settle();
  EXPECT_FALSE(browser->presentedViewController());  // the browser shows no alert of it
  screen = openDefaultDocument();
  ASSERT_TRUE(screen);
  std::shared_ptr<platform::AlertController> alert;
  ASSERT_TRUE(spinUntil([&] {
    alert = std::dynamic_pointer_cast<platform::AlertController>(screen->presentedViewController());
    return alert != nullptr;
  }));
  EXPECT_EQ(alert->title(), std::optional<std::string>("Sound Error"));
  const auto reason = browser->audioEngine()->driver().fallbackReason();
  ASSERT_TRUE(reason);
  EXPECT_EQ(alert->message(),
            "No sound device could be opened (" + *reason + "); MIDI Ideas goes on without sound.");
  EXPECT_EQ(console.count("Audio output: no audio device could be opened (" + *reason +
                          "); using SDL's dummy driver."),
            1u);
  // The idea plays on, silently.
  EXPECT_TRUE(spinUntil([&] { return playing(); }));
  ASSERT_TRUE(alert->triggerAction("OK"));
  ASSERT_TRUE(spinUntil([&] { return !screen->presentedViewController(); }));
  EXPECT_TRUE(browser->isPresenting);  // the screen is still shown

  // Once: the next idea opens without it.
  screen->onButtonDone();
  ASSERT_TRUE(spinUntil([&] { return !browser->isPresenting && !browser->presentedViewController(); }));
  screen = openDefaultDocument();
  ASSERT_TRUE(screen);
  settle();
  EXPECT_FALSE(screen->presentedViewController());
}

}  // namespace
