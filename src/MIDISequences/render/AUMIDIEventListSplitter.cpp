/*
 * Builds one list per channel instance from a render-event list; each instance's list is kept in
 * its own slot until it is replaced or released. The scan keeps MIDI and system-exclusive records
 * in parallel vectors, with the view and the source record side by side.
 */
#include "MIDISequences/render/AUMIDIEventListSplitter.hpp"

#include <utility>

#include "Common/MIDIConstants.hpp"

using platform::AURenderEvent;
using platform::AUMIDIEvent;

AURenderEvent* AUMIDIEventListSplitter::channelHead(int64_t instance) const {
  // Out-of-range instances give null rather than indexing past channelHeads_.
  if (instance < 0 || instance >= NUMSAMPLERS) return nullptr;
  return channelHeads_[static_cast<std::size_t>(instance)].head();
}

AURenderEvent* AUMIDIEventListSplitter::splitRealtimeEventListHead(const AURenderEvent* allEvents, int64_t instance) {
  if (!inRange(instance)) return nullptr;

  tempListME_.clear();
  tempListSources_.clear();
  for (const AURenderEvent* record = allEvents; record != nullptr; record = record->head.next) {
    const AUMIDIEvent& midi = record->MIDI;
    const uint8_t status = midi.data[0];
    if (status < STATUS_NOTEOFF) continue;
    // Messages at 0xF0 and above skip the channel test, so they go into the list of every instance
    // that is split.
    if (status < STATUS_SYSEX) {
      const uint8_t channel = status & 0x0F;
      if (filters(channel) || channel != instance) continue;
    }
    if (midi.eventType != platform::AURenderEventMIDI && midi.eventType != platform::AURenderEventMIDISysEx) continue;
    tempListME_.push_back(midi);
    tempListSources_.push_back(record);
  }
  if (tempListME_.empty()) return nullptr;

  tempListRE_.clear();
  RenderEventChain chain;
  for (std::size_t i = 0; i < tempListME_.size(); ++i) {
    AUMIDIEvent view = tempListME_[i];
    // `next` and `reserved` are cleared, so the copies in tempListRE_ carry neither a link nor the
    // input's reserved byte.
    view.next = nullptr;
    view.reserved = 0;
    tempListRE_.push_back(renderEventOf(view));
    chain.append(view, midiPayload(tempListSources_[i]));
  }
  RenderEventChain& slot =
      instance == -1 ? systemMessages_ : channelHeads_[static_cast<std::size_t>(instance)];
  // The move assignment releases the slot's previous list, so a head returned by the earlier split
  // for this instance is no longer valid.
  slot = std::move(chain);  // frees the list the slot held before
  return slot.head();
}

void AUMIDIEventListSplitter::deallocateRealtimeEventListHead(int64_t instance) {
  // Negative or too-large instances are ignored.
  if (instance < 0 || instance >= NUMSAMPLERS) return;
  channelHeads_[static_cast<std::size_t>(instance)].release();
}
