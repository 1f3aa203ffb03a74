#pragma once
// Starts the whole application offscreen (the storyboard "Main", the application and scene
// delegates) with a fresh Documents folder per test, and stops it again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/AppDelegate.hpp"
#include "app/MainStoryboard.hpp"
#include "app/interface/BrowserSceneDelegate.hpp"
#include "app/interface/DocumentBrowserViewController.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/Window.hpp"
#include "support/QtTestEnvironment.hpp"
#include "support/TestSupport.hpp"

namespace apptest {

inline const std::string resourceFolder = MIDI_IDEAS_BINARY_DIR "/Resources";

using uitest::spinUntil;

/// Lets pending work run, in five rounds.
inline void settle() { uitest::settle(5); }

/// Sets an environment variable for the lifetime of the scope, then restores what was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
    setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (previous_) {
      setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    documents = testsupport::makeTempFolder("Documents");
    setenv("MIDI_IDEAS_DOCUMENTS", documents.c_str(), 1);
    setenv("MIDI_IDEAS_RESOURCES", resourceFolder.c_str(), 1);
    platform::MainQueue::discardPending();
    registerMainStoryboard();
  }

  void TearDown() override {
    quit();
    platform::Storyboard::removeStoryboard("Main");
  }

  /// Launches the application; the window's root is the document browser.
  DocumentBrowserViewController& launch() {
    static int argc = 1;
    static char name[] = "midi-ideas";
    static char* argv[] = {name, nullptr};
    platform::SceneConfiguration scene;
    scene.makeDelegate = [] { return std::make_shared<BrowserSceneDelegate>(); };
    app = platform::Application::launch(argc, argv, std::make_shared<AppDelegate>(), scene);
    browser = std::dynamic_pointer_cast<DocumentBrowserViewController>(app->scene()->window->rootViewController());
    EXPECT_TRUE(browser);
    settle();
    return *browser;
  }

  /// Terminates the application and lets the browser go.
  void quit() {
    if (!app) return;
    app->terminate();
    if (browser) browser->sequencer = nullptr;  // the sequencer holds its delegate
    browser.reset();
    platform::Application::shutdown();
    platform::MainQueue::drain();
    app = nullptr;
  }

  std::string documents;
  platform::Application* app = nullptr;
  std::shared_ptr<DocumentBrowserViewController> browser;
};

}  // namespace apptest
