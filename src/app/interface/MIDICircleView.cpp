#include "app/interface/MIDICircleView.hpp"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>

#include "MIDISequences/events/MIDIDefinitions.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "platform/ui/BezierPath.hpp"
#include "platform/ui/GraphicsContext.hpp"
#include "platform/ui/PainterGraphicsContext.hpp"

using platform::BezierPath;
using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double half = MIDICircleViewBase::canvasSize / 2;

Rect canvas() { return Rect(0, 0, MIDICircleViewBase::canvasSize, MIDICircleViewBase::canvasSize); }

/// Restores `count` saved states of the current context.
void restore(int count) {
  if (auto* context = platform::currentGraphicsContext()) {
    for (int i = 0; i < count; ++i) context->restoreGState();
  }
}

/// Saves the state, moves the origin to the canvas centre (and turns by `radians` about it when
/// given), saves again, clips to the canvas square there and moves the origin back to the
/// canvas corner. Two saves.
void centredClip(platform::GraphicsContext& context, std::optional<double> radians) {
  context.saveGState();
  context.translateCTM(half, half);
  if (radians) context.rotateCTM(*radians);
  context.saveGState();
  context.clipToRect(Rect(-half, -half, MIDICircleViewBase::canvasSize, MIDICircleViewBase::canvasSize));
  context.translateCTM(-half, -half);
}

/// Whether `record` is a note-on: the only events the circle draws, one arc each.
bool isDrawnNote(const std::shared_ptr<AUMIDIEventEx>& record) {
  return record && (record->pEvent()->data[0] & 0xF0) == MIDIStatus::NoteOn;
}

/// The radius of a key's circle on the canvas.
double noteRadius(int key) { return 2.0 * (key + 24); }

/// Where a note's arc starts and how far it runs, as fractions of a turn from 12 o'clock
/// clockwise: the start taken within one turn, the sweep as the drawing's arc takes it (a whole
/// number of turns sweeps nothing).
struct ArcTurns {
  double start;
  double sweep;
};
std::optional<ArcTurns> arcTurns(double start, double duration, double beatCount) {
  const double turns = start / beatCount;
  if (!std::isfinite(turns)) return std::nullopt;
  double sweep = std::isfinite(duration) ? std::fmod(duration / beatCount, 1.0) : 0.0;
  if (sweep < 0) sweep += 1;
  if (!(sweep < 1)) sweep = 0;
  return ArcTurns{turns - std::floor(turns), sweep};
}

/// The pixels per canvas unit of a transform (the square root of its area factor).
double pixelScale(const platform::AffineTransform& t) {
  const double scale = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
  return std::isfinite(scale) ? scale : 0.0;
}

/// The line width of a note: thin in the still picture, thick at the playing position.
double lineWidth(bool playing) { return playing ? 10 : 2; }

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

/// The canvas's half side: a note's arc is cut to the canvas square turned by its start.
constexpr double clipHalf = half;

/// What drawing a note takes: where its arc starts and how far it runs (turns, to within 1e-7:
/// far finer than a pixel), its key, its channel and its velocity. 12 bytes, as a layer may
/// have a million.
struct NoteShape {
  float start;
  float sweep;
  uint8_t key;
  uint8_t channel;
  uint8_t velocity;
  bool operator==(const NoteShape&) const = default;
};

/// The shapes of the note-ons at `notes` (event indices), in their order; notes drawn nowhere
/// (no start that is a number) are left out.
std::vector<NoteShape> noteShapes(const MIDICircleViewBase::Events& events, const std::vector<std::size_t>& notes,
                                  double beatCount) {
  std::vector<NoteShape> shapes;
  shapes.reserve(notes.size());
  for (const std::size_t index : notes) {
    const auto& record = *events[index];
    const auto arc = arcTurns(record.beats, record.duration, beatCount);
    if (!arc) continue;
    const auto* data = record.pEvent()->data;
    shapes.push_back({static_cast<float>(arc->start), static_cast<float>(arc->sweep), data[1],
                      static_cast<uint8_t>(data[0] & 0x0F), data[2]});
  }
  return shapes;
}

/// What stroking the notes `width` units wide costs the painter, in estimated microseconds, at
/// `pixelsPerUnit` device pixels per canvas unit. Measured on the painter's raster engine
/// (antialiased, round caps): a stroke costs about 5 µs, and 0.2 µs per device pixel of its
/// length when opaque, 1.2 µs when translucent; a note whose stroke reaches its turned clip
/// square (within two device pixels) costs a clip mask of about 1.1 ns per device pixel of the
/// canvas.
double strokeCost(const std::vector<NoteShape>& notes, double width, double pixelsPerUnit) {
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

/// Draws notes coarsely (see the header): blended into bins along their keys' circles, as one
/// image of device pixels.
void drawCoarsely(platform::GraphicsContext& context, const std::vector<NoteShape>& notes, double strokeWidth,
                  const Color (&channelColors)[16]) {
  constexpr double canvasSize = MIDICircleViewBase::canvasSize;
  const platform::AffineTransform toDevice = context.deviceCTM();
  const double scale = pixelScale(toDevice);
  const double determinant = toDevice.a * toDevice.d - toDevice.b * toDevice.c;
  if (!(scale > 0) || !std::isfinite(determinant) || determinant == 0) return;

  // Key circles are 2 units apart, each the band of a thin note: a note covers those whose
  // middle it covers (a thick one its key's and two on either side), and its round cap reaches
  // along each as far as it reaches across it.
  const double halfWidth = strokeWidth / 2;
  const int reach = static_cast<int>(std::ceil(halfWidth / 2)) - 1;
  std::vector<double> capUnits;
  for (int offset = 0; offset <= reach; ++offset) {
    capUnits.push_back(std::sqrt(std::max(0.0, halfWidth * halfWidth - 4.0 * offset * offset)));
  }
  // The circles, for every key byte and the ones thick notes reach beyond; only those beyond
  // the canvas's corners are never drawn.
  constexpr int firstRing = -2, lastRing = 257;
  struct Ring {
    std::optional<RingBins> bins;
    double turnsPerUnit = 0;  // along the circle
    double cut = 0;           // beyond the canvas's half side: see below
  };
  std::vector<Ring> rings(lastRing - firstRing + 1);
  int lowest = lastRing + 1, highest = firstRing - 1;
  const auto ring = [&](int index) -> Ring& {
    Ring& r = rings[static_cast<std::size_t>(index - firstRing)];
    if (!r.bins) {
      // Bins of about a device pixel (at most 2^15).
      const double radius = noteRadius(index);
      r.bins.emplace(static_cast<int>(std::clamp(std::ceil(2 * pi * radius * std::min(scale, 1e4)), 8.0, 32768.0)));
      r.turnsPerUnit = 1 / (2 * pi * radius);
      r.cut = radius > clipHalf ? std::acos(clipHalf / radius) / (2 * pi) : 0;
      lowest = std::min(lowest, index);
      highest = std::max(highest, index);
    }
    return r;
  };

  /// Draws under the bins that [from, to) turns covers; under a bin it covers in part with as
  /// much less opacity (as the painter's antialiasing does along a stroke).
  const auto drawTurns = [](RingBins& bins, double from, double to, const Premultiplied& colour) {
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
  };

  // From the last note drawn to the first, each under the ones drawn after it; a run of equal
  // notes in one go, as the colour the run makes.
  for (auto note = notes.rbegin(); note != notes.rend();) {
    const NoteShape& shape = *note;
    const auto run = std::find_if(note, notes.rend(), [&](const NoteShape& other) { return !(other == shape); });
    const auto repeats = static_cast<double>(run - note);
    note = run;
    if (shape.sweep == 0) continue;  // an arc of no length: the painter draws nothing, not even its caps
    Premultiplied colour =
        premultiplied(channelColors[shape.channel].withAlphaComponent(shape.velocity * 0.007874015748031496));
    if (colour.a <= 0) continue;
    if (repeats > 1 && colour.a < 1) {
      // n strokes of opacity a let (1 - a)^n through.
      const auto covers = static_cast<float>(1 - std::pow(1.0 - colour.a, repeats));
      const float f = covers / colour.a;
      colour = {colour.r * f, colour.g * f, colour.b * f, covers};
    }
    for (int index = shape.key - reach; index <= shape.key + reach; ++index) {
      if (noteRadius(index) > clipHalf * std::numbers::sqrt2) continue;  // beyond the canvas's corners
      Ring& r = ring(index);
      const double cap = capUnits[static_cast<std::size_t>(std::abs(index - shape.key))] * r.turnsPerUnit;
      const double from = shape.start - cap, to = shape.start + shape.sweep + cap;
      if (r.cut == 0) {
        drawTurns(*r.bins, from, to, colour);
        continue;
      }
      // Beyond the canvas's half side, the note's square (turned with its start) cuts its circle
      // at the corners: seen are the parts within the angle `cut` of each corner, measured from
      // the note's start.
      for (int corner = -1; corner <= 4; ++corner) {
        const double lo = std::max(from, shape.start + corner * 0.25 + r.cut);
        const double hi = std::min(to, shape.start + (corner + 1) * 0.25 - r.cut);
        if (lo < hi) drawTurns(*r.bins, lo, hi, colour);
      }
    }
  }
  if (lowest > highest) return;

  // The device pixels of the band the circles cover, within the canvas.
  const double inner = std::max(0.0, noteRadius(lowest) - 1), outer = noteRadius(highest) + 1;
  const double lo = std::max(0.0, half - outer), hi = std::min(canvasSize, half + outer);
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  for (const Point corner : {Point{lo, lo}, Point{hi, lo}, Point{hi, hi}, Point{lo, hi}}) {
    const Point p = toDevice.apply(corner);
    minX = std::fmin(minX, p.x), maxX = std::fmax(maxX, p.x), minY = std::fmin(minY, p.y), maxY = std::fmax(maxY, p.y);
  }
  // No larger than a screen, and where its pixel numbers fit an int.
  constexpr double largest = 1 << 14, farthest = 1 << 30;
  if (!(maxX - minX < largest && maxY - minY < largest && std::fabs(minX) < farthest && std::fabs(minY) < farthest)) {
    return;
  }
  const int x0 = static_cast<int>(std::floor(minX)), y0 = static_cast<int>(std::floor(minY));
  const int width = static_cast<int>(std::ceil(maxX)) - x0, height = static_cast<int>(std::ceil(maxY)) - y0;
  if (width <= 0 || height <= 0) return;
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(0);

  // The parts of the circle that hold colour, as wedges from the centre of at most half a turn
  // (in sectors of 1/1024 turn, each with its neighbours): only their pixels are looked at.
  constexpr int sectors = 1024;
  std::vector<bool> coloured(sectors, false);
  for (const Ring& r : rings) {
    if (!r.bins) continue;
    const int n = r.bins->count();
    for (int bin = 0; bin < n; ++bin) {
      if (r.bins->bin(bin).a > 0) coloured[static_cast<std::size_t>(static_cast<int64_t>(bin) * sectors / n)] = true;
    }
  }
  struct Wedge {
    double from, to;  // turns clockwise from 12 o'clock
  };
  std::vector<Wedge> wedges;
  const auto isColoured = [&](int sector) {
    return coloured[static_cast<std::size_t>((sector + sectors) % sectors)];
  };
  int firstGap = 0;
  while (firstGap < sectors && isColoured(firstGap)) ++firstGap;
  if (firstGap == sectors) {
    wedges = {{0, 0.5}, {0.5, 1}};
  } else {
    // Runs of coloured sectors, starting after a gap so that none wraps unnoticed.
    for (int i = 1; i <= sectors; ++i) {
      const int sector = firstGap + i;
      if (!isColoured(sector) || isColoured(sector - 1)) continue;
      int end = sector;
      while (isColoured(end)) ++end;
      for (double from = sector - 1; from < end + 1; from += sectors / 2) {
        wedges.push_back({from / sectors, std::min<double>(from + sectors / 2, end + 1) / sectors});
      }
    }
  }

  // Device pixels back to the canvas, relative to its centre: along a row the canvas point moves
  // by (ia, ib) a pixel.
  const double ia = toDevice.d / determinant, ib = -toDevice.b / determinant;
  const double ic = -toDevice.c / determinant, id = toDevice.a / determinant;
  const double itx = -(ia * toDevice.tx + ic * toDevice.ty), ity = -(ib * toDevice.tx + id * toDevice.ty);
  const double inner2 = inner * inner, outer2 = outer * outer;
  const double a2 = ia * ia + ib * ib;
  constexpr double everywhere = std::numeric_limits<double>::infinity();
  using Columns = std::pair<double, double>;
  /// The columns of the row from (x, y) whose squared distance from the centre is below `limit`.
  const auto within = [&](double x, double y, double limit) -> Columns {
    // a2 c^2 + 2 (x ia + y ib) c + x^2 + y^2 < limit
    const double b = x * ia + y * ib, c = x * x + y * y - limit;
    const double discriminant = b * b - a2 * c;
    if (!(discriminant > 0)) return {0, 0};
    const double root = std::sqrt(discriminant);
    return {(-b - root) / a2, (-b + root) / a2};
  };
  /// The columns of the row from (x, y) on the clockwise side of the radius at `turns` (or on
  /// the other side).
  const auto beyond = [&](double x, double y, double turns, bool clockwise) -> Columns {
    // The radius's direction (sin, -cos); a point p lies clockwise of it where their cross
    // product is positive: at + per * column > 0.
    const double dx = std::sin(2 * pi * turns), dy = -std::cos(2 * pi * turns);
    double at = dx * y - dy * x, per = dx * ib - dy * ia;
    if (!clockwise) at = -at, per = -per;
    if (per == 0) return at >= 0 ? Columns{-everywhere, everywhere} : Columns{0, 0};
    const double edge = -at / per;
    return per > 0 ? Columns{edge, everywhere} : Columns{-everywhere, edge};
  };
  const auto meet = [](Columns a, Columns b) {
    return Columns{std::max(a.first, b.first), std::min(a.second, b.second)};
  };
  const auto channel = [](float value, float alpha) {
    return static_cast<uint32_t>(std::clamp(value, 0.0f, alpha) * 255 + 0.5f);
  };
  for (int row = 0; row < height; ++row) {
    auto* line = reinterpret_cast<uint32_t*>(image.scanLine(row));
    const double dy = y0 + row + 0.5;
    const double x = ia * (x0 + 0.5) + ic * dy + itx - half, y = ib * (x0 + 0.5) + id * dy + ity - half;
    const Columns out = within(x, y, outer2);
    if (!(out.first < out.second)) continue;
    const Columns hole = within(x, y, inner2);
    /// Looks up the pixels of the columns [from, to) (widened by one on either side).
    const auto shade = [&](Columns columns) {
      const int first = static_cast<int>(std::clamp(std::floor(columns.first), 0.0, double(width)));
      const int last = static_cast<int>(std::clamp(std::ceil(columns.second) + 1, 0.0, double(width)));
      for (int column = first; column < last; ++column) {
        const double px = x + ia * column, py = y + ib * column;
        if (px < -half || py < -half || px > half || py > half) continue;
        const double r2 = px * px + py * py;
        if (r2 < inner2 || r2 >= outer2) continue;
        const int index = static_cast<int>(std::sqrt(r2) * 0.5 + 0.5) - 24;
        if (index < lowest || index > highest) continue;
        const auto& bins = rings[static_cast<std::size_t>(index - firstRing)].bins;
        if (!bins) continue;
        // Turns clockwise from 12 o'clock.
        double turns = fastAtan2(px, -py) * (0.5 / pi);
        if (turns < 0) turns += 1;
        const int bin = std::min(bins->count() - 1, static_cast<int>(turns * bins->count()));
        const Premultiplied& c = bins->bin(bin);
        if (c.a <= 0) continue;
        const float a = std::min(c.a, 1.0f);
        line[column] = (channel(a, 1) << 24) | (channel(c.r, a) << 16) | (channel(c.g, a) << 8) | channel(c.b, a);
      }
    };
    for (const Wedge& wedge : wedges) {
      const Columns inWedge = meet(beyond(x, y, wedge.from, true), beyond(x, y, wedge.to, false));
      const Columns ring = meet(out, inWedge);
      if (!(ring.first < ring.second)) continue;
      if (hole.first < hole.second) {
        shade({ring.first, std::min(ring.second, hole.first)});
        shade({std::max(ring.first, hole.second), ring.second});
      } else {
        shade(ring);
      }
    }
  }
  context.drawDevicePixels(image, x0, y0);
}

}  // namespace

// --- resizing ---------------------------------------------------------------------------------

std::optional<MIDICircleViewBase::ResizingBehavior> MIDICircleViewBase::resizingBehaviorFromRawValue(int rawValue) {
  if (rawValue < 0 || rawValue > 3) return std::nullopt;
  return static_cast<ResizingBehavior>(rawValue);
}

Rect MIDICircleViewBase::apply(ResizingBehavior behavior, const Rect& rect, const Rect& target,
                               MIDICircleViewBase& instance) {
  if (rect == target || target == Rect::zero()) return rect;
  double sx = std::fabs(target.size.width / rect.size.width);
  double sy = std::fabs(target.size.height / rect.size.height);
  switch (behavior) {
    case ResizingBehavior::aspectFit:
      sx = sy = std::fmin(sx, sy);
      break;
    case ResizingBehavior::aspectFill:
      sx = sy = std::fmax(sx, sy);
      break;
    case ResizingBehavior::stretch:
      break;
    case ResizingBehavior::center:
      sx = sy = 1;
      break;
  }
  instance.scaling = platform::Size{sx, sy};
  Rect result = rect.standardized();
  result.size.width *= sx;
  result.size.height *= sy;
  result.origin.x = target.minX() + (target.width() - result.size.width) / 2;
  result.origin.y = target.minY() + (target.height() - result.size.height) / 2;
  return result;
}

// --- drawing object ---------------------------------------------------------------------------

MIDICircleViewBase::MIDICircleViewBase() = default;

MIDICircleViewBase::EventsIdentity MIDICircleViewBase::EventsIdentity::of(const Events& events) {
  if (events.empty()) return {};
  return {events.size(), events.data(), events.front(), events.back()};
}

const std::vector<MIDICircleViewBase::NoteStart>& MIDICircleViewBase::notesByStart(const Events& events) {
  EventsIdentity identity = EventsIdentity::of(events);
  if (identity == notesByStartSource_) return notesByStart_;
  notesByStart_.clear();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (isDrawnNote(events[i]) && !std::isnan(events[i]->beats)) notesByStart_.push_back({events[i]->beats, i});
  }
  // Display events come ordered by time already; others are ordered here.
  const auto earlier = [](const NoteStart& a, const NoteStart& b) { return a.start < b.start; };
  if (!std::is_sorted(notesByStart_.begin(), notesByStart_.end(), earlier)) {
    std::stable_sort(notesByStart_.begin(), notesByStart_.end(), earlier);
  }
  notesByStartSource_ = std::move(identity);
  ++notesByStartRevision_;
  return notesByStart_;
}

void MIDICircleViewBase::forgetNotesByStart() {
  notesByStart_.clear();
  notesByStart_.shrink_to_fit();
  notesByStartSource_ = {};
  ++notesByStartRevision_;
}

std::pair<std::size_t, std::size_t> MIDICircleViewBase::playingRange(const Events& events) {
  const auto& notes = notesByStart(events);
  if (!showsPlayingPosition || std::isnan(currentBeat)) return {0, 0};
  const auto from = [&](double beat) {
    return static_cast<std::size_t>(
        std::lower_bound(notes.begin(), notes.end(), beat, [](const NoteStart& n, double b) { return n.start < b; }) -
        notes.begin());
  };
  const std::size_t first = from(currentBeat);
  return {first, std::max(first, from(currentBeat + 1))};
}

void MIDICircleViewBase::makeColors() {
  double saturation = 1.0;
  double brightness = 1.0;
  if (auto hsb = colorChannel.hsb()) {
    saturation = hsb->saturation;
    brightness = hsb->brightness;
  }
  for (int i = 0; i < 16; ++i) {
    channelColors_[i] = Color::fromHSBA(i * 0.0625, saturation, brightness, colorChannel.alphaValue());
  }
  ++colorRevision_;
}

double MIDICircleViewBase::delegateBeatCount() const {
  if (!delegate) return defaultBeatCount;
  const double count = delegate->getBeatCount();
  // A count that is not a positive finite number would divide the circle by zero or worse.
  if (!std::isfinite(count) || count <= 0) return defaultBeatCount;
  return count;
}

bool MIDICircleViewBase::beginFrame(const Rect& frame, ResizingBehavior resizing) {
  auto* context = platform::currentGraphicsContext();
  if (!context) return false;
  context->saveGState();
  const Rect r = apply(resizing, canvas(), frame, *this);
  context->translateCTM(r.minX(), r.minY());
  context->scaleCTM(r.width() / canvasSize, r.height() / canvasSize);
  return true;
}

void MIDICircleViewBase::drawSymbolMain(const Rect& frame, ResizingBehavior resizing, NoteLayer layer) {
  if (!beginFrame(frame, resizing)) return;
  auto& context = *platform::currentGraphicsContext();
  const double angle = progressionValue * 360;
  centredClip(context, angle * pi / -180);
  drawSymbolNotes(canvas(), ResizingBehavior::stretch, layer);
  restore(3);
}

void MIDICircleViewBase::drawSymbolNotes(const Rect& frame, ResizingBehavior resizing, NoteLayer layer) {
  if (!beginFrame(frame, resizing)) return;
  auto& context = *platform::currentGraphicsContext();

  if (layer != NoteLayer::playing) {
    // Beat 0: a thin red radius at 12 o'clock.
    BezierPath marker;
    marker.moveTo(Point{256, 9});
    marker.addLineTo(Point{256, 246});
    Color::red().setStroke();
    marker.lineWidth = 0.5;
    marker.lineCapStyle = platform::LineCap::round;
    marker.lineJoinStyle = platform::LineJoin::round;
    marker.stroke();
  }

  if (delegate) {
    const auto& events = delegate->getEvents();
    if (layer != NoteLayer::playing) drawNotes(context, events, false);
    if (layer != NoteLayer::still && showsPlayingPosition) drawNotes(context, events, true);
  }
  restore(1);
}

std::vector<std::size_t> MIDICircleViewBase::layerNotes(const Events& events, bool playing) {
  std::vector<std::size_t> notes;
  if (playing) {
    const auto [first, last] = playingRange(events);
    const auto& byStart = notesByStart(events);
    notes.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) notes.push_back(byStart[i].index);
    if (!std::is_sorted(notes.begin(), notes.end())) std::sort(notes.begin(), notes.end());  // drawn in event order
  } else {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (isDrawnNote(events[i])) notes.push_back(i);
    }
  }
  return notes;
}

double MIDICircleViewBase::estimatedCost(const Events& events, const std::vector<std::size_t>& notes, bool playing,
                                         double pixelsPerUnit) const {
  return strokeCost(noteShapes(events, notes, delegateBeatCount()), lineWidth(playing), pixelsPerUnit);
}

bool MIDICircleViewBase::drawsCoarsely(const Events& events, const std::vector<std::size_t>& notes, bool playing,
                                       double pixelsPerUnit) {
  return estimatedCost(events, notes, playing, pixelsPerUnit) > budget(events, playing);
}

double MIDICircleViewBase::budget(const Events& events, bool playing) {
  if (notesByStart(events).size() > crowdedNoteCount) return playing ? playingBudget : stillBudget;
  return playing ? smallPlayingBudget : smallStillBudget;
}

void MIDICircleViewBase::drawNotes(platform::GraphicsContext& context, const Events& events, bool playing) {
  std::vector<std::size_t> notes = layerNotes(events, playing);
  const double pixelsPerUnit = pixelScale(context.deviceCTM());
  const std::vector<NoteShape> shapes = noteShapes(events, notes, delegateBeatCount());
  const bool coarse = strokeCost(shapes, lineWidth(playing), pixelsPerUnit) > budget(events, playing);
  if (coarse) drawCoarsely(context, shapes, lineWidth(playing), channelColors_);
  if (playing) drewPlayingCoarsely_ = coarse;
  if (coarse) return;
  if (notes.size() > crowdedNoteCount) dropHiddenNotes(pixelsPerUnit, events, notes);
  for (const std::size_t index : notes) {
    const auto& record = events[index];
    const double start = record->beats;
    const auto header = record->event();
    const int channel = header.data[0] & 0x0F;
    const int key = header.data[1];
    const int velocity = header.data[2];
    const double duration = record->duration;
    const double opacity = velocity * 0.007874015748031496;
    noteWidth = lineWidth(playing);
    centredClip(context, std::nullopt);
    drawSymbolNote(canvas(), ResizingBehavior::stretch, noteWidth, key + 24, duration, start,
                   channelColor(channel).withAlphaComponent(opacity));
    restore(2);
  }
}

void MIDICircleViewBase::dropHiddenNotes(double pixelsPerUnit, const Events& events, std::vector<std::size_t>& notes) {
  const double scale = pixelsPerUnit;
  if (!(scale > 0) || !std::isfinite(scale)) return;
  const double beatCount = delegateBeatCount();
  const auto opacity = [&](std::size_t p) { return (events[notes[p]]->event().data[2] & 0x7F) / 127.0; };

  // The spot of a note: its key, and where on its circle its arc starts and ends, counted in
  // pixels; with the note's position in `notes`. Sorted by spot, and within one spot from the
  // last note drawn to the first.
  struct Spot {
    uint64_t place;
    std::size_t position;
  };
  std::vector<Spot> spots;
  spots.reserve(notes.size());
  for (std::size_t p = 0; p < notes.size(); ++p) {
    const auto& record = *events[notes[p]];
    const int key = record.event().data[1] & 0x7F;
    const auto arc = arcTurns(record.beats, record.duration, beatCount);
    if (!arc) continue;  // drawn nowhere: left as it is
    const double steps = std::max(1.0, std::round(2 * pi * noteRadius(key) * std::min(scale, 1e4)));
    const auto start = static_cast<uint64_t>(std::fmod(std::floor(arc->start * steps), steps));
    const auto sweep = static_cast<uint64_t>(std::round(arc->sweep * steps));
    spots.push_back({(uint64_t(key) << 56) | (start << 28) | sweep, p});
  }
  std::sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) {
    return a.place != b.place ? a.place < b.place : a.position > b.position;
  });
  // A note is hidden where the later ones on its spot let less than half an 8-bit step of its
  // colour through; a note without colour always.
  std::vector<bool> hidden(notes.size(), false);
  for (std::size_t i = 0; i < spots.size();) {
    double passes = 1;  // what the notes drawn later on this spot let through
    std::size_t j = i;
    for (; j < spots.size() && spots[j].place == spots[i].place; ++j) {
      const std::size_t p = spots[j].position;
      const double alpha = opacity(p);
      if (passes < 0.5 / 255 || alpha == 0) {
        hidden[p] = true;
      } else {
        passes *= 1 - alpha;
      }
    }
    i = j;
  }
  std::size_t kept = 0;
  for (std::size_t p = 0; p < notes.size(); ++p) {
    if (!hidden[p]) notes[kept++] = notes[p];
  }
  notes.resize(kept);
}

void MIDICircleViewBase::drawSymbolNote(const Rect& frame, ResizingBehavior resizing, double width,
                                        double resizingNumberValue, double resizingLengthNumber,
                                        double resizingStartNumber, const Color& color) {
  if (!beginFrame(frame, resizing)) return;
  auto& context = *platform::currentGraphicsContext();
  beatLength = delegateBeatCount();
  const double rotation = -(360 / beatLength) * resizingStartNumber;
  centredClip(context, rotation * pi / -180);
  drawSymbolNoteShape(canvas(), ResizingBehavior::stretch, width, resizingNumberValue, resizingLengthNumber, color);
  restore(3);
}

void MIDICircleViewBase::drawSymbolNoteShape(const Rect& frame, ResizingBehavior resizing, double width,
                                             double resizingNumberValue, double resizingLengthNumber,
                                             const Color& color) {
  if (!beginFrame(frame, resizing)) return;
  auto& context = *platform::currentGraphicsContext();
  beatLength = delegateBeatCount();
  const double beatAngle = 360 / beatLength;
  const double size = resizingNumberValue * 4;
  const double lengthAngle = resizingLengthNumber * beatAngle;
  const double endValue = 360 - lengthAngle;

  context.saveGState();
  context.translateCTM(half, half);
  context.rotateCTM(-90 * pi / 180);  // angle 0 points to 12 o'clock

  BezierPath arc;
  const Rect square(-size / 2, -size / 2, size, size);
  arc.addArc(Point{square.midX(), square.midY()}, size / 2, 0, -endValue * pi / 180, true);
  color.setStroke();
  arc.lineWidth = width;
  arc.lineCapStyle = platform::LineCap::round;
  arc.stroke();
  restore(2);
}

// --- view ---------------------------------------------------------------------------------------

MIDICircleView::MIDICircleView(QWidget* parent)
    : platform::View(parent), baseClass_(std::make_shared<MIDICircleViewBase>()) {
  baseClass_->makeColors();
  // Every frame covers the whole view: nothing beneath it needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void MIDICircleView::setDelegate(std::shared_ptr<MIDICircleViewDelegate> delegate) {
  delegate_ = std::move(delegate);
  baseClass_->delegate = delegate_;
  baseClass_->forgetNotesByStart();
  discardStillPicture();
}

void MIDICircleView::setBaseClass(std::shared_ptr<MIDICircleViewBase> baseClass) {
  if (!baseClass) return;
  baseClass_ = std::move(baseClass);
  discardStillPicture();
}

void MIDICircleView::setFocus(bool) { setNeedsDisplay(); }

void MIDICircleView::setContrast(double contrast) {
  baseClass_->colorContrast = Color::fromRGBA(1 - contrast, 1 - contrast, 1 - contrast, 1);
  baseClass_->colorContrastInverted = Color::fromRGBA(contrast, contrast, contrast, 1);
  baseClass_->colorMain = baseClass_->colorContrast;
  setNeedsDisplay();
}

void MIDICircleView::setProgress(double beats) {
  baseClass_->currentBeat = beats;
  baseClass_->showsPlayingPosition = true;
  updatePlayingNotes();
}

void MIDICircleView::clearProgress() {
  baseClass_->showsPlayingPosition = false;
  updatePlayingNotes();
}

void MIDICircleView::draw(const Rect&) {
  if (isHiddenByCaller()) return;
  baseClass_->drawSymbolMain(bounds(), MIDICircleViewBase::ResizingBehavior::aspectFit);
}

void MIDICircleView::updatePlayingNotes() {
  static const MIDICircleViewBase::Events none;
  const auto& events = baseClass_->delegate ? baseClass_->delegate->getEvents() : none;
  const std::pair<std::size_t, std::size_t> playing = baseClass_->playingRange(events);
  const std::pair<std::size_t, std::size_t> before = playingRange_;
  const bool sameOrder = playingRangeRevision_ == baseClass_->notesByStartRevision();
  playingRange_ = playing;
  playingRangeRevision_ = baseClass_->notesByStartRevision();
  if (playing == before && sameOrder) return;  // the same notes stay thick: nothing to draw
  // Notes the kept picture does not know: the next paint draws the whole view.
  if (!sameOrder || stillPicture_.isNull() || MIDICircleViewBase::EventsIdentity::of(events) != stillPictureKey_.events) {
    setNeedsDisplay();
    return;
  }
  // The notes that turn thick or thin: the two ranges without their overlap.
  const std::size_t overlapFrom = std::max(playing.first, before.first);
  const std::size_t overlapTo = std::min(playing.second, before.second);
  std::vector<std::pair<std::size_t, std::size_t>> changed;
  if (overlapFrom < overlapTo) {
    changed = {{std::min(playing.first, before.first), overlapFrom}, {overlapTo, std::max(playing.second, before.second)}};
  } else {
    changed = {playing, before};
  }
  std::size_t count = 0;
  for (const auto& [from, to] : changed) count += to - from;
  if (count > MIDICircleViewBase::crowdedNoteCount) {  // too many to repaint one by one
    setNeedsDisplay();
    return;
  }
  MIDICircleViewBase scratch;  // takes the factors of the fitting, which the drawing keeps
  const Rect canvasFrame = MIDICircleViewBase::apply(MIDICircleViewBase::ResizingBehavior::aspectFit, canvas(), bounds(),
                                                     scratch);
  // Coarse playing notes are drawn as a whole: a frame with them, or the first without them,
  // repaints the whole view.
  const double pixelsPerUnit = canvasFrame.width() / MIDICircleViewBase::canvasSize * devicePixelRatioF();
  const bool wasCoarse = playingCoarsely_;
  playingCoarsely_ = baseClass_->drawsCoarsely(events, baseClass_->layerNotes(events, true), true, pixelsPerUnit);
  if (playingCoarsely_ || wasCoarse) {
    setNeedsDisplay();
    return;
  }
  const auto& byStart = baseClass_->notesByStart(events);
  QRegion region;
  for (const auto& [from, to] : changed) {
    for (std::size_t i = from; i < to; ++i) region += thickNoteBounds(*events[byStart[i].index], canvasFrame);
  }
  if (!region.isEmpty()) update(region);
}

QRect MIDICircleView::thickNoteBounds(const AUMIDIEventEx& note, const Rect& canvasFrame) const {
  const auto arc = arcTurns(note.beats, note.duration, stillPictureKey_.beatCount);
  if (!arc) return {};
  // The arc's ends and the points of its circle at 12, 3, 6 and 9 o'clock that it passes,
  // turned back with the whole drawing by its progression.
  const double radius = noteRadius(note.event().data[1] & 0x7F);
  const double from = arc->start - baseClass_->progressionValue;
  const double to = from + arc->sweep;
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  const auto reach = [&](double turns) {
    const double a = turns * 2 * pi;
    const double x = half + radius * std::sin(a), y = half - radius * std::cos(a);
    minX = std::fmin(minX, x), maxX = std::fmax(maxX, x), minY = std::fmin(minY, y), maxY = std::fmax(maxY, y);
  };
  reach(from);
  reach(to);
  for (double quarter = std::ceil(from * 4); quarter <= to * 4; ++quarter) reach(quarter / 4);
  if (!(minX <= maxX && minY <= maxY)) return {};
  // Canvas to view as the frame maps it, plus half the thick line and the antialiased edge.
  const Rect& r = canvasFrame;
  const double sx = r.width() / MIDICircleViewBase::canvasSize, sy = r.height() / MIDICircleViewBase::canvasSize;
  const double margin = 10.0 / 2 * std::max(sx, sy) + 3;
  return QRectF(QPointF(r.minX() + minX * sx - margin, r.minY() + minY * sy - margin),
                QPointF(r.minX() + maxX * sx + margin, r.minY() + maxY * sy + margin))
      .toAlignedRect();
}

bool MIDICircleView::updateStillPicture() {
  const double ratio = devicePixelRatioF();
  StillPictureKey key;
  key.pixelSize = QSize(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
  key.pixelRatio = ratio;
  key.windowColor = palette().color(QPalette::Window).rgba();
  key.background = backgroundColor();
  if (baseClass_->delegate) key.events = MIDICircleViewBase::EventsIdentity::of(baseClass_->delegate->getEvents());
  key.beatCount = baseClass_->delegateBeatCount();
  key.progressionValue = baseClass_->progressionValue;
  key.colorRevision = baseClass_->colorRevision();
  if (!stillPicture_.isNull() && key == stillPictureKey_) return false;

  QImage picture(key.pixelSize, QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(ratio);
  picture.fill(QColor::fromRgba(key.windowColor));
  {
    QPainter painter(&picture);
    platform::PainterGraphicsContext context(painter);
    platform::ScopedCurrentGraphicsContext scope(context);
    if (key.background) context.fillRect(bounds(), *key.background);
    baseClass_->drawSymbolMain(bounds(), MIDICircleViewBase::ResizingBehavior::aspectFit,
                               MIDICircleViewBase::NoteLayer::still);
  }
  playingRange_ = baseClass_->delegate ? baseClass_->playingRange(baseClass_->delegate->getEvents())
                                       : std::pair<std::size_t, std::size_t>{0, 0};
  playingRangeRevision_ = baseClass_->notesByStartRevision();

  stillPicture_ = std::move(picture);
  stillPictureKey_ = std::move(key);
  return true;
}

void MIDICircleView::paintEvent(QPaintEvent* event) {
  if (isHiddenByCaller() || width() <= 0 || height() <= 0) return;
  const bool wholeView = (QRegion(rect()) - event->region()).isEmpty();
  // A picture drawn anew for part of the view: the rest of it is out of date too.
  if (updateStillPicture() && !wholeView) update();
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPointF(0, 0), stillPicture_);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  platform::PainterGraphicsContext context(painter);
  platform::ScopedCurrentGraphicsContext scope(context);
  baseClass_->drawSymbolMain(bounds(), MIDICircleViewBase::ResizingBehavior::aspectFit,
                             MIDICircleViewBase::NoteLayer::playing);
  // Drawn otherwise than the position's change foresaw (coarsely or not): the rest of the view
  // is out of date too.
  const bool coarse = baseClass_->delegate && baseClass_->showsPlayingPosition && baseClass_->drewPlayingCoarsely();
  if (coarse != playingCoarsely_ && !wholeView) update();
  playingCoarsely_ = coarse;
}
