// The system-exclusive and system-message writers of MIDISequence. Each event function files a
// new node under node-tree track 0 and hands it to its message function; a message function
// writes a node into a platform track, posts the delegate notice and raises the song length to
// the node's position.
//
// A system message goes to the platform track whose index is the node's channel, with the
// kind's own status byte: a system status has no channel bits, so adding the channel would name
// another message (Start on channel 2 would become Stop). System exclusive always goes to
// platform track 0.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Logging.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"

using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;

namespace {

const char* const kNoTrack = "MIDISequence::Fehler: Die Spur ist undefiniert.";
const char* const kFailureHead = "MIDISequence::Fehler: ";
// The start writer's failure line has its own head.
const char* const kStartFailureHead = "1669 Fehler: ";

/// The largest length a Standard MIDI File can state for one event's data.
constexpr std::size_t kMaxEventDataLength = 0x0FFFFFFF;

/// Writes one system message for `event` into the platform track of its channel. Returns
/// whether the platform took it; every failure is logged.
bool writeSystemMessage(MIDISequence& sequence, const EventNode& event, uint8_t data1, uint8_t data2,
                        const char* failureHead, const char* sentence) {
  MusicTrack track = sequence.getTrack(static_cast<int>(event.channel));
  if (!track) {
    safeprint(kNoTrack);
    return false;
  }
  const platform::MIDIChannelMessage message{event.statusMask, data1, data2, 0};
  const OSStatus status = platform::MusicTrackNewMIDIChannelEvent(track, event.position, &message);
  if (status != noErr) {
    safeprint(std::string(failureHead) + std::to_string(status) + ". \n" + sentence);
    sequence.checkStatus(status);
    return false;
  }
  return true;
}

}  // namespace

// --- system exclusive ----------------------------------------------------------------------

void MIDISequence::createSysExEvent(double position, uint16_t length, const std::vector<uint8_t>& data) {
  auto event = std::make_shared<SystemExclusiveEvent>();
  event->position = position;
  event->data = data;
  event->length = length;
  fileAndWrite(event, &MIDISequence::createSysExMessage);
}

void MIDISequence::createSysExMessage(const std::shared_ptr<SystemExclusiveEvent>& event) {
  if (!event) return;
  MusicTrack track = getTrack(0);
  if (!track) {
    safeprint(kNoTrack);
    return;
  }
  const std::vector<uint8_t> bytes = event->getData();
  if (bytes.empty()) {
    safeprint("MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt.");
    return;
  }
  // The record states only bytes that the node holds.
  const std::size_t count = std::min<std::size_t>(event->length, bytes.size());
  if (count > kMaxEventDataLength) {
    safeprint("MIDISequence::Fehler: Die Länge der SYSEX Daten (" + std::to_string(count) +
              ") ist zu groß. Es wurde kein SYSEX Event erzeugt.");
    return;
  }
  if (event->length > bytes.size()) {
    safeprint("MIDISequence::Warnung: Die angegebene Länge (" + std::to_string(event->length) +
              ") ist größer als die Anzahl der Daten (" + std::to_string(bytes.size()) + "). Es werden " +
              std::to_string(count) + " Bytes geschrieben.");
  }

  // The record: a 32-bit length and the bytes right behind it, in storage aligned for the head.
  std::vector<uint32_t> storage((offsetof(platform::MIDIRawData, data) + count + sizeof(uint32_t) - 1) /
                                    sizeof(uint32_t) +
                                1);
  auto* raw = reinterpret_cast<uint8_t*>(storage.data());
  const auto stated = static_cast<uint32_t>(count);
  std::memcpy(raw + offsetof(platform::MIDIRawData, length), &stated, sizeof stated);
  if (count > 0) std::memcpy(raw + offsetof(platform::MIDIRawData, data), bytes.data(), count);

  const OSStatus status = platform::MusicTrackNewMIDIRawDataEvent(
      track, event->position, reinterpret_cast<const platform::MIDIRawData*>(storage.data()));
  if (status != noErr) {
    safeprint(statusLine(status, "Es konnte kein SYSEX Event erzeugt werden."));
    checkStatus(status);
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundSysExEvent);
  ensureSongLength(event->position);
}

// --- system common and real-time messages ---------------------------------------------------

void MIDISequence::createSystemTimeCodeEvent(double position, uint8_t value) {
  fileAndWrite(std::make_shared<SystemTimeCodeEvent>(position, value), &MIDISequence::createSystemTimeCodeMessage);
}

void MIDISequence::createSystemTimeCodeMessage(const std::shared_ptr<SystemTimeCodeEvent>& event) {
  if (!event) return;
  if (!writeSystemMessage(*this, *event, event->value, 0, kFailureHead,
                          "Es konnte kein TIME CODE Event erzeugt werden.")) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundSystemTimeCodeEvent);
  ensureSongLength(event->position);
}

void MIDISequence::createSystemSongPositionPointerEvent(double position, uint8_t msb, uint8_t lsb) {
  fileAndWrite(std::make_shared<SystemSongPositionPointerEvent>(position, msb, lsb),
               &MIDISequence::createSystemSongPositionPointerMessage);
}

void MIDISequence::createSystemSongPositionPointerMessage(
    const std::shared_ptr<SystemSongPositionPointerEvent>& event) {
  if (!event) return;
  // msb first, as the pitch-wheel writer does; the reading walk takes msb from the first byte.
  if (!writeSystemMessage(*this, *event, event->msb, event->lsb, kFailureHead,
                          "Es konnte kein SONG POSITION POINTER Event erzeugt werden.")) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundSystemSongPositionPointerEvent);
  ensureSongLength(event->position);
}

void MIDISequence::createSystemSongSelectEvent(double position, uint8_t value) {
  fileAndWrite(std::make_shared<SystemSongSelectEvent>(position, value), &MIDISequence::createSystemSongSelectMessage);
}

void MIDISequence::createSystemSongSelectMessage(const std::shared_ptr<SystemSongSelectEvent>& event) {
  if (!event) return;
  if (!writeSystemMessage(*this, *event, event->value, 0, kFailureHead,
                          "Es konnte kein SONG SELECT Event erzeugt werden.")) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundSystemSongSelectEvent);
  ensureSongLength(event->position);
}

void MIDISequence::createSystemTuneRequestEvent(double position) {
  fileAndWrite(std::make_shared<SystemTuneRequestEvent>(position), &MIDISequence::createSystemTuneRequestMessage);
}

void MIDISequence::createSystemTuneRequestMessage(const std::shared_ptr<SystemTuneRequestEvent>& event) {
  if (!event) return;
  if (!writeSystemMessage(*this, *event, 0, 0, kFailureHead, "Es konnte kein TUNE REQUEST Event erzeugt werden.")) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundSystemTuneRequestEvent);
  ensureSongLength(event->position);
}

void MIDISequence::createSystemTimingClockEvent(double position) {
  fileAndWrite(std::make_shared<SystemClockEvent>(position), &MIDISequence::createSystemTimingClockMessage);
}

void MIDISequence::createSystemTimingClockMessage(const std::shared_ptr<SystemClockEvent>& event) {
  if (!event) return;
  if (!writeSystemMessage(*this, *event, 0, 0, kFailureHead, "Es konnte kein CLOCK Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundSystemClockEvent);
  ensureSongLength(event->position);
}

void MIDISequence::createSystemStartEvent(double position) {
  fileAndWrite(std::make_shared<SystemStartEvent>(position), &MIDISequence::createSystemStartMessage);
}

void MIDISequence::createSystemStartMessage(const std::shared_ptr<SystemStartEvent>& event) {
  if (!event) return;
  if (!writeSystemMessage(*this, *event, 0, 0, kStartFailureHead, "Es konnte kein START Event erzeugt werden.")) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundSystemStartEvent);
  ensureSongLength(event->position);
}

void MIDISequence::createSystemContinueEvent(double position) {
  fileAndWrite(std::make_shared<SystemContinueEvent>(position), &MIDISequence::createSystemContinueMessage);
}

void MIDISequence::createSystemContinueMessage(const std::shared_ptr<SystemContinueEvent>& event) {
  if (!event) return;
  if (!writeSystemMessage(*this, *event, 0, 0, kFailureHead, "Es konnte kein CONTINUE Event erzeugt werden.")) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundSystemContinueEvent);
  ensureSongLength(event->position);
}

void MIDISequence::createSystemStopEvent(double position) {
  fileAndWrite(std::make_shared<SystemStopEvent>(position), &MIDISequence::createSystemStopMessage);
}

void MIDISequence::createSystemStopMessage(const std::shared_ptr<SystemStopEvent>& event) {
  if (!event) return;
  if (!writeSystemMessage(*this, *event, 0, 0, kFailureHead, "Es konnte kein STOP Event erzeugt werden.")) return;
  notifyFound(event, &SequenceFoundDelegate::foundSystemStopEvent);
  ensureSongLength(event->position);
}

void MIDISequence::createSystemActiveSensingEvent(double position) {
  fileAndWrite(std::make_shared<SystemActiveSensingEvent>(position), &MIDISequence::createSystemActiveSensingMessage);
}

void MIDISequence::createSystemActiveSensingMessage(const std::shared_ptr<SystemActiveSensingEvent>& event) {
  if (!event) return;
  if (!writeSystemMessage(*this, *event, 0, 0, kFailureHead,
                          "Es konnte kein ACTIVE SENSING Event erzeugt werden.")) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundSystemActiveSensingEvent);
  ensureSongLength(event->position);
}

void MIDISequence::createSystemResetEvent(double position) {
  fileAndWrite(std::make_shared<SystemResetEvent>(position), &MIDISequence::createSystemResetMessage);
}

void MIDISequence::createSystemResetMessage(const std::shared_ptr<SystemResetEvent>& event) {
  if (!event) return;
  if (!writeSystemMessage(*this, *event, 0, 0, kFailureHead, "Es konnte kein SYSTEM RESET Event erzeugt werden.")) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundSystemResetEvent);
  ensureSongLength(event->position);
}
