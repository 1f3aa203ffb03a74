// Offline rendering through the application's audio path, against the fluidsynth program.
//
// The piece: a 16-beat MIDI idea at 120 bpm (piano chords struck twice a bar, sustained strings,
// an eighth-note flute melody, a quarter-note bass and a drum groove with eighth-note hi-hats)
// played seven times, then 4 s of silence for the tails: 60 s of audio. At 4x and 16x note
// density every note of the idea sounds 4 or 16 times, on keys spread over two octaves.
//
// The engine: the piece as a Standard MIDI File, loaded into the platform sequencer that plays
// the application's pieces (each channel on a track of its own, every track to the synth), and
// rendered through FluidSynth -> peak limiter -> main mixer on the engine's manual driver in
// 512-frame buffers. The sequencer schedules each render slice's messages just before the
// slice renders, as it does in the application.
//
// The reference: the fluidsynth program rendering the same file to a WAV file
// (`fluidsynth -ni -q -r 48000 -F out.wav bank piece.mid`), with the same bank. Its start-up
// (mostly loading the bank) is measured once on a file without notes and taken off; a minute
// of audio keeps it a minor share of the run. Each program run is repeated and the fastest run
// counted, since the machine may be shared; CPU time is the fairer measure there.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "RealisticMIDIFile.hpp"
#include "platform/audio/AVAudioEngine.hpp"
#include "platform/audio/AVAudioSequencer.hpp"
#include "platform/audio/AVAudioUnit.hpp"
#include "platform/audio/FluidSynthUnit.hpp"
#include "platform/audio/SoundBanks.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/MainQueue.hpp"

namespace {

using namespace platform;

constexpr double kRate = 48000.0;
constexpr int kTicksPerBeat = 480;
constexpr int kRepeats = 7;
constexpr double kTailSeconds = 4.0;
constexpr double kPieceSeconds = kRepeats * 16 * 0.5 + kTailSeconds;
constexpr uint32_t kBuffer = 512;

struct Event {
  int tick;
  std::vector<uint8_t> bytes;
};

// Semitone offsets of the copies of every note at higher densities; the first is the note itself.
constexpr int kCopyOffsets[16] = {0, 12, 7, -12, 4, 19, -5, 16, 24, -7, 9, 14, -3, 2, 11, -9};

void note(std::vector<Event>& events, int density, int channel, int key, int velocity, double beat, double length) {
  const int on = static_cast<int>(beat * kTicksPerBeat);
  const int off = static_cast<int>((beat + length) * kTicksPerBeat) - 1;
  for (int copy = 0; copy < density; ++copy) {
    const auto k = static_cast<uint8_t>(std::clamp(key + kCopyOffsets[copy], 0, 127));
    events.push_back({on, {static_cast<uint8_t>(0x90 | channel), k, static_cast<uint8_t>(velocity)}});
    events.push_back({off, {static_cast<uint8_t>(0x80 | channel), k, 0}});
  }
}

// The idea `kRepeats` times, each note `density` times.
std::vector<Event> makePiece(int density) {
  std::vector<Event> events;
  const int programs[][2] = {{0, 0}, {1, 48}, {2, 73}, {8, 33}};
  for (const auto& p : programs) events.push_back({0, {static_cast<uint8_t>(0xC0 | p[0]), static_cast<uint8_t>(p[1])}});
  const int chords[4][4] = {{60, 64, 67, 72}, {57, 60, 64, 69}, {53, 57, 60, 65}, {55, 59, 62, 67}};
  const int scale[] = {72, 74, 76, 77, 79, 81, 83, 84};
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    const double start = repeat * 16.0;
    for (int bar = 0; bar < 4; ++bar) {
      for (int strike = 0; strike < 2; ++strike) {
        for (int k = 0; k < 3; ++k) note(events, density, 0, chords[bar][k], 90, start + bar * 4 + strike * 2, 1.9);
      }
      for (int k = 0; k < 4; ++k) note(events, density, 1, chords[bar][k] - 12, 70, start + bar * 4, 4.0);
      for (int beat = 0; beat < 4; ++beat) note(events, density, 8, chords[bar][0] - 24, 100, start + bar * 4 + beat, 0.9);
    }
    for (int i = 0; i < 32; ++i) note(events, density, 2, scale[(i * 3) % 8], 95, start + i * 0.5, 0.45);
    for (int beat = 0; beat < 16; ++beat) {
      note(events, density, 9, beat % 2 == 0 ? 36 : 38, 110, start + beat, 0.25);
      note(events, density, 9, 42, 80, start + beat, 0.25);
      note(events, density, 9, 42, 70, start + beat + 0.5, 0.25);
    }
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
  return events;
}

// A format-0 Standard MIDI File of the events, ending at `endTick`.
std::vector<uint8_t> smf(const std::vector<Event>& events, int endTick) {
  std::vector<uint8_t> track;
  int last = 0;
  for (const auto& e : events) {
    benchfiles::appendVariable(track, static_cast<uint32_t>(e.tick - last));
    last = e.tick;
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
  }
  benchfiles::appendVariable(track, static_cast<uint32_t>(endTick - last));
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kTicksPerBeat >> 8, kTicksPerBeat & 0xFF,
                            'M', 'T', 'r', 'k'};
  const auto size = static_cast<uint32_t>(track.size());
  for (int shift : {24, 16, 8, 0}) file.push_back(static_cast<uint8_t>(size >> shift));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

const std::vector<uint8_t>& pieceFile(int density) {
  static std::map<int, std::vector<uint8_t>> files;
  auto& file = files[density];
  if (file.empty()) file = smf(makePiece(density), static_cast<int>(kPieceSeconds * 2 * kTicksPerBeat));
  return file;
}

std::optional<std::string> soundBank() {
  auto url = SoundBanks::urlForResource("gs_instruments", "dls");
  if (!url) return std::nullopt;
  return url->path();
}

// The application's audio graph on the manual driver, with a sequencer playing through it.
struct Graph {
  ManualOutputDriver* driver = nullptr;
  std::shared_ptr<AVAudioEngine> engine;
  std::shared_ptr<AVAudioUnitMIDIInstrument> synth;
  std::shared_ptr<FluidSynthUnit> synthUnit;
  std::shared_ptr<AVAudioSequencer> sequencer;

  Graph(const std::string& bank, const std::vector<uint8_t>& piece) {
    auto manual = std::make_unique<ManualOutputDriver>(kRate);
    driver = manual.get();
    engine = AVAudioEngine::make(std::move(manual));
    const AVAudioFormat format = engine->outputNode()->outputFormatForBus(0);
    auto limiter = AVAudioUnitEffect::make(
        {kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter, kAudioUnitManufacturer_Apple, 0, 0});
    synth = AVAudioUnitMIDIInstrument::make(
        {kAudioUnitType_MusicDevice, kAudioUnitSubType_MIDISynth, kAudioUnitManufacturer_Apple, 0, 0});
    synthUnit = std::dynamic_pointer_cast<FluidSynthUnit>(synth->auAudioUnit());
    engine->attach(limiter);
    engine->attach(synth);
    engine->connect(limiter, engine->mainMixerNode(), format);
    engine->connect(synth, limiter, format);
    const Url url = Url::fileURL(bank);
    const Url* reference = &url;
    AudioUnitSetProperty(synth->audioUnit(), kMusicDeviceProperty_SoundBankURL, 0, 0, &reference, sizeof reference);
    engine->start();
    sequencer = AVAudioSequencer::make(engine);
    if (sequencer->loadFromData(piece, kMusicSequenceLoadSMF_ChannelsToTracks)) sequencer.reset();
    if (sequencer) {
      for (const auto& track : sequencer->tracks()) track->setDestinationAudioUnit(synth);
    }
  }
};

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

// Per density, for the summary: seconds per piece.
struct Figures {
  double engineWall = 0, engineCpu = 0;
  uint64_t messages = 0, dropped = 0;
  double programCpu = 0, programStartCpu = 0, programWall = 0, programStartWall = 0;
};
std::map<int, Figures> figures;

void BM_RenderThroughEngine(benchmark::State& state) {
  ScopedConsoleSilence silence;
  const int density = static_cast<int>(state.range(0));
  const auto bank = soundBank();
  if (!bank) {
    state.SkipWithError("no system SoundFont");
    return;
  }
  Graph graph(*bank, pieceFile(density));
  if (!graph.sequencer || !graph.synthUnit) {
    state.SkipWithError("the piece could not be loaded");
    return;
  }
  const auto totalFrames = static_cast<uint32_t>(kPieceSeconds * kRate);
  const uint64_t droppedBefore = graph.synthUnit->droppedMessages();
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds();
    graph.sequencer->setCurrentPositionInBeats(0);
    graph.sequencer->start();
    float peak = 0;
    for (uint32_t done = 0; done < totalFrames; done += kBuffer) {
      auto out = graph.driver->render(std::min(kBuffer, totalFrames - done));
      for (float s : out) peak = std::max(peak, std::fabs(s));
    }
    graph.sequencer->stop();
    benchmark::DoNotOptimize(peak);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += threadCpuSeconds() - cpuStart;
  }
  graph.synthUnit->reportDroppedMessages();
  MainQueue::drain();
  Figures& f = figures[density];
  f.engineWall = wall / static_cast<double>(state.iterations());
  f.engineCpu = cpu / static_cast<double>(state.iterations());
  f.messages = makePiece(density).size();
  f.dropped = graph.synthUnit->droppedMessages() - droppedBefore;
  state.counters["x_realtime"] = kPieceSeconds / f.engineWall;
  state.counters["x_realtime_cpu"] = kPieceSeconds / f.engineCpu;
  state.counters["messages"] = static_cast<double>(f.messages);
  state.counters["dropped"] = static_cast<double>(f.dropped);
}
BENCHMARK(BM_RenderThroughEngine)
    ->Unit(benchmark::kMillisecond)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->ArgName("density")
    ->Iterations(3);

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

// The fastest of `times` runs (by CPU time), or a failed run.
ProgramRun fastestRun(int times, const std::string& bank, const std::string& midi, const std::string& wav) {
  ProgramRun best;
  for (int i = 0; i < times; ++i) {
    const ProgramRun run = runFluidsynth(bank, midi, wav);
    if (run.wall < 0) return run;
    if (best.wall < 0 || run.cpu < best.cpu) best = run;
  }
  return best;
}

void BM_RenderWithFluidsynthProgram(benchmark::State& state) {
  const int density = static_cast<int>(state.range(0));
  const auto bank = soundBank();
  if (!bank || std::system("command -v fluidsynth >/dev/null 2>&1") != 0) {
    state.SkipWithError("fluidsynth program or SoundFont absent");
    return;
  }
  const std::string folder = temporaryDirectory();
  const std::string piece = folder + "/piece-x" + std::to_string(density) + ".mid", empty = folder + "/empty.mid",
                    wav = folder + "/out.wav";
  writeFileAtomically(piece, pieceFile(density));
  writeFileAtomically(empty, smf({}, 1));
  Figures& f = figures[density];
  // Start-up does not depend on the piece: measured once.
  static const ProgramRun base = fastestRun(3, *bank, empty, wav);
  for (auto _ : state) {
    const ProgramRun full = fastestRun(3, *bank, piece, wav);
    if (base.wall < 0 || full.wall < 0) {
      state.SkipWithError("fluidsynth failed");
      return;
    }
    f.programCpu = full.cpu;
    f.programWall = full.wall;
    f.programStartCpu = base.cpu;
    f.programStartWall = base.wall;
    state.SetIterationTime(std::max(full.wall - base.wall, 1e-6));
  }
  state.counters["x_realtime_cpu"] = kPieceSeconds / std::max(f.programCpu - f.programStartCpu, 1e-6);
  state.counters["startup_share"] = f.programStartCpu / f.programCpu;
}
BENCHMARK(BM_RenderWithFluidsynthProgram)
    ->Unit(benchmark::kMillisecond)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->ArgName("density")
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%.0f s of audio per piece; x real time by wall / CPU time\n", kPieceSeconds);
  std::printf("density  messages  dropped  engine          program (whole run)  program start-up  program render  engine/program (CPU)\n");
  for (const auto& [density, f] : figures) {
    std::printf("%5dx  %9llu  %7llu", density, static_cast<unsigned long long>(f.messages),
                static_cast<unsigned long long>(f.dropped));
    if (f.engineCpu > 0) {
      std::printf("  %6.1f / %6.1f", kPieceSeconds / f.engineWall, kPieceSeconds / f.engineCpu);
    } else {
      std::printf("  %15s", "-");
    }
    if (f.programCpu > 0) {
      const double render = std::max(f.programCpu - f.programStartCpu, 1e-6);
      std::printf("  %6.1f / %6.1f     %5.2f s CPU (%2.0f%%)  %6.1f (CPU)", kPieceSeconds / f.programWall,
                  kPieceSeconds / f.programCpu, f.programStartCpu, 100.0 * f.programStartCpu / f.programCpu,
                  kPieceSeconds / render);
      if (f.engineCpu > 0) std::printf("    %.2f (whole run %.2f)", f.engineCpu / render, f.engineCpu / f.programCpu);
    }
    std::printf("\n");
  }
  return 0;
}
