#pragma once
// The clip generator makes one MIDI idea: it picks a chord progression, transposes it by a
// random amount, loads chord, melody and bass phrases and fits them to its chords, adds drums
// and two generated step patterns, and has its phrase mixer merge the tracks into a new
// 16-track sequence (track i carries channel i).
//
// The phrase library lies in the resource folder: every phrase folder holds Standard MIDI
// Files named 001.mid, 002.mid, ... without gaps. A fault of the library is a fatal set-up
// error. Everything runs synchronously on the caller's thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/MIDIPhraseMixer.hpp"
#include "MIDISequences/MIDISequence16.hpp"
#include "platform/core/Url.hpp"

class MIDIClipGenerator {
 public:
  /// Phrase folders below the resource folder (each begins and ends with "/").
  static constexpr const char* CHORD_PATTERNS_FOLDER = "/Phrases/chord patterns/";
  static constexpr const char* CHORD_PHRASES_FOLDER = "/Phrases2/01 chords/";
  static constexpr const char* LEADS_FOLDER = "/Phrases2/02 leads/";
  static constexpr const char* BASSES_FOLDER = "/Phrases2/09 basses/";
  static constexpr const char* DRUMS_FOLDER = "/Phrases2/10 drums/";

  MIDIClipGenerator() = default;
  MIDIClipGenerator(const MIDIClipGenerator&) = delete;
  MIDIClipGenerator& operator=(const MIDIClipGenerator&) = delete;

  /// The mixer of the last arrangement; none before the first.
  std::shared_ptr<MIDIPhraseMixer> phraseMixer;

  /// Builds a new arrangement in a new mixer and returns the sequence mixed from it (never
  /// null). With `empty` true it reads no phrase file and returns the new mixer's empty
  /// 16-track sequence. Afterwards phraseMixer->sequence is the sequence returned.
  std::shared_ptr<MIDISequence16> makeArrangement(bool empty = false);

  /// `number` zero-padded on the left to three digits: 7 -> "007", 1234 -> "1234".
  static std::string formatNumber(int64_t number);

 private:
  /// A random phrase file of the folder `path` (ending in "/"). Does not return when the
  /// folder cannot be listed, holds no phrase or the drawn file is missing.
  static platform::Url loadRandomFileAt(const std::string& path);
  /// How many of `files` end in ".MID" in any letter case; logs the count for `path`.
  static int64_t countFiles(const std::vector<std::string>& files, const std::string& path);

  friend class MIDIClipGeneratorTestAccess;
};
