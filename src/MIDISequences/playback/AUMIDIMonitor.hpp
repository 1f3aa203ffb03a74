#pragma once
// AUMIDIMonitor: collects render-time MIDI events and keeps track of the notes that sound.
//
// It keeps an input list of copies of the records handed to addMonitoring(), which a consumer
// reads, sorts or takes from the front one by one, and it tracks, for every stored record and
// for every record a subclass hands to trackEvents() directly, the running notes and a
// sustain-pedal flag per MIDI channel. It is the base of the sample-clock sequencer (which
// tracks its file events on the render thread and releases the running notes) and of the
// audio-unit recorder (which switches autoClear off and keeps its whole take in the list).
// It writes no log lines and reports nothing.
//
// Construction has two phases: make() constructs the object and then runs initialize(), whose
// last step calls reset() through dynamic dispatch, so that a subclass's override runs. A
// subclass writes its own factory the same way and extends initialize() by steps after the
// base's. Subclasses override only reset() and call the base reset() first.
//
// Threads: one mutex guards the three lists. Every operation that reads or changes them takes
// it for one step or one copy and calls nothing while it holds it, so the monitor may be fed
// on one thread (the render thread, for instance) while another reads, sorts or clears it.
// The records handed out are shared, not copied: the monitor never changes a record after it
// has stored it.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "MIDISequences/sequence/MakeInitialized.hpp"
#include "platform/audio/RenderEvents.hpp"

class AUMIDIMonitor {
 public:
  using Record = std::shared_ptr<AUMIDIEventEx>;

  /// A new, empty monitor with every sustain flag down.
  static std::shared_ptr<AUMIDIMonitor> make();
  virtual ~AUMIDIMonitor() = default;

  AUMIDIMonitor(const AUMIDIMonitor&) = delete;
  AUMIDIMonitor& operator=(const AUMIDIMonitor&) = delete;

  /// Limit of the input list with autoClear on, and the room reserved for it. Also the most
  /// running notes kept: beyond it the oldest entry goes.
  static constexpr int64_t MAXEVENTS = 512;
  /// Room reserved for the running notes.
  static constexpr int64_t RESERVEDNOTES = 128;

  /// When true, addMonitoring() clears the monitor as soon as the input list holds more than
  /// MAXEVENTS records. Set it before the monitor is shared between threads.
  bool autoClear = true;

  /// Empties the input list and the running notes (keeping their room) and lowers every
  /// sustain flag.
  virtual void reset();
  /// The same three steps as the base reset(), without a subclass's further reset logic.
  void clearMonitoring();

  /// Stores a copy of `event` (a new record of its type, data bytes, length and sample time;
  /// `id`, `beats`, `duration`, `meta` and `cable` take their defaults) at the end of the
  /// input list and tracks the copy. Then, with autoClear on, clears the monitor when the
  /// list holds more than MAXEVENTS records, the copy included.
  void addMonitoring(const AUMIDIEventEx& event);
  /// The number of records in the input list.
  int64_t getSize() const;
  /// The input list as it is now (the records themselves are shared).
  std::vector<Record> getEvents() const;
  /// Removes and returns the first record of the input list (the oldest unless sorted), or
  /// null when the list is empty.
  Record popMonitoring();
  /// Sorts the input list by rising sample time; records of equal time keep their order.
  void sort();

  /// Note tracking of one record, which is kept itself (not a copy) while its note sounds:
  /// a sustain controller (0x40) with a value from 1 raises the channel's pedal, with 0 lowers
  /// it and drops every running entry of that channel; while the pedal is down every note
  /// message of the channel is appended and nothing leaves; otherwise a note-on is appended
  /// and a note-off removes the oldest running entry of its channel and key. Null is ignored.
  void trackEvents(const Record& event);
  /// The number of running notes.
  int64_t getRunningNotesCount() const;
  /// The running notes as they are now, oldest first.
  std::vector<Record> getRunningNotes() const;

  // Status tests on the status byte `data[0]`, channel nibble included; `eventType` plays no
  // part. The record forms test the record's header.

  /// 0x80 <= status < 0xB0: note-off, note-on and polyphonic key pressure.
  static bool isNote(const platform::AUMIDIEvent& event);
  static bool isNote(const AUMIDIEventEx& event);
  /// 0x90 <= status < 0xB0 with a value `data[2]` above 0.
  static bool isNoteOn(const platform::AUMIDIEvent& event);
  static bool isNoteOn(const AUMIDIEventEx& event);
  /// 0x80 <= status < 0x90, or 0x90 <= status < 0xB0 with the value 0.
  static bool isNoteOff(const platform::AUMIDIEvent& event);
  static bool isNoteOff(const AUMIDIEventEx& event);
  /// 0xB0 <= status <= 0xBF.
  static bool isController(const platform::AUMIDIEvent& event);
  static bool isController(const AUMIDIEventEx& event);
  /// A controller whose number `data[1]` is `controller`.
  static bool isController(const platform::AUMIDIEvent& event, uint8_t controller);
  static bool isController(const AUMIDIEventEx& event, uint8_t controller);

 protected:
  friend std::shared_ptr<AUMIDIMonitor> makeInitialized<AUMIDIMonitor>();
  /// Reserves room for MAXEVENTS input records and RESERVEDNOTES running notes.
  AUMIDIMonitor();
  /// The last phase of construction: reset() through dynamic dispatch.
  virtual void initialize();

 private:
  // The following run with the lock held and call none of the public operations.
  void clearLocked();
  void track(const Record& event);
  void addNote(const Record& event);
  void removeNote(const platform::AUMIDIEvent& event);

  mutable std::mutex lock_;
  std::vector<Record> inputList_;
  std::vector<Record> runningNotes_;
  std::array<bool, 16> isSustained_{};
};
