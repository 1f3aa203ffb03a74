/*
 * Each randomize() drops the old steps and their capacity, then appends a drawn count of default
 * steps indexed from 0; construction does one draw.
 */
#include "MIDISequences/generation/RandomStepGenerator.hpp"

#include "platform/core/Random.hpp"

RandomStepGenerator::RandomStepGenerator() { randomize(); }

void RandomStepGenerator::randomize() {
  steps.clear();
  steps.shrink_to_fit();
  const int64_t count = platform::randomInt(1, 16);
  steps.reserve(static_cast<std::size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    auto step = std::make_shared<RandomStepEvent>();
    step->index = i;
    steps.push_back(std::move(step));
  }
}
