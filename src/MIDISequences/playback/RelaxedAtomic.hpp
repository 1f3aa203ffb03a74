#pragma once
// A value that one thread writes and any thread may read at any time. Every load and store is
// relaxed: a reader sees a value that was stored (never a torn one), with no ordering against
// other fields. Meant for state that a window polls while the render thread moves it on.
#include <atomic>

template <class T>
class RelaxedAtomic {
 public:
  RelaxedAtomic(T value = T{}) noexcept : value_(value) {}
  RelaxedAtomic(const RelaxedAtomic&) = delete;
  RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;

  RelaxedAtomic& operator=(T value) noexcept {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }
  operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
  T load() const noexcept { return value_.load(std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<T>::is_always_lock_free, "a polled field must not take a lock");
  std::atomic<T> value_;
};
