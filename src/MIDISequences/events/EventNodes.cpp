/*
 * Builds each event kind by setting its status mask in a default constructor and copying the
 * arguments into public fields in a constructor that delegates to it, so the mask is always in
 * place before the fields are filled. Meta events keep their values in the inherited byte payload:
 * setters go through replacePayload, which replaces `data` and brings `length` in line, and
 * getters read bytes back, logging and returning zeros when the payload is short.
 * UserEvent::setData appends instead of replacing. Dumps write through dumpLine, each subclass
 * first calling its base dump and then adding its own lines. ConvertTempo is stateless and turns
 * beats per minute into a microseconds-per-quarter number and its four big-endian bytes, and back.
 */
#include "MIDISequences/events/EventNodes.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "Common/Logging.hpp"
#include "MIDISequences/events/PatternNode.hpp"
#include "MIDISequences/events/TrackNode.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/Numeric.hpp"

namespace {

// Every dump line has the form "\t\tlabel: value.", for example "\t\tuid: 7." for uid 7.
void dumpLine(const std::string& label, const std::string& value) {
  safeprint("\t\t" + label + ": " + value + ".");
}

// Taking long long promotes uint8_t fields, so a byte such as 65 prints as "65" and not as a
// character.
std::string decimal(long long value) { return std::to_string(value); }

// The four payload lines that a payload event's dump writes.
void dumpPayloadLines(const UserEvent& event) {
  // The length line shows the stated `length` field, which can differ from the number of bytes in
  // `data` on the next line.
  dumpLine("length", decimal(event.length));
  dumpLine("data", platform::formatBytes(event.data));
  dumpLine("hexadecimal", event.toHex());
  dumpLine("verbose", event.toText());
}

// Appends platform::formatChar of each byte in order; an empty payload gives an empty string.
std::string charText(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) text += platform::formatChar(byte);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Value classes

uint16_t PitchBend::getIntValue() {
  // Composes in int and stores the result in `value`; for example msb 0x10 and lsb 0x02 give 16 +
  // 512 = 528. The largest sum, 255 + 65280 = 65535, still fits uint16_t.
  value = static_cast<uint16_t>(msb + 256 * lsb);
  return value;
}

// The inverse of getIntValue: 528 gives msb 0x10 and lsb 0x02, so a set followed by a get returns
// the same number.
void PitchBend::setIntValue(uint16_t newValue) {
  value = newValue;
  msb = static_cast<uint8_t>(newValue & 0xFF);
  lsb = static_cast<uint8_t>(newValue >> 8);
}

// The zero guard avoids dividing by zero; 500000 microseconds per quarter gives 120.0 beats per
// minute.
double ConvertTempo::numberToTempo(uint32_t number) {
  if (number == 0) return 0.0;
  return 60000000.0 / static_cast<double>(number);
}

// The test is written as !(tempo > 0.0) so that NaN, which fails every comparison, also returns 0.
// For example 120 gives 500000 and 7 gives 8571428 after truncation.
uint32_t ConvertTempo::tempoToNumber(double tempo) {
  if (!(tempo > 0.0) || std::isinf(tempo)) return 0;  // NaN, <= 0 and infinity
  return platform::saturatingInteger<uint32_t>(60000000.0 / tempo);
}

// Bytes past the fourth are ignored; {0x00, 0x07, 0xA1, 0x20} gives 458752 + 41216 + 32 = 500000.
uint32_t ConvertTempo::bytesToNumber(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 4) return 0;
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

// Each cast keeps the low 8 bits of its shift, so 500000 gives {0x00, 0x07, 0xA1, 0x20}.
std::vector<uint8_t> ConvertTempo::numberToBytes(uint32_t number) {
  return {static_cast<uint8_t>(number >> 24), static_cast<uint8_t>(number >> 16),
          static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
}

// A vector shorter than four bytes gives number 0, and numberToTempo turns that into 0.0.
double ConvertTempo::bytesToTempo(const std::vector<uint8_t>& bytes) {
  return numberToTempo(bytesToNumber(bytes));
}

// A tempo that tempoToNumber maps to 0 (NaN, zero, negative or infinite) gives four zero bytes.
std::vector<uint8_t> ConvertTempo::tempoToBytes(double tempo) {
  return numberToBytes(tempoToNumber(tempo));
}

// ---------------------------------------------------------------------------------------------
// Base

std::string EventNode::toHex(uint8_t value) const { return platform::formatHex0x2X(value); }

// The status byte line is computed by getStausByte at dump time and is not a stored field.
void EventNode::dumpout() const {
  dumpLine("pattern", describeReference(pattern));
  dumpLine("track", describeReference(track));
  dumpLine("uid", decimal(uid));
  dumpLine("status mask", decimal(statusMask));
  dumpLine("status byte", decimal(getStausByte()));
  dumpLine("position", platform::formatDouble(position));
  dumpLine("channel", decimal(channel));
}

// For example a note mask of 0x90 on channel 3 gives 0x93, and a TempoEvent (mask 0, channel 255)
// gives 0xFF.
uint8_t EventNode::getStausByte() const {
  // A byte sum: kept to its low 8 bits when a caller set a channel beyond the kind's room.
  const int sum = static_cast<int>(statusMask) + static_cast<int>(channel);
  return static_cast<uint8_t>(sum & 0xFF);
}

// Channel 255 sets tempo events apart from channel events; their status byte therefore reads 0xFF.
TempoEvent::TempoEvent() { channel = 255; }

// The base lines come first, then the beats-per-minute value.
void TempoEvent::dumpout() const {
  EventNode::dumpout();
  dumpLine("value", platform::formatDouble(value));
}

// ---------------------------------------------------------------------------------------------
// Channel voice events

MidiNoteEvent::MidiNoteEvent() { statusMask = 0x90; }

// Delegating first sets statusMask to 0x90; the assignments after it then overwrite the field
// defaults.
MidiNoteEvent::MidiNoteEvent(double position, float duration, uint8_t channel, uint8_t note,
                             uint8_t velocity, uint8_t release)
    : MidiNoteEvent() {
  this->position = position;
  this->duration = duration;
  this->channel = channel;
  this->number = note;
  this->velocity = velocity;
  this->releaseVelocity = release;
}

// The duration prints through formatFloat because it is a float, unlike the double position.
void MidiNoteEvent::dumpout() const {
  EventNode::dumpout();
  dumpLine("duration", platform::formatFloat(duration));
  dumpLine("number", decimal(number));
  dumpLine("velocity", decimal(velocity));
  dumpLine("releaseVelocity", decimal(releaseVelocity));
}

// The voice-event constructors below follow the note's pattern: the default constructor sets the
// kind's mask, then the full constructor delegates to it and copies its arguments.
MidiPolyPressureEvent::MidiPolyPressureEvent() { statusMask = 0xA0; }

MidiPolyPressureEvent::MidiPolyPressureEvent(double position, uint8_t channel, uint8_t number,
                                             uint8_t value)
    : MidiPolyPressureEvent() {
  this->position = position;
  this->channel = channel;
  this->number = number;
  this->value = value;
}

MidiControllerEvent::MidiControllerEvent() { statusMask = 0xB0; }

MidiControllerEvent::MidiControllerEvent(double position, uint8_t channel, uint8_t number,
                                         uint8_t value)
    : MidiControllerEvent() {
  this->position = position;
  this->channel = channel;
  this->number = number;
  this->value = value;
}

MidiProgramChangeEvent::MidiProgramChangeEvent() { statusMask = 0xC0; }

MidiProgramChangeEvent::MidiProgramChangeEvent(double position, uint8_t channel, uint8_t value)
    : MidiProgramChangeEvent() {
  this->position = position;
  this->channel = channel;
  this->value = value;
}

MidiChannelPressureEvent::MidiChannelPressureEvent() { statusMask = 0xD0; }

MidiChannelPressureEvent::MidiChannelPressureEvent(double position, uint8_t channel,
                                                   uint8_t value)
    : MidiChannelPressureEvent() {
  this->position = position;
  this->channel = channel;
  this->value = value;
}

MidiPitchBendEvent::MidiPitchBendEvent() { statusMask = 0xE0; }

// The argument is moved in and replaces the default PitchBend, so a null pointer passed here
// leaves `bend` null.
MidiPitchBendEvent::MidiPitchBendEvent(double position, uint8_t channel,
                                       std::shared_ptr<PitchBend> bend)
    : MidiPitchBendEvent() {
  this->position = position;
  this->channel = channel;
  this->bend = std::move(bend);
}

// ---------------------------------------------------------------------------------------------
// System messages

SystemTimeCodeEvent::SystemTimeCodeEvent() { statusMask = 0xF1; }
// The system constructors leave channel at 0, so the status byte equals the mask.
SystemTimeCodeEvent::SystemTimeCodeEvent(double position, uint8_t value) : SystemTimeCodeEvent() {
  this->position = position;
  this->value = value;
}

SystemSongPositionPointerEvent::SystemSongPositionPointerEvent() { statusMask = 0xF2; }
SystemSongPositionPointerEvent::SystemSongPositionPointerEvent(double position, uint8_t msb,
                                                               uint8_t lsb)
    : SystemSongPositionPointerEvent() {
  this->position = position;
  this->msb = msb;
  this->lsb = lsb;
}

SystemSongSelectEvent::SystemSongSelectEvent() { statusMask = 0xF3; }
SystemSongSelectEvent::SystemSongSelectEvent(double position, uint8_t value)
    : SystemSongSelectEvent() {
  this->position = position;
  this->value = value;
}

// Each expansion defines the default constructor that sets the mask and a position constructor
// that delegates to it; these kinds carry no data bytes.
#define SYSTEM_MESSAGE_EVENT(Class, mask)                               \
  Class::Class() { statusMask = mask; }                                 \
  Class::Class(double position) : Class() { this->position = position; }

SYSTEM_MESSAGE_EVENT(SystemTuneRequestEvent, 0xF6)
SYSTEM_MESSAGE_EVENT(SystemClockEvent, 0xF8)
SYSTEM_MESSAGE_EVENT(SystemStartEvent, 0xFA)
SYSTEM_MESSAGE_EVENT(SystemContinueEvent, 0xFB)
SYSTEM_MESSAGE_EVENT(SystemStopEvent, 0xFC)
SYSTEM_MESSAGE_EVENT(SystemActiveSensingEvent, 0xFE)
SYSTEM_MESSAGE_EVENT(SystemResetEvent, 0xFF)

#undef SYSTEM_MESSAGE_EVENT

// ---------------------------------------------------------------------------------------------
// Payload events

UserEvent::UserEvent() { statusMask = 0xFF; }

// An empty payload gives an empty string; each byte adds its two-column hex form and a blank,
// including after the last byte.
std::string UserEvent::toHex() const {
  std::string text;
  for (uint8_t byte : data) text += platform::formatHex2X(byte) + " ";
  return text;
}

std::string UserEvent::toText() const { return charText(data); }

// Returned by value, so changing the result leaves the event's payload unchanged.
std::vector<uint8_t> UserEvent::getData() const { return data; }

// Calls add up: with data {1, 2}, setData(_, {3}) leaves {1, 2, 3} and length 3.
void UserEvent::setData(uint32_t /*len*/, const std::vector<uint8_t>& dat) {
  data.insert(data.end(), dat.begin(), dat.end());
  length = static_cast<uint32_t>(data.size());
}

// This reads the vector size, so it can differ from `length` when that field was set directly, as
// the meta constructors do.
std::size_t UserEvent::getLength() const { return data.size(); }

// Writes the base lines and then the four payload lines.
void UserEvent::dumpout() const {
  EventNode::dumpout();
  dumpPayloadLines(*this);
}

SystemExclusiveEvent::SystemExclusiveEvent() { statusMask = 0xF0; }

// This dump writes only the type and payload lines, without the EventNode lines or the verbose
// text line.
void SystemExclusiveEvent::dumpout() const {
  dumpLine("type", decimal(type));
  dumpLine("length", decimal(length));
  dumpLine("data", platform::formatBytes(data));
  dumpLine("hexadecimal", toHex());
}

// ---------------------------------------------------------------------------------------------
// Meta events

MetaEvent::MetaEvent() { statusMask = 0; }

void MetaEvent::dumpout() const {
  UserEvent::dumpout();
  dumpPayloadLines(*this);
}

// Swapping with an empty temporary frees the old storage before the copy. Unlike setData this
// replaces the payload: {1, 2, 3} followed by {9} leaves {9} and length 1.
void MetaEvent::replacePayload(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t>().swap(data);
  data = bytes;
  length = static_cast<uint32_t>(data.size());
}

std::string MetaEvent::payloadText() const { return charText(data); }

// `length` reads 2 while `data` is still empty, so getSequenceNumber on a default-built event logs
// and returns 0 until setSequenceNumber runs.
MetaSequenceNumberEvent::MetaSequenceNumberEvent() {
  type = META_SEQUENCENUMBER;
  length = 2;
}

MetaSequenceNumberEvent::MetaSequenceNumberEvent(double position, uint16_t number)
    : MetaSequenceNumberEvent() {
  this->position = position;
  setSequenceNumber(number);
}

// Bytes past the second are ignored; {0x01, 0x02} gives 258.
uint16_t MetaSequenceNumberEvent::getSequenceNumber() const {
  if (data.size() < 2) {
    safeprint("Fehler: Das Sequenznummer Event ist nicht initialisiert.");
    return 0;
  }
  return static_cast<uint16_t>(data[0] * 256 + data[1]);
}

// 258 is stored as {0x01, 0x02}, high byte first, which matches what getSequenceNumber reads.
void MetaSequenceNumberEvent::setSequenceNumber(uint16_t number) {
  replacePayload({static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number & 0xFF)});
}

// The number line follows the meta dump, which already lists the payload bytes.
void MetaSequenceNumberEvent::dumpout() const {
  MetaEvent::dumpout();
  dumpLine("number", decimal(getSequenceNumber()));
}

// setText copies each char of the string as one payload byte, so an empty text leaves an empty
// payload and length 0. getText reads the bytes back through payloadText.
#define META_TEXT_EVENT(Class, metaType)                                                     \
  Class::Class() { type = metaType; }                                                        \
  Class::Class(double position, const std::string& text) : Class() {                         \
    this->position = position;                                                               \
    setText(text);                                                                           \
  }                                                                                          \
  std::string Class::getText() const { return payloadText(); }                               \
  void Class::setText(const std::string& text) {                                             \
    replacePayload(std::vector<uint8_t>(text.begin(), text.end()));                          \
  }

META_TEXT_EVENT(MetaTextEvent, META_TEXT)
META_TEXT_EVENT(MetaCopyrightEvent, META_COPYRIGHT)
META_TEXT_EVENT(MetaTrackNameEvent, META_TRACKNAME)
META_TEXT_EVENT(MetaInstrumentNameEvent, META_INSTRUMENTNAME)
META_TEXT_EVENT(MetaLyricsEvent, META_LYRICS)
META_TEXT_EVENT(MetaMarkerEvent, META_MARKER)
META_TEXT_EVENT(MetaCuePointEvent, META_CUEPOINT)
META_TEXT_EVENT(MetaProgramNameEvent, META_PROGRAMNAME)
META_TEXT_EVENT(MetaDeviceNameEvent, META_DEVICENAME)

#undef META_TEXT_EVENT

MetaChannelPrefixEvent::MetaChannelPrefixEvent() {
  // As with the sequence number, `length` is 1 but `data` stays empty until setPrefix runs.
  type = META_CHANNELPREFIX;
  length = 1;
}

MetaChannelPrefixEvent::MetaChannelPrefixEvent(double position, uint8_t value)
    : MetaChannelPrefixEvent() {
  this->position = position;
  setPrefix(value);
}

// Only the first byte is read; any bytes after it are ignored.
uint8_t MetaChannelPrefixEvent::getPrefix() const {
  if (data.empty()) {
    safeprint("Fehler: Das Prefix Event ist nicht initialisiert.");
    return 0;
  }
  return data[0];
}

void MetaChannelPrefixEvent::setPrefix(uint8_t value) { replacePayload({value}); }

MetaMidiPortEvent::MetaMidiPortEvent() {
  type = META_MIDIPORT;
  length = 1;
}

MetaMidiPortEvent::MetaMidiPortEvent(double position, uint8_t value) : MetaMidiPortEvent() {
  this->position = position;
  setPort(value);
}

// Reads the first payload byte in the same way as getPrefix.
uint8_t MetaMidiPortEvent::getPort() const {
  if (data.empty()) {
    safeprint("Fehler: Das Prefix Event ist nicht initialisiert.");
    return 0;
  }
  return data[0];
}

void MetaMidiPortEvent::setPort(uint8_t value) { replacePayload({value}); }

// The end-of-track event carries no payload, so `length` 0 matches an empty `data`.
MetaEndOfTrackEvent::MetaEndOfTrackEvent() {
  type = META_EOT;
  length = 0;
}

MetaEndOfTrackEvent::MetaEndOfTrackEvent(double position) : MetaEndOfTrackEvent() {
  this->position = position;
}

// Timing and signature events --------------------------------------------------------------

MetaSetTempoEvent::MetaSetTempoEvent() {
  // The stated length of 3 is only backed by bytes once setTempo or the full constructor runs.
  type = META_SETTEMPO;
  length = 3;
}

MetaSetTempoEvent::MetaSetTempoEvent(double position, uint8_t value1, uint8_t value2,
                                     uint8_t value3)
    : MetaSetTempoEvent() {
  this->position = position;
  setTempo(value1, value2, value3);
}

// Copies the three bytes and leaves `value` at 0. bytesToNumber needs four bytes, so passing this
// three-byte payload to ConvertTempo directly yields 0.
Tempo MetaSetTempoEvent::getTempo() const {
  Tempo tempo;
  if (data.size() < 3) {
    safeprint("Fehler: Das Tempo Event ist nicht initialisiert.");
    return tempo;
  }
  tempo.b1 = data[0];
  tempo.b2 = data[1];
  tempo.b3 = data[2];
  return tempo;
}

// For example {0x07, 0xA1, 0x20} gives "7, 161, 32".
std::string MetaSetTempoEvent::getTempoV() const {
  if (data.size() < 3) {
    safeprint("Fehler: Das Tempo Event ist nicht initialisiert.");
    return "";
  }
  const Tempo tempo = getTempo();
  return decimal(tempo.b1) + ", " + decimal(tempo.b2) + ", " + decimal(tempo.b3);
}

void MetaSetTempoEvent::setTempo(uint8_t value1, uint8_t value2, uint8_t value3) {
  replacePayload({value1, value2, value3});
}

MetaSMTPOffsetEvent::MetaSMTPOffsetEvent() {
  type = META_SMTPOFFSET;
  length = 5;
}

MetaSMTPOffsetEvent::MetaSMTPOffsetEvent(double position, uint8_t hours, uint8_t minutes,
                                         uint8_t seconds, uint8_t frames, uint8_t fract)
    : MetaSMTPOffsetEvent() {
  this->position = position;
  setOffset(hours, minutes, seconds, frames, fract);
}

// A payload shorter than five bytes gives an all-zero offset together with a log line.
SMTPOffset MetaSMTPOffsetEvent::getOffset() const {
  SMTPOffset offset;
  if (data.size() < 5) {
    safeprint("Fehler: Das SMTP Event ist nicht initialisiert.");
    return offset;
  }
  offset.hours = data[0];
  offset.minutes = data[1];
  offset.seconds = data[2];
  offset.frames = data[3];
  offset.fract = data[4];
  return offset;
}

// For example {1, 2, 3, 4, 5} gives "1:2:3:4:5".
std::string MetaSMTPOffsetEvent::getOffsetV() const {
  if (data.size() < 5) {
    safeprint("Fehler: Das SMTP Event ist nicht initialisiert.");
    return "";
  }
  const SMTPOffset o = getOffset();
  return decimal(o.hours) + ":" + decimal(o.minutes) + ":" + decimal(o.seconds) + ":" +
         decimal(o.frames) + ":" + decimal(o.fract);
}

void MetaSMTPOffsetEvent::setOffset(uint8_t hours, uint8_t minutes, uint8_t seconds,
                                    uint8_t frames, uint8_t fract) {
  replacePayload({hours, minutes, seconds, frames, fract});
}

MetaTimeSignatureEvent::MetaTimeSignatureEvent() {
  type = META_TIMESIGNATURE;
  length = 4;
}

MetaTimeSignatureEvent::MetaTimeSignatureEvent(double position, uint8_t numerator,
                                               uint8_t denumerator, uint8_t _8th, uint8_t _32nd)
    : MetaTimeSignatureEvent() {
  this->position = position;
  setSignature(numerator, denumerator, _8th, _32nd);
}

// The denominator byte is an exponent: 2 gives 4, 3 gives 8, and 8 or more gives 0.
TimeSignature MetaTimeSignatureEvent::getSignature() const {
  TimeSignature signature;
  if (data.size() < 4) {
    safeprint("Fehler: Das Signatur Event ist nicht initialisiert.");
    return signature;
  }
  signature.numerator = data[0];
  // 2^exponent fits the byte up to exponent 7; a larger exponent has no denominator here.
  signature.denumerator = data[1] < 8 ? static_cast<uint8_t>(1u << data[1]) : 0;
  signature._8th = data[2];
  signature._32nd = data[3];
  return signature;
}

// A payload of {6, 3, 24, 8} gives "6/8, 24, 8".
std::string MetaTimeSignatureEvent::getSignatureV() const {
  if (data.size() < 4) {
    safeprint("Fehler: Das Signatur Event ist nicht initialisiert.");
    return "";
  }
  const TimeSignature s = getSignature();
  return decimal(s.numerator) + "/" + decimal(s.denumerator) + ", " + decimal(s._8th) + ", " +
         decimal(s._32nd);
}

// The second byte is stored as given, so a common time of 4/4 is set with an exponent of 2;
// passing 4 would read back as 16.
void MetaTimeSignatureEvent::setSignature(uint8_t numerator, uint8_t denumerator, uint8_t _8th,
                                          uint8_t _32nd) {
  replacePayload({numerator, denumerator, _8th, _32nd});
}

MetaKeySignatureEvent::MetaKeySignatureEvent() {
  type = META_KEYSIGNATURE;
  length = 2;
}

MetaKeySignatureEvent::MetaKeySignatureEvent(double position, uint8_t sf, uint8_t mi)
    : MetaKeySignatureEvent() {
  this->position = position;
  setSignature(sf, mi);
}

// A payload shorter than two bytes gives the defaults sf 0 and mi 0 together with a log line.
KeySignature MetaKeySignatureEvent::getSignature() const {
  KeySignature signature;
  if (data.size() < 2) {
    safeprint("Fehler: Das Signatur Event ist nicht initialisiert.");
    return signature;
  }
  signature.sf = data[0];
  signature.mi = data[1];
  return signature;
}

// sf 253 with mi 1 gives "1, 253".
std::string MetaKeySignatureEvent::getSignatureV() const {
  if (data.size() < 2) {
    safeprint("Fehler: Das Signatur Event ist nicht initialisiert.");
    return "";
  }
  const KeySignature s = getSignature();
  return decimal(s.mi) + ", " + decimal(s.sf);
}

// The order of the arguments is sf then mi, the reverse of the text from getSignatureV.
void MetaKeySignatureEvent::setSignature(uint8_t sf, uint8_t mi) { replacePayload({sf, mi}); }

// `length` stays at the inherited 0 until setData fills the payload.
MetaSequencerSpecificEvent::MetaSequencerSpecificEvent() { type = META_SPECIFIC; }

// setData appends to the empty payload and ignores its length argument, so `length` becomes
// data.size().
MetaSequencerSpecificEvent::MetaSequencerSpecificEvent(double position, uint32_t length,
                                                       const std::vector<uint8_t>& data)
    : MetaSequencerSpecificEvent() {
  this->position = position;
  setData(length, data);
}

MetaUnknownEvent::MetaUnknownEvent() {
  type = META_UNKNOWN;
  length = 0;
}

// This behaves like the sequencer-specific constructor: `length` ends up equal to the number of
// bytes appended.
MetaUnknownEvent::MetaUnknownEvent(double position, uint32_t length,
                                   const std::vector<uint8_t>& data)
    : MetaUnknownEvent() {
  this->position = position;
  setData(length, data);
}
