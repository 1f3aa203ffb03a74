#pragma once
// The note-list notation of the phrase library sources.
//
// A source file is plain text, one statement per line; a `#` at the start of a word starts a
// comment (F#4 stays a pitch). Time runs on a grid of sixteenth notes ("steps", a quarter of
// a beat); a piece is 64 steps (four 4/4 bars).
//
//   folder "Phrases2/02 leads"      the pieces of this file become 001.mid, 002.mid, ... there
//   document "New MIDI Idea.mid"    the file is one piece of 16 tracks (track i plays channel i)
//   channel 2                       channel of the notes that follow
//   range 55 84                     every note that follows must lie within these keys
//   mono                            notes of the current channel may not overlap
//   changes @1 @2 @3 @4 @4.3        notes that follow start only at these places (where a
//                                   progression may change chord)
//   restrike @2 @3 @4 @4.3          no note that follows sounds across these places: a part
//                                   that is fitted to the chords strikes again where they change
//   phrase Title text               starts the next numbered piece of a folder
//   seq <tokens>                    a voice: notes one after another from bar 1, beat 1
//   grid <target> <pattern>         a step pattern for one key or chord
//
// `seq` tokens:
//   C4:q  Eb3:e.  F#5:h+e  42:s     a note: pitch and duration (C4 is key 60)
//   C4+E4+G4:w                      a chord: notes that start together
//   r:q                             a rest
//   v96                             velocity of the notes that follow (start 90)
//   @2.3  @2.3.2                    move to bar 2, beat 3 (and its second sixteenth)
//   |                               a bar line: checks that a bar ends here
//   ( ... )*2  ( ... )x2            repeat a group
// Durations: w h q e s (4, 2, 1, 1/2, 1/4 beats), each dot adds half, `+` ties parts; plain
// numbers and fractions count beats (3, 1.5, 3/4). Every duration is a whole number of steps.
// Pitches: note name with # or b and an octave (-1..9), a key number 0..127, or a drum name
// of the General MIDI kit (kick, snare, chh, ohh, ride, crash, ...).
//
// `grid` patterns: one character per step; `X x o g` are hits (velocity 115, 95, 72, 48),
// `=` holds the hit before one step longer, `.` and `-` are rests, `|` and blanks only read
// well. A pattern of 4, 8, 16 or 32 steps repeats until the 64 steps are full.
#include <optional>
#include <string>
#include <vector>

namespace phrases {

/// Steps per beat and per piece.
inline constexpr int kStepsPerBeat = 4;
inline constexpr int kStepsPerBar = 16;
inline constexpr int kStepsPerPiece = 64;

/// One note on the step grid.
struct Note {
  int start = 0;     ///< steps from the start of the piece
  int length = 1;    ///< steps
  int key = 60;
  int velocity = 90;
  int line = 0;      ///< source line, for messages
};

/// The notes of one MIDI channel.
struct Voice {
  int channel = 0;
  std::vector<Note> notes;  ///< in order of start, then key
};

/// One file to write.
struct Piece {
  std::string path;           ///< relative to the resource folder, e.g. "Phrases2/02 leads/001.mid"
  std::string title;
  int line = 0;
  bool channelTracks = false; ///< 16 tracks, track i on channel i; else one track per voice
  std::vector<Voice> voices;  ///< in order of channel
};

/// A parsed source file.
struct Source {
  std::string folder;          ///< the folder its numbered pieces fill; empty for a document
  std::vector<Piece> pieces;
};

/// Parses the text of one source file. `name` is used in messages ("name:line: text").
/// Returns nothing and fills `errors` when the text has mistakes.
std::optional<Source> parseSource(const std::string& text, const std::string& name,
                                  std::vector<std::string>& errors);

/// The key of a pitch token ("C4" is 60, "Bb2", "42", "snare"), or nothing.
std::optional<int> parsePitch(const std::string& token);

/// The steps of a duration token ("q", "e.", "h+e", "3/4", "1.5"), or nothing.
std::optional<int> parseDuration(const std::string& token);

/// "001" for 1, "012" for 12, "123" for 123.
std::string numberedFileName(int number);

}  // namespace phrases
