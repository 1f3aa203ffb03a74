/*
 * Checks how MIDISequence turns its event-node tree and its platform tempo track into render
 * records and platform render events. The helpers build a sequence with a chosen number of tree
 * tracks and an empty tempo track, append nodes straight into the tree and write raw tempo events
 * into the platform tempo track. Each test then calls nodesToAUMIDIEvent, getTempoEvents or
 * nodesToPlatformRenderEvents and compares sample times, byte arrays, ids and console lines. Every
 * call uses 48000 samples per second, so one beat at 120 bpm comes out as 24000 samples. The last
 * test saves a sequence to a file, reloads it and compares the channel messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Common/MIDIConstants.hpp"
#include "MIDISequences/events/EventNodes.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "platform/music/MusicFaultInjection.hpp"
#include "platform/music/MusicSequence.hpp"
#include "support/TestSupport.hpp"

using platform::AUMIDIEvent;

namespace {

using Bytes = std::vector<uint8_t>;
using Records = std::vector<std::shared_ptr<AUMIDIEventEx>>;

/// A sequence whose node tree has `trackCount` tracks and whose tempo track is empty.
std::shared_ptr<MIDISequence> makeSequence(uint16_t trackCount = 1) {
  // Creating the sequence logs; silencing it keeps later captures to what each test causes.
  platform::ScopedConsoleSilence quiet;
  auto sequence = MIDISequence::make();
  sequence->create(trackCount);
  testsupport::drainMainQueue();
  return sequence;
}

void addNode(MIDISequence& sequence, std::size_t track, std::shared_ptr<EventNode> node) {
  // Appends directly to the tree track's event list without going through the writers, so no
  // platform event exists for the node.
  sequence.sequenceNode->tracks.at(track)->events.push_back(std::move(node));
}

void addTempo(MIDISequence& sequence, double at, double bpm) {
  const platform::ExtendedTempoEvent tempo{bpm};
  // Writes a raw extended tempo event into the platform tempo track; a failed ASSERT here ends
  // only this helper, not the calling test.
  ASSERT_EQ(platform::MusicTrackNewEventForTesting(sequence.getTempoTrack(), at,
                                                   platform::kMusicEventType_ExtendedTempo, &tempo, sizeof tempo),
            platform::noErr);
}

std::shared_ptr<MidiNoteEvent> note(double position, float duration, uint8_t channel, uint8_t number) {
  // Every note gets 100 and 0 as its two velocities, which is where the 100 and 0 in the expected
  // note-on and note-off bytes come from.
  return std::make_shared<MidiNoteEvent>(position, duration, channel, number, 100, 0);
}

std::vector<int64_t> timesOf(const Records& records) {
  std::vector<int64_t> times;
  for (const auto& r : records) times.push_back(r->event().eventSampleTime);
  return times;
}

}  // namespace

TEST(RenderEventConversion, WithoutNodeTreeNothingIsMadeOrLogged) {
  auto sequence = makeSequence();
  addTempo(*sequence, 0, 120);
  // Without the tree all three conversions return empty and log nothing, even though a tempo event
  // is present.
  sequence->sequenceNode = nullptr;
  platform::ScopedConsoleCapture console;
  EXPECT_TRUE(sequence->nodesToAUMIDIEvent(48000, 0).empty());
  EXPECT_TRUE(sequence->nodesToPlatformRenderEvents(48000).empty());
  sequence->nodesToPhraseEvents();
  testsupport::drainMainQueue();
  EXPECT_TRUE(console.lines().empty());
}

TEST(RenderEventConversion, TempoRecords) {
  struct Case {
    double bpm;
    Bytes bytes;
  } cases[] = {
      {120, {0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
      {100, {0xFD, 0x51, 0x64, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}},
      {300, {0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x03, 0x0D, 0x40}},
      {254.9, {0xFD, 0x51, 0xFE, 0xFF, 0x51, 0x03, 0x03, 0x97, 0x7A}},
      {255, {0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x03, 0x97, 0x1E}},
      // Outside the tempos a file can state: the default 500000 µs, or the slowest one.
      {0, {0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
      {std::nan(""), {0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
      {std::numeric_limits<double>::infinity(), {0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
      {-60, {0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
      {1, {0xFD, 0x51, 0x01, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}},
  };
  // A fresh sequence per case; currentTempo is set to 90 before the walk, and every case expects
  // 120 afterwards whatever bpm the track held.
  for (const auto& c : cases) {
    auto sequence = makeSequence();
    addTempo(*sequence, 0, c.bpm);
    sequence->currentTempo = 90;
    platform::ScopedConsoleCapture console;
    Records records = sequence->getTempoEvents(sequence->getTempoTrack(), 48000);
    testsupport::drainMainQueue();
    ASSERT_EQ(records.size(), 1u) << c.bpm;
    EXPECT_EQ(records[0]->array(), c.bytes) << c.bpm;
    EXPECT_EQ(sequence->currentTempo, 120);
    // The header fields are checked only for the 120 case: type 9, time 0, cable 0, id 1000000,
    // duration 120, beats 0, meta 0x7F and one info line.
    if (c.bpm == 120) {
      const AUMIDIEvent header = records[0]->event();
      EXPECT_EQ(header.eventType, 9);
      EXPECT_EQ(header.eventSampleTime, 0);
      EXPECT_EQ(header.cable, 0);
      EXPECT_EQ(records[0]->id, 1000000);
      EXPECT_EQ(records[0]->duration, 120.0);
      EXPECT_EQ(records[0]->beats, 0.0);
      EXPECT_EQ(records[0]->meta, 0x7F);
      EXPECT_EQ(console.lines(), std::vector<std::string>{"MIDISequence::Info: Extended Tempo Event: 120.0, Position = 0.0"});
    }
  }
}

TEST(RenderEventConversion, TempoTrackWalk) {
  auto sequence = makeSequence();
  addTempo(*sequence, 0, 120);
  addTempo(*sequence, 4, 100);
  // A time signature meta event sits between the tempos at beat 2; it is warned about once and
  // makes no record.
  const platform::MIDIMetaEvent timeSignature{0x58, 0, 0, 0, 0, {0}};
  {
    platform::ScopedConsoleSilence quiet;
    platform::MusicTrackNewMetaEvent(sequence->getTempoTrack(), 2, &timeSignature);
  }
  platform::ScopedConsoleCapture console;
  Records records = sequence->getTempoEvents(sequence->getTempoTrack(), 48000);
  testsupport::drainMainQueue();
  ASSERT_EQ(records.size(), 2u);
  // The second tempo is at beat 4: 4 × 24000 = 96000 samples, and its id follows the first,
  // 1000001.
  EXPECT_EQ(records[1]->event().eventSampleTime, 96000);
  EXPECT_EQ(records[1]->id, 1000001);
  EXPECT_EQ(console.count("MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type 5 gefunden."), 1u);

  // A failed read of one event passes over that event only.
  console.clear();
  {
    // The first GetEventInfo call fails, so the event at 0 is skipped; the remaining record keeps
    // time 96000 but takes id 1000000, so ids count records made, not events visited.
    platform::ScopedMusicFault fault("MusicEventIteratorGetEventInfo", 1, -10852);
    records = sequence->getTempoEvents(sequence->getTempoTrack(), 48000);
  }
  testsupport::drainMainQueue();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->event().eventSampleTime, 96000);
  EXPECT_EQ(records[0]->id, 1000000);
  EXPECT_TRUE(console.contains("Zum Event konnten keine Timestamp Informationen abgerufen werden."));
}

TEST(RenderEventConversion, EmptyTempoTrackStillConvertsTheNodes) {
  auto sequence = makeSequence();
  addNode(*sequence, 0, note(0, 1, 0, 60));
  platform::ScopedConsoleCapture console;
  Records records = sequence->nodesToAUMIDIEvent(48000, 0);
  testsupport::drainMainQueue();
  // A note-on and a note-off record still come out, although the empty tempo track gives only a
  // warning and no tempo record.
  EXPECT_EQ(records.size(), 2u);
  EXPECT_EQ(console.count("MIDISequence::Warnung: Die Spur enthält keine Daten."), 1u);
}

TEST(RenderEventConversion, ChannelMessages) {
  auto sequence = makeSequence(2);
  addTempo(*sequence, 0, 120);
  // Positions are in beats; at 120 bpm and 48000 samples per second beat 1.0 becomes 24000, the
  // end of this 0.5-beat note 36000, beat 2.0 48000 and beat 3.0 72000.
  addNode(*sequence, 0, note(1.0, 0.5f, 2, 60));
  addNode(*sequence, 0, note(2.0, 1000.1f, 0, 61));
  // 0.00001 beats is 0.24 samples and lands at 0, just after the tempo record at the same time.
  addNode(*sequence, 0, std::make_shared<MidiProgramChangeEvent>(0.00001, 1, 5));
  addNode(*sequence, 1, std::make_shared<MidiChannelPressureEvent>(3.0, 1, 70));
  addNode(*sequence, 1, std::make_shared<MidiControllerEvent>(3.0, 1, 7, 100));
  auto bend = std::make_shared<PitchBend>();
  bend->msb = 0x12;
  bend->lsb = 0x34;
  addNode(*sequence, 1, std::make_shared<MidiPitchBendEvent>(3.0, 1, bend));
  addNode(*sequence, 1, std::make_shared<MidiPolyPressureEvent>(3.0, 1, 60, 9));

  // The last argument, 3, becomes the cable of each record made from a node; the tempo record
  // keeps cable 0.
  Records records = sequence->nodesToAUMIDIEvent(48000, 3);
  testsupport::drainMainQueue();
  std::vector<std::pair<int64_t, Bytes>> got;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // After sorting, ids run from 0 in output order, so the tempo record here is 0 rather than the
    // 1000000 seen from getTempoEvents alone.
    EXPECT_EQ(records[i]->id, static_cast<int64_t>(i));
    got.emplace_back(records[i]->event().eventSampleTime, records[i]->array());
  }
  // Sorted by time; equal times keep tempo records first, then tracks and nodes in order.
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, Bytes>>{
                     {0, {0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
                     {0, {0xC1, 5}},
                     {24000, {0x92, 60, 100}},
                     {36000, {0x82, 60, 0}},
                     {48000, {0x90, 61, 100}},
                     {72000, {0xD1, 70}},
                     {72000, {0xB1, 7, 100}},
                     {72000, {0xE1, 0x12, 0x34}},
                     {72000, {0xA1, 60, 9}},
                     {48000 + 24002400, {0x80, 61, 0}},  // single-precision note length
                 }));
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(records[0]->event().cable, 0);  // tempo record
  const auto& on = records[2];
  // The note-on carries its start beat and note length; the note-off carries the end beat, 1.5,
  // and duration 0.
  EXPECT_EQ(on->beats, 1.0);
  EXPECT_EQ(on->duration, 0.5);
  EXPECT_EQ(on->event().cable, 3);
  EXPECT_EQ(on->event().eventType, 8);
  const auto& off = records[3];
  EXPECT_EQ(off->beats, 1.5);
  EXPECT_EQ(off->duration, 0.0);
  EXPECT_EQ(off->event().cable, 3);
  EXPECT_EQ(records[1]->beats, 0.00001);
}

TEST(RenderEventConversion, PayloadAndOtherNodes) {
  auto sequence = makeSequence();
  // Five nodes go in and three records come out in time order; the empty meta node and the user
  // event are each logged as errors, and one node is logged as invalid by status.
  addNode(*sequence, 0, std::make_shared<MetaTrackNameEvent>(2.0, "Bass"));
  addNode(*sequence, 0, std::make_shared<MetaEvent>());  // no data
  auto sysex = std::make_shared<SystemExclusiveEvent>();
  sysex->position = 0.5;
  sysex->setData(6, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  addNode(*sequence, 0, sysex);
  auto user = std::make_shared<UserEvent>();
  user->setData(2, {0x00, 0x01});
  addNode(*sequence, 0, user);
  addNode(*sequence, 0, std::make_shared<SystemStartEvent>(1.0));

  platform::ScopedConsoleCapture console;
  Records records = sequence->nodesToAUMIDIEvent(48000, 0);
  testsupport::drainMainQueue();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]->array(), Bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  EXPECT_EQ(records[0]->event().eventType, 9);
  // The sysex at 0.5 beats lands at 12000 samples with its six bytes passed through unchanged.
  EXPECT_EQ(records[0]->event().eventSampleTime, 12000);
  EXPECT_EQ(records[1]->array(), Bytes({0, 0, 0}));
  EXPECT_EQ(records[1]->event().eventSampleTime, 24000);
  EXPECT_EQ(records[1]->beats, 0.0);
  EXPECT_EQ(records[2]->array(), Bytes({0xFD, 0x03, 0x00, 0x42, 0x61, 0x73, 0x73}));
  EXPECT_EQ(records[2]->event().eventType, 9);
  EXPECT_EQ(records[2]->event().eventSampleTime, 48000);
  EXPECT_EQ(records[2]->meta, 3);
  // The track name at beat 2 lands at 48000 samples with meta 3 and beats 2.0.
  EXPECT_EQ(records[2]->beats, 2.0);

  EXPECT_EQ(console.count("error: data count of meta is zero."), 1u);
  EXPECT_EQ(console.count(" S Y S E X : length = 6 : ()"), 1u);
  EXPECT_EQ(console.count(" U S E R E V E N T : length = 2 : ()"), 1u);
  EXPECT_EQ(console.count("error: data of user event is 0."), 1u);
  EXPECT_EQ(console.count("INVALID EVENT (status): MIDI_Ideas.AUMIDIEventEx"), 1u);
  // The trace line follows the node's own dump lines.
  const auto lines = console.lines();
  const auto trace = std::find(lines.begin(), lines.end(), " S Y S E X : length = 6 : ()");
  EXPECT_NE(trace, lines.begin());
}

TEST(RenderEventConversion, EqualTimesKeepTheirOrderAndBadValuesAreContained) {
  auto sequence = makeSequence(2);
  addNode(*sequence, 1, note(1.0, 1.0f, 1, 50));
  addNode(*sequence, 0, note(0.0, 1.0f, 0, 60));
  addNode(*sequence, 0, note(1.0, 1.0f, 0, 60));
  // A note on channel 16 is dropped with one log line and makes no record.
  auto outOfRange = note(0.0, 1.0f, 16, 60);
  addNode(*sequence, 0, outOfRange);
  // A NaN position puts the note-on at sample 0 and an infinite duration puts the note-off at the
  // largest int64 time.
  addNode(*sequence, 0, note(std::nan(""), std::numeric_limits<float>::infinity(), 0, 70));

  platform::ScopedConsoleCapture console;
  // Records are made track by track and node by node, note-on then note-off, then sorted stably by
  // time: at 24000 the off of the first track-0 note comes before the on of the second, then track
  // 1's on.
  Records records = sequence->nodesToAUMIDIEvent(48000, 0);
  testsupport::drainMainQueue();
  ASSERT_EQ(records.size(), 8u);
  std::vector<Bytes> order;
  for (const auto& r : records) order.push_back(r->array());
  EXPECT_EQ(order, (std::vector<Bytes>{{0x90, 60, 100},
                                       {0x90, 70, 100},
                                       {0x80, 60, 0},
                                       {0x90, 60, 100},
                                       {0x91, 50, 100},
                                       {0x80, 60, 0},
                                       {0x81, 50, 0},
                                       {0x80, 70, 0}}));
  EXPECT_EQ(timesOf(records),
            (std::vector<int64_t>{0, 0, 24000, 24000, 24000, 48000, 48000, std::numeric_limits<int64_t>::max()}));
  EXPECT_EQ(console.count("error: channel 16 of event is out of range."), 1u);
}

TEST(RenderEventConversion, PlatformEvents) {
  auto sequence = makeSequence(2);
  // Tempo 100 is stored, yet beat 1.0 still maps to 24000 samples and 0.5 to 12000, and no tempo
  // walk is logged, so this conversion does not read the tempo track.
  addTempo(*sequence, 0, 100);
  addNode(*sequence, 0, note(1.0, 0.5f, 2, 60));
  addNode(*sequence, 0, note(2.0, 1000.1f, 0, 61));
  addNode(*sequence, 0, std::make_shared<MidiProgramChangeEvent>(0.5, 1, 5));
  addNode(*sequence, 0, std::make_shared<MetaSetTempoEvent>(0.0, 0x07, 0xA1, 0x20));
  addNode(*sequence, 0, std::make_shared<MetaKeySignatureEvent>(0.0, 0, 0));
  auto sysex = std::make_shared<SystemExclusiveEvent>();
  sysex->position = 1.0;
  sysex->setData(6, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  addNode(*sequence, 1, sysex);
  addNode(*sequence, 1, std::make_shared<SystemStartEvent>(1.0));

  platform::ScopedConsoleCapture console;
  std::vector<AUMIDIEvent> events = sequence->nodesToPlatformRenderEvents(48000);
  testsupport::drainMainQueue();
  struct Want {
    int64_t time;
    uint8_t type;
    Bytes bytes;
  } want[] = {
      {0, 8, {0xFD, 0x51, 0x00}},        {12000, 8, {0xC1, 5, 0}},      {24000, 8, {0x92, 60, 100}},
      {24000, 9, {0xF0, 0, 0}},          {36000, 8, {0x82, 60, 0}},     {48000, 8, {0x90, 61, 100}},
      {48000 + 24002400, 8, {0x80, 61, 0}},
  };
  // Seven events result: on and off for both notes, the program change, one event at time 0 and
  // the sysex at 24000; the other nodes give none, and each event is three bytes, cable 0,
  // unlinked.
  ASSERT_EQ(events.size(), std::size(want));
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].eventSampleTime, want[i].time) << i;
    EXPECT_EQ(events[i].eventType, want[i].type) << i;
    EXPECT_EQ(Bytes(events[i].data, events[i].data + 3), want[i].bytes) << i;
    EXPECT_EQ(events[i].length, 3);
    EXPECT_EQ(events[i].cable, 0);
    EXPECT_EQ(events[i].next, nullptr);
  }
  EXPECT_EQ(console.count("stop"), 1u);
  // The sysex event is logged as invalid by type, quoting the event's own description.
  EXPECT_EQ(console.count("INVALID EVENT (type): " + platform::describe(events[3])), 1u);
  EXPECT_FALSE(console.contains("Extended Tempo Event"));
}

TEST(RenderEventConversion, NodeTreeWithoutPlatformSequenceGivesNoTempoRecords) {
  auto sequence = makeSequence();
  // The handle is taken before the platform sequence is replaced, so getTempoEvents can still be
  // given it.
  const platform::MusicTrack tempoTrack = sequence->getTempoTrack();
  addNode(*sequence, 0, note(0, 1, 0, 60));
  {
    platform::ScopedConsoleSilence quiet;
    sequence->setMusicSequence(platform::MusicSequence{});
    testsupport::drainMainQueue();
  }
  platform::ScopedConsoleCapture console;
  // The tree still converts to note-on and note-off without a log line, while the tempo walk
  // returns nothing and logs the single error.
  EXPECT_EQ(sequence->nodesToAUMIDIEvent(48000, 0).size(), 2u);
  EXPECT_TRUE(sequence->getTempoEvents(tempoTrack, 48000).empty());
  testsupport::drainMainQueue();
  EXPECT_EQ(console.lines(), std::vector<std::string>{"MIDISequence::Fehler: Die Sequenz ist undefiniert."});
}

TEST(RenderEventConversion, SavedAndReloadedIdeaGivesTheSameDisplayEvents) {
  const std::string path = testsupport::makeTempFolder("render") + "/idea.mid";
  std::vector<std::pair<int64_t, Bytes>> written, reloaded;
  {
    platform::ScopedConsoleSilence quiet;
    auto idea = MIDISequence16::make();
    // Channels 1 and 2 go to different tracks; at equal times track 1's records come first, so at
    // 36000 the controller precedes the channel 2 note-off.
    idea->createProgramChangeEvent(0.0, 1, 33);
    idea->createNoteEvent(1.0, 2, 60, 100, 0, 0.5f);
    idea->createControllerEvent(1.5, 1, 7, 90);
    idea->createNoteEvent(2.0, 1, 40, 80, 0, 1.0f);
    ASSERT_TRUE(idea->saveToFile(platform::Url::fileURL(path)));
    for (const auto& r : idea->nodesToAUMIDIEvent(48000, 0)) written.emplace_back(r->event().eventSampleTime, r->array());

    auto opened = MIDISequence16::make();
    ASSERT_TRUE(opened->loadFromFile(platform::Url::fileURL(path)));
    // Loading fills the platform sequence; musicSequenceToSequenceNode then builds the tree that
    // nodesToAUMIDIEvent reads.
    opened->musicSequenceToSequenceNode();
    for (const auto& r : opened->nodesToAUMIDIEvent(48000, 0)) reloaded.emplace_back(r->event().eventSampleTime, r->array());
    testsupport::drainMainQueue();
  }
  const std::vector<std::pair<int64_t, Bytes>> expected = {
      {0, {0xC1, 33}}, {24000, {0x92, 60, 100}}, {36000, {0xB1, 7, 90}}, {36000, {0x82, 60, 0}},  // track 1 first
      {48000, {0x91, 40, 80}}, {72000, {0x81, 40, 0}}};
  EXPECT_EQ(written, expected);
  // Reading may add meta events (end of track and the like); the channel messages are the same.
  std::vector<std::pair<int64_t, Bytes>> channelMessages;
  for (const auto& [time, bytes] : reloaded) {
    // Status bytes from 0x80 up to 0xEF are channel messages; anything else added by reading the
    // file is left out.
    if (!bytes.empty() && bytes[0] >= 0x80 && bytes[0] < 0xF0) channelMessages.emplace_back(time, bytes);
  }
  EXPECT_EQ(channelMessages, expected);
}
