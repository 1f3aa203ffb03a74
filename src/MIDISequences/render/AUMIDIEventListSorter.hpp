#pragma once
// Turns the render-event list of one render cycle into a new list of the MIDI channel
// messages on passing channels, each moved by an offset, in ascending order of sample time.
// The sorter owns the list it returns: it stays valid until the next sort, the next
// `deallocateRealtimeEventListHead()` or the sorter's end.
#include <cstdint>
#include <memory>
#include <vector>

#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "MIDISequences/render/ChannelFilter.hpp"
#include "MIDISequences/render/RenderEventChain.hpp"

class AUMIDIEventListSorter : public ChannelFilter {
 public:
  AUMIDIEventListSorter() = default;
  AUMIDIEventListSorter(const AUMIDIEventListSorter&) = delete;
  AUMIDIEventListSorter& operator=(const AUMIDIEventListSorter&) = delete;

  /// Records kept with the sorter for its owner; the sorter neither reads nor changes them.
  std::vector<std::shared_ptr<AUMIDIEventEx>> specialEvents;

  /// Copies of the records of the last list built, in list order, each with a null `next`.
  const std::vector<platform::AURenderEvent>& tempListSort() const { return tempListSort_; }

  /// Frees the previous list, then walks the list from `event` (null: empty) through `next`
  /// and keeps each MIDI or system-exclusive record (type 8 or 9) whose first byte is a
  /// channel status (0x80-0xEF) of a passing channel, `offset` added to its time. The kept
  /// events are sorted stably by time into a new list; returns its head, or null when
  /// nothing was kept. A record whose `length` exceeds three keeps its whole payload, which
  /// must run on past its MIDI view as the platform lays it out. The input is only read.
  platform::AURenderEvent* sortEvents(const platform::AURenderEvent* event, int64_t offset = 0);

  /// The head of the list the sorter holds, or null.
  platform::AURenderEvent* lastResult() const { return lastResult_.head(); }

  /// Frees the list the sorter holds.
  void deallocateRealtimeEventListHead();

 private:
  std::vector<platform::AURenderEvent> tempListSort_;
  RenderEventChain lastResult_;
};
