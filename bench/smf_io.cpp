// Standard MIDI File load and save speed on realistic files (RealisticMIDIFile.hpp): 1 MB and
// 10 MB files loaded cold (the first load of a fresh process, in a child forked for each
// iteration, which also reports the peak memory of the load) and warm (loaded again and again,
// so released buffers are reused), a set of 1000 small files, saves, and files of 1 KB to 10 MB
// loaded, disposed and loaded again, each size in a fresh process. Every figure counts the
// bytes of the file read: a save's speed is the loaded file's size over the save's time.
// Saves of a file that keeps many note-offs waiting are timed against its load.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "LargeMIDIFiles.hpp"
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

/// The most notes a file may hold (note-ons in running status at one tick, ended by their
/// chunk: 12 MiB), loaded, saved (32 MiB) and the saved file loaded again, in a child forked for
/// each iteration. Reports each stage's time and the growth of the resident memory at the peak
/// of each stage, measured from before the first load (the file's bytes not included).
void BM_MostNotesRoundTrip(benchmark::State& state) {
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
  file.insert(file.end(), {0x00, 0x90, 0x00, 0x64});
  for (size_t i = 1; i < kMusicSequenceFileMaxEvents; ++i) file.insert(file.end(), {0x00, uint8_t(i % 128), 0x64});
  file.insert(file.end(), {0x00, 0xFF, 0x2F, 0x00});
  const auto chunkLength = uint32_t(file.size() - 22);
  for (int i = 0; i < 4; ++i) file[18 + size_t(i)] = uint8_t(chunkLength >> (24 - 8 * i));
  const MusicSequenceLoadFlags flags = flagsOf(state.range(0));
  enum { kLoad, kSave, kReload, kStages };
  double seconds[kStages] = {}, peaks[kStages] = {}, written = 0;
  for (auto _ : state) {
    int ends[2];
    if (pipe(ends) != 0) return state.SkipWithError("pipe");
    const pid_t child = fork();
    if (child == 0) {
      close(ends[0]);
      double result[2 * kStages + 1] = {};
      const benchmem::ResidentPeak peak;
      const auto stage = [&](int index, auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        result[index] = ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
        result[kStages + index] = peak.growth();
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {  // the next stage's peak starts here
          std::fputs("5", clear);
          std::fclose(clear);
        }
      };
      MusicSequence loaded, again;
      NewMusicSequence(&loaded);
      NewMusicSequence(&again);
      Bytes saved;
      stage(kLoad, [&] { return loadInto(loaded, file, flags); });
      stage(kSave, [&] { return MusicSequenceFileCreateData(loaded, kMusicSequenceFile_MIDIType, 0, 0, &saved) == noErr; });
      DisposeMusicSequence(loaded);
      stage(kReload, [&] { return loadInto(again, saved, flags); });
      result[2 * kStages] = double(saved.size());
      [[maybe_unused]] auto sent = write(ends[1], result, sizeof result);
      _exit(0);
    }
    close(ends[1]);
    double result[2 * kStages + 1] = {};
    const bool got = read(ends[0], result, sizeof result) == sizeof result;
    close(ends[0]);
    waitpid(child, nullptr, 0);
    if (!got || result[kLoad] < 0 || result[kSave] < 0 || result[kReload] < 0) return state.SkipWithError("failed");
    for (int i = 0; i < kStages; ++i) {
      seconds[i] += result[i];
      peaks[i] = std::max(peaks[i], result[kStages + i]);
    }
    written = result[2 * kStages];
    state.SetIterationTime(result[kLoad] + result[kSave] + result[kReload]);
  }
  const auto n = double(state.iterations());
  state.counters["load_s"] = seconds[kLoad] / n;
  state.counters["save_s"] = seconds[kSave] / n;
  state.counters["reload_s"] = seconds[kReload] / n;
  state.counters["load_peak_MB"] = peaks[kLoad] / 1e6;
  state.counters["save_peak_MB"] = peaks[kSave] / 1e6;
  state.counters["reload_peak_MB"] = peaks[kReload] / 1e6;
  state.counters["read_MB"] = double(file.size()) / 1e6;
  state.counters["written_MB"] = written / 1e6;
}

/// A long note and a one-tick note start every two ticks and every long note ends after the
/// last one starts (waitingOffNotes in LargeMIDIFiles.hpp): the writer holds the offs of all
/// the long notes while it writes the rest. Each iteration saves the loaded file; the load is
/// timed once before. Both follow a first load and save, so that they reuse their memory as in
/// BM_LoadWarm and BM_Save. `save_per_load` is a save's time over the load's.
void BM_SaveWaitingOffs(benchmark::State& state) {
  const Bytes file = benchfiles::waitingOffNotes(size_t(state.range(0)));
  const MusicSequenceLoadFlags flags = flagsOf(state.range(1));
  MusicSequence sequence;
  NewMusicSequence(&sequence);
  loadInto(sequence, file, flags);
  const auto loadStart = std::chrono::steady_clock::now();
  if (!loadInto(sequence, file, flags)) state.SkipWithError("load failed");
  const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
  Bytes out;
  MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &out);
  double saveSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &out)) state.SkipWithError("save");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    saveSeconds += seconds;
  }
  DisposeMusicSequence(sequence);
  state.counters["load_s"] = loadSeconds;
  state.counters["save_per_load"] = saveSeconds / double(state.iterations()) / loadSeconds;
  state.counters["read_MB"] = double(file.size()) / 1e6;
  state.counters["written_MB"] = double(out.size()) / 1e6;
}

/// A realistic file of about `bytes` bytes; below one bar of 16 tracks (1.76 KB), one bar on
/// as many channels as come nearest.
Bytes repeatedLoadFile(size_t bytes) {
  if (bytes >= benchfiles::realisticMIDIFileOfBars(1).size()) return benchfiles::realisticMIDIFile(bytes);
  Bytes best;
  for (uint8_t channels = 1; channels <= 16; ++channels) {
    Bytes file = benchfiles::realisticMIDIFileOfBars(1, 0, channels);
    const auto distance = [&](const Bytes& b) { return b.size() > bytes ? b.size() - bytes : bytes - b.size(); };
    if (best.empty() || distance(file) < distance(best)) best = std::move(file);
  }
  return best;
}

constexpr const char* kRepeatedLoadChild = "--repeated-load-child";

/// The child of BM_LoadRepeatedlyAcrossSizes, a fresh process: makes the file of `sizeText`
/// bytes and loads a one-bar file, as a program that built a song and opened a smaller one
/// before (its tables grown, no room of this file's size left in its heap). Then it loads the
/// file once to start and `loadsText` times more, each a new sequence, the load and the sequence
/// disposed, as documents open one song after another. Prints the CPU time of those loads
/// (page faults included) and their minor page faults.
int loadRepeatedlyInChild(const char* sizeText, const char* flagsText, const char* loadsText) {
  const Bytes bytes = repeatedLoadFile(size_t(std::atoll(sizeText)));
  const MusicSequenceLoadFlags flags = flagsOf(std::atoll(flagsText));
  const auto loads = size_t(std::atoll(loadsText));
  const auto loadOnce = [flags](const Bytes& file) {
    MusicSequence sequence;
    NewMusicSequence(&sequence);
    const bool ok = loadInto(sequence, file, flags);
    DisposeMusicSequence(sequence);
    return ok;
  };
  if (!loadOnce(benchfiles::realisticMIDIFileOfBars(1)) || !loadOnce(bytes)) return 1;
  const long faults = minorFaults();
  timespec start{}, end{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  for (size_t i = 0; i < loads; ++i) {
    if (!loadOnce(bytes)) return 1;
  }
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  const double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
  std::printf("%.9f %ld\n", seconds, minorFaults() - faults);
  return 0;
}

/// A file loaded again and again (load, dispose, load again) across sizes, in ms of CPU time
/// per MB of file and page faults per MB. Each iteration execs a fresh process
/// (loadRepeatedlyInChild), so that neither buffers kept by earlier benchmarks nor the heap
/// they left (the allocator's trim and mmap thresholds move with what was freed) shape the
/// figure; the loads add up to about 20 MB.
void BM_LoadRepeatedlyAcrossSizes(benchmark::State& state) {
  const size_t fileBytes = repeatedLoadFile(size_t(state.range(0))).size();
  const size_t loads = std::max<size_t>(5, (20u << 20) / fileBytes);
  const std::string sizeText = std::to_string(state.range(0)), flagsText = std::to_string(state.range(1)),
                    loadsText = std::to_string(loads);
  double seconds = 0, faults = 0;
  for (auto _ : state) {
    int ends[2];
    if (pipe(ends) != 0) return state.SkipWithError("pipe");
    const pid_t child = fork();
    if (child == 0) {
      dup2(ends[1], STDOUT_FILENO);
      close(ends[0]);
      close(ends[1]);
      execl("/proc/self/exe", "bench_smf_io", kRepeatedLoadChild, sizeText.c_str(), flagsText.c_str(),
            loadsText.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    char text[64] = {};
    const ssize_t got = read(ends[0], text, sizeof text - 1);
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    double childSeconds = -1, childFaults = 0;
    if (got <= 0 || status != 0 || std::sscanf(text, "%lf %lf", &childSeconds, &childFaults) != 2) {
      return state.SkipWithError("load failed");
    }
    state.SetIterationTime(childSeconds);
    seconds += childSeconds;
    faults += childFaults;
  }
  const double megabytes = double(fileBytes) * double(loads) * double(state.iterations()) / 1e6;
  state.counters["file_KB"] = double(fileBytes) / 1e3;
  state.counters["ms_per_MB"] = seconds * 1e3 / megabytes;
  state.counters["faults_per_MB"] = faults / megabytes;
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
// Arguments: notes, then 0 for one track per chunk or 1 for channels to tracks.
BENCHMARK(BM_SaveWaitingOffs)->Args({1000000, 0})->Args({1000000, 1})->Args({4194304, 0})->Args({4194304, 1})
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// Argument: 0 for one track per chunk, 1 for channels to tracks.
BENCHMARK(BM_MostNotesRoundTrip)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// Arguments: file size, then the load flags as above.
BENCHMARK(BM_LoadRepeatedlyAcrossSizes)
    ->ArgsProduct({{1000, 10'000, 30'000, 100'000, 1'000'000, 10'000'000}, {0, 1}})
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], kRepeatedLoadChild) == 0) return loadRepeatedlyInChild(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
