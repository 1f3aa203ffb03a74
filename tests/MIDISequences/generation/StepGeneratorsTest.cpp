/*
 * Drives the three step generators with a random source that ScopedRandomSource installs for the
 * life of each scope. A scripted source hands out fixed values and records the range asked for by
 * every draw; a seeded one gives repeatable values for sweeps over many seeds. The poly-metric
 * generator draws a step count and then, for each step, a kind and the values that kind needs, and
 * hands the row out through a wrapping cursor. The poly-rhythmic generator keeps eight rows and
 * refills one row in place by its number. The random generator replaces its whole row with new
 * silent, numbered steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MIDISequences/generation/PolyMetricStepGenerator.hpp"
#include "MIDISequences/generation/PolyRhythmicStepGenerator.hpp"
#include "MIDISequences/generation/RandomStepGenerator.hpp"
#include "platform/core/Random.hpp"

using platform::ScopedRandomSource;
using platform::ScriptedRandomSource;
using Ranges = std::vector<std::pair<int64_t, int64_t>>;

namespace {

// The static_cast does no check, so this is only valid for a scope built with
// ScopedRandomSource::scripted(); the seeded sweeps never call it.
const ScriptedRandomSource& scriptOf(ScopedRandomSource& scope) {
  return static_cast<const ScriptedRandomSource&>(scope.source());
}

// True for "0" and the plain decimal text of -12...12: no plus sign, no leading zeros.
bool isOffsetToken(const std::string& token) {
  // std::to_string never writes a plus sign or leading zeros, so comparing with each of the 25
  // texts rejects "+3" and "03" as well as anything outside the range.
  for (int offset = -12; offset <= 12; ++offset) {
    if (token == std::to_string(offset)) return true;
  }
  return false;
}

}  // namespace

// ---- poly-metric ----

TEST(PolyMetricStepGenerator, ScriptedRowTakesItsDrawsInOrder) {
  PolyMetricStepGenerator generator;
  // Each step opens with a kind drawn in 0..5. Kind 0 makes "-" and kind 1 makes "0", both with a
  // velocity and an octave. Kind 2 makes "#" with only an octave. Kinds 3 and 5 draw an offset
  // first and use its text as the type.
  ScopedRandomSource scope(ScopedRandomSource::scripted({
      5,              // step count
      0, 50, -1,      // "-": kind, velocity, octave
      1, 20, 0,       // "0"
      2, 1,           // "#": kind, octave (no velocity)
      3, -12, 120, 0, // offset: kind, offset, velocity, octave
      5, 7, 30, 1,
  }));
  // A cursor left at 3 shows that randomize() puts it back to 0.
  generator.currentStep = 3;
  generator.randomize();

  // Seventeen draws in order: the count in 1..16, then for each step its kind in 0..5 and that
  // kind's draws. Those are velocity in 20..120 and octave in -1..1, plus -12..12 before the
  // velocity for offsets, so 1 + 3 + 3 + 2 + 4 + 4 = 17.
  const Ranges expected = {{1, 16}, {0, 5}, {20, 120}, {-1, 1}, {0, 5}, {20, 120}, {-1, 1},
                           {0, 5},  {-1, 1}, {0, 5},   {-12, 12}, {20, 120}, {-1, 1},
                           {0, 5},  {-12, 12}, {20, 120}, {-1, 1}};
  EXPECT_EQ(scriptOf(scope).ranges(), expected);

  struct Row { std::string type; int64_t velocity; int64_t octave; };
  // The "#" step never draws a velocity and keeps 0; the drawn offset -12 becomes the type text
  // "-12".
  const std::vector<Row> rows = {{"-", 50, -1}, {"0", 20, 0}, {"#", 0, 1}, {"-12", 120, 0}, {"7", 30, 1}};
  ASSERT_EQ(generator.steps.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(generator.steps[i]->index, static_cast<int64_t>(i));
    EXPECT_EQ(generator.steps[i]->type, rows[i].type);
    EXPECT_EQ(generator.steps[i]->velocity, rows[i].velocity);
    EXPECT_EQ(generator.steps[i]->octave, rows[i].octave);
  }
  EXPECT_EQ(generator.currentStep, 0);
}

TEST(PolyMetricStepGenerator, CursorWrapsAndResets) {
  PolyMetricStepGenerator generator;
  // Five hand-made steps numbered 0..4 replace the default row, and reset() puts the cursor at
  // place 0.
  generator.steps.clear();
  for (int i = 0; i < 5; ++i) {
    auto step = std::make_shared<PolyMeterStepEvent>();
    step->index = i;
    generator.steps.push_back(step);
  }
  generator.reset();

  // 64 calls: the row twelve times, then its first four steps; the stored objects themselves.
  for (int call = 0; call < 64; ++call) {
    // nextStep() returns the stored step at the cursor and then advances it, wrapping at the end,
    // so 64 calls leave the cursor at 64 % 5 = 4.
    ASSERT_EQ(generator.nextStep(), generator.steps[static_cast<std::size_t>(call % 5)]) << call;
  }
  EXPECT_EQ(generator.currentStep, 4);

  generator.reset();
  EXPECT_EQ(generator.nextStep()->index, 0);

  // A row shortened below the cursor starts again at place 0.
  generator.currentStep = 4;
  generator.steps.resize(2);
  EXPECT_EQ(generator.nextStep()->index, 0);

  // A negative cursor written from outside starts at place 0 too.
  generator.currentStep = -3;
  EXPECT_EQ(generator.nextStep()->index, 0);
  // The out-of-range cursor is taken as place 0 and then advanced, so it ends at 1.
  EXPECT_EQ(generator.currentStep, 1);
}

TEST(PolyMetricStepGenerator, EmptyRowHandsOutFreshDefaultSteps) {
  PolyMetricStepGenerator generator;
  generator.steps.clear();
  generator.currentStep = 2;
  // With no steps, each call builds a new default step that is neither added to the row nor
  // allowed to move the cursor from 2.
  auto first = generator.nextStep();
  auto second = generator.nextStep();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->index, -1);
  EXPECT_EQ(first->type, "-");
  EXPECT_EQ(first->velocity, 0);
  EXPECT_EQ(first->octave, 0);
  EXPECT_TRUE(generator.steps.empty());
  EXPECT_EQ(generator.currentStep, 2);
}

TEST(PolyMetricStepGenerator, RowsOverManySeedsKeepTheirInvariants) {
  std::set<std::string> tokens;
  std::set<std::size_t> counts;
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    ScopedRandomSource scope(ScopedRandomSource::seeded(seed));
    PolyMetricStepGenerator generator;
    // old is a reference to steps, so the default row's first step is copied out before
    // randomize() replaces the row; front() relies on the default row having a step.
    const auto& old = generator.steps;
    auto previousFirst = old.front();
    generator.currentStep = 7;
    generator.randomize();
    // Every seed must leave the cursor at 0 and a row of 1..16 steps numbered by place. "#" steps
    // must have velocity 0, all others velocity 20..120, and every octave must lie in -1..1.
    ASSERT_EQ(generator.currentStep, 0);
    ASSERT_GE(generator.steps.size(), 1u);
    ASSERT_LE(generator.steps.size(), 16u);
    ASSERT_NE(generator.steps.front(), previousFirst);  // new objects each time
    counts.insert(generator.steps.size());
    for (std::size_t i = 0; i < generator.steps.size(); ++i) {
      const auto& step = *generator.steps[i];
      ASSERT_EQ(step.index, static_cast<int64_t>(i));
      ASSERT_TRUE(step.type == "-" || step.type == "#" || isOffsetToken(step.type)) << step.type;
      if (step.type == "#") {
        ASSERT_EQ(step.velocity, 0);
      } else {
        ASSERT_GE(step.velocity, 20);
        ASSERT_LE(step.velocity, 120);
      }
      ASSERT_GE(step.octave, -1);
      ASSERT_LE(step.octave, 1);
      tokens.insert(step.type);
    }
  }
  // Over 400 seeds all sixteen row lengths and all 27 step types turn up.
  EXPECT_EQ(counts.size(), 16u);
  EXPECT_EQ(tokens.size(), 27u);  // "-", "#" and the 25 offsets
}

// ---- poly-rhythmic ----

TEST(PolyRhythmicStepGenerator, ScriptedRowSkipsRepeatedNotesButKeepsTheGrid) {
  PolyRhythmicStepGenerator generator;
  // Copies of the eight row pointers and of each row's step list let the checks tell which rows
  // randomize(3) touched.
  const auto rowsBefore = generator.instances;
  std::vector<std::vector<std::shared_ptr<PolyRhythmStepEvent>>> stepsBefore;
  for (const auto& row : generator.instances) stepsBefore.push_back(row->steps);

  // Subdivision 4 gives steps of 4 / 4 = 1.0 beat. Each place draws a note in 36..60. A note not
  // yet used in the row then draws 0..3: 0 makes a sounding step that draws a velocity, and 2
  // makes a silent step with no velocity draw. The repeated 40 at place 2 draws nothing more and
  // adds no step, yet place 3 still sits at 3.0 beats.
  ScopedRandomSource scope(ScopedRandomSource::scripted({
      4,          // subdivision: steps of 1.0 beat
      40, 0, 100, // place 0: note, sounds, velocity
      41, 2,      // place 1: note, silent
      40,         // place 2: note repeats, no step
      50, 0, 20,  // place 3
  }));
  generator.randomize(3);

  // Ten draws: the subdivision; note, sound and velocity for place 0; note and sound for place 1;
  // only the note for place 2; and all three for place 3.
  const Ranges expected = {{1, 16}, {36, 60}, {0, 3}, {20, 120}, {36, 60},
                           {0, 3},  {36, 60}, {36, 60}, {0, 3}, {20, 120}};
  EXPECT_EQ(scriptOf(scope).ranges(), expected);

  // Equal pointers mean the same row objects were refilled rather than replaced, and the other
  // seven rows keep their step lists.
  ASSERT_EQ(generator.instances, rowsBefore);  // rows refilled in place
  for (std::size_t r = 0; r < rowsBefore.size(); ++r) {
    if (r != 3) {
      EXPECT_EQ(generator.instances[r]->steps, stepsBefore[r]) << r;
    }
  }

  const auto& steps = generator.instances[3]->steps;
  ASSERT_EQ(steps.size(), 3u);
  struct Row { int64_t velocity; uint8_t note; double position; double duration; };
  // Sounding steps sit at place × 1.0 and last 1.0 + 0.99 = 1.99 beats. The silent step keeps note
  // 60, position 0 and duration 0 rather than the drawn 41. Indexes count steps, so place 3
  // becomes index 2.
  const std::vector<Row> rows = {{100, 40, 0.0, 1.99}, {0, 60, 0.0, 0.0}, {20, 50, 3.0, 1.99}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(steps[i]->index, static_cast<int64_t>(i));
    EXPECT_EQ(steps[i]->velocity, rows[i].velocity);
    EXPECT_EQ(steps[i]->note, rows[i].note);
    EXPECT_DOUBLE_EQ(steps[i]->position, rows[i].position);
    EXPECT_DOUBLE_EQ(steps[i]->duration, rows[i].duration);
  }
}

TEST(PolyRhythmicStepGenerator, SingleStepRowLastsLongerThanTheRow) {
  PolyRhythmicStepGenerator generator;
  // Subdivision 1 makes one step of 4 / 1 = 4.0 beats, so its duration of 4.0 + 0.99 = 4.99 runs
  // past the four-beat row.
  ScopedRandomSource scope(ScopedRandomSource::scripted({1, 36, 0, 64}));
  generator.randomize(0);
  const auto steps = generator.getSteps(0);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0]->note, 36);
  EXPECT_EQ(steps[0]->velocity, 64);
  EXPECT_DOUBLE_EQ(steps[0]->position, 0.0);
  EXPECT_DOUBLE_EQ(steps[0]->duration, 4.99);
}

TEST(PolyRhythmicStepGenerator, RowNumbersOutsideTheRowsChangeAndYieldNothing) {
  PolyRhythmicStepGenerator generator;
  std::vector<std::vector<std::shared_ptr<PolyRhythmStepEvent>>> before;
  for (const auto& row : generator.instances) before.push_back(row->steps);
  // An empty script has no values to give, so zero draws shows that row numbers -1, 8 and 1000
  // never reach the random source.
  ScopedRandomSource scope(ScopedRandomSource::scripted({}));
  for (int64_t instance : {int64_t{-1}, int64_t{8}, int64_t{1000}}) {
    generator.randomize(instance);
    EXPECT_TRUE(generator.getSteps(instance).empty()) << instance;
  }
  EXPECT_EQ(scriptOf(scope).draws(), 0u);
  for (std::size_t r = 0; r < before.size(); ++r) EXPECT_EQ(generator.instances[r]->steps, before[r]);

  // A consumer that shortened the list of rows gets nothing for the missing ones.
  generator.instances.resize(2);
  generator.randomize(5);
  EXPECT_TRUE(generator.getSteps(5).empty());
}

TEST(PolyRhythmicStepGenerator, GetStepsSharesStepsButNotTheList) {
  PolyRhythmicStepGenerator generator;
  // getSteps() copies the list but not the steps: a change to a step shows in the row, while
  // adding to or removing from the copy leaves the row's size alone.
  auto copy = generator.getSteps(2);
  ASSERT_FALSE(copy.empty());
  copy[0]->velocity = 77;
  EXPECT_EQ(generator.instances[2]->steps[0]->velocity, 77);
  const auto size = generator.instances[2]->steps.size();
  copy.push_back(std::make_shared<PolyRhythmStepEvent>());
  copy.erase(copy.begin());
  EXPECT_EQ(generator.instances[2]->steps.size(), size);
}

TEST(PolyRhythmicStepGenerator, RowsOverManySeedsKeepTheirInvariants) {
  std::set<std::size_t> counts;
  bool sawSilentRow = false;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    ScopedRandomSource scope(ScopedRandomSource::seeded(seed));
    // Constructing the generator fills all eight rows from the seeded source.
    PolyRhythmicStepGenerator generator;
    ASSERT_EQ(generator.instances.size(), 8u);
    for (const auto& row : generator.instances) {
      ASSERT_GE(row->steps.size(), 1u);
      ASSERT_LE(row->steps.size(), 16u);
      counts.insert(row->steps.size());
      std::set<uint8_t> notes;
      double lastPosition = -1.0;
      bool sounding = false;
      for (std::size_t i = 0; i < row->steps.size(); ++i) {
        const auto& step = *row->steps[i];
        ASSERT_EQ(step.index, static_cast<int64_t>(i));
        if (step.velocity == 0) {
          ASSERT_EQ(step.note, 60);
          ASSERT_EQ(step.position, 0.0);
          ASSERT_EQ(step.duration, 0.0);
          continue;
        }
        sounding = true;
        ASSERT_GE(step.velocity, 20);
        ASSERT_LE(step.velocity, 120);
        ASSERT_GE(step.note, 36);
        ASSERT_LE(step.note, 60);
        // Sounding notes are unique within a row; silent steps leave the loop before this set.
        ASSERT_TRUE(notes.insert(step.note).second) << "repeated note";
        ASSERT_GT(step.position, lastPosition);
        ASSERT_LT(step.position, 4.0);
        lastPosition = step.position;
        // position = place × 4/n and duration = 4/n + 0.99, with place < n.
        const double stepLength = step.duration - 0.99;
        const double place = step.position / stepLength;
        ASSERT_NEAR(place, std::round(place), 1e-9);
        const double n = 4.0 / stepLength;
        ASSERT_NEAR(n, std::round(n), 1e-9);
        ASSERT_LE(std::round(n), 16.0);
        // A row of n places yields at most one step per place, so n is at least the step count.
        ASSERT_GE(std::round(n), static_cast<double>(row->steps.size()));
      }
      if (!sounding) sawSilentRow = true;
    }
  }
  // Sixteen different notes out of 25 are rare, so not every row length shows up.
  EXPECT_GE(counts.size(), 10u);
  // A length-1 row and a row with no sounding step must each turn up at least once over the 200
  // seeds.
  EXPECT_TRUE(counts.count(1));
  EXPECT_TRUE(sawSilentRow);
}

// ---- random ----

TEST(RandomStepGenerator, RowsAreNumberedSilentAndReplacedWhole) {
  std::set<std::size_t> counts;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    ScopedRandomSource scope(ScopedRandomSource::seeded(seed));
    RandomStepGenerator generator;
    // A copy of the old pointers, so each new step can be compared with every old one.
    const auto first = generator.steps;
    generator.randomize();
    ASSERT_GE(generator.steps.size(), 1u);
    ASSERT_LE(generator.steps.size(), 16u);
    counts.insert(generator.steps.size());
    for (std::size_t i = 0; i < generator.steps.size(); ++i) {
      ASSERT_EQ(generator.steps[i]->index, static_cast<int64_t>(i));
      ASSERT_EQ(generator.steps[i]->velocity, 0);
      for (const auto& old : first) ASSERT_NE(generator.steps[i], old);
    }
  }
  EXPECT_EQ(counts.size(), 16u);

  // Construction already randomizes: a script of 3 yields three steps from a single draw in 1..16.
  ScopedRandomSource scope(ScopedRandomSource::scripted({3}));
  RandomStepGenerator generator;
  EXPECT_EQ(generator.steps.size(), 3u);
  EXPECT_EQ(scriptOf(scope).ranges(), (Ranges{{1, 16}}));
}
