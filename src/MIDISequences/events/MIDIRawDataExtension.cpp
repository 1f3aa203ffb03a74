/*
 * Copies platform records into the fixed-capacity images and builds the holders. copyOf() takes
 * the head fields of a record and then at most 1024 payload bytes from the record's data offset;
 * payload() views only the bytes carried. Each holder's constructor points its pointer fields into
 * its own embedded image and, given data, fills the area and sets the length to the bytes actually
 * taken.
 */
#include "MIDISequences/events/MIDIRawDataExtension.hpp"

#include <cstring>

namespace {

// Copies the first min(length, capacity) payload bytes that start `offset` bytes into the
// platform record at `record` into `area`.
void copyPayload(const void* record, std::size_t offset, uint32_t length,
                 MIDIRawDataExtension& area) {
  // Only the capped count is read, and the record must really hold that many bytes past `offset`;
  // a stated length of 3000 copies 1024 bytes.
  const std::size_t n = std::min<std::size_t>(length, MIDIRawDataExtension::capacity);
  // A zero length leaves the new, zeroed area as it is.
  if (n == 0) return;
  std::memcpy(area.bytes.data(), static_cast<const uint8_t*>(record) + offset, n);
}

std::span<const uint8_t> payloadOf(const MIDIRawDataExtension& area, uint32_t length) {
  // The view is capped like the copy, so a dataLength of 3000 gives 1024 bytes, valid only while
  // the image lives.
  return std::span<const uint8_t>(area.bytes.data(),
                                  std::min<std::size_t>(length, MIDIRawDataExtension::capacity));
}

// Fills a holder's record area with the first bytes of `data`; returns how many were taken.
template <std::size_t Capacity>
std::size_t fillArea(std::array<uint8_t, Capacity>& area, std::span<const uint8_t> data) {
  // Unlike copyOf(), the count returned here becomes the length field, so a holder's length never
  // exceeds its capacity.
  const std::size_t n = std::min(data.size(), Capacity);
  if (n) std::memcpy(area.data(), data.data(), n);
  return n;
}

}  // namespace

MIDIMetaEventEx MIDIMetaEventEx::copyOf(const platform::MIDIMetaEvent* record) {
  MIDIMetaEventEx ex;
  // A null record gives an image with zero length, whose payload() is empty.
  if (!record) return ex;
  ex.metaEventType = record->metaEventType;
  ex.dataLength = record->dataLength;
  // The static_asserts make this offset equal to that of ex.data, so head and payload keep their
  // platform positions.
  copyPayload(record, offsetof(platform::MIDIMetaEvent, data), record->dataLength, ex.data);
  return ex;
}

std::span<const uint8_t> MIDIMetaEventEx::payload() const { return payloadOf(data, dataLength); }

MIDIRawDataEx MIDIRawDataEx::copyOf(const platform::MIDIRawData* record) {
  MIDIRawDataEx ex;
  if (!record) return ex;
  ex.length = record->length;
  copyPayload(record, offsetof(platform::MIDIRawData, data), record->length, ex.data);
  return ex;
}

std::span<const uint8_t> MIDIRawDataEx::payload() const { return payloadOf(data, length); }

MusicEventUserDataEx MusicEventUserDataEx::copyOf(const platform::MusicEventUserData* record) {
  MusicEventUserDataEx ex;
  if (!record) return ex;
  ex.length = record->length;
  copyPayload(record, offsetof(platform::MusicEventUserData, data), record->length, ex.data);
  return ex;
}

std::span<const uint8_t> MusicEventUserDataEx::payload() const { return payloadOf(data, length); }

// The length is kept even if it exceeds the 4 bytes of `data`.
MIDIPacketEx::MIDIPacketEx(uint64_t timeStamp, uint16_t length,
                           std::array<uint8_t, capacity> data)
    : timeStamp(timeStamp), length(length), data(data) {}

// Holders ------------------------------------------------------------------------------------

MyMIDIMetaEvent::MyMIDIMetaEvent()
    : MIDIMetaEventPtr(reinterpret_cast<platform::MIDIMetaEvent*>(&ext)),
      dataPtr(ext.data.bytes.data()) {}

// Delegating first sets both pointers into `ext`; the fill then writes through the same storage.
MyMIDIMetaEvent::MyMIDIMetaEvent(std::span<const uint8_t> data) : MyMIDIMetaEvent() {
  ext.dataLength = static_cast<uint32_t>(fillArea(ext.data.bytes, data));
}

// The pointers address this object's own `ext`, which is why copying is deleted: a copy would
// point into the original.
MyMusicEventUserData::MyMusicEventUserData()
    : MusicEventUserDataPtr(reinterpret_cast<platform::MusicEventUserData*>(&ext)),
      dataPtr(ext.data.bytes.data()) {}

MyMusicEventUserData::MyMusicEventUserData(std::span<const uint8_t> data)
    : MyMusicEventUserData() {
  ext.length = static_cast<uint32_t>(fillArea(ext.data.bytes, data));
}

MyMIDIRawData::MyMIDIRawData()
    : MIDIRawDataPtr(reinterpret_cast<platform::MIDIRawData*>(&ext)),
      dataPtr(ext.data.bytes.data()) {}

MyMIDIRawData::MyMIDIRawData(std::span<const uint8_t> data) : MyMIDIRawData() {
  ext.length = static_cast<uint32_t>(fillArea(ext.data.bytes, data));
}

// The cast to the platform packet relies on the offsets checked by the static_asserts of
// MIDIPacketEx.
MyMIDIPacket::MyMIDIPacket(std::span<const uint8_t> data)
    : MIDIPacketPtr(reinterpret_cast<platform::MIDIPacket*>(&ext)), dataPtr(ext.data.data()) {
  // At most 4 bytes are taken, so the count always fits the 16-bit length.
  ext.length = static_cast<uint16_t>(fillArea(ext.data, data));
}
