// Song length and tempo of MIDISequence. The tempo lives in the platform sequence's tempo track
// as extended tempo events; currentTempo keeps the tempo set last through setTempo(tempo:).
#include <cstring>

#include "Common/Logging.hpp"
#include "MIDISequences/MIDISequence.hpp"
#include "platform/core/Format.hpp"

using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;

void MIDISequence::ensureSongLength(double length) {
  // NaN compares false and changes nothing; the length never shrinks here.
  if (length > sequenceLength) sequenceLength = length;
}

// Returns the cached value instead of reading the tempo track. A tempo added through
// setTempo(tempo, at) does not change it, and after removeTempoEvents it reads 120 until
// setTempo(tempo) stores a new value.
double MIDISequence::getTempo() { return currentTempo; }

// Replaces the whole tempo map with a single event at beat 0: every extended tempo event on the
// tempo track is deleted first, then the new one is added.
void MIDISequence::setTempo(double tempo) {
  if (!musicSequence_) {
    safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert. Tempo kann nicht gesetzt werden.");
    return;
  }
  // The value is stored before the track lookup, so the cache takes the new tempo even when no
  // tempo track is found and nothing is written.
  currentTempo = tempo;
  MusicTrack tempoTrack = getTempoTrack();
  if (!tempoTrack) return;
  // removeTempoEvents resets currentTempo to 120, so the tempo has to be stored again afterwards.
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

// Walks the track with one iterator and deletes each extended tempo event; events of other kinds
// are logged and left in place. Every exit after the iterator is created disposes of it.
void MIDISequence::removeTempoEvents(MusicTrack track) {
  if (!musicSequence_) {
    safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert.");
    return;
  }
  // From here on getTempo() reads 120 until a new tempo is stored.
  currentTempo = 120.0;
  safeprint("MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.");

  platform::MusicEventIterator iterator;
  OSStatus status = platform::NewMusicEventIterator(track, &iterator);
  if (status != noErr) {
    safeprint(statusLine(status, "Es konnte kein Iterator erzeugt werden."));
    return;
  }
  bool hasEvent = false;
  status = platform::MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
  if (status != noErr) {
    safeprint(statusLine(status, "Es konnte nicht festgestellt werden, ob sich Daten in der Spur befinden."));
    platform::DisposeMusicEventIterator(iterator);
    return;
  }
  if (!hasEvent) {
    safeprint("MIDISequence::Warnung: Die Spur enthält keine Daten.");
    platform::DisposeMusicEventIterator(iterator);
    return;
  }

  while (true) {
    platform::MusicTimeStamp timeStamp = 0;
    platform::MusicEventType type = 0;
    const void* data = nullptr;
    uint32_t size = 0;
    // A failed read is logged and the walk still moves on, so one unreadable event does not end
    // it.
    status = platform::MusicEventIteratorGetEventInfo(iterator, &timeStamp, &type, &data, &size);
    if (status != noErr) {
      safeprint(warningLine(status, "Zum Event konnten keine Timestamp Informationen abgerufen werden."));
    } else if (type == platform::kMusicEventType_ExtendedTempo) {
      double bpm = 0;
      // The payload is copied only when it holds a full double; otherwise the log shows a tempo of
      // 0.
      if (data != nullptr && size >= sizeof(double)) std::memcpy(&bpm, data, sizeof(double));
      safeprint("MIDISequence::Info: Lösche Extended Tempo Message: " + platform::formatDouble(bpm) +
                ", Position = " + platform::formatDouble(timeStamp));
      status = platform::MusicEventIteratorDeleteEvent(iterator);
      // After a delete the iterator already stands on the following event, so the advance below is
      // skipped; advancing would pass over that event. The walk ends when no current event remains
      // or the check fails.
      if (status == noErr) {
        // The iterator now stands on the event after the deleted one, or past the end.
        bool stillOnEvent = false;
        if (platform::MusicEventIteratorHasCurrentEvent(iterator, &stillOnEvent) != noErr || !stillOnEvent) break;
        continue;
      }
      safeprint(warningLine(status, "Ein Tempo Event konnte nicht gelöscht werden."));
      checkStatus(status);
    } else {
      safeprint("MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type " + std::to_string(type) +
                " gefunden.");
    }

    // The walk ends when either iterator call fails; on the last event hasNext is false, so the
    // loop stops at one of the two checks below.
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
    if (!hasNext) break;
  }
  platform::DisposeMusicEventIterator(iterator);
}

// Adds one tempo event at beat `at` without removing the earlier ones and without changing
// currentTempo.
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

// Returns an empty MusicTrack when there is no sequence or the lookup fails; callers test the
// result with ! and stop.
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
