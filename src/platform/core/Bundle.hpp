#pragma once
// The application bundle: where the program finds its resources.
#include <optional>
#include <string>

#include "platform/core/Url.hpp"

namespace platform {

class Bundle {
 public:
  /// The resource folder: $MIDI_IDEAS_RESOURCES when set, else "Resources" beside the
  /// executable. Empty when neither exists.
  static std::string resourcePath();
  /// The URL of "<name>.<ext>" in the resource folder, or nothing when there is no such file.
  static std::optional<Url> urlForResource(const std::string& name, const std::string& extension);
  /// The same as a path.
  static std::optional<std::string> pathForResource(const std::string& name, const std::string& extension);
};

}  // namespace platform
