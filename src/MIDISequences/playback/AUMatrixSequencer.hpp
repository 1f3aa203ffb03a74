#pragma once
// The sequencer matrix: a grid of 8 sections by 16 tracks of sample-clock sequencers, each
// single-channel and looping on the channel of its track. For every render cycle it collects
// the per-buffer events of every sequencer, in grid order (section 0's tracks 0 to 15, then
// section 1's, ...), and hands them out as a new render-event list, not sorted by time, that
// belongs to the caller until it gives it back with deallocateRealtimeEventListHead(head).
//
// The matrix loads no files and has no transport of its own: callers reach each sequencer as
// `sections[s]->tracks[t]` to load it and to stop, pause or continue it. A cycle starts a
// sequencer at the cycle's time the first time it finds events in it after a load (a forced
// file load or loadSequence(): every load makes a new sequence object, which the matrix
// remembers weakly per cell); after that the caller's stop, pause and continue hold until the
// next load. Cells get no releases and no injected events (their queues are not drained).
//
// Threads: construction, process() and deallocateRealtimeEventListHead() run on the caller's
// thread; cycles must not overlap, and nothing may change the grid or its sequencers while a
// cycle runs.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "MIDISequences/playback/AUMIDISequencer.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "platform/audio/RenderEvents.hpp"

/// One row of the matrix: 16 single-channel, looping sequencers, entry i on channel i.
class MatrixTracks {
 public:
  static constexpr int64_t trackCount = 16;

  MatrixTracks();

  std::vector<std::shared_ptr<AUMIDISequencer>> tracks;
};

class MatrixSections {
 public:
  /// Room reserved for allEvents; not a limit.
  static constexpr int64_t MAXEVENTS = 4096;
  /// Rows and cells per row that a cycle visits (at most: a grid set smaller is visited as
  /// far as it goes).
  static constexpr int64_t sectionCount = 8;
  static constexpr int64_t trackCount = 16;

  MatrixSections();

  std::vector<std::shared_ptr<MatrixTracks>> sections;
  /// The merged events of the last cycle.
  std::vector<platform::AUMIDIEvent> allEvents;

  /// The events of every sequencer for the cycle [time, time + frameCount], as a new list in
  /// grid order; null when there is none. Several lists may be alive at once.
  platform::AURenderEvent* process(int64_t time, int64_t frameCount);
  /// Frees one list returned by process(), node by node from its head; null frees nothing.
  void deallocateRealtimeEventListHead(platform::AURenderEvent* head);

 private:
  /// Refills allEvents for the cycle.
  void prepare(int64_t time, int64_t frameCount);
  /// Starts the sequencer of cell (s, t) at `time` when it holds events of a load it has not
  /// been started with yet.
  void bringIntoCycle(std::size_t s, std::size_t t, AUMIDISequencer& sequencer, int64_t time);

  /// Per cell, the sequence object the cell was last started with.
  std::array<std::array<std::weak_ptr<MIDISequence16>, trackCount>, sectionCount> started_;
};
