/*
 * Tests MIDIPhrase: how the file-reading callbacks turn notes and controllers into PhraseEvent
 * records in loadedEvents, and how keys are transposed and positions quantised. It covers loading
 * and saving for missing, broken and valid files, and how the poly-metric and poly-rhythmic
 * generators fill loadedEvents. Randomness goes through a scoped random source, either scripted so
 * each draw is fixed, seeded, or one that always answers its lower bound, and tests count the
 * draws. Console capture checks warnings, and file tests drain the main queue before looking at
 * the phrase.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/generation/MIDIPhrase.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Random.hpp"
#include "support/TestSupport.hpp"

using platform::ScopedConsoleCapture;
using platform::ScopedRandomSource;
using platform::ScriptedRandomSource;

namespace {

// Reorders the arguments: the MidiNoteEvent constructor takes position, duration, channel, key,
// velocity and release velocity, while the helper puts the key second.
std::shared_ptr<MidiNoteEvent> note(double position, uint8_t number, float duration, uint8_t channel = 0,
                                    uint8_t velocity = 90, uint8_t releaseVelocity = 10) {
  return std::make_shared<MidiNoteEvent>(position, duration, channel, number, velocity, releaseVelocity);
}

std::shared_ptr<MidiControllerEvent> controller(double position, uint8_t number, uint8_t value,
                                                uint8_t channel = 0) {
  return std::make_shared<MidiControllerEvent>(position, channel, number, value);
}

// Builds a record directly, bypassing the callbacks; the key defaults to 60, which the
// missing-file test relies on.
std::shared_ptr<PhraseEvent> record(int type, double position, double duration, uint8_t number = 60) {
  auto event = std::make_shared<PhraseEvent>();
  event->type = type;
  event->position = position;
  event->duration = duration;
  event->number = number;
  return event;
}

// The poly-metric draws of one pattern step: kind, offset (kinds 3-5), velocity (not "#"),
// octave.
void appendStep(std::vector<int64_t>& script, const std::string& token, int64_t velocity = 100) {
  // Every step's draws end with 0 for the octave, and an offset token is drawn as the number
  // parsed from it.
  if (token == "-") {
    script.insert(script.end(), {0, velocity, 0});
  } else if (token == "0") {
    script.insert(script.end(), {1, velocity, 0});
  } else if (token == "#") {
    script.insert(script.end(), {2, 0});
  } else {
    script.insert(script.end(), {3, std::stoll(token), velocity, 0});
  }
}

// The first draw is the pattern's step count, followed by each step's draws. One pattern draw
// therefore uses up a script built here exactly, as the draw counts below check.
std::vector<int64_t> patternScript(const std::vector<std::string>& tokens) {
  std::vector<int64_t> script{static_cast<int64_t>(tokens.size())};
  for (const auto& token : tokens) appendStep(script, token);
  return script;
}

// Puts a pattern into the generator without drawing.
void setPattern(MIDIPhrase& phrase, const std::vector<std::string>& tokens) {
  // Replaces the steps in place with indices in order and velocity 100, so updateEvents_PolyMeter
  // can run on a known pattern without any draw.
  auto& steps = phrase.polyMetricStepGenerator->steps;
  steps.clear();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    auto step = std::make_shared<PolyMeterStepEvent>();
    step->index = static_cast<int64_t>(i);
    step->type = tokens[i];
    step->velocity = 100;
    steps.push_back(step);
  }
}

// Always answers the lowest value: every poly-metric pattern is a single "-".
class LowestRandomSource : public platform::RandomSource {
 public:
  // Returning lo for every range gives every draw its minimum, so every redraw yields the same
  // noteless pattern and the redraw bound is reached.
  int64_t next(int64_t lo, int64_t /*hi*/) override { return lo; }
};

}  // namespace

// ---- records and state ----

TEST(PhraseEvent, DefaultsAndSharedRecords) {
  // A fresh record has id -1, value 100 and zeros elsewhere.
  PhraseEvent event;
  EXPECT_EQ(event.id, -1);
  EXPECT_EQ(event.type, 0);
  EXPECT_EQ(event.channel, 0);
  EXPECT_EQ(event.number, 0);
  EXPECT_EQ(event.position, 0.0);
  EXPECT_EQ(event.duration, 0.0);
  EXPECT_EQ(event.value, 100);
  EXPECT_EQ(event.value2, 0);

  // Lists hold shared pointers: copying a list shares the records, so a change made through one
  // list shows in the other.
  PhraseEventList first{record(1, 1.0, 1.0)};
  PhraseEventList merged = first;
  merged[0]->number = 72;
  EXPECT_EQ(first[0]->number, 72);
}

TEST(PhraseEvent, SortIsStableAndKeepsPositionsThatAreNoNumberLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PhraseEventList events;
  // Trace: the finite positions sort as 0.5 (id 5), 1.0 (ids 2, 6) and 2.0 (ids 0, 3, 7), each tie
  // in input order. The NaN positions, ids 1 and 4, follow in input order.
  const std::vector<double> positions = {2.0, nan, 1.0, 2.0, nan, 0.5, 1.0, 2.0};
  for (std::size_t i = 0; i < positions.size(); ++i) {
    auto event = record(1, positions[i], 0.0);
    event->id = static_cast<int>(i);
    events.push_back(event);
  }
  sortByPosition(events);
  std::vector<int> ids;
  for (const auto& event : events) ids.push_back(event->id);
  EXPECT_EQ(ids, (std::vector<int>{5, 2, 6, 0, 3, 7, 1, 4}));
}

TEST(MIDIPhrase, FreshPhraseAndChannelSetter) {
  auto phrase = std::make_shared<MIDIPhrase>();
  EXPECT_EQ(MIDIPhrase::MAXBEATLENGTH, 16);
  EXPECT_FALSE(phrase->sequence);
  EXPECT_TRUE(phrase->loadedEvents.empty());
  EXPECT_TRUE(phrase->generatedEvents.empty());
  EXPECT_FALSE(phrase->currentURL);
  EXPECT_EQ(phrase->currentLength, 0);
  EXPECT_EQ(phrase->currentID, 0);
  EXPECT_EQ(phrase->channel(), 0);
  EXPECT_EQ(phrase->baseC, 60);
  // The argumentless quantizeEvents reads true on a fresh phrase, and the precision of 4 means a
  // quarter-beat grid.
  EXPECT_TRUE(phrase->quantizeEvents());
  EXPECT_EQ(phrase->quantizePrecision, 4.0);
  ASSERT_TRUE(phrase->polyMetricStepGenerator && phrase->polyRhythmicStepGenerator &&
              phrase->randomStepGenerator);
  // Fresh poly-metric and random generators already hold steps.
  EXPECT_FALSE(phrase->polyMetricStepGenerator->steps.empty());
  EXPECT_FALSE(phrase->randomStepGenerator->steps.empty());

  ScopedConsoleCapture console;
  // Channels 0 to 15 are accepted. 16 and -1 are refused with one console line each, and the
  // channel stays 15.
  EXPECT_TRUE(phrase->setChannel(15));
  EXPECT_FALSE(phrase->setChannel(16));
  EXPECT_FALSE(phrase->setChannel(-1));
  EXPECT_EQ(phrase->channel(), 15);
  EXPECT_EQ(console.lines().size(), 2u);
}

// ---- what the reading walk reports ----

TEST(MIDIPhrase, NotesAndControllersOfTheFirstSixteenBeatsAreKept) {
  auto phrase = std::make_shared<MIDIPhrase>();
  phrase->setChannel(2);
  ScopedConsoleCapture console;

  // Note records take the phrase channel 2 whatever the file channel is, while the controller at
  // 3.0 keeps its own channel 0.
  phrase->foundNoteEvent(note(16.0, 60, 1.0f, 0, 90, 10));
  // Events starting after beat 16 are dropped: the note and the controller at 16.25 produce
  // nothing, while the note at exactly 16.0 is kept.
  phrase->foundNoteEvent(note(16.25, 61, 1.0f));
  phrase->foundControllerEvent(controller(16.25, 7, 100));
  // A note running past beat 16 gets its end record at 16.0, while both records keep duration 2.0.
  phrase->foundNoteEvent(note(15.5, 62, 2.0f, 5));
  phrase->foundControllerEvent(controller(3.0, 7, 99, 0));
  // Velocity 200 and release velocity 255 are clamped to 127, and the negative duration becomes 0.
  phrase->foundNoteEvent(note(1.0, 64, -0.5f, 0, 200, 255));  // out-of-range fields of a bad file
  EXPECT_TRUE(console.lines().empty());

  struct Expected { int id; int type; int channel; int number; double position; double duration; int value; int value2; };
  // Each note gives a start (type 1) and an end (type 2) sharing one id, and the controller takes
  // the next id. Four events thus use ids 0 to 3, and currentID ends at 4.
  const std::vector<Expected> expected = {
      {0, 1, 2, 60, 16.0, 1.0, 90, 10},  {0, 2, 2, 60, 16.0, 1.0, 90, 10},
      {1, 1, 2, 62, 15.5, 2.0, 90, 10},  {1, 2, 2, 62, 16.0, 2.0, 90, 10},
      {2, 3, 0, 7, 3.0, 0.0, 99, 0},     {3, 1, 2, 64, 1.0, 0.0, 127, 127},
      {3, 2, 2, 64, 1.0, 0.0, 127, 127},
  };
  ASSERT_EQ(phrase->loadedEvents.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& e = *phrase->loadedEvents[i];
    EXPECT_EQ(e.id, expected[i].id);
    EXPECT_EQ(e.type, expected[i].type);
    EXPECT_EQ(e.channel, expected[i].channel);
    EXPECT_EQ(e.number, expected[i].number);
    EXPECT_DOUBLE_EQ(e.position, expected[i].position);
    EXPECT_DOUBLE_EQ(e.duration, expected[i].duration);
    EXPECT_EQ(e.value, expected[i].value);
    EXPECT_EQ(e.value2, expected[i].value2);
  }
  EXPECT_EQ(phrase->currentID, 4);
}

TEST(MIDIPhrase, DuplicateNotesAreWarnedAboutAndMarkersPrintTheirPosition) {
  auto phrase = std::make_shared<MIDIPhrase>();
  ScopedConsoleCapture console;
  phrase->foundNoteEvent(note(2.5, 60, 1.0f, 0));
  // Same key and start as the first note: a warning, and no records, so three notes and a marker
  // give six records.
  phrase->foundNoteEvent(note(2.5, 60, 0.5f, 3));  // same key and start on another file channel
  phrase->foundNoteEvent(note(2.5, 64, 1.0f));     // another key: kept
  phrase->foundNoteEvent(note(3.5, 60, 1.0f));     // starts where the first one ends: kept

  auto marker = std::make_shared<MetaMarkerEvent>();
  marker->position = 2.0;
  marker->data = {'I', 'n', 't', 'r', 'o'};
  marker->length = 5;
  // The marker prints its position with one decimal and stores nothing.
  phrase->foundMetaMarkerEvent(marker);
  // Null events are ignored without output.
  phrase->foundNoteEvent(nullptr);
  phrase->foundControllerEvent(nullptr);
  phrase->foundMetaMarkerEvent(nullptr);

  EXPECT_EQ(console.lines(), (std::vector<std::string>{"Warning: Duplicated note event (60) at position 2.5.",
                                                       "marker: 2.0"}));
  EXPECT_EQ(phrase->loadedEvents.size(), 6u);
}

TEST(MIDIPhrase, TheOtherCallbacksStoreNothing) {
  auto phrase = std::make_shared<MIDIPhrase>();
  // Called through the delegate base, program change, pitch bend, channel pressure, tempo and text
  // events add no record and take no id.
  SequenceFoundDelegate& delegate = *phrase;
  delegate.foundProgramChangeEvent(std::make_shared<MidiProgramChangeEvent>());
  delegate.foundPitchBendEvent(std::make_shared<MidiPitchBendEvent>());
  delegate.foundChannelPressureEvent(std::make_shared<MidiChannelPressureEvent>());
  delegate.foundTempoEvent(std::make_shared<TempoEvent>());
  delegate.foundMetaTextEvent(std::make_shared<MetaTextEvent>());
  EXPECT_TRUE(phrase->loadedEvents.empty());
  EXPECT_EQ(phrase->currentID, 0);
}

// ---- transposition ----

TEST(MIDIPhrase, TransposedKeysFoldOnceByOneHundredTwentySeven) {
  struct Case { int key; int transpose; int expected; };
  // The sum is folded by 127 once: 125 + 6 = 131 becomes 4, 3 - 6 = -3 becomes 124 and 127 + 1 =
  // 128 becomes 1, while 127 and 0 stay. Past one fold, 0 - 200 = -73 is clamped to 0, and 127 +
  // 300 folds to 300, then clamps to 127.
  const Case cases[] = {
      {125, 6, 4}, {3, -6, 124}, {127, 1, 1}, {60, 0, 60}, {121, 6, 127}, {6, -6, 0},
      {0, -127, 0}, {127, 127, 127},
      // Beyond a single fold the key is clamped.
      {0, -200, 0}, {127, 300, 127},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MIDIPhrase::transposedKey(static_cast<uint8_t>(c.key), c.transpose), c.expected)
        << c.key << " " << c.transpose;
  }
}

// ---- quantisation ----

TEST(MIDIPhrase, QuantisationRoundsToTheQuarterBeatGridHalvesAwayFromZero) {
  auto phrase = std::make_shared<MIDIPhrase>();
  struct Case { double position; double duration; double quantizedPosition; double quantizedDuration; };
  // Positions round to quarter beats with halves away from zero: 1.125 * 4 = 4.5 gives 5, so 1.25;
  // -0.125 * 4 = -0.5 gives -1, so -0.25; 1.12 * 4 = 4.48 gives 4. Durations round the same way
  // and are scaled by 0.99: 0.1 * 4 = 0.4 rounds to 0, and 0.3 becomes 0.25, giving 0.2475.
  const std::vector<Case> cases = {
      {1.125, 1.0, 1.25, 0.99}, {1.12, 0.5, 1.0, 0.495}, {0.9, 0.1, 1.0, 0.0},
      {0.125, 0.125, 0.25, 0.2475}, {-0.125, 2.0, -0.25, 1.98}, {15.9, 0.3, 16.0, 0.2475},
  };
  for (const auto& c : cases) {
    auto start = record(1, c.position, c.duration);
    start->channel = 4;
    start->value = 70;
    start->value2 = 3;
    phrase->loadedEvents.push_back(start);
    // Each case also adds an end record and a controller. Quantising keeps only the starts, so
    // eighteen records become six, renumbered from id 0.
    phrase->loadedEvents.push_back(record(2, c.position + c.duration, c.duration));
    phrase->loadedEvents.push_back(record(3, c.position, 0.0, 7));
  }
  const auto before = phrase->loadedEvents;
  phrase->quantizeEvents(4.0);

  ASSERT_EQ(phrase->loadedEvents.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& e = *phrase->loadedEvents[i];
    EXPECT_EQ(e.id, static_cast<int>(i));
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.channel, 4);
    EXPECT_EQ(e.value, 70);
    EXPECT_EQ(e.value2, 3);
    EXPECT_NEAR(e.position, cases[i].quantizedPosition, 1e-12);
    EXPECT_NEAR(e.duration, cases[i].quantizedDuration, 1e-12);
    EXPECT_NE(phrase->loadedEvents[i], before[i * 3]);  // new records
  }
  EXPECT_DOUBLE_EQ(before[0]->position, 1.125);  // the sources stay as they were

  ScopedConsoleCapture console;
  const auto quantized = phrase->loadedEvents;
  // A precision of 0 or NaN is refused with one console line each and leaves the list as it was.
  phrase->quantizeEvents(0.0);
  phrase->quantizeEvents(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(phrase->loadedEvents, quantized);
  EXPECT_EQ(console.lines().size(), 2u);
}

TEST(MIDIPhrase, GenerateEventsCopiesTheNoteStarts) {
  auto phrase = std::make_shared<MIDIPhrase>();
  // A stale generated record is discarded even when no note start follows.
  phrase->generatedEvents.push_back(record(1, 9.0, 1.0));
  phrase->loadedEvents = {record(3, 0.0, 0.0), record(2, 1.0, 1.0)};
  phrase->generateEvents();
  EXPECT_TRUE(phrase->generatedEvents.empty());

  // Only the two type-1 records are copied, as new records with ids 0 and 1; the end and the
  // controller are skipped.
  phrase->loadedEvents = {record(1, 0.0, 1.0, 60), record(2, 1.0, 1.0, 60), record(3, 0.5, 0.0, 7),
                          record(1, 2.0, 0.5, 64)};
  phrase->generateEvents();
  ASSERT_EQ(phrase->generatedEvents.size(), 2u);
  const std::shared_ptr<PhraseEvent> sources[] = {phrase->loadedEvents[0], phrase->loadedEvents[3]};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& copy = phrase->generatedEvents[i];
    EXPECT_NE(copy, sources[i]);
    EXPECT_EQ(copy->id, static_cast<int>(i));
    EXPECT_EQ(copy->number, sources[i]->number);
    EXPECT_EQ(copy->position, sources[i]->position);
    EXPECT_EQ(copy->duration, sources[i]->duration);
  }
}

// ---- loading from files ----

TEST(MIDIPhrase, MissingFileChangesNothingButLoadPhrase2QuantisesAgain) {
  auto phrase = std::make_shared<MIDIPhrase>();
  phrase->loadedEvents = {record(1, 1.125, 1.0), record(2, 2.125, 1.0)};
  phrase->currentLength = 3;
  phrase->currentID = 7;
  const auto missing = platform::Url::fileURL(testsupport::makeTempFolder() + "/nothing.mid");

  ScopedConsoleCapture console;
  // A missing file prints the error and leaves the list, sequence, URL, length and id counter
  // alone.
  phrase->loadPhrase(missing, 3);
  EXPECT_EQ(console.lines(), std::vector<std::string>{"MIDIPhrase: Error: The pattern file does not exist."});
  EXPECT_EQ(phrase->loadedEvents.size(), 2u);
  EXPECT_EQ(phrase->loadedEvents[0]->number, 60);
  EXPECT_FALSE(phrase->sequence);
  EXPECT_FALSE(phrase->currentURL);
  EXPECT_EQ(phrase->currentLength, 3);
  EXPECT_EQ(phrase->currentID, 7);

  // loadPhrase2 prints the same error but then quantises and generates anyway. The start at 1.125
  // moves to 1.25, the end is dropped, and the generated copy gets duration 1.0 * 0.99.
  phrase->loadPhrase2(missing);
  EXPECT_EQ(console.count("MIDIPhrase: Error: The pattern file does not exist."), 2u);
  ASSERT_EQ(phrase->loadedEvents.size(), 1u);
  EXPECT_DOUBLE_EQ(phrase->loadedEvents[0]->position, 1.25);
  ASSERT_EQ(phrase->generatedEvents.size(), 1u);
  EXPECT_DOUBLE_EQ(phrase->generatedEvents[0]->duration, 0.99);
}

TEST(MIDIPhrase, UnreadableFileLoadsAnEmptyPhrase) {
  const std::string folder = testsupport::makeTempFolder();
  const std::string path = folder + "/broken.mid";
  // Eight bytes that do not form a MIDI file.
  ASSERT_TRUE(platform::writeFileAtomically(path, std::vector<uint8_t>{'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'}));
  auto phrase = std::make_shared<MIDIPhrase>();
  phrase->loadedEvents = {record(1, 1.0, 1.0)};
  phrase->currentID = 5;
  phrase->currentLength = 4;

  ScopedConsoleCapture console;
  // A file that exists but cannot be read resets the phrase and prints a length of 0.0. The list
  // is emptied, the id counter and length go back to 0, the URL is kept, and a sequence is created
  // with the phrase as its delegate.
  phrase->loadPhrase(platform::Url::fileURL(path));
  // The load completes through the main queue, so the queue is drained before anything is checked.
  testsupport::drainMainQueue();
  EXPECT_EQ(console.count("MIDIPhrase: Sequence length is: 0.0"), 1u);
  EXPECT_TRUE(phrase->loadedEvents.empty());
  EXPECT_EQ(phrase->currentID, 0);
  EXPECT_EQ(phrase->currentLength, 0);
  ASSERT_TRUE(phrase->currentURL);
  EXPECT_EQ(phrase->currentURL->path(), path);
  ASSERT_TRUE(phrase->sequence);
  EXPECT_EQ(phrase->sequence->getDelegate().get(), phrase.get());

  // Saving writes the sequence the phrase holds.
  const std::string copy = folder + "/copy.mid";
  phrase->savePhrase(platform::Url::fileURL(copy));
  testsupport::drainMainQueue();
  EXPECT_TRUE(platform::fileExists(copy));
}

TEST(MIDIPhrase, SaveWithoutASequenceWritesNothing) {
  auto phrase = std::make_shared<MIDIPhrase>();
  const std::string path = testsupport::makeTempFolder() + "/phrase.mid";
  // With no sequence loaded there is nothing to write, and no file appears.
  phrase->savePhrase(platform::Url::fileURL(path));
  EXPECT_FALSE(platform::fileExists(path));
}

namespace {

// A format-0 Standard MIDI File of 480 ticks per quarter note with the given track events
// (delta time already included).
std::vector<uint8_t> smf(const std::vector<uint8_t>& track) {
  std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                'M', 'T', 'r', 'k'};
  const auto length = static_cast<uint32_t>(track.size());
  // The chunk length goes out as four bytes, most significant first.
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(length >> shift));
  bytes.insert(bytes.end(), track.begin(), track.end());
  return bytes;
}

}  // namespace

TEST(MIDIPhrase, LoadsATransposedPhraseFile) {

  // Delta times as variable-length quantities: 240 = 0x81 0x70, 480 = 0x83 0x60,
  // 5760 = 0xAD 0x00, 120 = 0x78.
  const std::vector<uint8_t> track = {
      0x00, 0x90, 125, 100,        // 0.0: note 125 on
      0x81, 0x70, 0xB0, 7, 90,     // 0.5: volume on channel 0
      0x81, 0x70, 0x80, 125, 0,    // 1.0: note 125 off
      0x83, 0x60, 0xFF, 0x06, 1, 'A',  // 2.0: marker
      0xAD, 0x00, 0x91, 3, 80,     // 14.0: note 3 on, channel 1
      0x83, 0x60, 0x91, 3, 0,      // 15.0: off
      0x83, 0x60, 0x90, 60, 70,    // 16.0: note 60 on
      0x78, 0x90, 61, 70,          // 16.25: note 61 on (ignored)
      0x83, 0x60, 0x80, 60, 0,     // 17.25
      0x00, 0x80, 61, 0,
      0x00, 0xFF, 0x2F, 0x00,
  };
  const std::string path = testsupport::makeTempFolder() + "/phrase.mid";
  ASSERT_TRUE(platform::writeFileAtomically(path, smf(track)));

  auto phrase = std::make_shared<MIDIPhrase>();
  phrase->setChannel(2);
  ScopedConsoleCapture console;
  // Transposing by 6 folds note 125 to 4 (131 - 127) and moves 3 to 9 and 60 to 66; note records
  // take channel 2, while the controller keeps channel 0.
  phrase->loadPhrase(platform::Url::fileURL(path), 6);
  testsupport::drainMainQueue();

  ASSERT_TRUE(phrase->sequence);
  EXPECT_EQ(phrase->sequence->getDelegate().get(), phrase.get());
  ASSERT_TRUE(phrase->currentURL);
  EXPECT_TRUE(console.contains("marker: 2.0"));
  // The sequence reports 16.25 beats, and currentLength stores 16.
  EXPECT_TRUE(console.contains("MIDIPhrase: Sequence length is: 16.25"));
  EXPECT_EQ(phrase->currentLength, 16);

  // Sorted by position: note 125 (now 4) start, controller, its end, note 3 (now 9) start and
  // end, note 60 (now 66) start and end at 16.0.
  struct Expected { int type; int channel; int number; double position; };
  // The note at 16.25 lies past the sixteen-beat limit and is absent; the note at 16.0 has both
  // its start and its end at 16.0.
  const std::vector<Expected> expected = {{1, 2, 4, 0.0},  {3, 0, 7, 0.5},   {2, 2, 4, 1.0}, {1, 2, 9, 14.0},
                                          {2, 2, 9, 15.0}, {1, 2, 66, 16.0}, {2, 2, 66, 16.0}};
  ASSERT_EQ(phrase->loadedEvents.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(phrase->loadedEvents[i]->type, expected[i].type);
    EXPECT_EQ(phrase->loadedEvents[i]->channel, expected[i].channel);
    EXPECT_EQ(phrase->loadedEvents[i]->number, expected[i].number);
    EXPECT_DOUBLE_EQ(phrase->loadedEvents[i]->position, expected[i].position);
  }

  // Saving writes the sequence as read, untransposed.
  const std::string copy = testsupport::makeTempFolder() + "/copy.mid";
  phrase->savePhrase(platform::Url::fileURL(copy));
  EXPECT_TRUE(platform::fileExists(copy));
}

// ---- poly-metric phrase ----

TEST(MIDIPhrase, PolyMetricPatternsOverSixtyFourSteps) {
  struct Note { double position; double end; int key; int id; };
  struct Case { std::vector<std::string> tokens; std::vector<Note> firstNotes; std::size_t count; double lastEnd; };
  // Each expected end is the grid end of the note times 0.99. With "0" every note fills one
  // quarter-beat step, so the note at 0.25 ends at 0.5 * 0.99 = 0.495. In "0,-,-,-" the dashes
  // extend a note over four steps, so the one at 1.0 ends at 2.0 * 0.99 = 1.98. Sixty-four steps
  // of "#,#,0" hold 21 whole cycles, hence 21 notes.
  const std::vector<Case> cases = {
      {{"0"}, {{0.0, 0.2475, 60, 0}, {0.25, 0.495, 60, 2}, {0.5, 0.7425, 60, 4}}, 64, 15.84},
      {{"0", "-", "-", "-"}, {{0.0, 0.99, 60, 0}, {1.0, 1.98, 60, 2}, {2.0, 2.97, 60, 4}}, 16, 15.84},
      {{"5", "#"}, {{0.0, 0.2475, 65, 0}, {0.5, 0.7425, 65, 3}, {1.0, 1.2375, 65, 6}}, 32, 15.5 * 0.99 + 0.2475},
      {{"-", "0"}, {{0.25, 0.7425, 60, 0}, {0.75, 1.2375, 60, 2}}, 32, 15.84},
      {{"#", "#", "0"}, {{0.5, 0.7425, 60, 0}, {1.25, 1.4850, 60, 4}, {2.0, 2.2275, 60, 8}}, 21, 15.5 * 0.99 + 0.2475},
  };
  for (const auto& c : cases) {
    std::string pattern;
    for (const auto& token : c.tokens) pattern += token + ",";
    SCOPED_TRACE(pattern);
    auto phrase = std::make_shared<MIDIPhrase>();
    // Scripted draws make the pattern exactly the listed tokens, and the draw count shows that
    // only one pattern was drawn.
    ScopedRandomSource scope(ScopedRandomSource::scripted(patternScript(c.tokens)));
    const auto result = phrase->generateRandomPhrase_PolyMetric(14, 64);
    EXPECT_EQ(static_cast<const ScriptedRandomSource&>(scope.source()).draws(), patternScript(c.tokens).size());
    // The result is also stored in loadedEvents, while generatedEvents stays empty.
    EXPECT_EQ(result, phrase->loadedEvents);
    ASSERT_EQ(result.size(), c.count);
    for (std::size_t i = 0; i < c.firstNotes.size(); ++i) {
      const auto& e = *result[i];
      EXPECT_EQ(e.type, 1);
      EXPECT_EQ(e.channel, 14);
      EXPECT_EQ(e.value, 100);
      EXPECT_EQ(e.value2, 0);
      EXPECT_EQ(e.number, c.firstNotes[i].key);
      EXPECT_EQ(e.id, c.firstNotes[i].id);
      EXPECT_NEAR(e.position, c.firstNotes[i].position, 1e-9);
      EXPECT_NEAR(e.position + e.duration, c.firstNotes[i].end, 1e-9);
    }
    EXPECT_NEAR(result.back()->position + result.back()->duration, c.lastEnd, 1e-9);
    EXPECT_TRUE(phrase->generatedEvents.empty());
  }
}

TEST(MIDIPhrase, PolyMetricPatternWithoutANoteIsDrawnAgain) {
  auto phrase = std::make_shared<MIDIPhrase>();
  // "-,#" holds no note, so it is drawn again. The second part of the script yields "0", leaving
  // one step and eight notes over eight steps, the last ending at 2.0 * 0.99.
  std::vector<int64_t> script = patternScript({"-", "#"});
  const auto second = patternScript({"0"});
  script.insert(script.end(), second.begin(), second.end());
  ScopedRandomSource scope(ScopedRandomSource::scripted(script));
  const auto result = phrase->generateRandomPhrase_PolyMetric(14, 8);
  EXPECT_EQ(static_cast<const ScriptedRandomSource&>(scope.source()).draws(), script.size());
  ASSERT_EQ(result.size(), 8u);
  EXPECT_EQ(phrase->polyMetricStepGenerator->steps.size(), 1u);
  EXPECT_NEAR(result.back()->position + result.back()->duration, 8 / 4.0 * 0.99, 1e-9);
}

TEST(MIDIPhrase, PolyMetricRedrawsAreBoundedAndNoStepsGiveNoPhrase) {
  auto phrase = std::make_shared<MIDIPhrase>();
  {
    // A length of 0 gives an empty phrase without any draw and still clears the list.
    ScopedRandomSource scope(ScopedRandomSource::scripted({}));
    phrase->loadedEvents = {record(1, 0.0, 1.0)};
    EXPECT_TRUE(phrase->generateRandomPhrase_PolyMetric(14, 0).empty());
    EXPECT_TRUE(phrase->loadedEvents.empty());
    EXPECT_EQ(static_cast<const ScriptedRandomSource&>(scope.source()).draws(), 0u);
  }
  ScopedRandomSource lowest(std::make_unique<LowestRandomSource>());
  ScopedConsoleCapture console;
  // With every draw at its lowest, the pattern never holds a note. The redraws stop, one warning
  // is printed and the result is empty.
  EXPECT_TRUE(phrase->generateRandomPhrase_PolyMetric(14, 64).empty());
  EXPECT_EQ(console.count("MIDIPhrase: Warning: No poly-metric pattern with a note was found."), 1u);
}

TEST(MIDIPhrase, PolyMetricTokensGiveTheirKeys) {
  struct Case { std::string token; int key; };
  // An offset must parse as a whole integer: "+5" works, while text, an empty token, extra
  // characters and an out-of-range number count as offset 0, key 60. Keys fold once by 127: 60 +
  // 70 = 130 gives 3, 60 - 70 = -10 gives 117, and values further out clamp.
  const Case cases[] = {
      {"12", 72}, {"-12", 48}, {"7", 67}, {"+5", 65}, {"abc", 60}, {"", 60}, {"5x", 60}, {" 5", 60},
      {"99999999999999999999", 60},
      {"70", 3},     // 130 folds once to 3
      {"-70", 117},  // -10 folds once to 117
      {"-200", 0},   // beyond one fold: clamped
      {"500", 127},
  };
  auto phrase = std::make_shared<MIDIPhrase>();
  phrase->setChannel(3);
  for (const auto& c : cases) {
    setPattern(*phrase, {c.token});
    ScopedRandomSource scope(ScopedRandomSource::scripted({}));
    // With a pattern already set no draw happens, and a one-step pattern over four steps gives
    // four notes on the phrase channel.
    phrase->updateEvents_PolyMeter(4);
    EXPECT_EQ(static_cast<const ScriptedRandomSource&>(scope.source()).draws(), 0u);
    ASSERT_EQ(phrase->loadedEvents.size(), 4u) << c.token;
    EXPECT_EQ(phrase->loadedEvents[0]->number, c.key) << c.token;
    EXPECT_EQ(phrase->loadedEvents[0]->channel, 3);
  }
}

TEST(MIDIPhrase, PolyMetricUpdateKeepsThePatternOrDrawsOneWithANote) {
  auto phrase = std::make_shared<MIDIPhrase>();
  phrase->setChannel(14);
  setPattern(*phrase, {"0", "-"});
  // Velocity 500 written straight into the step is clamped to 127 in the records.
  phrase->polyMetricStepGenerator->steps[0]->velocity = 500;  // set from outside: clamped
  // A nonzero currentStep does not shift the start: the first note is still at 0.0, and the
  // two-step pattern gives 32 notes over 64 steps.
  phrase->polyMetricStepGenerator->currentStep = 1;
  phrase->updateEvents_PolyMeter(64);
  ASSERT_EQ(phrase->loadedEvents.size(), 32u);
  EXPECT_EQ(phrase->loadedEvents[0]->position, 0.0);
  EXPECT_EQ(phrase->loadedEvents[0]->value, 127);
  EXPECT_EQ(phrase->polyMetricStepGenerator->steps.size(), 2u);

  // Long runs: a note never gets a negative length.
  phrase->updateEvents_PolyMeter(400);
  // Over 400 steps, far past sixteen beats, every duration is still at least 0.
  for (const auto& e : phrase->loadedEvents) ASSERT_GE(e->duration, 0.0);

  // A pattern holding only a rest is replaced by a drawn one, "3", so the key becomes 60 + 3 and
  // the channel set earlier stays.
  setPattern(*phrase, {"#"});
  ScopedRandomSource scope(ScopedRandomSource::scripted(patternScript({"3"})));
  phrase->updateEvents_PolyMeter(4);
  ASSERT_EQ(phrase->loadedEvents.size(), 4u);
  EXPECT_EQ(phrase->loadedEvents[0]->number, 63);
  EXPECT_EQ(phrase->loadedEvents[0]->channel, 14);
}

TEST(MIDIPhrase, PolyMetricPhrasesOverManySeeds) {
  // Over 200 seeds, keys stay within 48 to 72 and velocities within 20 to 120. Starts strictly
  // rise, and every note ends by 15.84, which is sixteen beats times 0.99.
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    ScopedRandomSource scope(ScopedRandomSource::seeded(seed));
    auto phrase = std::make_shared<MIDIPhrase>();
    const auto result = phrase->generateRandomPhrase_PolyMetric(14, 64);
    ASSERT_FALSE(result.empty());
    double previous = -1.0;
    for (const auto& e : result) {
      ASSERT_EQ(e->type, 1);
      ASSERT_GE(e->number, 48);
      ASSERT_LE(e->number, 72);
      ASSERT_GE(e->value, 20);
      ASSERT_LE(e->value, 120);
      ASSERT_GT(e->position, previous);
      ASSERT_GE(e->duration, 0.0);
      ASSERT_LE(e->position + e->duration, 15.84 + 1e-9);
      previous = e->position;
    }
  }
}

// ---- poly-rhythmic phrase ----

namespace {

// Builds a poly-rhythm step; a step with velocity 0 yields no record.
std::shared_ptr<PolyRhythmStepEvent> rhythmStep(int64_t velocity, uint8_t note, double position, double duration) {
  auto step = std::make_shared<PolyRhythmStepEvent>();
  step->velocity = velocity;
  step->note = note;
  step->position = position;
  step->duration = duration;
  return step;
}

}  // namespace

TEST(MIDIPhrase, PolyRhythmRowsRepeatFourTimesInPositionOrder) {
  auto phrase = std::make_shared<MIDIPhrase>();
  phrase->setChannel(10);
  auto& rows = phrase->polyRhythmicStepGenerator->instances;
  // Every row is cleared first, so only the steps set here sound.
  for (auto& row : rows) row->steps.clear();
  rows[0]->steps = {rhythmStep(100, 40, 0.0, 4.99)};
  // The velocity-0 step in row 1 is skipped.
  rows[1]->steps = {rhythmStep(0, 60, 0.0, 0.0), rhythmStep(50, 45, 3.75, 1.24)};
  rows[2]->steps = {rhythmStep(60, 40, 0.0, 2.323)};

  phrase->updateEvents_PolyRhythm();
  struct Expected { double position; int key; double duration; int value; int id; };
  // Each row repeats every four beats, four times. Within a repeat, records sort by position with
  // ties in row order, while ids are given row by row before sorting, so row 1's step at 3.75 has
  // id 1 but comes third. Durations are copied as set, even 4.99, which is longer than a repeat.
  const std::vector<Expected> expected = {
      {0.0, 40, 4.99, 100, 0},  {0.0, 40, 2.323, 60, 2}, {3.75, 45, 1.24, 50, 1},
      {4.0, 40, 4.99, 100, 3},  {4.0, 40, 2.323, 60, 5}, {7.75, 45, 1.24, 50, 4},
      {8.0, 40, 4.99, 100, 6},  {8.0, 40, 2.323, 60, 8}, {11.75, 45, 1.24, 50, 7},
      {12.0, 40, 4.99, 100, 9}, {12.0, 40, 2.323, 60, 11}, {15.75, 45, 1.24, 50, 10},
  };
  ASSERT_EQ(phrase->loadedEvents.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& e = *phrase->loadedEvents[i];
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.channel, 10);
    EXPECT_DOUBLE_EQ(e.position, expected[i].position);
    EXPECT_EQ(e.number, expected[i].key);
    EXPECT_DOUBLE_EQ(e.duration, expected[i].duration);
    EXPECT_EQ(e.value, expected[i].value);
    EXPECT_EQ(e.value2, 0);
    EXPECT_EQ(e.id, expected[i].id);
  }
  EXPECT_TRUE(phrase->generatedEvents.empty());

  for (auto& row : rows) {
    // When every step is silent, the update leaves loadedEvents empty.
    for (auto& step : row->steps) step->velocity = 0;
  }
  phrase->updateEvents_PolyRhythm();
  EXPECT_TRUE(phrase->loadedEvents.empty());
}

TEST(MIDIPhrase, PolyRhythmRedrawsOneRowOrAll) {
  ScopedRandomSource scope(ScopedRandomSource::seeded(7));
  auto phrase = std::make_shared<MIDIPhrase>();
  auto& rows = phrase->polyRhythmicStepGenerator->instances;
  std::vector<std::vector<std::shared_ptr<PolyRhythmStepEvent>>> before;
  for (const auto& row : rows) before.push_back(row->steps);

  // Redrawing row 3 replaces only its steps; the result equals loadedEvents and holds four copies
  // of each sounding step.
  auto result = phrase->generateRandomPhrase_PolyRhythmic(3);
  EXPECT_EQ(result, phrase->loadedEvents);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r == 3) {
      EXPECT_NE(rows[r]->steps.front(), before[r].front());
    } else {
      EXPECT_EQ(rows[r]->steps, before[r]) << r;
    }
  }
  std::size_t sounding = 0;
  for (const auto& row : rows) {
    for (const auto& step : row->steps) sounding += step->velocity != 0;
  }
  EXPECT_EQ(result.size(), 4 * sounding);

  phrase->generateRandomPhrase_PolyRhythmic(8);  // no such row: rebuilt from the rows as they are
  EXPECT_EQ(phrase->loadedEvents.size(), 4 * sounding);

  // -1 redraws every row.
  phrase->generateRandomPhrase_PolyRhythmic(-1);
  for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_NE(rows[r]->steps.front(), before[r].front()) << r;

  const auto loaded = phrase->loadedEvents;
  phrase->generatedEvents = {record(1, 0.0, 1.0)};
  const auto generated = phrase->generatedEvents;
  // generateRandomPhrase gives an empty result for these channels and touches neither list.
  for (int channel : {-1, 0, 10, 99}) EXPECT_TRUE(phrase->generateRandomPhrase(channel).empty());
  EXPECT_EQ(phrase->loadedEvents, loaded);
  EXPECT_EQ(phrase->generatedEvents, generated);
}
