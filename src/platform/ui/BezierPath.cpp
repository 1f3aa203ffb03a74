/*
 * Records a path as a list of moves, lines and arcs, with each arc keeping its centre, radius,
 * angles and direction plus its computed end point so later elements can continue from it.
 * Stroking hands the whole path, with its width, cap and join, to the current graphics context.
 */
#include "platform/ui/BezierPath.hpp"

#include <cmath>
#include <numbers>

#include "platform/ui/GraphicsContext.hpp"

namespace platform {
namespace {

// With y growing downwards on screen, increasing angles run clockwise.
Point pointOnCircle(Point center, double radius, double angle) {
  return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
}

}  // namespace

void BezierPath::moveTo(Point p) {
  PathElement e;
  e.kind = PathElement::Kind::move;
  e.point = p;
  elements_.push_back(e);
}

void BezierPath::addLineTo(Point p) {
  // An empty path has no current point, so the first line's target starts the path as a move.
  if (elements_.empty()) {
    moveTo(p);
    return;
  }
  PathElement e;
  e.kind = PathElement::Kind::line;
  e.point = p;
  elements_.push_back(e);
}

void BezierPath::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  PathElement e;
  e.kind = PathElement::Kind::arc;
  e.center = center;
  e.radius = radius;
  e.startAngle = startAngle;
  e.endAngle = endAngle;
  e.clockwise = clockwise;
  // The end point comes from the normalised sweep, not from endAngle directly, so it always agrees
  // with arcSweep: start 0, end 2pi clockwise sweeps nothing and ends back at the start.
  e.point = pointOnCircle(center, radius, startAngle + arcSweep(startAngle, endAngle, clockwise));
  elements_.push_back(e);
}

double BezierPath::arcSweep(double startAngle, double endAngle, bool clockwise) {
  constexpr double turn = 2 * std::numbers::pi;
  // Non-finite angles sweep nothing, which keeps fmod from turning them into NaN.
  if (!std::isfinite(startAngle) || !std::isfinite(endAngle)) return 0;
  // Counter-clockwise arcs measure the difference the other way round, so one positive remainder
  // serves both directions and the sign is put back at the end.
  const double difference = clockwise ? endAngle - startAngle : startAngle - endAngle;
  double sweep = std::fmod(difference, turn);
  // fmod keeps the dividend's sign: clockwise from 1 to 0.5 gives -0.5, which becomes 2pi - 0.5
  // (about 5.78), the long way round.
  if (sweep < 0) sweep += turn;
  // Adding a turn to a tiny negative remainder can round to exactly 2pi; that counts as no sweep,
  // keeping the result below a whole turn.
  if (sweep >= turn) sweep = 0;
  return clockwise ? sweep : -sweep;
}

void BezierPath::stroke() const {
  if (auto* context = currentGraphicsContext()) context->strokePath(*this);
}

}  // namespace platform
