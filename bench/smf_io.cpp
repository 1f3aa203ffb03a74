// Standard MIDI File load and save speed on realistic files (RealisticMIDIFile.hpp): 1 MB and
// 10 MB files loaded cold (the first load of a fresh process, in a child forked for each
// iteration, which also reports the peak memory of the load) and warm (loaded again and again,
// so released buffers are reused), a set of 1000 small files, and saves. Every figure counts
// the bytes of the file read: a save's speed is the loaded file's size over the save's time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <vector>

#include "RealisticMIDIFile.hpp"
#include "ResidentMemory.hpp"
#include "platform/music/MusicSequence.hpp"

using namespace platform;

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& fileOfSize(size_t bytes) {
  static std::map<size_t, Bytes> files;
  auto found = files.find(bytes);
  if (found == files.end()) found = files.emplace(bytes, benchfiles::realisticMIDIFile(bytes)).first;
  return found->second;
}

MusicSequenceLoadFlags flagsOf(int64_t arg) {
  return arg ? kMusicSequenceLoadSMF_ChannelsToTracks : kMusicSequenceLoadSMF_Default;
}

bool loadInto(MusicSequence sequence, const Bytes& bytes, MusicSequenceLoadFlags flags) {
  return MusicSequenceFileLoadData(sequence, bytes, kMusicSequenceFile_MIDIType, flags) == noErr;
}

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

/// Loads `bytes` once in a forked child. Returns the child's load time in seconds and the
/// growth of its resident memory at the peak of the load (the loaded sequence included).
bool coldLoad(const Bytes& bytes, MusicSequenceLoadFlags flags, double* seconds, double* peakBytes) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(pipeEnds[0]);
    const benchmem::ResidentPeak peak;
    MusicSequence sequence;
    NewMusicSequence(&sequence);
    auto start = std::chrono::steady_clock::now();
    const bool ok = loadInto(sequence, bytes, flags);
    double result[2] = {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                        peak.growth()};
    if (!ok) result[0] = -1;
    [[maybe_unused]] auto written = write(pipeEnds[1], result, sizeof result);
    _exit(0);
  }
  close(pipeEnds[1]);
  double result[2] = {-1, 0};
  const bool got = read(pipeEnds[0], result, sizeof result) == sizeof result;
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  *seconds = result[0];
  *peakBytes = result[1];
  return got && result[0] >= 0;
}

// Cold loads run first: the parent never loads, so each child starts with nothing recycled.
void BM_LoadCold(benchmark::State& state) {
  const Bytes& bytes = fileOfSize(size_t(state.range(0)));
  double peak = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!coldLoad(bytes, flagsOf(state.range(1)), &seconds, &peak)) {
      state.SkipWithError("load failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_per_file_byte"] = peak / double(bytes.size());
}

void BM_LoadWarm(benchmark::State& state) {
  const Bytes& bytes = fileOfSize(size_t(state.range(0)));
  const MusicSequenceLoadFlags flags = flagsOf(state.range(1));
  MusicSequence sequence;
  NewMusicSequence(&sequence);
  loadInto(sequence, bytes, flags);  // the first load, which finds nothing to reuse
  loadInto(sequence, bytes, flags);
  const long faults = minorFaults();
  for (auto _ : state) {
    if (!loadInto(sequence, bytes, flags)) {
      state.SkipWithError("load failed");
      break;
    }
  }
  state.counters["page_faults_per_load"] = double(minorFaults() - faults) / double(state.iterations());
  DisposeMusicSequence(sequence);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

/// 1000 different small files of about `range(0)` bytes each, every one loaded into a new
/// sequence as a document opening does.
void BM_LoadSmallFiles(benchmark::State& state) {
  std::vector<Bytes> files;
  size_t total = 0;
  for (uint32_t i = 0; i < 1000; ++i) {
    files.push_back(benchfiles::realisticMIDIFile(size_t(state.range(0)), i));
    total += files.back().size();
  }
  const MusicSequenceLoadFlags flags = flagsOf(state.range(1));
  for (auto _ : state) {
    for (const Bytes& bytes : files) {
      MusicSequence sequence;
      NewMusicSequence(&sequence);
      if (!loadInto(sequence, bytes, flags)) state.SkipWithError("load failed");
      DisposeMusicSequence(sequence);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
  state.counters["file_bytes"] = double(total) / 1000.0;
}

void BM_Save(benchmark::State& state) {
  const Bytes& bytes = fileOfSize(size_t(state.range(0)));
  MusicSequence sequence;
  NewMusicSequence(&sequence);
  if (!loadInto(sequence, bytes, flagsOf(state.range(1)))) state.SkipWithError("load failed");
  Bytes out;
  for (auto _ : state) {
    if (MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &out)) state.SkipWithError("save");
    benchmark::DoNotOptimize(out.data());
  }
  DisposeMusicSequence(sequence);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["written_MB"] = double(out.size()) / 1e6;
}

constexpr int64_t k1MB = 1 << 20;
constexpr int64_t k10MB = 10 << 20;

}  // namespace

// Arguments: file size, then 0 for one track per chunk or 1 for channels to tracks.
BENCHMARK(BM_LoadCold)->Args({k1MB, 0})->Args({k1MB, 1})->Args({k10MB, 0})->Args({k10MB, 1})
    ->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWarm)->Args({k1MB, 0})->Args({k1MB, 1})->Args({k10MB, 0})->Args({k10MB, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSmallFiles)->Args({5000, 0})->Args({5000, 1})->Args({1000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Args({k1MB, 0})->Args({k10MB, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
