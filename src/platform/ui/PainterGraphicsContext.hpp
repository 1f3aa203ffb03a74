#pragma once
// A graphics context that draws with a QPainter: on a widget during its paint event, or into a
// QImage. The painter must stay active while the context is used.
#include "platform/ui/GraphicsContext.hpp"

class QPainter;
class QPainterPath;
class QColor;

namespace platform {

class PainterGraphicsContext : public GraphicsContext {
 public:
  /// Draws through `painter`, with antialiasing, on top of the painter's current transform.
  explicit PainterGraphicsContext(QPainter& painter);

  void saveGState() override;
  void restoreGState() override;
  void translateCTM(double tx, double ty) override;
  void scaleCTM(double sx, double sy) override;
  void rotateCTM(double radians) override;
  void clipToRect(const Rect& rect) override;
  void strokePath(const BezierPath& path) override;
  void fillRect(const Rect& rect, const Color& color) override;

 private:
  QPainter& painter_;
};

/// The QPainterPath of a path (arcs converted to the painter's angle convention).
QPainterPath toPainterPath(const BezierPath& path);
/// The QColor of a colour (components clamped to 0...1).
QColor toQColor(const Color& color);

}  // namespace platform
