#pragma once
// A short random row of step tokens handed out one at a time through a wrapping cursor. A
// consumer that asks for more steps than the row holds repeats the row with a period of its
// own, which is what makes the pattern poly-metric.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// One step of a poly-metric row; shared by the generator's row and its consumers.
class PolyMeterStepEvent {
 public:
  /// 0-based place in the row; -1 for a step that belongs to no row.
  int64_t index = -1;
  /// The token: "-" hold, "#" end the note, "0" or the decimal text of -12...12 start a note
  /// that many semitones from the consumer's base note.
  std::string type = "-";
  /// Velocity of the note the step starts: 20...120, or 0 for "#".
  int64_t velocity = 0;
  /// -1, 0 or 1.
  int64_t octave = 0;
};

/// The poly-metric step generator. Construction draws a first row.
class PolyMetricStepGenerator {
 public:
  /// Upper bound of the random step count.
  static constexpr int64_t MAX_STEPS = 16;

  /// The row in playing order. Consumers may replace, append and remove steps.
  std::vector<std::shared_ptr<PolyMeterStepEvent>> steps;
  /// The place that nextStep() hands out next; at or past the end (or negative) it starts
  /// again at 0.
  int64_t currentStep = 0;

  PolyMetricStepGenerator();

  /// Replaces the row by 1...MAX_STEPS new random steps and puts the cursor on the first.
  void randomize();
  /// The step under the cursor (the stored object), then advances the cursor. With an empty row
  /// a new default step, and the cursor stays.
  std::shared_ptr<PolyMeterStepEvent> nextStep();
  /// Puts the cursor on the first step; the row stays.
  void reset();

 private:
  /// The token for a drawn kind: 0 "-", 1 "0", 2 "#", anything else a drawn offset -12...12.
  static std::string makeStep(int64_t kind);
};
