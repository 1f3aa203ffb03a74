#pragma once
// The MIDI vocabulary of the sequencing library: the status, controller and meta-type
// enumerations with their display names, the chord table and the pitch-class names, and the
// chord rules that match sounding notes against 14 chord types in 12 keys and voice notes
// into a chord.
//
// Each enumeration is a small value class around a plain enum, so that its cases read
// `MIDIStatus::NoteOn`, it converts to its case in a `switch`, and it carries the lookups that
// belong to it as static functions (`MIDIStatus::getName(0x90)`, `EnumMIDIChords::getRule(2)`).
// `fromRaw(value)` gives the case with that raw value, or nothing for a value without a case.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// MIDI status bytes (channel-voice kinds with channel 0).
class MIDIStatus {
 public:
  enum Value : uint8_t {
    NoteOff = 0x80,
    NoteOn = 0x90,
    PolyPressure = 0xA0,
    ControlChange = 0xB0,
    ProgramChange = 0xC0,
    ChannelPressure = 0xD0,
    PitchBend = 0xE0,
    SysEx = 0xF0,
    MidiTimeCode = 0xF1,
    SongPosition = 0xF2,
    SongSelect = 0xF3,
    _0x4F = 0xF4,  // the undefined system common byte 0xF4
    _0x5F = 0xF5,  // the undefined system common byte 0xF5
    TuneRequest = 0xF6,
    EOX = 0xF7,
    Sync = 0xF8,
    _0xF9 = 0xF9,
    Start = 0xFA,
    Continue = 0xFB,
    Stop = 0xFC,
    _0xFD = 0xFD,
    ActiveSensing = 0xFE,
    SystemReset = 0xFF,
  };

  constexpr MIDIStatus(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr uint8_t rawValue() const { return value_; }

  /// The case with raw value `raw`, or nothing when no case has it.
  static std::optional<MIDIStatus> fromRaw(uint8_t raw);
  /// Display text of a whole status byte ("Note On" for 0x90); "Unknown MIDI Status" for a
  /// byte without a text of its own (0x93 among them: the channel is not masked).
  static std::string getName(uint8_t number);
  /// "0x" and the raw value in two upper-case hex digits ("0x90").
  static std::string getHex(MIDIStatus number);

 private:
  Value value_;
};

/// MIDI controller numbers. No case exists for 0x2A to 0x39.
class MIDIControllers {
 public:
  enum Value : uint8_t {
    BankSelectMSB = 0x00,
    ModulationWheel = 0x01,
    BreathController = 0x02,
    _0x03 = 0x03,
    FootControllerMSB = 0x04,
    PortamentoTimeMSB = 0x05,
    DataEntry = 0x06,
    MainVolume = 0x07,
    Balance = 0x08,
    _0x09 = 0x09,
    Panorama = 0x0A,
    Expression = 0x0B,
    EffectControl1 = 0x0C,
    EffectControl2 = 0x0D,
    _0x0E = 0x0E,
    _0x0F = 0x0F,
    GeneralPurpose1 = 0x10,
    GeneralPurpose2 = 0x11,
    GeneralPurpose3 = 0x12,
    GeneralPurpose4 = 0x13,
    _0x14 = 0x14,
    _0x15 = 0x15,
    _0x16 = 0x16,
    _0x17 = 0x17,
    _0x18 = 0x18,
    _0x19 = 0x19,
    _0x1A = 0x1A,
    _0x1B = 0x1B,
    _0x1C = 0x1C,
    _0x1D = 0x1D,
    _0x1E = 0x1E,
    _0x1F = 0x1F,
    BankSelectLSB = 0x20,
    _0x21 = 0x21,
    _0x22 = 0x22,
    _0x23 = 0x23,
    _0x24 = 0x24,
    _0x25 = 0x25,
    _0x26 = 0x26,
    _0x27 = 0x27,
    _0x28 = 0x28,
    _0x29 = 0x29,
    _0x3A = 0x3A,
    _0x3B = 0x3B,
    _0x3C = 0x3C,
    _0x3D = 0x3D,
    _0x3E = 0x3E,
    _0x3F = 0x3F,
    Hold1 = 0x40,
    Portamento = 0x41,
    Sostenuto = 0x42,
    SoftPedal = 0x43,
    LegatoFootSwitch = 0x44,
    Hold2 = 0x45,
    SoundController1 = 0x46,
    SoundController2 = 0x47,
    SoundController3 = 0x48,
    SoundController4 = 0x49,
    SoundController5 = 0x4A,
    SoundController6 = 0x4B,
    SoundController7 = 0x4C,
    SoundController8 = 0x4D,
    SoundController9 = 0x4E,
    SoundController10 = 0x4F,
    GeneralPurpose5 = 0x50,
    GeneralPurpose6 = 0x51,
    GeneralPurpose7 = 0x52,
    GeneralPurpose8 = 0x53,
    PortamentoControl = 0x54,
    _0x55 = 0x55,
    _0x56 = 0x56,
    _0x57 = 0x57,
    _0x58 = 0x58,
    _0x59 = 0x59,
    _0x5A = 0x5A,
    Effect1Depth = 0x5B,
    Effect2Depth = 0x5C,
    Effect3Depth = 0x5D,
    Effect4Depth = 0x5E,
    Effect5Depth = 0x5F,
    DataIncrement = 0x60,
    DataDecrement = 0x61,
    NRPN_LSB = 0x62,
    NRPN_MSB = 0x63,
    RPN_LSB = 0x64,
    RPN_MSB = 0x65,
    _0x66 = 0x66,
    _0x67 = 0x67,
    _0x68 = 0x68,
    _0x69 = 0x69,
    _0x6A = 0x6A,
    _0x6B = 0x6B,
    _0x6C = 0x6C,
    _0x6D = 0x6D,
    _0x6E = 0x6E,
    _0x6F = 0x6F,
    _0x70 = 0x70,
    _0x71 = 0x71,
    _0x72 = 0x72,
    _0x73 = 0x73,
    _0x74 = 0x74,
    _0x75 = 0x75,
    _0x76 = 0x76,
    _0x77 = 0x77,
    AllSoundsOff = 0x78,
    ResetControllers = 0x79,
    LocalControl = 0x7A,
    AllNotesOff = 0x7B,
    OmniOff = 0x7C,
    OmniOn = 0x7D,
    MonoOn = 0x7E,
    PolyOn = 0x7F,
  };

  constexpr MIDIControllers(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr uint8_t rawValue() const { return value_; }

  static std::optional<MIDIControllers> fromRaw(uint8_t raw);
  /// Display text of a controller number ("Main Volume" for 7); "Controller " and the number
  /// in decimal for numbers without a text of their own.
  static std::string getName(uint8_t number);
  /// "0x" and the raw value in two upper-case hex digits ("0x05").
  static std::string getHex(MIDIControllers number);

 private:
  Value value_;
};

/// Meta-event types. The last three differ from the META_ constants of the same names (0xFF).
class METATags {
 public:
  enum Value : uint8_t {
    META_SEQUENCENUMBER = 0x00,
    META_TEXTf = 0x01,
    META_COPYRIGHT = 0x02,
    META_TRACKNAME = 0x03,
    META_INSTRUMENTNAME = 0x04,
    META_LYRICS = 0x05,
    META_MARKER = 0x06,
    META_CUEPOINT = 0x07,
    META_PROGRAMNAME = 0x08,
    META_DEVICENAME = 0x09,
    META_CHANNELPREFIX = 0x20,
    META_MIDIPORT = 0x21,
    META_EOT = 0x2F,
    META_SETTEMPO = 0x51,
    META_SMTPOFFSET = 0x54,
    META_TIMESIGNATURE = 0x58,
    META_KEYSIGNATURE = 0x59,
    META_SPECIFIC = 0x7F,
    META_SYSEX = 0xF0,
    META_UNKNOWN = 0xFF,
    META_EXTENDEDNOTE = 0xF1,
    META_AUPARAMETER = 0xF2,
    META_AUPRESET = 0xF3,
  };

  constexpr METATags(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr uint8_t rawValue() const { return value_; }

  static std::optional<METATags> fromRaw(uint8_t raw);
  /// Display text of a meta type ("Meta Kex" for 0x59); "Meta Unknown" for a byte without a case.
  static std::string getName(uint8_t number);

 private:
  Value value_;
};

/// Chord-type names and the chord table. The chord table (rows 0 to 102) is indexed by plain
/// row numbers, not by these cases; only NUMBEROFCHORDSINKEY is read: the rule table takes
/// the first 14 rows.
class EnumMIDIChords {
 public:
  enum Value : int {
    C8 = 0,
    C5 = 1,
    CM = 2,
    Cm = 3,
    Cd = 4,
    Ca = 5,
    C7 = 6,
    CM7 = 7,
    Cm7 = 8,
    CSus2 = 9,
    CSus4 = 10,
    C_5 = 11,
    C6 = 12,
    Cm6 = 13,
    NUMBEROFCHORDSINKEY = 14,
  };

  constexpr EnumMIDIChords(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr int rawValue() const { return value_; }

  static std::optional<EnumMIDIChords> fromRaw(int raw);

  /// Number of rows of the chord table.
  static constexpr int tableRowCount = 103;

  /// Chord symbol of a row ("M" for row 2); "" outside 0 to 102.
  static std::string getShortName(int row);
  /// Long name of a row ("Major" for row 2); "" outside 0 to 102.
  static std::string getLongName(int row);
  /// Intervals of a row in semitones above the root, root first; empty outside 0 to 102.
  static std::vector<int> getRule(int row);
  /// Drops negative values and lowers every value above 11 by one octave (once only).
  static std::vector<int> limitToOctave(const std::vector<int>& array);

 private:
  Value value_;
};

/// The twelve pitch classes, named with sharps. A case name ending in '_' is the sharp.
class EnumMIDINotes {
 public:
  enum Value : int {
    C = 0,
    C_ = 1,
    D = 2,
    D_ = 3,
    E = 4,
    F = 5,
    F_ = 6,
    G = 7,
    G_ = 8,
    A = 9,
    A_ = 10,
    B = 11
  };

  constexpr EnumMIDINotes(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr int rawValue() const { return value_; }

  static std::optional<EnumMIDINotes> fromRaw(int raw);
  /// "C", "C#", ... "B" for 0 to 11; "" for any other value (no folding).
  static std::string getName(int pitchClass);
  /// Whether the name contains '#'.
  static bool isBlackKey(const std::string& name);

 private:
  Value value_;
};

// Cases hash by their raw value.
template <>
struct std::hash<MIDIStatus> {
  std::size_t operator()(MIDIStatus value) const noexcept { return value.rawValue(); }
};
template <>
struct std::hash<MIDIControllers> {
  std::size_t operator()(MIDIControllers value) const noexcept { return value.rawValue(); }
};
template <>
struct std::hash<METATags> {
  std::size_t operator()(METATags value) const noexcept { return value.rawValue(); }
};
template <>
struct std::hash<EnumMIDIChords> {
  std::size_t operator()(EnumMIDIChords value) const noexcept {
    return static_cast<std::size_t>(value.rawValue());
  }
};
template <>
struct std::hash<EnumMIDINotes> {
  std::size_t operator()(EnumMIDINotes value) const noexcept {
    return static_cast<std::size_t>(value.rawValue());
  }
};

/// One chord type in one key.
struct ChordRule {
  /// Position in ChordRules::rules (0 to 167); -1 means no rule.
  int index = -1;
  /// Key name and chord symbol: "C#M", "Am7".
  std::string shortName;
  /// Key name, a blank and the long chord name: "C# Major".
  std::string longName;
  /// Carried for callers; nothing here reads or changes it.
  int inversion = 0;
  /// Pitch classes 0 to 11, root first, in chord-table order (A minor 7th: 9, 0, 4, 7).
  std::vector<int> rule;

  bool operator==(const ChordRule&) const = default;
};

/// The chord vocabulary at run time: 168 rules (14 chord types times 12 keys, type outer, key
/// inner), so rule i is chord type i / 12 in key i % 12.
///
/// The answers of getMatchingIndex(), getExactMatch(), getOctavePattern() and getCurrentKeys()
/// describe the most recent findMatches(), reduceToOctave() or transpose() call; every such call
/// overwrites them. Not reentrant: one thread at a time, and read getMatchingIndex() right
/// after your own findMatches(). Hold shared instances by std::shared_ptr.
class ChordRules {
 public:
  /// Builds the rule table.
  ChordRules();
  virtual ~ChordRules() = default;

  /// The rule table; rule i has index i.
  std::vector<ChordRule> rules;

  /// Appends the rules of chord-table rows 0 to 13 in all 12 keys (does not clear first).
  virtual void makeRules();
  /// The rules whose first n tones are exactly the n distinct pitch classes of `sequence`, in
  /// table order. Records the result position of the exact match (the last rule with exactly n
  /// tones), or -1.
  virtual std::vector<ChordRule> findMatches(const std::vector<int>& sequence);
  /// Result position of the exact match of the last findMatches(), or -1.
  virtual int getMatchingIndex() const;
  /// Entry getMatchingIndex() of `values` (the last findMatches() result), or nothing when
  /// there is no exact match or the position lies outside `values`.
  virtual std::optional<ChordRule> getExactMatch(const std::vector<ChordRule>& values) const;
  /// The distinct pitch classes of the notes, ascending, and a histogram of them. Notes outside
  /// 0 to 127 are folded in steps of 127. An empty list logs a warning and keeps the histogram.
  virtual std::vector<int> reduceToOctave(const std::vector<int>& notes);
  /// Histogram of the last reduceToOctave(): entry p counts the notes of pitch class p.
  virtual std::array<int, 12> getOctavePattern() const;
  /// The keys that `notes` (key numbers) take when voiced as the chord of `rule`, ascending.
  /// One random direction (up or down) is drawn per call; a note on a free chord key keeps it,
  /// any other note moves to the nearest free chord key in that direction. A note outside
  /// 0 to 127, or one that finds no free chord key, takes no key.
  virtual std::vector<int> transpose(const ChordRule& rule, const std::vector<int>& notes);
  /// Key states of the last transpose(): 0 not a chord key, 1 free chord key, 2 taken.
  virtual std::array<int, 128> getCurrentKeys() const;
  /// Prints the rule table, one line per rule.
  virtual void dumpout() const;

 private:
  int exactMatch_ = -1;
  std::array<int, 12> opattern_{};
  std::array<int, 128> keys_{};
};
