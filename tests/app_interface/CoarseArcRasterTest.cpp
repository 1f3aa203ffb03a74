#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "app/interface/CoarseArcRaster.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/GraphicsContext.hpp"

namespace {

using platform::Color;

/// Keeps the image drawn onto device pixels, and where it went; the canvas is the device (one
/// pixel a unit).
class ImageCatcher : public platform::GraphicsContext {
 public:
  void strokePath(const platform::BezierPath&) override { ++strokes; }
  void fillRect(const platform::Rect&, const Color&) override {}
  void drawDevicePixels(const QImage& drawn, int x, int y) override {
    image = drawn;
    origin = {x, y};
  }
  /// The pixel at `turns` clockwise from 12 o'clock on the circle of `key`.
  QRgb pixelOnCircle(int key, double turns) const {
    const double radius = CoarseArcRaster::noteRadius(key), a = 2 * std::numbers::pi * turns;
    const int x = static_cast<int>(std::floor(256 + radius * std::sin(a))) - origin.x();
    const int y = static_cast<int>(std::floor(256 - radius * std::cos(a))) - origin.y();
    return image.pixel(x, y);
  }
  QImage image;
  QPoint origin;
  int strokes = 0;
};

/// Red on every channel.
struct Reds {
  Reds() {
    for (auto& colour : colours) colour = Color::fromRGBA(1, 0, 0, 1);
  }
  Color colours[16];
};

TEST(CoarseArcRasterTest, AnArcOverTwelveOClockColoursBothSidesOfItAndNothingElse) {
  // An opaque thin note from 0.9 turns on for 0.2 turns, on key 60.
  const std::vector<NoteShape> notes = {{0.9f, 0.2f, 60, 0, 127}};
  ImageCatcher context;
  CoarseArcRaster::draw(context, notes, 2, Reds().colours);
  ASSERT_FALSE(context.image.isNull());
  EXPECT_EQ(context.strokes, 0);
  for (const double turns : {0.91, 0.97, 0.0, 0.03, 0.09}) {
    EXPECT_EQ(context.pixelOnCircle(60, turns), qRgba(255, 0, 0, 255)) << turns;
  }
  for (const double turns : {0.2, 0.5, 0.8}) EXPECT_EQ(qAlpha(context.pixelOnCircle(60, turns)), 0) << turns;
}

TEST(CoarseArcRasterTest, ARunOfEqualNotesBlendsAsThatManyStrokes) {
  // Three equal notes of velocity 64 one after another, and the same three apart (notes on
  // another key between them): both let (63/127)^3 of what lies under them through.
  const NoteShape note{0.1f, 0.3f, 60, 0, 64}, elsewhere{0.1f, 0.3f, 40, 0, 64};
  const std::vector<NoteShape> run = {note, note, note};
  const std::vector<NoteShape> apart = {note, elsewhere, note, elsewhere, note};
  const int expectedAlpha = static_cast<int>((1 - std::pow(63.0 / 127, 3)) * 255 + 0.5);
  ASSERT_EQ(expectedAlpha, 224);
  std::optional<QRgb> first;
  for (const auto* notes : {&run, &apart}) {
    ImageCatcher context;
    CoarseArcRaster::draw(context, *notes, 2, Reds().colours);
    ASSERT_FALSE(context.image.isNull());
    const QRgb pixel = context.pixelOnCircle(60, 0.25);
    EXPECT_EQ(qAlpha(pixel), expectedAlpha);
    EXPECT_EQ(qRed(pixel), expectedAlpha);  // premultiplied red
    if (first) {
      EXPECT_EQ(pixel, *first);
    }
    first = pixel;
  }
}

}  // namespace
