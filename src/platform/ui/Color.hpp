#pragma once
// A colour in red, green, blue and alpha (each normally 0...1, extended values are kept), made
// from RGBA or from hue, saturation, brightness and alpha.
#include <optional>

namespace platform {

struct HSBComponents {
  double hue = 0;
  double saturation = 0;
  double brightness = 0;
};

class Color {
 public:
  /// Opaque black.
  Color() = default;

  static Color fromRGBA(double red, double green, double blue, double alpha = 1.0);
  /// Hue 0...1 (a full turn; values outside wrap around), saturation and brightness 0...1.
  static Color fromHSBA(double hue, double saturation, double brightness, double alpha = 1.0);
  static Color fromWhite(double white, double alpha = 1.0) { return fromRGBA(white, white, white, alpha); }

  static Color clear() { return fromRGBA(0, 0, 0, 0); }
  static Color black() { return fromRGBA(0, 0, 0, 1); }
  static Color white() { return fromRGBA(1, 1, 1, 1); }
  static Color red() { return fromRGBA(1, 0, 0, 1); }

  /// The components.
  double redValue() const { return r_; }
  double greenValue() const { return g_; }
  double blueValue() const { return b_; }
  double alphaValue() const { return a_; }

  /// Hue, saturation and brightness of the colour; nothing when a component lies outside 0...1.
  /// A grey has hue 0 and saturation 0.
  std::optional<HSBComponents> hsb() const;

  /// The same colour with its alpha replaced.
  Color withAlphaComponent(double alpha) const { return fromRGBA(r_, g_, b_, alpha); }

  /// Makes this the stroke colour of the current graphics context (none: nothing happens).
  void setStroke() const;

  bool operator==(const Color&) const = default;

 private:
  double r_ = 0, g_ = 0, b_ = 0, a_ = 1;
};

}  // namespace platform
