#pragma once
// A top-level window that shows a root screen. Screens presented full-screen from the root (or
// from screens above it) cover it inside the same window.
#include <QPointer>
#include <memory>

#include <QMainWindow>

namespace platform {

class ViewController;

class Window {
 public:
  Window();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// Installs the root screen; its view is loaded now.
  void setRootViewController(std::shared_ptr<ViewController> root);
  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  /// The top-most presented screen, or the root.
  std::shared_ptr<ViewController> topViewController() const;

  /// Shows the window with its frame inside the screen's available area (shrunk and moved in
  /// as needed, also once the window manager has framed it); the root receives
  /// `viewWillAppear` now and `viewDidAppear` on the main queue, and its view the keyboard focus.
  void makeKeyAndVisible();
  /// The Qt window (menus, title, geometry).
  QMainWindow* widget() const { return window_.data(); }

 private:
  QPointer<QMainWindow> window_;
  std::shared_ptr<ViewController> root_;
};

}  // namespace platform
