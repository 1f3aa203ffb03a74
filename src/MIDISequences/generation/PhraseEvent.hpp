#pragma once
// The working record of an arrangement: one MIDI event at a beat position, tagged with a type
// code. Records are shared by reference between lists (a phrase's lists, the chord records,
// the mixer's merged list), so a change made through one list shows in the others.
#include <cstdint>
#include <memory>
#include <vector>

/// One event of a phrase. Fields are set one by one after construction.
class PhraseEvent {
 public:
  /// No kind: written as nothing.
  static constexpr int TYPE_NONE = 0;
  /// A note start carrying the note's length in `duration`.
  static constexpr int TYPE_NOTE = 1;
  /// A note end; never written into a sequence.
  static constexpr int TYPE_NOTE_END = 2;
  static constexpr int TYPE_CONTROLLER = 3;
  static constexpr int TYPE_PROGRAM_CHANGE = 4;
  static constexpr int TYPE_PITCH_WHEEL = 5;
  static constexpr int TYPE_CHANNEL_AFTERTOUCH = 6;

  /// Number of the record within its list or load.
  int id = -1;
  /// Type code, one of the TYPE_ constants.
  int type = TYPE_NONE;
  /// MIDI channel 0-15.
  uint8_t channel = 0;
  /// Note, controller, program, pitch-wheel MSB or pressure.
  uint8_t number = 0;
  /// Start in beats from the start of the phrase.
  double position = 0.0;
  /// Length in beats (notes only).
  double duration = 0.0;
  /// Note-on velocity, controller value or pitch-wheel LSB.
  uint8_t value = 100;
  /// Release velocity of a note.
  uint8_t value2 = 0;

  /// A 7-bit MIDI data value: `value` clamped into 0...127.
  static uint8_t dataByte(int64_t value);
  /// A MIDI channel: `value` clamped into 0...15.
  static uint8_t channelByte(int64_t value);
  /// A length that is never negative (NaN counts as 0).
  static double nonNegative(double beats);
};

using PhraseEventList = std::vector<std::shared_ptr<PhraseEvent>>;

/// Whether `a` comes before `b` in position order. Positions that are not a number sort after
/// every other position, so the order stays strict and weak.
bool phraseEventPrecedes(const PhraseEvent& a, const PhraseEvent& b);

/// Sorts by ascending position; records at equal positions keep their order.
void sortByPosition(PhraseEventList& events);
