#pragma once
// AUMIDIRecorder: records the MIDI events that pass through an audio render cycle and saves the
// take as a Standard MIDI File.
//
// Between start(time:) and stop() every record handed to record() is copied, with its sample
// time made relative to the start time, into the monitor's input list (automatic clearing is
// off, so the list holds the whole take). Note-ons and note-offs of key 0 are not recorded.
// save() sorts the take by sample time (stably), replays it into a new MIDIRecorder at 120
// beats per minute and 24000 samples per beat (real time at 48000 Hz) and writes that sequence:
// a tempo event, channel i on track i, system-exclusive and meta events on track 0. Notes still
// open at the end of the take are not written. English lines go through debugprint.
//
// Threads: record() may run on one thread (the render thread) while another counts the take
// with getCount() or reads it with getEvents(); the transport flags are atomics and the list
// sits behind the monitor's lock. save() works on a copy of the sorted list, so it may run
// during a take, though a take is normally saved after stop(). save() and `recorder` belong to
// one thread.
#include <atomic>
#include <cstdint>
#include <memory>

#include "MIDISequences/playback/AUMIDIMonitor.hpp"
#include "MIDISequences/playback/MIDIRecorder.hpp"
#include "MIDISequences/sequence/MakeInitialized.hpp"
#include "platform/core/Url.hpp"

class AUMIDIRecorder : public AUMIDIMonitor {
 public:
  /// An idle recorder with automatic clearing off and a 120 bpm MIDIRecorder.
  static std::shared_ptr<AUMIDIRecorder> make();

  /// The sequence of the last save (or the one made at construction).
  std::shared_ptr<MIDIRecorder> recorder;

  /// The monitor's reset, then the start time, the last event position and the flag go to 0.
  void reset() override;

  /// Does nothing: the recorder works in sample counts at a fixed 24000 samples per beat.
  void setSamplerate(float samplerate);
  /// Empties the take and starts recording; `time` is subtracted from every event time.
  void start(int64_t time);
  /// Stops recording and zeroes the start time and the last event position; the take stays.
  void stop();
  /// Does nothing.
  void pause();
  /// While recording, stores a copy of `event` at its time relative to the start (0 for an
  /// event from before the start) and logs it. The record passed in is not changed.
  void record(const AUMIDIEventEx& event);

  /// The relative sample time of the last recorded event.
  int64_t getPosition() const;
  /// The number of recorded events.
  int64_t getCount() const;
  /// The start time given to start().
  int64_t getStartTime() const;
  /// Replays the take into a new `recorder` and writes it to `url`. An empty take logs an
  /// error and writes nothing.
  void save(const platform::Url& url);
  bool isRecording() const;

 protected:
  friend std::shared_ptr<AUMIDIRecorder> makeInitialized<AUMIDIRecorder>();
  AUMIDIRecorder();
  /// The monitor's construction, then autoClear off, reset() and tempo 120.
  void initialize() override;

 private:
  /// True for the records that record() drops: note-ons and note-offs of key 0.
  static bool filterGhostNotes(const AUMIDIEventEx& event);

  std::atomic<int64_t> startTime_{0};
  std::atomic<int64_t> eventPosition_{0};
  std::atomic<bool> isStarted_{false};
};
