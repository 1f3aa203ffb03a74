/*
 * Tests four stages that work on linked lists of platform render events. ChannelFilter keeps an
 * ordered list of passing channels, 0 to 15. The sorter keeps channel messages of passing
 * channels, shifts their times and returns its own sorted copies. The splitter builds one list per
 * channel in input order and gives system messages to every instance. The mixer merges two inputs
 * by shifted time, maps note-on velocities, filters notes and moves system messages into
 * specialEvents. Inputs are built with InputList and read back with walk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "MIDISequences/render/AUMIDIEventListMixer.hpp"
#include "MIDISequences/render/AUMIDIEventListSorter.hpp"
#include "MIDISequences/render/AUMIDIEventListSplitter.hpp"
#include "MIDISequences/render/ChannelFilter.hpp"
#include "support/TestSupport.hpp"

using platform::AURenderEvent;
using platform::AUMIDIEvent;

namespace {

using Bytes = std::vector<uint8_t>;

// One input record; by default a plain MIDI event on cable 0.
struct In {
  int64_t time;
  Bytes bytes;
  uint8_t type = platform::AURenderEventMIDI;
  uint8_t cable = 0;
};

/// An input list owned by the test: records made by the platform allocator (so long payloads
/// run on past the record), linked in the given order.
class InputList {
 public:
  InputList(std::initializer_list<In> events) {
    AURenderEvent* previous = nullptr;
    for (const In& in : events) {
      AURenderEvent* node = platform::makeMIDIRenderEvent(in.time, in.bytes, in.cable);
      node->MIDI.eventType = in.type;
      // A reserved byte of 7 shows whether a stage keeps the input's header bytes or clears them.
      node->MIDI.reserved = 7;
      if (previous) {
        previous->head.next = node;
      } else {
        head_ = node;
      }
      previous = node;
      nodes_.push_back(node);
    }
  }
  // Frees by following next from head_, so a test that links a stack event after the last node
  // must unlink it before the list is destroyed.
  ~InputList() { platform::freeRenderEventList(head_); }
  InputList(const InputList&) = delete;
  InputList& operator=(const InputList&) = delete;
  const AURenderEvent* head() const { return head_; }
  const AURenderEvent* at(std::size_t i) const { return nodes_[i]; }

 private:
  AURenderEvent* head_ = nullptr;
  std::vector<AURenderEvent*> nodes_;
};

struct Out {
  int64_t time;
  Bytes bytes;  // the first min(length, 3) data bytes
  bool operator==(const Out&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Out& out) {
  os << "{" << out.time << ":";
  for (uint8_t b : out.bytes) os << " " << std::hex << int(b) << std::dec;
  return os << "}";
}

std::vector<Out> walk(const AURenderEvent* head) {
  std::vector<Out> out;
  for (const AURenderEvent* e = head; e != nullptr; e = e->head.next) {
    // Reads at the MIDI view's data offset whatever the event type, taking at most three bytes.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(e) + offsetof(AUMIDIEvent, data);
    out.push_back({e->MIDI.eventSampleTime, Bytes(data, data + std::min<int>(e->MIDI.length, 3))});
  }
  return out;
}

// Its bytes at the MIDI data offset read as a note-on, so only a stage that checks the event type
// drops it; every test expects it to be dropped.
AURenderEvent parameterEvent(int64_t time) {
  AURenderEvent event;
  std::memset(static_cast<void*>(&event), 0, sizeof event);
  event.parameter.eventType = platform::AURenderEventParameter;
  event.parameter.eventSampleTime = time;
  event.parameter.parameterAddress = 0x90;  // overlaps the MIDI view's data bytes
  std::memcpy(reinterpret_cast<uint8_t*>(&event) + 21, "\x90\x3C\x64", 3);
  return event;
}

}  // namespace

// --- channel filter ---

TEST(ChannelFilter, NewFilterPassesExactlyChannels0To15) {
  ChannelFilter filter;
  EXPECT_EQ(filter.channels(), Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  // filters() is true for a blocked channel; every value above 15 is blocked even in a new filter.
  for (int channel = 0; channel <= 255; ++channel) {
    EXPECT_EQ(filter.filters(static_cast<uint8_t>(channel)), channel > 15) << channel;
  }
}

TEST(ChannelFilter, SoloMuteUnmute) {
  ChannelFilter filter;
  filter.solo(3);
  EXPECT_EQ(filter.channels(), Bytes({3}));
  EXPECT_FALSE(filter.filters(3));
  EXPECT_TRUE(filter.filters(4));
  // With 3 soloed, soloing 16, muting an already blocked 7 and muting 200 all leave the list
  // unchanged.
  filter.solo(16);
  filter.mute(7);
  filter.mute(200);
  EXPECT_EQ(filter.channels(), Bytes({3}));

  filter.reset();
  filter.mute(5);
  EXPECT_EQ(filter.channels(), Bytes({0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  // unmute appends, so 5 ends up after 15; a repeated unmute and unmute(16) change nothing.
  filter.unmute(5);
  filter.unmute(5);
  filter.unmute(16);
  EXPECT_EQ(filter.channels(), Bytes({0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 5}));

  filter.muteAll();
  EXPECT_TRUE(filter.channels().empty());
  filter.unmute(2);
  EXPECT_EQ(filter.channels(), Bytes({2}));
  filter.unmuteAll();
  EXPECT_EQ(filter.channels().size(), 16u);
  EXPECT_EQ(filter.channels().front(), 0);
  EXPECT_EQ(filter.channels().back(), 15);
}

// --- sorter ---

TEST(AUMIDIEventListSorter, FiltersShiftsAndSortsIntoItsOwnList) {
  InputList input({{100, {0x90, 60, 100}}, {50, {0x91, 62, 90}}, {75, {0xB2, 7, 100}}});
  AUMIDIEventListSorter sorter;
  // A shift of 10 before sorting: 50 becomes 60, 75 becomes 85, 100 becomes 110.
  AURenderEvent* head = sorter.sortEvents(input.head(), 10);
  EXPECT_EQ(walk(head), (std::vector<Out>{{60, {0x91, 62, 90}}, {85, {0xB2, 7, 100}}, {110, {0x90, 60, 100}}}));
  EXPECT_EQ(sorter.lastResult(), head);
  // The input keeps its times and links because the sorter works on copies.
  EXPECT_EQ(walk(input.head()), (std::vector<Out>{{100, {0x90, 60, 100}}, {50, {0x91, 62, 90}}, {75, {0xB2, 7, 100}}}));
  EXPECT_EQ(input.at(0)->head.next, input.at(1));

  ASSERT_EQ(sorter.tempListSort().size(), 3u);
  EXPECT_EQ(sorter.tempListSort()[0].MIDI.eventSampleTime, 60);
  EXPECT_EQ(sorter.tempListSort()[2].MIDI.eventSampleTime, 110);
  for (const auto& copy : sorter.tempListSort()) EXPECT_EQ(copy.head.next, nullptr);
  // Nodes keep the input's type, reserved byte, length and cable.
  EXPECT_EQ(head->MIDI.reserved, 7);
  EXPECT_EQ(head->MIDI.length, 3);
}

TEST(AUMIDIEventListSorter, KeepsOnlyChannelMessagesOfPassingChannels) {
  AURenderEvent parameter = parameterEvent(5);
  // Only records whose first byte is a channel status survive: the SysEx-typed 0x90 is kept, while
  // 0xF0, 0xF8, the data byte 0x40 and the linked parameter event are dropped.
  InputList input({{10, {0x90, 1, 1}, platform::AURenderEventMIDISysEx},  // kept: channel status
                   {10, {0xF0, 1, 0xF7}, platform::AURenderEventMIDISysEx},
                   {10, {0xF8}},
                   {10, {0x40, 1, 1}},
                   {10, {0x91, 2, 2}},
                   {-20, {0x81, 2, 0}}});
  const_cast<AURenderEvent*>(input.at(5))->head.next = &parameter;

  AUMIDIEventListSorter sorter;
  // A shift of -5 turns -20 into -25, so times may go negative; the two records at 5 keep their
  // input order.
  EXPECT_EQ(walk(sorter.sortEvents(input.head(), -5)),
            (std::vector<Out>{{-25, {0x81, 2, 0}}, {5, {0x90, 1, 1}}, {5, {0x91, 2, 2}}}));

  sorter.solo(1);
  // With no shift argument the times stay as given.
  EXPECT_EQ(walk(sorter.sortEvents(input.head())), (std::vector<Out>{{-20, {0x81, 2, 0}}, {10, {0x91, 2, 2}}}));

  const auto before = sorter.tempListSort().size();
  // With every channel muted the result and lastResult are null, and the earlier copies stay in
  // tempListSort.
  sorter.muteAll();
  EXPECT_EQ(sorter.sortEvents(input.head()), nullptr);
  EXPECT_EQ(sorter.lastResult(), nullptr);
  EXPECT_EQ(sorter.tempListSort().size(), before);
  EXPECT_EQ(sorter.sortEvents(nullptr), nullptr);
  // Unlinks the stack event before the InputList destructor walks the list.
  const_cast<AURenderEvent*>(input.at(5))->head.next = nullptr;
}

TEST(AUMIDIEventListSorter, LongRecordsKeepTheirWholePayload) {
  const Bytes sysex = {0x92, 1, 2, 3, 4, 5, 6, 7};
  InputList input({{0, sysex, platform::AURenderEventMIDISysEx}});
  AUMIDIEventListSorter sorter;
  // A channel record longer than three bytes keeps its whole eight-byte payload from offset 21.
  AURenderEvent* head = sorter.sortEvents(input.head());
  ASSERT_NE(head, nullptr);
  ASSERT_EQ(head->MIDI.length, sysex.size());
  const uint8_t* data = reinterpret_cast<const uint8_t*>(head) + 21;
  EXPECT_EQ(Bytes(data, data + sysex.size()), sysex);
}

// --- splitter ---

TEST(AUMIDIEventListSplitter, OneListPerChannelInInputOrder) {
  InputList input({{200, {0x93, 60, 100}}, {100, {0x95, 61, 100}}, {50, {0x83, 60, 0}}});
  AUMIDIEventListSplitter splitter;

  // Channel 3 gets its records in input order, 200 before 50, unsorted and with the reserved byte
  // cleared.
  AURenderEvent* three = splitter.splitRealtimeEventListHead(input.head(), 3);
  EXPECT_EQ(walk(three), (std::vector<Out>{{200, {0x93, 60, 100}}, {50, {0x83, 60, 0}}}));
  EXPECT_EQ(splitter.channelHead(3), three);
  for (const AURenderEvent* e = three; e; e = e->head.next) EXPECT_EQ(e->MIDI.reserved, 0);
  EXPECT_EQ(splitter.tempListME().size(), 2u);
  EXPECT_EQ(splitter.tempListRE().size(), 2u);

  EXPECT_EQ(walk(splitter.splitRealtimeEventListHead(input.head(), 5)), (std::vector<Out>{{100, {0x95, 61, 100}}}));
  // This input has no channel-4 message and no system message, so channel 4 and instance -1 get
  // null.
  EXPECT_EQ(splitter.splitRealtimeEventListHead(input.head(), 4), nullptr);
  EXPECT_EQ(splitter.channelHead(4), nullptr);
  EXPECT_EQ(splitter.splitRealtimeEventListHead(input.head(), -1), nullptr);

  // A second split for 3 replaces (and frees) the first list.
  AURenderEvent* again = splitter.splitRealtimeEventListHead(input.head(), 3);
  EXPECT_EQ(splitter.channelHead(3), again);

  // Freeing clears the channel's head; a repeated free and the out-of-range -1 and 16 are ignored.
  splitter.deallocateRealtimeEventListHead(3);
  EXPECT_EQ(splitter.channelHead(3), nullptr);
  splitter.deallocateRealtimeEventListHead(3);
  splitter.deallocateRealtimeEventListHead(-1);
  splitter.deallocateRealtimeEventListHead(16);
  EXPECT_NE(splitter.channelHead(5), nullptr);  // freed when the splitter ends
}

TEST(AUMIDIEventListSplitter, SystemMessagesReachEveryInstance) {
  const Bytes sysex = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  InputList input({{10, sysex, platform::AURenderEventMIDISysEx},
                   {20, {0x93, 60, 100}},
                   {30, {0xF8}},
                   {40, {0x20, 1, 1}}});
  AURenderEvent parameter = parameterEvent(50);
  const_cast<AURenderEvent*>(input.at(3))->head.next = &parameter;

  AUMIDIEventListSplitter splitter;
  // Every instance from -1 to 15 gets the SysEx and the 0xF8 records, and only instance 3 also
  // gets the channel-3 note.
  for (int64_t instance = -1; instance < 16; ++instance) {
    std::vector<Out> expected = {{10, {0xF0, 0x7E, 0x7F}}};
    if (instance == 3) expected.push_back({20, {0x93, 60, 100}});
    expected.push_back({30, {0xF8}});
    AURenderEvent* head = splitter.splitRealtimeEventListHead(input.head(), instance);
    EXPECT_EQ(walk(head), expected) << instance;
    ASSERT_NE(head, nullptr);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(head) + 21;
    // The SysEx record keeps its whole six-byte payload.
    EXPECT_EQ(Bytes(data, data + head->MIDI.length), sysex) << instance;
  }

  // A muted channel loses its channel messages but still receives system messages.
  splitter.mute(3);
  EXPECT_EQ(walk(splitter.splitRealtimeEventListHead(input.head(), 3)),
            (std::vector<Out>{{10, {0xF0, 0x7E, 0x7F}}, {30, {0xF8}}}));

  // Instances 16 and -2 lie outside -1 to 15, yield null and add nothing to tempListME.
  const auto meBefore = splitter.tempListME().size();
  EXPECT_EQ(splitter.splitRealtimeEventListHead(input.head(), 16), nullptr);
  EXPECT_EQ(splitter.splitRealtimeEventListHead(input.head(), -2), nullptr);
  EXPECT_EQ(splitter.tempListME().size(), meBefore);
  const_cast<AURenderEvent*>(input.at(3))->head.next = nullptr;
}

// --- mixer ---

TEST(AUMIDIEventListMixer, MergesBothInputsByShiftedTime) {
  AUMIDIEventListMixer mixer;
  EXPECT_EQ(mixer.mixEvents(nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(mixer.lastResult(), nullptr);
  EXPECT_TRUE(mixer.specialEvents.empty());

  InputList one({{100, {0x90, 0x3C, 0x64}, platform::AURenderEventMIDI, 5}, {70, {0xB0, 7, 1}}});
  InputList two({{90, {0x91, 0x3E, 0x50}}, {90, {0xB1, 7, 2}}});
  // The first input is shifted by 20 and the second by 0, so 100 becomes 120 and 70 becomes 90; at
  // 90 the first input's controller precedes the second input's two records.
  AURenderEvent* head = mixer.mixEvents(one.head(), two.head(), 20, 0);
  EXPECT_EQ(walk(head), (std::vector<Out>{{90, {0xB0, 7, 1}},
                                          {90, {0x91, 0x3E, 0x50}},
                                          {90, {0xB1, 7, 2}},
                                          {120, {0x90, 0x3C, 0x64}}}));
  EXPECT_EQ(mixer.lastResult(), head);
  // Cable and reserved are cleared, even on the first input's cable-5 record.
  for (const AURenderEvent* e = head; e; e = e->head.next) {
    EXPECT_EQ(e->MIDI.cable, 0);
    EXPECT_EQ(e->MIDI.reserved, 0);
  }
  EXPECT_EQ(mixer.tempListSort().size(), 4u);
  EXPECT_EQ(walk(one.head())[0].time, 100);  // inputs untouched

  // The next mix frees this result; an empty mix keeps the copies of the last result.
  EXPECT_EQ(mixer.mixEvents(nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(mixer.lastResult(), nullptr);
  EXPECT_EQ(mixer.tempListSort().size(), 4u);
  mixer.mixEvents(one.head(), nullptr, 0, 0);  // held until the mixer ends
}

TEST(AUMIDIEventListMixer, VelocityTable) {
  platform::ScopedConsoleCapture console;
  AUMIDIEventListMixer mixer;
  EXPECT_EQ(mixer.velocities[0], 1);
  EXPECT_EQ(mixer.velocities[127], 127);
  mixer.velocities[64] = 100;
  mixer.velocities[100] = 0;
  InputList one({{0, {0x90, 0x3C, 0x40}}, {1, {0x80, 0x3C, 0x40}}, {2, {0x90, 0x3C, 0x00}}, {3, {0x90, 0x3D, 100}}});
  InputList two({{4, {0x90, 0x3E, 100}}, {5, {0x90, 0x3F, 200}}});
  // Only note-on velocities go through the table, so 64 becomes 100 and 100 becomes 0 on both
  // inputs. The note-off, the velocity-0 note-on and velocity 200, beyond the table, pass
  // unchanged.
  EXPECT_EQ(walk(mixer.mixEvents(one.head(), two.head(), 0, 0)), (std::vector<Out>{{0, {0x90, 0x3C, 100}},
                                                                                    {1, {0x80, 0x3C, 0x40}},
                                                                                    {2, {0x90, 0x3C, 0}},
                                                                                    {3, {0x90, 0x3D, 0}},
                                                                                    {4, {0x90, 0x3E, 0}},
                                                                                    {5, {0x90, 0x3F, 200}}}));
  testsupport::drainMainQueue();
  // Two velocities mapped to zero still give one warning line.
  EXPECT_EQ(console.lines(),
            std::vector<std::string>{"AUMIDIEvents::mixEvents() : WARNING: An ON velocity was mapped to zero!"});
}

TEST(AUMIDIEventListMixer, BlockedChannelLetsOnlyResetsThroughOnInputOne) {
  AUMIDIEventListMixer mixer;
  mixer.mute(3);
  // With channel 3 muted, only controllers 0x7B (all notes off), 0x78 (all sound off) and 0x79
  // (reset all controllers) of the first input pass. Controller 7, the note and every record of
  // the second input are dropped.
  const std::initializer_list<In> events = {
      {0, {0xB3, 0x7B, 0}}, {1, {0xB3, 0x78, 0}}, {2, {0xB3, 0x79, 0}}, {3, {0xB3, 0x07, 0x64}}, {4, {0x93, 0x3C, 0x64}}};
  InputList one(events);
  InputList two(events);
  EXPECT_EQ(walk(mixer.mixEvents(one.head(), two.head(), 0, 100)),
            (std::vector<Out>{{0, {0xB3, 0x7B, 0}}, {1, {0xB3, 0x78, 0}}, {2, {0xB3, 0x79, 0}}}));
}

TEST(AUMIDIEventListMixer, NoteTable) {
  struct Case {
    int64_t channels, index;
    std::size_t count;
    int first, last;
  } cases[] = {{3, 0, 43, 0, 126}, {4, 2, 32, 2, 126}, {1, 120, 8, 120, 127}, {-2, 1, 64, 1, 127}};
  AUMIDIEventListMixer mixer;
  for (const auto& c : cases) {
    mixer.makeNoteFilter(c.channels, c.index);
    ASSERT_EQ(mixer.notes.size(), c.count) << c.channels << "," << c.index;
    EXPECT_EQ(mixer.notes.front(), c.first);
    EXPECT_EQ(mixer.notes.back(), c.last);
  }
  mixer.makeNoteFilter(0, 5);
  EXPECT_TRUE(mixer.notes.empty());
  mixer.makeNoteFilter(3, -4);  // -4, -1, 2, 5, ...: only note numbers 0 to 127
  EXPECT_EQ(mixer.notes.front(), 2);
  EXPECT_EQ(mixer.notes.size(), 41u);
  mixer.makeNoteFilter(1, INT64_MAX);
  EXPECT_TRUE(mixer.notes.empty());

  InputList input({{0, {0x91, 61, 100}}, {1, {0x81, 61, 0}}, {2, {0x91, 60, 100}}, {3, {0x81, 60, 0}}, {4, {0xB1, 60, 1}}});
  // Steps of 2 from 1 give odd keys, so with filtering on the key-60 notes are dropped while the
  // controller stays; with filtering off all five pass.
  mixer.makeNoteFilter(2, 1);
  EXPECT_EQ(walk(mixer.mixEvents(input.head(), nullptr, 0, 0, true)),
            (std::vector<Out>{{0, {0x91, 61, 100}}, {1, {0x81, 61, 0}}, {4, {0xB1, 60, 1}}}));
  EXPECT_EQ(walk(mixer.mixEvents(input.head(), nullptr, 0, 0, false)).size(), 5u);
  // Index 128 leaves the table empty, so every note message is dropped.
  mixer.makeNoteFilter(1, 128);
  EXPECT_EQ(walk(mixer.mixEvents(input.head(), nullptr, 0, 0, true)), (std::vector<Out>{{4, {0xB1, 60, 1}}}));

  mixer.reset();
  EXPECT_EQ(mixer.notes.size(), 128u);
}

TEST(AUMIDIEventListMixer, SystemMessagesBecomeSpecialEvents) {
  AUMIDIEventListMixer mixer;
  AURenderEvent parameter = parameterEvent(0);
  InputList one({{10, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, platform::AURenderEventMIDISysEx}, {11, {0x10, 1, 1}}});
  InputList two({{20, {0xF8}}});
  const_cast<AURenderEvent*>(one.at(1))->head.next = &parameter;
  // The system messages leave the list and go to specialEvents at their unshifted times, 10 and
  // 20. The data-byte record and the parameter event are dropped, so the result is null.
  EXPECT_EQ(mixer.mixEvents(one.head(), two.head(), 1000, 1000), nullptr);
  ASSERT_EQ(mixer.specialEvents.size(), 2u);
  // Only the record's own three bytes are read; the length is cut to them.
  EXPECT_EQ(mixer.specialEvents[0]->array(), Bytes({0xF0, 0x7E, 0x7F}));
  EXPECT_EQ(mixer.specialEvents[0]->event().eventSampleTime, 10);
  EXPECT_EQ(mixer.specialEvents[0]->event().eventType, 9);
  EXPECT_EQ(mixer.specialEvents[1]->array(), Bytes({0xF8}));
  EXPECT_EQ(mixer.specialEvents[1]->event().eventSampleTime, 20);
  mixer.mixEvents(nullptr, two.head(), 0, 0);
  // specialEvents grows across mixes instead of being cleared.
  EXPECT_EQ(mixer.specialEvents.size(), 3u);
  const_cast<AURenderEvent*>(one.at(1))->head.next = nullptr;
}

TEST(AUMIDIEventListMixer, LongChannelRecordsAreCutToTheirViewAndTimesSaturate) {
  AUMIDIEventListMixer mixer;
  InputList input({{INT64_MAX - 1, {0x92, 1, 2, 3, 4, 5}, platform::AURenderEventMIDISysEx}});
  AURenderEvent* head = mixer.mixEvents(input.head(), nullptr, 10, 0);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->MIDI.length, 3);
  // Adding 10 to INT64_MAX - 1 saturates at INT64_MAX; the record is cut to its three inline bytes
  // and keeps its type.
  EXPECT_EQ(head->MIDI.eventSampleTime, INT64_MAX);
  EXPECT_EQ(head->MIDI.eventType, 9);
}
