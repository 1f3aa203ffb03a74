#pragma once
// The main queue: a first-in first-out queue of work items that runs on the main thread.
// Any thread may post; the items run when the owner of the main thread drains the queue.
// In the application the UI layer installs a wake handler that schedules a drain on the Qt
// event loop; tests without Qt drain by hand.
#include <cstddef>
#include <functional>

namespace platform {

class MainQueue {
 public:
  /// Posts `work` to run later on the main thread. Safe from any thread; never blocks for long.
  static void async(std::function<void()> work);

  /// Runs queued items in order, including items that they post themselves, until the queue
  /// is empty. Returns how many items ran. Call it on the main thread only.
  static std::size_t drain();

  /// Number of items waiting.
  static std::size_t pending();

  /// Called (on the posting thread) after every post, so an event loop can schedule a drain.
  /// An empty function removes the handler.
  static void setWakeHandler(std::function<void()> handler);

  /// Drops every waiting item without running it (tests that start from a clean state).
  static void discardPending();
};

}  // namespace platform
