/*
 * Tests the diagnostic dump of an audio unit by capturing every console line it prints and
 * checking exact texts, prefixes and positions. The first test counts all lines of a unit with two
 * output busses and no inputs, the second checks one bus block alone, and the third checks the
 * short component summary built from a component description.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioUnits/AudioUnitBase.hpp"
#include "support/TestSupport.hpp"

namespace {

using namespace platform;

// A generator with no inputs and two outputs (the second one named), without parameters.
class TwoOutputUnit final : public AUAudioUnit {
 public:
  // Five constructor arguments after the description; the test below expects no input busses and
  // two output busses, so the last two set those counts.
  TwoOutputUnit()
      : AUAudioUnit({kAudioUnitType_Effect, fourCharCode("two2"), fourCharCode("test"), 0, 0}, "Two", "Tester", 0, 2) {
    // Bus 1 gets a name and one channel so its block differs from bus 0 in lines the test can
    // check.
    outputBusses()[1].name = "Side";
    outputBusses()[1].format.channelCount = 1;
  }
  // Rendering does nothing; only the unit's described state is dumped.
  void render(AUEventSampleTime, uint32_t, const AudioBufferPair*, AudioBufferPair) override {}
};

TEST(AudioUnitBaseDiagnostics, UnitWithoutInputsAndTwoOutputs) {
  TwoOutputUnit unit;
  ScopedConsoleCapture capture;
  AudioUnitBase::unitDiagnostics(unit);
  const auto& lines = capture.lines();
  // The count fixes the layout: unit lines, then two 15-line bus blocks starting at 31 and 46 (31
  // + 15 = 46, 46 + 15 = 61), then the unit lines from 61 to 73.
  ASSERT_EQ(lines.size(), 74u);

  // Unit lines keep their order around the bus blocks.
  EXPECT_EQ(lines[0], "\t\tunit all parameter values: false");
  EXPECT_EQ(lines[1], "\t\tunit name: Two");
  EXPECT_EQ(lines[8], "\t\tverbose: Manufacturer: test, Type: aufx, Subtype: two2");
  EXPECT_EQ(lines[11], "\t\tunit context name: nil");
  EXPECT_EQ(lines[13], "\t\tunit .factory presets: nil");
  EXPECT_EQ(lines[17], "\t\tunit input bus count: 0");
  // Only the prefix is checked, since the type text after it is not fixed here.
  EXPECT_EQ(lines[18].rfind("\t\tunit input bus type: ", 0), 0u);
  EXPECT_EQ(lines[19].rfind("\t\tunit music device: ", 0), 0u);
  EXPECT_EQ(lines[25], "\t\tunit midi output event block: nil");
  EXPECT_EQ(lines[26], "\t\tunit midi output names:[]");
  EXPECT_EQ(lines[29], "\t\tunit output bus count: 2");
  // Each bus block opens with its type line, which is where the second block at 46 is told apart
  // from the first.
  EXPECT_EQ(lines[31].rfind("\t\t\tbus 0 type: ", 0), 0u);
  EXPECT_EQ(lines[45], "\t\t\tbus 0 should allocate buffer: true");
  EXPECT_EQ(lines[46].rfind("\t\t\tbus 1 type: ", 0), 0u);
  EXPECT_EQ(lines[49], "\t\t\tbus 1 format channel count: 1");
  EXPECT_EQ(lines[59], "\t\t\tbus 1 name: Side");
  EXPECT_EQ(lines[61], "\t\tunit parameters for overview: []");
  EXPECT_EQ(lines[62], "\t\tunit parameter tree: nil");
  EXPECT_EQ(lines[72], "\t\tunit user presets: []");
  EXPECT_EQ(lines[73].rfind("\t\tunit midi cable count: ", 0), 0u);
  // The full state is written whole on its line.
  EXPECT_EQ(lines[14].rfind("\t\tunit fullstate: Optional([", 0), 0u);
  // The name and an empty parameter map must appear inside the single fullstate line rather than
  // on lines of their own.
  EXPECT_NE(lines[14].find("\"name\": \"Two\""), std::string::npos);
  EXPECT_NE(lines[14].find("\"parameters\": [:]"), std::string::npos);
}

TEST(AudioUnitBaseDiagnostics, BusLinesCarryTheCallersPositionAndTheBusIndex) {
  AUAudioUnitBus bus;
  bus.index = 1;
  bus.format = {44100.0, 2};
  ScopedConsoleCapture capture;
  AudioUnitBase::busDiagnostics(bus, 5);
  const auto& lines = capture.lines();
  ASSERT_EQ(lines.size(), 15u);
  // Every line is prefixed with the position the caller passed (5), not the bus's own index (1),
  // which appears only on its index line.
  for (const auto& line : lines) EXPECT_EQ(line.rfind("\t\t\tbus 5 ", 0), 0u) << line;
  EXPECT_EQ(lines[3], "\t\t\tbus 5 format channel count: 2");
  EXPECT_EQ(lines[8], "\t\t\tbus 5 format samplerate: 44100.0");
  EXPECT_EQ(lines[10], "\t\t\tbus 5 index: 1");
  EXPECT_EQ(lines[11], "\t\t\tbus 5 enabled: true");
  EXPECT_EQ(lines[12], "\t\t\tbus 5 max. channel count: 2");
  EXPECT_EQ(lines[13], "\t\t\tbus 5 name: nil");
}

TEST(AudioUnitBaseDiagnostics, ComponentSummaryUsesTheThreeCodesOnly) {
  const AudioComponentDescription synth{kAudioUnitType_MusicDevice, kAudioUnitSubType_MIDISynth,
                                        kAudioUnitManufacturer_Apple, 0, 0};
  const AudioComponentDescription flagged{kAudioUnitType_MusicDevice, kAudioUnitSubType_MIDISynth,
                                          kAudioUnitManufacturer_Apple, 7, 0xFFFF};
  EXPECT_EQ(AudioUnitBase::formatComponentInfo(synth), "Manufacturer: appl, Type: aumu, Subtype: msyn");
  // Flags and mask differ between the two descriptions, yet the summaries match because only type,
  // subtype and manufacturer are formatted.
  EXPECT_EQ(AudioUnitBase::formatComponentInfo(flagged), AudioUnitBase::formatComponentInfo(synth));
  // Codes outside ASCII read as Mac OS Roman (0xA5 is a bullet).
  const AudioComponentDescription odd{0xA5657374u, fourCharCode("x y "), 0, 0, 0};
  EXPECT_EQ(AudioUnitBase::formatComponentInfo(odd),
            std::string("Manufacturer: ") + std::string(4, '\0') + ", Type: \u2022est, Subtype: x y ");
}

}  // namespace
