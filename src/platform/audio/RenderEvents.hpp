#pragma once
// Render events: the records in which an audio unit receives the events it has to apply
// during one render cycle. Events are linked through `next` into a list; every record of the
// union begins with the same header. A MIDI record carries three data bytes inline; a longer
// message (system exclusive, or any record of `length` > 3) lets its bytes run on past the
// end of the 24-byte record, so such a record must live in memory made by
// `allocateRenderEvent` with room for the payload.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

using AUEventSampleTime = int64_t;
using AUParameterAddress = uint64_t;
using AUValue = float;
using AUAudioFrameCount = uint32_t;

/// A sample time that means "at the start of the current render cycle"; a small offset may be
/// added to it to place an event that many frames into the cycle.
inline constexpr AUEventSampleTime AUEventSampleTimeImmediate = static_cast<AUEventSampleTime>(0xFFFFFFFF00000000ULL);

/// Kinds of render events (`eventType`).
using AURenderEventType = uint8_t;
inline constexpr AURenderEventType AURenderEventParameter = 1;
inline constexpr AURenderEventType AURenderEventParameterRamp = 2;
inline constexpr AURenderEventType AURenderEventMIDI = 8;
inline constexpr AURenderEventType AURenderEventMIDISysEx = 9;
inline constexpr AURenderEventType AURenderEventMIDIEventList = 10;

union AURenderEvent;

/// The fields every render event begins with.
struct AURenderEventHeader {
  AURenderEvent* next;
  AUEventSampleTime eventSampleTime;
  AURenderEventType eventType;
  uint8_t reserved;
};
static_assert(offsetof(AURenderEventHeader, next) == 0);
static_assert(offsetof(AURenderEventHeader, eventSampleTime) == 8);
static_assert(offsetof(AURenderEventHeader, eventType) == 16);
static_assert(offsetof(AURenderEventHeader, reserved) == 17);

/// A parameter change (type 1) or ramp (type 2).
struct AUParameterEvent {
  AURenderEvent* next;
  AUEventSampleTime eventSampleTime;
  AURenderEventType eventType;
  uint8_t reserved[3];
  AUAudioFrameCount rampDurationSampleFrames;
  AUParameterAddress parameterAddress;
  AUValue value;
};
static_assert(sizeof(AUParameterEvent) == 40);
static_assert(offsetof(AUParameterEvent, rampDurationSampleFrames) == 20);
static_assert(offsetof(AUParameterEvent, parameterAddress) == 24);
static_assert(offsetof(AUParameterEvent, value) == 32);

/// A MIDI message (type 8) or system-exclusive message (type 9). `length` bytes start at
/// `data`; past three they run on beyond the record.
struct AUMIDIEvent {
  AURenderEvent* next;
  AUEventSampleTime eventSampleTime;
  AURenderEventType eventType;
  uint8_t reserved;
  uint16_t length;
  uint8_t cable;
  uint8_t data[3];
};
static_assert(sizeof(AUMIDIEvent) == 24);
static_assert(offsetof(AUMIDIEvent, next) == 0);
static_assert(offsetof(AUMIDIEvent, eventSampleTime) == 8);
static_assert(offsetof(AUMIDIEvent, eventType) == 16);
static_assert(offsetof(AUMIDIEvent, reserved) == 17);
static_assert(offsetof(AUMIDIEvent, length) == 18);
static_assert(offsetof(AUMIDIEvent, cable) == 20);
static_assert(offsetof(AUMIDIEvent, data) == 21);

// Universal MIDI packets, packed to four bytes as the wire format is.
#pragma pack(push, 4)
/// One packet of 32-bit words with its time stamp.
struct MIDIEventPacket {
  uint64_t timeStamp;
  uint32_t wordCount;
  uint32_t words[64];
};
/// A list of packets; `numPackets` packets run on from `packet`.
struct MIDIEventList {
  int32_t protocol;
  uint32_t numPackets;
  MIDIEventPacket packet[1];
};
#pragma pack(pop)
static_assert(sizeof(MIDIEventPacket) == 268);
static_assert(sizeof(MIDIEventList) == 276);

/// A MIDI event list (type 10).
struct AUMIDIEventList {
  AURenderEvent* next;
  AUEventSampleTime eventSampleTime;
  AURenderEventType eventType;
  uint8_t reserved;
  uint8_t cable;
  MIDIEventList eventList;
};
static_assert(offsetof(AUMIDIEventList, cable) == 18);
static_assert(offsetof(AUMIDIEventList, eventList) == 20);
static_assert(sizeof(AUMIDIEventList) == 296);

/// One render event; `head` tells which member is meant.
union AURenderEvent {
  AURenderEventHeader head;
  AUParameterEvent parameter;
  AUMIDIEvent MIDI;
  AUMIDIEventList MIDIEventsList;
};
static_assert(sizeof(AURenderEvent) == 296);
static_assert(alignof(AURenderEvent) == 8);

/// Allocates one zero-filled render-event node with room for a MIDI payload of
/// `payloadBytes` bytes starting at `MIDI.data` (at least the whole union). Nothing when the
/// payload is larger than a MIDI record's 16-bit length can describe or memory runs out.
/// Free the node with `freeRenderEvent`.
AURenderEvent* allocateRenderEvent(std::size_t payloadBytes = 0);

/// Allocates a node for one MIDI message: type 9 when `bytes` starts with 0xF0, else 8; the
/// bytes are copied to `MIDI.data` and `length` is their count; `next` is null. Nothing for
/// more than 65535 bytes.
AURenderEvent* makeMIDIRenderEvent(AUEventSampleTime time, std::span<const uint8_t> bytes, uint8_t cable = 0);

/// Frees one node made by `allocateRenderEvent` (null is ignored). Does not follow `next`.
void freeRenderEvent(AURenderEvent* event);

/// Frees a whole list made of such nodes, following `next` to the end.
void freeRenderEventList(AURenderEvent* head);

/// The text form of a MIDI render event for log lines, e.g.
/// "AUMIDIEvent(next: nil, eventSampleTime: 24000, eventType: 9, reserved: 0, length: 3,
/// cable: 0, data: (240, 0, 0))" (one line). Only the three inline bytes are shown.
std::string describe(const AUMIDIEvent& event);

}  // namespace platform
