/*
 * scheduledTimer delegates to one process-wide TimerService, held under a mutex and defaulting to
 * an idle ManualTimerService. setTimerService swaps the installed service, and ScopedTimerService
 * uses that swap to put the old one back. ManualTimerService keeps shared timers, each with its
 * next due time on a virtual clock. advance repeatedly fires the earliest due timer, moving the
 * clock to that due time, until no timer is due by the end time.
 */
#include "platform/core/Timer.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace platform {
namespace {

std::mutex& serviceMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<TimerService>& installedService() {
  static std::shared_ptr<TimerService> service = std::make_shared<ManualTimerService>();
  return service;
}

}  // namespace

double sanitizedTimerInterval(double interval) {
  constexpr double minimum = 0.0001;
  // NaN, infinities, zero, negatives and anything under 0.0001 all become 0.0001.
  if (!std::isfinite(interval) || interval < minimum) return minimum;
  return interval;
}

std::shared_ptr<RepeatingTimer> scheduledTimer(double interval, TimerCallback callback) {
  return timerService()->scheduleRepeating(interval, std::move(callback));
}

std::shared_ptr<TimerService> timerService() {
  std::lock_guard lock(serviceMutex());
  // The caller gets its own shared_ptr, so the service stays alive even if another one is
  // installed meanwhile.
  return installedService();
}

std::shared_ptr<TimerService> setTimerService(std::shared_ptr<TimerService> service) {
  if (!service) service = std::make_shared<ManualTimerService>();
  std::lock_guard lock(serviceMutex());
  std::swap(installedService(), service);
  return service;
}

class ManualTimerService::Timer : public RepeatingTimer {
 public:
  Timer(double interval, double start, TimerCallback callback)
      : interval_(interval), next_(start + interval), callback_(std::move(callback)) {}
  void invalidate() override {
    valid_ = false;
  }
  bool isValid() const override { return valid_; }
  double interval() const override { return interval_; }

  double interval_;
  double next_;
  TimerCallback callback_;
  bool valid_ = true;
};

std::shared_ptr<RepeatingTimer> ManualTimerService::scheduleRepeating(double interval, TimerCallback callback) {
  if (!callback) return nullptr;
  auto timer = std::make_shared<Timer>(sanitizedTimerInterval(interval), now_, std::move(callback));
  timers_.push_back(timer);
  return timer;
}

void ManualTimerService::advance(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return;
  const double end = now_ + seconds;
  for (;;) {
    // Timers invalidated since the last round, including by a callback just run, are dropped
    // before the next one is chosen.
    std::erase_if(timers_, [](const auto& t) { return !t->valid_; });
    auto due = std::min_element(timers_.begin(), timers_.end(),
                                [](const auto& a, const auto& b) { return a->next_ < b->next_; });
    // The comparison is >, so a timer due exactly at the end time still fires.
    if (due == timers_.end() || (*due)->next_ > end) break;
    auto timer = *due;  // keeps it alive while its callback runs
    now_ = timer->next_;
    // The due time moves on before the callback runs, so a timer due several times is chosen
    // again: interval 0.3 and advance(1.0) from 0 fire at 0.3, 0.6 and 0.9.
    timer->next_ += timer->interval_;
    timer->callback_(*timer);
  }
  // The clock ends at the end time even when no timer was due.
  now_ = end;
}

std::size_t ManualTimerService::activeTimers() const {
  return static_cast<std::size_t>(std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->valid_; }));
}

ScopedTimerService::ScopedTimerService(std::shared_ptr<TimerService> service)
    : previous_(setTimerService(std::move(service))) {}

ScopedTimerService::~ScopedTimerService() { setTimerService(std::move(previous_)); }

}  // namespace platform
