#pragma once
// MIDISequencer plays Standard MIDI File content through the audio engine's sequencer, with the
// tracks routed to audio units. It starts, pauses, resumes and stops, and while a progress timer
// runs (every 0.03 s on the main run loop) it tells its delegate the position in beats; at the
// end of the piece it stops itself and reports completion. State, progress and completion
// notices reach the delegate on the main queue; each notice reads `delegate` again when it runs.
//
// It can also read a Standard MIDI File itself into a 16-track sequence, with itself as that
// sequence's listener, and collect the programs the file selects per channel.
//
// Ownership: the object lives in a std::shared_ptr (make it with `make`). It holds its
// delegate strongly. A scheduled progress timer and every posted notice hold the object until
// the timer is invalidated or the notice has run. Destruction neither stops the engine's
// sequencer nor disposes of a music sequence.
//
// Everything runs on the main thread. Console lines are logged through debugprint, except
// the transport lines and a few errors, which print at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "MIDISequences/sequence/SequenceFoundDelegate.hpp"
#include "platform/audio/AVAudioEngine.hpp"
#include "platform/audio/AVAudioSequencer.hpp"
#include "platform/audio/AVAudioUnit.hpp"
#include "platform/audio/PropertyList.hpp"
#include "platform/core/Timer.hpp"
#include "platform/core/Url.hpp"
#include "platform/music/MusicSequence.hpp"

/// Receiver of a sequencer's notices, all on the main queue.
class MIDISequencerDelegate {
 public:
  virtual ~MIDISequencerDelegate() = default;
  /// "play", "pause" or "stop".
  virtual void onSequencerStateChanged(const std::string& state) = 0;
  /// Position and length of the piece in beats, every timer tick before the end.
  virtual void onSequencerProgress(double current, double total) = 0;
  /// A timer tick found the position at or past the end.
  virtual void onSequencerComplete() = 0;
  /// Not sent by MIDISequencer.
  virtual void onMIDILoad(const platform::Url& url) = 0;
};

class MIDISequencer : public SequenceFoundDelegate, public std::enable_shared_from_this<MIDISequencer> {
 public:
  /// Seconds between two ticks of the progress timer.
  static constexpr double kTimerInterval = 0.03;

  /// A sequencer with no engine, unit or content yet.
  static std::shared_ptr<MIDISequencer> make();
  ~MIDISequencer() override = default;
  MIDISequencer(const MIDISequencer&) = delete;
  MIDISequencer& operator=(const MIDISequencer&) = delete;

  /// The receiver of the notices, held strongly; null for none.
  std::shared_ptr<MIDISequencerDelegate> delegate;
  /// The sequence of the last successful loadMIDIFileAndParse(); its channel assignments steer
  /// setTrackPorts(units).
  std::shared_ptr<MIDISequence16> sequences;

  // --- set-up -------------------------------------------------------------------------------

  /// Stores the engine; the first call with an engine makes the engine's sequencer, which
  /// stays bound to that engine.
  virtual void connect(const std::shared_ptr<platform::AVAudioEngine>& engine);
  /// Stores the unit that setTrackPorts() routes to.
  virtual void connect(const std::shared_ptr<platform::AVAudioUnit>& unit);

  // --- loading --------------------------------------------------------------------------------

  /// Loads a Standard MIDI File (one track per channel) and, when a unit is set, routes and
  /// prepares it. Stops playback and resets the lengths and program lists first.
  virtual void loadMIDIFile(const platform::Url& url);
  /// Reads the file into a new 16-track sequence with this object as its listener, collects
  /// the programs, then loads the sequence's bytes like loadMIDIFile().
  virtual void loadMIDIFileAndParse(const platform::Url& url);
  /// Loads the content of a 16-track sequence through its Standard MIDI File bytes.
  virtual void loadFromSequence(const std::shared_ptr<MIDISequence16>& sequence);
  /// Loads Standard MIDI File bytes (one track per channel) and prepares; routes nothing.
  virtual void loadFromData(const std::vector<uint8_t>& data);

  // --- routing --------------------------------------------------------------------------------

  /// The tempo track to the first unit, every track to the unit of its MIDI channel (as the
  /// last parse assigned it). An empty list is refused.
  virtual void setTrackPorts(const std::vector<std::shared_ptr<platform::AVAudioUnit>>& units);
  /// Stores the unit and routes every track (not the tempo track) to it.
  virtual void setTrackPorts(const std::shared_ptr<platform::AVAudioUnit>& unit);
  /// Routes the track at index `channel` (0-15) to the unit.
  virtual void setTrackPort(int channel, const std::shared_ptr<platform::AVAudioUnit>& unit);

  // --- transport (each says whether it did what its name says) ----------------------------

  virtual bool isPlaying();
  /// Plays from beat 0.
  virtual bool start();
  /// Halts and remembers the position; the progress timer goes on ticking.
  virtual bool pause();
  /// Plays from the position remembered by pause().
  virtual bool play();
  /// Halts, ends the progress timer and rewinds to beat 0; false when nothing was playing.
  virtual bool stop();

  // --- queries and settings ------------------------------------------------------------------

  /// The position in beats; past the end (in seconds) it stops and rewinds first.
  virtual double getPosition();
  /// The longest track in seconds, or 1.0 while that is not above 0.
  virtual double getLength();
  /// The longest track in beats, or 1.0 while that is not above 0.
  virtual double getBeats();
  /// The position in seconds.
  virtual double getTime();
  /// The engine sequencer's user information (empty without one).
  virtual platform::PropertyListDictionary getInfo();
  /// Playback speed, 1.0 for the piece's own tempo.
  virtual void setTempo(float factor);
  /// Moves to `value` beats.
  virtual void setPosition(float value);

  // --- programs of the last parse -------------------------------------------------------------

  /// Program of a MIDI channel; 0 outside 0-15.
  uint8_t getPatch(int channel) const;
  /// 0 followed by the distinct programs in order of first appearance.
  std::vector<uint8_t> getMelodicPatches() const { return melodicPatches_; }
  /// Always [0].
  std::vector<uint8_t> getRhythmicPatches() const { return rhythmicPatches_; }

  void foundProgramChangeEvent(const std::shared_ptr<MidiProgramChangeEvent>& event) override;

 protected:
  MIDISequencer() = default;

 private:
  std::optional<std::vector<uint8_t>> sequenceData(platform::MusicSequence sequence);
  void setTrackPorts();
  void takeLengths(const platform::AVMusicTrack& track);
  void lengthsLine();
  void resetPatches();
  void setupTimer();
  void stopTimer();
  void onTimer();
  /// Logs that `operation` needs connect(engine) first; true when the sequencer is missing.
  bool missingSequencer(const char* operation);
  /// Posts a notice that calls `notify` with the delegate set when it runs.
  template <typename Notify>
  void post(Notify notify);

  std::shared_ptr<platform::AVAudioEngine> engine_;
  std::shared_ptr<platform::AVAudioUnit> unit_;
  std::shared_ptr<platform::AVAudioSequencer> sequencer_;
  platform::MusicSequence musicSequence_;
  double lengthInSeconds_ = 0;
  double lengthInBeats_ = 0;
  double currentPosition_ = 0;
  std::optional<platform::Url> currentMIDIFile_;
  std::shared_ptr<platform::RepeatingTimer> timer_;
  std::vector<uint8_t> melodicPatches_;
  std::vector<uint8_t> rhythmicPatches_;
  std::vector<uint8_t> patches_ = std::vector<uint8_t>(16, 0);
};
