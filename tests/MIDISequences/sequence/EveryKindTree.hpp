#pragma once
// A node-tree fixture shared by the conversion and reading tests: one node of every kind that
// the node-tree conversion writes and that reading the written file gives back as its own kind.
#include <memory>
#include <vector>

#include "MIDISequences/events/EventNodes.hpp"
#include "MIDISequences/events/SequenceNode.hpp"
#include "MIDISequences/events/TrackNode.hpp"

namespace sequencetest {

/// Adds the nodes to `tree`: the channel kinds on track 1 (channel 1), and system exclusive,
/// the system messages and the meta kinds on track 0. Left to the tests: tempo events, the
/// set-tempo and end-of-track metas and meta images, which do not come back as themselves.
inline void addEveryKindWritten(SequenceNode& tree) {
  auto add = [&](uint16_t track, const std::shared_ptr<EventNode>& node) { tree.getTrack(track)->addEvent(node); };
  add(1, std::make_shared<MidiNoteEvent>(0.0, 1.0f, 1, 60, 100, 0));
  add(1, std::make_shared<MidiPolyPressureEvent>(1.0, 1, 60, 30));
  add(1, std::make_shared<MidiControllerEvent>(1.0, 1, 7, 100));
  add(1, std::make_shared<MidiProgramChangeEvent>(1.0, 1, 24));
  add(1, std::make_shared<MidiChannelPressureEvent>(1.0, 1, 50));
  add(1, std::make_shared<MidiPitchBendEvent>(1.0, 1, std::make_shared<PitchBend>(PitchBend{0x00, 0x40, 0})));
  auto sysex = std::make_shared<SystemExclusiveEvent>();
  sysex->setData(6, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  add(0, sysex);
  add(0, std::make_shared<SystemTimeCodeEvent>(2.0, 0x21));
  add(0, std::make_shared<SystemSongPositionPointerEvent>(2.0, 0x12, 0x34));
  add(0, std::make_shared<SystemSongSelectEvent>(2.0, 3));
  add(0, std::make_shared<SystemTuneRequestEvent>(2.0));
  add(0, std::make_shared<SystemClockEvent>(2.0));
  add(0, std::make_shared<SystemStartEvent>(2.0));
  add(0, std::make_shared<SystemContinueEvent>(2.0));
  add(0, std::make_shared<SystemStopEvent>(2.0));
  add(0, std::make_shared<SystemActiveSensingEvent>(2.0));
  add(0, std::make_shared<SystemResetEvent>(2.0));
  add(0, std::make_shared<MetaSequenceNumberEvent>(0.0, 0x0102));
  add(0, std::make_shared<MetaTextEvent>(0.0, "Intro"));
  add(0, std::make_shared<MetaCopyrightEvent>(0.0, "(c)"));
  add(0, std::make_shared<MetaTrackNameEvent>(0.0, "Bass"));
  add(0, std::make_shared<MetaInstrumentNameEvent>(0.0, "Organ"));
  add(0, std::make_shared<MetaLyricsEvent>(0.0, "la"));
  add(0, std::make_shared<MetaMarkerEvent>(0.0, "A"));
  add(0, std::make_shared<MetaCuePointEvent>(0.0, "Go"));
  add(0, std::make_shared<MetaProgramNameEvent>(0.0, "P1"));
  add(0, std::make_shared<MetaDeviceNameEvent>(0.0, "Dev"));
  add(0, std::make_shared<MetaChannelPrefixEvent>(0.0, 1));
  add(0, std::make_shared<MetaMidiPortEvent>(0.0, 2));
  add(0, std::make_shared<MetaSMTPOffsetEvent>(0.0, 1, 2, 3, 4, 5));
  add(0, std::make_shared<MetaTimeSignatureEvent>(0.0, 6, 3, 24, 8));
  add(0, std::make_shared<MetaKeySignatureEvent>(0.0, 0xFD, 1));
  add(0, std::make_shared<MetaSequencerSpecificEvent>(0.0, 3, std::vector<uint8_t>{0x41, 0x42, 0x43}));
}

}  // namespace sequencetest
