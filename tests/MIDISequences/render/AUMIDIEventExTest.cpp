/*
 * Checks a record type that keeps one platform MIDI event header and its data bytes in a byte
 * buffer of its own (mem, size), together with a pool of such records. The factories are
 * fromBytes, sysEx, fromRaw, fromEvent and copyOf. The tests pin down the buffer layout, how the
 * data count is chosen and which warnings reach the console. They also check how setEvent and
 * InitializeWith rewrite a record in place. The pool hands out 512 records of 256 bytes in turn
 * and does not reset them when it comes round.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "MIDISequences/render/AUMIDIEventStack.hpp"
#include "support/TestSupport.hpp"

using platform::AUMIDIEvent;

namespace {

using Bytes = std::vector<uint8_t>;

// The whole buffer, padding included, so that a test can compare it byte for byte.
Bytes bufferOf(const AUMIDIEventEx& record) {
  return Bytes(record.mem, record.mem + record.size);
}

/// A platform event with `count` data bytes 1, 2, 3, ... running on past the record.
struct LongEvent {
  // Aligned to eight so the start can be read as an AUMIDIEvent; the 400 extra bytes let data from
  // offset 21 run past the 24-byte platform record, as a long system-exclusive event does.
  alignas(8) uint8_t storage[24 + 400] = {};
  explicit LongEvent(uint16_t count, int64_t time = 7) {
    AUMIDIEvent header{};
    header.eventSampleTime = time;
    header.eventType = platform::AURenderEventMIDISysEx;
    header.length = count;
    header.cable = 2;
    std::memcpy(storage, &header, sizeof header);
    // Data starts at offset 21, where the header's inline bytes begin; the bound keeps counts
    // above 403 inside the storage.
    for (uint16_t i = 0; i < count && 21u + i < sizeof storage; ++i) storage[21 + i] = static_cast<uint8_t>(i + 1);
  }
  const AUMIDIEvent& event() const { return *reinterpret_cast<const AUMIDIEvent*>(storage); }
};

}  // namespace

TEST(AUMIDIEventEx, NoteOnBufferMatchesThePlatformLayout) {
  platform::ScopedConsoleCapture console;
  const Bytes note = {0x90, 0x3C, 0x64};
  auto record = AUMIDIEventEx::fromBytes(8, note, 3, 480);
  testsupport::drainMainQueue();

  // 24 bytes of header and padding plus one per data byte: 24 + 3 = 27.
  EXPECT_EQ(record->size, 27);
  // Fields are little-endian: 480 is 0x01E0, stored E0 01, and the two-byte length is stored 3
  // then 0.
  const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0,  // next
                          0xE0, 0x01, 0, 0, 0, 0, 0, 0,  // 480
                          8, 0, 3, 0, 0,  // type, reserved, length, cable
                          0x90, 0x3C, 0x64, 0, 0, 0};
  EXPECT_EQ(bufferOf(*record), expected);
  EXPECT_EQ(record->length(), 3u);
  EXPECT_EQ(record->array(), note);
  EXPECT_EQ(record->toHex(), "903C64");
  EXPECT_EQ(record->id, 0);
  EXPECT_EQ(record->beats, 0.0);
  EXPECT_EQ(record->duration, 0.0);
  EXPECT_EQ(record->meta, 0x7F);
  EXPECT_EQ(record->pEvent(), reinterpret_cast<AUMIDIEvent*>(record->mem));
  EXPECT_EQ(record->data(), record->mem + 21);
  EXPECT_TRUE(console.lines().empty());
}

TEST(AUMIDIEventEx, DataCountComesFromTheBytesGiven) {
  struct Case {
    Bytes bytes;
    uint32_t length;
    int64_t size;
    const char* warning;  // nullptr: no line
  } cases[] = {
      {{0x90, 0x3C}, 3, 26, "WARNING: The length parameter 3 is not equal to the data length 2."},
      {{1, 2, 3, 4, 5}, 3, 29, nullptr},
      {{}, 0, 24, nullptr},
      {{}, 1, 24, "WARNING: The length parameter 1 is not equal to the data length 0."},
  };
  // In each case the data count is the size of the bytes passed; the length argument only decides
  // the warning, which appears when it exceeds the bytes given (3 for 2, 1 for 0) but not for 3
  // against 5.
  for (const auto& c : cases) {
    platform::ScopedConsoleCapture console;
    auto record = AUMIDIEventEx::fromBytes(8, c.bytes, c.length, 0);
    testsupport::drainMainQueue();
    EXPECT_EQ(record->size, c.size);
    EXPECT_EQ(record->length(), c.bytes.size());
    EXPECT_EQ(record->event().length, c.bytes.size());
    EXPECT_EQ(record->array(), c.bytes);
    if (c.warning) {
      EXPECT_EQ(console.lines(), std::vector<std::string>{c.warning});
    } else {
      EXPECT_TRUE(console.lines().empty());
    }
  }
  auto empty = AUMIDIEventEx::fromBytes(8, Bytes{}, 0, 0);
  EXPECT_EQ(empty->toHex(), "");
  EXPECT_EQ(empty->toText(), "");
}

TEST(AUMIDIEventEx, DefaultsAndSystemExclusiveFactory) {
  // Given only a time, fromBytes makes type 8 with three zero data bytes.
  auto zero = AUMIDIEventEx::fromBytes(960);
  EXPECT_EQ(zero->event().eventType, 8);
  EXPECT_EQ(zero->event().eventSampleTime, 960);
  EXPECT_EQ(zero->array(), Bytes({0, 0, 0}));

  auto sysex = AUMIDIEventEx::sysEx(Bytes{0x90, 0x3C, 0x64});
  EXPECT_EQ(sysex->event().eventType, 9);
  EXPECT_EQ(sysex->event().eventSampleTime, 0);
  EXPECT_EQ(sysex->event().length, 3);

  auto raw = AUMIDIEventEx::fromRaw(8, Bytes{0xC1, 5}.data(), 2, 12000);
  EXPECT_EQ(raw->array(), Bytes({0xC1, 5}));
  EXPECT_EQ(raw->event().eventSampleTime, 12000);
}

TEST(AUMIDIEventEx, MoreThan65535BytesAreTruncatedWithAWarning) {
  platform::ScopedConsoleCapture console;
  const Bytes huge(70000, 0x42);
  auto record = AUMIDIEventEx::sysEx(huge);
  testsupport::drainMainQueue();
  // The data is cut to 65535, the most the two-byte length field holds, and the single warning
  // names the original count.
  EXPECT_EQ(record->length(), 65535u);
  EXPECT_EQ(record->event().length, 65535);
  EXPECT_EQ(record->size, 65535 + 24);
  EXPECT_EQ(console.lines().size(), 1u);
  EXPECT_TRUE(console.contains("70000"));
}

TEST(AUMIDIEventEx, TextForms) {
  // Each byte is written as two upper-case hex characters padded with a space, so 0x05 prints as "
  // 5".
  EXPECT_EQ(AUMIDIEventEx::sysEx(Bytes{0x90, 0x05, 0x7F})->toHex(), "90 57F");
  EXPECT_EQ(AUMIDIEventEx::sysEx(Bytes{0x48, 0x69})->toText(), "Hi");
}

TEST(AUMIDIEventEx, FromPlatformEvent) {
  LongEvent source(6);
  // With a count of 1 the header length is 1, yet all three inline bytes are still copied, as
  // data[1] and data[2] show.
  auto one = AUMIDIEventEx::fromEvent(source.event(), 1);
  EXPECT_EQ(one->length(), 1u);
  EXPECT_EQ(one->event().length, 1);
  EXPECT_EQ(one->event().data[0], 1);
  EXPECT_EQ(one->event().data[1], 2);
  EXPECT_EQ(one->event().data[2], 3);
  EXPECT_EQ(one->event().cable, 2);
  EXPECT_EQ(one->event().eventSampleTime, 7);

  auto all = AUMIDIEventEx::fromEvent(source.event(), 6);
  EXPECT_EQ(all->array(), Bytes({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(all->event().eventType, 9);
}

TEST(AUMIDIEventEx, CopyHasItsOwnBufferAndDefaultFields) {
  auto source = AUMIDIEventEx::fromBytes(9, Bytes{0xF0, 1, 2, 0xF7}, 4, 99);
  source->id = 5;
  source->beats = 2;
  source->duration = 1;
  source->meta = 3;
  // The copy has its own buffer, so the later write to the source does not reach it, and its id,
  // beats, duration and meta take the defaults instead of the source's.
  auto copy = AUMIDIEventEx::copyOf(*source);
  source->data()[1] = 0x55;
  EXPECT_EQ(copy->array(), Bytes({0xF0, 1, 2, 0xF7}));
  EXPECT_EQ(copy->event().eventSampleTime, 99);
  EXPECT_EQ(copy->event().eventType, 9);
  EXPECT_EQ(copy->id, 0);
  EXPECT_EQ(copy->beats, 0.0);
  EXPECT_EQ(copy->duration, 0.0);
  EXPECT_EQ(copy->meta, 0x7F);
}

TEST(AUMIDIEventEx, WritingTheHeaderKeepsTheDataCount) {
  auto record = AUMIDIEventEx::fromBytes(8, Bytes{0x90, 0x3C, 0x64}, 3, 0);
  auto header = record->event();
  header.length = 2;
  header.eventSampleTime = 24000;
  header.cable = 3;
  // setEvent rewrites the header only: the header length becomes 2 while length() and the bytes
  // stay as built.
  record->setEvent(header);
  EXPECT_EQ(record->event().length, 2);
  EXPECT_EQ(record->event().cable, 3);
  EXPECT_EQ(record->length(), 3u);
  EXPECT_EQ(record->toHex(), "903C64");

  // A length beyond the buffer is stored as the buffer's capacity.
  header.length = 500;
  record->setEvent(header);
  EXPECT_EQ(record->event().length, 3);
}

TEST(AUMIDIEventEx, InitializeWithRefillsInPlace) {
  auto record = AUMIDIEventEx::fromBytes(8, Bytes(256, 0), 256, 0);
  uint8_t* const buffer = record->mem;

  LongEvent three(3, 11);
  // Refills from another event without new memory; the header follows the source while length()
  // keeps its count of 256 here.
  record->InitializeWith(three.event());
  EXPECT_EQ(record->event().eventSampleTime, 11);
  EXPECT_EQ(record->event().length, 3);
  EXPECT_EQ(record->length(), 256u);

  LongEvent tooLong(300, 12);
  // A 300-byte event does not fit the 256-byte buffer and leaves the record untouched, time 11
  // included.
  record->InitializeWith(tooLong.event());
  EXPECT_EQ(record->event().eventSampleTime, 11);

  LongEvent ten(10, 13);
  record->InitializeWith(ten.event());
  EXPECT_EQ(record->length(), 10u);
  EXPECT_EQ(record->array(), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  LongEvent twenty(20, 14);
  std::memset(twenty.storage + 21, 0xAA, 20);
  record->InitializeWith(twenty.event());
  EXPECT_EQ(record->event().length, 20);
  EXPECT_EQ(record->length(), 10u);
  EXPECT_EQ(record->array(), Bytes({0xAA, 0xAA, 0xAA, 4, 5, 6, 7, 8, 9, 10}));
  // Every refill reuses the same buffer.
  EXPECT_EQ(record->mem, buffer);

  // A small record never states more bytes than its buffer holds.
  auto small = AUMIDIEventEx::fromBytes(8, Bytes{0x90, 1, 2}, 3, 0);
  small->InitializeWith(ten.event());
  EXPECT_EQ(small->event().length, 3);
  EXPECT_EQ(small->length(), 3u);
}

TEST(AUMIDIEventEx, WithLendsTheHeaderOnce) {
  auto record = AUMIDIEventEx::fromBytes(8, Bytes{0x80, 1, 0}, 3, 5);
  int calls = 0;
  // The callback gets a pointer to the record's header exactly once.
  record->with([&](const AUMIDIEvent* event) {
    ++calls;
    EXPECT_EQ(event->eventSampleTime, 5);
  });
  EXPECT_EQ(calls, 1);
}

TEST(AUMIDIEventStack, HandsOutItsRecordsInTurn) {
  AUMIDIEventStack pool;
  std::vector<AUMIDIEventEx*> firstRound;
  std::set<AUMIDIEventEx*> distinct;
  // One round of 512 calls yields 512 distinct records and call 513 returns the first again, so a
  // pooled record stays with its holder only until the pool comes round.
  for (int i = 0; i < 512; ++i) {
    auto record = pool.next();
    firstRound.push_back(record.get());
    distinct.insert(record.get());
  }
  EXPECT_EQ(distinct.size(), 512u);
  EXPECT_EQ(pool.next().get(), firstRound[0]);
  EXPECT_EQ(pool.next().get(), firstRound[1]);

  for (AUMIDIEventEx* record : firstRound) {
    // Each pooled record starts with 256 zero data bytes, size 24 + 256 = 280, type 8 and time 0.
    ASSERT_EQ(record->length(), 256u);
    ASSERT_EQ(record->size, 280);
    ASSERT_EQ(record->event().length, 256);
    ASSERT_EQ(record->event().eventType, 8);
    ASSERT_EQ(record->event().eventSampleTime, 0);
  }
  EXPECT_EQ(firstRound[0]->array(), Bytes(256, 0));
}

TEST(AUMIDIEventStack, ChangesStayWithThePooledRecord) {
  AUMIDIEventStack pool;
  LongEvent ten(10, 77);
  // The first record is refilled and 511 more calls bring the pool round, so the 513th call
  // returns it with the refill still there.
  pool.next()->InitializeWith(ten.event());
  for (int i = 1; i < 512; ++i) pool.next();
  auto again = pool.next();
  EXPECT_EQ(again->event().eventSampleTime, 77);
  EXPECT_EQ(again->length(), 10u);
}
