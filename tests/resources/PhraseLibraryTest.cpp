// Reads back every file of the generated phrase library and the default document through the
// music sequence reader and checks what the generator relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IdeaFigures.hpp"
#include "MIDISequences/events/MIDIDefinitions.hpp"
#include "MIDISequences/generation/MIDIChordPhrase.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"

namespace {

// A string macro set at build time, joined with "/Resources" by literal concatenation to name the
// folder of generated files.
const std::string kResources = MIDI_IDEAS_BINARY_DIR "/Resources";
// Four bars of four beats; used both as the required track length and as the bound for note starts
// and ends.
constexpr double kPhraseBeats = 16.0;

using ReadNote = ideas::FileNote;
using ReadFile = ideas::MIDIFileContent;

// Reads a file with one platform track per track chunk.
ReadFile readBack(const std::string& path) {
  // A missing or unreadable file gives a default-constructed ReadFile instead of an error, so the
  // later checks report it.
  const auto bytes = platform::readFile(path);
  return bytes ? ideas::readMIDIFile(*bytes) : ReadFile{};
}

// True when beats is a whole number of quarter beats: 2.75 times 4 is 11.0, which passes, while
// 2.8 times 4 is 11.2, which fails; the 1e-9 tolerance absorbs floating-point rounding.
bool onQuarterBeatGrid(double beats) { return std::fabs(beats * 4.0 - std::round(beats * 4.0)) < 1e-9; }

// The checks every file of the library and the default document must pass.
void expectPlayableNotes(const std::string& name, const ReadFile& file) {
  EXPECT_TRUE(file.ok) << name;
  EXPECT_EQ(file.format, 1) << name;
  // 480 ticks per quarter note, the MIDI header's division field.
  EXPECT_EQ(file.division, 480) << name;
  EXPECT_EQ(file.tempoEvents, 0u) << name << ": tempo events";
  EXPECT_EQ(file.otherEvents, 0u) << name << ": events other than notes";
  // Every track must be exactly sixteen beats long.
  for (double length : file.trackLengths) EXPECT_EQ(length, kPhraseBeats) << name;
  EXPECT_FALSE(file.notes.empty()) << name;
  std::set<std::tuple<int, int, double>> starts;
  double latestEnd = 0.0;
  for (const ReadNote& note : file.notes) {
    const std::string where = name + ": key " + std::to_string(note.key) + " at " + std::to_string(note.start);
    EXPECT_GE(note.start, 0.0) << where;
    EXPECT_LT(note.start, kPhraseBeats) << where;
    EXPECT_LE(note.end, kPhraseBeats) << where;
    EXPECT_TRUE(onQuarterBeatGrid(note.start)) << where;
    // The shortest allowed note is a quarter beat.
    EXPECT_GE(note.end - note.start, 0.25) << where;
    EXPECT_GE(note.velocity, 1) << where;
    // The key of the set is channel, key and start, so the same key struck twice at one moment on
    // one channel fails, while the same key on another channel or at another time passes.
    EXPECT_TRUE(starts.insert({note.channel, note.key, note.start}).second) << where << ": struck twice";
    latestEnd = std::max(latestEnd, note.end);
  }
  // Some note must end after beat 12, so it sounds into the fourth bar.
  EXPECT_GT(latestEnd, 12.0) << name << ": the fourth bar stays empty";
}

// One library folder: its path under Resources, the channel every note must use, the least number
// of files, and the inclusive key range.
struct Folder {
  const char* path;
  int channel;
  std::size_t minimumCount;
  int lowestKey;
  int highestKey;
};

// The five folders the generator draws from.
const Folder kFolders[] = {
    {"Phrases/chord patterns", 0, 24, 36, 96}, {"Phrases2/01 chords", 1, 16, 36, 96},
    {"Phrases2/02 leads", 2, 24, 70, 96},      {"Phrases2/09 basses", 8, 16, 28, 55},
    {"Phrases2/10 drums", 9, 16, 35, 81},
};

std::vector<std::string> phraseFiles(const Folder& folder) {
  // Names come in listDirectory's order, and the numbering test relies on that order.
  return platform::listDirectory(kResources + "/" + folder.path);
}

// Notes grouped by start: the chords of a progression.
std::map<double, std::vector<ReadNote>> chordsOf(const ReadFile& file) {
  // std::map keeps starts sorted, so chords come in time order, and notes that start on the same
  // beat form one chord.
  std::map<double, std::vector<ReadNote>> chords;
  for (const ReadNote& note : file.notes) chords[note.start].push_back(note);
  return chords;
}

}  // namespace

TEST(PhraseLibrary, FoldersAreNumberedWithoutGapsAndHoldNothingElse) {
  for (const Folder& folder : kFolders) {
    const auto names = phraseFiles(folder);
    EXPECT_GE(names.size(), folder.minimumCount) << folder.path;
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string expected = std::to_string(i + 1);
      // Pads to three digits: 7 becomes "007", 42 becomes "042", 123 stays; the folder must hold
      // exactly "001.mid" up to the count, with no gap and no other file.
      expected.insert(0, 3 - std::min<std::size_t>(3, expected.size()), '0');
      EXPECT_EQ(names[i], expected + ".mid") << folder.path;
    }
  }
}

TEST(PhraseLibrary, EveryPhraseIsOneTrackOfSixteenBeatsOnItsChannelAndRange) {
  for (const Folder& folder : kFolders) {
    for (const std::string& name : phraseFiles(folder)) {
      const std::string path = std::string(folder.path) + "/" + name;
      const ReadFile file = readBack(kResources + "/" + path);
      expectPlayableNotes(path, file);
      EXPECT_EQ(file.trackCount, 1u) << path;
      for (const ReadNote& note : file.notes) {
        EXPECT_EQ(note.channel, folder.channel) << path;
        EXPECT_GE(note.key, folder.lowestKey) << path;
        EXPECT_LE(note.key, folder.highestKey) << path;
      }
    }
  }
}

TEST(PhraseLibrary, EveryChordOfEveryProgressionIsAnExactChordOfTheTable) {
  ChordRules rules;
  // Only the first folder holds chord progressions.
  const Folder& folder = kFolders[0];
  for (const std::string& name : phraseFiles(folder)) {
    const std::string path = std::string(folder.path) + "/" + name;
    const auto chords = chordsOf(readBack(kResources + "/" + path));
    ASSERT_FALSE(chords.empty()) << path;
    EXPECT_EQ(chords.begin()->first, 0.0) << path << ": the first chord starts late";

    int perBar[4] = {0, 0, 0, 0};
    for (auto it = chords.begin(); it != chords.end(); ++it) {
      const auto& [start, notes] = *it;
      // Bar index from the start beat: 9.5 divided by 4 truncates to 2, the third bar; the clamp
      // keeps the index within 0 to 3.
      ++perBar[std::clamp(static_cast<int>(start / 4.0), 0, 3)];
      std::vector<int> keys;
      for (const ReadNote& note : notes) keys.push_back(note.key);
      // Chord detection hears everything that sounds: the chord before must have ended.
      for (auto before = chords.begin(); before != it; ++before) {
        for (const ReadNote& note : before->second) {
          EXPECT_LE(note.end, start) << path << ": key " << note.key << " still sounds at " << start;
        }
      }
      const auto matches = rules.findMatches(keys);
      const int exact = rules.getMatchingIndex();
      // The test counts an exact chord when getMatchingIndex gives a position inside the list that
      // findMatches returned.
      EXPECT_TRUE(exact >= 0 && exact < static_cast<int>(matches.size()))
          << path << ": no exact chord at beat " << start;
    }
    // Each bar must hold between one and four chord starts.
    for (int bar = 0; bar < 4; ++bar) {
      EXPECT_GE(perBar[bar], 1) << path << ": bar " << bar + 1;
      EXPECT_LE(perBar[bar], 4) << path << ": bar " << bar + 1;
    }
  }
}

TEST(PhraseLibrary, ChordDetectionFindsEveryChordOfEveryProgression) {
  const Folder& folder = kFolders[0];
  for (const std::string& name : phraseFiles(folder)) {
    const std::string path = std::string(folder.path) + "/" + name;
    const auto chords = chordsOf(readBack(kResources + "/" + path));
    auto track = std::make_shared<MIDIChordPhrase>();
    {
      platform::ScopedConsoleSilence quiet;
      // Loaded through the chord phrase class, with console output silenced only while the file
      // loads.
      track->loadPhrase(platform::Url::fileURL(kResources + "/" + path));
    }

    // One detected chord per group of starts, compared in order.
    ASSERT_EQ(track->chords.size(), chords.size()) << path;
    auto detected = track->chords.begin();
    for (const auto& [start, notes] : chords) {
      const ChordEvent& chord = **detected++;
      EXPECT_EQ(chord.position, start) << path;
      ASSERT_TRUE(chord.nrule.has_value()) << path;
      EXPECT_GE(chord.nrule->index, 0) << path << " at " << start;
      // Compares pitch classes: key % 12 folds octaves, so keys 48 and 60 both give 0, and the
      // chord's rule must name exactly the classes heard.
      std::set<int> heard, named(chord.nrule->rule.begin(), chord.nrule->rule.end());
      for (const ReadNote& note : notes) heard.insert(note.key % 12);
      EXPECT_EQ(heard, named) << path << " at " << start;
    }
  }
}

TEST(PhraseLibrary, MelodiesAreSingleLinesWithRestsAndDrumsGroove) {
  for (const std::string& name : phraseFiles(kFolders[2])) {
    const std::string path = std::string(kFolders[2].path) + "/" + name;
    const ReadFile file = readBack(kResources + "/" + path);
    // A rest counts if the line starts after beat 0, has a gap between notes, or ends before beat
    // 16; an empty file counts as resting.
    bool rests = file.notes.empty() || file.notes.front().start > 0.0;
    for (std::size_t i = 1; i < file.notes.size(); ++i) {
      // Relies on notes in start order: each must end before the next begins.
      EXPECT_LE(file.notes[i - 1].end, file.notes[i].start) << path << ": two notes at once";
      rests = rests || file.notes[i - 1].end < file.notes[i].start;
    }
    rests = rests || (!file.notes.empty() && file.notes.back().end < kPhraseBeats);
    EXPECT_TRUE(rests) << path << ": no breath";
  }
  // The drums folder: each file must use at least two different velocities.
  for (const std::string& name : phraseFiles(kFolders[4])) {
    const std::string path = std::string(kFolders[4].path) + "/" + name;
    std::set<int> velocities;
    for (const ReadNote& note : readBack(kResources + "/" + path).notes) velocities.insert(note.velocity);
    EXPECT_GE(velocities.size(), 2u) << path << ": every hit equally loud";
  }
}

TEST(PhraseLibrary, NoTwoProgressionsAreAlikeAfterTransposition) {
  // alikeProgressions returns pairs of files it judges to be one progression; each pair is
  // reported as a failure.
  const auto alike = ideas::alikeProgressions(kResources + "/" + kFolders[0].path);
  for (const auto& [first, second] : alike) ADD_FAILURE() << first << " and " << second << " are one progression";
}

TEST(PhraseLibrary, AHundredSeededIdeasKeepWithinTheGoals) {
  // The thousand-idea figures in tools/README.md lie well inside these goals, so a hundred
  // ideas of a fixed seed stay inside them too.
  const ideas::Figures figures = ideas::measureIdeas(100, 2026, kResources);
  // describe prints all the figures whenever a goal fails.
  EXPECT_EQ(figures.valid, 100) << ideas::describe(figures);
  EXPECT_EQ(figures.distinct, 100) << ideas::describe(figures);
  EXPECT_LE(figures.clashShare(), 0.08) << ideas::describe(figures);
  EXPECT_LE(figures.repeatedLeadStepShare(), 0.15) << ideas::describe(figures);
  EXPECT_LE(figures.leadBelowChordsShare(), 0.03) << ideas::describe(figures);
}

TEST(DefaultDocument, IsAGeneratedIdeaOfSixteenChannelTracksWithoutTempo) {
  // One idea made by the clip generator: chords, chord phrase, melody, bass, drums and the
  // poly-meter, quantised notes shortened to 99 percent of their grid length.
  const std::string name = "New MIDI Idea.mid";
  const ReadFile file = readBack(kResources + "/" + name);
  EXPECT_TRUE(file.ok);
  EXPECT_EQ(file.format, 1);
  EXPECT_EQ(file.division, 480);
  EXPECT_EQ(file.tempoEvents, 0u);
  EXPECT_EQ(file.otherEvents, 0u);
  // One track per channel: each note's channel must equal its track index.
  EXPECT_EQ(file.trackCount, 16u);
  std::set<int> channels;
  for (const ReadNote& note : file.notes) {
    const std::string where = "key " + std::to_string(note.key) + " at " + std::to_string(note.start);
    EXPECT_EQ(note.channel, static_cast<int>(note.track)) << where;
    EXPECT_GE(note.start, 0.0) << where;
    EXPECT_LT(note.start, kPhraseBeats) << where;
    EXPECT_LE(note.end, kPhraseBeats) << where;
    EXPECT_TRUE(onQuarterBeatGrid(note.start)) << where;
    EXPECT_GE(note.velocity, 1) << where;
    channels.insert(note.channel);
  }
  // Only these six channels carry notes; the other tracks hold none.
  EXPECT_EQ(channels, (std::set<int>{0, 1, 2, 8, 9, 14}));
  const ideas::IdeaCheck check = ideas::checkIdea(file);
  // checkIdea must find no faults and no clashes; the first fault is printed on failure.
  EXPECT_TRUE(check.faults.empty()) << check.faults.front();
  EXPECT_EQ(check.clashes, 0);
}
