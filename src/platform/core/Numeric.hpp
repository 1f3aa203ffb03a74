#pragma once
// Checked numeric conversions. A double becomes an integer only when it is finite and fits;
// otherwise the caller gets nothing (checked) or the nearest bound (saturating).
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

namespace platform {

/// Truncates toward zero; nothing when `value` is NaN, infinite or outside T's range.
template <std::integral T>
std::optional<T> checkedInteger(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double truncated = std::trunc(value);
  // The bounds as doubles: min is exact (a power of two or 0); max + 1 is exact too.
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  const double hiExclusive = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
  if (truncated < lo || truncated >= hiExclusive) return std::nullopt;
  return static_cast<T>(truncated);
}

/// Truncates toward zero and clamps into T's range; NaN gives 0.
template <std::integral T>
T saturatingInteger(double value) {
  if (std::isnan(value)) return 0;
  if (auto v = checkedInteger<T>(value)) return *v;
  return value < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

/// Rounds to nearest (halves away from zero), then as checkedInteger.
template <std::integral T>
std::optional<T> checkedRound(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return checkedInteger<T>(std::round(value));
}

/// a - b, clamped into the range of int64_t where the exact difference lies outside it.
inline int64_t saturatingSubtract(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace platform
