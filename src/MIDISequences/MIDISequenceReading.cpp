// Reading the platform sequence into the node tree. The walk goes through the tempo track and
// then every track in index order, event by event; each event becomes the node of its kind on
// the tree track its kind belongs to, and the delegate hears of it at once, before the next
// event is read.
//
// Where the nodes go: notes and channel-voice messages to the tree track of their own channel;
// tempo events to the tempo track; the six track-bound meta kinds to the tree track of the
// platform track they came from; everything else to track 0.
//
// Bad input is skipped, never followed: an event whose record is missing or shorter than its
// layout, or that cannot be read, gives no node; a payload is copied only as far as the stated
// length, the bytes delivered and the 1024-byte capacity all reach; and a track whose iterator
// cannot be moved on is left there, so the walk always ends.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "Common/Logging.hpp"
#include "MIDISequences/EventRecordReading.hpp"
#include "MIDISequences/MIDISequence.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"

using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;

namespace {

// Printed through safeprint whenever an event's record cannot be read. The sysex reader is the one
// reader that prints its own text instead.
const char* const kNullEvent = "MIDISequence::Fehler: Es wurde ein NULL Pointer als Event übergeben!";

/// Appends the first min(stated, 1024) bytes of `area` to `dest` and hands the payload trace
/// lines to the sequence's diagnostic sink.
void appendPayload(const MIDISequence& sequence, const char* title, const MIDIRawDataExtension& area, uint32_t stated,
                   UserEvent& dest) {
  // The count reaches capacity only when `stated` is larger. For example, a stated 3 copies bytes
  // 0 to 2, while a stated 5000 stops after 1024 bytes. The fill functions pass the copied length
  // here, not the length the event declared.
  const std::size_t count = std::min(static_cast<std::size_t>(stated), MIDIRawDataExtension::capacity);
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += platform::formatHex2X(area.bytes[i]) + " ";
    dest.data.push_back(area.bytes[i]);
  }
  std::string verbose;
  // The verbose line covers everything in dest.data, so any bytes the node held before this call
  // appear as well as the new ones.
  for (uint8_t byte : dest.data) verbose += platform::formatChar(byte);
  sequence.diagnose(title);
  sequence.diagnose(" - uint8: " + platform::formatBytes(dest.data));
  sequence.diagnose(" - hex: " + hex);
  sequence.diagnose(" - verbose: " + verbose);
}

/// Reads one event into the node tree of `sequence` and reports the node. The walk hands in its
/// track index (-1 for the tempo track) and that track's channel assignment.
class EventReader {
 public:
  // The reader keeps references to the sequence and the channel assignment, so both must outlive
  // it. iterateEvents holds the assignment in a local shared_ptr for the whole walk.
  EventReader(MIDISequence& sequence, int index, MIDISequence::ChannelAssignment& assignment)
      : sequence_(sequence), index_(index), assignment_(assignment) {}

  // Each handler reads its own record layout from info.data. A record that cannot be read yields a
  // printed error, and the event gets no node and no delegate call.
  void read(const EventInfo& info) {
    switch (info.type) {
      case platform::kMusicEventType_MIDINoteMessage: readNote(info); break;
      case platform::kMusicEventType_ExtendedNote: readExtendedNote(info); break;
      case platform::kMusicEventType_ExtendedTempo: readTempo(info); break;
      case platform::kMusicEventType_User: readUser(info); break;
      case platform::kMusicEventType_Meta: readMeta(info); break;
      case platform::kMusicEventType_MIDIChannelMessage: readChannelMessage(info); break;
      case platform::kMusicEventType_MIDIRawData: readSysEx(info); break;
      case platform::kMusicEventType_Parameter: readParameter(info); break;
      case platform::kMusicEventType_AUPreset: readPreset(info); break;
      default: readUnknown(info); break;  // the null event and every type without a handling
    }
  }

 private:
  /// Files `node` under tree track `index` (clamped by the tree to its last track).
  void file(const std::shared_ptr<EventNode>& node, int index) {
    // Without a tree the node is dropped silently, but the caller still reports it to the
    // delegate.
    const std::shared_ptr<SequenceNode>& tree = sequence_.sequenceNode;
    if (!tree) return;
    // Indices are first forced into the uint16_t range the tree takes. For example, -1 becomes 0
    // and 70000 becomes 65535. The tree then narrows them further to its own track count.
    const auto clamped = static_cast<uint16_t>(std::clamp(index, 0, int{std::numeric_limits<uint16_t>::max()}));
    if (std::shared_ptr<TrackNode> track = tree->getTrack(clamped)) track->addEvent(node);
  }

  /// Tells the delegate, if there is one, at once.
  void report(const std::function<void(SequenceFoundDelegate&)>& call) {
    // The callback runs synchronously, so lambdas that capture the node by reference stay valid
    // during the call.
    if (std::shared_ptr<SequenceFoundDelegate> delegate = sequence_.getDelegate()) call(*delegate);
  }

  // This gives the shared suffix for most diagnostic lines. readChannelMessage writes its own
  // position text instead.
  std::string at(const EventInfo& info) const { return ", Position = " + platform::formatDouble(info.time); }

  void readUnknown(const EventInfo& info) {
    auto node = std::make_shared<UnknownEvent>();
    node->position = info.time;
    // Unknown kinds have no channel or track of their own, so they always land on tree track 0.
    file(node, 0);
    report([&](SequenceFoundDelegate& delegate) { delegate.foundUnknownEvent(node); });
    sequence_.diagnose("Diagnose: Ein Unbekanntes Event vom Type " + std::to_string(info.type) + at(info) +
                       " erhalten.");
  }

  void readNote(const EventInfo& info) {
    platform::MIDINoteMessage record{};
    if (!readRecord(info, &record)) {
      safeprint(kNullEvent);
      return;
    }
    sequence_.diagnose("Diagnose: MIDI Note Message: " + std::to_string(record.note) +
                       ", Channel = " + std::to_string(record.channel) + ", Velocity = " +
                       std::to_string(record.velocity) + ", Länge = " + platform::formatFloat(record.duration) +
                       at(info));
    auto node = std::make_shared<MidiNoteEvent>();
    node->position = info.time;
    node->duration = record.duration;
    node->number = record.note;
    node->velocity = record.velocity;
    node->releaseVelocity = record.releaseVelocity;
    node->channel = record.channel;
    // The walked platform track records the channel of its last note. For example, a note on
    // channel 3 read from track 5 sets track 5's assignment to 3, and the note is filed on tree
    // track 3.
    assignment_.channel = node->channel;
    file(node, node->channel);
    report([&](SequenceFoundDelegate& delegate) { delegate.foundNoteEvent(node); });
  }

  void readExtendedNote(const EventInfo& info) {
    platform::ExtendedNoteOnEvent record{};
    if (!readRecord(info, &record)) {
      safeprint(kNullEvent);
      return;
    }
    // Extended notes are only diagnosed: no node is built, filed or reported.
    sequence_.diagnose("Diagnose: Extended Note Message: " + std::to_string(record.instrumentID) + at(info));
  }

  void readTempo(const EventInfo& info) {
    platform::ExtendedTempoEvent record{};
    if (!readRecord(info, &record)) {
      safeprint(kNullEvent);
      return;
    }
    sequence_.diagnose("Diagnose: Extended Tempo Message: " + platform::formatDouble(record.bpm) + at(info));
    auto node = std::make_shared<TempoEvent>();
    node->position = info.time;
    node->value = record.bpm;
    // If there is no tree or no tempo track, the node is not stored, but the delegate below still
    // hears of it.
    if (sequence_.sequenceNode) {
      if (std::shared_ptr<TrackNode> tempoTrack = sequence_.sequenceNode->getTempoTrack()) tempoTrack->addEvent(node);
    }
    report([&](SequenceFoundDelegate& delegate) { delegate.foundTempoEvent(node); });
  }

  void readChannelMessage(const EventInfo& info) {
    platform::MIDIChannelMessage record{};
    if (!readRecord(info, &record)) {
      safeprint(kNullEvent);
      return;
    }
    sequence_.diagnose("Diagnose: MIDI Channel Message: Status = " + std::to_string(record.status) +
                       " Data1 = " + std::to_string(record.data1) + " Data2 = " + std::to_string(record.data2) +
                       " Position = " + platform::formatDouble(info.time));
    // An empty result means no node kind was chosen for this status, and the message is then
    // dropped after its diagnostic line.
    std::optional<FoundNode<EventNode>> found = channelMessageNode(record);
    if (!found) return;
    EventNode& node = *found->node;
    node.position = info.time;
    // The masks 0xA0 to 0xE0 are routed by channel. Masks below 0xA0 and system messages from 0xF0
    // up go to track 0.
    if (node.statusMask >= 0xA0 && node.statusMask < 0xF0) {
      // A voice kind: the tree track of its channel, which the walked track now carries.
      assignment_.channel = node.channel;
      if (node.statusMask == 0xC0) {
        // The list is grown to at least 16 entries before indexing. For example, a program change
        // whose node carries channel 2 and data1 40 sets patches[2] to 40.
        sequence_.patches.resize(std::max<std::size_t>(sequence_.patches.size(), 16), 0);
        sequence_.patches[node.channel] = record.data1;
      }
      file(found->node, node.channel);
    } else {
      file(found->node, 0);
    }
    report(found->report);
    // The type test runs after filing and reporting, so an unknown kind is still stored and
    // reported before it is diagnosed.
    if (typeid(node) == typeid(UnknownEvent)) {
      sequence_.diagnose("Diagnose: Ein Unbekanntes Event vom Type " + std::to_string(info.type) + at(info) +
                         " erhalten.");
    }
  }

  /// Meta kinds that belong to the tree track of the platform track they came from.
  static bool trackBound(uint8_t type) {
    // Every other meta kind is file-wide and goes to track 0.
    switch (type) {
      case META_TRACKNAME:
      case META_INSTRUMENTNAME:
      case META_PROGRAMNAME:
      case META_DEVICENAME:
      case META_CHANNELPREFIX:
      case META_EOT: return true;
      default: return false;
    }
  }

  void readMeta(const EventInfo& info) {
    MIDIMetaEventEx record;
    uint32_t stated = 0;
    uint32_t copied = 0;
    // readPayload takes the offsets of the length field and the payload within the platform
    // layout. It returns the declared length in `stated` and the number of bytes actually taken in
    // `copied`.
    if (!readPayload(info, offsetof(platform::MIDIMetaEvent, dataLength), offsetof(platform::MIDIMetaEvent, data),
                     &stated, &record.data, &copied)) {
      safeprint(kNullEvent);
      return;
    }
    // The type byte is read directly from the raw event at its layout offset, and only after
    // readPayload has accepted the record.
    record.metaEventType = info.data[offsetof(platform::MIDIMetaEvent, metaEventType)];
    // The record keeps the copied count, so fillMetaData never reads past the bytes that were
    // delivered.
    record.dataLength = copied;
    sequence_.diagnose("Diagnose: MIDI Meta Message: Typ = " + std::to_string(record.metaEventType) + at(info));

    FoundNode<MetaEvent> kind = metaEventNode(record.metaEventType);
    const MetaEvent& node = *kind.node;
    // This result is taken before the node is filled. The warning below depends only on the kind
    // that metaEventNode chose.
    const bool unknown = typeid(node) == typeid(MetaUnknownEvent);
    kind.node->position = info.time;
    // The node keeps the declared length, which can be larger than the bytes actually attached to
    // it.
    kind.node->length = stated;
    sequence_.fillMetaData(record, kind.node);

    int track = 0;
    if (trackBound(record.metaEventType)) {
      track = index_;
      // Only the tempo track walk passes a negative index. Its track-bound meta events are moved
      // to track 0 with a warning.
      if (track < 0) {
        track = 0;
        platform::printNow("Warnung: Der Spur Index wurde auf das Minimum (0) gesetzt. ");
      }
    }
    file(kind.node, track);
    report(kind.report);
    if (unknown) safeprint("MIDISequence::Warnung: Unbekanntes Meta Event erhalten.");
  }

  void readUser(const EventInfo& info) {
    MusicEventUserDataEx record;
    uint32_t stated = 0;
    uint32_t copied = 0;
    if (!readPayload(info, offsetof(platform::MusicEventUserData, length), offsetof(platform::MusicEventUserData, data),
                     &stated, &record.data, &copied)) {
      safeprint(kNullEvent);
      return;
    }
    // As with meta events, the record carries the copied count and the node keeps the declared
    // length.
    record.length = copied;
    sequence_.diagnose("Diagnose: MIDI User Event: Länge = " + std::to_string(stated) + at(info));
    auto node = std::make_shared<UserEvent>();
    node->position = info.time;
    node->length = stated;
    sequence_.fillUserData(record, node);
    file(node, 0);
    report([&](SequenceFoundDelegate& delegate) { delegate.foundUserEvent(node); });
  }

  void readSysEx(const EventInfo& info) {
    MIDIRawDataEx record;
    uint32_t stated = 0;
    uint32_t copied = 0;
    // Raw data uses the same length-and-payload reading as meta and user events. Only its failure
    // message differs.
    if (!readPayload(info, offsetof(platform::MIDIRawData, length), offsetof(platform::MIDIRawData, data), &stated,
                     &record.data, &copied)) {
      safeprint("MIDISequence::Error: Sysex event pointer is nil.");
      return;
    }
    record.length = copied;
    sequence_.diagnose("Diagnose: MIDI RawData/SysEx: Länge = " + std::to_string(stated) + at(info));
    auto node = std::make_shared<SystemExclusiveEvent>();
    node->position = info.time;
    node->length = stated;
    sequence_.fillSysExData(record, node);
    file(node, 0);
    report([&](SequenceFoundDelegate& delegate) { delegate.foundSysExEvent(node); });
  }

  void readParameter(const EventInfo& info) {
    platform::ParameterEvent record{};
    if (!readRecord(info, &record)) {
      safeprint(kNullEvent);
      return;
    }
    // The parameter node stores only its position. The parameter ID appears only in the diagnostic
    // line.
    auto node = std::make_shared<AParameterEvent>();
    node->position = info.time;
    file(node, 0);
    report([&](SequenceFoundDelegate& delegate) { delegate.foundParameterEvent(node); });
    sequence_.diagnose("Diagnose: MIDI Parameter Event: ID = " + std::to_string(record.parameterID) + at(info));
  }

  void readPreset(const EventInfo& info) {
    platform::AUPresetEvent record{};
    if (!readRecord(info, &record)) {
      safeprint(kNullEvent);
      return;
    }
    // Like the parameter node, this node stores only its position. The preset shows up only as
    // present or absent in the diagnostic.
    auto node = std::make_shared<AAUPresetEvent>();
    node->position = info.time;
    file(node, 0);
    report([&](SequenceFoundDelegate& delegate) { delegate.foundAUPresetEvent(node); });
    sequence_.diagnose("Diagnose: MIDI AUPreset Event: ID = " +
                       std::string(record.preset != nullptr ? "Optional(Preset)" : "nil") + at(info));
  }

  MIDISequence& sequence_;
  const int index_;
  MIDISequence::ChannelAssignment& assignment_;
};

}  // namespace

void MIDISequence::musicSequenceToSequenceNode() {
  // Each call rebuilds the tree from scratch. The assignments, patch list, tree contents and song
  // length are all reset before any track is read.
  const platform::MusicSequence sequence = getMusicSequence();
  if (!sequence) {
    safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert.");
    return;
  }
  diagnose("Diagnose: Die Sequenz wird gelesen.");
  channelAssignments.clear();
  // Every channel's patch starts at 0, and program changes read later overwrite their entries.
  patches.assign(16, 0);
  if (sequenceNode) {
    sequenceNode->clear();
  } else {
    // Only a failed creation leaves a sequence without a tree; the walk needs one.
    sequenceNode = SequenceNode::create(std::max<uint16_t>(maxTracks, 1));
  }
  // The length starts at zero, and ensureSongLength raises it with each event time read.
  sequenceLength = 0;

  MusicTrack tempoTrack;
  OSStatus status = platform::MusicSequenceGetTempoTrack(sequence, &tempoTrack);
  // A missing tempo track is reported, but the ordinary tracks are still read.
  if (status != noErr) {
    safeprint(statusLine(status, "Die Tempo Spur konnte nicht ermittelt werden."));
    checkStatus(status);
  } else {
    getTrackLength(tempoTrack);
    getTrackLoopInfo(tempoTrack);
    getTrackTimeResolution(tempoTrack);
    iterateEvents(tempoTrack, -1);
  }

  uint32_t count = 0;
  status = platform::MusicSequenceGetTrackCount(sequence, &count);
  // On failure `count` stays 0, so the loop below reads no tracks.
  if (status != noErr) {
    safeprint(statusLine(status, "Die Anzahl der Spuren konnte nicht ermittelt werden."));
    checkStatus(status);
  }
  diagnose("Diagnose: Anzahl der Spuren: " + std::to_string(count));

  for (uint32_t i = 0; i < count; ++i) {
    // Tracks past the maximum are still read after the warning. Their channel-bound and
    // track-bound events end up on whatever tree track the clamping picks.
    if (i >= maxTracks) {
      safeprint("MIDISequence::Warnung: Die Anzahl der Spuren (" + std::to_string(count) +
                ") in der Sequenz ist größer als das Maximum: " + std::to_string(maxTracks) + ".");
    }
    MusicTrack track;
    status = platform::MusicSequenceGetIndTrack(sequence, i, &track);
    if (status != noErr) {
      safeprint(statusLine(status, "Für den Index konnte keine Spur ermittelt werden."));
      checkStatus(status);
      // Tracks after a failed lookup are not read at all.
      break;
    }
    diagnose("Diagnose: Spur " + std::to_string(i));
    getTrackLength(track);
    getTrackLoopInfo(track);
    getTrackOffsetTime(track);
    getTrackMuteStaus(track);
    getTrackSoloStatus(track);
    getTrackAutomatedParameters(track);
    // The index is capped at the int maximum because iterateEvents takes an int and uses -1 for
    // the tempo track.
    iterateEvents(track, static_cast<int>(std::min<uint32_t>(i, std::numeric_limits<int>::max())));
  }
  diagnose("Diagnose: Die Sequenz wurde gelesen.");
}

// A null track, a failed iterator or an unanswered query all count as empty.
bool MIDISequence::isEmpty(MusicTrack track) {
  if (!track) {
    safeprint("MIDISequence::Fehler: Die Spur ist undefiniert.");
    return true;
  }
  platform::MusicEventIterator iterator;
  OSStatus status = platform::NewMusicEventIterator(track, &iterator);
  if (status != noErr) {
    safeprint(statusLine(status, "Es konnte kein Iterator erzeugt werden."));
    return true;
  }
  bool hasEvent = false;
  // If the query fails, hasEvent stays false, so the track is reported as empty.
  status = platform::MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
  if (status != noErr) {
    safeprint(statusLine(status, "Es konnte nicht festgestellt werden, ob sich Daten in der Spur befinden."));
  }
  // The iterator is released on every path that created one.
  platform::DisposeMusicEventIterator(iterator);
  return !hasEvent;
}

void MIDISequence::iterateEvents(MusicTrack track, int index) {
  // Only tracks 0 to 15 register their assignment. The tempo track (-1) and higher tracks still
  // get one to write into, but it is discarded when the walk ends.
  auto assignment = std::make_shared<ChannelAssignment>();
  if (index >= 0 && index < 16) {
    assignment->index = index;
    channelAssignments.push_back(assignment);
  }
  // The assignment is registered before the null check, so a null track within the first 16 still
  // leaves an entry with no channel read.
  if (!track) {
    safeprint("Fehler: Die Spur ist undefiniert.");
    return;
  }
  EventReader reader(*this, index, *assignment);
  const WalkStart start = walkEvents(
      track,
      [](OSStatus status) { return statusLine(status, "Zum Event konnten keine Informationen abgerufen werden."); },
      [&](const EventInfo& info, platform::MusicEventIterator) {
        ensureSongLength(info.time);
        reader.read(info);
        return WalkStep::next;
      });
  // A failed iterator is not mentioned here because walkEvents has already printed that error.
  if (start == WalkStart::noEvents || start == WalkStart::unanswered) {
    diagnose("Diagnose: Die Spur " + std::to_string(index) + " enthält keine Events.");
  }
}

// The returned start state describes only the first query. It says nothing about how far the walk
// got.
MIDISequence::WalkStart MIDISequence::walkEvents(MusicTrack track,
                                                 const std::function<std::string(OSStatus)>& unreadableLine,
                                                 const EventVisitor& visit) {
  platform::MusicEventIterator iterator;
  OSStatus status = platform::NewMusicEventIterator(track, &iterator);
  if (status != noErr) {
    safeprint(statusLine(status, "Es konnte kein Iterator erzeugt werden."));
    return WalkStart::noIterator;
  }
  bool hasEvent = false;
  const OSStatus answer = platform::MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
  if (answer != noErr) {
    safeprint(statusLine(answer, "Es konnte nicht festgestellt werden, ob sich Daten in der Spur befinden."));
    // A failed query is treated as an empty track, so the loop does not run.
    hasEvent = false;
  }
  const WalkStart start =
      answer != noErr ? WalkStart::unanswered : (hasEvent ? WalkStart::events : WalkStart::noEvents);

  while (hasEvent) {
    EventInfo info;
    const void* data = nullptr;
    // The default of next makes an unreadable event be skipped rather than end the walk.
    WalkStep step = WalkStep::next;
    status = platform::MusicEventIteratorGetEventInfo(iterator, &info.time, &info.type, &data, &info.size);
    if (status != noErr) {
      // Nothing of an event that could not be read is used.
      safeprint(unreadableLine(status));
    } else {
      info.data = static_cast<const uint8_t*>(data);
      step = visit(info, iterator);
    }
    if (step == WalkStep::stop) break;
    // With again, the iterator is not moved, so a visitor that returns it must have moved the
    // iterator itself.
    if (step == WalkStep::again) continue;

    // A track whose iterator cannot answer or move on is left here: going on could repeat the
    // same event for ever.
    bool hasNext = false;
    // hasNext is asked before moving. On the last event it is false, so after a successful move
    // the loop ends on the next check.
    status = platform::MusicEventIteratorHasNextEvent(iterator, &hasNext);
    if (status != noErr) {
      safeprint(warningLine(status, "Das Folge Event konnte nicht ermittelt werden."));
      checkStatus(status);
      break;
    }
    // The iterator is moved even on the last event. If that move fails, the walk ends here with a
    // warning instead of through hasNext.
    status = platform::MusicEventIteratorNextEvent(iterator);
    if (status != noErr) {
      safeprint(warningLine(status, "Das Folge Event konnte nicht abgerufen werden (Ende der Spur?)."));
      checkStatus(status);
      break;
    }
    hasEvent = hasNext;
  }
  // The iterator is disposed on every exit from the loop, including breaks.
  platform::DisposeMusicEventIterator(iterator);
  return start;
}

void MIDISequence::fillMetaData(const MIDIMetaEventEx& source, const std::shared_ptr<MetaEvent>& dest) {
  // A null node receives no payload, and nothing is diagnosed for it.
  if (!dest) return;
  appendPayload(*this, "Metadata: ", source.data, source.dataLength, *dest);
}

void MIDISequence::fillSysExData(const MIDIRawDataEx& source, const std::shared_ptr<SystemExclusiveEvent>& dest) {
  if (!dest) return;
  // The copied length, not the declared one, limits how many bytes are appended.
  appendPayload(*this, "SysExData: ", source.data, source.length, *dest);
}

void MIDISequence::fillUserData(const MusicEventUserDataEx& source, const std::shared_ptr<UserEvent>& dest) {
  if (!dest) return;
  // User payloads go through the same capped copy and diagnostic lines as meta and sysex payloads.
  appendPayload(*this, "UserData: ", source.data, source.length, *dest);
}
