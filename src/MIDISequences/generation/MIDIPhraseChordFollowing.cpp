// Chord-following of a phrase: fitting its notes to the chords of a chord track.
#include <algorithm>
#include <memory>

#include "MIDISequences/generation/MIDIChordPhrase.hpp"
#include "MIDISequences/generation/MIDIPhrase.hpp"
#include "platform/core/Console.hpp"

namespace {

constexpr int kKeyCount = 128;

}  // namespace

// Pairs each chord position with the next one to form the segment [positions[i], positions[i +
// 1]), which is fitted to chord i. Positions {0, 4, 8, 16} give segments 0-4, 4-8 and 8-16. The
// last position only closes a segment, and fewer than two positions leave generatedEvents empty.
void MIDIPhrase::transposeTrackNotes(MIDIChordPhrase& chordTrack) {
  generatedEvents.clear();
  const std::vector<double> positions = chordTrack.getChordPositions();
  // Writing the test as i + 1 < size, not i < size - 1, keeps an empty position list from wrapping
  // the unsigned subtraction.
  for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
    transposeNotesToChord(chordTrack, positions[i], positions[i + 1], static_cast<int>(i));
  }
}

void MIDIPhrase::transposeNotesToChord(MIDIChordPhrase& chordTrack, double from, double to, int index) {
  if (index < 0 || index >= static_cast<int>(chordTrack.chords.size())) {
    platform::printNow("Error: The index exceeds the master chords count.");
    return;
  }
  const auto& chord = chordTrack.chords[static_cast<std::size_t>(index)];
  // A chord without a rule offers no chord tone: its notes keep their keys.
  const ChordRule noTones;
  // The empty rule has no tones, so every key is refused and the fallback below keeps the original
  // key.
  const ChordRule& rule = chord && chord->nrule ? *chord->nrule : noTones;

  // Counted per call, so ids restart at 0 in each chord segment.
  int count = 0;
  for (const auto& event : loadedEvents) {
    if (!event || event->type != PhraseEvent::TYPE_NOTE) continue;
    if (!(from <= event->position && event->position < to)) continue;

    // Upward by semitones, wrapping from 127 to 0, one cycle at most.
    int key = event->number;
    bool accepted = false;
    // The search checks at most 128 keys, one full cycle of MIDI keys. Example with rule tones {0,
    // 4, 7} and note 61: keys 61, 62 and 63 are refused, and 64 (pitch class 4) is taken. If a
    // fitted note at the same position already holds 64, the search goes on to 67.
    for (int tries = 0; tries < kKeyCount && !accepted; ++tries) {
      accepted = transpose(rule, static_cast<uint8_t>(key), event->position);
      if (!accepted) key = key == 127 ? 0 : key + 1;
    }
    if (!accepted) key = event->number;

    auto fitted = std::make_shared<PhraseEvent>();
    fitted->id = count++;
    fitted->type = event->type;
    fitted->position = event->position;
    fitted->channel = event->channel;
    fitted->number = static_cast<uint8_t>(key);
    fitted->duration = event->duration;
    fitted->value = event->value;
    fitted->value2 = event->value2;
    generatedEvents.push_back(std::move(fitted));
  }
}

// The note must be a chord tone and must not already be held by a fitted note at the same
// position. generatedEvents grows as notes are fitted, so two loaded notes at one position that
// would land on the same key are spread upward.
bool MIDIPhrase::transpose(const ChordRule& rule, uint8_t note, double position) const {
  const int pitchClass = note % 12;
  for (int tone : rule.rule) {
    if (tone == pitchClass) return !hasNoteAtPosition(generatedEvents, note, position);
  }
  return false;
}

// Positions are compared exactly as doubles, and empty slots never match.
bool MIDIPhrase::hasNoteAtPosition(const PhraseEventList& notes, uint8_t note, double position) {
  return std::any_of(notes.begin(), notes.end(),
                     [&](const auto& event) { return event && event->position == position && event->number == note; });
}
