// The help screen: its navigation and response policies, what each identifier loads, the web
// root it shows, and how it hangs in a storyboard.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HelpViewController/HelpViewController.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Url.hpp"
#include "platform/ui/Storyboard.hpp"
#include "support/QtTestEnvironment.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::NavigationActionPolicy;
using platform::NavigationResponsePolicy;
using platform::Url;

// The build supplies the string-literal macro, which is joined with "/Resources" at compile time.
const std::string kBuiltResources = MIDI_IDEAS_BINARY_DIR "/Resources";

// Dereferences without a check, so it is only for text known to parse.
Url web(const std::string& text) { return *Url::fromString(text); }

/// A help screen whose view is loaded, so its web view exists.
std::shared_ptr<HelpViewController> makeHelp() {
  auto help = std::make_shared<HelpViewController>();
  // Loading the view creates webView, which every policy call below dereferences.
  help->loadViewIfNeeded();
  return help;
}

/// Records how often a decision handler was called and with what.
template <typename Policy>
struct Decision {
  int calls = 0;
  std::optional<Policy> policy;
  // The handler captures `this`, so a Decision must not be copied or moved once built.
  platform::DecisionHandler<Policy> handler{[this](Policy p) {
    ++calls;
    policy = p;
  }};
};

// --- policies, against a resource folder of the test's own ---

class HelpPolicyTest : public ::testing::Test {
 protected:
  // Builds a resources folder with allowed files, a sibling whose name shares the "Resources"
  // prefix, an outside folder, and a symlink inside the resources pointing outside, then points
  // MIDI_IDEAS_RESOURCES at it.
  void SetUp() override {
    root = testsupport::makeTempFolder("help");
    resources = root + "/Resources";
    platform::createDirectories(resources + "/Phrases2/02 leads");
    platform::createDirectories(root + "/Resources-other");
    platform::createDirectories(root + "/outside");
    for (const std::string& file : {resources + "/manual.pdf", resources + "/help.html",
                                    resources + "/Phrases2/02 leads/001.mid", root + "/Resources-other/manual.pdf",
                                    root + "/outside/secret.pdf", root + "/outside/idea.pdf"}) {
      ASSERT_TRUE(platform::writeFileAtomically(file, {'x'}));
    }
    std::filesystem::create_symlink(root + "/outside/secret.pdf", resources + "/link.pdf");
    setenv("MIDI_IDEAS_RESOURCES", resources.c_str(), 1);
  }
  void TearDown() override { unsetenv("MIDI_IDEAS_RESOURCES"); }

  std::string root;
  std::string resources;
};

// http and https are allowed for any host and any case of the scheme. File URLs are allowed only
// inside the resources folder, even for files that do not exist. The folder itself, ".." escapes,
// symlinks leading out, prefix siblings, other schemes and a missing URL are all cancelled.
TEST_F(HelpPolicyTest, NavigationActionsFollowWebAddressesAndOwnResourceFilesOnly) {
  struct Case {
    std::optional<Url> url;
    NavigationActionPolicy expected;
  };
  const std::vector<Case> cases = {
      {web("http://example.org/page"), NavigationActionPolicy::allow},
      {web("https://midi-ideas.example.org/"), NavigationActionPolicy::allow},
      {web("HTTPS://Example.org/a.png"), NavigationActionPolicy::allow},
      {Url::fileURL(resources + "/manual.pdf"), NavigationActionPolicy::allow},
      {Url::fileURL(resources + "/Phrases2/02 leads/001.mid"), NavigationActionPolicy::allow},
      {Url::fileURL(resources + "/not-there.html"), NavigationActionPolicy::allow},
      {Url::fileURL(resources), NavigationActionPolicy::cancel},
      {Url::fileURL(resources + "/../outside/secret.pdf"), NavigationActionPolicy::cancel},
      {Url::fileURL(resources + "/link.pdf"), NavigationActionPolicy::cancel},
      {Url::fileURL(root + "/Resources-other/manual.pdf"), NavigationActionPolicy::cancel},
      {Url::fileURL("/etc/passwd"), NavigationActionPolicy::cancel},
      {web("mailto:someone@example.org"), NavigationActionPolicy::cancel},
      {web("javascript:alert(1)"), NavigationActionPolicy::cancel},
      {web("ftp://example.org/file.pdf"), NavigationActionPolicy::cancel},
      {web("about:blank"), NavigationActionPolicy::cancel},
      {std::nullopt, NavigationActionPolicy::cancel},
  };
  auto help = makeHelp();
  for (const auto& c : cases) {
    const std::string name = c.url ? c.url->absoluteString() : "no URL";
    platform::NavigationAction action;
    action.request.url = c.url;
    Decision<NavigationActionPolicy> decision;
    platform::ScopedConsoleCapture console;
    // Each decision calls the handler exactly once and logs the label, followed by the URL string
    // only when there is a URL.
    help->decidePolicyForNavigationAction(*help->webView, action, decision.handler);

    EXPECT_TRUE(decision.handler.hasDecided()) << name;
    EXPECT_EQ(decision.calls, 1) << name;
    EXPECT_EQ(decision.policy, c.expected) << name;
    const std::vector<std::string> expectedLines =
        c.url ? std::vector<std::string>{"navigationAction: ", c.url->absoluteString()}
              : std::vector<std::string>{"navigationAction: "};
    EXPECT_EQ(console.lines(), expectedLines) << name;
  }
}

// documentURL allows exactly that file; another file in the same outside folder is still
// cancelled.
TEST_F(HelpPolicyTest, TheDocumentToShowMayLieOutsideTheResources) {
  auto help = makeHelp();
  help->documentURL = Url::fileURL(root + "/outside/idea.pdf");
  platform::ScopedConsoleSilence quiet;
  for (const auto& [url, expected] : {std::pair{Url::fileURL(root + "/outside/idea.pdf"), NavigationActionPolicy::allow},
                                      std::pair{Url::fileURL(root + "/outside/secret.pdf"), NavigationActionPolicy::cancel}}) {
    Decision<NavigationActionPolicy> decision;
    help->decidePolicyForNavigationAction(*help->webView, platform::NavigationAction{platform::URLRequest(url)},
                                          decision.handler);
    EXPECT_EQ(decision.calls, 1);
    EXPECT_EQ(decision.policy, expected) << url.path();
  }
}

// Only .pdf and .html (in any case, ignoring the query) and paths without an extension are shown;
// .htm and every other extension are cancelled.
TEST_F(HelpPolicyTest, ResponsesAreShownOnlyForPdfHtmlAndAddressesWithoutExtension) {
  struct Case {
    std::optional<Url> url;
    NavigationResponsePolicy expected;
  };
  const std::vector<Case> cases = {
      {web("https://midi-ideas.example.org/"), NavigationResponsePolicy::allow},
      {web("https://example.org/about"), NavigationResponsePolicy::allow},
      {web("https://example.org/docs/manual.PDF"), NavigationResponsePolicy::allow},
      {web("https://example.org/page.Html?x=1"), NavigationResponsePolicy::allow},
      {Url::fileURL(resources + "/manual.pdf"), NavigationResponsePolicy::allow},
      {web("https://example.org/page.htm"), NavigationResponsePolicy::cancel},
      {web("https://example.org/picture.png"), NavigationResponsePolicy::cancel},
      {web("https://example.org/index.php"), NavigationResponsePolicy::cancel},
      {Url::fileURL(resources + "/Phrases2/02 leads/001.mid"), NavigationResponsePolicy::cancel},
      {std::nullopt, NavigationResponsePolicy::cancel},
  };
  auto help = makeHelp();
  for (const auto& c : cases) {
    const std::string name = c.url ? c.url->absoluteString() : "no URL";
    platform::NavigationResponse response;
    response.url = c.url;
    Decision<NavigationResponsePolicy> decision;
    platform::ScopedConsoleCapture console;
    help->decidePolicyForNavigationResponse(*help->webView, response, decision.handler);

    EXPECT_TRUE(decision.handler.hasDecided()) << name;
    EXPECT_EQ(decision.calls, 1) << name;
    EXPECT_EQ(decision.policy, c.expected) << name;
    const std::vector<std::string> expectedLines =
        c.url ? std::vector<std::string>{"navigationResponse: ", c.url->absoluteString()}
              : std::vector<std::string>{"navigationResponse: "};
    EXPECT_EQ(console.lines(), expectedLines) << name;
  }
}

TEST_F(HelpPolicyTest, NewWindowsAreNeverOpened) {
  auto help = makeHelp();
  platform::ScopedConsoleCapture console;
  // createWebView always returns null and logs its label, plus the URL when the request has one.
  EXPECT_EQ(help->createWebView(*help->webView, platform::NavigationAction{platform::URLRequest(web("https://example.org/x"))}),
            nullptr);
  EXPECT_EQ(help->createWebView(*help->webView, platform::NavigationAction{}), nullptr);
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{"createWebViewWith:", "https://example.org/x", "createWebViewWith:"}));
}

// --- what the screen loads, from the resources the build wrote ---

class HelpScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Uses the resources the build wrote, and loads the presenter's view so it can present.
    setenv("MIDI_IDEAS_RESOURCES", kBuiltResources.c_str(), 1);
    presenter = std::make_shared<platform::ViewController>();
    presenter->loadViewIfNeeded();
  }
  void TearDown() override {
    // Dismiss and settle, so the next test starts with nothing presented.
    presenter->dismiss(false);
    uitest::settle();
    unsetenv("MIDI_IDEAS_RESOURCES");
  }

  std::shared_ptr<platform::ViewController> presenter;
};

// The default identifier shows manual.pdf, logging one action and one response, and loads it again
// each time the screen is shown.
TEST_F(HelpScreenTest, ShowHelpShowsTheManualOnEveryShowing) {
  const Url manual = Url::fileURL(kBuiltResources + "/manual.pdf");
  auto help = std::make_shared<HelpViewController>();
  EXPECT_EQ(help->identifier, "showHelp");

  platform::ScopedConsoleCapture console;
  presenter->present(help, false);
  // spinUntil runs the event loop until the predicate holds.
  ASSERT_TRUE(uitest::spinUntil([&] { return help->webView->contentKind() == platform::WebView::ContentKind::pdf; }));
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"navigationAction: ", manual.absoluteString(),
                                                       "navigationResponse: ", manual.absoluteString()}));

  // The exit button dismisses; showing the screen again loads the manual again.
  help->buttonExit->click();
  uitest::settle();
  EXPECT_EQ(help->presentingViewController(), nullptr);
  console.clear();
  presenter->present(help, false);
  uitest::settle();
  EXPECT_EQ(console.count("navigationAction: "), 1u);
  // The URL shows up twice because both the action and the response log it.
  EXPECT_EQ(console.count(manual.absoluteString()), 2u);
}

// Accepted: https with a host, an optional port and a bare "/" path. Rejected: other schemes, a
// missing slash, a deeper path, a query, user info and an empty host.
TEST(HelpWebRootTest, OnlyHttpsRootAddressesCountAsAWebSite) {
  for (const char* good : {"https://example.org/", "https://midi.example.org:8443/"}) {
    const auto root = HelpViewController::parseWebRoot(good);
    ASSERT_TRUE(root) << good;
    EXPECT_EQ(root->absoluteString(), good);
  }
  for (const char* bad : {"", "http://example.org/", "https://example.org", "https://example.org/help/",
                          "https://example.org/?q=1", "https://user@example.org/", "file:///tmp/", "https:///"}) {
    EXPECT_FALSE(HelpViewController::parseWebRoot(bad)) << bad;
  }
}

TEST_F(HelpScreenTest, ShowInfoShowsTheBundledHelpPageWhenThereIsNoWebSite) {
  // Only builds without a web root load the bundled page.
  if (HelpViewController::webRoot()) GTEST_SKIP() << "this build names a web site; its page is not fetched in tests";
  const Url page = Url::fileURL(kBuiltResources + "/help.html");
  auto help = std::make_shared<HelpViewController>();
  help->prepareInfo("showInfo");
  platform::ScopedConsoleCapture console;
  presenter->present(help, false);
  ASSERT_TRUE(uitest::spinUntil([&] { return help->webView->contentKind() == platform::WebView::ContentKind::html; }));
  EXPECT_EQ(help->webView->url(), page);
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"navigationAction: ", page.absoluteString(),
                                                       "navigationResponse: ", page.absoluteString()}));
  EXPECT_TRUE(help->webView->textBrowser()->toPlainText().contains("MIDI Ideas"));
}

// "showDocument" without a documentURL, an unknown identifier and the empty one all log nothing
// and load nothing.
TEST_F(HelpScreenTest, UnknownIdentifiersAndAMissingDocumentLoadNothing) {
  for (const char* which : {"showDocument", "showSomethingElse", ""}) {
    auto help = std::make_shared<HelpViewController>();
    help->prepareInfo(which);
    platform::ScopedConsoleCapture console;
    presenter->present(help, false);
    uitest::settle();
    EXPECT_TRUE(console.lines().empty()) << which;
    EXPECT_EQ(help->webView->contentKind(), platform::WebView::ContentKind::none) << which;
    presenter->dismiss(false);
    uitest::settle();
  }
}

TEST_F(HelpScreenTest, SeguesOfTheStoryboardLeadToTheHelpScreen) {
  // A presenter that prepares the help screen the way the document browser does.
  struct Browser : platform::ViewController {
    // Hands the segue identifier to the help screen, the way the document browser prepares it.
    void prepare(platform::StoryboardSegue& segue, const void*) override {
      if (auto help = std::dynamic_pointer_cast<HelpViewController>(segue.destination)) {
        help->prepareInfo(segue.identifier.value_or(""));
      }
    }
  };
  const std::string storyboard = "HelpTest";
  // Registers under a storyboard name of the test's own, which is removed at the end.
  HelpViewController::registerInStoryboard(storyboard);
  platform::Storyboard::registerViewController(storyboard, "Browser", [] { return std::make_shared<Browser>(); });
  auto browser = platform::Storyboard::named(storyboard)->instantiateViewController("Browser");
  ASSERT_NE(browser, nullptr);
  browser->loadViewIfNeeded();

  platform::ScopedConsoleSilence quiet;
  for (const char* segue : {"showHelp", "showInfo"}) {
    EXPECT_EQ(platform::Storyboard::named(storyboard)->segueDestination(segue), HelpViewController::storyboardIdentifier);
    browser->performSegue(segue, browser.get());
    auto help = std::dynamic_pointer_cast<HelpViewController>(browser->presentedViewController());
    ASSERT_NE(help, nullptr) << segue;
    EXPECT_EQ(help->identifier, segue);
    uitest::settle();
    browser->dismiss(false);
    uitest::settle();
    // After dismissal, no load is left running.
    EXPECT_FALSE(help->webView->isLoading()) << segue;
  }
  platform::Storyboard::removeStoryboard(storyboard);
}

// --- pages still loading when the screen goes or the program quits ---

/// Takes connections on 127.0.0.1 and never answers; counts the connections still open.
class SilentServer {
 public:
  SilentServer() {
    // Port 0 lets the system pick a free port, which url() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++open_;
        // Each close lowers the count and schedules the socket for deletion.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
          --open_;
          socket->deleteLater();
        });
      }
    });
  }
  Url url() const { return web("http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/"); }
  int openConnections() const { return open_; }

 private:
  QTcpServer server_;
  int open_ = 0;
};

/// A help screen over `presenter` loading a page from `server` that never comes.
std::shared_ptr<HelpViewController> showSilentPage(platform::ViewController& presenter, const SilentServer& server) {
  auto help = std::make_shared<HelpViewController>();
  help->prepareInfo("showDocument");
  help->documentURL = server.url();
  presenter.present(help, false);
  return help;
}

// The exit button must abort the load: the server sees its connection closed and the web view
// stops loading.
TEST_F(HelpScreenTest, ClosingTheScreenAbortsAPageThatIsStillLoading) {
  SilentServer server;
  platform::ScopedConsoleSilence quiet;
  auto help = showSilentPage(*presenter, server);
  ASSERT_TRUE(uitest::spinUntil([&] { return server.openConnections() == 1; }));
  EXPECT_TRUE(help->webView->isLoading());

  help->buttonExit->click();
  EXPECT_TRUE(uitest::spinUntil([&] { return server.openConnections() == 0; }));
  EXPECT_FALSE(help->webView->isLoading());
}

// The threadsafe death-test style runs the child as a fresh process. In the child, exit codes 2, 3
// and 4 mark the step that failed: no connection, still loading after the event loop quit, or
// connection never closed. Quit is posted with a zero timer, so exec returns with the request
// still in flight.
TEST(HelpScreenExitTest, QuittingWhileAPageLoadsEndsTheProcessCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("MIDI_IDEAS_RESOURCES", kBuiltResources.c_str(), 1);
  // The child quits its event loop with the request in flight, then runs the process's exit
  // (global destructors included); it reports 0 only when the request was abandoned.
  EXPECT_EXIT(
      {
        SilentServer server;
        auto presenter = std::make_shared<platform::ViewController>();
        presenter->loadViewIfNeeded();
        platform::ScopedConsoleSilence quiet;
        auto help = showSilentPage(*presenter, server);
        if (!uitest::spinUntil([&] { return server.openConnections() == 1; })) std::exit(2);
        QTimer::singleShot(0, &uitest::app(), &QCoreApplication::quit);
        QCoreApplication::exec();
        if (help->webView->isLoading()) std::exit(3);
        if (!uitest::spinUntil([&] { return server.openConnections() == 0; })) std::exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The child's exit does not unset the variable in this process, so it is removed here.
  unsetenv("MIDI_IDEAS_RESOURCES");
}

}  // namespace
