#include "app/interface/MIDICircleView.hpp"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>

#include "MIDISequences/events/MIDIDefinitions.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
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

/// Where a note's arc starts and how far it runs, as fractions of a turn from 12 o'clock
/// clockwise: the start taken within one turn, the sweep as the drawing's arc takes it (a whole
/// number of turns sweeps nothing).
struct ArcTurns {
  double start;
  double sweep;
};
std::optional<ArcTurns> arcTurns(double start, double duration, double beatCount) {
  const double turns = start / beatCount;
  if (!std::isfinite(turns)) return std::nullopt;
  double sweep = std::isfinite(duration) ? std::fmod(duration / beatCount, 1.0) : 0.0;
  if (sweep < 0) sweep += 1;
  if (!(sweep < 1)) sweep = 0;
  return ArcTurns{turns - std::floor(turns), sweep};
}

/// The line width of a note: thin in the still picture, thick at the playing position.
double lineWidth(bool playing) { return playing ? 10 : 2; }

/// What stroking the notes of a layer costs the painter (see `CoarseArcRaster::strokeCost`).
double layerCost(const std::vector<NoteShape>& shapes, bool playing, double pixelsPerUnit) {
  return CoarseArcRaster::strokeCost(shapes, lineWidth(playing), pixelsPerUnit);
}

/// The shapes of the note-ons at `notes` (event indices), in their order; notes drawn nowhere
/// (no start that is a number) are left out.
std::vector<NoteShape> noteShapes(const MIDICircleViewBase::Events& events, const std::vector<std::size_t>& notes,
                                  double beatCount) {
  std::vector<NoteShape> shapes;
  shapes.reserve(notes.size());
  for (const std::size_t index : notes) {
    const auto& record = *events[index];
    const auto arc = arcTurns(record.beats, record.duration, beatCount);
    if (!arc) continue;
    const auto* data = record.pEvent()->data;
    shapes.push_back({static_cast<float>(arc->start), static_cast<float>(arc->sweep), data[1],
                      static_cast<uint8_t>(data[0] & 0x0F), data[2]});
  }
  return shapes;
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

MIDICircleViewBase::EventsIdentity MIDICircleViewBase::EventsIdentity::of(const Events& events) {
  if (events.empty()) return {};
  return {events.size(), events.data(), events.front(), events.back()};
}

const std::vector<MIDICircleViewBase::NoteStart>& MIDICircleViewBase::notesByStart(const Events& events) {
  EventsIdentity identity = EventsIdentity::of(events);
  if (identity == notesByStartSource_) return notesByStart_;
  notesByStart_.clear();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (isDrawnNote(events[i]) && !std::isnan(events[i]->beats)) notesByStart_.push_back({events[i]->beats, i});
  }
  // Display events come ordered by time already; others are ordered here.
  const auto earlier = [](const NoteStart& a, const NoteStart& b) { return a.start < b.start; };
  if (!std::is_sorted(notesByStart_.begin(), notesByStart_.end(), earlier)) {
    std::stable_sort(notesByStart_.begin(), notesByStart_.end(), earlier);
  }
  notesByStartSource_ = std::move(identity);
  ++notesByStartRevision_;
  return notesByStart_;
}

void MIDICircleViewBase::forgetNotesByStart() {
  notesByStart_.clear();
  notesByStart_.shrink_to_fit();
  notesByStartSource_ = {};
  ++notesByStartRevision_;
}

std::pair<std::size_t, std::size_t> MIDICircleViewBase::playingRange(const Events& events) {
  const auto& notes = notesByStart(events);
  if (!showsPlayingPosition || std::isnan(currentBeat)) return {0, 0};
  const auto from = [&](double beat) {
    return static_cast<std::size_t>(
        std::lower_bound(notes.begin(), notes.end(), beat, [](const NoteStart& n, double b) { return n.start < b; }) -
        notes.begin());
  };
  const std::size_t first = from(currentBeat);
  return {first, std::max(first, from(currentBeat + 1))};
}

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
    const auto& events = delegate->getEvents();
    if (layer != NoteLayer::playing) drawNotes(context, events, false);
    if (layer != NoteLayer::still && showsPlayingPosition) drawNotes(context, events, true);
  }
  restore(1);
}

std::vector<std::size_t> MIDICircleViewBase::layerNotes(const Events& events, bool playing) {
  std::vector<std::size_t> notes;
  if (playing) {
    const auto [first, last] = playingRange(events);
    const auto& byStart = notesByStart(events);
    notes.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) notes.push_back(byStart[i].index);
    if (!std::is_sorted(notes.begin(), notes.end())) std::sort(notes.begin(), notes.end());  // drawn in event order
  } else {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (isDrawnNote(events[i])) notes.push_back(i);
    }
  }
  return notes;
}

double MIDICircleViewBase::estimatedCost(const Events& events, const std::vector<std::size_t>& notes, bool playing,
                                         double pixelsPerUnit) const {
  return layerCost(noteShapes(events, notes, delegateBeatCount()), playing, pixelsPerUnit);
}

bool MIDICircleViewBase::drawsCoarsely(const Events& events, const std::vector<std::size_t>& notes, bool playing,
                                       double pixelsPerUnit) {
  return overBudget(estimatedCost(events, notes, playing, pixelsPerUnit), events, playing);
}

bool MIDICircleViewBase::overBudget(double cost, const Events& events, bool playing) {
  const bool crowded = notesByStart(events).size() > crowdedNoteCount;
  const double budget = crowded ? (playing ? playingBudget : stillBudget)
                                : (playing ? smallPlayingBudget : smallStillBudget);
  return cost > budget;
}

void MIDICircleViewBase::drawNotes(platform::GraphicsContext& context, const Events& events, bool playing) {
  std::vector<std::size_t> notes = layerNotes(events, playing);
  const double pixelsPerUnit = CoarseArcRaster::pixelScale(context.deviceCTM());
  const std::vector<NoteShape> shapes = noteShapes(events, notes, delegateBeatCount());
  const bool coarse = overBudget(layerCost(shapes, playing, pixelsPerUnit), events, playing);
  if (coarse) CoarseArcRaster::draw(context, shapes, lineWidth(playing), channelColors_);
  if (playing) drewPlayingCoarsely_ = coarse;
  if (coarse) return;
  if (notes.size() > crowdedNoteCount) dropHiddenNotes(pixelsPerUnit, events, notes);
  for (const std::size_t index : notes) {
    const auto& record = events[index];
    const double start = record->beats;
    const auto header = record->event();
    const int channel = header.data[0] & 0x0F;
    const int key = header.data[1];
    const int velocity = header.data[2];
    const double duration = record->duration;
    const double opacity = velocity * 0.007874015748031496;
    noteWidth = lineWidth(playing);
    centredClip(context, std::nullopt);
    drawSymbolNote(canvas(), ResizingBehavior::stretch, noteWidth, key + 24, duration, start,
                   channelColor(channel).withAlphaComponent(opacity));
    restore(2);
  }
}

void MIDICircleViewBase::dropHiddenNotes(double pixelsPerUnit, const Events& events, std::vector<std::size_t>& notes) {
  const double scale = pixelsPerUnit;
  if (!(scale > 0) || !std::isfinite(scale)) return;
  const double beatCount = delegateBeatCount();
  const auto opacity = [&](std::size_t p) { return (events[notes[p]]->event().data[2] & 0x7F) / 127.0; };

  // The spot of a note: its key, and where on its circle its arc starts and ends, counted in
  // pixels; with the note's position in `notes`. Sorted by spot, and within one spot from the
  // last note drawn to the first.
  struct Spot {
    uint64_t place;
    std::size_t position;
  };
  std::vector<Spot> spots;
  spots.reserve(notes.size());
  for (std::size_t p = 0; p < notes.size(); ++p) {
    const auto& record = *events[notes[p]];
    const int key = record.event().data[1] & 0x7F;
    const auto arc = arcTurns(record.beats, record.duration, beatCount);
    if (!arc) continue;  // drawn nowhere: left as it is
    const double steps = std::max(1.0, std::round(2 * pi * CoarseArcRaster::noteRadius(key) * std::min(scale, 1e4)));
    const auto start = static_cast<uint64_t>(std::fmod(std::floor(arc->start * steps), steps));
    const auto sweep = static_cast<uint64_t>(std::round(arc->sweep * steps));
    spots.push_back({(uint64_t(key) << 56) | (start << 28) | sweep, p});
  }
  std::sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) {
    return a.place != b.place ? a.place < b.place : a.position > b.position;
  });
  // A note is hidden where the later ones on its spot let less than half an 8-bit step of its
  // colour through; a note without colour always.
  std::vector<bool> hidden(notes.size(), false);
  for (std::size_t i = 0; i < spots.size();) {
    double passes = 1;  // what the notes drawn later on this spot let through
    std::size_t j = i;
    for (; j < spots.size() && spots[j].place == spots[i].place; ++j) {
      const std::size_t p = spots[j].position;
      const double alpha = opacity(p);
      if (passes < 0.5 / 255 || alpha == 0) {
        hidden[p] = true;
      } else {
        passes *= 1 - alpha;
      }
    }
    i = j;
  }
  std::size_t kept = 0;
  for (std::size_t p = 0; p < notes.size(); ++p) {
    if (!hidden[p]) notes[kept++] = notes[p];
  }
  notes.resize(kept);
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
  baseClass_->forgetNotesByStart();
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

void MIDICircleView::updatePlayingNotes() {
  static const MIDICircleViewBase::Events none;
  const auto& events = baseClass_->delegate ? baseClass_->delegate->getEvents() : none;
  const std::pair<std::size_t, std::size_t> playing = baseClass_->playingRange(events);
  const std::pair<std::size_t, std::size_t> before = playingRange_;
  const bool sameOrder = playingRangeRevision_ == baseClass_->notesByStartRevision();
  playingRange_ = playing;
  playingRangeRevision_ = baseClass_->notesByStartRevision();
  if (playing == before && sameOrder) return;  // the same notes stay thick: nothing to draw
  // Notes the kept picture does not know: the next paint draws the whole view.
  if (!sameOrder || stillPicture_.isNull() || MIDICircleViewBase::EventsIdentity::of(events) != stillPictureKey_.events) {
    setNeedsDisplay();
    return;
  }
  // The notes that turn thick or thin: the two ranges without their overlap.
  const std::size_t overlapFrom = std::max(playing.first, before.first);
  const std::size_t overlapTo = std::min(playing.second, before.second);
  std::vector<std::pair<std::size_t, std::size_t>> changed;
  if (overlapFrom < overlapTo) {
    changed = {{std::min(playing.first, before.first), overlapFrom}, {overlapTo, std::max(playing.second, before.second)}};
  } else {
    changed = {playing, before};
  }
  std::size_t count = 0;
  for (const auto& [from, to] : changed) count += to - from;
  if (count > MIDICircleViewBase::crowdedNoteCount) {  // too many to repaint one by one
    setNeedsDisplay();
    return;
  }
  MIDICircleViewBase scratch;  // takes the factors of the fitting, which the drawing keeps
  const Rect canvasFrame = MIDICircleViewBase::apply(MIDICircleViewBase::ResizingBehavior::aspectFit, canvas(), bounds(),
                                                     scratch);
  // Coarse playing notes are drawn as a whole: a frame with them, or the first without them,
  // repaints the whole view.
  const double pixelsPerUnit = canvasFrame.width() / MIDICircleViewBase::canvasSize * devicePixelRatioF();
  const bool wasCoarse = playingCoarsely_;
  playingCoarsely_ = baseClass_->drawsCoarsely(events, baseClass_->layerNotes(events, true), true, pixelsPerUnit);
  if (playingCoarsely_ || wasCoarse) {
    setNeedsDisplay();
    return;
  }
  const auto& byStart = baseClass_->notesByStart(events);
  QRegion region;
  for (const auto& [from, to] : changed) {
    for (std::size_t i = from; i < to; ++i) region += thickNoteBounds(*events[byStart[i].index], canvasFrame);
  }
  if (!region.isEmpty()) update(region);
}

QRect MIDICircleView::thickNoteBounds(const AUMIDIEventEx& note, const Rect& canvasFrame) const {
  const auto arc = arcTurns(note.beats, note.duration, stillPictureKey_.beatCount);
  if (!arc) return {};
  // The arc's ends and the points of its circle at 12, 3, 6 and 9 o'clock that it passes,
  // turned back with the whole drawing by its progression.
  const double radius = CoarseArcRaster::noteRadius(note.event().data[1] & 0x7F);
  const double from = arc->start - baseClass_->progressionValue;
  const double to = from + arc->sweep;
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  const auto reach = [&](double turns) {
    const double a = turns * 2 * pi;
    const double x = half + radius * std::sin(a), y = half - radius * std::cos(a);
    minX = std::fmin(minX, x), maxX = std::fmax(maxX, x), minY = std::fmin(minY, y), maxY = std::fmax(maxY, y);
  };
  reach(from);
  reach(to);
  for (double quarter = std::ceil(from * 4); quarter <= to * 4; ++quarter) reach(quarter / 4);
  if (!(minX <= maxX && minY <= maxY)) return {};
  // Canvas to view as the frame maps it, plus half the thick line and the antialiased edge.
  const Rect& r = canvasFrame;
  const double sx = r.width() / MIDICircleViewBase::canvasSize, sy = r.height() / MIDICircleViewBase::canvasSize;
  const double margin = 10.0 / 2 * std::max(sx, sy) + 3;
  return QRectF(QPointF(r.minX() + minX * sx - margin, r.minY() + minY * sy - margin),
                QPointF(r.minX() + maxX * sx + margin, r.minY() + maxY * sy + margin))
      .toAlignedRect();
}

bool MIDICircleView::updateStillPicture() {
  const double ratio = devicePixelRatioF();
  StillPictureKey key;
  key.pixelSize = QSize(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
  key.pixelRatio = ratio;
  key.windowColor = palette().color(QPalette::Window).rgba();
  key.background = backgroundColor();
  if (baseClass_->delegate) key.events = MIDICircleViewBase::EventsIdentity::of(baseClass_->delegate->getEvents());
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
  playingRange_ = baseClass_->delegate ? baseClass_->playingRange(baseClass_->delegate->getEvents())
                                       : std::pair<std::size_t, std::size_t>{0, 0};
  playingRangeRevision_ = baseClass_->notesByStartRevision();

  stillPicture_ = std::move(picture);
  stillPictureKey_ = std::move(key);
  return true;
}

void MIDICircleView::paintEvent(QPaintEvent* event) {
  if (isHiddenByCaller() || width() <= 0 || height() <= 0) return;
  const bool wholeView = (QRegion(rect()) - event->region()).isEmpty();
  // A picture drawn anew for part of the view: the rest of it is out of date too.
  if (updateStillPicture() && !wholeView) update();
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPointF(0, 0), stillPicture_);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  platform::PainterGraphicsContext context(painter);
  platform::ScopedCurrentGraphicsContext scope(context);
  baseClass_->drawSymbolMain(bounds(), MIDICircleViewBase::ResizingBehavior::aspectFit,
                             MIDICircleViewBase::NoteLayer::playing);
  // Drawn otherwise than the position's change foresaw (coarsely or not): the rest of the view
  // is out of date too.
  const bool coarse = baseClass_->delegate && baseClass_->showsPlayingPosition && baseClass_->drewPlayingCoarsely();
  if (coarse != playingCoarsely_ && !wholeView) update();
  playingCoarsely_ = coarse;
}
