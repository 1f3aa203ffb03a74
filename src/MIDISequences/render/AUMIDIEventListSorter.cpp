/*
 * Filters, shifts and time-sorts one render-event list into a list owned by the sorter. Each kept
 * event remembers its source record, so a payload longer than three bytes can be copied from there
 * when the chain is built.
 */
#include "MIDISequences/render/AUMIDIEventListSorter.hpp"

#include <algorithm>

#include "Common/MIDIConstants.hpp"

using platform::AURenderEvent;
using platform::AUMIDIEvent;

namespace {

struct Kept {
  AUMIDIEvent view;
  const AURenderEvent* source;
};

}  // namespace

AURenderEvent* AUMIDIEventListSorter::sortEvents(const AURenderEvent* event, int64_t offset) {
  deallocateRealtimeEventListHead();

  std::vector<Kept> working;
  for (const AURenderEvent* record = event; record != nullptr; record = record->head.next) {
    const AUMIDIEvent& midi = record->MIDI;
    const uint8_t status = midi.data[0];
    // This excludes non-status bytes and system messages alike; only channel messages are kept.
    if (status < STATUS_NOTEOFF || status >= STATUS_SYSEX) continue;
    if (filters(status & 0x0F)) continue;
    if (midi.eventType != platform::AURenderEventMIDI && midi.eventType != platform::AURenderEventMIDISysEx) continue;
    Kept kept{midi, record};
    // Only the copy's time changes; the input record is not written.
    kept.view.eventSampleTime = shiftedSampleTime(midi.eventSampleTime, offset);
    working.push_back(kept);
  }
  if (working.empty()) return nullptr;

  std::stable_sort(working.begin(), working.end(), [](const Kept& a, const Kept& b) {
    return a.view.eventSampleTime < b.view.eventSampleTime;
  });

  tempListSort_.clear();
  for (const Kept& kept : working) {
    tempListSort_.push_back(renderEventOf(kept.view));
    // The payload is taken from the source record, while the header comes from the shifted view.
    lastResult_.append(kept.view, midiPayload(kept.source));
  }
  return lastResult_.head();
}

void AUMIDIEventListSorter::deallocateRealtimeEventListHead() { lastResult_.release(); }
