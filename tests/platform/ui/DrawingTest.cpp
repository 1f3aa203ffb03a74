#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <numbers>

#include "platform/ui/GraphicsContext.hpp"
#include "platform/ui/PainterGraphicsContext.hpp"
#include "platform/ui/View.hpp"
#include "support/QtTestEnvironment.hpp"

namespace {

using platform::BezierPath;
using platform::Color;
using platform::LineCap;
using platform::Point;
using platform::Rect;
constexpr double pi = std::numbers::pi;

void expectNear(Point actual, Point expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

TEST(Geometry, StandardizedRectangles) {
  const Rect r(100, 50, -40, 10);
  EXPECT_EQ(r.standardized().origin, (Point{60, 50}));
  EXPECT_EQ(r.standardized().size.width, 40);
  EXPECT_EQ(r.minX(), 60);
  EXPECT_EQ(r.width(), 40);
  EXPECT_TRUE(Rect(0, 0, 512, 512) == Rect(512, 512, -512, -512));
  EXPECT_TRUE(Rect::zero() == Rect(0, 0, 0, 0));
}

TEST(BezierPath, ArcSweepRunsTheRequestedWay) {
  struct Case {
    double start, end;
    bool clockwise;
    double sweep;
  } cases[] = {
      {0, pi / 2, true, pi / 2},             // increasing angles: from +x towards +y
      {0, pi / 2, false, -3 * pi / 2},       // decreasing: the long way round
      {0, -pi / 2, true, 3 * pi / 2},        // end below start: wrap forward
      {0, -2 * pi, true, 0},                 // a whole turn sweeps nothing
      {0, 0, true, 0},
      {pi, pi / 2, false, -pi / 2},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(BezierPath::arcSweep(c.start, c.end, c.clockwise), c.sweep, 1e-12)
        << c.start << " -> " << c.end << (c.clockwise ? " cw" : " ccw");
  }
  BezierPath path;
  path.addArc({0, 0}, 10, 0, pi / 2, true);
  expectNear(path.elements().back().point, {0, 10});
}

TEST(Color, HueSaturationBrightness) {
  const Color base = Color::fromRGBA(0.8, 0.4, 0.4, 1.0);
  auto hsb = base.hsb();
  ASSERT_TRUE(hsb);
  EXPECT_NEAR(hsb->hue, 0.0, 1e-12);
  EXPECT_NEAR(hsb->saturation, 0.5, 1e-12);
  EXPECT_NEAR(hsb->brightness, 0.8, 1e-12);
  const Color back = Color::fromHSBA(0.0, 0.5, 0.8, 1.0);
  EXPECT_NEAR(back.redValue(), 0.8, 1e-12);
  EXPECT_NEAR(back.greenValue(), 0.4, 1e-12);
  EXPECT_NEAR(back.blueValue(), 0.4, 1e-12);
  // Hue 15/16 survives a round trip; out-of-range components have no HSB form.
  EXPECT_NEAR(Color::fromHSBA(0.9375, 0.5, 0.8).hsb()->hue, 0.9375, 1e-12);
  EXPECT_FALSE(Color::fromRGBA(1.2, 0, 0).hsb());
  EXPECT_EQ(base.withAlphaComponent(0.25).alphaValue(), 0.25);
}

/// Strokes `path` in red into a white 100 x 100 image.
QImage render(const std::function<void(platform::GraphicsContext&)>& draw) {
  uitest::app();
  QImage image(100, 100, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  platform::PainterGraphicsContext context(painter);
  platform::ScopedCurrentGraphicsContext scope(context);
  Color::red().setStroke();
  draw(context);
  painter.end();
  return image;
}

bool isRed(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}
bool isWhite(const QImage& image, int x, int y) { return image.pixelColor(x, y) == QColor(Qt::white); }

TEST(PainterGraphicsContext, ArcsRunFromPlusXTowardsPlusY) {
  auto arc = [](bool clockwise) {
    return render([clockwise](platform::GraphicsContext&) {
      BezierPath path;
      path.addArc({50, 50}, 40, 0, pi / 2, clockwise);
      path.lineWidth = 4;
      path.stroke();
    });
  };
  const QImage shortWay = arc(true);
  EXPECT_TRUE(isRed(shortWay, 78, 78));    // 45 degrees: below right of the centre
  EXPECT_TRUE(isWhite(shortWay, 78, 21));  // above right stays empty
  EXPECT_TRUE(isWhite(shortWay, 10, 50));
  const QImage longWay = arc(false);
  EXPECT_TRUE(isWhite(longWay, 78, 78));
  EXPECT_TRUE(isRed(longWay, 78, 21));
  EXPECT_TRUE(isRed(longWay, 10, 50));
}

TEST(PainterGraphicsContext, TransformsAndClipApplyToStrokes) {
  // Turned a quarter counter-clockwise, angle 0 points to 12 o'clock: the arc runs 12 -> 3.
  const QImage turned = render([](platform::GraphicsContext& c) {
    c.translateCTM(50, 50);
    c.rotateCTM(-pi / 2);
    BezierPath path;
    path.addArc({0, 0}, 40, 0, pi / 2, true);
    path.lineWidth = 4;
    path.stroke();
  });
  EXPECT_TRUE(isRed(turned, 78, 21));
  EXPECT_TRUE(isWhite(turned, 78, 78));
  EXPECT_TRUE(isWhite(turned, 21, 21));

  // A clip set inside a save ends with its restore.
  const QImage clipped = render([](platform::GraphicsContext& c) {
    BezierPath line;
    line.moveTo({0, 30});
    line.addLineTo({100, 30});
    line.lineWidth = 4;
    c.saveGState();
    c.clipToRect(Rect(0, 0, 50, 100));
    line.stroke();
    c.restoreGState();
    BezierPath lower;
    lower.moveTo({0, 70});
    lower.addLineTo({100, 70});
    lower.lineWidth = 4;
    lower.stroke();
  });
  EXPECT_TRUE(isRed(clipped, 25, 30));
  EXPECT_TRUE(isWhite(clipped, 75, 30));
  EXPECT_TRUE(isRed(clipped, 75, 70));
}

TEST(PainterGraphicsContext, ClipsCutOnlyDrawingThatReachesThem) {
  // Arcs and fills round the centre of a square turned by 30 degrees (half side 36): drawing
  // well inside it comes out as without the clip, drawing across its edge is cut there.
  struct Case {
    double radius, width;
    LineCap cap;
    bool cut;
  };
  const Case cases[] = {{20, 2, LineCap::round, false}, {32, 4, LineCap::round, false},
                        {30, 6, LineCap::square, false}, {36, 2, LineCap::round, true},
                        {44, 3, LineCap::butt, true}};
  const double turn = pi / 6;
  auto draw = [&](const Case& c, bool clip) {
    return render([&](platform::GraphicsContext& context) {
      context.translateCTM(50, 50);
      context.rotateCTM(turn);
      if (clip) context.clipToRect(Rect(-36, -36, 72, 72));
      BezierPath path;
      path.addArc({0, 0}, c.radius, 0.3, 2.2, true);
      path.lineWidth = c.width;
      path.lineCapStyle = c.cap;
      path.stroke();
      context.fillRect(Rect(-10, -10, 20, 20), Color::fromRGBA(0, 0, 1, 0.5));  // always inside
    });
  };
  // Whether a pixel centre lies outside the turned square by more than `margin`.
  auto outside = [&](int x, int y, double margin) {
    const double dx = x + 0.5 - 50, dy = y + 0.5 - 50;
    const double u = dx * std::cos(turn) + dy * std::sin(turn), v = -dx * std::sin(turn) + dy * std::cos(turn);
    return std::max(std::fabs(u), std::fabs(v)) > 36 + margin;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    const QImage clipped = draw(c, true);
    const QImage free = draw(c, false);
    if (!c.cut) {
      EXPECT_EQ(clipped, free);
      continue;
    }
    EXPECT_NE(clipped, free);
    int drawnOutside = 0;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) drawnOutside += outside(x, y, 1.0) && !isWhite(clipped, x, y);
    }
    EXPECT_EQ(drawnOutside, 0);
  }
}

TEST(PainterGraphicsContext, DevicePixelsLandOnDevicePixelsWithinTheClip) {
  // An image with twice as many pixels as units, a painter that is moved and scaled, and a
  // context turned and scaled on top: the drawn pixels still fall one to one onto the image's.
  uitest::app();
  QImage target(200, 200, QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(2);
  target.fill(Qt::white);
  QImage pixels(4, 3, QImage::Format_ARGB32_Premultiplied);
  pixels.fill(Qt::transparent);
  for (int x = 0; x < 4; ++x) pixels.setPixel(x, x % 3, qRgba(0, 0, 255, 255));
  pixels.setPixel(3, 2, qPremultiply(qRgba(255, 0, 0, 128)));
  {
    QPainter painter(&target);
    painter.translate(7, 3);
    painter.scale(1.5, 1.5);
    platform::PainterGraphicsContext context(painter);
    context.rotateCTM(0.3);
    context.scaleCTM(3, 0.5);
    context.drawDevicePixels(pixels, 150, 40);
    // A clip cuts it: here everything left of x = 10 in the painter's coordinates (device
    // x = 2 * (7 + 1.5 * 10) = 44), so the whole copy at 40-43.
    context.saveGState();
    context.scaleCTM(1 / 3.0, 2);
    context.rotateCTM(-0.3);
    context.clipToRect(Rect(10, -100, 100, 300));
    context.drawDevicePixels(pixels, 40, 100);
    context.restoreGState();
  }
  const auto at = [&](int x, int y) { return target.pixelColor(x, y); };
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(at(150 + x, 40 + x % 3), QColor(0, 0, 255)) << x;
    EXPECT_EQ(at(150 + x, 40 + (x + 1) % 3), QColor(Qt::white)) << x;
  }
  // Half red over white.
  EXPECT_NEAR(at(153, 42).red(), 255, 1);
  EXPECT_NEAR(at(153, 42).green(), 127, 2);
  EXPECT_EQ(at(149, 40), QColor(Qt::white));
  EXPECT_EQ(at(154, 41), QColor(Qt::white));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(at(40 + x, 100 + x % 3), QColor(Qt::white)) << x;
  // A clip's edge through an image: device x 2 * (7 + 15) = 44.
  QImage wide(6, 1, QImage::Format_ARGB32_Premultiplied);
  wide.fill(qRgba(0, 0, 255, 255));
  {
    QPainter painter(&target);
    painter.translate(7, 3);
    platform::PainterGraphicsContext context(painter);
    context.clipToRect(Rect(15, -100, 100, 300));
    context.drawDevicePixels(wide, 41, 150);
  }
  EXPECT_EQ(at(43, 150), QColor(Qt::white));
  EXPECT_EQ(at(44, 150), QColor(0, 0, 255));
  EXPECT_EQ(at(46, 150), QColor(0, 0, 255));
}

/// Keeps the names of the calls that draw.
class CallLog : public platform::GraphicsContext {
 public:
  void strokePath(const BezierPath&) override { calls.push_back("stroke"); }
  void fillRect(const Rect& rect, const Color&) override {
    calls.push_back("fill " + std::to_string(int(rect.width())) + "x" + std::to_string(int(rect.height())));
  }
  void drawDevicePixels(const QImage&, int, int) override { calls.push_back("pixels"); }
  std::vector<std::string> calls;
};

class MarkerView : public platform::View {
 public:
  void draw(const Rect& rect) override {
    ++draws;
    lastRect = rect;
    BezierPath p;
    p.moveTo({0, 0});
    p.addLineTo({10, 10});
    p.stroke();
  }
  int draws = 0;
  Rect lastRect;
};

TEST(View, DrawingPassFillsTheBackgroundAndSkipsHiddenViews) {
  uitest::app();
  MarkerView view;
  view.resize(200, 100);
  view.setBackgroundColor(Color::clear());
  CallLog context;
  view.drawInContext(context);
  EXPECT_EQ(view.draws, 1);
  EXPECT_TRUE(view.lastRect == Rect(0, 0, 200, 100));
  EXPECT_EQ(context.calls, (std::vector<std::string>{"fill 200x100", "stroke"}));
  view.setHidden(true);
  view.drawInContext(context);
  EXPECT_EQ(view.draws, 1);

  // On screen the paint event draws through a painter context.
  view.setHidden(false);
  QImage image(200, 100, QImage::Format_ARGB32);
  view.render(&image);
  EXPECT_EQ(view.draws, 2);
}

}  // namespace
