/*
 * Checks the view-controller layer: the order of presentation and dismissal, dismissal of nested
 * screens, fitting windows and dialogs to the screen, storyboard instantiation and segues, action
 * validation and alerts. LoggingScreen appends "name:call" for each life-cycle, segue-preparation
 * and validation call to a log owned by the fixture, so each test compares the exact order of
 * calls. Did-appear, did-disappear and completions arrive on a later main-queue turn, which is why
 * tests call uitest::settle() before checking them. SetUp discards pending main-queue work so
 * calls queued by earlier tests cannot reach this log.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QWindow>
#include <string>
#include <vector>

#include "platform/core/Console.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"
#include "support/QtTestEnvironment.hpp"

namespace {

using platform::ViewController;

/// Logs every life-cycle call as "name:call".
class LoggingScreen : public ViewController {
 public:
  // The log is held by reference, so it must outlive the screen; here it is always the fixture's
  // member.
  LoggingScreen(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void viewDidLoad() override { log_.push_back(name_ + ":didLoad"); }
  void viewWillAppear(bool) override { log_.push_back(name_ + ":willAppear"); }
  void viewDidAppear(bool) override { log_.push_back(name_ + ":didAppear"); }
  void viewWillDisappear(bool) override { log_.push_back(name_ + ":willDisappear"); }
  void viewDidDisappear(bool) override { log_.push_back(name_ + ":didDisappear"); }
  void prepare(platform::StoryboardSegue& segue, const void* sender) override {
    // For segue "showHelp" sent by the screen itself this gives "root:prepare showHelp from self";
    // a segue without an identifier logs "?".
    log_.push_back(name_ + ":prepare " + segue.identifier.value_or("?") + (sender == this ? " from self" : ""));
  }
  bool canPerformAction(const std::string& action, const void* sender) override {
    log_.push_back(name_ + ":validate " + action);
    // Logs first, then returns whatever the base class decides, so the screen adds no actions of
    // its own.
    return ViewController::canPerformAction(action, sender);
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::app();
    platform::MainQueue::discardPending();
  }
  std::vector<std::string> log;
};

TEST_F(ScreensTest, PresentAndDismissRunTheLifeCycleInOrder) {
  platform::Window window;
  auto root = std::make_shared<LoggingScreen>("root", log);
  window.setRootViewController(root);
  window.makeKeyAndVisible();
  uitest::settle();
  EXPECT_EQ(log, (std::vector<std::string>{"root:didLoad", "root:willAppear", "root:didAppear"}));

  log.clear();
  auto screen = std::make_shared<LoggingScreen>("doc", log);
  bool presented = false;
  // An animated presentation: will-appear runs now, did-appear and the completion after a
  // main-queue turn.
  root->present(screen, true, [&] { log.push_back("presented"); presented = true; });
  // Will-appear now; did-appear and the completion after the current main-queue turn.
  EXPECT_EQ(log, (std::vector<std::string>{"doc:didLoad", "doc:willAppear"}));
  EXPECT_TRUE(screen->view()->isVisible());
  // The presented screen becomes the top controller at once, before did-appear.
  EXPECT_EQ(window.topViewController(), screen);
  uitest::settle();
  EXPECT_TRUE(presented);
  EXPECT_EQ(screen->presentingViewController(), root);

  // A second screen is refused while one is presented: no calls, no completion.
  auto second = std::make_shared<LoggingScreen>("second", log);
  log.clear();
  {
    // Captures console output to check that the refused presentation is reported as a warning.
    platform::ScopedConsoleCapture console;
    root->present(second, true, [&] { log.push_back("second presented"); });
    uitest::settle();
    EXPECT_TRUE(console.contains("Warning"));
  }
  EXPECT_TRUE(log.empty());
  // The refused screen's view was never even loaded.
  EXPECT_FALSE(second->isViewLoaded());

  // Dismissing from the presented screen: will-disappear, hidden, then did-disappear + completion.
  screen->dismiss(true, [&] { log.push_back("dismissed"); });
  // Only will-disappear runs synchronously; the view is hidden and the link to the presenter
  // cleared before did-disappear.
  EXPECT_EQ(log, (std::vector<std::string>{"doc:willDisappear"}));
  EXPECT_FALSE(screen->view()->isVisible());
  EXPECT_EQ(root->presentedViewController(), nullptr);
  uitest::settle();
  EXPECT_EQ(log, (std::vector<std::string>{"doc:willDisappear", "doc:didDisappear", "dismissed"}));
  EXPECT_EQ(window.topViewController(), root);

  // Afterwards another screen can be presented.
  log.clear();
  // The screen refused earlier can now be presented, since no other is shown.
  root->present(second, false);
  EXPECT_EQ(root->presentedViewController(), second);
  root->dismiss(false);
  uitest::settle();
}

TEST_F(ScreensTest, DismissingAScreenTakesTheScreensAboveItAlong) {
  platform::Window window;
  auto root = std::make_shared<LoggingScreen>("root", log);
  auto middle = std::make_shared<LoggingScreen>("middle", log);
  auto top = std::make_shared<LoggingScreen>("top", log);
  window.setRootViewController(root);
  root->present(middle, false);
  middle->present(top, false);
  EXPECT_EQ(window.topViewController(), top);
  uitest::settle();
  log.clear();
  // Called on root while middle and top are presented: each phase runs top first, then middle, and
  // the completion runs once at the end.
  root->dismiss(false, [&] { log.push_back("done"); });
  uitest::settle();
  EXPECT_EQ(log, (std::vector<std::string>{"top:willDisappear", "middle:willDisappear", "top:didDisappear",
                                           "middle:didDisappear", "done"}));
  EXPECT_EQ(window.topViewController(), root);
  EXPECT_EQ(middle->presentedViewController(), nullptr);
}

/// A screen whose content asks for more room than any screen has.
class LargeScreen : public ViewController {
 public:
  // A 4000 × 4000 minimum is larger than any available area, so fitting must shrink the content
  // rather than honour it.
  void loadView() override {
    auto* view = new QWidget;
    view->setMinimumSize(4000, 4000);
    setView(view);
  }
};

TEST_F(ScreensTest, WindowsAndDialogsFitTheScreenAgainOnceFramed) {
  // Until the window manager has framed a window, its frame counts as none: a window fitted then
  // is as large as the whole available area, and its frame sticks out. Offscreen windows are
  // framed at once, so the test makes each window that large itself before it is first exposed.
  platform::Window window;
  window.setRootViewController(std::make_shared<ViewController>());
  const QRect available = window.widget()->screen()->availableGeometry();
  auto fitWithoutFrame = [&](QWidget* shown) {
    // Fills the whole available area with the client area, so once framed the frame lies outside
    // it.
    shown->setGeometry(QRect(available.topLeft(), available.size()));
    EXPECT_FALSE(available.contains(shown->frameGeometry())) << "the frame should stick out";
  };
  auto fitsOnceExposed = [&](QWidget* shown) {
    // Waits for exposure first, then for the later refit that takes the frame into account.
    return uitest::spinUntil([&] { return shown->windowHandle()->isExposed(); }) &&
           uitest::spinUntil([&] { return available.contains(shown->frameGeometry()); });
  };

  window.makeKeyAndVisible();
  fitWithoutFrame(window.widget());
  EXPECT_TRUE(fitsOnceExposed(window.widget())) << "the window";

  auto sheet = std::make_shared<LargeScreen>();
  // A form sheet is shown in its own dialog window, checked below to differ from the main window.
  sheet->modalPresentationStyle = platform::ModalPresentationStyle::formSheet;
  window.rootViewController()->present(sheet, false);
  QWidget* dialog = sheet->view()->window();
  ASSERT_NE(dialog, window.widget());
  fitWithoutFrame(dialog);
  EXPECT_TRUE(fitsOnceExposed(dialog)) << "the dialog";
  // The sheet's content, in global coordinates, must also lie inside the available area.
  EXPECT_TRUE(available.contains(QRect(sheet->view()->mapToGlobal(QPoint(0, 0)), sheet->view()->size())));
  sheet->dismiss(false);
  uitest::settle();
}

TEST_F(ScreensTest, StoryboardInstantiatesScreensAndRunsSegues) {
  // Factories capture the fixture for its log; the storyboard is removed at the end so they cannot
  // outlive it.
  platform::Storyboard::registerViewController("TestBoard", "root",
                                               [this] { return std::make_shared<LoggingScreen>("root", log); });
  platform::Storyboard::registerViewController("TestBoard", "help",
                                               [this] { return std::make_shared<LoggingScreen>("help", log); });
  platform::Storyboard::setInitialViewController("TestBoard", "root");
  platform::Storyboard::registerSegue("TestBoard", "showHelp", "help");

  platform::ScopedConsoleCapture console;
  // An unknown storyboard name gives null; an unknown identifier gives null and a console message
  // naming it.
  EXPECT_EQ(platform::Storyboard::named("Nope"), nullptr);
  auto board = platform::Storyboard::named("TestBoard");
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->instantiateViewController("missing"), nullptr);
  EXPECT_TRUE(console.contains("missing"));

  auto root = board->instantiateInitialViewController();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->storyboard()->name(), "TestBoard");
  root->loadViewIfNeeded();
  // Passing the root as sender makes prepare log "from self".
  root->performSegue("showHelp", root.get());
  auto help = root->presentedViewController();
  ASSERT_NE(help, nullptr);
  // The segue presents help, but did-appear is absent because no main-queue turn has run yet.
  EXPECT_EQ(log, (std::vector<std::string>{"root:didLoad", "root:prepare showHelp from self", "help:didLoad",
                                           "help:willAppear"}));
  log.clear();
  // An unregistered segue logs no calls and names itself on the console.
  root->performSegue("showNothing", nullptr);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(console.contains("showNothing"));
  root->dismiss(false);
  uitest::settle();
  platform::Storyboard::removeStoryboard("TestBoard");
}

TEST_F(ScreensTest, ActionsAreValidatedBeforeTheyRun) {
  auto screen = std::make_shared<LoggingScreen>("s", log);
  int ran = 0;
  screen->registerAction("showHelp:", [&](const void*) { ++ran; });

  QMenu menu;
  QAction* help = menu.addAction("Help");
  QAction* other = menu.addAction("Other");
  screen->bindAction(help, "showHelp:");
  screen->bindAction(other, "copy:");

  // Emitting aboutToShow makes the screen validate every bound action: "showHelp:" is registered
  // and enabled, "copy:" is refused by the base class.
  emit menu.aboutToShow();
  EXPECT_TRUE(help->isEnabled());
  EXPECT_FALSE(other->isEnabled());
  // Triggering validates again, which gives the third log entry, before the handler runs.
  help->trigger();
  other->trigger();  // disabled by the menu: does not fire
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"s:validate showHelp:", "s:validate copy:", "s:validate showHelp:"}));
  EXPECT_FALSE(screen->performAction("copy:", nullptr));  // shortcuts and buttons are validated too
}

TEST_F(ScreensTest, AlertActionDismissesThenRunsItsHandler) {
  platform::Window window;
  auto root = std::make_shared<LoggingScreen>("root", log);
  window.setRootViewController(root);
  window.makeKeyAndVisible();

  auto alert = platform::AlertController::create("File Error", "Error:  Could not open file 'x'.");
  std::vector<std::string> handled;
  alert->addAction(platform::AlertAction::create("Retry", platform::AlertActionStyle::defaultStyle,
                                                 [&](platform::AlertAction& a) { handled.push_back(a.title()); }));
  alert->addAction(platform::AlertAction::create("OK", platform::AlertActionStyle::cancel, [&](platform::AlertAction& a) {
    // Records whether the alert was still presented when its handler ran.
    handled.push_back(a.title() + (alert->presentingViewController() ? " while shown" : " after dismissal"));
  }));
  bool shown = false;
  root->present(alert, true, [&] { shown = true; });
  uitest::settle();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(alert->view()->isVisible());  // non-blocking: we got here while it shows

  // An unknown title selects nothing.
  EXPECT_FALSE(alert->triggerAction("Missing"));
  EXPECT_TRUE(alert->triggerAction("OK"));
  // Index 0 is refused because an action was already chosen for this showing.
  EXPECT_FALSE(alert->triggerAction(0u));  // one action per showing
  // Handlers run only after the dismissal completes on a later turn.
  EXPECT_TRUE(handled.empty());
  uitest::settle();
  EXPECT_EQ(handled, (std::vector<std::string>{"OK after dismissal"}));
  EXPECT_EQ(root->presentedViewController(), nullptr);

  // Escape on a shown alert runs its cancel action.
  handled.clear();
  root->present(alert, false);
  uitest::settle();
  auto* dialog = alert->view()->window();
  ASSERT_NE(dialog, alert->view());
  // Invokes the dialog's reject slot, the same path Escape takes.
  QMetaObject::invokeMethod(dialog, "reject");
  uitest::settle();
  // The cancel action is "OK", so Escape yields the same entry as choosing it.
  EXPECT_EQ(handled, (std::vector<std::string>{"OK after dismissal"}));
}

}  // namespace
