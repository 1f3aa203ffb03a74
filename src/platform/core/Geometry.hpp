#pragma once
// Points, sizes, rectangles and affine transforms of the drawing layer. Coordinates run with x
// to the right and y downwards; a positive rotation angle turns from +x towards +y (clockwise
// on screen).
#include <cmath>

namespace platform {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

  static Rect zero() { return {}; }

  double minX() const { return std::fmin(origin.x, origin.x + size.width); }
  double minY() const { return std::fmin(origin.y, origin.y + size.height); }
  double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
  double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
  double midX() const { return (minX() + maxX()) / 2; }
  double midY() const { return (minY() + maxY()) / 2; }
  /// Width and height as magnitudes (a rectangle with a negative width has a positive width()).
  double width() const { return std::fabs(size.width); }
  double height() const { return std::fabs(size.height); }

  /// The same rectangle with non-negative width and height (origin moved to the minimum corner).
  Rect standardized() const { return Rect(minX(), minY(), width(), height()); }

  /// Exact equality of the standardised rectangles.
  bool operator==(const Rect& other) const {
    const Rect a = standardized();
    const Rect b = other.standardized();
    return a.origin == b.origin && a.size == b.size;
  }
};

/// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }

  /// This transform with a translation applied first (in the current user space).
  AffineTransform translated(double dx, double dy) const {
    AffineTransform t = *this;
    t.tx += a * dx + c * dy;
    t.ty += b * dx + d * dy;
    return t;
  }
  AffineTransform scaled(double sx, double sy) const {
    AffineTransform t = *this;
    t.a *= sx;
    t.b *= sx;
    t.c *= sy;
    t.d *= sy;
    return t;
  }
  /// Rotation by `radians`, from +x towards +y.
  AffineTransform rotated(double radians) const {
    const double cs = std::cos(radians), sn = std::sin(radians);
    AffineTransform t = *this;
    t.a = a * cs + c * sn;
    t.b = b * cs + d * sn;
    t.c = -a * sn + c * cs;
    t.d = -b * sn + d * cs;
    return t;
  }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  bool operator==(const AffineTransform&) const = default;
};

}  // namespace platform
