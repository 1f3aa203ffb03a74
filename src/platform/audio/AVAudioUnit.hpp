#pragma once
// Nodes that host an audio unit: effects (one input, one output) and MIDI instruments (no
// input). They are made from a component description through the component registry.
#include <atomic>
#include <memory>

#include "platform/audio/AVAudioNode.hpp"

namespace platform {

class AVAudioUnit : public AVAudioNode {
 public:
  std::shared_ptr<AUAudioUnit> auAudioUnit() const override { return unit_; }
  /// The unit handle for property and MIDI calls.
  AudioUnit audioUnit() const { return unit_.get(); }
  const std::string& name() const { return unit_->audioUnitName(); }
  const AudioComponentDescription& componentDescription() const { return unit_->componentDescription(); }

  uint32_t numberOfInputs() const override { return static_cast<uint32_t>(unit_->inputBusses().size()); }
  uint32_t numberOfOutputs() const override { return static_cast<uint32_t>(unit_->outputBusses().size()); }
  AVAudioFormat outputFormatForBus(uint32_t bus) const override;
  AVAudioFormat inputFormatForBus(uint32_t bus) const override;
  void setInputFormat(uint32_t bus, const AVAudioFormat& format) override;
  void setOutputFormat(uint32_t bus, const AVAudioFormat& format) override;

  void prepareForRender(double sampleRate, uint32_t maximumFrames) override;
  void render(AUEventSampleTime sampleTime, uint32_t frames, std::span<const AudioBufferPair> inputs,
              AudioBufferPair output) override;

 protected:
  explicit AVAudioUnit(std::shared_ptr<AUAudioUnit> unit) : unit_(std::move(unit)) {}

 private:
  std::shared_ptr<AUAudioUnit> unit_;
};

/// A node for an effect unit.
class AVAudioUnitEffect final : public AVAudioUnit {
 public:
  /// Null when no component matches the description.
  static std::shared_ptr<AVAudioUnitEffect> make(const AudioComponentDescription& description);
  /// Wraps a unit made elsewhere (null for a null unit).
  static std::shared_ptr<AVAudioUnitEffect> make(std::shared_ptr<AUAudioUnit> unit);

 protected:
  std::string className() const override { return "AVAudioUnitEffect"; }

 private:
  using AVAudioUnit::AVAudioUnit;
};

/// A node for a MIDI instrument unit.
class AVAudioUnitMIDIInstrument final : public AVAudioUnit {
 public:
  /// Null when no component matches the description or it is not an instrument.
  static std::shared_ptr<AVAudioUnitMIDIInstrument> make(const AudioComponentDescription& description);

  /// Sends a note on or off, a controller or a program change at the start of the next cycle.
  void startNote(uint8_t note, uint8_t velocity, uint8_t channel);
  void stopNote(uint8_t note, uint8_t channel);
  void sendController(uint8_t controller, uint8_t value, uint8_t channel);
  void sendProgramChange(uint8_t program, uint8_t channel);

  /// Playback rate (kept for the mixer; instruments render at the engine's rate).
  float rate() const { return rate_.load(std::memory_order_relaxed); }
  void setRate(float value) { rate_.store(value, std::memory_order_relaxed); }

 protected:
  std::string className() const override { return "AVAudioUnitMIDIInstrument"; }

 private:
  using AVAudioUnit::AVAudioUnit;
  std::atomic<float> rate_{1.0f};
};

}  // namespace platform
