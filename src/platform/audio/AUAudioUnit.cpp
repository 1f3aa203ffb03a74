/*
 * Keeps a process-wide set of the addresses of existing units, filled by each constructor and
 * emptied by each destructor under one mutex, so the C-style property and MIDI calls at the end
 * refuse a stale handle before calling through it. The full state goes out and comes back as
 * numbers keyed by parameter address text. The MIDI output block is swapped atomically so the
 * render thread can use it while it is replaced.
 */
#include "platform/audio/AUAudioUnit.hpp"

#include <charconv>
#include <cmath>
#include <mutex>
#include <unordered_set>

namespace platform {
namespace {

std::mutex& liveMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unordered_set<const AUAudioUnit*>& liveUnits() {
  static std::unordered_set<const AUAudioUnit*> units;
  return units;
}

// A parameter value of a saved state: a real, an integer, or a text that is a decimal number
// (the OpenStep form of property lists has no numbers, only texts).
std::optional<AUValue> stateValue(const PropertyListValue& value) {
  // Tried in order real, integer, text. For example, "0.5" gives 0.5, "0.5x" fails because
  // from_chars stops before the end, and "inf" parses but is rejected as not finite.
  if (const auto* d = value.get<double>()) return static_cast<AUValue>(*d);
  if (const auto* i = value.get<int64_t>()) return static_cast<AUValue>(*i);
  if (const auto* text = value.get<std::string>()) {
    double number = 0.0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, number);
    if (error == std::errc() && stop == end && std::isfinite(number)) return static_cast<AUValue>(number);
  }
  return std::nullopt;
}

}  // namespace

AUAudioUnit::AUAudioUnit(AudioComponentDescription description, std::string name, std::string manufacturer,
                         uint32_t inputBusCount, uint32_t outputBusCount)
    : description_(description),
      name_(std::move(name)),
      manufacturer_(std::move(manufacturer)),
      inputs_(inputBusCount),
      outputs_(outputBusCount) {
  // The vectors are filled with default busses, which are output busses, so only inputs need their
  // type changed; both sides get their position.
  for (uint32_t i = 0; i < inputBusCount; ++i) {
    inputs_[i].busType = AUAudioUnitBusType::input;
    inputs_[i].index = i;
  }
  for (uint32_t i = 0; i < outputBusCount; ++i) outputs_[i].index = i;
  std::lock_guard lock(liveMutex());
  liveUnits().insert(this);
}

AUAudioUnit::~AUAudioUnit() {
  // Observers belong to the unit: whoever still holds the tree gets no more notices.
  if (tree_) tree_->removeAllParameterObservers();
  std::lock_guard lock(liveMutex());
  liveUnits().erase(this);
}

bool AUAudioUnit::isLive(AudioUnit unit) {
  if (unit == nullptr) return false;
  std::lock_guard lock(liveMutex());
  return liveUnits().count(unit) != 0;
}

PropertyListDictionary AUAudioUnit::fullState() const {
  PropertyListDictionary state;
  state["type"] = static_cast<int64_t>(description_.componentType);
  state["subtype"] = static_cast<int64_t>(description_.componentSubType);
  state["manufacturer"] = static_cast<int64_t>(description_.componentManufacturer);
  state["version"] = static_cast<int64_t>(version_);
  state["name"] = name_;
  PropertyListDictionary values;
  if (tree_) {
    // Each key is the parameter address in decimal: address 3 is stored under "3", the same text
    // setFullState looks up.
    for (const auto& p : tree_->allParameters()) values[std::to_string(p->address())] = static_cast<double>(p->value());
  }
  state["parameters"] = std::move(values);
  return state;
}

void AUAudioUnit::setFullState(const PropertyListDictionary& state) {
  auto it = state.find("parameters");
  // Without a "parameters" dictionary or a tree nothing changes; keys that match no parameter are
  // ignored, and parameters with no key keep their values.
  if (it == state.end() || !tree_) return;
  const auto* values = it->second.get<PropertyListDictionary>();
  if (values == nullptr) return;
  for (const auto& p : tree_->allParameters()) {
    auto v = values->find(std::to_string(p->address()));
    if (v == values->end()) continue;
    // setValue clamps the value into range and notifies the tree's observers; an unreadable value
    // skips only that parameter.
    if (auto number = stateValue(v->second)) p->setValue(*number);
  }
}

void AUAudioUnit::setMIDIOutputEventBlock(MIDIOutputEventBlock block) {
  // An empty function is stored as null, so hasMIDIOutputEventBlock reports false for it just as
  // for no block.
  if (block) {
    midiOutput_.store(std::make_shared<const MIDIOutputEventBlock>(std::move(block)));
  } else {
    midiOutput_.store(nullptr);
  }
}

bool AUAudioUnit::hasMIDIOutputEventBlock() const { return midiOutput_.load() != nullptr; }

OSStatus AUAudioUnit::emitMIDI(AUEventSampleTime time, uint8_t cable, int64_t length, const uint8_t* bytes) {
  // The loaded shared pointer keeps the block alive for this call even if the main thread replaces
  // it meanwhile.
  auto block = midiOutput_.load();
  if (!block || !*block) return noErr;
  return (*block)(time, cable, length, bytes);
}

AUAudioUnit::AUScheduleMIDIEventBlock AUAudioUnit::scheduleMIDIEventBlock() {
  if (!acceptsMIDI()) return {};
  // Captures a weak reference, so a block held elsewhere neither keeps the unit alive nor calls
  // into it after it is gone; the result of scheduleMIDI is dropped.
  std::weak_ptr<AUAudioUnit> weak = weak_from_this();
  return [weak](AUEventSampleTime time, uint8_t cable, int64_t length, const uint8_t* bytes) {
    if (auto unit = weak.lock()) unit->scheduleMIDI(time, cable, length, bytes);
  };
}

bool AUAudioUnit::scheduleMIDI(AUEventSampleTime, uint8_t, int64_t, const uint8_t*) { return false; }

OSStatus AUAudioUnit::setProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, uint32_t) {
  return kAudioUnitErr_InvalidProperty;
}

OSStatus AUAudioUnit::getProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*, uint32_t*) {
  return kAudioUnitErr_InvalidProperty;
}

OSStatus AUAudioUnit::handleMIDIEvent(uint8_t, uint8_t, uint8_t, uint32_t) { return kAudioUnitErr_InvalidProperty; }

void AUAudioUnit::allocateRenderResources(double sampleRate, uint32_t maximumFrames) {
  sampleRate_ = sampleRate;
  maximumFrames_ = maximumFrames;
  allocated_ = true;
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* data, uint32_t size) {
  // Rejects null and handles not in the live set before any virtual call through the pointer.
  if (!AUAudioUnit::isLive(unit)) return paramErr;
  return unit->setProperty(id, scope, element, data, size);
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              void* data, uint32_t* size) {
  if (!AUAudioUnit::isLive(unit)) return paramErr;
  return unit->getProperty(id, scope, element, data, size);
}

OSStatus MusicDeviceMIDIEvent(AudioUnit unit, uint32_t status, uint32_t data1, uint32_t data2,
                              uint32_t offsetSampleFrame) {
  if (!AUAudioUnit::isLive(unit)) return paramErr;
  // The status must fit in one byte and each data byte in seven bits: 0x90, 60, 100 passes, while
  // a data value of 128 gives paramErr.
  if (status > 0xFF || data1 > 0x7F || data2 > 0x7F) return paramErr;
  return unit->handleMIDIEvent(static_cast<uint8_t>(status), static_cast<uint8_t>(data1), static_cast<uint8_t>(data2),
                               offsetSampleFrame);
}

}  // namespace platform
