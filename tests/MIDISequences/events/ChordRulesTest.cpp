#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "MIDISequences/events/MIDIDefinitions.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Random.hpp"

using platform::ScopedConsoleCapture;
using platform::ScopedRandomSource;

namespace {

std::vector<int> indicesOf(const std::vector<ChordRule>& rules) {
  std::vector<int> out;
  for (const auto& r : rules) out.push_back(r.index);
  return out;
}

}  // namespace

TEST(ChordTable, RowsAndOutOfRangeRows) {
  struct Case {
    int row;
    std::string shortName, longName;
    std::vector<int> intervals;
  } cases[] = {
      {0, "8", "(8) Base Key", {0}},
      {2, "M", "Major", {0, 4, 7}},
      {13, "o7", "Diminished 7th", {0, 3, 6, 9}},
      {43, "9sus4", "9th Suspended 4th", {0, 5, 7, 10, 14}},
      {57, "9sus4", "Augmented 9th sus4", {0, 5, 7, 10, 15}},
      {62, "n11", "Minor 11th", {0, 3, 7, 10, 14, 17}},
      {100, "m13#11-5", "Minor 13th Augmented 11th -5", {0, 3, 8, 10, 14, 18, 21}},
      {102, "m13#11-9", "Minor 13th Augmented 11th -9", {0, 3, 7, 10, 13, 18, 21}},
      {103, "", "", {}},
      {-1, "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(EnumMIDIChords::getShortName(c.row), c.shortName);
    EXPECT_EQ(EnumMIDIChords::getLongName(c.row), c.longName);
    EXPECT_EQ(EnumMIDIChords::getRule(c.row), c.intervals);
  }
  // Rows that repeat the intervals of earlier rows.
  const std::pair<int, int> same[] = {{46, 35}, {49, 36}, {53, 37}, {56, 38}, {60, 39}, {68, 61}, {73, 62},
                                      {76, 63}, {80, 64}, {89, 82}, {94, 83}, {97, 84}, {101, 85}};
  for (auto [a, b] : same) EXPECT_EQ(EnumMIDIChords::getRule(a), EnumMIDIChords::getRule(b)) << a;
}

TEST(ChordTable, LimitToOctaveFoldsOnceAndDropsNegatives) {
  struct Case {
    std::vector<int> in, out;
  } cases[] = {
      {{0, 4, 7, 14}, {0, 4, 7, 2}},
      {{0, 3, 7, 10, 14, 17, 21}, {0, 3, 7, 10, 2, 5, 9}},
      {{-1, 14}, {2}},
      {{24}, {12}},
      {{7, 7, 19}, {7, 7, 7}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(EnumMIDIChords::limitToOctave(c.in), c.out);
}

TEST(NoteNamesOfPitchClasses, NamesAndBlackKeys) {
  EXPECT_EQ(EnumMIDINotes::getName(0), "C");
  EXPECT_EQ(EnumMIDINotes::getName(1), "C#");
  EXPECT_EQ(EnumMIDINotes::getName(11), "B");
  EXPECT_EQ(EnumMIDINotes::getName(12), "");
  EXPECT_EQ(EnumMIDINotes::getName(-1), "");
  EXPECT_TRUE(EnumMIDINotes::isBlackKey("C#"));
  EXPECT_TRUE(EnumMIDINotes::isBlackKey("F#"));
  EXPECT_FALSE(EnumMIDINotes::isBlackKey("C"));
  EXPECT_FALSE(EnumMIDINotes::isBlackKey(""));
}

TEST(ChordRules, TableOfRules) {
  ChordRules chords;
  ASSERT_EQ(chords.rules.size(), 168u);
  struct Case {
    int index;
    std::string shortName, longName;
    std::vector<int> rule;
  } cases[] = {
      {0, "C8", "C (8) Base Key", {0}},
      {13, "C#5", "C# 5th", {1, 8}},
      {24, "CM", "C Major", {0, 4, 7}},
      {25, "C#M", "C# Major", {1, 5, 8}},
      {91, "Gsus4", "G Suspended 4th", {7, 0, 2}},
      {153, "Am7", "A Minor 7th", {9, 0, 4, 7}},
      {167, "Bo7", "B Diminished 7th", {11, 2, 5, 8}},
  };
  for (const auto& c : cases) {
    const ChordRule& r = chords.rules[static_cast<std::size_t>(c.index)];
    EXPECT_EQ(r.index, c.index);
    EXPECT_EQ(r.shortName, c.shortName);
    EXPECT_EQ(r.longName, c.longName);
    EXPECT_EQ(r.rule, c.rule);
    EXPECT_EQ(r.inversion, 0);
  }
  for (std::size_t i = 0; i < chords.rules.size(); ++i) {
    const ChordRule& r = chords.rules[i];
    ASSERT_EQ(r.index, static_cast<int>(i));
    ASSERT_EQ(r.rule.front(), static_cast<int>(i % 12)) << "the root comes first";
    EXPECT_EQ(r.rule.size(), EnumMIDIChords::getRule(static_cast<int>(i / 12)).size());
    std::set<int> distinct(r.rule.begin(), r.rule.end());
    EXPECT_EQ(distinct.size(), r.rule.size());
    EXPECT_GE(*distinct.begin(), 0);
    EXPECT_LE(*distinct.rbegin(), 11);
  }
}

TEST(ChordRules, FindMatches) {
  struct Case {
    std::vector<int> notes;
    std::vector<int> matches;
    int exact;
  } cases[] = {
      {{60, 64, 67}, {24, 108, 132}, 0},
      {{57, 60, 64, 67}, {108, 153}, 1},            // C6 and Am7 both exact: the last wins
      {{60, 64, 68}, {60, 64, 68}, 2},              // C+, E+, G#+
      {{60, 63, 66, 69}, {156, 159, 162, 165}, 3},  // Co7, D#o7, F#o7, Ao7
      {{60, 67}, {12, 91}, 0},                      // C5 exact, Gsus4 by its first two tones
      {{60, 64}, {24, 60, 96, 108, 132}, -1},       // no exact match, yet matches
      {{60, 64, 67, 70, 74}, {}, -1},               // five pitch classes: no rule has five
      {{67, 60, 64, 72, 48}, {24, 108, 132}, 0},    // order and doubling do not matter
  };
  ChordRules chords;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.notes));
    auto found = chords.findMatches(c.notes);
    EXPECT_EQ(indicesOf(found), c.matches);
    EXPECT_EQ(chords.getMatchingIndex(), c.exact);
    auto exact = chords.getExactMatch(found);
    if (c.exact < 0) {
      EXPECT_FALSE(exact.has_value());
    } else {
      ASSERT_TRUE(exact.has_value());
      EXPECT_EQ(exact->index, c.matches[static_cast<std::size_t>(c.exact)]);
    }
  }
  // One pitch class: the C rule of every type, exact match C8 first.
  auto c = chords.findMatches({48, 60, 72});
  std::vector<int> expected;
  for (int t = 0; t < 14; ++t) expected.push_back(t * 12);
  EXPECT_EQ(indicesOf(c), expected);
  EXPECT_EQ(chords.getMatchingIndex(), 0);
  // A position beyond the list handed in gives nothing.
  chords.findMatches({57, 60, 64, 67});
  EXPECT_FALSE(chords.getExactMatch({chords.rules[108]}).has_value());
}

TEST(ChordRules, ReduceToOctaveFoldsBy127AndWarnsOnEmptyInput) {
  ChordRules chords;
  EXPECT_EQ(chords.reduceToOctave({128}), std::vector<int>{1});
  EXPECT_EQ(chords.reduceToOctave({255}), std::vector<int>{1});
  EXPECT_EQ(chords.reduceToOctave({200}), std::vector<int>{1});
  EXPECT_EQ(chords.reduceToOctave({-1}), std::vector<int>{6});
  EXPECT_EQ(chords.reduceToOctave({-130}), std::vector<int>{4});  // -130 + 2 * 127 = 124
  EXPECT_EQ(chords.reduceToOctave({60, 72, 64}), (std::vector<int>{0, 4}));
  std::array<int, 12> histogram{};
  histogram[0] = 2;
  histogram[4] = 1;
  EXPECT_EQ(chords.getOctavePattern(), histogram);

  ScopedConsoleCapture capture;
  EXPECT_TRUE(chords.reduceToOctave({}).empty());
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"Warning: The notes array is empty."});
  EXPECT_EQ(chords.getOctavePattern(), histogram) << "an empty list keeps the last histogram";

  capture.clear();
  EXPECT_TRUE(chords.findMatches({}).empty());
  EXPECT_EQ(chords.getMatchingIndex(), -1);
  EXPECT_TRUE(capture.lines().empty()) << "matching an empty list prints nothing";
}

TEST(ChordRules, TransposeVoicesNotesInTheDrawnDirection) {
  ChordRules chords;
  const ChordRule& major = chords.rules[24];  // CM: 0, 4, 7
  struct Case {
    int direction;
    std::vector<int> keys;
  } cases[] = {{0, {60, 64, 67}}, {1, {55, 60, 64}}};
  for (const auto& c : cases) {
    ScopedRandomSource random(ScopedRandomSource::scripted({c.direction}));
    EXPECT_EQ(chords.transpose(major, {60, 62, 65}), c.keys);
    auto& script = static_cast<platform::ScriptedRandomSource&>(random.source());
    ASSERT_EQ(script.ranges(), (std::vector<std::pair<int64_t, int64_t>>{{0, 1}})) << "one draw per call";
    auto states = chords.getCurrentKeys();
    for (int m = 0; m < 128; ++m) {
      int pc = m % 12;
      bool taken = std::find(c.keys.begin(), c.keys.end(), m) != c.keys.end();
      EXPECT_EQ(states[static_cast<std::size_t>(m)], taken                             ? 2
                                                     : (pc == 0 || pc == 4 || pc == 7) ? 1
                                                                                       : 0)
          << m;
    }
  }
}

TEST(ChordRules, TransposeEdgeCases) {
  ChordRules chords;
  const ChordRule& major = chords.rules[24];
  ScopedRandomSource random(ScopedRandomSource::scripted({0, 0, 0, 1, 0, 1, 0}));

  // Two notes mark only the first two tones of a three-tone rule.
  EXPECT_EQ(chords.transpose(major, {60, 61}), (std::vector<int>{60, 64}));
  auto states = chords.getCurrentKeys();
  EXPECT_EQ(states[67], 0);
  EXPECT_EQ(states[4], 1);

  // No notes: nothing marked, nothing taken.
  EXPECT_TRUE(chords.transpose(major, {}).empty());
  auto none = chords.getCurrentKeys();
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](int s) { return s == 0; }));

  // Notes outside the keyboard take no key and the others go on.
  EXPECT_EQ(chords.transpose(major, {128, -5, 64}), (std::vector<int>{64}));

  // The search wraps by 127: downward from 0 it reaches 126 before anything else, so a
  // G-only rule (pitch class 7 at 127 too) finds 115 downward: 0 -> 126, 125, ..., 115.
  ChordRule g;
  g.rule = {7};
  EXPECT_EQ(chords.transpose(g, {0}), std::vector<int>{115});

  // More notes than free chord keys: the search ends and the extra notes take no key.
  // Upward the search never reaches key 0, so of the eleven C keys only ten can be taken.
  ChordRule lonely;
  lonely.rule = {0};
  std::vector<int> many(20, 61);
  std::vector<int> tens;
  for (int k = 12; k <= 120; k += 12) tens.push_back(k);
  EXPECT_EQ(chords.transpose(lonely, many), tens);

  // An empty rule marks nothing; every note searches in vain.
  EXPECT_TRUE(chords.transpose(ChordRule{}, {60, 61}).empty());

  // Rule tones outside 0 to 11 mark nothing either.
  ChordRule odd;
  odd.rule = {14, -2};
  EXPECT_TRUE(chords.transpose(odd, {60, 61}).empty());
}

TEST(ChordRules, DumpoutListsEveryRule) {
  ChordRules chords;
  ScopedConsoleCapture capture;
  chords.dumpout();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 169u);
  EXPECT_EQ(lines[0], "The count of chord rules is: 168");
  EXPECT_EQ(lines[1], "0: C8, C (8) Base Key");
  EXPECT_EQ(lines[168], "167: Bo7, B Diminished 7th");
}

TEST(ChordRules, SharedInstanceIsReplaceable) {
  // A subclass may stand in for the table; calls between operations dispatch to it.
  struct OnlyC : ChordRules {
    std::vector<int> reduceToOctave(const std::vector<int>&) override { return {0}; }
  };
  std::shared_ptr<ChordRules> chords = std::make_shared<OnlyC>();
  chords->findMatches({62});
  EXPECT_EQ(chords->getMatchingIndex(), 0);
  EXPECT_EQ(chords->getExactMatch(chords->findMatches({62}))->shortName, "C8");
}
