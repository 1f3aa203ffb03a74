#pragma once
// A render-time MIDI event record that owns its bytes. One buffer holds a platform AUMIDIEvent
// header (24 bytes) and lets the MIDI bytes run on from the header's three-byte data field, so
// a pointer to the buffer is a valid platform MIDI render event also for messages longer than
// three bytes. Beside the buffer the record carries `id`, `beats`, `duration` and `meta`.
//
// Buffer of n data bytes: n + 24 bytes, all zero before the header is written:
//   0 next | 8 eventSampleTime | 16 eventType | 17 reserved | 18 length | 20 cable |
//   21 data (n bytes) | 21 + n three zero bytes
//
// The buffer follows the record in the record's own allocation. Long lists made at once (a
// sequence's render events) come from a Batch, whose records share blocks of memory.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/RenderEvents.hpp"

class AUMIDIEventEx {
 public:
  /// Data count of pooled records and the longest event `InitializeWith` takes.
  static constexpr uint32_t MAXBYTES = 256;
  /// The most data bytes a record can carry (the header's `length` is 16 bits wide).
  static constexpr uint32_t MAXDATACOUNT = 65535;

  /// A record of `bytes` at `time`. When fewer bytes are given than `length` states, logs a
  /// warning and keeps the bytes that are there; `length` plays no further part. More than
  /// 65535 bytes are truncated with a warning.
  static std::shared_ptr<AUMIDIEventEx> fromBytes(platform::AURenderEventType type, std::span<const uint8_t> bytes,
                                                  uint32_t length, platform::AUEventSampleTime time);
  /// Three zero bytes of MIDI (type 8) at `time`.
  static std::shared_ptr<AUMIDIEventEx> fromBytes(platform::AUEventSampleTime time);
  /// A record of the `length` bytes at `raw` (which must hold that many).
  static std::shared_ptr<AUMIDIEventEx> fromRaw(platform::AURenderEventType type, const uint8_t* raw, uint32_t length,
                                                platform::AUEventSampleTime time);
  /// A record of a platform event whose data runs on for at least `length` bytes: its
  /// `next`, time, type, reserved byte and cable, `length` data bytes, and always the three
  /// inline data bytes of `ev`.
  static std::shared_ptr<AUMIDIEventEx> fromEvent(const platform::AUMIDIEvent& ev, uint16_t length = 3);
  /// A copy with its own buffer: the header and data of `e`; `id`, `beats`, `duration` and
  /// `meta` keep their defaults.
  static std::shared_ptr<AUMIDIEventEx> copyOf(const AUMIDIEventEx& e);
  /// A system-exclusive record (type 9) of `bytes` at time 0.
  static std::shared_ptr<AUMIDIEventEx> sysEx(std::span<const uint8_t> bytes);

  /// Makes records that share blocks of about 64 KB instead of an allocation each; a block
  /// lives while any of its records does. The records are the same as those of the static
  /// initializers. Not shared between threads.
  class Batch {
   public:
    /// As `fromBytes(type, bytes, bytes.size(), time)`.
    std::shared_ptr<AUMIDIEventEx> fromBytes(platform::AURenderEventType type, std::span<const uint8_t> bytes,
                                             platform::AUEventSampleTime time);
    /// As `sysEx(bytes)`.
    std::shared_ptr<AUMIDIEventEx> sysEx(std::span<const uint8_t> bytes);

   private:
    std::shared_ptr<AUMIDIEventEx> make(const platform::AUMIDIEvent& header, std::span<const uint8_t> bytes);
    std::shared_ptr<uint8_t[]> block_;
    std::size_t used_ = 0;
  };

  AUMIDIEventEx(const AUMIDIEventEx&) = delete;
  AUMIDIEventEx& operator=(const AUMIDIEventEx&) = delete;
  ~AUMIDIEventEx() = default;

  /// Byte count of the buffer: data count + 24. Fixed.
  const int64_t size;
  /// The buffer, in the record's own memory right after the record; never replaced or resized.
  uint8_t* const mem;

  /// Set by the producer; the record does not interpret them.
  int64_t id = 0;
  double beats = 0;
  double duration = 0;
  uint8_t meta = 0x7F;

  /// The 24-byte header by value.
  platform::AUMIDIEvent event() const;
  /// Writes all 24 header bytes, the three inline data bytes included; the data count stays.
  /// A `length` above what the buffer holds (size - 24) is stored as that capacity.
  void setEvent(const platform::AUMIDIEvent& header);
  /// The header in place; valid while the record lives.
  platform::AUMIDIEvent* pEvent() const;
  /// The first data byte in place; valid while the record lives.
  uint8_t* data() const;
  /// A copy of the data bytes.
  std::vector<uint8_t> array() const;
  /// The data count.
  uint32_t length() const { return datacount_; }

  /// Calls `body` once, at once, with the header in place.
  template <class Body>
  void with(Body&& body) const {
    body(static_cast<const platform::AUMIDIEvent*>(pEvent()));
  }

  /// Refills the record in place from a platform event whose data runs on for its `length`
  /// bytes: events longer than MAXBYTES are ignored; otherwise the header is written (as
  /// `setEvent`) and, for more than three bytes, the data are copied when they fit the
  /// record's current data count, which then becomes the event's length.
  void InitializeWith(const platform::AUMIDIEvent& aumi);

  /// The data bytes as "%2X" each, no separator.
  std::string toHex() const;
  /// The data bytes as characters ("%c" each).
  std::string toText() const;

 private:
  /// Builds the record in memory that holds `bytesFor(datacount)` bytes.
  explicit AUMIDIEventEx(uint32_t datacount);
  /// Bytes of a record of `datacount` data bytes and its buffer, a multiple of 8.
  static std::size_t bytesFor(uint32_t datacount);
  /// Writes the header: `next`, time, type, reserved byte and cable from `header`, `length` the
  /// data count; copies the data from `from` (nothing when `from` is null).
  void fill(const platform::AUMIDIEvent& header, const uint8_t* from, uint32_t datacount);
  /// A record of `datacount` data bytes made by fill() in memory of its own, shared with its
  /// count.
  static std::shared_ptr<AUMIDIEventEx> make(const platform::AUMIDIEvent& header, const uint8_t* from,
                                             uint32_t datacount);
  void copy(const uint8_t* from, uint32_t length);
  uint32_t capacity() const { return static_cast<uint32_t>(size - 24); }

  uint32_t datacount_;
};
