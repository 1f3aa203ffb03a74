#pragma once
// The notification centre: named notifications posted by one part of the program and received
// by observers elsewhere. An observer names the notification and, optionally, the one sender it
// listens to; its handler runs synchronously on the posting thread, in registration order.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

/// A posted notification. `object` identifies the sender (compared by address only, never
/// dereferenced by the centre).
struct Notification {
  std::string name;
  const void* object = nullptr;
};

/// Identifies one registration; hand it to `removeObserver`. An empty token removes nothing.
struct ObserverToken {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const ObserverToken&) const = default;
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  /// The process-wide centre.
  static NotificationCenter& defaultCenter();

  /// Registers `handler` for notifications called `name`. With a sender, only notifications
  /// posted by that sender reach it; with nullptr, notifications of every sender do.
  /// An empty name or handler registers nothing and returns an empty token.
  ObserverToken addObserver(const std::string& name, const void* sender, Handler handler);

  /// Removes one registration. Safe inside a handler: a removed observer is not called again,
  /// also not by a post that is already running.
  void removeObserver(ObserverToken token);

  /// Posts a notification: every matching observer's handler runs now, on this thread.
  void post(const std::string& name, const void* sender = nullptr);

  /// Number of registrations (tests).
  std::size_t observerCount() const;

 private:
  struct Entry {
    std::uint64_t id;
    std::string name;
    const void* sender;
    Handler handler;
    bool removed = false;
  };
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::uint64_t nextId_ = 1;
};

// Names of the application life-cycle notifications; the sender is the application object.
inline const std::string ApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline const std::string ApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline const std::string ApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline const std::string ApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline const std::string ApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

}  // namespace platform
