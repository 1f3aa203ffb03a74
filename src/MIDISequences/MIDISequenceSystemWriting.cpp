// The system-exclusive and system-message writers of MIDISequence. Their bodies are still to
// be written: until then each one writes nothing, logs nothing and posts no notice.
#include "MIDISequences/MIDISequence.hpp"

void MIDISequence::createSysExEvent(double /*position*/, uint16_t /*length*/, const std::vector<uint8_t>& /*data*/) {}
void MIDISequence::createSysExMessage(const std::shared_ptr<SystemExclusiveEvent>& /*event*/) {}
void MIDISequence::createSystemTimeCodeEvent(double /*position*/, uint8_t /*value*/) {}
void MIDISequence::createSystemTimeCodeMessage(const std::shared_ptr<SystemTimeCodeEvent>& /*event*/) {}
void MIDISequence::createSystemSongPositionPointerEvent(double /*position*/, uint8_t /*msb*/, uint8_t /*lsb*/) {}
void MIDISequence::createSystemSongPositionPointerMessage(
    const std::shared_ptr<SystemSongPositionPointerEvent>& /*event*/) {}
void MIDISequence::createSystemSongSelectEvent(double /*position*/, uint8_t /*value*/) {}
void MIDISequence::createSystemSongSelectMessage(const std::shared_ptr<SystemSongSelectEvent>& /*event*/) {}
void MIDISequence::createSystemTuneRequestEvent(double /*position*/) {}
void MIDISequence::createSystemTuneRequestMessage(const std::shared_ptr<SystemTuneRequestEvent>& /*event*/) {}
void MIDISequence::createSystemTimingClockEvent(double /*position*/) {}
void MIDISequence::createSystemTimingClockMessage(const std::shared_ptr<SystemClockEvent>& /*event*/) {}
void MIDISequence::createSystemStartEvent(double /*position*/) {}
void MIDISequence::createSystemStartMessage(const std::shared_ptr<SystemStartEvent>& /*event*/) {}
void MIDISequence::createSystemContinueEvent(double /*position*/) {}
void MIDISequence::createSystemContinueMessage(const std::shared_ptr<SystemContinueEvent>& /*event*/) {}
void MIDISequence::createSystemStopEvent(double /*position*/) {}
void MIDISequence::createSystemStopMessage(const std::shared_ptr<SystemStopEvent>& /*event*/) {}
void MIDISequence::createSystemActiveSensingEvent(double /*position*/) {}
void MIDISequence::createSystemActiveSensingMessage(const std::shared_ptr<SystemActiveSensingEvent>& /*event*/) {}
void MIDISequence::createSystemResetEvent(double /*position*/) {}
void MIDISequence::createSystemResetMessage(const std::shared_ptr<SystemResetEvent>& /*event*/) {}
