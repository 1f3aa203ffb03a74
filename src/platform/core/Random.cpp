/*
 * randomInt draws from one process-wide mt19937_64 seeded from random_device, or from an override
 * source; a single mutex guards both. Each ScopedRandomSource saves the previous override and
 * restores it in its destructor, so nested scopes restore correctly only when they end in reverse
 * order. ScriptedRandomSource records every requested range and answers with its script first,
 * then with an engine seeded with 0.
 */
#include "platform/core/Random.hpp"

#include <algorithm>
#include <mutex>
#include <random>

namespace platform {
namespace {

int64_t uniform(std::mt19937_64& engine, int64_t lo, int64_t hi) {
  std::uniform_int_distribution<int64_t> dist(lo, hi);
  return dist(engine);
}

class EngineSource : public RandomSource {
 public:
  explicit EngineSource(uint64_t seed) : engine_(seed) {}
  int64_t next(int64_t lo, int64_t hi) override { return uniform(engine_, lo, hi); }

 private:
  std::mt19937_64 engine_;
};

struct GlobalRandom {
  std::mutex mutex;
  std::mt19937_64 engine;
  RandomSource* override = nullptr;
  GlobalRandom() {
    std::random_device device;
    std::seed_seq seq{device(), device(), device(), device()};
    engine.seed(seq);
  }
};

GlobalRandom& global() {
  static GlobalRandom g;
  return g;
}

}  // namespace

int64_t randomInt(int64_t lo, int64_t hi) {
  // The swap keeps the distribution's precondition lo <= hi: randomInt(6, 1) draws from [1, 6].
  if (lo > hi) std::swap(lo, hi);
  auto& g = global();
  std::lock_guard lock(g.mutex);
  // The result is clamped, so a source that ignores the range cannot return a value outside it.
  if (g.override) return std::clamp(g.override->next(lo, hi), lo, hi);
  return uniform(g.engine, lo, hi);
}

ScopedRandomSource::ScopedRandomSource(std::unique_ptr<RandomSource> source)
    : source_(std::move(source)) {
  auto& g = global();
  std::lock_guard lock(g.mutex);
  previous_ = g.override;
  g.override = source_.get();
}

ScopedRandomSource::~ScopedRandomSource() {
  auto& g = global();
  std::lock_guard lock(g.mutex);
  g.override = previous_;
}

std::unique_ptr<RandomSource> ScopedRandomSource::seeded(uint64_t seed) {
  return std::make_unique<EngineSource>(seed);
}

std::unique_ptr<RandomSource> ScopedRandomSource::scripted(std::vector<int64_t> values) {
  return std::make_unique<ScriptedRandomSource>(std::move(values));
}

ScriptedRandomSource::ScriptedRandomSource(std::vector<int64_t> values)
    : values_(std::move(values)), fallback_(std::make_unique<EngineSource>(0)) {}

int64_t ScriptedRandomSource::next(int64_t lo, int64_t hi) {
  ranges_.emplace_back(lo, hi);
  const std::size_t index = draws_++;
  // With values {10}, next(1, 6) returns 6; the second draw goes to the fallback.
  if (index < values_.size()) return std::clamp(values_[index], lo, hi);
  return fallback_->next(lo, hi);
}

}  // namespace platform
