/*
 * Keeps one process-wide first-in first-out list of work items and an optional wake callback under
 * a single mutex. async appends an item, then calls the wake handler; drain pops and runs items
 * one at a time until the list is empty.
 */
#include "platform/core/MainQueue.hpp"

#include <deque>
#include <mutex>

namespace platform {
namespace {

struct QueueState {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  std::function<void()> wake;
};

QueueState& state() {
  static QueueState s;
  return s;
}

}  // namespace

void MainQueue::async(std::function<void()> work) {
  if (!work) return;
  std::function<void()> wake;
  {
    std::lock_guard lock(state().mutex);
    state().items.push_back(std::move(work));
    wake = state().wake;
  }
  // The handler is copied under the lock but called outside it, so it may post again or replace
  // the handler without deadlocking.
  if (wake) wake();
}

std::size_t MainQueue::drain() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> item;
    {
      std::lock_guard lock(state().mutex);
      if (state().items.empty()) break;
      item = std::move(state().items.front());
      state().items.pop_front();
    }
    // The item runs without the lock, so it may post; what it posts joins this same drain and runs
    // before drain returns.
    item();
    ++ran;
  }
  return ran;
}

std::size_t MainQueue::pending() {
  std::lock_guard lock(state().mutex);
  return state().items.size();
}

void MainQueue::setWakeHandler(std::function<void()> handler) {
  std::lock_guard lock(state().mutex);
  state().wake = std::move(handler);
}

void MainQueue::discardPending() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state().mutex);
    // The dropped items are destroyed only when `dropped` goes out of scope, after the lock is
    // released, so their destructors may post again.
    dropped.swap(state().items);
  }
}

}  // namespace platform
