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
#include "MIDISequences/MIDIDefinitions.hpp"
#include "MIDISequences/MIDISequence.hpp"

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

/// Hands `event` to `write` as a T. A node of another class is not written: false after the
/// unassignable-element warning.
template <class T, class Write>
bool writeAs(const std::shared_ptr<EventNode>& event, Write&& write) {
  std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(event);
  if (!typed) {
    safeprint(kUnassignable);
    return false;
  }
  write(typed);
  return true;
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
  if (!getMusicSequence()) {
    safeprint(kNoTargetSequence);
    return;
  }
  if (!track) {
    safeprint(kNoTargetTrack);
    return;
  }
  if (!event) {
    safeprint("MIDISequence::Fehler: Das Event ist undefiniert.");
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
      case META_SEQUENCENUMBER:
        writeAs<MetaSequenceNumberEvent>(meta, [this](const auto& e) { createMetaSequenceNumberMessage(e); });
        break;
      case META_TEXT: writeAs<MetaTextEvent>(meta, [this](const auto& e) { createMetaTextMessage(e); }); break;
      case META_COPYRIGHT:
        writeAs<MetaCopyrightEvent>(meta, [this](const auto& e) { createMetaCopyrightMessage(e); });
        break;
      case META_TRACKNAME:
        writeAs<MetaTrackNameEvent>(meta, [this](const auto& e) { createMetaTrackNameMessage(e); });
        break;
      case META_INSTRUMENTNAME:
        writeAs<MetaInstrumentNameEvent>(meta, [this](const auto& e) { createMetaInstrumentNameMessage(e); });
        break;
      case META_LYRICS: writeAs<MetaLyricsEvent>(meta, [this](const auto& e) { createMetaLyricsMessage(e); }); break;
      case META_MARKER: writeAs<MetaMarkerEvent>(meta, [this](const auto& e) { createMetaMarkerMessage(e); }); break;
      case META_CUEPOINT:
        writeAs<MetaCuePointEvent>(meta, [this](const auto& e) { createMetaCuePointMessage(e); });
        break;
      case META_PROGRAMNAME:
        writeAs<MetaProgramNameEvent>(meta, [this](const auto& e) { createMetaProgramNameMessage(e); });
        break;
      case META_DEVICENAME:
        writeAs<MetaDeviceNameEvent>(meta, [this](const auto& e) { createMetaDeviceNameMessage(e); });
        break;
      case META_CHANNELPREFIX:
        writeAs<MetaChannelPrefixEvent>(meta, [this](const auto& e) { createMetaChannelPrefixMessage(e); });
        break;
      case META_MIDIPORT:
        writeAs<MetaMidiPortEvent>(meta, [this](const auto& e) { createMetaMidiPortMessage(e); });
        break;
      case META_EOT:
        writeAs<MetaEndOfTrackEvent>(meta, [this](const auto& e) { createMetaEndOfTrackMessage(e); });
        break;
      case META_SETTEMPO:
        writeAs<MetaSetTempoEvent>(meta, [this](const auto& e) { createMetaSetTempoMessage(e); });
        break;
      case META_SMTPOFFSET:
        writeAs<MetaSMTPOffsetEvent>(meta, [this](const auto& e) { createMetaSMTPOffsetMessage(e); });
        break;
      case META_TIMESIGNATURE:
        writeAs<MetaTimeSignatureEvent>(meta, [this](const auto& e) { createMetaTimeSignatureMessage(e); });
        break;
      case META_KEYSIGNATURE:
        writeAs<MetaKeySignatureEvent>(meta, [this](const auto& e) { createMetaKeySignatureMessage(e); });
        break;
      case META_SPECIFIC:
        writeAs<MetaSequencerSpecificEvent>(meta, [this](const auto& e) { createMetaSequencerSpecificMessage(e); });
        break;
      default: break;  // other types (an unknown meta event among them) have no writer
    }
    return;
  }

  // The whole statusMask names the kind; one with channel bits matches nothing.
  switch (event->statusMask) {
    case MIDIStatus::NoteOff: safeprint("MIDISequence::Info: Note Off nicht unterstützt."); break;
    case MIDIStatus::NoteOn:
      if (writeAs<MidiNoteEvent>(event, [this](const auto& e) { createNoteMessage(e); })) {
        safeprint("MIDISequence::Info: Eine Note wurde hinzugefügt.");
      }
      break;
    case MIDIStatus::PolyPressure:
      if (writeAs<MidiPolyPressureEvent>(event, [this](const auto& e) { createPolyphonicPressureMessage(e); })) {
        safeprint("MIDISequence::Info: Es wurde ein Polyphonic Aftertouch Event hinzugefügt.");
      }
      break;
    case MIDIStatus::ControlChange:
      if (writeAs<MidiControllerEvent>(event, [this](const auto& e) { createControllerMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::ProgramChange:
      if (writeAs<MidiProgramChangeEvent>(event, [this](const auto& e) { createProgramChangeMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::ChannelPressure:
      if (writeAs<MidiChannelPressureEvent>(event, [this](const auto& e) { createAfterTouchMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::PitchBend:
      if (writeAs<MidiPitchBendEvent>(event, [this](const auto& e) { createPitchWheelMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::SysEx:
      if (writeAs<SystemExclusiveEvent>(event, [this](const auto& e) { createSysExMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::MidiTimeCode:
      if (writeAs<SystemTimeCodeEvent>(event, [this](const auto& e) { createSystemTimeCodeMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::SongPosition:
      if (writeAs<SystemSongPositionPointerEvent>(
              event, [this](const auto& e) { createSystemSongPositionPointerMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::SongSelect:
      if (writeAs<SystemSongSelectEvent>(event, [this](const auto& e) { createSystemSongSelectMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::TuneRequest:
      if (writeAs<SystemTuneRequestEvent>(event, [this](const auto& e) { createSystemTuneRequestMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::Sync:
      if (writeAs<SystemClockEvent>(event, [this](const auto& e) { createSystemTimingClockMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::Start:
      if (writeAs<SystemStartEvent>(event, [this](const auto& e) { createSystemStartMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::Continue:
      if (writeAs<SystemContinueEvent>(event, [this](const auto& e) { createSystemContinueMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::Stop:
      if (writeAs<SystemStopEvent>(event, [this](const auto& e) { createSystemStopMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::ActiveSensing:
      if (writeAs<SystemActiveSensingEvent>(event, [this](const auto& e) { createSystemActiveSensingMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    case MIDIStatus::SystemReset:
      if (writeAs<SystemResetEvent>(event, [this](const auto& e) { createSystemResetMessage(e); })) {
        safeprint(kWritten);
      }
      break;
    default: safeprint(kUnassignable); break;
  }
}

void MIDISequence::trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, MusicTrack musicTrack) {
  if (!getMusicSequence()) {
    safeprint(kNoTargetSequence);
    return;
  }
  if (!musicTrack) {
    safeprint(kNoTargetTrack);
    return;
  }
  if (!trackNode) {
    safeprint(kNoSourceTrack);
    return;
  }
  clear(musicTrack);
  writeTrackNode(*this, *trackNode, musicTrack);
}

void MIDISequence::sequenceNodeToMusicSequence() {
  const platform::MusicSequence sequence = getMusicSequence();
  if (!sequence) {
    safeprint(kNoTargetSequence);
    return;
  }
  if (!sequenceNode) {
    safeprint("MIDISequence::Fehler: Die Quell Sequenz ist undefiniert.");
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
  if (!getMusicSequence()) {
    safeprint(kNoTargetSequence);
    return;
  }
  if (!trackNode) {
    safeprint(kNoSourceTrack);
    return;
  }
  clear();
  MusicTrack track = getTrack(static_cast<int>(trackNode->channel));
  if (!track) {
    safeprint(kNoUpdateTrack);
    return;
  }
  trackNodeToMusicTrack(trackNode, track);
}

void MIDISequence::patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode, MusicTrack musicTrack) {
  if (!getMusicSequence()) {
    safeprint(kNoTargetSequence);
    return;
  }
  if (!patternNode) {
    safeprint(kNoSourcePattern);
    return;
  }
  if (!musicTrack) {
    safeprint(kNoTargetTrack);
    return;
  }
  clear(musicTrack);
  for (const std::shared_ptr<EventNode>& event : patternNode->eventChildren()) eventsToMusicTrack(event, musicTrack);
}

void MIDISequence::patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode) {
  if (!getMusicSequence()) {
    safeprint(kNoTargetSequence);
    return;
  }
  if (!patternNode) {
    safeprint(kNoSourcePattern);
    return;
  }
  clear();
  for (const std::shared_ptr<EventNode>& event : patternNode->eventChildren()) {
    eventsToMusicTrack(event, getTrack(0), 0.0);
  }
}
