#include "platform/ui/ViewController.hpp"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/UIExtensions.hpp"

namespace platform {

/// Runs `viewWillLayoutSubviews` whenever the view is shown or resized.
class ViewController::LayoutWatcher : public QObject {
 public:
  LayoutWatcher(QWidget* view, std::weak_ptr<ViewController> owner) : QObject(view), owner_(std::move(owner)) {
    view->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
      if (auto owner = owner_.lock()) owner->viewWillLayoutSubviews();
    }
    return false;
  }

 private:
  std::weak_ptr<ViewController> owner_;
};

/// The dialog of a form sheet: closing it asks the controller instead of just hiding. It fits the
/// screen when it is shown and again once the window manager has framed it, and it stays centred
/// on the window it belongs to, also when that window is placed or resized after the dialog came
/// up (as the window manager does with a window that has just been shown).
class ViewController::PresentationDialog : public QDialog {
 public:
  PresentationDialog(QWidget* parent, std::weak_ptr<ViewController> owner) : QDialog(parent), owner_(std::move(owner)) {
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (parent) parent->installEventFilter(this);
  }
  void reject() override {
    if (auto owner = owner_.lock()) owner->dialogCloseRequested();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && isVisible() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
      centreOnParent();
    }
    return false;
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    const auto fit = [this] {
      fitIntoScreen();
      centreOnParent();
    };
    fitAgainWhenFramed(this, fit);
    fit();
  }

 private:
  /// A dialog larger than its screen can show (the help page at a large scale factor) shrinks
  /// to fit, below the minimum size its content asks for where it must: a narrower page beats
  /// a Close button off the screen.
  void fitIntoScreen() {
    QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen) return;
    const QSize room = roomForContent(this, *screen);
    if (width() <= room.width() && height() <= room.height()) return;
    for (QWidget* content : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      content->setMinimumSize(content->minimumSize().boundedTo(room));
    }
    setMinimumSize(minimumSize().boundedTo(room));
    resize(size().boundedTo(room));
  }

  /// Centres the content on the parent's, with the frame inside the screen's available area.
  void centreOnParent() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    QRect frame = frameGeometry().translated(parent->geometry().center() - geometry().center());
    if (QScreen* screen = parent->screen()) frame = keptInside(frame, screen->availableGeometry());
    move(frame.topLeft());  // a window's position is that of its frame
  }

  std::weak_ptr<ViewController> owner_;
};

ViewController::ViewController() = default;

ViewController::~ViewController() {
  delete presentationDialog_.data();
  delete view_.data();
}

QWidget* ViewController::view() {
  loadViewIfNeeded();
  return view_.data();
}

void ViewController::loadViewIfNeeded() {
  if (isViewLoaded() || loading_) return;
  loading_ = true;
  loadView();
  if (view_.isNull()) setView(new QWidget);
  loading_ = false;
  viewDidLoad();
}

void ViewController::loadView() { setView(new QWidget); }

void ViewController::setView(QWidget* view) {
  if (!view || view == view_.data()) return;
  delete view_.data();
  view_ = view;
  // Before the controller is owned by a shared_ptr (a view loaded in a constructor) there is
  // nobody to notify about layout.
  if (auto self = weak_from_this(); !self.expired()) new LayoutWatcher(view, self);
}

void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool) {}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool) {}

void ViewController::setTitle(std::optional<std::string> title) {
  title_ = std::move(title);
  if (isViewLoaded()) view_->setWindowTitle(QString::fromStdString(title_.value_or("")));
}

void ViewController::present(std::shared_ptr<ViewController> viewController, bool animated,
                             std::function<void()> completion) {
  if (!viewController || viewController.get() == this) return;
  if (presented_) {
    printNow("ViewController::present() : Warning: Attempt to present a screen while another one is presented.");
    return;
  }
  if (viewController->presentingViewController()) {
    printNow("ViewController::present() : Warning: Attempt to present a screen that is already presented.");
    return;
  }
  presented_ = viewController;
  viewController->presenting_ = weak_from_this();
  viewController->loadViewIfNeeded();
  viewController->viewWillAppear(animated);
  showPresented(*viewController);
  MainQueue::async([viewController, animated, completion = std::move(completion)] {
    viewController->viewDidAppear(animated);
    if (completion) completion();
  });
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
  if (!presented_) {
    if (auto presenter = presentingViewController()) {
      presenter->dismiss(animated, std::move(completion));
    } else if (completion) {
      MainQueue::async(std::move(completion));
    }
    return;
  }
  auto target = std::move(presented_);
  presented_.reset();
  if (target->presented_) target->dismiss(animated);  // screens above it go first
  target->viewWillDisappear(animated);
  hidePresented(*target);
  target->presenting_.reset();
  MainQueue::async([target, animated, completion = std::move(completion)] {
    target->viewDidDisappear(animated);
    if (completion) completion();
  });
}

namespace {

/// The stack of the window that shows `widget`, if any.
QStackedWidget* presentationStack(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* stack = qobject_cast<QStackedWidget*>(w); stack && stack->objectName() == "platform.presentationStack") {
      return stack;
    }
  }
  return nullptr;
}

}  // namespace

void ViewController::showPresented(ViewController& presented) {
  QWidget* content = presented.view();
  QWidget* anchor = isViewLoaded() ? view_.data() : nullptr;
  if (presented.modalPresentationStyle == ModalPresentationStyle::formSheet) {
    auto* dialog = new PresentationDialog(anchor ? anchor->window() : nullptr, presented.weak_from_this());
    dialog->layout()->addWidget(content);
    content->show();
    dialog->setWindowTitle(QString::fromStdString(presented.title().value_or("")));
    presented.presentationDialog_ = dialog;
    dialog->open();  // window-modal, does not block
    return;
  }
  if (auto* stack = presentationStack(anchor)) {
    stack->addWidget(content);
    stack->setCurrentWidget(content);
    content->show();
    content->setFocus(Qt::OtherFocusReason);  // the screen's own, not the first control's
    return;
  }
  // No window around the presenter: the screen gets a window of its own.
  content->setParent(nullptr);
  content->show();
}

void ViewController::hidePresented(ViewController& presented) {
  QWidget* content = presented.view_.data();
  if (auto* dialog = presented.presentationDialog_.data()) {
    dialog->hide();
    if (content) content->setParent(nullptr);
    presented.presentationDialog_.clear();
    dialog->deleteLater();
  } else if (content) {
    if (auto* stack = presentationStack(content)) {
      stack->removeWidget(content);
      content->setParent(nullptr);
      if (isViewLoaded()) {
        stack->setCurrentWidget(view_.data());
        view_->setFocus(Qt::OtherFocusReason);
      }
    }
  }
  if (content) content->hide();
}

void ViewController::dialogCloseRequested() { dismiss(true); }

void ViewController::performSegue(const std::string& identifier, const void* sender) {
  auto destinationId = storyboard_ ? storyboard_->segueDestination(identifier) : std::nullopt;
  auto destination = destinationId ? storyboard_->instantiateViewController(*destinationId) : nullptr;
  if (!destination) {
    printNow("ViewController::performSegue() : Warning: No segue with the identifier '" + identifier + "'.");
    return;
  }
  StoryboardSegue segue{identifier, shared_from_this(), destination};
  prepare(segue, sender);
  present(destination, true);
}

void ViewController::prepare(StoryboardSegue&, const void*) {}

void ViewController::registerAction(const std::string& action, std::function<void(const void*)> handler) {
  if (handler) {
    actions_[action] = std::move(handler);
  } else {
    actions_.erase(action);
  }
}

bool ViewController::canPerformAction(const std::string& action, const void*) { return actions_.contains(action); }

bool ViewController::performAction(const std::string& action, const void* sender) {
  if (!canPerformAction(action, sender)) return false;
  auto it = actions_.find(action);
  if (it == actions_.end()) return false;
  auto handler = it->second;  // the handler may replace itself
  handler(sender);
  return true;
}

void ViewController::bindAction(QAction* qaction, const std::string& action) {
  if (!qaction) return;
  std::weak_ptr<ViewController> weak = weak_from_this();
  QObject::connect(qaction, &QAction::triggered, qaction, [weak, action, qaction] {
    if (auto self = weak.lock()) self->performAction(action, qaction);
  });
  for (QObject* holder : qaction->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(holder)) {
      QObject::connect(menu, &QMenu::aboutToShow, qaction, [weak, action, qaction] {
        if (auto self = weak.lock()) qaction->setEnabled(self->canPerformAction(action, qaction));
      });
    }
  }
}

}  // namespace platform
