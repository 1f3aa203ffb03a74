/*
 * Implements the two life-cycle hooks. Launch configures the shared audio session in three steps,
 * each run only while no earlier step returned an error. Termination stops the engine before it
 * deactivates the session.
 */
#include "app/AppDelegate.hpp"

#include "app/interface/DocumentBrowserViewController.hpp"
#include "platform/audio/AVAudioSession.hpp"
#include "platform/core/Console.hpp"

bool AppDelegate::didFinishLaunching(platform::Application& application) {
  auto& session = platform::AVAudioSession::sharedInstance();
  auto error = session.setCategory(platform::AVAudioSessionCategoryPlayback, 0);
  if (!error) error = session.setPreferredSampleRate(48000.0);
  if (!error) error = session.setActive(true);
  if (error) {
    platform::printNow("AppDelegate::application() : Error: " + error->description);
    // Returning here leaves remote-control events never begun, yet launch still reports success.
    return true;
  }
  application.beginReceivingRemoteControlEvents();
  return true;
}

void AppDelegate::willTerminate(platform::Application& application) {
  // Reached through the weak global. Nothing is stopped when the browser is gone or is not a
  // DocumentBrowserViewController.
  if (auto browser = std::dynamic_pointer_cast<DocumentBrowserViewController>(browserViewController.lock())) {
    browser->stopEngine();
  }
  // A failed deactivation returns before remote-control events are ended.
  if (auto error = platform::AVAudioSession::sharedInstance().setActive(false)) {
    platform::printNow("AppDelegate::applicationWillTerminate() : Error: " + error->description);
    return;
  }
  application.endReceivingRemoteControlEvents();
}
