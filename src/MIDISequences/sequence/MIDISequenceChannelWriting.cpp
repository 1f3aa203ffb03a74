// The channel writers of MIDISequence: note, polyphonic pressure, controller, program change,
// channel pressure and pitch wheel. Each event function files a new node under the node-tree
// track of its channel and hands it to its message function (fileAndWrite); a message function
// writes a node into the platform track whose index is the node's channel, posts the delegate
// notice and raises the song length to the node's position.
#include <string>

#include "Common/Logging.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"

using platform::MusicTrack;
using platform::noErr;
using platform::OSStatus;

namespace {

const char* const kNoTrack = "MIDISequence::Fehler: Die Spur ist undefiniert.";
// The controller writer's own line lacks "Fehler: ".
const char* const kNoControllerTrack = "MIDISequence::Die Spur ist undefiniert.";

}  // namespace

bool MIDISequence::writeChannelMessage(const EventNode& event, const char* noTrackLine, const char* sentence,
                                       uint8_t data1, uint8_t data2) {
  MusicTrack track = getTrack(static_cast<int>(event.channel));
  // Status and channel are summed in int: a channel above 15 (possible on sequences of more
  // than 16 tracks) or a kind whose sum leaves the byte has no status byte and is refused.
  const int status = static_cast<int>(event.statusMask) + static_cast<int>(event.channel);
  if (!track || event.channel > 15 || status > 0xFF) {
    safeprint(noTrackLine);
    return false;
  }
  const platform::MIDIChannelMessage message{static_cast<uint8_t>(status), data1, data2, 0};
  OSStatus result = platform::MusicTrackNewMIDIChannelEvent(track, event.position, &message);
  if (result != noErr) {
    safeprint(statusLine(result, sentence + std::to_string(event.channel) + " erzeugt werden."));
    checkStatus(result);
    return false;
  }
  return true;
}

// --- note --------------------------------------------------------------------------------------

void MIDISequence::createNoteEvent(double position, uint8_t channel, uint8_t note, uint8_t velocity,
                                   uint8_t releaseVelocity, float duration) {
  fileAndWrite(std::make_shared<MidiNoteEvent>(position, duration, channel, note, velocity, releaseVelocity),
               &MIDISequence::createNoteMessage);
}

void MIDISequence::createNoteMessage(const std::shared_ptr<MidiNoteEvent>& event) {
  if (!event) return;
  MusicTrack track = getTrack(static_cast<int>(event->channel));
  if (!track || event->channel > 15) {
    safeprint(kNoTrack);
    return;
  }
  const platform::MIDINoteMessage message{event->channel, event->number, event->velocity, event->releaseVelocity,
                                          event->duration};
  OSStatus status = platform::MusicTrackNewMIDINoteEvent(track, event->position, &message);
  if (status != noErr) {
    safeprint(statusLine(status, "Es konnte keine neue Note für Kanal " + std::to_string(event->channel) +
                                     " erzeugt werden."));
    checkStatus(status);
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundNoteEvent);
  // A note counts with its start only.
  ensureSongLength(event->position);
}

// --- polyphonic pressure -------------------------------------------------------------------

void MIDISequence::createPolyphonicPressureEvent(double position, uint8_t channel, uint8_t number, uint8_t value) {
  fileAndWrite(std::make_shared<MidiPolyPressureEvent>(position, channel, number, value),
               &MIDISequence::createPolyphonicPressureMessage);
}

void MIDISequence::createPolyphonicPressureMessage(const std::shared_ptr<MidiPolyPressureEvent>& event) {
  if (!event) return;
  if (!writeChannelMessage(*event, kNoTrack, "Es konnte kein POLY PRESSURE Event für Kanal ", event->number,
                           event->value)) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundPolyPressureEvent);
  ensureSongLength(event->position);
}

// --- controller --------------------------------------------------------------------------------

void MIDISequence::createControllerEvent(double position, uint8_t channel, uint8_t number, uint8_t value) {
  fileAndWrite(std::make_shared<MidiControllerEvent>(position, channel, number, value),
               &MIDISequence::createControllerMessage);
}

void MIDISequence::createControllerMessage(const std::shared_ptr<MidiControllerEvent>& event) {
  if (!event) return;
  if (!writeChannelMessage(*event, kNoControllerTrack, "Es konnte kein CONTROLLER Eventfür Kanal ", event->number,
                           event->value)) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundControllerEvent);
  ensureSongLength(event->position);
}

// --- program change ----------------------------------------------------------------------------

void MIDISequence::createProgramChangeEvent(double position, uint8_t channel, uint8_t value) {
  fileAndWrite(std::make_shared<MidiProgramChangeEvent>(position, channel, value),
               &MIDISequence::createProgramChangeMessage);
}

void MIDISequence::createProgramChangeMessage(const std::shared_ptr<MidiProgramChangeEvent>& event) {
  if (!event) return;
  if (!writeChannelMessage(*event, kNoTrack, "Es konnte kein PROGRAM CHANGE Event für Kanal ", event->value, 0)) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundProgramChangeEvent);
  ensureSongLength(event->position);
}

// --- channel pressure --------------------------------------------------------------------------

void MIDISequence::createAfterTouchEvent(double position, uint8_t channel, uint8_t value) {
  fileAndWrite(std::make_shared<MidiChannelPressureEvent>(position, channel, value),
               &MIDISequence::createAfterTouchMessage);
}

void MIDISequence::createAfterTouchMessage(const std::shared_ptr<MidiChannelPressureEvent>& event) {
  if (!event) return;
  if (!writeChannelMessage(*event, kNoTrack, "Es konnte kein CHANNEL PRESSURE Event für Kanal ", event->value, 0)) {
    return;
  }
  notifyFound(event, &SequenceFoundDelegate::foundChannelPressureEvent);
  ensureSongLength(event->position);
}

// --- pitch wheel -------------------------------------------------------------------------------

void MIDISequence::createPitchWheelEvent(double position, uint8_t channel, uint8_t msb, uint8_t lsb) {
  fileAndWrite(
      std::make_shared<MidiPitchBendEvent>(position, channel, std::make_shared<PitchBend>(PitchBend{msb, lsb})),
      &MIDISequence::createPitchWheelMessage);
}

void MIDISequence::createPitchWheelMessage(const std::shared_ptr<MidiPitchBendEvent>& event) {
  if (!event) return;
  // msb goes first: the reading walk takes msb from the first data byte.
  const uint8_t msb = event->bend ? event->bend->msb : 0;
  const uint8_t lsb = event->bend ? event->bend->lsb : 0;
  if (!writeChannelMessage(*event, kNoTrack, "Es konnte kein PITCHBEND Event für Kanal ", msb, lsb)) return;
  notifyFound(event, &SequenceFoundDelegate::foundPitchBendEvent);
  ensureSongLength(event->position);
}
