#include "MIDISequences/generation/PolyMetricStepGenerator.hpp"

#include "platform/core/Random.hpp"

PolyMetricStepGenerator::PolyMetricStepGenerator() { randomize(); }

void PolyMetricStepGenerator::randomize() {
  steps.clear();
  steps.shrink_to_fit();
  currentStep = 0;
  const int64_t count = platform::randomInt(1, MAX_STEPS);
  steps.reserve(static_cast<std::size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    auto step = std::make_shared<PolyMeterStepEvent>();
    step->index = i;
    step->type = makeStep(platform::randomInt(0, 5));
    step->velocity = step->type == "#" ? 0 : platform::randomInt(20, 120);
    step->octave = platform::randomInt(-1, 1);
    steps.push_back(std::move(step));
  }
}

std::string PolyMetricStepGenerator::makeStep(int64_t kind) {
  switch (kind) {
    case 0:
      return "-";
    case 1:
      return "0";
    case 2:
      return "#";
    default:
      return std::to_string(platform::randomInt(-12, 12));
  }
}

std::shared_ptr<PolyMeterStepEvent> PolyMetricStepGenerator::nextStep() {
  if (steps.empty()) return std::make_shared<PolyMeterStepEvent>();
  // A cursor written from outside may be negative or past a shortened row.
  if (currentStep < 0 || currentStep >= static_cast<int64_t>(steps.size())) currentStep = 0;
  auto step = steps[static_cast<std::size_t>(currentStep)];
  ++currentStep;
  // A consumer may have stored an empty slot; hand out a default step in its place.
  return step ? step : std::make_shared<PolyMeterStepEvent>();
}

void PolyMetricStepGenerator::reset() { currentStep = 0; }
