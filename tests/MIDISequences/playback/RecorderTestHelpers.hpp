#pragma once
// Helpers of the recorder tests: a saved Standard MIDI File read back with our reader, one
// track per chunk, and its events as short comparable texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/Url.hpp"
#include "platform/music/MusicSequence.hpp"
#include "platform/music/MusicTestHelpers.hpp"
#include "support/TestSupport.hpp"

namespace recordertest {

/// A test with the console captured and the main queue emptied before and after.
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override { platform::MainQueue::discardPending(); }
  void TearDown() override { testsupport::drainMainQueue(); }

  /// The lines logged since the last call, in order.
  std::vector<std::string> lines() {
    testsupport::drainMainQueue();
    std::vector<std::string> out = console.lines();
    console.clear();
    return out;
  }

  platform::ScopedConsoleCapture console;
};

/// A file's content: the tempo track and the numbered tracks, each as the iterator lists it.
struct FileContent {
  std::vector<musictest::Event> tempo;
  std::vector<std::vector<musictest::Event>> tracks;
};

/// Reads the Standard MIDI File at `path` with one track per chunk, so that track i of the
/// file is track i of the writer.
inline FileContent readBack(const std::string& path) {
  FileContent content;
  musictest::ScopedSequence sequence;
  const platform::OSStatus status =
      platform::MusicSequenceFileLoad(sequence, platform::Url::fileURL(path), platform::kMusicSequenceFile_MIDIType,
                                      platform::kMusicSequenceLoadSMF_Default);
  EXPECT_EQ(status, platform::noErr) << path;
  if (status != platform::noErr) return content;
  content.tempo = musictest::events(musictest::tempoTrack(sequence));
  const uint32_t count = musictest::trackCount(sequence);
  for (uint32_t i = 0; i < count; ++i) content.tracks.push_back(musictest::events(musictest::track(sequence, i)));
  return content;
}

/// One event as text: "<track> @<beat> " and "note ch<c> k<key> v<velocity> r<release> d<beats>",
/// "msg <status> <data1> <data2>" (hexadecimal status), "meta <type> [<payload>]" or
/// "raw [<bytes>]".
inline std::string describe(int track, const musictest::Event& e) {
  std::string text = std::to_string(track) + " @" + platform::formatDouble(e.time) + " ";
  switch (e.type) {
    case platform::kMusicEventType_MIDINoteMessage: {
      const auto n = e.as<platform::MIDINoteMessage>();
      return text + "note ch" + std::to_string(n.channel) + " k" + std::to_string(n.note) + " v" +
             std::to_string(n.velocity) + " r" + std::to_string(n.releaseVelocity) + " d" +
             platform::formatFloat(n.duration);
    }
    case platform::kMusicEventType_MIDIChannelMessage: {
      const auto m = e.as<platform::MIDIChannelMessage>();
      return text + "msg " + platform::formatHex2X(m.status) + " " + std::to_string(m.data1) + " " +
             std::to_string(m.data2);
    }
    case platform::kMusicEventType_Meta:
      return text + "meta " + platform::formatHex2X(e.record.at(0)) + " " + platform::formatBytes(e.payload());
    case platform::kMusicEventType_MIDIRawData: return text + "raw " + platform::formatBytes(e.payload());
    case platform::kMusicEventType_ExtendedTempo: return text + "tempo " + platform::formatDouble(e.as<double>());
    default: return text + "type " + std::to_string(e.type);
  }
}

/// Every event of every numbered track, track by track.
inline std::vector<std::string> describe(const FileContent& content) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < content.tracks.size(); ++i) {
    for (const auto& e : content.tracks[i]) out.push_back(describe(static_cast<int>(i), e));
  }
  return out;
}

/// The tempo track's events.
inline std::vector<std::string> describeTempo(const FileContent& content) {
  std::vector<std::string> out;
  for (const auto& e : content.tempo) out.push_back(describe(-1, e));
  return out;
}

}  // namespace recordertest
