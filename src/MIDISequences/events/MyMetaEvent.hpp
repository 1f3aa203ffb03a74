#pragma once
// One platform meta-event record (type, three reserved bytes, data length, then the data
// running on past the record's declared end) built at exact length in a buffer the object owns.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/music/MusicRecords.hpp"

class MyMetaEvent {
 public:
  /// Buffer of data.size() + 12 bytes: the record head, the data, then four zero bytes.
  /// Data longer than a record can state (more than 4294967295 bytes) is left out and logged.
  MyMetaEvent(uint8_t type, std::span<const uint8_t> data);
  MyMetaEvent(const MyMetaEvent&) = delete;
  MyMetaEvent& operator=(const MyMetaEvent&) = delete;

  /// Byte count of the buffer: the number of data bytes plus 12.
  const std::size_t size;
  /// The buffer.
  const std::unique_ptr<uint8_t[]> mem;

  /// Calls `body` once, at once, with the buffer seen as a platform::MIDIMetaEvent. The pointer is valid
  /// only during the call.
  template <class Body>
  void withMIDIMetaEventPtr(Body&& body) const {
    body(static_cast<const platform::MIDIMetaEvent*>(static_cast<const void*>(mem.get())));
  }

 private:
  struct Checked {};
  MyMetaEvent(uint8_t type, std::span<const uint8_t> payload, Checked);
};

/// Builds a sequencer-specific event with three zero data bytes, lends its record to a body
/// that does nothing, and lets it go.
void test_MyMetaEvent();
