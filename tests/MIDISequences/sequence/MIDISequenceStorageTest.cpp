// Track properties and Standard MIDI File storage of MIDISequence.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/music/MusicStatus.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::MusicTrack;

// Console lines are queued on the main queue, so they are drained before the capture is read.
std::vector<std::string> drainedLines(const platform::ScopedConsoleCapture& capture) {
  testsupport::drainMainQueue();
  return capture.lines();
}

class MIDISequenceStorageTest : public ::testing::Test {
 protected:
  // Discarding pending work at the start and draining at the end keep each test's queued lines
  // apart from the others.
  void SetUp() override { platform::MainQueue::discardPending(); }
  void TearDown() override { testsupport::drainMainQueue(); }
};

TEST_F(MIDISequenceStorageTest, TrackPropertiesReadBackWhatWasSet) {
  auto sequence = MIDISequence16::make();
  MusicTrack track = sequence->getTrack(3);
  platform::ScopedConsoleCapture capture;

  struct LengthCase {
    double set;
    double expected;
  };
  // A negative length reads back as 0.0, while 7.5 is kept as it is.
  for (const LengthCase& c : {LengthCase{-2.0, 0.0}, LengthCase{7.5, 7.5}}) {
    sequence->setTrackLength(track, c.set);
    EXPECT_EQ(sequence->getTrackLength(track), c.expected) << c.set;
  }
  // Called without a length, the track reads back 4.0.
  sequence->setTrackLength(track);
  EXPECT_EQ(sequence->getTrackLength(track), 4.0);

  struct LoopCase {
    double from, to;
    int32_t times;
    double duration;
  };
  // The duration is the distance between the two points: 8 to 4 gives 4.0 and 3 to 3 gives 0.0;
  // the loop count is kept as given, 0 included.
  for (const LoopCase& c : {LoopCase{8, 4, 2, 4.0}, LoopCase{0, 2, 0, 2.0}, LoopCase{3, 3, 1, 0.0}}) {
    sequence->setLoopInfo(track, c.from, c.to, c.times);
    const platform::MusicTrackLoopInfo info = sequence->getTrackLoopInfo(track);
    EXPECT_EQ(info.loopDuration, c.duration) << c.from << ".." << c.to;
    EXPECT_EQ(info.numberOfLoops, c.times) << c.from << ".." << c.to;
  }

  // A negative offset is kept, unlike a negative length.
  sequence->setOfssetTime(track, -1.5);
  EXPECT_EQ(sequence->getTrackOffsetTime(track), -1.5);

  // Solo and mute are separate flags: setting mute leaves solo set.
  sequence->setSoloStatus(track, true);
  EXPECT_TRUE(sequence->getTrackSoloStatus(track));
  EXPECT_FALSE(sequence->getTrackMuteStaus(track));
  sequence->setMuteStatus(track, true);
  EXPECT_TRUE(sequence->getTrackMuteStaus(track));
  EXPECT_TRUE(sequence->getTrackSoloStatus(track));

  sequence->setAutomatedParameters({track});
  sequence->setTimeResolution({track, track});
  EXPECT_FALSE(sequence->getTrackAutomatedParameters(track));
  EXPECT_EQ(sequence->getTrackTimeResolution(track), 480);
  // None of the setters or getters above logs a line.
  EXPECT_TRUE(drainedLines(capture).empty());
}

TEST_F(MIDISequenceStorageTest, FailedPropertyReadsReturnTheirStartValues) {
  auto sequence = MIDISequence16::make();
  const MusicTrack gone{};
  platform::ScopedConsoleCapture capture;
  // Each failed read returns its start value; the offset starts at -1.0, while the other values
  // start at zero or false.
  EXPECT_EQ(sequence->getTrackLength(gone), 0.0);
  const platform::MusicTrackLoopInfo info = sequence->getTrackLoopInfo(gone);
  EXPECT_EQ(info.loopDuration, 0.0);
  EXPECT_EQ(info.numberOfLoops, 0);
  EXPECT_EQ(sequence->getTrackOffsetTime(gone), -1.0);
  EXPECT_FALSE(sequence->getTrackMuteStaus(gone));
  EXPECT_FALSE(sequence->getTrackSoloStatus(gone));
  EXPECT_FALSE(sequence->getTrackAutomatedParameters(gone));
  EXPECT_EQ(sequence->getTrackTimeResolution(gone), 0);
  sequence->setTrackLength(gone, 2.0);
  sequence->setLoopInfo(gone, 0, 2);

  const auto lines = drainedLines(capture);
  // Nine lines: seven failed reads and two failed sets.
  ASSERT_EQ(lines.size(), 9u) << "one line per failure, no status texts";
  const std::string head = "MIDISequence::Fehler: ";
  // rfind with position 0 checks that the line starts with the prefix.
  EXPECT_EQ(lines[0].rfind(head, 0), 0u);
  EXPECT_NE(lines[0].find(". \nDie Länge der Spur konnte nicht ermittelt werden."), std::string::npos);
  EXPECT_NE(lines[2].find(". \nDer Zeitverstaz der Spur konnte nicht ermittelt werden."), std::string::npos);
  EXPECT_NE(lines[7].find(". \nDie Länge der Spur konnte nicht gesetzt werden."), std::string::npos);
  EXPECT_EQ(lines[8].rfind("MIDISequence::Fehler: Die Loop Information konnte nicht zur Spur hinzugefügt werden: ", 0),
            0u);
}

/// The note and channel-message events of one listing as comparable text.
std::vector<std::string> describe(const std::vector<MIDISequence16::TimedMIDIEvent>& listing) {
  std::vector<std::string> out;
  for (const auto& entry : listing) {
    // Entries without an event, and events that are neither notes nor channel messages, are left
    // out of the listing.
    if (!entry.event) continue;
    std::string text = std::to_string(entry.eventTimeStamp) + ":";
    // get_if returns null unless the variant holds that alternative.
    if (const auto* note = std::get_if<platform::MIDINoteMessage>(&*entry.event)) {
      text += "note " + std::to_string(note->channel) + " " + std::to_string(note->note) + " " +
              std::to_string(note->velocity) + " " + std::to_string(note->duration);
    } else if (const auto* message = std::get_if<platform::MIDIChannelMessage>(&*entry.event)) {
      text += "message " + std::to_string(message->status) + " " + std::to_string(message->data1) + " " +
              std::to_string(message->data2);
    } else {
      continue;
    }
    out.push_back(text);
  }
  return out;
}

TEST_F(MIDISequenceStorageTest, SavedSixteenTrackSequenceLoadsBackPerChannel) {
  const std::string folder = testsupport::makeTempFolder("smf");
  const platform::Url url = platform::Url::fileURL(folder + "/idea.mid");

  auto written = MIDISequence16::make();
  written->createProgramChangeEvent(0.0, 0, 5);
  written->createNoteEvent(0.0, 0, 60, 100, 0, 1.0f);
  written->createNoteEvent(1.5, 0, 64, 90, 0, 0.5f);
  written->createControllerEvent(2.0, 9, 7, 100);
  written->createNoteEvent(3.0, 9, 36, 127, 0, 0.25f);
  written->createPitchWheelEvent(4.0, 9, 0x00, 0x40);

  platform::ScopedConsoleCapture capture;
  // The second save, over the existing file, must also succeed.
  ASSERT_TRUE(written->saveToFile(url));
  ASSERT_TRUE(written->saveToFile(url)) << "an existing file is replaced";

  auto loaded = MIDISequence16::make();
  ASSERT_TRUE(loaded->loadFromFile(url));
  // One track per channel found (0 and 9), then the track for meta and system events.
  EXPECT_EQ(loaded->getNumberOfTracks(), 3);
  EXPECT_EQ(describe(loaded->getTrackEvents(0)), describe(written->getTrackEvents(0)));
  // The channel-9 events written to track 9 come back on loaded track 1; each side holds three
  // events, for example a controller, a note and a pitch wheel.
  EXPECT_EQ(describe(loaded->getTrackEvents(1)), describe(written->getTrackEvents(9)));
  EXPECT_EQ(describe(loaded->getTrackEvents(0)).size(), 3u);
  EXPECT_EQ(describe(loaded->getTrackEvents(1)).size(), 3u);
  // Loading replaces the platform tracks, but the tree keeps its 16 tracks until the reading walk
  // runs.
  EXPECT_EQ(loaded->getSequenceNode()->getTrackCount(), 16) << "the tree waits for the reading walk";
  EXPECT_TRUE(drainedLines(capture).empty());
}

TEST_F(MIDISequenceStorageTest, LoadingAMissingFileFallsBackToSixteenEmptyTracks) {
  auto sequence = MIDISequence16::make();
  sequence->createNoteEvent(0.0, 1, 60, 100, 0, 1.0f);
  const platform::Url missing = platform::Url::fileURL(testsupport::makeTempFolder("missing") + "/none.mid");

  platform::ScopedConsoleCapture capture;
  // A failed load returns false and leaves 16 empty tracks, so the earlier note on track 1 is gone
  // from both the platform sequence and the tree.
  EXPECT_FALSE(sequence->loadFromFile(missing));
  EXPECT_EQ(sequence->getNumberOfTracks(), 16);
  ASSERT_EQ(sequence->getSequenceNode()->getTrackCount(), 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(sequence->isEmpty(sequence->getTrack(i)));
    EXPECT_EQ(sequence->getSequenceNode()->getTrack(static_cast<uint16_t>(i))->getEventCount(), 0);
  }
  const auto lines = drainedLines(capture);
  // Four lines: the error with its status, the status number, the status description, and a
  // general line.
  ASSERT_EQ(lines.size(), 4u);
  const platform::OSStatus status = platform::fnfErr;
  EXPECT_EQ(lines[0], "MIDISequence::Fehler: " + std::to_string(status) + ". \nDie MIDI Datei konnte nicht geladen werden.");
  EXPECT_EQ(lines[1], "Fehler: " + std::to_string(status));
  EXPECT_EQ(lines[2], platform::osStatusDescription(status));
  EXPECT_EQ(lines[3], "Etwas ist fehlgeschlagen.");
}

TEST_F(MIDISequenceStorageTest, SavingIntoAMissingFolderReportsFailureAndItsReason) {
  auto sequence = MIDISequence16::make();
  platform::ScopedConsoleCapture capture;
  const platform::Url url = platform::Url::fileURL(testsupport::makeTempFolder("save") + "/no/such/folder/x.mid");
  EXPECT_FALSE(sequence->saveToFile(url));
  const auto lines = drainedLines(capture);
  ASSERT_EQ(lines.size(), 5u);
  const platform::OSStatus status = platform::dirNFErr;
  // The status is appended after the text.
  EXPECT_EQ(lines[0], "MIDISequence::Fehler: Die MIDI Datei konnte nicht gespeichert werden. : " + std::to_string(status));
  EXPECT_EQ(lines[2], platform::osStatusDescription(status));
  // The system's reason, in one line after the status texts.
  EXPECT_EQ(lines[4], "MIDISequence::Fehler: " + url.path() + ": No such file or directory");

  capture.clear();
  // With an empty platform sequence, saving fails, and the last line reports that the sequence
  // could not be set up.
  sequence->setMusicSequence(platform::MusicSequence{});
  EXPECT_FALSE(sequence->saveToFile(url));
  EXPECT_EQ(drainedLines(capture).back(), "MIDISequence::Fehler: MusicSequence konnte nicht initialisiert werden.");
}

}  // namespace
