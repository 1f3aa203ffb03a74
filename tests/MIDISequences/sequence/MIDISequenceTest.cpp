// The sequence object: construction, tracks, status texts, ownership of the platform sequence
// and the delegate notices of the writers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/sequence/MIDISequence.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "platform/core/Console.hpp"
#include "platform/music/MusicStatus.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::MusicSequence;
using platform::MusicTrack;

/// Lines printed once the main queue has run.
std::vector<std::string> drainedLines(const platform::ScopedConsoleCapture& capture) {
  // Checks MIDISequence and MIDISequence16 as objects: their defaults, the status report of
  // checkStatus, track lookup, creating and deleting tracks, clear, taking over an installed
  // platform sequence, and when delegate notices reach the delegate. Log lines and notices are
  // posted to the main queue, so every check of them drains it first, through drainedLines or
  // directly. retainCount and eventCount read platform state without going through the sequence
  // object. The weak_ptr tests show that a queued notice holds its sequence until it runs, and
  // that a listener owning its sequence is freed once the queue is drained.
  testsupport::drainMainQueue();
  return capture.lines();
}

std::vector<std::string> statusTexts(platform::OSStatus status, const std::string& sentence) {
  // The three lines checkStatus logs: for -10859 they are "Fehler: -10859", the platform's
  // description of that status and "Falscher Spur Index.".
  return {"Fehler: " + std::to_string(status), platform::osStatusDescription(status), sentence};
}

uint32_t retainCount(MusicSequence sequence) {
  uint32_t count = 0;
  // A failed query also yields 0, which the tests read as a disposed sequence.
  if (platform::MusicSequenceGetRetainCount(sequence, &count) != platform::noErr) return 0;
  return count;
}

uint32_t eventCount(MusicTrack track) {
  platform::MusicEventIterator iterator;
  // An iterator that cannot be made counts as an empty track.
  if (platform::NewMusicEventIterator(track, &iterator) != platform::noErr) return 0;
  uint32_t count = 0;
  bool has = false;
  while (platform::MusicEventIteratorHasCurrentEvent(iterator, &has) == platform::noErr && has) {
    ++count;
    // Stopping when the step fails keeps the loop from spinning on the same event.
    if (platform::MusicEventIteratorNextEvent(iterator) != platform::noErr) break;
  }
  platform::DisposeMusicEventIterator(iterator);
  return count;
}

class MIDISequenceTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::MainQueue::discardPending(); }
  void TearDown() override { testsupport::drainMainQueue(); }
};

TEST_F(MIDISequenceTest, NewSequenceDefaults) {
  platform::ScopedConsoleCapture capture;
  auto sequence = MIDISequence::make();
  // A new sequence starts with one track, and the tree has one track to match.
  EXPECT_EQ(sequence->getNumberOfTracks(), 1);
  ASSERT_TRUE(sequence->getSequenceNode());
  EXPECT_EQ(sequence->getSequenceNode()->getTrackCount(), 1);
  EXPECT_EQ(sequence->getLength(), 0.0);
  EXPECT_EQ(sequence->getTempo(), 120.0);
  EXPECT_EQ(sequence->loadFlag, 1u);
  EXPECT_EQ(sequence->maxTracks, 16);
  EXPECT_EQ(sequence->midiResolution, 480);
  EXPECT_EQ(sequence->getDelegate(), nullptr);
  // All 256 channel values report patch 0 and assignment 0.
  for (int channel = 0; channel < 256; ++channel) {
    EXPECT_EQ(sequence->getPatchForChannel(static_cast<uint8_t>(channel)), 0);
    EXPECT_EQ(sequence->getChannelAssignment(static_cast<uint8_t>(channel)), 0);
  }

  auto sequence16 = MIDISequence16::make();
  EXPECT_EQ(sequence16->getNumberOfTracks(), 16);
  EXPECT_EQ(sequence16->getSequenceNode()->getTrackCount(), 16);
  // Checked on track 9: each track of MIDISequence16 carries the channel equal to its index.
  EXPECT_EQ(sequence16->getSequenceNode()->getTrack(9)->channel, 9);
  EXPECT_EQ(sequence16->maxTracks, 16);
  EXPECT_EQ(MIDISequence16::trackCount, 16);
  EXPECT_TRUE(sequence16->checkTracks());
  // Building either kind of sequence logs nothing.
  EXPECT_TRUE(drainedLines(capture).empty());
}

TEST_F(MIDISequenceTest, CheckStatusLogsThreeLinesForAnyStatus) {
  struct Case {
    platform::OSStatus status;
    const char* sentence;
  };
  const Case cases[] = {
      {-10859, "Falscher Spur Index."},
      {-10846, "Ungültiger Sequenztyp."},
      {-10863, "Aktion im momentanen Kontext nicht möglich."},
      {-50, "Etwas ist fehlgeschlagen."},
      {0, "Etwas ist fehlgeschlagen."},
  };
  auto sequence = MIDISequence::make();
  for (const Case& c : cases) {
    platform::ScopedConsoleCapture capture;
    sequence->checkStatus(c.status);
    // Nothing is printed until the main queue runs.
    EXPECT_TRUE(capture.lines().empty()) << "printed before the main queue ran";
    EXPECT_EQ(drainedLines(capture), statusTexts(c.status, c.sentence)) << c.status;
  }
}

TEST_F(MIDISequenceTest, TrackLookupOutOfRangeLogsStatusLineAndTexts) {
  auto sequence = MIDISequence16::make();
  // Both 16 (one past the last track) and -1 give no track; each logs the lookup line followed by
  // the three status lines.
  for (int index : {16, -1}) {
    platform::ScopedConsoleCapture capture;
    EXPECT_FALSE(sequence->getTrack(index)) << index;
    std::vector<std::string> expected = {"MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden werden."};
    for (const auto& line : statusTexts(-10859, "Falscher Spur Index.")) expected.push_back(line);
    EXPECT_EQ(drainedLines(capture), expected) << index;
  }
  for (int index : {0, 15}) {
    MusicTrack track = sequence->getTrack(index);
    ASSERT_TRUE(track);
    // Index lookup and track lookup agree, from the first to the last track.
    EXPECT_EQ(sequence->getTrackIndex(track), static_cast<uint32_t>(index));
  }
}

TEST_F(MIDISequenceTest, CreateAddAndDeleteTracks) {
  platform::ScopedConsoleCapture capture;
  auto sequence = MIDISequence::make();
  const MusicSequence first = sequence->getMusicSequence();

  sequence->create(20);
  EXPECT_EQ(sequence->getNumberOfTracks(), 20);
  EXPECT_EQ(sequence->getSequenceNode()->getTrackCount(), 20);
  // create builds a new platform sequence and disposes the one it replaces.
  EXPECT_NE(sequence->getMusicSequence(), first);
  EXPECT_EQ(retainCount(first), 0u) << "the replaced sequence is disposed";

  MusicTrack added = sequence->createTrack();
  ASSERT_TRUE(added);
  EXPECT_EQ(sequence->getNumberOfTracks(), 21);
  EXPECT_EQ(sequence->getTrackIndex(added), 20u);
  // createTrack adds a platform track but leaves the tree at 20.
  EXPECT_EQ(sequence->getSequenceNode()->getTrackCount(), 20);
  sequence->deleteTrack(added);
  EXPECT_EQ(sequence->getNumberOfTracks(), 20);

  sequence->create(0);
  EXPECT_EQ(sequence->getNumberOfTracks(), 0);
  // Even with zero tracks a sequence node is kept.
  ASSERT_TRUE(sequence->getSequenceNode());
  EXPECT_TRUE(drainedLines(capture).empty());

  // Deleting a track that is gone is refused with the platform's status.
  sequence->deleteTrack(added);
  const auto lines = drainedLines(capture);
  // The refusal line followed by the three status lines.
  ASSERT_EQ(lines.size(), 4u);
  // rfind from position 0 checks that the line starts with this text.
  EXPECT_EQ(lines[0].rfind("MIDISequence::Fehler: Die Spur konnte nicht gelöscht werden. : ", 0), 0u);
}

TEST_F(MIDISequenceTest, ClearEmptiesEveryTrackUpToItsLastEvent) {
  auto sequence = MIDISequence16::make();
  // An event at beat 0 alone gives a track length of 0; it must still go.
  sequence->createControllerEvent(0.0, 0, 7, 100);
  sequence->createNoteEvent(3.0, 5, 60, 100, 0, 1.0f);
  sequence->createProgramChangeEvent(10.0, 5, 4);
  // A length property shorter than the events does not keep any of them.
  sequence->setTrackLength(sequence->getTrack(5), 1.0);
  // The length is 10.0, from the program change at beat 10 in track 5.
  ASSERT_EQ(sequence->getLength(), 10.0);

  platform::ScopedConsoleCapture capture;
  sequence->clear();
  EXPECT_EQ(eventCount(sequence->getTrack(0)), 0u);
  EXPECT_EQ(eventCount(sequence->getTrack(5)), 0u);
  EXPECT_EQ(sequence->getLength(), 0.0);
  // clear empties only the platform tracks; the note and program change nodes of track 5 stay.
  EXPECT_EQ(sequence->getSequenceNode()->getTrack(5)->getEventCount(), 2) << "the tree is kept";
  // Clearing again finds only empty tracks: no line.
  sequence->clear();
  EXPECT_TRUE(drainedLines(capture).empty());
}

TEST_F(MIDISequenceTest, InstalledSequenceIsTakenOverAndReleased) {
  MusicSequence installed;
  ASSERT_EQ(platform::NewMusicSequence(&installed), platform::noErr);
  for (int i = 0; i < 5; ++i) {
    MusicTrack track;
    ASSERT_EQ(platform::MusicSequenceNewTrack(installed, &track), platform::noErr);
  }
  MusicTrack track0;
  ASSERT_EQ(platform::MusicSequenceGetIndTrack(installed, 0, &track0), platform::noErr);
  const platform::MIDIChannelMessage message{0xB0, 7, 100, 0};
  ASSERT_EQ(platform::MusicTrackNewMIDIChannelEvent(track0, 0.0, &message), platform::noErr);
  // The caller keeps using it, so it retains it before handing one reference over.
  ASSERT_EQ(platform::MusicSequenceRetain(installed), platform::noErr);

  {
    auto sequence = MIDISequence16::make();
    const MusicSequence own = sequence->getMusicSequence();
    // The sequence drops its own platform sequence and takes over this reference.
    sequence->setMusicSequence(installed);
    EXPECT_EQ(retainCount(own), 0u) << "the sequence's own platform sequence is disposed";
    EXPECT_EQ(sequence->getNumberOfTracks(), 5);
    EXPECT_EQ(sequence->getSequenceNode()->getTrackCount(), 16) << "the tree waits for the reading walk";
    // Two references: the caller's and the one now held by the sequence object.
    EXPECT_EQ(retainCount(installed), 2u);
  }
  // Releasing the sequence object drops its reference but leaves the caller's events alone.
  EXPECT_EQ(retainCount(installed), 1u);
  EXPECT_EQ(eventCount(track0), 1u);
  platform::DisposeMusicSequence(installed);
  EXPECT_EQ(retainCount(installed), 0u);

  platform::ScopedConsoleCapture capture;
  auto sequence = MIDISequence::make();
  // A null sequence logs a warning; getNumberOfTracks then gives -1 and getTrack gives no track,
  // each logging one "undefiniert" line.
  sequence->setMusicSequence(MusicSequence{});
  EXPECT_EQ(sequence->getNumberOfTracks(), -1);
  EXPECT_FALSE(sequence->getTrack(0));
  EXPECT_EQ(drainedLines(capture), (std::vector<std::string>{"MIDISequence::Warnung: Die Sequenz wurde auf NULL gesetzt.",
                                                             "MIDISequence::Fehler: Die Sequenz ist undefiniert.",
                                                             "MIDISequence::Fehler: Die Sequenz ist undefiniert."}));
}

// --- delegate notices ------------------------------------------------------------------------

class NoteRecorder : public SequenceFoundDelegate {
 public:
  // Keeps the node pointers, so tests can compare them with the tree's nodes by identity.
  void foundNoteEvent(const std::shared_ptr<MidiNoteEvent>& event) override { notes.push_back(event); }
  void foundControllerEvent(const std::shared_ptr<MidiControllerEvent>& event) override {
    controllers.push_back(event);
  }
  std::vector<std::shared_ptr<MidiNoteEvent>> notes;
  std::vector<std::shared_ptr<MidiControllerEvent>> controllers;
};

TEST_F(MIDISequenceTest, WritesNotifyTheDelegateAfterTheMainQueueTurnInOrder) {
  auto sequence = MIDISequence16::make();
  auto recorder = std::make_shared<NoteRecorder>();
  sequence->setDelegate(recorder);

  sequence->createNoteEvent(0.0, 1, 60, 100, 0, 1.0f);
  sequence->createNoteEvent(1.0, 1, 62, 100, 0, 1.0f);
  sequence->createNoteEvent(2.0, 1, 64, 100, 0, 1.0f);
  // Notices wait for the main queue, so none arrive during the writes.
  EXPECT_TRUE(recorder->notes.empty()) << "no notice while the writing code runs";

  testsupport::drainMainQueue();
  const auto tree = sequence->getSequenceNode()->getTrack(1)->eventChildren();
  ASSERT_EQ(recorder->notes.size(), 3u);
  ASSERT_EQ(tree.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(recorder->notes[i], tree[i]) << "the same node object, in order";

  // A node already in the tree is written and notified but not filed a second time.
  auto controller = std::make_shared<MidiControllerEvent>();
  controller->channel = 1;
  controller->number = 7;
  // createControllerMessage writes and notifies but files nothing, so track 1 keeps its 3 nodes.
  sequence->createControllerMessage(controller);
  testsupport::drainMainQueue();
  ASSERT_EQ(recorder->controllers.size(), 1u);
  EXPECT_EQ(recorder->controllers[0], controller);
  EXPECT_EQ(sequence->getSequenceNode()->getTrack(1)->getEventCount(), 3);
}

TEST_F(MIDISequenceTest, DelegateSetOrRemovedAfterTheWriteIsNotCalled) {
  auto sequence = MIDISequence16::make();
  auto recorder = std::make_shared<NoteRecorder>();

  sequence->createNoteEvent(0.0, 0, 60, 100, 0, 1.0f);  // no delegate yet: nothing posted
  sequence->setDelegate(recorder);
  testsupport::drainMainQueue();
  // No delegate was set at write time, so no notice was queued for the one set afterwards.
  EXPECT_TRUE(recorder->notes.empty());

  sequence->createNoteEvent(1.0, 0, 60, 100, 0, 1.0f);
  // The delegate is removed before the queued notice runs, so the recorder gets nothing.
  sequence->setDelegate(nullptr);
  testsupport::drainMainQueue();
  EXPECT_TRUE(recorder->notes.empty());

  // A delegate that is gone when the notice runs is not called (and nothing breaks).
  auto shortLived = std::make_shared<NoteRecorder>();
  sequence->setDelegate(shortLived);
  sequence->createNoteEvent(2.0, 0, 60, 100, 0, 1.0f);
  shortLived.reset();
  // One queued notice still runs; the delegate is gone by then and nothing is called.
  EXPECT_EQ(platform::MainQueue::drain(), 1u);
}

/// A listener that owns the sequence it listens to, as a phrase does.
class OwningListener : public SequenceFoundDelegate {
 public:
  // The sequence set up below names this listener as its delegate, so each points at the other.
  std::shared_ptr<MIDISequence16> sequence = MIDISequence16::make();
};

TEST_F(MIDISequenceTest, AListenerThatOwnsItsSequenceIsReleased) {
  std::weak_ptr<OwningListener> listenerGone;
  std::weak_ptr<MIDISequence16> sequenceGone;
  {
    auto listener = std::make_shared<OwningListener>();
    listener->sequence->setDelegate(listener);
    listener->sequence->createNoteEvent(0.0, 0, 60, 100, 0, 1.0f);
    listenerGone = listener;
    sequenceGone = listener->sequence;
  }
  // Once the last notice has run, neither object is held any longer.
  testsupport::drainMainQueue();  // the pending notice held the sequence until now
  EXPECT_TRUE(listenerGone.expired());
  EXPECT_TRUE(sequenceGone.expired());
}

TEST_F(MIDISequenceTest, PendingNoticeKeepsTheSequenceAlive) {
  auto recorder = std::make_shared<NoteRecorder>();
  std::weak_ptr<MIDISequence16> weak;
  {
    auto sequence = MIDISequence16::make();
    sequence->setDelegate(recorder);
    sequence->createNoteEvent(0.0, 0, 60, 100, 0, 1.0f);
    weak = sequence;
  }
  // The queued notice still holds the sequence after its last outside reference is gone.
  EXPECT_FALSE(weak.expired());
  testsupport::drainMainQueue();
  EXPECT_EQ(recorder->notes.size(), 1u);
  // Delivering the notice releases the last hold on the sequence.
  EXPECT_TRUE(weak.expired());
}

}  // namespace
