/*
 * Stores components exactly as given and converts to and from hue, saturation and brightness with
 * the six-sector hexcone model. setStroke forwards the colour to the current graphics context, if
 * there is one.
 */
#include "platform/ui/Color.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.hpp"

namespace platform {

Color Color::fromRGBA(double red, double green, double blue, double alpha) {
  Color c;
  c.r_ = red;
  c.g_ = green;
  c.b_ = blue;
  c.a_ = alpha;
  return c;
}

Color Color::fromHSBA(double hue, double saturation, double brightness, double alpha) {
  // Only the fractional part of the hue is kept, so 1.25 and -0.75 both become 0.25; a non-finite
  // hue becomes 0 (red).
  double h = std::isfinite(hue) ? hue - std::floor(hue) : 0.0;
  const double s = std::clamp(std::isfinite(saturation) ? saturation : 0.0, 0.0, 1.0);
  const double v = std::clamp(std::isfinite(brightness) ? brightness : 0.0, 0.0, 1.0);
  h *= 6.0;
  // A tiny negative hue such as -1e-20 rounds to a fraction of exactly 1.0, so h is 6; the cap
  // puts it in sector 5 with f = 1, which gives red.
  const int sector = std::min(5, static_cast<int>(h));
  const double f = h - sector;
  const double p = v * (1 - s);
  const double q = v * (1 - s * f);
  const double t = v * (1 - s * (1 - f));
  // Example: hue 0.5, saturation 1, brightness 1 gives h = 3, sector 3, f = 0, p = 0 and q = 1, so
  // the result is (0, 1, 1), cyan.
  switch (sector) {
    case 0: return fromRGBA(v, t, p, alpha);
    case 1: return fromRGBA(q, v, p, alpha);
    case 2: return fromRGBA(p, v, t, alpha);
    case 3: return fromRGBA(p, q, v, alpha);
    case 4: return fromRGBA(t, p, v, alpha);
    default: return fromRGBA(v, p, q, alpha);
  }
}

std::optional<HSBComponents> Color::hsb() const {
  auto inRange = [](double x) { return x >= 0.0 && x <= 1.0; };
  // Extended-range colours have no HSB form here, so any component outside 0...1 gives nothing.
  if (!inRange(r_) || !inRange(g_) || !inRange(b_)) return std::nullopt;
  const double maxC = std::max({r_, g_, b_});
  const double minC = std::min({r_, g_, b_});
  const double delta = maxC - minC;
  HSBComponents out;
  out.brightness = maxC;
  out.saturation = maxC > 0 ? delta / maxC : 0.0;
  // A grey has delta 0 and keeps the default hue 0.
  if (delta > 0) {
    double h;
    // Ties go to red first, then to green: yellow (1, 1, 0) takes this branch with h = 1, which
    // becomes a hue of 1/6.
    if (maxC == r_) {
      h = (g_ - b_) / delta;
    } else if (maxC == g_) {
      h = 2.0 + (b_ - r_) / delta;
    } else {
      h = 4.0 + (r_ - g_) / delta;
    }
    h /= 6.0;
    // A colour with red as its maximum and more blue than green gives a negative h; adding a turn
    // keeps the hue in 0...1.
    if (h < 0) h += 1.0;
    out.hue = h;
  }
  return out;
}

void Color::setStroke() const {
  if (auto* context = currentGraphicsContext()) context->setStrokeColor(*this);
}

}  // namespace platform
