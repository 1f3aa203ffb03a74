// Writing a node tree, one track node or one pattern node back into the platform sequence. Every
// node goes through eventsToMusicTrack(), which hands it to the message writer of its kind; the
// writers place it by their own rule (the platform track of the node's channel, system
// exclusive in track 0), post their notices and grow the song length.
//
// The dispatch selects a writer by statusMask (meta nodes: by type) and then checks that the
// node is of the writer's class; a node of another class is skipped with a warning. A plain
// MetaEvent is a meta image (three head bytes, then the payload) and is written as such.
#include <memory>
#include <string>
#include <typeinfo>

#include "Common/Logging.hpp"
#include "MIDISequences/events/MIDIDefinitions.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"

using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;

namespace {

const char* const kNoTargetSequence = "MIDISequence::Fehler: Die Ziel Sequenz ist undefiniert.";
const char* const kNoTargetTrack = "MIDISequence::Fehler: Die Ziel Spur ist undefiniert.";
const char* const kNoSourceTrack = "MIDISequence::Fehler: Die Quell Spur ist undefiniert.";
const char* const kNoSourcePattern = "MIDISequence::Fehler: Das Quell Pattern ist undefiniert.";
const char* const kNoUpdateTrack = "MIDISequence::Fehler: Die Zielspur für das Update konnte nicht ermittelt werden.";
const char* const kUnassignable = "MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden.";
const char* const kWritten = "MIDISequence::Info: .";

/// The conversions' guard for what they are given: false, after `missingLine`, when `value` is
/// null.
template <class T>
bool require(const T& value, const char* missingLine) {
  if (value) return true;
  safeprint(missingLine);
  return false;
}

/// Hands `event` to the message function `write` of `sequence` as a Node, then logs
/// `writtenLine` (if any). A node of another class is not written: the unassignable-element
/// warning instead.
template <class Node>
void writeAs(MIDISequence& sequence, const std::shared_ptr<EventNode>& event,
             void (MIDISequence::*write)(const std::shared_ptr<Node>&), const char* writtenLine = nullptr) {
  std::shared_ptr<Node> typed = std::dynamic_pointer_cast<Node>(event);
  if (!typed) {
    safeprint(kUnassignable);
    return;
  }
  (sequence.*write)(typed);
  if (writtenLine) safeprint(writtenLine);
}

/// Hands the track node's own events, then those of its patterns, to the dispatch, each at its
/// own position (a pattern's other fields are not read).
void writeTrackNode(MIDISequence& sequence, const TrackNode& trackNode, MusicTrack track) {
  for (const std::shared_ptr<EventNode>& event : trackNode.eventChildren()) sequence.eventsToMusicTrack(event, track);
  for (const std::shared_ptr<PatternNode>& pattern : trackNode.patternChildren()) {
    if (!pattern) continue;
    for (const std::shared_ptr<EventNode>& event : pattern->eventChildren()) sequence.eventsToMusicTrack(event, track);
  }
}

}  // namespace

void MIDISequence::eventsToMusicTrack(const std::shared_ptr<EventNode>& event, MusicTrack track, double offset) {
  if (!require(getMusicSequence(), kNoTargetSequence) || !require(track, kNoTargetTrack) ||
      !require(event, "MIDISequence::Fehler: Das Event ist undefiniert.")) {
    return;
  }
  // The node moves whether or not it is written.
  event->position = event->position + offset;

  if (event->statusMask == 0) {
    std::shared_ptr<MetaEvent> meta = std::dynamic_pointer_cast<MetaEvent>(event);
    if (!meta) {
      safeprint("MIDISequence::Warnung: Ein üngültiges META Element (0x00) wurde gefunden.");
      return;
    }
    // A plain meta node holds a meta image: written with its own type, whatever that is.
    const MetaEvent& metaNode = *meta;
    if (typeid(metaNode) == typeid(MetaEvent)) {
      writeMetaImage(meta);
      return;
    }
    switch (meta->type) {
      case META_SEQUENCENUMBER: writeAs(*this, meta, &MIDISequence::createMetaSequenceNumberMessage); break;
      case META_TEXT: writeAs(*this, meta, &MIDISequence::createMetaTextMessage); break;
      case META_COPYRIGHT: writeAs(*this, meta, &MIDISequence::createMetaCopyrightMessage); break;
      case META_TRACKNAME: writeAs(*this, meta, &MIDISequence::createMetaTrackNameMessage); break;
      case META_INSTRUMENTNAME: writeAs(*this, meta, &MIDISequence::createMetaInstrumentNameMessage); break;
      case META_LYRICS: writeAs(*this, meta, &MIDISequence::createMetaLyricsMessage); break;
      case META_MARKER: writeAs(*this, meta, &MIDISequence::createMetaMarkerMessage); break;
      case META_CUEPOINT: writeAs(*this, meta, &MIDISequence::createMetaCuePointMessage); break;
      case META_PROGRAMNAME: writeAs(*this, meta, &MIDISequence::createMetaProgramNameMessage); break;
      case META_DEVICENAME: writeAs(*this, meta, &MIDISequence::createMetaDeviceNameMessage); break;
      case META_CHANNELPREFIX: writeAs(*this, meta, &MIDISequence::createMetaChannelPrefixMessage); break;
      case META_MIDIPORT: writeAs(*this, meta, &MIDISequence::createMetaMidiPortMessage); break;
      case META_EOT: writeAs(*this, meta, &MIDISequence::createMetaEndOfTrackMessage); break;
      case META_SETTEMPO: writeAs(*this, meta, &MIDISequence::createMetaSetTempoMessage); break;
      case META_SMTPOFFSET: writeAs(*this, meta, &MIDISequence::createMetaSMTPOffsetMessage); break;
      case META_TIMESIGNATURE: writeAs(*this, meta, &MIDISequence::createMetaTimeSignatureMessage); break;
      case META_KEYSIGNATURE: writeAs(*this, meta, &MIDISequence::createMetaKeySignatureMessage); break;
      case META_SPECIFIC: writeAs(*this, meta, &MIDISequence::createMetaSequencerSpecificMessage); break;
      default: break;  // other types (an unknown meta event among them) have no writer
    }
    return;
  }

  // The whole statusMask names the kind; one with channel bits matches nothing.
  switch (event->statusMask) {
    case MIDIStatus::NoteOff: safeprint("MIDISequence::Info: Note Off nicht unterstützt."); break;
    case MIDIStatus::NoteOn:
      writeAs(*this, event, &MIDISequence::createNoteMessage, "MIDISequence::Info: Eine Note wurde hinzugefügt.");
      break;
    case MIDIStatus::PolyPressure:
      writeAs(*this, event, &MIDISequence::createPolyphonicPressureMessage,
              "MIDISequence::Info: Es wurde ein Polyphonic Aftertouch Event hinzugefügt.");
      break;
    case MIDIStatus::ControlChange: writeAs(*this, event, &MIDISequence::createControllerMessage, kWritten); break;
    case MIDIStatus::ProgramChange: writeAs(*this, event, &MIDISequence::createProgramChangeMessage, kWritten); break;
    case MIDIStatus::ChannelPressure: writeAs(*this, event, &MIDISequence::createAfterTouchMessage, kWritten); break;
    case MIDIStatus::PitchBend: writeAs(*this, event, &MIDISequence::createPitchWheelMessage, kWritten); break;
    case MIDIStatus::SysEx: writeAs(*this, event, &MIDISequence::createSysExMessage, kWritten); break;
    case MIDIStatus::MidiTimeCode: writeAs(*this, event, &MIDISequence::createSystemTimeCodeMessage, kWritten); break;
    case MIDIStatus::SongPosition:
      writeAs(*this, event, &MIDISequence::createSystemSongPositionPointerMessage, kWritten);
      break;
    case MIDIStatus::SongSelect: writeAs(*this, event, &MIDISequence::createSystemSongSelectMessage, kWritten); break;
    case MIDIStatus::TuneRequest: writeAs(*this, event, &MIDISequence::createSystemTuneRequestMessage, kWritten); break;
    case MIDIStatus::Sync: writeAs(*this, event, &MIDISequence::createSystemTimingClockMessage, kWritten); break;
    case MIDIStatus::Start: writeAs(*this, event, &MIDISequence::createSystemStartMessage, kWritten); break;
    case MIDIStatus::Continue: writeAs(*this, event, &MIDISequence::createSystemContinueMessage, kWritten); break;
    case MIDIStatus::Stop: writeAs(*this, event, &MIDISequence::createSystemStopMessage, kWritten); break;
    case MIDIStatus::ActiveSensing:
      writeAs(*this, event, &MIDISequence::createSystemActiveSensingMessage, kWritten);
      break;
    case MIDIStatus::SystemReset: writeAs(*this, event, &MIDISequence::createSystemResetMessage, kWritten); break;
    default: safeprint(kUnassignable); break;
  }
}

void MIDISequence::trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, MusicTrack musicTrack) {
  if (!require(getMusicSequence(), kNoTargetSequence) || !require(musicTrack, kNoTargetTrack) ||
      !require(trackNode, kNoSourceTrack)) {
    return;
  }
  clear(musicTrack);
  writeTrackNode(*this, *trackNode, musicTrack);
}

void MIDISequence::sequenceNodeToMusicSequence() {
  const platform::MusicSequence sequence = getMusicSequence();
  if (!require(sequence, kNoTargetSequence) ||
      !require(sequenceNode, "MIDISequence::Fehler: Die Quell Sequenz ist undefiniert.")) {
    return;
  }
  // Empties every platform track once: a node of one track node may be written into the track
  // of another (by its channel), so no track is emptied again below.
  clear();

  MusicTrack tempoTrack;
  if (platform::MusicSequenceGetTempoTrack(sequence, &tempoTrack) != noErr) {
    safeprint("MIDISequence::Fehler: Die Tempo Spur konnte nicht abgerufen werden.");
    return;
  }
  if (!tempoTrack) {
    safeprint("MIDISequence::Fehler: Die Tempo Spur ist undefiniert.");
    return;
  }
  removeTempoEvents(tempoTrack);
  if (std::shared_ptr<TrackNode> tempoNodes = sequenceNode->getTempoTrack()) {
    for (const std::shared_ptr<EventNode>& node : tempoNodes->eventChildren()) {
      std::shared_ptr<TempoEvent> tempo = std::dynamic_pointer_cast<TempoEvent>(node);
      if (!tempo) {
        // The tempo track holds tempo nodes only; anything else is passed over.
        safeprint(kUnassignable);
        continue;
      }
      if (platform::MusicTrackNewExtendedTempoEvent(tempoTrack, tempo->position, tempo->value) != noErr) {
        safeprint("MIDISequence::Fehler: Das Tempo Event konnte nicht eingefügt werden.");
        return;
      }
    }
  }

  for (const std::shared_ptr<TrackNode>& trackNode : sequenceNode->children()) {
    if (!trackNode) continue;
    MusicTrack track;
    const OSStatus status =
        platform::MusicSequenceGetIndTrack(sequence, static_cast<uint32_t>(trackNode->channel), &track);
    if (status != noErr) {
      safeprint("MIDISequence::Fehler: Eine Spur " + std::to_string(trackNode->channel) +
                " konnte nicht abgerufen werden.");
      continue;
    }
    if (!track) {
      safeprint(kNoUpdateTrack);
      continue;
    }
    // Not through trackNodeToMusicTrack(): that empties its track first.
    writeTrackNode(*this, *trackNode, track);
  }
}

void MIDISequence::trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& trackNode) {
  if (!require(getMusicSequence(), kNoTargetSequence) || !require(trackNode, kNoSourceTrack)) return;
  clear();
  MusicTrack track = getTrack(static_cast<int>(trackNode->channel));
  if (!track) {
    safeprint(kNoUpdateTrack);
    return;
  }
  trackNodeToMusicTrack(trackNode, track);
}

void MIDISequence::patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode, MusicTrack musicTrack) {
  if (!require(getMusicSequence(), kNoTargetSequence) || !require(patternNode, kNoSourcePattern) ||
      !require(musicTrack, kNoTargetTrack)) {
    return;
  }
  clear(musicTrack);
  for (const std::shared_ptr<EventNode>& event : patternNode->eventChildren()) eventsToMusicTrack(event, musicTrack);
}

void MIDISequence::patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode) {
  if (!require(getMusicSequence(), kNoTargetSequence) || !require(patternNode, kNoSourcePattern)) return;
  clear();
  for (const std::shared_ptr<EventNode>& event : patternNode->eventChildren()) {
    eventsToMusicTrack(event, getTrack(0), 0.0);
  }
}
