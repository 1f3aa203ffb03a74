#pragma once
// A graphics context that draws with a QPainter: on a widget during its paint event, or into a
// QImage. The painter must stay active while the context is used.
//
// The state (transform, clips, stroke colour) is kept by the context and handed to the painter
// only when something is drawn, so saving and restoring it costs the painter nothing. The
// painter gets its transform back when the context goes.
//
// Clip rectangles are kept with the state and set on the painter only for the drawing they can
// cut: one that holds the whole stroke or fill with a margin of two device pixels changes no
// pixel and is left out. (A clip rectangle that is turned on the device costs the painter a clip
// mask for every drawing; a note drawn well inside its turned square needs none.)
#include <QTransform>
#include <vector>

#include "platform/ui/GraphicsContext.hpp"

class QPainter;
class QPainterPath;
class QColor;

namespace platform {

class PainterGraphicsContext : public GraphicsContext {
 public:
  /// Draws through `painter`, with antialiasing, on top of the painter's current transform.
  explicit PainterGraphicsContext(QPainter& painter);
  ~PainterGraphicsContext() override;
  PainterGraphicsContext(const PainterGraphicsContext&) = delete;
  PainterGraphicsContext& operator=(const PainterGraphicsContext&) = delete;

  void strokePath(const BezierPath& path) override;
  void fillRect(const Rect& rect, const Color& color) override;
  void drawDevicePixels(const QImage& image, int x, int y) override;
  AffineTransform deviceCTM() const override;

 private:
  /// A disc in user space; a drawing is the convex hull of its discs.
  struct Reach {
    Point center;
    double radius = 0;
  };
  /// Sets the clips that can cut a drawing of the given reach, runs `draw`, then removes them.
  template <typename Draw>
  void drawClipped(const std::vector<Reach>& reach, Draw draw);
  /// Whether the clip holds every disc of `reach` (in the current user space) with the margin.
  bool holds(const ClipRecord& clip, const std::vector<Reach>& reach) const;
  /// Sets the painter's transform to the current one.
  void applyTransform();

  QPainter& painter_;
  /// The painter's transform to device pixels when the context was made; user space maps
  /// through the current transform, then this.
  QTransform device_;
  /// The painter's world transform when the context was made.
  QTransform world_;
};

/// The QPainterPath of a path (arcs converted to the painter's angle convention).
QPainterPath toPainterPath(const BezierPath& path);
/// The QColor of a colour (components clamped to 0...1).
QColor toQColor(const Color& color);

}  // namespace platform
