#pragma once
// The General MIDI instrument unit ('aumu'/'msyn'/'appl'), played by FluidSynth.
//
// The FluidSynth instance is created with the engine's sample rate and no audio driver of its
// own; the engine pulls its sound on the render thread. A sound bank (SoundFont) is loaded by
// path through the sound-bank property: a fresh synthesizer is built with the bank on the
// calling thread and handed to the render thread, so loading never blocks rendering.
// MIDI from any thread reaches the render thread through a lock-free queue and is applied at
// its sample time (to FluidSynth's internal block of 64 frames).
//
// A message that cannot be queued (the queue is full, or it is too long) is dropped and
// counted, and so are those that a sender leaves out because one slice takes no more than the
// queue holds (see `maximumMIDIMessagesPerSlice`). The render thread hands each slice's count
// of drops to the main thread through a lock-free queue; a main-thread timer (every quarter
// second, from the timer service installed when the unit is made) logs one line per render
// slice that dropped any, through the main queue. Drops while nothing renders are reported
// with the next slice.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/AUAudioUnit.hpp"
#include "platform/audio/RealtimeQueue.hpp"
#include "platform/core/Timer.hpp"

namespace platform {

class FluidSynthUnit final : public AUAudioUnit {
 public:
  /// Parameter address of the output gain (linear, 0 to 4, default 1).
  static constexpr AUParameterAddress kGainParameter = 0;
  /// The longest message the MIDI queue carries; longer system-exclusive messages are refused.
  static constexpr std::size_t kMaxMessageBytes = 45;

  static std::shared_ptr<FluidSynthUnit> make();
  ~FluidSynthUnit() override;

  /// 1100: sound bank (data: a `const Url*`, size 8); 4119: preload mode (uint32_t, size 4).
  OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                       uint32_t size) override;
  /// 4119: the preload mode as uint32_t.
  OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                       uint32_t* size) override;
  /// Queues the message for the render thread. In preload mode bank selects and program
  /// changes only check that the instrument is in the bank (an error when it is not) and
  /// sound nothing.
  OSStatus handleMIDIEvent(uint8_t status, uint8_t data1, uint8_t data2, uint32_t offsetSampleFrame) override;

  double tailTime() const override { return 2.0; }
  void allocateRenderResources(double sampleRate, uint32_t maximumFrames) override;
  void render(AUEventSampleTime sampleTime, uint32_t frames, const AudioBufferPair* input,
              AudioBufferPair output) override;

  /// The path of the loaded sound bank (main thread).
  std::optional<std::string> soundBankPath() const;
  bool preloadEnabled() const { return preload_; }
  /// The MIDI queue's capacity: what the render thread takes for one slice.
  std::size_t maximumMIDIMessagesPerSlice() const override { return kQueueCapacity; }
  void countDroppedMIDI(uint64_t count) override { dropped_.fetch_add(count, std::memory_order_relaxed); }
  /// Messages refused because the queue was full or they were too long, and those a sender
  /// left out for the same reason.
  uint64_t droppedMessages() const { return dropped_.load(std::memory_order_relaxed); }
  /// Any thread but the render thread: posts one line to the main queue for every render slice
  /// since the last call that dropped messages. The unit's timer calls it.
  void reportDroppedMessages();

 protected:
  bool scheduleMIDI(AUEventSampleTime time, uint8_t cable, int64_t length, const uint8_t* bytes) override;
  bool acceptsMIDI() const override { return true; }

 private:
  struct Core;
  /// Drops noticed at the end of one render slice.
  struct DropReport {
    AUEventSampleTime sliceStart;
    uint64_t count;
  };
  struct Message {
    AUEventSampleTime time;
    uint16_t length;
    uint8_t cable;
    uint8_t bytes[kMaxMessageBytes];
  };
  static constexpr std::size_t kQueueCapacity = 4096;
  static constexpr std::size_t kPendingCapacity = kQueueCapacity;

  FluidSynthUnit();
  std::unique_ptr<Core> makeCore(const std::string* soundBank, OSStatus* status) const;
  OSStatus loadSoundBank(const void* data, uint32_t size);
  bool presetExists(int channel, int program) const;
  void apply(Core& core, const Message& message);

  std::shared_ptr<AUParameter> gain_;
  double coreSampleRate_ = 48000.0;
  RealtimeHandoff<Core> core_;
  RealtimeQueue<Message> queue_{kQueueCapacity};
  std::atomic<uint64_t> dropped_{0};
  RealtimeQueue<DropReport> dropReports_{64};
  std::shared_ptr<RepeatingTimer> dropTimer_;
  // Render thread: drops already handed over in a report.
  uint64_t dropsReported_ = 0;
  // Render thread: messages waiting for their sample time, in time order.
  std::unique_ptr<std::array<Message, kPendingCapacity>> pending_;
  std::size_t pendingCount_ = 0;
  // Main thread: preload mode and the bank each channel selected while it was on.
  bool preload_ = false;
  std::array<uint8_t, 16> preloadBank_{};
};

}  // namespace platform
