#pragma once
// Bounded reads of the event records that a platform event iterator hands out: one event as the
// iterator describes it, the copy of a fixed-layout record, and the payload of a variable-length
// record. Every copy is bounded by the bytes the event delivers, so a record that is shorter
// than its layout or states more than it holds is never read past its end. And the reader that
// turns an event into the node of its kind, for the readers of platform tracks to place. Shared
// by the library's readers of platform tracks; not part of the library's interface.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "MIDISequences/events/EventNodes.hpp"
#include "MIDISequences/events/MIDIRawDataExtension.hpp"
#include "MIDISequences/sequence/SequenceFoundDelegate.hpp"
#include "platform/music/MusicRecords.hpp"
#include "platform/music/MusicSequence.hpp"

/// One event as the iterator hands it out.
struct EventInfo {
  platform::MusicTimeStamp time = -1.0;
  platform::MusicEventType type = platform::kMusicEventType_NULL;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

/// The record of type T at the event's data, when the event delivers at least its fixed layout.
template <class T>
bool readRecord(const EventInfo& info, T* out) {
  if (info.data == nullptr || info.size < sizeof(T)) return false;
  std::memcpy(out, info.data, sizeof(T));
  return true;
}

/// The payload of a variable-length record (a 32-bit length at `lengthOffset`, the bytes from
/// `dataOffset`): the stated length, and min(stated, delivered, capacity) bytes copied to `to`.
/// False when the event does not deliver the record's head.
inline bool readPayload(const EventInfo& info, std::size_t lengthOffset, std::size_t dataOffset, uint32_t* stated,
                        MIDIRawDataExtension* to, uint32_t* copied) {
  if (info.data == nullptr || info.size < dataOffset) return false;
  std::memcpy(stated, info.data + lengthOffset, sizeof(uint32_t));
  const std::size_t delivered = info.size - dataOffset;
  const std::size_t count = std::min({static_cast<std::size_t>(*stated), delivered, MIDIRawDataExtension::capacity});
  if (count > 0) std::memcpy(to->bytes.data(), info.data + dataOffset, count);
  // A record states at most what it was given; within that, the capacity still cuts.
  *copied = static_cast<uint32_t>(std::min(static_cast<std::size_t>(*stated), delivered));
  return true;
}

class MIDISequence;

/// Turns one event that a platform iterator describes into the event node of its kind: reads
/// the event's record (bounded as above), sends the kind's "Diagnose:" line to the sequence's
/// sink, makes and fills the node, has the subclass place it, and then tells the sequence's
/// delegate at once. An event whose record is missing or shorter than its layout makes no node
/// and no call (the subclass prints its line); an extended note and a channel message with
/// status 0xF0 make none either. Pitch bend and song position take the first data byte as the
/// most significant part, as the writers put it. The subclasses decide where nodes go.
class EventRecordReader {
 public:
  /// What a node was read from, as place() and recordMissing() are told.
  enum class Kind {
    note,     ///< a note message: MidiNoteEvent
    tempo,    ///< an extended tempo event: TempoEvent
    channel,  ///< a channel message: the voice or system kind of its status, else UnknownEvent
    user,     ///< a user event: UserEvent
    meta,     ///< a meta event: the MetaEvent class of its type, else MetaUnknownEvent (type 0xFF)
    sysEx,    ///< raw MIDI data: SystemExclusiveEvent
    other,    ///< AParameterEvent, AAUPresetEvent, or UnknownEvent for the null and unknown types
  };

  /// Tells a delegate about a new node (of the class its callback takes).
  using Report = void (*)(SequenceFoundDelegate& delegate, const std::shared_ptr<EventNode>& node);

  explicit EventRecordReader(MIDISequence& sequence) : sequence_(sequence) {}
  virtual ~EventRecordReader() = default;
  EventRecordReader(const EventRecordReader&) = delete;
  EventRecordReader& operator=(const EventRecordReader&) = delete;

  /// Reads the event into its node (or none) as described above.
  void read(const EventInfo& info);

 protected:
  /// Puts a new node, its fields set, where nodes of its kind go.
  virtual void place(const std::shared_ptr<EventNode>& node, Kind kind) = 0;
  /// Prints the line for an event whose record is missing or shorter than its layout.
  virtual void recordMissing(Kind kind) = 0;
  /// Prints the warning for a meta type without a class of its own (after the report).
  virtual void unknownMetaType() = 0;
  /// The "Diagnose:" line of the null event and of the types without a kind.
  virtual std::string unknownTypeLine(const EventInfo& info) const = 0;
  /// How the "Diagnose:" line of an audio-unit preset event names it.
  virtual std::string presetID(const platform::AUPresetEvent& record) const = 0;

  /// ", Position = <time>".
  static std::string at(const EventInfo& info);
  /// Adds a node to the tempo track of the sequence's node tree (none without a tree).
  void addToTempoTrack(const std::shared_ptr<EventNode>& node);
  /// Adds a node to tree track `index`, taken into 0...65535 (and clamped by the tree to its
  /// last track); none without a tree.
  void addToTreeTrack(const std::shared_ptr<EventNode>& node, int index);

  MIDISequence& sequence_;

 private:
  void readNote(const EventInfo& info);
  void readExtendedNote(const EventInfo& info);
  void readTempo(const EventInfo& info);
  void readChannelMessage(const EventInfo& info);
  void readUser(const EventInfo& info);
  void readMeta(const EventInfo& info);
  void readSysEx(const EventInfo& info);
  void readParameter(const EventInfo& info);
  void readPreset(const EventInfo& info);
  void readUnknown(const EventInfo& info);
  /// Places the node and then tells the delegate through `report`.
  void placeAndReport(const std::shared_ptr<EventNode>& node, Kind kind, Report report);
};
