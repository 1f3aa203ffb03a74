/*
 * Tests the phrase notation parser and the library build. They cover pitch and duration tokens,
 * the steps and velocities that seq and grid lines yield, the numbering of folder pieces, and
 * documents with one voice per channel. They also check the exact error text, with file name and
 * line, for each kind of mistake. Lengths and places count in sixteenth steps, 16 to a bar, and a
 * phrase spans at most four bars. The last test checks that a failed build writes nothing and that
 * a rebuild removes the files of pieces that are gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhraseLibrary.hpp"
#include "PhraseNotation.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "support/TestSupport.hpp"

using phrases::Note;
using phrases::parseDuration;
using phrases::parsePitch;
using phrases::parseSource;

namespace {

// The notes of the only voice of the only piece, or a failure with the messages.
std::vector<Note> notesOf(const std::string& body, int channel = 0) {
  std::vector<std::string> errors;
  // The header lines supply the folder, channel and phrase that a seq or grid line needs; any
  // other count of pieces or voices yields no notes, and the EXPECT below has already flagged a
  // failed parse.
  const auto source = parseSource("folder \"F\"\nchannel " + std::to_string(channel) + "\nphrase p\n" + body,
                                  "t.notes", errors);
  EXPECT_TRUE(source) << (errors.empty() ? "" : errors.front());
  if (!source || source->pieces.size() != 1 || source->pieces[0].voices.size() != 1) return {};
  return source->pieces[0].voices[0].notes;
}

std::vector<std::string> errorsOf(const std::string& text) {
  std::vector<std::string> errors;
  // Every text given here must fail to parse; the errors are returned so the caller can check the
  // first one.
  EXPECT_FALSE(parseSource(text, "t.notes", errors));
  return errors;
}

}  // namespace

TEST(PhraseNotation, PitchesDrumNamesAndDurations) {
  // Keys follow C4 = 60 and C-1 = 0, so G9 is 127 and A9 would be 129; B#3 and Cb4 cross the
  // octave. Plain numbers are keys from 0 to 127, and drum names map to fixed keys. The letter
  // must be upper case, and the octave must be present with nothing after it.
  const std::vector<std::pair<std::string, std::optional<int>>> pitches = {
      {"C4", 60}, {"C#4", 61}, {"Db4", 61}, {"Bb2", 46}, {"B#3", 60}, {"Cb4", 59}, {"C-1", 0},
      {"G9", 127}, {"A9", std::nullopt}, {"42", 42}, {"128", std::nullopt}, {"kick", 36},
      {"snare", 38}, {"triangle", 81}, {"c4", std::nullopt}, {"H4", std::nullopt}, {"C", std::nullopt},
      {"C4x", std::nullopt}, {"", std::nullopt}};
  for (const auto& [token, key] : pitches) EXPECT_EQ(parsePitch(token), key) << token;

  // Lengths are in steps: s is 1 and w is 16, and q.. is 4 + 2 + 1 = 7. Bare numbers and fractions
  // count quarter notes, so 3 is 12, 1.5 is 6 and 3/4 is 3. Tokens that give no whole number of
  // steps, such as s. (1.5) or 1/8 (0.5), are rejected, and so are zero, a trailing plus and a
  // zero divisor.
  const std::vector<std::pair<std::string, std::optional<int>>> durations = {
      {"w", 16}, {"h", 8}, {"q", 4}, {"e", 2}, {"s", 1}, {"h.", 12}, {"q..", 7}, {"e.", 3},
      {"h+e", 10}, {"3", 12}, {"1.5", 6}, {"3/4", 3}, {"s.", std::nullopt}, {"1/8", std::nullopt},
      {"0", std::nullopt}, {"q+", std::nullopt}, {"x", std::nullopt}, {"1/0", std::nullopt}};
  for (const auto& [token, steps] : durations) EXPECT_EQ(parseDuration(token), steps) << token;
}

TEST(PhraseNotation, SequencesChordsRestsGroupsAndPlaces) {
  // Traced: v80 sets the velocity, and C4+E4:q is a chord at step 0 of length 4. (G4:e)*2 gives G4
  // at 4 and 6. The x2 group gives A4 at 8 and 12, and G4 (s+s = 2) at 10 and 14. The bar line
  // falls at step 16 as it must. @2.3.2 is bar 2, beat 3, sixteenth 2, so 16 + 8 + 1 = 25.
  const auto notes = notesOf("seq v80 C4+E4:q (G4:e)*2 ( A4:e G4:s+s )x2 | @2.3.2 v100 A4:s\n");
  ASSERT_EQ(notes.size(), 9u);
  const std::vector<std::vector<int>> expected = {
      // start, length, key, velocity
      {0, 4, 60, 80}, {0, 4, 64, 80}, {4, 2, 67, 80}, {6, 2, 67, 80}, {8, 2, 69, 80},
      {10, 2, 67, 80}, {12, 2, 69, 80}, {14, 2, 67, 80}, {25, 1, 69, 100}};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ((std::vector<int>{notes[i].start, notes[i].length, notes[i].key, notes[i].velocity}), expected[i])
        << i;
  }
}

TEST(PhraseNotation, ChangePlacesAndRestrikesLetNotesEndOrStartThere) {
  // Chords on beat 1 and on beat 3 of bar 4; notes that end exactly where another restrikes.
  EXPECT_EQ(notesOf("changes @1 @4.3\nseq C4+E4:w+w+w+h D4+F4:h\n").size(), 4u);
  // The restrike places are steps 16 and 56. The C4 notes run 0 to 16 and 16 to 56, then start at
  // 56, 58 and 60, so none sounds across either place.
  EXPECT_EQ(notesOf("restrike @2 @4.3\nseq C4:w C4:w+w+h C4:e C4:e C4:q\n").size(), 5u);
}

TEST(PhraseNotation, GridsRepeatHoldAndAccent) {
  // On channel 9, kick is key 36; X is a hit, = holds it one more step, . is silence, and g is
  // another hit.
  const auto notes = notesOf("grid kick X=.g\n", 9);
  ASSERT_EQ(notes.size(), 32u);  // a 4-step pattern fills 64 steps
  // The X= hit gets length 2 and velocity 115, and the g hit at step 3 gets length 1 and velocity
  // 48; the last of the 16 repeats puts that hit at step 63.
  EXPECT_EQ((std::vector<int>{notes[0].start, notes[0].length, notes[0].key, notes[0].velocity}),
            (std::vector<int>{0, 2, 36, 115}));
  EXPECT_EQ((std::vector<int>{notes[1].start, notes[1].length, notes[1].velocity}), (std::vector<int>{3, 1, 48}));
  EXPECT_EQ(notes.back().start, 63);
}

TEST(PhraseNotation, FolderPiecesAreNumberedAndDocumentsUseChannelTracks) {
  std::vector<std::string> errors;
  std::string text = "folder \"Phrases2/02 leads/\"\n";
  for (int i = 0; i < 12; ++i) text += "phrase n\nseq C4:q\n";
  const auto folder = parseSource(text, "t.notes", errors);
  ASSERT_TRUE(folder);
  ASSERT_EQ(folder->pieces.size(), 12u);
  // The folder's trailing slash yields no double slash, and pieces take three-digit numbers in
  // source order.
  EXPECT_EQ(folder->pieces[0].path, "Phrases2/02 leads/001.mid");
  EXPECT_EQ(folder->pieces[11].path, "Phrases2/02 leads/012.mid");

  const auto document = parseSource(
      "document \"New MIDI Idea.mid\"\nchannel 9\nseq kick:q\nchannel 2\nseq C5:q # a comment\n", "d.notes", errors);
  ASSERT_TRUE(document);
  ASSERT_EQ(document->pieces.size(), 1u);
  const auto& piece = document->pieces[0];
  EXPECT_EQ(piece.path, "New MIDI Idea.mid");
  EXPECT_TRUE(piece.channelTracks);
  ASSERT_EQ(piece.voices.size(), 2u);
  // Voices come out ordered by channel, although channel 9 is declared first.
  EXPECT_EQ(piece.voices[0].channel, 2);
  EXPECT_EQ(piece.voices[1].channel, 9);
  EXPECT_EQ(phrases::numberedFileName(7), "007.mid");
  EXPECT_EQ(phrases::numberedFileName(123), "123.mid");
}

TEST(PhraseNotation, MistakesNameTheLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Each message begins with the file name and the line of the offending statement. Traced: @4.4
  // is step 60, so a half note ends at 68, past step 64. The fifth whole note starts at 64. A bar
  // line at step 4 is beat 2 of bar 1. A second seq line of one phrase starts again at step 0.
  // Under mono, the half note from 0 to 8 overlaps D4 at 4. With restrike @2, C4 from 12 to 20
  // crosses step 16. With changes @1 @3, notes start only at 0 or 32.
  const std::vector<Case> cases = {
      {"folder \"F\"\nphrase p\nseq @4.4 C4:h\n", "t.notes:3: a note runs past the end of bar 4"},
      {"folder \"F\"\nphrase p\nseq C4:w C4:w C4:w C4:w C4:q\n", "t.notes:3: a note starts after bar 4"},
      {"folder \"F\"\nphrase p\nseq @5.1 C4:q\n", "t.notes:3: '@5.1' is no place"},
      {"folder \"F\"\nphrase p\nseq C4:q |\n", "t.notes:3: a bar line stands at beat 2 of bar 1"},
      {"folder \"F\"\nphrase p\nseq C4:q\nseq C4:e\n", "t.notes:4: key 60 starts twice at step 0"},
      {"folder \"F\"\nmono\nphrase p\nseq C4:h\nseq @1.2 D4:q\n", "t.notes:5: notes overlap at step 4"},
      {"folder \"F\"\nrange 55 84\nphrase p\nseq C3:q\n", "t.notes:4: key 48 lies outside the range 55 to 84"},
      {"folder \"F\"\nphrase p\nseq ( C4:q\n", "t.notes:3: '(' without ')'"},
      {"folder \"F\"\nphrase p\nseq ((( r:s )*64 )*64 )*64\n", "t.notes:3: the repeats make the line longer"},
      {"folder \"F\"\nphrase p\ngrid kick X..\n", "t.notes:3: a grid pattern has 4, 8, 16, 32 or 64 steps"},
      {"folder \"F\"\nphrase p\ngrid kick =X..\n", "t.notes:3: '=' holds a hit"},
      {"folder \"F\"\nphrase p\nseq C4:q.q\n", "t.notes:3: 'q.q' is no duration"},
      {"folder \"F\"\nphrase p\nseq v0 C4:q\n", "t.notes:3: a velocity runs from v1 to v127"},
      {"folder \"F\"\nphrase empty\n", "t.notes:2: the piece holds no note"},
      {"seq C4:q\n", "t.notes:1: notes need a folder and a phrase"},
      {"folder \"../outside\"\n", "t.notes:1: a folder is a quoted relative path"},
      {"document \"/etc/x.mid\"\n", "t.notes:1: a document is a quoted relative file name"},
      {"folder \"F\"\nchannel 16\n", "t.notes:2: a channel is a number from 0 to 15"},
      {"folder \"F\"\nphrase p\ntempo 120\n", "t.notes:3: unknown statement 'tempo'"},
      {"folder \"F\"\nrestrike @2\nphrase p\nseq @1.4 C4:h\n",
       "t.notes:4: key 60 at step 12 sounds across step 16, where notes restrike"},
      {"folder \"F\"\nchanges @1 @3\nphrase p\nseq C4:w C4:q\n",
       "t.notes:4: key 60 starts at step 16, which is no place where chords change"},
      {"folder \"F\"\nrestrike\n", "t.notes:2: 'restrike' needs places"},
      {"folder \"F\"\nchanges @1 @5\n", "t.notes:2: '@5' is no place"},
  };
  for (const Case& c : cases) {
    const auto errors = errorsOf(c.text);
    ASSERT_FALSE(errors.empty()) << c.text;
    // rfind at position 0 tests only for a prefix, so any text after the expected message does not
    // matter.
    EXPECT_EQ(errors.front().rfind(c.message, 0), 0u) << errors.front();
  }
}

TEST(PhraseLibraryBuild, AMistakeWritesNothingAndASecondBuildDropsStaleFiles) {
  const std::string folder = testsupport::makeTempFolder("library");
  const std::string source = folder + "/leads.notes";
  const std::string output = folder + "/Resources";
  // Each write replaces the whole source file before the next build.
  const auto write = [&](const std::string& text) {
    ASSERT_TRUE(platform::writeFileAtomically(source, std::vector<uint8_t>(text.begin(), text.end())));
  };
  // The capture keeps the console output so the build's messages can be searched.
  platform::ScopedConsoleCapture capture;

  write("folder \"Leads\"\nphrase a\nseq C4:q\nphrase b\nseq D4:x\n");
  EXPECT_FALSE(phrases::buildLibrary(output, {source}));
  EXPECT_TRUE(capture.contains("leads.notes:5: 'x' is no duration"));
  // A mistake anywhere in the source, here in the second piece, leaves the output without any
  // Leads folder.
  EXPECT_FALSE(platform::directoryExists(output + "/Leads"));

  write("folder \"Leads\"\nphrase a\nseq C4:q\nphrase b\nseq D4:q\nphrase c\nseq E4:q\n");
  ASSERT_TRUE(phrases::buildLibrary(output, {source}));
  EXPECT_EQ(platform::listDirectory(output + "/Leads"), (std::vector<std::string>{"001.mid", "002.mid", "003.mid"}));

  write("folder \"Leads\"\nphrase a\nseq C4:q\n");
  ASSERT_TRUE(phrases::buildLibrary(output, {source}));
  // The rebuild removes 002.mid and 003.mid, which no piece writes any longer.
  EXPECT_EQ(platform::listDirectory(output + "/Leads"), (std::vector<std::string>{"001.mid"}));

  // Giving the same source twice makes two sources write Leads, which fails the build.
  EXPECT_FALSE(phrases::buildLibrary(output, {source, source}));
  EXPECT_TRUE(capture.contains("another source writes 'Leads' too"));
}
