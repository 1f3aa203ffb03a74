/*
 * Tests the process-wide main queue. Posted items run only when the queue is drained, in post
 * order, and items posted while draining run in the same drain after those already waiting. Posts
 * from several threads keep each thread's own order, and a wake handler runs once per post while
 * one is set.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/MainQueue.hpp"

using platform::MainQueue;

TEST(MainQueue, RunsItemsInPostOrderIncludingNestedPosts) {
  std::vector<int> order;
  MainQueue::async([&] {
    order.push_back(1);
    MainQueue::async([&] { order.push_back(4); });
  });
  MainQueue::async([&] { order.push_back(2); });
  MainQueue::async([&] { order.push_back(3); });
  EXPECT_TRUE(order.empty());
  // drain returns how many items it ran, here 4 including the nested post.
  EXPECT_EQ(MainQueue::drain(), 4u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(MainQueue::pending(), 0u);
}

TEST(MainQueue, KeepsEachThreadsOrderAndLosesNothing) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < kPerThread; ++i) MainQueue::async([t, i, &seen] { seen[t].push_back(i); });
    });
  }
  for (auto& th : threads) th.join();
  MainQueue::drain();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
    // Only each thread's own order is checked, since threads interleave in the queue.
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(MainQueue, WakeHandlerIsCalledOnEveryPost) {
  int wakes = 0;
  MainQueue::setWakeHandler([&] { ++wakes; });
  MainQueue::async([] {});
  MainQueue::async([] {});
  // An empty handler turns waking off, so the third post is not counted.
  MainQueue::setWakeHandler({});
  MainQueue::async([] {});
  EXPECT_EQ(wakes, 2);
  // Drained so the next test starts with an empty queue.
  MainQueue::drain();
}
