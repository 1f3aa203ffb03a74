#include "platform/ui/Window.hpp"

#include <QMainWindow>
#include <QScreen>
#include <QStackedWidget>
#include <QWindow>

#include "platform/core/MainQueue.hpp"
#include "platform/ui/UIExtensions.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform {

namespace {

/// Makes the window's frame (title bar and borders as the window manager draws them) fit the
/// available area of its screen: a window that is too large shrinks (never below its minimum
/// size), and one that sticks out moves in. Sizes are logical pixels, so a scale factor counts.
void fitFrameIntoScreen(QWidget* window) {
  QScreen* screen = window->screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QSize room = roomForContent(window, *screen);
  const QSize fitting = window->size().boundedTo(room);
  if (fitting != window->size()) window->resize(fitting);
  const QRect placed(window->frameGeometry().topLeft(), window->size() + available.size() - room);
  const QRect inside = keptInside(placed, available);
  if (inside != placed) window->move(inside.topLeft());  // a window's position is that of its frame
}

}  // namespace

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
  if (!window_->isVisible()) {
    fitAgainWhenFramed(window_, [window = window_.data()] { fitFrameIntoScreen(window); });
    fitFrameIntoScreen(window_);  // with what is known of the frame so far
  }
  if (root_) {
    root_->viewWillAppear(false);
    root_->view()->setFocus(Qt::OtherFocusReason);  // taken when the window becomes active
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
  if (root_) {
    MainQueue::async([root = root_] { root->viewDidAppear(false); });
  }
}

}  // namespace platform
