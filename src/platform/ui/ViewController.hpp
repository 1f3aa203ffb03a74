#pragma once
// Screens. A view controller owns one view (a QWidget made on first use), receives the life-cycle
// calls of that view, presents another screen modally over itself and dismisses it again, runs
// segues of the storyboard it came from, and answers which actions it can perform.
//
// Life cycle: `loadView` + `viewDidLoad` once, on first use of `view()` or `loadViewIfNeeded()`;
// on presentation `viewWillAppear`, the view is shown, then `viewDidAppear` and the completion on
// the main queue; on dismissal `viewWillDisappear`, the view is hidden, then `viewDidDisappear`
// and the completion on the main queue. `viewWillLayoutSubviews` runs whenever the view is shown
// or resized. A screen shown in the window (presented full-screen, or uncovered by a dismissal)
// takes the keyboard focus for its view, or for the view's focus proxy.
//
// View controllers are held by std::shared_ptr (make them with std::make_shared); a presenting
// screen holds the presented one, which refers back weakly. A screen builds its controls in
// `loadView` as plain Qt widgets (QLabel for labels, QPushButton for buttons; `isHidden()` and
// `setHidden()` show and hide them) and a `platform::View` subclass for custom drawing.
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QWidget;

namespace platform {

class Storyboard;
struct StoryboardSegue;

/// How a presented screen is shown.
enum class ModalPresentationStyle {
  fullScreen,  // covers the presenting screen inside its window
  formSheet,   // a window-modal dialog centred on the presenting screen's window
};

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  ViewController();
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // --- view ---
  /// The view, loaded first if needed.
  QWidget* view();
  bool isViewLoaded() const { return !view_.isNull(); }
  /// Loads the view if it is not loaded: `loadView`, then `viewDidLoad`.
  void loadViewIfNeeded();

  // --- life cycle (override; the base versions do nothing) ---
  /// Makes the view and hands it to `setView`; the base makes an empty QWidget.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated);
  virtual void viewDidAppear(bool animated);
  virtual void viewWillDisappear(bool animated);
  virtual void viewDidDisappear(bool animated);
  virtual void viewWillLayoutSubviews() {}

  // --- title ---
  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title);

  // --- presentation ---
  /// Presents `viewController` modally over this screen. Refused with a warning line while this
  /// screen already presents one, or when `viewController` is presented elsewhere; the
  /// completion then does not run.
  void present(std::shared_ptr<ViewController> viewController, bool animated, std::function<void()> completion = {});
  /// Dismisses the screen this one presents or, when it presents none, this screen itself;
  /// screens presented above the dismissed one are dismissed with it. The completion runs on
  /// the main queue after `viewDidDisappear` (also when nothing was presented).
  /// All screen operations belong to the main thread.
  void dismiss(bool animated, std::function<void()> completion = {});
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
  ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::fullScreen;

  // --- storyboard ---
  /// The storyboard this screen was instantiated from, or nullptr.
  std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }
  /// Runs the storyboard's segue `identifier`: makes its destination, calls `prepare` and
  /// presents the destination. An unknown identifier logs a warning and does nothing.
  void performSegue(const std::string& identifier, const void* sender);
  /// Called before a segue's destination is presented. `sender` identifies the initiator.
  virtual void prepare(StoryboardSegue& segue, const void* sender);

  // --- actions (menu items, shortcuts, buttons) ---
  /// Registers the handler of an action named like "showHelp:".
  void registerAction(const std::string& action, std::function<void(const void* sender)> handler);
  /// Whether this screen can perform `action` now; the base answers whether a handler is
  /// registered. Override to validate, and call the base for the default answer.
  virtual bool canPerformAction(const std::string& action, const void* sender);
  /// Runs the action's handler when `canPerformAction` agrees; returns whether it ran.
  bool performAction(const std::string& action, const void* sender);
  /// Connects a QAction: triggering it performs `action`; the menus that hold it at this point
  /// ask `canPerformAction` whenever they are about to show and enable the item accordingly.
  void bindAction(QAction* qaction, const std::string& action);

 protected:
  /// Installs the view made by `loadView` (the controller owns it from now on).
  void setView(QWidget* view);
  /// Called when the user closes a form-sheet dialog (Escape, window close); the base dismisses.
  virtual void dialogCloseRequested();

 private:
  friend class Storyboard;
  friend class Window;
  class LayoutWatcher;
  class PresentationDialog;

  void showPresented(ViewController& presented);
  void hidePresented(ViewController& presented);

  QPointer<QWidget> view_;
  QPointer<QWidget> presentationDialog_;  // the dialog of a form sheet while presented
  std::optional<std::string> title_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  std::shared_ptr<Storyboard> storyboard_;
  std::map<std::string, std::function<void(const void*)>> actions_;
  bool loading_ = false;
};

}  // namespace platform
