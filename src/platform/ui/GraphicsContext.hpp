#pragma once
// The graphics context that drawing code draws into. A view's drawing pass makes one current;
// drawing code takes it with `currentGraphicsContext()`. Two implementations: the painter
// context that draws on screen or into an image, and the recording context that keeps every
// call for tests.
#include <string>
#include <vector>

#include "platform/ui/BezierPath.hpp"
#include "platform/ui/Color.hpp"
#include "platform/core/Geometry.hpp"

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

  const GraphicsState& state() const { return state_; }
  AffineTransform ctm() const { return state_.transform; }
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

/// Keeps every drawing call (tests): the calls as text in order, and each stroke with the
/// transform, clip and colour it was made with.
class RecordingGraphicsContext : public GraphicsContext {
 public:
  struct Stroke {
    BezierPath path;
    GraphicsState state;
  };
  struct Fill {
    Rect rect;
    Color color;
    GraphicsState state;
  };

  void saveGState() override;
  void restoreGState() override;
  void translateCTM(double tx, double ty) override;
  void scaleCTM(double sx, double sy) override;
  void rotateCTM(double radians) override;
  void clipToRect(const Rect& rect) override;
  void setStrokeColor(const Color& color) override;
  void strokePath(const BezierPath& path) override;
  void fillRect(const Rect& rect, const Color& color) override;

  /// "save", "restore", "translate(x, y)", "scale(x, y)", "rotate(r)", "clip(x, y, w, h)",
  /// "strokeColor(r, g, b, a)", "stroke", "fill(x, y, w, h)" with numbers as formatDouble writes them.
  const std::vector<std::string>& calls() const { return calls_; }
  const std::vector<Stroke>& strokes() const { return strokes_; }
  const std::vector<Fill>& fills() const { return fills_; }
  /// Restores that found no saved state.
  int unbalancedRestores() const { return unbalancedRestores_; }

 private:
  std::vector<std::string> calls_;
  std::vector<Stroke> strokes_;
  std::vector<Fill> fills_;
  int unbalancedRestores_ = 0;
};

}  // namespace platform
