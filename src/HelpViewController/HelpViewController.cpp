/*
 * Shows the help screen's content and decides which navigations it allows. Loading starts in
 * viewWillAppear, which picks a loader by identifier and queues it on the main queue together with
 * a shared pointer to the screen. Each loader reaches the web view through requireWebView, which
 * treats a missing view as a setup error. The delegate callbacks arrive only after viewDidLoad has
 * registered the screen, and only if a shared pointer owns the screen. Those callbacks use
 * mayNavigateTo, which resolves paths on disk before comparing them with the resource folder or
 * the document. The web-site root is read from the build macro once and checked.
 */
#include "HelpViewController/HelpViewController.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cctype>
#include <filesystem>
#include <memory>
#include <regex>
#include <system_error>

#include "platform/core/Bundle.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Fatal.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/ui/Storyboard.hpp"

#ifndef MIDI_IDEAS_WEB_ROOT
#error "MIDI_IDEAS_WEB_ROOT (the maker's web-site root address) is set by the build"
#endif

namespace {

namespace fs = std::filesystem;

/// Seconds a page may take to load.
constexpr double requestTimeout = 60.0;

// The cast through unsigned char is needed because std::toupper accepts only values representable
// as unsigned char or EOF; "Pdf" becomes "PDF".
std::string uppercased(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

/// The path with symbolic links, "." and ".." resolved as far as it exists.
std::optional<fs::path> resolved(const std::string& path) {
  std::error_code error;
  // weakly_canonical resolves the existing part of the path and normalises the rest lexically, so
  // a ".." after a missing folder is still removed.
  fs::path result = fs::weakly_canonical(fs::path(path), error);
  if (error || result.empty()) return std::nullopt;
  return result;
}

/// Whether `path` names something inside the resource folder (not the folder itself).
bool isResourceFile(const std::string& path) {
  const std::string folder = platform::Bundle::resourcePath();
  if (folder.empty() || path.empty()) return false;
  // Both paths are resolved, so links and ".." segments are judged by where they actually lead.
  const auto root = resolved(folder);
  const auto file = resolved(path);
  if (!root || !file) return false;
  const fs::path relative = file->lexically_relative(*root);
  // With resources at /R: /R/img/a.png gives img/a.png (true), /R/../etc gives ../etc (false), and
  // /R itself gives "." (false).
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

void HelpViewController::registerInStoryboard(const std::string& storyboard) {
  // The factory makes each screen inside a shared pointer, which viewDidLoad and viewWillAppear
  // both need.
  platform::Storyboard::registerViewController(storyboard, storyboardIdentifier,
                                               [] { return std::make_shared<HelpViewController>(); });
  platform::Storyboard::registerSegue(storyboard, "showHelp", storyboardIdentifier);
  platform::Storyboard::registerSegue(storyboard, "showInfo", storyboardIdentifier);
}

std::optional<platform::Url> HelpViewController::parseWebRoot(const std::string& text) {
  // A host, an optional port, and the root path: nothing else.
  static const std::regex form("https://[A-Za-z0-9.-]+(:[0-9]{1,5})?/");
  if (!std::regex_match(text, form)) return std::nullopt;
  return platform::Url::fromString(text);
}

const std::optional<platform::Url>& HelpViewController::webRoot() {
  // Computed on the first call only. An empty macro means there is no web site; a malformed one is
  // passed to fatalSetupError.
  static const std::optional<platform::Url> root = []() -> std::optional<platform::Url> {
    const std::string configured = MIDI_IDEAS_WEB_ROOT;
    if (configured.empty()) return std::nullopt;
    auto url = parseWebRoot(configured);
    if (!url) {
      platform::fatalSetupError("HelpViewController: The web-site address '" + configured +
                                "' is no https address whose path is a single slash.");
    }
    return url;
  }();
  return root;
}

HelpViewController::HelpViewController() {
  modalPresentationStyle = platform::ModalPresentationStyle::formSheet;
  setTitle("MIDI Ideas Help");
}

void HelpViewController::onButtonExit(const void*) {
  // The empty completion means nothing runs after the dismissal.
  dismiss(true, [] {});
}

void HelpViewController::decidePolicyForNavigationAction(platform::WebView&,
                                                         const platform::NavigationAction& navigationAction,
                                                         platform::NavigationActionDecisionHandler decisionHandler) {
  platform::printNow("navigationAction: ");
  const auto& url = navigationAction.request.url;
  // A request without an address is cancelled before anything is logged.
  if (!url) {
    decisionHandler(platform::NavigationActionPolicy::cancel);
    return;
  }
  platform::printNow(url->absoluteString());
  // For example, a file URL inside the resource folder is allowed, while a mailto: link is
  // cancelled because it is neither web nor file.
  decisionHandler(mayNavigateTo(*url) ? platform::NavigationActionPolicy::allow
                                      : platform::NavigationActionPolicy::cancel);
}

void HelpViewController::decidePolicyForNavigationResponse(platform::WebView&,
                                                           const platform::NavigationResponse& navigationResponse,
                                                           platform::NavigationResponseDecisionHandler decisionHandler) {
  platform::printNow("navigationResponse: ");
  const auto& url = navigationResponse.url;
  if (!url) {
    decisionHandler(platform::NavigationResponsePolicy::cancel);
    return;
  }
  platform::printNow(url->absoluteString());
  // Upper-casing makes the check ignore letter case: /guide.Pdf gives "PDF" (allowed), /index
  // gives "" (allowed), and /song.mid gives "MID" (cancelled).
  const std::string extension = uppercased(url->pathExtension());
  const bool shown = extension.empty() || extension == "PDF" || extension == "HTML";
  decisionHandler(shown ? platform::NavigationResponsePolicy::allow : platform::NavigationResponsePolicy::cancel);
}

platform::WebView* HelpViewController::createWebView(platform::WebView&,
                                                     const platform::NavigationAction& navigationAction) {
  platform::printNow("createWebViewWith:");
  if (navigationAction.request.url) platform::printNow(navigationAction.request.url->absoluteString());
  // Returning no view means a request for a new window opens nothing.
  return nullptr;
}

void HelpViewController::prepareInfo(const std::string& which) { identifier = which; }

void HelpViewController::loadView() {
  // Every widget is parented to root, so Qt deletes them with it, and the QPointer members then
  // read as null.
  auto* root = new QWidget;
  root->setMinimumSize(720, 560);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 8);

  webView = new platform::WebView(root);
  // Stretch factor 1 gives the web view all spare height above the button row.
  layout->addWidget(webView, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttonExit = new QPushButton(QObject::tr("Close"), root);
  buttons->addWidget(buttonExit);
  buttons->addSpacing(8);
  layout->addLayout(buttons);

  setView(root);
  QPushButton* exit = buttonExit;
  // The connection uses root as its context, so Qt drops it when root is destroyed.
  QObject::connect(exit, &QPushButton::clicked, root, [this, exit] { onButtonExit(exit); });
}

void HelpViewController::viewDidLoad() {
  // loadView must already have set webView.
  platform::WebView& web = requireWebView("viewDidLoad");
  // The delegates share this screen's lifetime: the web view holds them weakly.
  auto self = weak_from_this().lock();
  if (!self) {
    platform::printNow("HelpViewController::viewDidLoad() : Warning: The screen is not held by a shared pointer; "
                       "the web view has no delegates.");
    return;
  }
  // The aliasing constructor shares self's ownership but points at this screen's delegate base.
  web.setUIDelegate(std::shared_ptr<platform::WebUIDelegate>(self, this));
  web.setNavigationDelegate(std::shared_ptr<platform::WebNavigationDelegate>(self, this));
}

void HelpViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // A member-function pointer holds the chosen loader; an unknown identifier leaves it null, so
  // nothing loads.
  void (HelpViewController::*loader)() = nullptr;
  if (identifier == "showDocument") {
    loader = &HelpViewController::loadDocument;
  } else if (identifier == "showHelp") {
    loader = &HelpViewController::loadHelpPdf;
  } else if (identifier == "showInfo") {
    loader = &HelpViewController::navigateWeb;
  }
  if (!loader) return;
  // The submitted work keeps the screen alive until it has run.
  auto self = std::static_pointer_cast<HelpViewController>(shared_from_this());
  platform::MainQueue::async([self, loader] { (self.get()->*loader)(); });
}

void HelpViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  // A page still loading is abandoned with the screen: no reply outlives it.
  if (webView) webView->stopLoading();
}

void HelpViewController::loadHelpHtml() {
  // The base URL is the file's own location, so relative links in the page resolve inside the
  // resources, which mayNavigateTo accepts.
  const auto path = platform::Bundle::pathForResource("help", "html");
  if (!path) {
    platform::printNow("The file \"help.html\" couldn't be opened because there is no such file.");
    return;
  }
  const auto bytes = platform::readFile(*path);
  if (!bytes) {
    platform::printNow("The file \"help.html\" couldn't be opened.");
    return;
  }
  // The bytes are used as text with no decoding.
  const std::string html(bytes->begin(), bytes->end());
  requireWebView("loadHelpHtml").loadHTMLString(html, platform::Url::fileURL(*path));
}

void HelpViewController::loadHelpPdf() {
  const auto manual = platform::Bundle::urlForResource("manual", "pdf");
  if (!manual) platform::fatalSetupError("*** The manual 'manual.pdf' is missing from the resources ***");
  requireWebView("loadHelpPdf").load(platform::URLRequest(*manual, requestTimeout));
}

void HelpViewController::loadDocument() {
  // Without a documentURL the screen stays blank.
  if (!documentURL) return;
  requireWebView("loadDocument").load(platform::URLRequest(*documentURL, requestTimeout));
}

void HelpViewController::navigateWeb() {
  // Without a web site the information page is the bundled help page.
  if (const auto& root = webRoot()) {
    requireWebView("navigateWeb").load(platform::URLRequest(*root, requestTimeout));
  } else {
    loadHelpHtml();
  }
}

platform::WebView& HelpViewController::requireWebView(const char* caller) {
  if (!webView) {
    platform::fatalSetupError(std::string("*** HelpViewController::") + caller + "() : The web view is not connected ***");
  }
  return *webView;
}

bool HelpViewController::mayNavigateTo(const platform::Url& url) const {
  if (url.scheme() == "http" || url.scheme() == "https") return true;
  if (!url.isFileURL()) return false;
  if (documentURL && documentURL->isFileURL()) {
    const auto document = resolved(documentURL->path());
    const auto target = resolved(url.path());
    if (document && target && *document == *target) return true;
  }
  return isResourceFile(url.path());
}
