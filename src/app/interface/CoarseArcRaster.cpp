#include "app/interface/CoarseArcRaster.hpp"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "platform/core/Geometry.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/GraphicsContext.hpp"

using platform::Color;
using platform::Point;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double canvasSize = CoarseArcRaster::canvasSize;
/// The canvas's middle, the circles' centre.
constexpr double half = canvasSize / 2;
/// The canvas's half side: a note's arc is cut to the canvas square turned by its start.
constexpr double clipHalf = half;

double noteRadius(int key) { return CoarseArcRaster::noteRadius(key); }
/// The key whose circle (a band 2 units wide around its radius) holds the distance `radius`
/// from the centre.
int keyAtRadius(double radius) { return static_cast<int>(radius * 0.5 + 0.5) - 24; }

/// A note's colour as the painter takes it: components clamped to 0...1, premultiplied.
struct Premultiplied {
  float r = 0, g = 0, b = 0, a = 0;
};
Premultiplied premultiplied(const Color& color) {
  const auto unit = [](double v) { return std::isfinite(v) ? static_cast<float>(std::clamp(v, 0.0, 1.0)) : 0.0f; };
  const float a = unit(color.alphaValue());
  return {unit(color.redValue()) * a, unit(color.greenValue()) * a, unit(color.blueValue()) * a, a};
}

/// The bins of one key's circle, from 12 o'clock clockwise, with notes drawn into them from the
/// last drawn to the first: each note goes under what the bins hold already. A bin that lets
/// less than a thousandth through is done and skipped from then on, so that the notes under it
/// cost nothing there.
class RingBins {
 public:
  explicit RingBins(int count)
      : colours_(static_cast<std::size_t>(count)), through_(static_cast<std::size_t>(count), 1.0f),
        next_(static_cast<std::size_t>(count) + 1) {
    for (std::size_t i = 0; i < next_.size(); ++i) next_[i] = static_cast<int>(i);
  }
  int count() const { return static_cast<int>(colours_.size()); }

  /// Draws `colour` under the bins [from, to) (0 <= from <= to <= count).
  void under(int from, int to, const Premultiplied& colour) {
    for (int bin = open(from); bin < to; bin = open(bin + 1)) {
      const auto i = static_cast<std::size_t>(bin);
      float& through = through_[i];
      Premultiplied& c = colours_[i];
      c.r += through * colour.r, c.g += through * colour.g, c.b += through * colour.b, c.a += through * colour.a;
      through *= 1 - colour.a;
      if (through < 1.0f / 1024) next_[i] = bin + 1;
    }
  }
  /// Whether every bin of [from, to) is done.
  bool doneBetween(int from, int to) { return open(from) >= to; }
  /// A bin's colour: what its notes let through of each other, premultiplied.
  const Premultiplied& bin(int i) const { return colours_[static_cast<std::size_t>(i)]; }

 private:
  /// The first bin from `bin` on that is not done (the count when there is none).
  int open(int bin) {
    while (next_[static_cast<std::size_t>(bin)] != bin) {
      int& step = next_[static_cast<std::size_t>(bin)];
      step = next_[static_cast<std::size_t>(step)];  // halves the way for the next search
      bin = step;
    }
    return bin;
  }

  std::vector<Premultiplied> colours_;
  std::vector<float> through_;
  std::vector<int> next_;
};

/// atan2(y, x) to within about 1e-5 radians, several times faster than the library's.
double fastAtan2(double y, double x) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double big = std::max(ax, ay);
  if (big == 0) return 0;
  const double t = std::min(ax, ay) / big;
  const double s = t * t;
  double a = ((((0.0208351 * s - 0.0851330) * s + 0.1801410) * s - 0.3302995) * s + 0.9998660) * t;
  if (ay > ax) a = pi / 2 - a;
  if (x < 0) a = pi - a;
  return y < 0 ? -a : a;
}

// --- notes into bins -------------------------------------------------------------------------------

/// The circles a drawing may reach: one for every key byte and the ones thick notes reach beyond.
/// A circle gets its bins when a note first reaches it; only those beyond the canvas's corners
/// never do.
class KeyCircles {
 public:
  static constexpr int firstRing = -2, lastRing = 257;
  struct Ring {
    std::optional<RingBins> bins;
    double turnsPerUnit = 0;  // along the circle
    double cut = 0;           // beyond the canvas's half side: see drawCutAtCorners
  };

  explicit KeyCircles(double scale) : scale_(scale), rings_(lastRing - firstRing + 1) {}

  /// The circle of `index`, with bins of about a device pixel (at most 2^15) made on first use.
  Ring& ring(int index) {
    Ring& r = rings_[static_cast<std::size_t>(index - firstRing)];
    if (!r.bins) {
      const double radius = noteRadius(index);
      r.bins.emplace(static_cast<int>(std::clamp(std::ceil(2 * pi * radius * std::min(scale_, 1e4)), 8.0, 32768.0)));
      r.turnsPerUnit = 1 / (2 * pi * radius);
      r.cut = radius > clipHalf ? std::acos(clipHalf / radius) / (2 * pi) : 0;
      lowest_ = std::min(lowest_, index);
      highest_ = std::max(highest_, index);
    }
    return r;
  }
  /// The bins of the circle of `index`, or null when no note reached it.
  const RingBins* bins(int index) const {
    if (index < lowest_ || index > highest_) return nullptr;
    const auto& bins = rings_[static_cast<std::size_t>(index - firstRing)].bins;
    return bins ? &*bins : nullptr;
  }
  /// Whether no note reached any circle.
  bool empty() const { return lowest_ > highest_; }
  /// The lowest and the highest circle a note reached.
  int lowest() const { return lowest_; }
  int highest() const { return highest_; }
  const std::vector<Ring>& rings() const { return rings_; }

 private:
  double scale_;
  std::vector<Ring> rings_;
  int lowest_ = lastRing + 1, highest_ = firstRing - 1;
};

/// How far a stroke reaches across the circles, which are 2 units apart, each the band of a thin
/// note: it covers those whose middle it covers (a thick one its key's and two on either side),
/// and its round cap reaches along each as far as it reaches across it.
struct StrokeReach {
  int circles;                   // on either side of the key's
  std::vector<double> capUnits;  // along the circle, by distance from the key's
};
StrokeReach strokeReach(double strokeWidth) {
  const double halfWidth = strokeWidth / 2;
  StrokeReach reach{static_cast<int>(std::ceil(halfWidth / 2)) - 1, {}};
  for (int offset = 0; offset <= reach.circles; ++offset) {
    reach.capUnits.push_back(std::sqrt(std::max(0.0, halfWidth * halfWidth - 4.0 * offset * offset)));
  }
  return reach;
}

/// The colour of a run of `repeats` equal notes drawn one over another: n strokes of opacity a
/// let (1 - a)^n through.
Premultiplied runColour(const NoteShape& shape, double repeats, const Color (&channelColors)[16]) {
  Premultiplied colour =
      premultiplied(channelColors[shape.channel].withAlphaComponent(shape.velocity * 0.007874015748031496));
  if (colour.a > 0 && repeats > 1 && colour.a < 1) {
    const auto covers = static_cast<float>(1 - std::pow(1.0 - colour.a, repeats));
    const float f = covers / colour.a;
    colour = {colour.r * f, colour.g * f, colour.b * f, covers};
  }
  return colour;
}

/// Draws under the bins that [from, to) turns covers; under a bin it covers in part with as
/// much less opacity (as the painter's antialiasing does along a stroke).
void drawTurns(RingBins& bins, double from, double to, const Premultiplied& colour) {
  const int n = bins.count();
  if (to - from >= 1) {
    bins.under(0, n, colour);
    return;
  }
  const double base = std::floor(from);
  const double first = (from - base) * n, last = (to - base) * n;  // 0 <= first < n, last < first + n
  const int firstBin = std::min(static_cast<int>(first), n - 1), lastBin = static_cast<int>(last);
  // Nothing to do where every bin is done already.
  if (lastBin < n ? bins.doneBetween(firstBin, lastBin + 1)
                  : bins.doneBetween(firstBin, n) && bins.doneBetween(0, lastBin - n + 1)) {
    return;
  }
  const auto part = [&](int bin, double share) {
    if (!(share > 0)) return;
    const auto f = static_cast<float>(std::min(share, 1.0));
    const int at = bin < n ? bin : bin - n;
    bins.under(at, at + 1, {colour.r * f, colour.g * f, colour.b * f, colour.a * f});
  };
  if (firstBin == lastBin) {
    part(firstBin, last - first);
    return;
  }
  part(firstBin, firstBin + 1 - first);
  // The bins between, wrapping round past the last.
  const int between = firstBin + 1;
  if (between < lastBin) {
    if (lastBin <= n) {
      bins.under(between, lastBin, colour);
    } else {
      if (between < n) bins.under(between, n, colour);
      bins.under(std::max(0, between - n), lastBin - n, colour);
    }
  }
  part(lastBin, last - lastBin);
}

/// Draws [from, to) turns of a circle beyond the canvas's half side, where the note's square
/// (turned with its `start`) cuts the circle at the corners: seen are the parts within `cut`
/// turns of each corner, measured from the note's start.
void drawCutAtCorners(RingBins& bins, double from, double to, double start, double cut, const Premultiplied& colour) {
  for (int corner = -1; corner <= 4; ++corner) {
    const double lo = std::max(from, start + corner * 0.25 + cut);
    const double hi = std::min(to, start + (corner + 1) * 0.25 - cut);
    if (lo < hi) drawTurns(bins, lo, hi, colour);
  }
}

/// Draws a note in `colour` under the bins of the circles its stroke reaches.
void drawNoteUnder(KeyCircles& circles, const NoteShape& shape, const Premultiplied& colour, const StrokeReach& reach) {
  for (int index = shape.key - reach.circles; index <= shape.key + reach.circles; ++index) {
    if (noteRadius(index) > clipHalf * std::numbers::sqrt2) continue;  // beyond the canvas's corners
    KeyCircles::Ring& r = circles.ring(index);
    const double cap = reach.capUnits[static_cast<std::size_t>(std::abs(index - shape.key))] * r.turnsPerUnit;
    const double from = shape.start - cap, to = shape.start + shape.sweep + cap;
    if (r.cut == 0) {
      drawTurns(*r.bins, from, to, colour);
    } else {
      drawCutAtCorners(*r.bins, from, to, shape.start, r.cut, colour);
    }
  }
}

/// Blends `notes` into the bins of their circles: from the last drawn to the first, each under the
/// ones drawn after it; a run of equal notes in one go, as the colour the run makes.
void blendNotes(KeyCircles& circles, const std::vector<NoteShape>& notes, double strokeWidth,
                const Color (&channelColors)[16]) {
  const StrokeReach reach = strokeReach(strokeWidth);
  for (auto note = notes.rbegin(); note != notes.rend();) {
    const NoteShape& shape = *note;
    const auto run = std::find_if(note, notes.rend(), [&](const NoteShape& other) { return !(other == shape); });
    const auto repeats = static_cast<double>(run - note);
    note = run;
    if (shape.sweep == 0) continue;  // an arc of no length: the painter draws nothing, not even its caps
    const Premultiplied colour = runColour(shape, repeats, channelColors);
    if (colour.a <= 0) continue;
    drawNoteUnder(circles, shape, colour, reach);
  }
}

// --- bins onto device pixels -----------------------------------------------------------------------

/// The device pixels of the band that circles cover, within the canvas, and the band's squared
/// inner and outer radii on the canvas.
struct PixelBand {
  int x0, y0, width, height;
  double inner2, outer2;
};
/// The band of the circles from `lowest` to `highest`; none when it covers no pixel, is larger
/// than a screen, or lies where its pixel numbers do not fit an int.
std::optional<PixelBand> pixelBand(const platform::AffineTransform& toDevice, int lowest, int highest) {
  const double inner = std::max(0.0, noteRadius(lowest) - 1), outer = noteRadius(highest) + 1;
  const double lo = std::max(0.0, half - outer), hi = std::min(canvasSize, half + outer);
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  for (const Point corner : {Point{lo, lo}, Point{hi, lo}, Point{hi, hi}, Point{lo, hi}}) {
    const Point p = toDevice.apply(corner);
    minX = std::fmin(minX, p.x), maxX = std::fmax(maxX, p.x), minY = std::fmin(minY, p.y), maxY = std::fmax(maxY, p.y);
  }
  constexpr double largest = 1 << 14, farthest = 1 << 30;
  if (!(maxX - minX < largest && maxY - minY < largest && std::fabs(minX) < farthest && std::fabs(minY) < farthest)) {
    return std::nullopt;
  }
  const int x0 = static_cast<int>(std::floor(minX)), y0 = static_cast<int>(std::floor(minY));
  const int width = static_cast<int>(std::ceil(maxX)) - x0, height = static_cast<int>(std::ceil(maxY)) - y0;
  if (width <= 0 || height <= 0) return std::nullopt;
  return PixelBand{x0, y0, width, height, inner * inner, outer * outer};
}

/// A part of the circle, from the centre: turns clockwise from 12 o'clock.
struct Wedge {
  double from, to;
};
/// The parts of the circle that hold colour, as wedges of at most half a turn (in sectors of
/// 1/1024 turn, each with its neighbours): only their pixels are looked at.
std::vector<Wedge> colouredWedges(const KeyCircles& circles) {
  constexpr int sectors = 1024;
  std::vector<bool> coloured(sectors, false);
  for (const KeyCircles::Ring& r : circles.rings()) {
    if (!r.bins) continue;
    const int n = r.bins->count();
    for (int bin = 0; bin < n; ++bin) {
      if (r.bins->bin(bin).a > 0) coloured[static_cast<std::size_t>(static_cast<int64_t>(bin) * sectors / n)] = true;
    }
  }
  const auto isColoured = [&](int sector) { return coloured[static_cast<std::size_t>((sector + sectors) % sectors)]; };
  int firstGap = 0;
  while (firstGap < sectors && isColoured(firstGap)) ++firstGap;
  if (firstGap == sectors) return {{0, 0.5}, {0.5, 1}};
  // Runs of coloured sectors, starting after a gap so that none wraps unnoticed.
  std::vector<Wedge> wedges;
  for (int i = 1; i <= sectors; ++i) {
    const int sector = firstGap + i;
    if (!isColoured(sector) || isColoured(sector - 1)) continue;
    int end = sector;
    while (isColoured(end)) ++end;
    for (double from = sector - 1; from < end + 1; from += sectors / 2) {
      wedges.push_back({from / sectors, std::min<double>(from + sectors / 2, end + 1) / sectors});
    }
  }
  return wedges;
}

/// Columns of a row of device pixels, not whole: [first, second).
using Columns = std::pair<double, double>;

Columns meet(Columns a, Columns b) { return Columns{std::max(a.first, b.first), std::min(a.second, b.second)}; }

/// Device pixels back to the canvas, relative to its centre: along a row the canvas point moves
/// by (ia, ib) a pixel.
struct DeviceToCanvas {
  DeviceToCanvas(const platform::AffineTransform& toDevice, double determinant)
      : ia(toDevice.d / determinant), ib(-toDevice.b / determinant), ic(-toDevice.c / determinant),
        id(toDevice.a / determinant), itx(-(ia * toDevice.tx + ic * toDevice.ty)),
        ity(-(ib * toDevice.tx + id * toDevice.ty)), a2(ia * ia + ib * ib) {}

  /// The columns of the row from (x, y) whose squared distance from the centre is below `limit`.
  Columns within(double x, double y, double limit) const {
    // a2 c^2 + 2 (x ia + y ib) c + x^2 + y^2 < limit
    const double b = x * ia + y * ib, c = x * x + y * y - limit;
    const double discriminant = b * b - a2 * c;
    if (!(discriminant > 0)) return {0, 0};
    const double root = std::sqrt(discriminant);
    return {(-b - root) / a2, (-b + root) / a2};
  }
  /// The columns of the row from (x, y) on the clockwise side of the radius at `turns` (or on
  /// the other side).
  Columns beyond(double x, double y, double turns, bool clockwise) const {
    constexpr double everywhere = std::numeric_limits<double>::infinity();
    // The radius's direction (sin, -cos); a point p lies clockwise of it where their cross
    // product is positive: at + per * column > 0.
    const double dx = std::sin(2 * pi * turns), dy = -std::cos(2 * pi * turns);
    double at = dx * y - dy * x, per = dx * ib - dy * ia;
    if (!clockwise) at = -at, per = -per;
    if (per == 0) return at >= 0 ? Columns{-everywhere, everywhere} : Columns{0, 0};
    const double edge = -at / per;
    return per > 0 ? Columns{edge, everywhere} : Columns{-everywhere, edge};
  }

  double ia, ib, ic, id, itx, ity;
  double a2;  // the squared step along a row
};

/// A device pixel of a bin's colour, premultiplied ARGB of 8 bits a channel.
uint32_t pixelOf(const Premultiplied& c) {
  const auto channel = [](float value, float alpha) {
    return static_cast<uint32_t>(std::clamp(value, 0.0f, alpha) * 255 + 0.5f);
  };
  const float a = std::min(c.a, 1.0f);
  return (channel(a, 1) << 24) | (channel(c.r, a) << 16) | (channel(c.g, a) << 8) | channel(c.b, a);
}

/// Gives the pixels of `columns` (widened by one on either side) of the row `line`, which starts
/// at the canvas point (x, y), the colour of the bin each lies in.
void shadeColumns(uint32_t* line, Columns columns, double x, double y, const DeviceToCanvas& toCanvas,
                  const PixelBand& band, const KeyCircles& circles) {
  const int first = static_cast<int>(std::clamp(std::floor(columns.first), 0.0, double(band.width)));
  const int last = static_cast<int>(std::clamp(std::ceil(columns.second) + 1, 0.0, double(band.width)));
  for (int column = first; column < last; ++column) {
    const double px = x + toCanvas.ia * column, py = y + toCanvas.ib * column;
    if (px < -half || py < -half || px > half || py > half) continue;
    const double r2 = px * px + py * py;
    if (r2 < band.inner2 || r2 >= band.outer2) continue;
    const RingBins* bins = circles.bins(keyAtRadius(std::sqrt(r2)));
    if (!bins) continue;
    // Turns clockwise from 12 o'clock.
    double turns = fastAtan2(px, -py) * (0.5 / pi);
    if (turns < 0) turns += 1;
    const Premultiplied& c = bins->bin(std::min(bins->count() - 1, static_cast<int>(turns * bins->count())));
    if (c.a <= 0) continue;
    line[column] = pixelOf(c);
  }
}

/// Fills the pixels of `band` in `image` from the bins of `circles`: those of each row within
/// the band's ring and within one of `wedges`.
void fillPixels(QImage& image, const PixelBand& band, const DeviceToCanvas& toCanvas, const std::vector<Wedge>& wedges,
                const KeyCircles& circles) {
  const auto& t = toCanvas;
  for (int row = 0; row < band.height; ++row) {
    auto* line = reinterpret_cast<uint32_t*>(image.scanLine(row));
    const double dy = band.y0 + row + 0.5;
    const double x = t.ia * (band.x0 + 0.5) + t.ic * dy + t.itx - half;
    const double y = t.ib * (band.x0 + 0.5) + t.id * dy + t.ity - half;
    const Columns out = t.within(x, y, band.outer2);
    if (!(out.first < out.second)) continue;
    const Columns hole = t.within(x, y, band.inner2);
    for (const Wedge& wedge : wedges) {
      const Columns inWedge = meet(t.beyond(x, y, wedge.from, true), t.beyond(x, y, wedge.to, false));
      const Columns ring = meet(out, inWedge);
      if (!(ring.first < ring.second)) continue;
      if (hole.first < hole.second) {
        shadeColumns(line, {ring.first, std::min(ring.second, hole.first)}, x, y, t, band, circles);
        shadeColumns(line, {std::max(ring.first, hole.second), ring.second}, x, y, t, band, circles);
      } else {
        shadeColumns(line, ring, x, y, t, band, circles);
      }
    }
  }
}

}  // namespace

double CoarseArcRaster::pixelScale(const platform::AffineTransform& t) {
  const double scale = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
  return std::isfinite(scale) ? scale : 0.0;
}

double CoarseArcRaster::strokeCost(const std::vector<NoteShape>& notes, double width, double pixelsPerUnit) {
  // In µs, as measured on the painter's raster engine (antialiased, round caps; see "Circle view
  // paint" in bench/README.md). A stroke needs its clip mask once it comes within two device
  // pixels of its clip square.
  constexpr double perStroke = 5, perOpaquePixel = 0.2, perTranslucentPixel = 1.2, perClipPixel = 0.0011;
  const double s = std::isfinite(pixelsPerUnit) ? std::clamp(pixelsPerUnit, 0.0, 1e4) : 0.0;
  const double clipCost = perClipPixel * (2 * half * s) * (2 * half * s);
  const double clipFrom = clipHalf - width / 2 - (s > 0 ? 2 / s : 0);  // radii beyond reach the clip
  double cost = 0;
  for (const NoteShape& note : notes) {
    const double radius = noteRadius(note.key);
    const double length = (2 * pi * radius * note.sweep + width) * s;
    cost += perStroke + length * (note.velocity >= 127 ? perOpaquePixel : perTranslucentPixel);
    if (radius > clipFrom) cost += clipCost;
  }
  return cost;
}

void CoarseArcRaster::draw(platform::GraphicsContext& context, const std::vector<NoteShape>& notes,
                           double strokeWidth, const Color (&channelColors)[16]) {
  const platform::AffineTransform toDevice = context.deviceCTM();
  const double scale = pixelScale(toDevice);
  const double determinant = toDevice.a * toDevice.d - toDevice.b * toDevice.c;
  if (!(scale > 0) || !std::isfinite(determinant) || determinant == 0) return;

  KeyCircles circles(scale);
  blendNotes(circles, notes, strokeWidth, channelColors);
  if (circles.empty()) return;
  const std::optional<PixelBand> band = pixelBand(toDevice, circles.lowest(), circles.highest());
  if (!band) return;
  QImage image(band->width, band->height, QImage::Format_ARGB32_Premultiplied);
  image.fill(0);
  fillPixels(image, *band, DeviceToCanvas(toDevice, determinant), colouredWedges(circles), circles);
  context.drawDevicePixels(image, band->x0, band->y0);
}
