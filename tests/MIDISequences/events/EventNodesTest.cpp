/*
 * Checks the event node classes and ConvertTempo. It covers each event kind's status mask and
 * status byte, the shared defaults, the convenience initialisers, hex formatting, pitch bend byte
 * packing and the dump output. Dumps write their field lines through the main queue, so a capture
 * must drain the queue once before it starts, to drop earlier output, and once after dumpout, or
 * the lines never arrive. ConvertTempo is traced on normal tempos and on zero, negative,
 * non-finite and short inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/events/EventNodes.hpp"
#include "support/TestSupport.hpp"

using platform::ScopedConsoleCapture;

namespace {

// Drains first so output queued by earlier tests is not caught, then drains again after dumpout
// because the dump lines are only written when the main queue runs.
std::vector<std::string> dumpLines(const EventNode& event) {
  testsupport::drainMainQueue();
  ScopedConsoleCapture capture;
  event.dumpout();
  testsupport::drainMainQueue();
  return capture.lines();
}

}  // namespace

// The status byte is statusMask plus channel: tempo gets 0xFF from mask 0x00 plus its default
// channel 255, and the note gets 0x92 from 0x90 plus channel 2. Every kind also starts with uid -1
// and no track or pattern.
TEST(EventNode, StatusByteIsMaskPlusChannelForEveryKind) {
  struct Case {
    const char* name;
    std::shared_ptr<EventNode> event;
    uint8_t mask;
    uint8_t status;
  } cases[] = {
      {"plain", std::make_shared<EventNode>(), 0x00, 0x00},
      {"unknown", std::make_shared<UnknownEvent>(), 0x00, 0x00},
      {"tempo", std::make_shared<TempoEvent>(), 0x00, 0xFF},
      {"note", std::make_shared<MidiNoteEvent>(4.0, 0.5f, 2, 60, 100, 64), 0x90, 0x92},
      {"poly", std::make_shared<MidiPolyPressureEvent>(0.0, 1, 60, 5), 0xA0, 0xA1},
      {"controller", std::make_shared<MidiControllerEvent>(0.0, 15, 7, 127), 0xB0, 0xBF},
      {"program", std::make_shared<MidiProgramChangeEvent>(1.0, 9, 0), 0xC0, 0xC9},
      {"pressure", std::make_shared<MidiChannelPressureEvent>(0.0, 3, 9), 0xD0, 0xD3},
      {"bend", std::make_shared<MidiPitchBendEvent>(), 0xE0, 0xE0},
      {"time code", std::make_shared<SystemTimeCodeEvent>(0.0, 1), 0xF1, 0xF1},
      {"song position", std::make_shared<SystemSongPositionPointerEvent>(2.0, 1, 2), 0xF2, 0xF2},
      {"song select", std::make_shared<SystemSongSelectEvent>(0.0, 3), 0xF3, 0xF3},
      {"tune", std::make_shared<SystemTuneRequestEvent>(0.0), 0xF6, 0xF6},
      {"clock", std::make_shared<SystemClockEvent>(0.0), 0xF8, 0xF8},
      {"start", std::make_shared<SystemStartEvent>(0.0), 0xFA, 0xFA},
      {"continue", std::make_shared<SystemContinueEvent>(0.0), 0xFB, 0xFB},
      {"stop", std::make_shared<SystemStopEvent>(0.0), 0xFC, 0xFC},
      {"sensing", std::make_shared<SystemActiveSensingEvent>(0.0), 0xFE, 0xFE},
      {"reset", std::make_shared<SystemResetEvent>(0.0), 0xFF, 0xFF},
      {"user", std::make_shared<UserEvent>(), 0xFF, 0xFF},
      {"sysex", std::make_shared<SystemExclusiveEvent>(), 0xF0, 0xF0},
      {"meta", std::make_shared<MetaEvent>(), 0x00, 0x00},
      {"parameter", std::make_shared<AParameterEvent>(), 0x00, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.event->statusMask, c.mask);
    EXPECT_EQ(c.event->getStausByte(), c.status);
    EXPECT_EQ(c.event->uid, -1);
    EXPECT_TRUE(c.event->track.expired());
    EXPECT_TRUE(c.event->pattern.expired());
  }
}

// The sum is kept in a byte, so it wraps: reset 0xFF + 1 = 0x100 gives 0x00, and user 0xFF + 255 =
// 0x1FE gives 0xFE.
TEST(EventNode, StatusByteSumWrapsToEightBits) {
  SystemResetEvent reset;
  reset.channel = 1;
  EXPECT_EQ(reset.getStausByte(), 0x00);
  UserEvent user;
  user.channel = 255;
  EXPECT_EQ(user.getStausByte(), 0xFE);
  TempoEvent tempo;
  EXPECT_EQ(tempo.channel, 255);
  EXPECT_EQ(tempo.value, 120.0);
}

// A value below 0x10 is padded with a blank instead of a zero.
TEST(EventNode, ToHexPadsWithABlank) {
  EventNode node;
  EXPECT_EQ(node.toHex(5), "0x 5");
  EXPECT_EQ(node.toHex(0), "0x 0");
  EXPECT_EQ(node.toHex(0x10), "0x10");
  EXPECT_EQ(node.toHex(255), "0xFF");
}

TEST(EventNode, ConvenienceInitialisersFillTheFields) {
  MidiNoteEvent note(4.0, 0.5f, 2, 60, 100, 64);
  EXPECT_EQ(note.position, 4.0);
  EXPECT_EQ(note.duration, 0.5f);
  EXPECT_EQ(note.channel, 2);
  EXPECT_EQ(note.number, 60);
  EXPECT_EQ(note.velocity, 100);
  EXPECT_EQ(note.releaseVelocity, 64);

  // The song position initialiser leaves channel at 0.
  SystemSongPositionPointerEvent song(2.0, 1, 2);
  EXPECT_EQ(song.position, 2.0);
  EXPECT_EQ(song.msb, 1);
  EXPECT_EQ(song.lsb, 2);
  EXPECT_EQ(song.channel, 0);
}

// The eleven lines are the seven every event prints, then duration, number, velocity and
// releaseVelocity; status byte 153 is 0x90 + channel 9.
TEST(EventNode, NoteDumpWritesElevenLinesAfterTheCallersTurn) {
  MidiNoteEvent note(2.5, 0.25f, 9, 60, 100, 0);
  testsupport::drainMainQueue();
  ScopedConsoleCapture capture;
  note.dumpout();
  EXPECT_TRUE(capture.lines().empty());  // the lines wait for the main queue
  testsupport::drainMainQueue();
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "\t\tpattern: nil.",
                                 "\t\ttrack: nil.",
                                 "\t\tuid: -1.",
                                 "\t\tstatus mask: 144.",
                                 "\t\tstatus byte: 153.",
                                 "\t\tposition: 2.5.",
                                 "\t\tchannel: 9.",
                                 "\t\tduration: 0.25.",
                                 "\t\tnumber: 60.",
                                 "\t\tvelocity: 100.",
                                 "\t\treleaseVelocity: 0.",
                             }));
}

// Tempo adds one value line to the seven shared ones, and reals print with at least one decimal.
TEST(EventNode, TempoAndControllerDumps) {
  auto tempo = dumpLines(TempoEvent());
  ASSERT_EQ(tempo.size(), 8u);
  EXPECT_EQ(tempo[5], "\t\tposition: 0.0.");
  EXPECT_EQ(tempo[7], "\t\tvalue: 120.0.");
  // The other channel voice kinds show only the common lines.
  EXPECT_EQ(dumpLines(MidiControllerEvent(0.0, 1, 7, 100)).size(), 7u);
}

// Each default-built event makes its own PitchBend, while one passed in is held by reference, so
// later writes to it show through the event.
TEST(PitchBend, EventSharesItsBendObject) {
  MidiPitchBendEvent a;
  MidiPitchBendEvent b;
  ASSERT_NE(a.bend, b.bend);
  a.bend->msb = 5;
  EXPECT_EQ(b.bend->msb, 0);

  auto shared = std::make_shared<PitchBend>();
  MidiPitchBendEvent c(1.0, 3, shared);
  shared->lsb = 0x40;
  EXPECT_EQ(c.bend->lsb, 0x40);
  EXPECT_EQ(c.getStausByte(), 0xE3);
}

// getIntValue puts msb in the low byte and lsb in the high byte: 0x7F + (0x3F << 8) = 16255, and
// 0x00 + (0x40 << 8) = 16384. setIntValue splits the same way, so 8192 = 0x2000 gives msb 0x00 and
// lsb 0x20. 0xBEEF comes back whole, so both fields keep all eight bits.
TEST(PitchBend, ComposesFirstByteLowSecondByteHigh) {
  PitchBend rest;
  rest.msb = 0x00;
  rest.lsb = 0x40;
  EXPECT_EQ(rest.getIntValue(), 16384);

  PitchBend top;
  top.msb = 0x7F;
  top.lsb = 0x3F;
  EXPECT_EQ(top.getIntValue(), 16255);
  EXPECT_EQ(top.value, 16255);

  PitchBend set;
  set.setIntValue(8192);
  EXPECT_EQ(set.msb, 0x00);
  EXPECT_EQ(set.lsb, 0x20);
  set.setIntValue(0xBEEF);
  EXPECT_EQ(set.getIntValue(), 0xBEEF);
}

// Key and tempo fields all start at zero; the sums only check that.
TEST(ValueClasses, Defaults) {
  TimeSignature time;
  EXPECT_EQ(time.numerator, 4);
  EXPECT_EQ(time.denumerator, 4);
  EXPECT_EQ(time._8th, 24);
  EXPECT_EQ(time._32nd, 8);
  KeySignature key;
  EXPECT_EQ(key.sf + key.mi, 0);
  Tempo tempo;
  EXPECT_EQ(tempo.b1 + tempo.b2 + tempo.b3 + tempo.value, 0u);
}

// tempoToNumber is 60000000 / bpm cut to an integer: 90 gives 666666.67 and 140 gives 428571.43,
// both truncated. Bytes are that number big-endian in four bytes, e.g. 500000 = 0x0007A120.
TEST(ConvertTempo, NumbersAndBytes) {
  struct Case {
    double bpm;
    uint32_t number;
  } cases[] = {{120, 500000}, {60, 1000000}, {90, 666666}, {140, 428571}, {7, 8571428}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpm);
    EXPECT_EQ(ConvertTempo::tempoToNumber(c.bpm), c.number);
  }
  EXPECT_EQ(ConvertTempo::numberToTempo(500000), 120.0);
  EXPECT_DOUBLE_EQ(ConvertTempo::numberToTempo(666666), 90.00009000009);
  EXPECT_EQ(ConvertTempo::tempoToBytes(120), (std::vector<uint8_t>{0x00, 0x07, 0xA1, 0x20}));
  EXPECT_EQ(ConvertTempo::bytesToTempo({0x00, 0x07, 0xA1, 0x20}), 120.0);
  // Only the first four bytes are read, so the fifth is ignored; 0x000F4240 = 1000000 gives 60.
  EXPECT_EQ(ConvertTempo::bytesToTempo({0x00, 0x0F, 0x42, 0x40, 0x99}), 60.0);
  EXPECT_EQ(ConvertTempo::numberToBytes(0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(ConvertTempo::numberToBytes(16777216), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(ConvertTempo::bytesToNumber({1, 0, 0, 0}), 16777216u);
}

// Zero, negative and non-finite tempos give 0 and four zero bytes. A tiny positive tempo whose
// quotient exceeds 32 bits saturates at 0xFFFFFFFF instead of wrapping. Fewer than four bytes read
// as 0, and a zero number maps back to tempo 0 rather than being divided by.
TEST(ConvertTempo, OutOfDomainInputsGiveZeroOrSaturate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {0.0, -0.0, -120.0, nan, inf, -inf}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ConvertTempo::tempoToNumber(bad), 0u);
    EXPECT_EQ(ConvertTempo::tempoToBytes(bad), (std::vector<uint8_t>{0, 0, 0, 0}));
  }
  EXPECT_EQ(ConvertTempo::tempoToNumber(0.001), 0xFFFFFFFFu);
  EXPECT_EQ(ConvertTempo::tempoToNumber(1e-300), 0xFFFFFFFFu);
  EXPECT_EQ(ConvertTempo::bytesToNumber({0x07, 0xA1, 0x20}), 0u);
  EXPECT_EQ(ConvertTempo::bytesToNumber({}), 0u);
  EXPECT_EQ(ConvertTempo::numberToTempo(0), 0.0);
}
