/*
 * Tags the scene session as the browser's and routes opened file URLs to the document browser.
 * Each URL is first revealed, or imported as a copy, and then presented.
 */
#include "app/interface/BrowserSceneDelegate.hpp"

#include "app/interface/DocumentBrowserViewController.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Fatal.hpp"
#include "platform/core/Format.hpp"
#include "platform/ui/Window.hpp"

const std::string& BrowserSceneDelegate::documentBrowserIdentifierKey() {
  // A function-local static, built on first use, so callers share one string.
  static const std::string key = "browser";
  return key;
}

std::shared_ptr<platform::SceneSession> BrowserSceneDelegate::browserSceneSession() {
  auto* application = platform::Application::shared();
  // Without a running application there are no sessions to search.
  if (!application) return nullptr;
  for (const auto& session : application->openSessions()) {
    if (session && session->userInfo.contains(documentBrowserIdentifierKey())) return session;
  }
  return nullptr;
}

void BrowserSceneDelegate::willConnect(platform::Scene&, platform::SceneSession& session,
                                       const platform::SceneConnectionOptions& options) {
  // Assignment drops any user info the session held before.
  session.userInfo = {{documentBrowserIdentifierKey(), std::string("main browser")}};
  if (!options.urlContexts.empty()) openURLContext(options.urlContexts.front());
}

void BrowserSceneDelegate::openURLContexts(platform::Scene&, const std::vector<platform::OpenURLContext>& contexts) {
  if (!contexts.empty()) openURLContext(contexts.front());
}

void BrowserSceneDelegate::openURLContext(const platform::OpenURLContext& context) {
  // A missing window yields a null root, which fails the cast and counts as a fatal set-up error.
  auto root = window ? window->rootViewController() : nullptr;
  auto browser = std::dynamic_pointer_cast<DocumentBrowserViewController>(root);
  if (!browser) platform::fatalSetupError("*** The root view is not a document browser ***");

  const platform::Url inputURL = context.url;
  const bool openInPlace = context.options.openInPlace;
  if (!inputURL.isFileURL()) {
    platform::printNow("BrowserSceneDelegate::openURLContext() : Error: Only files can be opened, not '" +
                       inputURL.absoluteString() + "'.");
    return;
  }
  // The callback keeps only a weak reference, so it does not keep the browser alive. If the
  // browser is gone by then, nothing is presented.
  std::weak_ptr<DocumentBrowserViewController> weakBrowser = browser;
  browser->revealDocument(
      inputURL, !openInPlace,
      [weakBrowser, inputURL, openInPlace](std::optional<platform::Url> revealedURL,
                                           std::optional<platform::Error> error) {
        // Logs the in-place flag in quotes, as "true" or "false".
        platform::printNow(std::string("\"") + (openInPlace ? "true" : "false") + "\"");
        platform::Url documentURL = inputURL;
        // An in-place document opens at the input URL, whatever the reveal reported. Only an
        // import needs the revealed URL, and without one it logs the error and stops.
        if (!openInPlace) {
          if (!revealedURL) {
            std::optional<std::string> description;
            if (error) description = error->localizedDescription;
            platform::printNow("Failed to reveal the document at " + inputURL.absoluteString() + " : " +
                               platform::formatOptional(description) + ".");
            return;
          }
          documentURL = *revealedURL;
        }
        if (auto browser = weakBrowser.lock()) browser->presentDocument(documentURL);
      });
}
