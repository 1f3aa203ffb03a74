#pragma once
// Alerts: a small non-blocking dialog with a title, a message and one button per action.
// Present it like any screen (`presenter->present(alert, true)`); pressing a button dismisses the
// alert and then runs that action's handler on the main queue. Escape or closing the dialog
// runs the cancel action, when there is one.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.hpp"

namespace platform {

enum class AlertActionStyle { defaultStyle, cancel, destructive };
enum class AlertControllerStyle { alert, actionSheet };

class AlertAction {
 public:
  using Handler = std::function<void(AlertAction&)>;
  static std::shared_ptr<AlertAction> create(std::string title, AlertActionStyle style, Handler handler = {});

  const std::string& title() const { return title_; }
  AlertActionStyle style() const { return style_; }
  const Handler& handler() const { return handler_; }

  AlertAction(std::string title, AlertActionStyle style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

 private:
  std::string title_;
  AlertActionStyle style_;
  Handler handler_;
};

class AlertController : public ViewController {
 public:
  static std::shared_ptr<AlertController> create(std::optional<std::string> title, std::optional<std::string> message,
                                                 AlertControllerStyle style = AlertControllerStyle::alert);

  void addAction(std::shared_ptr<AlertAction> action);
  const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
  const std::optional<std::string>& message() const { return message_; }
  AlertControllerStyle preferredStyle() const { return style_; }

  /// Acts as if the button of `actions()[index]` was pressed; false for a bad index.
  bool triggerAction(std::size_t index);
  /// The same for the first action with this title.
  bool triggerAction(const std::string& title);

  AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style);

 protected:
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void dialogCloseRequested() override;

 private:
  std::optional<std::string> message_;
  AlertControllerStyle style_;
  std::vector<std::shared_ptr<AlertAction>> actions_;
  bool finished_ = false;
};

}  // namespace platform
