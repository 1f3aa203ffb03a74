/*
 * Stands in for the reader's delegate in tests: every callback it overrides appends a Call holding
 * the callback's own name and the event it was handed, upcast to EventNode, so a test can check
 * which callbacks fired, in what order, and what each one carried. Nothing in the class clears the
 * log, so one instance used for two reads holds the calls of both, in order. The names are written
 * as literals equal to the method names, and names() turns the log into a list a test can compare
 * in one expectation.
 */
#pragma once
// A SequenceFoundDelegate that records every call: the callback's name and the node it got.
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/sequence/SequenceFoundDelegate.hpp"

namespace sequencetest {

// The name records which overload the reader chose, so a test can tell a generic callback such as
// foundMetaEvent from a specific one such as foundMetaTextEvent while looking only at names.
struct Call {
  std::string name;
  // Shares ownership with the pointer the reader passed, so the node stays alive and readable
  // after the read ends.
  std::shared_ptr<EventNode> event;
};

class RecordingDelegate : public SequenceFoundDelegate {
 public:
  // Public so tests can index it directly; one entry per callback, in the order the callbacks
  // arrived, and never shortened by this class.
  std::vector<Call> calls;

  /// The callback names in call order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& call : calls) out.push_back(call.name);
    return out;
  }

  // Each override below only logs its own name and the event; none calls a base implementation, so
  // whatever the base class would do on its own does not run here.
  void foundNoteEvent(const std::shared_ptr<MidiNoteEvent>& event) override { record("foundNoteEvent", event); }
  void foundPolyPressureEvent(const std::shared_ptr<MidiPolyPressureEvent>& event) override {
    record("foundPolyPressureEvent", event);
  }
  void foundControllerEvent(const std::shared_ptr<MidiControllerEvent>& event) override {
    record("foundControllerEvent", event);
  }
  void foundProgramChangeEvent(const std::shared_ptr<MidiProgramChangeEvent>& event) override {
    record("foundProgramChangeEvent", event);
  }
  void foundChannelPressureEvent(const std::shared_ptr<MidiChannelPressureEvent>& event) override {
    record("foundChannelPressureEvent", event);
  }
  void foundPitchBendEvent(const std::shared_ptr<MidiPitchBendEvent>& event) override {
    record("foundPitchBendEvent", event);
  }
  void foundSysExEvent(const std::shared_ptr<SystemExclusiveEvent>& event) override {
    record("foundSysExEvent", event);
  }
  void foundSystemTimeCodeEvent(const std::shared_ptr<SystemTimeCodeEvent>& event) override {
    record("foundSystemTimeCodeEvent", event);
  }
  void foundSystemSongPositionPointerEvent(const std::shared_ptr<SystemSongPositionPointerEvent>& event) override {
    record("foundSystemSongPositionPointerEvent", event);
  }
  void foundSystemSongSelectEvent(const std::shared_ptr<SystemSongSelectEvent>& event) override {
    record("foundSystemSongSelectEvent", event);
  }
  void foundSystemTuneRequestEvent(const std::shared_ptr<SystemTuneRequestEvent>& event) override {
    record("foundSystemTuneRequestEvent", event);
  }
  void foundSystemClockEvent(const std::shared_ptr<SystemClockEvent>& event) override {
    record("foundSystemClockEvent", event);
  }
  void foundSystemStartEvent(const std::shared_ptr<SystemStartEvent>& event) override {
    record("foundSystemStartEvent", event);
  }
  void foundSystemContinueEvent(const std::shared_ptr<SystemContinueEvent>& event) override {
    record("foundSystemContinueEvent", event);
  }
  void foundSystemStopEvent(const std::shared_ptr<SystemStopEvent>& event) override {
    record("foundSystemStopEvent", event);
  }
  void foundSystemActiveSensingEvent(const std::shared_ptr<SystemActiveSensingEvent>& event) override {
    record("foundSystemActiveSensingEvent", event);
  }
  void foundSystemResetEvent(const std::shared_ptr<SystemResetEvent>& event) override {
    record("foundSystemResetEvent", event);
  }
  void foundTempoEvent(const std::shared_ptr<TempoEvent>& event) override { record("foundTempoEvent", event); }
  void foundParameterEvent(const std::shared_ptr<AParameterEvent>& event) override {
    record("foundParameterEvent", event);
  }
  void foundAUPresetEvent(const std::shared_ptr<AAUPresetEvent>& event) override {
    record("foundAUPresetEvent", event);
  }
  // The generic meta callback is logged under its own name, apart from the specific meta callbacks
  // after it, so a test sees which one the reader used for a given meta type.
  void foundMetaEvent(const std::shared_ptr<MetaEvent>& event) override { record("foundMetaEvent", event); }
  void foundMetaSequenceNumberEvent(const std::shared_ptr<MetaSequenceNumberEvent>& event) override {
    record("foundMetaSequenceNumberEvent", event);
  }
  void foundMetaTextEvent(const std::shared_ptr<MetaTextEvent>& event) override { record("foundMetaTextEvent", event); }
  void foundMetaCopyrightEvent(const std::shared_ptr<MetaCopyrightEvent>& event) override {
    record("foundMetaCopyrightEvent", event);
  }
  void foundMetaTrackNameEvent(const std::shared_ptr<MetaTrackNameEvent>& event) override {
    record("foundMetaTrackNameEvent", event);
  }
  void foundMetaInstrumentNameEvent(const std::shared_ptr<MetaInstrumentNameEvent>& event) override {
    record("foundMetaInstrumentNameEvent", event);
  }
  void foundMetaLyricsEvent(const std::shared_ptr<MetaLyricsEvent>& event) override {
    record("foundMetaLyricsEvent", event);
  }
  void foundMetaMarkerEvent(const std::shared_ptr<MetaMarkerEvent>& event) override {
    record("foundMetaMarkerEvent", event);
  }
  void foundMetaCuePointEvent(const std::shared_ptr<MetaCuePointEvent>& event) override {
    record("foundMetaCuePointEvent", event);
  }
  void foundMetaProgramNameEvent(const std::shared_ptr<MetaProgramNameEvent>& event) override {
    record("foundMetaProgramNameEvent", event);
  }
  void foundMetaDeviceNameEvent(const std::shared_ptr<MetaDeviceNameEvent>& event) override {
    record("foundMetaDeviceNameEvent", event);
  }
  void foundMetaChannelPrefixEvent(const std::shared_ptr<MetaChannelPrefixEvent>& event) override {
    record("foundMetaChannelPrefixEvent", event);
  }
  void foundMetaMidiPortEvent(const std::shared_ptr<MetaMidiPortEvent>& event) override {
    record("foundMetaMidiPortEvent", event);
  }
  void foundMetaEndOfTrackEvent(const std::shared_ptr<MetaEndOfTrackEvent>& event) override {
    record("foundMetaEndOfTrackEvent", event);
  }
  void foundMetaSetTempoEvent(const std::shared_ptr<MetaSetTempoEvent>& event) override {
    record("foundMetaSetTempoEvent", event);
  }
  void foundMetaSMTPOffsetEvent(const std::shared_ptr<MetaSMTPOffsetEvent>& event) override {
    record("foundMetaSMTPOffsetEvent", event);
  }
  void foundMetaTimeSignatureEvent(const std::shared_ptr<MetaTimeSignatureEvent>& event) override {
    record("foundMetaTimeSignatureEvent", event);
  }
  void foundMetaKeySignatureEvent(const std::shared_ptr<MetaKeySignatureEvent>& event) override {
    record("foundMetaKeySignatureEvent", event);
  }
  void foundMetaSequencerSpecificEvent(const std::shared_ptr<MetaSequencerSpecificEvent>& event) override {
    record("foundMetaSequencerSpecificEvent", event);
  }
  void foundMetaUnknownEvent(const std::shared_ptr<MetaUnknownEvent>& event) override {
    record("foundMetaUnknownEvent", event);
  }
  void foundUserEvent(const std::shared_ptr<UserEvent>& event) override { record("foundUserEvent", event); }
  void foundExtendedNoteEvent(const std::shared_ptr<AExtendedNoteOnEvent>& event) override {
    record("foundExtendedNoteEvent", event);
  }
  // Logged like the rest; a test can assert this name is absent to check that every event reached
  // a specific callback.
  void foundUnknownEvent(const std::shared_ptr<UnknownEvent>& event) override { record("foundUnknownEvent", event); }

 private:
  // The shared_ptr to a derived event converts implicitly to shared_ptr<EventNode>, pointing at
  // the same object with the same count, and the name literal is copied into a std::string.
  void record(const char* name, const std::shared_ptr<EventNode>& event) { calls.push_back({name, event}); }
};

}  // namespace sequencetest
