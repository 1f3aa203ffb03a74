#pragma once
// The phrase mixer: the seven phrase tracks of one arrangement and a mix switch per MIDI
// channel. It merges the events of the switched-on tracks into one position-ordered list and
// writes that list into a new 16-track sequence (track i carries channel i), or turns it into
// platform render events at 24000 samples per beat. It loads, transposes and fits nothing: the
// clip generator fills the tracks before it asks for the sequence.
//
// Held by std::shared_ptr. Everything runs synchronously on the caller's thread.
#include <array>
#include <memory>
#include <vector>

#include "MIDISequences/generation/MIDIChordPhrase.hpp"
#include "MIDISequences/generation/MIDIPhrase.hpp"
#include "MIDISequences/generation/PhraseEvent.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "platform/audio/RenderEvents.hpp"
#include "platform/core/Url.hpp"

class MIDIPhraseMixer {
 public:
  /// Samples per beat of the render events made by phraseEventsToAUMIDIEvents().
  static constexpr double SAMPLES_PER_BEAT = 24000.0;

  /// Seven empty tracks; the chord track on channel 0 and the master; every channel switched
  /// on but 10.
  MIDIPhraseMixer();
  MIDIPhraseMixer(const MIDIPhraseMixer&) = delete;
  MIDIPhraseMixer& operator=(const MIDIPhraseMixer&) = delete;

  /// The chord track (channel 0), master of the arrangement.
  std::shared_ptr<MIDIChordPhrase> chordTrack;
  /// The chord phrase track (channel 1).
  std::shared_ptr<MIDIPhrase> phraseTrack0;
  /// The melody track (channel 2).
  std::shared_ptr<MIDIPhrase> leadTrack0;
  /// The bass track (channel 8).
  std::shared_ptr<MIDIPhrase> bassTrack0;
  /// The drum track (channel 9).
  std::shared_ptr<MIDIPhrase> drumTrack0;
  /// The poly-metric step track (channel 14).
  std::shared_ptr<MIDIPhrase> polyMeter0;
  /// The poly-rhythmic step track (channel 10), switched off.
  std::shared_ptr<MIDIPhrase> polyRhythm0;
  /// Mix switch per MIDI channel. Only entries 0, 1, 2, 8, 9, 10 and 14 are read.
  std::array<bool, 16> activeState{};
  /// The sequence built by the last getSequence() or save(url); none before.
  std::shared_ptr<MIDISequence16> sequence;
  /// The merged events of the last mix: the tracks' own records, not copies.
  PhraseEventList mixedEvents;

  /// Does nothing.
  void loadTrack(int64_t track, const platform::Url& url);
  /// Mixes the tracks into a new sequence, keeps it in `sequence` and returns it (never null).
  std::shared_ptr<MIDISequence16> getSequence();
  /// Mixes the tracks into a new sequence, keeps it and writes it as a Standard MIDI File.
  void save(const platform::Url& url);
  /// Writes `sequence` as a Standard MIDI File; the mixer's own fields stay as they are.
  void save(const std::shared_ptr<MIDISequence16>& sequence, const platform::Url& url);
  /// Replaces mixedEvents with the events of the switched-on tracks, stably sorted by
  /// position: equal positions keep the track order chord, chord phrase, melody, bass, drums,
  /// poly-rhythm, poly-meter.
  void mixChannels();
  /// Mixes anew and returns one platform MIDI render event per mixed event at 24000 samples
  /// per beat, stably sorted by sample time. A note start yields its note-on; a note end a
  /// note-on with velocity 0 at its position plus its duration. The sequence is not touched.
  std::vector<platform::AUMIDIEvent> phraseEventsToAUMIDIEvents();
  /// Writes `events` into `target` on the track of each event's channel, `offset` beats later
  /// than their positions. Note ends and records of no known kind write nothing.
  static void writeEvents(const PhraseEventList& events, MIDISequence16& target, double offset = 0.0);

 private:
  /// Replaces `sequence` with a new one and writes the merged events into it.
  void makeSequence();
};
