/*
 * Builds variable-length MIDI event records. Each record owns one zero-filled buffer: an
 * AUMIDIEvent header at the front, with data bytes starting at the header's data member and able
 * to run past the header. Every factory first caps its count with limitedCount and then calls
 * make. make allocates through the Key-tagged constructor, copies the header fields, sets length
 * and copies the data. datacount_ holds the number of data bytes stored, and array, toHex, toText
 * and copy all read only that many.
 */
#include "MIDISequences/AUMIDIEventEx.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "Common/Logging.hpp"
#include "platform/core/Format.hpp"

using platform::AUMIDIEvent;

namespace {

constexpr std::size_t kDataOffset = offsetof(AUMIDIEvent, data);
constexpr std::size_t kHeaderSize = sizeof(AUMIDIEvent);

/// The data count a record can hold of `count` bytes; longer data are cut with a warning.
uint32_t limitedCount(std::size_t count) {
  // Counts up to MAXDATACOUNT pass unchanged; a larger count is capped, and a warning is queued
  // through safeprint.
  if (count <= AUMIDIEventEx::MAXDATACOUNT) return static_cast<uint32_t>(count);
  safeprint("WARNING: The data length " + std::to_string(count) + " exceeds " +
            std::to_string(AUMIDIEventEx::MAXDATACOUNT) + " bytes; the event is truncated.");
  return AUMIDIEventEx::MAXDATACOUNT;
}

AUMIDIEvent headerOf(platform::AUEventSampleTime time, platform::AURenderEventType type) {
  // Value-initialised, so next, reserved, length, cable and the inline data all start at zero.
  AUMIDIEvent header{};
  header.eventSampleTime = time;
  header.eventType = type;
  return header;
}

}  // namespace

// size counts the header plus the data bytes, and the () zero-fills the buffer. Placement new then
// starts an AUMIDIEvent's lifetime at the front, which pEvent relies on; datacount_ stays 0 until
// make sets it.
AUMIDIEventEx::AUMIDIEventEx(Key, uint32_t datacount)
    : size(static_cast<int64_t>(datacount) + static_cast<int64_t>(kHeaderSize)),
      mem(new uint8_t[static_cast<std::size_t>(size)]()),
      datacount_(0) {
  ::new (static_cast<void*>(mem.get())) AUMIDIEvent{};
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::make(const AUMIDIEvent& header, const uint8_t* from,
                                                   uint32_t datacount) {
  auto record = std::make_shared<AUMIDIEventEx>(Key(), datacount);
  AUMIDIEvent* event = record->pEvent();
  event->next = header.next;
  event->eventSampleTime = header.eventSampleTime;
  event->eventType = header.eventType;
  event->reserved = header.reserved;
  event->length = static_cast<uint16_t>(datacount);
  event->cable = header.cable;
  // The copy starts at the header's data offset: the first bytes fill the inline array, and the
  // rest run into the extra buffer.
  if (from != nullptr && datacount > 0) std::memcpy(record->mem.get() + kDataOffset, from, datacount);
  record->datacount_ = datacount;
  return record;
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::fromBytes(platform::AURenderEventType type,
                                                        std::span<const uint8_t> bytes, uint32_t length,
                                                        platform::AUEventSampleTime time) {
  // A span shorter than length only causes a warning; the record takes the span's size, so 2 bytes
  // with length 3 give a 2-byte record.
  if (bytes.size() < length) {
    safeprint("WARNING: The length parameter " + std::to_string(length) + " is not equal to the data length " +
              std::to_string(bytes.size()) + ".");
  }
  const uint32_t n = limitedCount(bytes.size());
  return make(headerOf(time, type), bytes.data(), n);
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::fromBytes(platform::AUEventSampleTime time) {
  const uint8_t zeros[3] = {0, 0, 0};
  return fromBytes(platform::AURenderEventMIDI, zeros, 3, time);
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::fromRaw(platform::AURenderEventType type, const uint8_t* raw,
                                                      uint32_t length, platform::AUEventSampleTime time) {
  // A null pointer gives an empty record whatever length says.
  const uint32_t n = limitedCount(raw == nullptr ? 0 : length);
  return make(headerOf(time, type), raw, n);
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::fromEvent(const AUMIDIEvent& ev, uint16_t length) {
  // Reads length bytes from ev.data onward, so when length exceeds the inline array, that many
  // bytes must follow ev in memory.
  const uint8_t* source = reinterpret_cast<const uint8_t*>(&ev) + kDataOffset;
  auto record = make(ev, source, length);
  // The inline bytes always come from the source, also for fewer than three data bytes.
  std::memcpy(record->mem.get() + kDataOffset, ev.data, sizeof ev.data);
  return record;
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::copyOf(const AUMIDIEventEx& e) {
  return make(e.event(), e.data(), e.length());
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::sysEx(std::span<const uint8_t> bytes) {
  const uint32_t n = limitedCount(bytes.size());
  // The sample time is 0.
  return make(headerOf(0, platform::AURenderEventMIDISysEx), bytes.data(), n);
}

AUMIDIEvent AUMIDIEventEx::event() const {
  AUMIDIEvent header;
  // Returns a copy, so changes to it do not reach the buffer; setEvent writes one back.
  std::memcpy(&header, mem.get(), kHeaderSize);
  return header;
}

void AUMIDIEventEx::setEvent(const AUMIDIEvent& header) {
  AUMIDIEvent stored = header;
  // A header claiming more bytes than capacity() stores the capacity as its length.
  stored.length = static_cast<uint16_t>(std::min<uint32_t>(header.length, capacity()));
  std::memcpy(mem.get(), &stored, kHeaderSize);
}

// launder is needed because the object was created by placement new inside a byte buffer.
AUMIDIEvent* AUMIDIEventEx::pEvent() const { return std::launder(reinterpret_cast<AUMIDIEvent*>(mem.get())); }

uint8_t* AUMIDIEventEx::data() const { return mem.get() + kDataOffset; }

std::vector<uint8_t> AUMIDIEventEx::array() const { return std::vector<uint8_t>(data(), data() + datacount_); }

void AUMIDIEventEx::InitializeWith(const AUMIDIEvent& aumi) {
  // A header longer than MAXBYTES is ignored entirely. Up to 3 bytes fit in the inline array that
  // setEvent copies, so only longer data go through copy.
  if (aumi.length > MAXBYTES) return;
  setEvent(aumi);
  if (aumi.length > 3) copy(reinterpret_cast<const uint8_t*>(&aumi) + kDataOffset, aumi.length);
}

void AUMIDIEventEx::copy(const uint8_t* from, uint32_t length) {
  // Bounded by the current data count, which never exceeds the buffer's capacity.
  if (datacount_ < length) return;
  uint8_t* to = data();
  for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
  // The data count shrinks to length.
  datacount_ = length;
}

std::string AUMIDIEventEx::toHex() const {
  std::string text;
  // The reserve assumes two characters per byte.
  text.reserve(datacount_ * 2);
  for (uint32_t i = 0; i < datacount_; ++i) text += platform::formatHex2X(data()[i]);
  return text;
}

std::string AUMIDIEventEx::toText() const {
  std::string text;
  for (uint32_t i = 0; i < datacount_; ++i) text += platform::formatChar(data()[i]);
  return text;
}
