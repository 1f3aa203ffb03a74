/*
 * Checks that MyMetaEvent lays the type, length and data out in one buffer shaped like
 * platform::MIDIMetaEvent, and that it hands that record to a callback exactly once.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MIDISequences/events/MyMetaEvent.hpp"

// The buffer is data size + 12 bytes: the type byte, three zero bytes, a four-byte length with its
// low byte first, the data, then four zero bytes. The empty 0x2F record is therefore twelve bytes.
TEST(MyMetaEvent, BuffersMatchTheRecordLayout) {
  struct Case {
    uint8_t type;
    std::vector<uint8_t> data;
    std::vector<uint8_t> buffer;
  } cases[] = {
      {0x2F, {}, {0x2F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0x51, {0x07, 0xA1, 0x20}, {0x51, 0, 0, 0, 3, 0, 0, 0, 0x07, 0xA1, 0x20, 0, 0, 0, 0}},
      {0x7F, {0, 0, 0}, {0x7F, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    MyMetaEvent event(c.type, c.data);
    ASSERT_EQ(event.size, c.data.size() + 12);
    EXPECT_EQ(std::vector<uint8_t>(event.mem.get(), event.mem.get() + event.size), c.buffer);

    // The pointer must be aligned for the record, and its data field must hold the bytes passed
    // in.
    int calls = 0;
    event.withMIDIMetaEventPtr([&](const platform::MIDIMetaEvent* record) {
      ++calls;
      EXPECT_EQ(record->metaEventType, c.type);
      EXPECT_EQ(record->dataLength, c.data.size());
      const uint8_t* bytes =
          reinterpret_cast<const uint8_t*>(record) + offsetof(platform::MIDIMetaEvent, data);
      EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + record->dataLength), c.data);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % alignof(platform::MIDIMetaEvent), 0u);
    });
    EXPECT_EQ(calls, 1);
  }
  test_MyMetaEvent();  // runs cleanly (the sanitizer build checks the buffer is freed once)
}
