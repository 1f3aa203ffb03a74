#include "support/TestSupport.hpp"

#include <atomic>

#include "platform/core/Files.hpp"

namespace testsupport {

std::string makeTempFolder(const std::string& name) {
  static std::atomic<int> counter{0};
  std::string path = platform::temporaryDirectory() + "/" + name + "-" + std::to_string(++counter);
  platform::createDirectories(path);
  return path;
}

}  // namespace testsupport
