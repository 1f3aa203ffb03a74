#include "platform/ui/GraphicsContext.hpp"

#include "platform/core/Format.hpp"

namespace platform {
namespace {

thread_local GraphicsContext* current = nullptr;

std::string numbers(std::initializer_list<double> values) {
  std::string text;
  for (double v : values) {
    if (!text.empty()) text += ", ";
    text += formatDouble(v);
  }
  return text;
}

}  // namespace

void GraphicsContext::saveGState() { saved_.push_back(state_); }

void GraphicsContext::restoreGState() {
  if (saved_.empty()) return;
  state_ = std::move(saved_.back());
  saved_.pop_back();
}

void GraphicsContext::translateCTM(double tx, double ty) { state_.transform = state_.transform.translated(tx, ty); }
void GraphicsContext::scaleCTM(double sx, double sy) { state_.transform = state_.transform.scaled(sx, sy); }
void GraphicsContext::rotateCTM(double radians) { state_.transform = state_.transform.rotated(radians); }
void GraphicsContext::clipToRect(const Rect& rect) { state_.clips.push_back({rect, state_.transform}); }
void GraphicsContext::setStrokeColor(const Color& color) { state_.strokeColor = color; }

GraphicsContext* currentGraphicsContext() { return current; }

ScopedCurrentGraphicsContext::ScopedCurrentGraphicsContext(GraphicsContext& context) : previous_(current) {
  current = &context;
}

ScopedCurrentGraphicsContext::~ScopedCurrentGraphicsContext() { current = previous_; }

void RecordingGraphicsContext::saveGState() {
  calls_.push_back("save");
  GraphicsContext::saveGState();
}

void RecordingGraphicsContext::restoreGState() {
  calls_.push_back("restore");
  if (saveDepth() == 0) ++unbalancedRestores_;
  GraphicsContext::restoreGState();
}

void RecordingGraphicsContext::translateCTM(double tx, double ty) {
  calls_.push_back("translate(" + numbers({tx, ty}) + ")");
  GraphicsContext::translateCTM(tx, ty);
}

void RecordingGraphicsContext::scaleCTM(double sx, double sy) {
  calls_.push_back("scale(" + numbers({sx, sy}) + ")");
  GraphicsContext::scaleCTM(sx, sy);
}

void RecordingGraphicsContext::rotateCTM(double radians) {
  calls_.push_back("rotate(" + numbers({radians}) + ")");
  GraphicsContext::rotateCTM(radians);
}

void RecordingGraphicsContext::clipToRect(const Rect& rect) {
  calls_.push_back("clip(" + numbers({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}) + ")");
  GraphicsContext::clipToRect(rect);
}

void RecordingGraphicsContext::setStrokeColor(const Color& color) {
  calls_.push_back("strokeColor(" +
                   numbers({color.redValue(), color.greenValue(), color.blueValue(), color.alphaValue()}) + ")");
  GraphicsContext::setStrokeColor(color);
}

void RecordingGraphicsContext::strokePath(const BezierPath& path) {
  calls_.push_back("stroke");
  strokes_.push_back({path, state_});
}

void RecordingGraphicsContext::fillRect(const Rect& rect, const Color& color) {
  calls_.push_back("fill(" + numbers({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}) + ")");
  fills_.push_back({rect, color, state_});
}

}  // namespace platform
