/*
 * Keeps the saved-state stack and the current context of each thread. The state calls change only
 * state_, which subclasses read when they draw. Scoped current contexts chain through previous_,
 * so they must end in reverse order on the thread that made them.
 */
#include "platform/ui/GraphicsContext.hpp"

namespace platform {
namespace {

thread_local GraphicsContext* current = nullptr;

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
// The clip is only recorded with its transform, not intersected here; a drawing context applies it
// when it draws.
void GraphicsContext::clipToRect(const Rect& rect) { state_.clips.push_back({rect, state_.transform}); }
void GraphicsContext::setStrokeColor(const Color& color) { state_.strokeColor = color; }

GraphicsContext* currentGraphicsContext() { return current; }

ScopedCurrentGraphicsContext::ScopedCurrentGraphicsContext(GraphicsContext& context) : previous_(current) {
  current = &context;
}

ScopedCurrentGraphicsContext::~ScopedCurrentGraphicsContext() { current = previous_; }

}  // namespace platform
