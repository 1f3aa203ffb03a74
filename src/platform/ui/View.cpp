#include "platform/ui/View.hpp"

#include <QPaintEvent>
#include <QPainter>

#include "platform/ui/PainterGraphicsContext.hpp"

namespace platform {

View::View(QWidget* parent) : QWidget(parent) {}

void View::draw(const Rect&) {}

Rect View::bounds() const { return Rect(0, 0, width(), height()); }

void View::setBackgroundColor(std::optional<Color> color) {
  background_ = color;
  update();
}

bool View::isHiddenByCaller() const {
  // A top-level widget that was never shown also counts as hidden for Qt; only an explicit
  // hide() stops drawing here.
  return isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide);
}

void View::drawInContext(GraphicsContext& context) {
  if (isHiddenByCaller()) return;
  ScopedCurrentGraphicsContext scope(context);
  if (background_) context.fillRect(bounds(), *background_);
  draw(bounds());
}

void View::paintEvent(QPaintEvent* event) {
  if (isHiddenByCaller()) return;
  QPainter painter(this);
  PainterGraphicsContext context(painter);
  ScopedCurrentGraphicsContext scope(context);
  if (background_) context.fillRect(bounds(), *background_);
  const QRect r = event->rect();
  draw(Rect(r.x(), r.y(), r.width(), r.height()));
}

}  // namespace platform
