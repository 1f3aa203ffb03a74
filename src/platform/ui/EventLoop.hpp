#pragma once
// Glue between the platform's main queue and timers and the Qt event loop. `ApplicationMain`
// installs both; tests that run a QApplication can install them too.
#include <memory>

#include "platform/core/Timer.hpp"

namespace platform {

/// Makes the main queue drain on the Qt event loop: every post schedules one drain on the GUI
/// thread (wakes are coalesced while a drain is pending). Needs a QCoreApplication.
void installMainQueuePump();
/// Removes the wake handler again (before the QApplication goes away).
void removeMainQueuePump();

/// Repeating timers on QTimer, firing on the GUI thread.
class QtTimerService : public TimerService {
 public:
  std::shared_ptr<RepeatingTimer> scheduleRepeating(double interval, TimerCallback callback) override;
};

}  // namespace platform
