#pragma once
// One detected chord of a chord track: its rule, where it starts, how long it lasts and the note
// records it was built from. Chords are shared by reference: the track's `chords` list holds
// them, and whoever obtains one from the list changes the track's own chord.
#include <memory>
#include <optional>
#include <vector>

#include "MIDISequences/events/MIDIDefinitions.hpp"
#include "MIDISequences/generation/PhraseEvent.hpp"

class ChordEvent {
 public:
  ChordEvent();

  /// The chord as a rule of the chord vocabulary. Always this chord's own copy, never the
  /// vocabulary's rule object, so changing it (transposition sorts it in place) changes this
  /// chord only. Absent for a chord that carries no rule.
  std::optional<ChordRule> nrule;
  /// Start in beats.
  double position = 0.0;
  /// Length in beats: 0.0 after detection, the distance to the next chord start once the chord
  /// positions were asked for.
  double duration = 0.0;
  /// The note records that make up the chord, shared with the track's event lists.
  PhraseEventList notes;
};

using ChordEventList = std::vector<std::shared_ptr<ChordEvent>>;
