/*
 * Finds the resource folder from an environment variable or beside the executable; pathForResource
 * builds and checks file paths inside it, and urlForResource turns those paths into file URLs.
 */
#include "platform/core/Bundle.hpp"

#include <cstdlib>

#include "platform/core/Files.hpp"

namespace platform {

std::string Bundle::resourcePath() {
  if (const char* env = std::getenv("MIDI_IDEAS_RESOURCES"); env && *env) {
    // A variable that is set but names no folder gives empty, without falling back to the
    // executable's folder.
    return directoryExists(env) ? std::string(env) : std::string();
  }
  std::string beside = executableDirectory() + "/Resources";
  return directoryExists(beside) ? beside : std::string();
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& extension) {
  std::string folder = resourcePath();
  // Names containing ".." such as "../x" give nothing, as does any lookup while the folder is
  // empty.
  if (folder.empty() || name.empty() || name.find("..") != std::string::npos) return std::nullopt;
  std::string path = folder + "/" + name + (extension.empty() ? "" : "." + extension);
  if (!fileExists(path)) return std::nullopt;
  return path;
}

std::optional<Url> Bundle::urlForResource(const std::string& name, const std::string& extension) {
  auto path = pathForResource(name, extension);
  if (!path) return std::nullopt;
  return Url::fileURL(*path);
}

}  // namespace platform
