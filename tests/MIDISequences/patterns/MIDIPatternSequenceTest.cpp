// MIDIPatternSequence: sections, patterns and their rendering into platform tracks, checked
// against what the tracks and the written file hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MIDISequences/patterns/MIDIPatternSequence.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/music/MusicFaultInjection.hpp"
#include "platform/music/MusicStatus.hpp"
#include "platform/music/MusicTestHelpers.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::MusicTrack;

/// One event of a platform track: its time, type and bytes (meta: the meta type, then the
/// payload; note: channel, key, velocity; channel message: status, data 1, data 2; raw data:
/// its bytes).
struct Event {
  double time = 0;
  platform::MusicEventType type = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& event) {
  out << "{" << event.time << ", type " << event.type << ", [";
  for (uint8_t byte : event.bytes) out << int(byte) << " ";
  return out << "]}";
}

std::vector<Event> eventsOf(MusicTrack track) {
  std::vector<Event> events;
  for (const musictest::Event& stored : musictest::events(track)) {
    Event event{stored.time, stored.type, {}};
    if (stored.type == platform::kMusicEventType_Meta) {
      const auto meta = stored.as<platform::MIDIMetaEvent>();
      const std::vector<uint8_t> payload = stored.payload();
      event.bytes.push_back(meta.metaEventType);
      // The payload is cut to the shorter of the declared dataLength and the bytes actually
      // stored, so a length larger than the payload can't read past its end. For example,
      // dataLength 2 with 4 stored bytes copies 2.
      event.bytes.insert(event.bytes.end(), payload.begin(),
                         payload.begin() + std::min<std::ptrdiff_t>(meta.dataLength, std::ssize(payload)));
    } else if (stored.type == platform::kMusicEventType_MIDINoteMessage ||
               stored.type == platform::kMusicEventType_MIDIChannelMessage) {
      // Only the first three record bytes are compared. For notes these are channel, key and
      // velocity; for channel messages they are status, data 1 and data 2. Any further fields,
      // such as a note's duration, are ignored.
      event.bytes.assign(stored.record.begin(), stored.record.begin() + 3);
    } else if (stored.type == platform::kMusicEventType_MIDIRawData) {
      const std::vector<uint8_t> payload = stored.payload();
      const std::ptrdiff_t length = stored.as<platform::MIDIRawData>().length;
      // The raw data is clipped the same way as the meta payload, to the shorter of the declared
      // length and the stored payload.
      event.bytes.assign(payload.begin(), payload.begin() + std::min(length, std::ssize(payload)));
    }
    // Events of any other type are still kept, with their time and type and empty bytes, so a
    // stray event still changes the comparison.
    events.push_back(event);
  }
  return events;
}

// The payload is taken by value so that putting the type byte at its front leaves the caller's
// vector untouched.
Event meta(uint8_t type, std::vector<uint8_t> payload, double time = 0.0) {
  payload.insert(payload.begin(), type);
  return {time, platform::kMusicEventType_Meta, payload};
}
/// The pair that heads a rendered pattern's track (section number as the node writes it).
Event prefix(uint8_t channel) { return meta(0x20, {channel}); }
// The section number is split big-endian into two bytes. For example, section 258 gives {1, 2}.
Event sequenceNumber(uint16_t section) { return meta(0x00, {uint8_t(section >> 8), uint8_t(section & 0xFF)}); }
Event newPatternName() { return meta(0x03, {'N', 'e', 'w', ' ', 'P', 'a', 't', 't', 'e', 'r', 'n'}); }

// Records the argument of each callback in call order, so tests can compare the whole history of
// section creations and deletions.
class RecordingPatternDelegate : public PatternSequenceDelegate {
 public:
  std::vector<uint16_t> created;
  std::vector<uint16_t> deleted;
  void onSectionCreated(uint16_t count) override { created.push_back(count); }
  void onSectionDeleted(uint16_t index) override { deleted.push_back(index); }
};

class MIDIPatternSequenceTest : public ::testing::Test {
 protected:
  // Pending main-queue work from an earlier test is thrown away, so its messages can't reach this
  // test's console captures. TearDown then runs whatever this test queued.
  void SetUp() override { platform::MainQueue::discardPending(); }
  void TearDown() override { testsupport::drainMainQueue(); }

  // The first test shows that a fresh sequence already holds section 0, with its channel 0 pattern
  // rendered into one track.
  std::shared_ptr<MIDIPatternSequence> sequence = MIDIPatternSequence::make();
  std::shared_ptr<RecordingPatternDelegate> delegate = std::make_shared<RecordingPatternDelegate>();

  // Uses at(), so a missing section or channel throws instead of reading out of range.
  std::shared_ptr<PatternNode> slot(uint16_t section, uint8_t channel) {
    return sequence->sections.at(section)->patterns.at(channel);
  }
  /// The events of every track, track by track.
  std::vector<std::vector<Event>> tracks() {
    std::vector<std::vector<Event>> out;
    // Collects the events of each track in index order, so the result can be compared against a
    // whole expected layout at once.
    for (int i = 0; i < sequence->getNumberOfTracks(); ++i) out.push_back(eventsOf(sequence->getTrack(i)));
    return out;
  }
};

TEST_F(MIDIPatternSequenceTest, ANewSequenceHoldsSectionZeroRenderedIntoOneTrackHeadedByItsPair) {
  ASSERT_EQ(sequence->sections.size(), 1u);
  EXPECT_EQ(sequence->maxTracks, 10000);
  EXPECT_EQ(sequence->loadFlag, platform::kMusicSequenceLoadSMF_Default);
  const std::vector<Event> expected{prefix(0), sequenceNumber(0), newPatternName()};
  EXPECT_EQ(tracks(), std::vector<std::vector<Event>>{expected});
  const MusicTrack first = sequence->getTrack(0);
  // The link is the track handle the pattern was rendered into.
  EXPECT_EQ(slot(0, 0)->link, first);

  // Rendering again replaces the track and keeps one pair in the pattern.
  sequence->updateSequence();
  EXPECT_EQ(tracks(), std::vector<std::vector<Event>>{expected});
  EXPECT_EQ(slot(0, 0)->getEventCount(), 3);
  // Rendering again gives the pattern a new track handle instead of reusing the old one. The event
  // count of 3 shows the pair was not added a second time.
  EXPECT_NE(slot(0, 0)->link, first);
  EXPECT_EQ(slot(0, 0)->link, sequence->getTrack(0));
  // The other fifteen channels of section 0 start with no events and no track.
  for (int channel = 1; channel < 16; ++channel) {
    EXPECT_TRUE(slot(0, channel)->isEmpty());
    EXPECT_FALSE(slot(0, channel)->link);
  }
}

TEST_F(MIDIPatternSequenceTest, GetPatternCreatesMissingSectionsBeforeTestingTheChannel) {
  const std::string warning = "Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.";
  const std::string channelLine = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle.";
  const std::string capLine = "Fehler: Es können nicht mehr als 16384 Sektionen angelegt werden.";
  struct Case {
    uint16_t section;
    uint8_t channel;
    bool found;
    std::vector<uint16_t> created;
    std::vector<std::string> lines;
  };
  // Each created value is the section count after a creation. From one section, reaching section 3
  // reports 2, 3 and 4. Channel 16 fails only after the missing sections exist, as the {2, 16}
  // case shows. Section 16384 creates nothing and prints only the cap line.
  const Case cases[] = {
      {3, 0, true, {2, 3, 4}, {warning}},
      {1, 0, true, {2}, {warning}},
      {0, 16, false, {}, {channelLine}},
      {2, 16, false, {2, 3}, {warning, channelLine}},
      {0, 15, true, {}, {}},
      {16384, 0, false, {}, {capLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.section) + ", " + std::to_string(c.channel));
    // A fresh sequence and delegate for each case make every case start from one section.
    sequence = MIDIPatternSequence::make();
    delegate = std::make_shared<RecordingPatternDelegate>();
    sequence->pattern_delegate = delegate;
    platform::ScopedConsoleCapture capture;
    const std::shared_ptr<PatternNode> pattern = sequence->getPattern(c.section, c.channel);
    EXPECT_EQ(capture.lines(), c.lines);
    EXPECT_EQ(delegate->created, c.created);
    // One section was there from the start; each callback stands for one more.
    EXPECT_EQ(sequence->sections.size(), 1 + c.created.size());
    if (c.found) {
      EXPECT_EQ(pattern, slot(c.section, c.channel));
    } else {
      EXPECT_EQ(pattern, nullptr);
    }
  }
  // After the last case the sequence holds one section, so this call creates section 1.
  const auto fresh = sequence->getPattern(1, 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->getEventCount(), 1) << "each new section names its pattern 0";
}

TEST_F(MIDIPatternSequenceTest, SectionsStopAtTheCap) {
  // The same section over and over: the count is what matters.
  sequence->sections.resize(MIDIPatternSequence::MAXSECTIONS - 1, sequence->sections.front());
  ASSERT_NE(sequence->getPattern(MIDIPatternSequence::MAXSECTIONS - 1, 0), nullptr);
  ASSERT_EQ(sequence->sections.size(), MIDIPatternSequence::MAXSECTIONS);
  platform::ScopedConsoleCapture capture;
  sequence->createSection();
  EXPECT_EQ(sequence->sections.size(), MIDIPatternSequence::MAXSECTIONS);
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"Fehler: Es können nicht mehr als 16384 Sektionen angelegt werden."});
}

TEST_F(MIDIPatternSequenceTest, BadIndexesPrintTheirLineAndChangeNothing) {
  const std::string sectionBelow = "Fehler: Die Anzahl der Sektionen ist kleiner als der Index.";
  const std::string sectionTooLarge = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Sektionen.";
  const std::string channelTooLarge = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle.";
  // A separate pattern, used to check that setPattern with a bad index leaves slot 0, 0 as it was.
  const auto other = std::make_shared<PatternNode>();
  struct Case {
    const char* name;
    std::function<void(MIDIPatternSequence&)> call;
    std::string line;
  };
  const Case cases[] = {
      {"deleteSection", [](auto& s) { s.deleteSection(1); }, sectionBelow},
      {"clearSection", [](auto& s) { s.clearSection(1); }, sectionBelow},
      {"updateSection", [](auto& s) { s.updateSection(1); }, "Fehler: Mit der Anzahl der Sektionen stimmt etwas nicht."},
      {"updateTrack", [](auto& s) { s.updateTrack(16); }, "Fehler: Mit dem Pattern Index (Kanal) stimmt etwas nicht."},
      {"setPattern section", [&](auto& s) { s.setPattern(other, 1, 0); }, sectionTooLarge},
      {"setPattern channel", [&](auto& s) { s.setPattern(other, 0, 16); }, channelTooLarge},
      {"setPattern absent", [](auto& s) { s.setPattern(nullptr, 0, 0); }, "Warnung: Das Pattern ist undefiniert."},
      {"clearPattern section", [](auto& s) { s.clearPattern(1, 0); }, sectionTooLarge},
      {"clearPattern channel", [](auto& s) { s.clearPattern(0, 16); }, channelTooLarge},
  };
  // The pattern and its track are taken before the loop. Every case must leave both exactly as
  // they are, with three events and one track.
  const std::shared_ptr<PatternNode> pattern = slot(0, 0);
  const MusicTrack track = pattern->link;
  for (const Case& c : cases) {
    platform::ScopedConsoleCapture capture;
    c.call(*sequence);
    // The main queue is drained before the capture is read, so lines posted to the queue are
    // counted too.
    testsupport::drainMainQueue();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line}) << c.name;
    EXPECT_EQ(sequence->sections.size(), 1u) << c.name;
    EXPECT_EQ(slot(0, 0), pattern) << c.name;
    EXPECT_EQ(pattern->getEventCount(), 3) << c.name;
    EXPECT_EQ(sequence->getNumberOfTracks(), 1) << c.name;
    EXPECT_EQ(sequence->getTrack(0), track) << c.name;
  }
}

TEST_F(MIDIPatternSequenceTest, ClearAllSectionsDeletesEverySectionAndItsTracks) {
  // Creating section 2 also creates section 1. Each new section names its channel 0 pattern, so
  // rendering gives three tracks.
  sequence->getPattern(2, 0);
  sequence->updateSequence();
  ASSERT_EQ(sequence->getNumberOfTracks(), 3);
  sequence->pattern_delegate = delegate;
  platform::ScopedConsoleCapture capture;
  sequence->clearAllSections();
  testsupport::drainMainQueue();
  // Every deletion reports index 0: the sections go from the front, one at a time.
  EXPECT_EQ(delegate->deleted, (std::vector<uint16_t>{0, 0, 0}));
  EXPECT_TRUE(sequence->sections.empty());
  EXPECT_EQ(sequence->getNumberOfTracks(), 0);
  EXPECT_TRUE(capture.lines().empty()) << capture.text();
}

TEST_F(MIDIPatternSequenceTest, EveryEventOfAPatternLandsInItsTrackAfterThePair) {
  // Clearing the rendered pattern drops its events and its track, which leaves the sequence with
  // no tracks.
  sequence->clearPattern(0, 0);
  EXPECT_EQ(sequence->getNumberOfTracks(), 0);
  EXPECT_TRUE(slot(0, 0)->isEmpty());

  // Events of channel 3 and system exclusive: the writers would look for track 3 and track 0.
  const std::shared_ptr<PatternNode> pattern = slot(0, 3);
  // Per the expected events below, this note sits at 1.0 on channel 3 with key 60 and velocity
  // 100.
  auto note = std::make_shared<MidiNoteEvent>(1.0, 0.5f, 3, 60, 100, 0);
  // This controller sits at 0.0 on channel 3 with number 7 and value 90. It is written with status
  // 0xB0 | 3 = 0xB3, the MIDI control change status for channel 3.
  auto controller = std::make_shared<MidiControllerEvent>(0.0, 3, 7, 90);
  auto sysex = std::make_shared<SystemExclusiveEvent>();
  sysex->position = 2.0;
  sysex->data = {0xF0, 0x7E, 0x7F, 0xF7};
  sysex->length = 4;
  for (const std::shared_ptr<EventNode>& event : std::vector<std::shared_ptr<EventNode>>{note, controller, sysex}) {
    pattern->addEvent(event);
  }

  // The pair comes first. After it the events follow in time order, even though the note was added
  // before the controller.
  const std::vector<Event> expected{prefix(3),
                                    sequenceNumber(0),
                                    {0.0, platform::kMusicEventType_MIDIChannelMessage, {0xB3, 7, 90}},
                                    {1.0, platform::kMusicEventType_MIDINoteMessage, {3, 60, 100}},
                                    {2.0, platform::kMusicEventType_MIDIRawData, {0xF0, 0x7E, 0x7F, 0xF7}}};
  platform::ScopedConsoleCapture capture;
  // Rendering three times checks that no further pair is added and no event is duplicated. The
  // pattern keeps five events each time.
  for (int rendering = 1; rendering <= 3; ++rendering) {
    SCOPED_TRACE(rendering);
    sequence->updateSequence();
    EXPECT_EQ(tracks(), std::vector<std::vector<Event>>{expected});
    EXPECT_EQ(pattern->link, sequence->getTrack(0));
    EXPECT_EQ(pattern->channel, 3);
    ASSERT_EQ(pattern->getEventCount(), 5) << "one pair, at the front";
    EXPECT_NE(std::dynamic_pointer_cast<MetaChannelPrefixEvent>(pattern->events[0]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<MetaSequenceNumberEvent>(pattern->events[1]), nullptr);
  }
  // Slot 0, 0 was cleared to nothing, so rendering gives it no track.
  EXPECT_FALSE(slot(0, 0)->link) << "an empty pattern stays unrendered";
  testsupport::drainMainQueue();
  // The note line is printed once per rendering, hence three.
  EXPECT_EQ(capture.count("MIDISequence::Info: Eine Note wurde hinzugefügt."), 3u);
  EXPECT_FALSE(capture.contains("Fehler")) << capture.text();
}

TEST_F(MIDIPatternSequenceTest, UpdateTrackRendersOneChannelOfEverySectionAtAbsolutePositions) {
  // This creates section 1, whose channel 0 pattern holds the new-section name.
  sequence->getPattern(1, 0);
  slot(1, 5)->addEvent(std::make_shared<MidiNoteEvent>(5.0, 1.0f, 5, 64, 80, 0));

  sequence->updateTrack(5);
  EXPECT_EQ(slot(0, 5)->offset, 0.0);
  // Section 1 of channel 5 gets offset 4.0. The note still appears at 5.0 in the track below, so
  // its own position is written unchanged.
  EXPECT_EQ(slot(1, 5)->offset, 4.0);
  // updateTrack(5) appends tracks only for channel 5, after the existing track 0. Section 0's
  // channel 5 gets a track holding just its pair. Section 1's channel 0 stays unrendered.
  const std::vector<std::vector<Event>> expected{
      {prefix(0), sequenceNumber(0), newPatternName()},
      {prefix(5), sequenceNumber(0)},
      {prefix(5), sequenceNumber(1), {5.0, platform::kMusicEventType_MIDINoteMessage, {5, 64, 80}}}};
  EXPECT_EQ(tracks(), expected);
  EXPECT_EQ(slot(0, 5)->link, sequence->getTrack(1));
  EXPECT_EQ(slot(1, 5)->link, sequence->getTrack(2));
  EXPECT_FALSE(slot(1, 0)->link);

  // A pattern holding nothing but its pair counts as empty: it loses its track.
  sequence->updateSequence();
  const std::vector<Event> sectionOneName{prefix(0), sequenceNumber(1), newPatternName()};
  EXPECT_EQ(tracks(), (std::vector<std::vector<Event>>{expected[0], sectionOneName, expected[2]}));
  EXPECT_FALSE(slot(0, 5)->link);
  // The pair stays in the pattern even though the pattern lost its track.
  EXPECT_EQ(slot(0, 5)->getEventCount(), 2);
}

TEST_F(MIDIPatternSequenceTest, SetAndClearPatternReleaseOnlyRenderedPatterns) {
  const std::shared_ptr<PatternNode> rendered = slot(0, 0);
  const std::shared_ptr<PatternNode> unrendered = slot(0, 2);
  unrendered->addEvent(std::make_shared<MetaTextEvent>(0.0, "kept"));

  // Setting the pattern already in the slot changes nothing.
  sequence->setPattern(rendered, 0, 0);
  EXPECT_EQ(rendered->getEventCount(), 3);
  EXPECT_EQ(rendered->link, sequence->getTrack(0));

  // A replacement keeps its own fields; the rendered pattern it replaces loses track and events.
  auto replacement = std::make_shared<PatternNode>();
  replacement->offset = 12.0;
  replacement->channel = 9;
  replacement->addEvent(std::make_shared<MetaTextEvent>(0.0, "new"));
  // Replacing a rendered pattern removes its track. setPattern does not render the replacement, so
  // the sequence ends with zero tracks.
  sequence->setPattern(replacement, 0, 0);
  EXPECT_EQ(sequence->getPattern(0, 0), replacement);
  EXPECT_EQ(replacement->offset, 12.0);
  EXPECT_EQ(replacement->channel, 9);
  EXPECT_EQ(replacement->getEventCount(), 1);
  EXPECT_TRUE(rendered->isEmpty());
  EXPECT_FALSE(rendered->link);
  EXPECT_EQ(sequence->getNumberOfTracks(), 0);

  // An unrendered pattern leaving its slot, or cleared, keeps its events.
  sequence->clearPattern(0, 2);
  EXPECT_EQ(unrendered->getEventCount(), 1);
  sequence->setPattern(std::make_shared<PatternNode>(), 0, 2);
  EXPECT_EQ(unrendered->getEventCount(), 1);

  // Rendering section 0 gives the replacement a track, so the next clearPattern has a rendered
  // pattern to empty.
  sequence->updateSection(0);
  ASSERT_TRUE(replacement->link);
  sequence->clearPattern(0, 0);
  EXPECT_TRUE(replacement->isEmpty());
  EXPECT_FALSE(replacement->link);
  EXPECT_EQ(sequence->getNumberOfTracks(), 0);
}

/// A new platform sequence of `count` tracks, each holding one note.
platform::MusicSequence sequenceOfNotes(int count) {
  // The platform calls' statuses are not checked here; each track simply gets one note at time 0.
  platform::MusicSequence made;
  platform::NewMusicSequence(&made);
  for (int i = 0; i < count; ++i) {
    MusicTrack track;
    platform::MusicSequenceNewTrack(made, &track);
    const platform::MIDINoteMessage note{0, 60, 100, 0, 1.0f};
    platform::MusicTrackNewMIDINoteEvent(track, 0.0, &note);
  }
  return made;
}

TEST_F(MIDIPatternSequenceTest, UpdateSequenceDeletesTheTracksThatNoPatternLinks) {
  // The new platform sequence has three tracks that no pattern links, and slot 0, 0 loses its link
  // to the old one.
  sequence->setMusicSequence(sequenceOfNotes(3));
  EXPECT_FALSE(slot(0, 0)->link);
  // However often it renders, only the rendered patterns' tracks are left.
  for (int rendering = 1; rendering <= 2; ++rendering) {
    // Two renderings: the first deletes the three foreign tracks and the second must not remove
    // the rendered one.
    sequence->updateSequence();
    EXPECT_EQ(tracks(), (std::vector<std::vector<Event>>{{prefix(0), sequenceNumber(0), newPatternName()}}))
        << rendering;
  }
}

TEST_F(MIDIPatternSequenceTest, AReplacedSequenceTakesTheLinksToItsTracksAlong) {
  sequence->getPattern(1, 0);
  // Sections 0 and 1 are rendered into the old platform sequence before it is replaced.
  sequence->updateSequence();
  platform::ScopedConsoleCapture capture;
  sequence->setMusicSequence(sequenceOfNotes(2));
  sequence->clearAllSections();
  testsupport::drainMainQueue();
  // The links went with the old sequence, so clearing the sections deletes nothing from the new
  // one and prints no deletion line.
  EXPECT_FALSE(capture.contains("gelöscht")) << capture.text();
  EXPECT_EQ(sequence->getNumberOfTracks(), 2) << "the new sequence keeps its tracks";
}

TEST_F(MIDIPatternSequenceTest, ARefusedTrackLeavesItsPatternUnrenderedAndTheOthersGoOn) {
  // With this text event, two patterns would render: channel 0 and channel 3 of section 0.
  slot(0, 3)->addEvent(std::make_shared<MetaTextEvent>(0.0, "three"));
  platform::ScopedConsoleCapture capture;
  {
    // While in scope, the fault makes a new-track call fail with that status. The checks below
    // show the call refused is the one for channel 0's pattern.
    const platform::ScopedMusicFault refused("MusicSequenceNewTrack", 1, platform::kAudioToolboxErr_TrackNotFound);
    sequence->updateSequence();
  }
  testsupport::drainMainQueue();
  EXPECT_TRUE(capture.contains("MIDISequence::Fehler: Die Spur konnte nicht erzeugt werden. : " +
                               std::to_string(platform::kAudioToolboxErr_TrackNotFound)));
  // After a refused track, no line about a target track is printed for that pattern.
  EXPECT_FALSE(capture.contains("Ziel Spur")) << "nothing is written for the refused one";
  EXPECT_FALSE(slot(0, 0)->link);
  ASSERT_EQ(sequence->getNumberOfTracks(), 1);
  EXPECT_EQ(slot(0, 3)->link, sequence->getTrack(0));
}

TEST_F(MIDIPatternSequenceTest, ASavedFileHoldsOneChunkPerRenderedPatternHeadedByItsPair) {
  // Section 1's named pattern and the controller on channel 2 give three rendered patterns: 0, 0
  // and 0, 2 and 1, 0.
  sequence->getPattern(1, 0);
  auto controller = std::make_shared<MidiControllerEvent>();
  controller->channel = 2;
  controller->number = 1;
  controller->value = 64;
  sequence->getPattern(0, 2)->addEvent(controller);
  const std::string path = testsupport::makeTempFolder("patterns") + "/patterns.mid";

  struct Head {
    uint8_t channel;
    uint16_t section;
  };
  // Chunks follow section by section, and channel by channel within a section.
  const Head heads[] = {{0, 0}, {2, 0}, {0, 1}};
  // Saving twice checks that a save adds no second pair to any pattern.
  for (int save = 1; save <= 2; ++save) {
    SCOPED_TRACE(save);
    ASSERT_TRUE(sequence->saveToFile(platform::Url::fileURL(path)));
    const std::optional<std::vector<uint8_t>> file = platform::readFile(path);
    ASSERT_TRUE(file.has_value());
    // The tempo chunk, then one chunk per rendered pattern.
    std::vector<std::vector<uint8_t>> chunks;
    // Reading starts at 14, just past the standard MIDI file header chunk: a 4-byte id, a 4-byte
    // length and 6 data bytes. Each track chunk has a 4-byte id, then a big-endian 4-byte length.
    // For example, the length bytes 00 00 00 1A give 26.
    for (std::size_t at = 14; at + 8 <= file->size();) {
      const std::size_t size = (std::size_t((*file)[at + 4]) << 24) | ((*file)[at + 5] << 16) |
                               ((*file)[at + 6] << 8) | (*file)[at + 7];
      // A declared size that runs past the end of the file stops the test instead of reading out
      // of bounds.
      ASSERT_LE(at + 8 + size, file->size());
      chunks.emplace_back(file->begin() + std::ptrdiff_t(at + 8), file->begin() + std::ptrdiff_t(at + 8 + size));
      at += 8 + size;
    }
    // The first chunk is the tempo chunk, so three rendered patterns give four chunks.
    ASSERT_EQ(chunks.size(), 1 + std::size(heads));
    for (std::size_t i = 0; i < std::size(heads); ++i) {
      const Head& head = heads[i];
      // The expected opening is delta 0, meta 20 with length 1 and the channel, then delta 0, meta
      // 00 with length 2 and the section. For section 1 the last two bytes are 00 01.
      const std::vector<uint8_t> opening{0x00, 0xFF, 0x20, 0x01, head.channel, 0x00, 0xFF, 0x00, 0x02,
                                         uint8_t(head.section >> 8), uint8_t(head.section & 0xFF)};
      const std::vector<uint8_t>& chunk = chunks[1 + i];
      ASSERT_GE(chunk.size(), opening.size()) << i;
      EXPECT_EQ(std::vector<uint8_t>(chunk.begin(), chunk.begin() + std::ptrdiff_t(opening.size())), opening) << i;
      // The rest of the chunk is searched for another FF 20 01 sequence. A second channel prefix
      // there would mean the pair was written twice.
      EXPECT_EQ(std::search(chunk.begin() + std::ptrdiff_t(opening.size()), chunk.end(), opening.begin() + 1,
                          opening.begin() + 4),
              chunk.end())
          << "one channel prefix in chunk " << i;
    }
  }
}

TEST_F(MIDIPatternSequenceTest, AFileThatCannotBeReadLeavesNoSections) {
  platform::ScopedConsoleCapture capture;
  // Loading a file that does not exist fails and leaves the sequence with no sections at all.
  EXPECT_FALSE(sequence->loadFromFile(
      platform::Url::fileURL(testsupport::makeTempFolder("missing") + "/none.mid")));
  EXPECT_TRUE(sequence->sections.empty());
  // The empty tracks the failed load left go with the next rendering.
  sequence->updateSequence();
  EXPECT_TRUE(tracks().empty());
  testsupport::drainMainQueue();
  EXPECT_TRUE(capture.contains("Die MIDI Datei konnte nicht geladen werden.")) << capture.text();
  EXPECT_FALSE(capture.contains("gelöscht")) << capture.text();
}

TEST_F(MIDIPatternSequenceTest, TheOperationsWithoutEffectChangeNothing) {
  sequence->getPattern(1, 0);
  sequence->updateSequence();
  const std::vector<std::vector<Event>> before = tracks();
  const std::shared_ptr<PatternNode> first = slot(0, 0);
  const MusicTrack link = first->link;
  platform::ScopedConsoleCapture capture;

  // Going by the checks below, these calls leave tracks, sections, links and event counts as they
  // were, and print nothing.
  sequence->moveSection(0, 1);
  sequence->muteSection(0);
  sequence->soloSection(1);
  sequence->copyPattern(std::make_shared<PatternNode>(), 1, 3);
  sequence->movePattern(0, 0, 1, 0);
  sequence->soloPattern(0, 0, 1, 0);
  sequence->mutePattern(0, 0, 1, 0);
  sequence->muteTrack(0);
  sequence->soloTrack(0);
  sequence->updatePattern(0);
  sequence->sequenceNodeToMusicSequence();

  EXPECT_EQ(tracks(), before);
  EXPECT_EQ(sequence->sections.size(), 2u);
  EXPECT_EQ(slot(0, 0), first);
  EXPECT_EQ(first->link, link);
  EXPECT_EQ(first->getEventCount(), 3);
  testsupport::drainMainQueue();
  EXPECT_TRUE(capture.lines().empty()) << capture.text();
}

TEST_F(MIDIPatternSequenceTest, TheDelegateIsHeldWeakly) {
  // An owner of the sequence that is also its delegate goes when its last holder lets go.
  struct Owner : RecordingPatternDelegate {
    // The owner holds the sequence while also being its delegate. If the delegate were held
    // strongly, the two would keep each other alive.
    std::shared_ptr<MIDIPatternSequence> patterns = MIDIPatternSequence::make();
  };
  auto owner = std::make_shared<Owner>();
  owner->patterns->pattern_delegate = owner;
  owner->patterns->createSection();
  // The callback reports 2, the section count after the creation.
  EXPECT_EQ(owner->created, std::vector<uint16_t>{2});
  const std::weak_ptr<MIDIPatternSequence> patterns = owner->patterns;
  const std::weak_ptr<Owner> watched = owner;
  owner.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_TRUE(patterns.expired());

  sequence->pattern_delegate = delegate;
  // The fixture held the only reference to the delegate, so it is gone by the time createSection
  // runs. The section is still created.
  delegate.reset();
  sequence->createSection();  // a delegate that is gone is not called
  EXPECT_EQ(sequence->sections.size(), 2u);
}

}  // namespace
