// The sample-clock sequencer on the render thread's budget (a 512-frame cycle lasts 10.7 ms at
// 48 kHz): one render cycle of a sequencer playing a generated idea, one cycle of the sequencer
// matrix with all 128 cells looping a one-bar clip, and building the matrix. Console lines are
// discarded; the main queue is drained outside the timed loops.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "MIDISequences/generation/MIDIClipGenerator.hpp"
#include "MIDISequences/playback/AUMIDISequencer.hpp"
#include "MIDISequences/playback/AUMatrixSequencer.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "ResidentMemory.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/Random.hpp"

namespace {

constexpr int64_t kFrames = 512;

/// Bytes the heap hands out now.
double heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

/// Resident set size in bytes.
double residentBytes() { return static_cast<double>(benchmem::statusKilobytes("VmRSS")) * 1024.0; }

/// Building (and dropping) a matrix: 128 sequencers with their sequences, phrase mixers and
/// reserved arrays. The memory counters are those of the first matrix this process builds (this
/// benchmark runs first, in a fresh heap).
void BM_MatrixConstruction(benchmark::State& state) {
  static double firstHeap = 0;
  static double firstResident = 0;
  if (firstHeap == 0) {
    const double heap = heapInUse();
    const double resident = residentBytes();
    auto matrix = std::make_unique<MatrixSections>();
    firstHeap = heapInUse() - heap;
    firstResident = residentBytes() - resident;
  }
  for (auto _ : state) {
    auto matrix = std::make_unique<MatrixSections>();
    benchmark::DoNotOptimize(matrix.get());
  }
  state.counters["heap MB"] = firstHeap / 1e6;
  state.counters["RSS MB"] = firstResident / 1e6;
}
BENCHMARK(BM_MatrixConstruction)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

/// One render cycle of a looping sequencer that plays an idea made by the generator from the
/// real phrase library (16 beats, about 300 file events).
void BM_SequencerProcessIdea(benchmark::State& state) {
  ::setenv("MIDI_IDEAS_RESOURCES", MIDI_IDEAS_BINARY_DIR "/Resources", 1);
  platform::ScopedConsoleSilence silence;
  platform::ScopedRandomSource random(platform::ScopedRandomSource::seeded(2026));
  MIDIClipGenerator generator;
  const std::shared_ptr<MIDISequence16> idea = generator.makeArrangement();
  auto sequencer = AUMIDISequencer::make();
  sequencer->isLooping = true;
  sequencer->loadSequence(idea->getMusicSequence());
  sequencer->start(kFrames);
  platform::MainQueue::drain();

  int64_t time = kFrames;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sequencer->process(time, kFrames));
    time += kFrames;
  }
  state.counters["file events"] = static_cast<double>(sequencer->getEventCount());
  state.counters["loops"] = static_cast<double>(sequencer->loopCount);
  platform::MainQueue::drain();
}
BENCHMARK(BM_SequencerProcessIdea)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

/// One cycle of a matrix whose 128 cells all loop a one-bar clip (eight eighth notes: 16
/// records a cell), the list freed after each cycle as a host would.
void BM_MatrixProcess(benchmark::State& state) {
  platform::ScopedConsoleSilence silence;
  auto clip = MIDISequence16::make();
  for (int i = 0; i < 8; ++i) clip->createNoteEvent(i * 0.5, 0, static_cast<uint8_t>(60 + i), 100, 0, 0.25f);
  MatrixSections matrix;
  for (auto& row : matrix.sections) {
    for (auto& cell : row->tracks) cell->loadSequence(clip->getMusicSequence());
  }
  platform::MainQueue::drain();

  int64_t time = kFrames;
  std::size_t events = 0;
  for (auto _ : state) {
    platform::AURenderEvent* list = matrix.process(time, kFrames);
    events += matrix.allEvents.size();
    matrix.deallocateRealtimeEventListHead(list);
    time += kFrames;
  }
  state.counters["events per cycle"] = static_cast<double>(events) / static_cast<double>(state.iterations());
  platform::MainQueue::drain();
}
BENCHMARK(BM_MatrixProcess)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
