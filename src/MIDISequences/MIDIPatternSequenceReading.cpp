// Reading a pattern sequence's platform sequence back into sections and channel patterns.
//
// The rebuild walks the tempo track and then every track below maxTracks, event by event. Each
// event becomes the node of its kind, and the node goes to one of three places:
// - the tree's tempo track: tempo events;
// - the tree track of the walked track (track 0 for the tempo track): user events;
// - the pattern of section currentPatternIndex and channel currentChannelIndex: every other
//   node. A sequence-number event sets the section and a channel-prefix event the channel
//   before it is placed itself, so it lands in the pattern it names, and so does everything
//   after it, in this track and the next ones, until the next such event. A section or channel
//   that names no pattern (a channel of 16 or more, a section at or past MAXSECTIONS) is told
//   once by getPattern(); until the next such event the nodes go to the tree track of the
//   walked track instead.
// The delegate hears of every node at once, after it is placed.
//
// Bad input is skipped, never followed: an event whose record is missing or shorter than its
// layout gives no node; a payload is copied only as far as the stated length, the bytes
// delivered and the 1024-byte capacity all reach; an event that cannot be read is passed over,
// and a track whose iterator cannot move on is left there, so the walk always ends.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <typeinfo>

#include "MIDISequences/EventRecordReading.hpp"
#include "MIDISequences/MIDIPatternSequence.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"

using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;
using platform::printNow;

namespace {

const char* const kNullEvent = "Fehler: Es wurde ein NULL Pointer als Event übergeben!";
const char* const kBannerStart =
    "--------------------------------- Pattern Sequence ------------------------------------START";
const char* const kBannerStop =
    "--------------------------------- Pattern Sequence -------------------------------------STOP\n";

/// Reads the events of one walked track into the pattern sequence.
class PatternEventReader {
 public:
  PatternEventReader(MIDIPatternSequence& sequence, int index) : sequence_(sequence), index_(index) {}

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
      default: readUnknown(info); break;  // the null event and every type without a kind
    }
  }

 private:
  std::string at(const EventInfo& info) const { return ", Position = " + platform::formatDouble(info.time); }

  /// Track routing: the tree track of the walked track; the tempo track's nodes go to track 0.
  void placeInTrack(const std::shared_ptr<EventNode>& node) {
    if (!sequence_.sequenceNode) return;
    const auto index = static_cast<uint16_t>(std::max(index_, 0));
    if (std::shared_ptr<TrackNode> track = sequence_.sequenceNode->getTrack(index)) track->addEvent(node);
  }

  /// Pattern routing. `choosesPattern` marks a sequence-number or channel-prefix event, which
  /// always asks for its pattern; other nodes ask only while the indexes name one.
  void placeInPattern(const std::shared_ptr<EventNode>& node, bool choosesPattern = false) {
    const bool named = sequence_.currentChannelIndex < MIDIPatternSequence::Section::channelCount &&
                       sequence_.currentPatternIndex < MIDIPatternSequence::MAXSECTIONS;
    sequence_.currentPattern = choosesPattern || named
                                   ? sequence_.getPattern(sequence_.currentPatternIndex, sequence_.currentChannelIndex)
                                   : nullptr;
    if (sequence_.currentPattern) {
      sequence_.currentPattern->addEvent(node);
    } else {
      placeInTrack(node);
    }
  }

  void report(const std::function<void(SequenceFoundDelegate&)>& call) {
    if (std::shared_ptr<SequenceFoundDelegate> delegate = sequence_.getDelegate()) call(*delegate);
  }

  template <class Node>
  void report(const std::shared_ptr<Node>& node, void (SequenceFoundDelegate::*found)(const std::shared_ptr<Node>&)) {
    if (std::shared_ptr<SequenceFoundDelegate> delegate = sequence_.getDelegate()) (delegate.get()->*found)(node);
  }

  /// A node of a kind without fields of its own, placed by pattern.
  template <class Node>
  void readPositionOnly(const EventInfo& info, void (SequenceFoundDelegate::*found)(const std::shared_ptr<Node>&)) {
    auto node = std::make_shared<Node>();
    node->position = info.time;
    placeInPattern(node);
    report(node, found);
  }

  void readNote(const EventInfo& info) {
    platform::MIDINoteMessage record{};
    if (!readRecord(info, &record)) {
      printNow(kNullEvent);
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
    // By pattern, as every event that rendering writes: a note in the tree alone would be
    // lost by the next save.
    placeInPattern(node);
    report(node, &SequenceFoundDelegate::foundNoteEvent);
  }

  void readExtendedNote(const EventInfo& info) {
    platform::ExtendedNoteOnEvent record{};
    if (!readRecord(info, &record)) {
      printNow(kNullEvent);
      return;
    }
    sequence_.diagnose("Diagnose: Extended Note Message: " + std::to_string(record.instrumentID) + at(info));
  }

  void readTempo(const EventInfo& info) {
    platform::ExtendedTempoEvent record{};
    if (!readRecord(info, &record)) {
      printNow(kNullEvent);
      return;
    }
    sequence_.diagnose("Diagnose: Extended Tempo Message: " + platform::formatDouble(record.bpm) + at(info));
    auto node = std::make_shared<TempoEvent>();
    node->position = info.time;
    node->value = record.bpm;
    if (sequence_.sequenceNode) {
      if (std::shared_ptr<TrackNode> tempoTrack = sequence_.sequenceNode->getTempoTrack()) tempoTrack->addEvent(node);
    }
    report(node, &SequenceFoundDelegate::foundTempoEvent);
  }

  void readChannelMessage(const EventInfo& info) {
    platform::MIDIChannelMessage record{};
    if (!readRecord(info, &record)) {
      printNow(kNullEvent);
      return;
    }
    sequence_.diagnose("Diagnose: MIDI Channel Message: Status = " + std::to_string(record.status) +
                       " Data1 = " + std::to_string(record.data1) + " Data2 = " + std::to_string(record.data2) +
                       " Position = " + platform::formatDouble(info.time));
    std::optional<FoundNode<EventNode>> found = channelMessageNode(record);
    if (!found) return;
    const EventNode& node = *found->node;
    found->node->position = info.time;
    placeInPattern(found->node);
    report(found->report);
    if (typeid(node) == typeid(UnknownEvent)) {
      sequence_.diagnose("Diagnose: Ein Unbekanntes Event vom Type " + std::to_string(info.type) + at(info) +
                         " erhalten.");
    }
  }

  void readUser(const EventInfo& info) {
    MusicEventUserDataEx record;
    uint32_t stated = 0;
    uint32_t copied = 0;
    if (!readPayload(info, offsetof(platform::MusicEventUserData, length), offsetof(platform::MusicEventUserData, data),
                     &stated, &record.data, &copied)) {
      printNow(kNullEvent);
      return;
    }
    record.length = copied;
    sequence_.diagnose("Diagnose: MIDI User Event: Länge = " + std::to_string(stated) + at(info));
    auto node = std::make_shared<UserEvent>();
    node->position = info.time;
    node->length = stated;
    sequence_.fillUserData(record, node);
    placeInTrack(node);
    report(node, &SequenceFoundDelegate::foundUserEvent);
  }

  void readMeta(const EventInfo& info) {
    MIDIMetaEventEx record;
    uint32_t stated = 0;
    uint32_t copied = 0;
    if (!readPayload(info, offsetof(platform::MIDIMetaEvent, dataLength), offsetof(platform::MIDIMetaEvent, data),
                     &stated, &record.data, &copied)) {
      printNow(kNullEvent);
      return;
    }
    record.metaEventType = info.data[offsetof(platform::MIDIMetaEvent, metaEventType)];
    record.dataLength = copied;
    sequence_.diagnose("Diagnose: MIDI Meta Message: Typ = " + std::to_string(record.metaEventType) + at(info));

    FoundNode<MetaEvent> kind = metaEventNode(record.metaEventType);
    MetaEvent& node = *kind.node;
    node.position = info.time;
    node.length = stated;
    sequence_.fillMetaData(record, kind.node);

    bool choosesPattern = true;
    if (const auto* number = dynamic_cast<const MetaSequenceNumberEvent*>(&node)) {
      sequence_.currentPatternIndex = number->getSequenceNumber();
    } else if (const auto* prefix = dynamic_cast<const MetaChannelPrefixEvent*>(&node)) {
      sequence_.currentChannelIndex = prefix->getPrefix();
    } else {
      choosesPattern = false;
    }
    placeInPattern(kind.node, choosesPattern);
    report(kind.report);
    if (typeid(node) == typeid(MetaUnknownEvent)) printNow("Warnung: Unbekanntes Meta Event erhalten.");
  }

  void readSysEx(const EventInfo& info) {
    MIDIRawDataEx record;
    uint32_t stated = 0;
    uint32_t copied = 0;
    if (!readPayload(info, offsetof(platform::MIDIRawData, length), offsetof(platform::MIDIRawData, data), &stated,
                     &record.data, &copied)) {
      printNow("MIDISequence::Error: Sysex event pointer is nil.");
      return;
    }
    record.length = copied;
    sequence_.diagnose("Diagnose: MIDI RawData/SysEx: Länge = " + std::to_string(stated) + at(info));
    auto node = std::make_shared<SystemExclusiveEvent>();
    node->position = info.time;
    node->length = stated;
    sequence_.fillSysExData(record, node);
    placeInPattern(node);
    report(node, &SequenceFoundDelegate::foundSysExEvent);
  }

  void readParameter(const EventInfo& info) {
    platform::ParameterEvent record{};
    if (!readRecord(info, &record)) {
      printNow(kNullEvent);
      return;
    }
    readPositionOnly<AParameterEvent>(info, &SequenceFoundDelegate::foundParameterEvent);
    sequence_.diagnose("Diagnose: MIDI Parameter Event: ID = " + std::to_string(record.parameterID) + at(info));
  }

  void readPreset(const EventInfo& info) {
    platform::AUPresetEvent record{};
    if (!readRecord(info, &record)) {
      printNow(kNullEvent);
      return;
    }
    readPositionOnly<AAUPresetEvent>(info, &SequenceFoundDelegate::foundAUPresetEvent);
    sequence_.diagnose("Diagnose: MIDI AUPreset Event: ID = " + std::to_string(record.element) + at(info));
  }

  void readUnknown(const EventInfo& info) {
    readPositionOnly<UnknownEvent>(info, &SequenceFoundDelegate::foundUnknownEvent);
    sequence_.diagnose("Diagnose: Unbekanntes MIDI Event vom Type " + std::to_string(info.type) + at(info) +
                       " erhalten.");
  }

  MIDIPatternSequence& sequence_;
  const int index_;
};

/// Sets a flag for the lifetime of the scope and puts the previous value back.
class ScopedFlag {
 public:
  ScopedFlag(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~ScopedFlag() { flag_ = saved_; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

void MIDIPatternSequence::musicSequenceToSequenceNode() {
  const platform::MusicSequence sequence = getMusicSequence();
  if (!sequence) {
    printNow("Fehler: Die Sequenz ist undefiniert.");
    return;
  }
  currentPattern = nullptr;
  currentChannelIndex = 0;
  currentPatternIndex = 0;
  sequenceLength = 0.0;
  // Only a failed creation leaves a sequence without a tree; track routing needs one.
  if (!sequenceNode) sequenceNode = SequenceNode::create(1);
  // A section the file names is filled from the file; a "New Pattern" name would be added to
  // the file's own by every load and save.
  const ScopedFlag unnamed(nameNewSections_, false);

  printNow("\nDiagnose:");
  printNow(kBannerStart);

  MusicTrack tempoTrack;
  OSStatus status = platform::MusicSequenceGetTempoTrack(sequence, &tempoTrack);
  diagnose("\nDiagnose: Tempo Spur :");
  if (status != noErr) {
    printNow(numberedFailureLine(188, status, "Die Tempo Spur konnte nicht ermittelt werden."));
    checkStatus(status);
  } else {
    getTrackLength(tempoTrack);
    getTrackTimeResolution(tempoTrack);
    iterateEvents(tempoTrack, -1);
  }

  uint32_t count = 0;
  status = platform::MusicSequenceGetTrackCount(sequence, &count);
  if (status != noErr) {
    printNow(numberedFailureLine(206, status, "Die Anzahl der Spuren konnte nicht ermittelt werden."));
    checkStatus(status);
  }
  diagnose("Diagnose: Es wurden " + std::to_string(count) + " Spuren in der MIDI Datei gefunden.");

  for (uint32_t i = 0; i < count; ++i) {
    if (i >= maxTracks) {
      printNow("Warnung: Die Anzahl der Spuren in der Sequenz ist größer als das Maximum: " +
               std::to_string(maxTracks) + ".");
      break;
    }
    MusicTrack track;
    status = platform::MusicSequenceGetIndTrack(sequence, i, &track);
    if (status != noErr) {
      printNow(numberedFailureLine(225, status, "Für den Index konnte keine Spur ermittelt werden."));
      checkStatus(status);
      break;
    }
    diagnose("\nDiagnose: Spur Nr. " + std::to_string(i) + ":");
    getTrackLength(track);
    getTrackLoopInfo(track);
    getTrackOffsetTime(track);
    getTrackMuteStaus(track);
    getTrackSoloStatus(track);
    getTrackAutomatedParameters(track);
    iterateEvents(track, static_cast<int>(i));
  }

  printNow("\nDiagnose:");
  printNow(kBannerStop);
}

void MIDIPatternSequence::iterateEvents(MusicTrack track, int index) {
  if (!track) {
    printNow("Fehler: Die Spur ist undefiniert.");
    return;
  }
  platform::MusicEventIterator iterator;
  OSStatus status = platform::NewMusicEventIterator(track, &iterator);
  if (status != noErr) {
    printNow(numberedFailureLine(266, status, "Es konnte kein Iterator erzeugt werden."));
    return;
  }
  bool hasEvent = false;
  status = platform::MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
  if (status != noErr) {
    printNow(numberedFailureLine(275, status,
                                 "Es konnte nicht festgestellt werden, ob sich Daten in der Spur befinden."));
    hasEvent = false;
  } else if (!hasEvent) {
    diagnose("Diagnose: Die Spur enthält keine Daten.");
  }

  PatternEventReader reader(*this, index);
  while (hasEvent) {
    EventInfo info;
    const void* data = nullptr;
    status = platform::MusicEventIteratorGetEventInfo(iterator, &info.time, &info.type, &data, &info.size);
    if (status != noErr) {
      // Nothing of an event that could not be read is used; the walk steps on.
      printNow(numberedFailureLine(296, status, "Zum Event konnten keine Informationen abgerufen werden."));
    } else {
      info.data = static_cast<const uint8_t*>(data);
      ensureSongLength(info.time);
      reader.read(info);
    }
    // A failed question leaves the flag as it was; the step below still moves on, and a step
    // that fails ends the walk, so it always ends.
    status = platform::MusicEventIteratorHasNextEvent(iterator, &hasEvent);
    if (status != noErr) {
      printNow(numberedWarningLine(1150, status, "Das Folge Event konnte nicht ermittelt werden."));
      checkStatus(status);
    }
    status = platform::MusicEventIteratorNextEvent(iterator);
    if (status != noErr) {
      printNow(numberedWarningLine(1157, status, "Das Folge Event konnte nicht abgerufen werden (Ende der Spur?)."));
      checkStatus(status);
      break;
    }
  }
  platform::DisposeMusicEventIterator(iterator);
}
