// Step access of the generated tracks: the poly-meter pattern (channel 14) and
// the poly-rhythm rows (channel 10).
#include "MIDISequences/generation/MIDIClipGenerator.hpp"

namespace {

// The only channels the step calls answer to; any other channel returns nothing.
constexpr int64_t kPolyRhythmChannel = 10;
constexpr int64_t kPolyMeterChannel = 14;
// The poly-meter is always rendered over 64 quarter-beat steps (16 beats), as makeArrangement
// generates it.
constexpr int kPolyMeterGridSteps = 64;

/// Appends new default steps or removes steps from the end until `steps` holds
/// `count`.
template <typename Step>
void resizeSteps(std::vector<std::shared_ptr<Step>>& steps, int64_t count) {
  // Callers reject counts below 1 first, so the cast never sees a negative value.
  const auto size = static_cast<std::size_t>(count);
  while (steps.size() < size) steps.push_back(std::make_shared<Step>());
  // The loop grows the list with default steps, so resize only ever trims the end: 5 steps asked
  // for 3 keep the first three.
  steps.resize(size);
}

/// Whether `index` names an element of `steps`.
template <typename Step>
bool isStepIndex(const std::vector<std::shared_ptr<Step>>& steps, int64_t index) {
  // The sign test comes first so that the unsigned cast cannot turn a negative index into a huge
  // one.
  return index >= 0 && static_cast<uint64_t>(index) < steps.size();
}

// Rows run from 0 to NUM_INSTANCES - 1.
bool isRow(int64_t instance) { return instance >= 0 && instance < PolyRhythmicStepGenerator::NUM_INSTANCES; }

}  // namespace

std::vector<std::shared_ptr<PolyMeterStepEvent>> MIDIClipGenerator::getPolyMeterSteps(int64_t channel) const {
  if (channel != kPolyMeterChannel || !phraseMixer) return {};
  return phraseMixer->polyMeter0->polyMetricStepGenerator->steps;
}

void MIDIClipGenerator::adjustPolyMeterSteps(int64_t channel, int64_t number) {
  // Counts outside 1...MAX_STEPS are rejected before anything is resized.
  if (number < 1 || number > PolyMetricStepGenerator::MAX_STEPS || channel != kPolyMeterChannel || !phraseMixer) return;
  MIDIPhrase& track = *phraseMixer->polyMeter0;
  resizeSteps(track.polyMetricStepGenerator->steps, number);
  // The pattern is rendered from the new step list and then fitted to the chords, as in
  // makeArrangement.
  track.updateEvents_PolyMeter(kPolyMeterGridSteps);
  track.transposeTrackNotes(*phraseMixer->chordTrack);
}

std::shared_ptr<PolyMeterStepEvent> MIDIClipGenerator::getPolyMeterStep(int64_t channel, int64_t number) const {
  if (channel != kPolyMeterChannel || !phraseMixer) return nullptr;
  const auto& steps = phraseMixer->polyMeter0->polyMetricStepGenerator->steps;
  if (!isStepIndex(steps, number)) return nullptr;
  return steps[static_cast<std::size_t>(number)];
}

void MIDIClipGenerator::setPolyMeterStep(const std::shared_ptr<PolyMeterStepEvent>& step, int64_t channel,
                                         int64_t number) {
  if (channel != kPolyMeterChannel || !phraseMixer || !step) return;
  MIDIPhrase& track = *phraseMixer->polyMeter0;
  auto& steps = track.polyMetricStepGenerator->steps;
  if (!isStepIndex(steps, number)) return;
  // The given object itself is stored, not a copy, so later edits to it appear at the next render.
  steps[static_cast<std::size_t>(number)] = step;
  track.updateEvents_PolyMeter(kPolyMeterGridSteps);
  track.transposeTrackNotes(*phraseMixer->chordTrack);
}

std::vector<std::shared_ptr<PolyRhythmStepEvent>> MIDIClipGenerator::getPolyRhythmSteps(int64_t channel,
                                                                                        int64_t instance) const {
  if (channel != kPolyRhythmChannel || !phraseMixer) return {};
  // The instance is passed on to getSteps as given.
  return phraseMixer->polyRhythm0->polyRhythmicStepGenerator->getSteps(instance);
}

void MIDIClipGenerator::adjustPolyRhythmSteps(int64_t channel, int64_t instance, int64_t number) {
  if (number < 1 || number > PolyRhythmicStepGenerator::MAX_STEPS || channel != kPolyRhythmChannel ||
      !isRow(instance) || !phraseMixer) {
    return;
  }
  MIDIPhrase& track = *phraseMixer->polyRhythm0;
  // Only the chosen row is resized; the other rows keep their steps.
  resizeSteps(track.polyRhythmicStepGenerator->instances[static_cast<std::size_t>(instance)]->steps, number);
  track.updateEvents_PolyRhythm();
  // The poly-rhythm is not fitted to chords, so the mixer's sequence is rebuilt right away
  // instead.
  phraseMixer->getSequence();
}

std::shared_ptr<PolyRhythmStepEvent> MIDIClipGenerator::getPolyRhythmStep(int64_t channel, int64_t instance,
                                                                          int64_t number) const {
  if (channel != kPolyRhythmChannel || !isRow(instance) || !phraseMixer) return nullptr;
  const auto& steps =
      phraseMixer->polyRhythm0->polyRhythmicStepGenerator->instances[static_cast<std::size_t>(instance)]->steps;
  if (!isStepIndex(steps, number)) return nullptr;
  return steps[static_cast<std::size_t>(number)];
}

void MIDIClipGenerator::setPolyRhythmStep(const std::shared_ptr<PolyRhythmStepEvent>& step, int64_t channel,
                                          int64_t instance, int64_t number) {
  if (channel != kPolyRhythmChannel || !isRow(instance) || !phraseMixer || !step) return;
  MIDIPhrase& track = *phraseMixer->polyRhythm0;
  auto& steps = track.polyRhythmicStepGenerator->instances[static_cast<std::size_t>(instance)]->steps;
  if (!isStepIndex(steps, number)) return;
  steps[static_cast<std::size_t>(number)] = step;
  track.updateEvents_PolyRhythm();
  phraseMixer->getSequence();
}

std::vector<std::shared_ptr<RandomStepEvent>> MIDIClipGenerator::getRandomSteps(int64_t /*channel*/) { return {}; }
