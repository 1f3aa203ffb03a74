/*
 * Tests MIDIClipGenerator::makeArrangement against small phrase libraries written to temporary
 * folders, and against the real library. It covers number formatting, a missing resource folder,
 * fitting pitched tracks to chord tones, the range of transpositions, re-listing of phrase folders
 * by PhraseFolderIndex, and fatal library faults. makeLibrary writes two MIDI files into each of
 * five folders through the platform MusicSequence calls. settleLibrary back-dates those folders so
 * their listings may be kept between ideas. PickingSource forces the phrase draws, so death tests
 * can make the generator open a chosen file number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MIDISequences/generation/MIDIClipGenerator.hpp"
#include "MIDISequences/generation/PhraseFolderIndex.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Random.hpp"
#include "platform/music/MusicSequence.hpp"
#include "support/TestSupport.hpp"

namespace {

using testsupport::ScopedResources;

struct Note {
  double position;
  uint8_t key;
  float duration;
};

// Writes a one-track Standard MIDI File of notes on channel 0 with the platform
// writer.
void writePhrase(const std::string &path, const std::vector<Note> &notes) {
  // Each ASSERT in this void helper returns from it early on failure, which leaves a partly built
  // sequence undisposed but fails the test.
  platform::MusicSequence sequence = nullptr;
  ASSERT_EQ(platform::NewMusicSequence(&sequence), platform::noErr);
  platform::MusicTrack track = nullptr;
  ASSERT_EQ(platform::MusicSequenceNewTrack(sequence, &track), platform::noErr);
  for (const Note &n : notes) {
    // Each note goes on channel 0 at velocity 100, with its own duration in beats.
    const platform::MIDINoteMessage message{0, n.key, 100, 0, n.duration};
    ASSERT_EQ(platform::MusicTrackNewMIDINoteEvent(track, n.position, &message), platform::noErr);
  }
  // The erase flag lets the same path be written again, overwriting the file that is already
  // there.
  ASSERT_EQ(
      platform::MusicSequenceFileCreate(sequence, platform::Url::fileURL(path), platform::kMusicSequenceFile_MIDIType,
                                        platform::kMusicSequenceFileFlags_EraseFile, 480),
      platform::noErr);
  platform::DisposeMusicSequence(sequence);
}

// The default duration of 3.9 ends each chord just before the next one, since makeLibrary places
// chords 4 beats apart.
std::vector<Note> chordNotes(double position, std::vector<uint8_t> keys, float duration = 3.9f) {
  std::vector<Note> notes;
  for (uint8_t key : keys) notes.push_back({position, key, duration});
  return notes;
}

std::vector<Note> concat(std::initializer_list<std::vector<Note>> parts) {
  std::vector<Note> all;
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

constexpr uint8_t kKick = 36, kSnare = 38, kHat = 42;

// Order matters: makeLibrary writes chord patterns to [0], pads to [1], leads to [2], basses to
// [3] and drums to [4].
const char *const kPhraseFolders[] = {"/Phrases/chord patterns/", "/Phrases2/01 chords/", "/Phrases2/02 leads/",
                                      "/Phrases2/09 basses/", "/Phrases2/10 drums/"};

// A small phrase library: two files per folder (the drum folder also holds a
// text file).
std::string makeLibrary(const std::string &name) {
  const std::string root = testsupport::makeTempFolder(name);
  const auto &folders = kPhraseFolders;
  for (const char *folder : folders) platform::createDirectories(root + folder);
  // C F G C and A minor, D minor, G, C: every chord from the lowest note 60
  // upward.
  writePhrase(root + folders[0] + "001.mid", concat({chordNotes(0, {60, 64, 67}), chordNotes(4, {60, 65, 69}),
                                                     chordNotes(8, {62, 67, 71}), chordNotes(12, {60, 64, 67})}));
  writePhrase(root + folders[0] + "002.mid", concat({chordNotes(0, {60, 64, 69}), chordNotes(4, {62, 65, 69}),
                                                     chordNotes(8, {62, 67, 71}), chordNotes(12, {60, 64, 67})}));
  for (int file = 1; file <= 2; ++file) {
    // Files are named 001.mid and 002.mid, numbered from 1 as the phrase picks are.
    const std::string number = "00" + std::to_string(file) + ".mid";
    std::vector<Note> pad, lead, bass;
    for (int beat = 0; beat < 16; beat += 2) {
      // Each pad has two keys held 1.9 beats every two beats: 62 and 67 in file 1, 63 and 68 in
      // file 2.
      pad.push_back({double(beat), uint8_t(61 + file), 1.9f});
      pad.push_back({double(beat), uint8_t(66 + file), 1.9f});
    }
    // The lead has 32 half-beat notes starting 0.02 late, with keys from 70 to 82; for example,
    // step 3 gives 15 % 13 = 2, so key 72.
    for (int step = 0; step < 32; ++step) lead.push_back({step * 0.5 + 0.02, uint8_t(70 + (step * 5) % 13), 0.45f});
    // File 1's bass cycles through keys 36 to 40, and file 2's through 37 to 41.
    for (int beat = 0; beat < 16; ++beat) bass.push_back({double(beat), uint8_t(35 + file + beat % 5), 0.9f});
    writePhrase(root + folders[1] + number, pad);
    writePhrase(root + folders[2] + number, lead);
    writePhrase(root + folders[3] + number, bass);
    std::vector<Note> drums;
    for (int beat = 0; beat < 16; ++beat) {
      // Kicks fall on even beats and snares on odd ones, with a hi-hat on every off-beat.
      drums.push_back({double(beat), beat % 2 ? kSnare : kKick, 0.25f});
      drums.push_back({beat + 0.5, kHat, 0.25f});
    }
    writePhrase(root + folders[4] + number, drums);
  }
  // A non-MIDI file in the drum folder makes the folder walk log its "other files" warning.
  platform::writeFileAtomically(root + folders[4] + "readme.txt", {'x'});
  return root;
}

// Dates the phrase folders of `root` an hour back, as those of an installed library are.
void settleLibrary(const std::string &root) {
  // A modification time an hour back is well outside the current clock tick, so the folder index
  // may keep its listing.
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char *folder : kPhraseFolders) std::filesystem::last_write_time(root + folder, hourAgo);
}

// Answers `pick` for every draw from 1...n (the phrase picks), and seeded draws
// otherwise.
class PickingSource : public platform::RandomSource {
 public:
  explicit PickingSource(int64_t pick) : pick_(pick), fallback_(platform::ScopedRandomSource::seeded(1)) {}
  int64_t next(int64_t lo, int64_t hi) override {
    // Only draws that start at 1 and can reach the pick are forced; for example, with a pick of 3,
    // next(1, 2) falls back to the seeded source.
    if (lo == 1 && hi >= pick_) return pick_;
    return fallback_->next(lo, hi);
  }

 private:
  int64_t pick_;
  std::unique_ptr<platform::RandomSource> fallback_;
};

std::vector<MIDISequence16::TimedMIDIEvent> notesOf(MIDISequence16 &sequence, int track) {
  // The events are a copy, so erasing the non-note ones leaves the sequence unchanged.
  auto events = sequence.getTrackEvents(track);
  std::erase_if(events,
                [](const auto &e) { return !e.event || !std::holds_alternative<platform::MIDINoteMessage>(*e.event); });
  return events;
}

}  // namespace

TEST(MIDIClipGenerator, FormatNumberPadsToThreeDigits) {
  // The cases fit a prefix chosen by size: values below 10 get "00" and those below 100 get "0",
  // so -5 becomes "00-5", and 1234 gets nothing.
  const std::map<int64_t, std::string> cases = {{1, "001"},   {9, "009"},     {10, "010"}, {99, "099"}, {100, "100"},
                                                {999, "999"}, {1234, "1234"}, {0, "000"},  {-5, "00-5"}};
  for (const auto &[number, text] : cases) EXPECT_EQ(MIDIClipGenerator::formatNumber(number), text) << number;
}

TEST(MIDIClipGenerator, EmptyArrangementReadsNoFolder) {
  ScopedResources resources("/nonexistent/midi-ideas-resources");
  platform::ScopedConsoleCapture console;
  MIDIClipGenerator generator;
  // The test expects exactly two log lines: with no folder read, the mixer is still built and
  // gives 16 empty tracks.
  auto sequence = generator.makeArrangement(true);
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"MIDIClipGenerator::makeArrangement()",
                                                       "Arranger::makeSequence() : There are no events for mixing."}));
  ASSERT_NE(generator.phraseMixer, nullptr);
  EXPECT_EQ(generator.phraseMixer->sequence, sequence);
  EXPECT_EQ(sequence->getNumberOfTracks(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(sequence->getTrackEvents(i).empty());
}

TEST(MIDIClipGenerator, FullArrangementFitsEveryPitchedTrackToTheTransposedChords) {
  const std::string root = makeLibrary("library-full");
  ScopedResources resources(root);
  for (uint64_t seed : {3u, 11u, 42u}) {
    SCOPED_TRACE(seed);
    platform::ScopedRandomSource random(platform::ScopedRandomSource::seeded(seed));
    platform::ScopedConsoleCapture console;
    MIDIClipGenerator generator;
    auto sequence = generator.makeArrangement();
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence, generator.phraseMixer->sequence);
    EXPECT_EQ(sequence->getNumberOfTracks(), 16);

    // The folder walk logs its count lines, and the warning for the text file.
    EXPECT_EQ(console.count("There were 2 MIDI files found at '" + root + "/Phrases2/10 drums/'."), 1);
    EXPECT_EQ(console.count("WARNING: There are other files at '" + root + "/Phrases2/10 drums/' too."), 1);
    EXPECT_EQ(console.count("WARNING: There are other files at '" + root + "/Phrases2/02 leads/' too."), 0);
    EXPECT_EQ(console.count("There were 2 MIDI files found at '" + root + "/Phrases/chord patterns/'."), 1);

    // The poly-rhythm track has rendered events, yet track 10 of the sequence stays empty.
    EXPECT_TRUE(sequence->getTrackEvents(10).empty());
    EXPECT_FALSE(generator.phraseMixer->polyRhythm0->loadedEvents.empty());
    for (int track : {0, 1, 2, 8, 9, 14}) EXPECT_FALSE(notesOf(*sequence, track).empty()) << track;
    for (int track : {3, 4, 5, 6, 7, 10, 11, 12, 13, 15}) EXPECT_TRUE(sequence->getTrackEvents(track).empty()) << track;

    // Drums keep the keys of their file.
    for (const auto &e : notesOf(*sequence, 9)) {
      const auto key = std::get<platform::MIDINoteMessage>(*e.event).note;
      EXPECT_TRUE(key == kKick || key == kSnare || key == kHat) << int(key);
    }

    // Every chord, chord phrase, melody, bass and poly-meter note is a tone of
    // its chord.
    auto &chordTrack = *generator.phraseMixer->chordTrack;
    const std::vector<double> starts = chordTrack.getChordPositions();
    ASSERT_GE(starts.size(), 2u);
    for (int track : {0, 1, 2, 8, 14}) {
      for (const auto &e : notesOf(*sequence, track)) {
        const auto &message = std::get<platform::MIDINoteMessage>(*e.event);
        // Every pitched note is written on the channel that matches its track number.
        EXPECT_EQ(message.channel, track);
        // The index of the last chord starting at or before the note. With chord starts 0, 4, 8
        // and 12, a note at 5.0 finds 8 at index 2, minus 1 gives 1, the second chord.
        const auto segment = std::upper_bound(starts.begin(), starts.end(), e.eventTimeStamp) - starts.begin() - 1;
        ASSERT_GE(segment, 0) << "note before the first chord on track " << track;
        ASSERT_LT(segment, static_cast<long>(chordTrack.chords.size()));
        const auto &rule = chordTrack.chords[static_cast<std::size_t>(segment)]->nrule;
        ASSERT_TRUE(rule.has_value());
        // The note's pitch class (key % 12) must be one of the tones in its chord's rule.
        EXPECT_TRUE(std::count(rule->rule.begin(), rule->rule.end(), message.note % 12))
            << "track " << track << " note " << int(message.note) << " at " << e.eventTimeStamp << " in "
            << rule->shortName;
      }
    }
  }
}

TEST(MIDIClipGenerator, EveryTranspositionAppearsAndTheDrumsNeverMove) {
  const std::string root = makeLibrary("library-transpositions");
  ScopedResources resources(root);
  platform::ScopedConsoleSilence silence;
  std::set<int> transpositions;
  for (uint64_t seed = 0; seed < 200; ++seed) {
    platform::ScopedRandomSource random(platform::ScopedRandomSource::seeded(seed));
    MIDIClipGenerator generator;
    generator.makeArrangement();
    const auto &loaded = generator.phraseMixer->chordTrack->loadedEvents;
    ASSERT_FALSE(loaded.empty());
    // Both progressions start on key 60, their lowest note.
    const auto lowest = std::min_element(loaded.begin(), loaded.end(),
                                         [](const auto &a, const auto &b) { return a->number < b->number; });
    // Both progressions have 60 as their lowest key, so the lowest loaded key minus 60 is the
    // transposition drawn; for example, 57 gives -3.
    transpositions.insert(int((*lowest)->number) - 60);
    for (const auto &e : generator.phraseMixer->drumTrack0->loadedEvents) {
      ASSERT_TRUE(e->number == kKick || e->number == kSnare || e->number == kHat) << seed;
    }
  }
  std::set<int> all;
  for (int t = -6; t <= 6; ++t) all.insert(t);
  // Over these 200 seeds the transpositions found are exactly -6 through 6, each at least once,
  // and never anything outside that range.
  EXPECT_EQ(transpositions, all);
}

TEST(MIDIClipGenerator, RealPhraseLibraryMakesAnIdea) {
  ScopedResources resources(MIDI_IDEAS_BINARY_DIR "/Resources");
  platform::ScopedConsoleSilence silence;
  MIDIClipGenerator generator;
  auto sequence = generator.makeArrangement();
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->getNumberOfTracks(), 16);
  for (int track : {0, 1, 2, 8, 9, 14}) EXPECT_FALSE(notesOf(*sequence, track).empty()) << track;
  EXPECT_TRUE(sequence->getTrackEvents(10).empty());
}

TEST(MIDIClipGenerator, PhraseFoldersAreListedAgainOnlyWhenTheyChangeAndPickAsBefore) {
  const std::string root = makeLibrary("library-listed-once");
  settleLibrary(root);
  ScopedResources resources(root);
  // One idea's console lines (the folders, their counts and the files picked) for a seed.
  const auto arrange = [](uint64_t seed) {
    platform::ScopedRandomSource random(platform::ScopedRandomSource::seeded(seed));
    platform::ScopedConsoleCapture console;
    MIDIClipGenerator().makeArrangement();
    return console.lines();
  };

  // Forgetting all listings makes the next idea read every one of the five folders from disk.
  PhraseFolderIndex::forgetAll();
  uint64_t listings = PhraseFolderIndex::diskListings();
  const auto listed = arrange(7);
  EXPECT_EQ(PhraseFolderIndex::diskListings() - listings, 5u);
  listings = PhraseFolderIndex::diskListings();
  EXPECT_EQ(arrange(7), listed);  // the same lines, the same picks
  EXPECT_EQ(PhraseFolderIndex::diskListings() - listings, 0u);

  // A new phrase is seen by the next idea. The folder changed a moment ago, so its listing is
  // not kept: a second change in the same tick of the clock would not move its stamp.
  const std::string leads = root + "/Phrases2/02 leads/";
  // Copying a file changes the leads folder, and the new third phrase must show up in the next
  // idea's count line.
  platform::copyFile(leads + "001.mid", leads + "003.mid");
  listings = PhraseFolderIndex::diskListings();
  for (int idea = 0; idea < 2; ++idea) {
    const auto lines = arrange(7);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "There were 3 MIDI files found at '" + leads + "'."), 1);
  }
  // The recently changed folder is read from disk for each of the two ideas; the four settled
  // folders are served from kept listings.
  EXPECT_EQ(PhraseFolderIndex::diskListings() - listings, 2u);

  // Settled again, and forgotten when the document browser shows again.
  settleLibrary(root);
  arrange(7);
  listings = PhraseFolderIndex::diskListings();
  arrange(7);
  EXPECT_EQ(PhraseFolderIndex::diskListings() - listings, 0u);
  // forgetAll drops the kept listings, so all five folders are read again.
  PhraseFolderIndex::forgetAll();
  arrange(7);
  EXPECT_EQ(PhraseFolderIndex::diskListings() - listings, 5u);
}

namespace {

// Makes an arrangement that draws `pick` for every phrase, its console lines going to
// standard error, where a death test looks for them.
void arrangePicking(int64_t pick) {
  // A death test matches the dying child's standard error, so console lines are printed there.
  platform::setConsoleSink(
      [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); });
  platform::ScopedRandomSource random(std::make_unique<PickingSource>(pick));
  MIDIClipGenerator().makeArrangement();
}

}  // namespace

using MIDIClipGeneratorDeathTest = ::testing::Test;

TEST_F(MIDIClipGeneratorDeathTest, FaultsOfThePhraseLibraryAreFatal) {
  {
    ScopedResources resources("/nonexistent/midi-ideas-resources");
    EXPECT_DEATH(arrangePicking(3),
                 "The resource folder '/nonexistent/midi-ideas-resources' with "
                 "the phrase library does not exist.");
  }

  const std::string unlistable = makeLibrary("library-unlistable");
  platform::removeItem(unlistable + "/Phrases2/02 leads/001.mid");
  platform::removeItem(unlistable + "/Phrases2/02 leads/002.mid");
  // The leads folder is removed after its files, so listing it fails.
  platform::removeItem(unlistable + "/Phrases2/02 leads");
  {
    ScopedResources resources(unlistable);
    EXPECT_DEATH(arrangePicking(3), "Getting contents of '" + unlistable + "/Phrases2/02 leads/' failed.");
  }

  const std::string empty = makeLibrary("library-empty");
  platform::removeItem(empty + "/Phrases2/09 basses/001.mid");
  platform::removeItem(empty + "/Phrases2/09 basses/002.mid");
  {
    ScopedResources resources(empty);
    // "(.|\n)*" lets the pattern span the lines between the zero count and the fatal "No files
    // found" message.
    EXPECT_DEATH(arrangePicking(3), "There were 0 MIDI files found at '" + empty +
                                        "/Phrases2/09 basses/'\\.(.|\n)*No files found in '" + empty +
                                        "/Phrases2/09 basses/'");
  }

  // 001, 002 and 005 count three; drawing 3 opens the missing 003.mid.
  const std::string gapped = makeLibrary("library-gapped");
  platform::copyFile(gapped + "/Phrases/chord patterns/001.mid", gapped + "/Phrases/chord patterns/005.MID");
  {
    ScopedResources resources(gapped);
    EXPECT_DEATH(arrangePicking(3), "The file '" + gapped + "/Phrases/chord patterns/003.mid' does not exist.");
  }
}

TEST_F(MIDIClipGeneratorDeathTest, KeptListingsStillMeetTheFaultsOfThePhraseLibrary) {
  // Every library is listed once in this process and kept; the faults come afterwards.
  const auto keep = [](const std::string &root) {
    settleLibrary(root);
    ScopedResources resources(root);
    platform::ScopedConsoleSilence silence;
    platform::ScopedRandomSource random(std::make_unique<PickingSource>(1));
    MIDIClipGenerator().makeArrangement();
  };

  const std::string removed = makeLibrary("kept-removed");
  keep(removed);
  // Removing the whole folder after it was kept must still end in a listing failure, not in a
  // stale pick.
  std::filesystem::remove_all(removed + "/Phrases2/02 leads");
  {
    ScopedResources resources(removed);
    EXPECT_DEATH(arrangePicking(1), "Getting contents of '" + removed + "/Phrases2/02 leads/' failed.");
  }

  const std::string emptied = makeLibrary("kept-emptied");
  keep(emptied);
  platform::removeItem(emptied + "/Phrases2/09 basses/001.mid");
  platform::removeItem(emptied + "/Phrases2/09 basses/002.mid");
  {
    ScopedResources resources(emptied);
    // Emptying a folder whose listing was kept must still be caught as "No files found".
    EXPECT_DEATH(arrangePicking(1), "No files found in '" + emptied + "/Phrases2/09 basses/'");
  }

  // 001, 002 and 005 are kept as three phrases; drawing 3 later opens the missing 003.mid.
  const std::string gapped = makeLibrary("kept-gapped");
  platform::copyFile(gapped + "/Phrases/chord patterns/001.mid", gapped + "/Phrases/chord patterns/005.MID");
  keep(gapped);
  {
    ScopedResources resources(gapped);
    EXPECT_DEATH(arrangePicking(3), "The file '" + gapped + "/Phrases/chord patterns/003.mid' does not exist.");
  }
}
