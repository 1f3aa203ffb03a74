/*
 * Builds AUMIDIEventEx records, each a header-plus-data buffer placed right behind the record
 * object in the same memory. Every maker ends in the private constructor, which zeroes the buffer,
 * and in fill(), which writes the header and copies the data. make() gives each record its own
 * shared allocation, while Batch::make() carves records out of shared 64 KB blocks. Data counts
 * stay at or below 65535, so the header's 16-bit length can hold them. The accessors read and
 * write the buffer in place, and the text helpers walk the data count.
 */
#include "MIDISequences/render/AUMIDIEventEx.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "Common/Logging.hpp"
#include "platform/core/Format.hpp"

using platform::AUMIDIEvent;

namespace {

constexpr std::size_t kDataOffset = offsetof(AUMIDIEvent, data);
constexpr std::size_t kHeaderSize = sizeof(AUMIDIEvent);
/// The memory a batch hands out records from, block by block.
constexpr std::size_t kBatchBlockBytes = 64 * 1024;

/// The data count a record can hold of `count` bytes; longer data are cut with a warning.
uint32_t limitedCount(std::size_t count) {
  // For example, a count of 70000 returns 65535 after the warning, and a count of 5 returns 5
  // unchanged.
  if (count <= AUMIDIEventEx::MAXDATACOUNT) return static_cast<uint32_t>(count);
  safeprint("WARNING: The data length " + std::to_string(count) + " exceeds " +
            std::to_string(AUMIDIEventEx::MAXDATACOUNT) + " bytes; the event is truncated.");
  return AUMIDIEventEx::MAXDATACOUNT;
}

AUMIDIEvent headerOf(platform::AUEventSampleTime time, platform::AURenderEventType type) {
  // Zero-initialised, so `next`, `reserved`, `cable` and `length` start at zero; fill() later sets
  // `length` to the data count.
  AUMIDIEvent header{};
  header.eventSampleTime = time;
  header.eventType = type;
  return header;
}

}  // namespace

// A record is never destroyed on its own: its memory (its own words or a batch's block) is
// freed without a destructor call.
static_assert(std::is_trivially_destructible_v<AUMIDIEventEx>);

// The memory must hold bytesFor(datacount) bytes. `mem` points just past the record object, so the
// buffer is datacount + 24 bytes there. For 5 data bytes that gives size 29: data at 21 to 25 and
// zeros at 26 to 28.
AUMIDIEventEx::AUMIDIEventEx(uint32_t datacount)
    : size(static_cast<int64_t>(datacount) + static_cast<int64_t>(kHeaderSize)),
      mem(reinterpret_cast<uint8_t*>(this) + sizeof(AUMIDIEventEx)),
      datacount_(0) {
  // The zeroing leaves unwritten header fields and the trailing bytes at 0. Placement-new then
  // starts the header's lifetime so pEvent() may launder a pointer to it.
  std::memset(mem, 0, static_cast<std::size_t>(size));
  ::new (static_cast<void*>(mem)) AUMIDIEvent{};
}

std::size_t AUMIDIEventEx::bytesFor(uint32_t datacount) {
  // The record's size is a multiple of the header's alignment, so the buffer right after the
  // record is aligned for the header.
  static_assert(sizeof(AUMIDIEventEx) % alignof(AUMIDIEvent) == 0);
  // Rounds record plus buffer up to whole 8-byte words. Batch::make() advances `used_` by this
  // amount, so each next record in a block starts on a multiple of 8 from the block start.
  return (sizeof(AUMIDIEventEx) + kHeaderSize + datacount + 7) / 8 * 8;
}

void AUMIDIEventEx::fill(const AUMIDIEvent& header, const uint8_t* from, uint32_t datacount) {
  AUMIDIEvent* event = pEvent();
  event->next = header.next;
  event->eventSampleTime = header.eventSampleTime;
  event->eventType = header.eventType;
  event->reserved = header.reserved;
  // Lossless, because every caller passes at most 65535.
  event->length = static_cast<uint16_t>(datacount);
  event->cable = header.cable;
  // The copy starts at the header's data field, so the first three bytes land inline and the rest
  // run on after the header. With a null `from`, those bytes stay zero from the constructor.
  if (from != nullptr && datacount > 0) std::memcpy(mem + kDataOffset, from, datacount);
  datacount_ = datacount;
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::make(const AUMIDIEvent& header, const uint8_t* from,
                                                   uint32_t datacount) {
  // The record, its buffer and the shared count in one allocation of whole words.
  // The words are freed without a destructor call on the record.
  static_assert(alignof(AUMIDIEventEx) <= alignof(uint64_t));
  // One allocation holds the control block and uninitialised words; the constructor zeroes the
  // buffer part before use.
  auto words = std::make_shared_for_overwrite<uint64_t[]>(bytesFor(datacount) / sizeof(uint64_t));
  auto* record = ::new (static_cast<void*>(words.get())) AUMIDIEventEx(datacount);
  record->fill(header, from, datacount);
  // The aliasing constructor shares ownership of the words but points at the record. Freeing the
  // last reference frees the words.
  return std::shared_ptr<AUMIDIEventEx>(std::move(words), record);
}

// --- batches ------------------------------------------------------------------------------------

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::Batch::make(const AUMIDIEvent& header, std::span<const uint8_t> bytes) {
  const uint32_t n = limitedCount(bytes.size());
  const std::size_t need = bytesFor(n);
  // Anything over a quarter block (16 KB) gets its own allocation, so a fresh block always has
  // room for a record that passes this test.
  if (need > kBatchBlockBytes / 4) return AUMIDIEventEx::make(header, bytes.data(), n);  // a record of its own
  // When the rest of the block is too small, a new block is started. The old block stays alive
  // through the records that still alias it.
  if (!block_ || kBatchBlockBytes - used_ < need) {
    block_ = std::shared_ptr<uint8_t[]>(new uint8_t[kBatchBlockBytes]);
    used_ = 0;
  }
  auto* record = ::new (static_cast<void*>(block_.get() + used_)) AUMIDIEventEx(n);
  used_ += need;
  record->fill(header, bytes.data(), n);
  // Each returned record keeps the whole block alive, not just its own bytes.
  return std::shared_ptr<AUMIDIEventEx>(block_, record);
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::Batch::fromBytes(platform::AURenderEventType type,
                                                               std::span<const uint8_t> bytes,
                                                               platform::AUEventSampleTime time) {
  return make(headerOf(time, type), bytes);
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::Batch::sysEx(std::span<const uint8_t> bytes) {
  return make(headerOf(0, platform::AURenderEventMIDISysEx), bytes);
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::fromBytes(platform::AURenderEventType type,
                                                        std::span<const uint8_t> bytes, uint32_t length,
                                                        platform::AUEventSampleTime time) {
  // `length` is used only for this warning; the record keeps all of the bytes given, up to 65535.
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
  // A null `raw` gives a header-only record with data count 0, whatever `length` says.
  const uint32_t n = limitedCount(raw == nullptr ? 0 : length);
  return make(headerOf(time, type), raw, n);
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::fromEvent(const AUMIDIEvent& ev, uint16_t length) {
  // For a `length` above three, the bytes are read past the end of `ev`'s inline data field.
  const uint8_t* source = reinterpret_cast<const uint8_t*>(&ev) + kDataOffset;
  auto record = make(ev, source, length);
  // The inline bytes always come from the source, also for fewer than three data bytes.
  std::memcpy(record->mem + kDataOffset, ev.data, sizeof ev.data);
  return record;
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::copyOf(const AUMIDIEventEx& e) {
  // Only the header and data are copied; `id`, `beats`, `duration` and `meta` of `e` are not.
  return make(e.event(), e.data(), e.length());
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventEx::sysEx(std::span<const uint8_t> bytes) {
  const uint32_t n = limitedCount(bytes.size());
  return make(headerOf(0, platform::AURenderEventMIDISysEx), bytes.data(), n);
}

AUMIDIEvent AUMIDIEventEx::event() const {
  AUMIDIEvent header;
  std::memcpy(&header, mem, kHeaderSize);
  return header;
}

void AUMIDIEventEx::setEvent(const AUMIDIEvent& header) {
  AUMIDIEvent stored = header;
  // For a buffer of capacity 5, a header length of 200 is stored as 5.
  stored.length = static_cast<uint16_t>(std::min<uint32_t>(header.length, capacity()));
  std::memcpy(mem, &stored, kHeaderSize);
}

// std::launder is valid here because the constructor placement-new'd an AUMIDIEvent at `mem`.
AUMIDIEvent* AUMIDIEventEx::pEvent() const { return std::launder(reinterpret_cast<AUMIDIEvent*>(mem)); }

uint8_t* AUMIDIEventEx::data() const { return mem + kDataOffset; }

std::vector<uint8_t> AUMIDIEventEx::array() const { return std::vector<uint8_t>(data(), data() + datacount_); }

void AUMIDIEventEx::InitializeWith(const AUMIDIEvent& aumi) {
  // Events longer than MAXBYTES leave the record untouched; events of three bytes or fewer only
  // rewrite the header.
  if (aumi.length > MAXBYTES) return;
  setEvent(aumi);
  // For a pooled record of data count 256 and an event of length 10, copy() writes 10 bytes and
  // the data count becomes 10.
  if (aumi.length > 3) copy(reinterpret_cast<const uint8_t*>(&aumi) + kDataOffset, aumi.length);
}

void AUMIDIEventEx::copy(const uint8_t* from, uint32_t length) {
  // Bounded by the current data count, which never exceeds the buffer's capacity.
  if (datacount_ < length) return;
  uint8_t* to = data();
  for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
  datacount_ = length;
}

std::string AUMIDIEventEx::toHex() const {
  std::string text;
  // Two characters are reserved per data byte.
  text.reserve(datacount_ * 2);
  for (uint32_t i = 0; i < datacount_; ++i) text += platform::formatHex2X(data()[i]);
  return text;
}

std::string AUMIDIEventEx::toText() const {
  std::string text;
  for (uint32_t i = 0; i < datacount_; ++i) text += platform::formatChar(data()[i]);
  return text;
}
