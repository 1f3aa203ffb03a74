#pragma once
// The circular note view: every note-on of a MIDI idea becomes one arc around a common centre.
// The arc starts at the note's position (beat 0 at 12 o'clock, beats running clockwise, one
// full turn for the piece's beat count) and runs for the note's duration; its radius is
// 2 × (key + 24), its colour the channel's (hue channel / 16) and its opacity velocity / 127.
// Every note is drawn thin (2 units); while a piece plays, the notes that start within one beat
// from the playing position are drawn again on top, thick (10 units). At a stop there is no
// playing position. A thin red line at 12 o'clock marks beat 0.
//
// Two classes: `MIDICircleView` is the widget; it owns a `MIDICircleViewBase`, which holds the
// colours and the geometry state and does all the drawing on a fixed 512 × 512 canvas fitted
// into the view. Both hold the delegate (the open document) strongly. Main thread only; no
// log lines.
//
// On screen the still picture (background, marker and every note thin) is kept in an image and
// drawn again only when the view's size, the notes, the beat count or the colours change. While
// a piece plays, a new position repaints only where notes turn thick or thin: that part of the
// kept image is copied and the thick notes are drawn over it (the whole view while they are
// drawn coarsely, see below).
//
// Drawings stay bounded by what they cost. A drawing estimates what stroking the notes of a layer
// would cost the painter (`estimatedCost`: a cost per stroke and per device pixel of its length,
// more for a translucent arc than for an opaque one, and a clip mask as large as the canvas for a
// note that reaches the canvas's edge). The budgets of a piece of more than `crowdedNoteCount`
// notes (`stillBudget`, `playingBudget`: 200 and 15 ms) are tighter than those of a smaller one
// (`smallStillBudget`, `smallPlayingBudget`: 300 and 60 ms), which lie well above what generated
// ideas cost even at a view of 2560 × 1600 at twice the pixel density, so that ideas are always
// stroked. Within the layer's budget every note is stroked, except that in a layer of more than
// `crowdedNoteCount` notes a note on the same spot of its key's circle (start and end within a
// device pixel) as notes drawn over it later is left out once those let less than half an 8-bit
// step of its colour through. That changes some pixels: the painter blends each stroke in 8-bit
// steps, and the later notes cover the spot only to within a pixel, so the note left out would
// have shown at their antialiased edges and round caps.
//
// Over the budget the layer is drawn coarsely, as one image (`CoarseArcRaster`): its notes are
// blended into bins of about a device pixel along each key's circle, and the picture looks like
// the stroked one but for the edges, which fall on whole pixels across each circle (that header
// says what else differs). The playing notes change from stroked to coarse and back as their cost
// crosses the budget. What the cost model, the budgets and the notes left out were measured at is
// in bench/README.md ("Circle view paint").
//
// The notes at the playing position are found through the notes ordered by their start, not by
// reading every event.
#include <QImage>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "app/interface/CoarseArcRaster.hpp"
#include "platform/core/Geometry.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/View.hpp"

class AUMIDIEventEx;
namespace platform {
class GraphicsContext;
}

/// Where the view takes its notes from.
class MIDICircleViewDelegate {
 public:
  virtual ~MIDICircleViewDelegate() = default;
  /// The events to draw, in drawing order; shared, not copied. New notes come as another
  /// array (or one of another size): records changed in place are not noticed by a kept picture.
  virtual const std::vector<std::shared_ptr<AUMIDIEventEx>>& getEvents() = 0;
  /// The number of beats that one full turn stands for.
  virtual double getBeatCount() = 0;
};

/// The drawing object of the circle view.
class MIDICircleViewBase {
 public:
  using Events = std::vector<std::shared_ptr<AUMIDIEventEx>>;

  /// What tells one array of events from another without reading it all: its size, its
  /// storage and its first and last records (held, so that no new record takes their place).
  struct EventsIdentity {
    std::size_t size = 0;
    const void* storage = nullptr;
    std::shared_ptr<AUMIDIEventEx> first;
    std::shared_ptr<AUMIDIEventEx> last;
    static EventsIdentity of(const Events& events);
    bool operator==(const EventsIdentity&) const = default;
  };

  /// How a canvas rectangle is placed into a target rectangle.
  enum class ResizingBehavior : int {
    aspectFit = 0,   ///< both factors the smaller of the two
    aspectFill = 1,  ///< both factors the larger of the two
    stretch = 2,     ///< the two factors as computed
    center = 3,      ///< both factors 1
  };
  /// The case of a raw value, or nothing outside 0-3.
  static std::optional<ResizingBehavior> resizingBehaviorFromRawValue(int rawValue);
  /// Places `rect` centred inside `target` as `behavior` says and stores the scale factors in
  /// `instance.scaling`. When the two are equal or `target` is the zero rectangle, returns
  /// `rect` and leaves `scaling` alone.
  static platform::Rect apply(ResizingBehavior behavior, const platform::Rect& rect, const platform::Rect& target,
                              MIDICircleViewBase& instance);

  /// Which notes a drawing pass draws.
  enum class NoteLayer {
    all,      ///< the still picture, then the playing notes over it
    still,    ///< the marker and every note, thin
    playing,  ///< only the notes at the playing position, thick (nothing without a position)
  };

  /// The side of the square canvas.
  static constexpr double canvasSize = CoarseArcRaster::canvasSize;
  /// The beat count used without a delegate, or when the delegate's count is not above 0.
  static constexpr double defaultBeatCount = 16;

  MIDICircleViewBase();

  std::shared_ptr<MIDICircleViewDelegate> delegate;
  /// The colour the 16 channel colours are derived from (its saturation, brightness and alpha).
  platform::Color colorChannel = platform::Color::fromRGBA(0.8, 0.4, 0.4, 1.0);
  platform::Color colorMarker = platform::Color::fromRGBA(0.652, 0.8, 0.32, 1.0);
  platform::Color colorContrast = platform::Color::fromRGBA(0, 0, 0, 1.0);
  platform::Color colorContrastInverted = platform::Color::fromRGBA(1.0, 1.0, 1.0, 1.0);
  platform::Color colorMain = platform::Color::fromRGBA(0.753, 0.753, 0.753, 1.0);

  /// Fills the channel colours: hue i / 16 with the saturation, brightness and alpha of
  /// `colorChannel` (saturation and brightness 1 when it cannot be decomposed).
  void makeColors();
  /// Counts the calls of `makeColors`, so a kept picture knows when the colours changed.
  int colorRevision() const { return colorRevision_; }
  /// The colour of a channel (the index is taken modulo 16).
  const platform::Color& channelColor(int channel) const { return channelColors_[static_cast<unsigned>(channel) & 0x0F]; }

  /// Beats per full turn; the delegate's count, taken anew for every note drawn.
  double beatLength = 16;
  /// Line width of the note drawn last.
  double noteWidth = 2;
  /// Rotation of the whole drawing in full turns counterclockwise.
  double progressionValue = 0;
  /// The playing position in beats.
  double currentBeat = 0;
  /// Whether there is a playing position (none at a stop); the notes at it are drawn thick.
  bool showsPlayingPosition = true;
  /// The factors of the last resizing that changed them.
  platform::Size scaling{1, 1};

  /// Draws one note turned to its start (in beats): its arc of size value `resizingNumberValue`
  /// (key + 24) and length `resizingLengthNumber` (beats).
  void drawSymbolNote(const platform::Rect& frame, ResizingBehavior resizing, double noteWidth,
                      double resizingNumberValue, double resizingLengthNumber, double resizingStartNumber,
                      const platform::Color& color);
  /// Draws the arc of one note, starting at 12 o'clock.
  void drawSymbolNoteShape(const platform::Rect& frame, ResizingBehavior resizing, double noteWidth,
                           double resizingNumberValue, double resizingLengthNumber, const platform::Color& color);
  /// Draws the start marker and the note-ons of the delegate's events that `layer` names.
  void drawSymbolNotes(const platform::Rect& frame = platform::Rect(0, 0, canvasSize, canvasSize),
                       ResizingBehavior resizing = ResizingBehavior::aspectFit, NoteLayer layer = NoteLayer::all);
  /// Draws the whole symbol (or the layer named) into `frame`.
  void drawSymbolMain(const platform::Rect& frame = platform::Rect(0, 0, canvasSize, canvasSize),
                      ResizingBehavior resizing = ResizingBehavior::aspectFit, NoteLayer layer = NoteLayer::all);

  /// The horizontal factor of `scaling`.
  float getScalingFactor() const { return static_cast<float>(scaling.width); }

  /// The delegate's beat count; 16 without a delegate or for a count that is not a positive
  /// finite number.
  double delegateBeatCount() const;
  /// A note-on of the events: its start (beats) and its index.
  struct NoteStart {
    double start;
    std::size_t index;
  };
  /// The note-ons of `events` ordered by start (equal starts in event order); notes without
  /// a start that is a number are left out. Kept until the events change.
  const std::vector<NoteStart>& notesByStart(const Events& events);
  /// Lets go of the order above (it is made again when next asked for).
  void forgetNotesByStart();
  /// Counts the changes of the order above, so a caller knows when its positions went stale.
  std::size_t notesByStartRevision() const { return notesByStartRevision_; }
  /// The positions [first, last) in `notesByStart(events)` of the notes at the playing
  /// position: those starting at it or less than one beat after it (an empty range without one).
  std::pair<std::size_t, std::size_t> playingRange(const Events& events);

  /// A piece of more notes than this is crowded: its drawings have the tighter budgets below.
  static constexpr std::size_t crowdedNoteCount = 512;
  /// The most that stroking the notes of a layer may cost, in estimated microseconds of the
  /// painter's time: for the still picture and for the playing notes of one frame, of a crowded
  /// piece and of a smaller one (see above).
  double stillBudget = 200000;
  double playingBudget = 15000;
  double smallStillBudget = 300000;
  double smallPlayingBudget = 60000;
  /// The note-ons of `events` that a layer draws, as event indices in drawing order: all of them,
  /// or those at the playing position.
  std::vector<std::size_t> layerNotes(const Events& events, bool playing);
  /// What stroking `notes` (event indices) thin, or thick when `playing`, costs the painter, in
  /// estimated microseconds, at `pixelsPerUnit` device pixels per canvas unit.
  double estimatedCost(const Events& events, const std::vector<std::size_t>& notes, bool playing,
                       double pixelsPerUnit) const;
  /// Whether a layer of `notes` is drawn coarsely: stroking them would cost more than the
  /// layer's budget.
  bool drawsCoarsely(const Events& events, const std::vector<std::size_t>& notes, bool playing, double pixelsPerUnit);
  /// Whether the last drawing of the playing notes was coarse.
  bool drewPlayingCoarsely() const { return drewPlayingCoarsely_; }

 private:
  /// Saves the state of the current context and maps the canvas into `frame`. False when
  /// there is no current context (nothing was saved).
  bool beginFrame(const platform::Rect& frame, ResizingBehavior resizing);
  /// Whether a layer of `events` (the still picture or the playing notes) whose stroking would
  /// cost `cost` is drawn coarsely: the cost is above the layer's budget, of a crowded piece or of
  /// a smaller one. Every choice between coarse and stroked drawing is made here.
  bool overBudget(double cost, const Events& events, bool playing);
  /// Draws the note-ons of `events`: every one thin, or only those at the playing position thick.
  void drawNotes(platform::GraphicsContext& context, const Events& events, bool playing);
  /// Removes from `notes` (event indices in drawing order) those that the later ones cover on
  /// the same spot of their circle, within a device pixel (see above).
  void dropHiddenNotes(double pixelsPerUnit, const Events& events, std::vector<std::size_t>& notes);

  platform::Color channelColors_[16];
  int colorRevision_ = 0;
  std::vector<NoteStart> notesByStart_;
  EventsIdentity notesByStartSource_;
  std::size_t notesByStartRevision_ = 0;
  bool drewPlayingCoarsely_ = false;
};

/// The circle view widget.
class MIDICircleView : public platform::View {
 public:
  explicit MIDICircleView(QWidget* parent = nullptr);

  /// The source of the notes; handed on to the drawing object at once. What the view kept of
  /// the previous source's notes (the still picture, their order) goes; none keeps nothing.
  const std::shared_ptr<MIDICircleViewDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<MIDICircleViewDelegate> delegate);

  /// The drawing object. Replacing it hands it neither the delegate nor its colours.
  const std::shared_ptr<MIDICircleViewBase>& baseClass() const { return baseClass_; }
  void setBaseClass(std::shared_ptr<MIDICircleViewBase> baseClass);

  /// Requests a redraw; the flag is not used.
  void setFocus(bool focus);
  /// Sets the contrast colours of the drawing object (greys of 1 − contrast and contrast) and
  /// requests a redraw.
  void setContrast(double contrast);
  /// Moves the playing position (beats, stored as given) and repaints where notes turn thick or
  /// thin.
  void setProgress(double beats);
  /// Removes the playing position (at a stop) and repaints where notes turn thin.
  void clearProgress();

  /// A full redraw of the symbol, without the kept picture.
  void draw(const platform::Rect& rect) override;

 protected:
  /// Copies the kept still picture (drawn anew when it is out of date) and draws the playing
  /// notes over it.
  void paintEvent(QPaintEvent* event) override;

 private:
  /// What the still picture was drawn from.
  struct StillPictureKey {
    QSize pixelSize;
    double pixelRatio = 0;
    QRgb windowColor = 0;
    std::optional<platform::Color> background;
    MIDICircleViewBase::EventsIdentity events;
    double beatCount = 0;
    double progressionValue = 0;
    int colorRevision = 0;
    bool operator==(const StillPictureKey&) const = default;
  };
  /// Draws the still picture anew unless it is up to date; true when it was drawn anew.
  bool updateStillPicture();
  /// Schedules a repaint of where the notes at the playing position changed.
  void updatePlayingNotes();
  /// Where a note reaches when drawn thick on the kept picture, the canvas lying at
  /// `canvasFrame` (view coordinates, with room for the antialiased edge); empty for a note
  /// drawn nowhere.
  QRect thickNoteBounds(const AUMIDIEventEx& note, const platform::Rect& canvasFrame) const;
  /// Drops the still picture and what it was drawn from, so the next frame draws it anew.
  void discardStillPicture() {
    stillPicture_ = QImage();
    stillPictureKey_ = {};
  }

  std::shared_ptr<MIDICircleViewDelegate> delegate_;
  std::shared_ptr<MIDICircleViewBase> baseClass_;
  QImage stillPicture_;
  StillPictureKey stillPictureKey_;
  /// The notes drawn thick since the last change of position: positions in the base's notes by
  /// start, of the order with the revision given.
  std::pair<std::size_t, std::size_t> playingRange_{0, 0};
  std::size_t playingRangeRevision_ = 0;
  /// Whether those notes are drawn coarsely: a frame that changes that repaints the whole view.
  bool playingCoarsely_ = false;
};
