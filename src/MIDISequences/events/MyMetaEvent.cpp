/*
 * Builds the meta-event buffer in two steps: the public constructor screens the data length, and
 * the private one writes type, length and data into a zeroed buffer of exact size.
 */
#include "MIDISequences/events/MyMetaEvent.hpp"

#include <cstring>
#include <limits>
#include <string>

#include "Common/Logging.hpp"

namespace {

std::span<const uint8_t> describable(std::span<const uint8_t> data) {
  // size_t can exceed 32 bits, and a longer length could not be stated in the record's dataLength
  // field.
  if (data.size() <= std::numeric_limits<uint32_t>::max()) return data;
  safeprint("MyMetaEvent::init() : " + std::to_string(data.size()) +
            " data bytes are more than a meta event can hold; the event is built without data.");
  return {};
}

}  // namespace

MyMetaEvent::MyMetaEvent(uint8_t type, std::span<const uint8_t> data)
    : MyMetaEvent(type, describable(data), Checked{}) {}

MyMetaEvent::MyMetaEvent(uint8_t type, std::span<const uint8_t> payload, Checked)
    : size(payload.size() + 12), mem(new uint8_t[size]()) {
  const uint32_t length = static_cast<uint32_t>(payload.size());
  mem[0] = type;
  // memcpy writes the length without assuming the buffer is aligned for a uint32_t store.
  std::memcpy(mem.get() + offsetof(platform::MIDIMetaEvent, dataLength), &length, sizeof length);
  if (!payload.empty())
    std::memcpy(mem.get() + offsetof(platform::MIDIMetaEvent, data), payload.data(), payload.size());
}

void test_MyMetaEvent() {
  const uint8_t data[3] = {0x00, 0x00, 0x00};
  MyMetaEvent event(0x7F, data);
  event.withMIDIMetaEventPtr([](const platform::MIDIMetaEvent*) {});
}
