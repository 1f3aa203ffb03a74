// Start latency of playback: the time from MIDISequencer::start() until the engine has
// rendered the buffer that carries the piece's first note, on SDL's dummy driver (a real render
// thread at real-time pace) at 48 kHz in 512-frame buffers. Goal: within one buffer plus 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "MIDISequences/playback/MIDISequencer.hpp"
#include "platform/audio/SDLOutputDriver.hpp"
#include "platform/core/Console.hpp"
#include "platform/music/MusicSequence.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A silent instrument that notes when the buffer holding the first scheduled message has been
// rendered.
class FirstNoteProbe final : public platform::AUAudioUnit {
 public:
  FirstNoteProbe()
      : AUAudioUnit({platform::kAudioUnitType_MusicDevice, platform::fourCharCode("prob"),
                     platform::fourCharCode("bnch"), 0, 0},
                    "Probe", "Bench", 0, 1) {}

  void reset() {
    noteTime_.store(-1);
    renderedAt_.store(Clock::time_point{});
  }
  Clock::time_point renderedAt() const { return renderedAt_.load(); }
  platform::AUEventSampleTime renderedSample() const { return renderedSample_.load(); }

  void render(platform::AUEventSampleTime sampleTime, uint32_t frames, const platform::AudioBufferPair*,
              platform::AudioBufferPair output) override {
    std::fill_n(output.left, frames, 0.0f);
    std::fill_n(output.right, frames, 0.0f);
    const auto note = noteTime_.load(std::memory_order_acquire);
    if (note >= 0 && note < sampleTime + frames && renderedAt_.load() == Clock::time_point{}) {
      renderedSample_.store(sampleTime);
      renderedAt_.store(Clock::now());
    }
  }

 protected:
  bool acceptsMIDI() const override { return true; }
  bool scheduleMIDI(platform::AUEventSampleTime time, uint8_t, int64_t length, const uint8_t* bytes) override {
    if (length == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0 && noteTime_.load() < 0) noteTime_.store(time);
    return true;
  }

 private:
  std::atomic<platform::AUEventSampleTime> noteTime_{-1};
  std::atomic<platform::AUEventSampleTime> renderedSample_{0};
  std::atomic<Clock::time_point> renderedAt_{Clock::time_point{}};
};

// A one-bar piece whose first note stands on beat 0.
std::vector<uint8_t> oneBar() {
  platform::MusicSequence sequence;
  platform::NewMusicSequence(&sequence);
  platform::MusicTrack track;
  platform::MusicSequenceNewTrack(sequence, &track);
  for (int beat = 0; beat < 4; ++beat) {
    platform::MIDINoteMessage note{0, static_cast<uint8_t>(60 + beat), 100, 0, 1.0f};
    platform::MusicTrackNewMIDINoteEvent(track, beat, &note);
  }
  std::vector<uint8_t> bytes;
  platform::MusicSequenceFileCreateData(sequence, platform::kMusicSequenceFile_MIDIType, 1, 480, &bytes);
  platform::DisposeMusicSequence(sequence);
  return bytes;
}

void BM_SequencerStartLatency(benchmark::State& state) {
  platform::ScopedConsoleSilence quiet;
  auto engine = platform::AVAudioEngine::make(std::make_unique<platform::SDLOutputDriver>());
  auto probe = std::make_shared<FirstNoteProbe>();
  auto node = platform::AVAudioUnitEffect::make(probe);
  engine->attach(node);
  engine->connect(node, engine->mainMixerNode(), std::nullopt);
  if (engine->start()) {
    state.SkipWithError("the audio engine did not start");
    return;
  }
  auto sequencer = MIDISequencer::make();
  sequencer->connect(engine);
  sequencer->loadFromData(oneBar());
  sequencer->setTrackPorts(node);

  std::vector<double> latencies;
  // Buffers that began after start() before the one with the note: 0 when the sequencer is
  // heard at the very next render cycle; anything above comes from the sequencer, not the
  // scheduling of the render thread.
  int64_t mostBuffersLate = 0;
  for (auto _ : state) {
    sequencer->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));  // let the release pass
    probe->reset();
    const auto startSample = engine->sampleTime();
    const auto started = Clock::now();
    sequencer->start();
    while (probe->renderedAt() == Clock::time_point{}) std::this_thread::sleep_for(std::chrono::microseconds(50));
    const double seconds = std::chrono::duration<double>(probe->renderedAt() - started).count();
    state.SetIterationTime(seconds);
    latencies.push_back(seconds * 1000.0);
    mostBuffersLate = std::max<int64_t>(mostBuffersLate, (probe->renderedSample() - startSample) / 512 - 1);
  }
  sequencer->stop();
  engine->stop();

  std::sort(latencies.begin(), latencies.end());
  const double buffer = 512.0 / 48000.0 * 1000.0;
  double sum = 0;
  for (double l : latencies) sum += l;
  state.counters["mean_ms"] = sum / double(latencies.size());
  state.counters["p50_ms"] = latencies[latencies.size() / 2];
  state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
  state.counters["max_ms"] = latencies.back();
  state.counters["goal_ms"] = buffer + 5.0;
  state.counters["buffers_late"] = double(std::max<int64_t>(mostBuffersLate, 0));
  const double p99 = latencies[latencies.size() * 99 / 100];
  std::printf(
      "sequencer start latency over %zu starts: mean %.2f ms, median %.2f ms, 99th percentile %.2f ms, max %.2f ms "
      "(goal %.2f ms: %s by the 99th percentile, %s by the maximum); most buffers between start and note: %lld\n",
      latencies.size(), sum / double(latencies.size()), latencies[latencies.size() / 2], p99, latencies.back(),
      buffer + 5.0, p99 <= buffer + 5.0 ? "met" : "missed", latencies.back() <= buffer + 5.0 ? "met" : "missed",
      static_cast<long long>(std::max<int64_t>(mostBuffersLate, 0)));
}
BENCHMARK(BM_SequencerStartLatency)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
