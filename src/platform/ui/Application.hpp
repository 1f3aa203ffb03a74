#pragma once
// The application shell: the QApplication, the application delegate with its life-cycle
// calls, and one window scene whose delegate receives the documents the program is asked to open.
//
//   int main(int argc, char** argv) {
//     registerScreens();  // Storyboard "Main" with its initial screen
//     platform::SceneConfiguration scene;
//     scene.makeDelegate = [] { return std::make_shared<BrowserSceneDelegate>(); };
//     return platform::ApplicationMain(argc, argv, std::make_shared<AppDelegate>(), scene);
//   }
//
// Start-up order: QApplication, main-queue pump, QTimer timer service and file-backed user
// defaults are installed; the delegate's `didFinishLaunching`; the window with the initial screen
// of the configured storyboard is made and shown; the scene delegate is made, gets the window,
// and `willConnect` receives the URL contexts of the command-line file arguments.
//
// Life cycle: going to the background (the window minimised, or the platform hiding or
// suspending the application), coming back, and quitting reach the delegate first and are then
// posted to the default notification centre (names in platform/core/NotificationCenter.hpp,
// sender: the Application).
#include <QStringList>
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Url.hpp"

namespace platform {

class Application;
class Scene;
class SceneSession;
class Window;

/// A document the program is asked to open.
struct OpenURLContext {
  struct Options {
    /// Open the file where it is instead of importing a copy.
    bool openInPlace = false;
  };
  Url url;
  Options options;
};

struct SceneConnectionOptions {
  std::vector<OpenURLContext> urlContexts;
};

/// Receives the application's life-cycle calls (all on the main thread). The base does nothing.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  /// After the QApplication exists, before the window is made. The result is not consulted.
  virtual bool didFinishLaunching(Application& application);
  virtual void willResignActive(Application& application);
  virtual void didEnterBackground(Application& application);
  virtual void willEnterForeground(Application& application);
  virtual void didBecomeActive(Application& application);
  /// When the event loop is about to quit.
  virtual void willTerminate(Application& application);
};

/// Receives the scene's calls. `window` is set before `willConnect`.
class SceneDelegate {
 public:
  virtual ~SceneDelegate() = default;
  virtual void willConnect(Scene& scene, SceneSession& session, const SceneConnectionOptions& options);
  /// Documents handed over while the program runs.
  virtual void openURLContexts(Scene& scene, const std::vector<OpenURLContext>& contexts);

  std::shared_ptr<Window> window;
};

/// The session of a scene; `userInfo` is the application's to fill.
class SceneSession {
 public:
  std::map<std::string, std::any> userInfo;
  std::string persistentIdentifier;
};

class Scene {
 public:
  std::shared_ptr<SceneSession> session;
  std::shared_ptr<SceneDelegate> delegate;
  std::shared_ptr<Window> window;
};

/// What the program's window scene is made of.
struct SceneConfiguration {
  /// The storyboard whose initial screen becomes the window's root.
  std::string storyboardName = "Main";
  /// Makes the scene delegate; none: a base SceneDelegate.
  std::function<std::shared_ptr<SceneDelegate>()> makeDelegate;
  std::string windowTitle = "MIDI Ideas";
};

class Application {
 public:
  /// The running application, or nullptr before `launch`.
  static Application* shared();

  /// Everything `ApplicationMain` does before it runs the event loop. Uses the existing
  /// QApplication (makes one that lives for the rest of the process when there is none).
  /// A missing initial screen is a fatal set-up error.
  static Application* launch(int& argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate,
                             SceneConfiguration configuration = {});
  /// Undoes `launch`: closes the window and removes the event-loop glue (tests).
  static void shutdown();

  ApplicationDelegate* delegate() const { return delegate_.get(); }
  std::shared_ptr<Scene> scene() const { return scene_; }
  /// The sessions of the open scenes.
  std::vector<std::shared_ptr<SceneSession>> openSessions() const;

  /// Hands documents to the scene delegate (for example a second launch's file arguments).
  void openURLContexts(const std::vector<OpenURLContext>& contexts);

  /// Opens a URL with the desktop's handler (a web page in the default browser). Returns
  /// whether a handler took it.
  bool open(const Url& url);
  /// Replaces the URL handler (tests); returns the previous one. Empty restores the desktop's.
  static std::function<bool(const Url&)> setURLOpener(std::function<bool(const Url&)> opener);

  /// Media-key remote control has no counterpart here: these do nothing.
  void beginReceivingRemoteControlEvents() {}
  void endReceivingRemoteControlEvents() {}

  // Life-cycle transitions; each reaches the delegate and the notification centre once per
  // change of state. The Qt glue calls them; tests may too.
  bool isInBackground() const { return background_; }
  bool isActive() const { return active_; }
  void becomeActive();
  void resignActive();
  void enterBackground();
  void enterForeground();
  /// Runs once: `willTerminate`, then the notification.
  void terminate();

  /// The URL contexts for command-line arguments: every argument after the program name that
  /// does not start with '-' names a file (made absolute) to open in place.
  static std::vector<OpenURLContext> urlContextsFromArguments(const QStringList& arguments);

  ~Application();

 private:
  Application() = default;
  class Watcher;

  std::shared_ptr<ApplicationDelegate> delegate_;
  std::shared_ptr<Scene> scene_;
  Watcher* watcher_ = nullptr;
  bool background_ = false;
  bool active_ = false;
  bool terminated_ = false;
};

/// Runs the application: `Application::launch`, the event loop, then the termination calls.
/// SIGTERM and SIGINT end the event loop as closing the window does, and so does the window
/// destroyed by another program. Returns the event loop's exit code. On X11, losing the
/// connection to the display makes Qt end the process (status 1, after one line that says so):
/// the termination calls run first; the window is left to the system. SIGPIPE is ignored from
/// the start (a write to a closed socket fails instead of ending the process), so a repaint on
/// a display that has just gone takes that path too.
int ApplicationMain(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate,
                    SceneConfiguration configuration = {});

}  // namespace platform
