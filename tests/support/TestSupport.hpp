#pragma once
// Helpers shared by the tests.
#include <optional>
#include <string>

#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"

namespace testsupport {

/// Runs the main queue until it is empty.
inline void drainMainQueue() { platform::MainQueue::drain(); }

/// A fresh empty folder below the test process's private temporary folder.
std::string makeTempFolder(const std::string& name = "t");

/// Points the program's resource folder (MIDI_IDEAS_RESOURCES) at `path` for the lifetime of
/// the scope, then restores the setting that was there before.
class ScopedResources {
 public:
  explicit ScopedResources(const std::string& path);
  ~ScopedResources();
  ScopedResources(const ScopedResources&) = delete;
  ScopedResources& operator=(const ScopedResources&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace testsupport
