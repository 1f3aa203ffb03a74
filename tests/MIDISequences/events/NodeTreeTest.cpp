/*
 * Checks the sequence, track and pattern tree: how events are numbered, added, found and removed,
 * the back-references children hold to parents, the track limit and index clamping, and the dumps.
 * Event numbers come from one static counter on SequenceNode that create() resets, so building a
 * new tree restarts numbering for existing trees too. Lookups that miss return fresh empty nodes
 * or null instead of failing. Back-references are weak and read as absent once the parent is
 * freed. Warnings and errors are checked as printed console lines.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/events/SequenceNode.hpp"
#include "support/TestSupport.hpp"

using platform::ScopedConsoleCapture;

namespace {

// Builds a note at position 0, duration 1, channel 0, velocity 100, with the given key number.
std::shared_ptr<MidiNoteEvent> note(uint8_t number) {
  return std::make_shared<MidiNoteEvent>(0.0, 1.0f, 0, number, 100, 0);
}

// The line printed whenever a tree would pass 1000 tracks.
const std::string kLimitError = "Fehler: Die Anzahl der Spuren ist auf 1000 begrenzt";

}  // namespace

// addEvent stamps the event with the next counter value, returns it, and sets the pattern
// back-reference. The counter holds the next number to hand out, as shown by its value 1 after
// create(4).
TEST(NodeTree, EventsAreNumberedFromTheSharedCounter) {
  auto tree = SequenceNode::create();
  auto pattern = std::make_shared<PatternNode>();
  std::vector<std::shared_ptr<EventNode>> events{note(60), note(61), note(62)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pattern->addEvent(events[i]), i + 1);
    EXPECT_EQ(events[i]->uid, i + 1);
    EXPECT_EQ(events[i]->pattern.lock(), pattern);
    EXPECT_TRUE(events[i]->track.expired());
  }

  // A pattern added to a track uses one number and keeps its id.
  auto second = SequenceNode::create();
  auto track = second->getTrack(0);
  EXPECT_EQ(track->addEvent(note(60)), 1);
  // addPattern returns the pattern's id, 0, yet still uses up number 2, so the next event gets 3.
  EXPECT_EQ(track->addPattern(std::make_shared<PatternNode>()), 0);
  auto third = note(62);
  EXPECT_EQ(track->addEvent(third), 3);
  EXPECT_EQ(third->track.lock(), track);
  EXPECT_TRUE(third->pattern.expired());

  // Building another tree restarts the numbering for the older ones too.
  auto restart = SequenceNode::create(4);
  EXPECT_EQ(SequenceNode::counter, 1);
  EXPECT_EQ(track->addEvent(note(70)), 1);
}

// Adding one event twice stores two entries and overwrites its uid with the second number.
TEST(NodeTree, IdentityRemovalAndDuplicateAdds) {
  auto tree = SequenceNode::create();
  PatternNode pattern;
  auto event = note(60);
  EXPECT_EQ(pattern.addEvent(event), 1);
  EXPECT_EQ(pattern.addEvent(event), 2);
  EXPECT_EQ(event->uid, 2);
  EXPECT_EQ(pattern.getEventCount(), 2);

  auto lookalike = note(60);
  lookalike->uid = 2;
  // Removal by object compares identity, not uid, so a different event with the same uid is not
  // removed.
  EXPECT_FALSE(pattern.removeEvent(lookalike));
  EXPECT_TRUE(pattern.removeEvent(event));
  EXPECT_EQ(pattern.getEventCount(), 1);
  EXPECT_EQ(pattern.eventChildAtIndex(0), event);

  // Two entries with the same uid go one per call.
  EXPECT_TRUE(pattern.removeEvent(2));
  EXPECT_FALSE(pattern.removeEvent(2));
  EXPECT_TRUE(pattern.isEmpty());
  EXPECT_EQ(event->uid, 2);  // a removed event is not changed
}

// getEvent and eventChildWithUID return a new empty event on a miss, a different one each call,
// and store nothing. getPattern does the same with a new pattern whose id is 0. getrack returns
// null out of range instead of clamping.
TEST(NodeTree, MissesGiveNewEmptyNodesOrAbsent) {
  auto tree = SequenceNode::create();
  auto track = tree->getTrack(0);
  track->addEvent(note(60));

  auto miss = track->getEvent(99);
  EXPECT_EQ(miss->uid, -1);
  EXPECT_TRUE(miss->track.expired());
  EXPECT_NE(track->getEvent(99), miss);
  EXPECT_EQ(track->eventChildWithUID(99)->uid, -1);
  EXPECT_EQ(track->getEventCount(), 1);

  auto pattern = track->getPattern(5);
  EXPECT_EQ(pattern->id, 0);
  EXPECT_EQ(track->getPatternCount(), 0);

  EXPECT_EQ(tree->getrack(3), nullptr);
  EXPECT_EQ(tree->getrack(0), tree->getTrack(0));
}

// Removal at an index outside the list is ignored, and reading there gives an empty node.
TEST(NodeTree, IndexesOutsideTheListsDoNothing) {
  auto tree = SequenceNode::create();
  auto track = tree->getTrack(0);
  track->addEvent(note(60));
  track->addPattern(std::make_shared<PatternNode>());

  for (int index : {-1, 1, 100}) {
    SCOPED_TRACE(index);
    track->removeEventAtIndex(index);
    track->removePatternAtIndex(index);
    EXPECT_EQ(track->eventChildAtIndex(index)->uid, -1);
    EXPECT_TRUE(track->patternChildAtIndex(index)->isEmpty());
  }
  EXPECT_EQ(track->getEventCount(), 1);
  EXPECT_EQ(track->getPatternCount(), 1);
  track->removeEventAtIndex(0);
  track->removePatternAtIndex(0);
  EXPECT_EQ(track->getEventCount(), 0);
  EXPECT_EQ(track->getPatternCount(), 0);
}

// getNotes takes the upper bound first: (72, 60) keeps keys 60 to 72 inclusive in insertion order,
// swapped bounds keep none, and no arguments keep all. getControllers filters on controller
// number, also in insertion order.
TEST(NodeTree, KindQueries) {
  auto tree = SequenceNode::create();
  PatternNode pattern;
  for (uint8_t n : {59, 60, 66, 72, 73}) pattern.addEvent(note(n));
  pattern.addEvent(std::make_shared<MidiControllerEvent>(0.0, 0, 7, 100));
  pattern.addEvent(std::make_shared<MidiControllerEvent>(100.0, 0, 10, 64));
  pattern.addEvent(std::make_shared<MidiControllerEvent>(200.0, 0, 7, 90));
  pattern.addEvent(std::make_shared<MetaTextEvent>(0.0, "x"));

  std::vector<uint8_t> numbers;
  for (const auto& n : pattern.getNotes(72, 60)) numbers.push_back(n->number);
  EXPECT_EQ(numbers, (std::vector<uint8_t>{60, 66, 72}));
  EXPECT_TRUE(pattern.getNotes(60, 72).empty());
  EXPECT_EQ(pattern.getNotes().size(), 5u);

  auto volume = pattern.getControllers(7);
  ASSERT_EQ(volume.size(), 2u);
  EXPECT_EQ(volume[0]->value, 100);
  EXPECT_EQ(volume[1]->value, 90);

  // The range arguments restrict nothing.
  EXPECT_EQ(pattern.getElementsOfClass<EventNode>(10.0, 20.0).size(), 9u);
  EXPECT_EQ(pattern.getElementsOfClass<MetaEvent>().size(), 1u);
}

// Asking for more than 1000 tracks prints the limit error and falls back to one track. addTrack on
// a full tree prints it too and returns 0 without adding.
TEST(NodeTree, TrackLimitAndClamping) {
  {
    ScopedConsoleCapture capture;
    auto tooMany = SequenceNode::create(1001);
    EXPECT_EQ(tooMany->getTrackCount(), 1);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{kLimitError});
  }
  {
    auto full = SequenceNode::create(1000);
    ScopedConsoleCapture capture;
    EXPECT_EQ(full->addTrack(), 0);
    EXPECT_EQ(full->getTrackCount(), 1000);
    EXPECT_EQ(full->numberOfTracks, 1000);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{kLimitError});
  }

  auto tree = SequenceNode::create(16);
  for (uint16_t i = 0; i < 16; ++i) {
    EXPECT_EQ(tree->getTrack(i)->channel, i);
    EXPECT_EQ(tree->getTrack(i)->sequence.lock(), tree);
  }
  // An index at or past the track count is clamped to the last track with a warning naming the
  // count. Index 15 in a 16-track tree passes silently.
  ScopedConsoleCapture capture;
  EXPECT_EQ(tree->getTrack(15), tree->children().back());
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(tree->getTrack(20), tree->children().back());
  EXPECT_EQ(tree->child(16), tree->children().back());
  const std::string warning = "Warnung: Der Spur Index wurde auf das Maximum (16) gesetzt. ";
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{warning, warning}));

  // Removing a track does not renumber channels, so track 0 is now channel 1, and the clamp limit
  // drops to 15.
  capture.clear();
  tree->removeTrack(0);
  EXPECT_EQ(tree->getTrackCount(), 15);
  EXPECT_EQ(tree->getTrack(0)->channel, 1);
  EXPECT_EQ(tree->getTrack(15), tree->children().back());
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"Warnung: Der Spur Index wurde auf das Maximum (15) gesetzt. "});
}

// A count of 0 still gives one track. Channels are kept in a byte, so track 256 is channel 0 and
// track 299 is 299 - 256 = 43.
TEST(NodeTree, UnusualTrackCounts) {
  auto none = SequenceNode::create(0);
  EXPECT_EQ(none->getTrackCount(), 1);

  auto wide = SequenceNode::create(300);
  EXPECT_EQ(wide->getTrack(255)->channel, 255);
  EXPECT_EQ(wide->getTrack(256)->channel, 0);
  EXPECT_EQ(wide->getTrack(299)->channel, 43);

  auto added = SequenceNode::create();
  added->addTrack();
  EXPECT_EQ(added->getTrack(1)->channel, 0);

  // With every track removed a lookup warns and finds nothing.
  auto empty = SequenceNode::create();
  empty->removeTrack(0);
  ScopedConsoleCapture capture;
  EXPECT_EQ(empty->getTrack(0), nullptr);
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"Warnung: Der Spur Index wurde auf das Maximum (0) gesetzt. "});
  // The tempo track is held apart from the music tracks, so it survives removing them all.
  EXPECT_NE(empty->getTempoTrack(), nullptr);
}

// A default tree has one music track plus a separate tempo track, which is flagged, uses channel
// 255 and points back at the tree.
TEST(NodeTree, NewTreeShape) {
  auto tree = SequenceNode::create();
  auto tempo = tree->getTempoTrack();
  EXPECT_TRUE(tempo->isTempoTrack);
  EXPECT_EQ(tempo->channel, 255);
  EXPECT_EQ(tempo->sequence.lock(), tree);
  EXPECT_EQ(tree->numberOfTracks, 1);
  EXPECT_EQ(tree->text, "Song Beschreibung");
  EXPECT_EQ(tempo->text, "Spur Beschreibung");
  EXPECT_EQ(tempo->name, "Spur Name");
  PatternNode pattern;
  EXPECT_EQ(pattern.name, "Pattern Name");
  EXPECT_EQ(pattern.bars, 1);
  EXPECT_EQ(pattern.beats, 4);
}

// Once the tree and its track are freed, the event's track and the pattern's track and sequence
// read as expired; the pattern got its sequence from addPattern.
TEST(NodeTree, BackReferencesReadAbsentOnceTheTargetIsGone) {
  auto event = note(60);
  auto pattern = std::make_shared<PatternNode>();
  {
    auto tree = SequenceNode::create();
    auto track = tree->getTrack(0);
    track->addEvent(event);
    track->addPattern(pattern);
    EXPECT_FALSE(event->track.expired());
    EXPECT_EQ(pattern->sequence.lock(), tree);
  }
  EXPECT_TRUE(event->track.expired());
  EXPECT_TRUE(pattern->track.expired());
  EXPECT_TRUE(pattern->sequence.expired());
}

// addPattern sets the track on events already in the pattern but not on events added later.
// removePattern returns false for a track that does not hold the pattern.
TEST(NodeTree, PatternsHandTheirTrackToTheirEvents) {
  auto tree = SequenceNode::create();
  auto track = tree->getTrack(0);
  auto pattern = std::make_shared<PatternNode>();
  auto before = note(60);
  pattern->addEvent(before);
  track->addPattern(pattern);
  auto after = note(61);
  pattern->addEvent(after);
  EXPECT_EQ(before->track.lock(), track);
  EXPECT_EQ(before->pattern.lock(), pattern);
  EXPECT_TRUE(after->track.expired());
  EXPECT_EQ(after->pattern.lock(), pattern);

  auto other = std::make_shared<TrackNode>();
  EXPECT_FALSE(other->removePattern(pattern));
  EXPECT_TRUE(track->removePattern(pattern));

  // clear() keeps the tracks and continues the numbering.
  track->addPattern(pattern);
  tree->getTempoTrack()->addEvent(std::make_shared<TempoEvent>());
  const int last = tree->getTrack(0)->addEvent(note(62));
  // clear() empties events and patterns on every track, the tempo track included, but leaves the
  // counter running.
  tree->clear();
  EXPECT_EQ(tree->getTrackCount(), 1);
  EXPECT_EQ(track->getEventCount(), 0);
  EXPECT_EQ(track->getPatternCount(), 0);
  EXPECT_EQ(tree->getTempoTrack()->getEventCount(), 0);
  EXPECT_EQ(track->addEvent(note(63)), last + 1);
}

// diagnostics prints its 22 sequence, track and pattern lines at once. The event's eleven field
// lines wait for the main queue and so land after the STOP line.
TEST(NodeTree, DumpsPrintTheirOwnLinesFirst) {
  auto tree = SequenceNode::create();
  tree->getTrack(0)->addEvent(note(60));
  testsupport::drainMainQueue();
  ScopedConsoleCapture capture;
  tree->diagnostics();
  const auto direct = capture.lines();
  testsupport::drainMainQueue();
  const auto all = capture.lines();

  const std::string plus(37, '+');
  ASSERT_FALSE(direct.empty());
  EXPECT_EQ(direct.front(), "\n\n" + plus + " Sequence " + plus + "START\n\n");
  EXPECT_EQ(direct.back(), "\n\n" + plus + " Sequence " + plus + "+STOP\n\n");
  EXPECT_EQ(direct[2], "\n\tTrack 0 / Tempo Track:");
  EXPECT_EQ(direct[3].rfind("\tsequence: Optional(<SequenceNode: ", 0), 0u);
  EXPECT_EQ(direct[4], "\tisTempoTrack: true.");
  EXPECT_EQ(direct[6], "\n\tDie Anzahl der Events ist 0.");
  EXPECT_EQ(direct[9], "\tPatterns:");
  EXPECT_EQ(direct[10], "\nDie Anzahl der (Music) Tracks ist 1.");
  EXPECT_EQ(direct[11], "Tracks:");
  EXPECT_EQ(direct[12].rfind("\n\tTrack <TrackNode: ", 0), 0u);
  EXPECT_EQ(direct[16], "\n\tDie Anzahl der Events ist 1.");
  EXPECT_EQ(direct[18].rfind("\n\t\tEvent <MidiNoteEvent: ", 0), 0u);
  EXPECT_EQ(direct[19], "\n\tDie Anzahl der Patterns ist 0.");
  EXPECT_EQ(direct.size(), 22u);
  // The event's eleven field lines follow once the main queue runs.
  ASSERT_EQ(all.size(), direct.size() + 11);
  EXPECT_EQ(all[22], "\t\tpattern: nil.");
  EXPECT_EQ(all[23].rfind("\t\ttrack: Optional(<TrackNode: ", 0), 0u);
  EXPECT_EQ(all[24], "\t\tuid: 1.");

  // A pattern's own dump is written at once, twelve lines without a queue drain.
  capture.clear();
  PatternNode().dumpout();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "\tsequence: nil.");
  EXPECT_EQ(lines[4], "\toffset: 0.0.");
  EXPECT_EQ(lines[7], "\tloop: false.");
  EXPECT_EQ(lines[10], "\n\tDie Anzahl der Events ist 0.");
}
