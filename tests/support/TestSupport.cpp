// The shared test helpers that need no Qt: temporary folders and a scoped resource folder.
#include "support/TestSupport.hpp"

#include <atomic>
#include <cstdlib>

#include "platform/core/Files.hpp"

namespace testsupport {

std::string makeTempFolder(const std::string& name) {
  static std::atomic<int> counter{0};
  std::string path = platform::temporaryDirectory() + "/" + name + "-" + std::to_string(++counter);
  platform::createDirectories(path);
  return path;
}

namespace {
const char* const kResourcesVariable = "MIDI_IDEAS_RESOURCES";
}  // namespace

ScopedResources::ScopedResources(const std::string& path) {
  if (const char* old = std::getenv(kResourcesVariable)) previous_ = old;
  ::setenv(kResourcesVariable, path.c_str(), 1);
}

ScopedResources::~ScopedResources() {
  if (previous_) {
    ::setenv(kResourcesVariable, previous_->c_str(), 1);
  } else {
    ::unsetenv(kResourcesVariable);
  }
}

}  // namespace testsupport
