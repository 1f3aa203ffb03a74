#pragma once
// Eight independent rows of note steps over one 4-beat span. Each row divides the span into
// its own random number of equal steps, so the rows laid on top of each other run in
// different subdivisions: a poly-rhythm.
#include <cstdint>
#include <memory>
#include <vector>

/// One step of a row; shared by the row and its consumers.
class PolyRhythmStepEvent {
 public:
  /// 0-based place in the row's list; -1 for a step that belongs to no row.
  int64_t index = -1;
  /// 0: silent; a sounding step has 20...120.
  int64_t velocity = 0;
  /// Start in beats from the start of the row (0.0 up to, not including, 4.0).
  double position = 0.0;
  /// Length in beats.
  double duration = 0.0;
  /// Key; a sounding step has 36...60.
  uint8_t note = 60;
};

/// One row of steps.
class PolyRhythmStepEvents {
 public:
  std::vector<std::shared_ptr<PolyRhythmStepEvent>> steps;
};

/// The poly-rhythmic step generator. Construction makes the rows and draws all of them.
class PolyRhythmicStepGenerator {
 public:
  /// Number of rows.
  static constexpr int64_t NUM_INSTANCES = 8;
  /// Upper bound of a row's random subdivision.
  static constexpr int64_t MAX_STEPS = 16;

  /// The rows, made once at construction and refilled in place. Consumers change the steps
  /// inside a row, never this list.
  std::vector<std::shared_ptr<PolyRhythmStepEvents>> instances;

  PolyRhythmicStepGenerator();

  /// Redraws every row, 0 first.
  void randomize();
  /// Redraws one row; a row number outside 0...NUM_INSTANCES-1 changes nothing.
  void randomize(int64_t instance);
  /// A new list holding the step objects of one row; empty for a row number outside the rows.
  std::vector<std::shared_ptr<PolyRhythmStepEvent>> getSteps(int64_t instance) const;

 private:
  /// The row at `instance`, or null when there is none.
  PolyRhythmStepEvents* row(int64_t instance) const;
};
