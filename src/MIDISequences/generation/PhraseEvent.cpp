/*
 * Clamps raw values into MIDI ranges and defines the position order that phrase lists are sorted
 * by.
 */
#include "MIDISequences/generation/PhraseEvent.hpp"

#include <algorithm>
#include <cmath>

uint8_t PhraseEvent::dataByte(int64_t value) {
  return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 127));
}

uint8_t PhraseEvent::channelByte(int64_t value) {
  return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 15));
}

// NaN fails the test and yields 0, as does -1.5.
double PhraseEvent::nonNegative(double beats) { return beats > 0.0 ? beats : 0.0; }

// Two NaN positions never precede each other, so they count as equivalent.
bool phraseEventPrecedes(const PhraseEvent& a, const PhraseEvent& b) {
  if (std::isnan(a.position)) return false;
  if (std::isnan(b.position)) return true;
  return a.position < b.position;
}

// Ties keep their input order, which the mixer uses to order events from different tracks.
void sortByPosition(PhraseEventList& events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const std::shared_ptr<PhraseEvent>& a, const std::shared_ptr<PhraseEvent>& b) {
                     // Empty slots go last, like positions that are not a number.
                     if (!a) return false;
                     if (!b) return true;
                     return phraseEventPrecedes(*a, *b);
                   });
}
