#pragma once
// The event node model: one object per MIDI event of a sequence, held in memory by the node
// tree (SequenceNode > TrackNode > PatternNode). Every event is held by std::shared_ptr; the
// kind of an event is told by its C++ class (std::dynamic_pointer_cast).
//
// Class tree:
//   EventNode
//   ├─ UnknownEvent, TempoEvent
//   ├─ MidiNoteEvent, MidiPolyPressureEvent, MidiControllerEvent, MidiProgramChangeEvent,
//   │  MidiChannelPressureEvent, MidiPitchBendEvent
//   ├─ SystemTimeCodeEvent ... SystemResetEvent (ten system messages)
//   ├─ AExtendedNoteOnEvent, AParameterEvent, AAUPresetEvent (placeholders without data)
//   └─ UserEvent (byte payload)
//      ├─ SystemExclusiveEvent
//      └─ MetaEvent (adds the meta type byte)
//         └─ nineteen meta kinds, each directly below MetaEvent
//
// Fields are plain public members. Dumps write one line per value through safeprint.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/MIDIConstants.hpp"

class PatternNode;
class TrackNode;

// ---------------------------------------------------------------------------------------------
// Value classes

/// A time signature as a plain denominator (4 = quarter note), not the exponent of the payload.
struct TimeSignature {
  uint8_t numerator = 4;
  uint8_t denumerator = 4;
  uint8_t _8th = 24;   ///< MIDI clocks per metronome click
  uint8_t _32nd = 8;   ///< notated 32nd notes per MIDI quarter note
};

/// A key signature as its raw payload bytes (flats as the two's complement: 253 = three flats).
struct KeySignature {
  uint8_t sf = 0;
  uint8_t mi = 0;  ///< 0 major, 1 minor
};

/// SMPTE time of a track's start, raw payload bytes.
struct SMTPOffset {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t frames = 0;
  uint8_t fract = 0;
};

/// The three bytes of a set-tempo payload, most significant first.
struct Tempo {
  uint8_t b1 = 0;
  uint8_t b2 = 0;
  uint8_t b3 = 0;
  uint32_t value = 0;  ///< free for the holder's own use
};

/// The two data bytes of a pitch-bend message, in message order (msb first, lsb second).
/// Shared by reference between a MidiPitchBendEvent and whoever reads its `bend`.
struct PitchBend {
  uint8_t msb = 0;
  uint8_t lsb = 0;
  uint16_t value = 0;  ///< the last value composed or stored

  /// msb + 256 × lsb; also stored in `value`.
  uint16_t getIntValue();
  /// Stores `value`, then msb = its low byte and lsb = its high byte.
  void setIntValue(uint16_t newValue);
};

/// Converts beats per minute to the file tempo number (microseconds per quarter) and back.
/// Stateless: every function is static and may also be called through an instance.
class ConvertTempo {
 public:
  /// 60,000,000 / number; 0 gives 0.
  static double numberToTempo(uint32_t number);
  /// 60,000,000 / tempo truncated; NaN, infinite or tempo <= 0 give 0; an overflowing quotient
  /// saturates at 0xFFFFFFFF.
  static uint32_t tempoToNumber(double tempo);
  /// Big-endian from the first four bytes; fewer than four bytes give 0.
  static uint32_t bytesToNumber(const std::vector<uint8_t>& bytes);
  /// Four bytes, most significant first.
  static std::vector<uint8_t> numberToBytes(uint32_t number);
  static double bytesToTempo(const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> tempoToBytes(double tempo);
};

// ---------------------------------------------------------------------------------------------
// Base

class EventNode {
 public:
  EventNode() = default;
  virtual ~EventNode() = default;

  std::weak_ptr<TrackNode> track;      ///< the track whose list holds the event (non-owning)
  std::weak_ptr<PatternNode> pattern;  ///< the pattern whose list holds the event (non-owning)
  int uid = -1;                        ///< given by the node tree when added; -1 before
  uint8_t statusMask = 0;              ///< status byte of the kind with channel 0
  double position = 0.0;               ///< beats
  uint8_t channel = 0;

  /// "0x%2X" of the byte: "0xAB", "0x A".
  std::string toHex(uint8_t value) const;
  /// Writes the diagnostic lines of the event through safeprint.
  virtual void dumpout() const;
  /// statusMask + channel, computed in int and kept to its low 8 bits.
  uint8_t getStausByte() const;
};

/// An event the readers have no class for.
class UnknownEvent : public EventNode {};

/// A tempo change on the tempo track; its channel is 255.
class TempoEvent : public EventNode {
 public:
  TempoEvent();
  double value = 120.0;  ///< beats per minute
  void dumpout() const override;
};

// ---------------------------------------------------------------------------------------------
// Channel voice events

/// A note with its length; the end of the note is position + duration.
class MidiNoteEvent : public EventNode {
 public:
  MidiNoteEvent();
  MidiNoteEvent(double position, float duration, uint8_t channel, uint8_t note, uint8_t velocity,
                uint8_t release);
  float duration = 0.0f;  ///< beats
  uint8_t number = 0;
  uint8_t velocity = 0;
  uint8_t releaseVelocity = 0;
  void dumpout() const override;
};

class MidiPolyPressureEvent : public EventNode {
 public:
  MidiPolyPressureEvent();
  MidiPolyPressureEvent(double position, uint8_t channel, uint8_t number, uint8_t value);
  uint8_t number = 0;  ///< note number
  uint8_t value = 0;   ///< pressure
};

class MidiControllerEvent : public EventNode {
 public:
  MidiControllerEvent();
  MidiControllerEvent(double position, uint8_t channel, uint8_t number, uint8_t value);
  uint8_t number = 0;  ///< controller number
  uint8_t value = 0;
};

class MidiProgramChangeEvent : public EventNode {
 public:
  MidiProgramChangeEvent();
  MidiProgramChangeEvent(double position, uint8_t channel, uint8_t value);
  uint8_t value = 0;  ///< program number
};

class MidiChannelPressureEvent : public EventNode {
 public:
  MidiChannelPressureEvent();
  MidiChannelPressureEvent(double position, uint8_t channel, uint8_t value);
  uint8_t value = 0;
};

/// A pitch bend. `bend` is shared: changing the object read from it changes the event.
class MidiPitchBendEvent : public EventNode {
 public:
  MidiPitchBendEvent();
  MidiPitchBendEvent(double position, uint8_t channel, std::shared_ptr<PitchBend> bend);
  std::shared_ptr<PitchBend> bend = std::make_shared<PitchBend>();
};

// ---------------------------------------------------------------------------------------------
// System common and real-time messages (channel stays 0)

class SystemTimeCodeEvent : public EventNode {
 public:
  SystemTimeCodeEvent();
  SystemTimeCodeEvent(double position, uint8_t value);
  uint8_t value = 0;  ///< quarter-frame data byte
};

class SystemSongPositionPointerEvent : public EventNode {
 public:
  SystemSongPositionPointerEvent();
  SystemSongPositionPointerEvent(double position, uint8_t msb, uint8_t lsb);
  uint8_t msb = 0;  ///< first data byte
  uint8_t lsb = 0;  ///< second data byte
};

class SystemSongSelectEvent : public EventNode {
 public:
  SystemSongSelectEvent();
  SystemSongSelectEvent(double position, uint8_t value);
  uint8_t value = 0;  ///< song number
};

class SystemTuneRequestEvent : public EventNode {
 public:
  SystemTuneRequestEvent();
  explicit SystemTuneRequestEvent(double position);
};

class SystemClockEvent : public EventNode {
 public:
  SystemClockEvent();
  explicit SystemClockEvent(double position);
};

class SystemStartEvent : public EventNode {
 public:
  SystemStartEvent();
  explicit SystemStartEvent(double position);
};

class SystemContinueEvent : public EventNode {
 public:
  SystemContinueEvent();
  explicit SystemContinueEvent(double position);
};

class SystemStopEvent : public EventNode {
 public:
  SystemStopEvent();
  explicit SystemStopEvent(double position);
};

class SystemActiveSensingEvent : public EventNode {
 public:
  SystemActiveSensingEvent();
  explicit SystemActiveSensingEvent(double position);
};

class SystemResetEvent : public EventNode {
 public:
  SystemResetEvent();
  explicit SystemResetEvent(double position);
};

// ---------------------------------------------------------------------------------------------
// Placeholders for platform event kinds without a MIDI message

class AExtendedNoteOnEvent : public EventNode {};
class AParameterEvent : public EventNode {};
class AAUPresetEvent : public EventNode {};

// ---------------------------------------------------------------------------------------------
// Payload events

/// An event with a byte payload. `length` (the stated count) and `data` are independent
/// fields; only setData keeps them in step.
class UserEvent : public EventNode {
 public:
  UserEvent();
  uint32_t length = 0;
  std::vector<uint8_t> data;

  using EventNode::toHex;
  /// "%2X" and a blank per payload byte: " 5 AB ".
  std::string toHex() const;
  /// "%c" of every payload byte (platform::formatChar).
  std::string toText() const;
  /// A copy of `data`.
  std::vector<uint8_t> getData() const;
  /// Appends `dat` to `data` and sets `length` to the new count; `len` is not used.
  void setData(uint32_t len, const std::vector<uint8_t>& dat);
  /// The number of bytes in `data` (not `length`).
  std::size_t getLength() const;
  void dumpout() const override;
};

/// A system-exclusive message; its bytes are the payload as the creator gives them.
class SystemExclusiveEvent : public UserEvent {
 public:
  SystemExclusiveEvent();
  static constexpr uint8_t start = 0xF0;
  static constexpr uint8_t stop = 0xF7;
  uint8_t type = 0xF0;  ///< shown by the dump, not interpreted
  void dumpout() const override;
};

/// Base of all meta events: a payload event with a meta type byte. statusMask is 0.
class MetaEvent : public UserEvent {
 public:
  MetaEvent();
  uint8_t type = META_SPECIFIC;  ///< the meta type byte; subclasses set their own
  /// The UserEvent dump, then its four payload lines once more.
  void dumpout() const override;

 protected:
  /// Replaces `data` with `bytes` and sets `length` to their count.
  void replacePayload(const std::vector<uint8_t>& bytes);
  /// "%c" of each payload byte.
  std::string payloadText() const;
};

class MetaSequenceNumberEvent : public MetaEvent {
 public:
  MetaSequenceNumberEvent();
  MetaSequenceNumberEvent(double position, uint16_t number);
  /// First byte × 256 + second byte; 0 with a log line when fewer than two bytes.
  uint16_t getSequenceNumber() const;
  /// Two bytes, high byte first.
  void setSequenceNumber(uint16_t number);
  void dumpout() const override;
};

// The nine text kinds are siblings below MetaEvent: a test for MetaTextEvent matches plain
// text events only. Each stores the UTF-8 bytes of its text and reads them back byte by byte.

class MetaTextEvent : public MetaEvent {
 public:
  MetaTextEvent();
  MetaTextEvent(double position, const std::string& text);
  std::string getText() const;
  void setText(const std::string& text);
};

class MetaCopyrightEvent : public MetaEvent {
 public:
  MetaCopyrightEvent();
  MetaCopyrightEvent(double position, const std::string& text);
  std::string getText() const;
  void setText(const std::string& text);
};

class MetaTrackNameEvent : public MetaEvent {
 public:
  MetaTrackNameEvent();
  MetaTrackNameEvent(double position, const std::string& text);
  std::string getText() const;
  void setText(const std::string& text);
};

class MetaInstrumentNameEvent : public MetaEvent {
 public:
  MetaInstrumentNameEvent();
  MetaInstrumentNameEvent(double position, const std::string& text);
  std::string getText() const;
  void setText(const std::string& text);
};

class MetaLyricsEvent : public MetaEvent {
 public:
  MetaLyricsEvent();
  MetaLyricsEvent(double position, const std::string& text);
  std::string getText() const;
  void setText(const std::string& text);
};

class MetaMarkerEvent : public MetaEvent {
 public:
  MetaMarkerEvent();
  MetaMarkerEvent(double position, const std::string& text);
  std::string getText() const;
  void setText(const std::string& text);
};

class MetaCuePointEvent : public MetaEvent {
 public:
  MetaCuePointEvent();
  MetaCuePointEvent(double position, const std::string& text);
  std::string getText() const;
  void setText(const std::string& text);
};

class MetaProgramNameEvent : public MetaEvent {
 public:
  MetaProgramNameEvent();
  MetaProgramNameEvent(double position, const std::string& text);
  std::string getText() const;
  void setText(const std::string& text);
};

class MetaDeviceNameEvent : public MetaEvent {
 public:
  MetaDeviceNameEvent();
  MetaDeviceNameEvent(double position, const std::string& text);
  std::string getText() const;
  void setText(const std::string& text);
};

class MetaChannelPrefixEvent : public MetaEvent {
 public:
  MetaChannelPrefixEvent();
  MetaChannelPrefixEvent(double position, uint8_t value);
  /// The first payload byte; 0 with a log line when there is none.
  uint8_t getPrefix() const;
  void setPrefix(uint8_t value);
};

class MetaMidiPortEvent : public MetaEvent {
 public:
  MetaMidiPortEvent();
  MetaMidiPortEvent(double position, uint8_t value);
  /// The first payload byte; 0 with the same log line as the channel prefix when there is none.
  uint8_t getPort() const;
  void setPort(uint8_t value);
};

class MetaEndOfTrackEvent : public MetaEvent {
 public:
  MetaEndOfTrackEvent();
  explicit MetaEndOfTrackEvent(double position);
};

class MetaSetTempoEvent : public MetaEvent {
 public:
  MetaSetTempoEvent();
  MetaSetTempoEvent(double position, uint8_t value1, uint8_t value2, uint8_t value3);
  Tempo getTempo() const;
  /// "b1, b2, b3"; empty when the payload is short.
  std::string getTempoV() const;
  void setTempo(uint8_t value1, uint8_t value2, uint8_t value3);
};

class MetaSMTPOffsetEvent : public MetaEvent {
 public:
  MetaSMTPOffsetEvent();
  MetaSMTPOffsetEvent(double position, uint8_t hours, uint8_t minutes, uint8_t seconds,
                      uint8_t frames, uint8_t fract);
  SMTPOffset getOffset() const;
  /// "h:m:s:f:ff"; empty when the payload is short.
  std::string getOffsetV() const;
  void setOffset(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames, uint8_t fract);
};

class MetaTimeSignatureEvent : public MetaEvent {
 public:
  MetaTimeSignatureEvent();
  /// `denumerator` is the power-of-two exponent, stored unchanged.
  MetaTimeSignatureEvent(double position, uint8_t numerator, uint8_t denumerator, uint8_t _8th,
                         uint8_t _32nd);
  /// The denominator is 2^exponent; an exponent of 8 or more gives 0.
  TimeSignature getSignature() const;
  /// "n/d, 8th, 32nd"; empty when the payload is short.
  std::string getSignatureV() const;
  void setSignature(uint8_t numerator, uint8_t denumerator, uint8_t _8th, uint8_t _32nd);
};

class MetaKeySignatureEvent : public MetaEvent {
 public:
  MetaKeySignatureEvent();
  MetaKeySignatureEvent(double position, uint8_t sf, uint8_t mi);
  KeySignature getSignature() const;
  /// "mi, sf" (mode first); empty when the payload is short.
  std::string getSignatureV() const;
  void setSignature(uint8_t sf, uint8_t mi);
};

class MetaSequencerSpecificEvent : public MetaEvent {
 public:
  MetaSequencerSpecificEvent();
  /// Appends `data` through setData; `length` becomes its count.
  MetaSequencerSpecificEvent(double position, uint32_t length, const std::vector<uint8_t>& data);
};

class MetaUnknownEvent : public MetaEvent {
 public:
  MetaUnknownEvent();
  /// Appends `data` through setData; `length` becomes its count.
  MetaUnknownEvent(double position, uint32_t length, const std::vector<uint8_t>& data);
};
