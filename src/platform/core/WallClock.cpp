/*
 * Routes secondsSince1970 to an installed test clock when there is one and to the system clock
 * otherwise. ScopedWallClock swaps its clock into one atomic pointer and puts the previous pointer
 * back when it ends, so scopes nest as long as they end in reverse order.
 */
#include "platform/core/WallClock.hpp"

#include <atomic>
#include <chrono>

namespace platform {
namespace {

std::atomic<WallClock*>& installed() {
  static std::atomic<WallClock*> clock{nullptr};
  return clock;
}

}  // namespace

double secondsSince1970() {
  if (WallClock* clock = installed().load(std::memory_order_acquire)) return clock->now();
  // The system clock counts from the Unix epoch.
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(sinceEpoch).count();
}

ScopedWallClock::ScopedWallClock(std::unique_ptr<WallClock> clock)
    : clock_(std::move(clock)), previous_(installed().exchange(clock_.get(), std::memory_order_acq_rel)) {}

ScopedWallClock::~ScopedWallClock() { installed().store(previous_, std::memory_order_release); }

std::unique_ptr<WallClock> ScopedWallClock::scripted(std::vector<double> readings) {
  return std::make_unique<ScriptedWallClock>(std::move(readings));
}

ScriptedWallClock::ScriptedWallClock(std::vector<double> readings) : readings_(std::move(readings)) {}

double ScriptedWallClock::now() {
  const std::size_t index = reads_++;
  if (readings_.empty()) return 0.0;
  // With readings {1, 2}, successive reads give 1, 2, 2, 2; reads_ advances even when there are no
  // readings.
  return index < readings_.size() ? readings_[index] : readings_.back();
}

}  // namespace platform
