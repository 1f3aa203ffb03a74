/*
 * Tests MIDIChordPhrase, a phrase track that turns loaded note events into ChordEvents matched
 * against a shared table of 168 ChordRules, and turns those chords back into generated notes.
 * Detection walks the loaded events in order while tracking the sounding keys: each note start
 * adds its key and runs rule matching, and each note end removes one instance of its key. addChord
 * keeps one chord per grid-quantised position, and a master track also merges consecutive repeats.
 * Voicing adds each rule entry to baseC: a master's notes last until the next chord, while other
 * tracks keep their source lengths. transposeTrackChords lets a master move another track's chords
 * onto its own, drawing a direction from the platform random source.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/generation/MIDIChordPhrase.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Random.hpp"
#include "support/TestSupport.hpp"

using platform::ScopedConsoleCapture;
using platform::ScopedRandomSource;

namespace {

// Indices into the shared rule table. In every case here, the index modulo 12 is the root's pitch
// class: 24 is C, 29 = 24 + 5 is F and 31 = 24 + 7 is G.
constexpr int kCMajor = 24;
constexpr int kFMajor = 29;
constexpr int kGMajor = 31;
// The exact lines detection logs when the sounding keys only partly match a chord, and when they
// match none.
constexpr const char* kNoExactYet = "MIDIChordPhrase: Warning: No exact chord match yet (possibly precalculation).";
constexpr const char* kNoChord = "MIDIChordPhrase: Warning: No chord detected.";

// Opens the detection steps that only the track itself calls.
class ChordTrack : public MIDIChordPhrase {
 public:
  using MIDIChordPhrase::addChord;
  using MIDIChordPhrase::createChordRule;
  using MIDIChordPhrase::transposeChords;
};

// Uses at(), so an index past the table throws instead of reading beyond it.
ChordRule tableRule(int index) { return MIDIChordPhrase::chordRules()->rules.at(static_cast<std::size_t>(index)); }

std::shared_ptr<PhraseEvent> noteStart(double position, uint8_t number, double duration = 1.0) {
  // A note start with the given key and length; every other field keeps PhraseEvent's default.
  auto event = std::make_shared<PhraseEvent>();
  event->type = PhraseEvent::TYPE_NOTE;
  event->position = position;
  event->number = number;
  event->duration = duration;
  return event;
}

struct Note {
  double position;
  uint8_t number;
  double duration;
};

// The events a phrase load leaves: a start and an end per note, stably sorted by position.
PhraseEventList loaded(const std::vector<Note>& notes) {
  PhraseEventList events;
  for (const Note& note : notes) {
    auto start = noteStart(note.position, note.number, note.duration);
    // The end is copied from the start, so it keeps the key and length, and is then moved to
    // position + duration.
    auto end = std::make_shared<PhraseEvent>(*start);
    end->type = PhraseEvent::TYPE_NOTE_END;
    end->position = note.position + note.duration;
    events.push_back(start);
    events.push_back(end);
  }
  // The sort is stable, so events at the same position keep the order they were pushed in; for
  // notes struck together, the starts stay in input order.
  sortByPosition(events);
  return events;
}

std::shared_ptr<ChordEvent> chord(double position, std::vector<int> rule, PhraseEventList notes = {}) {
  auto result = std::make_shared<ChordEvent>();
  result->position = position;
  // The rule gets no names and the default index; only its entries are set.
  result->nrule = ChordRule{};
  result->nrule->rule = std::move(rule);
  result->notes = std::move(notes);
  return result;
}

std::shared_ptr<ChordEvent> tableChord(double position, int index) {
  auto result = chord(position, {});
  // The rule is copied from the shared table, names and index included.
  result->nrule = tableRule(index);
  return result;
}

std::vector<int> numbers(const PhraseEventList& events) {
  std::vector<int> result;
  for (const auto& event : events) result.push_back(event->number);
  return result;
}

std::vector<int> ids(const PhraseEventList& events) {
  std::vector<int> result;
  for (const auto& event : events) result.push_back(event->id);
  return result;
}

std::vector<double> positions(const ChordEventList& chords) {
  std::vector<double> result;
  for (const auto& c : chords) result.push_back(c->position);
  return result;
}

}  // namespace

TEST(ChordEvent, Defaults) {
  const ChordEvent chord;
  EXPECT_FALSE(chord.nrule.has_value());
  EXPECT_EQ(chord.position, 0.0);
  EXPECT_EQ(chord.duration, 0.0);
  EXPECT_TRUE(chord.notes.empty());
}

TEST(MIDIChordPhrase, FreshTrackAndTheSharedVocabulary) {
  auto track = std::make_shared<MIDIChordPhrase>();
  EXPECT_FALSE(track->isMasterTrack);
  EXPECT_TRUE(track->chords.empty());
  // A master's note stops DONOTOVERLAPP short of the next chord (4.0 to 8.0 gives 3.9999); a chord
  // spanning less than MINDURATION is not voiced.
  EXPECT_EQ(MIDIChordPhrase::DONOTOVERLAPP, 0.0001);
  EXPECT_EQ(MIDIChordPhrase::MINDURATION, 0.03125);
  EXPECT_EQ(track->baseC, 60);

  // chordRules hands out the same shared table of 168 rules on every call.
  const auto shared = MIDIChordPhrase::chordRules();
  ASSERT_EQ(shared->rules.size(), 168u);
  EXPECT_EQ(MIDIChordPhrase::chordRules(), shared);

  // A replacement reaches every chord track; a null one is ignored.
  auto replacement = std::make_shared<ChordRules>();
  replacement->rules.resize(1);  // only the base key on C
  // setChordRules swaps the table for every track. The null that follows is ignored, so the
  // one-rule table stays.
  MIDIChordPhrase::setChordRules(replacement);
  MIDIChordPhrase::setChordRules(nullptr);
  EXPECT_EQ(MIDIChordPhrase::chordRules(), replacement);
  auto other = std::make_shared<MIDIChordPhrase>();
  other->loadedEvents = loaded({{0.0, 67, 1.0}});
  {
    ScopedConsoleCapture console;
    // With only the base key on C in the table, a lone G (67) matches nothing.
    other->buildChords();
    EXPECT_EQ(console.lines(), std::vector<std::string>{kNoChord});
  }
  // The full table is put back so later tests see all 168 rules.
  MIDIChordPhrase::setChordRules(shared);
}

TEST(MIDIChordPhrase, DetectionTable) {
  struct Case {
    std::vector<int> sounding;
    int index;  // -1: no chord
    const char* line;
  };
  // Inversions and octaves do not matter: 48 and 65 give the fifth on F, C D G reads as G
  // suspended 4th, and C E G A as A minor 7th. C E alone is only a partial match, C C# matches
  // nothing, and five keys match nothing.
  const Case cases[] = {
      {{60}, 0, "Following chord rule was detected: C (8) Base Key at 0.0."},
      {{60, 67}, 12, "Following chord rule was detected: C 5th at 0.0."},
      {{48, 65}, 17, "Following chord rule was detected: F 5th at 0.0."},
      {{60, 64}, -1, kNoExactYet},
      {{60, 61}, -1, kNoChord},
      {{60, 64, 67}, kCMajor, "Following chord rule was detected: C Major at 0.0."},
      {{60, 62, 67}, 91, "Following chord rule was detected: G Suspended 4th at 0.0."},
      {{60, 64, 67, 69}, 153, "Following chord rule was detected: A Minor 7th at 0.0."},
      {{60, 64, 68}, 68, "Following chord rule was detected: G# Augmented at 0.0."},
      {{60, 63, 66, 69}, 165, "Following chord rule was detected: A Diminished 7th at 0.0."},
      {{60, 62, 64, 65, 67}, -1, kNoChord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sounding));
    auto track = std::make_shared<ChordTrack>();
    // createChordRule gets the sounding keys once, with a note start whose key is the last of
    // them.
    auto event = noteStart(0.0, static_cast<uint8_t>(c.sounding.back()));
    ScopedConsoleCapture console;
    track->createChordRule(c.sounding, event);
    EXPECT_EQ(console.lines(), std::vector<std::string>{c.line});
    if (c.index < 0) {
      // With no match, no chord is added.
      EXPECT_TRUE(track->chords.empty());
      continue;
    }
    ASSERT_EQ(track->chords.size(), 1u);
    const auto& found = *track->chords[0];
    ASSERT_TRUE(found.nrule.has_value());
    // The chord holds a copy of the table rule, duration 0 and only the triggering note.
    EXPECT_EQ(*found.nrule, tableRule(c.index));
    EXPECT_EQ(found.duration, 0.0);
    ASSERT_EQ(found.notes.size(), 1u);
    EXPECT_EQ(found.notes[0], event);
  }
}

TEST(MIDIChordPhrase, ChordsBuildUpNoteByNoteAndKeepOnePerPosition) {
  // C, E, G: the base key, nothing at E, then the major chord replaces the base key.
  auto track = std::make_shared<MIDIChordPhrase>();
  // All three notes start at 0.0, so their starts come before any end and the chord grows from one
  // key to three.
  track->loadedEvents = loaded({{0.0, 60, 4.0}, {0.0, 64, 4.0}, {0.0, 67, 4.0}});
  ScopedConsoleCapture console;
  track->buildChords();
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{"Following chord rule was detected: C (8) Base Key at 0.0.", kNoExactYet,
                                      "Following chord rule was detected: C Major at 0.0."}));
  ASSERT_EQ(track->chords.size(), 1u);
  EXPECT_EQ(track->chords[0]->nrule->index, kCMajor);
  // The major chord gathers its own triggering note, 67, plus the note of the base-key chord it
  // replaced, 60. E formed no chord, so it adds no note.
  EXPECT_EQ(numbers(track->chords[0]->notes), (std::vector<int>{67, 60}));

  // C, G, E: base key, fifth, major; the final chord gathers E, G, C.
  track->loadedEvents = loaded({{0.0, 60, 4.0}, {0.0, 67, 4.0}, {0.0, 64, 4.0}, {0.0, 72, 4.0}});
  console.clear();
  // The second run rebuilds chords from the new events.
  track->buildChords();
  ASSERT_EQ(track->chords.size(), 1u);
  EXPECT_EQ(track->chords[0]->nrule->index, kCMajor);
  // A C an octave higher completes the same chord again and joins the one kept.
  EXPECT_EQ(console.count("Warning: Multiple chords at position 0.0 were filtered out."), 1u);
  EXPECT_EQ(numbers(track->chords[0]->notes), (std::vector<int>{64, 67, 60, 72}));
  // Not the master: voicing keeps the chord's notes and takes their lengths.
  EXPECT_EQ(numbers(track->generatedEvents), (std::vector<int>{60, 64, 67}));
}

TEST(MIDIChordPhrase, NoteEndsRemoveOneSoundingNote) {
  auto track = std::make_shared<MIDIChordPhrase>();
  // Quantising is off, so the chord at 0.25 keeps its exact position.
  track->setQuantizeEvents(false);
  auto end = [](double position, uint8_t number) {
    auto event = noteStart(position, number);
    event->type = PhraseEvent::TYPE_NOTE_END;
    return event;
  };
  // Two starts of 60 and one end leave 60 sounding once; an end of a silent note changes
  // nothing; controllers are skipped.
  auto controller = noteStart(0.5, 7);
  controller->type = PhraseEvent::TYPE_CONTROLLER;
  track->loadedEvents = {noteStart(0.0, 60), noteStart(0.25, 60), end(0.5, 60),
                         end(0.5, 62),       controller,          noteStart(1.0, 67)};
  ScopedConsoleCapture console;
  track->buildChords();
  // Each start yields a chord: 60 alone at 0.0 and at 0.25, then 60 with 67 at 1.0. The single end
  // of 60 left the second 60 sounding, while the end of 62 and the controller changed nothing.
  EXPECT_EQ(positions(track->chords), (std::vector<double>{0.0, 0.25, 1.0}));
  EXPECT_EQ(track->chords[2]->nrule->index, 12);  // C and G: the fifth on C
}

TEST(MIDIChordPhrase, ChordPositionsLieOnTheGridUnlessQuantisingIsOff) {
  struct Case {
    double start;
    double onGrid;
  };
  // The default grid rounds to the nearest quarter beat, with halves going up: 0.1 gives 0.0,
  // 0.125 gives 0.25, 0.375 gives 0.5 and 3.9 gives 4.0.
  const Case cases[] = {{0.1, 0.0}, {0.125, 0.25}, {0.375, 0.5}, {3.9, 4.0}};
  for (const Case& c : cases) {
    auto track = std::make_shared<MIDIChordPhrase>();
    track->loadedEvents = loaded({{c.start, 60, 1.0}});
    ScopedConsoleCapture console;
    track->buildChords();
    ASSERT_EQ(track->chords.size(), 1u);
    EXPECT_EQ(track->chords[0]->position, c.onGrid) << c.start;

    track->setQuantizeEvents(false);
    // Rebuilding with quantising off replaces the chord with one at the exact start.
    track->buildChords();
    EXPECT_EQ(track->chords[0]->position, c.start);
  }
  // A grid that is no positive number keeps the exact position.
  auto track = std::make_shared<MIDIChordPhrase>();
  track->quantizePrecision = 0.0;
  track->loadedEvents = loaded({{0.1, 60, 1.0}});
  ScopedConsoleCapture console;
  track->buildChords();
  EXPECT_EQ(track->chords[0]->position, 0.1);
}

TEST(MIDIChordPhrase, AddChordWithMissingRules) {
  auto track = std::make_shared<ChordTrack>();
  auto listed = chord(1.0, {0, 4, 7}, {noteStart(1.0, 60)});
  track->chords = {listed};
  ScopedConsoleCapture console;
  auto ruleless = std::make_shared<ChordEvent>();
  ruleless->position = 1.0;
  ruleless->notes = {noteStart(1.0, 64)};
  // A chord without a rule at a position that is already taken is not added. A warning is logged,
  // and its note joins the chord kept there.
  track->addChord(ruleless);
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"MIDIChordPhrase: Warning: A chord without a rule.",
                                                       "Warning: Multiple chords at position 1.0 were filtered out."}));
  EXPECT_EQ(numbers(listed->notes), (std::vector<int>{60, 64}));

  // The kept chord now has no rule, so a ruled newcomer at the same position logs the array
  // warning and is still not added.
  listed->nrule.reset();
  console.clear();
  track->addChord(chord(1.0, {0, 4, 7, 10}));
  EXPECT_EQ(console.lines().front(), "MIDIChordPhrase: Warning: A chord without a rule in chords array.");
  EXPECT_EQ(track->chords.size(), 1u);
}

TEST(MIDIChordPhrase, TheMasterMergesConsecutiveRepeats) {
  // Builds one three-note chord every 2 beats, each note lasting 2 beats.
  const auto triads = [](std::vector<std::vector<uint8_t>> chords) {
    std::vector<Note> notes;
    double at = 0.0;
    for (const auto& keys : chords) {
      for (uint8_t key : keys) notes.push_back({at, key, 2.0});
      at += 2.0;
    }
    return loaded(notes);
  };
  const std::vector<uint8_t> c{60, 64, 67}, f{65, 69, 72};
  struct Case {
    bool master;
    std::vector<std::vector<uint8_t>> chords;
    std::vector<double> kept;
  };
  // Only a master drops a chord equal to the one just before it. C, F, C keeps all three because
  // no two neighbours match.
  const Case cases[] = {
      {true, {c, c, f}, {0.0, 4.0}},
      {false, {c, c, f}, {0.0, 2.0, 4.0}},
      {true, {c, f, c}, {0.0, 2.0, 4.0}},
  };
  for (const Case& k : cases) {
    auto track = std::make_shared<MIDIChordPhrase>();
    track->isMasterTrack = k.master;
    track->loadedEvents = triads(k.chords);
    ScopedConsoleCapture console;
    track->buildChords();
    EXPECT_EQ(positions(track->chords), k.kept) << k.master;
  }
}

TEST(MIDIChordPhrase, FindChordRuleNamesAnyNotes) {
  struct Case {
    std::vector<uint8_t> notes;
    int index;
    std::string shortName;
    std::string longName;
    std::vector<int> rule;
    std::string line;
  };
  const Case cases[] = {
      {{48, 76, 67},
       kCMajor,
       "CM",
       "C Major",
       {0, 4, 7},
       "MIDIChordPhrase::findChordRule() : Following chord rule was detected: C Major at 2.0."},
      // C and E begin several chords on C; the last of them in table order is the 7th.
      {{60, 88},
       132,
       "(?)C7",
       "(?)C 7th",
       {0, 4, 7, 10},
       "MIDIChordPhrase::findChordRule() : Warning: No exact chord match."},
      {{}, -1, "???", "NO CHORD", {}, "MIDIChordPhrase::findChordRule() : Warning: No chord detected."},
      {{60, 62, 64, 65, 67},
       -1,
       "???",
       "NO CHORD",
       {0, 2, 4, 5, 7},
       "MIDIChordPhrase::findChordRule() : Warning: No chord detected."},
  };
  auto track = std::make_shared<MIDIChordPhrase>();
  for (const Case& c : cases) {
    ChordEvent subject;
    subject.position = 2.0;
    for (uint8_t n : c.notes) subject.notes.push_back(noteStart(2.0, n));
    ScopedConsoleCapture console;
    // findChordRule also stores its result in the chord's nrule and logs one line with its own
    // prefix.
    const auto rule = track->findChordRule(subject);
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule, subject.nrule);
    EXPECT_EQ(rule->index, c.index) << c.longName;
    EXPECT_EQ(rule->shortName, c.shortName);
    EXPECT_EQ(rule->longName, c.longName);
    EXPECT_EQ(rule->rule, c.rule);
    EXPECT_EQ(console.lines(), std::vector<std::string>{c.line});
  }
  // The chord's rule is its own copy: changing it leaves the shared table alone.
  ChordEvent subject;
  subject.notes = {noteStart(0.0, 67), noteStart(0.0, 71), noteStart(0.0, 62)};
  ScopedConsoleCapture console;
  track->findChordRule(subject);
  subject.nrule->rule.push_back(99);
  EXPECT_EQ(tableRule(kGMajor).rule, (std::vector<int>{7, 11, 2}));
}

TEST(MIDIChordPhrase, MasterVoicingSoundsUntilTheNextChord) {
  auto track = std::make_shared<MIDIChordPhrase>();
  track->isMasterTrack = true;
  // setChannel accepts 3, and every voiced note then carries it.
  ASSERT_TRUE(track->setChannel(3));
  track->chords = {tableChord(4.0, kCMajor), tableChord(8.0, kFMajor), tableChord(8.015625, kGMajor),
                   tableChord(16.0, kCMajor)};
  ScopedConsoleCapture console;
  // Master voicing: each chord's notes run from its position to the next chord, less
  // DONOTOVERLAPP, so C at 4.0 up to F at 8.0 gives 3.9999.
  track->regenerateEvents();

  // The chord at 8.0 spans a 64th of a beat: three warnings, no notes. The chord at 16.0 spans
  // nothing and is dropped silently.
  EXPECT_EQ(console.count("Warning: A chord event is too short 0.015525 and filtered out."), 3u);
  EXPECT_EQ(console.lines().size(), 3u);
  const auto& events = track->generatedEvents;
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(numbers(events), (std::vector<int>{60, 64, 67, 67, 71, 62}));
  // The three F notes dropped as too short still use up ids 3 to 5, so G's notes get 6 to 8.
  EXPECT_EQ(ids(events), (std::vector<int>{0, 1, 2, 6, 7, 8}));
  for (int i = 0; i < 3; ++i) {
    const PhraseEvent& note = *events[static_cast<std::size_t>(i)];
    EXPECT_EQ(note.type, PhraseEvent::TYPE_NOTE);
    EXPECT_EQ(note.channel, 3);
    EXPECT_EQ(note.position, 4.0);
    EXPECT_EQ(note.duration, 3.9999);
    // Voiced notes take value 100 and value2 0.
    EXPECT_EQ(note.value, 100);
    EXPECT_EQ(note.value2, 0);
  }
  // The G chord runs to the C at 16.0: 16.0 - 8.015625 - 0.0001.
  EXPECT_EQ(events[3]->duration, 16.0 - 8.015625 - 0.0001);
  // The voiced notes replace the chords' notes, as the same records.
  EXPECT_EQ(track->chords[0]->notes, PhraseEventList(events.begin(), events.begin() + 3));
  // Chords that voiced nothing are left with no notes.
  EXPECT_TRUE(track->chords[1]->notes.empty());
  EXPECT_TRUE(track->chords[3]->notes.empty());
}

TEST(MIDIChordPhrase, VoicingElsewhereKeepsTheSourceLengths) {
  auto track = std::make_shared<MIDIChordPhrase>();
  const PhraseEventList sources{noteStart(0.0, 60, 1.0), noteStart(0.0, 64, 0.5)};
  // A transposed entry of 120 folds once by 127; one that no fold brings onto a key, and a
  // chord without a rule, give no note.
  auto ruleless = chord(6.0, {});
  ruleless->nrule.reset();
  ruleless->notes = {noteStart(6.0, 50)};
  track->chords = {chord(0.0, {0, 4, 7}, sources), chord(2.0, {5, 9}), chord(4.0, {120, 200, -61}), ruleless};
  ScopedConsoleCapture console;
  track->regenerateEvents();
  const auto& events = track->generatedEvents;
  // 120 + 60 = 180 folds once by 127 to 53. 200 + 60 = 260 is still above 127 after one fold, and
  // -61 + 60 = -1 lies below 0, so both are dropped with a warning.
  EXPECT_EQ(numbers(events), (std::vector<int>{60, 64, 67, 65, 69, 53}));
  std::vector<double> lengths;
  for (const auto& e : events) lengths.push_back(e->duration);
  // Notes with a source note keep its length (1.0 and 0.5). The third C major entry, 67, has no
  // source and comes out at 0.5, and the notes of chords without sources come out at 0.25.
  EXPECT_EQ(lengths, (std::vector<double>{1.0, 0.5, 0.5, 0.25, 0.25, 0.25}));
  EXPECT_EQ(ids(events), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // A chord that brought notes keeps them; voicing outside a master does not replace them.
  EXPECT_EQ(track->chords[0]->notes, sources);
  EXPECT_EQ(ruleless->notes.size(), 1u);
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{"MIDIChordPhrase: Warning: The chord note 200 + 60 lies outside the MIDI keys "
                                      "and is filtered out.",
                                      "MIDIChordPhrase: Warning: The chord note -61 + 60 lies outside the MIDI keys "
                                      "and is filtered out.",
                                      "MIDIChordPhrase: Warning: A chord without a rule in chords array."}));
}

TEST(MIDIChordPhrase, ChordPositionsEndAtSixteenBeats) {
  auto track = std::make_shared<MIDIChordPhrase>();
  // The positions end with 16.0 even without chords. Each chord's duration is set to the gap to
  // the next position: 0 to 4, 4 to 8, 8 to 16.
  EXPECT_EQ(track->getChordPositions(), std::vector<double>{16.0});
  track->chords = {tableChord(0.0, kCMajor), tableChord(4.0, kFMajor), tableChord(8.0, kGMajor)};
  EXPECT_EQ(track->getChordPositions(), (std::vector<double>{0.0, 4.0, 8.0, 16.0}));
  EXPECT_EQ(track->chords[0]->duration, 4.0);
  EXPECT_EQ(track->chords[1]->duration, 4.0);
  EXPECT_EQ(track->chords[2]->duration, 8.0);
}

TEST(MIDIChordPhrase, TransposesGMajorOverCMajorBothWays) {
  struct Case {
    int direction;  // the drawn value: 0 up, 1 down
    std::vector<int> rule;
    std::vector<int> voiced;
  };
  // The scripted source makes the single direction draw return 0 or 1. G major sorted is 2, 7, 11;
  // going down, the top entry becomes 122, and 60 + 122 = 182 folds by 127 to the voiced 55.
  const Case cases[] = {{0, {2, 7, 11}, {62, 67, 71}}, {1, {2, 7, 122}, {62, 67, 55}}};
  for (const Case& c : cases) {
    auto master = std::make_shared<MIDIChordPhrase>();
    master->isMasterTrack = true;
    master->chords = {tableChord(0.0, kGMajor)};
    auto other = std::make_shared<MIDIChordPhrase>();
    other->chords = {tableChord(0.0, kCMajor)};

    ScopedRandomSource random(ScopedRandomSource::scripted({c.direction}));
    ScopedConsoleCapture console;
    // The other track's C Major chord takes G major's index and names, marked with (*), and the
    // track is voiced again without any console output.
    master->transposeTrackChords(*other);
    EXPECT_TRUE(console.lines().empty());

    const ChordRule& rule = *other->chords[0]->nrule;
    EXPECT_EQ(rule.index, kGMajor);
    EXPECT_EQ(rule.shortName, "GM (*)");
    EXPECT_EQ(rule.longName, "G Major (*)");
    EXPECT_EQ(rule.rule, c.rule);
    EXPECT_EQ(numbers(other->generatedEvents), c.voiced);
    // The master's own copy is sorted in place; the shared table keeps its order.
    EXPECT_EQ(master->chords[0]->nrule->rule, (std::vector<int>{2, 7, 11}));
    EXPECT_EQ(tableRule(kGMajor).rule, (std::vector<int>{7, 11, 2}));
    // Transposing also sets the master chord's duration, here the full 16 beats because it is the
    // only chord.
    EXPECT_EQ(master->chords[0]->duration, 16.0);
  }
}

TEST(MIDIChordPhrase, TransposeTrackChordsBySegment) {
  auto master = std::make_shared<MIDIChordPhrase>();
  master->isMasterTrack = true;
  master->chords = {tableChord(4.0, kGMajor), tableChord(8.0, kFMajor)};
  auto other = std::make_shared<MIDIChordPhrase>();
  // Master segments run from each master chord to the next: 4 to 8 is G, and 8 onward is F. The
  // other chords at 0.0, before the first segment, and at 16.0 keep C Major.
  other->chords = {tableChord(0.0, kCMajor), tableChord(4.0, kCMajor), tableChord(8.0, 0), tableChord(16.0, kCMajor)};
  ScopedRandomSource random(ScopedRandomSource::seeded(7));
  ScopedConsoleCapture console;
  master->transposeTrackChords(*other);

  EXPECT_EQ(other->chords[0]->nrule->longName, "C Major");      // before the first master chord
  EXPECT_EQ(other->chords[1]->nrule->longName, "G Major (*)");  // on the master chord's start
  EXPECT_EQ(other->chords[2]->nrule->longName, "F Major (*)");  // on the next master chord's start
  // The transposed rule keeps the other chord's entry count, one for a base key, filled with F
  // major's lowest tone.
  EXPECT_EQ(other->chords[2]->nrule->rule.size(), 1u);
  EXPECT_EQ(other->chords[2]->nrule->rule[0] % 12, 0);      // the lowest tone of F major (5, 9, 0) is C
  EXPECT_EQ(other->chords[3]->nrule->longName, "C Major");  // at 16 beats
  // Transposing twice keeps one marker.
  master->transposeTrackChords(*other);
  // Transposing again does not append a second marker.
  EXPECT_EQ(other->chords[1]->nrule->longName, "G Major (*)");
}

TEST(MIDIChordPhrase, TransposeTrackChordsFailures) {
  auto other = std::make_shared<MIDIChordPhrase>();
  other->chords = {tableChord(0.0, kCMajor)};
  auto marker = noteStart(0.0, 1);
  other->generatedEvents = {marker};

  // Not the master: one line, nothing changes, no voicing.
  auto plain = std::make_shared<ChordTrack>();
  plain->chords = {tableChord(0.0, kGMajor)};
  ScopedConsoleCapture console;
  plain->transposeTrackChords(*other);
  // A non-master logs the single error and leaves the other track's rules and generated events
  // untouched.
  EXPECT_EQ(console.lines(), std::vector<std::string>{"Error: Only a master track can transpose other tracks."});
  EXPECT_EQ(other->generatedEvents, PhraseEventList{marker});
  EXPECT_EQ(other->chords[0]->nrule->rule, (std::vector<int>{0, 4, 7}));

  // An index past the master chords.
  console.clear();
  // Index 1 is rejected because the track has only one master chord.
  plain->transposeChords(0.0, 16.0, *other, 1);
  EXPECT_EQ(console.lines(), std::vector<std::string>{"Error: The index exceeds the master chords count."});

  // A master without chords still voices the other track again.
  auto master = std::make_shared<ChordTrack>();
  master->isMasterTrack = true;
  master->transposeTrackChords(*other);
  // With no master chords nothing is transposed, but the other track is still voiced from its C
  // Major rule.
  EXPECT_EQ(numbers(other->generatedEvents), (std::vector<int>{60, 64, 67}));

  // A master chord that marks no key ends the search; the other chord keeps its rule.
  master->chords = {chord(0.0, {}), chord(4.0, {12, 40})};
  other->chords.push_back(tableChord(4.0, kFMajor));
  console.clear();
  master->transposeTrackChords(*other);
  EXPECT_EQ(other->chords[0]->nrule->rule, (std::vector<int>{0, 4, 7}));
  EXPECT_EQ(other->chords[1]->nrule->rule, (std::vector<int>{0, 5, 9}));  // sorted in place, kept
  // The name between "of" and "was" is empty because chord() builds rules without names.
  EXPECT_EQ(console.count("MIDIChordPhrase::transposeChords() : Warning: No free key of  was found for the chord "
                          "at 0.0; it keeps its rule."),
            1u);
  EXPECT_EQ(console.lines().size(), 2u);

  // Chords without a rule are skipped.
  master->chords = {tableChord(0.0, kGMajor)};
  other->chords[0]->nrule.reset();
  console.clear();
  master->transposeTrackChords(*other);
  // The chord without a rule stays that way, and a warning about it is logged.
  EXPECT_FALSE(other->chords[0]->nrule.has_value());
  EXPECT_TRUE(console.contains("A chord without a rule"));
}

TEST(MIDIChordPhrase, UpdateChordEventsTakesTheChordNotes) {
  auto track = std::make_shared<MIDIChordPhrase>();
  track->generatedEvents = {noteStart(9.0, 1)};
  ScopedConsoleCapture console;
  // With no chords, both event lists are emptied, including the generated note at 9.0.
  track->updateChordEvents();
  EXPECT_TRUE(track->loadedEvents.empty());
  EXPECT_TRUE(track->generatedEvents.empty());

  const PhraseEventList first{noteStart(0.0, 65), noteStart(0.0, 69), noteStart(0.0, 72)};
  const PhraseEventList second{noteStart(4.0, 67), noteStart(4.0, 74)};
  track->chords = {tableChord(0.0, kCMajor), tableChord(4.0, kCMajor)};
  track->chords[0]->notes = first;
  track->chords[1]->notes = second;
  console.clear();
  track->updateChordEvents();
  PhraseEventList all = first;
  all.insert(all.end(), second.begin(), second.end());
  // Loaded and generated events both become the chords' notes, concatenated in chord order, as the
  // same records.
  EXPECT_EQ(track->loadedEvents, all);
  EXPECT_EQ(track->generatedEvents, all);
  // Each chord's rule is found again from its notes, replacing the C Major that tableChord set:
  // 65, 69, 72 read as F Major, and 67 with 74 as G 5th.
  EXPECT_EQ(track->chords[0]->nrule->longName, "F Major");
  EXPECT_EQ(track->chords[1]->nrule->longName, "G 5th");
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{
                "MIDIChordPhrase::findChordRule() : Following chord rule was detected: F Major at 0.0.",
                "MIDIChordPhrase::findChordRule() : Following chord rule was detected: G 5th at 4.0."}));
}

TEST(MIDIChordPhrase, LoadRunsDetectionEvenWithoutAFile) {
  auto track = std::make_shared<MIDIChordPhrase>();
  track->isMasterTrack = true;
  track->loadedEvents = loaded({{0.0, 62, 4.0}, {0.0, 65, 4.0}, {0.0, 69, 4.0}});
  const auto missing = platform::Url::fileURL(testsupport::makeTempFolder("chords") + "/missing.mid");
  ScopedConsoleCapture console;
  // The load fails on the missing file, yet detection still runs on the events set beforehand: D,
  // F, A give D Minor, voiced as a master.
  track->loadPhrase(missing);
  EXPECT_TRUE(console.contains("MIDIPhrase: Error: The pattern file does not exist."));
  ASSERT_EQ(track->chords.size(), 1u);
  EXPECT_EQ(track->chords[0]->nrule->longName, "D Minor");
  EXPECT_EQ(numbers(track->generatedEvents), (std::vector<int>{62, 65, 69}));

  // Nothing loaded, nothing written.
  const auto out = testsupport::makeTempFolder("chords-out") + "/out.mid";
  // Nothing was loaded from a file, so saving writes no file.
  track->savePhrase(platform::Url::fileURL(out));
  EXPECT_FALSE(platform::fileExists(out));
}

TEST(MIDIChordPhrase, LoadsAProgressionAsTheMasterTrack) {
  // C major twice, F major, then G major struck a little late; transposed up a whole tone.
  const std::string path = testsupport::makeTempFolder("progression") + "/progression.mid";
  {
    auto file = MIDISequence16::make();
    const struct {
      double at;
      std::vector<uint8_t> keys;
      float length;
    } chords[] = {
        {0.0, {48, 64, 67}, 2.0f}, {2.0, {52, 55, 60}, 2.0f}, {4.0, {53, 57, 60}, 4.0f}, {8.1, {55, 59, 62}, 7.9f}};
    for (const auto& c : chords) {
      for (uint8_t key : c.keys) file->createNoteEvent(c.at, 0, key, 90, 0, c.length);
    }
    ASSERT_TRUE(file->saveToFile(platform::Url::fileURL(path)));
  }
  auto track = std::make_shared<MIDIChordPhrase>();
  track->isMasterTrack = true;
  ScopedConsoleCapture console;
  // The 2 shifts every key up by two, so C major 48, 64, 67 becomes 50, 66, 69 and reads as D
  // Major.
  track->loadPhrase(platform::Url::fileURL(path), 2);
  // Drained while the capture is alive, so any work the load posted to the main queue has run
  // before the checks.
  testsupport::drainMainQueue();

  EXPECT_TRUE(console.contains("Following chord rule was detected: D Major at 0.0."));
  EXPECT_TRUE(console.contains("Following chord rule was detected: A Major at 8.0."));
  // The D Major chords at 0.0 and 2.0 merge on a master, and G struck at 8.1 lands on 8.0 on the
  // grid.
  ASSERT_EQ(positions(track->chords), (std::vector<double>{0.0, 4.0, 8.0}));
  std::vector<std::string> names;
  for (const auto& c : track->chords) names.push_back(c->nrule->longName);
  EXPECT_EQ(names, (std::vector<std::string>{"D Major", "G Major", "A Major"}));
  // Each chord is voiced from its table rule on baseC: G major's entries 7, 11, 2 give 67, 71, 62,
  // and A major gives 69, 61, 64.
  EXPECT_EQ(numbers(track->generatedEvents), (std::vector<int>{62, 66, 69, 67, 71, 62, 69, 61, 64}));
  std::vector<double> lengths;
  for (const auto& e : track->generatedEvents) lengths.push_back(e->duration);
  // Master lengths run to the next chord less 0.0001, whatever lengths the file gave: 4 - 0.0001
  // for D and G, and 16 - 8 - 0.0001 for A.
  EXPECT_EQ(lengths, (std::vector<double>{3.9999, 3.9999, 3.9999, 3.9999, 3.9999, 3.9999, 7.9999, 7.9999, 7.9999}));
}
