/*
 * Tests the idea checker and the progression comparison. A hand-built valid idea is changed in one
 * way at a time, and the clash counts, lead figures and fault texts that checkIdea returns are
 * compared with the expected ones. The last test builds a small phrase library from notation text
 * and asks alikeProgressions which of its files are transpositions of each other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "IdeaFigures.hpp"
#include "PhraseLibrary.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "support/TestSupport.hpp"

using ideas::FileNote;
using ideas::MIDIFileContent;

namespace {

FileNote note(int channel, int key, double start, double end) {
  // The track is set to the channel, so the note passes the check that each note stands on its
  // channel's track; the velocity is always 90.
  return FileNote{static_cast<uint32_t>(channel), channel, key, 90, start, end};
}

// A valid idea: C major for four beats, then F major; every other channel plays one F major
// tone at beat 15, where nothing else moves.
MIDIFileContent validIdea() {
  MIDIFileContent file;
  file.ok = true;
  file.format = 1;
  file.division = 480;
  file.trackCount = 16;
  // The C major notes end at 3.9999, just before F major starts at 4.0, so the two chords never
  // overlap and the valid idea counts no clash between them.
  for (int key : {60, 64, 67}) file.notes.push_back(note(0, key, 0.0, 3.9999));
  for (int key : {65, 69, 60}) file.notes.push_back(note(0, key, 4.0, 15.9999));
  // Key 72 is C, a tone of F major (pitch classes 5, 9, 0), so the fitted channels pass; these
  // notes and the drum note make the channel set exactly 0, 1, 2, 8, 9 and 14.
  for (int channel : {1, 2, 8, 14}) file.notes.push_back(note(channel, 72, 15.0, 15.5));
  file.notes.push_back(note(9, 36, 15.0, 15.25));
  return file;
}

}  // namespace

TEST(IdeaFigures, ClashesArePitchedNotesOfTwoChannelsASemitoneApartForAnEighthOrMore) {
  struct Case {
    const char* what;
    FileNote added;
    int clashes;
    int longClashes;
  };
  // Worked through for the first case: E5 (76) and F4 (65) lie 11 semitones apart and sound
  // together from 4.0 to 4.125, 0.125 beats, just the shortest clash. Ending at 4.12 gives 0.12,
  // which falls short. Held to 5.0 they share a whole beat, a long clash. B3 against C4 is 1 and
  // C#5 against C4 is 13, both 1 modulo 12.
  const std::vector<Case> cases = {
      {"E5 held an eighth into F major", note(2, 76, 3.0, 4.125), 1, 0},
      {"E5 held a little less", note(2, 76, 3.0, 4.12), 0, 0},
      {"E5 held a beat into F major", note(2, 76, 3.0, 5.0), 1, 1},
      {"drums are no pitch", note(9, 65, 0.0, 2.0), 0, 0},
      {"F# against F on another channel", note(1, 66, 5.0, 5.5), 1, 0},
      {"F# against F on the same channel", note(0, 66, 5.0, 5.5), 0, 0},
      {"B3 under C4: a major seventh", note(14, 59, 0.0, 0.5), 1, 0},
      {"C#5 over C4: a minor ninth", note(14, 73, 0.0, 0.5), 1, 0},
  };
  EXPECT_EQ(ideas::checkIdea(validIdea()).clashes, 0);
  for (const Case& c : cases) {
    MIDIFileContent file = validIdea();
    // Only one note is added per case, so each expected count comes from that note alone.
    file.notes.push_back(c.added);
    const ideas::IdeaCheck check = ideas::checkIdea(file);
    EXPECT_EQ(check.clashes, c.clashes) << c.what;
    EXPECT_EQ(check.longClashes, c.longClashes) << c.what;
  }
}

TEST(IdeaFigures, LeadStepsAndLeadNotesUnderTheChordTrack) {
  MIDIFileContent file = validIdea();
  // Over C major (top note G4, 67): C5, C5 again, E5, then C4 under the top note.
  for (const FileNote& added : {note(2, 72, 0.0, 1.0), note(2, 72, 1.0, 2.0), note(2, 76, 2.0, 3.0),
                                note(2, 60, 3.0, 3.5)}) {
    file.notes.push_back(added);
  }
  const ideas::IdeaCheck check = ideas::checkIdea(file);
  EXPECT_EQ(check.leadNotes, 5);  // with the C5 at beat 15, above F major's top note A4
  // Only C4 (60) lies below C major's top key 67; the beat-15 C5 (72) stands above F major's top
  // key 69.
  EXPECT_EQ(check.leadNotesBelowChords, 1);
  // Five lead notes give four steps between neighbours, and only the step from C5 to C5 repeats a
  // key.
  EXPECT_EQ(check.leadSteps, 4);
  EXPECT_EQ(check.repeatedLeadSteps, 1);
}

TEST(IdeaFigures, FaultsOfAnIdea) {
  struct Case {
    const char* fault;
    std::function<void(MIDIFileContent&)> change;
  };
  const std::vector<Case> cases = {
      {"format 0, not 1", [](MIDIFileContent& f) { f.format = 0; }},
      {"96 ticks per quarter note, not 480", [](MIDIFileContent& f) { f.division = 96; }},
      {"holds tempo events", [](MIDIFileContent& f) { f.tempoEvents = 1; }},
      {"15 tracks, not 16", [](MIDIFileContent& f) { f.trackCount = 15; }},
      {"a note stands on a track other than its channel's", [](MIDIFileContent& f) { f.notes.back().track = 3; }},
      {"its channels are not 0, 1, 2, 8, 9 and 14", [](MIDIFileContent& f) { f.notes.push_back(note(3, 60, 0, 1)); }},
      {"channel 8: key 66 at beat 5 is no tone of the chord in force",
       [](MIDIFileContent& f) { f.notes.push_back(note(8, 66, 5.0, 6.0)); }},
      {"channel 1: key 60 at beat 0 is no tone of the chord in force",
       [](MIDIFileContent& f) {
         for (FileNote& n : f.notes) n.start += n.channel == 0 ? 1.0 : 0.0;  // the first chord comes late
         // Only the starts move: the chord notes now sound from beat 1, so chordAt finds no chord
         // for this beat-0 note and checkFitting reports it.
         f.notes.push_back(note(1, 60, 0.0, 0.5));
       }},
      {"not readable as a Standard MIDI File", [](MIDIFileContent& f) { f = MIDIFileContent{}; }},
  };
  // The unchanged idea must have no fault, so the expected fault of each case can only come from
  // its change.
  EXPECT_TRUE(ideas::checkIdea(validIdea()).faults.empty());
  for (const Case& c : cases) {
    MIDIFileContent file = validIdea();
    c.change(file);
    const auto faults = ideas::checkIdea(file).faults;
    // Faults accumulate, so a case passes when its text is anywhere in the list; on failure the
    // message shows the first fault found instead.
    EXPECT_NE(std::find(faults.begin(), faults.end(), c.fault), faults.end())
        << c.fault << (faults.empty() ? "" : "; first fault: " + faults.front());
  }
}

TEST(IdeaFigures, ProgressionsAreAlikeWhenOneTranspositionMakesThemTheSame) {
  const std::string folder = testsupport::makeTempFolder("progressions");
  const std::string source = folder + "/progressions.notes";
  // The five pieces of folder P become 001.mid to 005.mid. Only the D progression is the C one
  // moved up two semitones; the third differs from bar 3, the fourth has A flat, and the fifth
  // changes chords twice a bar.
  const std::string text =
      "folder \"P\"\nchannel 0\n"
      "phrase I-IV-V-I in C\nseq C3+E4+G4:w | F3+A4+C5:w | G3+B4+D5:w | C3+E4+G4:w |\n"
      "phrase I-IV-V-I in D\nseq D3+F#4+A4:w | G3+B4+D5:w | A3+C#5+E5:w | D3+F#4+A4:w |\n"
      "phrase V a bar later\nseq C3+E4+G4:w | F3+A4+C5:w | F3+A4+C5:w | G3+B4+D5:w |\n"
      "phrase minor iv\nseq C3+E4+G4:w | F3+Ab4+C5:w | G3+B4+D5:w | C3+E4+G4:w |\n"
      "phrase I-IV-V-I in E, two chords a bar\nseq E3+G#4+B4:h A3+C#5+E5:h | B3+D#5+F#5:h E3+G#4+B4:h | "
      "E3+G#4+B4:h A3+C#5+E5:h | B3+D#5+F#5:h E3+G#4+B4:h |\n";
  ASSERT_TRUE(platform::writeFileAtomically(source, std::vector<uint8_t>(text.begin(), text.end())));
  {
    platform::ScopedConsoleSilence quiet;
    // The build writes into folder/P, named by the source's folder statement, inside a
    // console-silence scope.
    ASSERT_TRUE(phrases::buildLibrary(folder, {source}));
  }
  const auto alike = ideas::alikeProgressions(folder + "/P");
  // Each pair lists the earlier name first.
  EXPECT_EQ(alike, (std::vector<std::pair<std::string, std::string>>{{"001.mid", "002.mid"}}));
}
