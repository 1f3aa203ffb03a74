/*
 * Builds the note objects: a MIDINote moves and renames itself, MIDIOctave and MIDINotes fill
 * their lists with fresh notes, and sharedInstance() hands out one MIDINotes table made on first
 * use.
 */
#include "MIDISequences/events/MIDINotes.hpp"

#include "MIDISequences/events/MIDIDefinitions.hpp"

bool MIDINote::isSharp() const { return name.find('#') != std::string::npos; }

void MIDINote::transpose(int value) {
  // Only moves of -127 to 127 are applied, so for a note 0 to 127 one wrap by 128 brings it back
  // into range: 120 + 10 = 130 becomes 2.
  if (value >= 128 || value <= -128) return;
  int moved = index + value;
  if (moved < 0) {
    moved += 128;
  } else if (moved > 127) {
    moved -= 128;
  }
  index = moved;
  noteIndex = index % 12;
  octaveIndex = index / 12;
  name = EnumMIDINotes::getName(noteIndex);
}

MIDIOctave::MIDIOctave() {
  for (int i = 0; i < 12; ++i) {
    auto note = std::make_shared<MIDINote>();
    note->index = i;
    note->name = EnumMIDINotes::getName(i);
    note->octaveIndex = 2;
    note->noteIndex = i;
    notes.push_back(std::move(note));
  }
}

MIDINotes::MIDINotes() {
  int octave = -3;
  int pitchClass = 0;
  notes.reserve(128);
  for (int i = 0; i < 128; ++i) {
    auto note = std::make_shared<MIDINote>();
    note->index = i;
    // Each multiple of 12 starts a new octave; starting from -3 gives note 0 octave -2 ("C-2") and
    // note 12 octave -1.
    if (i % 12 == 0) {
      pitchClass = 0;
      ++octave;
    }
    note->octaveIndex = octave;
    note->noteIndex = pitchClass++;
    note->name = EnumMIDINotes::getName(note->noteIndex) + std::to_string(octave);
    notes.push_back(std::move(note));
  }
}

const std::shared_ptr<MIDINotes>& MIDINotes::sharedInstance() {
  // A function-local static is initialised once, on the first call, even with concurrent first
  // callers.
  static const std::shared_ptr<MIDINotes> shared = std::make_shared<MIDINotes>();
  return shared;
}
