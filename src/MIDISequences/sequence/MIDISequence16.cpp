// MIDISequence16 (see MIDISequence16.hpp): its 16-track set-up, the compatibility check, the
// list of a track's events and playing through the platform player.
#include "MIDISequences/sequence/MIDISequence16.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/core/Console.hpp"

using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;

namespace {

/// Copies at most sizeof(T) bytes of a stored record (never more than it holds).
template <typename T>
T copyRecord(const void* data, uint32_t size) {
  // Value-initialised, so bytes the copy does not reach stay zero, and a null `data` gives an
  // all-zero record.
  T record{};
  // Copies min(size, sizeof(T)) bytes. For example, size 3 with an 8-byte T copies 3 bytes and
  // leaves 5 zero; size 20 copies only 8.
  if (data != nullptr) std::memcpy(&record, data, std::min<size_t>(size, sizeof(T)));
  return record;
}

// Picks the variant alternative that matches the platform event type. An unlisted type gives
// nullopt, which getTrackEvents logs and leaves out of the listing.
std::optional<MIDISequence16::EventRecord> recordOf(platform::MusicEventType type, const void* data, uint32_t size) {
  switch (type) {
    case platform::kMusicEventType_ExtendedNote: {
      auto note = copyRecord<platform::ExtendedNoteOnEvent>(data, size);
      note.extendedParams = nullptr;  // points into the track's storage; not valid in a copy
      return note;
    }
    case platform::kMusicEventType_ExtendedTempo: return copyRecord<platform::ExtendedTempoEvent>(data, size);
    case platform::kMusicEventType_User: return copyRecord<platform::MusicEventUserData>(data, size);
    case platform::kMusicEventType_Meta: return copyRecord<platform::MIDIMetaEvent>(data, size);
    case platform::kMusicEventType_MIDINoteMessage: return copyRecord<platform::MIDINoteMessage>(data, size);
    case platform::kMusicEventType_MIDIChannelMessage: return copyRecord<platform::MIDIChannelMessage>(data, size);
    case platform::kMusicEventType_MIDIRawData: return copyRecord<platform::MIDIRawData>(data, size);
    case platform::kMusicEventType_Parameter: return copyRecord<platform::ParameterEvent>(data, size);
    default: return std::nullopt;
  }
}

}  // namespace

MIDISequence16::MIDISequence16() = default;

std::shared_ptr<MIDISequence16> MIDISequence16::make() {
  return makeInitialized<MIDISequence16>();
}

// The base set-up runs first; the track limit is then set to 16 before the 16 tracks are created.
void MIDISequence16::initialize() {
  MIDISequence::initialize();
  maxTracks = trackCount;
  create(trackCount);
}

// A player that is still held is stopped and disposed with the object.
MIDISequence16::~MIDISequence16() { releasePlayer(); }

// Drops the player before the platform sequence goes, so the player does not keep running on it.
void MIDISequence16::willReleaseMusicSequence() { releasePlayer(); }

// Returns at once when there is no player, so a second call does nothing.
void MIDISequence16::releasePlayer() {
  if (!player_) return;
  platform::MusicPlayerStop(player_);
  platform::DisposeMusicPlayer(player_);
  // Resetting to an empty handle is what lets the next call see that no player is held.
  player_ = platform::MusicPlayer{};
}

// Only indices 0 to 15 are probed, and the probe stops at the first failing index. A sequence with
// more tracks still passes.
bool MIDISequence16::checkTracks() {
  const platform::MusicSequence sequence = getMusicSequence();
  if (!sequence) {
    platform::printNow("Fehler: Die Sequenz ist undefiniert.");
    return false;
  }
  for (uint32_t index = 0; index < trackCount; ++index) {
    MusicTrack track;
    OSStatus status = platform::MusicSequenceGetIndTrack(sequence, index, &track);
    if (status != noErr) {
      platform::printNow(
          "Warnung: Die Sequenz ist nicht kompatibel. Es müssen 16 Spuren für 16 MIDI Kanäle vorhanden sein. : " +
          std::to_string(status));
      checkStatus(status);
      return false;
    }
  }
  return true;
}

std::vector<MIDISequence16::TimedMIDIEvent> MIDISequence16::getTrackEvents(int trackIndex) {
  MusicTrack track = getTrack(trackIndex);
  // An index without a track gives an empty list rather than walking a null track.
  if (!track) return {};
  return getTrackEvents(track);
}

std::vector<MIDISequence16::TimedMIDIEvent> MIDISequence16::getTrackEvents(MusicTrack track) {
  std::vector<TimedMIDIEvent> list;
  platform::MusicEventIterator iterator;
  OSStatus status = platform::NewMusicEventIterator(track, &iterator);
  if (status != noErr) {
    platform::printNow(numberedFailureLine(108, status, "Es konnte kein Iterator erzeugt werden."));
    checkStatus(status);
    return list;
  }
  bool hasEvent = false;
  // If this fails, hasEvent keeps its initial false, so the loop is skipped but the iterator is
  // still disposed.
  status = platform::MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
  if (status != noErr) {
    platform::printNow(numberedFailureLine(116, status, "Es konnte kein Event gefunden werden."));
    checkStatus(status);
  }
  while (hasEvent) {
    platform::MusicTimeStamp timeStamp = 0;
    platform::MusicEventType type = 0;
    const void* data = nullptr;
    uint32_t size = 0;
    status = platform::MusicEventIteratorGetEventInfo(iterator, &timeStamp, &type, &data, &size);
    if (status != noErr) {
      // The event is skipped: listing stale values would repeat the previous event.
      platform::printNow(numberedFailureLine(132, status, "Es konnten keine Event Information abgerufen werden."));
    } else if (std::optional<EventRecord> record = recordOf(type, data, size)) {
      // The time stamp is kept in beats alongside the copied record.
      list.push_back(TimedMIDIEvent{type, timeStamp, std::move(record)});
    } else {
      platform::printNow("Something or other " + std::to_string(type));
    }

    // Sets the loop condition for the event that the next step moves to.
    status = platform::MusicEventIteratorHasNextEvent(iterator, &hasEvent);
    if (status != noErr) {
      platform::printNow(numberedWarningLine(235, status, "Es konnte keine Folge Event ermittelt weren.."));
      checkStatus(status);
    }
    status = platform::MusicEventIteratorNextEvent(iterator);
    if (status != noErr) {
      // Without moving on the walk would read the same place for ever.
      platform::printNow(numberedWarningLine(242, status, "Das Folge Event konnte nicht abgerufen werden (Ende der Spur?)."));
      checkStatus(status);
      // Leaves the loop, so the iterator below is still disposed.
      break;
    }
  }
  // Every path after a successful creation reaches this line, so the iterator is always disposed
  // once it exists.
  platform::DisposeMusicEventIterator(iterator);
  return list;
}

void MIDISequence16::play() {
  const platform::MusicSequence sequence = getMusicSequence();
  if (!sequence) {
    platform::printNow("Fehler: Die Sequenz ist undefiniert.");
    return;
  }
  // Any earlier player is stopped and disposed first, so each call starts on a fresh player.
  releasePlayer();
  OSStatus status = platform::NewMusicPlayer(&player_);
  if (status != noErr) {
    // Cleared so that releasePlayer never acts on a handle that failed to be created.
    player_ = platform::MusicPlayer{};
    platform::printNow(numberedFailureLine(269, status, "Der Player konnte nicht erzeugt werden."));
    checkStatus(status);
    return;
  }
  // A step that fails logs its numbered line and lets the player go.
  auto failed = [this](OSStatus result, int number, const char* sentence) {
    // noErr returns false and lets the caller go on to the next step.
    if (result == noErr) return false;
    platform::printNow(numberedFailureLine(number, result, sentence));
    checkStatus(result);
    releasePlayer();
    return true;
  };
  const char* const noSequence = "Die Sequenz konnte nicht dem Player zugeordnet werden.";
  // The steps run in order: set the sequence, preroll, then start. The first failure ends the
  // chain with the player released.
  if (failed(platform::MusicPlayerSetSequence(player_, sequence), 277, noSequence)) return;
  if (failed(platform::MusicPlayerPreroll(player_), 285, "Die Sequenz konnte nicht vorbereitet werden.")) return;
  // A failed start also releases the player, so no player is held after this call.
  failed(platform::MusicPlayerStart(player_), 293, "Die Sequenz konnte nicht gestartet werden.");
}
