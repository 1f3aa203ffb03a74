#pragma once
// The window scene's delegate: marks the scene's session as the document browser's and hands
// the documents given to the scene (on the command line, or later while the program runs) to
// the document browser, which reveals or imports them and opens them on the document screen.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Application.hpp"

class BrowserSceneDelegate : public platform::SceneDelegate {
 public:
  /// The user-info key that marks the browser's session: "browser".
  static const std::string& documentBrowserIdentifierKey();
  /// The first open session whose user info holds the key, or null.
  static std::shared_ptr<platform::SceneSession> browserSceneSession();

  /// Replaces the session's user info with {"browser": "main browser"} and opens the first of
  /// the handed documents.
  void willConnect(platform::Scene& scene, platform::SceneSession& session,
                   const platform::SceneConnectionOptions& options) override;
  /// Opens the first of the handed documents; the others are dropped.
  void openURLContexts(platform::Scene& scene, const std::vector<platform::OpenURLContext>& contexts) override;

 private:
  /// Reveals the document in the browser (importing a copy unless it opens in place) and
  /// presents it. Only file URLs are taken; a root screen that is no document browser is a
  /// fatal set-up error.
  void openURLContext(const platform::OpenURLContext& context);
};
