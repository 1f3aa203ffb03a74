#pragma once
// MIDIRecorder: turns a stream of incoming MIDI messages into the events of a 16-track
// sequence, track i for MIDI channel i (system-exclusive and meta events on track 0). Every
// event goes through the container's create-event family, so it lands in the node tree and in
// the platform track at once; saveToFile() writes the take as a Standard MIDI File.
//
// Two timing modes share one list of open notes:
// - Wall clock: noteOn(), noteOff() and controller() stamp each message with the system clock
//   (platform::secondsSince1970()) at a fixed 2 beats per second, from start() on, moved by
//   the start position in seconds.
// - Sample position: the ...AtSamplePosition() operations take a render-cycle sample time and
//   place it at (time - start position) / 24000 / tempo factor beats.
// A note-on opens a note; only its note-off writes it, with its start, duration, velocity and
// release velocity. A note-off closes every open match in wall-clock mode and the oldest open
// match in sample-position mode. start(), pause() and stop() drop the open notes unwritten.
//
// While not started, every note and sample-position operation logs a warning and records
// nothing. The lines are German and go through safeprint. Construction has two phases like
// MIDISequence16: make() constructs and then runs initialize(). No thread or lock of its own:
// the caller serialises all calls on one recorder.
#include <cstdint>
#include <memory>
#include <vector>

#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"
#include "MIDISequences/sequence/MakeInitialized.hpp"

class MIDIRecorder : public MIDISequence {
 public:
  /// One note that has been opened and not yet closed.
  class Note {
   public:
    uint8_t number = 0;          ///< key
    uint8_t channel = 0;         ///< MIDI channel
    uint8_t velocity = 0;        ///< note-on velocity
    uint8_t release = 0;         ///< release velocity, set when the note closes
    double position = 0.0;       ///< start in beats
    double duration = 0.0;       ///< length in beats; 0.0 while open
    int64_t samplePosition = 0;  ///< start as the absolute sample time given (sample-position mode)
    int64_t sampleDuration = 0;  ///< length in samples, set at closing (sample-position mode)
  };

  /// A stopped recorder with 16 platform tracks and a 16-track node tree, tempo 120.
  static std::shared_ptr<MIDIRecorder> make();

  /// Samples per beat at tempo factor 1.0 (120 beats per minute at 48000 Hz).
  static constexpr double samplesPerBeat = 24000.0;

  /// True while recording.
  bool isStarted = false;

  // --- transport ---------------------------------------------------------------------------

  /// Stores `position` as the start position (seconds in wall-clock mode).
  void setBeatPosition(double position);
  /// Stores `sampletime` as the start position (a sample time in sample-position mode).
  void setStartPosition(double sampletime);
  /// Takes the wall-clock start time, starts recording and drops the open notes.
  void start();
  /// Stops recording and drops the open notes; start time and start position stay.
  void pause();
  /// Stops recording, drops the open notes and zeroes the start time and start position.
  void stop();
  /// Empties the node tree; the platform tracks keep their events, so a save still writes them.
  void reset();

  // --- tempo -------------------------------------------------------------------------------

  /// The divisor of the sample-to-beat conversion, clamped into 0.1 ... 10.0 (NaN keeps the
  /// factor as it is).
  void setTempofactor(double value);
  /// Clamps `value` into 12 ... 1200 beats per minute, sets the factor to tempo / 120 and
  /// gives the sequence one tempo event of that tempo at beat 0 (NaN changes nothing).
  void setTempo(double value) override;
  using MIDISequence::setTempo;

  // --- wall-clock recording ------------------------------------------------------------------

  void noteOn(uint8_t channel, uint8_t note, uint8_t velocity);
  /// Closes and writes every open note of that channel and key.
  void noteOff(uint8_t channel, uint8_t note, uint8_t velocity);
  /// Writes a controller change at the wall-clock position.
  void controller(uint8_t channel, uint8_t number, uint8_t value);

  // --- sample-position recording (absolute sample times) ------------------------------------

  void noteOnAtSamplePosition(uint8_t channel, uint8_t note, uint8_t velocity, int64_t position);
  /// Closes and writes the oldest open note of that channel and key; a note of no length in
  /// samples is dropped with a warning.
  void noteOffAtSamplePosition(uint8_t channel, uint8_t note, uint8_t velocity, int64_t position);
  void controllerAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position);
  /// Channel pressure of `number` (the message's first data byte); `value` is not used.
  void aftertouchAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position);
  /// A pitch-wheel change whose data bytes are `number`, then `value`.
  void pitchWheelAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position);
  void polyPressureAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position);
  /// Program `number` (the message's first data byte); `value` is not used.
  void programChangeAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position);
  /// A system-exclusive message of `length` bytes (0 ... 65535; others are refused with a
  /// warning) on track 0.
  void sysexAtSamplePosition(int length, const std::vector<uint8_t>& data, int64_t position);
  /// A meta event of `type` on track 0 whose payload is the first `length` bytes of `data`
  /// (a whole render record, its 0xFD marker included); an empty record writes nothing.
  void metaAtSamplePosition(int length, const std::vector<uint8_t>& data, int64_t position, uint8_t type);

  /// Dispatches one render event record by its status byte into the operations above:
  /// 0xF0 system exclusive, 0xFD meta (of the record's `meta` type); 0xF7, a status below
  /// 0x80 and a record of fewer than two bytes are ignored; a note-on of velocity 0 closes
  /// with release velocity 64; other system messages log their kind.
  void addAUMIDIEvent(const AUMIDIEventEx& event);
  /// addAUMIDIEvent() for each record, in order (null records are skipped).
  void addAUMIDIEvents(const std::vector<std::shared_ptr<AUMIDIEventEx>>& events);

 protected:
  friend std::shared_ptr<MIDIRecorder> makeInitialized<MIDIRecorder>();
  MIDIRecorder();
  void initialize() override;

 private:
  static constexpr uint16_t trackCount = 16;

  /// The wall-clock position in beats (logs it).
  double getCurrentPositionInBeats();
  /// The beats of a sample count at the current tempo factor.
  double samplesToBeats(int64_t samplePosition) const;
  /// The beats of an absolute sample time, counted from the start position.
  double beatsAt(int64_t position) const;
  /// False, after the not-started warning, while not recording.
  bool checkStarted() const;

  std::vector<Note> notes_;
  double startTime_ = 0.0;
  double startPosition_ = 0.0;
  double beatsFactor_ = 2.0;
  double tempoFactor_ = 1.0;
  double tempo_ = 120.0;
};
