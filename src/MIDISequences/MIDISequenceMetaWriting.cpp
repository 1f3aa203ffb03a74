// The meta-event writers of MIDISequence and its user and extra placeholder events. Their
// bodies are still to be written: until then each one writes nothing, logs nothing and posts no
// notice.
#include "MIDISequences/MIDISequence.hpp"

void MIDISequence::createMetaEvent(double /*position*/, int /*length*/, const std::vector<uint8_t>& /*data*/,
                                   uint8_t /*type*/) {}
void MIDISequence::createMetaSequenceNumberEvent(double /*position*/, uint16_t /*value*/) {}
void MIDISequence::createMetaSequenceNumberMessage(const std::shared_ptr<MetaSequenceNumberEvent>& /*event*/) {}
void MIDISequence::createMetaTextEvent(double /*position*/, const std::string& /*text*/) {}
void MIDISequence::createMetaTextMessage(const std::shared_ptr<MetaTextEvent>& /*event*/) {}
void MIDISequence::createMetaCopyrightEvent(double /*position*/, const std::string& /*text*/) {}
void MIDISequence::createMetaCopyrightMessage(const std::shared_ptr<MetaCopyrightEvent>& /*event*/) {}
void MIDISequence::createMetaTrackNameEvent(double /*position*/, const std::string& /*text*/) {}
void MIDISequence::createMetaTrackNameMessage(const std::shared_ptr<MetaTrackNameEvent>& /*event*/) {}
void MIDISequence::createMetaInstrumentNameEvent(double /*position*/, const std::string& /*text*/) {}
void MIDISequence::createMetaInstrumentNameMessage(const std::shared_ptr<MetaInstrumentNameEvent>& /*event*/) {}
void MIDISequence::createMetaLyricsEvent(double /*position*/, const std::string& /*text*/) {}
void MIDISequence::createMetaLyricsMessage(const std::shared_ptr<MetaLyricsEvent>& /*event*/) {}
void MIDISequence::createMetaMarkerEvent(double /*position*/, const std::string& /*text*/) {}
void MIDISequence::createMetaMarkerMessage(const std::shared_ptr<MetaMarkerEvent>& /*event*/) {}
void MIDISequence::createMetaCuePointEvent(double /*position*/, const std::string& /*text*/) {}
void MIDISequence::createMetaCuePointMessage(const std::shared_ptr<MetaCuePointEvent>& /*event*/) {}
void MIDISequence::createMetaProgramNameEvent(double /*position*/, const std::string& /*text*/) {}
void MIDISequence::createMetaProgramNameMessage(const std::shared_ptr<MetaProgramNameEvent>& /*event*/) {}
void MIDISequence::createMetaDeviceNameEvent(double /*position*/, const std::string& /*text*/) {}
void MIDISequence::createMetaDeviceNameMessage(const std::shared_ptr<MetaDeviceNameEvent>& /*event*/) {}

void MIDISequence::createMetaChannelPrefixEvent(double /*position*/, uint8_t /*prefix*/) {}
void MIDISequence::createMetaChannelPrefixMessage(const std::shared_ptr<MetaChannelPrefixEvent>& /*event*/) {}
void MIDISequence::createMetaMidiPortEvent(double /*position*/, uint8_t /*port*/) {}
void MIDISequence::createMetaMidiPortMessage(const std::shared_ptr<MetaMidiPortEvent>& /*event*/) {}
void MIDISequence::createMetaEndOfTrackEvent(double /*position*/) {}
void MIDISequence::createMetaEndOfTrackMessage(const std::shared_ptr<MetaEndOfTrackEvent>& /*event*/) {}
void MIDISequence::createMetaSetTempoEvent(double /*position*/, uint8_t /*value1*/, uint8_t /*value2*/,
                                           uint8_t /*value3*/) {}
void MIDISequence::createMetaSetTempoMessage(const std::shared_ptr<MetaSetTempoEvent>& /*event*/) {}
void MIDISequence::createMetaSMTPOffsetEvent(double /*position*/, uint8_t /*hours*/, uint8_t /*minutes*/,
                                             uint8_t /*seconds*/, uint8_t /*frames*/, uint8_t /*fract*/) {}
void MIDISequence::createMetaSMTPOffsetMessage(const std::shared_ptr<MetaSMTPOffsetEvent>& /*event*/) {}
void MIDISequence::createMetaTimeSignatureEvent(double /*position*/, uint8_t /*numerator*/, uint8_t /*denumerator*/,
                                                uint8_t /*_8th*/, uint8_t /*_32nd*/) {}
void MIDISequence::createMetaTimeSignatureMessage(const std::shared_ptr<MetaTimeSignatureEvent>& /*event*/) {}
void MIDISequence::createMetaKeySignatureEvent(double /*position*/, uint8_t /*sf*/, uint8_t /*mi*/) {}
void MIDISequence::createMetaKeySignatureMessage(const std::shared_ptr<MetaKeySignatureEvent>& /*event*/) {}
void MIDISequence::createMetaSequencerSpecificEvent(double /*position*/, uint32_t /*length*/,
                                                    const std::vector<uint8_t>& /*data*/) {}
void MIDISequence::createMetaSequencerSpecificMessage(const std::shared_ptr<MetaSequencerSpecificEvent>& /*event*/) {}
void MIDISequence::createUserEvent(double /*position*/) {}
void MIDISequence::createExtraEvent(double /*position*/) {}
