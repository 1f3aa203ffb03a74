// AUMIDISequencer: events injected for the next render cycle, the controller resets built on
// them, the channel filter and the single-channel rewriting of the loaded events.
#include <algorithm>
#include <string>

#include "Common/Logging.hpp"
#include "Common/MIDIConstants.hpp"
#include "MIDISequences/playback/AUMIDISequencer.hpp"

using platform::AUMIDIEvent;

namespace {

constexpr const char* kInvalidChannel = "AUMIDISequencer::ERROR: The channel is invalid.";

}  // namespace

void AUMIDISequencer::deallocateRealtimeEventListHead() { lastResult_.release(); }

// --- building and queueing records --------------------------------------------------------

AUMIDIEvent AUMIDISequencer::generateRealtimeEvent(uint8_t channel, uint8_t status, uint8_t data1, uint8_t data2) {
  AUMIDIEvent event{};
  event.next = nullptr;
  // Provisional: the render cycle stamps every record it delivers with its own time.
  event.eventSampleTime = shiftedSampleTime(currentSampleTime_, currentFrames_);
  event.eventType = platform::AURenderEventMIDI;
  event.reserved = 0;
  event.length = 3;
  event.cable = cable_;
  event.data[0] = static_cast<uint8_t>(status + channel);
  event.data[1] = data1;
  event.data[2] = data2;
  return event;
}

AUMIDIEvent AUMIDISequencer::generateRealtimeEvent(const std::vector<uint8_t>& data) {
  const auto record = AUMIDIEventEx::fromBytes(platform::AURenderEventMIDISysEx, data,
                                               static_cast<uint32_t>(data.size()),
                                               shiftedSampleTime(currentSampleTime_, currentFrames_));
  return record->event();
}

void AUMIDISequencer::addRealtimeEvent(const AUMIDIEvent& event) {
  seeking = true;
  realtimeEvents_.push_back(event);
}

void AUMIDISequencer::sendEvent(uint8_t channel, uint8_t status, uint8_t data1, uint8_t data2) {
  // The channel is added to the status byte. A sum that does not fit a byte, or that moves
  // the status into the next kind (0x9F + 1 is key pressure, 0xB0 + 16 a program change),
  // would send a different message than the one asked for.
  const int sum = int{status} + int{channel};
  if (sum > 0xFF || (sum & 0xF0) != (status & 0xF0)) {
    debugprint(kInvalidChannel);
    return;
  }
  addRealtimeEvent(generateRealtimeEvent(channel, status, data1, data2));
}

void AUMIDISequencer::sendEvent(const std::vector<uint8_t>& data) {
  // A render event states its length in 16 bits: a longer message would go out cut, a system
  // exclusive one without its closing F7.
  if (data.size() > AUMIDIEventEx::MAXDATACOUNT) {
    debugprint("AUMIDISequencer::ERROR: The message of " + std::to_string(data.size()) +
               " bytes is longer than a render event can carry (" + std::to_string(AUMIDIEventEx::MAXDATACOUNT) +
               " bytes).");
    return;
  }
  const AUMIDIEvent event = generateRealtimeEvent(data);
  // The record carries three bytes; a longer message is kept whole beside it for the node.
  if (event.length > sizeof event.data) {
    longMessages_.emplace_back(realtimeEvents_.size(), std::vector<uint8_t>(data.begin(), data.begin() + event.length));
  }
  addRealtimeEvent(event);
}

// --- resets -------------------------------------------------------------------------------

void AUMIDISequencer::allNotesOff(uint8_t channel) { sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_NOTES_OFF, 0); }

void AUMIDISequencer::allNotesOff() {
  for (uint8_t channel = 0; channel < kChannelCount; ++channel) allNotesOff(channel);
}

void AUMIDISequencer::allSoundsOff(uint8_t channel) { sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_SOUNDS_OFF, 0); }

void AUMIDISequencer::allSoundsOff() {
  for (uint8_t channel = 0; channel < kChannelCount; ++channel) allSoundsOff(channel);
}

void AUMIDISequencer::resetProgram(uint8_t channel) { sendEvent(channel, STATUS_PROGRAM, 0, 0); }

void AUMIDISequencer::resetPrograms() {
  for (uint8_t channel = 0; channel < kChannelCount; ++channel) resetProgram(channel);
}

void AUMIDISequencer::resetControllers(uint8_t channel) {
  sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_RESET_CONTROLLERS, 0);
  sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_SUSTAIN, 0);
}

void AUMIDISequencer::resetControllers() {
  for (uint8_t channel = 0; channel < kChannelCount; ++channel) resetControllers(channel);
}

// --- single-channel mode ------------------------------------------------------------------

void AUMIDISequencer::setChannel(uint8_t channel) {
  if (channel >= kChannelCount) {
    debugprint(kInvalidChannel);
    return;
  }
  currentChannel = channel;
  // Channel messages get the new channel nibble in place; system exclusive, the meta marker
  // 0xFD and records without a status byte stay as they are. Nothing is queued.
  for (const Record& record : fileEvents_) {
    uint8_t& status = record->data()[0];
    if (status >= STATUS_NOTEOFF && status < STATUS_SYSEX) status = static_cast<uint8_t>((status & 0xF0) + channel);
  }
}

// --- channel filter -----------------------------------------------------------------------

void AUMIDISequencer::solo(uint8_t channel) {
  unmuteAll();
  for (uint8_t other = 0; other < kChannelCount; ++other) {
    if (other != channel) allNotesOff(other);
  }
}

void AUMIDISequencer::mute(uint8_t channel) {
  if (channel < kChannelCount) {
    const auto found = std::find(channelFilter.begin(), channelFilter.end(), channel);
    if (found != channelFilter.end()) channelFilter.erase(found);
  }
  allNotesOff(channel);
}

void AUMIDISequencer::unmute(uint8_t channel) {
  if (channel < kChannelCount && std::find(channelFilter.begin(), channelFilter.end(), channel) == channelFilter.end()) {
    channelFilter.push_back(channel);
  }
}

void AUMIDISequencer::unmuteAll() {
  channelFilter.clear();
  for (uint8_t channel = 0; channel < kChannelCount; ++channel) channelFilter.push_back(channel);
}

void AUMIDISequencer::muteAll() {
  channelFilter.clear();
  allNotesOff();
}

void AUMIDISequencer::transpose(int64_t /*semitones*/) {}
