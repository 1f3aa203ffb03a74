// Saving a recorded take: AUMIDIRecorder::save() over 100,000 recorded events (50,000 notes on
// 16 channels), which sorts the take, replays it into a new 16-track sequence and writes the
// Standard MIDI File.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "MIDISequences/playback/AUMIDIRecorder.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/Url.hpp"

namespace {

constexpr int kNotes = 50000;

/// A stopped recorder holding the take: per note a note-on and, a sixteenth later, its
/// note-off, eight notes per beat spread over the 16 channels, recorded out of order in
/// blocks of 64 so that saving has sorting to do.
std::shared_ptr<AUMIDIRecorder> recordTake() {
  auto recorder = AUMIDIRecorder::make();
  recorder->start(0);
  for (int block = 0; block < kNotes; block += 64) {
    for (int i = std::min(block + 63, kNotes - 1); i >= block; --i) {
      const int64_t time = int64_t(i) * 3000;
      const auto channel = uint8_t(i % 16);
      const auto key = uint8_t(36 + (i * 7) % 60);
      const std::vector<uint8_t> on = {uint8_t(0x90 | channel), key, uint8_t(40 + i % 80)};
      const std::vector<uint8_t> off = {uint8_t(0x80 | channel), key, 0};
      recorder->record(*AUMIDIEventEx::fromBytes(platform::AURenderEventMIDI, on, 3, time));
      recorder->record(*AUMIDIEventEx::fromBytes(platform::AURenderEventMIDI, off, 3, time + 1500));
    }
  }
  recorder->stop();
  platform::MainQueue::discardPending();  // one log line per recorded event
  return recorder;
}

void BM_SaveRecordedTake(benchmark::State& state) {
  platform::ScopedConsoleSilence silence;
  auto recorder = recordTake();
  const auto folder = std::filesystem::temp_directory_path() / ("bench_recorder_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const platform::Url url = platform::Url::fileURL((folder / "take.mid").string());
  // The first save sorts the shuffled take in place; the later ones find it sorted.
  for (auto _ : state) {
    recorder->save(url);
    platform::MainQueue::discardPending();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * recorder->getCount());
  state.counters["file_bytes"] = double(std::filesystem::file_size(folder / "take.mid"));
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_SaveRecordedTake)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
