/*
 * Tests AUMIDIMonitor, which keeps a capped list of copied MIDI records and a separate list of
 * running notes that follows keys, channels and the sustain pedal. Records are built from raw
 * bytes through AUMIDIEventEx::fromBytes. addMonitoring stores a new copy and tracks that copy,
 * while trackEvents tracks the given record without listing it. Past MAXEVENTS the list, the
 * running notes and the pedal state are emptied together unless autoClear is off, and the running
 * notes stay capped either way. The last test runs a writer thread and a reader thread against one
 * monitor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MIDISequences/playback/AUMIDIMonitor.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "support/TestSupport.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using Record = AUMIDIMonitor::Record;

// The length comes from the byte count. Time and type default to 0 and a plain MIDI event, and the
// status byte, not the type, decides how the monitor treats the record.
Record midi(Bytes bytes, int64_t time = 0, uint8_t type = platform::AURenderEventMIDI) {
  const auto length = static_cast<uint32_t>(bytes.size());
  return AUMIDIEventEx::fromBytes(type, bytes, length, time);
}

std::vector<Bytes> bytesOf(const std::vector<Record>& records) {
  // Only the bytes are compared, so times and other fields don't affect list equality.
  std::vector<Bytes> out;
  for (const auto& r : records) out.push_back(r->array());
  return out;
}

/// Counts the runs of its reset override, to tell dispatched resets from plain clears.
class CountingMonitor : public AUMIDIMonitor {
 public:
  static std::shared_ptr<CountingMonitor> make() {
    // initialize() runs once the object is fully built, so the reset it calls reaches this
    // override; the first test shows that resets is 1 right after make().
    std::shared_ptr<CountingMonitor> monitor(new CountingMonitor());
    monitor->initialize();
    return monitor;
  }
  void reset() override {
    AUMIDIMonitor::reset();
    ++resets;
  }
  int resets = 0;
};

/// True when the sustain pedal of `channel` is down: a note-on and its note-off both stay.
bool pedalDown(AUMIDIMonitor& monitor, uint8_t channel) {
  // Uses trackEvents, so the list is untouched. Without the pedal, the note-off removes the
  // note-on and the count ends where it began; with the pedal down, both stay and the count rises
  // by 2.
  const int64_t before = monitor.getRunningNotesCount();
  monitor.trackEvents(midi({static_cast<uint8_t>(0x90 | channel), 1, 100}));
  monitor.trackEvents(midi({static_cast<uint8_t>(0x80 | channel), 1, 0}));
  return monitor.getRunningNotesCount() == before + 2;
}

}  // namespace

TEST(AUMIDIMonitor, ConstructionEndsWithTheOverriddenResetAndClearingSkipsIt) {
  auto monitor = CountingMonitor::make();
  EXPECT_EQ(monitor->resets, 1);
  EXPECT_TRUE(monitor->autoClear);
  EXPECT_EQ(monitor->getSize(), 0);
  EXPECT_EQ(monitor->getRunningNotesCount(), 0);

  monitor->clearMonitoring();
  EXPECT_EQ(monitor->resets, 1);
  // There are MAXEVENTS + 1 adds: the last one exceeds the limit and triggers the automatic clear.
  for (int i = 0; i <= AUMIDIMonitor::MAXEVENTS; ++i) monitor->addMonitoring(*midi({0x90, 60, 100}, i));
  EXPECT_EQ(monitor->getSize(), 0);  // the automatic clear ran, and it is a clear, not a reset
  EXPECT_EQ(monitor->resets, 1);
  monitor->reset();
  EXPECT_EQ(monitor->resets, 2);
}

TEST(AUMIDIMonitor, AddingPastTheLimitEmptiesEverything) {
  platform::ScopedConsoleCapture console;
  auto monitor = AUMIDIMonitor::make();
  monitor->addMonitoring(*midi({0xB3, 0x40, 127}));  // pedal down on channel 3
  monitor->addMonitoring(*midi({0x91, 60, 100}));
  // Two adds plus 510 clock messages fill the list to exactly MAXEVENTS, 512, without clearing it.
  for (int i = 2; i < AUMIDIMonitor::MAXEVENTS; ++i) monitor->addMonitoring(*midi({0xF8}, i));
  EXPECT_EQ(monitor->getSize(), 512);
  EXPECT_EQ(monitor->getRunningNotesCount(), 1);

  // The 513th add empties the list, the running notes and channel 3's pedal, which pedalDown then
  // finds up.
  monitor->addMonitoring(*midi({0x92, 61, 100}, 999));
  EXPECT_EQ(monitor->getSize(), 0);
  EXPECT_EQ(monitor->getRunningNotesCount(), 0);  // the note of the 513th event is gone too
  EXPECT_FALSE(pedalDown(*monitor, 3));

  // Draining the main queue shows that the overflow prints nothing, now or later.
  testsupport::drainMainQueue();
  EXPECT_TRUE(console.lines().empty());
}

TEST(AUMIDIMonitor, WithoutAutoClearTheListGrowsAndRunningNotesStayBounded) {
  auto monitor = AUMIDIMonitor::make();
  monitor->autoClear = false;
  // Keys cycle through 0-127 on channel 0 and no note-off is sent, so every note-on stays running
  // until the cap.
  for (int i = 0; i < 1000; ++i) monitor->addMonitoring(*midi({0x90, static_cast<uint8_t>(i % 128), 100}, i));
  EXPECT_EQ(monitor->getSize(), 1000);

  // 1000 note-ons without offs: the running notes keep the newest 512.
  const auto running = monitor->getRunningNotes();
  ASSERT_EQ(running.size(), 512u);
  // Of 1000 note-ons, the newest 512 remain: times 488 to 999.
  EXPECT_EQ(running.front()->event().eventSampleTime, 488);
  EXPECT_EQ(running.back()->event().eventSampleTime, 999);

  // Under a held pedal every note message is kept; the bound holds there as well.
  monitor->reset();
  monitor->trackEvents(midi({0xB0, 0x40, 64}));
  // With controller 64 held, each of the 600 note-offs is kept; the cap drops the oldest 88, so
  // the first one kept has time 88.
  for (int i = 0; i < 600; ++i) monitor->trackEvents(midi({0x80, 60, 0}, i));
  EXPECT_EQ(monitor->getRunningNotesCount(), 512);
  EXPECT_EQ(monitor->getRunningNotes().front()->event().eventSampleTime, 88);
}

TEST(AUMIDIMonitor, PopIsFirstInFirstOut) {
  auto monitor = AUMIDIMonitor::make();
  // Pop follows insertion order (30, 10, 20), not sample time; an empty list pops nullptr.
  for (int64_t t : {30, 10, 20}) monitor->addMonitoring(*midi({0xF8}, t));
  for (int64_t t : {30, 10, 20}) {
    Record r = monitor->popMonitoring();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->event().eventSampleTime, t);
  }
  EXPECT_EQ(monitor->popMonitoring(), nullptr);
  EXPECT_EQ(monitor->getSize(), 0);
}

TEST(AUMIDIMonitor, SortIsStableBySampleTime) {
  auto monitor = AUMIDIMonitor::make();
  monitor->sort();  // empty: nothing happens
  const struct {
    int64_t time;
    uint8_t tag;
  } added[] = {{300, 1}, {100, 2}, {200, 3}, {100, 4}, {-5, 5}};
  // Ties at 100 keep their order, tag 2 before tag 4, and the negative time sorts first; sorting
  // reorders the list that pop reads from.
  for (const auto& a : added) monitor->addMonitoring(*midi({0xF8, a.tag}, a.time));
  monitor->sort();
  const std::vector<Bytes> expected = {{0xF8, 5}, {0xF8, 2}, {0xF8, 4}, {0xF8, 3}, {0xF8, 1}};
  EXPECT_EQ(bytesOf(monitor->getEvents()), expected);
  EXPECT_EQ(monitor->popMonitoring()->event().eventSampleTime, -5);
}

TEST(AUMIDIMonitor, StoresANewRecordAndTracksThatCopy) {
  // A system-exclusive type with a note-on status: the status byte decides, not the type.
  Record original = midi({0x90, 0x3C, 0x64, 0x11}, 1480, platform::AURenderEventMIDISysEx);
  original->id = 7;
  original->beats = 2.5;
  original->duration = 1.0;
  original->meta = 0x51;

  auto monitor = AUMIDIMonitor::make();
  monitor->addMonitoring(*original);
  const auto events = monitor->getEvents();
  ASSERT_EQ(events.size(), 1u);
  const Record& copy = events.front();
  // The stored record is new and owns its own bytes, yet it keeps the header's time, type and
  // length.
  EXPECT_NE(copy, original);
  EXPECT_NE(copy->mem, original->mem);
  const platform::AUMIDIEvent h = copy->event();
  EXPECT_EQ(h.eventSampleTime, 1480);
  EXPECT_EQ(h.eventType, platform::AURenderEventMIDISysEx);
  EXPECT_EQ(h.length, 4);
  EXPECT_EQ(copy->array(), (Bytes{0x90, 0x3C, 0x64, 0x11}));
  EXPECT_EQ(copy->id, 0);
  EXPECT_EQ(copy->beats, 0.0);
  EXPECT_EQ(copy->duration, 0.0);
  EXPECT_EQ(copy->meta, 0x7F);

  const auto running = monitor->getRunningNotes();
  ASSERT_EQ(running.size(), 1u);
  // The running note is the stored copy, not the record that was passed in.
  EXPECT_EQ(running.front(), copy);
}

TEST(AUMIDIMonitor, NoteTracking) {
  const Bytes on60ch1 = {0x91, 60, 100};
  const Bytes pedalDown3 = {0xB3, 0x40, 1};
  const Bytes pedalUp3 = {0xB3, 0x40, 0};
  // Note-offs match key and channel and remove the oldest matching note-on. A held pedal on a
  // channel keeps that channel's on and off messages, and pedal up, or any controller 64 of value
  // 0, drops every running note of that channel, including those held before the pedal went down.
  // Key pressure counts as a note-on, and at 0 as a note-off.
  const struct Case {
    const char* name;
    std::vector<Bytes> input;
    std::vector<Bytes> running;
  } cases[] = {
      {"note-on", {on60ch1}, {on60ch1}},
      {"note-off removes it", {on60ch1, {0x81, 60, 64}}, {}},
      {"velocity-0 note-on removes it", {on60ch1, {0x91, 60, 0}}, {}},
      {"one off removes only the older of two", {{0x90, 60, 100}, {0x90, 60, 90}, {0x80, 60, 0}}, {{0x90, 60, 90}}},
      {"off of another key leaves it", {on60ch1, {0x81, 61, 0}}, {on60ch1}},
      {"off on another channel leaves it", {on60ch1, {0x82, 60, 0}}, {on60ch1}},
      {"pedal keeps on and off", {on60ch1, pedalDown3, {0x93, 62, 100}, {0x83, 62, 0}},
       {on60ch1, {0x93, 62, 100}, {0x83, 62, 0}}},
      {"pedal up drops only its channel", {on60ch1, pedalDown3, {0x93, 62, 100}, {0x83, 62, 0}, pedalUp3}, {on60ch1}},
      {"pedal up drops notes held before it went down", {{0x93, 64, 100}, pedalDown3, {0x93, 62, 100}, pedalUp3}, {}},
      {"pedal on channel 3 leaves channel 4 alone", {pedalDown3, {0x94, 62, 100}, {0x84, 62, 0}}, {}},
      {"key pressure is a note", {{0xA0, 60, 10}}, {{0xA0, 60, 10}}},
      {"key pressure 0 ends it", {{0xA0, 60, 10}, {0xA0, 60, 0}}, {}},
      {"key pressure 0 ends a note-on", {{0x90, 60, 100}, {0xA0, 60, 0}}, {}},
      {"other messages change nothing",
       {on60ch1, {0xB1, 7, 0}, {0xC1, 5}, {0xD1, 0}, {0xE1, 0, 0}, {0xF0, 60, 0}, {0xF8}, {0xB1, 0x40 + 1, 0}},
       {on60ch1}},
      {"controller 64 of value 0 with no pedal down still clears the channel", {on60ch1, {0xB1, 0x40, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto monitor = AUMIDIMonitor::make();
    // Each case starts from a fresh monitor fed through addMonitoring.
    for (const auto& b : c.input) monitor->addMonitoring(*midi(b));
    EXPECT_EQ(bytesOf(monitor->getRunningNotes()), c.running);
    EXPECT_EQ(monitor->getRunningNotesCount(), static_cast<int64_t>(c.running.size()));
  }
}

TEST(AUMIDIMonitor, DirectTrackingKeepsTheRecordItself) {
  auto monitor = AUMIDIMonitor::make();
  Record note = midi({0x95, 70, 100});
  // trackEvents keeps the given pointer itself, ignores nullptr and leaves the list empty.
  monitor->trackEvents(note);
  monitor->trackEvents(nullptr);
  EXPECT_EQ(monitor->getSize(), 0);
  ASSERT_EQ(monitor->getRunningNotesCount(), 1);
  EXPECT_EQ(monitor->getRunningNotes().front(), note);
  monitor->trackEvents(midi({0x85, 70, 0}));
  EXPECT_EQ(monitor->getRunningNotesCount(), 0);
}

TEST(AUMIDIMonitor, StatusTests) {
  const struct {
    Bytes bytes;
    bool note, on, off, controller;
  } cases[] = {
      {{0x7F, 60, 100}, false, false, false, false},  {{0x80, 60, 0}, true, false, true, false},
      {{0x8F, 60, 100}, true, false, true, false},    {{0x90, 60, 1}, true, true, false, false},
      {{0x9F, 60, 0}, true, false, true, false},      {{0xA0, 60, 10}, true, true, false, false},
      {{0xAF, 60, 0}, true, false, true, false},      {{0xB0, 0x40, 0}, false, false, false, true},
      {{0xBF, 7, 100}, false, false, false, true},    {{0xC0, 5, 0}, false, false, false, false},
      {{0xF0, 0x40, 0}, false, false, false, false},
  };
  // By status nibble: 0x8n is always off; 0x9n and 0xAn are on with a non-zero third byte and off
  // with 0; 0xBn is a controller; 0x7F, 0xCn and 0xF0 are none of these. The SysEx type shows that
  // the type is ignored.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Record r = midi(c.bytes, 0, platform::AURenderEventMIDISysEx);
    const platform::AUMIDIEvent e = r->event();
    EXPECT_EQ(AUMIDIMonitor::isNote(e), c.note);
    EXPECT_EQ(AUMIDIMonitor::isNoteOn(e), c.on);
    EXPECT_EQ(AUMIDIMonitor::isNoteOff(e), c.off);
    EXPECT_EQ(AUMIDIMonitor::isController(e), c.controller);
    // The two-argument form also requires the controller number, here 0x40.
    EXPECT_EQ(AUMIDIMonitor::isController(e, 0x40), c.controller && c.bytes[1] == 0x40);
    // The record overloads must agree with the header ones.
    EXPECT_EQ(AUMIDIMonitor::isNote(*r), c.note);
    EXPECT_EQ(AUMIDIMonitor::isNoteOn(*r), c.on);
    EXPECT_EQ(AUMIDIMonitor::isNoteOff(*r), c.off);
    EXPECT_EQ(AUMIDIMonitor::isController(*r), c.controller);
    EXPECT_EQ(AUMIDIMonitor::isController(*r, 0x40), c.controller && c.bytes[1] == 0x40);
  }
}

// One thread feeds the monitor as a render thread would (adding, and tracking its own records
// directly); the other reads, sorts, pops and clears. Run under the sanitizers, this shows
// that every list access is serialised.
TEST(AUMIDIMonitor, FeedingAndReadingOnTwoThreads) {
  auto monitor = AUMIDIMonitor::make();
  // All five feed records are 3 bytes long, so any listed record of another length would have been
  // read mid-write.
  const std::vector<Record> feed = {midi({0x90, 60, 100}), midi({0xB0, 0x40, 127}), midi({0x80, 60, 0}),
                                    midi({0xA0, 61, 10}), midi({0xB0, 0x40, 0})};
  constexpr int rounds = 4000;
  std::atomic<bool> done{false};

  std::thread producer([&] {
    for (int i = 0; i < rounds; ++i) {
      const Record& r = feed[static_cast<std::size_t>(i) % feed.size()];
      monitor->addMonitoring(*r);
      monitor->trackEvents(r);
    }
    done = true;
  });

  int64_t largest = 0;
  int64_t mostRunning = 0;
  int reads = 0;
  bool wholeRecords = true;
  // The reader keeps going until the writer has finished and at least 100 reads are done, mixing
  // every mutating call at different rates.
  while (!done || reads < 100) {
    largest = std::max(largest, monitor->getSize());
    for (const auto& r : monitor->getEvents()) wholeRecords = wholeRecords && r->length() == 3;
    mostRunning = std::max<int64_t>(mostRunning, static_cast<int64_t>(monitor->getRunningNotes().size()));
    mostRunning = std::max(mostRunning, monitor->getRunningNotesCount());
    monitor->sort();
    if (reads % 3 == 0) (void)monitor->popMonitoring();
    if (reads % 50 == 0) monitor->clearMonitoring();
    if (reads % 97 == 0) monitor->reset();
    ++reads;
  }
  producer.join();
  EXPECT_TRUE(wholeRecords);
  // Between an add and its automatic clear a reader may see one record over the limit.
  EXPECT_LE(largest, AUMIDIMonitor::MAXEVENTS + 1);
  // The running notes never pass the cap, unlike the list.
  EXPECT_LE(mostRunning, AUMIDIMonitor::MAXEVENTS);
}
