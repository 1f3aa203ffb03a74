/*
 * Shows a page from an http or https address, a local file or an HTML string, in a text browser or
 * a PDF view stacked in one layout. Each navigation passes the navigation delegate twice. The
 * action is decided first (navigate, then actionDecided). Once loadWeb, loadFile or the HTML
 * string has supplied the bytes, the response is decided (decideResponse, then displayContent).
 * stopLoading advances the navigation_ counter at the start of every navigation, and each
 * asynchronous step carries the id it began with and returns once the counter has moved on, so
 * only the latest load can finish or fail. Clicked links come back through linkClicked as new
 * navigations.
 */
#include "platform/ui/WebView.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPdfDocument>
#include <QPdfView>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QTextBrowser>
#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/core/Files.hpp"
#include "platform/ui/UIExtensions.hpp"

namespace platform {

namespace {

// The domain of every Error this file hands to didFailNavigation; the codes are paramErr, fnfErr,
// ioErr, memFullErr or the network reply's own error number.
const std::string webErrorDomain = "platform.web";

// A file URL is rebuilt from its path with fromLocalFile, so characters such as '#' in the path
// stay part of the path; other addresses are parsed from their full text.
QUrl toQUrl(const Url& url) {
  if (url.isFileURL()) return QUrl::fromLocalFile(QString::fromStdString(url.path()));
  return QUrl(QString::fromStdString(url.absoluteString()));
}

// An invalid QUrl gives nullopt; other addresses are passed on in fully encoded form, so
// Url::fromString sees percent-escapes rather than raw characters.
std::optional<Url> fromQUrl(const QUrl& url) {
  if (!url.isValid()) return std::nullopt;
  if (url.isLocalFile()) return Url::fileURL(url.toLocalFile().toStdString());
  return Url::fromString(url.toString(QUrl::FullyEncoded).toStdString());
}

// The lambda takes unsigned char so bytes above 127 are not passed to std::tolower as negative
// values.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Case-insensitive, so "Guide.PDF" maps to application/pdf; an unknown or empty extension gives
// application/octet-stream, which displayContent shows only when the body starts with "%PDF-".
std::string mimeTypeForExtension(const std::string& extension) {
  const std::string e = lowercased(extension);
  if (e == "pdf") return "application/pdf";
  if (e == "html" || e == "htm" || e == "xhtml") return "text/html";
  if (e == "txt" || e == "text" || e == "md") return "text/plain";
  return "application/octet-stream";
}

/// The addresses of the links in `html` that ask for a new window (target="_blank"), as written.
QSet<QString> newWindowLinks(const QString& html) {
  // Each opening anchor tag with its attributes, in any letter case.
  static const QRegularExpression anchor(QStringLiteral("<a\\s[^>]*>"), QRegularExpression::CaseInsensitiveOption);
  // A target of _blank, quoted or not; the trailing \b keeps a value such as "_blanker" from
  // matching.
  static const QRegularExpression blank(QStringLiteral("\\btarget\\s*=\\s*[\"']?_blank\\b"), QRegularExpression::CaseInsensitiveOption);
  // The href value in double quotes (group 1), single quotes (group 2) or bare up to whitespace or
  // '>' (group 3).
  static const QRegularExpression href(QStringLiteral("\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
                                       QRegularExpression::CaseInsensitiveOption);
  QSet<QString> links;
  for (auto it = anchor.globalMatch(html); it.hasNext();) {
    const QString tag = it.next().captured(0);
    if (!blank.match(tag).hasMatch()) continue;
    const auto link = href.match(tag);
    if (!link.hasMatch()) continue;
    for (int group = 1; group <= 3; ++group) {
      // Only the group that took part has a start of 0 or more. Passing the text through
      // QUrl::toString makes it comparable with href.toString() in linkClicked.
      if (link.capturedStart(group) >= 0) links.insert(QUrl(link.captured(group)).toString());
    }
  }
  return links;
}

}  // namespace

// --- delegate defaults ---

void WebNavigationDelegate::decidePolicyForNavigationAction(WebView&, const NavigationAction&,
                                                            NavigationActionDecisionHandler decisionHandler) {
  // With the default delegate every action and response is allowed at once, inside the call.
  decisionHandler(NavigationActionPolicy::allow);
}
void WebNavigationDelegate::decidePolicyForNavigationResponse(WebView&, const NavigationResponse&,
                                                              NavigationResponseDecisionHandler decisionHandler) {
  decisionHandler(NavigationResponsePolicy::allow);
}
void WebNavigationDelegate::didFinishNavigation(WebView&) {}
void WebNavigationDelegate::didFailNavigation(WebView&, const Error&) {}

// Without a new view, linkClicked drops a link that asks for a new window.
WebView* WebUIDelegate::createWebView(WebView&, const NavigationAction&) { return nullptr; }

// --- view ---

/// Shows HTML; pages from the web get no resources (no local files, no fetches).
class WebView::ContentBrowser : public QTextBrowser {
 public:
  ContentBrowser(WebView* owner) : QTextBrowser(owner), owner_(owner) {}
  // QTextBrowser asks here for the images and style sheets a page names; for an http or https page
  // nothing is fetched or read from disk.
  QVariant loadResource(int type, const QUrl& name) override {
    if (owner_->showsWebContent()) return {};
    return QTextBrowser::loadResource(type, name);
  }

 private:
  WebView* owner_;
};

WebView::WebView(QWidget* parent) : QWidget(parent) {
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  browser_ = new ContentBrowser(this);
  // Links are not followed by the browser itself; they arrive as anchorClicked, so each one passes
  // linkClicked and the delegates.
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  pdf_ = new QPdfDocument(this);
  pdfView_ = new QPdfView(this);
  pdfView_->setDocument(pdf_);
  pdfView_->setPageMode(QPdfView::PageMode::MultiPage);
  pdfView_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  stack_->addWidget(browser_);
  stack_->addWidget(pdfView_);
  network_ = new QNetworkAccessManager(this);
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& href) { linkClicked(href); });
  // No request may still be in flight when the event loop has ended and the process winds down.
  if (auto* application = QCoreApplication::instance()) {
    connect(application, &QCoreApplication::aboutToQuit, this, [this] { stopLoading(); });
  }
}

// stopLoading cuts the reply's connections to this view first, so nothing from the reply reaches a
// destroyed view.
WebView::~WebView() { stopLoading(); }

QTextBrowser* WebView::textBrowser() const { return browser_; }

// Used both to block a page's resources and, as fromWebContent, to refuse local files to links
// clicked on a web page.
bool WebView::showsWebContent() const {
  return url_ && (url_->scheme() == "http" || url_->scheme() == "https");
}

void WebView::load(const URLRequest& request) { navigate(NavigationAction{request, NavigationType::other, false}, false, std::nullopt); }

void WebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) {
  // about:blank is neither http nor a file, so an HTML string without a base gets its resources
  // loaded and its links may open local files.
  const Url address = baseURL ? *baseURL : *Url::fromString("about:blank");
  navigate(NavigationAction{URLRequest(address), NavigationType::other, false}, false, QString::fromStdString(html));
}

void WebView::stopLoading() {
  ++navigation_;  // decisions and replies of the abandoned load are ignored from now on
  loading_ = false;
  // Disconnecting before abort() keeps any signal the abort raises from reaching the handlers set
  // up in loadWeb.
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
    // A reply aborted before its request went out leaves its connection open for reuse: close it.
    network_->clearConnectionCache();
  }
}

// The delegate may call the handler at once or later; the QPointer covers a view destroyed
// meanwhile and the id covers a newer navigation. A cancel only clears loading_, leaving the
// previous content on show.
void WebView::navigate(const NavigationAction& action, bool fromWebContent, std::optional<QString> html) {
  stopLoading();
  const std::uint64_t id = navigation_;
  loading_ = true;
  QPointer<WebView> self(this);
  NavigationActionDecisionHandler handler([self, id, action, fromWebContent, html](NavigationActionPolicy policy) {
    if (!self || self->navigation_ != id) return;
    if (policy == NavigationActionPolicy::cancel) {
      self->loading_ = false;
      return;
    }
    self->actionDecided(id, action, fromWebContent, html);
  });
  if (auto delegate = navigationDelegate()) {
    delegate->decidePolicyForNavigationAction(*this, action, handler);
  } else {
    handler(NavigationActionPolicy::allow);
  }
}

void WebView::actionDecided(std::uint64_t id, const NavigationAction& action, bool fromWebContent,
                            std::optional<QString> html) {
  // An HTML string skips the network and the scheme check and is treated as a text/html response
  // with no status, at the base address.
  if (html) {
    decideResponse(id, NavigationResponse{action.request.url, "text/html", std::nullopt}, html->toUtf8(), std::nullopt);
    return;
  }
  if (!action.request.url) {
    fail(id, Error{webErrorDomain, paramErr, "The page has no address."});
    return;
  }
  const Url& url = *action.request.url;
  // Any other scheme, or a file URL from a web page, is logged and dropped: the current page stays
  // and the delegate gets no failure.
  if (url.scheme() == "http" || url.scheme() == "https") {
    loadWeb(id, action.request);
  } else if (url.isFileURL() && !fromWebContent) {
    loadFile(id, url);
  } else {
    printNow("WebView: Cancelled the navigation to '" + url.absoluteString() +
             (url.isFileURL() ? "': a web page cannot open local files." : "': only web pages and local files are shown."));
    loading_ = false;
  }
}

void WebView::loadFile(std::uint64_t id, const Url& url) {
  const std::string& path = url.path();
  // A path naming a directory fails like a missing one.
  if (!fileExists(path) || directoryExists(path)) {
    fail(id, Error{webErrorDomain, fnfErr, "The file \"" + path + "\" does not exist."});
    return;
  }
  auto bytes = readFile(path, static_cast<std::size_t>(maximumContentSize));
  if (!bytes) {
    fail(id, Error{webErrorDomain, ioErr, "The file \"" + path + "\" could not be read or is too large."});
    return;
  }
  QByteArray body(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
  // A local file's type comes from its extension alone; the path lets a PDF be opened in place
  // without a copy.
  decideResponse(id, NavigationResponse{url, mimeTypeForExtension(url.pathExtension()), std::nullopt}, std::move(body), path);
}

void WebView::loadWeb(std::uint64_t id, const URLRequest& request) {
  QNetworkRequest networkRequest(toQUrl(*request.url));
  // Seconds are clamped to 1 ms through one hour before becoming milliseconds: 30 gives 30000, 0
  // or a negative value gives 1, and the product always fits an int.
  const double seconds = std::clamp(request.timeoutInterval, 0.001, 3600.0);
  networkRequest.setTransferTimeout(static_cast<int>(seconds * 1000.0));
  // Redirects are followed except from https to http.
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = network_->get(networkRequest);
  reply_ = reply;
  // total is -1 while unknown, so then only the bytes received count; the mark lets the finished
  // handler report "too large" rather than the abort's error.
  connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
    if (received > maximumContentSize || total > maximumContentSize) {
      reply->setProperty("tooLarge", true);
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, id] {
    // deleteLater keeps the reply usable for the rest of this handler. reply_ is cleared only
    // while it is still this reply, as a newer load may have replaced it, and this runs before the
    // id check so a superseded reply is still deleted.
    reply->deleteLater();
    if (reply_ == reply) reply_ = nullptr;
    if (id != navigation_) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Checked before transferFailed, since the abort makes the reply look like a broken transfer.
    if (reply->property("tooLarge").toBool()) {
      fail(id, Error{webErrorDomain, memFullErr, "The page is too large."});
      return;
    }
    if (transferFailed(*reply)) {  // a server's error page is shown, a page cut short is not
      fail(id, Error{webErrorDomain, static_cast<int>(reply->error()), reply->errorString().toStdString()});
      return;
    }
    // "Text/HTML; charset=utf-8" becomes "text/html": parameters dropped, lowercased, spaces
    // removed. An empty result falls back to the extension of the reply's final address, after
    // redirects.
    std::string mimeType = reply->header(QNetworkRequest::ContentTypeHeader).toString().toStdString();
    mimeType = lowercased(mimeType.substr(0, mimeType.find(';')));
    mimeType.erase(std::remove_if(mimeType.begin(), mimeType.end(), [](unsigned char c) { return std::isspace(c); }),
                   mimeType.end());
    const std::optional<Url> url = fromQUrl(reply->url());
    if (mimeType.empty()) mimeType = mimeTypeForExtension(url ? url->pathExtension() : "");
    NavigationResponse response{url, mimeType, status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt};
    decideResponse(id, std::move(response), reply->readAll(), std::nullopt);
  });
}

void WebView::decideResponse(std::uint64_t id, NavigationResponse response, QByteArray body,
                             std::optional<std::string> localPath) {
  QPointer<WebView> self(this);
  NavigationResponseDecisionHandler handler([self, id, response, body, localPath](NavigationResponsePolicy policy) {
    if (!self || self->navigation_ != id) return;
    if (policy == NavigationResponsePolicy::cancel) {
      self->loading_ = false;
      return;
    }
    self->displayContent(id, response, body, localPath);
  });
  if (auto delegate = navigationDelegate()) {
    delegate->decidePolicyForNavigationResponse(*this, response, handler);
  } else {
    handler(NavigationResponsePolicy::allow);
  }
}

void WebView::displayContent(std::uint64_t id, const NavigationResponse& response, const QByteArray& body,
                   const std::optional<std::string>& localPath) {
  const std::string& mime = response.mimeType;
  const bool isPdf = mime == "application/pdf" || (!mime.starts_with("text/") && body.startsWith("%PDF-"));
  if (isPdf) {
    std::string path;
    if (localPath) {
      path = *localPath;
    } else {
      // QPdfDocument reads files; a fetched PDF goes to this process's private folder first.
      path = temporaryDirectory() + "/web page.pdf";
      // Every fetched PDF goes to the same file name, replacing the one before.
      if (std::string reason; !writeFileAtomically(path, std::vector<uint8_t>(body.begin(), body.end()), &reason)) {
        fail(id, Error{webErrorDomain, ioErr, "The PDF could not be kept: " + reason});
        return;
      }
    }
    // A document that loads but has no page fails too.
    if (pdf_->load(QString::fromStdString(path)) != QPdfDocument::Error::None || pdf_->pageCount() < 1) {
      fail(id, Error{webErrorDomain, paramErr, "The PDF could not be read."});
      return;
    }
    stack_->setCurrentWidget(pdfView_);
    finish(id, response.url, ContentKind::pdf);
    return;
  }
  if (mime == "text/html" || mime == "application/xhtml+xml") {
    const QString html = QString::fromUtf8(body);
    url_ = response.url;  // before the page asks for its images
    newWindowLinks_ = newWindowLinks(html);
    // The base address makes relative links and images resolve against the page's address.
    browser_->document()->setBaseUrl(url_ ? toQUrl(*url_) : QUrl());
    browser_->setHtml(html);
    stack_->setCurrentWidget(browser_);
    finish(id, response.url, ContentKind::html);
    return;
  }
  if (mime.starts_with("text/")) {
    // url_ and the kind are set by finish.
    newWindowLinks_.clear();
    browser_->setPlainText(QString::fromUtf8(body));
    stack_->setCurrentWidget(browser_);
    finish(id, response.url, ContentKind::text);
    return;
  }
  fail(id, Error{webErrorDomain, paramErr, "Content of the type \"" + mime + "\" cannot be shown."});
}

void WebView::finish(std::uint64_t id, const std::optional<Url>& url, ContentKind kind) {
  // State changes only for the current navigation, and the delegate is told last, so it sees the
  // new address and kind.
  if (id != navigation_) return;
  url_ = url;
  kind_ = kind;
  loading_ = false;
  if (auto delegate = navigationDelegate()) delegate->didFinishNavigation(*this);
}

void WebView::fail(std::uint64_t id, const Error& error) {
  // Replaces whatever was showing with a plain-text message and forgets the address and new-window
  // links before telling the delegate.
  if (id != navigation_) return;
  loading_ = false;
  url_.reset();
  kind_ = ContentKind::text;
  newWindowLinks_.clear();
  browser_->setPlainText(QString::fromStdString("The page could not be loaded.\n\n" + error.localizedDescription));
  stack_->setCurrentWidget(browser_);
  if (auto delegate = navigationDelegate()) delegate->didFailNavigation(*this, error);
}

void WebView::linkClicked(const QUrl& href) {
  const QUrl base = url_ ? toQUrl(*url_) : QUrl();
  const QUrl target = base.resolved(href);
  if (target.hasFragment() && !base.isEmpty() && target.adjusted(QUrl::RemoveFragment) == base.adjusted(QUrl::RemoveFragment)) {
    browser_->scrollToAnchor(target.fragment());
    return;
  }
  NavigationAction action;
  action.request.url = fromQUrl(target);
  action.navigationType = NavigationType::linkActivated;
  // The href is compared as written, before resolving, matching how newWindowLinks stored it; Ctrl
  // also asks for a new window.
  action.targetsNewWindow =
      newWindowLinks_.contains(href.toString()) || QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
  if (action.targetsNewWindow) {
    auto delegate = uiDelegate();
    WebView* other = delegate ? delegate->createWebView(*this, action) : nullptr;
    // A missing delegate, a nullptr or this same view drops the click; the new view navigates with
    // this page's fromWebContent.
    if (other && other != this) other->navigate(action, showsWebContent(), std::nullopt);
    return;
  }
  // fromWebContent comes from the current page, so a web page's link to a file URL is refused in
  // actionDecided.
  navigate(action, showsWebContent(), std::nullopt);
}

}  // namespace platform
