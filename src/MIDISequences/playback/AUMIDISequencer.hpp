#pragma once
// AUMIDISequencer: a MIDI file player driven by the sample times of an audio render cycle.
//
// A load (a Standard MIDI File or a platform music sequence) is converted once into
// `fileEvents`, render records ordered by their sample time counted from the start of the
// file. A host then hands the sequencer the sample time and frame count of every render
// cycle and gets back the events that fall into it, stamped with absolute sample times:
// either as a linked list of render events (process(), with the releases of sounding notes,
// the injected events and the file events under the two speed factors) or as an array
// (processInternal(), the file events only, as the sequencer matrix uses it). Playback loops
// or stops at the end, can be sought, filtered by channel and status kind, and moved onto one
// channel (single-channel mode). An optional delegate hears of loads, wraps and the end.
//
// Construction has two phases (make()): the monitor's last step runs reset() through the
// override, which also fills the channel filter with 0...15.
//
// Threads: every operation that changes the sequencer (the transport, seeks, filters, the
// channel, injected events, the loads and reset()) runs on the render thread or between two
// render calls, never during one; the render calls themselves take no lock. Delegate notices
// and a pending file load run synchronously inside the render call that causes them. So that
// a window may poll the position from another thread, the fields that the position, duration
// and progress getters read are relaxed atomics (a setter clamps first, then stores once),
// and every load keeps the duration in two atomics of its own. getCurrentEvent(),
// getEventList() and getTempoEvents() read the loaded events and stay under the rule above.
// The note tracking of the monitor takes the monitor's own lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MIDISequences/generation/MIDIPhraseMixer.hpp"
#include "MIDISequences/playback/AUMIDIMonitor.hpp"
#include "MIDISequences/playback/RelaxedAtomic.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "MIDISequences/render/RenderEventChain.hpp"
#include "MIDISequences/sequence/MIDISequence16.hpp"
#include "MIDISequences/sequence/MakeInitialized.hpp"
#include "platform/audio/RenderEvents.hpp"
#include "platform/core/Url.hpp"
#include "platform/music/MusicSequence.hpp"

/// Receiver of a sequencer's notices, each sent synchronously on the thread of the operation
/// that causes it (the render thread for the loop and completion notices).
class AUMIDISequencerDelegate {
 public:
  virtual ~AUMIDISequencerDelegate() = default;
  /// The last file event was played without looping; the sequencer has stopped.
  virtual void onAUMIDISequencerComplete() = 0;
  /// Playback wrapped around to the start; `loopCount` is the new count (1 after the first).
  virtual void onAUMIDISequencerLoop(int64_t loopCount) = 0;
  /// A load has been converted into file events.
  virtual void onAUMIDISequencerLoad() = 0;
};

/// A file path with its converted events.
class SequencerFile {
 public:
  SequencerFile() = default;
  std::string filePath;
  std::vector<std::shared_ptr<AUMIDIEventEx>> fileEvents;
};

class AUMIDISequencer : public AUMIDIMonitor {
 public:
  using Record = AUMIDIMonitor::Record;

  /// A stopped, empty sequencer: 48000 Hz, cable 1, every channel passing, no status blocked.
  static std::shared_ptr<AUMIDISequencer> make();
  ~AUMIDISequencer() override;

  // --- stored state ------------------------------------------------------------------------

  /// Receiver of the notices, held strongly; null for none.
  std::shared_ptr<AUMIDISequencerDelegate> delegate;
  /// False: single-channel mode; each load then moves its events onto `currentChannel`.
  bool isMultiChannel = true;
  /// True: the end of the file wraps around; false: it stops.
  bool isLooping = false;
  /// The sequence the current material was loaded into; every load makes a new one.
  std::shared_ptr<MIDISequence16> sequence;
  /// Used by loadClip() only.
  std::shared_ptr<MIDIPhraseMixer> phraseMixer;
  /// Copies of the meta records the render cycle met instead of sending them (at most
  /// MAXEVENTS between two empties; emptied at each load and each wrap).
  std::vector<Record> specialEvents;
  /// Samples per second of the loads' conversion and of the seconds getters.
  double samplerate = 48000.0;
  /// The file named by the last loadMIDIFile(); none after a missing file or reset().
  std::optional<platform::Url> currentFile;
  /// The target channel of single-channel mode.
  uint8_t currentChannel = 0;
  /// Wraps since the last rewind from outside.
  int64_t loopCount = 0;
  /// First speed factor, 0.1...10.0 through its setter; 1.0 after reset() and every file load.
  RelaxedAtomic<double> tempoFactor{1.0};
  /// Second speed factor, 0.1...10.0 through its setter; no reset or load touches it.
  RelaxedAtomic<double> tempoRate{1.0};
  /// True until start() starts a loaded sequencer, and again after stop() or pause().
  RelaxedAtomic<bool> stopped{true};
  /// Raised by seeks and injected events; the next render cycle releases the sounding notes.
  bool seeking = false;
  /// Channels whose file events play (not kept sorted: unmute() appends).
  std::vector<uint8_t> channelFilter;
  /// Blocked status kinds (status & 0xF0) of the render cycle; no operation writes it.
  std::vector<uint8_t> statusFilter;
  /// Index in the file events of the next one to examine.
  RelaxedAtomic<int64_t> currentEventIndex{0};

  // --- queries, loading and output ------------------------------------------------------

  /// The rate of later loads and of the seconds getters; loaded events keep their times.
  virtual void setSamplerate(double rate);
  /// The file events (the records themselves).
  virtual std::vector<Record> getEventList();
  /// The file event at currentEventIndex, or null past the end.
  virtual Record getCurrentEvent();
  virtual int64_t getCurrentEventIndex();
  /// True exactly when no file is named (a loaded music sequence names none).
  virtual bool isEmpty();
  /// Stops, names the file and, when it exists, loads it at once (`force`) or at the next
  /// wrap of the render cycle.
  virtual void loadMIDIFile(const platform::Url& url, bool force);
  /// Converts a platform music sequence into file events. The sequencer keeps a reference of
  /// its own to the handle; the caller keeps and disposes its own. The transport stays as it
  /// is; the notes sounding from the previous material are released by the next render cycle.
  virtual void loadSequence(platform::MusicSequence musicSequence);
  /// The tempo records of the sequence's tempo track; empty without a tempo track.
  virtual std::vector<Record> getTempoEvents();
  /// The program read for a channel 0...15 at the last load; 0 for any other.
  virtual uint8_t getPatchForChannel(uint8_t channel);
  /// Asks the phrase mixer to load tracks 0 and 1 from an empty path (which changes nothing).
  virtual void loadClip();
  /// Writes the loaded sequence (as loaded: single-channel rewriting does not reach it).
  virtual void saveMIDIFile(const platform::Url& url);
  /// Writes nothing.
  virtual void saveMIDIFile2(const platform::Url& url);
  /// Logs the file events: a header line, then " - <time> : (<b0>, <b1>, <b2>)" each.
  virtual void dumpout();

  // --- the per-buffer path ---------------------------------------------------------------

  /// The file events of the cycle [time, time + frameCount] of the file, channel-filtered, in
  /// file order, each stamped with its absolute sample time and at most three bytes long
  /// (longer records go out with length 3). Wraps or stops at the end. Sends no injected
  /// event and carries out no pending load; ignores both speed factors and the status filter.
  virtual std::vector<platform::AUMIDIEvent> processInternal(int64_t time, int64_t frameCount);

  // --- the render cycle ------------------------------------------------------------------

  /// The cycle's render-event list: releases of the sounding notes (when stopped or after a
  /// seek or injection), the injected events at time + frameCount (a long message whole),
  /// then the file events of the cycle under the speed factors; null when there is none.
  /// The list stays valid until the next call or deallocateRealtimeEventListHead().
  virtual platform::AURenderEvent* process(int64_t time, int64_t frameCount);

  // --- realtime events and channel control -------------------------------------------------

  /// Frees the list of the last render cycle.
  virtual void deallocateRealtimeEventListHead();
  /// Queues status + channel, data1, data2 (cable `cable`) for the next render cycle. A sum
  /// above 255 or outside the status's kind (0x9F + 1) queues nothing and logs an error.
  virtual void sendEvent(uint8_t channel, uint8_t status, uint8_t data1, uint8_t data2);
  /// Queues a whole message (type 9, cable 0) for the next render cycle. A message longer than
  /// a render event carries (65535 bytes) queues nothing and logs an error.
  virtual void sendEvent(const std::vector<uint8_t>& data);
  /// All notes off (controller 0x7B) on one channel or on all 16.
  virtual void allNotesOff(uint8_t channel);
  virtual void allNotesOff();
  /// All sound off (controller 0x78) on one channel or on all 16.
  virtual void allSoundsOff(uint8_t channel);
  virtual void allSoundsOff();
  /// Program 0 on one channel or on all 16.
  virtual void resetProgram(uint8_t channel);
  virtual void resetPrograms();
  /// Reset all controllers (0x79), then sustain off (0x40), on one channel or on all 16.
  virtual void resetControllers(uint8_t channel);
  virtual void resetControllers();
  /// Moves every loaded channel message onto `channel` (0...15); sounding notes go on.
  virtual void setChannel(uint8_t channel);

  // --- transport, timing and position --------------------------------------------------

  virtual int64_t getCurrentPositionInSamples();
  virtual int64_t getDurationInSamples();
  virtual double getCurrentPositionInBeats();
  virtual double getDurationInBeats();
  virtual double getPositionInSeconds();
  virtual double getDurationInSeconds();
  virtual double getCurrentTimeInSeconds();
  /// Position / duration, 0.0...1.0; 0.0 without a duration.
  virtual double getProgress();
  /// Clamps into 0.1...10.0; a value that is not a number keeps the factor.
  virtual void setTempoFactor(double value);
  virtual double getTempoFactor();
  /// Clamps into 0.1...10.0; a value that is not a number keeps the rate.
  virtual void setRate(double value);
  virtual double getRate();
  /// Stops, then plays the file from its start with file time 0 at `time`.
  virtual void start(int64_t time);
  /// Queues 80 reset messages, rewinds and stops.
  virtual void stop();
  /// Queues notes-off on 16 channels and stops, keeping the position.
  virtual void pause();
  /// Plays on, moving the start by the time that passed since pause().
  virtual void _continue();
  virtual bool isPlaying();
  /// Places the render-cycle position at a fraction (clamped to 0...1) of the duration.
  virtual void seekToPosition(double value);
  /// Makes file event `index` the next one of the per-buffer path.
  virtual void seekToEvent(int64_t index);

  // --- channel filter --------------------------------------------------------------------

  /// Every channel passes; notes-off on every other channel.
  virtual void solo(uint8_t channel);
  /// Removes a channel from the filter and sends its notes-off.
  virtual void mute(uint8_t channel);
  /// Appends a channel missing from the filter.
  virtual void unmute(uint8_t channel);
  virtual void unmuteAll();
  /// Empties the filter and sends notes-off on every channel.
  virtual void muteAll();
  /// Does nothing.
  virtual void transpose(int64_t semitones);

  // --- read-only views of private state (hosts' diagnostics and tests) -------------------

  /// The queued realtime records, oldest first.
  const std::vector<platform::AUMIDIEvent>& getRealtimeEvents() const { return realtimeEvents_; }
  /// The whole message of queued record `index`: `length` bytes, also past the three inline.
  std::vector<uint8_t> getRealtimeMessage(std::size_t index) const;
  /// The number of file events.
  int64_t getEventCount() const { return static_cast<int64_t>(fileEvents_.size()); }
  int64_t getSequencerStartTime() const { return sequencerStartTime_; }
  int64_t getSequencerPosition() const { return sequencerPosition_; }
  int64_t getCurrentSampleTime() const { return currentSampleTime_; }
  int64_t getCurrentFrames() const { return currentFrames_; }
  uint8_t getCable() const { return cable_; }
  bool getIsLoadPending() const { return isLoadPending_; }
  /// The head of the last render cycle's list, or null.
  const platform::AURenderEvent* getLastResult() const { return lastResult_.head(); }

  void reset() override;

 protected:
  friend std::shared_ptr<AUMIDISequencer> makeInitialized<AUMIDISequencer>();
  AUMIDISequencer();

 private:
  /// The MIDI channels, 0...15, that the filter and the per-channel resets cover.
  static constexpr uint8_t kChannelCount = 16;

  /// Converts the file named by currentFile (the pending load, or a forced one).
  void loadMIDIFileInternal();
  /// The first steps of every load: no events, index and positions 0, no special events,
  /// the sounding notes marked for release, a new sequence.
  void beginLoad();
  /// The last steps of every load: the conversion, the channel, the flag, the duration and
  /// the notice.
  void finishLoad();

  platform::AUMIDIEvent generateRealtimeEvent(uint8_t channel, uint8_t status, uint8_t data1, uint8_t data2);
  platform::AUMIDIEvent generateRealtimeEvent(const std::vector<uint8_t>& data);
  void addRealtimeEvent(const platform::AUMIDIEvent& event);

  /// Index, positions, times and loopCount to 0, then a seek to 0.0.
  void rewind();
  /// The file position of render time `time`: time - sequencerStartTime, not below 0.
  int64_t filePositionAt(int64_t time) const;
  /// `a` - `b`, held at the ends of the signed 64-bit range instead of wrapping.
  static int64_t sampleDifference(int64_t a, int64_t b);
  /// The file step of the render cycle: the events of the window under `speed`, appended to
  /// the cycle's list, and the end of the file.
  void renderFileEvents(int64_t time, int64_t frameCount, double speed);
  /// Whether the file record `record` (header `event`) goes into the cycle's list at `expected`;
  /// a meta record is kept in specialEvents instead.
  bool passesRenderFilters(const Record& record, const platform::AUMIDIEvent& event, int64_t expected);
  /// The end of the file on both playing paths: wrap (with the loop notice) or stop (with
  /// the completion notice); at a wrap of the render cycle a pending load is carried out.
  void endOfFile(int64_t lastTime, bool carryOutPendingLoad);

  // The loaded events, the queue of injected events and the playing position.
  std::vector<Record> fileEvents_;
  std::vector<platform::AUMIDIEvent> realtimeEvents_;
  /// The bytes of queued messages longer than three: (index in realtimeEvents_, message).
  std::vector<std::pair<std::size_t, std::vector<uint8_t>>> longMessages_;
  RelaxedAtomic<int64_t> sequencerStartTime_{0};
  int64_t sequencerPosition_ = 0;
  RelaxedAtomic<int64_t> sequencerPositionV_{0};
  bool isLoadPending_ = false;
  RelaxedAtomic<int64_t> currentSampleTime_{0};
  int64_t currentFrames_ = 512;
  int64_t pausedSampletime_ = 0;
  uint8_t cable_ = 1;
  int64_t suspendTime_ = 0;
  RenderEventChain lastResult_;

  // The duration of the loaded events, kept by every load for the getters.
  RelaxedAtomic<int64_t> durationInSamples_{0};
  RelaxedAtomic<double> durationInBeats_{0.0};
};
