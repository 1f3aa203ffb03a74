// The one-track pattern: range checks, the editing operations and their failure lines, the
// rendering of pattern and track nodes, and files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MIDISequences/patterns/MIDIPattern.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/music/MusicFaultInjection.hpp"
#include "platform/music/MusicStatus.hpp"
#include "platform/music/MusicTestHelpers.hpp"
#include "support/StandardMIDIFileBytes.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::MusicTrack;
using Timeline = std::vector<std::pair<double, int>>;
using Lines = std::vector<std::string>;
using PatternPtr = std::shared_ptr<MIDIPattern>;

/// (beat, program or note number) of every event of a track, in track order.
Timeline timeline(MusicTrack track) {
  // Note events contribute their note number, and every other event contributes data1 read as a
  // channel message, which for a program change is the program number; a program change to 3 at
  // beat 2 gives {2, 3}.
  Timeline out;
  for (const musictest::Event& e : musictest::events(track)) {
    if (e.type == platform::kMusicEventType_MIDINoteMessage) {
      out.emplace_back(e.time, e.as<platform::MIDINoteMessage>().note);
    } else {
      out.emplace_back(e.time, e.as<platform::MIDIChannelMessage>().data1);
    }
  }
  return out;
}

// Reads the pattern's own musicTrack member, so the result shows what the platform track holds
// rather than the node tree.
Timeline timeline(const PatternPtr& pattern) { return timeline(pattern->musicTrack); }

/// The same read from track 0 of the pattern's node tree.
Timeline treeTimeline(const PatternPtr& pattern) {
  // Only child 0 is read because a pattern has one track. Nodes that are neither program changes
  // nor notes are skipped, so the result lines up with timeline() for the events these tests
  // write.
  Timeline out;
  for (const std::shared_ptr<EventNode>& node : pattern->getSequenceNode()->child(0)->eventChildren()) {
    if (auto program = std::dynamic_pointer_cast<MidiProgramChangeEvent>(node)) {
      out.emplace_back(program->position, program->value);
    } else if (auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node)) {
      out.emplace_back(note->position, note->number);
    }
  }
  return out;
}

/// A pattern with program changes first, first + 1, ... at beats 0, 1, ... and `length`.
PatternPtr programPattern(int count, int first, double length) {
  // Event i lands at beat i with value first + i. The length is set after the events, so it may
  // end at or before the last one: programPattern(2, 10, 1.0) puts program 11 exactly at its
  // length of 1.0.
  PatternPtr pattern = MIDIPattern::make();
  for (int i = 0; i < count; ++i) {
    pattern->createProgramChangeEvent(i, 0, static_cast<uint8_t>(first + i));
  }
  pattern->setTrackLength(pattern->musicTrack, length);
  return pattern;
}

// Builds a detached program-change node for adding to a PatternNode or TrackNode before rendering.
std::shared_ptr<MidiProgramChangeEvent> program(double position, uint8_t value) {
  return std::make_shared<MidiProgramChangeEvent>(position, 0, value);
}

// The timeline of programPattern(4, 0, 4.0), which is the state an edit that fails or collapses
// must leave.
const Timeline kLadder{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
// Console lines are compared verbatim, so these strings must match the printed German text
// exactly.
const char* const kEqual = "Fehler: Die Anfangsposition ist gleich der Endposition.";
const char* const kNoSource = "Fehler: Die Quell Spur ist undefiniert.";

class MIDIPatternTest : public ::testing::Test {
 protected:
  // Pending main-queue work is discarded before each test and drained after it, so queued work of
  // one test never runs inside another.
  void SetUp() override { platform::MainQueue::discardPending(); }
  void TearDown() override { testsupport::drainMainQueue(); }
};

TEST_F(MIDIPatternTest, IsOneTrackThatEveryIndexAndChannelReaches) {
  PatternPtr pattern = MIDIPattern::make();
  EXPECT_EQ(pattern->getNumberOfTracks(), 1);
  EXPECT_EQ(pattern->maxTracks, 1);
  EXPECT_EQ(pattern->loadFlag, platform::kMusicSequenceLoadSMF_Default);
  ASSERT_TRUE(pattern->musicTrack);
  // Any track index returns the single track, even 7, which is far past maxTracks.
  EXPECT_EQ(pattern->getTrack(7), pattern->musicTrack);
  ASSERT_TRUE(pattern->getSequenceNode());
  EXPECT_EQ(pattern->getSequenceNode()->getTrackCount(), 1);

  // The inherited writers write into the pattern's track whatever the channel.
  platform::ScopedConsoleCapture capture;
  pattern->createNoteEvent(1.0, 5, 64, 100, 0, 0.5f);
  EXPECT_EQ(timeline(pattern), (Timeline{{1, 64}}));
  EXPECT_EQ(treeTimeline(pattern), (Timeline{{1, 64}}));
  // The length is the note's end: start 1.0 plus duration 0.5 gives 1.5.
  EXPECT_EQ(pattern->getLength(), 1.5);
}

TEST_F(MIDIPatternTest, RangesAreClampedIntoTheTrackAndOrdered) {
  struct Case {
    double from, to;
    Lines lines;
    Timeline after;
  };
  // Traces with length 4.0: 3..1 warns and is swapped to 1..3, clearing beats 1 and 2 but keeping
  // 3, so the end is exclusive. -1..10 clamps to 0..4 and clears all. 6..5 clamps both ends to 4.0
  // and prints no order warning, so ordering is checked after clamping. -2..-1 clamps both ends to
  // 0.0.
  const Case cases[] = {
      {2, 2, {kEqual}, kLadder},
      {3, 1, {"Warnung: Die Anfangsposition ist größer als die Endposition."}, {{0, 0}, {3, 3}}},
      {-1,
       10,
       {"Warnung: Die Anfangsposition ist kleiner als 0.0.", "Warnung: Die Endposition ist größer als die Länge 4.0."},
       {}},
      {6,
       5,
       {"Warnung: Die Anfangsposition ist größer als die Länge 4.0.",
        "Warnung: Die Endposition ist größer als die Länge 4.0.", kEqual},
       kLadder},
      {-2, -1, {"Warnung: Die Anfangsposition ist kleiner als 0.0.", "Warnung: Die Endposition ist kleiner als 0.0.", kEqual},
       kLadder},
  };
  for (const Case& c : cases) {
    PatternPtr pattern = programPattern(4, 0, 4.0);
    platform::ScopedConsoleCapture capture;
    pattern->clearRange(c.from, c.to);
    EXPECT_EQ(capture.lines(), c.lines) << c.from << ".." << c.to;
    EXPECT_EQ(timeline(pattern), c.after) << c.from << ".." << c.to;
  }

  // An empty pattern has length 0.0: every range collapses and nothing is edited.
  PatternPtr empty = MIDIPattern::make();
  PatternPtr other = programPattern(2, 10, 2.0);
  platform::ScopedConsoleCapture capture;
  // Clearing 0..1 clamps the end to the length 0.0 and fails as equal. The whole-pattern mergeTo
  // takes 0..0 from this empty pattern and fails as equal without a clamp warning.
  empty->clearRange(0, 1);
  empty->mergeTo(other);
  EXPECT_EQ(capture.lines(), (Lines{"Warnung: Die Endposition ist größer als die Länge 0.0.", kEqual, kEqual}));
  EXPECT_TRUE(timeline(empty).empty());
  EXPECT_EQ(timeline(other), (Timeline{{0, 10}, {1, 11}}));
}

TEST_F(MIDIPatternTest, EachOperationEditsItsTracksAndTheirTrees) {
  // `a`: programs 0-3 at beats 0-3, length 4.0. `b`: programs 10 and 11 at 0 and 1, length 1.0,
  // so a range of `b` up to its length reaches its last event.
  struct Case {
    const char* name;
    std::function<void(const PatternPtr&, const PatternPtr&)> edit;
    Lines lines;
    Timeline a, b;
  };
  // b0 is b's untouched timeline. mergeTo(b, 1, 3, 5) clamps target 5 to b's length 1.0, so a's
  // programs 1 and 2 land at beats 1 and 2 of b.
  const Timeline b0{{0, 10}, {1, 11}};
  // Traces: cut(1, 3) removes beats 1 and 2 and pulls program 3 back by 2 to beat 1. move(0, 1, 2)
  // shifts program 0 to beat 2, after the program already there. move(0, 1, 10) warns and lands at
  // the length 4.0, and a negative move warns and moves nothing. copyFrom(b, 0, 1, 2) inserts b's
  // beats 0..1 at beat 2 and shifts a's later events by 1. Merged events sort after the existing
  // ones at the same beat.
  const Case cases[] = {
      {"clearRange", [](auto& a, auto&) { a->clearRange(-1, 1); },
       {"Warnung: Die Anfangsposition ist kleiner als 0.0."}, {{1, 1}, {2, 2}, {3, 3}}, b0},
      {"cut", [](auto& a, auto&) { a->cut(1, 3); }, {}, {{0, 0}, {1, 3}}, b0},
      {"cut to past the length",
       [](auto& a, auto&) { a->cut(2, 9); },
       {"Warnung: Die Endposition ist größer als die Länge 4.0."},
       {{0, 0}, {1, 1}},
       b0},
      {"move", [](auto& a, auto&) { a->move(0, 1, 2); }, {}, {{1, 1}, {2, 2}, {2, 0}, {3, 3}}, b0},
      {"move past the length",
       [](auto& a, auto&) { a->move(0, 1, 10); },
       {"Warnung: Die Zielposition ist kleiner die Länge 4.0."},
       {{1, 1}, {2, 2}, {3, 3}, {4, 0}},
       b0},
      {"move by a negative time", [](auto& a, auto&) { a->move(1, 2, -1); }, {"Warnung: Die Zielposition ist 0.0."},
       kLadder, b0},
      {"mergeFrom whole", [](auto& a, auto& b) { a->mergeFrom(b); }, {},
       {{0, 0}, {0, 10}, {1, 1}, {1, 11}, {2, 2}, {3, 3}}, b0},
      {"mergeTo whole into a shorter pattern", [](auto& a, auto& b) { a->mergeTo(b); }, {}, kLadder,
       {{0, 10}, {0, 0}, {1, 11}, {1, 1}, {2, 2}, {3, 3}}},
      {"mergeFrom range", [](auto& a, auto& b) { a->mergeFrom(b, 0, 1, 2.5); }, {},
       {{0, 0}, {1, 1}, {2, 2}, {2.5, 10}, {3, 3}, {3.5, 11}}, b0},
      {"mergeTo range, target clamped into the other",
       [](auto& a, auto& b) { a->mergeTo(b, 1, 3, 5); },
       {"Warnung: Die Zielposition ist kleiner die Länge 1.0."},
       kLadder,
       {{0, 10}, {1, 11}, {1, 1}, {2, 2}}},
      {"copyFrom", [](auto& a, auto& b) { a->copyFrom(b, 0, 1, 2); }, {},
       {{0, 0}, {1, 1}, {2, 10}, {3, 2}, {3, 11}, {4, 3}}, b0},
      {"copyTo", [](auto& a, auto& b) { a->copyTo(b, 0, 2, 1); }, {}, kLadder, {{0, 10}, {1, 0}, {2, 1}, {3, 11}}},
      {"absent other",
       [](auto& a, auto&) {
         // Each of the six calls prints the missing-source line once and edits neither pattern.
         a->mergeFrom(nullptr);
         a->mergeTo(nullptr);
         a->mergeFrom(nullptr, 0, 1, 0);
         a->mergeTo(nullptr, 0, 1, 0);
         a->copyFrom(nullptr, 0, 1, 0);
         a->copyTo(nullptr, 0, 1, 0);
       },
       Lines(6, kNoSource),
       kLadder,
       b0},
  };
  for (const Case& c : cases) {
    // Each case gets fresh patterns, so every edit starts from kLadder and b0.
    PatternPtr a = programPattern(4, 0, 4.0);
    PatternPtr b = programPattern(2, 10, 1.0);
    platform::ScopedConsoleCapture capture;
    c.edit(a, b);
    EXPECT_EQ(capture.lines(), c.lines) << c.name;
    EXPECT_EQ(timeline(a), c.a) << c.name;
    EXPECT_EQ(timeline(b), c.b) << c.name;
    // The trees follow the tracks, so that a save keeps the edit.
    EXPECT_EQ(treeTimeline(a), c.a) << c.name;
    EXPECT_EQ(treeTimeline(b), c.b) << c.name;
  }
}

TEST_F(MIDIPatternTest, FailedPlatformCallsPrintTheirLine) {
  // One status serves every injected failure, so the length-read line can embed its number.
  const platform::OSStatus status = platform::kAudioToolboxErr_IllegalTrackDestination;
  struct Case {
    const char* operation;
    std::function<void(const PatternPtr&, const PatternPtr&)> edit;
    Lines lines;
  };
  // Each case makes one named platform call fail, and that call's line is the only output. The
  // exception is the failed length read, which counts as a length of 0.0, so the range 0..2 then
  // collapses with a clamp warning and the equal-position error.
  const Case cases[] = {
      {"MusicTrackClear", [](auto& a, auto&) { a->clearRange(0, 2); }, {"Fehler: Die Spur konnte nicht geleert werden."}},
      {"MusicTrackCut", [](auto& a, auto&) { a->cut(0, 2); }, {"Fehler: Die Events konnten nicht ausgeschnitten werden."}},
      {"MusicTrackMoveEvents", [](auto& a, auto&) { a->move(0, 2, 1); },
       {"Fehler: Die Events konnten nicht verschoben werden."}},
      {"MusicTrackMerge", [](auto& a, auto& b) { a->mergeFrom(b, 0, 1, 0); },
       {"Fehler: Die Spuren konnten nicht zusammengeführt werden."}},
      {"MusicTrackMerge", [](auto& a, auto& b) { a->mergeTo(b); },
       {"Fehler: Die Spuren konnten nicht zusammengeführt werden."}},
      {"MusicTrackCopyInsert", [](auto& a, auto& b) { a->copyFrom(b, 0, 1, 0); },
       {"Fehler: Die Events konnten nicht in diese Spur eingefügt werden."}},
      {"MusicTrackCopyInsert", [](auto& a, auto& b) { a->copyTo(b, 0, 1, 0); },
       {"Fehler: Die Events konnten nicht in die andere Spur eingefügt werden."}},
      {"MusicTrackGetProperty", [](auto& a, auto&) { a->clearRange(0, 2); },
       {"90 Fehler: " + std::to_string(status) + ". \nDie Länge der Spur konnte nicht ermittelt werden.",
        "Warnung: Die Endposition ist größer als die Länge 0.0.", kEqual}},
  };
  for (const Case& c : cases) {
    PatternPtr a = programPattern(4, 0, 4.0);
    PatternPtr b = programPattern(2, 10, 2.0);
    platform::ScopedConsoleCapture capture;
    {
      // The fault is scoped to the edit alone, so the checks below run against an undisturbed
      // platform.
      platform::ScopedMusicFault fault(c.operation, 1, status);
      c.edit(a, b);
    }
    EXPECT_EQ(capture.lines(), c.lines) << c.operation;
    // A failure anywhere leaves both patterns as they were.
    EXPECT_EQ(timeline(a), kLadder) << c.operation;
    EXPECT_EQ(timeline(b), (Timeline{{0, 10}, {1, 11}})) << c.operation;
  }
}

TEST_F(MIDIPatternTest, WithoutATrackEveryOperationPrintsItsFailingStep) {
  const platform::OSStatus status = platform::kAudioToolboxErr_NoSequence;
  PatternPtr pattern = MIDIPattern::make();
  const std::string folder = testsupport::makeTempFolder("pattern-no-track");
  {
    platform::ScopedConsoleCapture capture;
    {
      platform::ScopedMusicFault fault("NewMusicSequence", 1, status);
      // create(1) prints the failure with its status and leaves neither a sequence nor a track.
      pattern->create(1);
    }
    EXPECT_EQ(capture.lines(),
              (Lines{"58 Fehler: " + std::to_string(status) + ". \nEs konnte keine Sequenz erzeugt werden."}));
    EXPECT_FALSE(pattern->getMusicSequence());
    EXPECT_FALSE(pattern->getTrack(0));

    capture.clear();
    // Rendering reports the missing target sequence. cut then cannot read a length, which is
    // reported with paramErr, and with a length of 0.0 the range 0..1 collapses.
    pattern->patternNodeToMusicSequence(std::make_shared<PatternNode>());
    pattern->cut(0, 1);
    EXPECT_EQ(capture.lines(), (Lines{"Fehler: Die Ziel Sequenz ist undefiniert.",
                                      "90 Fehler: " + std::to_string(platform::paramErr) +
                                          ". \nDie Länge der Spur konnte nicht ermittelt werden.",
                                      "Warnung: Die Endposition ist größer als die Länge 0.0.", kEqual}));
    // Saving with no sequence returns false.
    EXPECT_FALSE(pattern->saveToFile(platform::Url::fileURL(folder + "/none.mid")));
  }

  // A sequence without its track.
  PatternPtr other = programPattern(2, 10, 2.0);
  platform::ScopedConsoleCapture capture;
  {
    platform::ScopedMusicFault fault("MusicSequenceNewTrack", 1, status);
    // Here the sequence is made but its track is not, so getMusicSequence succeeds while track
    // operations fail.
    pattern->create(1);
  }
  ASSERT_TRUE(pattern->getMusicSequence());
  // An empty MusicTrack argument targets the pattern's own track, which is missing here, so
  // rendering prints the missing-target line. The whole merge then fails its length read and the
  // merge itself, leaving other untouched.
  pattern->patternNodeToMusicTrack(std::make_shared<PatternNode>(), MusicTrack{});
  pattern->mergeFrom(other);
  EXPECT_EQ(capture.lines(),
            (Lines{"Fehler: Die interne Spur konnte nicht erzeugt werden. : " + std::to_string(status),
                   "Fehler: Die Ziel Spur ist undefiniert.",
                   "90 Fehler: " + std::to_string(platform::paramErr) +
                       ". \nDie Länge der Spur konnte nicht ermittelt werden.",
                   "Fehler: Die Spuren konnten nicht zusammengeführt werden."}));
  EXPECT_EQ(timeline(other), (Timeline{{0, 10}, {1, 11}}));
}

TEST_F(MIDIPatternTest, PatternNodeSetsLengthLoopAndOnlyTheSettingsItHas) {
  PatternPtr pattern = MIDIPattern::make();
  MusicTrack track = pattern->musicTrack;
  auto node = std::make_shared<PatternNode>();
  node->bars = 2;
  node->beats = 4;
  node->loop = true;
  node->mute = true;
  node->solo = true;
  node->offset = 0.0;
  // The events are added out of order and come out sorted by beat.
  node->addEvent(program(1.0, 7));
  node->addEvent(program(0.5, 6));

  // Setting offset 3.0 first shows that the node's offset of 0.0 still overrides it.
  pattern->setOfssetTime(track, 3.0);
  pattern->patternNodeToMusicSequence(node);
  EXPECT_EQ(timeline(track), (Timeline{{0.5, 6}, {1, 7}}));
  // The length is bars times beats, 2 * 4 = 8.0; the loop duration comes out one beat longer at
  // 9.0, with 0 loops.
  EXPECT_EQ(pattern->getLength(), 8.0);
  EXPECT_EQ(pattern->getTrackLoopInfo(track).loopDuration, 9.0);
  EXPECT_EQ(pattern->getTrackLoopInfo(track).numberOfLoops, 0);
  EXPECT_TRUE(pattern->getTrackMuteStaus(track));
  EXPECT_TRUE(pattern->getTrackSoloStatus(track));
  EXPECT_EQ(pattern->getTrackOffsetTime(track), 0.0);

  // Cleared flags and a negative offset leave the earlier settings; the events are replaced.
  pattern->setOfssetTime(track, 2.0);
  auto plain = std::make_shared<PatternNode>();
  plain->offset = -1.0;
  plain->addEvent(program(2.0, 9));
  // Rendering replaces both earlier events with the node's single event, and a node left at its
  // defaults gives a length of 4.0.
  pattern->patternNodeToMusicTrack(plain, MusicTrack{});
  EXPECT_EQ(timeline(track), (Timeline{{2, 9}}));
  EXPECT_EQ(pattern->getLength(), 4.0);
  EXPECT_EQ(pattern->getTrackLoopInfo(track).loopDuration, 9.0);
  EXPECT_TRUE(pattern->getTrackMuteStaus(track));
  EXPECT_TRUE(pattern->getTrackSoloStatus(track));
  EXPECT_EQ(pattern->getTrackOffsetTime(track), 2.0);
}

TEST_F(MIDIPatternTest, TrackNodeKeepsItsEventsAndEveryPattern) {
  PatternPtr pattern = MIDIPattern::make();
  pattern->createProgramChangeEvent(3.5, 0, 99);  // replaced by the rendering
  auto trackNode = std::make_shared<TrackNode>();
  trackNode->addEvent(program(0.0, 1));
  auto first = std::make_shared<PatternNode>();
  first->mute = true;
  first->addEvent(program(1.0, 2));
  auto second = std::make_shared<PatternNode>();
  second->bars = 2;
  second->beats = 3;
  second->loop = true;
  second->addEvent(program(2.0, 3));
  trackNode->addPattern(first);
  trackNode->addPattern(second);

  platform::ScopedConsoleCapture capture;
  // The track node's event and each pattern's events all end up in the one track.
  pattern->trackNodeToMusicSequence(trackNode);
  EXPECT_EQ(timeline(pattern), (Timeline{{0, 1}, {1, 2}, {2, 3}}));
  // The patterns' settings apply in order: the last one's length and loop, the first's mute.
  EXPECT_EQ(pattern->getLength(), 6.0);
  // The second pattern gives 2 * 3 = 6.0 beats and a loop of 7.0; its mute flag is clear, yet the
  // first pattern's mute stays.
  EXPECT_EQ(pattern->getTrackLoopInfo(pattern->musicTrack).loopDuration, 7.0);
  EXPECT_TRUE(pattern->getTrackMuteStaus(pattern->musicTrack));

  // A null track node prints the missing-source line.
  pattern->trackNodeToMusicTrack(nullptr, MusicTrack{});
  EXPECT_EQ(capture.lines(), (Lines{"Fehler: Die Quell Spur ist undefiniert."}));
}

TEST_F(MIDIPatternTest, SavedFileHoldsTheEditAndLoadsIntoANewPattern) {
  PatternPtr pattern = MIDIPattern::make();
  // Notes 60-63 sit at beats 0-3, each 0.5 long; cut(1, 2) drops 61 and pulls 62 and 63 back one
  // beat.
  for (int i = 0; i < 4; ++i) pattern->createNoteEvent(i, 0, static_cast<uint8_t>(60 + i), 100, 0, 0.5f);
  pattern->cut(1, 2);
  const platform::Url url = platform::Url::fileURL(testsupport::makeTempFolder("pattern-save") + "/cut.mid");
  ASSERT_TRUE(pattern->saveToFile(url));
  const Timeline cut{{0, 60}, {1, 62}, {2, 63}};
  EXPECT_EQ(timeline(pattern), cut);

  PatternPtr loaded = MIDIPattern::make();
  // Loading into a new pattern shows that the file holds the edited track, and the tree is rebuilt
  // from it.
  ASSERT_TRUE(loaded->loadFromFile(url));
  EXPECT_EQ(loaded->getNumberOfTracks(), 1);
  EXPECT_EQ(timeline(loaded), cut);
  EXPECT_EQ(treeTimeline(loaded), cut);
}

TEST_F(MIDIPatternTest, MultiTrackFileLoadsIntoOneEditableTrack) {
  using namespace testsupport;
  // A conductor chunk and three tracks; the third holds one event at 0.0 and ends there.
  const std::vector<uint8_t> bytes =
      smfFile(1, 480,
              {smfTrack({smfTempo(0, 120)}), smfTrack({smfProgram(0, 0, 1), smfProgram(960, 0, 3)}, 1920),
               smfTrack({smfNoteOn(480, 1, 60), smfNoteOff(720, 1, 60)}), smfTrack({smfProgram(0, 2, 5)})});
  const std::string folder = makeTempFolder("pattern-load");
  ASSERT_TRUE(platform::writeFileAtomically(folder + "/three.mid", bytes));

  PatternPtr pattern = MIDIPattern::make();
  ASSERT_TRUE(pattern->loadFromFile(platform::Url::fileURL(folder + "/three.mid")));
  EXPECT_EQ(pattern->getNumberOfTracks(), 1);
  // Every track is merged into the one track in beat order; at beat 0, program 1 of the earlier
  // track comes before program 5.
  EXPECT_EQ(timeline(pattern), (Timeline{{0, 1}, {0, 5}, {1, 60}, {2, 3}}));
  EXPECT_EQ(pattern->getLength(), 4.0);

  // Clearing 0.5..1.5 removes only the note at beat 1, in both the track and its tree.
  pattern->clearRange(0.5, 1.5);
  EXPECT_EQ(timeline(pattern), (Timeline{{0, 1}, {0, 5}, {2, 3}}));
  EXPECT_EQ(treeTimeline(pattern), (Timeline{{0, 1}, {0, 5}, {2, 3}}));

  // A failed load leaves a new empty pattern whose track works.
  platform::ScopedConsoleCapture capture;
  EXPECT_FALSE(pattern->loadFromFile(platform::Url::fileURL(folder + "/missing.mid")));
  EXPECT_EQ(pattern->getNumberOfTracks(), 1);
  EXPECT_TRUE(timeline(pattern).empty());
  // The capture is cleared so that only getLength's output is checked: reading the empty track's
  // length prints nothing.
  capture.clear();
  EXPECT_EQ(pattern->getLength(), 0.0);
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
