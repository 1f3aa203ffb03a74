#pragma once
// A widget that draws itself through the graphics context: subclasses override `draw(rect)` and
// call `setNeedsDisplay()` when their content changes. The background colour (none: not
// filled) is filled before `draw`; a hidden view draws nothing.
#include <QWidget>
#include <optional>

#include "platform/ui/Color.hpp"
#include "platform/core/Geometry.hpp"

namespace platform {

class GraphicsContext;

class View : public QWidget {
 public:
  explicit View(QWidget* parent = nullptr);

  /// Draws the content into `currentGraphicsContext()`, in view coordinates; `rect` is the
  /// area to redraw. The base draws nothing.
  virtual void draw(const Rect& rect);
  /// Schedules a redraw.
  void setNeedsDisplay() { update(); }
  /// (0, 0, width, height).
  Rect bounds() const;

  void setBackgroundColor(std::optional<Color> color);
  const std::optional<Color>& backgroundColor() const { return background_; }

  /// Whether the view was hidden with hide()/setHidden(true).
  bool isHiddenByCaller() const;

  /// Runs one drawing pass into `context` (as the paint event does on screen).
  void drawInContext(GraphicsContext& context);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<Color> background_;
};

}  // namespace platform
