#include "app/interface/MIDICircleView.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>

#include "MIDISequences/AUMIDIEventEx.hpp"
#include "MIDISequences/MIDIDefinitions.hpp"
#include "platform/ui/BezierPath.hpp"
#include "platform/ui/GraphicsContext.hpp"
#include "platform/ui/PainterGraphicsContext.hpp"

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

/// Whether `record` is a note-on: the only events the circle draws, one arc each.
bool isDrawnNote(const std::shared_ptr<AUMIDIEventEx>& record) {
  return record && (record->pEvent()->data[0] & 0xF0) == MIDIStatus::NoteOn;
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
  ++colorRevision_;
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

void MIDICircleViewBase::drawSymbolMain(const Rect& frame, ResizingBehavior resizing, NoteLayer layer) {
  if (!beginFrame(frame, resizing)) return;
  auto& context = *platform::currentGraphicsContext();
  const double angle = progressionValue * 360;
  centredClip(context, angle * pi / -180);
  drawSymbolNotes(canvas(), ResizingBehavior::stretch, layer);
  restore(3);
}

void MIDICircleViewBase::drawSymbolNotes(const Rect& frame, ResizingBehavior resizing, NoteLayer layer) {
  if (!beginFrame(frame, resizing)) return;
  auto& context = *platform::currentGraphicsContext();

  if (layer != NoteLayer::playing) {
    // Beat 0: a thin red radius at 12 o'clock.
    BezierPath marker;
    marker.moveTo(Point{256, 9});
    marker.addLineTo(Point{256, 246});
    Color::red().setStroke();
    marker.lineWidth = 0.5;
    marker.lineCapStyle = platform::LineCap::round;
    marker.lineJoinStyle = platform::LineJoin::round;
    marker.stroke();
  }

  if (delegate) {
    const auto events = delegate->getEvents();
    if (layer != NoteLayer::playing) drawNotes(context, events, false);
    if (layer != NoteLayer::still && showsPlayingPosition) drawNotes(context, events, true);
  }
  restore(1);
}

void MIDICircleViewBase::drawNotes(platform::GraphicsContext& context,
                                   const std::vector<std::shared_ptr<AUMIDIEventEx>>& events, bool playing) {
  for (const auto& record : events) {
    if (!isDrawnNote(record)) continue;
    const double start = record->beats;
    if (playing && !isAtPlayingPosition(start)) continue;
    const auto header = record->event();
    const int channel = header.data[0] & 0x0F;
    const int key = header.data[1];
    const int velocity = header.data[2];
    const double duration = record->duration;
    const double opacity = velocity * 0.007874015748031496;
    noteWidth = playing ? 10 : 2;
    centredClip(context, std::nullopt);
    drawSymbolNote(canvas(), ResizingBehavior::stretch, noteWidth, key + 24, duration, start,
                   channelColor(channel).withAlphaComponent(opacity));
    restore(2);
  }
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
  // Every frame covers the whole view: nothing beneath it needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void MIDICircleView::setDelegate(std::shared_ptr<MIDICircleViewDelegate> delegate) {
  delegate_ = std::move(delegate);
  baseClass_->delegate = delegate_;
  discardStillPicture();
}

void MIDICircleView::setBaseClass(std::shared_ptr<MIDICircleViewBase> baseClass) {
  if (!baseClass) return;
  baseClass_ = std::move(baseClass);
  discardStillPicture();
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
  baseClass_->showsPlayingPosition = true;
  updatePlayingNotes();
}

void MIDICircleView::clearProgress() {
  baseClass_->showsPlayingPosition = false;
  updatePlayingNotes();
}

void MIDICircleView::draw(const Rect&) {
  if (isHiddenByCaller()) return;
  baseClass_->drawSymbolMain(bounds(), MIDICircleViewBase::ResizingBehavior::aspectFit);
}

std::vector<std::size_t> MIDICircleView::playingNotes() const {
  std::vector<std::size_t> playing;
  if (!baseClass_->delegate || !baseClass_->showsPlayingPosition) return playing;
  const auto events = baseClass_->delegate->getEvents();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (isDrawnNote(events[i]) && baseClass_->isAtPlayingPosition(events[i]->beats)) playing.push_back(i);
  }
  return playing;
}

void MIDICircleView::updatePlayingNotes() {
  std::vector<std::size_t> playing = playingNotes();
  std::vector<std::size_t> changed;
  std::set_symmetric_difference(playing.begin(), playing.end(), playingNotes_.begin(), playingNotes_.end(),
                                std::back_inserter(changed));
  playingNotes_ = std::move(playing);
  if (changed.empty()) return;  // the same notes stay thick: nothing to draw
  QRegion region;
  for (std::size_t i : changed) {
    if (i >= noteBounds_.size()) {
      // Notes the kept picture does not know: the next paint draws it anew, whole.
      setNeedsDisplay();
      return;
    }
    region += noteBounds_[i];
  }
  update(region);
}

bool MIDICircleView::updateStillPicture() {
  const double ratio = devicePixelRatioF();
  StillPictureKey key;
  key.pixelSize = QSize(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
  key.pixelRatio = ratio;
  key.windowColor = palette().color(QPalette::Window).rgba();
  key.background = backgroundColor();
  if (baseClass_->delegate) key.events = baseClass_->delegate->getEvents();
  key.beatCount = baseClass_->delegateBeatCount();
  key.progressionValue = baseClass_->progressionValue;
  key.colorRevision = baseClass_->colorRevision();
  if (!stillPicture_.isNull() && key == stillPictureKey_) return false;

  QImage picture(key.pixelSize, QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(ratio);
  picture.fill(QColor::fromRgba(key.windowColor));
  {
    QPainter painter(&picture);
    platform::PainterGraphicsContext context(painter);
    platform::ScopedCurrentGraphicsContext scope(context);
    if (key.background) context.fillRect(bounds(), *key.background);
    baseClass_->drawSymbolMain(bounds(), MIDICircleViewBase::ResizingBehavior::aspectFit,
                               MIDICircleViewBase::NoteLayer::still);
  }

  // Where each note reaches when thick: its thin stroke in the same picture (the marker comes
  // first, then one stroke per note-on in event order), widened to the thick line.
  platform::RecordingGraphicsContext strokes;
  {
    platform::ScopedCurrentGraphicsContext scope(strokes);
    baseClass_->drawSymbolMain(bounds(), MIDICircleViewBase::ResizingBehavior::aspectFit,
                               MIDICircleViewBase::NoteLayer::still);
  }
  noteBounds_.assign(key.events.size(), QRect());
  std::size_t stroke = 1;
  for (std::size_t i = 0; i < key.events.size() && stroke < strokes.strokes().size(); ++i) {
    if (!isDrawnNote(key.events[i])) continue;
    const auto& recorded = strokes.strokes()[stroke++];
    const auto& t = recorded.state.transform;
    constexpr double far = std::numeric_limits<double>::infinity();
    double minX = far, minY = far, maxX = -far, maxY = -far;
    for (const auto& line : recorded.path.flattened()) {
      for (const Point p : line) {
        const Point q = t.apply(p);
        minX = std::fmin(minX, q.x);
        minY = std::fmin(minY, q.y);
        maxX = std::fmax(maxX, q.x);
        maxY = std::fmax(maxY, q.y);
      }
    }
    // Half the thick line in view units, the flattening's shortfall and the antialiased edge.
    const double margin = 10.0 / 2 * std::sqrt(std::fabs(t.a * t.d - t.b * t.c)) + 3;
    if (!(minX <= maxX && minY <= maxY)) continue;
    noteBounds_[i] = QRectF(QPointF(minX - margin, minY - margin), QPointF(maxX + margin, maxY + margin)).toAlignedRect();
  }
  playingNotes_ = playingNotes();

  stillPicture_ = std::move(picture);
  stillPictureKey_ = std::move(key);
  return true;
}

void MIDICircleView::paintEvent(QPaintEvent* event) {
  if (isHiddenByCaller() || width() <= 0 || height() <= 0) return;
  // A picture drawn anew for part of the view: the rest of it is out of date too.
  if (updateStillPicture() && !(QRegion(rect()) - event->region()).isEmpty()) update();
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPointF(0, 0), stillPicture_);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  platform::PainterGraphicsContext context(painter);
  platform::ScopedCurrentGraphicsContext scope(context);
  baseClass_->drawSymbolMain(bounds(), MIDICircleViewBase::ResizingBehavior::aspectFit,
                             MIDICircleViewBase::NoteLayer::playing);
}
