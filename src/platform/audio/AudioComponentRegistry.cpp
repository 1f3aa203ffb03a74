/*
 * Maps component descriptions to factories that make audio units. One process-wide list, guarded
 * by one mutex, starts with two built-in entries and changes as components are registered or
 * unregistered. instantiate copies the matching factory while holding the lock and calls it only
 * after the lock is released, so a factory may itself call into the registry.
 */
#include "platform/audio/AudioComponentRegistry.hpp"

#include <mutex>
#include <vector>

#include "platform/audio/FluidSynthUnit.hpp"
#include "platform/audio/PeakLimiterUnit.hpp"

namespace platform {
namespace {

struct Entry {
  AudioComponentDescription description;
  AudioComponentRegistry::Factory factory;
};

// Only type, subtype and maker are compared; flags and flag mask are ignored, unlike the
// description's operator==.
bool sameComponent(const AudioComponentDescription& a, const AudioComponentDescription& b) {
  return a.componentType == b.componentType && a.componentSubType == b.componentSubType &&
         a.componentManufacturer == b.componentManufacturer;
}

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

// A function-local static, so the list and its two built-in entries are built on first use.
std::vector<Entry>& entries() {
  static std::vector<Entry> list{
      {{kAudioUnitType_MusicDevice, kAudioUnitSubType_MIDISynth, kAudioUnitManufacturer_Apple, 0, 0},
       [] { return std::shared_ptr<AUAudioUnit>(FluidSynthUnit::make()); }},
      {{kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter, kAudioUnitManufacturer_Apple, 0, 0},
       [] { return std::shared_ptr<AUAudioUnit>(PeakLimiterUnit::make()); }},
  };
  return list;
}

}  // namespace

std::shared_ptr<AUAudioUnit> AudioComponentRegistry::instantiate(const AudioComponentDescription& description) {
  Factory factory;
  {
    std::lock_guard lock(registryMutex());
    for (const auto& entry : entries()) {
      // There is no break, so the last match wins, though registerComponent keeps at most one
      // entry per description.
      if (sameComponent(entry.description, description)) factory = entry.factory;
    }
  }
  // An empty factory, meaning nothing matched, yields null.
  return factory ? factory() : nullptr;
}

void AudioComponentRegistry::registerComponent(const AudioComponentDescription& description, Factory factory) {
  std::lock_guard lock(registryMutex());
  // Removing first makes a repeated registration replace the old entry. A null factory leaves only
  // the removal, which is how unregisterComponent works.
  std::erase_if(entries(), [&](const Entry& e) { return sameComponent(e.description, description); });
  if (factory) entries().push_back({description, std::move(factory)});
}

void AudioComponentRegistry::unregisterComponent(const AudioComponentDescription& description) {
  registerComponent(description, nullptr);
}

}  // namespace platform
