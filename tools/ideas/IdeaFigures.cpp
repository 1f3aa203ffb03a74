/*
 * Reads Standard MIDI File bytes into notes and file facts, then checks a generated idea against
 * the required shape and chord fitting, counting semitone clashes and lead-line figures. checkIdea
 * runs these passes in turn over one MIDIFileContent, sharing one map of chord-track chords
 * between the fitting and lead passes. measureIdeas runs the generator under a given resource
 * folder and seeded random source, writes each arrangement to file bytes, reads them back through
 * readMIDIFile, and sums every IdeaCheck into Figures, which describe turns into a report.
 * alikeProgressions loads the chords of each .mid file in a folder and pairs the files whose
 * progressions match under one transposition.
 */
#include "IdeaFigures.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "MIDISequences/generation/MIDIChordPhrase.hpp"
#include "MIDISequences/generation/MIDIClipGenerator.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/Random.hpp"
#include "platform/music/MusicSequence.hpp"

namespace ideas {

namespace {

constexpr int kChordChannel = 0;
constexpr int kLeadChannel = 2;
constexpr int kDrumChannel = 9;
constexpr int kPolyMeterChannel = 14;
// Channels whose notes must sound a tone of the chord in force; the chord and drum channels are
// not checked.
constexpr int kFittedChannels[] = {1, 2, 8, 14};
// The exact channel set an idea must use; a missing channel is as much a fault as an extra one.
const std::set<int> kIdeaChannels = {0, 1, 2, 8, 9, 14};
// The shortest overlap, in beats, that counts as a clash; an overlap of at least kLongClash counts
// as long as well.
constexpr double kShortestClash = 0.125;  // beats
constexpr double kLongClash = 1.0;        // beats
constexpr double kTolerance = 1e-6;       // beats; note lengths travel as 32-bit floats
// A cap on the fault texts that measureIdeas keeps over the whole run.
constexpr std::size_t kFaultsKept = 20;

// The five folders the generator draws from, below the resource folder.
constexpr const char* kFolders[] = {"Phrases/chord patterns", "Phrases2/01 chords", "Phrases2/02 leads",
                                    "Phrases2/09 basses", "Phrases2/10 drums"};

std::string beats(double value) {
  char text[32];
  // %g drops trailing zeros, so 5.0 prints as 5 and 15.5 as 15.5, as the fault texts expect.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string percent(int part, int whole) {
  char text[32];
  // One decimal, e.g. 3 of 40 gives 7.5 %; a zero whole gives 0.0 % instead of dividing by zero.
  std::snprintf(text, sizeof text, "%.1f %%", whole > 0 ? 100.0 * part / whole : 0.0);
  return text;
}

bool semitoneApart(int a, int b) {
  // Works on the distance modulo 12, so a major seventh (11) and a minor ninth (13, which is 1)
  // count along with a semitone; 60 and 73 give 1.
  const int interval = (a > b ? a - b : b - a) % 12;
  return interval == 1 || interval == 11;
}

// The chords of the chord track: the keys of the notes that start together, by start.
std::map<double, std::vector<int>> chordsOf(const MIDIFileContent& file) {
  // Notes group by their exact start value, so chord-track notes whose starts differ by any amount
  // form separate chords.
  std::map<double, std::vector<int>> chords;
  for (const FileNote& note : file.notes) {
    if (note.channel == kChordChannel) chords[note.start].push_back(note.key);
  }
  return chords;
}

// The chord in force at `position`, or nothing before the first chord.
const std::vector<int>* chordAt(const std::map<double, std::vector<int>>& chords, double position) {
  // upper_bound finds the first chord starting after position plus the tolerance, and the one
  // before it is in force. With chords at 0 and 4, position 3.9999995 reaches the chord at 4, and
  // position 5 also gets the chord at 4.
  auto after = chords.upper_bound(position + kTolerance);
  if (after == chords.begin()) return nullptr;
  return &std::prev(after)->second;
}

void checkShape(const MIDIFileContent& file, IdeaCheck& check) {
  // An unreadable file gets only this fault; the remaining shape checks are skipped.
  if (!file.ok) {
    check.faults.push_back("not readable as a Standard MIDI File");
    return;
  }
  if (file.format != 1) check.faults.push_back("format " + std::to_string(file.format) + ", not 1");
  if (file.division != 480) {
    check.faults.push_back(std::to_string(file.division) + " ticks per quarter note, not 480");
  }
  if (file.tempoEvents != 0) check.faults.push_back("holds tempo events");
  if (file.trackCount != 16) check.faults.push_back(std::to_string(file.trackCount) + " tracks, not 16");
  std::set<int> channels;
  bool misplaced = false;
  for (const FileNote& note : file.notes) {
    channels.insert(note.channel);
    // Each note must stand on the track whose index, as readMIDIFile numbers the tracks after the
    // tempo track, equals its channel.
    misplaced = misplaced || note.channel != static_cast<int>(note.track);
  }
  if (misplaced) check.faults.push_back("a note stands on a track other than its channel's");
  if (channels != kIdeaChannels) check.faults.push_back("its channels are not 0, 1, 2, 8, 9 and 14");
}

void checkFitting(const MIDIFileContent& file, const std::map<double, std::vector<int>>& chords,
                  IdeaCheck& check) {
  for (const FileNote& note : file.notes) {
    if (std::find(std::begin(kFittedChannels), std::end(kFittedChannels), note.channel) ==
        std::end(kFittedChannels)) {
      continue;
    }
    // A note before the first chord has no chord in force and is reported as a fault.
    const std::vector<int>* chord = chordAt(chords, note.start);
    // Only pitch classes are compared, so any octave of a chord tone fits.
    const bool onChordTone = chord && std::any_of(chord->begin(), chord->end(), [&](int key) {
                               return key % 12 == note.key % 12;
                             });
    if (!onChordTone) {
      check.faults.push_back("channel " + std::to_string(note.channel) + ": key " + std::to_string(note.key) +
                             " at beat " + beats(note.start) + " is no tone of the chord in force");
    }
  }
}

void countClashes(const MIDIFileContent& file, IdeaCheck& check) {
  std::vector<FileNote> pitched;
  // Drum keys are no pitches and are left out.
  std::copy_if(file.notes.begin(), file.notes.end(), std::back_inserter(pitched),
               [](const FileNote& note) { return note.channel != kDrumChannel; });
  // Sorting by start means the inner loop meets only notes b that start no earlier than a, and it
  // can stop at the first one starting at or after a's end.
  std::sort(pitched.begin(), pitched.end(), [](const FileNote& a, const FileNote& b) { return a.start < b.start; });
  for (std::size_t i = 0; i < pitched.size(); ++i) {
    const FileNote& a = pitched[i];
    for (std::size_t j = i + 1; j < pitched.size() && pitched[j].start < a.end; ++j) {
      const FileNote& b = pitched[j];
      // Overlapping notes of one channel never clash.
      if (a.channel == b.channel || !semitoneApart(a.key, b.key)) continue;
      // b starts no earlier than a, so the overlap runs from b's start to the earlier end. E5 held
      // from 3.0 to 4.125 against an F from 4.0 overlaps by 0.125 beats, which is enough; held to
      // 4.12 it overlaps by 0.12, which is too short.
      const double together = std::min(a.end, b.end) - b.start;
      if (together < kShortestClash - kTolerance) continue;
      // Each overlapping pair counts once, so a note that sounds against two partners adds two
      // clashes.
      ++check.clashes;
      if (together >= kLongClash - kTolerance) ++check.longClashes;
      // The key is the (lower, higher) channel pair, so one pair of channels has one entry
      // whatever the order of the notes.
      ++check.clashesByChannels[{std::min(a.channel, b.channel), std::max(a.channel, b.channel)}];
    }
  }
}

void measureLead(const MIDIFileContent& file, const std::map<double, std::vector<int>>& chords,
                 IdeaCheck& check) {
  std::vector<FileNote> lead;
  std::copy_if(file.notes.begin(), file.notes.end(), std::back_inserter(lead),
               [](const FileNote& note) { return note.channel == kLeadChannel; });
  // stable_sort keeps file order between notes with equal starts, which fixes the neighbour pairs
  // that form the steps.
  std::stable_sort(lead.begin(), lead.end(), [](const FileNote& a, const FileNote& b) { return a.start < b.start; });
  for (std::size_t i = 0; i < lead.size(); ++i) {
    ++check.leadNotes;
    // A lead note counts as below the chords when its key is lower than the highest key of the
    // chord in force; with no chord in force it is not counted.
    if (const std::vector<int>* chord = chordAt(chords, lead[i].start);
        chord && !chord->empty() && lead[i].key < *std::max_element(chord->begin(), chord->end())) {
      ++check.leadNotesBelowChords;
    }
    // The first note has no earlier neighbour; every later note adds one step, which repeats when
    // both notes have the same key.
    if (i == 0) continue;
    ++check.leadSteps;
    if (lead[i].key == lead[i - 1].key) ++check.repeatedLeadSteps;
  }
}

// Points the generator at a resource folder for the lifetime of the scope.
class ScopedResourceFolder {
 public:
  explicit ScopedResourceFolder(const std::string& folder) {
    // Keeps the earlier value of the variable, if it is set, so the destructor can restore it or
    // else unset it.
    if (const char* old = std::getenv(kVariable)) previous_ = old;
    ::setenv(kVariable, folder.c_str(), 1);
  }
  ~ScopedResourceFolder() {
    if (previous_) {
      ::setenv(kVariable, previous_->c_str(), 1);
    } else {
      ::unsetenv(kVariable);
    }
  }
  // A copy would restore or unset the variable a second time.
  ScopedResourceFolder(const ScopedResourceFolder&) = delete;
  ScopedResourceFolder& operator=(const ScopedResourceFolder&) = delete;

 private:
  static constexpr const char* kVariable = "MIDI_IDEAS_RESOURCES";
  std::optional<std::string> previous_;
};

// One detected chord: its beat and its pitch classes.
using Progression = std::vector<std::pair<double, std::set<int>>>;

Progression progressionOf(const std::string& path) {
  auto track = std::make_shared<MIDIChordPhrase>();
  // The track is marked as master track before the file is loaded into it.
  track->isMasterTrack = true;
  track->loadPhrase(platform::Url::fileURL(path));
  Progression progression;
  for (const auto& chord : track->chords) {
    std::set<int> tones;
    if (chord->nrule) {
      // Tones fold into 0 to 11 even when negative, so -1 gives 11; a chord without a rule gets an
      // empty set but keeps its position.
      for (int tone : chord->nrule->rule) tones.insert(((tone % 12) + 12) % 12);
    }
    progression.emplace_back(chord->position, std::move(tones));
  }
  return progression;
}

bool alike(const Progression& a, const Progression& b) {
  // Progressions of different lengths never match, and two empty ones match at shift 0.
  if (a.size() != b.size()) return false;
  // Tries each of the 12 shifts of a: C major {0, 4, 7} shifted by 2 becomes {2, 6, 9}, D major.
  // Positions must be exactly equal, chord by chord.
  for (int shift = 0; shift < 12; ++shift) {
    bool same = true;
    for (std::size_t i = 0; same && i < a.size(); ++i) {
      std::set<int> moved;
      for (int tone : a[i].second) moved.insert((tone + shift) % 12);
      same = a[i].first == b[i].first && moved == b[i].second;
    }
    if (same) return true;
  }
  return false;
}

// The ".mid" files of `folder`, in name order.
std::vector<std::string> midiFilesOf(const std::string& folder) {
  std::vector<std::string> names = platform::listDirectory(folder);
  // Only names ending in .mid, with that exact case, remain.
  std::erase_if(names, [](const std::string& name) { return !name.ends_with(".mid"); });
  return names;
}

}  // namespace

MIDIFileContent readMIDIFile(const std::vector<uint8_t>& bytes) {
  MIDIFileContent file;
  // With fewer bytes than an MThd header, the content is returned as it was constructed, with
  // nothing read.
  if (bytes.size() < 14) return file;
  // Format and division come straight from the big-endian header bytes 8 and 9 and bytes 12 and
  // 13; e.g. 0x01 0xE0 is 480.
  file.format = bytes[8] << 8 | bytes[9];
  file.division = bytes[12] << 8 | bytes[13];

  platform::MusicSequence sequence;
  if (platform::NewMusicSequence(&sequence) != platform::noErr) return file;
  if (platform::MusicSequenceFileLoadData(sequence, bytes, platform::kMusicSequenceFile_MIDIType,
                                          platform::kMusicSequenceLoadSMF_Default) != platform::noErr ||
      platform::MusicSequenceGetTrackCount(sequence, &file.trackCount) != platform::noErr) {
    // On a failed load the sequence is disposed and ok is left unset, though format and division
    // are already filled in.
    platform::DisposeMusicSequence(sequence);
    return file;
  }
  const auto walk = [&](platform::MusicTrack track, uint32_t index, bool tempo) {
    platform::MusicEventIterator iterator;
    if (platform::NewMusicEventIterator(track, &iterator) != platform::noErr) return false;
    bool has = false;
    platform::MusicEventIteratorHasCurrentEvent(iterator, &has);
    while (has) {
      platform::MusicTimeStamp time = 0;
      platform::MusicEventType type = 0;
      const void* data = nullptr;
      uint32_t size = 0;
      platform::MusicEventIteratorGetEventInfo(iterator, &time, &type, &data, &size);
      // Every event of the tempo track counts as a tempo event, whatever its type.
      if (tempo) {
        ++file.tempoEvents;
      } else if (type == platform::kMusicEventType_MIDINoteMessage && data != nullptr) {
        const auto* note = static_cast<const platform::MIDINoteMessage*>(data);
        // The end is the start plus the duration in the sequence's time stamps, so a start of 4
        // with a duration of 0.5 ends at 4.5.
        file.notes.push_back(FileNote{index, note->channel, note->note, note->velocity, time, time + note->duration});
      } else {
        // Every other event, including a note message without data, is only counted.
        ++file.otherEvents;
      }
      platform::MusicEventIteratorNextEvent(iterator);
      platform::MusicEventIteratorHasCurrentEvent(iterator, &has);
    }
    platform::DisposeMusicEventIterator(iterator);
    return true;
  };
  platform::MusicTrack tempoTrack;
  // The tempo track is walked first with index 0, and its events never become notes.
  bool ok = platform::MusicSequenceGetTempoTrack(sequence, &tempoTrack) == platform::noErr &&
            walk(tempoTrack, 0, true);
  // Stops at the first track that cannot be fetched or walked, which leaves ok false.
  for (uint32_t index = 0; ok && index < file.trackCount; ++index) {
    platform::MusicTrack track;
    ok = platform::MusicSequenceGetIndTrack(sequence, index, &track) == platform::noErr && walk(track, index, false);
    double length = 0.0;
    uint32_t lengthSize = sizeof length;
    platform::MusicTrackGetProperty(track, platform::kSequenceTrackProperty_TrackLength, &length, &lengthSize);
    // One length per visited track, in track order.
    file.trackLengths.push_back(length);
  }
  platform::DisposeMusicSequence(sequence);
  // ok holds only when the tempo track and every track were walked.
  file.ok = ok;
  return file;
}

IdeaCheck checkIdea(const MIDIFileContent& file) {
  IdeaCheck check;
  // The passes run in this order and all add to the same check; the chord map is built once for
  // the fitting and lead passes.
  checkShape(file, check);
  const auto chords = chordsOf(file);
  checkFitting(file, chords, check);
  countClashes(file, check);
  measureLead(file, chords, check);
  return check;
}

// Each share falls back to 0 when its whole is zero.
double Figures::clashShare() const { return ideas > 0 ? static_cast<double>(ideasWithClash) / ideas : 0.0; }

double Figures::repeatedLeadStepShare() const {
  return leadSteps > 0 ? static_cast<double>(repeatedLeadSteps) / leadSteps : 0.0;
}

double Figures::leadBelowChordsShare() const {
  return leadNotes > 0 ? static_cast<double>(leadNotesBelowChords) / leadNotes : 0.0;
}

Figures measureIdeas(int count, uint64_t seed, const std::string& resourceFolder, std::vector<uint8_t>* firstIdea) {
  Figures figures;
  std::set<std::vector<uint8_t>> seen;
  // The resource folder and the seeded random source stay in force for the whole loop.
  ScopedResourceFolder resources(resourceFolder);
  platform::ScopedRandomSource random(platform::ScopedRandomSource::seeded(seed));
  for (int number = 1; number <= count; ++number) {
    std::vector<uint8_t> bytes;
    {
      // Each idea gets a fresh generator, and console output is silenced inside this block.
      platform::ScopedConsoleSilence quiet;
      MIDIClipGenerator generator;
      auto sequence = generator.makeArrangement();
      if (!sequence ||
          platform::MusicSequenceFileCreateData(sequence->getMusicSequence(), platform::kMusicSequenceFile_MIDIType,
                                                platform::kMusicSequenceFileFlags_EraseFile, 480,
                                                &bytes) != platform::noErr) {
        // A missing arrangement or a failed write leaves empty bytes, which readMIDIFile returns
        // as content that was never read.
        bytes.clear();
      }
      // Queued main-queue work runs here, before the generator leaves scope.
      platform::MainQueue::drain();
    }
    if (number == 1 && firstIdea) *firstIdea = bytes;
    // Identical byte strings count once toward distinct, so all failed ideas share the single
    // empty string.
    seen.insert(bytes);

    const IdeaCheck check = checkIdea(readMIDIFile(bytes));
    ++figures.ideas;
    if (check.faults.empty()) ++figures.valid;
    for (const std::string& fault : check.faults) {
      // Only the first kFaultsKept faults of the whole run are kept, each prefixed with its idea
      // number.
      if (figures.faults.size() < kFaultsKept) figures.faults.push_back("idea " + std::to_string(number) + ": " + fault);
    }
    if (check.clashes > 0) ++figures.ideasWithClash;
    // Keys hold the higher channel second, so this counts ideas having a clash pair whose higher
    // channel is not 14; pairs of channel 14 with a lower channel are left out.
    if (std::any_of(check.clashesByChannels.begin(), check.clashesByChannels.end(), [](const auto& entry) {
          return entry.first.second != kPolyMeterChannel;
        })) {
      ++figures.ideasWithPhraseClash;
    }
    figures.clashes += check.clashes;
    figures.longClashes += check.longClashes;
    for (const auto& [channels, clashes] : check.clashesByChannels) figures.clashesByChannels[channels] += clashes;
    figures.leadSteps += check.leadSteps;
    figures.repeatedLeadSteps += check.repeatedLeadSteps;
    figures.leadNotes += check.leadNotes;
    figures.leadNotesBelowChords += check.leadNotesBelowChords;
  }
  figures.distinct = static_cast<int>(seen.size());
  return figures;
}

std::vector<std::pair<std::string, std::string>> alikeProgressions(const std::string& folder) {
  const std::vector<std::string> names = midiFilesOf(folder);
  std::vector<Progression> progressions;
  {
    platform::ScopedConsoleSilence quiet;
    // The files load in name order, so progressions[i] belongs to names[i].
    for (const std::string& name : names) progressions.push_back(progressionOf(folder + "/" + name));
    // Main-queue work queued while loading runs before the console silence ends.
    platform::MainQueue::drain();
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < progressions.size(); ++i) {
    for (std::size_t j = i + 1; j < progressions.size(); ++j) {
      // Each unordered pair is tested once with i before j, so the earlier name stands first.
      if (alike(progressions[i], progressions[j])) pairs.emplace_back(names[i], names[j]);
    }
  }
  return pairs;
}

std::vector<std::pair<std::string, std::size_t>> libraryCounts(const std::string& resourceFolder) {
  std::vector<std::pair<std::string, std::size_t>> counts;
  // One count of .mid files per folder of kFolders, in that order.
  for (const char* folder : kFolders) counts.emplace_back(folder, midiFilesOf(resourceFolder + "/" + folder).size());
  return counts;
}

std::string describe(const Figures& figures) {
  std::ostringstream out;
  // The clash lines take the idea count as their whole, while the lead lines take the step and
  // note counts.
  out << "ideas:                          " << figures.ideas << "\n"
      << "valid:                          " << figures.valid << "\n"
      << "distinct:                       " << figures.distinct << "\n"
      << "ideas with a semitone clash:    " << figures.ideasWithClash << " ("
      << percent(figures.ideasWithClash, figures.ideas) << ", goal at most 8 %)\n"
      << "  without the poly-meter:       " << figures.ideasWithPhraseClash << " ("
      << percent(figures.ideasWithPhraseClash, figures.ideas) << ")\n"
      << "  clashes (an eighth or more):  " << figures.clashes << ", a beat or more: " << figures.longClashes << "\n";
  // One line per channel pair, in ascending pair order from the map.
  for (const auto& [channels, clashes] : figures.clashesByChannels) {
    out << "  channels " << channels.first << " and " << channels.second << ": " << clashes << "\n";
  }
  out << "repeated-note lead steps:       " << figures.repeatedLeadSteps << " of " << figures.leadSteps << " ("
      << percent(figures.repeatedLeadSteps, figures.leadSteps) << ", goal at most 15 %)\n"
      << "lead notes below the chords:    " << figures.leadNotesBelowChords << " of " << figures.leadNotes << " ("
      << percent(figures.leadNotesBelowChords, figures.leadNotes) << ", goal at most 3 %)\n";
  // At most kFaultsKept faults are listed.
  for (const std::string& fault : figures.faults) out << "fault: " << fault << "\n";
  return out.str();
}

}  // namespace ideas
