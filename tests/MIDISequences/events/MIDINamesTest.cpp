/*
 * Spot-checks the fixed name tables for statuses, meta events, controllers, keys, programs and
 * drums. It also checks the NoteNames lookup over a list of 128 key names. The key tables put C-2
 * at 0, so a key's octave is key / 12 - 2: 60 is C3 and 127 is G8. NoteNames answers from its
 * values list, which a caller may replace, so lookups follow whatever list it holds.
 */
#include <gtest/gtest.h>

#include <set>

#include "MIDISequences/events/MIDINames.hpp"

// Drum names cover keys 35 to 81; keys outside that range fall back to the key name, so 34 is A#0
// and 82 is A#4.
TEST(MIDINameTables, SpotChecks) {
  struct Case {
    std::string_view actual, expected;
  } cases[] = {
      {MIDIStatusNames[0], "NOTE OFF"},
      {MIDIStatusNames[11], "SYSTEM EXCLUSIVE"},
      {MIDIStatusNames[17], "SYSTEM RESET"},
      {MIDIMetaNames[10], "CHANNEL PREFIX"},
      {MIDIMetaNames[14], "SMTP OFFSET"},
      {MIDIMetaNames[17], "SEQUENCER SPECIFIC"},
      {MIDIControllerNames[3], "Controller No. 3"},
      {MIDIControllerNames[7], "Volume"},
      {MIDIControllerNames[32], "Controller LSB 0"},
      {MIDIControllerNames[63], "Controller LSB 31"},
      {MIDIControllerNames[66], "Sustenuto On/Off"},
      {MIDIControllerNames[79], "Sound Controller 10"},
      {MIDIControllerNames[95], "Effect 5 Depth"},
      {MIDIControllerNames[119], "Controller No. 119"},
      {MIDIControllerNames[120], "All Sound Off"},
      {MIDIControllerNames[127], "Poly Mode"},
      {MIDIKeyNames[0], "C-2"},
      {MIDIKeyNames[11], "B-2"},
      {MIDIKeyNames[12], "C-1"},
      {MIDIKeyNames[24], "C0"},
      {MIDIKeyNames[36], "C1"},
      {MIDIKeyNames[37], "C#"},
      {MIDIKeyNames[38], "D1"},
      {MIDIKeyNames[60], "C3"},
      {MIDIKeyNames[69], "A3"},
      {MIDIKeyNames[127], "G8"},
      {MIDIPatchNames[0], "Acoustic Grand Piano"},
      {MIDIPatchNames[7], "Clavi"},
      {MIDIPatchNames[31], "Guitar harmonics"},
      {MIDIPatchNames[50], "SynthStrings 1"},
      {MIDIPatchNames[87], "Lead 8 (bass + lead)"},
      {MIDIPatchNames[109], "Bag pipe"},
      {MIDIPatchNames[127], "Gunshot"},
      {MIDIDrumNames[34], "A#0"},
      {MIDIDrumNames[35], "Acoustic Bass Drum"},
      {MIDIDrumNames[42], "Closed Hi Hat"},
      {MIDIDrumNames[44], "Pedal Hi-Hat"},
      {MIDIDrumNames[46], "Open Hi-Hat"},
      {MIDIDrumNames[60], "Hi Bongo"},
      {MIDIDrumNames[81], "Open Triangle"},
      {MIDIDrumNames[82], "A#4"},
      {MIDIDrumNames[127], "G8"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
  // Every program has a name of its own.
  EXPECT_EQ(std::set<std::string_view>(MIDIPatchNames.begin(), MIDIPatchNames.end()).size(), 128u);
}

// getKeyNumber needs an exact, case-sensitive match and gives -1 otherwise, including for a flat
// spelling, a trailing blank and the empty string. Black keys are pitch classes 1, 3, 6, 8 and 10
// of key % 12, and keys out of range are not black.
TEST(NoteNames, KeyNumbersAndBlackKeys) {
  NoteNames names;
  ASSERT_EQ(names.values.size(), 128u);
  EXPECT_EQ(names.values[37], "C#1");
  const std::pair<const char*, int> keys[] = {{"C3", 60}, {"C-2", 0},  {"G8", 127}, {"C#1", 37},
                                              {"c3", -1}, {"C3 ", -1}, {"Db1", -1}, {"", -1}};
  for (auto [name, number] : keys) EXPECT_EQ(names.getKeyNumber(name), number) << name;
  for (int key = 0; key < 128; ++key) {
    int pc = key % 12;
    EXPECT_EQ(names.isBlackKey(key), pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10) << key;
  }
  EXPECT_FALSE(names.isBlackKey(-1));
  EXPECT_FALSE(names.isBlackKey(128));
}

// With a replaced list, lookups use it: the first match wins, and a key past its end or in an
// empty list is not black. noteNames() hands back one shared instance, which still holds the
// default names.
TEST(NoteNames, ReplacedValues) {
  NoteNames names;
  names.values = {"X", "C#", "X"};
  EXPECT_EQ(names.getKeyNumber("X"), 0) << "the lower index wins";
  EXPECT_TRUE(names.isBlackKey(1));
  EXPECT_FALSE(names.isBlackKey(61)) << "past the end of a shorter list";
  names.values.clear();
  EXPECT_EQ(names.getKeyNumber("C3"), -1);
  EXPECT_FALSE(names.isBlackKey(0));
  EXPECT_EQ(&noteNames(), &noteNames());
  EXPECT_EQ(noteNames().getKeyNumber("C3"), 60);
}
