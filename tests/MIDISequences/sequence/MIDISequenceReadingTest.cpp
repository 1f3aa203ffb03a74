// Reading a platform sequence into the node tree: the walk, the node of every event kind, its
// tree track, the delegate reports, the payload copies, the failure paths, and a round trip
// through a Standard MIDI File.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "MIDISequences/NodeDescription.hpp"
#include "MIDISequences/RecordingDelegate.hpp"
#include "MIDISequences/TrackEventFixtures.hpp"
#include "MIDISequences/sequence/EveryKindTree.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"
#include "platform/music/MusicFaultInjection.hpp"
#include "platform/music/MusicTestHelpers.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::MusicTrack;
using sequencetest::RecordingDelegate;
using namespace sequencetest::tracks;
using sequencetest::describe;

const char* const kNullEvent = "MIDISequence::Fehler: Es wurde ein NULL Pointer als Event übergeben!";

// --- the fixture -------------------------------------------------------------------------------------

class SequenceReadingTest : public ::testing::Test {
 protected:
  // Discarding pending main-queue work first keeps lines queued by an earlier test out of this
  // test's capture; each test then starts with 16 platform tracks and the recording delegate
  // attached.
  void SetUp() override {
    platform::MainQueue::discardPending();
    sequence = MIDISequence::make();
    sequence->create(16);
    sequence->setDelegate(delegate);
  }
  // Clearing injected faults and draining the queue after every test means a fault or a queued
  // line from one test cannot leak into the next.
  void TearDown() override {
    platform::clearMusicFaults();
    testsupport::drainMainQueue();
  }

  // The track is looked up in the sequence's current platform sequence on each call, so it still
  // resolves correctly after a test calls create() again.
  MusicTrack track(int index) {
    return musictest::track(sequence->getMusicSequence(), static_cast<uint32_t>(index));
  }
  MusicTrack tempoTrack() { return musictest::tempoTrack(sequence->getMusicSequence()); }

  /// Walks the sequence and prints what it logged.
  void read() {
    // The walk's console lines are only seen once the main queue has run, so read drains it at
    // once; tests can check the capture directly after calling read.
    sequence->musicSequenceToSequenceNode();
    testsupport::drainMainQueue();
  }

  // The tree track is dereferenced without a check, so the index must exist in the tree built by
  // create().
  std::vector<std::shared_ptr<EventNode>> treeTrack(uint16_t index) {
    return sequence->sequenceNode->getTrack(index)->eventChildren();
  }

  // As the first member, it captures from construction on, which includes SetUp's create; tests
  // clear it when only the walk's own lines should count.
  platform::ScopedConsoleCapture capture;
  // Records each callback in order: names() gives the callback names, and calls[i].event gives the
  // node that was passed.
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<MIDISequence> sequence;
};

TEST_F(SequenceReadingTest, WithoutAPlatformSequenceNothingChanges) {
  sequence->createControllerEvent(5.0, 3, 7, 1);
  sequence->patches[3] = 9;
  // Installing an empty platform sequence makes the walk fail at once with a single error line and
  // change nothing else.
  sequence->setMusicSequence(platform::MusicSequence{});
  testsupport::drainMainQueue();
  // Clearing here leaves only the walk's output in the capture and the delegate.
  capture.clear();
  delegate->calls.clear();

  read();
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"MIDISequence::Fehler: Die Sequenz ist undefiniert."});
  // The controller made at 5.0 on channel 3 is still on tree track 3, along with the length and
  // patch, so a failed walk does not reset the tree.
  EXPECT_EQ(treeTrack(3).size(), 1u);
  EXPECT_EQ(sequence->getLength(), 5.0);
  EXPECT_EQ(sequence->patches[3], 9);
  EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(SequenceReadingTest, EmptySequenceResetsTheDerivedState) {
  sequence->createProgramChangeEvent(4.0, 2, 7);
  sequence->create(0);  // a platform sequence without tracks; the tree keeps one track
  // A node is put straight into tree track 0 to show that the walk empties the tree even when
  // there are no platform tracks to read.
  sequence->sequenceNode->getTrack(0)->addEvent(std::make_shared<MidiControllerEvent>());
  sequence->patches[2] = 7;
  sequence->channelAssignments.push_back(std::make_shared<MIDISequence::ChannelAssignment>());
  testsupport::drainMainQueue();
  delegate->calls.clear();

  // With zero platform tracks, the walk still empties the assignments, zeroes all 16 patches and
  // the length, and clears tree track 0, without calling the delegate.
  read();
  EXPECT_TRUE(sequence->channelAssignments.empty());
  EXPECT_EQ(sequence->patches, std::vector<uint8_t>(16, 0));
  EXPECT_EQ(sequence->getLength(), 0.0);
  EXPECT_TRUE(treeTrack(0).empty());
  EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(SequenceReadingTest, TracksBeyondTheMaximumAreWalkedWithAWarningEach) {
  // Eighteen tracks are two more than the maximum of 16, so tracks 16 and 17 each log the warning.
  sequence->create(18);
  addChannelMessage(track(17), 1.0, 0xB1, 7, 1);
  capture.clear();

  read();
  // Count 2 is 18 minus 16, one warning per extra track; the controller on track 17 is still
  // reported, but channelAssignments stays at 16 entries indexed 0 to 15.
  EXPECT_EQ(capture.count("MIDISequence::Warnung: Die Anzahl der Spuren (18) in der Sequenz ist größer als das "
                          "Maximum: 16."),
            2u);
  EXPECT_EQ(delegate->names(), std::vector<std::string>{"foundControllerEvent"});
  EXPECT_EQ(sequence->channelAssignments.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(sequence->channelAssignments[static_cast<std::size_t>(i)]->index, i);
}

TEST_F(SequenceReadingTest, SongLengthIsTheLatestStartTime) {
  addChannelMessage(track(0), 0.0, 0xB0, 7, 1);
  addChannelMessage(track(1), 2.5, 0xB1, 7, 1);
  // The note starts at 3.0 and lasts 2.0; the length is 3.0, not 5.0, because only start times
  // count.
  addNote(track(2), 3.0, 2, 60, 2.0f);
  read();
  EXPECT_EQ(sequence->getLength(), 3.0);  // the note's end does not count

  sequence->create(16);
  // A tempo event at 8.0 in the tempo track raises the length to 8.0, so events in the tempo track
  // count towards it too.
  ASSERT_EQ(platform::MusicTrackNewExtendedTempoEvent(tempoTrack(), 8.0, 90.0), platform::noErr);
  addChannelMessage(track(0), 0.0, 0xB0, 7, 1);
  read();
  EXPECT_EQ(sequence->getLength(), 8.0);

  sequence->create(16);
  // A single event at 0.0 gives a length of 0.0.
  addChannelMessage(track(0), 0.0, 0xB0, 7, 1);
  read();
  EXPECT_EQ(sequence->getLength(), 0.0);
}

TEST_F(SequenceReadingTest, TempoTrackComesFirstAndFillsTheTreesTempoTrack) {
  addNote(track(0), 0.0, 0, 60, 1.0f);
  ASSERT_EQ(platform::MusicTrackNewExtendedTempoEvent(tempoTrack(), 4.0, 90.0), platform::noErr);
  // currentTempo is set before the walk and checked after it, which shows that tempo nodes found
  // by the walk leave it untouched.
  sequence->currentTempo = 133.0;
  read();
  // The tempo event at 4.0 is reported before the note at 0.0, because the tempo track is walked
  // before the regular tracks.
  ASSERT_EQ(delegate->names(), (std::vector<std::string>{"foundTempoEvent", "foundNoteEvent"}));
  const auto tempoNodes = sequence->sequenceNode->getTempoTrack()->eventChildren();
  ASSERT_EQ(tempoNodes.size(), 1u);
  auto tempo = std::dynamic_pointer_cast<TempoEvent>(tempoNodes[0]);
  ASSERT_TRUE(tempo);
  EXPECT_EQ(tempo, delegate->calls[0].event);
  EXPECT_EQ(tempo->value, 90.0);
  EXPECT_EQ(tempo->position, 4.0);
  // Tempo nodes carry channel 255 rather than a real channel.
  EXPECT_EQ(tempo->channel, 255);
  EXPECT_EQ(sequence->currentTempo, 133.0);
  EXPECT_EQ(sequence->channelAssignments.size(), 16u);  // none for the tempo track
}

TEST_F(SequenceReadingTest, UnknownEventTypesBecomeUnknownNodesOnTrackZero) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // Event types 2 and 11, given raw bytes, map to no known kind; both become UnknownEvent nodes on
  // tree track 0, even though they sit on platform track 5.
  ASSERT_EQ(platform::MusicTrackNewEventForTesting(track(5), 1.0, 2, bytes, 4), platform::noErr);
  ASSERT_EQ(platform::MusicTrackNewEventForTesting(track(5), 2.0, 11, bytes, 4), platform::noErr);
  read();
  EXPECT_EQ(delegate->names(), (std::vector<std::string>{"foundUnknownEvent", "foundUnknownEvent"}));
  const auto nodes = treeTrack(0);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(typeid(*nodes[0]), typeid(UnknownEvent));
  EXPECT_EQ(nodes[0]->position, 1.0);
  EXPECT_EQ(nodes[1]->position, 2.0);
  // Unknown events leave track 5's assignment at channel 0.
  EXPECT_EQ(sequence->channelAssignments[5]->channel, 0);
}

TEST_F(SequenceReadingTest, NotesGoToTheTreeTrackOfTheirChannel) {
  // The note on platform track 2 with channel 9 lands on tree track 9; the trailing 64 comes back
  // as releaseVelocity, and velocity 100 appears without being passed.
  addNote(track(2), 1.5, 9, 36, 0.25f, 64);
  read();
  const auto nodes = treeTrack(9);
  ASSERT_EQ(nodes.size(), 1u);
  auto note = std::dynamic_pointer_cast<MidiNoteEvent>(nodes[0]);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->channel, 9);
  EXPECT_EQ(note->number, 36);
  EXPECT_EQ(note->velocity, 100);
  EXPECT_EQ(note->releaseVelocity, 64);
  EXPECT_EQ(note->duration, 0.25f);
  EXPECT_EQ(note->statusMask, 0x90);
  EXPECT_EQ(note->position, 1.5);
  // Reading the note sets track 2's assignment to the note's channel, 9.
  EXPECT_EQ(sequence->channelAssignments[2]->channel, 9);
  EXPECT_EQ(delegate->names(), std::vector<std::string>{"foundNoteEvent"});
}

TEST_F(SequenceReadingTest, ChannelMessagesBecomeTheNodesOfTheirStatus) {
  // Each case sends one message on track 7; callback is the single expected delegate call,
  // treeTrack the tree track the node lands on, and check an optional test of the node's fields.
  struct Case {
    uint8_t status, data1, data2;
    const char* callback;  ///< nullptr: no node
    uint16_t treeTrack;
    std::function<void(const EventNode&)> check;
  };
  // For statuses 0xA0 to 0xEF, the low nibble is the channel and picks the tree track, for example
  // 0xB3 goes to channel 3 and tree track 3; system statuses land on tree track 0; 0xF0 sent as a
  // channel message yields no node; 0x92 sent this way becomes UnknownEvent.
  const std::vector<Case> cases = {
      {0xB3, 7, 100, "foundControllerEvent", 3,
       [](const EventNode& n) {
         const auto& c = dynamic_cast<const MidiControllerEvent&>(n);
         EXPECT_EQ(c.channel, 3);
         EXPECT_EQ(c.number, 7);
         EXPECT_EQ(c.value, 100);
       }},
      {0xA4, 60, 30, "foundPolyPressureEvent", 4,
       [](const EventNode& n) { EXPECT_EQ(dynamic_cast<const MidiPolyPressureEvent&>(n).value, 30); }},
      {0xC5, 24, 0, "foundProgramChangeEvent", 5,
       [](const EventNode& n) { EXPECT_EQ(dynamic_cast<const MidiProgramChangeEvent&>(n).value, 24); }},
      {0xD6, 50, 0, "foundChannelPressureEvent", 6,
       [](const EventNode& n) { EXPECT_EQ(dynamic_cast<const MidiChannelPressureEvent&>(n).value, 50); }},
      {0xE1, 0x00, 0x40, "foundPitchBendEvent", 1,
       [](const EventNode& n) {
         // The message's first data byte becomes msb and the second becomes lsb: 0x00 and 0x40
         // read back as msb 0x00 and lsb 0x40.
         const auto& bend = *dynamic_cast<const MidiPitchBendEvent&>(n).bend;
         EXPECT_EQ(bend.msb, 0x00);
         EXPECT_EQ(bend.lsb, 0x40);
       }},
      {0xF1, 0x21, 0, "foundSystemTimeCodeEvent", 0,
       [](const EventNode& n) { EXPECT_EQ(dynamic_cast<const SystemTimeCodeEvent&>(n).value, 0x21); }},
      {0xF2, 0x10, 0x20, "foundSystemSongPositionPointerEvent", 0,
       [](const EventNode& n) {
         const auto& spp = dynamic_cast<const SystemSongPositionPointerEvent&>(n);
         EXPECT_EQ(spp.msb, 0x10);
         EXPECT_EQ(spp.lsb, 0x20);
       }},
      {0xF3, 3, 0, "foundSystemSongSelectEvent", 0,
       [](const EventNode& n) { EXPECT_EQ(dynamic_cast<const SystemSongSelectEvent&>(n).value, 3); }},
      {0xF6, 0, 0, "foundSystemTuneRequestEvent", 0, nullptr},
      {0xF8, 0, 0, "foundSystemClockEvent", 0, [](const EventNode& n) { EXPECT_EQ(n.channel, 0); }},
      {0xFA, 0, 0, "foundSystemStartEvent", 0, nullptr},
      {0xFB, 0, 0, "foundSystemContinueEvent", 0, nullptr},
      {0xFC, 0, 0, "foundSystemStopEvent", 0, nullptr},
      {0xFE, 0, 0, "foundSystemActiveSensingEvent", 0, nullptr},
      {0xFF, 0, 0, "foundSystemResetEvent", 0, nullptr},
      {0xF0, 0, 0, nullptr, 0, nullptr},
      {0x92, 60, 100, "foundUnknownEvent", 0,
       [](const EventNode& n) {
         EXPECT_EQ(typeid(n), typeid(UnknownEvent));
         EXPECT_EQ(n.statusMask, 0);
         EXPECT_EQ(n.channel, 0);
       }},
  };
  for (const Case& c : cases) {
    // Tracing the status in hex names the failing case in the test output.
    SCOPED_TRACE(platform::formatHex0x2X(c.status));
    // A fresh platform sequence and a cleared delegate for each case keep one case's event out of
    // the next case's walk.
    sequence->create(16);
    delegate->calls.clear();
    addChannelMessage(track(7), 2.0, c.status, c.data1, c.data2);
    read();
    if (c.callback == nullptr) {
      EXPECT_TRUE(delegate->calls.empty());
      // A message that makes no node must leave every tree track empty, not merely track 0.
      for (const auto& trackNode : sequence->sequenceNode->children()) EXPECT_EQ(trackNode->getEventCount(), 0);
      continue;
    }
    ASSERT_EQ(delegate->names(), std::vector<std::string>{c.callback});
    const auto nodes = treeTrack(c.treeTrack);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0], delegate->calls[0].event);
    EXPECT_EQ(nodes[0]->position, 2.0);
    if (c.check) c.check(*nodes[0]);
    // Only channel-voice messages set the walked track's channel.
    const bool voice = c.status >= 0xA0 && c.status < 0xF0;
    // For example, 0xE1 sets track 7 to channel 1, while 0x92 lies below 0xA0 and leaves channel
    // 0.
    EXPECT_EQ(sequence->channelAssignments[7]->channel, voice ? (c.status & 0x0F) : 0);
  }
}

TEST_F(SequenceReadingTest, ProgramChangesFillThePatches) {
  // Patches are indexed by channel, not by track: channel 5 gets 24 and then 30, and the later
  // change wins; track 1's 0xC9 sets channel 9 to 1.
  addChannelMessage(track(0), 0.0, 0xC5, 24);
  addChannelMessage(track(0), 1.0, 0xC5, 30);
  addChannelMessage(track(1), 0.0, 0xC9, 1);
  read();
  std::vector<uint8_t> expected(16, 0);
  expected[5] = 30;
  expected[9] = 1;
  EXPECT_EQ(sequence->patches, expected);
  EXPECT_EQ(sequence->getPatchForChannel(5), 30);
}

TEST_F(SequenceReadingTest, MetaEventsByType) {
  struct Case {
    uint8_t type;
    const char* callback;
    // trackBound marks kinds whose node goes to the tree track of platform track 3; the other
    // kinds go to tree track 0.
    bool trackBound;
  };
  const std::vector<Case> cases = {
      {0x00, "foundMetaSequenceNumberEvent", false}, {0x01, "foundMetaTextEvent", false},
      {0x02, "foundMetaCopyrightEvent", false},      {0x03, "foundMetaTrackNameEvent", true},
      {0x04, "foundMetaInstrumentNameEvent", true},  {0x05, "foundMetaLyricsEvent", false},
      {0x06, "foundMetaMarkerEvent", false},         {0x07, "foundMetaCuePointEvent", false},
      {0x08, "foundMetaProgramNameEvent", true},     {0x09, "foundMetaDeviceNameEvent", true},
      {0x20, "foundMetaChannelPrefixEvent", true},   {0x21, "foundMetaMidiPortEvent", false},
      {0x2F, "foundMetaEndOfTrackEvent", true},      {0x51, "foundMetaSetTempoEvent", false},
      {0x54, "foundMetaSMTPOffsetEvent", false},     {0x58, "foundMetaTimeSignatureEvent", false},
      {0x59, "foundMetaKeySignatureEvent", false},   {0x7F, "foundMetaSequencerSpecificEvent", false},
      {0x4B, "foundMetaUnknownEvent", false},
  };
  const std::vector<uint8_t> payload = {0x07, 0xA1, 0x20};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callback);
    sequence->create(16);
    delegate->calls.clear();
    capture.clear();
    // End-of-track is given an empty payload; every other type carries the same three bytes.
    addMeta(track(3), 1.0, c.type, c.type == 0x2F ? std::vector<uint8_t>{} : payload);
    read();
    ASSERT_EQ(delegate->names(), std::vector<std::string>{c.callback});
    const auto nodes = treeTrack(c.trackBound ? 3 : 0);
    ASSERT_EQ(nodes.size(), 1u);
    auto meta = std::dynamic_pointer_cast<MetaEvent>(nodes[0]);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta, delegate->calls[0].event);
    // The unknown type 0x4B is stored with type 0xFF, while its payload is kept.
    EXPECT_EQ(meta->type, c.type == 0x4B ? 0xFF : c.type);
    EXPECT_EQ(meta->position, 1.0);
    EXPECT_EQ(meta->data, c.type == 0x2F ? std::vector<uint8_t>{} : payload);
    EXPECT_EQ(meta->length, meta->data.size());
    // Only the unknown type logs the warning.
    EXPECT_EQ(capture.count("MIDISequence::Warnung: Unbekanntes Meta Event erhalten."), c.type == 0x4B ? 1u : 0u);
    EXPECT_TRUE(sequence->sequenceNode->getTempoTrack()->eventChildren().empty());  // a set-tempo meta stays meta
  }
}

TEST_F(SequenceReadingTest, TrackBoundMetaInTheTempoTrackGoesToTrackZero) {
  // A track-bound meta in the tempo track has no regular track index, so it goes to tree track 0,
  // with a warning that the index was set to the minimum 0; it is reported first because the tempo
  // track is walked first.
  addMeta(tempoTrack(), 0.0, 0x03, {'T'});
  addChannelMessage(track(0), 1.0, 0xB0, 7, 1);
  read();
  EXPECT_EQ(delegate->names(), (std::vector<std::string>{"foundMetaTrackNameEvent", "foundControllerEvent"}));
  EXPECT_TRUE(std::dynamic_pointer_cast<MetaTrackNameEvent>(treeTrack(0).at(0)));
  EXPECT_EQ(capture.count("Warnung: Der Spur Index wurde auf das Minimum (0) gesetzt. "), 1u);
}

TEST_F(SequenceReadingTest, PayloadsKeepTheStatedLengthAndAtMostAKilobyte) {
  // 1500 bytes is more than the 1024-byte limit: length keeps the stated 1500, but only 1024 bytes
  // are copied into data.
  const std::vector<uint8_t> big(1500, 0x41);
  addMeta(track(0), 0.0, 0x01, big);
  addRawData(track(0), 1.0, platform::kMusicEventType_MIDIRawData, big);
  addRawData(track(0), 2.0, platform::kMusicEventType_User, big);
  // Exactly 1024 bytes is kept in full, and an empty user record gives length 0 with no data.
  addRawData(track(0), 3.0, platform::kMusicEventType_MIDIRawData, std::vector<uint8_t>(1024, 0x42));
  addRawData(track(0), 4.0, platform::kMusicEventType_User, {});
  // A record that states more than it delivers gives only the bytes delivered.
  addMetaStating(track(0), 5.0, 0x06, 100, {'a', 'b', 'c'});
  read();
  EXPECT_EQ(delegate->names(), (std::vector<std::string>{"foundMetaTextEvent", "foundSysExEvent", "foundUserEvent",
                                                         "foundSysExEvent", "foundUserEvent", "foundMetaMarkerEvent"}));
  const auto nodes = treeTrack(0);
  ASSERT_EQ(nodes.size(), 6u);
  // Pairs of length and data size for each node, in position order, for example the marker that
  // states 100 bytes but delivers 3.
  const std::vector<std::pair<uint32_t, std::size_t>> lengthAndData = {{1500, 1024}, {1500, 1024}, {1500, 1024},
                                                                       {1024, 1024}, {0, 0},       {100, 3}};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Every payload node, meta and sysex included, casts to UserEvent.
    auto payload = std::dynamic_pointer_cast<UserEvent>(nodes[i]);
    ASSERT_TRUE(payload) << i;
    EXPECT_EQ(payload->length, lengthAndData[i].first) << i;
    EXPECT_EQ(payload->data.size(), lengthAndData[i].second) << i;
  }
  EXPECT_EQ(std::dynamic_pointer_cast<UserEvent>(nodes[5])->data, (std::vector<uint8_t>{'a', 'b', 'c'}));
  auto sysex = std::dynamic_pointer_cast<SystemExclusiveEvent>(nodes[1]);
  ASSERT_TRUE(sysex);
  // The sysex node carries status 0xF0 and channel 0.
  EXPECT_EQ(sysex->statusMask, 0xF0);
  EXPECT_EQ(sysex->channel, 0);
}

TEST_F(SequenceReadingTest, DiagnosticLinesAreBuiltWhenASinkListens) {
  addNote(track(2), 1.5, 9, 36, 0.25f);
  addRawData(track(0), 2.0, platform::kMusicEventType_MIDIRawData, {0x41, 0x42});
  std::vector<std::string> lines;
  // setDiagnosticSink returns the sink it replaces, which is put back after the read so that later
  // tests get the earlier sink.
  const auto previous = platform::setDiagnosticSink([&](std::string_view line) { lines.emplace_back(line); });
  read();
  platform::setDiagnosticSink(previous);
  // Each of these lines must appear exactly once; the duration and positions print as 0.25, 1.5
  // and 2.0, and the raw bytes print as hex, each followed by a space.
  for (const std::string line : {"Diagnose: Anzahl der Spuren: 16", "Diagnose: Spur 2",
                                 "Diagnose: MIDI Note Message: 36, Channel = 9, Velocity = 100, Länge = 0.25, "
                                 "Position = 1.5",
                                 "Diagnose: MIDI RawData/SysEx: Länge = 2, Position = 2.0", " - hex: 41 42 "}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  }
  // Every track walked reports its properties.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Diagnose: Zeitversatz: 0.0"), 16);
  auto sysex = std::dynamic_pointer_cast<SystemExclusiveEvent>(treeTrack(0).at(0));
  ASSERT_TRUE(sysex);
  EXPECT_EQ(sysex->data, (std::vector<uint8_t>{0x41, 0x42}));
}

TEST_F(SequenceReadingTest, EventsWithoutARecordAreSkipped) {
  for (platform::MusicEventType type : {platform::kMusicEventType_Meta, platform::kMusicEventType_MIDIRawData,
                                        platform::kMusicEventType_MIDINoteMessage, platform::kMusicEventType_User,
                                        platform::kMusicEventType_MIDIChannelMessage,
                                        platform::kMusicEventType_ExtendedTempo, platform::kMusicEventType_Parameter,
                                        platform::kMusicEventType_AUPreset}) {
    // Every kind is added with a null record and a stated length of 16; none of them produces a
    // node, and the controller after them is still read.
    ASSERT_EQ(platform::MusicTrackNewEventForTesting(track(0), 1.0, type, nullptr, 16), platform::noErr);
  }
  addChannelMessage(track(0), 2.0, 0xB0, 7, 1);
  read();
  EXPECT_EQ(delegate->names(), std::vector<std::string>{"foundControllerEvent"});
  EXPECT_EQ(treeTrack(0).size(), 1u);
  // The extended tempo event without a record adds nothing to the tempo track.
  EXPECT_TRUE(sequence->sequenceNode->getTempoTrack()->eventChildren().empty());
  // The raw-data kind logs its own sysex line; the other seven kinds share the null-event line.
  EXPECT_EQ(capture.count("MIDISequence::Error: Sysex event pointer is nil."), 1u);
  EXPECT_EQ(capture.count(kNullEvent), 7u);
}

TEST_F(SequenceReadingTest, ParameterAndPresetEventsCarryOnlyTheirPosition) {
  const platform::ParameterEvent parameter{7, 0, 0, 0.5f};
  // Parameter and preset events land on tree track 0, even though they sit on platform track 4.
  ASSERT_EQ(platform::MusicTrackNewParameterEvent(track(4), 1.0, &parameter), platform::noErr);
  const platform::AUPresetEvent preset{0, 0, nullptr};
  ASSERT_EQ(platform::MusicTrackNewAUPresetEvent(track(4), 2.0, &preset), platform::noErr);
  const platform::ExtendedNoteOnEvent extended{1, 0, 1.0f, 0, nullptr};
  // The extended note produces no callback and no node.
  ASSERT_EQ(platform::MusicTrackNewExtendedNoteEvent(track(4), 3.0, &extended), platform::noErr);
  read();
  EXPECT_EQ(delegate->names(), (std::vector<std::string>{"foundParameterEvent", "foundAUPresetEvent"}));
  const auto nodes = treeTrack(0);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(typeid(*nodes[0]), typeid(AParameterEvent));
  EXPECT_EQ(nodes[0]->position, 1.0);
  EXPECT_EQ(typeid(*nodes[1]), typeid(AAUPresetEvent));
  EXPECT_EQ(sequence->getLength(), 3.0);  // the extended note counts for the length only
}

TEST_F(SequenceReadingTest, AnEventThatCannotBeReadIsSkipped) {
  addChannelMessage(track(0), 1.0, 0xB0, 7, 1);
  addChannelMessage(track(0), 2.0, 0xB0, 7, 2);
  // Only the first GetEventInfo call fails, with paramErr, so the event at 1.0 is dropped and the
  // event at 2.0 is read normally.
  platform::ScopedMusicFault fault("MusicEventIteratorGetEventInfo", 1, platform::paramErr);
  read();
  // No phantom node from stale or preset values: only the second event arrives.
  ASSERT_EQ(delegate->names(), std::vector<std::string>{"foundControllerEvent"});
  EXPECT_EQ(delegate->calls[0].event->position, 2.0);
  EXPECT_EQ(treeTrack(0).size(), 1u);
  // paramErr shows in the line as -50, followed by the reason.
  EXPECT_EQ(capture.count("MIDISequence::Fehler: -50. \nZum Event konnten keine Informationen abgerufen werden."), 1u);
}

TEST_F(SequenceReadingTest, AFailedMoveOrNextQuestionEndsTheTracksWalk) {
  // Each case fails the first call of the named iterator operation; track 0's walk then stops
  // after its first event, leaving 1 of its 3 nodes, while track 1 is still walked.
  struct Case {
    const char* operation;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"MusicEventIteratorNextEvent",
       "MIDISequence::Warnung: -50. \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?)."},
      {"MusicEventIteratorHasNextEvent",
       "MIDISequence::Warnung: -50. \nDas Folge Event konnte nicht ermittelt werden."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    sequence->create(16);
    delegate->calls.clear();
    capture.clear();
    // Three events on track 0 and one on track 1 separate a walk that ends one track from one that
    // ends the whole read.
    for (double time : {0.0, 1.0, 2.0}) addChannelMessage(track(0), time, 0xB0, 7, 1);
    addChannelMessage(track(1), 0.0, 0xB1, 7, 1);
    {
      // The tempo track is empty: the first move belongs to track 0's first event.
      platform::ScopedMusicFault fault(c.operation, 1, platform::paramErr);
      read();
    }
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"foundControllerEvent", "foundControllerEvent"}));
    EXPECT_EQ(treeTrack(0).size(), 1u);
    EXPECT_EQ(treeTrack(1).size(), 1u);  // the next track is walked
    EXPECT_EQ(capture.count(c.line), 1u);
  }
}

TEST_F(SequenceReadingTest, IsEmptyTellsTracksWithoutEvents) {
  // A track with no events is empty; adding one event makes it non-empty.
  EXPECT_TRUE(sequence->isEmpty(track(0)));
  addChannelMessage(track(0), 0.0, 0xB0, 7, 1);
  EXPECT_FALSE(sequence->isEmpty(track(0)));
  // A default track also counts as empty and logs an error, which is counted only after draining
  // the queue.
  EXPECT_TRUE(sequence->isEmpty(MusicTrack{}));
  testsupport::drainMainQueue();
  EXPECT_EQ(capture.count("MIDISequence::Fehler: Die Spur ist undefiniert."), 1u);
}

// --- round trip --------------------------------------------------------------------------------------

std::multiset<std::string> describeTree(const SequenceNode& tree) {
  // A multiset makes the comparison independent of order while still counting duplicates; tempo
  // nodes are described with track -1, and regular nodes with their index in the tree.
  std::multiset<std::string> out;
  for (const auto& node : tree.getTempoTrack()->eventChildren()) out.insert(describe(*node, -1));
  int index = 0;
  for (const auto& trackNode : tree.children()) {
    for (const auto& node : trackNode->eventChildren()) out.insert(describe(*node, index));
    ++index;
  }
  return out;
}

TEST_F(SequenceReadingTest, RoundTripThroughAFileKeepsEveryKindTheConversionWrites) {
  std::shared_ptr<SequenceNode> tree = sequence->sequenceNode;
  auto add = [&](uint16_t track, const std::shared_ptr<EventNode>& node) { tree->getTrack(track)->addEvent(node); };
  tree->getTempoTrack()->addEvent(std::make_shared<TempoEvent>());
  // The tempo node is given the value 100 so that it differs from the 120 that the set-tempo meta
  // below comes back as.
  std::dynamic_pointer_cast<TempoEvent>(tree->getTempoTrack()->eventChildren()[0])->value = 100.0;
  sequencetest::addEveryKindWritten(*tree);
  add(9, std::make_shared<MidiNoteEvent>(0.5, 0.25f, 9, 36, 90, 0));
  // The snapshot is taken before the extras below are added, since those do not come back as
  // themselves.
  const std::multiset<std::string> written = describeTree(*tree);

  // Kinds that do not come back as themselves: a set-tempo meta becomes a tempo event, the end
  // of a track is the end of its chunk, and a meta image comes back as the node of its type.
  add(0, std::make_shared<MetaSetTempoEvent>(4.0, 0x07, 0xA1, 0x20));
  add(0, std::make_shared<MetaEndOfTrackEvent>(16.0));
  auto image = std::make_shared<MetaEvent>();
  // The image's data holds a marker header followed by 'B', which is 66, so it comes back as "meta
  // 6 [66] @0.0".
  image->type = META_MARKER;
  image->data = {0xFF, 0x06, 0x01, 'B'};
  image->length = 4;
  add(0, image);
  // The end of track adds no entry, because it comes back only as the end of its chunk.
  std::multiset<std::string> expected = written;
  expected.insert("tempo 120.0 @4.0");
  expected.insert("meta 6 [66] @0.0");

  // The tree is written into the platform sequence first; the file is then built in memory from
  // that sequence.
  sequence->sequenceNodeToMusicSequence();
  std::vector<uint8_t> file;
  ASSERT_EQ(platform::MusicSequenceFileCreateData(sequence->getMusicSequence(), platform::kMusicSequenceFile_MIDIType,
                                                  platform::kMusicSequenceFileFlags_EraseFile, 0, &file),
            platform::noErr);

  std::shared_ptr<MIDISequence> reread = MIDISequence::make();
  reread->create(16);
  platform::MusicSequence loaded;
  ASSERT_EQ(platform::NewMusicSequence(&loaded), platform::noErr);
  ASSERT_EQ(platform::MusicSequenceFileLoadData(loaded, file, platform::kMusicSequenceFile_AnyType,
                                                platform::kMusicSequenceLoadSMF_ChannelsToTracks),
            platform::noErr);
  // The loaded sequence replaces the one that create made before the walk reads it.
  reread->setMusicSequence(loaded);
  reread->musicSequenceToSequenceNode();

  // Track-bound meta kinds land on the tree track of the loaded track that holds them; their
  // values are compared, their track is not.
  EXPECT_EQ(describeTree(*reread->sequenceNode), expected);
}

}  // namespace
