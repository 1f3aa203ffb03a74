/*
 * Maps raw MIDI status bytes, controller numbers and meta-event tags to checked wrapper values and
 * display names, and builds a chord dictionary from a fixed interval table. ChordRules expands
 * each table row into twelve rules, one per root pitch class, with tones folded into 0..11.
 * findMatches reduces a note list to its pitch classes, returns every rule that holds them, and
 * records which returned entry has exactly that many tones; getExactMatch reads that entry back
 * from the same vector. transpose moves notes onto keys of one rule's tones. reduceToOctave and
 * transpose keep their last state in members that the getters return.
 */
#include "MIDISequences/events/MIDIDefinitions.hpp"

#include <cstddef>

#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/Random.hpp"

namespace {

// One table entry; every row shown starts its intervals with 0, so the root is always the first
// tone and the order of the rest is kept by makeRules.
struct ChordRow {
  const char* shortName;
  const char* longName;
  std::vector<int> intervals;
};

// The chord table: chord symbol, long name and intervals above the root (values above 11 are
// compound intervals: 13 flat ninth, 14 ninth, 15 sharp ninth, 17 eleventh, 18 sharp eleventh,
// 21 thirteenth). Texts are kept as users of earlier releases know them.
const std::vector<ChordRow>& chordTable() {
  // Function-local static built once on first call and returned by reference, so the row addresses
  // handed out by chordRow stay valid; a row's number is its position in this list.
  static const std::vector<ChordRow> table = {
      {"8", "(8) Base Key", {0}},                                               // 0
      {"5", "5th", {0, 7}},                                                     // 1
      {"M", "Major", {0, 4, 7}},                                                // 2
      {"m", "Minor", {0, 3, 7}},                                                // 3
      {"o", "Diminished", {0, 3, 6}},                                           // 4
      {"+", "Augmented", {0, 4, 8}},                                            // 5
      {"sus2", "Suspended 2nd", {0, 2, 7}},                                     // 6
      {"sus4", "Suspended 4th", {0, 5, 7}},                                     // 7
      {"-5", "Flat 5th", {0, 4, 6}},                                            // 8
      {"6", "6th", {0, 4, 7, 9}},                                               // 9
      {"m6", "Minor 6th", {0, 3, 7, 9}},                                        // 10
      {"7", "7th", {0, 4, 7, 10}},                                              // 11
      {"m7", "Minor 7th", {0, 3, 7, 10}},                                       // 12
      {"o7", "Diminished 7th", {0, 3, 6, 9}},                                   // 13
      {"M7", "Major 7th", {0, 4, 7, 11}},                                       // 14
      {"m,M7", "Minor, Major 7th", {0, 3, 7, 11}},                              // 15
      {"add9", "Added 9th", {0, 4, 7, 14}},                                     // 16
      {"madd9", "Minor Added 9th", {0, 3, 7, 14}},                              // 17
      {"add11", "Added 11th", {0, 4, 7, 17}},                                   // 18
      {"madd11", "Minor Added 11th", {0, 3, 7, 17}},                            // 19
      {"add13", "Added 13th", {0, 4, 7, 21}},                                   // 20
      {"madd13", "Minor Added 13th", {0, 3, 7, 21}},                            // 21
      {"7sus2", "7th Suspended 2nd", {0, 2, 7, 10}},                            // 22
      {"7sus4", "7th Suspended 4th", {0, 5, 7, 10}},                            // 23
      {"7-5", "7th -5", {0, 4, 6, 10}},                                         // 24
      {"7+5", "7th +5", {0, 4, 8, 10}},                                         // 25
      {"m7-5", "Minor 7th -5", {0, 3, 6, 10}},                                  // 26
      {"m7+5", "Minor 7th +5", {0, 3, 8, 10}},                                  // 27
      {"M7sus2", "Major 7th Suspended 2nd", {0, 2, 7, 11}},                     // 28
      {"M7sus4", "Major 7th Suspended 4th", {0, 5, 7, 11}},                     // 29
      {"M7-5", "Major 7th -5", {0, 4, 6, 11}},                                  // 30
      {"M7+5", "Major 7th +5", {0, 4, 8, 11}},                                  // 31
      {"m,M7-5", "Minor, Major 7th -5", {0, 3, 6, 11}},                         // 32
      {"m,M7+5", "Minor, Major 7th +5", {0, 3, 8, 11}},                         // 33
      {"7/6", "Seven-Six", {0, 4, 7, 9, 10}},                                   // 34
      {"9", "9th", {0, 4, 7, 10, 14}},                                          // 35
      {"m9", "Minor 9th", {0, 3, 7, 10, 14}},                                   // 36
      {"-9", "Flat 9th", {0, 4, 7, 10, 13}},                                    // 37
      {"m-9", "Minor Flat 9th", {0, 3, 7, 10, 13}},                             // 38
      {"+9", "Augmented 9th", {0, 4, 7, 10, 15}},                               // 39
      {"9/6", "Nine-Six", {0, 4, 7, 9, 14}},                                    // 40
      {"m9/6", "Minor Nine Six", {0, 3, 7, 9, 14}},                             // 41
      {"M9", "Major 9th", {0, 4, 7, 11, 14}},                                   // 42
      {"9sus4", "9th Suspended 4th", {0, 5, 7, 10, 14}},                        // 43
      {"9-5", "9th -5", {0, 4, 6, 10, 14}},                                     // 44
      {"9+5", "9th +5", {0, 4, 8, 10, 14}},                                     // 45
      {"97", "9th 7", {0, 4, 7, 10, 14}},                                       // 46
      {"m9-5", "Minor 9th -5", {0, 3, 6, 10, 14}},                              // 47
      {"m9+5", "Minor 9th +5", {0, 3, 8, 10, 14}},                              // 48
      {"m97", "Minor 9th", {0, 3, 7, 10, 14}},                                  // 49
      {"-9sus4", "Flat 9th Suspended 4th", {0, 5, 7, 10, 13}},                  // 50
      {"-9-5", "Flat 9th -5", {0, 4, 6, 10, 13}},                               // 51
      {"-9+5", "Flat 9th +5", {0, 4, 8, 10, 13}},                               // 52
      {"-97", "Flat 9th 7", {0, 4, 7, 10, 13}},                                 // 53
      {"m-9-5", "Minor Flat 9th -5", {0, 3, 6, 10, 13}},                        // 54
      {"m-9+5", "Minor Flat 9th +5", {0, 3, 8, 10, 13}},                        // 55
      {"m-97", "Minor Flat 9th 7", {0, 3, 7, 10, 13}},                          // 56
      {"9sus4", "Augmented 9th sus4", {0, 5, 7, 10, 15}},                       // 57
      {"9+-5", "Augmented 9th -5", {0, 4, 6, 10, 15}},                          // 58
      {"9++5", "Augmented 9th +5", {0, 4, 8, 10, 15}},                          // 59
      {"9+7", "Augmented 9th 7", {0, 4, 7, 10, 15}},                            // 60
      {"11", "11th", {0, 4, 7, 10, 14, 17}},                                    // 61
      {"n11", "Minor 11th", {0, 3, 7, 10, 14, 17}},                             // 62
      {"11+", "Augmented 11th", {0, 4, 7, 10, 14, 18}},                         // 63
      {"m11+", "Minor Augmented 11th", {0, 3, 7, 10, 14, 18}},                  // 64
      {"M11", "Major 11th", {0, 4, 7, 11, 14, 17}},                             // 65
      {"11-5", "11th -5", {0, 4, 6, 10, 14, 17}},                               // 66
      {"11+5", "11th +5", {0, 4, 8, 10, 14, 17}},                               // 67
      {"117", "11th 7", {0, 4, 7, 10, 14, 17}},                                 // 68
      {"11-9", "11th -9", {0, 4, 7, 10, 13, 17}},                               // 69
      {"11+9", "11th +9", {0, 4, 7, 10, 15, 17}},                               // 70
      {"m11-5", "Minor 11th -5", {0, 3, 6, 10, 14, 17}},                        // 71
      {"m11+5", "Minor 11th +5", {0, 3, 8, 10, 14, 17}},                        // 72
      {"m117", "Minor 11th 7", {0, 3, 7, 10, 14, 17}},                          // 73
      {"m11-9", "Minor 11th -9", {0, 3, 7, 10, 13, 17}},                        // 74
      {"11++5", "Augmented 11th +5", {0, 4, 8, 10, 14, 18}},                    // 75
      {"11+7", "Augmented 11th 7", {0, 4, 7, 10, 14, 18}},                      // 76
      {"11+-9", "Augmented 11th -9", {0, 4, 7, 10, 13, 18}},                    // 77
      {"11++9", "Augmented 11th +9", {0, 4, 7, 10, 15, 18}},                    // 78
      {"m11++5", "Minor Augmented 11th +5", {0, 3, 8, 10, 14, 18}},             // 79
      {"m11+7", "Minor Augmented 11th 7", {0, 3, 7, 10, 14, 18}},               // 80
      {"m11+-9", "Minor Augmented 11th -9", {0, 3, 7, 10, 13, 18}},             // 81
      {"13", "13th", {0, 4, 7, 10, 14, 17, 21}},                                // 82
      {"m13", "Minor 13th", {0, 3, 7, 10, 14, 17, 21}},                         // 83
      {"13#11", "13th Augmented 11th", {0, 4, 7, 10, 14, 18, 21}},              // 84
      {"m13#11", "Minor 13th Augmented 11th", {0, 3, 7, 10, 14, 18, 21}},       // 85
      {"M13", "Major 13th", {0, 4, 7, 11, 14, 17, 21}},                         // 86
      {"13-5", "13th -5", {0, 4, 6, 10, 14, 17, 21}},                           // 87
      {"13+5", "13th +5", {0, 4, 8, 10, 14, 17, 21}},                           // 88
      {"137", "13th 7", {0, 4, 7, 10, 14, 17, 21}},                             // 89
      {"13-9", "13th -9", {0, 4, 7, 10, 13, 17, 21}},                           // 90
      {"13+9", "13th +9", {0, 4, 7, 10, 15, 17, 21}},                           // 91
      {"m13-5", "Minor 13th -5", {0, 3, 6, 10, 14, 17, 21}},                    // 92
      {"m13+5", "Minor 13th +5", {0, 3, 8, 10, 14, 17, 21}},                    // 93
      {"m137", "Minor 13th 7", {0, 3, 7, 10, 14, 17, 21}},                      // 94
      {"m13-9", "Minor 13th -9", {0, 3, 7, 10, 13, 17, 21}},                    // 95
      {"13#11+5", "13th Augmented 11th +5", {0, 4, 8, 10, 14, 18, 21}},         // 96
      {"13#117", "13th Augmented 11th 7", {0, 4, 7, 10, 14, 18, 21}},           // 97
      {"13#11-9", "13th Augmented 11th -9", {0, 4, 7, 10, 13, 18, 21}},         // 98
      {"13#11+9", "13th Augmented 11th +9", {0, 4, 7, 10, 15, 18, 21}},         // 99
      {"m13#11-5", "Minor 13th Augmented 11th -5", {0, 3, 8, 10, 14, 18, 21}},  // 100
      {"m13#117", "Minor 13th Augmented 11th 7", {0, 3, 7, 10, 14, 18, 21}},    // 101
      {"m13#11-9", "Minor 13th Augmented 11th -9", {0, 3, 7, 10, 13, 18, 21}},  // 102
  };
  return table;
}

// Bounds-checked lookup: any row outside 0..102, such as -1 or 103, gives nullptr, which the
// EnumMIDIChords getters turn into an empty string or empty vector.
const ChordRow* chordRow(int row) {
  const auto& table = chordTable();
  if (row < 0 || row >= static_cast<int>(table.size())) return nullptr;
  return &table[static_cast<std::size_t>(row)];
}

// Number of MIDI keys, 0..127; it sizes the scans over keys_ in transpose.
constexpr int kKeyCount = 128;

}  // namespace

// ---- MIDIStatus ----

std::optional<MIDIStatus> MIDIStatus::fromRaw(uint8_t raw) {
  // Bytes 0xF0 and up are system messages with no channel nibble, so each is wrapped as it stands.
  if (raw >= 0xF0) return MIDIStatus(static_cast<Value>(raw));
  // Channel messages are accepted only with channel nibble 0: 0x90 passes, 0x91 and every data
  // byte below 0x80 give nullopt.
  if (raw >= 0x80 && (raw & 0x0F) == 0) return MIDIStatus(static_cast<Value>(raw));
  return std::nullopt;
}

// Matches the raw byte against the status constants without stripping a channel nibble, so 0x93
// falls to the default text.
std::string MIDIStatus::getName(uint8_t number) {
  switch (number) {
    case NoteOff:
      return "Note Off";
    case NoteOn:
      return "Note On";
    case PolyPressure:
      return "Polyphonic Pressure";
    case ControlChange:
      return "Control Change";
    case ProgramChange:
      return "Program Change";
    case ChannelPressure:
      return "Channel Pressure";
    case PitchBend:
      return "Pitch Bend";
    case SysEx:
      return "System Exclusive";
    case MidiTimeCode:
      return "MIDI Time Code";
    case SongPosition:
      return "Song Position Pointer";
    case SongSelect:
      return "Song Select";
    case TuneRequest:
      return "Tune Request";
    case EOX:
      return "End Of System Exclusive";
    case Sync:
      return "MIDI Clock";
    case Start:
      return "Start";
    case Continue:
      return "Continue";
    case Stop:
      return "Stop";
    case ActiveSensing:
      return "Active Sensing";
    case SystemReset:
      return "System Reset";
    default:
      return "Unknown MIDI Status";
  }
}

// Prefixes "0x" to the platform's hex text of the raw value.
std::string MIDIStatus::getHex(MIDIStatus number) { return "0x" + platform::formatHex02X(number.rawValue()); }

// ---- MIDIControllers ----

std::optional<MIDIControllers> MIDIControllers::fromRaw(uint8_t raw) {
  // Rejects anything above 0x7F and the block 0x2A..0x39; every other number is accepted, named or
  // not.
  if (raw > 0x7F || (raw >= 0x2A && raw <= 0x39)) return std::nullopt;
  return MIDIControllers(static_cast<Value>(raw));
}

std::string MIDIControllers::getName(uint8_t number) {
  switch (number) {
    case 0x00:
      return "Bank Select MSB";
    case 0x01:
      return "Modulation Wheel";
    case 0x02:
      return "Breath Controller";
    case 0x04:
      return "Foot Controller";
    case 0x05:
      return "Portamento Time";
    case 0x06:
      return "Data Entry";
    case 0x07:
      return "Main Volume";
    case 0x08:
      return "Balance";
    case 0x0A:
      return "Panorama";
    case 0x0B:
      return "Expression";
    case 0x0C:
      return "Effect Control 1";
    case 0x0D:
      return "Effect Control 2";
    case 0x20:
      return "Bank Select LSB";
    case 0x40:
      return "Hold 1";
    case 0x41:
      return "Portamento";
    case 0x42:
      return "Sostenuto";
    case 0x43:
      return "Soft Pedal";
    case 0x44:
      return "Legato Footswitch";
    case 0x45:
      return "Hold 2";
    case 0x54:
      return "Portamento Control";
    case 0x60:
      return "Data Increment";
    case 0x61:
      return "Data Decrement";
    case 0x62:
      return "NRPN LSB";
    case 0x63:
      return "NRPN MSB";
    case 0x64:
      return "RPN LSB";
    case 0x65:
      return "RPN MSB";
    case 0x78:
      return "All Sounds Off";
    case 0x79:
      return "Controller Reset";
    case 0x7A:
      return "Local Control On/Off";
    case 0x7B:
      return "All Notes Off";
    case 0x7C:
      return "Omni Off";
    case 0x7D:
      return "Omni On";
    case 0x7E:
      return "Mono On/ Poly Off";
    case 0x7F:
      return "Poly On / Mono Off";
    default:
      break;
  }
  // Unnamed numbers in these ranges get numbered names: 0x12 gives "General Purpose 3", 0x50
  // continues the count at "General Purpose 5", 0x5D gives "Effect 3 Depth"; anything else, such
  // as 0x0E, gives "Controller 14" in decimal.
  if (number >= 0x10 && number <= 0x13) return "General Purpose " + std::to_string(number - 0x10 + 1);
  if (number >= 0x46 && number <= 0x4F) return "Sound Controller " + std::to_string(number - 0x46 + 1);
  if (number >= 0x50 && number <= 0x53) return "General Purpose " + std::to_string(number - 0x50 + 5);
  if (number >= 0x5B && number <= 0x5F) return "Effect " + std::to_string(number - 0x5B + 1) + " Depth";
  return "Controller " + std::to_string(number);
}

std::string MIDIControllers::getHex(MIDIControllers number) {
  return "0x" + platform::formatHex02X(number.rawValue());
}

// ---- METATags ----

std::optional<METATags> METATags::fromRaw(uint8_t raw) {
  // Only this set of tag bytes is accepted: 0x00..0x09, the listed single values and 0xF0..0xF3;
  // any other byte gives nullopt.
  if (raw <= 0x09 || raw == 0x20 || raw == 0x21 || raw == 0x2F || raw == 0x51 || raw == 0x54 || raw == 0x58 ||
      raw == 0x59 || raw == 0x7F || (raw >= 0xF0 && raw <= 0xF3) || raw == 0xFF) {
    return METATags(static_cast<Value>(raw));
  }
  return std::nullopt;
}

// Names come from the enum constants; a byte matching none of them gives "Meta Unknown".
std::string METATags::getName(uint8_t number) {
  switch (number) {
    case META_SEQUENCENUMBER:
      return "Meta Sequencer Number";
    case META_TEXTf:
      return "Meta Text";
    case META_COPYRIGHT:
      return "Meta Copyright";
    case META_TRACKNAME:
      return "Meta Track Name";
    case META_INSTRUMENTNAME:
      return "Meta Instrument Name";
    case META_LYRICS:
      return "Meta Lyrics";
    case META_MARKER:
      return "Meta Marker";
    case META_CUEPOINT:
      return "Meta Cue Point";
    case META_PROGRAMNAME:
      return "Meta Program Name";
    case META_DEVICENAME:
      return "Meta Device Name";
    case META_CHANNELPREFIX:
      return "Meta Channel Preix";
    case META_MIDIPORT:
      return "Meta MIDI Port";
    case META_EOT:
      return "Meta End Of Track";
    case META_SETTEMPO:
      return "Meta Set Tempo";
    case META_SMTPOFFSET:
      return "Meta SMTPE Offset";
    case META_TIMESIGNATURE:
      return "Meta Time Signature";
    case META_KEYSIGNATURE:
      return "Meta Kex";
    case META_SPECIFIC:
      return "Meta Sequencer Specific";
    case META_SYSEX:
      return "Meta SysEx";
    case META_EXTENDEDNOTE:
      return "Meta Extended Note";
    case META_AUPARAMETER:
      return "Meta AU Parameter";
    case META_AUPRESET:
      return "Meta AU Preset";
    default:
      return "Meta Unknown";
  }
}

// ---- EnumMIDIChords ----

std::optional<EnumMIDIChords> EnumMIDIChords::fromRaw(int raw) {
  // Accepts values from C8 through NUMBEROFCHORDSINKEY and rejects the rest.
  if (raw < C8 || raw > NUMBEROFCHORDSINKEY) return std::nullopt;
  return EnumMIDIChords(static_cast<Value>(raw));
}

// Out-of-range rows give an empty name instead of failing.
std::string EnumMIDIChords::getShortName(int row) {
  const ChordRow* r = chordRow(row);
  return r ? r->shortName : "";
}

std::string EnumMIDIChords::getLongName(int row) {
  const ChordRow* r = chordRow(row);
  return r ? r->longName : "";
}

// Returns a copy of the row's intervals; the empty vector for a missing row is what makeRules uses
// to skip a chord type.
std::vector<int> EnumMIDIChords::getRule(int row) {
  const ChordRow* r = chordRow(row);
  return r ? r->intervals : std::vector<int>{};
}

// Drops negative values and subtracts 12 once from values above 11, which covers the table's
// largest interval: 14 becomes 2, 21 becomes 9, 4 stays 4.
std::vector<int> EnumMIDIChords::limitToOctave(const std::vector<int>& array) {
  std::vector<int> result;
  result.reserve(array.size());
  for (int value : array) {
    if (value < 0) continue;
    result.push_back(value > 11 ? value - 12 : value);
  }
  return result;
}

// ---- EnumMIDINotes ----

std::optional<EnumMIDINotes> EnumMIDINotes::fromRaw(int raw) {
  // Accepts only the twelve pitch-class values from C to B.
  if (raw < C || raw > B) return std::nullopt;
  return EnumMIDINotes(static_cast<Value>(raw));
}

std::string EnumMIDINotes::getName(int pitchClass) {
  // Pitch classes 0..11 in order, spelled with sharps only; any other value gives an empty string.
  static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  if (pitchClass < 0 || pitchClass > 11) return "";
  return names[pitchClass];
}

// Works on a note name, not a number: any name from getName that holds '#' counts as a black key.
bool EnumMIDINotes::isBlackKey(const std::string& name) { return name.find('#') != std::string::npos; }

// ---- ChordRules ----

ChordRules::ChordRules() { ChordRules::makeRules(); }

// Builds one rule per chord type and root, in type-major order. Example: type 2 ("M", {0,4,7})
// with key 9 gives {9,13,16}, folded to {9,1,4}, named "AM" and "A Major". Tones keep table order,
// not sorted order, which findMatches relies on when it checks a rule's first tones.
void ChordRules::makeRules() {
  int counter = 0;
  for (int type = 0; type < EnumMIDIChords(EnumMIDIChords::NUMBEROFCHORDSINKEY).rawValue(); ++type) {
    for (int key = 0; key < 12; ++key) {
      ChordRule rule;
      // The index is taken before the rule is known to be kept; the decrement below takes it back,
      // so the indexes of kept rules stay contiguous from 0.
      rule.index = counter++;
      rule.rule = EnumMIDIChords::getRule(type);
      if (rule.rule.empty()) {
        // An empty rule means the chord type has no table row, so no rule is added for any of its
        // twelve roots.
        --counter;
        continue;
      }
      for (int& tone : rule.rule) {
        // Shifts each tone to the root and folds it into 0..11; the largest sum is 21 + 11 = 32,
        // which folds to 8.
        tone += key;
        while (tone > 11) tone -= 12;
      }
      rule.shortName = EnumMIDINotes::getName(key) + EnumMIDIChords::getShortName(type);
      rule.longName = EnumMIDINotes::getName(key) + " " + EnumMIDIChords::getLongName(type);
      rules.push_back(std::move(rule));
    }
  }
}

// A rule matches when it has at least n tones and each of its first n tones, in rule order, is
// among the input's n distinct pitch classes. Example: notes 60, 64, 67 reduce to {0,4,7}; C Major
// {0,4,7} matches exactly and C 7th {0,4,7,10} matches with a tone to spare.
std::vector<ChordRule> ChordRules::findMatches(const std::vector<int>& sequence) {
  // Reset on every call, so after empty input or no exact match the index reads -1.
  exactMatch_ = -1;
  std::vector<ChordRule> result;
  // Empty input returns before reduceToOctave, so no warning is printed and opattern_ keeps its
  // previous counts.
  if (sequence.empty()) return result;
  const std::vector<int> pcs = reduceToOctave(sequence);
  if (pcs.empty()) return result;

  const std::size_t n = pcs.size();
  for (const ChordRule& rule : rules) {
    if (rule.rule.size() < n) continue;
    bool matches = true;
    for (std::size_t i = 0; i < n && matches; ++i) {
      bool found = false;
      for (int pc : pcs) found = found || pc == rule.rule[i];
      matches = found;
    }
    if (!matches) continue;
    // Taken before the push, so it is the new entry's position in result; a later exact rule
    // overwrites it, leaving the last one found.
    if (rule.rule.size() == n) exactMatch_ = static_cast<int>(result.size());
    result.push_back(rule);
  }
  return result;
}

int ChordRules::getMatchingIndex() const { return exactMatch_; }

// exactMatch_ is a position in the vector returned by the latest findMatches call, so that vector
// yields the exact match; the bounds check gives nullopt for -1 or a vector too short.
std::optional<ChordRule> ChordRules::getExactMatch(const std::vector<ChordRule>& values) const {
  if (exactMatch_ < 0 || exactMatch_ >= static_cast<int>(values.size())) return std::nullopt;
  return values[static_cast<std::size_t>(exactMatch_)];
}

// Counts notes per pitch class into opattern_ and returns the pitch classes present, in ascending
// order with no duplicates.
std::vector<int> ChordRules::reduceToOctave(const std::vector<int>& notes) {
  if (notes.empty()) {
    // On empty input the warning is printed and the empty vector is returned, leaving opattern_ as
    // it was.
    platform::printNow("Warning: The notes array is empty.");
    return notes;
  }
  // Cleared on each non-empty call, so getOctavePattern reflects only the latest input.
  opattern_.fill(0);
  for (int note : notes) {
    // Fold into 0...127 in steps of 127 (not 128): 128 and 255 become 1, -1 becomes 126.
    int64_t n = note;
    // Larger values fold by as many 127s as needed: for 300, (300 - 127 + 126) / 127 is 2, giving
    // 46 and pitch class 10.
    if (n > 127) n -= 127 * ((n - 127 + 126) / 127);
    // Negative values fold the same way: for -200, (200 + 126) / 127 is 2, giving 54 and pitch
    // class 6.
    if (n < 0) n += 127 * ((-n + 126) / 127);
    ++opattern_[static_cast<std::size_t>(n % 12)];
  }
  std::vector<int> pitchClasses;
  for (int p = 0; p < 12; ++p) {
    if (opattern_[static_cast<std::size_t>(p)] > 0) pitchClasses.push_back(p);
  }
  return pitchClasses;
}

std::array<int, 12> ChordRules::getOctavePattern() const { return opattern_; }

// keys_ holds one state per key: 0 for no chord tone, 1 for a free chord key, 2 for a key taken by
// a note; the keys in state 2 are the result.
std::vector<int> ChordRules::transpose(const ChordRule& rule, const std::vector<int>& notes) {
  keys_.fill(0);

  // Mark the keys of as many chord tones as there are notes (cycling through the rule).
  const std::size_t toneCount = rule.rule.size();
  // j cycles through the rule, so with fewer notes than tones only the first tones are marked: for
  // rule {9,1,4} and two notes, only A and C# keys are marked. An empty rule marks nothing.
  std::size_t j = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (j < toneCount) {
      for (int m = 0; m < kKeyCount; ++m) {
        if (m % 12 == rule.rule[j]) keys_[static_cast<std::size_t>(m)] = 1;
      }
    }
    ++j;
    if (j == toneCount) j = 0;
  }

  // One direction is drawn per call and used for every note that has to move.
  const bool downward = platform::randomInt(0, 1) == 1;

  for (int note : notes) {
    if (note < 0 || note >= kKeyCount) continue;  // outside the keyboard: takes no key
    // A note already on a free chord key takes it, so it does not move.
    if (keys_[static_cast<std::size_t>(note)] == 1) {
      keys_[static_cast<std::size_t>(note)] = 2;
      continue;
    }
    // Nearest free chord key in the drawn direction. The search wraps by 127, so upward it
    // goes 126, 127, 1 (key 0 is never reached) and downward 1, 0, 126 (key 127 is never
    // reached); it gives up after 128 positions.
    int position = note;
    // A note that finds no free chord key in 128 steps takes nothing, so the result can hold fewer
    // entries than there are notes; two notes never share a key.
    for (int step = 0; step < kKeyCount; ++step) {
      if (downward) {
        --position;
        if (position < 0) position += 127;
      } else {
        ++position;
        if (position > 127) position -= 127;
      }
      if (keys_[static_cast<std::size_t>(position)] == 1) {
        keys_[static_cast<std::size_t>(position)] = 2;
        break;
      }
    }
  }

  // Taken keys are returned in ascending key order, not in the order of the input notes.
  std::vector<int> taken;
  for (int m = 0; m < kKeyCount; ++m) {
    if (keys_[static_cast<std::size_t>(m)] == 2) taken.push_back(m);
  }
  return taken;
}

// Returns a copy of the state left by the latest transpose call, with values 0, 1 or 2 per key.
std::array<int, 128> ChordRules::getCurrentKeys() const { return keys_; }

// Prints the rule count, then each rule's index with its short and long names, one line per rule.
void ChordRules::dumpout() const {
  platform::printNow("The count of chord rules is: " + std::to_string(rules.size()));
  for (const ChordRule& rule : rules) {
    platform::printNow(std::to_string(rule.index) + ": " + rule.shortName + ", " + rule.longName);
  }
}
