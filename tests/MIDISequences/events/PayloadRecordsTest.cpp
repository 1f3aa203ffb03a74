/*
 * Checks the fixed-size records that follow the platform's layouts for a MIDI meta event, raw
 * data, user data and a packet: a header in front of a 1024-byte MIDIRawDataExtension area, all
 * zero when made. copyOf imports a platform record, keeping its stated length but copying at most
 * the area, and payload() never reaches past the area whatever the length says. The My* holders
 * own one record in ext, fill it from a byte vector cut to 1024 bytes and keep pointers into it;
 * they can be neither copied nor moved. Sources come from PlatformRecord, sized to header plus
 * payload, so a sanitized build flags any over-read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <type_traits>
#include <vector>

#include "MIDISequences/events/MIDIRawDataExtension.hpp"

using Bytes = std::vector<uint8_t>;

namespace {

template <class T>
bool allZero(const T& record) {
  // Reads the object's raw bytes, padding included, so a non-zero byte anywhere fails the check.
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return std::all_of(p, p + sizeof(T), [](uint8_t b) { return b == 0; });
}

Bytes counting(std::size_t n) {
  Bytes bytes(n);
  // Values run from 0 to 250 and then repeat: byte 251 is 0 again and byte 1024 is 20.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

// A platform record of `head` bytes followed by exactly `payload`, 8-byte aligned, and no byte
// more: the sanitizers catch a copy that runs past it.
struct PlatformRecord {
  std::vector<uint64_t> storage;
  PlatformRecord(std::size_t head, const Bytes& payload)
      : storage((head + payload.size() + 7) / 8) {
    // Skipped when the payload is empty, because memcpy must not be given the null pointer an
    // empty vector may return.
    if (!payload.empty()) std::memcpy(bytes() + head, payload.data(), payload.size());
  }
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(storage.data()); }
};

}  // namespace

TEST(PayloadRecords, NewRecordsAreZeroAndLaidOutLikeThePlatform) {
  EXPECT_TRUE(allZero(MIDIRawDataExtension()));
  EXPECT_TRUE(allZero(MIDIMetaEventEx()));
  EXPECT_TRUE(allZero(MIDIRawDataEx()));
  EXPECT_TRUE(allZero(MusicEventUserDataEx()));
  // 1032 is an 8-byte header plus the 1024-byte area, and 1028 is a 4-byte length plus the area.
  EXPECT_EQ(sizeof(MIDIMetaEventEx), 1032u);
  EXPECT_EQ(sizeof(MIDIRawDataEx), 1028u);
  EXPECT_EQ(sizeof(MusicEventUserDataEx), 1028u);
  EXPECT_EQ(sizeof(MIDIPacketEx), 16u);
  // A packet holds an 8-byte timestamp, a 2-byte length at offset 8 and its data from offset 10.
  EXPECT_EQ(offsetof(MIDIPacketEx, length), 8u);
  EXPECT_EQ(offsetof(MIDIPacketEx, data), 10u);

  MIDIMetaEventEx meta;
  meta.data.bytes[1023] = 0xAA;
  // The area's last byte is also the record's last byte (8 + 1023), so no padding follows it.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&meta)[1031], 0xAA);
  MIDIRawDataEx raw;
  raw.data.bytes[1023] = 0xBB;
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&raw)[1027], 0xBB);

  MusicEventUserDataEx user;
  user.length = 3;
  user.data.bytes[0] = 0x11;
  user.data.bytes[1] = 0x22;
  user.data.bytes[2] = 0x33;
  const auto* image = reinterpret_cast<const uint8_t*>(&user);
  uint32_t head;
  // The length takes the first 4 bytes in host byte order, and the payload follows at offset 4.
  std::memcpy(&head, image, 4);
  EXPECT_EQ(head, 3u);
  EXPECT_EQ(Bytes(image + 4, image + 7), (Bytes{0x11, 0x22, 0x33}));
}

TEST(PayloadRecords, AreaCopiesAreIndependent) {
  MIDIMetaEventEx meta;
  meta.metaEventType = 0x51;
  meta.dataLength = 3;
  // The area is copied by value, so writing to the copy leaves meta's bytes at 0.
  MIDIRawDataExtension area = meta.data;
  area.bytes[0] = 9;
  EXPECT_EQ(meta.data.bytes[0], 0);
  area.bytes.fill(7);
  // Assigning a whole area replaces only data; the type and length stay as they were.
  meta.data = area;
  EXPECT_EQ(meta.metaEventType, 0x51);
  EXPECT_EQ(meta.dataLength, 3u);
  EXPECT_EQ(meta.data.bytes[1023], 7);

  int calls = 0;
  // iterate calls the function once for each of the 1024 bytes.
  iterate(MIDIRawDataExtension(), [&](uint8_t b) {
    EXPECT_EQ(b, 0);
    ++calls;
  });
  EXPECT_EQ(calls, 1024);
}

TEST(PayloadRecords, CopiesFromPlatformRecordsTakeAtMostTheArea) {
  // Meta event 0x51 with three payload bytes.
  PlatformRecord metaSource(8, {0x07, 0xA1, 0x20});
  // Meta layout: type in byte 0, length in bytes 4 to 7, payload from byte 8.
  metaSource.bytes()[0] = 0x51;
  const uint32_t three = 3;
  std::memcpy(metaSource.bytes() + 4, &three, 4);
  auto meta = MIDIMetaEventEx::copyOf(
      reinterpret_cast<const platform::MIDIMetaEvent*>(metaSource.bytes()));
  EXPECT_EQ(meta.metaEventType, 0x51);
  EXPECT_EQ(meta.dataLength, 3u);
  EXPECT_EQ(Bytes(meta.payload().begin(), meta.payload().end()), (Bytes{0x07, 0xA1, 0x20}));
  // Only the three stated bytes are copied, and the rest of the area stays 0.
  EXPECT_EQ(meta.data.bytes[3], 0);

  // Raw data and user data, empty, short and longer than the area.
  for (std::size_t n : {0u, 6u, 1024u, 1500u}) {
    SCOPED_TRACE(n);
    // The lengths cover an empty payload, a short one, one that exactly fills the area and one
    // longer than it.
    const Bytes payload = counting(n);
    PlatformRecord source(4, payload);
    const auto stated = static_cast<uint32_t>(n);
    // The same image serves both kinds: a 4-byte length followed by the payload.
    std::memcpy(source.bytes(), &stated, 4);

    auto raw = MIDIRawDataEx::copyOf(reinterpret_cast<const platform::MIDIRawData*>(source.bytes()));
    auto user = MusicEventUserDataEx::copyOf(
        reinterpret_cast<const platform::MusicEventUserData*>(source.bytes()));
    const std::size_t carried = std::min<std::size_t>(n, 1024);
    const Bytes expected(payload.begin(), payload.begin() + static_cast<long>(carried));
    // The stated length is kept as given, 1500 included, while payload() yields at most 1024
    // bytes.
    EXPECT_EQ(raw.length, n);
    EXPECT_EQ(user.length, n);
    EXPECT_EQ(Bytes(raw.payload().begin(), raw.payload().end()), expected);
    EXPECT_EQ(Bytes(user.payload().begin(), user.payload().end()), expected);
  }

  // A stated length beyond the area never lets a reader past it.
  MIDIMetaEventEx big;
  big.dataLength = 2000;
  EXPECT_EQ(big.payload().size(), 1024u);
  // A null source gives a zeroed record.
  EXPECT_EQ(MIDIMetaEventEx::copyOf(nullptr).dataLength, 0u);
}

TEST(PayloadHolders, FillCutAndStateTheBytesCarried) {
  for (std::size_t n : {0u, 3u, 1024u, 1500u}) {
    SCOPED_TRACE(n);
    const Bytes payload = counting(n);
    const std::size_t carried = std::min<std::size_t>(n, 1024);
    MyMIDIMetaEvent meta(payload);
    MyMIDIRawData raw(payload);
    MyMusicEventUserData user(payload);
    // Holders state the bytes they carried rather than the bytes given, so 1500 becomes 1024;
    // copyOf above keeps 1500.
    EXPECT_EQ(meta.ext.dataLength, carried);
    EXPECT_EQ(raw.ext.length, carried);
    EXPECT_EQ(user.ext.length, carried);
    EXPECT_EQ(meta.MIDIMetaEventPtr->dataLength, carried);
    EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + static_cast<long>(carried),
                           meta.dataPtr));
    EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + static_cast<long>(carried),
                           user.dataPtr));
    if (carried < 1024) {
      // Bytes past the carried payload stay 0. With a full area there is no such byte to check.
      EXPECT_EQ(raw.ext.data.bytes[carried], 0);
    }
    // The vector fills only the payload, so the meta type stays 0.
    EXPECT_EQ(meta.ext.metaEventType, 0);
  }

  MyMIDIPacket packet(Bytes{1, 2, 3, 4, 5, 6});
  // A packet carries at most four data bytes, so two of the six given are dropped.
  EXPECT_EQ(packet.ext.length, 4);
  EXPECT_EQ(packet.ext.data, (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(packet.ext.timeStamp, 0u);
  // The MIDIPacketEx constructor takes its length as given: 300, beside four data bytes.
  EXPECT_EQ(MIDIPacketEx(5, 300, {9, 8, 7, 6}).length, 300);

  MyMIDIMetaEvent empty;
  EXPECT_EQ(empty.ext.dataLength, 0u);
  // A holder made with no bytes leaves its whole record zero.
  EXPECT_TRUE(allZero(empty.ext));
}

TEST(PayloadHolders, PointersAddressTheHoldersOwnRecord) {
  MyMIDIMetaEvent meta(Bytes{1, 2});
  MyMusicEventUserData user;
  MyMIDIRawData raw;
  MyMIDIPacket packet(Bytes{});
  auto distance = [](const void* from, const void* to) {
    return static_cast<const uint8_t*>(to) - static_cast<const uint8_t*>(from);
  };
  EXPECT_EQ(static_cast<const void*>(meta.MIDIMetaEventPtr), static_cast<const void*>(&meta.ext));
  // Each data pointer sits just past its record's header: 8 bytes for meta, 4 for user and raw
  // data, 10 for a packet.
  EXPECT_EQ(distance(meta.MIDIMetaEventPtr, meta.dataPtr), 8);
  EXPECT_EQ(distance(user.MusicEventUserDataPtr, user.dataPtr), 4);
  EXPECT_EQ(distance(raw.MIDIRawDataPtr, raw.dataPtr), 4);
  EXPECT_EQ(distance(packet.MIDIPacketPtr, packet.dataPtr), 10);

  meta.ext.metaEventType = 0x03;
  EXPECT_EQ(meta.MIDIMetaEventPtr->metaEventType, 0x03);

  MIDIMetaEventEx other;
  other.metaEventType = 0x51;
  other.dataLength = 1;
  other.data.bytes[0] = 42;
  const auto* before = meta.MIDIMetaEventPtr;
  // Assigning a new record rewrites ext in place, so the pointers keep their addresses and read
  // the new type and byte.
  meta.ext = other;
  EXPECT_EQ(meta.MIDIMetaEventPtr, before);
  EXPECT_EQ(meta.MIDIMetaEventPtr->metaEventType, 0x51);
  EXPECT_EQ(meta.dataPtr[0], 42);

  // Holders can be neither copied nor moved, so their pointers only ever address their own ext.
  static_assert(!std::is_copy_constructible_v<MyMIDIMetaEvent>);
  static_assert(!std::is_move_constructible_v<MyMIDIMetaEvent>);
  static_assert(!std::is_move_assignable_v<MyMusicEventUserData>);
  static_assert(!std::is_copy_assignable_v<MyMIDIRawData>);
  static_assert(!std::is_move_constructible_v<MyMIDIPacket>);
}
