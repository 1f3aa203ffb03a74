#pragma once
// Fixed-capacity images of the platform's variable-length event records, each with a 1024-byte
// payload area in place of the record's running data tail, and the heap holders that keep one
// such record at a fixed address and hand out pointers into it.
//
// A record's length field states the platform's length unchanged and may exceed the capacity;
// whoever copies a payload into or out of a record copies min(length, 1024) bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/music/MusicRecords.hpp"

/// The payload area: 1024 bytes, zero in a new area.
struct MIDIRawDataExtension {
  static constexpr std::size_t capacity = 1024;
  std::array<uint8_t, capacity> bytes{};
};
static_assert(sizeof(MIDIRawDataExtension) == 1024);
static_assert(alignof(MIDIRawDataExtension) == 1);

/// Image of platform::MIDIMetaEvent with a 1024-byte payload area.
struct MIDIMetaEventEx {
  uint8_t metaEventType = 0;
  uint8_t unused1 = 0;
  uint8_t unused2 = 0;
  uint8_t unused3 = 0;
  uint32_t dataLength = 0;
  MIDIRawDataExtension data;

  /// The head and the first min(dataLength, 1024) payload bytes of a platform record; the
  /// stated length is kept. A null record gives an empty record.
  static MIDIMetaEventEx copyOf(const platform::MIDIMetaEvent* record);
  /// The payload the record carries: min(dataLength, 1024) bytes.
  std::span<const uint8_t> payload() const;
};
static_assert(sizeof(MIDIMetaEventEx) == 1032);
static_assert(alignof(MIDIMetaEventEx) >= alignof(platform::MIDIMetaEvent));
static_assert(offsetof(MIDIMetaEventEx, metaEventType) == offsetof(platform::MIDIMetaEvent, metaEventType));
static_assert(offsetof(MIDIMetaEventEx, unused3) == 3);
static_assert(offsetof(MIDIMetaEventEx, dataLength) == offsetof(platform::MIDIMetaEvent, dataLength));
static_assert(offsetof(MIDIMetaEventEx, data) == offsetof(platform::MIDIMetaEvent, data));

/// Image of platform::MIDIRawData with a 1024-byte payload area.
struct MIDIRawDataEx {
  uint32_t length = 0;
  MIDIRawDataExtension data;

  /// The head and the first min(length, 1024) payload bytes; the stated length is kept.
  static MIDIRawDataEx copyOf(const platform::MIDIRawData* record);
  /// min(length, 1024) bytes.
  std::span<const uint8_t> payload() const;
};
static_assert(sizeof(MIDIRawDataEx) == 1028);
static_assert(alignof(MIDIRawDataEx) >= alignof(platform::MIDIRawData));
static_assert(offsetof(MIDIRawDataEx, length) == offsetof(platform::MIDIRawData, length));
static_assert(offsetof(MIDIRawDataEx, data) == offsetof(platform::MIDIRawData, data));

/// Image of platform::MusicEventUserData with a 1024-byte payload area.
struct MusicEventUserDataEx {
  uint32_t length = 0;
  MIDIRawDataExtension data;

  /// The head and the first min(length, 1024) payload bytes; the stated length is kept.
  static MusicEventUserDataEx copyOf(const platform::MusicEventUserData* record);
  /// min(length, 1024) bytes.
  std::span<const uint8_t> payload() const;
};
static_assert(sizeof(MusicEventUserDataEx) == 1028);
static_assert(alignof(MusicEventUserDataEx) >= alignof(platform::MusicEventUserData));
static_assert(offsetof(MusicEventUserDataEx, length) == offsetof(platform::MusicEventUserData, length));
static_assert(offsetof(MusicEventUserDataEx, data) == offsetof(platform::MusicEventUserData, data));

/// Image of the head of platform::MIDIPacket with room for 4 data bytes.
struct MIDIPacketEx {
  static constexpr std::size_t capacity = 4;
  uint64_t timeStamp = 0;
  uint16_t length = 0;  ///< stored as given, not compared with the 4 bytes of `data`
  std::array<uint8_t, capacity> data{};

  MIDIPacketEx() = default;
  MIDIPacketEx(uint64_t timeStamp, uint16_t length, std::array<uint8_t, capacity> data);
};
static_assert(alignof(MIDIPacketEx) == 8);
static_assert(sizeof(MIDIPacketEx) == 16);  // 14 bytes of fields, stride 16
static_assert(offsetof(MIDIPacketEx, timeStamp) == 0);
static_assert(offsetof(MIDIPacketEx, length) == offsetof(platform::MIDIPacket, length));
static_assert(offsetof(MIDIPacketEx, data) == offsetof(platform::MIDIPacket, data));

/// Calls `body` with every byte of `bytes`, first to last.
template <class Body>
void iterate(std::span<const uint8_t> bytes, Body&& body) {
  for (uint8_t byte : bytes) body(byte);
}
/// Calls `body` with each of the 1024 bytes of the area.
template <class Body>
void iterate(const MIDIRawDataExtension& area, Body&& body) {
  iterate(std::span<const uint8_t>(area.bytes), body);
}

// ---------------------------------------------------------------------------------------------
// Holders. Each keeps its record at one address for its whole life: it is neither copied nor
// moved. The pointers are valid as long as the holder. A payload longer than the capacity is cut
// to the capacity without notice, and the length field states the bytes carried.

class MyMIDIMetaEvent {
 public:
  MyMIDIMetaEvent();
  explicit MyMIDIMetaEvent(std::span<const uint8_t> data);
  MyMIDIMetaEvent(const MyMIDIMetaEvent&) = delete;
  MyMIDIMetaEvent& operator=(const MyMIDIMetaEvent&) = delete;

  MIDIMetaEventEx ext;
  platform::MIDIMetaEvent* const MIDIMetaEventPtr;
  uint8_t* const dataPtr;
};

class MyMusicEventUserData {
 public:
  MyMusicEventUserData();
  explicit MyMusicEventUserData(std::span<const uint8_t> data);
  MyMusicEventUserData(const MyMusicEventUserData&) = delete;
  MyMusicEventUserData& operator=(const MyMusicEventUserData&) = delete;

  MusicEventUserDataEx ext;
  platform::MusicEventUserData* const MusicEventUserDataPtr;
  uint8_t* const dataPtr;
};

class MyMIDIRawData {
 public:
  MyMIDIRawData();
  explicit MyMIDIRawData(std::span<const uint8_t> data);
  MyMIDIRawData(const MyMIDIRawData&) = delete;
  MyMIDIRawData& operator=(const MyMIDIRawData&) = delete;

  MIDIRawDataEx ext;
  platform::MIDIRawData* const MIDIRawDataPtr;
  uint8_t* const dataPtr;
};

class MyMIDIPacket {
 public:
  explicit MyMIDIPacket(std::span<const uint8_t> data);
  MyMIDIPacket(const MyMIDIPacket&) = delete;
  MyMIDIPacket& operator=(const MyMIDIPacket&) = delete;

  MIDIPacketEx ext;
  platform::MIDIPacket* const MIDIPacketPtr;
  uint8_t* const dataPtr;
};
