#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/generation/MIDIChordPhrase.hpp"
#include "platform/core/Console.hpp"

using platform::ScopedConsoleCapture;

namespace {

// Opens the fitting of one segment.
class FittedPhrase : public MIDIPhrase {
 public:
  using MIDIPhrase::transposeNotesToChord;
};

std::shared_ptr<PhraseEvent> event(double position, uint8_t number, int type = PhraseEvent::TYPE_NOTE) {
  auto result = std::make_shared<PhraseEvent>();
  result->type = type;
  result->position = position;
  result->number = number;
  result->channel = 5;
  result->duration = 0.75;
  result->value = 90;
  result->value2 = 12;
  return result;
}

std::shared_ptr<ChordEvent> chord(double position, std::vector<int> tones) {
  auto result = std::make_shared<ChordEvent>();
  result->position = position;
  result->nrule = ChordRule{};
  result->nrule->rule = std::move(tones);
  return result;
}

std::shared_ptr<MIDIChordPhrase> cMajorFromZero() {
  auto track = std::make_shared<MIDIChordPhrase>();
  track->chords = {chord(0.0, {0, 4, 7})};
  return track;
}

std::vector<int> fittedKeys(const MIDIPhrase& phrase) {
  std::vector<int> keys;
  for (const auto& e : phrase.generatedEvents) keys.push_back(e->number);
  return keys;
}

}  // namespace

TEST(MIDIPhraseChordFollowing, NotesMoveUpToTheNextFreeChordTone) {
  struct Case {
    std::vector<std::pair<double, uint8_t>> notes;
    std::vector<int> fitted;
  };
  const Case cases[] = {
      {{{0.0, 64}}, {64}},
      {{{0.0, 65}}, {67}},
      {{{0.0, 61}}, {64}},
      // A doubled note becomes the next chord tone up.
      {{{2.0, 60}, {2.0, 60}, {2.0, 60}}, {60, 64, 67}},
      // The top key stays while free, then wraps to the lowest C.
      {{{3.0, 127}, {3.0, 127}}, {127, 0}},
      // Only notes starting at the same position count: a 60 still sounding does not.
      {{{0.0, 60}, {1.0, 60}}, {60, 60}},
  };
  for (const Case& c : cases) {
    auto phrase = std::make_shared<MIDIPhrase>();
    for (const auto& [position, number] : c.notes) phrase->loadedEvents.push_back(event(position, number));
    auto chords = cMajorFromZero();
    phrase->transposeTrackNotes(*chords);
    EXPECT_EQ(fittedKeys(*phrase), c.fitted) << ::testing::PrintToString(c.fitted);
  }
}

TEST(MIDIPhraseChordFollowing, SegmentsFollowTheChordPositions) {
  auto phrase = std::make_shared<MIDIPhrase>();
  const auto source = PhraseEventList{
      event(0.5, 62),  // before the first chord: left out
      event(2.0, 65),
      event(2.0, 62, PhraseEvent::TYPE_NOTE_END),
      event(3.0, 7, PhraseEvent::TYPE_CONTROLLER),
      event(4.0, 60),
      event(5.0, 61),   // the F major chord from 4.0 on
      event(3.5, 64),   // source order is kept within a segment
      event(16.0, 60),  // at 16 beats: left out
  };
  phrase->loadedEvents = source;
  auto chords = std::make_shared<MIDIChordPhrase>();
  chords->chords = {chord(1.0, {0, 4, 7}), chord(4.0, {5, 9, 0})};
  phrase->transposeTrackNotes(*chords);

  const auto& fitted = phrase->generatedEvents;
  ASSERT_EQ(fitted.size(), 4u);
  EXPECT_EQ(fittedKeys(*phrase), (std::vector<int>{67, 64, 60, 65}));
  std::vector<int> ids;
  for (const auto& e : fitted) ids.push_back(e->id);
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 0, 1}));
  // Everything but the key comes from the source; the source stays as it was.
  EXPECT_EQ(fitted[0]->position, 2.0);
  EXPECT_EQ(fitted[0]->channel, 5);
  EXPECT_EQ(fitted[0]->duration, 0.75);
  EXPECT_EQ(fitted[0]->value, 90);
  EXPECT_EQ(fitted[0]->value2, 12);
  EXPECT_NE(fitted[0], source[1]);
  EXPECT_EQ(source[1]->number, 65);
  EXPECT_EQ(chords->chords[0]->duration, 3.0);

  // Fitting again gives the same result; without chords the track has no notes.
  phrase->transposeTrackNotes(*chords);
  EXPECT_EQ(fittedKeys(*phrase), (std::vector<int>{67, 64, 60, 65}));
  auto empty = std::make_shared<MIDIChordPhrase>();
  phrase->transposeTrackNotes(*empty);
  EXPECT_TRUE(phrase->generatedEvents.empty());
}

TEST(MIDIPhraseChordFollowing, NotesThatFindNoKeyKeepTheirOwn) {
  // An empty rule, a chord without a rule, and more notes at one position than the chord has
  // keys: the search ends after one cycle of 128 keys and the note keeps its key.
  auto phrase = std::make_shared<MIDIPhrase>();
  auto ruleless = chord(8.0, {});
  ruleless->nrule.reset();
  auto chords = std::make_shared<MIDIChordPhrase>();
  chords->chords = {chord(0.0, {}), chord(4.0, {11}), ruleless};
  phrase->loadedEvents = {event(0.0, 61), event(8.0, 50)};
  // Pitch class 11 has ten keys; an eleventh B at 4.0 finds none free.
  for (int i = 0; i < 11; ++i) phrase->loadedEvents.push_back(event(4.0, 59));
  phrase->transposeTrackNotes(*chords);
  const auto keys = fittedKeys(*phrase);
  ASSERT_EQ(keys.size(), 13u);
  EXPECT_EQ(keys.front(), 61);
  EXPECT_EQ(keys.back(), 50);
  EXPECT_EQ(std::vector<int>(keys.begin() + 1, keys.begin() + 11),
            (std::vector<int>{59, 71, 83, 95, 107, 119, 11, 23, 35, 47}));
  EXPECT_EQ(keys[11], 59);
}

TEST(MIDIPhraseChordFollowing, AnIndexPastTheChordsAddsNothing) {
  auto phrase = std::make_shared<FittedPhrase>();
  phrase->loadedEvents = {event(0.0, 60)};
  auto chords = cMajorFromZero();
  ScopedConsoleCapture console;
  phrase->transposeNotesToChord(*chords, 0.0, 16.0, 1);
  EXPECT_EQ(console.lines(), std::vector<std::string>{"Error: The index exceeds the master chords count."});
  EXPECT_TRUE(phrase->generatedEvents.empty());
}
