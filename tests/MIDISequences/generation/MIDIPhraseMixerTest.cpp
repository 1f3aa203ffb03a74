/*
 * Checks how MIDIPhraseMixer gathers events from its member tracks into mixedEvents, writes them
 * into a sixteen-track sequence, saves it and turns it into render event records. Each test fills
 * chosen loaded or generated lists of the chord, phrase, lead, bass, drum, poly-rhythm and
 * poly-meter tracks. It then reads back the mix order, the written messages, the saved files and
 * the sample times. Console capture checks the empty-mix line, which getSequence prints and
 * phraseEventsToAUMIDIEvents does not.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MIDISequences/generation/MIDIPhraseMixer.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "support/TestSupport.hpp"

namespace {

// The exact console line getSequence writes when no list yields an event; tests count it to tell
// an empty mix from a filled one.
constexpr const char *kNoEvents = "Arranger::makeSequence() : There are no events for mixing.";

// Builds a bare record. value2 and id keep the PhraseEvent defaults, and value and duration
// default to 100 and one beat, so note tests only name time, channel and key.
std::shared_ptr<PhraseEvent> event(int type, double position, uint8_t channel, uint8_t number, uint8_t value = 100,
                                   double duration = 1.0) {
  auto e = std::make_shared<PhraseEvent>();
  e->type = type;
  e->position = position;
  e->channel = channel;
  e->number = number;
  e->value = value;
  e->duration = duration;
  return e;
}

std::shared_ptr<PhraseEvent> note(double position, uint8_t channel, uint8_t number) {
  return event(PhraseEvent::TYPE_NOTE, position, channel, number);
}

// Sums the events over all sixteen tracks, so a test can assert that a sequence carries nothing at
// all.
std::size_t eventCount(MIDISequence16 &sequence) {
  std::size_t count = 0;
  for (int i = 0; i < 16; ++i) count += sequence.getTrackEvents(i).size();
  return count;
}

}  // namespace

TEST(MIDIPhraseMixer, NewMixerMixesNothingIntoAnEmptySixteenTrackSequence) {
  MIDIPhraseMixer mixer;
  // Every channel switch starts on except index 10, which is why the poly-rhythm note is missing
  // from the first mix in the table test.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mixer.activeState[static_cast<std::size_t>(i)], i != 10) << i;
  EXPECT_TRUE(mixer.chordTrack->isMasterTrack);
  EXPECT_EQ(mixer.sequence, nullptr);

  platform::ScopedConsoleCapture console;
  // With nothing to mix, getSequence still returns a sequence, stores it in mixer.sequence and
  // prints the empty-mix line once.
  auto sequence = mixer.getSequence();
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(console.lines(), std::vector<std::string>{kNoEvents});
  EXPECT_EQ(sequence, mixer.sequence);
  EXPECT_EQ(sequence->getNumberOfTracks(), 16);
  EXPECT_EQ(eventCount(*sequence), 0u);
  EXPECT_TRUE(mixer.mixedEvents.empty());
  // Converting to render records prints no second warning: the count checked next stays at one.
  EXPECT_TRUE(mixer.phraseEventsToAUMIDIEvents().empty());
  EXPECT_EQ(console.count(kNoEvents), 1);

  // Every call builds a new sequence.
  EXPECT_NE(mixer.getSequence(), sequence);
}

TEST(MIDIPhraseMixer, MixTableTakesTheRightListsInRowOrderAndHonoursTheSwitches) {
  MIDIPhraseMixer mixer;
  // One note at beat 1 in every list the table reads, and a decoy in every list
  // it does not.
  auto chord = note(1, 0, 60), phrase = note(1, 1, 61), lead = note(1, 2, 62), bass = note(1, 8, 63);
  auto drum = note(1, 9, 36), rhythm = note(1, 10, 37), meter = note(1, 14, 64), early = note(0.5, 14, 65);
  // The table reads generatedEvents of chord, phrase, lead, bass and poly-meter, and loadedEvents
  // of drum and poly-rhythm. The channel-3 decoys sit in the opposite lists and must never appear.
  mixer.chordTrack->generatedEvents = {chord};
  mixer.phraseTrack0->generatedEvents = {phrase};
  mixer.leadTrack0->generatedEvents = {lead};
  mixer.bassTrack0->generatedEvents = {bass};
  mixer.drumTrack0->loadedEvents = {drum};
  mixer.polyRhythm0->loadedEvents = {rhythm};
  // early is at beat 0.5, so it comes first in the mix although it is listed after meter. The mix
  // is ordered by position, and the ties at beat 1 follow table row order.
  mixer.polyMeter0->generatedEvents = {meter, early};
  for (auto *track : {mixer.phraseTrack0.get(), mixer.leadTrack0.get(), mixer.bassTrack0.get()}) {
    track->loadedEvents = {note(0, 3, 1)};
  }
  mixer.drumTrack0->generatedEvents = {note(0, 3, 2)};
  mixer.polyRhythm0->generatedEvents = {note(0, 3, 3)};
  mixer.polyMeter0->loadedEvents = {note(0, 3, 4)};

  mixer.mixChannels();
  EXPECT_EQ(mixer.mixedEvents, (PhraseEventList{early, chord, phrase, lead, bass, drum, meter}));

  // Turning on switch 10 admits the poly-rhythm note and turning off switch 1 drops the phrase
  // note; switching off indices that no row reads changes nothing.
  mixer.activeState[10] = true;
  mixer.activeState[1] = false;
  for (int unread : {3, 4, 5, 6, 7, 11, 12, 13, 15}) mixer.activeState[static_cast<std::size_t>(unread)] = false;
  mixer.mixChannels();
  EXPECT_EQ(mixer.mixedEvents, (PhraseEventList{early, chord, lead, bass, drum, rhythm, meter}));
}

TEST(MIDIPhraseMixer, EventTypesChooseTheirWriter) {
  MIDIPhraseMixer mixer;
  // A note start whose value2 and duration must reach the written note message as release velocity
  // and as a float duration.
  auto start = event(PhraseEvent::TYPE_NOTE, 0, 1, 60, 90, 0.99);
  start->value2 = 7;
  auto end = event(PhraseEvent::TYPE_NOTE_END, 0.99, 1, 60);
  mixer.phraseTrack0->generatedEvents = {
      start,
      end,
      event(PhraseEvent::TYPE_CONTROLLER, 1, 1, 7, 80),
      event(PhraseEvent::TYPE_PROGRAM_CHANGE, 2, 1, 5, 100),
      event(PhraseEvent::TYPE_PITCH_WHEEL, 3, 1, 64, 0),
      event(PhraseEvent::TYPE_CHANNEL_AFTERTOUCH, 4, 1, 33, 100),
      event(PhraseEvent::TYPE_NONE, 5, 1, 1),
      event(7, 6, 1, 1),
  };
  platform::ScopedConsoleCapture console;
  auto sequence = mixer.getSequence();
  EXPECT_EQ(console.count(kNoEvents), 0);
  // The note end, the TYPE_NONE record and the record of unknown type 7 still count in mixedEvents
  // but write nothing, so eight mixed events give five track events.
  EXPECT_EQ(mixer.mixedEvents.size(), 8u);

  const auto events = sequence->getTrackEvents(1);
  ASSERT_EQ(events.size(), 5u);
  const auto &n = std::get<platform::MIDINoteMessage>(*events[0].event);
  EXPECT_EQ(events[0].eventTimeStamp, 0.0);
  EXPECT_EQ(n.channel, 1);
  EXPECT_EQ(n.note, 60);
  EXPECT_EQ(n.velocity, 90);
  EXPECT_EQ(n.releaseVelocity, 7);
  EXPECT_EQ(n.duration, 0.99f);

  struct Expected {
    double time;
    uint8_t status, data1, data2;
  };
  // Each status byte is the message type in the high nibble and channel 1 in the low nibble.
  // Program change and aftertouch keep only the number, so their data2 is 0 although the records
  // hold value 100.
  const Expected channelMessages[] = {{1, 0xB1, 7, 80}, {2, 0xC1, 5, 0}, {3, 0xE1, 64, 0}, {4, 0xD1, 33, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto &m = std::get<platform::MIDIChannelMessage>(*events[i + 1].event);
    EXPECT_EQ(events[i + 1].eventTimeStamp, channelMessages[i].time);
    EXPECT_EQ(m.status, channelMessages[i].status) << i;
    EXPECT_EQ(m.data1, channelMessages[i].data1) << i;
    EXPECT_EQ(m.data2, channelMessages[i].data2) << i;
  }
  // All events are on channel 1, and no other track receives anything.
  for (int i = 0; i < 16; ++i) {
    if (i != 1) {
      EXPECT_TRUE(sequence->getTrackEvents(i).empty()) << i;
    }
  }
}

TEST(MIDIPhraseMixer, SaveWritesANewMixButSavingAGivenSequenceTouchesNothing) {
  const std::string folder = testsupport::makeTempFolder("mixer-save");
  MIDIPhraseMixer mixer;
  mixer.leadTrack0->generatedEvents = {note(0, 2, 72)};

  auto given = MIDISequence16::make();
  // Saving a sequence passed in writes that file but neither mixes nor stores a sequence in the
  // mixer.
  mixer.save(given, platform::Url::fileURL(folder + "/given.mid"));
  EXPECT_TRUE(platform::fileExists(folder + "/given.mid"));
  EXPECT_EQ(mixer.sequence, nullptr);
  EXPECT_TRUE(mixer.mixedEvents.empty());

  // Saving with only a URL mixes first, so the single lead note lands in track 2 and the mixer
  // keeps the new sequence.
  mixer.save(platform::Url::fileURL(folder + "/mix.mid"));
  ASSERT_NE(mixer.sequence, nullptr);
  EXPECT_EQ(mixer.mixedEvents.size(), 1u);
  EXPECT_EQ(mixer.sequence->getTrackEvents(2).size(), 1u);
  EXPECT_TRUE(platform::fileExists(folder + "/mix.mid"));

  // loadTrack does nothing.
  auto before = mixer.sequence;
  mixer.loadTrack(3, platform::Url::fileURL(folder + "/mix.mid"));
  EXPECT_EQ(mixer.sequence, before);
  EXPECT_EQ(mixer.leadTrack0->generatedEvents.size(), 1u);
}

TEST(MIDIPhraseMixer, PhraseEventsBecomeRenderEventsAtTwentyFourThousandSamplesPerBeat) {
  MIDIPhraseMixer mixer;
  // A note end is timed at its position plus its duration: 2.0 + 0.5 = 2.5 beats, times 24000,
  // gives 60000.
  auto lateEnd = event(PhraseEvent::TYPE_NOTE_END, 2.0, 3, 50, 100,
                       0.5);  // sounds at 60000
  // 0.00001 beats is 0.24 samples, which comes out as sample time 0.
  mixer.chordTrack->generatedEvents = {note(0.00001, 0, 48)};
  // The note at 2.25 beats (54000) precedes the end at 60000 although it is listed after it, and
  // its four-beat duration yields no matching off record.
  mixer.leadTrack0->generatedEvents = {note(1.5, 2, 60), lateEnd, event(PhraseEvent::TYPE_NOTE, 2.25, 2, 62, 90, 4)};
  // The program change keeps value 100 as data2 here, unlike in the written sequence; TYPE_NONE
  // and type 7 give no record, so four drum records become two.
  mixer.drumTrack0->loadedEvents = {note(3, 9, 36), event(PhraseEvent::TYPE_PROGRAM_CHANGE, 3, 9, 5, 100),
                                    event(PhraseEvent::TYPE_NONE, 3, 9, 1), event(7, 3, 9, 1)};
  mixer.polyMeter0->generatedEvents = {note(3, 14, 70), event(PhraseEvent::TYPE_PITCH_WHEEL, 3.5, 14, 64, 0),
                                       event(PhraseEvent::TYPE_CONTROLLER, 3.5, 14, 7, 90),
                                       event(PhraseEvent::TYPE_CHANNEL_AFTERTOUCH, 3.5, 14, 20, 30)};

  platform::ScopedConsoleCapture console;
  // Building records neither creates a sequence in the mixer nor prints anything.
  const auto records = mixer.phraseEventsToAUMIDIEvents();
  EXPECT_TRUE(console.lines().empty());
  EXPECT_EQ(mixer.sequence, nullptr);

  struct Expected {
    int64_t time;
    uint8_t d0, d1, d2;
  };
  // Status bytes are the type nibble plus the channel: 0x92 is a note start on channel 2 and 0x9E
  // one on channel 14. The note end goes out as a note start with velocity 0, and the ties at
  // 72000 and 84000 keep list order.
  const std::vector<Expected> expected = {
      {0, 0x90, 48, 100},     {36000, 0x92, 60, 100}, {54000, 0x92, 62, 90},  {60000, 0x93, 50, 0},
      {72000, 0x99, 36, 100}, {72000, 0xC9, 5, 100},  {72000, 0x9E, 70, 100}, {84000, 0xEE, 64, 0},
      {84000, 0xBE, 7, 90},   {84000, 0xDE, 20, 30},
  };
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto &r = records[i];
    EXPECT_EQ(r.eventSampleTime, expected[i].time) << i;
    EXPECT_EQ(r.data[0], expected[i].d0) << i;
    EXPECT_EQ(r.data[1], expected[i].d1) << i;
    EXPECT_EQ(r.data[2], expected[i].d2) << i;
    EXPECT_EQ(r.length, 3) << i;
    EXPECT_EQ(r.eventType, platform::AURenderEventMIDI) << i;
    EXPECT_EQ(r.next, nullptr) << i;
    EXPECT_EQ(r.cable, 0) << i;
    EXPECT_EQ(r.reserved, 0) << i;
  }
}
