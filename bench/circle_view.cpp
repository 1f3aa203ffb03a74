// The circle view's paint of a 300-note idea at 1600 × 1000, offscreen, one timer tick (0.06
// beats) after another: a whole frame from the kept still picture (the picture copied, the notes
// at the playing position drawn over it), a full redraw of the same frame (background, marker
// and every note, then the playing notes), and the view on the (offscreen) screen, where a tick
// repaints only where notes turn thick or thin.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>
#include <vector>

#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "app/interface/MIDICircleView.hpp"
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
    platform::PainterGraphicsContext context(painter);
    f.view.drawInContext(context);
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

}  // namespace

BENCHMARK_MAIN();
