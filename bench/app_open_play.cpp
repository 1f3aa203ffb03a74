// The whole application opening a large file from its command line and playing it, as
// `midi-ideas file.mid` does (Qt's offscreen platform, SDL's dummy audio driver): the file
// opens, its screen is drawn and it plays; then playback is stopped.
//
// Each iteration runs in a child process forked before anything is made, so every figure is the
// first of a fresh process: the time until the document's screen is up ("opened"), until its
// circle view has painted its first picture ("picture", with the main thread's CPU time up to
// then), until the main thread has drawn it and gone quiet ("shown", with the CPU time of all
// threads up to then), the process's CPU use while the piece plays (over 2 s; also that of the main thread
// alone, the rest being mostly the synthesizer's rendering) and after it was stopped (over
// the 2 s that follow the first second, in which the last notes ring out), and the peak
// resident memory of the whole process (VmHWM).
//
// Files (bench/LargeMIDIFiles.hpp): chords (1,000,000 notes), spread (999,000) and stacked
// (1,000,000 note-ons at tick 0); for comparison, the default document (an idea of 16 beats);
// and crowded (100,000 long notes within the first beat of 64) and dense (500,000 notes over
// 64 beats), whose circles are crowded with long notes.
//
// BM_OpenDoneRepeated opens the spread file from the document browser, lets it draw and play,
// leaves with Done and opens it again, four times in one process: the peak resident memory of
// each open, and the resident memory before the first open and after each Done.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "LargeMIDIFiles.hpp"
#include "MIDISequences/playback/MIDISequencer.hpp"
#include "ResidentMemory.hpp"
#include "app/AppDelegate.hpp"
#include "app/MainStoryboard.hpp"
#include "app/interface/BrowserInterface.hpp"
#include "app/interface/BrowserSceneDelegate.hpp"
#include "app/interface/DocumentBrowserViewController.hpp"
#include "app/interface/MIDICircleView.hpp"
#include "app/interface/MIDIDocumentViewController.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/ui/Application.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kFileNames[] = {"chords", "spread", "stacked", "idea", "crowded", "dense"};

std::vector<uint8_t> makeFile(int64_t form) {
  switch (form) {
    case 0: return benchfiles::chordNotes(1000000);
    case 1: return benchfiles::spreadNotes(999000);
    case 2: return benchfiles::stackedNotes(1000000);
    case 4: return benchfiles::crowdedNotes(100000);
    case 5: return benchfiles::denseNotes(500000);
    default: return platform::readFile(MIDI_IDEAS_BINARY_DIR "/Resources/New MIDI Idea.mid").value_or(std::vector<uint8_t>{});
  }
}

/// CPU seconds of the whole process (every thread).
double processSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// CPU seconds of the calling thread.
double threadSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/// Runs the event loop (which delivers the main queue too) for `seconds`, as the program's does.
void runFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

struct Figures {
  double opened = 0, picture = 0, pictureMainCPU = 0, shown = 0, shownCPU = 0, playingShare = 0, playingMainShare = 0,
         stoppedShare = 0, peakMB = 0;
  bool played = false;
};

/// Notes when the first paint of a circle view has been done: at the next event after it.
class FirstPicture : public QObject {
 public:
  FirstPicture(Clock::time_point start, Figures& figures) : start_(start), figures_(figures) {}
  bool eventFilter(QObject* object, QEvent* event) override {
    if (painting_ && figures_.picture == 0) {
      figures_.picture = since(start_);
      figures_.pictureMainCPU = threadSeconds();
    }
    if (event->type() == QEvent::Paint && dynamic_cast<MIDICircleView*>(object)) painting_ = true;
    return false;
  }

 private:
  Clock::time_point start_;
  Figures& figures_;
  bool painting_ = false;
};

/// The child: writes the file, starts the application with it and measures.
Figures run(int64_t form) {
  Figures figures;
  const std::string home = platform::temporaryDirectory() + "/app-open-play-" + std::to_string(getpid());
  const std::string documents = home + "/Documents";
  platform::createDirectories(documents);
  const std::string path = home + "/" + kFileNames[form] + ".mid";
  platform::writeFileAtomically(path, makeFile(form));
  setenv("HOME", home.c_str(), 1);
  setenv("MIDI_IDEAS_DOCUMENTS", documents.c_str(), 1);
  setenv("MIDI_IDEAS_RESOURCES", MIDI_IDEAS_BINARY_DIR "/Resources", 0);
  platform::ScopedConsoleSilence silence;

  const auto start = Clock::now();
  const double cpuAtStart = processSeconds();
  registerMainStoryboard();
  static int argc = 2;
  static std::string name = "midi-ideas";
  static std::string file;
  file = path;
  static char* argv[] = {name.data(), file.data(), nullptr};
  platform::SceneConfiguration scene;
  scene.makeDelegate = [] { return std::make_shared<BrowserSceneDelegate>(); };
  FirstPicture firstPicture(start, figures);
  const double mainAtStart = threadSeconds();
  platform::Application::launch(argc, argv, std::make_shared<AppDelegate>(), scene);
  qApp->installEventFilter(&firstPicture);

  // Opened: the document's screen is up.
  while (since(start) < 60) {
    runFor(0.01);
    auto browser = browserViewController.lock();
    if (browser && browser->isPresenting && browser->sequencer) break;
  }
  figures.opened = since(start);
  // Shown: the first quarter second in which the main thread works less than 5 % of it.
  for (;;) {
    const double before = threadSeconds();
    runFor(0.25);
    if (threadSeconds() - before < 0.0125 || since(start) > 60) break;
  }
  figures.shown = since(start);
  figures.shownCPU = processSeconds() - cpuAtStart;
  figures.pictureMainCPU -= mainAtStart;
  qApp->removeEventFilter(&firstPicture);

  auto browser = browserViewController.lock();
  figures.played = browser && browser->sequencer && browser->sequencer->isPlaying();
  double cpu = processSeconds();
  const double main = threadSeconds();
  runFor(2);
  figures.playingShare = (processSeconds() - cpu) / 2;
  figures.playingMainShare = (threadSeconds() - main) / 2;
  if (browser && browser->sequencer) browser->sequencer->stop();
  runFor(1);  // the last notes ring out
  cpu = processSeconds();
  runFor(2);
  figures.stoppedShare = (processSeconds() - cpu) / 2;
  figures.peakMB = double(benchmem::statusKilobytes("VmHWM")) / 1024;
  platform::removeItem(home);
  return figures;
}

/// Runs `work` in a child process forked from here and hands back the figures it returns (a
/// plain record, copied through a pipe). False when the child gave none.
template <typename Result, typename Work>
bool inChild(Result& result, Work work) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    const Result figures = work();
    [[maybe_unused]] auto written = write(ends[1], &figures, sizeof figures);
    _exit(0);
  }
  close(ends[1]);
  const bool got = child > 0 && read(ends[0], &result, sizeof result) == sizeof result;
  close(ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return got;
}

void BM_OpenAndPlay(benchmark::State& state) {
  state.SetLabel(kFileNames[state.range(0)]);
  Figures last;
  for (auto _ : state) {
    if (!inChild(last, [&] { return run(state.range(0)); })) {
      state.SkipWithError("the child failed");
      break;
    }
    state.SetIterationTime(last.shown);
  }
  state.counters["opened_s"] = last.opened;
  state.counters["picture_s"] = last.picture;
  state.counters["main_cpu_to_picture_s"] = last.pictureMainCPU;
  state.counters["shown_s"] = last.shown;
  state.counters["cpu_to_shown_s"] = last.shownCPU;
  state.counters["playing_pct"] = last.played ? last.playingShare * 100 : -1;
  state.counters["playing_main_pct"] = last.played ? last.playingMainShare * 100 : -1;
  state.counters["stopped_pct"] = last.stoppedShare * 100;
  state.counters["peak_MB"] = last.peakMB;
}
BENCHMARK(BM_OpenAndPlay)->DenseRange(0, 5)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

constexpr int kOpens = 4;

struct RepeatedFigures {
  double residentBeforeMB = 0;
  double peakMB[kOpens] = {};
  double residentAfterDoneMB[kOpens] = {};
  double seconds = 0;
  bool opened = false;
};

/// Runs the event loop in short steps until `done` holds or `seconds` have passed.
template <typename Condition>
bool runUntil(Condition done, double seconds) {
  const auto start = Clock::now();
  while (!done()) {
    if (since(start) > seconds) return false;
    runFor(0.01);
  }
  return true;
}

/// The child: starts the application on the browser and opens the spread file, Done, again.
RepeatedFigures runRepeated() {
  RepeatedFigures figures;
  const std::string home = platform::temporaryDirectory() + "/app-open-done-" + std::to_string(getpid());
  const std::string documents = home + "/Documents";
  platform::createDirectories(documents);
  const std::string path = documents + "/spread.mid";
  platform::writeFileAtomically(path, makeFile(1));
  setenv("HOME", home.c_str(), 1);
  setenv("MIDI_IDEAS_DOCUMENTS", documents.c_str(), 1);
  setenv("MIDI_IDEAS_RESOURCES", MIDI_IDEAS_BINARY_DIR "/Resources", 0);
  platform::ScopedConsoleSilence silence;

  const auto start = Clock::now();
  registerMainStoryboard();
  static int argc = 1;
  static std::string name = "midi-ideas";
  static char* argv[] = {name.data(), nullptr};
  platform::SceneConfiguration scene;
  scene.makeDelegate = [] { return std::make_shared<BrowserSceneDelegate>(); };
  platform::Application::launch(argc, argv, std::make_shared<AppDelegate>(), scene);
  runFor(1);
  figures.residentBeforeMB = double(benchmem::statusKilobytes("VmRSS")) / 1024;
  auto browser = std::dynamic_pointer_cast<DocumentBrowserViewController>(browserViewController.lock());
  if (!browser) return figures;
  figures.opened = true;
  for (int i = 0; i < kOpens && figures.opened; ++i) {
    benchmem::ResidentPeak peak;
    browser->presentDocument(platform::Url::fileURL(path));
    const auto shown = [&] { return browser->isPresenting && browser->documentViewController && browser->sequencer; };
    figures.opened = runUntil(shown, 60);
    // Drawn and playing: the main thread goes quiet.
    for (const auto shownFrom = Clock::now(); since(shownFrom) < 60;) {
      const double before = threadSeconds();
      runFor(0.25);
      if (threadSeconds() - before < 0.0125) break;
    }
    runFor(0.5);
    if (auto screen = browser->documentViewController) screen->onButtonDone();
    figures.opened = figures.opened && runUntil([&] { return !browser->isPresenting; }, 10);
    runFor(1);
    figures.peakMB[i] = double(benchmem::statusKilobytes("VmHWM")) / 1024;
    figures.residentAfterDoneMB[i] = double(benchmem::statusKilobytes("VmRSS")) / 1024;
  }
  figures.seconds = since(start);
  platform::removeItem(home);
  return figures;
}

void BM_OpenDoneRepeated(benchmark::State& state) {
  RepeatedFigures last;
  for (auto _ : state) {
    if (!inChild(last, runRepeated) || !last.opened) {
      state.SkipWithError("the child failed");
      break;
    }
    state.SetIterationTime(last.seconds);
  }
  state.counters["resident_before_MB"] = last.residentBeforeMB;
  for (int i = 0; i < kOpens; ++i) {
    state.counters["peak" + std::to_string(i + 1) + "_MB"] = last.peakMB[i];
    state.counters["after_done" + std::to_string(i + 1) + "_MB"] = last.residentAfterDoneMB[i];
  }
}
BENCHMARK(BM_OpenDoneRepeated)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
