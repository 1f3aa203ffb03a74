#pragma once
// Merges two render-event lists into one new list ordered by sample time. Channel messages of
// blocked channels are dropped (except all-notes-off, all-sound-off and reset-all-controllers
// on the first input), a note table can keep only some note numbers, note-on velocities go
// through a velocity table, and each input's times are moved by its own offset. System
// messages are not mixed but kept as records in `specialEvents`.
//
// The mixer owns the list it returns: it stays valid until the next mix, the next
// `deallocateRealtimeEventListHead()` or the mixer's end. Inputs are only read and must not
// be (part of) the list the same mixer returned last.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "MIDISequences/render/ChannelFilter.hpp"
#include "MIDISequences/render/RenderEventChain.hpp"

class AUMIDIEventListMixer : public ChannelFilter {
 public:
  /// All channels pass, velocities map to themselves, every note number is in the note table.
  AUMIDIEventListMixer();
  AUMIDIEventListMixer(const AUMIDIEventListMixer&) = delete;
  AUMIDIEventListMixer& operator=(const AUMIDIEventListMixer&) = delete;

  /// Velocity table: a note-on velocity v from 1 to 127 becomes entry v (entry 0 is unused).
  std::array<uint8_t, 128> velocities{};
  /// Note table: with note splitting, a note-on or note-off passes only when its note number
  /// is in the table.
  std::vector<uint8_t> notes;
  /// The system messages the mixes met, in order, at their own (unshifted) times. Only grows.
  std::vector<std::shared_ptr<AUMIDIEventEx>> specialEvents;

  /// Copies of the events of the last non-empty result, in order, each with a null `next`.
  const std::vector<platform::AURenderEvent>& tempListSort() const { return tempListSort_; }

  /// All channels pass; velocity v maps to v (entry 0 to 1); notes 0 to 127. Keeps the list
  /// held, `specialEvents` and `tempListSort`.
  void reset() override;

  /// Fills the note table with every `channels`-th note number from `index` on, as far as
  /// 127 (a negative `channels` counts as its magnitude). `channels` 0 gives an empty table;
  /// only numbers 0 to 127 are ever taken.
  void makeNoteFilter(int64_t channels, int64_t index);

  /// Frees the previous result, takes the events of `ev1`, then of `ev2` (each null for an
  /// empty input; followed through `next`), sorts them stably by time and returns the head of
  /// the new list, or null when nothing was taken. Output events carry cable 0 and at most
  /// three data bytes: only the 24-byte MIDI view of an input event is read.
  platform::AURenderEvent* mixEvents(const platform::AURenderEvent* ev1, const platform::AURenderEvent* ev2,
                                     int64_t offset1, int64_t offset2, bool noteSplit = false);

  /// The head of the list the mixer holds, or null.
  platform::AURenderEvent* lastResult() const { return lastResult_.head(); }

  /// Frees the list the mixer holds.
  void deallocateRealtimeEventListHead();

 private:
  void take(const platform::AURenderEvent* event, int input, int64_t offset, bool noteSplit,
            std::vector<std::shared_ptr<AUMIDIEventEx>>& working);

  std::vector<platform::AURenderEvent> tempListSort_;
  RenderEventChain lastResult_;
};
