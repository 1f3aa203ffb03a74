/*
 * Checks the status, controller, meta tag, chord and note enumerations: their names, hex strings
 * and fromRaw lookups. Each enumeration has gaps, so fromRaw returns an optional that is empty for
 * unlisted values, and each present case must give back its raw value. Names are looked up on the
 * whole byte, and a value outside the named set gets a fallback name rather than failing.
 */
#include <gtest/gtest.h>

#include "MIDISequences/events/MIDIDefinitions.hpp"

// The channel nibble is not stripped: 0x90 is Note On, but 0x9F and 0x93 are unknown. 0xF4, 0xF5,
// 0xF9 and 0xFD also fall to the unknown name.
TEST(MIDIStatus, NamesAreForWholeBytes) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x80, "Note Off"},
      {0x90, "Note On"},
      {0x9F, "Unknown MIDI Status"},
      {0x93, "Unknown MIDI Status"},
      {0xA0, "Polyphonic Pressure"},
      {0xE0, "Pitch Bend"},
      {0xF0, "System Exclusive"},
      {0xF2, "Song Position Pointer"},
      {0xF4, "Unknown MIDI Status"},
      {0xF5, "Unknown MIDI Status"},
      {0xF7, "End Of System Exclusive"},
      {0xF8, "MIDI Clock"},
      {0xF9, "Unknown MIDI Status"},
      {0xFD, "Unknown MIDI Status"},
      {0xFF, "System Reset"},
      {0x00, "Unknown MIDI Status"},
  };
  for (auto [byte, name] : cases) EXPECT_EQ(MIDIStatus::getName(byte), name) << int(byte);
  EXPECT_EQ(MIDIStatus::getHex(MIDIStatus::SystemReset), "0xFF");
  EXPECT_EQ(MIDIStatus::getHex(MIDIStatus::NoteOff), "0x80");
}

// fromRaw accepts 0x80 to 0xE0 in steps of 16, seven values, and all sixteen bytes from 0xF0 up,
// 23 in total. Each maps back to the byte it came from.
TEST(MIDIStatus, RawValuesRoundTripAndGapsAreAbsent) {
  int cases = 0;
  for (int raw = 0; raw < 256; ++raw) {
    auto status = MIDIStatus::fromRaw(static_cast<uint8_t>(raw));
    bool expected = raw >= 0xF0 || (raw >= 0x80 && raw % 16 == 0);
    ASSERT_EQ(status.has_value(), expected) << raw;
    if (status) {
      ++cases;
      EXPECT_EQ(status->rawValue(), raw);
    }
  }
  EXPECT_EQ(cases, 23);
  // 0xF4 has a case, _0x4F, though getName gives it the unknown name.
  EXPECT_EQ(MIDIStatus::fromRaw(0xF4), MIDIStatus::_0x4F);
  // Cases work in a switch and compare with bytes.
  MIDIStatus status = *MIDIStatus::fromRaw(0x90);
  // The cases are usable as switch labels and compare directly with a converted byte.
  switch (status) {
    case MIDIStatus::NoteOn:
      break;
    default:
      ADD_FAILURE();
  }
  EXPECT_TRUE(status == MIDIStatus::NoteOn);
  EXPECT_EQ(static_cast<uint8_t>(MIDIStatus::PitchBend), 0xE0);
}

// Numbers without a name fall back to "Controller" plus the decimal number, even above 127.
TEST(MIDIControllers, NamesHexAndRawValues) {
  const std::pair<uint8_t, const char*> names[] = {
      {0x00, "Bank Select MSB"},    {0x03, "Controller 3"},        {0x07, "Main Volume"},
      {0x13, "General Purpose 4"},  {0x2A, "Controller 42"},       {0x40, "Hold 1"},
      {0x44, "Legato Footswitch"},  {0x4F, "Sound Controller 10"}, {0x50, "General Purpose 5"},
      {0x5F, "Effect 5 Depth"},     {0x79, "Controller Reset"},    {0x7E, "Mono On/ Poly Off"},
      {0x7F, "Poly On / Mono Off"}, {0xFF, "Controller 255"},
  };
  for (auto [number, name] : names) EXPECT_EQ(MIDIControllers::getName(number), name) << int(number);
  EXPECT_EQ(MIDIControllers::getHex(MIDIControllers::Hold1), "0x40");
  EXPECT_EQ(MIDIControllers::getHex(MIDIControllers::PortamentoTimeMSB), "0x05");

  EXPECT_EQ(MIDIControllers::fromRaw(0x40), MIDIControllers::Hold1);
  EXPECT_EQ(MIDIControllers::fromRaw(0x7F), MIDIControllers::PolyOn);
  // Those fallback numbers have no case, so fromRaw is empty for them; 112 of the 256 bytes have
  // one.
  for (uint8_t gap : {0x2A, 0x39, 0x80, 0xFF})
    EXPECT_FALSE(MIDIControllers::fromRaw(gap).has_value()) << int(gap);
  int cases = 0;
  for (int raw = 0; raw < 256; ++raw) {
    if (auto c = MIDIControllers::fromRaw(static_cast<uint8_t>(raw))) {
      ++cases;
      EXPECT_EQ(c->rawValue(), raw);
    }
  }
  EXPECT_EQ(cases, 112);
}

// 0xFF is META_UNKNOWN itself, while 0x0A and 0xF4 have no case and get the same name.
TEST(METATags, NamesAndRawValues) {
  const std::pair<uint8_t, const char*> names[] = {
      {0x00, "Meta Sequencer Number"}, {0x01, "Meta Text"},    {0x20, "Meta Channel Preix"},
      {0x54, "Meta SMTPE Offset"},     {0x59, "Meta Kex"},     {0xF1, "Meta Extended Note"},
      {0xF3, "Meta AU Preset"},        {0xFF, "Meta Unknown"}, {0x0A, "Meta Unknown"},
      {0xF4, "Meta Unknown"},
  };
  for (auto [number, name] : names) EXPECT_EQ(METATags::getName(number), name) << int(number);
  EXPECT_EQ(METATags::fromRaw(0xF1), METATags::META_EXTENDEDNOTE);
  EXPECT_EQ(METATags::fromRaw(0x01), METATags::META_TEXTf);
  EXPECT_FALSE(METATags::fromRaw(0x0A).has_value());
  // Each present tag other than META_UNKNOWN has a name of its own, and 23 bytes have a case.
  int cases = 0;
  for (int raw = 0; raw < 256; ++raw) {
    if (auto t = METATags::fromRaw(static_cast<uint8_t>(raw))) {
      ++cases;
      EXPECT_EQ(t->rawValue(), raw);
      if (raw != METATags::META_UNKNOWN) {
        EXPECT_NE(METATags::getName(t->rawValue()), "Meta Unknown") << raw;
      }
    }
  }
  EXPECT_EQ(cases, 23);
}

// fromRaw takes a signed value here, so -1 is tested. Chords run 0 to 14, with 14 as
// NUMBEROFCHORDSINKEY, and notes run 0 to 11.
TEST(ChordAndNoteEnumerations, RawValues) {
  EXPECT_EQ(EnumMIDIChords::fromRaw(14), EnumMIDIChords::NUMBEROFCHORDSINKEY);
  EXPECT_EQ(EnumMIDIChords::fromRaw(11), EnumMIDIChords::C_5);
  EXPECT_FALSE(EnumMIDIChords::fromRaw(15).has_value());
  EXPECT_FALSE(EnumMIDIChords::fromRaw(-1).has_value());
  EXPECT_EQ(EnumMIDINotes::fromRaw(11), EnumMIDINotes::B);
  EXPECT_EQ(EnumMIDINotes::fromRaw(1), EnumMIDINotes::C_);
  EXPECT_FALSE(EnumMIDINotes::fromRaw(12).has_value());
  EXPECT_FALSE(EnumMIDINotes::fromRaw(-1).has_value());
}
