/*
 * Implements the mixer. take() screens one input event; if it passes, its three-byte MIDI view
 * becomes an owned AUMIDIEventEx record with a shifted time. mixEvents() runs take() over both
 * lists, sorts the records, and rebuilds the held chain and the tempListSort_ copies from them.
 * reset() and makeNoteFilter() set the velocity and note tables that take() reads. The previous
 * result is released before any input is read.
 */
#include "MIDISequences/render/AUMIDIEventListMixer.hpp"

#include <algorithm>

#include "Common/Logging.hpp"
#include "Common/MIDIConstants.hpp"

using platform::AURenderEvent;
using platform::AUMIDIEvent;

namespace {

constexpr int kNoteCount = 128;

/// The data bytes an event's MIDI view carries itself: its length, at most three.
uint32_t carriedLength(const AUMIDIEvent& event) {
  // Only the 24-byte MIDI view is read, so longer payloads are cut to their first three bytes.
  return std::min<uint32_t>(event.length, sizeof event.data);
}

bool isChannelModeReset(uint8_t controller) {
  return controller == CONTROLLER_NOTES_OFF || controller == CONTROLLER_SOUNDS_OFF ||
         controller == CONTROLLER_RESET_CONTROLLERS;
}

}  // namespace

AUMIDIEventListMixer::AUMIDIEventListMixer() {
  notes.reserve(kNoteCount);
  reset();
}

void AUMIDIEventListMixer::reset() {
  ChannelFilter::reset();
  for (int i = 0; i < kNoteCount; ++i) velocities[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  // Entry 0 is never looked up, because take() maps only velocities 1 to 127.
  velocities[0] = 1;
  notes.clear();
  for (int i = 0; i < kNoteCount; ++i) notes.push_back(static_cast<uint8_t>(i));
}

void AUMIDIEventListMixer::makeNoteFilter(int64_t channels, int64_t index) {
  notes.clear();
  if (channels == 0) return;
  for (int64_t i = 0; i < kNoteCount; ++i) {
    // For example, with channels 1 and index 120 the notes are 120 to 127; at i = 8 the test 120 >
    // 119 stops the loop.
    if (index > kNoteCount - 1 - i) break;  // index + i above 127, computed without overflow
    const int64_t note = index + i;
    // C++ `%` takes the sign of `i`, so a negative `channels` selects the same notes as its
    // magnitude. A negative `index` skips numbers below 0: index -2 with channels 1 gives notes 0
    // to 125.
    if (i % channels == 0 && note >= 0) notes.push_back(static_cast<uint8_t>(note));
  }
}

void AUMIDIEventListMixer::take(const AURenderEvent* event, int input, int64_t offset, bool noteSplit,
                                std::vector<std::shared_ptr<AUMIDIEventEx>>& working) {
  AUMIDIEvent copy = event->MIDI;
  const uint8_t status = copy.data[0];
  // Bytes below 0x80 are not status bytes, so the event is dropped.
  if (status < STATUS_NOTEOFF) return;
  if (status >= STATUS_SYSEX) {
    specialEvents.push_back(
        AUMIDIEventEx::fromRaw(copy.eventType, copy.data, carriedLength(copy), copy.eventSampleTime));
    return;
  }
  const uint8_t channel = status & 0x0F;
  const uint8_t kind = status & 0xF0;
  if (filters(channel)) {
    // filters() true means the channel is blocked. Only input 1's channel-mode resets pass a
    // blocked channel.
    const bool passesBlock = input == 1 && kind == STATUS_CONTROLLER && isChannelModeReset(copy.data[1]);
    if (!passesBlock) return;
  }
  if (noteSplit && (kind == STATUS_NOTEON || kind == STATUS_NOTEOFF) &&
      std::find(notes.begin(), notes.end(), copy.data[1]) == notes.end()) {
    return;
  }
  // Velocity 0 (note-off written as note-on) is not mapped.
  if (kind == STATUS_NOTEON && copy.data[2] >= 1 && copy.data[2] <= 127) {
    copy.data[2] = velocities[copy.data[2]];
    if (input == 1 && copy.data[2] == 0) {
      debugprint("AUMIDIEvents::mixEvents() : WARNING: An ON velocity was mapped to zero!");
    }
  }
  if (copy.eventType != platform::AURenderEventMIDI && copy.eventType != platform::AURenderEventMIDISysEx) return;
  working.push_back(AUMIDIEventEx::fromRaw(copy.eventType, copy.data, carriedLength(copy),
                                           shiftedSampleTime(copy.eventSampleTime, offset)));
}

AURenderEvent* AUMIDIEventListMixer::mixEvents(const AURenderEvent* ev1, const AURenderEvent* ev2, int64_t offset1,
                                               int64_t offset2, bool noteSplit) {
  deallocateRealtimeEventListHead();

  std::vector<std::shared_ptr<AUMIDIEventEx>> working;
  // Input 1 is taken before input 2, so the stable sort puts input 1's events first at equal
  // times.
  for (const AURenderEvent* e = ev1; e != nullptr; e = e->head.next) take(e, 1, offset1, noteSplit, working);
  for (const AURenderEvent* e = ev2; e != nullptr; e = e->head.next) take(e, 2, offset2, noteSplit, working);
  // At this point the earlier result has already been released.
  if (working.empty()) return nullptr;

  std::stable_sort(working.begin(), working.end(), [](const auto& a, const auto& b) {
    return a->event().eventSampleTime < b->event().eventSampleTime;
  });

  tempListSort_.clear();
  for (const auto& record : working) {
    const AUMIDIEvent view = record->event();
    tempListSort_.push_back(renderEventOf(view));
    lastResult_.append(view);
  }
  return lastResult_.head();
}

void AUMIDIEventListMixer::deallocateRealtimeEventListHead() { lastResult_.release(); }
