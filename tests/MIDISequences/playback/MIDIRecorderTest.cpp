/*
 * Checks MIDIRecorder through its public calls. A new recorder is stopped with sixteen tracks and
 * only warns while stopped. Once started, it pairs note-ons with note-offs, turns sample times or
 * wall-clock readings into beats using the tempo, the tempo factor and the start position, and
 * writes notes and other messages into its sequence. Results are read back two ways: saved()
 * writes a MIDI file and parses it again, while written() reads the recorder's platform tracks
 * directly. The fixture's lines() returns the console lines gathered since its last call, so a
 * bare lines() discards earlier output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/playback/MIDIRecorder.hpp"
#include "MIDISequences/playback/RecorderTestHelpers.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/WallClock.hpp"
#include "support/TestSupport.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using recordertest::describe;

// This warning is logged once for each call made while the recorder is stopped.
const char* const kNotStarted = "Warnung: Der MIDI Recorder wurde angehalten, empfängt aber Ereignisse.";

std::shared_ptr<AUMIDIEventEx> record(Bytes bytes, int64_t time) {
  const auto length = static_cast<uint32_t>(bytes.size());
  // A first byte of 0xF0 marks system exclusive. Every other record, an empty one included, is
  // typed as a plain MIDI event.
  const auto type = !bytes.empty() && bytes[0] == 0xF0 ? platform::AURenderEventMIDISysEx : platform::AURenderEventMIDI;
  return AUMIDIEventEx::fromBytes(type, bytes, length, time);
}

class MIDIRecorderTest : public recordertest::Fixture {
 protected:
  /// Saves the recorder's sequence and reads the file back.
  recordertest::FileContent saved(MIDIRecorder& recorder) {
    const std::string path = testsupport::makeTempFolder("recorder") + "/take.mid";
    // The save must succeed; a failed save is reported as a failure before the read-back.
    EXPECT_TRUE(recorder.saveToFile(platform::Url::fileURL(path)));
    return recordertest::readBack(path);
  }

  /// Every event of the recorder's platform tracks, without a file in between.
  std::vector<std::string> written(MIDIRecorder& recorder) {
    std::vector<std::string> out;
    // Track indexes run from 0 to getNumberOfTracks() − 1, and describe() tags each line with its
    // track index.
    for (int i = 0; i < recorder.getNumberOfTracks(); ++i) {
      for (const auto& e : musictest::events(recorder.getTrack(i))) out.push_back(describe(i, e));
    }
    return out;
  }
};

TEST_F(MIDIRecorderTest, StartsStoppedWithSixteenTracksAndRecordsNothingUntilStarted) {
  auto recorder = MIDIRecorder::make();
  EXPECT_FALSE(recorder->isStarted);
  EXPECT_EQ(recorder->getNumberOfTracks(), 16);
  EXPECT_EQ(recorder->getSequenceNode()->getTrackCount(), 16);
  EXPECT_EQ(recorder->maxTracks, 16);
  EXPECT_EQ(recorder->getTempo(), 120.0);
  lines();

  // These are fourteen calls, one for each recording entry point. All but the 0xF8 record log the
  // stopped warning, which gives thirteen lines.
  recorder->noteOn(0, 60, 100);
  recorder->noteOff(0, 60, 0);
  recorder->controller(0, 7, 100);
  recorder->noteOnAtSamplePosition(0, 60, 100, 0);
  recorder->noteOffAtSamplePosition(0, 60, 0, 24000);
  recorder->controllerAtSamplePosition(0, 7, 100, 0);
  recorder->aftertouchAtSamplePosition(0, 7, 0, 0);
  recorder->pitchWheelAtSamplePosition(0, 0, 64, 0);
  recorder->polyPressureAtSamplePosition(0, 60, 10, 0);
  recorder->programChangeAtSamplePosition(0, 5, 0, 0);
  recorder->sysexAtSamplePosition(3, {0xF0, 0x01, 0xF7}, 0);
  recorder->metaAtSamplePosition(4, {0xFD, 0x01, 0x00, 0x41}, 0, 0x01);
  recorder->addAUMIDIEvent(*record({0xC5, 0x07}, 0));
  recorder->addAUMIDIEvent(*record({0xF8}, 0));  // dropped before it reaches an operation
  EXPECT_EQ(lines(), Lines(13, kNotStarted));
  EXPECT_TRUE(written(*recorder).empty());
  EXPECT_EQ(recorder->getSequenceNode()->getTrack(0)->getEventCount(), 0);
}

// The sample-position conversion and note pairing, each case on a new recorder and read back
// from its saved file.
TEST_F(MIDIRecorderTest, SamplePositionNotes) {
  struct Step {
    bool on;
    uint8_t channel, key, velocity;
    int64_t time;
  };
  const struct Case {
    const char* name;
    double tempo;  // 0: not set
    double startPosition;
    std::vector<Step> steps;
    std::vector<std::string> notes;
  } cases[] = {
      {"one note", 0, 0, {{true, 2, 60, 100, 24000}, {false, 2, 60, 40, 72000}}, {"2 @1.0 note ch2 k60 v100 r40 d2.0"}},
      {"start position", 0, 24000, {{true, 2, 60, 100, 24000}, {false, 2, 60, 40, 72000}},
       {"2 @0.0 note ch2 k60 v100 r40 d2.0"}},
      {"start position truncated", 0, 24000.9, {{true, 0, 60, 100, 24000}, {false, 0, 60, 0, 48000}},
       {"0 @0.0 note ch0 k60 v100 r0 d1.0"}},
      {"tempo 240", 240, 0, {{true, 0, 60, 100, 48000}, {false, 0, 60, 0, 96000}},
       {"0 @1.0 note ch0 k60 v100 r0 d1.0"}},
      {"tempo 60", 60, 0, {{true, 0, 60, 100, 48000}, {false, 0, 60, 0, 96000}}, {"0 @4.0 note ch0 k60 v100 r0 d4.0"}},
      {"tempo 6 is 12", 6, 0, {{true, 0, 60, 100, 0}, {false, 0, 60, 0, 2400}}, {"0 @0.0 note ch0 k60 v100 r0 d1.0"}},
      {"tempo 5000 is 1200", 5000, 0, {{true, 0, 60, 100, 0}, {false, 0, 60, 0, 240000}},
       {"0 @0.0 note ch0 k60 v100 r0 d1.0"}},
      {"one off closes the oldest of two",
       0,
       0,
       {{true, 0, 60, 100, 0}, {true, 0, 60, 90, 12000}, {false, 0, 60, 0, 24000}, {false, 0, 60, 1, 36000}},
       {"0 @0.0 note ch0 k60 v100 r0 d1.0", "0 @0.5 note ch0 k60 v90 r1 d1.0"}},
      {"NaN start position counts as 0", 0, std::nan(""), {{true, 3, 64, 100, 24000}, {false, 3, 64, 0, 48000}},
       {"3 @1.0 note ch3 k64 v100 r0 d1.0"}},
  };
  // The cases fit beats = (sample − start position) ÷ (200 × tempo), with a tempo of 120 by
  // default. So 24000 samples are one beat at 120, 48000 are one beat at 240 and four at 60.
  // Tempos are clamped to 12 and 1200, and a fractional start position is cut to whole samples.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = MIDIRecorder::make();
    // A tempo of 0 in the table means setTempo() is not called, which leaves 120.
    if (c.tempo > 0) recorder->setTempo(c.tempo);
    recorder->start();
    // The start position is set after start(). It shifts every later sample time, so 24000 − 24000
    // gives beat 0.
    recorder->setStartPosition(c.startPosition);
    for (const auto& s : c.steps) {
      if (s.on) {
        recorder->noteOnAtSamplePosition(s.channel, s.key, s.velocity, s.time);
      } else {
        recorder->noteOffAtSamplePosition(s.channel, s.key, s.velocity, s.time);
      }
    }
    const auto file = saved(*recorder);
    EXPECT_EQ(describe(file), c.notes);
    // The saved file keeps all sixteen tracks even when only one holds notes.
    EXPECT_EQ(file.tracks.size(), 16u);
  }
  // This discards the tempo lines that setTempo() logged in the cases.
  lines();
}

TEST_F(MIDIRecorderTest, TempoIsClampedAndWrittenAsTheSequencesTempoEvent) {
  const struct {
    double set, tempo;
    double factorTestSamples;  // samples that make one beat at the clamped tempo
  } cases[] = {
      {6, 12, 2400}, {5000, 1200, 240000}, {std::numeric_limits<double>::infinity(), 1200, 240000}, {480, 480, 96000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    auto recorder = MIDIRecorder::make();
    lines();
    recorder->setTempo(c.set);
    EXPECT_EQ(recorder->getTempo(), c.tempo);
    // Each setTempo() logs the clamped value, not the one passed in.
    EXPECT_EQ(lines().back(), "Das Tempo der Sequenz wurde auf " + platform::formatDouble(c.tempo) + " gesetzt.");
    recorder->start();
    recorder->noteOnAtSamplePosition(0, 60, 100, 0);
    recorder->noteOffAtSamplePosition(0, 60, 0, static_cast<int64_t>(c.factorTestSamples));
    const auto file = saved(*recorder);
    // The tempo is written on the track numbered −1 at beat 0, apart from the sixteen note tracks.
    EXPECT_EQ(recordertest::describeTempo(file),
              std::vector<std::string>{"-1 @0.0 tempo " + platform::formatDouble(c.tempo)});
    EXPECT_EQ(describe(file), std::vector<std::string>{"0 @0.0 note ch0 k60 v100 r0 d1.0"});
  }

  // The factor on its own, and values that are not numbers, which keep what was set.
  auto recorder = MIDIRecorder::make();
  recorder->setTempo(240);
  lines();
  // NaN is ignored by both setters: nothing is logged and the tempo stays at 240.
  recorder->setTempo(std::nan(""));
  recorder->setTempofactor(std::nan(""));
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(recorder->getTempo(), 240.0);
  recorder->start();
  recorder->noteOnAtSamplePosition(0, 60, 100, 0);
  recorder->noteOffAtSamplePosition(0, 60, 0, 48000);
  recorder->setTempofactor(0.01);  // 0.1
  recorder->noteOnAtSamplePosition(0, 61, 100, 0);
  recorder->noteOffAtSamplePosition(0, 61, 0, 2400);
  recorder->setTempofactor(0.5);  // divides: twice as many beats
  recorder->noteOnAtSamplePosition(0, 62, 100, 0);
  recorder->noteOffAtSamplePosition(0, 62, 0, 24000);
  // The factor changes how later sample lengths become beats, while notes already written keep
  // their lengths.
  EXPECT_EQ(written(*recorder), (std::vector<std::string>{"0 @0.0 note ch0 k60 v100 r0 d1.0",
                                                          "0 @0.0 note ch0 k61 v100 r0 d1.0",
                                                          "0 @0.0 note ch0 k62 v100 r0 d2.0"}));
}

TEST_F(MIDIRecorderTest, WallClockNotesAndControllers) {
  auto recorder = MIDIRecorder::make();
  // Readings: start, two note-ons, the controller, the note-off, the unmatched note-off.
  platform::ScopedWallClock clock(
      platform::ScopedWallClock::scripted({1000.0, 1000.5, 1001.0, 1001.25, 1002.0, 1003.0}));
  // Positions are (reading − 1000.0) × 2 beats: 1000.5 gives 1.0, 1001.25 gives 2.5 and 1002.0
  // gives 4.0. So the two notes last 3.0 and 2.0 beats, and the controller lands at 2.5.
  recorder->start();
  recorder->noteOn(4, 60, 100);
  recorder->noteOn(4, 60, 90);
  recorder->controller(4, 7, 99);
  recorder->noteOff(4, 60, 30);  // closes both, each from its own start
  // Nothing is open any more, so this off only logs the unmatched warning at position 6.0.
  recorder->noteOff(4, 60, 30);
  EXPECT_EQ(lines(), (Lines{"Info: Momentane Position ist: 1.0", "Info: Momentane Position ist: 2.0",
                            "Info: Momentane Position ist: 2.5", "Info: Momentane Position ist: 4.0",
                            "Info: Momentane Position ist: 6.0",
                            "Warnung: Eine OFF Note konnte nicht zugeordnet werden."}));
  EXPECT_EQ(describe(saved(*recorder)), (std::vector<std::string>{"4 @1.0 note ch4 k60 v100 r30 d3.0",
                                                                  "4 @2.0 note ch4 k60 v90 r30 d2.0",
                                                                  "4 @2.5 msg B4 7 99"}));

  // The start position moves the wall clock by 2 beats per unit; stop() zeroes it, and start()
  // takes a new start time.
  platform::ScopedWallClock later(
      platform::ScopedWallClock::scripted({2000.0, 2000.5, 2001.0, 3000.0, 3000.5, 3001.0}));
  auto moved = MIDIRecorder::make();
  moved->setBeatPosition(4.0);
  moved->start();
  moved->noteOn(0, 60, 100);  // (0.5 + 4) x 2 = 9
  moved->noteOff(0, 60, 0);   // 10
  moved->stop();
  moved->start();
  moved->noteOn(0, 61, 100);  // 1
  moved->noteOff(0, 61, 0);   // 2
  // The note from the second take comes first because each track is listed by beat position, 1.0
  // before 9.0.
  EXPECT_EQ(written(*moved), (std::vector<std::string>{"0 @1.0 note ch0 k61 v100 r0 d1.0",
                                                       "0 @9.0 note ch0 k60 v100 r0 d1.0"}));
}

TEST_F(MIDIRecorderTest, NotesThatCannotBeClosedOrHaveNoLength) {
  auto recorder = MIDIRecorder::make();
  recorder->start();
  lines();

  recorder->noteOnAtSamplePosition(0, 60, 100, 100);
  recorder->noteOffAtSamplePosition(0, 60, 0, 100);  // no length in samples: dropped
  recorder->noteOffAtSamplePosition(0, 60, 0, 200);  // nothing open any more
  recorder->noteOnAtSamplePosition(2, 60, 100, 0);
  // The on was on channel 2, so an off on channel 1 finds nothing: pairing needs both the channel
  // and the key to match.
  recorder->noteOffAtSamplePosition(1, 60, 0, 300);  // another channel
  recorder->noteOnAtSamplePosition(0, 62, 100, 500);
  recorder->noteOffAtSamplePosition(0, 62, 0, 400);  // negative length: dropped
  EXPECT_EQ(lines(), (Lines{"Warnung: MIDI Note mit der Länge 0 oder negativ wurde entfernt.",
                            "Warnung: Eine OFF Note 60 auf Kanal 0 konnte nicht zugeordnet werden, an position 200.",
                            "Warnung: Eine OFF Note 60 auf Kanal 1 konnte nicht zugeordnet werden, an position 300.",
                            "Warnung: MIDI Note mit der Länge 0 oder negativ wurde entfernt."}));

  // pause() and start() drop the open notes (channel 2's key 60 among them).
  recorder->noteOnAtSamplePosition(3, 60, 100, 0);
  // Both the channel 3 note and the channel 2 note left open above are dropped here, so each of
  // the following offs is unmatched and logs one line.
  recorder->pause();
  recorder->start();
  recorder->noteOffAtSamplePosition(2, 60, 0, 24000);
  recorder->noteOffAtSamplePosition(3, 60, 0, 24000);
  EXPECT_EQ(lines().size(), 2u);

  // A positive sample length whose beats come out at 0: the start position moved between on
  // and off. The note is written all the same, after an error line.
  recorder->noteOnAtSamplePosition(5, 60, 100, 24000);
  // Sample 24000 gave beat 1.0 while the start was 0. Moving the start to 24000 makes the off at
  // 48000 also beat 1.0, so the positive 24000-sample length becomes 0 beats.
  recorder->setStartPosition(24000);
  recorder->noteOffAtSamplePosition(5, 60, 0, 48000);
  EXPECT_EQ(lines(), Lines{"ERROR: Die Dauer der Note ist 0.0, von 1.0 bis 1.0."});
  EXPECT_EQ(written(*recorder), std::vector<std::string>{"5 @1.0 note ch5 k60 v100 r0 d0.0"});
}

// Start positions and sample times at the ends of the 64-bit range saturate instead of
// overflowing (the sanitizer build traps on a signed overflow).
TEST_F(MIDIRecorderTest, StartPositionsOutsideTheSampleRangeSaturate) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    double startPosition;
    int64_t on;
    double beat;
  } cases[] = {
      {1e300, 0, -static_cast<double>(kMax) / 24000.0},
      {-std::numeric_limits<double>::infinity(), 0, static_cast<double>(kMax) / 24000.0},
      {9.3e18, kMin, static_cast<double>(kMin) / 24000.0},
      {0, kMin, static_cast<double>(kMin) / 24000.0},
  };
  // Start positions beyond the int64 range become its ends, and each difference stops at the range
  // ends instead of wrapping. 1e300 becomes kMax, so 0 − kMax gives −kMax. −infinity becomes kMin,
  // so 0 − kMin stops at kMax. 9.3e18 also becomes kMax, so kMin − kMax stops at kMin. Beats are
  // samples ÷ 24000 at tempo 120.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startPosition);
    auto recorder = MIDIRecorder::make();
    recorder->start();
    recorder->setStartPosition(c.startPosition);
    recorder->noteOnAtSamplePosition(0, 60, 100, c.on);
    recorder->noteOffAtSamplePosition(0, 60, 0, kMax);  // the sample length saturates too
    // The events are read from the sequence tree rather than a saved file, so the extreme
    // positions are compared as the doubles stored there.
    const auto events = recorder->getSequenceNode()->getTrack(0)->eventChildren();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->position, c.beat);
  }
  lines();
}

// addAUMIDIEvent() by status byte; each case on a new started recorder.
TEST_F(MIDIRecorderTest, RenderEventDispatch) {
  // A note-on with velocity 0 closes the open note. 0xF8, 0xF7 and a bare data byte are dropped
  // silently, and 0xF2 logs one line while writing nothing.
  const struct Case {
    std::vector<Bytes> records;
    std::vector<std::string> written;
    Lines lines;
  } cases[] = {
      {{{0x93, 0x40, 0x64}, {0x93, 0x40, 0x00}}, {"3 @0.5 note ch3 k64 v100 r64 d0.5"}, {}},
      {{{0x83, 0x40, 0x64}},
       {},
       {"Warnung: Eine OFF Note 64 auf Kanal 3 konnte nicht zugeordnet werden, an position 12000."}},
      {{{0xC5, 0x07}}, {"5 @0.5 msg C5 7 0"}, {}},
      {{{0xD5, 0x30}}, {"5 @0.5 msg D5 48 0"}, {}},
      {{{0xE1, 0x00, 0x40}}, {"1 @0.5 msg E1 0 64"}, {}},
      {{{0xB2, 0x07, 0x64}}, {"2 @0.5 msg B2 7 100"}, {}},
      {{{0xA4, 0x3C, 0x20}}, {"4 @0.5 msg A4 60 32"}, {}},
      {{{0xF0, 0x7E, 0x01, 0xF7}}, {"0 @0.5 raw [240, 126, 1, 247]"}, {}},
      {{{0xF8}}, {}, {}},
      {{{0xF2, 0x10, 0x00}}, {}, {"240"}},
      {{{0xF7}}, {}, {}},
      {{{0x40, 0x10, 0x10}}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.records));
    auto recorder = MIDIRecorder::make();
    recorder->start();
    lines();
    std::vector<std::shared_ptr<AUMIDIEventEx>> records;
    int64_t time = 0;
    // Records are stamped 12000, 24000 and so on, because the time grows before each use. At tempo
    // 120 the first lands at beat 0.5 and the second at 1.0.
    for (const auto& bytes : c.records) records.push_back(record(bytes, time += 12000));
    // A trailing null entry is passed over without output, as the expectations of every case show.
    records.push_back(nullptr);
    recorder->addAUMIDIEvents(records);
    EXPECT_EQ(written(*recorder), c.written);
    EXPECT_EQ(lines(), c.lines);
  }
}

TEST_F(MIDIRecorderTest, SystemExclusiveLengthsOutsideSixteenBitsAreRefused) {
  auto recorder = MIDIRecorder::make();
  recorder->start();
  lines();
  const Bytes sysex = {0xF0, 0x01, 0xF7};
  // A length of 70000, above 16 bits, or of −1 is refused with a warning that names the length,
  // and nothing is added to the sequence.
  recorder->sysexAtSamplePosition(70000, sysex, 0);
  recorder->sysexAtSamplePosition(-1, sysex, 0);
  EXPECT_EQ(lines(), (Lines{"Warnung: Die Länge der SysEx Nachricht ist ungültig: 70000",
                            "Warnung: Die Länge der SysEx Nachricht ist ungültig: -1"}));
  EXPECT_TRUE(written(*recorder).empty());
  EXPECT_EQ(recorder->getSequenceNode()->getTrack(0)->getEventCount(), 0);
  // A valid length of 3 is written as a raw event at beat 0 on track 0.
  recorder->sysexAtSamplePosition(3, sysex, 0);
  EXPECT_EQ(written(*recorder), std::vector<std::string>{"0 @0.0 raw [240, 1, 247]"});
}

TEST_F(MIDIRecorderTest, ResetEmptiesTheTreeButASaveStillWritesThePlatformTracks) {
  auto recorder = MIDIRecorder::make();
  recorder->start();
  recorder->controllerAtSamplePosition(1, 7, 100, 24000);
  recorder->noteOnAtSamplePosition(1, 60, 100, 0);
  // reset() empties only the sequence tree. The controller already in the platform track at beat
  // 1.0 remains and is saved.
  recorder->reset();
  EXPECT_EQ(recorder->getSequenceNode()->getTrack(1)->getEventCount(), 0);
  // The note-on left open before the reset is closed here, so the tree gains exactly this one
  // note.
  recorder->noteOffAtSamplePosition(1, 60, 0, 48000);  // open notes survive a reset
  EXPECT_EQ(recorder->getSequenceNode()->getTrack(1)->getEventCount(), 1);
  EXPECT_EQ(describe(saved(*recorder)),
            (std::vector<std::string>{"1 @0.0 note ch1 k60 v100 r0 d2.0", "1 @1.0 msg B1 7 100"}));
  lines();
}

}  // namespace
