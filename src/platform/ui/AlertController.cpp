/*
 * Builds the alert's widgets from its title, message and actions, and sends every button press,
 * title lookup and close request through `triggerAction(index)`. The `finished_` flag lets only
 * one action run per appearance: `viewWillAppear` clears it and the first trigger sets it. The
 * handler runs only after the dismissal ends.
 */
#include "platform/ui/AlertController.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace platform {

std::shared_ptr<AlertAction> AlertAction::create(std::string title, AlertActionStyle style, Handler handler) {
  return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
}

std::shared_ptr<AlertController> AlertController::create(std::optional<std::string> title,
                                                         std::optional<std::string> message,
                                                         AlertControllerStyle style) {
  return std::make_shared<AlertController>(std::move(title), std::move(message), style);
}

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
  // The title is kept by the base class through `setTitle`, so `loadView` reads it back with
  // `title()`.
  setTitle(std::move(title));
  modalPresentationStyle = ModalPresentationStyle::formSheet;
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
  // Null actions are dropped, so the button indices that `loadView` captures always name a real
  // action.
  if (action) actions_.push_back(std::move(action));
}

void AlertController::loadView() {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  if (title()) {
    auto* heading = new QLabel(QString::fromStdString(*title()));
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    heading->setObjectName("alertTitle");
    layout->addWidget(heading);
  }
  if (message_) {
    auto* text = new QLabel(QString::fromStdString(*message_));
    text->setWordWrap(true);
    text->setObjectName("alertMessage");
    layout->addWidget(text);
  }
  auto* buttons = new QDialogButtonBox;
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    const auto& action = actions_[i];
    // Cancel maps to the reject role, destructive to the destructive role, and every other style
    // to accept.
    const auto role = action->style() == AlertActionStyle::cancel        ? QDialogButtonBox::RejectRole
                      : action->style() == AlertActionStyle::destructive ? QDialogButtonBox::DestructiveRole
                                                                         : QDialogButtonBox::AcceptRole;
    QPushButton* button = buttons->addButton(QString::fromStdString(action->title()), role);
    // A weak pointer keeps the button from holding the controller alive; a click after the
    // controller is gone does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    QObject::connect(button, &QPushButton::clicked, button, [weak, i] {
      if (auto self = std::static_pointer_cast<AlertController>(weak.lock())) self->triggerAction(i);
    });
  }
  layout->addWidget(buttons);
  setView(view);
}

void AlertController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Clearing the flag lets an alert that is shown again run an action again.
  finished_ = false;
}

bool AlertController::triggerAction(std::size_t index) {
  // A second press during the dismissal returns false and runs nothing.
  if (index >= actions_.size() || finished_) return false;
  finished_ = true;
  auto action = actions_[index];
  // The action is copied into the completion so that its handler still exists once the dismissal
  // ends.
  dismiss(true, [action] {
    if (action->handler()) action->handler()(*action);
  });
  return true;
}

bool AlertController::triggerAction(const std::string& title) {
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    if (actions_[i]->title() == title) return triggerAction(i);
  }
  return false;
}

void AlertController::dialogCloseRequested() {
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    // Only the first cancel action runs; with none, the close request does nothing here.
    if (actions_[i]->style() == AlertActionStyle::cancel) {
      triggerAction(i);
      return;
    }
  }
}

}  // namespace platform
