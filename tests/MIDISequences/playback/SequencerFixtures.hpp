#pragma once
// Fixtures of the sample-clock sequencer tests: a delegate that records its notices, material
// loaded from Standard MIDI File bytes written by hand, and byte views of records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/playback/AUMIDISequencer.hpp"
#include "platform/core/Console.hpp"
#include "platform/music/MusicSequence.hpp"
#include "support/StandardMIDIFileBytes.hpp"
#include "support/TestSupport.hpp"

namespace sequencertest {

using Bytes = std::vector<uint8_t>;
using platform::AUMIDIEvent;
using platform::ScopedConsoleCapture;
using testsupport::SMFEvent;
using testsupport::smfNoteOff;
using testsupport::smfNoteOn;
using testsupport::smfTempo;

/// Ticks per beat of the files below; at 48000 Hz a beat is 24000 samples, a tick 50.
constexpr uint32_t kTicksPerBeat = 480;
constexpr uint32_t kSamplesPerTick = 50;

/// Records the notices in order: "load", "loop 1", "complete".
class NoticeRecorder final : public AUMIDISequencerDelegate {
 public:
  std::vector<std::string> notices;
  void onAUMIDISequencerComplete() override { notices.push_back("complete"); }
  void onAUMIDISequencerLoop(int64_t loopCount) override { notices.push_back("loop " + std::to_string(loopCount)); }
  void onAUMIDISequencerLoad() override { notices.push_back("load"); }
};

inline SMFEvent smfController(uint32_t tick, uint8_t channel, uint8_t number, uint8_t value) {
  return {tick, {static_cast<uint8_t>(0xB0 | channel), number, value}};
}

/// A format-1 file: an empty first track, then one track with `events`.
inline Bytes smfOf(std::vector<SMFEvent> events) {
  return testsupport::smfFile(1, kTicksPerBeat, {testsupport::smfTrack({}), testsupport::smfTrack(std::move(events))});
}

/// Controllers 7 on channel 0 at the given sample times (multiples of 50): one record each.
inline Bytes controllersAt(std::initializer_list<uint32_t> samples) {
  std::vector<SMFEvent> events;
  uint8_t value = 1;
  for (uint32_t sample : samples) events.push_back(smfController(sample / kSamplesPerTick, 0, 7, value++));
  return smfOf(events);
}

/// Files whose ticks are samples: 512 ticks per beat, loaded at a sample rate of 1024 Hz
/// (512 samples per beat), every time a power-of-two fraction of a beat and so exact.
constexpr uint16_t kExactTicksPerBeat = 512;
constexpr double kExactSampleRate = 1024.0;

inline Bytes exactFile(std::vector<SMFEvent> events) {
  return testsupport::smfFile(1, kExactTicksPerBeat,
                              {testsupport::smfTrack({}), testsupport::smfTrack(std::move(events))});
}

/// Controllers 7 on channel 0 at the given sample times of a kExactSampleRate load, values
/// 1, 2, ...
inline Bytes exactControllersAt(std::initializer_list<uint32_t> samples) {
  std::vector<SMFEvent> events;
  uint8_t value = 1;
  for (uint32_t sample : samples) events.push_back(smfController(sample, 0, 7, value++));
  return exactFile(events);
}

/// A platform music sequence read from `bytes` (one track per channel); the caller disposes it.
inline platform::MusicSequence musicSequenceOf(const Bytes& bytes) {
  platform::MusicSequence handle;
  EXPECT_EQ(platform::NewMusicSequence(&handle), platform::noErr);
  EXPECT_EQ(platform::MusicSequenceFileLoadData(handle, bytes, 0, platform::kMusicSequenceLoadSMF_ChannelsToTracks),
            platform::noErr);
  return handle;
}

/// Loads `bytes` with loadSequence() and lets go of the caller's handle at once; the load's
/// console lines (the sequence dump among them) are discarded.
inline void loadBytes(AUMIDISequencer& sequencer, const Bytes& bytes) {
  platform::ScopedConsoleSilence quiet;
  platform::MusicSequence handle = musicSequenceOf(bytes);
  sequencer.loadSequence(handle);
  platform::DisposeMusicSequence(handle);
  testsupport::drainMainQueue();
}

/// Writes `bytes` to a fresh file and returns its path.
inline std::string writeFile(const Bytes& bytes, const std::string& name) {
  const std::string path = testsupport::makeTempFolder("sequencer") + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

/// The three inline bytes of a record, cut to its length.
inline Bytes bytesOf(const platform::AUMIDIEvent& event) {
  const std::size_t length = std::min<std::size_t>(event.length, 3);
  return Bytes(event.data, event.data + length);
}

inline std::vector<Bytes> bytesOf(const std::vector<platform::AUMIDIEvent>& events) {
  std::vector<Bytes> out;
  for (const auto& event : events) out.push_back(bytesOf(event));
  return out;
}

/// The first data byte of every file event.
inline Bytes statusBytes(AUMIDISequencer& sequencer) {
  Bytes out;
  for (const auto& record : sequencer.getEventList()) out.push_back(record->data()[0]);
  return out;
}

/// The sample times of every file event.
inline std::vector<int64_t> fileTimes(AUMIDISequencer& sequencer) {
  std::vector<int64_t> out;
  for (const auto& record : sequencer.getEventList()) out.push_back(record->event().eventSampleTime);
  return out;
}

}  // namespace sequencertest
