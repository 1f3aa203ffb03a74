/*
 * Drives a platform WebView through local PDF and HTML files, a loopback HTTP server and held
 * decision handlers, and checks both what the view shows and the exact order of delegate
 * callbacks. HelpLikeDelegate serves as both navigation and UI delegate, appends one line per
 * callback to its log, and allows or cancels responses by path extension. The fixture installs the
 * delegate in SetUp, and each test drains the log with takeLog so each expectation sees only the
 * steps since the last drain. Loads run on the Qt event loop, so tests either wait with
 * loadAndWait until the view is idle or let queued events run with uitest::settle before checking.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QNetworkReply>
#include <QPainter>
#include <QPdfView>
#include <QPdfWriter>
#include <QTcpServer>
#include <QTextBrowser>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/ui/WebView.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/QtTestEnvironment.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::NavigationActionPolicy;
using platform::NavigationResponsePolicy;
using platform::Url;
using platform::WebView;

/// Records every step and decides responses as the help screen does: only addresses without
/// an extension or with a PDF or HTML one.
class HelpLikeDelegate : public platform::WebNavigationDelegate, public platform::WebUIDelegate {
 public:
  // Each action is logged with its address, or "-" when the request has none, plus a "(link)"
  // suffix for activated links, so expectations can tell a direct load from a clicked one.
  void decidePolicyForNavigationAction(WebView&, const platform::NavigationAction& action,
                                       platform::NavigationActionDecisionHandler decide) override {
    log.push_back("action " + (action.request.url ? action.request.url->absoluteString() : "-") +
                  (action.navigationType == platform::NavigationType::linkActivated ? " (link)" : ""));
    // With holdActions set, the handler is stored undecided and the load stays pending until a
    // test calls it; DecisionHandlersDecideOnce uses this to decide loads out of order.
    if (holdActions) {
      held.push_back(decide);
      return;
    }
    // decideActionsTwice sends cancel before allow, so the view receives the cancel first and the
    // allow as a second decision.
    if (decideActionsTwice) decide(NavigationActionPolicy::cancel);
    decide(NavigationActionPolicy::allow);
  }
  void decidePolicyForNavigationResponse(WebView&, const platform::NavigationResponse& response,
                                         platform::NavigationResponseDecisionHandler decide) override {
    log.push_back("response " + (response.url ? response.url->absoluteString() : "-") + " " + response.mimeType +
                  (response.statusCode ? " " + std::to_string(*response.statusCode) : ""));
    // Returning without calling decide leaves this response undecided.
    if (!response.url) return;  // no decision
    // The extension is upper-cased so case does not matter: "manual.PDF" gives "PDF" and is
    // allowed, "page.php" gives "PHP" and "notes.htm" gives "HTM", both cancelled, and a path such
    // as "/" with no extension is allowed.
    std::string extension = response.url->pathExtension();
    for (auto& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    decide(extension.empty() || extension == "PDF" || extension == "HTML" ? NavigationResponsePolicy::allow
                                                                         : NavigationResponsePolicy::cancel);
  }
  void didFinishNavigation(WebView& view) override {
    log.push_back("finished " + (view.url() ? view.url()->absoluteString() : "-"));
  }
  void didFailNavigation(WebView&, const platform::Error& error) override { log.push_back("failed " + std::to_string(error.code)); }
  // Logs the request and returns nullptr, so no new window is opened for target-blank links.
  WebView* createWebView(WebView&, const platform::NavigationAction& action) override {
    log.push_back("new window " + (action.request.url ? action.request.url->absoluteString() : "-"));
    return nullptr;
  }

  // Filled in callback order; tests compare it whole or read only its last entry.
  std::vector<std::string> log;
  bool holdActions = false;
  bool decideActionsTwice = false;
  // Handlers stored while holdActions is set, in the order their actions arrived.
  std::vector<platform::NavigationActionDecisionHandler> held;
};

class WebViewTest : public ::testing::Test {
 protected:
  // The Qt application must exist before any widget, and main-queue work left over from an earlier
  // test is dropped so it cannot fire into this one.
  void SetUp() override {
    uitest::app();
    platform::MainQueue::discardPending();
    folder = testsupport::makeTempFolder("web");
    // The view is shown at a fixed size so the PDF grab in ShowsALocalPdf has real pixels to
    // sample.
    view.resize(420, 560);
    view.show();
    view.setNavigationDelegate(delegate);
    view.setUIDelegate(delegate);
  }
  // Writes the bytes under the test's temporary folder and returns the file's address; a failed
  // write is reported, but the address is still returned.
  Url write(const std::string& name, const QByteArray& bytes) {
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(platform::writeFileAtomically(path, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    return Url::fileURL(path);
  }
  /// Loads and waits until the view is idle again.
  void loadAndWait(const Url& url) {
    view.load(platform::URLRequest(url));
    // If the view is still loading when spinUntil gives up, the test fails and only this helper
    // returns early.
    ASSERT_TRUE(uitest::spinUntil([&] { return !view.isLoading(); }));
  }
  std::string text() const { return view.textBrowser()->toPlainText().toStdString(); }
  // Hands back the log and leaves it empty, so the next check starts from a clean list.
  std::vector<std::string> takeLog() { return std::exchange(delegate->log, {}); }

  std::string folder;
  // Shared so the view can hold it as both its navigation and its UI delegate.
  std::shared_ptr<HelpLikeDelegate> delegate = std::make_shared<HelpLikeDelegate>();
  // Declared after delegate, so it is destroyed before the delegate it points to.
  WebView view;
};

TEST_F(WebViewTest, ShowsALocalPdf) {
  const std::string path = folder + "/manual.pdf";
  {
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(72);
    QPainter painter(&writer);
    // The black fill gives the rendered page a dark area that the pixel count below can detect.
    painter.fillRect(QRect(0, 0, 600, 800), Qt::black);
  }
  const Url url = Url::fileURL(path);
  loadAndWait(url);
  // A local PDF logs the action, a response with the PDF MIME type and no status code, then
  // finished.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"action " + url.absoluteString(),
                                                 "response " + url.absoluteString() + " application/pdf",
                                                 "finished " + url.absoluteString()}));
  EXPECT_EQ(view.contentKind(), WebView::ContentKind::pdf);
  EXPECT_TRUE(view.pdfView()->isVisible());

  // A page is rendered: the view shows the page's black.
  auto darkPixels = [&] {
    // Samples every fourth pixel in each direction and counts a sample as dark when its gray value
    // is below 40, so 500 dark samples need a sizable black area on screen.
    const QImage image = view.pdfView()->grab().toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); y += 4) {
      for (int x = 0; x < image.width(); x += 4) dark += qGray(image.pixel(x, y)) < 40;
    }
    return dark;
  };
  // Rendering happens asynchronously, so the count is polled with a limit of 5000 passed to
  // spinUntil; the last count is printed on failure.
  EXPECT_TRUE(uitest::spinUntil([&] { return darkPixels() > 500; }, 5000)) << darkPixels();
}

TEST_F(WebViewTest, ShowsLocalHtmlAndFollowsItsLinks) {
  write("other.html", "<p>Other page</p>");
  write("notes.htm", "<p>Notes</p>");
  const Url page = write("help.html",
                         "<h1>Hello</h1><a href='other.html'>other</a> <a href='notes.htm'>notes</a> "
                         "<a target=\"_blank\" href=\"https://example.org/x\">away</a> <a href='mailto:a@b.c'>mail</a>");
  loadAndWait(page);
  EXPECT_EQ(view.contentKind(), WebView::ContentKind::html);
  EXPECT_NE(text().find("Hello"), std::string::npos);
  // Drains the steps of the page load so the link checks below see only their own.
  takeLog();

  // A link to a response the delegate cancels leaves the page as it was.
  Q_EMIT view.textBrowser()->anchorClicked(QUrl("notes.htm"));
  uitest::settle();
  const Url notes = Url::fileURL(folder + "/notes.htm");
  // ".htm" is not among the delegate's accepted extensions, so the response is cancelled and no
  // finished step follows.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"action " + notes.absoluteString() + " (link)",
                                                 "response " + notes.absoluteString() + " text/html"}));
  EXPECT_NE(text().find("Hello"), std::string::npos);
  EXPECT_EQ(view.url(), page);

  // A new-window link goes to the UI delegate, which opens nothing; other schemes are cancelled.
  platform::ScopedConsoleCapture console;
  Q_EMIT view.textBrowser()->anchorClicked(QUrl("https://example.org/x"));
  Q_EMIT view.textBrowser()->anchorClicked(QUrl("mailto:a@b.c"));
  uitest::settle();
  // The target-blank link reaches only createWebView, with no action step; the mailto link reaches
  // the action policy and is then cancelled by the view before any response step.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"new window https://example.org/x", "action mailto:a@b.c (link)"}));
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{"WebView: Cancelled the navigation to 'mailto:a@b.c': only web pages and local files are shown."}));
  EXPECT_NE(text().find("Hello"), std::string::npos);

  Q_EMIT view.textBrowser()->anchorClicked(QUrl("other.html"));
  // The accepted link starts its load through an event, so the test waits for the new text to
  // appear.
  ASSERT_TRUE(uitest::spinUntil([&] { return text().find("Other page") != std::string::npos; }));
  EXPECT_EQ(view.url(), Url::fileURL(folder + "/other.html"));

  // An HTML text with a base address resolves its links against it.
  takeLog();
  // The base address becomes both the logged address and the page's URL, although no file is read.
  view.loadHTMLString("<a href='other.html'>again</a>", page);
  uitest::settle();
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"action " + page.absoluteString(),
                                                 "response " + page.absoluteString() + " text/html",
                                                 "finished " + page.absoluteString()}));
  // Only the link text remains as plain text.
  EXPECT_EQ(text(), "again");

  // A missing file is reported by the view itself.
  loadAndWait(Url::fileURL(folder + "/missing.html"));
  // The failure carries the file-not-found code, and the view replaces the page with its own error
  // text.
  EXPECT_EQ(takeLog().back(), "failed " + std::to_string(platform::fnfErr));
  EXPECT_NE(text().find("could not be loaded"), std::string::npos);
}

TEST_F(WebViewTest, FetchesPagesFromALoopbackServerThroughTheResponsePolicy) {
  // Unknown paths get a 404; the cut.html page sends half its body while its header announces the
  // whole length.
  uitest::LoopbackHttpServer server(
      {{"/", {"text/html; charset=utf-8", "<p>Welcome</p><a href='file:///etc/hostname'>x</a>"}},
       {"/page.php", {"text/html", "<p>Script page</p>"}},
       {"/manual.PDF", {"application/pdf", "not really a pdf"}},
       {"/cut.html", {"text/html", "<p>The whole page</p><p>and the part that never comes</p>", true}}});
  auto address = [&](const char* path) { return *Url::fromString(server.url(path).toStdString()); };
  const Url root = address("/");
  loadAndWait(root);
  // Network responses log a status code after the MIME type, and the charset parameter of
  // "text/html; charset=utf-8" does not appear in the logged type.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"action " + root.absoluteString(),
                                                 "response " + root.absoluteString() + " text/html 200",
                                                 "finished " + root.absoluteString()}));
  EXPECT_NE(text().find("Welcome"), std::string::npos);

  // The response policy cancels "php": the page stays.
  const Url script = address("/page.php");
  // "PHP" is cancelled, so no finished step follows and the view's URL stays at root.
  loadAndWait(script);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"action " + script.absoluteString(),
                                                 "response " + script.absoluteString() + " text/html 200"}));
  EXPECT_NE(text().find("Welcome"), std::string::npos);
  EXPECT_EQ(view.url(), root);

  // A page from the web never reaches local files.
  platform::ScopedConsoleCapture console;
  // The view refuses a file link from an http page and says so on the console; the URL does not
  // change.
  Q_EMIT view.textBrowser()->anchorClicked(QUrl("file:///etc/hostname"));
  uitest::settle();
  EXPECT_TRUE(console.contains("a web page cannot open local files"));
  EXPECT_EQ(view.url(), root);

  // An accepted response that cannot be shown fails; a refused connection fails too.
  takeLog();
  // The delegate allows "PDF", but the body is not a real PDF, so the load fails with paramErr.
  loadAndWait(address("/manual.PDF"));
  EXPECT_EQ(takeLog().back(), "failed " + std::to_string(platform::paramErr));
  // Port 0 picks a free port; closing it at once leaves a port where nothing listens, so the
  // connection is refused.
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost, 0);
  const Url refused = *Url::fromString("http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/");
  closed.close();
  loadAndWait(refused);
  // Only the "failed " prefix is checked, since the exact code for a refused connection is not
  // asserted.
  EXPECT_EQ(takeLog().back().rfind("failed ", 0), 0u);

  // A server that closes the connection before the whole page has come: the load fails as a
  // refused one does (a page cut short is never shown as a whole one).
  const Url cutShort = address("/cut.html");
  loadAndWait(cutShort);
  // No response step is logged, so the delegate never sees the partial page, and the failure
  // carries Qt's RemoteHostClosedError code.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"action " + cutShort.absoluteString(),
                                                 "failed " + std::to_string(QNetworkReply::RemoteHostClosedError)}));
  // The text must begin with the error message, so no part of the partial body is shown as the
  // page.
  EXPECT_EQ(text().rfind("The page could not be loaded.", 0), 0u) << text();
}

TEST_F(WebViewTest, DecisionHandlersDecideOnce) {
  const Url first = write("first.html", "<p>First</p>");
  const Url second = write("second.html", "<p>Second</p>");

  // A decision given later still counts; one for an abandoned load does not.
  delegate->holdActions = true;
  // Both loads start while their actions are held; the second load replaces the first.
  view.load(platform::URLRequest(first));
  view.load(platform::URLRequest(second));
  ASSERT_EQ(delegate->held.size(), 2u);
  // Allowing the abandoned first load shows nothing: the content kind stays none.
  delegate->held[0](NavigationActionPolicy::allow);
  uitest::settle();
  EXPECT_EQ(view.contentKind(), WebView::ContentKind::none);
  // The later decision for the current load still goes through.
  delegate->held[1](NavigationActionPolicy::allow);
  uitest::settle();
  EXPECT_EQ(text(), "Second");

  // A second decision is ignored with a warning.
  platform::ScopedConsoleCapture console;
  // A second call to a handler that has already decided.
  delegate->held[1](NavigationActionPolicy::cancel);
  EXPECT_EQ(console.count("WebView: Warning: A navigation was decided twice; the second decision is ignored."), 1u);
  delegate->held.clear();
  delegate->holdActions = false;
  delegate->decideActionsTwice = true;  // cancel, then allow: the cancel holds
  // With decideActionsTwice set, the cancel arrives first and holds: "Second" stays shown and the
  // warning count rises to two.
  view.load(platform::URLRequest(first));
  uitest::settle();
  EXPECT_EQ(text(), "Second");
  EXPECT_EQ(console.count("WebView: Warning: A navigation was decided twice; the second decision is ignored."), 2u);

  // A response without an address gets no decision from the delegate: the load is cancelled.
  delegate->decideActionsTwice = false;
  console.clear();
  // Without a base address the text is still shown, and nothing is printed to the console.
  view.loadHTMLString("<p>Nowhere</p>", std::nullopt);  // "about:blank" has an address
  uitest::settle();
  EXPECT_EQ(text(), "Nowhere");
  EXPECT_TRUE(console.lines().empty());
}

}  // namespace
