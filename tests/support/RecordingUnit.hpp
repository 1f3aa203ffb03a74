#pragma once
// A silent instrument unit that records the MIDI scheduled to it, for tests of what players
// send: each message's bytes with its sample time and cable. Header only: the test programs
// that use it link the audio layer.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/audio/AUAudioUnit.hpp"

namespace testsupport {

class RecordingUnit final : public platform::AUAudioUnit {
 public:
  RecordingUnit()
      : AUAudioUnit({platform::kAudioUnitType_MusicDevice, platform::fourCharCode("rcrd"), platform::fourCharCode("test"),
                     0, 0},
                    "Recorder", "Test", 0, 1) {}
  void render(platform::AUEventSampleTime, uint32_t frames, const platform::AudioBufferPair*,
              platform::AudioBufferPair output) override {
    std::fill_n(output.left, frames, 0.0f);
    std::fill_n(output.right, frames, 0.0f);
  }

  /// The messages in the order they were scheduled.
  std::vector<std::vector<uint8_t>> received;
  /// The sample time each message was scheduled at.
  std::vector<platform::AUEventSampleTime> times;
  /// The cable of each message.
  std::vector<uint8_t> cables;

  std::vector<uint8_t> noteOnKeys() const {
    std::vector<uint8_t> keys;
    for (auto& m : received) {
      if ((m[0] & 0xF0) == 0x90 && m[2] > 0) keys.push_back(m[1]);
    }
    return keys;
  }
  /// Started notes that no note-off, note-on of velocity 0 or all-notes-off has ended.
  int sounding() const {
    int counts[16][128] = {};
    for (auto& m : received) {
      if (m.size() < 3) continue;
      const int kind = m[0] & 0xF0, channel = m[0] & 0x0F;
      if (kind == 0x90 && m[2] > 0) counts[channel][m[1] & 0x7F]++;
      if (kind == 0x80 || (kind == 0x90 && m[2] == 0)) counts[channel][m[1] & 0x7F] = 0;
      if (kind == 0xB0 && m[1] == 123) std::fill_n(counts[channel], 128, 0);
    }
    int sum = 0;
    for (auto& c : counts) {
      for (int n : c) sum += n;
    }
    return sum;
  }

 protected:
  bool acceptsMIDI() const override { return true; }
  bool scheduleMIDI(platform::AUEventSampleTime time, uint8_t cable, int64_t length, const uint8_t* bytes) override {
    received.emplace_back(bytes, bytes + length);
    times.push_back(time);
    cables.push_back(cable);
    return true;
  }
};

}  // namespace testsupport
