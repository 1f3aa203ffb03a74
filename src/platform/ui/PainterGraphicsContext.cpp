/*
 * Draws through a QPainter. The context captures the painter's world and device transforms when
 * made and restores the world transform when destroyed. Each drawing call sets the painter's world
 * transform from the current transform, describes what it will touch as discs (Reach), and passes
 * them with the drawing to drawClipped, which sets painter clipping only for recorded clip
 * rectangles that might cut into those discs; the others are skipped.
 */
#include "platform/ui/PainterGraphicsContext.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {
namespace {

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// Non-finite components become 0, others are clamped to 0...1: 1.2 gives 1, NaN gives 0.
double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

Qt::PenCapStyle toQt(LineCap cap) {
  switch (cap) {
    case LineCap::round: return Qt::RoundCap;
    case LineCap::square: return Qt::SquareCap;
    case LineCap::butt: break;
  }
  return Qt::FlatCap;
}

Qt::PenJoinStyle toQt(LineJoin join) {
  switch (join) {
    case LineJoin::round: return Qt::RoundJoin;
    case LineJoin::bevel: return Qt::BevelJoin;
    case LineJoin::miter: break;
  }
  return Qt::MiterJoin;
}

}  // namespace

QColor toQColor(const Color& color) {
  return QColor::fromRgbF(static_cast<float>(unit(color.redValue())), static_cast<float>(unit(color.greenValue())),
                          static_cast<float>(unit(color.blueValue())), static_cast<float>(unit(color.alphaValue())));
}

QPainterPath toPainterPath(const BezierPath& path) {
  QPainterPath out;
  bool hasPoint = false;
  for (const auto& e : path.elements()) {
    switch (e.kind) {
      case PathElement::Kind::move:
        out.moveTo(e.point.x, e.point.y);
        hasPoint = true;
        break;
      case PathElement::Kind::line:
        // A line with no current point starts the path at its point rather than drawing from the
        // origin.
        if (hasPoint) {
          out.lineTo(e.point.x, e.point.y);
        } else {
          out.moveTo(e.point.x, e.point.y);
        }
        hasPoint = true;
        break;
      case PathElement::Kind::arc: {
        // The arc's start point on its circle; a line joins it to the current point, so the arc
        // continues the subpath.
        const QPointF start(e.center.x + e.radius * std::cos(e.startAngle), e.center.y + e.radius * std::sin(e.startAngle));
        if (hasPoint) {
          out.lineTo(start);
        } else {
          out.moveTo(start);
        }
        hasPoint = true;
        // The painter measures angles in degrees from +x towards -y (counter-clockwise on
        // screen); ours run from +x towards +y, so both the start and the sweep change sign.
        const double sweep = BezierPath::arcSweep(e.startAngle, e.endAngle, e.clockwise);
        const QRectF box(e.center.x - e.radius, e.center.y - e.radius, 2 * e.radius, 2 * e.radius);
        // Example: start 0 and sweep π/2 (a quarter towards +y, downwards on screen) become
        // arcTo(box, 0, -90).
        out.arcTo(box, -degrees(e.startAngle), -degrees(sweep));
        break;
      }
    }
  }
  return out;
}

namespace {

QTransform toQTransform(const AffineTransform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }

AffineTransform fromQTransform(const QTransform& t) { return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}; }

/// How far outside a clip edge an antialiased drawing may still touch pixels, in device pixels.
constexpr double clipMargin = 2.0;

}  // namespace

PainterGraphicsContext::PainterGraphicsContext(QPainter& painter)
    : painter_(painter), device_(painter.deviceTransform()), world_(painter.worldTransform()) {
  painter_.setRenderHint(QPainter::Antialiasing, true);
}

PainterGraphicsContext::~PainterGraphicsContext() { painter_.setWorldTransform(world_); }

// The current transform applies first, then the painter's world transform from construction.
void PainterGraphicsContext::applyTransform() { painter_.setWorldTransform(toQTransform(state_.transform) * world_); }

// Whether the clip rectangle, mapped to device pixels, surely contains every disc, so that it need
// not be set on the painter. Each disc centre must lie inside all four edges by at least its
// radius in device pixels plus clipMargin.
bool PainterGraphicsContext::holds(const ClipRecord& clip, const std::vector<Reach>& reach) const {
  const QTransform toDevice = toQTransform(clip.transform) * device_;
  const Rect r = clip.rect.standardized();
  const QPointF corners[4] = {toDevice.map(QPointF(r.minX(), r.minY())), toDevice.map(QPointF(r.maxX(), r.minY())),
                              toDevice.map(QPointF(r.maxX(), r.maxY())), toDevice.map(QPointF(r.minX(), r.maxY()))};
  const QPointF middle = (corners[0] + corners[2]) / 2;
  const QTransform userToDevice = toQTransform(state_.transform) * device_;
  // A disc's radius grows at most by the transform's largest stretch.
  const double m11 = userToDevice.m11(), m12 = userToDevice.m12(), m21 = userToDevice.m21(), m22 = userToDevice.m22();
  const double sum = m11 * m11 + m12 * m12 + m21 * m21 + m22 * m22;
  const double det = m11 * m22 - m12 * m21;
  // The largest singular value of the 2×2 part. Scale 2 in x and 1 in y: sum 5, det 2, sqrt(25 −
  // 16) = 3, sqrt((5 + 3) / 2) = 2.
  const double stretch = std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2);
  for (int edge = 0; edge < 4; ++edge) {
    const QPointF a = corners[edge];
    const QPointF b = corners[(edge + 1) % 4];
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    // A degenerate or non-finite edge cannot prove anything, so the clip is counted as cutting.
    if (!(length > 0) || !std::isfinite(length)) return false;
    // Signed distance from the edge, positive on the side of the middle.
    auto inside = [&](QPointF p) { return ((b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x())) / length; };
    // A mirroring transform reverses the corner order; taking the sign from the middle makes
    // inside distances positive either way.
    const double side = inside(middle) < 0 ? -1.0 : 1.0;
    for (const Reach& disc : reach) {
      const QPointF centre = userToDevice.map(QPointF(disc.center.x, disc.center.y));
      const double distance = side * inside(centre);
      // The explicit finiteness test is needed because a NaN distance would pass the < comparison.
      if (!std::isfinite(distance) || distance < disc.radius * stretch + clipMargin) return false;
    }
  }
  return true;
}

template <typename Draw>
void PainterGraphicsContext::drawClipped(const std::vector<Reach>& reach, Draw draw) {
  // Pointers into state_.clips, which does not change while the drawing runs.
  std::vector<const ClipRecord*> cutting;
  for (const ClipRecord& clip : state_.clips) {
    if (!holds(clip, reach)) cutting.push_back(&clip);
  }
  if (cutting.empty()) {
    draw();
    return;
  }
  painter_.save();
  const QTransform current = painter_.worldTransform();
  for (const ClipRecord* clip : cutting) {
    const Rect r = clip->rect.standardized();
    // Each rectangle is set in the transform it was recorded with, so rotated or scaled clips land
    // where they were set; save and restore undo the clipping afterwards.
    painter_.setWorldTransform(toQTransform(clip->transform) * world_);
    // The first clip intersects with clipping the painter already had, rather than replacing it.
    painter_.setClipRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height),
                         painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  }
  // Puts back the transform applyTransform set for the drawing itself.
  painter_.setWorldTransform(current);
  draw();
  painter_.restore();
}

void PainterGraphicsContext::strokePath(const BezierPath& path) {
  QPen pen(toQColor(state_.strokeColor));
  // A non-finite width becomes 1, a negative one 0.
  const double width = std::isfinite(path.lineWidth) ? std::max(0.0, path.lineWidth) : 1.0;
  pen.setWidthF(width);
  pen.setCapStyle(toQt(path.lineCapStyle));
  pen.setJoinStyle(toQt(path.lineJoinStyle));
  // How far the stroke reaches beyond its path: half its width, more for square caps and
  // mitred corners (the painter's miter limit is 2).
  double beyond = width / 2;
  // A square cap reaches half the width past the end in both directions, so its corner lies half
  // the width times √2 away: width 4 gives about 2.83.
  if (path.lineCapStyle == LineCap::square) beyond = width / 2 * std::numbers::sqrt2;
  if (path.lineJoinStyle == LineJoin::miter && path.elements().size() > 1) beyond = std::max(beyond, width);
  if (width == 0) beyond = 1;  // a cosmetic one-pixel pen
  applyTransform();
  // Discs at the points cover the segments between them too, since a clip rectangle is convex and
  // holds the hull of discs it holds.
  std::vector<Reach> reach;
  for (const auto& e : path.elements()) {
    if (e.kind == PathElement::Kind::arc) {
      // The disc covers the whole circle and the stroke, whatever part of it the arc sweeps.
      reach.push_back({e.center, std::fabs(e.radius) + beyond});
    } else {
      reach.push_back({e.point, beyond});
    }
  }
  drawClipped(reach, [&] { painter_.strokePath(toPainterPath(path), pen); });
}

void PainterGraphicsContext::fillRect(const Rect& rect, const Color& color) {
  const Rect r = rect.standardized();
  applyTransform();
  // The four corners at radius 0 suffice: a clip rectangle that holds them holds the whole convex
  // fill.
  const std::vector<Reach> reach = {{{r.minX(), r.minY()}, 0}, {{r.maxX(), r.minY()}, 0},
                                    {{r.maxX(), r.maxY()}, 0}, {{r.minX(), r.maxY()}, 0}};
  drawClipped(reach, [&] {
    painter_.fillRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height), toQColor(color));
  });
}

// Uses the device transform captured at construction, not the painter's present one.
AffineTransform PainterGraphicsContext::deviceCTM() const {
  return fromQTransform(toQTransform(state_.transform) * device_);
}

void PainterGraphicsContext::drawDevicePixels(const QImage& image, int x, int y) {
  if (image.isNull()) return;
  // The painter maps its world transform through the rest of its device transform; a world
  // transform that undoes the rest puts the image's pixels onto device pixels.
  bool invertible = false;
  // The world transform deviceToBase × world_ cancels the rest of the device transform, so drawing
  // lands on device pixels; without an inverse nothing is drawn.
  const QTransform deviceToBase = device_.inverted(&invertible);
  if (!invertible) return;
  // Maps the image's device-pixel corners back to current coordinates, because holds maps discs
  // from there to device pixels.
  const QTransform toUser = (toQTransform(state_.transform) * device_).inverted(&invertible);
  if (!invertible) return;
  painter_.setWorldTransform(deviceToBase * world_);
  const QRectF area(x, y, image.width(), image.height());
  std::vector<Reach> reach;
  for (const QPointF corner : {area.topLeft(), area.topRight(), area.bottomRight(), area.bottomLeft()}) {
    const QPointF user = toUser.map(corner);
    reach.push_back({{user.x(), user.y()}, 0});
  }
  drawClipped(reach, [&] { painter_.drawImage(QPointF(x, y), image); });
}

}  // namespace platform
