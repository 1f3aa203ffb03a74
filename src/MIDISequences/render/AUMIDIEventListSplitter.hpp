#pragma once
// Extracts from one render-event list the sub-list of one of 16 instances: instance n takes
// the channel messages of MIDI channel n on a passing channel and every system message, in
// input order and at their own times. Instance -1 takes the system messages only.
//
// The splitter owns every list it builds. The list of instance n (0-15) stays valid until
// `deallocateRealtimeEventListHead(n)`, the next split for n that takes events, or the
// splitter's end; the list of instance -1 until the next split for -1 that takes events or
// the splitter's end.
#include <array>
#include <cstdint>
#include <vector>

#include "MIDISequences/render/ChannelFilter.hpp"
#include "MIDISequences/render/RenderEventChain.hpp"

class AUMIDIEventListSplitter : public ChannelFilter {
 public:
  AUMIDIEventListSplitter() = default;
  AUMIDIEventListSplitter(const AUMIDIEventListSplitter&) = delete;
  AUMIDIEventListSplitter& operator=(const AUMIDIEventListSplitter&) = delete;

  /// The number of instances.
  int64_t numSamplers() const { return NUMSAMPLERS; }

  /// The MIDI views of the records the last split took, in input order.
  const std::vector<platform::AUMIDIEvent>& tempListME() const { return tempListME_; }
  /// Copies of the records of the last list built, in list order, each with a null `next`.
  const std::vector<platform::AURenderEvent>& tempListRE() const { return tempListRE_; }
  /// The head of the list held for instance `instance` (0-15), or null.
  platform::AURenderEvent* channelHead(int64_t instance) const;

  /// Walks the list from `allEvents` (null: empty) and builds a new list of the MIDI or
  /// system-exclusive records (type 8 or 9) that reach `instance`; a record whose `length`
  /// exceeds three keeps its whole payload (which must run on past its MIDI view). Returns its head, or null when `instance` is outside
  /// -1...15 or nothing was taken (the lists held stay as they were then). The input is only read.
  platform::AURenderEvent* splitRealtimeEventListHead(const platform::AURenderEvent* allEvents, int64_t instance);

  /// Frees the list held for `instance` (0-15); other values do nothing.
  void deallocateRealtimeEventListHead(int64_t instance);

 private:
  static constexpr int64_t NUMSAMPLERS = 16;

  bool inRange(int64_t instance) const { return instance >= -1 && instance < NUMSAMPLERS; }

  std::vector<platform::AUMIDIEvent> tempListME_;
  std::vector<const platform::AURenderEvent*> tempListSources_;
  std::vector<platform::AURenderEvent> tempListRE_;
  std::array<RenderEventChain, NUMSAMPLERS> channelHeads_;
  RenderEventChain systemMessages_;  // the list of instance -1
};
