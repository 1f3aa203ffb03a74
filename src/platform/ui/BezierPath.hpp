#pragma once
// A path of straight lines and circular arcs with its stroke attributes, stroked into the
// current graphics context.
#include <vector>

#include "platform/core/Geometry.hpp"

namespace platform {

enum class LineCap { butt = 0, round = 1, square = 2 };
enum class LineJoin { miter = 0, round = 1, bevel = 2 };

struct PathElement {
  enum class Kind { move, line, arc };
  Kind kind = Kind::move;
  Point point;  // move and line: the target; arc: its end point
  // Arcs only.
  Point center;
  double radius = 0;
  double startAngle = 0;
  double endAngle = 0;
  bool clockwise = true;
};

class BezierPath {
 public:
  void moveTo(Point p);
  /// A line from the current point; without one the point starts the path.
  void addLineTo(Point p);
  /// A circular arc. Angles are in radians from +x towards +y (clockwise on screen). With
  /// `clockwise` the arc runs through increasing angles, otherwise through decreasing ones; it
  /// sweeps less than a whole turn (see `arcSweep`). A current point is joined to the arc's
  /// start with a line; the arc's end becomes the current point.
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

  const std::vector<PathElement>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }

  double lineWidth = 1.0;
  LineCap lineCapStyle = LineCap::butt;
  LineJoin lineJoinStyle = LineJoin::miter;

  /// Strokes the path with the current context's stroke colour (no context: nothing happens).
  void stroke() const;

  /// The signed angle an arc sweeps: in [0, 2pi) going clockwise, in (-2pi, 0] otherwise, so an
  /// arc whose end lies a whole number of turns from its start sweeps nothing.
  static double arcSweep(double startAngle, double endAngle, bool clockwise);

 private:
  std::vector<PathElement> elements_;
};

}  // namespace platform
