#pragma once
// One phrase track of an arrangement. It loads a phrase file into a 16-track sequence whose
// reading walk reports every event back to the phrase, keeps the notes and controllers of the
// first 16 beats as phrase events, quantises them to a quarter-beat grid, and builds
// poly-metric and poly-rhythmic phrases from its step generators.
//
// A phrase lives in a std::shared_ptr: it hands itself to its sequence as a weakly held
// delegate when it loads. Everything runs synchronously on the caller's thread.
#include <cstdint>
#include <memory>
#include <optional>

#include "MIDISequences/generation/PhraseEvent.hpp"
#include "MIDISequences/generation/PolyMetricStepGenerator.hpp"
#include "MIDISequences/generation/PolyRhythmicStepGenerator.hpp"
#include "MIDISequences/generation/RandomStepGenerator.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "MIDISequences/sequence/SequenceFoundDelegate.hpp"
#include "platform/core/Url.hpp"

class MIDIChordPhrase;
struct ChordRule;

class MIDIPhrase : public SequenceFoundDelegate, public std::enable_shared_from_this<MIDIPhrase> {
 public:
  /// Length limit of a phrase in beats: loading ignores events that start after it.
  static constexpr int MAXBEATLENGTH = 16;
  /// How often a poly-metric phrase is drawn anew when a pattern starts no note.
  static constexpr int MAX_POLYMETER_ATTEMPTS = 1000;

  /// Makes the three step generators, each with its first random steps.
  MIDIPhrase();
  ~MIDIPhrase() override;
  MIDIPhrase(const MIDIPhrase&) = delete;
  MIDIPhrase& operator=(const MIDIPhrase&) = delete;

  // --- state --------------------------------------------------------------------------------

  /// The sequence the last phrase file was loaded into; the phrase is its delegate.
  std::shared_ptr<MIDISequence16> sequence;
  /// Source events: as read from the file, or as made from a step generator.
  PhraseEventList loadedEvents;
  /// Events offered for mixing: copies of the loaded note starts, or those fitted to chords.
  PhraseEventList generatedEvents;
  std::shared_ptr<PolyMetricStepGenerator> polyMetricStepGenerator;
  std::shared_ptr<PolyRhythmicStepGenerator> polyRhythmicStepGenerator;
  /// Made with the phrase; nothing here reads it.
  std::shared_ptr<RandomStepGenerator> randomStepGenerator;
  /// The phrase file of the last load that found its file.
  std::optional<platform::Url> currentURL;
  /// Length of the last loaded phrase in whole beats, at most MAXBEATLENGTH.
  int currentLength = 0;
  /// The next id a load gives.
  int currentID = 0;

  /// The phrase's MIDI channel 0-15: loaded notes and generated phrases take it.
  int channel() const { return channel_; }
  /// Sets the channel; a value outside 0...15 is refused with a line and changes nothing.
  /// Returns whether the value was taken.
  bool setChannel(int channel);

  /// Reference note for chord voicing (middle C).
  uint8_t baseC = 60;

  /// Whether detected chord positions are rounded to the grid of quantizePrecision.
  [[nodiscard]] bool quantizeEvents() const { return quantizeEvents_; }
  void setQuantizeEvents(bool value) { quantizeEvents_ = value; }

  /// Grid divisions per beat for rounding chord positions.
  double quantizePrecision = 4.0;

  // --- loading and quantisation -------------------------------------------------------------

  /// Writes the loaded sequence as a Standard MIDI File; without a sequence nothing happens.
  virtual void savePhrase(const platform::Url& url);
  /// Loads a phrase file: notes (a start and an end record each) and controllers that start
  /// within the first 16 beats, notes transposed by `transpose` semitones, sorted by position.
  /// A missing file prints a line and leaves the phrase as it was.
  virtual void loadPhrase(const platform::Url& url, int transpose = 0);
  /// `key` moved by `transpose` semitones as a load transposes notes: a result above 127 loses
  /// 127, one below 0 gains 127 (once), and what still lies outside 0...127 is clamped.
  static uint8_t transposedKey(uint8_t key, int transpose);
  /// loadPhrase(), then quantizeEvents(4.0), then generateEvents().
  void loadPhrase2(const platform::Url& url, int transpose = 0);
  /// Replaces generatedEvents by copies of the note starts of loadedEvents, numbered from 0.
  void generateEvents();
  /// Replaces loadedEvents by copies of its note starts moved to the nearest 1/`division` beat
  /// (halves away from zero), their lengths rounded the same way and shortened to 99 percent.
  /// A division that is not a positive number changes nothing.
  void quantizeEvents(double division);

  // --- chord-following --------------------------------------------------------------------

  /// Rebuilds generatedEvents from the note starts of loadedEvents, each moved up to the first
  /// key that is a tone of the chord in force at its position (chord segment by chord segment
  /// of `chordTrack`) and that no fitted note at that position holds yet. Notes before the
  /// first chord or at 16 beats and later are left out; so is every event that is no note start.
  void transposeTrackNotes(MIDIChordPhrase& chordTrack);

  // --- generated phrases --------------------------------------------------------------------

  /// Draws a new poly-metric pattern and lays it over `steps` quarter-beat grid steps on
  /// `channel`; redraws while a pattern starts no note (at most MAX_POLYMETER_ATTEMPTS times).
  /// Returns the new loadedEvents; empty for `steps` below 1.
  PhraseEventList generateRandomPhrase_PolyMetric(int channel, int steps = 64);
  /// Rebuilds loadedEvents from the current poly-metric pattern on the phrase's channel; when
  /// that starts no note, generates a new pattern.
  void updateEvents_PolyMeter(int steps = 64);
  /// Redraws all poly-rhythm rows (`instance` below 0) or one row, then rebuilds; returns the
  /// new loadedEvents.
  PhraseEventList generateRandomPhrase_PolyRhythmic(int instance);
  /// Rebuilds loadedEvents from the current poly-rhythm rows: every sounding step once per
  /// 4-beat cycle, four cycles, sorted by position.
  void updateEvents_PolyRhythm();
  /// Produces no notes: an empty list; nothing changes.
  PhraseEventList generateRandomPhrase(int channel);

  // --- what the reading walk reports --------------------------------------------------------

  void foundNoteEvent(const std::shared_ptr<MidiNoteEvent>& event) final;
  void foundControllerEvent(const std::shared_ptr<MidiControllerEvent>& event) final;
  void foundMetaMarkerEvent(const std::shared_ptr<MetaMarkerEvent>& event) final;

 protected:
  /// Fits the note starts in [from, to) to chord `index` of `chordTrack`, appending them to
  /// generatedEvents with ids counted from 0. A note for which no key of the 128 is accepted
  /// keeps its own key; so does every note of a chord without a rule.
  void transposeNotesToChord(MIDIChordPhrase& chordTrack, double from, double to, int index);
  /// Whether `note` is a tone of `rule` that no fitted note starting at `position` holds.
  bool transpose(const ChordRule& rule, uint8_t note, double position) const;
  /// Whether some event of `notes` starts exactly at `position` with the number `note`.
  static bool hasNoteAtPosition(const PhraseEventList& notes, uint8_t note, double position);

 private:
  /// Lays the current poly-metric pattern from its first step over `steps` grid steps on
  /// `channel` into loadedEvents.
  void buildPolyMeter(uint8_t channel, int steps);

  int channel_ = 0;
  bool quantizeEvents_ = true;
};
