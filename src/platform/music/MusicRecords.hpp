#pragma once
// Event records of the platform music sequences. Their byte layouts are fixed: the sequence
// copies a record during each add call and hands out a pointer to its stored copy when a walk
// reads an event. Variable-length records (meta, raw data, user data, MIDI packets) are declared
// with a one-byte data tail that runs on in memory past the declared size.
#include <cstddef>
#include <cstdint>

namespace platform {

using MusicTimeStamp = double;  ///< a time in beats
using MusicEventType = uint32_t;

/// Event types as the event iterator reports them.
inline constexpr MusicEventType kMusicEventType_NULL = 0;
inline constexpr MusicEventType kMusicEventType_ExtendedNote = 1;
inline constexpr MusicEventType kMusicEventType_ExtendedTempo = 3;
inline constexpr MusicEventType kMusicEventType_User = 4;
inline constexpr MusicEventType kMusicEventType_Meta = 5;
inline constexpr MusicEventType kMusicEventType_MIDINoteMessage = 6;
inline constexpr MusicEventType kMusicEventType_MIDIChannelMessage = 7;
inline constexpr MusicEventType kMusicEventType_MIDIRawData = 8;
inline constexpr MusicEventType kMusicEventType_Parameter = 9;
inline constexpr MusicEventType kMusicEventType_AUPreset = 10;

/// A note: one event that carries its duration.
struct MIDINoteMessage {
  uint8_t channel;
  uint8_t note;
  uint8_t velocity;
  uint8_t releaseVelocity;
  float duration;  ///< beats
};
static_assert(sizeof(MIDINoteMessage) == 8);
static_assert(offsetof(MIDINoteMessage, duration) == 4);

/// A channel message (or a system message) of one status byte and up to two data bytes.
struct MIDIChannelMessage {
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
  uint8_t reserved;
};
static_assert(sizeof(MIDIChannelMessage) == 4);

/// Raw MIDI bytes (system exclusive and the like); `length` data bytes follow at offset 4.
struct MIDIRawData {
  uint32_t length;
  uint8_t data[1];
};
static_assert(sizeof(MIDIRawData) == 8);
static_assert(offsetof(MIDIRawData, data) == 4);

/// A meta event; `dataLength` payload bytes follow at offset 8.
struct MIDIMetaEvent {
  uint8_t metaEventType;
  uint8_t unused1;
  uint8_t unused2;
  uint8_t unused3;
  uint32_t dataLength;
  uint8_t data[1];
};
static_assert(sizeof(MIDIMetaEvent) == 12);
static_assert(offsetof(MIDIMetaEvent, dataLength) == 4);
static_assert(offsetof(MIDIMetaEvent, data) == 8);

/// User data; `length` bytes follow at offset 4.
struct MusicEventUserData {
  uint32_t length;
  uint8_t data[1];
};
static_assert(sizeof(MusicEventUserData) == 8);
static_assert(offsetof(MusicEventUserData, data) == 4);

/// A tempo change in beats per minute (on the tempo track).
struct ExtendedTempoEvent {
  double bpm;
};
static_assert(sizeof(ExtendedTempoEvent) == 8);

/// Parameter values of an extended note.
struct MusicDeviceNoteParams {
  uint32_t argCount;
  float mPitch;
  float mVelocity;
  // further parameter pairs may follow in memory; none are used here
};
static_assert(sizeof(MusicDeviceNoteParams) == 12);

/// An extended note for an instrument.
struct ExtendedNoteOnEvent {
  uint32_t instrumentID;
  uint32_t groupID;
  float duration;
  uint32_t reserved;  // keeps the pointer below 8-aligned
  MusicDeviceNoteParams* extendedParams;
};
static_assert(sizeof(ExtendedNoteOnEvent) == 24);
static_assert(offsetof(ExtendedNoteOnEvent, duration) == 8);
static_assert(offsetof(ExtendedNoteOnEvent, extendedParams) == 16);

/// An audio-unit parameter change.
struct ParameterEvent {
  uint32_t parameterID;
  uint32_t scope;
  uint32_t element;
  float value;
};
static_assert(sizeof(ParameterEvent) == 16);

/// An audio-unit preset change; the preset is kept as an opaque reference.
struct AUPresetEvent {
  uint32_t scope;
  uint32_t element;
  const void* preset;
};
static_assert(sizeof(AUPresetEvent) == 16);
static_assert(offsetof(AUPresetEvent, preset) == 8);

/// Loop information of a track (property 0).
struct MusicTrackLoopInfo {
  double loopDuration;    ///< beats
  int32_t numberOfLoops;  ///< 0: loop for ever
};
static_assert(sizeof(MusicTrackLoopInfo) == 16);
static_assert(offsetof(MusicTrackLoopInfo, numberOfLoops) == 8);

/// One MIDI packet: a time stamp, a length and `length` data bytes from offset 10.
struct MIDIPacket {
  uint64_t timeStamp;
  uint16_t length;
  uint8_t data[256];
};
static_assert(offsetof(MIDIPacket, length) == 8);
static_assert(offsetof(MIDIPacket, data) == 10);

}  // namespace platform
