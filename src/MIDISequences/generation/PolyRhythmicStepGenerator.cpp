/*
 * Builds the eight rows once in the constructor and afterwards only refills them, so the row
 * objects in instances stay the same while their step lists change. Each draw picks a subdivision
 * count, spreads that many places evenly over 4 beats, and keeps a place only when its drawn note
 * is new to the row, so a row can end shorter than its count.
 */
#include "MIDISequences/generation/PolyRhythmicStepGenerator.hpp"

#include <bitset>

#include "platform/core/Random.hpp"

PolyRhythmicStepGenerator::PolyRhythmicStepGenerator() {
  instances.reserve(static_cast<std::size_t>(NUM_INSTANCES));
  for (int64_t i = 0; i < NUM_INSTANCES; ++i) {
    instances.push_back(std::make_shared<PolyRhythmStepEvents>());
  }
  // randomize() reaches each row through row(), so the list must be filled first.
  randomize();
}

void PolyRhythmicStepGenerator::randomize() {
  for (int64_t i = 0; i < NUM_INSTANCES; ++i) randomize(i);
}

PolyRhythmStepEvents* PolyRhythmicStepGenerator::row(int64_t instance) const {
  // The list is public: guard against a consumer that shortened it or stored an empty slot.
  if (instance < 0 || instance >= NUM_INSTANCES) return nullptr;
  if (instance >= static_cast<int64_t>(instances.size())) return nullptr;
  return instances[static_cast<std::size_t>(instance)].get();
}

void PolyRhythmicStepGenerator::randomize(int64_t instance) {
  PolyRhythmStepEvents* target = row(instance);
  if (target == nullptr) return;
  target->steps.clear();

  std::bitset<128> usedNotes;
  int64_t made = 0;
  const int64_t count = platform::randomInt(1, MAX_STEPS);
  target->steps.reserve(static_cast<std::size_t>(count));
  const double stepLength = 4.0 / static_cast<double>(count);
  for (int64_t place = 0; place < count; ++place) {
    const auto note = static_cast<uint8_t>(platform::randomInt(36, 60));
    // A repeated note leaves its place empty: made then trails place, so index counts kept steps
    // while position still follows place.
    if (usedNotes.test(note)) continue;
    // A silent step uses up its note too.
    usedNotes.set(note);

    auto step = std::make_shared<PolyRhythmStepEvent>();
    step->index = made;
    if (platform::randomInt(0, 3) == 0) {
      step->velocity = platform::randomInt(20, 120);
      step->note = note;
      // Each sounding note reaches 0.99 beats into the following places.
      step->duration = stepLength + 0.99;
      // With count 5, stepLength is 0.8, so place 3 starts at 2.4 and lasts 0.8 + 0.99 = 1.79
      // beats.
      step->position = static_cast<double>(place) * stepLength;
    }
    target->steps.push_back(std::move(step));
    ++made;
  }
}

std::vector<std::shared_ptr<PolyRhythmStepEvent>> PolyRhythmicStepGenerator::getSteps(
    int64_t instance) const {
  const PolyRhythmStepEvents* source = row(instance);
  if (source == nullptr) return {};
  return source->steps;
}
