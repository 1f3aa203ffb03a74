/*
 * Tests the render event records. It covers the event constants, MIDI events whose bytes are
 * stored inline and may run past the fixed record, the size limit on payloads, freeing a linked
 * list of events, and the text form. Events come from the allocation and make functions as raw
 * pointers, so each test frees them itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/audio/RenderEvents.hpp"

namespace {

using platform::AURenderEvent;

TEST(RenderEvents, ImmediateTimeAndEventTypes) {
  static_assert(platform::AUEventSampleTimeImmediate == -4294967296LL);
  EXPECT_EQ(platform::AUEventSampleTimeImmediate, -4294967296LL);
  EXPECT_EQ(platform::AURenderEventMIDI, 8);
  EXPECT_EQ(platform::AURenderEventMIDISysEx, 9);
}

TEST(RenderEvents, MIDINodeCarriesItsBytesInlineAndPastTheRecord) {
  const std::vector<uint8_t> note{0x90, 0x3C, 0x64};
  // Builds one event at sample 480 on cable 2; it stands alone, so next starts null.
  AURenderEvent* a = platform::makeMIDIRenderEvent(480, note, 2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->MIDI.eventType, platform::AURenderEventMIDI);
  EXPECT_EQ(a->MIDI.eventSampleTime, 480);
  EXPECT_EQ(a->MIDI.length, 3);
  EXPECT_EQ(a->MIDI.cable, 2);
  EXPECT_EQ(a->MIDI.data[0], 0x90);
  EXPECT_EQ(a->MIDI.data[2], 0x64);
  EXPECT_EQ(a->MIDI.next, nullptr);

  // A 600-byte system-exclusive message: type 9, the whole payload readable after `data`.
  std::vector<uint8_t> sysex(600, 0x11);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  // The 600-byte message starting 0xF0 gets the sysex type, where the three-byte note got the
  // plain MIDI type.
  AURenderEvent* b = platform::makeMIDIRenderEvent(0, sysex);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->MIDI.eventType, platform::AURenderEventMIDISysEx);
  EXPECT_EQ(b->MIDI.length, 600);
  // The payload is read from the record's own address plus the offset of data, so all 600 bytes
  // must sit contiguously after the fixed fields.
  const uint8_t* payload = reinterpret_cast<const uint8_t*>(b) + offsetof(platform::AUMIDIEvent, data);
  EXPECT_EQ(std::memcmp(payload, sysex.data(), sysex.size()), 0);

  a->MIDI.next = b;
  // Freeing the head follows next, so once b is linked onto a it belongs to the list and is not
  // freed on its own.
  platform::freeRenderEventList(a);  // frees both (checked by the sanitizer build)
}

TEST(RenderEvents, RefusesPayloadsLongerThanTheLengthField) {
  // 65535 is the largest payload size accepted; 65536 makes both the raw allocator and the MIDI
  // builder return null.
  EXPECT_EQ(platform::allocateRenderEvent(65536), nullptr);
  std::vector<uint8_t> tooLong(65536, 0);
  EXPECT_EQ(platform::makeMIDIRenderEvent(0, tooLong), nullptr);
  AURenderEvent* max = platform::allocateRenderEvent(65535);
  ASSERT_NE(max, nullptr);
  platform::freeRenderEvent(max);
  // Freeing null is accepted and does nothing.
  platform::freeRenderEvent(nullptr);
}

TEST(RenderEvents, TextFormNamesEveryField) {
  platform::AUMIDIEvent e{};
  e.eventSampleTime = 24000;
  e.eventType = platform::AURenderEventMIDISysEx;
  e.length = 3;
  e.data[0] = 0xF0;
  // data shows only length bytes, here three, with the bytes that were not set printed as 0, and
  // next prints as nil.
  EXPECT_EQ(platform::describe(e),
            "AUMIDIEvent(next: nil, eventSampleTime: 24000, eventType: 9, reserved: 0, length: 3, "
            "cable: 0, data: (240, 0, 0))");
}

}  // namespace
