/*
 * Finds sound-bank files. A bundle resource wins; otherwise a fixed table maps the bank's file
 * name to SoundFonts to try in the system folder.
 */
#include "platform/audio/SoundBanks.hpp"

#include <cstdlib>
#include <map>
#include <vector>

#include "platform/core/Bundle.hpp"
#include "platform/core/Files.hpp"

namespace platform {
namespace {

const std::map<std::string, std::vector<std::string>>& systemNames() {
  static const std::map<std::string, std::vector<std::string>> names{
      {"gs_instruments.dls", {"default-GM.sf2"}},
      {"soundfont1.sf2", {"TimGM6mb.sf2", "default-GM.sf2"}},
      {"soundfont2.sf2", {"FluidR3_GM.sf2", "default-GM.sf2"}},
      {"soundfont6.sf2", {"default-GM.sf2"}},
      {"soundfont7.sf2", {"default-GM.sf2"}},
      {"soundfont9.sf2", {"default-GM.sf2"}},
  };
  return names;
}

}  // namespace

std::string SoundBanks::systemFolder() {
  // An empty variable counts as unset.
  if (const char* folder = std::getenv("MIDI_IDEAS_SOUNDFONT_DIR"); folder != nullptr && *folder != '\0') return folder;
  return "/usr/share/sounds/sf2";
}

std::optional<Url> SoundBanks::urlForResource(const std::string& name, const std::string& extension) {
  if (auto url = Bundle::urlForResource(name, extension)) return url;
  // The key joins name and extension with a dot; names missing from the table get no system file.
  auto it = systemNames().find(name + "." + extension);
  if (it == systemNames().end()) return std::nullopt;
  // Candidates are tried in order and the first one that exists wins. For example,
  // "soundfont2.sf2" gives FluidR3_GM.sf2 when present, else default-GM.sf2.
  for (const auto& file : it->second) {
    const std::string path = systemFolder() + "/" + file;
    if (fileExists(path)) return Url::fileURL(path);
  }
  return std::nullopt;
}

}  // namespace platform
