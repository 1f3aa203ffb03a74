#pragma once
// Sound-bank resources. The application names its banks as bundle resources
// ("gs_instruments.dls", "soundfont1.sf2", ...); the files themselves are the system's
// General MIDI SoundFonts. A bank found in the bundle's resource folder wins; otherwise the
// name maps to a file in the system SoundFont folder ($MIDI_IDEAS_SOUNDFONT_DIR when set,
// else /usr/share/sounds/sf2): "gs_instruments.dls" to "default-GM.sf2", "soundfont1.sf2" to
// "TimGM6mb.sf2", "soundfont2.sf2" to "FluidR3_GM.sf2", each falling back to "default-GM.sf2".
#include <optional>
#include <string>

#include "platform/core/Url.hpp"

namespace platform {

class SoundBanks {
 public:
  /// The URL of the bank resource, or nothing when neither the bundle nor the system has it.
  static std::optional<Url> urlForResource(const std::string& name, const std::string& extension);
  /// The system SoundFont folder in use.
  static std::string systemFolder();
};

}  // namespace platform
