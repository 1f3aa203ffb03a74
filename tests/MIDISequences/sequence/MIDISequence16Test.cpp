// The 16-channel sequence: its track check, its track listing and its player.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "platform/core/Console.hpp"
#include "platform/music/MusicFaultInjection.hpp"
#include "platform/music/MusicStatus.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::MusicSequence;
using platform::MusicTrack;

// Reads the sequence's retain count for the ownership checks below; a failed query gives 0 instead
// of failing the test here.
uint32_t retainCount(MusicSequence sequence) {
  uint32_t count = 0;
  if (platform::MusicSequenceGetRetainCount(sequence, &count) != platform::noErr) return 0;
  return count;
}

// Each test starts from an emptied main queue and a fresh sequence object, and drains the queue at
// the end, so deferred console lines of one test never land in another test's capture.
class MIDISequence16Test : public ::testing::Test {
 protected:
  void SetUp() override { platform::MainQueue::discardPending(); }
  void TearDown() override { testsupport::drainMainQueue(); }
  std::shared_ptr<MIDISequence16> sequence = MIDISequence16::make();
};

// A sequence of three tracks fails the 16-track check. Then an empty sequence handle fails both
// the check and play, each printing the same undefined-sequence error.
TEST_F(MIDISequence16Test, CheckTracksWantsSixteenTracks) {
  MusicSequence three;
  ASSERT_EQ(platform::NewMusicSequence(&three), platform::noErr);
  for (int i = 0; i < 3; ++i) {
    MusicTrack track;
    ASSERT_EQ(platform::MusicSequenceNewTrack(three, &track), platform::noErr);
  }
  sequence->setMusicSequence(three);

  platform::ScopedConsoleCapture capture;
  EXPECT_FALSE(sequence->checkTracks());
  ASSERT_EQ(capture.lines().size(), 1u) << "the warning prints at once";
  EXPECT_EQ(capture.lines()[0],
            "Warnung: Die Sequenz ist nicht kompatibel. Es müssen 16 Spuren für 16 MIDI Kanäle vorhanden sein. : -10859");
  // Only the first line prints at once; the other three arrive when the main queue is drained,
  // which takes the count from 1 to 4.
  testsupport::drainMainQueue();
  EXPECT_EQ(capture.lines().size(), 4u);
  EXPECT_EQ(capture.lines().back(), "Falscher Spur Index.");

  capture.clear();
  // A default-constructed handle is the undefined case checked by both calls below.
  sequence->setMusicSequence(MusicSequence{});
  EXPECT_FALSE(sequence->checkTracks());
  sequence->play();
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Fehler: Die Sequenz ist undefiniert.",
                                                       "Fehler: Die Sequenz ist undefiniert."}));
}

// An empty track lists nothing. After a note, a controller, a text meta and an AU preset event,
// the listing holds only the first three, in time order, each with its type, time stamp and
// decoded record.
TEST_F(MIDISequence16Test, ListingGivesEachEventWithItsRecord) {
  platform::ScopedConsoleCapture capture;
  EXPECT_TRUE(sequence->getTrackEvents(4).empty());

  sequence->createNoteEvent(0.0, 4, 60, 100, 0, 1.0f);
  sequence->createControllerEvent(1.0, 4, 7, 100);
  MusicTrack track = sequence->getTrack(4);
  // alignas lets this byte buffer be read through a MIDIMetaEvent pointer; the assertions below
  // show it gives type 0x01, a length of 5 and the text.
  alignas(platform::MIDIMetaEvent) const uint8_t text[16] = {0x01, 0, 0, 0, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
  ASSERT_EQ(platform::MusicTrackNewMetaEvent(track, 2.0, reinterpret_cast<const platform::MIDIMetaEvent*>(text)),
            platform::noErr);
  const platform::AUPresetEvent preset{};
  ASSERT_EQ(platform::MusicTrackNewAUPresetEvent(track, 3.0, &preset), platform::noErr);

  const auto listing = sequence->getTrackEvents(track);
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_EQ(listing[0].eventType, platform::kMusicEventType_MIDINoteMessage);
  EXPECT_EQ(listing[0].eventTimeStamp, 0.0);
  EXPECT_EQ(std::get<platform::MIDINoteMessage>(*listing[0].event).note, 60);
  EXPECT_EQ(listing[1].eventType, platform::kMusicEventType_MIDIChannelMessage);
  EXPECT_EQ(listing[1].eventTimeStamp, 1.0);
  // 0xB4 is the controller status 0xB0 with channel 4, so createControllerEvent puts the channel
  // into the status byte.
  EXPECT_EQ(std::get<platform::MIDIChannelMessage>(*listing[1].event).status, 0xB4);
  EXPECT_EQ(listing[2].eventType, platform::kMusicEventType_Meta);
  const auto& meta = std::get<platform::MIDIMetaEvent>(*listing[2].event);
  EXPECT_EQ(meta.metaEventType, 0x01);
  EXPECT_EQ(meta.dataLength, 5u);
  EXPECT_EQ(meta.data[0], 'h');
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"Something or other 10"});
}

// Three controllers at times 0, 1 and 2. A failed info read drops just that event, and a failed
// step to the next event ends the walk; each failure prints one line.
TEST_F(MIDISequence16Test, ListingSkipsAnEventThatCannotBeRead) {
  sequence->createControllerEvent(0.0, 2, 1, 1);
  sequence->createControllerEvent(1.0, 2, 1, 2);
  sequence->createControllerEvent(2.0, 2, 1, 3);
  MusicTrack track = sequence->getTrack(2);

  platform::ScopedConsoleCapture capture;
  std::vector<MIDISequence16::TimedMIDIEvent> listing;
  {
    // Judging by the result, the fault hits the second info read, so the event at time 1 is the
    // one left out; the braces bound the fault to this listing.
    platform::ScopedMusicFault fault("MusicEventIteratorGetEventInfo", 2, platform::kAudioToolboxErr_EndOfTrack);
    listing = sequence->getTrackEvents(track);
  }
  ASSERT_EQ(listing.size(), 2u) << "no stale copy of the first event";
  EXPECT_EQ(listing[0].eventTimeStamp, 0.0);
  EXPECT_EQ(listing[1].eventTimeStamp, 2.0);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"132 Fehler: -10857. \nEs konnten keine Event Information abgerufen werden."});

  capture.clear();
  {
    platform::ScopedMusicFault fault("MusicEventIteratorNextEvent", 1, platform::kAudioToolboxErr_EndOfTrack);
    listing = sequence->getTrackEvents(track);
  }
  ASSERT_EQ(listing.size(), 1u) << "the walk ends where it cannot move on";
  EXPECT_EQ(capture.lines().at(0), "242 Warnung: -10857. \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?).");
}

// The retain counts show who holds the sequence: ours, the object's and one player's make 3. A
// second play keeps 3, so the old player's hold is dropped. Recreating or destroying the object
// drops both the object's and the player's holds, leaving ours at 1.
TEST_F(MIDISequence16Test, PlayerIsStoppedAndReleasedBeforeTheSequenceIsReplaced) {
  const MusicSequence played = sequence->getMusicSequence();
  // This extra retain keeps the sequence alive after the object lets it go, so its count can still
  // be read; DisposeMusicSequence later balances it.
  ASSERT_EQ(platform::MusicSequenceRetain(played), platform::noErr);  // to watch it
  sequence->createNoteEvent(0.0, 0, 60, 100, 0, 1.0f);

  platform::ScopedConsoleCapture capture;
  sequence->play();
  EXPECT_EQ(retainCount(played), 3u) << "ours, the sequence object's and the player's";
  sequence->play();
  EXPECT_EQ(retainCount(played), 3u) << "a second play replaces the first player";

  sequence->create(16);
  EXPECT_EQ(retainCount(played), 1u) << "the player let go of the replaced sequence";
  platform::DisposeMusicSequence(played);

  sequence->play();
  const MusicSequence current = sequence->getMusicSequence();
  ASSERT_EQ(platform::MusicSequenceRetain(current), platform::noErr);
  sequence.reset();
  EXPECT_EQ(retainCount(current), 1u) << "releasing the object releases its player too";
  platform::DisposeMusicSequence(current);
  testsupport::drainMainQueue();
  // Playing, replacing and destroying print nothing, even after the deferred lines are drained.
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
