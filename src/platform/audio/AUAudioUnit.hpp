#pragma once
// The audio-unit model: one processing component with input and output busses, a parameter
// tree, a full state, optional MIDI input (the schedule-MIDI block) and MIDI output (the
// output-event block), and properties set by id. The engine calls `allocateRenderResources`
// on the main thread and `render` on the render thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AUParameterTree.hpp"
#include "platform/audio/AudioTypes.hpp"
#include "platform/audio/PropertyList.hpp"
#include "platform/audio/RenderEvents.hpp"

namespace platform {

/// Which side of a unit a bus is on.
enum class AUAudioUnitBusType : int32_t { input = 1, output = 2 };

/// One bus of a unit.
struct AUAudioUnitBus {
  AVAudioFormat format;
  std::optional<std::string> name;
  bool enabled = true;
  uint32_t maximumChannelCount = 2;
  /// Side and position in the unit's bus list; set when the unit makes its busses.
  AUAudioUnitBusType busType = AUAudioUnitBusType::output;
  uint32_t index = 0;
};

/// Two channel pointers of one render slice (left, right).
struct AudioBufferPair {
  float* left = nullptr;
  float* right = nullptr;
};

class AUAudioUnit;
/// The handle that property and MIDI calls take.
using AudioUnit = AUAudioUnit*;

class AUAudioUnit : public std::enable_shared_from_this<AUAudioUnit> {
 public:
  /// Called by the unit for every MIDI message it emits: sample time, cable, byte count,
  /// bytes. Runs on the render thread.
  using MIDIOutputEventBlock = std::function<OSStatus(AUEventSampleTime, uint8_t, int64_t, const uint8_t*)>;
  /// Schedules one MIDI message at a sample time (absolute, or AUEventSampleTimeImmediate plus
  /// an offset into the current cycle). Any thread; never blocks.
  using AUScheduleMIDIEventBlock = std::function<void(AUEventSampleTime, uint8_t, int64_t, const uint8_t*)>;

  virtual ~AUAudioUnit();
  AUAudioUnit(const AUAudioUnit&) = delete;
  AUAudioUnit& operator=(const AUAudioUnit&) = delete;

  const AudioComponentDescription& componentDescription() const { return description_; }
  const std::string& audioUnitName() const { return name_; }
  const std::string& manufacturerName() const { return manufacturer_; }
  uint32_t componentVersion() const { return version_; }

  std::optional<std::string> contextName() const { return contextName_; }
  void setContextName(std::optional<std::string> name) { contextName_ = std::move(name); }

  std::vector<AUAudioUnitBus>& inputBusses() { return inputs_; }
  const std::vector<AUAudioUnitBus>& inputBusses() const { return inputs_; }
  std::vector<AUAudioUnitBus>& outputBusses() { return outputs_; }
  const std::vector<AUAudioUnitBus>& outputBusses() const { return outputs_; }

  /// The parameter tree, or null for a unit without parameters. Its observers are removed
  /// when the unit goes.
  std::shared_ptr<AUParameterTree> parameterTree() const { return tree_; }

  /// The unit's whole state as a dictionary: "type", "subtype", "manufacturer", "version",
  /// "name" and "parameters" (address text to value).
  virtual PropertyListDictionary fullState() const;
  /// Restores the parameter values found under "parameters" (reals, integers or texts holding
  /// a decimal number); other keys are kept as given.
  virtual void setFullState(const PropertyListDictionary& state);

  /// Names of the unit's MIDI outputs (empty when it emits no MIDI).
  const std::vector<std::string>& MIDIOutputNames() const { return midiOutputNames_; }
  void setMIDIOutputEventBlock(MIDIOutputEventBlock block);
  bool hasMIDIOutputEventBlock() const;

  /// The MIDI input of the unit; empty when the unit takes no MIDI.
  AUScheduleMIDIEventBlock scheduleMIDIEventBlock();
  /// The most MIDI messages the unit takes for one render slice through its MIDI input; more
  /// would be dropped. No limit unless a unit says so.
  virtual std::size_t maximumMIDIMessagesPerSlice() const { return SIZE_MAX; }
  /// Render thread: counts messages that a sender had for the unit's slice beyond the limit
  /// above and did not schedule, as the unit counts the messages it drops.
  virtual void countDroppedMIDI(uint64_t) {}

  virtual OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                               const void* data, uint32_t size);
  virtual OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                               uint32_t* size);
  /// A short MIDI message at a frame offset into the next cycle (MusicDeviceMIDIEvent).
  virtual OSStatus handleMIDIEvent(uint8_t status, uint8_t data1, uint8_t data2, uint32_t offsetSampleFrame);

  /// Seconds of delay the unit adds; seconds of sound after its input stops.
  virtual double latency() const { return 0.0; }
  virtual double tailTime() const { return 0.0; }

  /// Main thread, before the unit renders: rate and largest slice.
  virtual void allocateRenderResources(double sampleRate, uint32_t maximumFrames);
  bool renderResourcesAllocated() const { return allocated_; }
  double renderSampleRate() const { return sampleRate_; }
  uint32_t maximumFramesToRender() const { return maximumFrames_; }

  /// Render thread: fills `output` with `frames` frames starting at `sampleTime`. `input` is
  /// null for a unit without input busses or without a connection.
  virtual void render(AUEventSampleTime sampleTime, uint32_t frames, const AudioBufferPair* input,
                      AudioBufferPair output) = 0;

  /// Whether `unit` is a live unit (a handle may be stale).
  static bool isLive(AudioUnit unit);

 protected:
  AUAudioUnit(AudioComponentDescription description, std::string name, std::string manufacturer,
              uint32_t inputBusCount, uint32_t outputBusCount);
  void setParameterTree(std::shared_ptr<AUParameterTree> tree) { tree_ = std::move(tree); }
  void setMIDIOutputNames(std::vector<std::string> names) { midiOutputNames_ = std::move(names); }
  /// Render thread: hands one emitted message to the output-event block, if one is set.
  OSStatus emitMIDI(AUEventSampleTime time, uint8_t cable, int64_t length, const uint8_t* bytes);
  /// A unit that takes MIDI overrides this; the default refuses.
  virtual bool scheduleMIDI(AUEventSampleTime time, uint8_t cable, int64_t length, const uint8_t* bytes);
  virtual bool acceptsMIDI() const { return false; }

 private:
  AudioComponentDescription description_;
  std::string name_;
  std::string manufacturer_;
  uint32_t version_ = 0x10000;
  std::optional<std::string> contextName_;
  std::vector<AUAudioUnitBus> inputs_;
  std::vector<AUAudioUnitBus> outputs_;
  std::shared_ptr<AUParameterTree> tree_;
  std::vector<std::string> midiOutputNames_;
  std::atomic<std::shared_ptr<const MIDIOutputEventBlock>> midiOutput_;
  bool allocated_ = false;
  double sampleRate_ = 48000.0;
  uint32_t maximumFrames_ = 1024;
};

/// Sets a property of a unit by id; paramErr for a null or stale handle.
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* data, uint32_t size);
/// Reads a property; `size` holds the room on entry and the bytes written on return.
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* data, uint32_t* size);
/// Sends a short MIDI message to a music device.
OSStatus MusicDeviceMIDIEvent(AudioUnit unit, uint32_t status, uint32_t data1, uint32_t data2,
                              uint32_t offsetSampleFrame);

}  // namespace platform
