#pragma once
// A web view for help pages: shows a PDF (in a QPdfView), an HTML page (in a QTextBrowser,
// without scripts) or plain text, from a local file, an http or https address (fetched with Qt
// Network), or an HTML text handed over by the program.
//
// Every navigation passes two decisions of the navigation delegate: first the action (what is
// about to be loaded, and why), then the response (what arrived). Each decision handler is
// one-shot: the first call decides, later calls are ignored with a warning line, and a handler
// dropped without a call cancels. A link that asks for a new window (target "_blank", or a
// click with Ctrl held) goes to the UI delegate instead, which may hand back a view to load it.
//
// Which addresses are followed at all: http and https; local files when the program asks for
// them or a local page links to them (a page from the web never reaches local files); any
// other scheme (mailto, javascript, data, ...) is cancelled with a log line and never handed to
// another program.
//
// A failed load shows a short message in the view and reaches `didFailNavigation`; a cancelled
// one leaves the view on what it showed before. A load still in progress is abandoned (its
// network reply aborted) by `stopLoading`, when the view is destroyed, and when the
// application's event loop is about to end.
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Console.hpp"
#include "platform/core/Error.hpp"
#include "platform/core/Url.hpp"

class QNetworkAccessManager;
class QNetworkReply;
class QPdfDocument;
class QPdfView;
class QStackedLayout;
class QTextBrowser;
class QUrl;

namespace platform {

class WebView;

/// What to load. A request made with a URL always has one; `url` is absent only in navigation
/// actions that have no address.
struct URLRequest {
  URLRequest() = default;
  explicit URLRequest(Url url, double timeoutInterval = 60.0) : url(std::move(url)), timeoutInterval(timeoutInterval) {}
  std::optional<Url> url;
  /// Seconds a web transfer may take.
  double timeoutInterval = 60.0;
};

enum class NavigationType { linkActivated, other };

struct NavigationAction {
  URLRequest request;
  NavigationType navigationType = NavigationType::other;
  /// The link asks for a new window.
  bool targetsNewWindow = false;
};

struct NavigationResponse {
  std::optional<Url> url;
  /// "text/html", "application/pdf", ... in lower case.
  std::string mimeType;
  /// The HTTP status of a web response; nothing for local files and handed-over text.
  std::optional<int> statusCode;
};

enum class NavigationActionPolicy { cancel, allow };
enum class NavigationResponsePolicy { cancel, allow };

/// Decides one navigation step, once. Copies share the decision.
template <typename Policy>
class DecisionHandler {
 public:
  explicit DecisionHandler(std::function<void(Policy)> decide) : state_(std::make_shared<State>(std::move(decide))) {}
  void operator()(Policy policy) const { state_->decide(policy); }
  bool hasDecided() const { return state_->decided; }

 private:
  struct State {
    explicit State(std::function<void(Policy)> decide) : continuation(std::move(decide)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
      if (decided || !continuation) return;
      printNow("WebView: Warning: A navigation was not decided; it is cancelled.");
      continuation(Policy::cancel);
    }
    void decide(Policy policy) {
      if (decided) {
        printNow("WebView: Warning: A navigation was decided twice; the second decision is ignored.");
        return;
      }
      decided = true;
      auto run = std::move(continuation);
      continuation = nullptr;
      if (run) run(policy);
    }
    std::function<void(Policy)> continuation;
    bool decided = false;
  };
  std::shared_ptr<State> state_;
};

using NavigationActionDecisionHandler = DecisionHandler<NavigationActionPolicy>;
using NavigationResponseDecisionHandler = DecisionHandler<NavigationResponsePolicy>;

/// Decides navigations and hears how they end (main thread). The base allows everything.
class WebNavigationDelegate {
 public:
  virtual ~WebNavigationDelegate() = default;
  virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                               NavigationActionDecisionHandler decisionHandler);
  virtual void decidePolicyForNavigationResponse(WebView& webView, const NavigationResponse& response,
                                                 NavigationResponseDecisionHandler decisionHandler);
  /// The page is shown.
  virtual void didFinishNavigation(WebView& webView);
  /// The page could not be loaded or shown.
  virtual void didFailNavigation(WebView& webView, const Error& error);
};

/// Asked for windows that links want to open.
class WebUIDelegate {
 public:
  virtual ~WebUIDelegate() = default;
  /// A view to load `action`'s request into, or nullptr to open nothing (the base).
  virtual WebView* createWebView(WebView& webView, const NavigationAction& action);
};

class WebView : public QWidget {
 public:
  enum class ContentKind { none, html, text, pdf };

  explicit WebView(QWidget* parent = nullptr);
  ~WebView() override;

  std::shared_ptr<WebNavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
  void setNavigationDelegate(std::weak_ptr<WebNavigationDelegate> delegate) { navigationDelegate_ = std::move(delegate); }
  std::shared_ptr<WebUIDelegate> uiDelegate() const { return uiDelegate_.lock(); }
  void setUIDelegate(std::weak_ptr<WebUIDelegate> delegate) { uiDelegate_ = std::move(delegate); }

  /// Loads `request`; a load in progress is abandoned.
  void load(const URLRequest& request);
  /// Shows `html` as a page whose address (for relative links and images) is `baseURL`, or
  /// "about:blank" without one.
  void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL);
  /// Abandons the load in progress.
  void stopLoading();

  /// The address of the page shown.
  const std::optional<Url>& url() const { return url_; }
  bool isLoading() const { return loading_; }
  ContentKind contentKind() const { return kind_; }

  /// The widgets that show pages (tests and styling).
  QTextBrowser* textBrowser() const;
  QPdfView* pdfView() const { return pdfView_; }

  /// The largest page that is loaded.
  static constexpr std::int64_t maximumContentSize = std::int64_t{64} << 20;

 private:
  class ContentBrowser;

  void navigate(const NavigationAction& action, bool fromWebContent, std::optional<QString> html);
  void actionDecided(std::uint64_t id, const NavigationAction& action, bool fromWebContent, std::optional<QString> html);
  void loadFile(std::uint64_t id, const Url& url);
  void loadWeb(std::uint64_t id, const URLRequest& request);
  void decideResponse(std::uint64_t id, NavigationResponse response, QByteArray body, std::optional<std::string> localPath);
  void displayContent(std::uint64_t id, const NavigationResponse& response, const QByteArray& body,
                      const std::optional<std::string>& localPath);
  void finish(std::uint64_t id, const std::optional<Url>& url, ContentKind kind);
  void fail(std::uint64_t id, const Error& error);
  void linkClicked(const QUrl& href);
  bool showsWebContent() const;

  QStackedLayout* stack_ = nullptr;
  ContentBrowser* browser_ = nullptr;
  QPdfView* pdfView_ = nullptr;
  QPdfDocument* pdf_ = nullptr;
  QNetworkAccessManager* network_ = nullptr;
  QPointer<QNetworkReply> reply_;
  std::weak_ptr<WebNavigationDelegate> navigationDelegate_;
  std::weak_ptr<WebUIDelegate> uiDelegate_;
  std::uint64_t navigation_ = 0;
  std::optional<Url> url_;
  bool loading_ = false;
  ContentKind kind_ = ContentKind::none;
  QSet<QString> newWindowLinks_;
};

}  // namespace platform
