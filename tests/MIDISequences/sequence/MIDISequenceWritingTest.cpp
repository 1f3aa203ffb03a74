// The channel writers and the tempo operations of MIDISequence, checked against what the
// platform tracks hold afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "platform/core/Console.hpp"
#include "platform/music/MusicFaultInjection.hpp"
#include "platform/music/MusicStatus.hpp"
#include "platform/music/MusicTestHelpers.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::MusicTrack;
using TimedMIDIEvent = MIDISequence16::TimedMIDIEvent;

// Drains the main queue before reading the capture, so console lines posted to it during the test
// are included; every log assertion below reads through here.
std::vector<std::string> drainedLines(const platform::ScopedConsoleCapture& capture) {
  testsupport::drainMainQueue();
  return capture.lines();
}

// One platform event flattened for comparison: bytes is filled only for channel messages and tempo
// only for extended tempo events, so other types keep an empty vector and 0.
struct Event {
  double time;
  platform::MusicEventType type;
  std::vector<uint8_t> bytes;  ///< channel message: status, data1, data2, reserved
  double tempo = 0;
};

/// Every event of a platform track as the iterator reports it.
std::vector<Event> eventsOf(MusicTrack track) {
  std::vector<Event> events;
  for (const musictest::Event& stored : musictest::events(track)) {
    Event event{stored.time, stored.type, {}};
    if (stored.type == platform::kMusicEventType_MIDIChannelMessage) {
      // Only the first four record bytes are kept, which matches the four expected bytes in each
      // case of the first test.
      event.bytes.assign(stored.record.begin(), stored.record.begin() + 4);
    } else if (stored.type == platform::kMusicEventType_ExtendedTempo) {
      event.tempo = stored.as<platform::ExtendedTempoEvent>().bpm;
    }
    events.push_back(event);
  }
  return events;
}

class MIDISequenceWritingTest : public ::testing::Test {
 protected:
  // Drops work queued by earlier tests, so their log lines cannot reach this test's capture.
  void SetUp() override { platform::MainQueue::discardPending(); }
  void TearDown() override { testsupport::drainMainQueue(); }
  // A fresh 16-track sequence per test; the tests pass a channel as the track index, so channel n
  // is looked up on track n.
  std::shared_ptr<MIDISequence16> sequence = MIDISequence16::make();
};

TEST_F(MIDISequenceWritingTest, ChannelMessagesCarryStatusPlusChannelAndTheirDataBytes) {
  struct Case {
    const char* name;
    void (*write)(MIDISequence&);
    uint8_t channel;
    std::vector<uint8_t> bytes;
  };
  // Each case writes to its own channel (1, 9, 14, 0, 8), so one sequence serves all five and each
  // checked track holds exactly one event.
  const Case cases[] = {
      {"controller", [](MIDISequence& s) { s.createControllerEvent(1.0, 1, 7, 100); }, 1, {0xB1, 0x07, 0x64, 0x00}},
      {"program", [](MIDISequence& s) { s.createProgramChangeEvent(1.0, 9, 0); }, 9, {0xC9, 0x00, 0x00, 0x00}},
      {"channel pressure", [](MIDISequence& s) { s.createAfterTouchEvent(1.0, 14, 64); }, 14, {0xDE, 0x40, 0x00, 0x00}},
      {"poly pressure", [](MIDISequence& s) { s.createPolyphonicPressureEvent(1.0, 0, 60, 30); }, 0,
       {0xA0, 0x3C, 0x1E, 0x00}},
      {"pitch wheel, msb first", [](MIDISequence& s) { s.createPitchWheelEvent(1.0, 8, 0x00, 0x40); }, 8,
       {0xE8, 0x00, 0x40, 0x00}},
  };
  platform::ScopedConsoleCapture capture;
  for (const Case& c : cases) {
    c.write(*sequence);
    const auto events = eventsOf(sequence->getTrack(c.channel));
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].type, platform::kMusicEventType_MIDIChannelMessage) << c.name;
    EXPECT_EQ(events[0].time, 1.0) << c.name;
    EXPECT_EQ(events[0].bytes, c.bytes) << c.name;
    // The node tree is checked beside the platform track: each write also files one node under its
    // channel's tree track, keeping that channel and a non-negative uid.
    const auto tree = sequence->getSequenceNode()->getTrack(c.channel)->eventChildren();
    ASSERT_EQ(tree.size(), 1u) << c.name;
    EXPECT_EQ(tree[0]->channel, c.channel) << c.name;
    EXPECT_EQ(tree[0]->uid >= 0, true) << c.name;
  }
  // Five successful writes produce no console output at all.
  EXPECT_TRUE(drainedLines(capture).empty());
}

TEST_F(MIDISequenceWritingTest, NoteGoesOutAsOneEventAndCountsWithItsStart) {
  sequence->createNoteEvent(1.5, 2, 60, 100, 0, 0.5f);
  const auto listing = sequence->getTrackEvents(2);
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0].eventType, platform::kMusicEventType_MIDINoteMessage);
  EXPECT_EQ(listing[0].eventTimeStamp, 1.5);
  const auto& note = std::get<platform::MIDINoteMessage>(*listing[0].event);
  EXPECT_EQ(note.channel, 2);
  EXPECT_EQ(note.note, 60);
  EXPECT_EQ(note.velocity, 100);
  EXPECT_EQ(note.releaseVelocity, 0);
  EXPECT_EQ(note.duration, 0.5f);
  // The song length follows the note's start, 1.5, not its end at 2.0.
  EXPECT_EQ(sequence->getLength(), 1.5);

  // The tree holds the note as a MidiNoteEvent whose position, number and duration match the call.
  auto node = std::dynamic_pointer_cast<MidiNoteEvent>(sequence->getSequenceNode()->getTrack(2)->eventChildren().at(0));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->position, 1.5);
  EXPECT_EQ(node->number, 60);
  EXPECT_EQ(node->duration, 0.5f);
}

TEST_F(MIDISequenceWritingTest, ChannelBeyondTheTracksIsFiledButNotWritten) {
  platform::ScopedConsoleCapture capture;
  sequence->createControllerEvent(2.0, 16, 7, 100);
  // A 16-track sequence has no track for channel 16, yet the node is still filed under the last
  // tree track, 15, keeping 16 in its channel field.
  const auto tree = sequence->getSequenceNode()->getTrack(15)->eventChildren();
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0]->channel, 16);
  // No platform track receives the event and the song length stays 0, while the last log line
  // reports the undefined track.
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(eventsOf(sequence->getTrack(i)).empty());
  EXPECT_EQ(sequence->getLength(), 0.0);
  const auto lines = drainedLines(capture);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "MIDISequence::Die Spur ist undefiniert.");
}

TEST_F(MIDISequenceWritingTest, ChannelAbove15IsRefusedAlsoWhereATrackExists) {
  auto wide = MIDISequence::make();
  // Twenty tracks exist here, so tracks 16 and 17 are real; both writes are still refused because
  // the channel is above 15, and each logs one error line.
  wide->create(20);
  platform::ScopedConsoleCapture capture;
  wide->createNoteEvent(1.0, 17, 60, 100, 0, 1.0f);
  wide->createProgramChangeEvent(1.0, 16, 3);
  EXPECT_TRUE(eventsOf(wide->getTrack(17)).empty());
  EXPECT_TRUE(eventsOf(wide->getTrack(16)).empty());
  EXPECT_EQ(wide->getLength(), 0.0);
  EXPECT_EQ(drainedLines(capture), (std::vector<std::string>{"MIDISequence::Fehler: Die Spur ist undefiniert.",
                                                             "MIDISequence::Fehler: Die Spur ist undefiniert."}));
}

TEST_F(MIDISequenceWritingTest, RefusedWriteLogsStatusAndChannelAndPostsNothing) {
  struct Recorder : SequenceFoundDelegate {
    int calls = 0;
    void foundNoteEvent(const std::shared_ptr<MidiNoteEvent>&) override { ++calls; }
    void foundControllerEvent(const std::shared_ptr<MidiControllerEvent>&) override { ++calls; }
  };
  auto recorder = std::make_shared<Recorder>();
  sequence->setDelegate(recorder);
  const platform::OSStatus refused = platform::kAudioToolboxErr_InvalidEventType;
  platform::ScopedConsoleCapture capture;
  {
    // The fault makes the first call of the named platform function return the refused status; it
    // ends with the block, so each write meets exactly one failure.
    platform::ScopedMusicFault fault("MusicTrackNewMIDINoteEvent", 1, refused);
    sequence->createNoteEvent(4.0, 3, 60, 100, 0, 1.0f);
  }
  {
    platform::ScopedMusicFault fault("MusicTrackNewMIDIChannelEvent", 1, refused);
    sequence->createControllerEvent(4.0, 3, 1, 2);
  }
  // Each refused write logs four lines: a message with status and channel, the bare status, the
  // platform description of that status, and one more text line.
  const std::vector<std::string> expected = {
      "MIDISequence::Fehler: -10853. \nEs konnte keine neue Note für Kanal 3 erzeugt werden.",
      "Fehler: -10853",
      platform::osStatusDescription(refused),
      "Ungültiger Event Typ.",
      "MIDISequence::Fehler: -10853. \nEs konnte kein CONTROLLER Eventfür Kanal 3 erzeugt werden.",
      "Fehler: -10853",
      platform::osStatusDescription(refused),
      "Ungültiger Event Typ.",
  };
  EXPECT_EQ(drainedLines(capture), expected);
  // Refused events never reach the delegate and leave the length at 0, yet both nodes stay in the
  // tree under track 3.
  EXPECT_EQ(recorder->calls, 0);
  EXPECT_EQ(sequence->getLength(), 0.0);
  EXPECT_EQ(sequence->getSequenceNode()->getTrack(3)->getEventCount(), 2) << "the nodes stay in the tree";
}

// --- tempo and song length ------------------------------------------------------------------

TEST_F(MIDISequenceWritingTest, SongLengthOnlyGrows) {
  // Trace: 4.0 sets 4; 2.5 is smaller and ignored; 8.0 sets 8; the repeated 8.0 changes nothing;
  // NaN fails every comparison and is ignored, leaving 8.
  for (double length : {4.0, 2.5, 8.0, 8.0, std::nan("")}) sequence->ensureSongLength(length);
  EXPECT_EQ(sequence->getLength(), 8.0);
}

TEST_F(MIDISequenceWritingTest, SetTempoReplacesEveryTempoEvent) {
  platform::ScopedConsoleCapture capture;
  // Without a position, setTempo first clears all tempo events (the track is empty here, hence the
  // second warning), then writes one event at 0 and sets currentTempo.
  sequence->setTempo(90.0);
  EXPECT_EQ(sequence->getTempo(), 90.0);
  auto tempoEvents = eventsOf(sequence->getTempoTrack());
  ASSERT_EQ(tempoEvents.size(), 1u);
  EXPECT_EQ(tempoEvents[0].time, 0.0);
  EXPECT_EQ(tempoEvents[0].tempo, 90.0);
  EXPECT_EQ(drainedLines(capture), (std::vector<std::string>{
                                       "MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.",
                                       "MIDISequence::Warnung: Die Spur enthält keine Daten.",
                                       "Das Tempo der Sequenz wurde auf 90.0 gesetzt.",
                                   }));

  capture.clear();
  // With a position, the new tempo is added beside the existing one and currentTempo stays at 90.
  sequence->setTempo(140.0, 16.0);
  EXPECT_EQ(sequence->getTempo(), 90.0) << "a tempo added at a position leaves currentTempo";
  // A later call without a position deletes both events, 90 at 0 and 140 at 16, logging each, so a
  // single event at 95.5 remains.
  sequence->setTempo(95.5);
  tempoEvents = eventsOf(sequence->getTempoTrack());
  ASSERT_EQ(tempoEvents.size(), 1u);
  EXPECT_EQ(tempoEvents[0].tempo, 95.5);
  EXPECT_EQ(drainedLines(capture), (std::vector<std::string>{
                                       "MIDISequence::Info: Ein neues Tempo '140.0' wurde in die Tempo Spur eingefügt.",
                                       "MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.",
                                       "MIDISequence::Info: Lösche Extended Tempo Message: 90.0, Position = 0.0",
                                       "MIDISequence::Info: Lösche Extended Tempo Message: 140.0, Position = 16.0",
                                       "Das Tempo der Sequenz wurde auf 95.5 gesetzt.",
                                   }));
}

TEST_F(MIDISequenceWritingTest, RemoveTempoEventsKeepsOtherEvents) {
  // Tempo events are written straight into an ordinary track, showing removeTempoEvents acts on
  // whatever track it is handed.
  MusicTrack track = sequence->getTrack(4);
  ASSERT_EQ(platform::MusicTrackNewExtendedTempoEvent(track, 0.0, 100.0), platform::noErr);
  ASSERT_EQ(platform::MusicTrackNewExtendedTempoEvent(track, 0.0, 110.0), platform::noErr);
  // A time signature meta event: type 0x58, 4 data bytes (little-endian length).
  alignas(platform::MIDIMetaEvent) const uint8_t timeSignature[16] = {0x58, 0, 0, 0, 4, 0, 0, 0, 4, 2, 24, 8};
  // The array is aligned as MIDIMetaEvent so the cast pointer is properly aligned; the twelve
  // listed bytes are followed by zeros up to sixteen.
  ASSERT_EQ(platform::MusicTrackNewMetaEvent(track, 1.0, reinterpret_cast<const platform::MIDIMetaEvent*>(timeSignature)),
            platform::noErr);
  ASSERT_EQ(platform::MusicTrackNewExtendedTempoEvent(track, 8.0, 120.0), platform::noErr);
  // currentTempo starts at 77 so the check below shows it ends at the last tempo removed, 120.
  sequence->currentTempo = 77.0;

  platform::ScopedConsoleCapture capture;
  // Events are visited in time order: both tempos at 0, the meta event at 1 (warned about as type
  // 5 and kept), then the tempo at 8.
  sequence->removeTempoEvents(track);
  const auto left = eventsOf(track);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].type, platform::kMusicEventType_Meta);
  EXPECT_EQ(sequence->getTempo(), 120.0);
  EXPECT_EQ(drainedLines(capture), (std::vector<std::string>{
                                       "MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.",
                                       "MIDISequence::Info: Lösche Extended Tempo Message: 100.0, Position = 0.0",
                                       "MIDISequence::Info: Lösche Extended Tempo Message: 110.0, Position = 0.0",
                                       "MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type 5 gefunden.",
                                       "MIDISequence::Info: Lösche Extended Tempo Message: 120.0, Position = 8.0",
                                   }));
}

TEST_F(MIDISequenceWritingTest, TempoOperationsWithoutPlatformSequenceOnlyLog) {
  // An empty MusicSequence leaves no platform sequence; draining here keeps the messages of this
  // swap out of the capture.
  sequence->setMusicSequence(platform::MusicSequence{});
  testsupport::drainMainQueue();
  platform::ScopedConsoleCapture capture;
  // Each of the three calls logs one error and changes nothing: no tempo track exists afterwards
  // and the tempo reads 120.
  sequence->setTempo(90.0);
  sequence->setTempo(90.0, 4.0);
  sequence->removeTempoEvents(MusicTrack{});
  EXPECT_FALSE(sequence->getTempoTrack());
  EXPECT_EQ(sequence->getTempo(), 120.0);
  EXPECT_EQ(drainedLines(capture), (std::vector<std::string>{
                                       "MIDISequence::Fehler: Die Sequenz ist undefiniert. Tempo kann nicht gesetzt werden.",
                                       "MIDISequence::Fehler: Die Sequenz ist undefiniert.",
                                       "MIDISequence::Fehler: Die Sequenz ist undefiniert.",
                                   }));
}

}  // namespace
