#pragma once
// Measures what the phrase library gives a listener: makes ideas the way the Generate button
// does (a new clip generator, makeArrangement(), the sequence written as a Standard MIDI File
// of 480 ticks per quarter note), reads each file back and counts
//   - whether every idea is valid: format 1, 480 ticks per quarter note, no tempo event, track
//     i on channel i, exactly the channels 0, 1, 2, 8, 9 and 14, and every note of the fitted
//     channels (1, 2, 8, 14) starting on a tone of the chord in force;
//   - how many ideas differ;
//   - ideas in which two pitched notes of different channels a semitone apart (in any octave)
//     sound together for an eighth of a beat or more;
//   - steps of the lead (channel 2) that repeat the note before;
//   - lead notes below the top note of the chord track (channel 0) in force at their start;
// and, over the progression folder, the pairs of progressions that are the same chords at the
// same places once transposed.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ideas {

/// One note of a file read back.
struct FileNote {
  uint32_t track = 0;
  int channel = 0;
  int key = 0;
  int velocity = 0;
  double start = 0.0;  ///< beats
  double end = 0.0;    ///< beats
};

/// A Standard MIDI File as the platform's reader sees it (one track per track chunk).
struct MIDIFileContent {
  bool ok = false;                  ///< the bytes were read as a Standard MIDI File
  int format = -1;                  ///< from the header chunk
  int division = -1;                ///< ticks per quarter note, from the header chunk
  uint32_t trackCount = 0;          ///< tracks besides the tempo track
  std::size_t tempoEvents = 0;      ///< events of the tempo track
  std::size_t otherEvents = 0;      ///< events of the tracks that are no notes
  std::vector<double> trackLengths; ///< beats, one per track
  std::vector<FileNote> notes;      ///< track by track, each in time order
};

/// Reads the bytes of a Standard MIDI File; `ok` is false when they cannot be read.
MIDIFileContent readMIDIFile(const std::vector<uint8_t>& bytes);

/// What one idea shows.
struct IdeaCheck {
  std::vector<std::string> faults;  ///< why the idea is not valid; empty for a valid idea
  int clashes = 0;                  ///< semitone pairs sounding together for an eighth or more
  int longClashes = 0;              ///< of those, the pairs sounding together a beat or more
  std::map<std::pair<int, int>, int> clashesByChannels;  ///< (lower, higher channel) -> clashes
  int leadSteps = 0;                ///< pairs of successive lead notes
  int repeatedLeadSteps = 0;        ///< of those, the pairs on one key
  int leadNotes = 0;
  int leadNotesBelowChords = 0;     ///< lead notes below the chord track's top note
};

/// Checks one idea read back from its file.
IdeaCheck checkIdea(const MIDIFileContent& file);

/// The figures of a batch of ideas.
struct Figures {
  int ideas = 0;
  int valid = 0;
  int distinct = 0;
  int ideasWithClash = 0;
  int ideasWithPhraseClash = 0;  ///< ideas with a clash that leaves out the generated poly-meter
  int clashes = 0;
  int longClashes = 0;
  std::map<std::pair<int, int>, int> clashesByChannels;
  int leadSteps = 0;
  int repeatedLeadSteps = 0;
  int leadNotes = 0;
  int leadNotesBelowChords = 0;
  std::vector<std::string> faults;  ///< the first faults found, with the idea's number

  double clashShare() const;            ///< ideasWithClash / ideas
  double repeatedLeadStepShare() const; ///< repeatedLeadSteps / leadSteps
  double leadBelowChordsShare() const;  ///< leadNotesBelowChords / leadNotes
};

/// Makes `count` ideas from the phrase library in `resourceFolder` with a random source
/// seeded with `seed`, one after another, and measures them. The console stays quiet while the
/// generator works. `firstIdea`, when given, receives the bytes of the first idea.
Figures measureIdeas(int count, uint64_t seed, const std::string& resourceFolder,
                     std::vector<uint8_t>* firstIdea = nullptr);

/// The file names of the progressions of `folder` (a progression folder of the phrase library)
/// that are alike after transposition: the same number of chords at the same beats, and one
/// transposition that turns every chord's tones into the other's. Each pair once, in folder order.
std::vector<std::pair<std::string, std::string>> alikeProgressions(const std::string& folder);

/// The phrase counts of the library's five folders, by folder name.
std::vector<std::pair<std::string, std::size_t>> libraryCounts(const std::string& resourceFolder);

/// The figures as lines of text, with the goals they are held against.
std::string describe(const Figures& figures);

}  // namespace ideas
