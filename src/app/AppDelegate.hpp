#pragma once
// The application delegate: prepares the shared audio session for playback at launch and, at
// termination, stops the audio engine through the document browser and releases the session.
// The other life-cycle calls do nothing (the document browser observes them itself).
#include <memory>

#include "platform/ui/Application.hpp"
#include "platform/ui/Window.hpp"

class AppDelegate : public platform::ApplicationDelegate {
 public:
  /// Not used by the program; the scene owns the window.
  std::shared_ptr<platform::Window> window;

  /// Playback category without options, 48000 Hz preferred, session active, remote-control
  /// events begun; a failing step skips the rest with one line. Always true.
  bool didFinishLaunching(platform::Application& application) override;
  /// Stops the engine (when the browser exists), deactivates the session and ends remote-control
  /// events; a failed deactivation leaves them as they are, with one line.
  void willTerminate(platform::Application& application) override;
};
