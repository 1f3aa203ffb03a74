// The help screen: its navigation and response policies, what each identifier loads, the web
// root it shows, and how it hangs in a storyboard.
#include <gtest/gtest.h>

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

const std::string kBuiltResources = MIDI_IDEAS_BINARY_DIR "/Resources";

Url web(const std::string& text) { return *Url::fromString(text); }

/// A help screen whose view is loaded, so its web view exists.
std::shared_ptr<HelpViewController> makeHelp() {
  auto help = std::make_shared<HelpViewController>();
  help->loadViewIfNeeded();
  return help;
}

/// Records how often a decision handler was called and with what.
template <typename Policy>
struct Decision {
  int calls = 0;
  std::optional<Policy> policy;
  platform::DecisionHandler<Policy> handler{[this](Policy p) {
    ++calls;
    policy = p;
  }};
};

// --- policies, against a resource folder of the test's own ---

class HelpPolicyTest : public ::testing::Test {
 protected:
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
    setenv("MIDI_IDEAS_RESOURCES", kBuiltResources.c_str(), 1);
    presenter = std::make_shared<platform::ViewController>();
    presenter->loadViewIfNeeded();
  }
  void TearDown() override {
    presenter->dismiss(false);
    uitest::settle();
    unsetenv("MIDI_IDEAS_RESOURCES");
  }

  std::shared_ptr<platform::ViewController> presenter;
};

TEST_F(HelpScreenTest, ShowHelpShowsTheManualOnEveryShowing) {
  const Url manual = Url::fileURL(kBuiltResources + "/manual.pdf");
  auto help = std::make_shared<HelpViewController>();
  EXPECT_EQ(help->identifier, "showHelp");

  platform::ScopedConsoleCapture console;
  presenter->present(help, false);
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
  EXPECT_EQ(console.count(manual.absoluteString()), 2u);
}

TEST_F(HelpScreenTest, ShowInfoLoadsTheWebRootWithATrailingSlash) {
  const Url& root = HelpViewController::webRoot();
  EXPECT_EQ(root.scheme(), "https");
  EXPECT_EQ(root.path(), "/");
  ASSERT_FALSE(root.absoluteString().empty());
  EXPECT_EQ(root.absoluteString().back(), '/');

  auto help = std::make_shared<HelpViewController>();
  help->prepareInfo("showInfo");
  platform::ScopedConsoleCapture console;
  presenter->present(help, false);
  uitest::settle();
  help->webView->stopLoading();  // no need to reach the network
  const auto lines = console.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "navigationAction: ");
  EXPECT_EQ(lines[1], root.absoluteString());
}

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
    void prepare(platform::StoryboardSegue& segue, const void*) override {
      if (auto help = std::dynamic_pointer_cast<HelpViewController>(segue.destination)) {
        help->prepareInfo(segue.identifier.value_or(""));
      }
    }
  };
  const std::string storyboard = "HelpTest";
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
    help->webView->stopLoading();
    browser->dismiss(false);
    uitest::settle();
  }
  platform::Storyboard::removeStoryboard(storyboard);
}

}  // namespace
