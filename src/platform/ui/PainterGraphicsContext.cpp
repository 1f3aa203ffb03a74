#include "platform/ui/PainterGraphicsContext.hpp"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {
namespace {

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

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
        if (hasPoint) {
          out.lineTo(e.point.x, e.point.y);
        } else {
          out.moveTo(e.point.x, e.point.y);
        }
        hasPoint = true;
        break;
      case PathElement::Kind::arc: {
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
        out.arcTo(box, -degrees(e.startAngle), -degrees(sweep));
        break;
      }
    }
  }
  return out;
}

PainterGraphicsContext::PainterGraphicsContext(QPainter& painter) : painter_(painter) {
  painter_.setRenderHint(QPainter::Antialiasing, true);
}

void PainterGraphicsContext::saveGState() {
  GraphicsContext::saveGState();
  painter_.save();
}

void PainterGraphicsContext::restoreGState() {
  if (saveDepth() == 0) return;
  GraphicsContext::restoreGState();
  painter_.restore();
}

void PainterGraphicsContext::translateCTM(double tx, double ty) {
  GraphicsContext::translateCTM(tx, ty);
  painter_.translate(tx, ty);
}

void PainterGraphicsContext::scaleCTM(double sx, double sy) {
  GraphicsContext::scaleCTM(sx, sy);
  painter_.scale(sx, sy);
}

void PainterGraphicsContext::rotateCTM(double radians) {
  GraphicsContext::rotateCTM(radians);
  painter_.rotate(degrees(radians));  // clockwise on screen, as ours
}

void PainterGraphicsContext::clipToRect(const Rect& rect) {
  GraphicsContext::clipToRect(rect);
  const Rect r = rect.standardized();
  painter_.setClipRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height),
                       painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void PainterGraphicsContext::strokePath(const BezierPath& path) {
  QPen pen(toQColor(state_.strokeColor));
  pen.setWidthF(std::isfinite(path.lineWidth) ? std::max(0.0, path.lineWidth) : 1.0);
  pen.setCapStyle(toQt(path.lineCapStyle));
  pen.setJoinStyle(toQt(path.lineJoinStyle));
  painter_.strokePath(toPainterPath(path), pen);
}

void PainterGraphicsContext::fillRect(const Rect& rect, const Color& color) {
  const Rect r = rect.standardized();
  painter_.fillRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height), toQColor(color));
}

}  // namespace platform
