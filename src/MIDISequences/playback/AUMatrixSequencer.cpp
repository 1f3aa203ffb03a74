// The sequencer matrix: construction, the merged cycle and the start of loaded cells.
#include "MIDISequences/playback/AUMatrixSequencer.hpp"

#include <algorithm>

#include "MIDISequences/render/RenderEventChain.hpp"

// Each track gets channel i. Because isMultiChannel is false, finishLoad reapplies the channel
// after every load, and setChannel here only records it since the track is still empty.
MatrixTracks::MatrixTracks() {
  tracks.reserve(trackCount);
  for (int64_t i = 0; i < trackCount; ++i) {
    auto sequencer = AUMIDISequencer::make();
    sequencer->isMultiChannel = false;
    sequencer->isLooping = true;
    sequencer->setChannel(static_cast<uint8_t>(i));
    tracks.push_back(std::move(sequencer));
  }
}

MatrixSections::MatrixSections() {
  allEvents.reserve(MAXEVENTS);
  // There is one row object per section, each holding 16 sequencers.
  for (int64_t s = 0; s < sectionCount; ++s) sections.push_back(std::make_shared<MatrixTracks>());
}

platform::AURenderEvent* MatrixSections::process(int64_t time, int64_t frameCount) {
  prepare(time, frameCount);
  RenderEventChain list;
  // The chain is rebuilt from allEvents on every call and detached, so the caller owns the list.
  for (const platform::AUMIDIEvent& event : allEvents) list.append(event);
  return list.detach();
}

void MatrixSections::deallocateRealtimeEventListHead(platform::AURenderEvent* head) {
  platform::freeRenderEventList(head);
}

void MatrixSections::prepare(int64_t time, int64_t frameCount) {
  allEvents.clear();
  // Taking the minimum keeps s and t inside the fixed started_ array even when the caller has
  // resized the grid.
  const std::size_t rows = std::min<std::size_t>(sections.size(), sectionCount);
  for (std::size_t s = 0; s < rows; ++s) {
    if (!sections[s]) continue;
    const auto& tracks = sections[s]->tracks;
    const std::size_t cells = std::min<std::size_t>(tracks.size(), trackCount);
    for (std::size_t t = 0; t < cells; ++t) {
      if (!tracks[t]) continue;
      bringIntoCycle(s, t, *tracks[t], time);
      // The events already carry absolute times and are appended in grid order without sorting.
      const std::vector<platform::AUMIDIEvent> events = tracks[t]->processInternal(time, frameCount);
      allEvents.insert(allEvents.end(), events.begin(), events.end());
    }
  }
}

void MatrixSections::bringIntoCycle(std::size_t s, std::size_t t, AUMIDISequencer& sequencer, int64_t time) {
  if (sequencer.getEventCount() == 0) return;
  std::weak_ptr<MIDISequence16>& started = started_[s][t];
  // A sequence that is gone cannot come back: an expired entry never matches a new one.
  if (started.lock() == sequencer.sequence) return;
  sequencer.start(time);
  started = sequencer.sequence;
}
