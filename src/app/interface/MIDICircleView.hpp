#pragma once
// The circular note view: every note-on of a MIDI idea becomes one arc around a common centre.
// The arc starts at the note's position (beat 0 at 12 o'clock, beats running clockwise, one
// full turn for the piece's beat count) and runs for the note's duration; its radius is
// 2 × (key + 24), its colour the channel's (hue channel / 16) and its opacity velocity / 127.
// Notes that start within one beat from the playing position are drawn thick (10 units), the
// others thin (2 units). A thin red line at 12 o'clock marks beat 0.
//
// Two classes: `MIDICircleView` is the widget; it owns a `MIDICircleViewBase`, which holds the
// colours and the geometry state and does all the drawing on a fixed 512 × 512 canvas fitted
// into the view. Both hold the delegate (the open document) strongly. Main thread only; no
// log lines.
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Geometry.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/View.hpp"

class AUMIDIEventEx;

/// Where the view takes its notes from.
class MIDICircleViewDelegate {
 public:
  virtual ~MIDICircleViewDelegate() = default;
  /// The events to draw, in drawing order.
  virtual std::vector<std::shared_ptr<AUMIDIEventEx>> getEvents() = 0;
  /// The number of beats that one full turn stands for.
  virtual double getBeatCount() = 0;
};

/// The drawing object of the circle view.
class MIDICircleViewBase {
 public:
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

  /// The side of the square canvas.
  static constexpr double canvasSize = 512;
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
  /// Draws the start marker and every note-on of the delegate's events.
  void drawSymbolNotes(const platform::Rect& frame = platform::Rect(0, 0, canvasSize, canvasSize),
                       ResizingBehavior resizing = ResizingBehavior::aspectFit);
  /// Draws the whole symbol into `frame`.
  void drawSymbolMain(const platform::Rect& frame = platform::Rect(0, 0, canvasSize, canvasSize),
                      ResizingBehavior resizing = ResizingBehavior::aspectFit);

  /// The horizontal factor of `scaling`.
  float getScalingFactor() const { return static_cast<float>(scaling.width); }

 private:
  /// The delegate's beat count; 16 without a delegate or for a count that is not a positive
  /// finite number.
  double delegateBeatCount() const;
  /// Saves the state of the current context and maps the canvas into `frame`. False when
  /// there is no current context (nothing was saved).
  bool beginFrame(const platform::Rect& frame, ResizingBehavior resizing);

  platform::Color channelColors_[16];
};

/// The circle view widget.
class MIDICircleView : public platform::View {
 public:
  explicit MIDICircleView(QWidget* parent = nullptr);

  /// The source of the notes; handed on to the drawing object at once.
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
  /// Moves the playing position (beats, stored as given) and requests a redraw.
  void setProgress(double beats);

  void draw(const platform::Rect& rect) override;

 private:
  std::shared_ptr<MIDICircleViewDelegate> delegate_;
  std::shared_ptr<MIDICircleViewBase> baseClass_;
};
