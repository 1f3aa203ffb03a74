/*
 * Connects the platform's main queue and repeating timers to the Qt event loop. A wake from the
 * main queue calls scheduleDrain, which queues one drain call onto the application object; the
 * shared drainScheduled flag stops further wakes from queuing more until that drain starts.
 * QtTimerService makes a QtRepeatingTimer and starts it at once; the timer's timeout connection
 * holds a shared pointer to it, so it lives until invalidate drops that connection.
 */
#include "platform/ui/EventLoop.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cmath>

#include "platform/core/MainQueue.hpp"

namespace platform {
namespace {

// True while a queued drain waits to run; it is cleared when the drain starts, not when it ends.
std::atomic<bool> drainScheduled{false};

void scheduleDrain() {
  // exchange lets only the first wake since the last drain queue a call; later wakes return at
  // once.
  if (drainScheduled.exchange(true)) return;
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application nothing could run the drain, so the flag is cleared again to let a
  // later wake try.
  if (!app) {
    drainScheduled = false;
    return;
  }
  QMetaObject::invokeMethod(
      app,
      [] {
        // Clearing before draining means a job posted during the drain queues another pass instead
        // of being lost.
        drainScheduled = false;
        MainQueue::drain();
      },
      Qt::QueuedConnection);
}

class QtRepeatingTimer : public RepeatingTimer, public std::enable_shared_from_this<QtRepeatingTimer> {
 public:
  QtRepeatingTimer(double interval, TimerCallback callback) : interval_(interval), callback_(std::move(callback)) {}

  void start() {
    timer_ = new QTimer;
    timer_->setTimerType(Qt::PreciseTimer);
    // Seconds become whole milliseconds, at least 1: 0.25 gives 250 ms, 0.0004 rounds to 0 and
    // becomes 1.
    timer_->setInterval(std::max(1, static_cast<int>(std::lround(interval_ * 1000.0))));
    // The connection keeps this object alive until the timer is invalidated.
    QObject::connect(timer_, &QTimer::timeout, timer_, [self = shared_from_this()] { self->fire(); });
    QThread* gui = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
    // A QTimer must be started on its own thread; one made off the GUI thread is moved there and
    // started by a queued call, so it fires on the GUI thread.
    if (gui && QThread::currentThread() != gui) {
      timer_->moveToThread(gui);
      QMetaObject::invokeMethod(timer_, [t = timer_] { t->start(); }, Qt::QueuedConnection);
    } else {
      timer_->start();
    }
  }

  void invalidate() override {
    // exchange makes the teardown run once even when invalidate is called again or from two
    // threads.
    if (!valid_.exchange(false)) return;
    auto keep = shared_from_this();  // dropping the connection may release the last owner
    if (timer_) {
      QObject::disconnect(timer_, &QTimer::timeout, nullptr, nullptr);
      timer_->deleteLater();  // stops it on its own thread
      timer_ = nullptr;
    }
  }
  bool isValid() const override { return valid_; }
  double interval() const override { return interval_; }

 private:
  void fire() {
    // A timeout already queued before invalidate still arrives; this drops it.
    if (!valid_) return;
    auto keep = shared_from_this();  // the callback may invalidate us
    callback_(*this);
  }

  double interval_;
  TimerCallback callback_;
  QTimer* timer_ = nullptr;
  std::atomic<bool> valid_{true};
};

}  // namespace

void installMainQueuePump() {
  MainQueue::setWakeHandler(scheduleDrain);
  // Jobs posted before the handler existed woke nothing; the flag is reset so that a stale true
  // cannot block this drain.
  if (MainQueue::pending() > 0) {
    drainScheduled = false;
    scheduleDrain();
  }
}

void removeMainQueuePump() { MainQueue::setWakeHandler({}); }

std::shared_ptr<RepeatingTimer> QtTimerService::scheduleRepeating(double interval, TimerCallback callback) {
  // An empty callback gives no timer.
  if (!callback) return nullptr;
  auto timer = std::make_shared<QtRepeatingTimer>(sanitizedTimerInterval(interval), std::move(callback));
  timer->start();
  return timer;
}

}  // namespace platform
