#pragma once
// The graphics context that drawing code draws into. A view's drawing pass makes one current;
// drawing code takes it with `currentGraphicsContext()`. The painter context draws on screen
// or into an image.
#include <vector>

#include "platform/ui/BezierPath.hpp"
#include "platform/ui/Color.hpp"
#include "platform/core/Geometry.hpp"

class QImage;

namespace platform {

/// A clip rectangle with the transform that was current when it was set.
struct ClipRecord {
  Rect rect;
  AffineTransform transform;
};

/// What save and restore keep: the transform, the clip and the stroke colour.
struct GraphicsState {
  AffineTransform transform;
  std::vector<ClipRecord> clips;
  Color strokeColor = Color::black();
};

class GraphicsContext {
 public:
  virtual ~GraphicsContext() = default;

  /// Pushes a copy of the state; `restoreGState` pops it. A restore without a save is ignored.
  virtual void saveGState();
  virtual void restoreGState();
  /// Append a translation, a scale or a rotation (radians, from +x towards +y) to the transform.
  virtual void translateCTM(double tx, double ty);
  virtual void scaleCTM(double sx, double sy);
  virtual void rotateCTM(double radians);
  /// Intersects the clip with a rectangle in current coordinates.
  virtual void clipToRect(const Rect& rect);
  virtual void setStrokeColor(const Color& color);
  /// Strokes a path with its width, cap and join in the stroke colour.
  virtual void strokePath(const BezierPath& path) = 0;
  /// Fills a rectangle in current coordinates.
  virtual void fillRect(const Rect& rect, const Color& color) = 0;
  /// Draws a premultiplied image onto device pixels whatever the current transform: its pixel
  /// (i, j) covers device pixel (x + i, y + j). The clip applies.
  virtual void drawDevicePixels(const QImage& image, int x, int y) = 0;

  const GraphicsState& state() const { return state_; }
  AffineTransform ctm() const { return state_.transform; }
  /// The current transform followed by the one to device pixels (the painter's, with its
  /// pixel ratio); the current transform alone where there are no device pixels.
  virtual AffineTransform deviceCTM() const { return state_.transform; }
  std::size_t saveDepth() const { return saved_.size(); }

 protected:
  GraphicsState state_;
  std::vector<GraphicsState> saved_;
};

/// The context of the drawing pass that runs on this thread, or nullptr outside one.
GraphicsContext* currentGraphicsContext();

/// Makes a context current while it lives (drawing passes nest).
class ScopedCurrentGraphicsContext {
 public:
  explicit ScopedCurrentGraphicsContext(GraphicsContext& context);
  ~ScopedCurrentGraphicsContext();
  ScopedCurrentGraphicsContext(const ScopedCurrentGraphicsContext&) = delete;
  ScopedCurrentGraphicsContext& operator=(const ScopedCurrentGraphicsContext&) = delete;

 private:
  GraphicsContext* previous_;
};

}  // namespace platform
