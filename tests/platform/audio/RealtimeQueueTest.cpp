/*
 * Tests the bounded queue that passes items from producer threads to one consumer. In the first
 * test, four threads each push 20000 items through a 256-slot queue while the main thread pops
 * them. In the second, a tiny queue shows how capacity is rounded and how a full queue refuses
 * items. Neither push nor pop blocks: each returns false when it cannot proceed, so callers spin
 * with yield.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/audio/RealtimeQueue.hpp"

namespace {

struct Item {
  int producer;
  int sequence;
};

TEST(RealtimeQueue, ManyProducersOneConsumerLoseNothingAndKeepEachOrder) {
  platform::RealtimeQueue<Item> queue(256);
  constexpr int kProducers = 4;
  constexpr int kItems = 20000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kItems; ++i) {
        while (!queue.push({p, i})) std::this_thread::yield();  // full: the consumer catches up
      }
    });
  }
  // Holds the next sequence number expected from each producer, indexed by producer id.
  std::vector<int> next(kProducers, 0);
  int received = 0;
  while (received < kProducers * kItems) {
    Item item{};
    if (!queue.pop(item)) {
      std::this_thread::yield();
      continue;
    }
    // Order is checked per producer only, since items from different threads interleave freely in
    // the queue.
    ASSERT_EQ(item.sequence, next[static_cast<std::size_t>(item.producer)]) << item.producer;
    ++next[static_cast<std::size_t>(item.producer)];
    ++received;
  }
  for (auto& t : producers) t.join();
  Item extra{};
  // Once every item has been received and the producers have joined, the queue must be empty.
  EXPECT_FALSE(queue.pop(extra));
}

TEST(RealtimeQueue, RefusesItemsWhenFull) {
  platform::RealtimeQueue<int> queue(3);  // rounded up to 4
  EXPECT_EQ(queue.capacity(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.push(i));
  EXPECT_FALSE(queue.push(99));
  int value = -1;
  EXPECT_TRUE(queue.pop(value));
  EXPECT_EQ(value, 0);
  // The pop freed one slot, so the next push fits again.
  EXPECT_TRUE(queue.push(4));
}

}  // namespace
