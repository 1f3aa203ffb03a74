// Conversion of a sequence into sample-timed render events: a 10,000-event node tree over 16
// tracks (notes, controllers, program changes and a few meta events) with one tempo event.
#include <benchmark/benchmark.h>

#include <memory>

#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"

namespace {

// Builds one 16-track sequence at tempo 120 holding 10,000 events and times its conversion at 48
// kHz into two forms of sample-timed events: records from nodesToAUMIDIEvent and platform render
// events from nodesToPlatformRenderEvents. Each benchmark drains the main queue once after
// building and again in every iteration.
constexpr int kEventCount = 10000;

std::shared_ptr<MIDISequence16> buildSequence() {
  auto sequence = MIDISequence16::make();
  sequence->setTempo(120);
  auto& tracks = sequence->sequenceNode->tracks;
  for (int i = 0; i < kEventCount; ++i) {
    const auto channel = static_cast<uint8_t>(i % 16);
    // Integer division makes each run of 16 consecutive events share one position, one per
    // channel; event 40, for example, sits at (40 / 16) * 0.25 = 0.5 beats.
    const double position = (i / 16) * 0.25;
    std::shared_ptr<EventNode> node;
    // i % 10 sets the mix: of every ten events, one is a controller 7, one a program change, one a
    // text event and seven are notes.
    switch (i % 10) {
      case 0:
        node = std::make_shared<MidiControllerEvent>(position, channel, 7, static_cast<uint8_t>(i % 128));
        break;
      case 1:
        node = std::make_shared<MidiProgramChangeEvent>(position, channel, static_cast<uint8_t>(i % 128));
        break;
      case 2:
        node = std::make_shared<MetaTextEvent>(position, "Idea");
        break;
      default:
        node = std::make_shared<MidiNoteEvent>(position, 0.2f, channel, static_cast<uint8_t>(36 + i % 60),
                                               static_cast<uint8_t>(40 + i % 80), 0);
    }
    // Events go to the track numbered by their channel, so the text events are spread over the 16
    // tracks too.
    tracks[channel]->events.push_back(node);
  }
  return sequence;
}

void BM_NodesToRenderRecords(benchmark::State& state) {
  platform::ScopedConsoleSilence quiet;
  auto sequence = buildSequence();
  platform::MainQueue::drain();
  for (auto _ : state) {
    auto records = sequence->nodesToAUMIDIEvent(48000, 0);
    benchmark::DoNotOptimize(records.data());
    // This drain sits inside the timed loop, so its cost counts toward each iteration.
    platform::MainQueue::drain();  // the tempo line
  }
  // The rate is events converted per second.
  state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_NodesToRenderRecords)->Unit(benchmark::kMillisecond);

void BM_NodesToPlatformRenderEvents(benchmark::State& state) {
  platform::ScopedConsoleSilence quiet;
  auto sequence = buildSequence();
  platform::MainQueue::drain();
  for (auto _ : state) {
    auto events = sequence->nodesToPlatformRenderEvents(48000);
    benchmark::DoNotOptimize(events.data());
    platform::MainQueue::drain();
  }
  state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_NodesToPlatformRenderEvents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
