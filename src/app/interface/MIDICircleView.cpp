#include "app/interface/MIDICircleView.hpp"

#include <cmath>
#include <numbers>
#include <optional>

#include "MIDISequences/AUMIDIEventEx.hpp"
#include "MIDISequences/MIDIDefinitions.hpp"
#include "platform/ui/BezierPath.hpp"
#include "platform/ui/GraphicsContext.hpp"

using platform::BezierPath;
using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double half = MIDICircleViewBase::canvasSize / 2;

Rect canvas() { return Rect(0, 0, MIDICircleViewBase::canvasSize, MIDICircleViewBase::canvasSize); }

/// Restores `count` saved states of the current context.
void restore(int count) {
  if (auto* context = platform::currentGraphicsContext()) {
    for (int i = 0; i < count; ++i) context->restoreGState();
  }
}

/// Saves the state, moves the origin to the canvas centre (and turns by `radians` about it when
/// given), saves again, clips to the canvas square there and moves the origin back to the
/// canvas corner. Two saves.
void centredClip(platform::GraphicsContext& context, std::optional<double> radians) {
  context.saveGState();
  context.translateCTM(half, half);
  if (radians) context.rotateCTM(*radians);
  context.saveGState();
  context.clipToRect(Rect(-half, -half, MIDICircleViewBase::canvasSize, MIDICircleViewBase::canvasSize));
  context.translateCTM(-half, -half);
}

}  // namespace

// --- resizing ---------------------------------------------------------------------------------

std::optional<MIDICircleViewBase::ResizingBehavior> MIDICircleViewBase::resizingBehaviorFromRawValue(int rawValue) {
  if (rawValue < 0 || rawValue > 3) return std::nullopt;
  return static_cast<ResizingBehavior>(rawValue);
}

Rect MIDICircleViewBase::apply(ResizingBehavior behavior, const Rect& rect, const Rect& target,
                               MIDICircleViewBase& instance) {
  if (rect == target || target == Rect::zero()) return rect;
  double sx = std::fabs(target.size.width / rect.size.width);
  double sy = std::fabs(target.size.height / rect.size.height);
  switch (behavior) {
    case ResizingBehavior::aspectFit:
      sx = sy = std::fmin(sx, sy);
      break;
    case ResizingBehavior::aspectFill:
      sx = sy = std::fmax(sx, sy);
      break;
    case ResizingBehavior::stretch:
      break;
    case ResizingBehavior::center:
      sx = sy = 1;
      break;
  }
  instance.scaling = platform::Size{sx, sy};
  Rect result = rect.standardized();
  result.size.width *= sx;
  result.size.height *= sy;
  result.origin.x = target.minX() + (target.width() - result.size.width) / 2;
  result.origin.y = target.minY() + (target.height() - result.size.height) / 2;
  return result;
}

// --- drawing object ---------------------------------------------------------------------------

MIDICircleViewBase::MIDICircleViewBase() = default;

void MIDICircleViewBase::makeColors() {
  double saturation = 1.0;
  double brightness = 1.0;
  if (auto hsb = colorChannel.hsb()) {
    saturation = hsb->saturation;
    brightness = hsb->brightness;
  }
  for (int i = 0; i < 16; ++i) {
    channelColors_[i] = Color::fromHSBA(i * 0.0625, saturation, brightness, colorChannel.alphaValue());
  }
}

double MIDICircleViewBase::delegateBeatCount() const {
  if (!delegate) return defaultBeatCount;
  const double count = delegate->getBeatCount();
  // A count that is not a positive finite number would divide the circle by zero or worse.
  if (!std::isfinite(count) || count <= 0) return defaultBeatCount;
  return count;
}

bool MIDICircleViewBase::beginFrame(const Rect& frame, ResizingBehavior resizing) {
  auto* context = platform::currentGraphicsContext();
  if (!context) return false;
  context->saveGState();
  const Rect r = apply(resizing, canvas(), frame, *this);
  context->translateCTM(r.minX(), r.minY());
  context->scaleCTM(r.width() / canvasSize, r.height() / canvasSize);
  return true;
}

void MIDICircleViewBase::drawSymbolMain(const Rect& frame, ResizingBehavior resizing) {
  if (!beginFrame(frame, resizing)) return;
  auto& context = *platform::currentGraphicsContext();
  const double angle = progressionValue * 360;
  centredClip(context, angle * pi / -180);
  drawSymbolNotes(canvas(), ResizingBehavior::stretch);
  restore(3);
}

void MIDICircleViewBase::drawSymbolNotes(const Rect& frame, ResizingBehavior resizing) {
  if (!beginFrame(frame, resizing)) return;
  auto& context = *platform::currentGraphicsContext();

  // Beat 0: a thin red radius at 12 o'clock.
  BezierPath marker;
  marker.moveTo(Point{256, 9});
  marker.addLineTo(Point{256, 246});
  Color::red().setStroke();
  marker.lineWidth = 0.5;
  marker.lineCapStyle = platform::LineCap::round;
  marker.lineJoinStyle = platform::LineJoin::round;
  marker.stroke();

  if (delegate) {
    const auto events = delegate->getEvents();
    for (const auto& record : events) {
      if (!record) continue;
      const auto header = record->event();
      const uint8_t status = header.data[0];
      if ((status & 0xF0) != MIDIStatus::NoteOn) continue;
      const int channel = status & 0x0F;
      const int key = header.data[1];
      const int velocity = header.data[2];
      const double duration = record->duration;
      const double start = record->beats;
      const double opacity = velocity * 0.007874015748031496;
      noteWidth = (currentBeat <= start && start < currentBeat + 1) ? 10 : 2;
      centredClip(context, std::nullopt);
      drawSymbolNote(canvas(), ResizingBehavior::stretch, noteWidth, key + 24, duration, start,
                     channelColor(channel).withAlphaComponent(opacity));
      restore(2);
    }
  }
  restore(1);
}

void MIDICircleViewBase::drawSymbolNote(const Rect& frame, ResizingBehavior resizing, double width,
                                        double resizingNumberValue, double resizingLengthNumber,
                                        double resizingStartNumber, const Color& color) {
  if (!beginFrame(frame, resizing)) return;
  auto& context = *platform::currentGraphicsContext();
  beatLength = delegateBeatCount();
  const double rotation = -(360 / beatLength) * resizingStartNumber;
  centredClip(context, rotation * pi / -180);
  drawSymbolNoteShape(canvas(), ResizingBehavior::stretch, width, resizingNumberValue, resizingLengthNumber, color);
  restore(3);
}

void MIDICircleViewBase::drawSymbolNoteShape(const Rect& frame, ResizingBehavior resizing, double width,
                                             double resizingNumberValue, double resizingLengthNumber,
                                             const Color& color) {
  if (!beginFrame(frame, resizing)) return;
  auto& context = *platform::currentGraphicsContext();
  beatLength = delegateBeatCount();
  const double beatAngle = 360 / beatLength;
  const double size = resizingNumberValue * 4;
  const double lengthAngle = resizingLengthNumber * beatAngle;
  const double endValue = 360 - lengthAngle;

  context.saveGState();
  context.translateCTM(half, half);
  context.rotateCTM(-90 * pi / 180);  // angle 0 points to 12 o'clock

  BezierPath arc;
  const Rect square(-size / 2, -size / 2, size, size);
  arc.addArc(Point{square.midX(), square.midY()}, size / 2, 0, -endValue * pi / 180, true);
  color.setStroke();
  arc.lineWidth = width;
  arc.lineCapStyle = platform::LineCap::round;
  arc.stroke();
  restore(2);
}

// --- view ---------------------------------------------------------------------------------------

MIDICircleView::MIDICircleView(QWidget* parent)
    : platform::View(parent), baseClass_(std::make_shared<MIDICircleViewBase>()) {
  baseClass_->makeColors();
}

void MIDICircleView::setDelegate(std::shared_ptr<MIDICircleViewDelegate> delegate) {
  delegate_ = std::move(delegate);
  baseClass_->delegate = delegate_;
}

void MIDICircleView::setBaseClass(std::shared_ptr<MIDICircleViewBase> baseClass) {
  if (baseClass) baseClass_ = std::move(baseClass);
}

void MIDICircleView::setFocus(bool) { setNeedsDisplay(); }

void MIDICircleView::setContrast(double contrast) {
  baseClass_->colorContrast = Color::fromRGBA(1 - contrast, 1 - contrast, 1 - contrast, 1);
  baseClass_->colorContrastInverted = Color::fromRGBA(contrast, contrast, contrast, 1);
  baseClass_->colorMain = baseClass_->colorContrast;
  setNeedsDisplay();
}

void MIDICircleView::setProgress(double beats) {
  baseClass_->currentBeat = beats;
  setNeedsDisplay();
}

void MIDICircleView::draw(const Rect&) {
  if (isHiddenByCaller()) return;
  baseClass_->drawSymbolMain(bounds(), MIDICircleViewBase::ResizingBehavior::aspectFit);
}
