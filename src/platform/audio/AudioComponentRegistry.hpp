#pragma once
// The components the platform can make, by description: the General MIDI synthesizer
// ('aumu'/'msyn'/'appl', FluidSynth) and the peak limiter ('aufx'/'lmtr'/'appl'). Further
// components (tests, tools) can be registered.
#include <functional>
#include <memory>

#include "platform/audio/AUAudioUnit.hpp"

namespace platform {

class AudioComponentRegistry {
 public:
  using Factory = std::function<std::shared_ptr<AUAudioUnit>()>;

  /// A new unit for the description (type, subtype and maker must match), or null.
  static std::shared_ptr<AUAudioUnit> instantiate(const AudioComponentDescription& description);
  /// Adds or replaces a component.
  static void registerComponent(const AudioComponentDescription& description, Factory factory);
  static void unregisterComponent(const AudioComponentDescription& description);
};

}  // namespace platform
