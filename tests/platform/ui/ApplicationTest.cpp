/*
 * Checks launching, the run loop, life-cycle events and URL handling of the application, using
 * recording delegates that append to one shared `events` vector. SetUp creates the Qt test
 * application, clears the events and pending main-queue work, and registers a "Main" storyboard
 * whose initial screen logs "root loaded". TearDown shuts the application down and removes that
 * storyboard, so every test starts without a shared application. launch() builds a scene
 * configuration whose delegate records connection and URL opening, then passes it with a
 * RecordingDelegate to Application::launch. Each test then compares the recorded order with the
 * expected one.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QScreen>
#include <atomic>
#include <thread>

#include "platform/core/MainQueue.hpp"
#include "platform/core/NotificationCenter.hpp"
#include "platform/core/Timer.hpp"
#include "platform/core/UserDefaults.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/EventLoop.hpp"
#include "platform/ui/SettingsDefaultsBackend.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"
#include "support/QtTestEnvironment.hpp"

namespace {

// Shared by the application delegate, the scene delegate and the root screen, so a single vector
// shows the order of calls across all three; SetUp clears it.
std::vector<std::string> events;

class RecordingDelegate : public platform::ApplicationDelegate {
 public:
  bool didFinishLaunching(platform::Application&) override {
    events.push_back("launch");
    return true;
  }
  void didEnterBackground(platform::Application&) override { events.push_back("background"); }
  void willEnterForeground(platform::Application&) override { events.push_back("foreground"); }
  void willTerminate(platform::Application&) override { events.push_back("terminate"); }
};

class RootScreen : public platform::ViewController {
 public:
  void viewDidLoad() override { events.push_back("root loaded"); }
};

class RecordingSceneDelegate : public platform::SceneDelegate {
 public:
  void willConnect(platform::Scene& scene, platform::SceneSession& session,
                   const platform::SceneConnectionOptions& options) override {
    // Records how many URL contexts came with the connection and whether the window already had a
    // root controller at that moment, which lets the launch test prove the window was built before
    // the scene connected.
    events.push_back("connect " + std::to_string(options.urlContexts.size()) +
                     (window && window->rootViewController() ? " with root" : " without root"));
    // Stored in the session so the launch test can read it back through openSessions().
    session.userInfo = {{"browser", std::string("main browser")}};
    EXPECT_EQ(scene.window, window);
  }
  void openURLContexts(platform::Scene&, const std::vector<platform::OpenURLContext>& contexts) override {
    for (const auto& c : contexts) events.push_back("open " + c.url.path());
  }
};

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::app();
    events.clear();
    // Drops main-queue work left by earlier tests so it cannot run during this one and add events.
    platform::MainQueue::discardPending();
    platform::Storyboard::registerViewController("Main", "Root", [] { return std::make_shared<RootScreen>(); });
    platform::Storyboard::setInitialViewController("Main", "Root");
  }
  void TearDown() override {
    platform::Application::shutdown();
    platform::Storyboard::removeStoryboard("Main");
  }
  platform::Application* launch() {
    // Static because a Qt application keeps referring to argc and argv, which must stay valid
    // while it exists.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    platform::SceneConfiguration scene;
    scene.makeDelegate = [] { return std::make_shared<RecordingSceneDelegate>(); };
    return platform::Application::launch(argc, argv, std::make_shared<RecordingDelegate>(), scene);
  }
};

TEST_F(ApplicationTest, LaunchMakesTheWindowThenConnectsTheScene) {
  auto* app = launch();
  ASSERT_EQ(platform::Application::shared(), app);
  // The application delegate is asked first, the root screen loads while the window is made, and
  // the scene connects last with zero URL contexts and a root already set.
  EXPECT_EQ(events, (std::vector<std::string>{"launch", "root loaded", "connect 0 with root"}));
  ASSERT_EQ(app->openSessions().size(), 1u);
  EXPECT_EQ(std::any_cast<std::string>(app->openSessions()[0]->userInfo.at("browser")), "main browser");
  EXPECT_TRUE(app->scene()->window->widget()->isVisible());
  EXPECT_EQ(app->scene()->window->widget()->windowTitle(), "MIDI Ideas");
  // 1024 × 768 at most, and never more than the screen shows with the window's frame (the
  // offscreen screen is smaller).
  QWidget* window = app->scene()->window->widget();
  const QRect available = window->screen()->availableGeometry();
  const QSize frame = window->frameGeometry().size() - window->size();
  // Expected size is 1024 × 768 shrunk to what fits: with an available area of 800 × 600 and a
  // frame adding 0 × 30, the window must be 800 × 570.
  EXPECT_EQ(window->size(), QSize(1024, 768).boundedTo(available.size() - frame));
  EXPECT_TRUE(available.contains(window->frameGeometry()));

  events.clear();
  // One context holding a file URL and default options goes straight to the scene delegate.
  app->openURLContexts({{platform::Url::fileURL("/tmp/a.mid"), {}}});
  EXPECT_EQ(events, (std::vector<std::string>{"open /tmp/a.mid"}));
}

TEST_F(ApplicationTest, ApplicationMainRunsTheEventLoopUntilQuitThenTerminates) {
  // Queued before the loop starts, so it runs on the loop's first turn and ends it.
  platform::MainQueue::async([] {
    events.push_back("first turn");
    QCoreApplication::quit();
  });
  static char name[] = "midi-ideas";
  char* argv[] = {name, nullptr};
  const int result = platform::ApplicationMain(1, argv, std::make_shared<RecordingDelegate>());
  EXPECT_EQ(result, 0);
  // No connect entry appears because no RecordingSceneDelegate is configured for this launch.
  EXPECT_EQ(events, (std::vector<std::string>{"launch", "root loaded", "first turn", "terminate"}));
  EXPECT_EQ(platform::Application::shared(), nullptr);
}

TEST_F(ApplicationTest, FileArgumentsBecomeURLContextsToOpenInPlace) {
  // "--verbose" is dropped as an option; the plain path, the file URL and the relative path each
  // give one context, the relative one resolved to an absolute path.
  const auto contexts = platform::Application::urlContextsFromArguments(
      {"midi-ideas", "--verbose", "/tmp/x y.mid", "file:///tmp/z.mid", "relative.mid"});
  ASSERT_EQ(contexts.size(), 3u);
  EXPECT_EQ(contexts[0].url.path(), "/tmp/x y.mid");
  EXPECT_EQ(contexts[1].url.path(), "/tmp/z.mid");
  EXPECT_TRUE(contexts[2].url.path().starts_with("/"));
  EXPECT_TRUE(contexts[2].url.path().ends_with("/relative.mid"));
  for (const auto& c : contexts) EXPECT_TRUE(c.options.openInPlace);
}

TEST_F(ApplicationTest, BackgroundForegroundAndTerminationReachDelegateAndObservers) {
  auto* app = launch();
  std::vector<std::string> heard;
  auto& center = platform::NotificationCenter::defaultCenter();
  std::vector<platform::ObserverToken> tokens;
  for (const auto& name : {platform::ApplicationDidEnterBackgroundNotification,
                           platform::ApplicationWillEnterForegroundNotification,
                           platform::ApplicationWillTerminateNotification}) {
    // Registered with the application as the object, so only notifications the application posts
    // reach `heard`.
    tokens.push_back(center.addObserver(name, app, [&heard](const platform::Notification& n) { heard.push_back(n.name); }));
  }
  events.clear();
  QMainWindow* window = app->scene()->window->widget();
  window->setWindowState(Qt::WindowMinimized);
  // A second minimise must not report a second background transition.
  window->setWindowState(Qt::WindowMinimized);  // no second transition
  window->setWindowState(Qt::WindowNoState);
  app->terminate();
  // Termination is reported once, and later calls such as the enterBackground below produce
  // nothing.
  app->terminate();
  app->enterBackground();  // nothing after termination
  EXPECT_EQ(events, (std::vector<std::string>{"background", "foreground", "terminate"}));
  EXPECT_EQ(heard, (std::vector<std::string>{platform::ApplicationDidEnterBackgroundNotification,
                                             platform::ApplicationWillEnterForegroundNotification,
                                             platform::ApplicationWillTerminateNotification}));
  // Removed because each observer captures the local `heard` by reference.
  for (auto t : tokens) center.removeObserver(t);
}

TEST_F(ApplicationTest, MainQueueTimersAndURLOpeningRunOnTheEventLoop) {
  auto* app = launch();
  // Posts from another thread are delivered by the event loop without a manual drain.
  std::atomic<int> delivered{0};
  std::thread poster([&] {
    // One hundred posts from another thread; the event loop alone must deliver all of them.
    for (int i = 0; i < 100; ++i) platform::MainQueue::async([&] { ++delivered; });
  });
  poster.join();
  EXPECT_TRUE(uitest::spinUntil([&] { return delivered == 100; }));

  int ticks = 0;
  auto timer = platform::scheduledTimer(0.005, [&](platform::RepeatingTimer& t) {
    // Invalidates itself on the third tick, so the count must stop at 3.
    if (++ticks == 3) t.invalidate();
  });
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(uitest::spinUntil([&] { return !timer->isValid(); }));
  // Keeps the loop running a further 50 with a condition that never holds, so any tick after
  // invalidation would show in `ticks`.
  uitest::spinUntil([] { return false; }, 50);
  EXPECT_EQ(ticks, 3);

  std::vector<std::string> opened;
  // The previous opener is kept and restored below so later tests see it again.
  auto previous = platform::Application::setURLOpener([&](const platform::Url& url) {
    opened.push_back(url.absoluteString());
    return true;
  });
  EXPECT_TRUE(app->open(*platform::Url::fromString("https://example.org/")));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/"}));
  platform::Application::setURLOpener(previous);

  // The application's user defaults live in files.
  EXPECT_NE(std::dynamic_pointer_cast<platform::SettingsDefaultsBackend>(platform::defaultsBackend()), nullptr);
}

}  // namespace
