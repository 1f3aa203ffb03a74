// The reader that turns an event record into the node of its kind (see EventRecordReading.hpp).
#include "MIDISequences/sequence/EventRecordReading.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>
#include <typeinfo>

#include "Common/MIDIConstants.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"
#include "platform/core/Format.hpp"

namespace {

using D = SequenceFoundDelegate;

/// The node class that a delegate callback takes.
template <class Callback>
struct CallbackNode;
// Defined only for pointers to SequenceFoundDelegate members that take a shared_ptr to some class,
// which it exposes as `type`; a callback of any other shape has no definition and does not
// compile.
template <class Node>
struct CallbackNode<void (D::*)(const std::shared_ptr<Node>&)> {
  using type = Node;
};

/// Tells the delegate about `node` through `Call`; `node` is of the class `Call` takes.
template <auto Call>
void reportAs(D& delegate, const std::shared_ptr<EventNode>& node) {
  (delegate.*Call)(std::static_pointer_cast<typename CallbackNode<decltype(Call)>::type>(node));
}

/// A new node and the delegate call that reports it.
template <class Base>
struct FoundNode {
  // Held as the base class, so nodes of different kinds can leave the same switch as one result
  // type.
  std::shared_ptr<Base> node;
  // Must belong to the node's real class, because reportAs downcasts with static_pointer_cast,
  // which does no run-time check.
  EventRecordReader::Report report;
};

/// The report through `Call` of a node of class Node, which must be the class `Call` takes.
template <auto Call, class Node>
EventRecordReader::Report reportFor(const std::shared_ptr<Node>& /*node*/) {
  // Compile-time check that a case builds exactly the class its callback expects, so each
  // static_pointer_cast in reportAs is paired with its own class.
  static_assert(std::is_same_v<Node, typename CallbackNode<decltype(Call)>::type>, "the callback takes another class");
  // The node's value is never used, only its type; each callback gets one instantiation of
  // reportAs, whose address is returned.
  return &reportAs<Call>;
}

template <auto Call, class Node>
FoundNode<EventNode> found(std::shared_ptr<Node> node) {
  // Taken in its own statement before the move, while `node` still owns the object, although only
  // its type matters.
  const EventRecordReader::Report report = reportFor<Call>(node);
  return {std::move(node), report};
}

/// The node a channel message becomes, its fields but the position set; none for 0xF0 (system
/// exclusive travels as raw data). Statuses without a kind (notes travel as note messages)
/// give an UnknownEvent.
std::optional<FoundNode<EventNode>> channelMessageNode(const platform::MIDIChannelMessage& record) {
  // The low nibble is the channel and the high nibble the message kind; for example, status 0xB3
  // is a controller on channel 3.
  const uint8_t channel = record.status & 0x0F;
  const uint8_t d1 = record.data1;
  const uint8_t d2 = record.data2;
  // Voice kinds are matched on the high nibble first. 0x80 and 0x90 fall through, because notes
  // arrive as note records, and they end in the default of the exact-status switch below.
  switch (record.status & 0xF0) {
    case 0xA0:
      return found<&D::foundPolyPressureEvent>(std::make_shared<MidiPolyPressureEvent>(0.0, channel, d1, d2));
    case 0xB0:
      return found<&D::foundControllerEvent>(std::make_shared<MidiControllerEvent>(0.0, channel, d1, d2));
    case 0xC0:
      return found<&D::foundProgramChangeEvent>(std::make_shared<MidiProgramChangeEvent>(0.0, channel, d1));
    case 0xD0:
      return found<&D::foundChannelPressureEvent>(std::make_shared<MidiChannelPressureEvent>(0.0, channel, d1));
    // Channel and bytes are set after default construction; `bend` is dereferenced here, so this
    // relies on a default MidiPitchBendEvent holding a bend object.
    case 0xE0: {
      auto node = std::make_shared<MidiPitchBendEvent>();
      node->channel = channel;
      node->bend->msb = d1;
      node->bend->lsb = d2;
      return found<&D::foundPitchBendEvent>(std::move(node));
    }
    default: break;
  }
  // Reached when the high nibble was not a voice kind handled above, so the full status byte picks
  // the system message. Bytes below 0x80, 0x80, 0x90 and undefined system statuses such as 0xF4
  // all end in the default.
  switch (record.status) {
    // No node makes readChannelMessage return after its diagnose line, before anything is placed
    // or reported.
    case 0xF0: return std::nullopt;
    case 0xF1: return found<&D::foundSystemTimeCodeEvent>(std::make_shared<SystemTimeCodeEvent>(0.0, d1));
    case 0xF2:
      return found<&D::foundSystemSongPositionPointerEvent>(std::make_shared<SystemSongPositionPointerEvent>(0.0, d1, d2));
    case 0xF3:
      return found<&D::foundSystemSongSelectEvent>(std::make_shared<SystemSongSelectEvent>(0.0, d1));
    case 0xF6: return found<&D::foundSystemTuneRequestEvent>(std::make_shared<SystemTuneRequestEvent>());
    case 0xF8: return found<&D::foundSystemClockEvent>(std::make_shared<SystemClockEvent>());
    case 0xFA: return found<&D::foundSystemStartEvent>(std::make_shared<SystemStartEvent>());
    case 0xFB: return found<&D::foundSystemContinueEvent>(std::make_shared<SystemContinueEvent>());
    case 0xFC: return found<&D::foundSystemStopEvent>(std::make_shared<SystemStopEvent>());
    case 0xFE: return found<&D::foundSystemActiveSensingEvent>(std::make_shared<SystemActiveSensingEvent>());
    case 0xFF: return found<&D::foundSystemResetEvent>(std::make_shared<SystemResetEvent>());
    // An UnknownEvent here makes readChannelMessage print its extra unknown-event line after
    // placing and reporting the node.
    default: return found<&D::foundUnknownEvent>(std::make_shared<UnknownEvent>());
  }
}

/// A new empty meta node of the class that `Call` takes.
template <auto Call>
FoundNode<MetaEvent> metaNode() {
  // The node's class is taken from the callback's parameter type, so the node and its report
  // always agree.
  return {std::make_shared<typename CallbackNode<decltype(Call)>::type>(), &reportAs<Call>};
}

/// The empty meta node of a meta type: the class of that type, or a MetaUnknownEvent with
/// type 0xFF.
FoundNode<MetaEvent> metaEventNode(uint8_t type) {
  switch (type) {
    case META_SEQUENCENUMBER: return metaNode<&D::foundMetaSequenceNumberEvent>();
    case META_TEXT: return metaNode<&D::foundMetaTextEvent>();
    case META_COPYRIGHT: return metaNode<&D::foundMetaCopyrightEvent>();
    case META_TRACKNAME: return metaNode<&D::foundMetaTrackNameEvent>();
    case META_INSTRUMENTNAME: return metaNode<&D::foundMetaInstrumentNameEvent>();
    case META_LYRICS: return metaNode<&D::foundMetaLyricsEvent>();
    case META_MARKER: return metaNode<&D::foundMetaMarkerEvent>();
    case META_CUEPOINT: return metaNode<&D::foundMetaCuePointEvent>();
    case META_PROGRAMNAME: return metaNode<&D::foundMetaProgramNameEvent>();
    case META_DEVICENAME: return metaNode<&D::foundMetaDeviceNameEvent>();
    case META_CHANNELPREFIX: return metaNode<&D::foundMetaChannelPrefixEvent>();
    case META_MIDIPORT: return metaNode<&D::foundMetaMidiPortEvent>();
    case META_EOT: return metaNode<&D::foundMetaEndOfTrackEvent>();
    case META_SETTEMPO: return metaNode<&D::foundMetaSetTempoEvent>();
    case META_SMTPOFFSET: return metaNode<&D::foundMetaSMTPOffsetEvent>();
    case META_TIMESIGNATURE: return metaNode<&D::foundMetaTimeSignatureEvent>();
    case META_KEYSIGNATURE: return metaNode<&D::foundMetaKeySignatureEvent>();
    case META_SPECIFIC: return metaNode<&D::foundMetaSequencerSpecificEvent>();
    default: {
      FoundNode<MetaEvent> unknown = metaNode<&D::foundMetaUnknownEvent>();
      // The record's own type is replaced by META_UNKNOWN at this point; readMeta decides on its
      // warning by the node's class, not by this field.
      unknown.node->type = META_UNKNOWN;
      return unknown;
    }
  }
}

}  // namespace

std::string EventRecordReader::at(const EventInfo& info) { return ", Position = " + platform::formatDouble(info.time); }

void EventRecordReader::addToTempoTrack(const std::shared_ptr<EventNode>& node) {
  // Without a node tree the node goes nowhere; a tree without a tempo track drops it too.
  if (!sequence_.sequenceNode) return;
  if (std::shared_ptr<TrackNode> tempoTrack = sequence_.sequenceNode->getTempoTrack()) tempoTrack->addEvent(node);
}

void EventRecordReader::addToTreeTrack(const std::shared_ptr<EventNode>& node, int index) {
  if (!sequence_.sequenceNode) return;
  // Negative indexes become 0 and indexes above 65535 become 65535 before the narrowing cast, so
  // index 70000 goes to track 65535 instead of wrapping to 4464.
  const auto clamped = static_cast<uint16_t>(std::clamp(index, 0, int{std::numeric_limits<uint16_t>::max()}));
  if (std::shared_ptr<TrackNode> track = sequence_.sequenceNode->getTrack(clamped)) track->addEvent(node);
}

void EventRecordReader::read(const EventInfo& info) {
  // Dispatch looks only at the event type; each reader then checks on its own that the delivered
  // bytes hold its record.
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
    default: readUnknown(info); break;  // the null event and every type without a kind
  }
}

void EventRecordReader::placeAndReport(const std::shared_ptr<EventNode>& node, Kind kind, Report report) {
  // The subclass places the node first, so the delegate is told only about a node that has already
  // been put where its kind goes.
  place(node, kind);
  // Without a delegate the node is still placed; a null delegate only skips the report.
  if (std::shared_ptr<SequenceFoundDelegate> delegate = sequence_.getDelegate()) report(*delegate, node);
}

void EventRecordReader::readNote(const EventInfo& info) {
  // Value-initialised so no field is left indeterminate, although a successful readRecord
  // overwrites the whole struct.
  platform::MIDINoteMessage record{};
  if (!readRecord(info, &record)) {
    recordMissing(Kind::note);
    return;
  }
  // The message string is built only while diagnosing, so no formatting work is done otherwise.
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: MIDI Note Message: " + std::to_string(record.note) + ", Channel = " +
                       std::to_string(record.channel) + ", Velocity = " + std::to_string(record.velocity) +
                       ", Länge = " + platform::formatFloat(record.duration) + at(info));
  auto node = std::make_shared<MidiNoteEvent>();
  node->position = info.time;
  node->duration = record.duration;
  node->number = record.note;
  node->velocity = record.velocity;
  node->releaseVelocity = record.releaseVelocity;
  node->channel = record.channel;
  // reportFor checks at compile time that foundNoteEvent takes a MidiNoteEvent, the class just
  // built.
  placeAndReport(node, Kind::note, reportFor<&D::foundNoteEvent>(node));
}

void EventRecordReader::readExtendedNote(const EventInfo& info) {
  platform::ExtendedNoteOnEvent record{};
  if (!readRecord(info, &record)) {
    recordMissing(Kind::other);
    return;
  }
  // Nothing follows the diagnose line: the record is read only to print its instrument ID, and no
  // node reaches the subclass or the delegate.
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: Extended Note Message: " + std::to_string(record.instrumentID) + at(info));
}

void EventRecordReader::readTempo(const EventInfo& info) {
  platform::ExtendedTempoEvent record{};
  if (!readRecord(info, &record)) {
    recordMissing(Kind::tempo);
    return;
  }
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: Extended Tempo Message: " + platform::formatDouble(record.bpm) + at(info));
  // The record's bpm becomes the node's value as it is, with no conversion.
  auto node = std::make_shared<TempoEvent>();
  node->position = info.time;
  node->value = record.bpm;
  placeAndReport(node, Kind::tempo, reportFor<&D::foundTempoEvent>(node));
}

void EventRecordReader::readChannelMessage(const EventInfo& info) {
  platform::MIDIChannelMessage record{};
  if (!readRecord(info, &record)) {
    recordMissing(Kind::channel);
    return;
  }
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: MIDI Channel Message: Status = " + std::to_string(record.status) +
                       " Data1 = " + std::to_string(record.data1) + " Data2 = " + std::to_string(record.data2) +
                       " Position = " + platform::formatDouble(info.time));
  // The helper sets every field but the position, which is filled in next from the event time.
  std::optional<FoundNode<EventNode>> kind = channelMessageNode(record);
  if (!kind) return;
  // A reference is kept for the typeid test after placing; `kind` still owns the node, so the
  // reference stays valid.
  const EventNode& node = *kind->node;
  kind->node->position = info.time;
  placeAndReport(kind->node, Kind::channel, kind->report);
  // typeid of the referenced object gives its dynamic class, so only an exact UnknownEvent, not a
  // subclass, prints the line.
  if (typeid(node) == typeid(UnknownEvent)) {
    if (sequence_.diagnosing())
      sequence_.diagnose("Diagnose: Ein Unbekanntes Event vom Type " + std::to_string(info.type) + at(info) +
                         " erhalten.");
  }
}

void EventRecordReader::readUser(const EventInfo& info) {
  MusicEventUserDataEx record;
  // `stated` is what the record claims and `copied` what it actually delivered up to that; a
  // record stating 100 bytes with 40 delivered gives copied 40.
  uint32_t stated = 0;
  uint32_t copied = 0;
  // The length field lies inside the record's head, so a record shorter than its data offset is
  // rejected before its length is read.
  if (!readPayload(info, offsetof(platform::MusicEventUserData, length), offsetof(platform::MusicEventUserData, data),
                   &stated, &record.data, &copied)) {
    recordMissing(Kind::user);
    return;
  }
  // The length counts the delivered bytes up to the stated length, so it can exceed the capacity
  // that limited the copy into `data`.
  record.length = copied;
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: MIDI User Event: Länge = " + std::to_string(stated) + at(info));
  auto node = std::make_shared<UserEvent>();
  node->position = info.time;
  // The node keeps the stated length, which can exceed what the bounded copy holds.
  node->length = stated;
  sequence_.fillUserData(record, node);
  placeAndReport(node, Kind::user, reportFor<&D::foundUserEvent>(node));
}

void EventRecordReader::readMeta(const EventInfo& info) {
  MIDIMetaEventEx record;
  uint32_t stated = 0;
  uint32_t copied = 0;
  if (!readPayload(info, offsetof(platform::MIDIMetaEvent, dataLength), offsetof(platform::MIDIMetaEvent, data),
                   &stated, &record.data, &copied)) {
    recordMissing(Kind::meta);
    return;
  }
  // The type byte lies before the data offset, so a successful readPayload has already shown that
  // it is within the delivered bytes.
  record.metaEventType = info.data[offsetof(platform::MIDIMetaEvent, metaEventType)];
  record.dataLength = copied;
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: MIDI Meta Message: Typ = " + std::to_string(record.metaEventType) + at(info));

  FoundNode<MetaEvent> kind = metaEventNode(record.metaEventType);
  // The reference serves the typeid test after placing, as in readChannelMessage.
  const MetaEvent& node = *kind.node;
  kind.node->position = info.time;
  // Like user events, the node keeps the stated length while the record's `dataLength` counts only
  // the delivered bytes.
  kind.node->length = stated;
  sequence_.fillMetaData(record, kind.node);
  placeAndReport(kind.node, Kind::meta, kind.report);
  // Warns after the report, and only for an exact MetaUnknownEvent, the class that metaEventNode's
  // default case builds.
  if (typeid(node) == typeid(MetaUnknownEvent)) unknownMetaType();
}

void EventRecordReader::readSysEx(const EventInfo& info) {
  MIDIRawDataEx record;
  uint32_t stated = 0;
  uint32_t copied = 0;
  if (!readPayload(info, offsetof(platform::MIDIRawData, length), offsetof(platform::MIDIRawData, data), &stated,
                   &record.data, &copied)) {
    recordMissing(Kind::sysEx);
    return;
  }
  // As with user and meta events, the record's length counts only delivered bytes, while the node
  // below keeps the stated length.
  record.length = copied;
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: MIDI RawData/SysEx: Länge = " + std::to_string(stated) + at(info));
  auto node = std::make_shared<SystemExclusiveEvent>();
  node->position = info.time;
  node->length = stated;
  sequence_.fillSysExData(record, node);
  placeAndReport(node, Kind::sysEx, reportFor<&D::foundSysExEvent>(node));
}

void EventRecordReader::readParameter(const EventInfo& info) {
  platform::ParameterEvent record{};
  if (!readRecord(info, &record)) {
    recordMissing(Kind::other);
    return;
  }
  // The parameter record is read only to check its size and for the diagnose line; the node gets
  // nothing but its position.
  auto node = std::make_shared<AParameterEvent>();
  node->position = info.time;
  placeAndReport(node, Kind::other, reportFor<&D::foundParameterEvent>(node));
  // Here the diagnose line comes after placing and reporting, so a delegate sees the node before
  // the line is printed.
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: MIDI Parameter Event: ID = " + std::to_string(record.parameterID) + at(info));
}

void EventRecordReader::readPreset(const EventInfo& info) {
  platform::AUPresetEvent record{};
  if (!readRecord(info, &record)) {
    recordMissing(Kind::other);
    return;
  }
  // Like the parameter event, the preset node carries only its position; the subclass's presetID
  // names the preset in the line.
  auto node = std::make_shared<AAUPresetEvent>();
  node->position = info.time;
  placeAndReport(node, Kind::other, reportFor<&D::foundAUPresetEvent>(node));
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: MIDI AUPreset Event: ID = " + presetID(record) + at(info));
}

void EventRecordReader::readUnknown(const EventInfo& info) {
  // Also reached for the null event; no record is read, so the event's data and size are never
  // looked at.
  auto node = std::make_shared<UnknownEvent>();
  node->position = info.time;
  placeAndReport(node, Kind::other, reportFor<&D::foundUnknownEvent>(node));
  // The wording comes from the subclass through unknownTypeLine, which is given the whole event.
  if (sequence_.diagnosing())
    sequence_.diagnose(unknownTypeLine(info));
}
