#pragma once
// Repeating timers on the main thread. Code that needs a periodic callback asks the installed
// timer service for one; the application installs a service that runs on its event loop, and
// tests install a `ManualTimerService` whose virtual clock they advance by hand.
//
//   auto timer = platform::scheduledTimer(0.03, [](platform::RepeatingTimer& t) { ... });
//   ...
//   timer->invalidate();
#include <functional>
#include <memory>
#include <vector>

namespace platform {

/// One scheduled repeating timer. It fires every `interval()` seconds on the main thread until
/// `invalidate()` is called; the service keeps it alive while it is valid.
class RepeatingTimer {
 public:
  virtual ~RepeatingTimer() = default;
  /// Stops the timer for good; safe to call twice and from inside its own callback.
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
  virtual double interval() const = 0;
};

using TimerCallback = std::function<void(RepeatingTimer&)>;

/// Makes repeating timers.
class TimerService {
 public:
  virtual ~TimerService() = default;
  /// Schedules `callback` every `interval` seconds (a non-positive or non-finite interval is
  /// taken as 0.0001 s). Returns nullptr for an empty callback.
  virtual std::shared_ptr<RepeatingTimer> scheduleRepeating(double interval, TimerCallback callback) = 0;
};

/// Schedules a repeating timer with the installed service.
std::shared_ptr<RepeatingTimer> scheduledTimer(double interval, TimerCallback callback);

/// The installed service. Until one is installed it is a `ManualTimerService` that nobody
/// advances, so its timers never fire.
std::shared_ptr<TimerService> timerService();
/// Installs a service and returns the previous one; nullptr restores the idle default.
std::shared_ptr<TimerService> setTimerService(std::shared_ptr<TimerService> service);

/// A timer service driven by a virtual clock (tests and headless use).
class ManualTimerService : public TimerService {
 public:
  std::shared_ptr<RepeatingTimer> scheduleRepeating(double interval, TimerCallback callback) override;

  /// Moves the clock forward by `seconds`, firing every due timer in time order (a timer that
  /// is due several times fires several times). Call it on the main thread.
  void advance(double seconds);
  /// The virtual time in seconds since the service was made.
  double now() const { return now_; }
  /// Number of valid timers.
  std::size_t activeTimers() const;

 private:
  class Timer;
  std::vector<std::shared_ptr<Timer>> timers_;
  double now_ = 0;
};

/// Installs a service while it lives and restores the previous one afterwards.
class ScopedTimerService {
 public:
  explicit ScopedTimerService(std::shared_ptr<TimerService> service);
  ~ScopedTimerService();
  ScopedTimerService(const ScopedTimerService&) = delete;
  ScopedTimerService& operator=(const ScopedTimerService&) = delete;

 private:
  std::shared_ptr<TimerService> previous_;
};

/// Clamps an interval to something a timer can use.
double sanitizedTimerInterval(double interval);

}  // namespace platform
