// Opening a MIDI document, as MIDIDocument::load does it: the Standard MIDI File read into a
// platform sequence (channels to tracks), the node tree and the display events.
//
// BM_DocumentOpen opens a file of one million notes in a child process forked for each
// iteration (the first open of a fresh process) and reports its time, CPU time, page faults
// and the growth of its resident memory at the peak. BM_OpenStages takes the open apart and
// reports the heap each stage adds per note, counted by the replaced operator new/delete of
// this program. BM_DocumentOpenPerKind reports the peak heap per event of each kind, the
// main queue's pending log lines included: the weights of the document's event limit.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "LargeMIDIFiles.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "ResidentMemory.hpp"
#include "app/interface/MIDIDocument.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/music/MusicSequence.hpp"

// --- heap accounting ---------------------------------------------------------------------------

namespace {

std::atomic<bool> counting{true};
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void* counted(void* p) {
  if (!p) throw std::bad_alloc();
  if (!counting.load(std::memory_order_relaxed)) return p;
  const auto size = int64_t(malloc_usable_size(p));
  const int64_t now = liveBytes.fetch_add(size) + size;
  int64_t peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void release(void* p) {
  if (!p) return;
  if (counting.load(std::memory_order_relaxed)) liveBytes.fetch_sub(int64_t(malloc_usable_size(p)));
  std::free(p);
}

/// Heap held now and the peak since the last reset, in bytes.
struct Heap {
  static int64_t live() { return liveBytes.load(); }
  static void resetPeak() { peakBytes.store(liveBytes.load()); }
  static int64_t peak() { return peakBytes.load(); }
};

}  // namespace

void* operator new(std::size_t size) { return counted(std::malloc(std::max<std::size_t>(size, 1))); }
void* operator new[](std::size_t size) { return counted(std::malloc(std::max<std::size_t>(size, 1))); }
void* operator new(std::size_t size, std::align_val_t align) {
  const auto alignment = std::size_t(align);
  const std::size_t rounded = (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment;
  return counted(std::aligned_alloc(alignment, rounded));
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kNotes = 1000000;

const Bytes& millionNotes(int64_t form) {
  static const Bytes chords = benchfiles::chordNotes(kNotes);
  static const Bytes stacked = benchfiles::stackedNotes(kNotes);
  return form == 0 ? chords : stacked;
}

const char* formName(int64_t form) { return form == 0 ? "chords" : "stacked"; }

double seconds(const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; }

struct OpenFigures {
  double wall = 0, user = 0, system = 0, faults = 0, peakBytes = 0;
  size_t displayEvents = 0;
};

/// Opens `bytes` as a document once, in a forked child, and returns what the child measured.
bool openInChild(const Bytes& bytes, OpenFigures* figures) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(ends[0]);
    counting = false;
    platform::ScopedConsoleSilence silence;
    const std::any contents(bytes);
    auto document = std::make_shared<MIDIDocument>(platform::Url::fileURL("/nonexistent/open.mid"));
    const benchmem::ResidentPeak peak;
    rusage start{}, end{};
    getrusage(RUSAGE_SELF, &start);
    const auto began = std::chrono::steady_clock::now();
    document->load(contents, platform::StandardMIDIFileType);
    OpenFigures result;
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    getrusage(RUSAGE_SELF, &end);
    result.user = seconds(end.ru_utime) - seconds(start.ru_utime);
    result.system = seconds(end.ru_stime) - seconds(start.ru_stime);
    result.faults = double(end.ru_minflt - start.ru_minflt);
    result.peakBytes = peak.growth();
    result.displayEvents = document->getEvents().size();
    [[maybe_unused]] auto written = write(ends[1], &result, sizeof result);
    _exit(0);
  }
  close(ends[1]);
  const bool got = read(ends[0], figures, sizeof *figures) == sizeof *figures;
  close(ends[0]);
  waitpid(child, nullptr, 0);
  return got;
}

void BM_DocumentOpen(benchmark::State& state) {
  const Bytes& bytes = millionNotes(state.range(0));
  state.SetLabel(formName(state.range(0)));
  OpenFigures sum, last;
  for (auto _ : state) {
    if (!openInChild(bytes, &last)) {
      state.SkipWithError("the child failed");
      break;
    }
    state.SetIterationTime(last.wall);
    sum.user += last.user;
    sum.system += last.system;
    sum.faults += last.faults;
    sum.peakBytes = std::max(sum.peakBytes, last.peakBytes);
  }
  const double n = double(state.iterations());
  state.counters["cpu_s"] = (sum.user + sum.system) / n;
  state.counters["system_s"] = sum.system / n;
  state.counters["page_faults"] = sum.faults / n;
  state.counters["peak_rss_MB"] = sum.peakBytes / 1e6;
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
  state.counters["display_events"] = double(last.displayEvents);
}
BENCHMARK(BM_DocumentOpen)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

/// The three stages one by one, with the heap each adds (held after it, and its peak).
void BM_OpenStages(benchmark::State& state) {
  platform::ScopedConsoleSilence silence;
  const Bytes& bytes = millionNotes(state.range(0));
  state.SetLabel(formName(state.range(0)));
  double load = 0, loadPeak = 0, tree = 0, treePeak = 0, events = 0, eventsPeak = 0, peak = 0;
  for (auto _ : state) {
    const int64_t base = Heap::live();
    Heap::resetPeak();
    platform::MusicSequence music;
    platform::NewMusicSequence(&music);
    if (platform::MusicSequenceFileLoadData(music, bytes, platform::kMusicSequenceFile_MIDIType,
                                            platform::kMusicSequenceLoadSMF_ChannelsToTracks)) {
      state.SkipWithError("load failed");
      break;
    }
    load = double(Heap::live() - base);
    loadPeak = double(Heap::peak() - base);
    auto sequence = MIDISequence16::make();
    sequence->setMusicSequence(music);
    int64_t before = Heap::live();
    Heap::resetPeak();
    sequence->musicSequenceToSequenceNode();
    tree = double(Heap::live() - before);
    treePeak = double(Heap::peak() - before);
    before = Heap::live();
    Heap::resetPeak();
    auto records = sequence->nodesToAUMIDIEvent(MIDIDocument::displaySampleRate, 0);
    events = double(Heap::live() - before);
    eventsPeak = double(Heap::peak() - before);
    peak = double(Heap::peak() - base);
    state.PauseTiming();
    records.clear();
    sequence.reset();
    platform::MainQueue::drain();
    state.ResumeTiming();
  }
  const double notes = double(kNotes);
  state.counters["load_B_per_note"] = load / notes;
  state.counters["load_peak_B_per_note"] = loadPeak / notes;
  state.counters["tree_B_per_note"] = tree / notes;
  state.counters["tree_peak_B_per_note"] = treePeak / notes;
  state.counters["events_B_per_note"] = events / notes;
  state.counters["events_peak_B_per_note"] = eventsPeak / notes;
  state.counters["peak_MB"] = peak / 1e6;
}
BENCHMARK(BM_OpenStages)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

/// `count` events of one kind at one tick.
Bytes eventsOfKind(int64_t kind, size_t count) {
  static const Bytes kEvents[] = {
      {0x90, 0x3C, 0x40},                    // a note (never ended)
      {0xB0, 0x07, 0x40},                    // a controller change
      {0xFF, 0x01, 0x01, 'a'},               // a text of one letter
      {0xFF, 0x01, 0x00},                    // an empty text
      {0xFF, 0x60, 0x01, 0x01},              // a meta type without a class
      {0xF0, 0x02, 0x01, 0xF7},              // a short system exclusive
      {0xF7, 0x01, 0xF8},                    // a clock in an escape packet
      {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},  // a tempo change
  };
  const Bytes& event = kEvents[kind];
  Bytes body;
  body.reserve(count * (event.size() + 1));
  for (size_t i = 0; i < count; ++i) {
    body.push_back(0);
    body.insert(body.end(), event.begin(), event.end());
  }
  return benchfiles::singleTrackFile(std::move(body));
}

void BM_DocumentOpenPerKind(benchmark::State& state) {
  platform::ScopedConsoleSilence silence;
  constexpr size_t kCount = 200000;
  const Bytes bytes = eventsOfKind(state.range(0), kCount);
  static const char* const kNames[] = {"note", "controller", "text", "empty text", "unknown meta",
                                       "system exclusive", "clock", "tempo"};
  state.SetLabel(kNames[state.range(0)]);
  double peak = 0;
  const std::any contents(bytes);
  for (auto _ : state) {
    auto document = std::make_shared<MIDIDocument>(platform::Url::fileURL("/nonexistent/open.mid"));
    const int64_t base = Heap::live();
    Heap::resetPeak();
    document->load(contents, platform::StandardMIDIFileType);
    state.PauseTiming();
    peak = double(Heap::peak() - base);
    document.reset();
    platform::MainQueue::drain();
    state.ResumeTiming();
  }
  state.counters["peak_B_per_event"] = peak / double(kCount);
}
BENCHMARK(BM_DocumentOpenPerKind)->DenseRange(0, 7)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
