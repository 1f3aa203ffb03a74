#pragma once
// The process-wide random source. Every random choice of the program goes through
// randomInt(lo, hi) over a closed range. The generator is seeded once at start and the seed is
// not kept. Tests install a seeded or scripted source for the lifetime of a scope.
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

/// A uniformly distributed integer in [lo, hi] (both included). With lo > hi the two are swapped.
int64_t randomInt(int64_t lo, int64_t hi);

/// A random source that can stand in for the process-wide one.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  /// A value in [lo, hi], lo <= hi.
  virtual int64_t next(int64_t lo, int64_t hi) = 0;
};

/// Installs a source for the lifetime of the scope (tests). Not for use from several threads.
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(std::unique_ptr<RandomSource> source);
  ~ScopedRandomSource();
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

  /// A reproducible source seeded with `seed`.
  static std::unique_ptr<RandomSource> seeded(uint64_t seed);
  /// A source that answers with `values` in order, each clamped into the asked range; when the
  /// script runs out it answers like seeded(0). `draws()` tells how many values were asked for.
  static std::unique_ptr<RandomSource> scripted(std::vector<int64_t> values);

  RandomSource& source() { return *source_; }

 private:
  std::unique_ptr<RandomSource> source_;
  RandomSource* previous_;
};

/// A source answering with a script of values (see ScopedRandomSource::scripted).
class ScriptedRandomSource : public RandomSource {
 public:
  explicit ScriptedRandomSource(std::vector<int64_t> values);
  int64_t next(int64_t lo, int64_t hi) override;
  /// How many draws were made so far.
  std::size_t draws() const { return draws_; }
  /// The ranges asked for, in order (lo, hi).
  const std::vector<std::pair<int64_t, int64_t>>& ranges() const { return ranges_; }

 private:
  std::vector<int64_t> values_;
  std::size_t draws_ = 0;
  std::vector<std::pair<int64_t, int64_t>> ranges_;
  std::unique_ptr<RandomSource> fallback_;
};

}  // namespace platform
