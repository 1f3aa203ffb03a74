#pragma once
// A sequencer bound to one audio engine: it plays Standard MIDI File content, each track to
// the audio unit chosen as the track's destination.
//
// Loading reads the bytes (or a file) through the music sequence reader, then compiles every
// track into a time-ordered list of short MIDI messages (a note becomes its note-on and its
// note-off) and the tempo track into a tempo map (120 bpm before the first tempo event). The
// compiled content is handed to the render thread, which looks at it before every slice the
// engine renders: it sends each message that falls into the slice to the track's unit at its
// exact sample offset and moves the position on by the slice's frames times the rate. A unit
// gets no more messages in one slice than it takes (`maximumMIDIMessagesPerSlice`); the rest of
// that slice's messages for it are not sent, and the unit counts them as dropped.
//
// Transport runs on the main thread and talks to the render thread only through atomics, so
// `start()` is heard at the next render cycle. `stop()` keeps the position; the render thread
// then releases every note it started (note-offs and all-notes-off on the channels used).
// Moving the position while playing releases the sounding notes as well. Past the end of its
// content the sequencer goes on playing silence until it is stopped.
//
// Tracks without a destination are silent. System-exclusive and meta events are not sent.
// Every object lives in a std::shared_ptr (make it with `make`); the engine is held weakly.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AVAudioEngine.hpp"
#include "platform/audio/AVAudioUnit.hpp"
#include "platform/audio/AudioTypes.hpp"
#include "platform/audio/PropertyList.hpp"
#include "platform/core/Url.hpp"
#include "platform/music/MusicSequence.hpp"

namespace platform {

class AVAudioSequencer;
struct SequencerContent;

/// One track of a sequencer's loaded content, or its tempo track.
class AVMusicTrack {
 public:
  /// The unit that plays the track's events; null when none is set.
  std::shared_ptr<AVAudioUnit> destinationAudioUnit() const { return destination_; }
  /// Routes the track's events to `unit` (null silences the track). Takes effect at once,
  /// also while playing.
  void setDestinationAudioUnit(std::shared_ptr<AVAudioUnit> unit);
  /// The end of the track's last event (or its end-of-track mark) in beats.
  double lengthInBeats() const { return lengthInBeats_; }
  /// The same through the sequencer's tempo map.
  double lengthInSeconds() const { return lengthInSeconds_; }
  /// Index in the sequencer's track list; -1 for the tempo track.
  int index() const { return index_; }
  /// "<AVMusicTrack 0: lengthInBeats 16.0>" (the tempo track says "tempo").
  std::string description() const;

 private:
  friend class AVAudioSequencer;
  AVMusicTrack(std::weak_ptr<AVAudioSequencer> owner, int index, double beats, double seconds)
      : owner_(std::move(owner)), index_(index), lengthInBeats_(beats), lengthInSeconds_(seconds) {}

  std::weak_ptr<AVAudioSequencer> owner_;
  int index_;
  double lengthInBeats_;
  double lengthInSeconds_;
  std::shared_ptr<AVAudioUnit> destination_;
};

class AVAudioSequencer : public std::enable_shared_from_this<AVAudioSequencer> {
 public:
  /// A sequencer that plays through `engine` (null gives a sequencer that cannot start).
  static std::shared_ptr<AVAudioSequencer> make(const std::shared_ptr<AVAudioEngine>& engine);
  ~AVAudioSequencer();
  AVAudioSequencer(const AVAudioSequencer&) = delete;
  AVAudioSequencer& operator=(const AVAudioSequencer&) = delete;

  /// Replaces the content with the Standard MIDI File at `url` (options as for
  /// MusicSequenceFileLoad, kMusicSequenceLoadSMF_ChannelsToTracks puts each channel on a track
  /// of its own). On failure the error and the previous content stays.
  std::optional<AudioError> loadFromURL(const Url& url, MusicSequenceLoadFlags options);
  /// The same for Standard MIDI File bytes.
  std::optional<AudioError> loadFromData(const std::vector<uint8_t>& data, MusicSequenceLoadFlags options);

  /// The tracks of the content in file order, without the tempo track.
  const std::vector<std::shared_ptr<AVMusicTrack>>& tracks() const { return tracks_; }
  std::shared_ptr<AVMusicTrack> tempoTrack() const { return tempoTrack_; }
  /// The track list as one line: "[<AVMusicTrack 0: ...>, ...]".
  std::string tracksDescription() const;

  /// Content is handed to the render thread when it loads, so `start()` has nothing left to
  /// do; this only frees what the render thread has let go of.
  void prepareToPlay();
  bool isPlaying() const { return playing_; }
  /// Plays from the current position; an error when the engine is gone or not running.
  std::optional<AudioError> start();
  /// Halts and keeps the position; sounding notes are released.
  void stop();

  double currentPositionInBeats() const;
  /// Moves the position (negative and non-finite values give 0).
  void setCurrentPositionInBeats(double beats);
  double currentPositionInSeconds() const;
  /// Playback speed: 1.0 is the content's own tempo. Values that are not finite or not above
  /// 0 are refused; the rest is kept within 1/64 to 64.
  float rate() const;
  void setRate(float rate);

  /// Free for the owner's use.
  PropertyListDictionary& userInfo() { return userInfo_; }
  const PropertyListDictionary& userInfo() const { return userInfo_; }

  /// Beats and seconds of the loaded content's tempo map.
  double secondsForBeats(double beats) const;
  double beatsForSeconds(double seconds) const;

  /// The engine's sample time at which the render thread last sent a message (-1 before the
  /// first); for measurements.
  AUEventSampleTime lastSendSampleTime() const;

 private:
  friend class AVMusicTrack;
  struct RenderState;

  AVAudioSequencer() = default;
  std::optional<AudioError> loadSequence(MusicSequence sequence);
  void publish();
  void bumpEpoch();

  std::weak_ptr<AVAudioEngine> engine_;
  uint64_t observerToken_ = 0;
  std::shared_ptr<RenderState> state_;
  std::shared_ptr<const SequencerContent> content_;
  std::vector<std::shared_ptr<AVMusicTrack>> tracks_;
  std::shared_ptr<AVMusicTrack> tempoTrack_;
  bool playing_ = false;
  PropertyListDictionary userInfo_;
};

}  // namespace platform
