/*
 * Turns a loaded phrase into chords, and chords back into note events. Loading runs buildChords(),
 * which walks loadedEvents and asks the shared chord vocabulary for a rule at each note start. It
 * merges chords that share a position through addChord(), thins repeats on the master track, then
 * voices every chord into generatedEvents. A master track can also lay its chord spans over
 * another track with transposeTrackChords(), which rewrites that track's rules and revoices it.
 * The vocabulary is one process-wide object behind a mutex.
 */
#include "MIDISequences/generation/MIDIChordPhrase.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"

namespace {

constexpr double kPhraseEnd = static_cast<double>(MIDIPhrase::MAXBEATLENGTH);
/// Length of a voiced note on a track that is not the master when its chord has no notes.
constexpr double kDefaultNoteLength = 0.25;

std::shared_ptr<ChordRules>& sharedRulesSlot() {
  // Built once, on first use; the initialisation of a local static is thread-safe.
  static std::shared_ptr<ChordRules> slot = std::make_shared<ChordRules>();
  return slot;
}

std::mutex& sharedRulesMutex() {
  static std::mutex mutex;
  return mutex;
}

/// Pitch classes of the notes, in note order, duplicates kept.
std::vector<int> pitchClassesOf(const PhraseEventList& notes) {
  std::vector<int> classes;
  for (const auto& note : notes) {
    // Example: keys 60, 64 and 72 give 0, 4, 0.
    if (note) classes.push_back(note->number % 12);
  }
  return classes;
}

}  // namespace

MIDIChordPhrase::MIDIChordPhrase() = default;

// The lock covers only reading the slot. The returned copy keeps that vocabulary alive even if
// setChordRules() replaces it meanwhile.
std::shared_ptr<ChordRules> MIDIChordPhrase::chordRules() {
  std::lock_guard lock(sharedRulesMutex());
  return sharedRulesSlot();
}

void MIDIChordPhrase::setChordRules(std::shared_ptr<ChordRules> rules) {
  // A null vocabulary is ignored, so the slot is never null.
  if (!rules) return;
  std::lock_guard lock(sharedRulesMutex());
  sharedRulesSlot() = std::move(rules);
}

// ---- loading -----------------------------------------------------------------------------

void MIDIChordPhrase::savePhrase(const platform::Url& url) { MIDIPhrase::savePhrase(url); }

void MIDIChordPhrase::loadPhrase(const platform::Url& url, int transpose) {
  MIDIPhrase::loadPhrase(url, transpose);
  // Runs also when the file was missing: detection then works on the events already held.
  buildChords();
}

// ---- detection ---------------------------------------------------------------------------

void MIDIChordPhrase::buildChords() {
  // Tracks the keys sounding at each note start; a note end removes only the first equal key. Each
  // start tries a chord from all keys now held, as raw key numbers. Example: starts 60, 64, 67
  // with no ends try [60], then [60, 64], then [60, 64, 67].
  chords.clear();
  std::vector<int> sounding;
  for (const auto& event : loadedEvents) {
    if (!event) continue;
    if (event->type == PhraseEvent::TYPE_NOTE_END) {
      const auto found = std::find(sounding.begin(), sounding.end(), static_cast<int>(event->number));
      if (found != sounding.end()) sounding.erase(found);
    } else if (event->type == PhraseEvent::TYPE_NOTE) {
      sounding.push_back(event->number);
      createChordRule(sounding, event);
    }
  }
  // Repeats are removed only on the master track; every track is then voiced.
  if (isMasterTrack) reduceChords();
  regenerateEvents();
}

void MIDIChordPhrase::createChordRule(const std::vector<int>& sequence, const std::shared_ptr<PhraseEvent>& event) {
  if (!event) return;
  // One vocabulary for the match and the index read that belongs to it.
  const auto rules = chordRules();
  const std::vector<ChordRule> matches = rules->findMatches(sequence);
  if (matches.empty()) {
    platform::printNow("MIDIChordPhrase: Warning: No chord detected.");
    return;
  }
  const int index = rules->getMatchingIndex();
  // -1 means there are matches but none is exact, so this start adds no chord. Any other index
  // outside the matches is dropped without a message.
  if (index == -1) {
    platform::printNow("MIDIChordPhrase: Warning: No exact chord match yet (possibly precalculation).");
    return;
  }
  if (index < 0 || index >= static_cast<int>(matches.size())) return;

  auto chord = std::make_shared<ChordEvent>();
  chord->notes.push_back(event);
  // Example for the grid below: position 1.3 with precision 4 gives round(5.2) / 4 = 1.25.
  chord->position = event->position;
  // A grid that is not a positive number would make every position NaN: keep the exact one.
  if (quantizeEvents() && quantizePrecision > 0.0 && std::isfinite(quantizePrecision)) {
    // std::round takes halves away from zero.
    chord->position = std::round(event->position * quantizePrecision) / quantizePrecision;
  }
  chord->nrule = matches[static_cast<std::size_t>(index)];
  platform::printNow("Following chord rule was detected: " + chord->nrule->longName + " at " +
                     platform::formatDouble(chord->position) + ".");
  addChord(chord);
}

void MIDIChordPhrase::addChord(const std::shared_ptr<ChordEvent>& chord) {
  if (!chord) return;
  // Looks for the first chord at exactly this position, using plain double equality. If the new
  // chord's rule has more notes, it takes that chord's notes and the old chord is erased;
  // otherwise the old chord stays.
  for (auto it = chords.begin(); it != chords.end(); ++it) {
    const auto& listed = *it;
    if (!listed || listed->position != chord->position) continue;
    if (!chord->nrule) {
      platform::printNow("MIDIChordPhrase: Warning: A chord without a rule.");
      break;
    }
    if (!listed->nrule) {
      platform::printNow("MIDIChordPhrase: Warning: A chord without a rule in chords array.");
      break;
    }
    if (listed->nrule->rule.size() < chord->nrule->rule.size()) {
      chord->notes.insert(chord->notes.end(), listed->notes.begin(), listed->notes.end());
      chords.erase(it);
      break;
    }
  }
  // The new chord is dropped only when the last listed chord sits at its position, and its notes
  // then join that chord. Example: [60, 64] at 0, then [60, 64, 67] at 0: the dyad is erased and
  // its note moves to the triad, which is appended. Adding [60, 64] at 0 again then merges into
  // the triad.
  if (!chords.empty() && chords.back() && chords.back()->position == chord->position) {
    platform::printNow("Warning: Multiple chords at position " + platform::formatDouble(chord->position) +
                       " were filtered out.");
    auto& kept = chords.back()->notes;
    kept.insert(kept.end(), chord->notes.begin(), chord->notes.end());
    return;
  }
  chords.push_back(chord);
}

void MIDIChordPhrase::reduceChords() {
  // Drops a chord whose rule index equals that of the kept chord just before it. Example: indices
  // 3, 3, 5, 3 keep 3, 5, 3.
  int previous = -1;
  ChordEventList kept;
  for (const auto& chord : chords) {
    // A chord without a rule has nothing to compare and leaves the list like a repeat.
    if (!chord || !chord->nrule) continue;
    if (chord->nrule->index == previous) continue;
    previous = chord->nrule->index;
    kept.push_back(chord);
  }
  chords = std::move(kept);
}

std::optional<ChordRule> MIDIChordPhrase::findChordRule(ChordEvent& chord) {
  // Uses the pitch classes of the chord's notes, while detection passes raw keys.
  const std::vector<int> classes = pitchClassesOf(chord.notes);
  const auto rules = chordRules();
  const std::vector<ChordRule> matches = rules->findMatches(classes);
  if (matches.empty()) {
    platform::printNow("MIDIChordPhrase::findChordRule() : Warning: No chord detected.");
  } else {
    const int index = rules->getMatchingIndex();
    if (index >= 0 && index < static_cast<int>(matches.size())) {
      chord.nrule = matches[static_cast<std::size_t>(index)];
      platform::printNow("MIDIChordPhrase::findChordRule() : Following chord rule was detected: " +
                         chord.nrule->longName + " at " + platform::formatDouble(chord.position) + ".");
      return chord.nrule;
    }
    // No exact match: the last match stands in, with both names marked (?).
    if (index == -1) {
      const ChordRule& last = matches.back();
      ChordRule guess;
      guess.index = last.index;
      guess.inversion = last.inversion;
      guess.rule = last.rule;
      guess.shortName = "(?)" + last.shortName;
      guess.longName = "(?)" + last.longName;
      chord.nrule = std::move(guess);
      platform::printNow("MIDIChordPhrase::findChordRule() : Warning: No exact chord match.");
      return chord.nrule;
    }
  }
  // Reached with no matches, or with an index that is neither valid nor -1. The rule then holds
  // the raw pitch classes with index -1. Every path sets chord.nrule.
  ChordRule none;
  none.index = -1;
  none.inversion = 0;
  none.shortName = "???";
  none.longName = "NO CHORD";
  none.rule = classes;
  chord.nrule = std::move(none);
  return chord.nrule;
}

// ---- voicing and chord positions ---------------------------------------------------------

void MIDIChordPhrase::regenerateEvents() {
  generatedEvents.clear();
  std::vector<double> starts;
  starts.reserve(chords.size() + 1);
  // A null chord takes the phrase end, so starts[i + 1] is always the entry after chord i. The
  // final entry closes the last span.
  for (const auto& chord : chords) starts.push_back(chord ? chord->position : kPhraseEnd);
  starts.push_back(kPhraseEnd);

  const uint8_t channelByte = PhraseEvent::channelByte(channel());
  // Ids restart at 0 on each regeneration; a key that is filtered out still uses one.
  int counter = 0;
  for (std::size_t i = 0; i < chords.size(); ++i) {
    const auto& chord = chords[i];
    if (!chord) continue;
    if (!chord->nrule) {
      // Nothing to voice: the chord keeps its notes and adds none.
      platform::printNow("MIDIChordPhrase: Warning: A chord without a rule in chords array.");
      continue;
    }
    // Copied before a master's list is cleared, so source durations stay readable. A master
    // chord's notes become the voiced notes; other tracks keep their notes and get the voices only
    // in generatedEvents.
    const PhraseEventList sourceNotes = chord->notes;
    if (isMasterTrack) chord->notes.clear();
    const std::vector<int>& rule = chord->nrule->rule;

    for (std::size_t j = 0; j < rule.size(); ++j) {
      auto note = std::make_shared<PhraseEvent>();
      note->id = counter++;
      note->type = PhraseEvent::TYPE_NOTE;
      note->channel = channelByte;
      note->value = 100;
      note->value2 = 0;
      note->position = chord->position;

      // Summed in int: a sum above 127 is folded once by 127, which brings every sum up to
      // 254 onto a key; anything still outside the keys is not a note.
      int key = rule[j] + static_cast<int>(baseC);
      // Example: rule 7 with baseC 124 gives 131, folded to 4.
      if (key > 127) key -= 127;
      if (key < 0 || key > 127) {
        platform::printNow("MIDIChordPhrase: Warning: The chord note " + std::to_string(rule[j]) + " + " +
                           std::to_string(baseC) + " lies outside the MIDI keys and is filtered out.");
        continue;
      }
      note->number = static_cast<uint8_t>(key);

      if (isMasterTrack) {
        const double span = starts[i + 1] - chord->position;
        // A span of zero or less, or NaN, gives no note. Example: chords at 0 and 2 make the first
        // chord's notes 2 - DONOTOVERLAPP long.
        if (!(span > 0.0)) continue;
        note->duration = span - DONOTOVERLAPP;
        if (note->duration < MINDURATION) {
          platform::printNow("Warning: A chord event is too short " + platform::formatDouble(note->duration) +
                             " and filtered out.");
          continue;
        }
        chord->notes.push_back(note);
      } else if (sourceNotes.empty()) {
        note->duration = kDefaultNoteLength;
      } else {
        // The j-th source note lends its length; extra rule notes take the last source note's
        // length.
        const auto& source = j < sourceNotes.size() ? sourceNotes[j] : sourceNotes.back();
        note->duration = source ? source->duration : kDefaultNoteLength;
      }
      generatedEvents.push_back(std::move(note));
    }
  }
}

std::vector<double> MIDIChordPhrase::getChordPositions() {
  std::vector<double> positions;
  positions.reserve(chords.size() + 1);
  std::shared_ptr<ChordEvent> previous;
  for (const auto& chord : chords) {
    if (!chord) continue;
    positions.push_back(chord->position);
    // Sets each chord's duration to the distance to the next non-null chord, and gives the last
    // chord the span to the phrase end. Example: chords at 0, 2, 6 give [0, 2, 6, end] and
    // durations 2, 4 and end - 6.
    if (previous) previous->duration = chord->position - previous->position;
    previous = chord;
  }
  positions.push_back(kPhraseEnd);
  if (previous) previous->duration = kPhraseEnd - previous->position;
  return positions;
}

// ---- transposition -----------------------------------------------------------------------

void MIDIChordPhrase::updateChordEvents() {
  // Rebuilds both lists from the chords' notes, in chord order. It then rederives each rule from
  // those notes' pitch classes, overwriting the stored rule. Both lists end up holding the same
  // note objects.
  loadedEvents.clear();
  generatedEvents.clear();
  for (const auto& chord : chords) {
    if (!chord) continue;
    loadedEvents.insert(loadedEvents.end(), chord->notes.begin(), chord->notes.end());
    findChordRule(*chord);
  }
  generatedEvents = loadedEvents;
}

void MIDIChordPhrase::transposeTrackChords(MIDIChordPhrase& track) {
  if (!isMasterTrack) {
    platform::printNow("Error: Only a master track can transpose other tracks.");
    return;
  }
  const std::vector<double> positions = getChordPositions();
  for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
    // Span i runs from master chord i's start to the next start, or to the phrase end, and is
    // paired with master chord i.
    transposeChords(positions[i], positions[i + 1], track, static_cast<int>(i));
  }
  track.regenerateEvents();
}

void MIDIChordPhrase::transposeChords(double from, double to, MIDIChordPhrase& track, int index) {
  if (index < 0 || index >= static_cast<int>(chords.size())) {
    platform::printNow("Error: The index exceeds the master chords count.");
    return;
  }
  const auto& master = chords[static_cast<std::size_t>(index)];
  const auto rules = chordRules();
  for (const auto& other : track.chords) {
    // The span is half-open: a chord exactly at `to` belongs to the next span.
    if (!other || !(from <= other->position && other->position < to)) continue;
    if (!master || !master->nrule || !other->nrule) {
      platform::printNow("MIDIChordPhrase: Warning: A chord without a rule in chords array.");
      continue;
    }
    ChordRule& masterRule = *master->nrule;
    // Sorts the master chord's own rule in place, so it stays sorted after this call.
    std::sort(masterRule.rule.begin(), masterRule.rule.end());

    ChordRule transposed;
    transposed.index = masterRule.index;
    transposed.inversion = masterRule.inversion;
    // The (*) suffix marks a rule taken over from the master.
    transposed.shortName = masterRule.shortName + " (*)";
    transposed.longName = masterRule.longName + " (*)";

    std::vector<int>& notes = other->nrule->rule;
    // Also sorted in place, so a chord that keeps its old rule keeps it sorted.
    std::sort(notes.begin(), notes.end());
    transposed.rule = rules->transpose(masterRule, notes);
    // The key search is bounded: a note that found no free chord key leaves fewer keys than
    // notes, and the chord is better off with its old rule than with a lost note.
    if (transposed.rule.size() != notes.size()) {
      platform::printNow("MIDIChordPhrase::transposeChords() : Warning: No free key of " + masterRule.longName +
                         " was found for the chord at " + platform::formatDouble(other->position) +
                         "; it keeps its rule.");
      continue;
    }
    other->nrule = std::move(transposed);
  }
}
