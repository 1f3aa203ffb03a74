#pragma once
// The chord track of an arrangement. It loads a chord-progression phrase like every phrase
// track, detects the chords its notes form against the shared chord vocabulary (at most one
// chord per grid position), merges repeated chords when it is the master track, and voices
// every chord from baseC upward into its generated events. The other tracks of an arrangement
// fit their notes to its chord positions; a master track can also re-harmonise another chord
// track.
//
// Held by std::shared_ptr like every phrase. Everything runs synchronously on the caller's
// thread; the shared vocabulary keeps matching and voicing state, so no two detections or
// transpositions may run at the same time.
#include <memory>
#include <optional>
#include <vector>

#include "MIDISequences/events/MIDIDefinitions.hpp"
#include "MIDISequences/generation/ChordEvent.hpp"
#include "MIDISequences/generation/MIDIPhrase.hpp"

class MIDIChordPhrase : public MIDIPhrase {
 public:
  /// Gap in beats that a master track's voiced notes leave before the next chord.
  static constexpr double DONOTOVERLAPP = 0.0001;
  /// Shortest length in beats of a master track's voiced note; shorter ones are dropped.
  static constexpr double MINDURATION = 0.03125;

  MIDIChordPhrase();

  /// True for the chord track the other tracks follow: detection merges repeated chords and
  /// voicing replaces each chord's notes with its voiced notes and sounds up to the next chord.
  bool isMasterTrack = false;
  /// The detected chords in order of position, at most one per position.
  ChordEventList chords;

  /// The chord vocabulary all chord tracks share, created on first use.
  static std::shared_ptr<ChordRules> chordRules();
  /// Replaces the shared vocabulary for every chord track; a null pointer is ignored.
  static void setChordRules(std::shared_ptr<ChordRules> rules);

  /// Writes the loaded sequence only (neither chords nor voiced notes).
  void savePhrase(const platform::Url& url) override;
  /// The phrase load, then buildChords() whatever the load did.
  void loadPhrase(const platform::Url& url, int transpose = 0) override;

  /// Detects the chords of loadedEvents note start by note start, merges repeated chords on a
  /// master track, then voices them (regenerateEvents()).
  void buildChords();
  /// Names the chord of `chord.notes`, stores the rule in `chord.nrule` and returns it (never
  /// absent): the exact rule, a "(?)" rule when the notes begin a longer chord, or "NO CHORD".
  std::optional<ChordRule> findChordRule(ChordEvent& chord);
  /// Rebuilds generatedEvents from the chords: one note per rule entry, from baseC upward.
  void regenerateEvents();
  /// Takes the chords' notes as loadedEvents and generatedEvents (the same records) and
  /// detects every chord's rule anew from them.
  void updateChordEvents();
  /// On a master track: gives every chord of `track` that starts within a master chord a rule
  /// of that chord's tones, then voices `track` again.
  void transposeTrackChords(MIDIChordPhrase& track);
  /// The chord starts in list order followed by 16.0; sets each chord's duration to its span.
  std::vector<double> getChordPositions();

 protected:
  /// Names the chord of the sounding notes `sequence` at the note start `event` and hands it
  /// to addChord(), or prints why there is none.
  void createChordRule(const std::vector<int>& sequence, const std::shared_ptr<PhraseEvent>& event);
  /// Puts a detected chord into `chords`, keeping one chord per position: a chord with more
  /// tones replaces the one at its position, any other is dropped and its notes join.
  void addChord(const std::shared_ptr<ChordEvent>& chord);
  /// Drops every chord whose rule repeats the rule of the chord kept before it.
  void reduceChords();
  /// Re-harmonises the chords of `track` that start in [from, to) with master chord `index`.
  void transposeChords(double from, double to, MIDIChordPhrase& track, int index);
};
