// Offline rendering of a 16-beat, multi-channel MIDI idea (chords, pad, melody, bass and drums
// at 120 bpm, plus a 2-second tail) through synth -> peak limiter -> main mixer, against the
// same piece rendered offline by the fluidsynth command-line program as the reference.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/AVAudioEngine.hpp"
#include "platform/audio/AVAudioUnit.hpp"
#include "platform/audio/SoundBanks.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"

namespace {

using namespace platform;

constexpr double kRate = 48000.0;
constexpr int kTicksPerBeat = 480;
constexpr double kPieceSeconds = 16 * 0.5 + 2.0;  // 16 beats at 120 bpm and the tail

struct Event {
  int tick;
  std::vector<uint8_t> bytes;
};

void note(std::vector<Event>& events, int channel, int key, int velocity, double beat, double length) {
  const int on = static_cast<int>(beat * kTicksPerBeat);
  const int off = static_cast<int>((beat + length) * kTicksPerBeat) - 1;
  events.push_back({on, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}});
  events.push_back({off, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0}});
}

// A representative idea: four chords, each struck twice on piano and held on strings, an
// eighth-note melody, a quarter-note bass and a drum groove with eighth-note hi-hats.
std::vector<Event> makeIdea() {
  std::vector<Event> events;
  const int programs[][2] = {{0, 0}, {1, 48}, {2, 73}, {8, 33}};
  for (const auto& p : programs) events.push_back({0, {static_cast<uint8_t>(0xC0 | p[0]), static_cast<uint8_t>(p[1])}});
  const int chords[4][4] = {{60, 64, 67, 72}, {57, 60, 64, 69}, {53, 57, 60, 65}, {55, 59, 62, 67}};
  const int scale[] = {72, 74, 76, 77, 79, 81, 83, 84};
  for (int bar = 0; bar < 4; ++bar) {
    for (int strike = 0; strike < 2; ++strike) {
      for (int k = 0; k < 3; ++k) note(events, 0, chords[bar][k], 90, bar * 4 + strike * 2, 1.9);
    }
    for (int k = 0; k < 4; ++k) note(events, 1, chords[bar][k] - 12, 70, bar * 4, 4.0);
    for (int beat = 0; beat < 4; ++beat) note(events, 8, chords[bar][0] - 24, 100, bar * 4 + beat, 0.9);
  }
  for (int i = 0; i < 32; ++i) note(events, 2, scale[(i * 3) % 8], 95, i * 0.5, 0.45);
  for (int beat = 0; beat < 16; ++beat) {
    note(events, 9, beat % 2 == 0 ? 36 : 38, 110, beat, 0.25);
    note(events, 9, 42, 80, beat, 0.25);
    note(events, 9, 42, 70, beat + 0.5, 0.25);
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
  return events;
}

std::optional<std::string> soundBank() {
  auto url = SoundBanks::urlForResource("gs_instruments", "dls");
  if (!url) return std::nullopt;
  return url->path();
}

struct Graph {
  ManualOutputDriver* driver = nullptr;
  std::shared_ptr<AVAudioEngine> engine;
  std::shared_ptr<AVAudioUnitMIDIInstrument> synth;

  explicit Graph(const std::string& bank) {
    auto manual = std::make_unique<ManualOutputDriver>(kRate);
    driver = manual.get();
    engine = AVAudioEngine::make(std::move(manual));
    const AVAudioFormat format = engine->outputNode()->outputFormatForBus(0);
    auto limiter = AVAudioUnitEffect::make(
        {kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter, kAudioUnitManufacturer_Apple, 0, 0});
    synth = AVAudioUnitMIDIInstrument::make(
        {kAudioUnitType_MusicDevice, kAudioUnitSubType_MIDISynth, kAudioUnitManufacturer_Apple, 0, 0});
    engine->attach(limiter);
    engine->attach(synth);
    engine->connect(limiter, engine->mainMixerNode(), format);
    engine->connect(synth, limiter, format);
    const Url url = Url::fileURL(bank);
    const Url* reference = &url;
    AudioUnitSetProperty(synth->audioUnit(), kMusicDeviceProperty_SoundBankURL, 0, 0, &reference, sizeof reference);
    engine->start();
  }
};

// Per piece: wall and CPU seconds of our engine and of the fluidsynth program (its start-up
// and bank loading taken off). The machine may be shared, so CPU time is the fairer measure.
double ourSeconds = 0, ourCpuSeconds = 0;
double referenceSeconds = 0, referenceCpuSeconds = 0;

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_RenderIdeaThroughEngine(benchmark::State& state) {
  ScopedConsoleSilence silence;
  const auto bank = soundBank();
  if (!bank) {
    state.SkipWithError("no system SoundFont");
    return;
  }
  Graph graph(*bank);
  const auto events = makeIdea();
  auto schedule = graph.synth->auAudioUnit()->scheduleMIDIEventBlock();
  const auto totalFrames = static_cast<uint32_t>(kPieceSeconds * kRate);
  const double samplesPerTick = kRate * 0.5 / kTicksPerBeat;
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds();
    const AUEventSampleTime origin = graph.engine->sampleTime();
    for (const auto& e : events) {
      schedule(origin + static_cast<AUEventSampleTime>(e.tick * samplesPerTick), 0,
               static_cast<int64_t>(e.bytes.size()), e.bytes.data());
    }
    float peak = 0;
    for (uint32_t done = 0; done < totalFrames; done += 512) {
      auto out = graph.driver->render(std::min<uint32_t>(512, totalFrames - done));
      for (float s : out) peak = std::max(peak, std::fabs(s));
    }
    benchmark::DoNotOptimize(peak);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += threadCpuSeconds() - cpuStart;
  }
  ourSeconds = total / static_cast<double>(state.iterations());
  ourCpuSeconds = cpu / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = kPieceSeconds / ourSeconds;
  state.counters["x_realtime_cpu"] = kPieceSeconds / ourCpuSeconds;
}
BENCHMARK(BM_RenderIdeaThroughEngine)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A format-0 Standard MIDI File of the events, ending at `endTick`.
std::vector<uint8_t> smf(const std::vector<Event>& events, int endTick) {
  std::vector<uint8_t> track;
  auto varLen = [&](uint32_t v) {
    uint8_t buf[5];
    int n = 0;
    buf[n++] = v & 0x7F;
    while ((v >>= 7) != 0) buf[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
    while (n > 0) track.push_back(buf[--n]);
  };
  int last = 0;
  for (const auto& e : events) {
    varLen(static_cast<uint32_t>(e.tick - last));
    last = e.tick;
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
  }
  varLen(static_cast<uint32_t>(endTick - last));
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kTicksPerBeat >> 8, kTicksPerBeat & 0xFF,
                            'M', 'T', 'r', 'k'};
  const auto size = static_cast<uint32_t>(track.size());
  for (int shift : {24, 16, 8, 0}) file.push_back(static_cast<uint8_t>(size >> shift));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

struct ProgramRun {
  double wall = -1.0;
  double cpu = 0.0;
};

ProgramRun runFluidsynth(const std::string& bank, const std::string& midi, const std::string& wav) {
  const std::string command = "fluidsynth -ni -q -r 48000 -F '" + wav + "' '" + bank + "' '" + midi + "' >/dev/null 2>&1";
  const double cpuStart = childrenCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  ProgramRun run;
  if (status != 0) return run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = childrenCpuSeconds() - cpuStart;
  return run;
}

void BM_RenderIdeaWithFluidsynthProgram(benchmark::State& state) {
  const auto bank = soundBank();
  if (!bank || std::system("command -v fluidsynth >/dev/null 2>&1") != 0) {
    state.SkipWithError("fluidsynth program or SoundFont absent");
    return;
  }
  const std::string folder = temporaryDirectory();
  const std::string piece = folder + "/idea.mid", empty = folder + "/empty.mid", wav = folder + "/out.wav";
  const int endTick = static_cast<int>(kPieceSeconds * 2 * kTicksPerBeat);
  writeFileAtomically(piece, smf(makeIdea(), endTick));
  writeFileAtomically(empty, smf({}, 1));
  double total = 0, cpu = 0;
  for (auto _ : state) {
    // Starting the program and loading the bank are not rendering: take them off.
    const ProgramRun base = runFluidsynth(*bank, empty, wav);
    const ProgramRun full = runFluidsynth(*bank, piece, wav);
    if (base.wall < 0 || full.wall < 0) {
      state.SkipWithError("fluidsynth failed");
      return;
    }
    const double rendering = std::max(full.wall - base.wall, 1e-6);
    state.SetIterationTime(rendering);
    total += rendering;
    cpu += std::max(full.cpu - base.cpu, 1e-6);
  }
  referenceSeconds = total / static_cast<double>(state.iterations());
  referenceCpuSeconds = cpu / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = kPieceSeconds / referenceSeconds;
  state.counters["x_realtime_cpu"] = kPieceSeconds / referenceCpuSeconds;
}
BENCHMARK(BM_RenderIdeaWithFluidsynthProgram)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ourSeconds > 0) {
    std::printf("engine: %.1fx real time (%.1fx by CPU time)", kPieceSeconds / ourSeconds, kPieceSeconds / ourCpuSeconds);
    if (referenceSeconds > 0) {
      std::printf("\nfluidsynth program: %.1fx real time (%.1fx by CPU time)", kPieceSeconds / referenceSeconds,
                  kPieceSeconds / referenceCpuSeconds);
      std::printf("\nengine / reference: %.2f by wall time, %.2f by CPU time", ourSeconds / referenceSeconds,
                  ourCpuSeconds / referenceCpuSeconds);
    }
    std::printf("\n");
  }
  return 0;
}
