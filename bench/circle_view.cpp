// The circle view's paint of a 300-note idea at 1600 × 1000, offscreen, one timer tick (0.06
// beats) after another: a whole frame from the kept still picture (the picture copied, the notes
// at the playing position drawn over it), a full redraw of the same frame (background, marker
// and every note, then the playing notes), and the view on the (offscreen) screen, where a tick
// repaints only where notes turn thick or thin.
//
// Then the large files of LargeMIDIFiles.hpp and its small hostile one (512 long notes high
// enough to reach the canvas's corners), opened as a document opens them, at the same size and
// with the piece's length as the circle's beat count: the first picture (the still picture drawn
// and the first frame painted from it, the playing position at beat 0) and one playing frame (a
// whole frame from the kept picture, the playing notes drawn over it) at beat -0.03 or 0, where
// the crowded, the stacked and the high notes all play.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <any>
#include <cstdlib>
#include <memory>
#include <vector>

#include "LargeMIDIFiles.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "app/interface/MIDICircleView.hpp"
#include "app/interface/MIDIDocument.hpp"
#include "platform/core/Console.hpp"
#include "platform/ui/PainterGraphicsContext.hpp"

namespace {

constexpr int kNotes = 300;
constexpr double kBeats = 16;
const QSize kSize(1600, 1000);

class Idea : public MIDICircleViewDelegate {
 public:
  Idea() {
    // Notes over 16 channels and the whole piece, as a generated idea spreads them.
    for (int i = 0; i < kNotes; ++i) {
      const uint8_t bytes[3] = {static_cast<uint8_t>(0x90 | (i % 16)), static_cast<uint8_t>(28 + (i * 7) % 72),
                                static_cast<uint8_t>(50 + (i * 13) % 78)};
      auto record = AUMIDIEventEx::fromBytes(platform::AURenderEventMIDI, bytes, 3, 0);
      record->beats = (i * kBeats) / kNotes;
      record->duration = 0.25 + (i % 8) * 0.25;
      events.push_back(record);
    }
  }
  const std::vector<std::shared_ptr<AUMIDIEventEx>>& getEvents() override { return events; }
  double getBeatCount() override { return kBeats; }
  std::vector<std::shared_ptr<AUMIDIEventEx>> events;
};

QApplication& application() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "bench_circle_view";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

/// A view showing the idea, and the frame it paints into.
struct Fixture {
  Fixture() : frame(kSize, QImage::Format_ARGB32_Premultiplied) {
    view.setDelegate(std::make_shared<Idea>());
    view.resize(kSize);
    frame.fill(Qt::transparent);
  }
  /// Moves the playing position on by one timer tick (0.03 s at 120 bpm).
  void tick() {
    beat += 0.06;
    if (beat >= kBeats) beat = 0;
    view.setProgress(beat);
  }
  QApplication& app = application();  // before the widget
  MIDICircleView view;
  QImage frame;
  double beat = 0;
};

void BM_WholeFrameFromKeptPicture(benchmark::State& state) {
  Fixture f;
  f.view.render(&f.frame, QPoint(), QRegion(), QWidget::DrawChildren);  // draws the still picture once
  for (auto _ : state) {
    f.tick();
    f.view.render(&f.frame, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(f.frame.constBits());
  }
}
BENCHMARK(BM_WholeFrameFromKeptPicture)->Unit(benchmark::kMillisecond);

void BM_FullRedraw(benchmark::State& state) {
  Fixture f;
  const QColor window = f.view.palette().color(QPalette::Window);
  for (auto _ : state) {
    f.tick();
    f.frame.fill(window);
    QPainter painter(&f.frame);
    {
      platform::PainterGraphicsContext context(painter);  // gone before the painter ends, as on screen
      f.view.drawInContext(context);
    }
    painter.end();
    benchmark::DoNotOptimize(f.frame.constBits());
  }
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_PlayingTickOnScreen(benchmark::State& state) {
  Fixture f;
  f.view.show();
  QCoreApplication::processEvents();  // the first paint draws the still picture
  for (auto _ : state) {
    f.tick();
    QCoreApplication::processEvents();  // paints where notes turned thick or thin
  }
}
BENCHMARK(BM_PlayingTickOnScreen)->Unit(benchmark::kMillisecond);

// --- large files ---------------------------------------------------------------------------------

/// A large file's display events as an opened document makes them, with the piece's length.
class LargeFile : public MIDICircleViewDelegate {
 public:
  LargeFile(const std::vector<uint8_t>& bytes, double beats) : beats_(beats) {
    platform::ScopedConsoleSilence silence;
    document_ = std::make_shared<MIDIDocument>(platform::Url::fileURL("/nonexistent/large.mid"));
    document_->load(std::any(bytes), platform::StandardMIDIFileType);
  }
  const std::vector<std::shared_ptr<AUMIDIEventEx>>& getEvents() override { return document_->getEvents(); }
  double getBeatCount() override { return beats_; }

 private:
  std::shared_ptr<MIDIDocument> document_;
  double beats_;
};

struct LargeFileCase {
  const char* name;
  std::vector<uint8_t> (*make)();
  double beats;  // the piece's whole beats, at least 16, as the document screen counts them
};
const LargeFileCase kLargeFiles[] = {
    {"crowded", [] { return benchfiles::crowdedNotes(100000); }, 64},
    {"dense", [] { return benchfiles::denseNotes(500000); }, 64},
    {"spread", [] { return benchfiles::spreadNotes(999000); }, 16650},
    {"chords", [] { return benchfiles::chordNotes(1000000); }, 125000},
    {"stacked", [] { return benchfiles::stackedNotes(1000000); }, 16},
    {"high", [] { return benchfiles::highNotes(512); }, 16},
};

/// The file of `kLargeFiles[index]` opened; the last one stays open for the next run, and is not
/// destroyed at the program's end (its document would reach what is gone by then).
std::shared_ptr<LargeFile> openLargeFile(int64_t index) {
  static int64_t openIndex = -1;
  static auto* open = new std::shared_ptr<LargeFile>;
  if (index != openIndex) {
    open->reset();
    *open = std::make_shared<LargeFile>(kLargeFiles[index].make(), kLargeFiles[index].beats);
    openIndex = index;
  }
  return *open;
}

/// A view showing a large file.
struct LargeFixture {
  explicit LargeFixture(int64_t index) : frame(kSize, QImage::Format_ARGB32_Premultiplied) {
    view.setDelegate(openLargeFile(index));
    view.resize(kSize);
    view.setProgress(0);
    frame.fill(Qt::transparent);
  }
  void paint() { view.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren); }
  QApplication& app = application();
  MIDICircleView view;
  QImage frame;
};

void BM_LargeFileFirstPicture(benchmark::State& state) {
  state.SetLabel(kLargeFiles[state.range(0)].name);
  LargeFixture f(state.range(0));
  for (auto _ : state) {
    f.view.baseClass()->makeColors();  // new colours: the still picture is drawn anew
    f.paint();
    benchmark::DoNotOptimize(f.frame.constBits());
  }
}
BENCHMARK(BM_LargeFileFirstPicture)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_LargeFilePlayingFrame(benchmark::State& state) {
  state.SetLabel(kLargeFiles[state.range(0)].name);
  LargeFixture f(state.range(0));
  f.paint();
  bool early = false;
  for (auto _ : state) {
    early = !early;
    f.view.setProgress(early ? -0.03 : 0);
    f.paint();
    benchmark::DoNotOptimize(f.frame.constBits());
  }
}
BENCHMARK(BM_LargeFilePlayingFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

BENCHMARK_MAIN();
