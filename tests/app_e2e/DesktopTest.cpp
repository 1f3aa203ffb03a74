// The application on a desktop: which control the keys reach, windows that fit small and
// scaled screens, alerts placed on their window, the word to the user when no sound device
// could be opened, and the end of the program when its display or its window goes away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "AppFixture.hpp"
#include "HelpViewController/HelpViewController.hpp"
#include "app/interface/MIDIDocumentViewController.hpp"
#include "platform/audio/AVAudioSession.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/ui/AlertController.hpp"

extern char** environ;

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

/// An X server of the test's own (Xvfb), on a display number that it picks itself; none when
/// Xvfb is not installed or does not start. Ended with the object.
class VirtualXServer {
 public:
  VirtualXServer() {
    int ready[2];
    if (::pipe(ready) != 0) return;
    const std::string readyFd = std::to_string(ready[1]);
    const char* arguments[] = {"Xvfb", "-displayfd", readyFd.c_str(), "-nolisten", "tcp", "-screen", "0",
                               "1024x768x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error =
        ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    installed_ = error != ENOENT;
    if (error == 0) {
      pid_ = pid;
      // Once it takes connections, the server writes its display number.
      std::string number;
      pollfd readable{ready[0], POLLIN, 0};
      char c = 0;
      while (::poll(&readable, 1, 10000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
      if (c == '\n' && !number.empty()) display_ = ":" + number;
    }
    ::close(ready[0]);
  }
  ~VirtualXServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  VirtualXServer(const VirtualXServer&) = delete;
  VirtualXServer& operator=(const VirtualXServer&) = delete;

  /// Whether Xvfb is there to start.
  bool installed() const { return installed_; }
  /// ":N", or empty when the server is not running.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

 private:
  bool installed_ = false;
  pid_t pid_ = 0;
  std::string display_;
};

/// Tells on the error stream whether the quitting work left the sound stopped and the engine
/// and the audio session closed.
class ReportingAppDelegate : public AppDelegate {
 public:
  void willTerminate(platform::Application& application) override {
    AppDelegate::willTerminate(application);
    auto browser = std::dynamic_pointer_cast<DocumentBrowserViewController>(browserViewController.lock());
    const bool quiet = browser && browser->audioEngine() && !browser->audioEngine()->isRunning() &&
                       browser->sequencer && !browser->sequencer->isPlaying() &&
                       !platform::AVAudioSession::sharedInstance().isActive();
    std::cerr << (quiet ? "sound stopped, engine closed" : "still sounding") << std::endl;
  }
};

/// Set in the child processes below: the process id of the X server they run on.
constexpr const char* kServerVariable = "MIDI_IDEAS_TEST_X_SERVER";

TEST_F(DesktopTest, LosingTheDisplayOrTheWindowEndsTheProgramAsClosingTheWindowDoes) {
  // The program runs in a child process on an X server of its own, playing an idea, with a file
  // in its private folder; then the server ends (the session logs out) or another program
  // destroys the window. Either ends it as closing the window does: the sound stopped, the
  // engine closed, the private folder removed, no crash. Qt itself ends the process when the
  // display is lost, with status 1 after one line that says so.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*end)(QWidget* window);
    int status;
  };
  const Case cases[] = {
      {"the X server ends",
       [](QWidget*) {
         // A repaint may write to the display's socket after the server has gone and before Qt
         // has read of its end: such a write fails, it does not end the program (by SIGPIPE).
         int pipeEnds[2];
         if (::pipe(pipeEnds) != 0) std::_Exit(6);
         ::close(pipeEnds[0]);
         const char byte = 0;
         if (::write(pipeEnds[1], &byte, 1) != -1 || errno != EPIPE) std::_Exit(7);
         ::close(pipeEnds[1]);
         ::kill(std::stoi(std::getenv(kServerVariable)), SIGTERM);
       },
       1},
      {"another program destroys the window",
       [](QWidget* window) {
         xcb_connection_t* other = xcb_connect(nullptr, nullptr);
         // Checked: the server has done it before this connection closes.
         const auto request = xcb_destroy_window_checked(other, static_cast<xcb_window_t>(window->winId()));
         std::free(xcb_request_check(other, request));
         xcb_disconnect(other);
       },
       0},
  };
  // A child process runs this test again up to its own case: it finds its server set up.
  const bool inChild = std::getenv(kServerVariable) != nullptr;
  auto program = [this](const Case& c) {
    if (!platform::writeFileAtomically(platform::temporaryDirectory() + "/New MIDI Idea.mid", {1, 2, 3})) return 2;
    platform::MainQueue::async([this, &c] {
      auto* idea = new QTimer(QCoreApplication::instance());
      QObject::connect(idea, &QTimer::timeout, idea, [this, idea, &c] {
        auto browser = std::dynamic_pointer_cast<DocumentBrowserViewController>(browserViewController.lock());
        QWidget* window = platform::Application::shared()->scene()->window->widget();
        if (!browser || !browser->sequencer) {
          if (browser && !browser->isPresenting) {
            browser->presentDocument(platform::Url::fileURL(documents + "/New MIDI Idea.mid"));
          }
          return;
        }
        if (!browser->sequencer->isPlaying() || !window->windowHandle()->isExposed()) return;
        idea->stop();
        c.end(window);
        // A program that goes on with no display or no window is a fault too (the bound is far
        // above the second or less that ending takes, for machines under load).
        QTimer::singleShot(20000, QCoreApplication::instance(), [] {
          std::cerr << "still running" << std::endl;
          std::_Exit(5);
        });
      });
      idea->start(20);
    });
    static char name[] = "midi-ideas";
    char* argv[] = {name, nullptr};
    platform::SceneConfiguration scene;
    scene.makeDelegate = [] { return std::make_shared<BrowserSceneDelegate>(); };
    return platform::ApplicationMain(1, argv, std::make_shared<ReportingAppDelegate>(), scene);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<VirtualXServer> server;
    std::optional<apptest::ScopedEnvironment> display, platformName, serverPid, tmpdir;
    std::string temporary;
    if (!inChild) {
      server.emplace();
      if (!server->installed()) GTEST_SKIP() << "Xvfb is not installed (./setup installs it)";
      ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
      temporary = testsupport::makeTempFolder("tmp");
      display.emplace("DISPLAY", server->display());
      platformName.emplace("QT_QPA_PLATFORM", "xcb");
      serverPid.emplace(kServerVariable, std::to_string(server->pid()));
      tmpdir.emplace("TMPDIR", temporary);
    }
    EXPECT_EXIT(std::exit(program(c)), ::testing::ExitedWithCode(c.status), "sound stopped, engine closed");
    if (inChild) continue;
    // (Qt may leave its own runtime folder there when the desktop names none.)
    for (const auto& name : platform::listDirectory(temporary)) EXPECT_FALSE(name.starts_with("midi-ideas-")) << name;
  }
}

}  // namespace
