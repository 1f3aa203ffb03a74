#pragma once
// A small object model of the 128 MIDI notes: one note with its number, pitch class, octave and
// name; the twelve notes of an octave; all 128 notes with one shared instance.
//
// The octave numbers differ by where they come from: MIDINotes numbers note n in octave
// n / 12 - 2 (note 60 is "C3"), MIDINote::transpose() uses n / 12 (note 60 in octave 5), and
// every note of a MIDIOctave has octave 2.
#include <memory>
#include <string>
#include <vector>

class MIDINote {
 public:
  /// MIDI note number 0 to 127; -1 means no note.
  int index = -1;
  int octaveIndex = -3;
  /// Pitch class 0 to 11 (0 is C).
  int noteIndex = 0;
  std::string name = "C";

  /// Whether the name contains '#'.
  bool isSharp() const;
  /// Moves the note by `value` semitones, wrapping once by 128 at either end, and renames it
  /// with the bare pitch-class name. A move of 128 or more either way is ignored.
  void transpose(int value);
};

class MIDIOctave {
 public:
  /// Notes 0 to 11 named "C" to "B", octave 2.
  MIDIOctave();
  std::vector<std::shared_ptr<MIDINote>> notes;
};

class MIDINotes {
 public:
  /// Notes 0 to 127 named "C-2" to "G8".
  MIDINotes();
  std::vector<std::shared_ptr<MIDINote>> notes;

  /// The one note table of the process, made on first use.
  static const std::shared_ptr<MIDINotes>& sharedInstance();
};
