// Idea generation: one makeArrangement() from the real phrase library per
// iteration (picking five phrase files, loading, quantising, detecting chords,
// fitting, generating the step patterns and mixing into a new 16-track
// sequence). The files stay in the page cache after the first iterations;
// console lines are discarded.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "MIDISequences/MIDIClipGenerator.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/Random.hpp"

namespace {

void BM_MakeArrangement(benchmark::State &state) {
  ::setenv("MIDI_IDEAS_RESOURCES", MIDI_IDEAS_BINARY_DIR "/Resources", 1);
  platform::ScopedConsoleSilence silence;
  platform::ScopedRandomSource random(platform::ScopedRandomSource::seeded(2026));
  for (auto _ : state) {
    MIDIClipGenerator generator;
    auto sequence = generator.makeArrangement();
    benchmark::DoNotOptimize(sequence);
    platform::MainQueue::drain();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeArrangement)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
