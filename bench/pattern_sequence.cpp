// Rendering a pattern sequence again: 64 sections of 16 patterns, each pattern holding 16
// events (notes and controllers on its channel, at absolute positions inside its section).
// Every iteration is a second (or later) updateSequence(): every track is deleted and a new one
// is written per pattern.
#include <benchmark/benchmark.h>

#include <memory>

#include "MIDISequences/MIDIPatternSequence.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"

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

}  // namespace

BENCHMARK_MAIN();
