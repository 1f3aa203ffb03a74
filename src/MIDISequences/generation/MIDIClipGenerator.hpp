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

#include "MIDISequences/generation/ChordEvent.hpp"
#include "MIDISequences/generation/MIDIPhraseMixer.hpp"
#include "MIDISequences/generation/PhraseEvent.hpp"
#include "MIDISequences/generation/PolyMetricStepGenerator.hpp"
#include "MIDISequences/generation/PolyRhythmicStepGenerator.hpp"
#include "MIDISequences/generation/RandomStepGenerator.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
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

  // --- working with arrangements --------------------------------------------------------------
  // Channels name the roles of an arrangement: -1 the whole arrangement; 0, 1, 2, 8, 9, 10 and
  // 14 the mixer's chord, chord phrase, melody, bass, drum, poly-rhythm and poly-meter tracks.
  // Any other channel is answered quietly with nothing. Without an arrangement (no mixer) every
  // operation answers empty or does nothing.

  /// Chains `count` new arrangements, 16 beats apart, into one new sequence and returns it
  /// (never null). Afterwards phraseMixer holds the last arrangement and its `sequence` is the
  /// long sequence. A negative count counts as 0.
  std::shared_ptr<MIDISequence16> makeArrangementLong(int64_t count = 100);
  /// Replaces the material of `channel` in the current arrangement: -1 a new arrangement, 0 a
  /// new chord pattern the fitted tracks follow, 1, 2, 8, 9 a new phrase file, 10 all step rows
  /// drawn anew (`instance` is not used), 14 a new poly-meter pattern.
  void makePhrase(int64_t channel, int64_t instance);
  /// A copy of the list the mixer mixes for `channel` (the mixed list for -1); the elements
  /// are the tracks' own events.
  PhraseEventList getPhrase(int64_t channel) const;
  /// The display name of `channel`; "CHANNEL " and the number for a channel without a track.
  static std::string getName(int64_t channel);
  /// Voices the chord track from its chords as they stand now, refits the fitted tracks and
  /// rebuilds the mixer's sequence.
  void changeChords();
  /// A copy of the chord track's chord list; the elements are the track's own chords.
  ChordEventList getChords() const;
  /// Mixes `mixer` anew and writes it as "phraseMixer_<number>.mid" into the folder
  /// "Phrases/output" of the Documents folder, which must exist (a failed write is logged).
  static void saveArrangement(MIDIPhraseMixer& mixer, int64_t number);
  /// Does nothing.
  void save(int64_t channel, const std::string& name);

  // --- step access of the generated tracks ----------------------------------------------------
  // The poly-meter pattern belongs to channel 14, the poly-rhythm rows 0...7 to channel 10. A
  // step handed out is the pattern's own object. Adjusting or setting renders the track again;
  // the poly-meter is fitted to the chords, the poly-rhythm rebuilds the mixer's sequence. A
  // wrong channel, row, count (1...16) or index, or a null step, answers nothing and changes
  // nothing.

  std::vector<std::shared_ptr<PolyMeterStepEvent>> getPolyMeterSteps(int64_t channel) const;
  void adjustPolyMeterSteps(int64_t channel, int64_t number);
  std::shared_ptr<PolyMeterStepEvent> getPolyMeterStep(int64_t channel, int64_t number) const;
  void setPolyMeterStep(const std::shared_ptr<PolyMeterStepEvent>& step, int64_t channel, int64_t number);
  std::vector<std::shared_ptr<PolyRhythmStepEvent>> getPolyRhythmSteps(int64_t channel, int64_t instance) const;
  void adjustPolyRhythmSteps(int64_t channel, int64_t instance, int64_t number);
  std::shared_ptr<PolyRhythmStepEvent> getPolyRhythmStep(int64_t channel, int64_t instance, int64_t number) const;
  void setPolyRhythmStep(const std::shared_ptr<PolyRhythmStepEvent>& step, int64_t channel, int64_t instance,
                         int64_t number);
  /// No track is rendered from random steps: always empty.
  static std::vector<std::shared_ptr<RandomStepEvent>> getRandomSteps(int64_t channel);

 private:
  /// The resource folder holding the phrase library. Does not return when there is none.
  static std::string resourceFolder();
  /// Fits the chord phrase, melody, bass and poly-meter tracks to the chord track again.
  void refitFollowingTracks();
  /// A random phrase file of the folder `path` (ending in "/"); logs the folder's count of
  /// phrase files. Does not return when the folder cannot be listed, holds no phrase or the
  /// drawn file is missing. The folder's listing comes from `PhraseFolderIndex`.
  static platform::Url loadRandomFileAt(const std::string& path);

  friend class MIDIClipGeneratorTestAccess;
};
