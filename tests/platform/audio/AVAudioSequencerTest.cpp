/*
 * Exercises a sequencer that loads Standard MIDI Files and sends their messages to audio units as
 * the engine renders, mostly under a manual output driver so each test chooses how many frames run
 * and checks the sample time at which every message reaches a recording unit. Helpers build format
 * 1 files at 480 ticks a beat with a separate tempo track, and the expected times match 48000
 * frames a second. The usual order is load, route tracks to a unit, start the engine, start the
 * sequencer, then render. RecordingUnit locks its list, as one test renders on a real driver's own
 * thread.
 */
#include "platform/audio/AVAudioSequencer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/audio/SDLOutputDriver.hpp"
#include "support/StandardMIDIFileBytes.hpp"
#include "support/TestSupport.hpp"

namespace {

using namespace platform;
using testsupport::smfFile;
using testsupport::smfNoteOff;
using testsupport::smfNoteOn;
using testsupport::smfTempo;
using testsupport::smfTrack;

// Ticks per quarter note in every file built here; ticks(0.5) is 240.
constexpr uint16_t kDivision = 480;

// A unit that records every MIDI message scheduled to it with its sample time.
class RecordingUnit final : public AUAudioUnit {
 public:
  struct Received {
    AUEventSampleTime time;
    std::vector<uint8_t> bytes;
  };
  RecordingUnit() : AUAudioUnit({kAudioUnitType_MusicDevice, fourCharCode("rcrd"), fourCharCode("test"), 0, 0}, "Recorder", "Test", 0, 1) {}
  // SIZE_MAX places no limit until a test lowers it.
  std::size_t maximumMIDIMessagesPerSlice() const override { return perSlice; }
  // The sequencer reports here how many messages of a slice it could not send; atomic because it
  // may be called from the render thread.
  void countDroppedMIDI(uint64_t count) override { dropped += count; }
  std::size_t perSlice = SIZE_MAX;
  std::atomic<uint64_t> dropped{0};
  // Writes silence, so the unit adds nothing to the mix.
  void render(AUEventSampleTime, uint32_t frames, const AudioBufferPair*, AudioBufferPair output) override {
    std::fill_n(output.left, frames, 0.0f);
    std::fill_n(output.right, frames, 0.0f);
  }
  // Copies under the lock, so callers can go through the list while rendering goes on appending.
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<Received> noteOns() const {
    std::vector<Received> out;
    for (auto& r : received()) {
      // A note-on with velocity zero ends a note, so only velocities above zero count.
      if ((r.bytes[0] & 0xF0) == 0x90 && r.bytes[2] > 0) out.push_back(r);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }

 protected:
  bool acceptsMIDI() const override { return true; }
  // Records each message with its sample time; always accepts it.
  bool scheduleMIDI(AUEventSampleTime time, uint8_t, int64_t length, const uint8_t* bytes) override {
    std::lock_guard lock(mutex_);
    received_.push_back({time, std::vector<uint8_t>(bytes, bytes + length)});
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Received> received_;
};

struct Destination {
  std::shared_ptr<RecordingUnit> recorder = std::make_shared<RecordingUnit>();
  // Wraps the recorder in an effect node, the kind of target a track's destination takes.
  std::shared_ptr<AVAudioUnitEffect> node = AVAudioUnitEffect::make(recorder);
};

struct ManualRig {
  ManualRig() {
    // The engine takes ownership of the driver; the raw pointer stays valid while the engine
    // lives.
    auto owned = std::make_unique<ManualOutputDriver>();
    driver = owned.get();
    engine = AVAudioEngine::make(std::move(owned));
    sequencer = AVAudioSequencer::make(engine);
  }
  // start returns an error only on failure, so no value means the engine runs.
  void run() { EXPECT_FALSE(engine->start().has_value()); }
  // Renders `frames` frames in buffers of 512.
  void render(uint32_t frames) {
    // For example 1200 frames render as 512, 512 and 176.
    for (uint32_t done = 0; done < frames; done += 512) driver->render(std::min<uint32_t>(512, frames - done));
  }
  ManualOutputDriver* driver;
  std::shared_ptr<AVAudioEngine> engine;
  std::shared_ptr<AVAudioSequencer> sequencer;
};

// Format 1: a tempo track (optional tempo events) and one track with the given events.
std::vector<uint8_t> piece(std::vector<testsupport::SMFEvent> tempo, std::vector<testsupport::SMFEvent> events,
                           uint32_t endTick = 0) {
  // An endTick of zero lets the track end with its last event.
  return smfFile(1, kDivision, {smfTrack(std::move(tempo)), smfTrack(std::move(events), endTick)});
}

// Truncates, so a fraction of a tick is dropped.
uint32_t ticks(double beats) { return static_cast<uint32_t>(beats * kDivision); }

// Track lengths in seconds follow the tempo track: 4 beats take 2 s at the default 120 bpm, 4 s at
// 60 bpm, and 1 s + 2 s = 3 s when 60 bpm starts at beat 2.
TEST(AVAudioSequencer, LoadsChannelsToTracksWithLengthsThroughTheTempoMap) {
  struct Case {
    const char* name;
    std::vector<testsupport::SMFEvent> tempo;
    double seconds;  // of the 4-beat track
  } cases[] = {
      {"no tempo event: 120 bpm", {}, 2.0},
      {"60 bpm", {smfTempo(0, 60)}, 4.0},
      {"120 then 60 from beat 2", {smfTempo(ticks(2), 60)}, 3.0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualRig rig;
    const auto bytes = piece(c.tempo, {smfNoteOn(0, 0, 60), smfNoteOff(ticks(4), 0, 60), smfNoteOn(0, 1, 64),
                                       smfNoteOff(ticks(1), 1, 64)});
    ASSERT_FALSE(rig.sequencer->loadFromData(bytes, kMusicSequenceLoadSMF_ChannelsToTracks).has_value());
    // One track per channel and one for meta events; the tempo track stands apart.
    ASSERT_EQ(rig.sequencer->tracks().size(), 3u);
    // The tempo track has index -1 and is not among tracks().
    EXPECT_EQ(rig.sequencer->tempoTrack()->index(), -1);
    EXPECT_DOUBLE_EQ(rig.sequencer->tracks()[0]->lengthInBeats(), 4.0);
    EXPECT_DOUBLE_EQ(rig.sequencer->tracks()[0]->lengthInSeconds(), c.seconds);
    EXPECT_DOUBLE_EQ(rig.sequencer->beatsForSeconds(c.seconds), 4.0);
  }
}

// A load that fails, whether from bytes cut off inside the header or from a missing file, reports
// an error and keeps the tracks of the last good load.
TEST(AVAudioSequencer, RefusesBadInputAndKeepsItsContent) {
  ManualRig rig;
  ASSERT_FALSE(rig.sequencer->loadFromData(piece({}, {smfNoteOn(0, 0, 60), smfNoteOff(480, 0, 60)}),
                                           kMusicSequenceLoadSMF_ChannelsToTracks));
  const auto before = rig.sequencer->tracks();
  const std::vector<uint8_t> truncated = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2};
  auto error = rig.sequencer->loadFromData(truncated, kMusicSequenceLoadSMF_ChannelsToTracks);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->code, noErr);
  EXPECT_FALSE(error->description.empty());
  // loadFromURL returns an error value, which is true when present.
  EXPECT_TRUE(rig.sequencer->loadFromURL(Url::fileURL(testsupport::makeTempFolder("seq") + "/missing.mid"), 1));
  EXPECT_EQ(rig.sequencer->tracks(), before);
}

// The sequencer starts only once its engine runs; one made without an engine never starts.
TEST(AVAudioSequencer, StartFailsUnlessTheEngineRuns) {
  ManualRig rig;
  auto error = rig.sequencer->start();
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(rig.sequencer->isPlaying());
  auto orphan = AVAudioSequencer::make(nullptr);
  EXPECT_TRUE(orphan->start().has_value());
  rig.run();
  EXPECT_FALSE(rig.sequencer->start().has_value());
  EXPECT_TRUE(rig.sequencer->isPlaying());
}

// A note at a beat reaches the unit at the sample the tempo and the rate put it on.
TEST(AVAudioSequencer, SchedulesEventsAtTheirSampleOffset) {
  struct Case {
    const char* name;
    double bpm;
    float rate;
    double startBeat;
    double noteBeat;
    AUEventSampleTime expected;
  } cases[] = {
      {"120 bpm", 120, 1.0f, 0.0, 0.5, 12000},
      {"120 bpm at double rate", 120, 2.0f, 0.0, 0.5, 6000},
      {"60 bpm", 60, 1.0f, 0.0, 0.5, 24000},
      {"from beat 1", 120, 1.0f, 1.0, 1.25, 6000},
      {"offset inside a buffer", 120, 1.0f, 0.0, 0.125, 3000},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualRig rig;
    Destination dest;
    ASSERT_FALSE(rig.sequencer->loadFromData(
        piece({smfTempo(0, c.bpm)}, {smfNoteOn(ticks(c.noteBeat), 3, 67), smfNoteOff(ticks(c.noteBeat + 1), 3, 67)}),
        kMusicSequenceLoadSMF_ChannelsToTracks));
    rig.sequencer->tracks()[0]->setDestinationAudioUnit(dest.node);
    rig.sequencer->setRate(c.rate);
    rig.sequencer->setCurrentPositionInBeats(c.startBeat);
    rig.sequencer->prepareToPlay();
    rig.run();
    // start returns an error value, so false means it started.
    ASSERT_FALSE(rig.sequencer->start());
    rig.render(48000);
    auto ons = dest.recorder->noteOns();
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].time, c.expected);
    // Note-on on channel 3, key 67, velocity 100.
    EXPECT_EQ(ons[0].bytes, (std::vector<uint8_t>{0x93, 67, 100}));
  }
}

// A slice sends a unit no more than the unit takes; the rest of that slice is counted to the
// unit as dropped, and the next slice starts afresh.
TEST(AVAudioSequencer, SendsAUnitNoMoreMessagesInASliceThanItTakes) {
  ManualRig rig;
  Destination dest;
  dest.recorder->perSlice = 5;
  std::vector<testsupport::SMFEvent> events;
  for (uint8_t key = 60; key < 64; ++key) {
    for (uint8_t channel : {0, 1}) events.push_back(smfNoteOn(0, channel, key));
  }
  events.push_back(smfNoteOn(ticks(0.5), 0, 70));  // 12000 samples in, a slice of its own
  ASSERT_FALSE(rig.sequencer->loadFromData(piece({}, events, ticks(1)), kMusicSequenceLoadSMF_ChannelsToTracks));
  // Channel 0, channel 1, and the meta track; all three are routed to the same unit below.
  ASSERT_EQ(rig.sequencer->tracks().size(), 3u);
  for (const auto& track : rig.sequencer->tracks()) track->setDestinationAudioUnit(dest.node);
  rig.run();
  ASSERT_FALSE(rig.sequencer->start());
  rig.render(512);
  // Both tracks share the unit's five: channel 0's notes first, in track order.
  const auto first = dest.recorder->received();
  // The four channel 0 notes come first, then one of channel 1's four; its other three are
  // dropped.
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[0].bytes[0], 0x90);
  EXPECT_EQ(first[4].bytes[0], 0x91);
  EXPECT_EQ(dest.recorder->dropped, 3u);
  // Frames 512 to 12800, which include the note at sample 12000 in a later slice.
  rig.render(12288);
  const auto ons = dest.recorder->noteOns();
  ASSERT_EQ(ons.size(), 6u);
  EXPECT_EQ(ons.back().bytes, (std::vector<uint8_t>{0x90, 70, 100}));
  EXPECT_EQ(ons.back().time, 12000);
  // The later slice dropped nothing, so the count stays at three.
  EXPECT_EQ(dest.recorder->dropped, 3u);
}

// The position moves by rendered frames times the rate: 24000 frames at rate 1 are 0.5 s or 1
// beat, then 48000 frames at rate 0.5 add another beat; playback goes on past the last event.
TEST(AVAudioSequencer, PositionFollowsRenderedFramesTimesRateAndRunsPastTheEnd) {
  ManualRig rig;
  ASSERT_FALSE(rig.sequencer->loadFromData(piece({}, {smfNoteOn(0, 0, 60), smfNoteOff(480, 0, 60)}),
                                           kMusicSequenceLoadSMF_ChannelsToTracks));
  rig.run();
  ASSERT_FALSE(rig.sequencer->start());
  rig.render(24000);  // 0.5 s
  EXPECT_DOUBLE_EQ(rig.sequencer->currentPositionInBeats(), 1.0);
  rig.sequencer->setRate(0.5f);
  rig.render(48000);
  EXPECT_DOUBLE_EQ(rig.sequencer->currentPositionInBeats(), 2.0);
  EXPECT_DOUBLE_EQ(rig.sequencer->currentPositionInSeconds(), 1.0);
  EXPECT_TRUE(rig.sequencer->isPlaying());  // the content ended at beat 1

  // Zero, negative, NaN and infinite rates are each ignored, so the rate stays 0.5.
  for (float refused : {0.0f, -1.0f, NAN, INFINITY}) rig.sequencer->setRate(refused);
  EXPECT_EQ(rig.sequencer->rate(), 0.5f);

  rig.sequencer->stop();
  rig.render(4800);
  // After stop, rendering no longer moves the position.
  EXPECT_DOUBLE_EQ(rig.sequencer->currentPositionInBeats(), 2.0);
  EXPECT_FALSE(rig.sequencer->isPlaying());
}

// Count of started notes not yet ended, per channel and key, from what a unit received.
int soundingNotes(const std::vector<RecordingUnit::Received>& received) {
  int counts[16][128] = {};
  for (const auto& r : received) {
    const int kind = r.bytes[0] & 0xF0, channel = r.bytes[0] & 0x0F;
    if (kind == 0x90 && r.bytes[2] > 0) counts[channel][r.bytes[1]]++;
    if (kind == 0x80 || (kind == 0x90 && r.bytes[2] == 0)) counts[channel][r.bytes[1]] = 0;
    if (kind == 0xB0 && r.bytes[1] == 123) std::fill_n(counts[channel], 128, 0);
  }
  int sum = 0;
  for (auto& channel : counts) {
    for (int n : channel) sum += n;
  }
  return sum;
}

// Moving the position while playing ends the sounding notes and strikes them again; stop ends them
// at the start of the next buffer and nothing follows.
TEST(AVAudioSequencer, StopAndMovingThePositionReleaseSoundingNotes) {
  ManualRig rig;
  Destination dest;
  // A chord of three long notes on two channels; each channel on its own track.
  ASSERT_FALSE(rig.sequencer->loadFromData(
      piece({}, {smfNoteOn(0, 0, 60), smfNoteOn(0, 0, 64), smfNoteOn(0, 5, 67), smfNoteOff(ticks(8), 0, 60),
                 smfNoteOff(ticks(8), 0, 64), smfNoteOff(ticks(8), 5, 67)}),
      kMusicSequenceLoadSMF_ChannelsToTracks));
  for (auto& track : rig.sequencer->tracks()) track->setDestinationAudioUnit(dest.node);
  rig.run();
  ASSERT_FALSE(rig.sequencer->start());
  rig.render(4800);
  EXPECT_EQ(soundingNotes(dest.recorder->received()), 3);

  // Back to the start while playing: the notes end and are struck again.
  rig.sequencer->setCurrentPositionInBeats(0);
  rig.render(512);
  EXPECT_EQ(dest.recorder->noteOns().size(), 6u);
  EXPECT_EQ(soundingNotes(dest.recorder->received()), 3);

  rig.sequencer->stop();
  rig.render(512);
  EXPECT_EQ(soundingNotes(dest.recorder->received()), 0);
  const auto received = dest.recorder->received();
  const auto last = received.back().time;
  // The move came after frame 4800 and the next buffer ran from 4800 to 5312, so the release after
  // stop is stamped 5312.
  EXPECT_EQ(last, 5312) << "released at the start of the next buffer";
  rig.render(48000);
  EXPECT_EQ(dest.recorder->received().size(), received.size()) << "nothing more after the release";
}

// Each track sends to its own unit, and a new destination takes effect from the next render: track
// 1's note at beat 1 reaches the second unit, and the first unit is left with nothing sounding.
TEST(AVAudioSequencer, RoutesEachTrackToItsOwnUnitAndFollowsRoutingChanges) {
  ManualRig rig;
  Destination first, second;
  ASSERT_FALSE(rig.sequencer->loadFromData(
      piece({}, {smfNoteOn(0, 0, 60), smfNoteOff(ticks(0.5), 0, 60), smfNoteOn(0, 1, 72), smfNoteOff(ticks(0.5), 1, 72),
                 smfNoteOn(ticks(1), 1, 74), smfNoteOff(ticks(1.5), 1, 74)}),
      kMusicSequenceLoadSMF_ChannelsToTracks));
  rig.sequencer->tracks()[0]->setDestinationAudioUnit(first.node);
  rig.sequencer->tracks()[1]->setDestinationAudioUnit(first.node);
  rig.run();
  ASSERT_FALSE(rig.sequencer->start());
  // 12000 frames at 120 bpm are exactly half a beat.
  rig.render(12000);  // to beat 0.5
  rig.sequencer->tracks()[1]->setDestinationAudioUnit(second.node);
  rig.render(24000);
  auto firstOns = first.recorder->noteOns();
  auto secondOns = second.recorder->noteOns();
  ASSERT_EQ(firstOns.size(), 2u);
  ASSERT_EQ(secondOns.size(), 1u);
  EXPECT_EQ(secondOns[0].bytes[1], 74);
  EXPECT_EQ(soundingNotes(first.recorder->received()), 0);
}

// With a real render thread (SDL's dummy driver), the first note arrives and stop() releases it.
TEST(AVAudioSequencer, PlaysOnTheRenderThreadOfARealDriver) {
  auto engine = AVAudioEngine::make(std::make_unique<SDLOutputDriver>());
  auto sequencer = AVAudioSequencer::make(engine);
  Destination dest;
  engine->attach(dest.node);
  engine->connect(dest.node, engine->mainMixerNode(), std::nullopt);
  ASSERT_FALSE(sequencer->loadFromData(piece({}, {smfNoteOn(0, 0, 60), smfNoteOff(ticks(16), 0, 60)}),
                                       kMusicSequenceLoadSMF_ChannelsToTracks));
  sequencer->tracks()[0]->setDestinationAudioUnit(dest.node);
  ASSERT_FALSE(engine->start().has_value());
  ASSERT_FALSE(sequencer->start());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (dest.recorder->noteOns().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(dest.recorder->noteOns().size(), 1u);
  sequencer->stop();
  while (soundingNotes(dest.recorder->received()) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(soundingNotes(dest.recorder->received()), 0);
  engine->stop();
}

// Channel 2's track and the meta track both report 16 beats, and a value put in userInfo is read
// back.
TEST(AVAudioSequencer, DescribesTracksAndKeepsUserInfo) {
  ManualRig rig;
  ASSERT_FALSE(rig.sequencer->loadFromData(piece({}, {smfNoteOn(0, 2, 60), smfNoteOff(ticks(16), 2, 60)}),
                                           kMusicSequenceLoadSMF_ChannelsToTracks));
  EXPECT_EQ(rig.sequencer->tracksDescription(),
            "[<AVMusicTrack 0: lengthInBeats 16.0>, <AVMusicTrack 1: lengthInBeats 16.0>]");
  rig.sequencer->userInfo()["name"] = "idea";
  EXPECT_EQ(*rig.sequencer->userInfo().at("name").get<std::string>(), "idea");
}

}  // namespace
