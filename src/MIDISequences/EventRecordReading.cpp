// The reader that turns an event record into the node of its kind (see EventRecordReading.hpp).
#include "MIDISequences/EventRecordReading.hpp"

#include <optional>
#include <typeinfo>

#include "Common/MIDIConstants.hpp"
#include "MIDISequences/MIDISequence.hpp"
#include "platform/core/Format.hpp"

namespace {

using D = SequenceFoundDelegate;

/// A new node and the delegate call that reports it.
template <class Node>
struct FoundNode {
  // The node built for the event, kept as the pointer type the caller works with (EventNode or
  // MetaEvent).
  std::shared_ptr<Node> node;
  // Calls the delegate method that matches the node's concrete class, so a caller holding only the
  // base pointer still reports the exact subtype.
  std::function<void(D&)> report;
};

// Base is the pointer type the result holds and Node the concrete class. The result gets a
// converted copy of node, and the lambda keeps its own Node-typed pointer so the member-pointer
// call receives exactly the argument type it declares.
template <class Base, class Node>
FoundNode<Base> found(std::shared_ptr<Node> node, void (D::*call)(const std::shared_ptr<Node>&)) {
  // The result's copy of node is taken here, before the capture below moves node away; reversing
  // the two steps would store a null node.
  FoundNode<Base> result{node, nullptr};
  result.report = [node = std::move(node), call](D& delegate) { (delegate.*call)(node); };
  return result;
}

/// The node a channel message becomes, its fields but the position set; none for 0xF0 (system
/// exclusive travels as raw data). Statuses without a kind (notes travel as note messages)
/// give an UnknownEvent.
std::optional<FoundNode<EventNode>> channelMessageNode(const platform::MIDIChannelMessage& record) {
  // The low nibble is the channel. System statuses (0xF0 and up) do not use it: their cases below
  // pass no channel.
  const uint8_t channel = record.status & 0x0F;
  const uint8_t d1 = record.data1;
  const uint8_t d2 = record.data2;
  // The upper nibble picks the voice kinds. Note off and note on (0x80, 0x90) match no case here,
  // fall through to the full-byte switch, match nothing there either and become an UnknownEvent.
  switch (record.status & 0xF0) {
    case 0xA0:
      // Voice nodes are built with position 0.0; the caller sets the real time stamp once the node
      // is returned.
      return found<EventNode>(std::make_shared<MidiPolyPressureEvent>(0.0, channel, d1, d2),
                              &D::foundPolyPressureEvent);
    case 0xB0:
      return found<EventNode>(std::make_shared<MidiControllerEvent>(0.0, channel, d1, d2), &D::foundControllerEvent);
    case 0xC0:
      // Program change and channel pressure keep data1 only; data2 is ignored.
      return found<EventNode>(std::make_shared<MidiProgramChangeEvent>(0.0, channel, d1), &D::foundProgramChangeEvent);
    case 0xD0:
      return found<EventNode>(std::make_shared<MidiChannelPressureEvent>(0.0, channel, d1),
                              &D::foundChannelPressureEvent);
    case 0xE0: {
      // Pitch bend is built field by field rather than through a constructor: channel first, then
      // data1 into bend->msb and data2 into bend->lsb. For example, data1 0x40 and data2 0x00 give
      // msb 0x40 and lsb 0.
      auto node = std::make_shared<MidiPitchBendEvent>();
      node->channel = channel;
      node->bend->msb = d1;
      node->bend->lsb = d2;
      return found<EventNode>(std::move(node), &D::foundPitchBendEvent);
    }
    default: break;
  }
  switch (record.status) {
    // No node at all: readChannelMessage then returns without placing, reporting or counting the
    // event as missing.
    case 0xF0: return std::nullopt;
    // Time code and song select keep data1 only; song position keeps both data bytes in the order
    // they arrive.
    case 0xF1: return found<EventNode>(std::make_shared<SystemTimeCodeEvent>(0.0, d1), &D::foundSystemTimeCodeEvent);
    case 0xF2:
      return found<EventNode>(std::make_shared<SystemSongPositionPointerEvent>(0.0, d1, d2),
                              &D::foundSystemSongPositionPointerEvent);
    case 0xF3:
      return found<EventNode>(std::make_shared<SystemSongSelectEvent>(0.0, d1), &D::foundSystemSongSelectEvent);
    // Single-byte system messages carry no data and are default-constructed, so their position is
    // set only by the caller.
    case 0xF6: return found<EventNode>(std::make_shared<SystemTuneRequestEvent>(), &D::foundSystemTuneRequestEvent);
    case 0xF8: return found<EventNode>(std::make_shared<SystemClockEvent>(), &D::foundSystemClockEvent);
    case 0xFA: return found<EventNode>(std::make_shared<SystemStartEvent>(), &D::foundSystemStartEvent);
    case 0xFB: return found<EventNode>(std::make_shared<SystemContinueEvent>(), &D::foundSystemContinueEvent);
    case 0xFC: return found<EventNode>(std::make_shared<SystemStopEvent>(), &D::foundSystemStopEvent);
    case 0xFE: return found<EventNode>(std::make_shared<SystemActiveSensingEvent>(), &D::foundSystemActiveSensingEvent);
    case 0xFF: return found<EventNode>(std::make_shared<SystemResetEvent>(), &D::foundSystemResetEvent);
    // Every status not matched above ends here, for example 0x80, 0x90, 0xF4, 0xF5, 0xF7, 0xF9 and
    // 0xFD.
    default: return found<EventNode>(std::make_shared<UnknownEvent>(), &D::foundUnknownEvent);
  }
}

// Creates a default-constructed Meta and pairs it with its delegate call, seen as a MetaEvent. Its
// fields stay at their defaults until readMeta sets position and length and calls fillMetaData.
template <class Meta>
FoundNode<MetaEvent> metaNode(void (D::*call)(const std::shared_ptr<Meta>&)) {
  return found<MetaEvent>(std::make_shared<Meta>(), call);
}

/// The empty meta node of a meta type: the class of that type, or a MetaUnknownEvent with
/// type 0xFF.
FoundNode<MetaEvent> metaEventNode(uint8_t type) {
  switch (type) {
    case META_SEQUENCENUMBER: return metaNode<MetaSequenceNumberEvent>(&D::foundMetaSequenceNumberEvent);
    case META_TEXT: return metaNode<MetaTextEvent>(&D::foundMetaTextEvent);
    case META_COPYRIGHT: return metaNode<MetaCopyrightEvent>(&D::foundMetaCopyrightEvent);
    case META_TRACKNAME: return metaNode<MetaTrackNameEvent>(&D::foundMetaTrackNameEvent);
    case META_INSTRUMENTNAME: return metaNode<MetaInstrumentNameEvent>(&D::foundMetaInstrumentNameEvent);
    case META_LYRICS: return metaNode<MetaLyricsEvent>(&D::foundMetaLyricsEvent);
    case META_MARKER: return metaNode<MetaMarkerEvent>(&D::foundMetaMarkerEvent);
    case META_CUEPOINT: return metaNode<MetaCuePointEvent>(&D::foundMetaCuePointEvent);
    case META_PROGRAMNAME: return metaNode<MetaProgramNameEvent>(&D::foundMetaProgramNameEvent);
    case META_DEVICENAME: return metaNode<MetaDeviceNameEvent>(&D::foundMetaDeviceNameEvent);
    case META_CHANNELPREFIX: return metaNode<MetaChannelPrefixEvent>(&D::foundMetaChannelPrefixEvent);
    case META_MIDIPORT: return metaNode<MetaMidiPortEvent>(&D::foundMetaMidiPortEvent);
    case META_EOT: return metaNode<MetaEndOfTrackEvent>(&D::foundMetaEndOfTrackEvent);
    case META_SETTEMPO: return metaNode<MetaSetTempoEvent>(&D::foundMetaSetTempoEvent);
    case META_SMTPOFFSET: return metaNode<MetaSMTPOffsetEvent>(&D::foundMetaSMTPOffsetEvent);
    case META_TIMESIGNATURE: return metaNode<MetaTimeSignatureEvent>(&D::foundMetaTimeSignatureEvent);
    case META_KEYSIGNATURE: return metaNode<MetaKeySignatureEvent>(&D::foundMetaKeySignatureEvent);
    case META_SPECIFIC: return metaNode<MetaSequencerSpecificEvent>(&D::foundMetaSequencerSpecificEvent);
    // For a type without a class, the node's type is set to META_UNKNOWN whatever byte arrived.
    // The original byte still reaches fillMetaData through the record that readMeta passes on.
    default: {
      FoundNode<MetaEvent> unknown = metaNode<MetaUnknownEvent>(&D::foundMetaUnknownEvent);
      unknown.node->type = META_UNKNOWN;
      return unknown;
    }
  }
}

}  // namespace

// The suffix appended to diagnostic lines: the event's time stamp, formatted by
// platform::formatDouble.
std::string EventRecordReader::at(const EventInfo& info) { return ", Position = " + platform::formatDouble(info.time); }

// Dispatches on the iterator's event type. Each reader below either builds, places and reports one
// node, or calls recordMissing with its kind when the record is shorter than its layout.
void EventRecordReader::read(const EventInfo& info) {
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

// The node is placed first and reported after place() has run. With no delegate the node is still
// placed; only the report is skipped.
void EventRecordReader::placeAndReport(const std::shared_ptr<EventNode>& node, Kind kind,
                                       const std::function<void(SequenceFoundDelegate&)>& report) {
  place(node, kind);
  if (std::shared_ptr<SequenceFoundDelegate> delegate = sequence_.getDelegate()) report(*delegate);
}

void EventRecordReader::readNote(const EventInfo& info) {
  // Zero-initialized so that every field has a defined value. When readRecord fails, nothing of
  // the record is used.
  platform::MIDINoteMessage record{};
  if (!readRecord(info, &record)) {
    recordMissing(Kind::note);
    return;
  }
  // The diagnostic string is built only while diagnosing, so the formatting cost is skipped
  // otherwise.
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
  // The closure captures node by reference. That works because placeAndReport calls it before
  // readNote returns and node leaves scope.
  placeAndReport(node, Kind::note, [&](D& delegate) { delegate.foundNoteEvent(node); });
}

void EventRecordReader::readExtendedNote(const EventInfo& info) {
  platform::ExtendedNoteOnEvent record{};
  if (!readRecord(info, &record)) {
    // A short extended-note record is counted under Kind::other, not Kind::note. A readable one is
    // only logged; no node is built or placed.
    recordMissing(Kind::other);
    return;
  }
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
  auto node = std::make_shared<TempoEvent>();
  node->position = info.time;
  // The tempo is copied unchanged from the record's bpm field into the node's value.
  node->value = record.bpm;
  placeAndReport(node, Kind::tempo, [&](D& delegate) { delegate.foundTempoEvent(node); });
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
  std::optional<FoundNode<EventNode>> kind = channelMessageNode(record);
  // Status 0xF0 arrives here with no node and is dropped silently.
  if (!kind) return;
  // The reference is taken before placement so that the typeid test below looks at the same object
  // that was placed and reported.
  const EventNode& node = *kind->node;
  kind->node->position = info.time;
  // kind->report is the closure made by found(); it calls the delegate method of the node's
  // concrete class.
  placeAndReport(kind->node, Kind::channel, kind->report);
  // The test compares exact types, so a class derived from UnknownEvent would not trigger the line
  // below.
  if (typeid(node) == typeid(UnknownEvent)) {
    if (sequence_.diagnosing())
      sequence_.diagnose("Diagnose: Ein Unbekanntes Event vom Type " + std::to_string(info.type) + at(info) +
                         " erhalten.");
  }
}

void EventRecordReader::readUser(const EventInfo& info) {
  MusicEventUserDataEx record;
  uint32_t stated = 0;
  uint32_t copied = 0;
  // The offsets come from the platform record layout: readPayload reads the 32-bit stated length
  // at the length field and copies bytes starting at the data field.
  if (!readPayload(info, offsetof(platform::MusicEventUserData, length), offsetof(platform::MusicEventUserData, data),
                   &stated, &record.data, &copied)) {
    recordMissing(Kind::user);
    return;
  }
  // The record holds the count readPayload allows, min(stated, delivered), while the node keeps
  // the stated length. For example, stated 2000 with 1500 bytes delivered gives record.length
  // 1500, node->length 2000, and at most the capacity's worth of bytes actually copied.
  record.length = copied;
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: MIDI User Event: Länge = " + std::to_string(stated) + at(info));
  auto node = std::make_shared<UserEvent>();
  node->position = info.time;
  node->length = stated;
  sequence_.fillUserData(record, node);
  placeAndReport(node, Kind::user, [&](D& delegate) { delegate.foundUserEvent(node); });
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
  // This relies on the type field lying before the data offset, which readPayload has already
  // checked the event reaches.
  record.metaEventType = info.data[offsetof(platform::MIDIMetaEvent, metaEventType)];
  record.dataLength = copied;
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: MIDI Meta Message: Typ = " + std::to_string(record.metaEventType) + at(info));

  // metaEventNode gives only an empty node, so position and length are set after it is built.
  FoundNode<MetaEvent> kind = metaEventNode(record.metaEventType);
  const MetaEvent& node = *kind.node;
  kind.node->position = info.time;
  // The node's length is the stated length; the record's dataLength is the copied count.
  kind.node->length = stated;
  sequence_.fillMetaData(record, kind.node);
  placeAndReport(kind.node, Kind::meta, kind.report);
  // The exact-type test runs after placement and reporting, so an unknown meta event is still
  // placed and reported before unknownMetaType is called.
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
  // Same split as for user events: the record carries the copied count, and the node's length
  // below carries the stated one.
  record.length = copied;
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: MIDI RawData/SysEx: Länge = " + std::to_string(stated) + at(info));
  auto node = std::make_shared<SystemExclusiveEvent>();
  node->position = info.time;
  node->length = stated;
  sequence_.fillSysExData(record, node);
  placeAndReport(node, Kind::sysEx, [&](D& delegate) { delegate.foundSysExEvent(node); });
}

void EventRecordReader::readParameter(const EventInfo& info) {
  platform::ParameterEvent record{};
  if (!readRecord(info, &record)) {
    recordMissing(Kind::other);
    return;
  }
  // Unlike the readers above, this one places and reports before the diagnostic line. The node
  // carries only its position; the record's fields are used only for the log.
  auto node = std::make_shared<AParameterEvent>();
  node->position = info.time;
  placeAndReport(node, Kind::other, [&](D& delegate) { delegate.foundParameterEvent(node); });
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: MIDI Parameter Event: ID = " + std::to_string(record.parameterID) + at(info));
}

void EventRecordReader::readPreset(const EventInfo& info) {
  platform::AUPresetEvent record{};
  if (!readRecord(info, &record)) {
    recordMissing(Kind::other);
    return;
  }
  auto node = std::make_shared<AAUPresetEvent>();
  node->position = info.time;
  // As with parameter events, the node gets only the position, and the record is read only for the
  // preset ID in the log line.
  placeAndReport(node, Kind::other, [&](D& delegate) { delegate.foundAUPresetEvent(node); });
  if (sequence_.diagnosing())
    sequence_.diagnose("Diagnose: MIDI AUPreset Event: ID = " + presetID(record) + at(info));
}

// No record is read, so this path never calls recordMissing. Even the null event becomes a placed
// and reported UnknownEvent under Kind::other.
void EventRecordReader::readUnknown(const EventInfo& info) {
  auto node = std::make_shared<UnknownEvent>();
  node->position = info.time;
  placeAndReport(node, Kind::other, [&](D& delegate) { delegate.foundUnknownEvent(node); });
  if (sequence_.diagnosing())
    sequence_.diagnose(unknownTypeLine(info));
}
