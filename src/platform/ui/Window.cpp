#include "platform/ui/Window.hpp"

#include <QMainWindow>
#include <QScreen>
#include <QStackedWidget>

#include "platform/core/MainQueue.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform {

Window::Window() : window_(new QMainWindow) {
  auto* stack = new QStackedWidget;
  stack->setObjectName("platform.presentationStack");
  window_->setCentralWidget(stack);
  window_->resize(1024, 768);
}

Window::~Window() {
  // The root's view lives in the window; hand it back to its controller before the window goes.
  if (root_ && root_->isViewLoaded()) root_->view()->setParent(nullptr);
  delete window_.data();
}

void Window::setRootViewController(std::shared_ptr<ViewController> root) {
  auto* stack = static_cast<QStackedWidget*>(window_->centralWidget());
  if (root_ && root_->isViewLoaded()) {
    stack->removeWidget(root_->view());
    root_->view()->setParent(nullptr);
  }
  root_ = std::move(root);
  if (!root_) return;
  QWidget* view = root_->view();
  stack->insertWidget(0, view);
  stack->setCurrentWidget(view);
  if (root_->title()) window_->setWindowTitle(QString::fromStdString(*root_->title()));
}

std::shared_ptr<ViewController> Window::topViewController() const {
  auto top = root_;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

void Window::makeKeyAndVisible() {
  // Never larger than the screen can show; sizes are logical pixels, so a scale factor counts.
  if (QScreen* screen = window_->screen()) window_->resize(window_->size().boundedTo(screen->availableSize()));
  if (root_) root_->viewWillAppear(false);
  window_->show();
  window_->raise();
  window_->activateWindow();
  if (root_) {
    MainQueue::async([root = root_] { root->viewDidAppear(false); });
  }
}

}  // namespace platform
