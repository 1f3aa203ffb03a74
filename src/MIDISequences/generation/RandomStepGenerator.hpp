#pragma once
// A row of 1 to 16 numbered, silent steps that carry no note, pitch or time.
#include <cstdint>
#include <memory>
#include <vector>

/// One step of the random row.
class RandomStepEvent {
 public:
  /// 0-based place in the row; -1 for a step that belongs to no row.
  int64_t index = -1;
  /// Velocity; every generated step is silent (0).
  int64_t velocity = 0;
};

/// The random step generator. Construction draws a first row.
class RandomStepGenerator {
 public:
  /// The row in order of index. Consumers may read and write it.
  std::vector<std::shared_ptr<RandomStepEvent>> steps;

  RandomStepGenerator();

  /// Replaces the row by 1...16 new steps numbered from 0.
  void randomize();
};
