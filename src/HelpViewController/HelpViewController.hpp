#pragma once
// The help screen: a modal screen with one web view and an exit button. What it shows is chosen
// by `identifier`, which the presenter sets through `prepareInfo(which:)` before the screen
// appears: "showHelp" shows the manual (the PDF among the resources), "showInfo" the root page of
// the program's web site (the bundled help page when the build names no web site),
// "showDocument" the page at `documentURL`; any other text shows nothing. A page still loading
// when the screen disappears is abandoned.
//
// The screen is its web view's navigation and UI delegate. It logs every decision, follows only
// web addresses (http, https), the program's own resource files and the document it was asked
// to show, accepts only responses whose address has no extension or the extension pdf or html
// (in any letter case), and never opens a new window. Every decision handler is called exactly
// once; a request or response without an address is cancelled.
#include <QPointer>
#include <QPushButton>
#include <optional>
#include <string>

#include "platform/core/Url.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/WebView.hpp"

class HelpViewController : public platform::ViewController,
                           public platform::WebUIDelegate,
                           public platform::WebNavigationDelegate {
 public:
  /// The help screen's identifier in the storyboard.
  static constexpr const char* storyboardIdentifier = "HelpViewController";
  /// Registers the help screen in the storyboard `storyboard`, with the segues "showHelp" and
  /// "showInfo" leading to it.
  static void registerInStoryboard(const std::string& storyboard);
  /// The root address of the program's web site, set at build time: an https address whose
  /// path is a single slash, or nothing when the build names none. A malformed address stops
  /// the program.
  static const std::optional<platform::Url>& webRoot();
  /// `text` as a web-site root (https, a host and an optional port, the path "/"), or nothing.
  static std::optional<platform::Url> parseWebRoot(const std::string& text);

  /// Selects what the screen loads when it appears.
  std::string identifier = "showHelp";
  /// The page that "showDocument" loads.
  std::optional<platform::Url> documentURL;
  /// The web view; the view hierarchy owns it.
  QPointer<platform::WebView> webView;
  QPointer<QPushButton> buttonExit;

  HelpViewController();

  /// The exit button's action: dismisses the screen.
  void onButtonExit(const void* sender);

  // --- navigation delegate ---
  void decidePolicyForNavigationAction(platform::WebView& webView, const platform::NavigationAction& navigationAction,
                                       platform::NavigationActionDecisionHandler decisionHandler) override;
  void decidePolicyForNavigationResponse(platform::WebView& webView,
                                         const platform::NavigationResponse& navigationResponse,
                                         platform::NavigationResponseDecisionHandler decisionHandler) override;
  // --- UI delegate ---
  /// Logs the request and opens no window.
  platform::WebView* createWebView(platform::WebView& webView, const platform::NavigationAction& navigationAction) override;

  /// Stores `which` in `identifier`.
  void prepareInfo(const std::string& which);

  // --- screen life cycle ---
  /// Builds the web view and the exit button.
  void loadView() override;
  /// Makes this screen the web view's UI and navigation delegate.
  void viewDidLoad() override;
  /// Schedules, on the main queue, the loader that `identifier` selects.
  void viewWillAppear(bool animated) override;
  /// Abandons a page that is still loading.
  void viewDidDisappear(bool animated) override;

 private:
  void loadHelpHtml();
  void loadHelpPdf();
  void loadDocument();
  void navigateWeb();
  /// The web view; stops the program when it is missing.
  platform::WebView& requireWebView(const char* caller);
  /// Whether a navigation to `url` may go ahead.
  bool mayNavigateTo(const platform::Url& url) const;
};
