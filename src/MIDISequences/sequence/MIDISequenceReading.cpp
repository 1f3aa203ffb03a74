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
#include <string>

#include "Common/Logging.hpp"
#include "MIDISequences/sequence/EventRecordReading.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"

using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;

namespace {

const char* const kNullEvent = "MIDISequence::Fehler: Es wurde ein NULL Pointer als Event übergeben!";

/// Appends the first min(stated, 1024) bytes of `area` to `dest` and hands the payload trace
/// lines to the sequence's diagnostic sink.
void appendPayload(const MIDISequence& sequence, const char* title, const MIDIRawDataExtension& area, uint32_t stated,
                   UserEvent& dest) {
  const std::size_t count = std::min(static_cast<std::size_t>(stated), MIDIRawDataExtension::capacity);
  dest.data.insert(dest.data.end(), area.bytes.begin(), area.bytes.begin() + std::ptrdiff_t(count));
  if (!sequence.diagnosing()) return;
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) hex += platform::formatHex2X(area.bytes[i]) + " ";
  std::string verbose;
  for (uint8_t byte : dest.data) verbose += platform::formatChar(byte);
  sequence.diagnose(title);
  sequence.diagnose(" - uint8: " + platform::formatBytes(dest.data));
  sequence.diagnose(" - hex: " + hex);
  sequence.diagnose(" - verbose: " + verbose);
}

/// Reads events into the node tree of `sequence`. The walk hands in its track index (-1 for the
/// tempo track) and that track's channel assignment.
class TreeEventReader : public EventRecordReader {
 public:
  TreeEventReader(MIDISequence& sequence, int index, MIDISequence::ChannelAssignment& assignment)
      : EventRecordReader(sequence), index_(index), assignment_(assignment) {}

 protected:
  void place(const std::shared_ptr<EventNode>& node, Kind kind) override {
    switch (kind) {
      case Kind::note:
        assignment_.channel = node->channel;
        addToTreeTrack(node, node->channel);
        return;
      case Kind::tempo: addToTempoTrack(node); return;
      case Kind::channel:
        if (node->statusMask >= 0xA0 && node->statusMask < 0xF0) {
          // A voice kind: the tree track of its channel, which the walked track now carries.
          assignment_.channel = node->channel;
          if (const auto* program = dynamic_cast<const MidiProgramChangeEvent*>(node.get())) {
            sequence_.patches.resize(std::max<std::size_t>(sequence_.patches.size(), 16), 0);
            sequence_.patches[node->channel] = program->value;
          }
          addToTreeTrack(node, node->channel);
        } else {
          addToTreeTrack(node, 0);
        }
        return;
      case Kind::meta: {
        int track = 0;
        if (trackBound(static_cast<const MetaEvent&>(*node).type)) {
          track = index_;
          if (track < 0) {
            track = 0;
            platform::printNow("Warnung: Der Spur Index wurde auf das Minimum (0) gesetzt. ");
          }
        }
        addToTreeTrack(node, track);
        return;
      }
      case Kind::user:
      case Kind::sysEx:
      case Kind::other: addToTreeTrack(node, 0); return;
    }
  }

  void recordMissing(Kind kind) override {
    safeprint(kind == Kind::sysEx ? "MIDISequence::Error: Sysex event pointer is nil." : kNullEvent);
  }

  void unknownMetaType() override { safeprint("MIDISequence::Warnung: Unbekanntes Meta Event erhalten."); }

  std::string unknownTypeLine(const EventInfo& info) const override {
    return "Diagnose: Ein Unbekanntes Event vom Type " + std::to_string(info.type) + at(info) + " erhalten.";
  }

  std::string presetID(const platform::AUPresetEvent& record) const override {
    return record.preset != nullptr ? "Optional(Preset)" : "nil";
  }

 private:
  /// Meta kinds that belong to the tree track of the platform track they came from.
  static bool trackBound(uint8_t type) {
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

  const int index_;
  MIDISequence::ChannelAssignment& assignment_;
};

}  // namespace

void MIDISequence::musicSequenceToSequenceNode() {
  const platform::MusicSequence sequence = getMusicSequence();
  if (!sequence) {
    safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert.");
    return;
  }
  diagnose("Diagnose: Die Sequenz wird gelesen.");
  channelAssignments.clear();
  patches.assign(16, 0);
  if (sequenceNode) {
    sequenceNode->clear();
  } else {
    // Only a failed creation leaves a sequence without a tree; the walk needs one.
    sequenceNode = SequenceNode::create(std::max<uint16_t>(maxTracks, 1));
  }
  sequenceLength = 0;

  MusicTrack tempoTrack;
  OSStatus status = platform::MusicSequenceGetTempoTrack(sequence, &tempoTrack);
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
  if (status != noErr) {
    safeprint(statusLine(status, "Die Anzahl der Spuren konnte nicht ermittelt werden."));
    checkStatus(status);
  }
  if (diagnosing()) diagnose("Diagnose: Anzahl der Spuren: " + std::to_string(count));

  for (uint32_t i = 0; i < count; ++i) {
    if (i >= maxTracks) {
      safeprint("MIDISequence::Warnung: Die Anzahl der Spuren (" + std::to_string(count) +
                ") in der Sequenz ist größer als das Maximum: " + std::to_string(maxTracks) + ".");
    }
    MusicTrack track;
    status = platform::MusicSequenceGetIndTrack(sequence, i, &track);
    if (status != noErr) {
      safeprint(statusLine(status, "Für den Index konnte keine Spur ermittelt werden."));
      checkStatus(status);
      break;
    }
    if (diagnosing()) diagnose("Diagnose: Spur " + std::to_string(i));
    readTrackProperties(track);
    iterateEvents(track, static_cast<int>(std::min<uint32_t>(i, std::numeric_limits<int>::max())));
  }
  diagnose("Diagnose: Die Sequenz wurde gelesen.");
}

bool MIDISequence::isEmpty(MusicTrack track) {
  if (!track) {
    safeprint("MIDISequence::Fehler: Die Spur ist undefiniert.");
    return true;
  }
  platform::MusicEventIterator iterator;
  const WalkStart start = startWalk(track, &iterator);
  if (start != WalkStart::noIterator) platform::DisposeMusicEventIterator(iterator);
  return start != WalkStart::events;
}

void MIDISequence::iterateEvents(MusicTrack track, int index) {
  auto assignment = std::make_shared<ChannelAssignment>();
  if (index >= 0 && index < 16) {
    assignment->index = index;
    channelAssignments.push_back(assignment);
  }
  if (!track) {
    safeprint("Fehler: Die Spur ist undefiniert.");
    return;
  }
  TreeEventReader reader(*this, index, *assignment);
  const WalkStart start = walkEvents(
      track,
      [](OSStatus status) { return statusLine(status, "Zum Event konnten keine Informationen abgerufen werden."); },
      [&](const EventInfo& info, platform::MusicEventIterator) {
        ensureSongLength(info.time);
        reader.read(info);
        return WalkStep::next;
      });
  if (start == WalkStart::noEvents || start == WalkStart::unanswered) {
    if (diagnosing()) diagnose("Diagnose: Die Spur " + std::to_string(index) + " enthält keine Events.");
  }
}

MIDISequence::WalkStart MIDISequence::startWalk(MusicTrack track, platform::MusicEventIterator* iterator) {
  OSStatus status = platform::NewMusicEventIterator(track, iterator);
  if (status != noErr) {
    safeprint(statusLine(status, "Es konnte kein Iterator erzeugt werden."));
    return WalkStart::noIterator;
  }
  bool hasEvent = false;
  status = platform::MusicEventIteratorHasCurrentEvent(*iterator, &hasEvent);
  if (status != noErr) {
    safeprint(statusLine(status, "Es konnte nicht festgestellt werden, ob sich Daten in der Spur befinden."));
    return WalkStart::unanswered;
  }
  return hasEvent ? WalkStart::events : WalkStart::noEvents;
}

MIDISequence::WalkStart MIDISequence::walkEvents(MusicTrack track,
                                                 const std::function<std::string(OSStatus)>& unreadableLine,
                                                 const EventVisitor& visit) {
  platform::MusicEventIterator iterator;
  const WalkStart start = startWalk(track, &iterator);
  if (start == WalkStart::noIterator) return start;

  bool hasEvent = start == WalkStart::events;
  while (hasEvent) {
    EventInfo info;
    const void* data = nullptr;
    WalkStep step = WalkStep::next;
    OSStatus status = platform::MusicEventIteratorGetEventInfo(iterator, &info.time, &info.type, &data, &info.size);
    if (status != noErr) {
      // Nothing of an event that could not be read is used.
      safeprint(unreadableLine(status));
    } else {
      info.data = static_cast<const uint8_t*>(data);
      step = visit(info, iterator);
    }
    if (step == WalkStep::stop) break;
    if (step == WalkStep::again) continue;

    // A track whose iterator cannot answer or move on is left here: going on could repeat the
    // same event for ever.
    bool hasNext = false;
    status = platform::MusicEventIteratorHasNextEvent(iterator, &hasNext);
    if (status != noErr) {
      safeprint(warningLine(status, "Das Folge Event konnte nicht ermittelt werden."));
      checkStatus(status);
      break;
    }
    status = platform::MusicEventIteratorNextEvent(iterator);
    if (status != noErr) {
      safeprint(warningLine(status, "Das Folge Event konnte nicht abgerufen werden (Ende der Spur?)."));
      checkStatus(status);
      break;
    }
    hasEvent = hasNext;
  }
  platform::DisposeMusicEventIterator(iterator);
  return start;
}

void MIDISequence::fillMetaData(const MIDIMetaEventEx& source, const std::shared_ptr<MetaEvent>& dest) {
  if (!dest) return;
  appendPayload(*this, "Metadata: ", source.data, source.dataLength, *dest);
}

void MIDISequence::fillSysExData(const MIDIRawDataEx& source, const std::shared_ptr<SystemExclusiveEvent>& dest) {
  if (!dest) return;
  appendPayload(*this, "SysExData: ", source.data, source.length, *dest);
}

void MIDISequence::fillUserData(const MusicEventUserDataEx& source, const std::shared_ptr<UserEvent>& dest) {
  if (!dest) return;
  appendPayload(*this, "UserData: ", source.data, source.length, *dest);
}
