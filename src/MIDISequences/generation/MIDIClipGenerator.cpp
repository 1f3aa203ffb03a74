/*
 * Builds one arrangement in a fresh MIDIPhraseMixer. It loads a chord pattern with a random
 * transposition, loads three phrase tracks quantised and fits them to the chord track, adds an
 * untransposed drum phrase and two generated step tracks, then returns the mixer's sequence.
 * loadRandomFileAt finds each phrase file by drawing a number up to the folder's phrase count and
 * formatting it with formatNumber, so the files of a folder must be numbered without gaps. The
 * chord track must be loaded before anything is fitted to it. A missing resource folder, a folder
 * that cannot be listed or is empty, and a missing file each end in platform::fatalSetupError.
 */
#include "MIDISequences/generation/MIDIClipGenerator.hpp"

#include <cstdlib>

#include "MIDISequences/generation/PhraseFolderIndex.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Fatal.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Random.hpp"

/// The resource folder, or a fatal set-up error naming the folder that was looked for.
std::string MIDIClipGenerator::resourceFolder() {
  // An empty path means the bundle has no resource folder. The environment variable and the
  // executable directory are then used only to name the expected folder in the error, not as
  // places to look.
  std::string folder = platform::Bundle::resourcePath();
  if (!folder.empty()) return folder;
  const char* env = std::getenv("MIDI_IDEAS_RESOURCES");
  const std::string expected = env && *env ? std::string(env) : platform::executableDirectory() + "/Resources";
  platform::fatalSetupError("The resource folder '" + expected + "' with the phrase library does not exist.");
}

std::shared_ptr<MIDISequence16> MIDIClipGenerator::makeArrangement(bool empty) {
  platform::printNow("MIDIClipGenerator::makeArrangement()");
  // The previous mixer is released before the new one is made.
  phraseMixer.reset();
  phraseMixer = std::make_shared<MIDIPhraseMixer>();
  // With `empty` the new mixer's sequence is returned before resourceFolder() is called, so no
  // phrase library is needed.
  if (empty) return phraseMixer->getSequence();

  const std::string resources = resourceFolder();

  // Only the chord pattern gets this transposition. The fitted tracks are loaded with 0 and then
  // moved onto the chord track's chords by transposeTrackNotes.
  const int transposition = static_cast<int>(platform::randomInt(-6, 6));
  MIDIPhraseMixer& mixer = *phraseMixer;
  // Loads a random phrase of `folder` on `channel` and fits it to the chord track.
  const auto loadFittedPhrase = [&](MIDIPhrase& track, int channel, const char* folder) {
    track.setChannel(channel);
    track.loadPhrase2(loadRandomFileAt(resources + folder), 0);
    track.transposeTrackNotes(*mixer.chordTrack);
  };

  mixer.chordTrack->setChannel(0);
  // The chord track is loaded first because every loadFittedPhrase call and the poly-meter fit
  // below read its chords.
  mixer.chordTrack->loadPhrase(loadRandomFileAt(resources + CHORD_PATTERNS_FOLDER), transposition);

  loadFittedPhrase(*mixer.phraseTrack0, 1, CHORD_PHRASES_FOLDER);
  loadFittedPhrase(*mixer.leadTrack0, 2, LEADS_FOLDER);
  loadFittedPhrase(*mixer.bassTrack0, 8, BASSES_FOLDER);

  // The drums keep the keys of their file: they are neither transposed nor fitted.
  mixer.drumTrack0->setChannel(9);
  mixer.drumTrack0->loadPhrase2(loadRandomFileAt(resources + DRUMS_FOLDER), 0);

  // Generated but not mixed: channel 10 stays switched off.
  mixer.polyRhythm0->setChannel(10);
  // -1 draws every row of the poly-rhythm generator anew rather than one row.
  mixer.polyRhythm0->generateRandomPhrase_PolyRhythmic(-1);

  mixer.polyMeter0->setChannel(14);
  // 64 steps of a quarter beat each fill 16 beats on channel 14. The pattern is then fitted to the
  // chords like the phrase tracks.
  mixer.polyMeter0->generateRandomPhrase_PolyMetric(14, 64);
  mixer.polyMeter0->transposeTrackNotes(*mixer.chordTrack);

  return mixer.getSequence();
}

// Pads to the library's three-digit file names: 7 gives "007", 42 gives "042", and 100 or more is
// left as it is.
std::string MIDIClipGenerator::formatNumber(int64_t number) {
  if (number < 10) return "00" + std::to_string(number);
  if (number < 100) return "0" + std::to_string(number);
  return std::to_string(number);
}

platform::Url MIDIClipGenerator::loadRandomFileAt(const std::string& path) {
  platform::printNow("MIDIClipGenerator::loadRandomFileAt() Loading '" + path + "'...");
  // The folder is read from disk only when it changed since the last idea.
  const std::optional<PhraseFolderIndex::Listing> listing = PhraseFolderIndex::listing(path);
  if (!listing) platform::fatalSetupError("Getting contents of '" + path + "' failed.");

  // phraseFiles counts the phrase files while entries counts everything in the folder, hence the
  // warning when entries is larger.
  const int64_t count = listing->phraseFiles;
  platform::printNow("There were " + std::to_string(count) + " MIDI files found at '" + path + "'.");
  if (count == 0) platform::fatalSetupError("No files found in '" + path + "'");
  if (listing->entries > count) platform::printNow("WARNING: There are other files at '" + path + "' too.");

  // The drawn number names the file: 12 opens path + "012.mid". A gap in the numbering surfaces as
  // the missing-file error below.
  const int64_t pick = platform::randomInt(1, count);
  const std::string file = path + formatNumber(pick) + ".mid";
  if (!platform::fileExists(file)) platform::fatalSetupError("The file '" + file + "' does not exist.");
  platform::printNow("MIDIClipGenerator::loadRandomFileAt() Loading '" + file + "'");
  return platform::Url::fileURL(file);
}
