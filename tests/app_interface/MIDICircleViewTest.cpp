#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QPixmap>
#include <cmath>
#include <limits>
#include <numbers>

#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "app/interface/MIDICircleView.hpp"
#include "app/interface/MIDIDocument.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/Random.hpp"
#include "platform/ui/GraphicsContext.hpp"
#include "platform/ui/PainterGraphicsContext.hpp"
#include "support/QtTestEnvironment.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::Color;
using platform::Point;
using platform::Rect;
using Resizing = MIDICircleViewBase::ResizingBehavior;

constexpr double pi = std::numbers::pi;

/// A note-on record as the document's display events carry it.
std::shared_ptr<AUMIDIEventEx> note(uint8_t status, uint8_t key, uint8_t velocity, double beats, double duration) {
  const uint8_t bytes[3] = {status, key, velocity};
  auto record = AUMIDIEventEx::fromBytes(platform::AURenderEventMIDI, bytes, 3, 0);
  record->beats = beats;
  record->duration = duration;
  return record;
}

class FakeNotes : public MIDICircleViewDelegate {
 public:
  std::vector<std::shared_ptr<AUMIDIEventEx>> events;
  double beatCount = 16;
  const std::vector<std::shared_ptr<AUMIDIEventEx>>& getEvents() override { return events; }
  double getBeatCount() override { return beatCount; }
};

/// The point at clock angle `degrees` (clockwise from 12 o'clock) and `radius` from the centre.
Point clockPoint(double degrees, double radius, Point centre = {256, 256}) {
  const double a = degrees * pi / 180;
  return {centre.x + radius * std::sin(a), centre.y - radius * std::cos(a)};
}

/// Keeps every stroke with the state it was made with, and every image drawn.
class Recorder : public platform::GraphicsContext {
 public:
  struct Stroke {
    platform::BezierPath path;
    platform::GraphicsState state;
  };
  void restoreGState() override {
    if (saveDepth() == 0) ++unbalancedRestores;
    GraphicsContext::restoreGState();
  }
  void strokePath(const platform::BezierPath& path) override { strokes.push_back({path, state()}); }
  void fillRect(const Rect&, const Color&) override {}
  void drawDevicePixels(const QImage& image, int, int) override { images.push_back(image); }
  std::vector<Stroke> strokes;
  std::vector<QImage> images;
  int unbalancedRestores = 0;
};

/// The start, the middle and the end of a stroke's single line or arc, in device coordinates.
std::vector<Point> devicePoints(const Recorder::Stroke& stroke) {
  const auto& elements = stroke.path.elements();
  const auto& last = elements.back();
  Point from = elements.front().point, middle = from;
  if (last.kind == platform::PathElement::Kind::arc) {
    const auto at = [&](double angle) {
      return Point{last.center.x + last.radius * std::cos(angle), last.center.y + last.radius * std::sin(angle)};
    };
    const double sweep = platform::BezierPath::arcSweep(last.startAngle, last.endAngle, last.clockwise);
    from = at(last.startAngle);
    middle = at(last.startAngle + sweep / 2);
  } else {
    middle = {(from.x + last.point.x) / 2, (from.y + last.point.y) / 2};
  }
  const auto& t = stroke.state.transform;
  return {t.apply(from), t.apply(middle), t.apply(last.point)};
}

void expectNear(Point actual, Point expected, double tolerance = 1e-6) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

/// Draws the base's symbol into a recording context for a 512 × 512 view.
Recorder record(MIDICircleViewBase& base, Rect frame = Rect(0, 0, 512, 512)) {
  Recorder context;
  platform::ScopedCurrentGraphicsContext scope(context);
  base.drawSymbolMain(frame);
  EXPECT_EQ(context.saveDepth(), 0u);
  EXPECT_EQ(context.unbalancedRestores, 0);
  return context;
}

TEST(MIDICircleViewTest, ChannelColoursRunRoundTheHueCircle) {
  MIDICircleView view;
  const auto& base = *view.baseClass();
  for (int channel : {0, 1, 8, 15}) {
    const auto hsb = base.channelColor(channel).hsb();
    ASSERT_TRUE(hsb) << channel;
    EXPECT_NEAR(hsb->hue, channel / 16.0, 1e-9) << channel;
    EXPECT_NEAR(hsb->saturation, 0.5, 1e-9);
    EXPECT_NEAR(hsb->brightness, 0.8, 1e-9);
    EXPECT_EQ(base.channelColor(channel).alphaValue(), 1.0);
  }
  // Channel 0 is the base colour itself.
  EXPECT_NEAR(base.channelColor(0).redValue(), 0.8, 1e-9);
  EXPECT_NEAR(base.channelColor(0).greenValue(), 0.4, 1e-9);
}

TEST(MIDICircleViewTest, MarkerAndNoteArcsFollowKeyBeatDurationChannelAndVelocity) {
  auto notes = std::make_shared<FakeNotes>();
  notes->events = {
      note(0x90, 60, 127, 0, 1),     // channel 0, 12 o'clock, one beat
      note(0x8F, 60, 0, 0.5, 0),     // note-off: nothing
      note(0xB0, 7, 100, 0, 0),      // controller: nothing
      note(0x9F, 60, 64, 4, 2),      // channel 15, 3 o'clock, two beats
      note(0x93, 0, 0, 8, 0.5),      // key 0 at 6 o'clock, velocity 0
      note(0x93, 104, 127, 12, 0.5)  // key 104 at 9 o'clock
  };
  MIDICircleView view;
  view.setDelegate(notes);
  auto context = record(*view.baseClass());

  // The marker, the four note-ons thin, then the one at the playing position (beat 0) thick.
  const auto& strokes = context.strokes;
  ASSERT_EQ(strokes.size(), 6u);

  // The start marker: 12 o'clock, from 247 to 10 units off the centre, red, 0.5 wide.
  const auto marker = devicePoints(strokes[0]);
  expectNear(marker.front(), {256, 9});
  expectNear(marker.back(), {256, 246});
  EXPECT_EQ(strokes[0].state.strokeColor, Color::red());
  EXPECT_EQ(strokes[0].path.lineWidth, 0.5);
  EXPECT_EQ(strokes[0].path.lineCapStyle, platform::LineCap::round);

  struct Expected {
    double startAngle, sweep, radius, width, alpha, hue;
  };
  const Expected expected[] = {
      {0, 22.5, 168, 2, 1.0, 0},
      {90, 45, 168, 2, 64 / 127.0, 15 / 16.0},
      {180, 11.25, 48, 2, 0.0, 3 / 16.0},
      {270, 11.25, 256, 2, 1.0, 3 / 16.0},
      {0, 22.5, 168, 10, 1.0, 0},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const auto& stroke = strokes[i + 1];
    const auto& e = expected[i];
    const auto points = devicePoints(stroke);
    expectNear(points.front(), clockPoint(e.startAngle, e.radius));
    expectNear(points.back(), clockPoint(e.startAngle + e.sweep, e.radius));
    // Clockwise: the middle lies on the circle, halfway round.
    expectNear(points[1], clockPoint(e.startAngle + e.sweep / 2, e.radius));
    EXPECT_EQ(stroke.path.lineWidth, e.width);
    EXPECT_EQ(stroke.path.lineCapStyle, platform::LineCap::round);
    EXPECT_NEAR(stroke.state.strokeColor.alphaValue(), e.alpha, 1e-12);
    const auto hsb = stroke.state.strokeColor.withAlphaComponent(1).hsb();
    ASSERT_TRUE(hsb);
    EXPECT_NEAR(hsb->hue, e.hue, 1e-9);
  }
}

/// The line widths of the strokes after the marker, in drawing order.
std::vector<double> noteWidths(const Recorder& context) {
  std::vector<double> widths;
  for (std::size_t i = 1; i < context.strokes.size(); ++i) widths.push_back(context.strokes[i].path.lineWidth);
  return widths;
}

TEST(MIDICircleViewTest, NotesStartingWithinOneBeatOfThePositionAreDrawnThickOverTheThinPicture) {
  auto notes = std::make_shared<FakeNotes>();
  for (double start : {2.99, 3.0, 3.99, 4.0}) notes->events.push_back(note(0x90, 60, 100, start, 0.25));
  MIDICircleView view;
  view.setDelegate(notes);
  view.setProgress(3.0);
  auto context = record(*view.baseClass());
  EXPECT_EQ(noteWidths(context), (std::vector<double>{2, 2, 2, 2, 10, 10}));
  // The thick ones are the notes at 3.0 and 3.99, at the same place as their thin arcs.
  for (std::size_t i : {2u, 3u}) {
    expectNear(devicePoints(context.strokes[i + 3]).front(), devicePoints(context.strokes[i]).front());
  }

  // A position far outside the piece is kept as given and thickens nothing; so is a stop.
  view.setProgress(-7.5);
  EXPECT_EQ(view.baseClass()->currentBeat, -7.5);
  EXPECT_EQ(noteWidths(record(*view.baseClass())), (std::vector<double>{2, 2, 2, 2}));
  view.setProgress(3.0);
  view.clearProgress();
  EXPECT_FALSE(view.baseClass()->showsPlayingPosition);
  EXPECT_EQ(noteWidths(record(*view.baseClass())), (std::vector<double>{2, 2, 2, 2}));
  view.setProgress(3.5);
  EXPECT_EQ(noteWidths(record(*view.baseClass())), (std::vector<double>{2, 2, 2, 2, 10, 10}));
}

TEST(MIDICircleViewTest, BeatCountsThatAreNoPositiveNumberCountAsSixteen) {
  auto notes = std::make_shared<FakeNotes>();
  notes->events = {note(0x90, 60, 100, 4, 1)};
  MIDICircleView view;
  view.setDelegate(notes);
  for (double count : {32.0, 16.0, 0.0, -3.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(count);
    notes->beatCount = count;
    auto context = record(*view.baseClass());
    ASSERT_EQ(context.strokes.size(), 2u);
    const double turn = (count == 32.0) ? 32 : 16;
    expectNear(devicePoints(context.strokes[1]).front(), clockPoint(4 * 360 / turn, 168));
    EXPECT_EQ(view.baseClass()->beatLength, turn);
  }
}

TEST(MIDICircleViewTest, WithoutDelegateOnlyTheMarkerIsDrawn) {
  auto notes = std::make_shared<FakeNotes>();
  notes->events = {note(0x90, 60, 100, 0, 1)};
  MIDICircleView view;
  view.setDelegate(notes);
  EXPECT_EQ(view.baseClass()->delegate, notes);
  view.setDelegate(nullptr);
  EXPECT_EQ(view.baseClass()->delegate, nullptr);
  auto context = record(*view.baseClass());
  EXPECT_EQ(context.strokes.size(), 1u);
}

TEST(MIDICircleViewTest, ResizingPlacesTheCanvasCentredInTheTarget) {
  struct Case {
    Resizing behavior;
    Rect expected;
  };
  const Case cases[] = {
      {Resizing::aspectFit, Rect(256, 0, 512, 512)},
      {Resizing::aspectFill, Rect(0, -256, 1024, 1024)},
      {Resizing::stretch, Rect(0, 0, 1024, 512)},
      {Resizing::center, Rect(256, 0, 512, 512)},
  };
  for (const auto& c : cases) {
    MIDICircleViewBase base;
    const Rect r = MIDICircleViewBase::apply(c.behavior, Rect(0, 0, 512, 512), Rect(0, 0, 1024, 512), base);
    EXPECT_TRUE(r == c.expected) << static_cast<int>(c.behavior);
  }
  EXPECT_EQ(MIDICircleViewBase::resizingBehaviorFromRawValue(2), Resizing::stretch);
  EXPECT_EQ(MIDICircleViewBase::resizingBehaviorFromRawValue(4), std::nullopt);
  EXPECT_EQ(MIDICircleViewBase::resizingBehaviorFromRawValue(-1), std::nullopt);

  // The view fits the canvas into its bounds: half size for 256 × 256, unscaled (and scaling
  // untouched) for exactly 512 × 512.
  MIDICircleViewBase base;
  base.scaling = {3, 3};
  record(base, Rect(0, 0, 512, 512));
  EXPECT_EQ(base.scaling, (platform::Size{3, 3}));
  auto half = record(base, Rect(0, 0, 256, 256));
  EXPECT_EQ(base.scaling, (platform::Size{0.5, 0.5}));
  EXPECT_EQ(base.getScalingFactor(), 0.5f);
  expectNear(devicePoints(half.strokes[0]).front(), {128, 4.5});
  auto wide = record(base, Rect(0, 0, 1024, 512));
  expectNear(devicePoints(wide.strokes[0]).front(), {512, 9});
}

TEST(MIDICircleViewTest, ContrastSetsTheGreysAndFocusOnlyRedraws) {
  MIDICircleView view;
  view.setContrast(0.25);
  const auto& base = *view.baseClass();
  EXPECT_EQ(base.colorContrast, Color::fromRGBA(0.75, 0.75, 0.75, 1));
  EXPECT_EQ(base.colorContrastInverted, Color::fromRGBA(0.25, 0.25, 0.25, 1));
  EXPECT_EQ(base.colorMain, base.colorContrast);
  view.setFocus(true);
  EXPECT_EQ(base.colorContrast, Color::fromRGBA(0.75, 0.75, 0.75, 1));
}

// --- the view on screen -----------------------------------------------------------------

/// The colour of a pixel as 0...1 components.
struct Pixel {
  double r, g, b;
};
Pixel pixelAt(const QImage& image, Point p) {
  const QColor c = image.pixelColor(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  return {c.redF(), c.greenF(), c.blueF()};
}
bool looksLike(Pixel p, double r, double g, double b, double tolerance = 0.12) {
  return std::fabs(p.r - r) < tolerance && std::fabs(p.g - g) < tolerance && std::fabs(p.b - b) < tolerance;
}
bool isWhite(Pixel p) { return looksLike(p, 1, 1, 1, 0.05); }

/// The number of non-white pixels along the radius at `degrees`, between the radii.
int strokeThickness(const QImage& image, double degrees, double from, double to) {
  int count = 0;
  for (double r = from; r <= to; r += 0.5) {
    if (!isWhite(pixelAt(image, clockPoint(degrees, r)))) ++count;
  }
  return static_cast<int>(std::lround(count * 0.5));
}

TEST(MIDICircleViewTest, RenderedViewShowsNotesMarkerAndThickCurrentBeat) {
  auto notes = std::make_shared<FakeNotes>();
  notes->events = {
      note(0x90, 60, 127, 0, 1),  // key 60 at beat 0: the current beat, thick
      note(0x90, 60, 127, 8, 1),  // key 60 at beat 8 (6 o'clock): thin
  };
  MIDICircleView view;
  view.setDelegate(notes);
  view.setBackgroundColor(Color::white());
  view.resize(512, 512);
  const QImage image = view.grab().toImage();
  ASSERT_EQ(image.width(), 512);

  // Note colour on the key-60 circle just clockwise of 12 o'clock.
  EXPECT_TRUE(looksLike(pixelAt(image, clockPoint(11.25, 168)), 0.8, 0.4, 0.4));
  // Nothing on that circle before the note's start (counterclockwise of 12 o'clock, beyond
  // the round cap).
  EXPECT_TRUE(isWhite(pixelAt(image, clockPoint(-20, 168))));
  // The red line at 12 o'clock, between the notes' circle and the rim.
  const Pixel marker = pixelAt(image, {256, 40});
  EXPECT_GT(marker.r, 0.9);
  EXPECT_LT(marker.g, 0.95);
  EXPECT_TRUE(isWhite(pixelAt(image, {262, 40})));
  // Thick where the current beat is, thin elsewhere.
  const int thick = strokeThickness(image, 11.25, 150, 186);
  const int thin = strokeThickness(image, 180 + 11.25, 150, 186);
  EXPECT_GE(thick, 9);
  EXPECT_LE(thick, 12);
  EXPECT_GE(thin, 1);
  EXPECT_LE(thin, 4);

  // Moving the position to beat 8 swaps them.
  view.setProgress(8);
  const QImage later = view.grab().toImage();
  EXPECT_LE(strokeThickness(later, 11.25, 150, 186), 4);
  EXPECT_GE(strokeThickness(later, 180 + 11.25, 150, 186), 9);

  // A hidden view draws nothing.
  Recorder context;
  view.hide();
  view.drawInContext(context);
  EXPECT_TRUE(context.strokes.empty());
}

// --- the kept still picture ---------------------------------------------------------------------

/// A delegate that counts how often the beat count is asked for: once per frame, and twice for
/// every note drawn.
class CountingNotes : public FakeNotes {
 public:
  double getBeatCount() override {
    ++beatCountQuestions;
    return FakeNotes::getBeatCount();
  }
  int beatCountQuestions = 0;
};

/// A frame as the screen paints it (through the kept picture).
QImage paintedFrame(MIDICircleView& view) {
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

/// The same frame drawn from scratch: the window's background, then the whole symbol.
QImage fullRedraw(MIDICircleView& view) {
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(view.palette().color(QPalette::Window));
  QPainter painter(&image);
  platform::PainterGraphicsContext context(painter);
  view.drawInContext(context);
  return image;
}

TEST(MIDICircleViewTest, FramesFromTheKeptPictureEqualAFullRedrawPixelForPixel) {
  auto notes = std::make_shared<CountingNotes>();
  for (int i = 0; i < 48; ++i) {
    notes->events.push_back(note(static_cast<uint8_t>(0x90 | (i % 16)), static_cast<uint8_t>(30 + i), static_cast<uint8_t>(30 + 2 * i),
                                 i / 3.0, 0.25 + (i % 4) * 0.5));
  }
  MIDICircleView view;
  view.setDelegate(notes);
  view.setBackgroundColor(Color::fromRGBA(0.2, 0.3, 0.9, 0.25));

  for (const QSize size : {QSize(700, 430), QSize(333, 517)}) {
    SCOPED_TRACE(size.width());
    view.resize(size);
    for (double beat : {0.0, 3.1, 9.6}) {
      view.setProgress(beat);
      EXPECT_EQ(paintedFrame(view), fullRedraw(view)) << beat;
    }
    view.clearProgress();
    EXPECT_EQ(paintedFrame(view), fullRedraw(view));
  }

  // Frames while a piece plays do not draw the still picture again: the delegate is asked for
  // the beat count once for the frame, once for each estimate of what the thick notes cost (at
  // the change of position and at the frame) and twice for each thick note, not for all 48.
  view.setProgress(4.0);
  paintedFrame(view);
  notes->beatCountQuestions = 0;
  view.setProgress(5.0);
  paintedFrame(view);
  EXPECT_EQ(notes->beatCountQuestions, 1 + 2 + 2 * 3);

  // A new idea, another beat count and new colours each bring a new picture.
  notes->events.erase(notes->events.begin(), notes->events.begin() + 20);
  EXPECT_EQ(paintedFrame(view), fullRedraw(view));
  notes->beatCount = 32;
  EXPECT_EQ(paintedFrame(view), fullRedraw(view));
  view.baseClass()->colorChannel = Color::fromRGBA(0.2, 0.9, 0.3, 0.8);
  view.baseClass()->makeColors();
  EXPECT_EQ(paintedFrame(view), fullRedraw(view));
}

TEST(MIDICircleViewTest, OnScreenAPlayingPieceRepaintsOnlyWhereNotesChangeAndShowsTheFullPicture) {
  auto notes = std::make_shared<FakeNotes>();
  for (int i = 0; i < 40; ++i) {
    notes->events.push_back(note(static_cast<uint8_t>(0x90 | (i % 16)), static_cast<uint8_t>(40 + i), 100, i * 0.4,
                                 0.5 + (i % 3)));
  }
  MIDICircleView view;
  view.setDelegate(notes);
  view.resize(400, 300);
  view.show();
  ASSERT_TRUE(uitest::spinUntil([&] { return view.isVisible(); }));
  uitest::settle();
  /// What the screen shows now.
  auto shown = [&] {
    uitest::settle();
    return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  ASSERT_EQ(shown().size(), view.size());

  // Small steps: most leave the thick notes as they are, the others repaint a part.
  for (double beat = 0; beat < 3; beat += 0.15) {
    view.setProgress(beat);
    ASSERT_EQ(shown(), fullRedraw(view)) << beat;
  }
  view.clearProgress();
  EXPECT_EQ(shown(), fullRedraw(view));

  // A new idea without a redraw request: the next change of position shows it whole.
  notes->events.resize(10);
  view.setProgress(1.0);
  EXPECT_EQ(shown(), fullRedraw(view));
}


// --- crowded pictures ----------------------------------------------------------------------------

TEST(MIDICircleViewTest, NotesThatLaterOnesCoverAreLeftOut) {
  // Notes of other keys, then one note (velocity 64) struck again and again on one spot.
  constexpr std::size_t others = 12;
  const auto piece = [](std::size_t repeats) {
    auto notes = std::make_shared<FakeNotes>();
    for (std::size_t i = 0; i < others; ++i) {
      notes->events.push_back(note(0x95, static_cast<uint8_t>(30 + i), 90, static_cast<double>(i), 0.5));
    }
    for (std::size_t i = 0; i < repeats; ++i) notes->events.push_back(note(0x93, 60, 64, 2, 1));
    return notes;
  };
  // Nine strokes of opacity 64/127 let (63/127)^9 < 0.5/255 through: the tenth from the top and
  // those under it change no pixel. 600 repeats show as the last nine.
  MIDICircleView nine, crowded;
  nine.setDelegate(piece(9));
  crowded.setDelegate(piece(600));
  for (auto* view : {&nine, &crowded}) {
    view->resize(300, 300);
    view->setProgress(5.0);
  }
  EXPECT_EQ(fullRedraw(nine), fullRedraw(crowded));
  Recorder strokes;
  crowded.drawInContext(strokes);
  // The marker, the other notes (the one at beat 5 thick as well) and nine.
  EXPECT_EQ(strokes.strokes.size(), 1 + others + 1 + 9u);
  EXPECT_TRUE(strokes.images.empty());
}

/// `count` notes on 16 channels of random keys 40-79 and velocities, starting at random within
/// the first `within` beats and up to 4 beats long, on a circle of 64 beats.
std::shared_ptr<FakeNotes> crowdedPiece(std::size_t count, double within = 1) {
  auto notes = std::make_shared<FakeNotes>();
  notes->beatCount = 64;
  uint32_t seed = 12345;
  const auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const auto status = static_cast<uint8_t>(0x90 | next(16));
    const auto key = static_cast<uint8_t>(40 + next(40));
    const auto velocity = static_cast<uint8_t>(1 + next(127));
    const double start = next(480) / 480.0 * within;
    notes->events.push_back(note(status, key, velocity, start, (1 + next(1920)) / 480.0));
  }
  return notes;
}

/// What the strokes of a drawing cost the painter at most, in microseconds: 5 a stroke and 1.2
/// a device pixel of its length (translucent arcs, the dearer kind), a clip mask left out (no
/// note here reaches the canvas's edge).
double strokeCost(const Recorder& context) {
  double cost = 0;
  for (const auto& stroke : context.strokes) {
    const auto& t = stroke.state.transform;
    const double scale = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
    double length = stroke.path.lineWidth;
    for (const auto& e : stroke.path.elements()) {
      if (e.kind == platform::PathElement::Kind::arc) {
        length += std::fabs(platform::BezierPath::arcSweep(e.startAngle, e.endAngle, e.clockwise)) * e.radius;
      }
    }
    cost += 5 + 1.2 * length * scale;
  }
  return cost;
}

TEST(MIDICircleViewTest, ACrowdedPictureStaysWithinItsCost) {
  // More and more long notes crowding the first beat, at the playing position: stroked while
  // that stays within the budgets, drawn coarsely (one image a layer) beyond.
  struct Case {
    std::size_t notes;
    bool stillStroked, playingStroked;
  };
  const Case cases[] = {{600, true, false}, {2000, true, false}, {5000, false, false}, {100000, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notes);
    MIDICircleView view;
    view.setDelegate(crowdedPiece(c.notes));
    view.resize(800, 800);
    view.setProgress(0.5);
    Recorder drawing;
    view.drawInContext(drawing);
    auto& base = *view.baseClass();
    EXPECT_LE(strokeCost(drawing), base.stillBudget + base.playingBudget + 100);
    const std::size_t playing = base.layerNotes(base.delegate->getEvents(), true).size();
    EXPECT_EQ(drawing.strokes.size(), 1 + (c.stillStroked ? c.notes : 0) + (c.playingStroked ? playing : 0));
    EXPECT_EQ(drawing.images.size(), (c.stillStroked ? 0u : 1u) + (c.playingStroked ? 0u : 1u));
    for (const QImage& image : drawing.images) {
      EXPECT_LE(image.width(), 800);
      EXPECT_LE(image.height(), 800);
    }
  }
}

/// How far two pictures of the same size lie apart: the mean difference of their colour
/// channels (of 255), and the share of pixels where one differs by more than 48.
struct Likeness {
  double meanDifference = 0, farShare = 0;
};
Likeness compare(const QImage& a, const QImage& b) {
  Likeness likeness;
  const double pixels = double(a.width()) * a.height();
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int d[3] = {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))};
      likeness.meanDifference += (d[0] + d[1] + d[2]) / (3 * pixels);
      likeness.farShare += std::max({d[0], d[1], d[2]}) > 48 ? 1 / pixels : 0;
    }
  }
  return likeness;
}

TEST(MIDICircleViewTest, ACoarsePictureLooksLikeTheStrokedOne) {
  // Long notes crowding the first beat, some at the playing position, seen turned by a third of
  // a turn and stretched; and short notes high and low, in the canvas's corners.
  auto corners = crowdedPiece(3000, 16);
  for (std::size_t i = 0; i < corners->events.size(); ++i) {
    auto& record = *corners->events[i];
    record.pEvent()->data[1] = static_cast<uint8_t>(i % 2 ? 100 + i % 28 : 10 + i % 20);
    record.duration = 0.1 + (i % 7) * 0.3;
  }
  struct Case {
    const char* name;
    std::shared_ptr<FakeNotes> notes;
    double progression;
    Rect frame;
  };
  const Case cases[] = {{"crowded", crowdedPiece(5000), 0, Rect(0, 0, 600, 600)},
                        {"turned", crowdedPiece(5000), 1 / 3.0, Rect(20, 10, 560, 480)},
                        {"corners", corners, 0, Rect(0, 0, 600, 600)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MIDICircleViewBase base;
    base.makeColors();
    base.delegate = c.notes;
    base.progressionValue = c.progression;
    base.currentBeat = 0.5;
    const auto picture = [&] {
      QImage image(600, 600, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::white);
      QPainter painter(&image);
      {
        platform::PainterGraphicsContext context(painter);
        platform::ScopedCurrentGraphicsContext scope(context);
        base.drawSymbolMain(c.frame, c.frame.width() == c.frame.height() ? Resizing::aspectFit : Resizing::stretch);
      }
      painter.end();
      return image;
    };
    const QImage coarse = picture();
    EXPECT_TRUE(base.drewPlayingCoarsely());
    base.stillBudget = base.playingBudget = std::numeric_limits<double>::infinity();
    const QImage stroked = picture();
    EXPECT_FALSE(base.drewPlayingCoarsely());
    ASSERT_NE(coarse, stroked);
    const Likeness likeness = compare(coarse, stroked);
    // Unlike only at edges (about a tenth of a step on average, 0.05 % of the pixels far off;
    // 0.5 % for the many short notes in the corners).
    EXPECT_LT(likeness.meanDifference, 1.0);
    EXPECT_LT(likeness.farShare, 0.01);
  }
}

/// `count` notes on 16 channels of keys `lowestKey` and the 23 above it, translucent, starting
/// `spacing` beats apart in groups of `together` and `duration` beats long.
std::shared_ptr<FakeNotes> regularPiece(std::size_t count, int lowestKey, std::size_t together, double spacing,
                                        double duration) {
  auto notes = std::make_shared<FakeNotes>();
  for (std::size_t i = 0; i < count; ++i) {
    notes->events.push_back(note(static_cast<uint8_t>(0x90 | (i % 16)), static_cast<uint8_t>(lowestKey + i % 24),
                                 static_cast<uint8_t>(20 + i % 100), static_cast<double>(i / together) * spacing,
                                 duration));
  }
  return notes;
}

TEST(MIDICircleViewTest, SmallPiecesHaveWiderBudgetsThanCrowdedOnes) {
  // 512 notes dearer than a crowded piece may be but within a small one's budgets are stroked
  // as without any; one note more and the crowded budgets hold. 512 long notes high enough for
  // every one to need a clip mask, all at the playing position, are over the small budgets too.
  struct Case {
    const char* name;
    std::shared_ptr<FakeNotes> notes;
    bool betweenBudgets, stroked;
  };
  const Case cases[] = {
      {"between the budgets", regularPiece(512, 48, 4, 1 / 16.0, 3), true, true},
      {"crowded", regularPiece(513, 48, 4, 1 / 16.0, 3), true, false},
      {"high and long", regularPiece(512, 104, 1, 1 / 512.0, 15), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MIDICircleView view;
    view.resize(1000, 1000);
    view.setProgress(0);
    view.setDelegate(c.notes);
    auto& base = *view.baseClass();
    const auto& events = base.delegate->getEvents();
    const std::vector<std::size_t> still = base.layerNotes(events, false), playing = base.layerNotes(events, true);
    const double stillCost = base.estimatedCost(events, still, false, 1000 / 512.0);
    const double playingCost = base.estimatedCost(events, playing, true, 1000 / 512.0);
    if (c.betweenBudgets) {
      ASSERT_GT(stillCost, base.stillBudget);
      ASSERT_LE(stillCost, base.smallStillBudget);
      ASSERT_GT(playingCost, base.playingBudget);
      ASSERT_LE(playingCost, base.smallPlayingBudget);
    } else {
      ASSERT_GT(stillCost, base.smallStillBudget);
      ASSERT_GT(playingCost, base.smallPlayingBudget);
    }
    const QImage bounded = fullRedraw(view);
    Recorder drawing;
    view.drawInContext(drawing);
    EXPECT_EQ(base.drewPlayingCoarsely(), !c.stroked);
    if (c.stroked) {
      EXPECT_EQ(drawing.strokes.size(), 1 + still.size() + playing.size());
      EXPECT_TRUE(drawing.images.empty());
      base.smallStillBudget = base.smallPlayingBudget = std::numeric_limits<double>::infinity();
      EXPECT_EQ(bounded, fullRedraw(view));
    } else {
      EXPECT_EQ(drawing.strokes.size(), 1u);
      EXPECT_EQ(drawing.images.size(), 2u);
    }
  }
}

TEST(MIDICircleViewTest, GeneratedIdeasStayFarWithinTheSmallBudgetsAtTheLargestView) {
  // Ideas made as Generate makes them, seen at 2560 × 1600 at twice the pixel density (a canvas
  // of 3,200 device pixels), at the playing position where their thick notes cost the most: each
  // layer costs at most half its budget, and is stroked.
  testsupport::ScopedResources resources(MIDI_IDEAS_BINARY_DIR "/Resources");
  platform::ScopedRandomSource random(platform::ScopedRandomSource::seeded(2026));
  constexpr double side = 3200;
  const Rect canvas(0, 0, side, side);
  double worstStill = 0, worstPlaying = 0;
  for (int idea = 0; idea < 1000; ++idea) {
    SCOPED_TRACE(idea);
    std::shared_ptr<MIDIDocument> document;
    {
      platform::ScopedConsoleSilence quiet;
      document = std::make_shared<MIDIDocument>();
      platform::MainQueue::drain();
    }
    MIDICircleViewBase base;
    base.makeColors();
    base.delegate = document;
    const auto& events = document->getEvents();
    const std::vector<std::size_t> all = base.layerNotes(events, false);
    ASSERT_FALSE(all.empty());
    ASSERT_LE(all.size(), MIDICircleViewBase::crowdedNoteCount);
    worstStill = std::max(worstStill, base.estimatedCost(events, all, false, side / 512));
    // The notes at the playing position change where one starts: the dearest set starts there.
    double dearest = -1, dearestBeat = 0;
    for (const auto& start : base.notesByStart(events)) {
      base.currentBeat = start.start;
      const double cost = base.estimatedCost(events, base.layerNotes(events, true), true, side / 512);
      if (cost > dearest) dearest = cost, dearestBeat = start.start;
    }
    worstPlaying = std::max(worstPlaying, dearest);
    base.currentBeat = dearestBeat;
    Recorder drawing;
    {
      platform::ScopedCurrentGraphicsContext scope(drawing);
      base.drawSymbolMain(canvas);
    }
    ASSERT_TRUE(drawing.images.empty());
    EXPECT_FALSE(base.drewPlayingCoarsely());
  }
  const MIDICircleViewBase budgets;
  EXPECT_LE(worstStill, budgets.smallStillBudget / 2);
  EXPECT_LE(worstPlaying, budgets.smallPlayingBudget / 2);
}

TEST(MIDICircleViewTest, OnScreenACrowdedPieceShowsTheFullPictureAsItsPlayingNotesTurnCoarseAndBack) {
  // Notes too dear at the position to stroke each frame within the first three beats (1,500
  // long ones, or 480 long ones high enough to need clip masks: a small piece), then a sparse
  // tune: the playing notes are drawn coarsely, then stroked again.
  for (auto notes : {crowdedPiece(1500, 3), regularPiece(480, 104, 1, 3 / 480.0, 15)}) {
    SCOPED_TRACE(notes->events.size());
    for (int i = 0; i < 30; ++i) {
      const auto status = static_cast<uint8_t>(0x90 | (i % 16));
      notes->events.push_back(note(status, static_cast<uint8_t>(40 + i), 100, 3 + i * 0.3, 0.5));
    }
    MIDICircleView view;
    view.setDelegate(notes);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(uitest::spinUntil([&] { return view.isVisible(); }));
    const auto shown = [&] {
      uitest::settle();
      return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    bool coarse = false, stroked = false;
    for (double beat = 1; beat < 5; beat += 0.15) {
      view.setProgress(beat);
      ASSERT_EQ(shown(), fullRedraw(view)) << beat;
      (view.baseClass()->drewPlayingCoarsely() ? coarse : stroked) = true;
    }
    EXPECT_TRUE(coarse);
    EXPECT_TRUE(stroked);
  }
}

}  // namespace
