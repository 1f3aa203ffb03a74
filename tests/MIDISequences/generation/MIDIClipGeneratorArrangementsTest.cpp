/*
 * Tests the arrangement-level operations of MIDIClipGenerator: channel names, what it does before
 * any arrangement exists, chaining several arrangements into one sequence, redrawing phrases and
 * chords, saving, and editing poly-meter and poly-rhythm steps. Most tests build the Arranged
 * fixture, which seeds the random source and makes one arrangement so a phrase mixer exists to
 * inspect. The helpers turn sequences and phrase events into sorted note tuples or start lists, so
 * whole results can be compared with ==. Every random draw runs under a ScopedRandomSource created
 * before the generator, so the same seed gives the same music.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "MIDISequences/generation/MIDIClipGenerator.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Random.hpp"
#include "support/TestSupport.hpp"

namespace {

using NoteKey = std::tuple<double, int, int, float>;  // time, track, key, duration

// The notes of every track of `sequence`, `offset` beats later, in a comparable order.
std::vector<NoteKey> notesOf(MIDISequence16& sequence, double offset = 0.0) {
  // Notes from all 16 tracks are gathered into one list; the track number goes into each tuple, so
  // notes from different tracks stay distinct.
  std::vector<NoteKey> notes;
  for (int track = 0; track < 16; ++track) {
    for (const auto& e : sequence.getTrackEvents(track)) {
      // Events without a payload and payloads that are not note messages are skipped, so only
      // notes are compared.
      if (!e.event || !std::holds_alternative<platform::MIDINoteMessage>(*e.event)) continue;
      const auto& message = std::get<platform::MIDINoteMessage>(*e.event);
      // The offset lets arrangements drawn one at a time be shifted to where a chained arrangement
      // places them; with 16 beats per part, the third part (i = 2) moves by 32.
      notes.emplace_back(e.eventTimeStamp + offset, track, message.note, message.duration);
    }
  }
  // Tuples sort by time, then track, key and duration, so two sequences with the same notes
  // compare equal however their events were stored.
  std::sort(notes.begin(), notes.end());
  return notes;
}

// Gives the positions of note events only, in list order and unsorted, so tests can index the n-th
// note start.
std::vector<double> noteStarts(const PhraseEventList& events) {
  std::vector<double> starts;
  for (const auto& e : events)
    if (e->type == PhraseEvent::TYPE_NOTE) starts.push_back(e->position);
  return starts;
}

// Members are built in declaration order, so the resources, console silence and seed 7 are all in
// place before the generator is built and the constructor body draws the arrangement.
struct Arranged {
  testsupport::ScopedResources library{MIDI_IDEAS_BINARY_DIR "/Resources"};
  platform::ScopedConsoleSilence silence;
  platform::ScopedRandomSource random{platform::ScopedRandomSource::seeded(7)};
  MIDIClipGenerator generator;
  Arranged() { generator.makeArrangement(); }
  MIDIPhraseMixer& mixer() { return *generator.phraseMixer; }
};

}  // namespace

// Channels -1 and 0 share the chords name, and any channel not in the table, negative ones
// included, falls back to "CHANNEL n".
TEST(MIDIClipGeneratorArrangements, ChannelNames) {
  const std::map<int64_t, std::string> names = {
      {-1, "CHORDS"},      {0, "CHORDS"},        {1, "CHORD PHRASE"},         {2, "MELODY PHRASE"},
      {8, "BASS PHRASE"},  {9, "BASE DRUMS"},    {10, "POLYRHYTHM GENERATOR"}, {14, "POLYMETRIC GENERATOR"},
      {3, "CHANNEL 3"},    {16, "CHANNEL 16"},   {-2, "CHANNEL -2"}};
  for (const auto& [channel, name] : names) EXPECT_EQ(MIDIClipGenerator::getName(channel), name) << channel;
}

// With no arrangement there is no phrase mixer, so every getter must answer empty or null and
// every editing call must return without creating one.
TEST(MIDIClipGeneratorArrangements, WithoutAnArrangementEveryOperationAnswersEmptyOrDoesNothing) {
  platform::ScopedConsoleSilence silence;
  MIDIClipGenerator generator;
  for (int64_t channel : {-1, 0, 1, 9, 10, 14, 5}) EXPECT_TRUE(generator.getPhrase(channel).empty()) << channel;
  EXPECT_TRUE(generator.getChords().empty());
  for (int64_t channel : {0, 1, 2, 8, 9, 10, 14, 3}) generator.makePhrase(channel, 0);
  generator.changeChords();
  generator.save(1, "x");
  EXPECT_TRUE(generator.getPolyMeterSteps(14).empty());
  EXPECT_EQ(generator.getPolyMeterStep(14, 0), nullptr);
  generator.adjustPolyMeterSteps(14, 4);
  generator.setPolyMeterStep(std::make_shared<PolyMeterStepEvent>(), 14, 0);
  EXPECT_TRUE(generator.getPolyRhythmSteps(10, 0).empty());
  EXPECT_EQ(generator.getPolyRhythmStep(10, 0, 0), nullptr);
  generator.adjustPolyRhythmSteps(10, 0, 4);
  generator.setPolyRhythmStep(std::make_shared<PolyRhythmStepEvent>(), 10, 0, 0);
  EXPECT_EQ(generator.phraseMixer, nullptr);

  // A count of zero or below still returns a sequence object, holding no notes, and leaves the
  // mixer unset.
  for (int64_t count : {0, -3}) {
    auto sequence = generator.makeArrangementLong(count);
    ASSERT_NE(sequence, nullptr);
    EXPECT_TRUE(notesOf(*sequence).empty());
    EXPECT_EQ(generator.phraseMixer, nullptr);
  }
}

TEST(MIDIClipGeneratorArrangements, LongArrangementChainsArrangementsSixteenBeatsApart) {
  testsupport::ScopedResources library{MIDI_IDEAS_BINARY_DIR "/Resources"};
  platform::ScopedConsoleSilence silence;

  // The same seed draws the same three arrangements one at a time.
  std::vector<NoteKey> expected;
  PhraseEventList lastMixed;
  {
    platform::ScopedRandomSource random(platform::ScopedRandomSource::seeded(5));
    MIDIClipGenerator single;
    for (int i = 0; i < 3; ++i) {
      const auto part = notesOf(*single.makeArrangement(), i * 16.0);
      expected.insert(expected.end(), part.begin(), part.end());
    }
    // Only the mix of the last arrangement is kept, because the chained generator's mixer is
    // expected to end up holding exactly that mix.
    lastMixed = single.phraseMixer->mixedEvents;
  }
  std::sort(expected.begin(), expected.end());

  // Reseeding with 5 restarts the same series of draws, so the chained call meets the same random
  // values as the three single calls.
  platform::ScopedRandomSource random(platform::ScopedRandomSource::seeded(5));
  MIDIClipGenerator generator;
  auto sequence = generator.makeArrangementLong(3);
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(generator.phraseMixer->sequence, sequence);
  const auto notes = notesOf(*sequence);
  EXPECT_EQ(notes, expected);
  // A note at beat 32 or later can only come from the third arrangement, so the chain really does
  // reach it.
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const NoteKey& n) { return std::get<0>(n) >= 32.0; }));
  EXPECT_TRUE(sequence->getTrackEvents(10).empty());
  // The mixed events are compared by position and note number, because the two runs hold separate
  // event objects.
  ASSERT_EQ(generator.phraseMixer->mixedEvents.size(), lastMixed.size());
  for (std::size_t i = 0; i < lastMixed.size(); ++i) {
    EXPECT_EQ(generator.phraseMixer->mixedEvents[i]->position, lastMixed[i]->position);
    EXPECT_EQ(generator.phraseMixer->mixedEvents[i]->number, lastMixed[i]->number);
  }

  // A count of 0 builds nothing and gives the existing mixer an empty sequence.
  const auto mixer = generator.phraseMixer;
  auto empty = generator.makeArrangementLong(0);
  // A later call reuses the existing mixer (the same object) and only gives it a new sequence.
  EXPECT_EQ(generator.phraseMixer, mixer);
  EXPECT_EQ(mixer->sequence, empty);
  EXPECT_TRUE(notesOf(*empty).empty());
}

TEST(MIDIClipGeneratorArrangements, SinglePhrasesAndChordChanges) {
  Arranged a;
  auto& mixer = a.mixer();
  auto before = mixer.sequence;

  // A channel without a track, and the empty save, change nothing.
  const auto melody = a.generator.getPhrase(2);
  // Channel 3 has no track, so nothing is redrawn there.
  a.generator.makePhrase(3, 0);
  a.generator.save(2, "melody");
  EXPECT_EQ(a.generator.getPhrase(2), melody);
  EXPECT_EQ(mixer.sequence, before);

  // A new chord phrase is fitted at once but reaches the sequence only with the next mix.
  a.generator.makePhrase(1, 0);
  // The chord phrase lives in the mixer's phraseTrack0, and getPhrase(1) hands back its generated
  // events.
  EXPECT_EQ(a.generator.getPhrase(1), mixer.phraseTrack0->generatedEvents);
  EXPECT_FALSE(a.generator.getPhrase(1).empty());
  EXPECT_EQ(mixer.sequence, before);

  // All eight rows are drawn anew, whatever instance is named.
  const auto rows = mixer.polyRhythm0->polyRhythmicStepGenerator->getSteps(5);
  a.generator.makePhrase(10, 3);
  EXPECT_NE(mixer.polyRhythm0->polyRhythmicStepGenerator->getSteps(5), rows);

  // Chord objects are shared: a changed chord reaches the music through changeChords().
  const auto chords = a.generator.getChords();
  ASSERT_FALSE(chords.empty());
  // The generator and the chord track hold the same chord object (equal pointers), not copies of
  // it.
  EXPECT_EQ(chords.front(), mixer.chordTrack->chords.front());
  a.generator.changeChords();
  // changeChords builds a new sequence object, while the chord list itself stays the same.
  EXPECT_NE(mixer.sequence, before);
  EXPECT_EQ(mixer.chordTrack->chords, chords);

  const auto old = a.generator.phraseMixer;
  // Channel -1 redraws the whole arrangement with a new mixer, and its phrase is then that mixer's
  // mixed events.
  a.generator.makePhrase(-1, 0);
  EXPECT_NE(a.generator.phraseMixer, old);
  EXPECT_EQ(a.generator.getPhrase(-1), a.generator.phraseMixer->mixedEvents);
}

TEST(MIDIClipGeneratorArrangements, SaveArrangementWritesNumberedFilesIntoTheOutputFolder) {
  Arranged a;
  const std::string folder = platform::documentsDirectory() + "/Phrases/output";
  // The output folder is removed first, so the first save has no folder to write into.
  platform::removeItem(folder);

  {
    // The folder is not made: the write fails with a log line and no file.
    platform::ScopedConsoleCapture console;
    MIDIClipGenerator::saveArrangement(a.mixer(), 7);
    // The main queue is drained before the console is read, so any work the save queued has run
    // and logged.
    testsupport::drainMainQueue();
    EXPECT_EQ(console.lines().front(), "MIDIClipGenerator::saveArrangement() Saving '" + folder + "'...");
    EXPECT_GT(console.lines().size(), 1u);
    EXPECT_FALSE(platform::fileExists(folder + "/phraseMixer_007.mid"));
  }

  ASSERT_TRUE(platform::createDirectories(folder));
  // Number 7 is saved twice to the same name. The name of 1234 keeps all four digits, as
  // formatNumber gives it.
  for (int64_t number : {7, 1234, 7}) MIDIClipGenerator::saveArrangement(a.mixer(), number);
  for (const char* name : {"/phraseMixer_007.mid", "/phraseMixer_1234.mid"}) {
    EXPECT_TRUE(platform::fileExists(folder + name)) << name;
  }
  auto reread = MIDISequence16::make();
  ASSERT_TRUE(reread->loadFromFile(platform::Url::fileURL(folder + "/phraseMixer_007.mid")));
  // Reading the file back gives as many notes as the mixer's sequence, which shows the save wrote
  // the whole arrangement.
  EXPECT_EQ(notesOf(*reread).size(), notesOf(*a.mixer().sequence).size());
  platform::removeItem(folder);
}

TEST(MIDIClipGeneratorSteps, PolyMeterStepsGrowShrinkAndReplace) {
  Arranged a;
  auto& track = *a.mixer().polyMeter0;
  auto& steps = track.polyMetricStepGenerator->steps;

  // 0 and 17 steps, or the poly-rhythm channel, change nothing and render nothing.
  const auto pattern = steps;
  const auto rendered = track.loadedEvents;
  // 0 and 17 steps are outside what is accepted, and channel 10 is not a poly-meter channel, so
  // each call must leave both the pattern and its rendering untouched.
  for (auto [channel, number] : {std::pair{14, 0}, {14, 17}, {10, 4}}) {
    a.generator.adjustPolyMeterSteps(channel, number);
    EXPECT_EQ(steps, pattern);
    EXPECT_EQ(track.loadedEvents, rendered);
  }

  // A note on step 0 and one on step 3; growing to 6 appends holds the second note sounds over.
  a.generator.adjustPolyMeterSteps(14, 4);
  ASSERT_EQ(steps.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    auto step = std::make_shared<PolyMeterStepEvent>();
    // Step 0 gets type "0", step 3 gets type "3", and steps 1 and 2 are holds ("-").
    step->type = i == 0 ? "0" : i == 3 ? "3" : "-";
    step->velocity = 100;
    a.generator.setPolyMeterStep(step, 14, i);
    EXPECT_EQ(a.generator.getPolyMeterStep(14, i), step);
  }
  // The expected starts fit quarter-beat steps. Four steps repeat every beat: the notes start at 0
  // and 0.75, and the third note is step 0 again at 1.0.
  EXPECT_EQ(noteStarts(track.loadedEvents).at(2), 1.0);
  a.generator.adjustPolyMeterSteps(14, 6);
  ASSERT_EQ(steps.size(), 6u);
  for (std::size_t i = 4; i < 6; ++i) {
    EXPECT_EQ(steps[i]->type, "-");
    // Appended steps are holds with index -1.
    EXPECT_EQ(steps[i]->index, -1);
  }
  const auto starts = noteStarts(track.loadedEvents);
  ASSERT_GE(starts.size(), 4u);
  // Six quarter-beat steps repeat every 1.5 beats, which gives starts at 0, 0.75, 1.5 and 2.25.
  EXPECT_EQ(std::vector<double>(starts.begin(), starts.begin() + 4), (std::vector<double>{0.0, 0.75, 1.5, 2.25}));
  EXPECT_FALSE(track.generatedEvents.empty());

  // Shrinking keeps the leading steps, so step 0 is still the "0" note.
  a.generator.adjustPolyMeterSteps(14, 2);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0]->type, "0");

  // On a two-step row, index 2 is past the end and -1 is before the start; both give null.
  for (int64_t index : {2, -1}) EXPECT_EQ(a.generator.getPolyMeterStep(14, index), nullptr) << index;
  EXPECT_EQ(a.generator.getPolyMeterStep(10, 0), nullptr);
  EXPECT_TRUE(a.generator.getPolyMeterSteps(10).empty());
  EXPECT_EQ(a.generator.getPolyMeterSteps(14), steps);
}

TEST(MIDIClipGeneratorSteps, PolyRhythmRowsGrowAndReplaceAndRebuildTheSequence) {
  Arranged a;
  auto& generatorRows = *a.mixer().polyRhythm0->polyRhythmicStepGenerator;
  // This is a reference into instance 2's own step row, so it shows every later resize.
  auto& row = generatorRows.instances[2]->steps;

  a.generator.adjustPolyRhythmSteps(10, 2, 4);
  ASSERT_EQ(row.size(), 4u);
  const auto rendered = a.mixer().polyRhythm0->loadedEvents;
  auto before = a.mixer().sequence;
  a.generator.adjustPolyRhythmSteps(10, 2, 6);
  ASSERT_EQ(row.size(), 6u);
  // Appended steps are silent: velocity 0 at position 0.
  for (std::size_t i = 4; i < 6; ++i) {
    EXPECT_EQ(row[i]->velocity, 0);
    EXPECT_EQ(row[i]->position, 0.0);
  }
  // Silent steps add no rendered events, yet the arrangement's sequence is still replaced by a new
  // one.
  EXPECT_EQ(a.mixer().polyRhythm0->loadedEvents.size(), rendered.size());
  EXPECT_NE(a.mixer().sequence, before);
  EXPECT_TRUE(a.mixer().sequence->getTrackEvents(10).empty());

  auto step = std::make_shared<PolyRhythmStepEvent>();
  step->velocity = 90;
  step->position = 1.0;
  step->duration = 0.5;
  step->note = 40;
  a.generator.setPolyRhythmStep(step, 10, 2, 5);
  EXPECT_EQ(a.generator.getPolyRhythmStep(10, 2, 5), step);
  EXPECT_EQ(a.mixer().polyRhythm0->loadedEvents.size(), rendered.size() + 4);  // once per 4-beat cycle

  // Rows outside 0...7, indices outside the row and other channels answer nothing.
  const auto rows = a.generator.getPolyRhythmSteps(10, 2);
  // Only rows 0 to 7 exist, so instances 8 and -1 are ignored by every call.
  for (int64_t instance : {8, -1}) {
    a.generator.adjustPolyRhythmSteps(10, instance, 3);
    a.generator.setPolyRhythmStep(step, 10, instance, 0);
    EXPECT_TRUE(a.generator.getPolyRhythmSteps(10, instance).empty());
    EXPECT_EQ(a.generator.getPolyRhythmStep(10, instance, 0), nullptr);
  }
  a.generator.adjustPolyRhythmSteps(14, 2, 3);
  // 17 steps is rejected, so the row keeps its 6 steps and index 6 stays out of range.
  a.generator.adjustPolyRhythmSteps(10, 2, 17);
  a.generator.setPolyRhythmStep(step, 10, 2, 6);
  EXPECT_EQ(a.generator.getPolyRhythmStep(10, 2, 6), nullptr);
  EXPECT_EQ(a.generator.getPolyRhythmSteps(10, 2), rows);
  EXPECT_TRUE(a.generator.getPolyRhythmSteps(14, 2).empty());

  // None of these channels, the two step channels included, yields random steps through this
  // static call.
  for (int64_t channel : {11, 10, 14, -1}) EXPECT_TRUE(MIDIClipGenerator::getRandomSteps(channel).empty());
}
