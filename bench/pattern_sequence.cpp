// Rendering and loading a pattern sequence: 64 sections of 16 patterns, each pattern holding 16
// events (notes and controllers on its channel, at absolute positions inside its section).
// - BM_UpdateSequenceAgain: a second (or later) updateSequence(): every track is deleted and a
//   new one is written per pattern.
// - BM_LoadFile: loadFromFile() of the file that sequence saves, read back into its sections.
// - BM_LoadFarSection: loadFromFile() of a one-track file whose sequence number names section
//   16383, so that reading makes all 16384 sections (each load deletes the previous load's).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/patterns/MIDIPatternSequence.hpp"
#include "ResidentMemory.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/Url.hpp"

namespace {

constexpr uint16_t kSections = 64;
constexpr uint8_t kEventsPerPattern = 16;

std::shared_ptr<MIDIPatternSequence> buildSequence() {
  auto sequence = MIDIPatternSequence::make();
  sequence->getPattern(kSections - 1, 0);
  for (uint16_t section = 0; section < kSections; ++section) {
    for (uint8_t channel = 0; channel < MIDIPatternSequence::Section::channelCount; ++channel) {
      const std::shared_ptr<PatternNode> pattern = sequence->getPattern(section, channel);
      pattern->clearEvents();
      for (uint8_t i = 0; i < kEventsPerPattern; ++i) {
        const double position = section * 4.0 + i * 0.25;
        if (i % 2 == 0) {
          pattern->addEvent(std::make_shared<MidiNoteEvent>(position, 0.2f, channel,
                                                            static_cast<uint8_t>(36 + (i * 7 + channel) % 60),
                                                            static_cast<uint8_t>(40 + i), 0));
        } else {
          pattern->addEvent(std::make_shared<MidiControllerEvent>(position, channel, 1, static_cast<uint8_t>(i * 8)));
        }
      }
    }
  }
  sequence->updateSequence();
  platform::MainQueue::drain();
  return sequence;
}

void BM_UpdateSequenceAgain(benchmark::State& state) {
  platform::ScopedConsoleSilence silence;
  std::shared_ptr<MIDIPatternSequence> sequence = buildSequence();
  for (auto _ : state) {
    sequence->updateSequence();
    // The writers' log lines wait on the main queue; printing them is not part of rendering.
    state.PauseTiming();
    platform::MainQueue::drain();
    state.ResumeTiming();
  }
  state.counters["tracks"] = sequence->getNumberOfTracks();
  state.counters["events"] = benchmark::Counter(
      double(state.iterations()) * kSections * MIDIPatternSequence::Section::channelCount * (kEventsPerPattern + 2),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdateSequenceAgain)->Unit(benchmark::kMillisecond);

/// A path for a benchmark file in the temporary folder, unique to this process.
std::string temporaryPath(const std::string& name) {
  return "/tmp/bench_pattern_sequence_" + std::to_string(getpid()) + "_" + name;
}

/// The timed loop of the load benchmarks: loads `url` into `sequence` once per iteration.
void loadRepeatedly(benchmark::State& state, MIDIPatternSequence& sequence, const platform::Url& url) {
  for (auto _ : state) {
    if (!sequence.loadFromFile(url)) state.SkipWithError("the file could not be read");
    // The log lines wait on the main queue; printing them is not part of loading.
    state.PauseTiming();
    platform::MainQueue::drain();
    state.ResumeTiming();
  }
}

void BM_LoadFile(benchmark::State& state) {
  platform::ScopedConsoleSilence silence;
  const std::string path = temporaryPath("sections.mid");
  const platform::Url url = platform::Url::fileURL(path);
  if (!buildSequence()->saveToFile(url)) {
    state.SkipWithError("the file could not be written");
    return;
  }
  platform::MainQueue::drain();
  std::shared_ptr<MIDIPatternSequence> sequence = MIDIPatternSequence::make();
  loadRepeatedly(state, *sequence, url);
  platform::removeItem(path);
  state.counters["sections"] = double(sequence->sections.size());
  state.counters["events"] = benchmark::Counter(
      double(state.iterations()) * kSections * MIDIPatternSequence::Section::channelCount * (kEventsPerPattern + 2),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

void BM_LoadFarSection(benchmark::State& state) {
  platform::ScopedConsoleSilence silence;
  // An empty tempo chunk, then one track: channel prefix 0, sequence number 16383 (high byte
  // first) and one controller.
  const std::vector<uint8_t> file = {
      'M',  'T',  'h',  'd',  0, 0, 0, 6,    0,    1,    0,    2,    0x01, 0xE0, 'M',  'T',  'r', 'k',
      0,    0,    0,    4,    0, 0xFF, 0x2F, 0x00, 'M',  'T',  'r',  'k',  0,    0,    0,    19,   0,   0xFF,
      0x20, 0x01, 0x00, 0x00, 0xFF, 0x00, 0x02, 0x3F, 0xFF, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00};
  const std::string path = temporaryPath("far.mid");
  if (!platform::writeFileAtomically(path, file)) {
    state.SkipWithError("the file could not be written");
    return;
  }
  const platform::Url url = platform::Url::fileURL(path);
  // The first load of the process also pays for fresh memory (page faults); the later ones
  // reuse what the earlier ones freed. Both are reported.
  static double firstLoadMB = 0;
  static double firstLoadMs = 0;
  std::shared_ptr<MIDIPatternSequence> sequence = MIDIPatternSequence::make();
  if (firstLoadMs == 0) {
    const benchmem::ResidentPeak peak;
    const auto start = std::chrono::steady_clock::now();
    sequence->loadFromFile(url);
    firstLoadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    firstLoadMB = peak.growth() / (1024.0 * 1024.0);
    platform::MainQueue::drain();
  }
  loadRepeatedly(state, *sequence, url);
  platform::removeItem(path);
  state.counters["sections"] = double(sequence->sections.size());
  state.counters["first_ms"] = firstLoadMs;
  state.counters["first_MB"] = firstLoadMB;
}
BENCHMARK(BM_LoadFarSection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
