#pragma once
// The listener of a MIDISequence: told about every event the sequence reads from or writes into
// its platform sequence, one callback per event node class. Every callback has an empty default,
// so a listener implements only those it cares about.
//
// Writers tell the listener later, on the main queue; the reading walk tells it at once, on the
// walking thread. The argument is the node that sits in the node tree (never null when the
// sequence itself calls).
#include <memory>

#include "MIDISequences/events/EventNodes.hpp"

class SequenceFoundDelegate {
 public:
  virtual ~SequenceFoundDelegate() = default;

  virtual void foundNoteEvent(const std::shared_ptr<MidiNoteEvent>& /*event*/) {}
  virtual void foundPolyPressureEvent(const std::shared_ptr<MidiPolyPressureEvent>& /*event*/) {}
  virtual void foundControllerEvent(const std::shared_ptr<MidiControllerEvent>& /*event*/) {}
  virtual void foundProgramChangeEvent(const std::shared_ptr<MidiProgramChangeEvent>& /*event*/) {}
  virtual void foundChannelPressureEvent(const std::shared_ptr<MidiChannelPressureEvent>& /*event*/) {}
  virtual void foundPitchBendEvent(const std::shared_ptr<MidiPitchBendEvent>& /*event*/) {}
  virtual void foundSysExEvent(const std::shared_ptr<SystemExclusiveEvent>& /*event*/) {}
  virtual void foundSystemTimeCodeEvent(const std::shared_ptr<SystemTimeCodeEvent>& /*event*/) {}
  virtual void foundSystemSongPositionPointerEvent(
      const std::shared_ptr<SystemSongPositionPointerEvent>& /*event*/) {}
  virtual void foundSystemSongSelectEvent(const std::shared_ptr<SystemSongSelectEvent>& /*event*/) {}
  virtual void foundSystemTuneRequestEvent(const std::shared_ptr<SystemTuneRequestEvent>& /*event*/) {}
  virtual void foundSystemClockEvent(const std::shared_ptr<SystemClockEvent>& /*event*/) {}
  virtual void foundSystemStartEvent(const std::shared_ptr<SystemStartEvent>& /*event*/) {}
  virtual void foundSystemContinueEvent(const std::shared_ptr<SystemContinueEvent>& /*event*/) {}
  virtual void foundSystemStopEvent(const std::shared_ptr<SystemStopEvent>& /*event*/) {}
  virtual void foundSystemActiveSensingEvent(const std::shared_ptr<SystemActiveSensingEvent>& /*event*/) {}
  virtual void foundSystemResetEvent(const std::shared_ptr<SystemResetEvent>& /*event*/) {}
  virtual void foundTempoEvent(const std::shared_ptr<TempoEvent>& /*event*/) {}
  virtual void foundParameterEvent(const std::shared_ptr<AParameterEvent>& /*event*/) {}
  virtual void foundAUPresetEvent(const std::shared_ptr<AAUPresetEvent>& /*event*/) {}
  virtual void foundMetaEvent(const std::shared_ptr<MetaEvent>& /*event*/) {}
  virtual void foundMetaSequenceNumberEvent(const std::shared_ptr<MetaSequenceNumberEvent>& /*event*/) {}
  virtual void foundMetaTextEvent(const std::shared_ptr<MetaTextEvent>& /*event*/) {}
  virtual void foundMetaCopyrightEvent(const std::shared_ptr<MetaCopyrightEvent>& /*event*/) {}
  virtual void foundMetaTrackNameEvent(const std::shared_ptr<MetaTrackNameEvent>& /*event*/) {}
  virtual void foundMetaInstrumentNameEvent(const std::shared_ptr<MetaInstrumentNameEvent>& /*event*/) {}
  virtual void foundMetaLyricsEvent(const std::shared_ptr<MetaLyricsEvent>& /*event*/) {}
  virtual void foundMetaMarkerEvent(const std::shared_ptr<MetaMarkerEvent>& /*event*/) {}
  virtual void foundMetaCuePointEvent(const std::shared_ptr<MetaCuePointEvent>& /*event*/) {}
  virtual void foundMetaProgramNameEvent(const std::shared_ptr<MetaProgramNameEvent>& /*event*/) {}
  virtual void foundMetaDeviceNameEvent(const std::shared_ptr<MetaDeviceNameEvent>& /*event*/) {}
  virtual void foundMetaChannelPrefixEvent(const std::shared_ptr<MetaChannelPrefixEvent>& /*event*/) {}
  virtual void foundMetaMidiPortEvent(const std::shared_ptr<MetaMidiPortEvent>& /*event*/) {}
  virtual void foundMetaEndOfTrackEvent(const std::shared_ptr<MetaEndOfTrackEvent>& /*event*/) {}
  virtual void foundMetaSetTempoEvent(const std::shared_ptr<MetaSetTempoEvent>& /*event*/) {}
  virtual void foundMetaSMTPOffsetEvent(const std::shared_ptr<MetaSMTPOffsetEvent>& /*event*/) {}
  virtual void foundMetaTimeSignatureEvent(const std::shared_ptr<MetaTimeSignatureEvent>& /*event*/) {}
  virtual void foundMetaKeySignatureEvent(const std::shared_ptr<MetaKeySignatureEvent>& /*event*/) {}
  virtual void foundMetaSequencerSpecificEvent(const std::shared_ptr<MetaSequencerSpecificEvent>& /*event*/) {}
  virtual void foundMetaUnknownEvent(const std::shared_ptr<MetaUnknownEvent>& /*event*/) {}
  virtual void foundUserEvent(const std::shared_ptr<UserEvent>& /*event*/) {}
  virtual void foundExtendedNoteEvent(const std::shared_ptr<AExtendedNoteOnEvent>& /*event*/) {}
  virtual void foundUnknownEvent(const std::shared_ptr<UnknownEvent>& /*event*/) {}
};
