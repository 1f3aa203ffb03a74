#pragma once
// The wall clock: the system time in seconds since 1 January 1970 (UTC), with its fraction.
// Code that stamps events with the time of day reads it through secondsSince1970(); tests
// install a scripted clock for the lifetime of a scope.
#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

/// The current time in seconds since 1970-01-01 00:00:00 UTC, or the installed test clock's
/// reading.
double secondsSince1970();

/// A clock that can stand in for the system clock.
class WallClock {
 public:
  virtual ~WallClock() = default;
  /// Seconds since 1970.
  virtual double now() = 0;
};

/// Installs a clock for the lifetime of the scope (tests). Scopes nest; the clock itself is
/// read from one thread at a time.
class ScopedWallClock {
 public:
  explicit ScopedWallClock(std::unique_ptr<WallClock> clock);
  ~ScopedWallClock();
  ScopedWallClock(const ScopedWallClock&) = delete;
  ScopedWallClock& operator=(const ScopedWallClock&) = delete;

  /// A clock answering with `readings` in order; when they run out it keeps answering the last
  /// one (0.0 when there is none).
  static std::unique_ptr<WallClock> scripted(std::vector<double> readings);

  WallClock& clock() { return *clock_; }

 private:
  std::unique_ptr<WallClock> clock_;
  WallClock* previous_;
};

/// A clock answering with a script of readings (see ScopedWallClock::scripted).
class ScriptedWallClock : public WallClock {
 public:
  explicit ScriptedWallClock(std::vector<double> readings);
  double now() override;
  /// How many times the clock was read so far.
  std::size_t reads() const { return reads_; }

 private:
  std::vector<double> readings_;
  std::size_t reads_ = 0;
};

}  // namespace platform
