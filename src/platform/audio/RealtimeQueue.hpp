#pragma once
// Lock-free hand-over between the main thread and the render thread.
//
// RealtimeQueue: a bounded multi-producer, multi-consumer queue of trivially copyable items
// (sequence-numbered slots); push and pop never block and never allocate.
//
// RealtimeHandoff: one object published by the main thread and adopted by the render thread
// at the start of a cycle. The object it replaces is handed back and deleted on the main
// thread, so the render thread never frees memory.
#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace platform {

template <typename T>
class RealtimeQueue {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  /// `capacity` is rounded up to a power of two.
  explicit RealtimeQueue(std::size_t capacity) {
    std::size_t size = 2;
    while (size < capacity) size <<= 1;
    mask_ = size - 1;
    slots_ = std::vector<Slot>(size);
    for (std::size_t i = 0; i < size; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
  }
  RealtimeQueue(const RealtimeQueue&) = delete;
  RealtimeQueue& operator=(const RealtimeQueue&) = delete;

  /// False when the queue is full.
  bool push(const T& item) {
    std::size_t pos = enqueue_.load(std::memory_order_relaxed);
    for (;;) {
      Slot& slot = slots_[pos & mask_];
      const std::size_t seq = slot.sequence.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
      if (diff == 0) {
        if (enqueue_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          slot.item = item;
          slot.sequence.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;
      } else {
        pos = enqueue_.load(std::memory_order_relaxed);
      }
    }
  }

  /// False when the queue is empty.
  bool pop(T& out) {
    std::size_t pos = dequeue_.load(std::memory_order_relaxed);
    for (;;) {
      Slot& slot = slots_[pos & mask_];
      const std::size_t seq = slot.sequence.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
      if (diff == 0) {
        if (dequeue_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          out = slot.item;
          slot.sequence.store(pos + mask_ + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;
      } else {
        pos = dequeue_.load(std::memory_order_relaxed);
      }
    }
  }

  std::size_t capacity() const { return mask_ + 1; }

 private:
  struct Slot {
    std::atomic<std::size_t> sequence{0};
    T item{};
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  alignas(64) std::atomic<std::size_t> enqueue_{0};
  alignas(64) std::atomic<std::size_t> dequeue_{0};
};

template <typename T>
class RealtimeHandoff {
 public:
  RealtimeHandoff() = default;
  RealtimeHandoff(const RealtimeHandoff&) = delete;
  RealtimeHandoff& operator=(const RealtimeHandoff&) = delete;
  /// Only when no thread renders any more.
  ~RealtimeHandoff() {
    delete pending_.exchange(nullptr);
    delete retired_.exchange(nullptr);
    delete active_;
  }

  /// Main thread: makes `next` the object the render thread adopts at its next cycle. An
  /// earlier object that was never adopted is deleted here.
  void publish(std::unique_ptr<T> next) {
    collect();
    newest_ = next.get();
    delete pending_.exchange(next.release(), std::memory_order_acq_rel);
  }

  /// Main thread: deletes the object the render thread has let go of.
  void collect() { delete retired_.exchange(nullptr, std::memory_order_acq_rel); }

  /// Main thread: whether the render thread has taken the object published last and nothing
  /// it let go of is left to delete.
  bool onlyNewestKept() const {
    return pending_.load(std::memory_order_acquire) == nullptr && retired_.load(std::memory_order_acquire) == nullptr;
  }

  /// Main thread: the object published last (alive until the next publish). Null before.
  T* newest() const { return newest_; }

  /// Render thread: the object to use for this cycle.
  T* acquire() {
    if (retired_.load(std::memory_order_acquire) == nullptr) {
      if (T* next = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
        retired_.store(active_, std::memory_order_release);
        active_ = next;
      }
    }
    return active_;
  }

  /// Main thread, with no render thread running: adopts the newest object at once and deletes
  /// the others.
  void settle() {
    collect();
    if (T* next = pending_.exchange(nullptr)) {
      delete active_;
      active_ = next;
    }
  }

 private:
  std::atomic<T*> pending_{nullptr};
  std::atomic<T*> retired_{nullptr};
  T* active_ = nullptr;  // render thread
  T* newest_ = nullptr;  // main thread
};

}  // namespace platform
