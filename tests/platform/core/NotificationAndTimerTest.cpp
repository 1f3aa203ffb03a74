/*
 * Tests notification delivery and repeating timers. Observers are matched by name and, when a
 * sender is given, by sender. Removal is idempotent and takes effect even in the middle of a post,
 * while observers added during a post wait for the next one. A manual timer service fires timers
 * in due-time order only when advanced, bad intervals are clamped, and the default service never
 * fires a timer on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/NotificationCenter.hpp"
#include "platform/core/Timer.hpp"

namespace {

using platform::NotificationCenter;

TEST(NotificationCenter, SenderFilterAndRemoval) {
  NotificationCenter center;
  int senderA = 0, senderB = 0;
  std::vector<std::string> heard;
  // A null sender filter matches posts from any sender and posts with none.
  auto any = center.addObserver("n", nullptr, [&](const platform::Notification& n) {
    heard.push_back(n.object == &senderA ? "any:A" : n.object == &senderB ? "any:B" : "any:none");
  });
  auto onlyA = center.addObserver("n", &senderA, [&](const platform::Notification&) { heard.push_back("onlyA"); });
  center.addObserver("other", nullptr, [&](const platform::Notification&) { heard.push_back("other"); });

  center.post("n", &senderA);
  center.post("n", &senderB);
  center.post("n");
  // Within one post, observers run in the order they were added; onlyA hears only posts from
  // senderA.
  EXPECT_EQ(heard, (std::vector<std::string>{"any:A", "onlyA", "any:B", "any:none"}));

  heard.clear();
  center.removeObserver(onlyA);
  center.removeObserver(onlyA);  // twice is harmless
  center.post("n", &senderA);
  EXPECT_EQ(heard, (std::vector<std::string>{"any:A"}));
  center.removeObserver(any);
  // Only the observer of "other" remains.
  EXPECT_EQ(center.observerCount(), 1u);
  // An empty name is refused and gives a token that tests false.
  EXPECT_FALSE(center.addObserver("", nullptr, [](const platform::Notification&) {}));
}

TEST(NotificationCenter, ObserverRemovedDuringPostIsNotCalled) {
  NotificationCenter center;
  std::vector<int> calls;
  platform::ObserverToken second;
  center.addObserver("n", nullptr, [&](const platform::Notification&) {
    calls.push_back(1);
    // Removing second here, before its turn in this post, keeps it from being called.
    center.removeObserver(second);
    center.addObserver("n", nullptr, [&](const platform::Notification&) { calls.push_back(3); });
  });
  second = center.addObserver("n", nullptr, [&](const platform::Notification&) { calls.push_back(2); });
  center.post("n");
  EXPECT_EQ(calls, (std::vector<int>{1}));  // observers added during a post wait for the next one
  center.post("n");
  // In the second post the first observer runs again and the one added during the first post runs;
  // the one added just now waits.
  EXPECT_EQ(calls, (std::vector<int>{1, 1, 3}));
}

TEST(ManualTimerService, FiresInTimeOrderUntilInvalidated) {
  auto service = std::make_shared<platform::ManualTimerService>();
  platform::ScopedTimerService scope(service);
  std::vector<std::string> fired;
  auto fast = platform::scheduledTimer(0.03, [&](platform::RepeatingTimer&) { fired.push_back("fast"); });
  int slowCount = 0;
  auto slow = platform::scheduledTimer(0.05, [&](platform::RepeatingTimer& t) {
    fired.push_back("slow");
    // Invalidating from inside the callback stops any later firings.
    if (++slowCount == 2) t.invalidate();  // from inside its own callback
  });
  // Advancing 0.1 s fires every firing that falls due, in due-time order.
  service->advance(0.1);
  // fast at 0.03, 0.06, 0.09; slow at 0.05 and 0.10.
  EXPECT_EQ(fired, (std::vector<std::string>{"fast", "slow", "fast", "fast", "slow"}));
  EXPECT_FALSE(slow->isValid());
  // Only fast remains active.
  EXPECT_EQ(service->activeTimers(), 1u);

  fast->invalidate();
  fired.clear();
  service->advance(1.0);
  EXPECT_TRUE(fired.empty());
  // An empty callback is refused with null.
  EXPECT_EQ(platform::scheduledTimer(1.0, {}), nullptr);
}

TEST(ManualTimerService, BadIntervalsAreClamped) {
  // Negative and NaN intervals become 0.0001 s; a valid interval passes through unchanged.
  EXPECT_DOUBLE_EQ(platform::sanitizedTimerInterval(-1), 0.0001);
  EXPECT_DOUBLE_EQ(platform::sanitizedTimerInterval(std::nan("")), 0.0001);
  EXPECT_DOUBLE_EQ(platform::sanitizedTimerInterval(0.03), 0.03);
}

TEST(TimerService, DefaultServiceNeverFiresOnItsOwn) {
  bool fired = false;
  // No scoped service is installed, so the default one is used; the timer is valid but never
  // fires.
  auto timer = platform::scheduledTimer(0.001, [&](platform::RepeatingTimer&) { fired = true; });
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isValid());
  EXPECT_FALSE(fired);
  // Invalidated so the timer does not stay registered with the default service.
  timer->invalidate();
}

}  // namespace
