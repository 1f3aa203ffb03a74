// Node tree back to the platform sequence: the dispatch by kind, the whole-tree, track and
// pattern conversions, and the Standard MIDI File the converted sequence gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MIDISequences/sequence/EveryKindTree.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"
#include "platform/music/MusicFaultInjection.hpp"
#include "platform/music/MusicTestHelpers.hpp"
#include "support/TestSupport.hpp"

namespace {

using musictest::events;

// Warning printed for a node that no writer accepts; the dispatch test expects it once for each
// such node.
const char* const kUnassignable = "MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden.";

// Looks up the track in the sequence's current platform sequence, so it follows any replacement
// made by create or setMusicSequence.
platform::MusicTrack platformTrack(MIDISequence& sequence, int index) {
  return musictest::track(sequence.getMusicSequence(), static_cast<uint32_t>(index));
}

// Builds a tempo node with only position and bpm set, for the tempo track or, in the dispatch
// test, a channel track.
std::shared_ptr<TempoEvent> tempoNode(double position, double bpm) {
  auto tempo = std::make_shared<TempoEvent>();
  tempo->position = position;
  tempo->value = bpm;
  return tempo;
}

// Each test gets a 16-track sequence whose sequenceNode is kept as tree, so nodes added to tree
// are what the conversions read. The capture lives for the whole test, including lines printed
// during SetUp.
class NodeTreeConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainQueue::discardPending();
    sequence = MIDISequence::make();
    sequence->create(16);
    tree = sequence->sequenceNode;
  }
  void TearDown() override { testsupport::drainMainQueue(); }

  // Some conversion lines only arrive through the main queue, so the queue is drained before the
  // lines are read.
  std::vector<std::string> drainedLines() {
    testsupport::drainMainQueue();
    return capture.lines();
  }

  platform::ScopedConsoleCapture capture;
  std::shared_ptr<MIDISequence> sequence;
  std::shared_ptr<SequenceNode> tree;
};

// The tempo track's nodes become extended tempo events, replacing the tempo set earlier. Track
// node 2's events go into platform track 2 in order. currentTempo comes from the first tempo
// event, and the length counts only channel events. The note's info line comes before the
// controller's.
TEST_F(NodeTreeConversionTest, WholeTreeWritesTempoEventsAndChannelTracks) {
  sequence->setTempo(140.0);  // replaced by the tree's tempo events
  tree->getTempoTrack()->addEvent(tempoNode(0.0, 120.0));
  tree->getTempoTrack()->addEvent(tempoNode(8.0, 90.0));
  tree->getTrack(2)->addEvent(std::make_shared<MidiNoteEvent>(1.0, 0.5f, 2, 60, 100, 0));
  tree->getTrack(2)->addEvent(std::make_shared<MidiControllerEvent>(2.0, 2, 7, 100));
  capture.clear();
  platform::MainQueue::discardPending();

  sequence->sequenceNodeToMusicSequence();

  const auto tempo = events(musictest::tempoTrack(sequence->getMusicSequence()));
  ASSERT_EQ(tempo.size(), 2u);
  EXPECT_EQ(tempo[0].time, 0.0);
  EXPECT_EQ(tempo[0].as<platform::ExtendedTempoEvent>().bpm, 120.0);
  EXPECT_EQ(tempo[1].time, 8.0);
  EXPECT_EQ(tempo[1].as<platform::ExtendedTempoEvent>().bpm, 90.0);
  const auto track2 = events(platformTrack(*sequence, 2));
  ASSERT_EQ(track2.size(), 2u);
  EXPECT_EQ(track2[0].type, platform::kMusicEventType_MIDINoteMessage);
  EXPECT_EQ(track2[0].as<platform::MIDINoteMessage>().note, 60);
  // 0xB2 is the controller status with channel 2, taken from the node's channel.
  EXPECT_EQ(track2[1].as<platform::MIDIChannelMessage>().status, 0xB2);
  EXPECT_EQ(sequence->currentTempo, 120.0);
  EXPECT_EQ(sequence->getLength(), 2.0);  // the tempo event at 8 does not count

  const auto lines = drainedLines();
  const auto note = std::find(lines.begin(), lines.end(), "MIDISequence::Info: Eine Note wurde hinzugefügt.");
  const auto controller = std::find(lines.begin(), lines.end(), "MIDISequence::Info: .");
  ASSERT_NE(note, lines.end());
  ASSERT_NE(controller, lines.end());
  EXPECT_LT(note, controller);
}

TEST_F(NodeTreeConversionTest, AnEventWrittenIntoAnotherTrackSurvivesThatTracksTurn) {
  // Track node 0 holds a node of channel 5; track node 5's turn must not empty track 5 again.
  tree->getTrack(0)->addEvent(std::make_shared<MidiControllerEvent>(1.0, 5, 10, 64));
  tree->getTrack(5)->addEvent(std::make_shared<MidiControllerEvent>(2.0, 5, 11, 32));
  sequence->sequenceNodeToMusicSequence();
  // Both events land in platform track 5, ordered by time, though one of them sits in track node
  // 0.
  const auto track5 = events(platformTrack(*sequence, 5));
  ASSERT_EQ(track5.size(), 2u);
  EXPECT_EQ(track5[0].as<platform::MIDIChannelMessage>().data1, 10);
  EXPECT_EQ(track5[1].as<platform::MIDIChannelMessage>().data1, 11);
}

// The tracks are emptied before each conversion, so a second run does not double the program
// change.
TEST_F(NodeTreeConversionTest, ConvertingTwiceGivesTheSameTracks) {
  tree->getTrack(1)->addEvent(std::make_shared<MidiProgramChangeEvent>(0.0, 1, 24));
  sequence->sequenceNodeToMusicSequence();
  sequence->sequenceNodeToMusicSequence();
  EXPECT_EQ(events(platformTrack(*sequence, 1)).size(), 1u);
}

// None of the six nodes reaches any of the 16 tracks. Together they print the five lines below:
// three unassignable warnings, an info line for the note-off node and a warning for the unknown
// meta.
TEST_F(NodeTreeConversionTest, DispatchSkipsNodesThatFitNoWriter) {
  auto user = std::make_shared<UserEvent>();  // statusMask 0xFF, the reset status
  user->setData(2, {1, 2});
  auto withChannelBits = std::make_shared<MidiControllerEvent>(1.0, 0, 1, 1);
  // A controller node whose status mask has channel bits set fits no writer.
  withChannelBits->statusMask = 0x93;
  auto noteOff = std::make_shared<MidiNoteEvent>();
  // 0x80 is the MIDI note-off status, which gets its own info line, not the generic warning.
  noteOff->statusMask = 0x80;
  auto retyped = std::make_shared<MetaTextEvent>(0.0, "x");
  retyped->type = META_TRACKNAME;  // the track-name writer expects a track-name node
  auto tempoInChannelTrack = tempoNode(0.0, 100.0);
  auto unknownMeta = std::make_shared<MetaUnknownEvent>();

  platform::MusicTrack track0 = platformTrack(*sequence, 0);
  for (const std::shared_ptr<EventNode>& node :
       std::vector<std::shared_ptr<EventNode>>{user, withChannelBits, noteOff, retyped, tempoInChannelTrack,
                                               unknownMeta}) {
    sequence->eventsToMusicTrack(node, track0);
  }
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(events(platformTrack(*sequence, i)).empty()) << i;
  EXPECT_EQ(drainedLines(), (std::vector<std::string>{
                                kUnassignable,
                                kUnassignable,
                                "MIDISequence::Info: Note Off nicht unterstützt.",
                                kUnassignable,
                                "MIDISequence::Warnung: Ein üngültiges META Element (0x00) wurde gefunden.",
                            }));
}

// A plain MetaEvent node, not one of the typed meta kinds, is written from its raw image. FF 01 02
// gives status, type and a length of 2, so only 'h' and 'i' are written. It goes to the track of
// its channel (3), not the given track 0, the length grows to its position, and no node is added
// to the tree.
TEST_F(NodeTreeConversionTest, PlainMetaNodeIsWrittenAsAMetaImage) {
  auto image = std::make_shared<MetaEvent>();
  image->type = META_TEXT;
  image->data = {0xFF, 0x01, 0x02, 'h', 'i'};
  image->length = 5;
  image->channel = 3;
  image->position = 1.5;
  sequence->eventsToMusicTrack(image, platformTrack(*sequence, 0));
  const auto written = events(platformTrack(*sequence, 3));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].as<platform::MIDIMetaEvent>().metaEventType, META_TEXT);
  EXPECT_EQ(written[0].payload(), (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_EQ(sequence->getLength(), 1.5);
  for (const auto& track : tree->children()) EXPECT_EQ(track->getEventCount(), 0);  // no new node
  EXPECT_TRUE(drainedLines().empty());
}

// The offset is added to the node's own position before it is written. Writing the same node twice
// moves it twice (1 to 3 to 5), and a node that is skipped is still moved (1 to 3).
TEST_F(NodeTreeConversionTest, OffsetMovesTheNodeWhetherWrittenOrNot) {
  auto controller = std::make_shared<MidiControllerEvent>(1.0, 0, 7, 90);
  platform::MusicTrack track0 = platformTrack(*sequence, 0);
  sequence->eventsToMusicTrack(controller, track0, 2.0);
  EXPECT_EQ(controller->position, 3.0);
  EXPECT_EQ(events(track0).at(0).time, 3.0);
  sequence->eventsToMusicTrack(controller, track0, 2.0);
  EXPECT_EQ(controller->position, 5.0);

  auto skipped = std::make_shared<MetaUnknownEvent>();
  skipped->position = 1.0;
  sequence->eventsToMusicTrack(skipped, track0, 2.0);
  EXPECT_EQ(skipped->position, 3.0);
}

// A system-exclusive node goes to platform track 0 whatever its channel or track node; its info
// line appears only once the main queue is drained.
TEST_F(NodeTreeConversionTest, SysExNodeOfAnyTrackGoesToTrackZero) {
  auto sysex = std::make_shared<SystemExclusiveEvent>();
  sysex->setData(3, {0xF0, 0x01, 0xF7});
  sysex->channel = 3;
  tree->getTrack(3)->addEvent(sysex);
  sequence->trackNodeToMusicSequence(tree->getTrack(3));
  EXPECT_EQ(events(platformTrack(*sequence, 0)).size(), 1u);
  EXPECT_TRUE(events(platformTrack(*sequence, 3)).empty());
  EXPECT_EQ(capture.count("MIDISequence::Info: ."), 0u);
  drainedLines();
  EXPECT_EQ(capture.count("MIDISequence::Info: ."), 1u);
}

// Own events and pattern events all go into platform track 4 at their own positions. The pattern
// events at 1 and 2 come before the own event at 5. Converting one track node still empties every
// other track, as track 7 shows.
TEST_F(NodeTreeConversionTest, TrackNodeWritesItsOwnEventsThenItsPatternsAtTheirPositions) {
  auto trackNode = tree->getTrack(4);
  trackNode->addEvent(std::make_shared<MidiControllerEvent>(5.0, 4, 1, 1));
  auto pattern = std::make_shared<PatternNode>();
  pattern->offset = 8.0;  // not read
  trackNode->addPattern(pattern);
  pattern->addEvent(std::make_shared<MidiControllerEvent>(1.0, 4, 2, 2));
  pattern->addEvent(std::make_shared<MidiControllerEvent>(2.0, 4, 3, 3));
  sequence->createControllerEvent(0.0, 7, 9, 9);  // another track, emptied by the conversion

  sequence->trackNodeToMusicSequence(trackNode);
  const auto track4 = events(platformTrack(*sequence, 4));
  ASSERT_EQ(track4.size(), 3u);
  EXPECT_EQ(track4[0].time, 1.0);
  EXPECT_EQ(track4[1].time, 2.0);
  EXPECT_EQ(track4[2].time, 5.0);
  EXPECT_TRUE(events(platformTrack(*sequence, 7)).empty());
}

// patternNodeToMusicSequence writes each event to the track of its channel (3), leaving track 0
// empty.
TEST_F(NodeTreeConversionTest, PatternNodeToSequenceWritesByChannel) {
  auto pattern = std::make_shared<PatternNode>();
  pattern->addEvent(std::make_shared<MidiControllerEvent>(1.0, 3, 7, 1));
  pattern->addEvent(std::make_shared<MidiControllerEvent>(2.0, 3, 7, 2));
  sequence->patternNodeToMusicSequence(pattern);
  EXPECT_EQ(events(platformTrack(*sequence, 3)).size(), 2u);
  EXPECT_TRUE(events(platformTrack(*sequence, 0)).empty());

  // Into a given track: the track is emptied first.
  platform::MusicTrack track3 = platformTrack(*sequence, 3);
  // The count stays 2 rather than 4 because the given track is emptied before the pattern is
  // written.
  sequence->patternNodeToMusicTrack(pattern, track3);
  EXPECT_EQ(events(track3).size(), 2u);
}

// With 2 platform tracks and 4 track nodes, track 1 still gets its event, and nodes 2 and 3 each
// print one error naming the track. The conversion goes on past a missing track.
TEST_F(NodeTreeConversionTest, MoreTrackNodesThanPlatformTracks) {
  sequence->create(2);
  sequence->sequenceNode = SequenceNode::create(4);
  for (uint16_t i = 0; i < 4; ++i) {
    sequence->sequenceNode->getTrack(i)->addEvent(
        std::make_shared<MidiControllerEvent>(1.0, static_cast<uint8_t>(i), 7, 1));
  }
  capture.clear();
  sequence->sequenceNodeToMusicSequence();
  EXPECT_EQ(events(platformTrack(*sequence, 1)).size(), 1u);
  drainedLines();
  EXPECT_EQ(capture.count("MIDISequence::Fehler: Eine Spur 2 konnte nicht abgerufen werden."), 1u);
  EXPECT_EQ(capture.count("MIDISequence::Fehler: Eine Spur 3 konnte nicht abgerufen werden."), 1u);
}

// When the first tempo event is refused, the conversion stops: track 0's node is never written.
// Track 1's earlier controller is gone too, so all tracks are emptied before any tempo event is
// written.
TEST_F(NodeTreeConversionTest, RefusedTempoEventStopsBeforeTheChannelTracks) {
  tree->getTempoTrack()->addEvent(tempoNode(0.0, 120.0));
  tree->getTrack(0)->addEvent(std::make_shared<MidiControllerEvent>(1.0, 0, 7, 1));
  sequence->createControllerEvent(0.0, 1, 7, 1);
  {
    // The fault makes the first extended-tempo insertion fail with paramErr.
    platform::ScopedMusicFault fault("MusicTrackNewExtendedTempoEvent", 1, platform::paramErr);
    sequence->sequenceNodeToMusicSequence();
  }
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(events(platformTrack(*sequence, i)).empty()) << i;
  drainedLines();
  EXPECT_EQ(capture.count("MIDISequence::Fehler: Das Tempo Event konnte nicht eingefügt werden."), 1u);
}

// With an empty platform sequence, each of the six conversion entry points prints the same
// undefined-target error once and nothing else.
TEST_F(NodeTreeConversionTest, EveryOperationNeedsAPlatformSequence) {
  auto trackNode = tree->getTrack(0);
  auto pattern = std::make_shared<PatternNode>();
  // Taken before the sequence is cleared, so this handle belongs to the old platform sequence.
  platform::MusicTrack track0 = platformTrack(*sequence, 0);
  sequence->setMusicSequence(platform::MusicSequence{});
  drainedLines();
  capture.clear();
  sequence->sequenceNodeToMusicSequence();
  sequence->trackNodeToMusicTrack(trackNode, track0);
  sequence->eventsToMusicTrack(std::make_shared<MidiControllerEvent>(), track0);
  sequence->trackNodeToMusicSequence(trackNode);
  sequence->patternNodeToMusicTrack(pattern, track0);
  sequence->patternNodeToMusicSequence(pattern);
  drainedLines();
  EXPECT_EQ(capture.count("MIDISequence::Fehler: Die Ziel Sequenz ist undefiniert."), 6u);
  EXPECT_EQ(capture.lines().size(), 6u);
}

// The tree with every kind, plus a tempo event and a set-tempo meta node, is converted and saved
// as a Standard MIDI File. Only the presence of each encoding is checked, not event order or delta
// times.
TEST_F(NodeTreeConversionTest, ConvertedTreeGivesAFileWithEveryKindWritten) {
  tree->getTempoTrack()->addEvent(tempoNode(0.0, 100.0));
  sequencetest::addEveryKindWritten(*tree);
  tree->getTrack(0)->addEvent(std::make_shared<MetaSetTempoEvent>(4.0, 0x07, 0xA1, 0x20));

  sequence->sequenceNodeToMusicSequence();
  std::vector<uint8_t> file;
  ASSERT_EQ(platform::MusicSequenceFileCreateData(sequence->getMusicSequence(), platform::kMusicSequenceFile_MIDIType,
                                                  platform::kMusicSequenceFileFlags_EraseFile, 0, &file),
            platform::noErr);

  // Each kind as the file spells it (system messages in escape packets).
  const std::vector<std::vector<uint8_t>> expected = {
      {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0},                       // tempo 100
      {0x91, 60, 100},                                             // note on
      {0xA1, 60, 30},  {0xB1, 7, 100}, {0xC1, 24}, {0xD1, 50},    // channel messages
      {0xE1, 0x00, 0x40},                                          // pitch bend, msb first
      {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},                  // system exclusive
      {0xF7, 0x02, 0xF1, 0x21}, {0xF7, 0x03, 0xF2, 0x12, 0x34}, {0xF7, 0x02, 0xF3, 0x03},
      {0xF7, 0x01, 0xF6},       {0xF7, 0x01, 0xF8},             {0xF7, 0x01, 0xFA},
      {0xF7, 0x01, 0xFB},       {0xF7, 0x01, 0xFC},             {0xF7, 0x01, 0xFE},
      {0xF7, 0x01, 0xFF},
      {0xFF, 0x00, 0x02, 0x01, 0x02},                              // sequence number
      {0xFF, 0x01, 0x05, 'I', 'n', 't', 'r', 'o'},
      {0xFF, 0x02, 0x03, '(', 'c', ')'},
      {0xFF, 0x03, 0x04, 'B', 'a', 's', 's'},
      {0xFF, 0x04, 0x05, 'O', 'r', 'g', 'a', 'n'},
      {0xFF, 0x05, 0x02, 'l', 'a'},
      {0xFF, 0x06, 0x01, 'A'},
      {0xFF, 0x07, 0x02, 'G', 'o'},
      {0xFF, 0x08, 0x02, 'P', '1'},
      {0xFF, 0x09, 0x03, 'D', 'e', 'v'},
      {0xFF, 0x20, 0x01, 0x01},
      {0xFF, 0x21, 0x01, 0x02},
      {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},                        // the set-tempo meta node
      {0xFF, 0x54, 0x05, 1, 2, 3, 4, 5},
      {0xFF, 0x58, 0x04, 6, 3, 24, 8},
      {0xFF, 0x59, 0x02, 0xFD, 0x01},
      {0xFF, 0x7F, 0x03, 0x41, 0x42, 0x43},
  };
  // std::search looks for each run of bytes as one contiguous block anywhere in the file. For
  // example, the six-byte sysex data shows up as F0, a length of 5, then the remaining five bytes.
  for (const auto& bytes : expected) {
    EXPECT_NE(std::search(file.begin(), file.end(), bytes.begin(), bytes.end()), file.end())
        << "missing " << platform::formatBytes(bytes);
  }
}

}  // namespace
