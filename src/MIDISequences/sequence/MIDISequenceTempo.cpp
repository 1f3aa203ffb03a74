// Song length and tempo of MIDISequence. The tempo lives in the platform sequence's tempo track
// as extended tempo events; currentTempo keeps the tempo set last through setTempo(tempo:). The
// tempo-track walk (walkTempoEvents) serves the removal here and the tempo records of the
// render events.
#include <string>

#include "Common/Logging.hpp"
#include "MIDISequences/sequence/EventRecordReading.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"
#include "platform/core/Format.hpp"

using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;

void MIDISequence::ensureSongLength(double length) {
  // NaN compares false and changes nothing; the length never shrinks here.
  if (length > sequenceLength) sequenceLength = length;
}

double MIDISequence::getTempo() { return currentTempo; }

void MIDISequence::setTempo(double tempo) {
  if (!musicSequence_) {
    safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert. Tempo kann nicht gesetzt werden.");
    return;
  }
  currentTempo = tempo;
  MusicTrack tempoTrack = getTempoTrack();
  if (!tempoTrack) return;
  removeTempoEvents(tempoTrack);
  currentTempo = tempo;
  OSStatus status = platform::MusicTrackNewExtendedTempoEvent(tempoTrack, 0.0, tempo);
  if (status != noErr) {
    safeprint(statusLine(status, "Das Tempo für die Sequenz konnte nicht festgelegt weren."));
    checkStatus(status);
    return;
  }
  safeprint("Das Tempo der Sequenz wurde auf " + platform::formatDouble(tempo) + " gesetzt.");
}

void MIDISequence::removeTempoEvents(MusicTrack track) {
  if (!musicSequence_) {
    safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert.");
    return;
  }
  currentTempo = 120.0;
  safeprint("MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.");

  walkTempoEvents(track, [this](const EventInfo& info, platform::MusicEventIterator iterator) {
    platform::ExtendedTempoEvent tempo{};
    readRecord(info, &tempo);  // a record too short for a tempo is deleted as 0 bpm
    safeprint("MIDISequence::Info: Lösche Extended Tempo Message: " + platform::formatDouble(tempo.bpm) +
              ", Position = " + platform::formatDouble(info.time));
    const OSStatus status = platform::MusicEventIteratorDeleteEvent(iterator);
    if (status != noErr) {
      safeprint(warningLine(status, "Ein Tempo Event konnte nicht gelöscht werden."));
      checkStatus(status);
      return WalkStep::next;
    }
    // The iterator now stands on the event after the deleted one, or past the end.
    bool stillOnEvent = false;
    if (platform::MusicEventIteratorHasCurrentEvent(iterator, &stillOnEvent) != noErr || !stillOnEvent) {
      return WalkStep::stop;
    }
    return WalkStep::again;
  });
}

void MIDISequence::walkTempoEvents(MusicTrack track, const EventVisitor& visit) {
  const WalkStart start = walkEvents(
      track,
      [](OSStatus status) {
        return warningLine(status, "Zum Event konnten keine Timestamp Informationen abgerufen werden.");
      },
      [&](const EventInfo& info, platform::MusicEventIterator iterator) {
        if (info.type == platform::kMusicEventType_ExtendedTempo) return visit(info, iterator);
        safeprint("MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type " + std::to_string(info.type) +
                  " gefunden.");
        return WalkStep::next;
      });
  if (start == WalkStart::noEvents) safeprint("MIDISequence::Warnung: Die Spur enthält keine Daten.");
}

void MIDISequence::setTempo(double tempo, double at) {
  if (!musicSequence_) {
    safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert.");
    return;
  }
  MusicTrack tempoTrack = getTempoTrack();
  if (!tempoTrack) return;
  OSStatus status = platform::MusicTrackNewExtendedTempoEvent(tempoTrack, at, tempo);
  if (status != noErr) {
    safeprint(statusLine(status, "Das Tempo konnte nicht zur Tempo Spur hinzugefügt werden."));
    checkStatus(status);
    return;
  }
  safeprint("MIDISequence::Info: Ein neues Tempo '" + platform::formatDouble(tempo) +
            "' wurde in die Tempo Spur eingefügt.");
}

MusicTrack MIDISequence::getTempoTrack() {
  if (!musicSequence_) return MusicTrack{};
  MusicTrack tempoTrack;
  OSStatus status = platform::MusicSequenceGetTempoTrack(musicSequence_, &tempoTrack);
  if (status != noErr) {
    safeprint(statusLine(status, "Die Tempo Spur konnte nicht ermittelt werden."));
    checkStatus(status);
    return MusicTrack{};
  }
  return tempoTrack;
}
