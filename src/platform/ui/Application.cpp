#include "platform/ui/Application.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <QWindowStateChangeEvent>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <mutex>
#include <utility>

#include "platform/core/Fatal.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/NotificationCenter.hpp"
#include "platform/core/UserDefaults.hpp"
#include "platform/ui/EventLoop.hpp"
#include "platform/ui/SettingsDefaultsBackend.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"

namespace platform {
namespace {

/// The running application. Never destroyed by the process's exit: `shutdown` deletes it while
/// Qt's state is whole, and an exit that skips that (Qt ends the process when it loses its
/// display) leaves it to the system, windows and all, as Qt's own state is gone by then.
Application*& sharedApplication() {
  static Application* app = nullptr;
  return app;
}

std::mutex& openerMutex() {
  static std::mutex m;
  return m;
}

std::function<bool(const Url&)>& urlOpener() {
  static std::function<bool(const Url&)> opener;
  return opener;
}

struct Previous {
  std::shared_ptr<TimerService> timers;
  std::shared_ptr<DefaultsBackend> defaults;
};

Previous& previousServices() {
  static Previous p;
  return p;
}

/// Writes to a socket or pipe whose reader has gone fail with EPIPE instead of raising SIGPIPE,
/// whose default action ends the process at once. A repaint can write to the X connection after
/// the server has gone and before Qt has read of its end: the failed write makes xcb mark the
/// connection broken, and Qt's own path for a lost display (with the quitting work) runs. A
/// handler that the program started with is left in place; child processes that Qt starts get
/// the default action back.
void ignoreBrokenPipes() {
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

/// The pipe through which a quit signal reaches the event loop (write end used by the handler).
int quitSignalPipe[2] = {-1, -1};

void handleQuitSignal(int) {
  const int saved = errno;
  const char signalled = 1;
  [[maybe_unused]] const ssize_t written = ::write(quitSignalPipe[1], &signalled, 1);
  errno = saved;
}

/// While it lives, SIGTERM (the session ends) and SIGINT (Ctrl-C) ask the event loop to quit,
/// as closing the window does, so that the quitting work runs. A signal that was ignored when
/// the program started stays ignored; a second signal ends the process at once.
class QuitSignalWatcher {
 public:
  QuitSignalWatcher() {
    if (::pipe2(quitSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(quitSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [] {
      char drained[16];
      while (::read(quitSignalPipe[0], drained, sizeof drained) > 0) {
      }
      QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = handleQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(signals_); ++i) {
      struct sigaction current {};
      installed_[i] = ::sigaction(signals_[i], nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
                      ::sigaction(signals_[i], &action, &previous_[i]) == 0;
    }
  }

  ~QuitSignalWatcher() {
    for (std::size_t i = 0; i < std::size(signals_); ++i) {
      if (installed_[i]) ::sigaction(signals_[i], &previous_[i], nullptr);
    }
    delete notifier_;
    for (int& end : quitSignalPipe) {
      if (end >= 0) ::close(end);
      end = -1;
    }
  }

  QuitSignalWatcher(const QuitSignalWatcher&) = delete;
  QuitSignalWatcher& operator=(const QuitSignalWatcher&) = delete;

 private:
  static constexpr int signals_[] = {SIGTERM, SIGINT};
  struct sigaction previous_[std::size(signals_)] {};
  bool installed_[std::size(signals_)] = {};
  QSocketNotifier* notifier_ = nullptr;
};

/// While it lives, the ends of the display reach the application:
/// - The window destroyed by another program (`xdotool windowclose`) asks the event loop to quit,
///   as closing the window does.
/// - Qt ends the process with exit(1) when it loses the connection to the X server (the server
///   ends, the session logs out, `xkill`), after one warning. That warning is the last moment at
///   which Qt's state is whole, so the quitting work (`Application::terminate`: sound stopped,
///   engine closed) and the deferred log lines run then; the window is left to the system.
/// Only on the X11 platform; elsewhere it does nothing.
class DisplayWatcher : public QAbstractNativeEventFilter {
 public:
  DisplayWatcher() {
    if (!connection()) return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    previousHandler_ = qInstallMessageHandler(handleMessage);
    installed_ = true;
  }

  ~DisplayWatcher() override {
    if (!installed_) return;
    qInstallMessageHandler(previousHandler_);
    previousHandler_ = nullptr;
    if (auto* core = QCoreApplication::instance()) core->removeNativeEventFilter(this);
  }

  DisplayWatcher(const DisplayWatcher&) = delete;
  DisplayWatcher& operator=(const DisplayWatcher&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    Application* app = Application::shared();
    const auto scene = app ? app->scene() : nullptr;
    QWidget* window = scene && scene->window ? scene->window->widget() : nullptr;
    // Only an existing platform window is compared: asking for its id would make one.
    if (window && window->internalWinId() != 0 && window->internalWinId() == destroyed->window) {
      QCoreApplication::quit();
    }
    return false;
  }

 private:
  static xcb_connection_t* connection() {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
  }

  static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (previousHandler_) previousHandler_(type, context, text);
    static bool handled = false;
    auto* core = QCoreApplication::instance();
    if (handled || !core || QThread::currentThread() != core->thread()) return;
    xcb_connection_t* display = connection();
    if (!display || xcb_connection_has_error(display) == 0) return;
    handled = true;
    if (Application* app = Application::shared()) app->terminate();
    MainQueue::drain();
  }

  static inline QtMessageHandler previousHandler_ = nullptr;
  bool installed_ = false;
};

}  // namespace

bool ApplicationDelegate::didFinishLaunching(Application&) { return true; }
void ApplicationDelegate::willResignActive(Application&) {}
void ApplicationDelegate::didEnterBackground(Application&) {}
void ApplicationDelegate::willEnterForeground(Application&) {}
void ApplicationDelegate::didBecomeActive(Application&) {}
void ApplicationDelegate::willTerminate(Application&) {}

void SceneDelegate::willConnect(Scene&, SceneSession&, const SceneConnectionOptions&) {}
void SceneDelegate::openURLContexts(Scene&, const std::vector<OpenURLContext>&) {}

/// Turns Qt's application-state, window-state and quit signals into life-cycle transitions.
class Application::Watcher : public QObject {
 public:
  explicit Watcher(Application& app) : app_(app) {
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      switch (state) {
        case Qt::ApplicationActive:
          app_.enterForeground();
          app_.becomeActive();
          break;
        case Qt::ApplicationInactive:
          app_.enterForeground();
          app_.resignActive();
          break;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended:
          app_.enterBackground();
          break;
      }
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { app_.terminate(); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && (widget->windowState() & Qt::WindowMinimized)) {
        app_.enterBackground();
      } else if (widget) {
        app_.enterForeground();
      }
    }
    return false;
  }

 private:
  Application& app_;
};

Application* Application::shared() { return sharedApplication(); }

Application::~Application() = default;

Application* Application::launch(int& argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate,
                                 SceneConfiguration configuration) {
  if (sharedApplication()) shutdown();
  if (!QApplication::instance()) {
    static int storedArgc = argc;
    new QApplication(storedArgc, argv);  // lives for the rest of the process
  }
  installMainQueuePump();
  previousServices().timers = setTimerService(std::make_shared<QtTimerService>());
  previousServices().defaults = setDefaultsBackend(std::make_shared<SettingsDefaultsBackend>());

  sharedApplication() = new Application;
  Application& app = *sharedApplication();
  app.delegate_ = delegate ? std::move(delegate) : std::make_shared<ApplicationDelegate>();
  app.delegate_->didFinishLaunching(app);

  auto storyboard = Storyboard::named(configuration.storyboardName);
  auto root = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
  if (!root) {
    fatalSetupError("*** There is no initial screen in the storyboard '" + configuration.storyboardName + "' ***");
  }
  auto scene = std::make_shared<Scene>();
  scene->session = std::make_shared<SceneSession>();
  scene->session->persistentIdentifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  scene->window = std::make_shared<Window>();
  scene->window->widget()->setWindowTitle(QString::fromStdString(configuration.windowTitle));
  scene->window->setRootViewController(root);
  scene->delegate = configuration.makeDelegate ? configuration.makeDelegate() : nullptr;
  if (!scene->delegate) scene->delegate = std::make_shared<SceneDelegate>();
  scene->delegate->window = scene->window;
  app.scene_ = scene;

  app.watcher_ = new Watcher(app);
  scene->window->widget()->installEventFilter(app.watcher_);
  scene->window->makeKeyAndVisible();

  SceneConnectionOptions options;
  options.urlContexts = urlContextsFromArguments(QCoreApplication::arguments());
  scene->delegate->willConnect(*scene, *scene->session, options);
  return &app;
}

void Application::shutdown() {
  Application*& app = sharedApplication();
  if (!app) return;
  delete app->watcher_;
  app->watcher_ = nullptr;
  if (app->scene_) {
    app->scene_->delegate.reset();
    app->scene_->window.reset();
  }
  delete std::exchange(app, nullptr);
  removeMainQueuePump();
  setTimerService(std::move(previousServices().timers));
  setDefaultsBackend(std::move(previousServices().defaults));
}

std::vector<std::shared_ptr<SceneSession>> Application::openSessions() const {
  if (!scene_ || !scene_->session) return {};
  return {scene_->session};
}

void Application::openURLContexts(const std::vector<OpenURLContext>& contexts) {
  if (contexts.empty() || !scene_ || !scene_->delegate) return;
  scene_->delegate->openURLContexts(*scene_, contexts);
}

bool Application::open(const Url& url) {
  std::function<bool(const Url&)> opener;
  {
    std::lock_guard lock(openerMutex());
    opener = urlOpener();
  }
  if (opener) return opener(url);
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url.absoluteString())));
}

std::function<bool(const Url&)> Application::setURLOpener(std::function<bool(const Url&)> opener) {
  std::lock_guard lock(openerMutex());
  std::swap(urlOpener(), opener);
  return opener;
}

void Application::becomeActive() {
  if (active_ || terminated_) return;
  active_ = true;
  delegate_->didBecomeActive(*this);
  NotificationCenter::defaultCenter().post(ApplicationDidBecomeActiveNotification, this);
}

void Application::resignActive() {
  if (!active_ || terminated_) return;
  active_ = false;
  delegate_->willResignActive(*this);
  NotificationCenter::defaultCenter().post(ApplicationWillResignActiveNotification, this);
}

void Application::enterBackground() {
  if (background_ || terminated_) return;
  resignActive();
  background_ = true;
  delegate_->didEnterBackground(*this);
  NotificationCenter::defaultCenter().post(ApplicationDidEnterBackgroundNotification, this);
}

void Application::enterForeground() {
  if (!background_ || terminated_) return;
  background_ = false;
  delegate_->willEnterForeground(*this);
  NotificationCenter::defaultCenter().post(ApplicationWillEnterForegroundNotification, this);
}

void Application::terminate() {
  if (terminated_) return;
  terminated_ = true;
  delegate_->willTerminate(*this);
  NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification, this);
}

std::vector<OpenURLContext> Application::urlContextsFromArguments(const QStringList& arguments) {
  std::vector<OpenURLContext> contexts;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument.isEmpty() || argument.startsWith(u'-')) continue;
    OpenURLContext context;
    const QUrl given(argument);
    const QString path = given.isLocalFile() ? given.toLocalFile() : argument;
    context.url = Url::fileURL(QFileInfo(path).absoluteFilePath().toStdString());
    context.options.openInPlace = true;
    contexts.push_back(std::move(context));
  }
  return contexts;
}

int ApplicationMain(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate,
                    SceneConfiguration configuration) {
  ignoreBrokenPipes();  // before the display's connection and any other socket is opened
  std::unique_ptr<QApplication> qtApplication;
  if (!QApplication::instance()) qtApplication = std::make_unique<QApplication>(argc, argv);
  QuitSignalWatcher quitSignals;
  DisplayWatcher display;
  Application::launch(argc, argv, std::move(delegate), std::move(configuration));
  const int result = QApplication::exec();
  if (auto* app = Application::shared()) app->terminate();
  Application::shutdown();
  MainQueue::drain();  // deferred log lines of the last turn
  return result;
}

}  // namespace platform
