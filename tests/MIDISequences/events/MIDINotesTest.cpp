/*
 * Checks MIDINote's defaults, its transpose arithmetic, and the MIDIOctave and MIDINotes tables
 * built from it. In the cases shown, transpose adds to index and wraps once into 0..127. It then
 * sets noteIndex to index % 12, octaveIndex to index / 12, and name to the pitch-class name with
 * no octave. The MIDINotes table instead names each note with its octave, index / 12 - 2.
 */
#include <gtest/gtest.h>

#include "MIDISequences/events/MIDINotes.hpp"

TEST(MIDINote, NewNote) {
  MIDINote note;
  EXPECT_EQ(note.index, -1);
  EXPECT_EQ(note.octaveIndex, -3);
  EXPECT_EQ(note.noteIndex, 0);
  EXPECT_EQ(note.name, "C");
  EXPECT_FALSE(note.isSharp());
  note.name = "F#";
  EXPECT_TRUE(note.isSharp());
}

// 60 + 7 = 67 gives noteIndex 7 and octaveIndex 5. 120 + 10 = 130 wraps to 2, and 3 - 5 = -2 wraps
// to 126 = 10 * 12 + 6, which is F#.
TEST(MIDINote, TransposeWrapsOnceAndIgnoresWholeOctavesOfKeys) {
  struct Case {
    int from, by, index, noteIndex, octaveIndex;
    const char* name;
  } cases[] = {
      {60, 7, 67, 7, 5, "G"},    {120, 10, 2, 2, 0, "D"},   {3, -5, 126, 6, 10, "F#"},
      {0, 127, 127, 7, 10, "G"}, {127, -127, 0, 0, 0, "C"},
  };
  for (const auto& c : cases) {
    MIDINote note;
    note.index = c.from;
    note.transpose(c.by);
    EXPECT_EQ(note.index, c.index) << c.from << " by " << c.by;
    EXPECT_EQ(note.noteIndex, c.noteIndex);
    EXPECT_EQ(note.octaveIndex, c.octaveIndex);
    EXPECT_EQ(note.name, c.name);
  }
  // Shifts of 128 or more are ignored entirely, and octaveIndex is not recomputed, so it keeps its
  // default -3.
  for (int by : {128, -128, 1000}) {
    MIDINote note;
    note.index = 60;
    note.name = "C3";
    note.transpose(by);
    EXPECT_EQ(note.index, 60);
    EXPECT_EQ(note.name, "C3");
    EXPECT_EQ(note.octaveIndex, -3);
  }
}

// MIDIOctave holds twelve notes, each with octaveIndex 2.
TEST(MIDIOctaveAndNotes, Tables) {
  MIDIOctave octave;
  ASSERT_EQ(octave.notes.size(), 12u);
  EXPECT_EQ(octave.notes[0]->name, "C");
  EXPECT_EQ(octave.notes[11]->name, "B");
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(octave.notes[i]->index, i);
    EXPECT_EQ(octave.notes[i]->noteIndex, i);
    EXPECT_EQ(octave.notes[i]->octaveIndex, 2);
  }

  MIDINotes all;
  ASSERT_EQ(all.notes.size(), 128u);
  struct Case {
    int index, octaveIndex, noteIndex;
    const char* name;
  } cases[] = {{0, -2, 0, "C-2"}, {1, -2, 1, "C#-2"}, {11, -2, 11, "B-2"}, {12, -1, 0, "C-1"},
               {60, 3, 0, "C3"},  {69, 3, 9, "A3"},   {127, 8, 7, "G8"}};
  for (const auto& c : cases) {
    const auto& note = *all.notes[static_cast<std::size_t>(c.index)];
    EXPECT_EQ(note.index, c.index);
    EXPECT_EQ(note.octaveIndex, c.octaveIndex);
    EXPECT_EQ(note.noteIndex, c.noteIndex);
    EXPECT_EQ(note.name, c.name);
  }
  // sharedInstance returns the same object on every call.
  EXPECT_EQ(MIDINotes::sharedInstance().get(), MIDINotes::sharedInstance().get());
  EXPECT_EQ(MIDINotes::sharedInstance()->notes.size(), 128u);
}
