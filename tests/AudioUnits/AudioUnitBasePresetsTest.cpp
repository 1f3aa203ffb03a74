/*
 * Tests how the audio unit base sets and reads parameters and saves and loads presets, using a
 * peak limiter created on an engine driven by a manual output driver. Helpers create the limiter
 * with its set-up output silenced and read or write its three parameters as a vector in attack,
 * decay, pre-gain order. Each test captures console output and checks either that nothing was
 * printed or the exact error lines, and checks the parameter values, so a failed load is shown to
 * leave the unit's values as they were.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AudioUnits/AudioUnitBase.hpp"
#include "platform/audio/PeakLimiterUnit.hpp"
#include "platform/audio/PropertyListSerialization.hpp"
#include "platform/core/Files.hpp"
#include "support/TestSupport.hpp"

namespace {

using namespace platform;

// A manual driver means the engine never pulls audio by itself, so these tests only use its
// presence.
std::shared_ptr<AVAudioEngine> manualEngine() { return AVAudioEngine::make(std::make_unique<ManualOutputDriver>()); }

// A created limiter, its set-up lines swallowed.
std::shared_ptr<AudioUnitBase> makeLimiter(const std::shared_ptr<AVAudioEngine>& engine) {
  auto unit = std::make_shared<AudioUnitBase>(engine);
  unit->componentDescription = {kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter, kAudioUnitManufacturer_Apple,
                                0, 0};
  ScopedConsoleSilence silence;
  // Creating the unit builds its parameter tree; before this call parameter access only prints an
  // error.
  unit->create("Limiter");
  return unit;
}

// Reads under silence so the reads add no captured lines when an address is valid or not.
std::vector<float> limiterValues(const AudioUnitBase& unit) {
  ScopedConsoleSilence silence;
  return {unit.getParameter(PeakLimiterUnit::kAttackTime), unit.getParameter(PeakLimiterUnit::kDecayTime),
          unit.getParameter(PeakLimiterUnit::kPreGain)};
}

void setLimiterValues(AudioUnitBase& unit, const std::vector<float>& values) {
  unit.setParameter(PeakLimiterUnit::kAttackTime, values[0]);
  unit.setParameter(PeakLimiterUnit::kDecayTime, values[1]);
  unit.setParameter(PeakLimiterUnit::kPreGain, values[2]);
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) { ASSERT_TRUE(writeFileAtomically(path, bytes)); }

// The expected prefix of each failed-read line, matched with rfind at position 0.
const std::string kEingelesen = "AudioUnitBase::loadFullState(): FEHLER: Die Datei konnte nicht eingelesen werden: ";

TEST(AudioUnitBasePresets, ParametersBeforeCreationAndAtUnknownAddresses) {
  auto engine = manualEngine();
  auto unit = std::make_shared<AudioUnitBase>(engine);
  {
    ScopedConsoleCapture capture;
    unit->setParameter(0, 1.0f);
    // Without a tree the getter answers 0 rather than the value just set.
    EXPECT_EQ(unit->getParameter(0), 0.0f);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "AudioUnitBase::setParameter(): ERROR: The parameter tree is not initialized.",
                                   "AudioUnitBase::getParameter(): ERROR: The parameter tree is not initialized."}));
  }
  unit = makeLimiter(engine);
  ScopedConsoleCapture capture;
  // Address 0 is an ordinary address; a negative one names no parameter and must not wrap.
  unit->setParameter(PeakLimiterUnit::kAttackTime, 0.02f);
  EXPECT_EQ(unit->getParameter(PeakLimiterUnit::kAttackTime), 0.02f);
  // 3 is past the limiter's addresses, and -1 and INT64_MIN are negative; each must print its own
  // pair of error lines with the address written as a signed number.
  for (int64_t address : {int64_t{3}, int64_t{-1}, INT64_MIN}) {
    unit->setParameter(address, 1.0f);
    EXPECT_EQ(unit->getParameter(address), 0.0f);
  }
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "AudioUnitBase::setParameter(): ERROR: The parameter address 3 is not there in Optional(\"Limiter\").",
                "AudioUnitBase::getParameter(): ERROR: The parameter address 3 is not therein Optional(\"Limiter\").",
                "AudioUnitBase::setParameter(): ERROR: The parameter address -1 is not there in Optional(\"Limiter\").",
                "AudioUnitBase::getParameter(): ERROR: The parameter address -1 is not therein Optional(\"Limiter\").",
                "AudioUnitBase::setParameter(): ERROR: The parameter address -9223372036854775808 is not there in "
                "Optional(\"Limiter\").",
                "AudioUnitBase::getParameter(): ERROR: The parameter address -9223372036854775808 is not therein "
                "Optional(\"Limiter\")."}));

  // After destroy the tree is still held; lines name no context any more.
  {
    ScopedConsoleSilence silence;
    // Destroy drops the context but keeps the tree, so later sets still take effect and the error
    // line ends in nil instead of the unit's name.
    unit->destroy();
  }
  capture.clear();
  unit->setParameter(PeakLimiterUnit::kPreGain, 6.0f);
  EXPECT_EQ(unit->getParameter(PeakLimiterUnit::kPreGain), 6.0f);
  unit->setParameter(9, 1.0f);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                 "AudioUnitBase::setParameter(): ERROR: The parameter address 9 is not there in nil."});
}

TEST(AudioUnitBasePresets, SaveAndLoadRestoreTheLimiterParameters) {
  auto engine = manualEngine();
  auto unit = makeLimiter(engine);
  const std::string folder = testsupport::makeTempFolder();
  const Url url = Url::fileURL(folder + "/Limiter preset.aupreset");

  ScopedConsoleCapture capture;
  setLimiterValues(*unit, {0.005f, 0.05f, -12.5f});
  // The reported state is taken before saving, so it can be compared with the file contents
  // further down.
  const auto saved = unit->audioUnit->fullState();
  unit->saveFullState(url);
  // Different values are set before loading, so an equal result proves the load replaced them.
  setLimiterValues(*unit, {0.02f, 0.002f, 30.0f});
  unit->loadFullState(url);
  EXPECT_EQ(limiterValues(*unit), (std::vector<float>{0.005f, 0.05f, -12.5f}));
  EXPECT_TRUE(capture.lines().empty());

  // The file is an XML list of exactly the state the unit reported, and no temporary is left.
  const auto bytes = readFile(url.path());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 5), "<?xml");
  // The parsed file must equal the reported state exactly, not just carry the three parameters.
  EXPECT_EQ(PropertyListSerialization::propertyListWithData(*bytes), PropertyListValue(saved));
  // A single entry shows that no temporary file is left beside the preset after the atomic write.
  EXPECT_EQ(listDirectory(folder), std::vector<std::string>{"Limiter preset.aupreset"});
}

TEST(AudioUnitBasePresets, BinaryPresetLoads) {
  auto engine = manualEngine();
  auto unit = makeLimiter(engine);
  // Made with libplist directly: the attack and pre-gain values only.
  plist_t parameters = plist_new_dict();
  plist_dict_set_item(parameters, "0", plist_new_real(0.025));
  // The pre-gain is stored as an unsigned integer holding the bit pattern of -7; the expected -7.0
  // requires the loader to read it back as signed.
  plist_dict_set_item(parameters, "2", plist_new_uint(static_cast<uint64_t>(int64_t{-7})));
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "name", plist_new_string("AUPeakLimiter"));
  plist_dict_set_item(root, "parameters", parameters);
  char* raw = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &raw, &length);
  ASSERT_NE(raw, nullptr);
  std::vector<uint8_t> bytes(raw, raw + length);
  plist_to_bin_free(raw);
  plist_free(root);
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "bplist");

  const std::string path = testsupport::makeTempFolder() + "/binary.aupreset";
  writeBytes(path, bytes);
  ScopedConsoleCapture capture;
  unit->loadFullState(Url::fileURL(path));
  EXPECT_TRUE(capture.lines().empty());
  // The decay key is absent, so 0.024 is the value the freshly created limiter already held and
  // kept.
  EXPECT_EQ(limiterValues(*unit), (std::vector<float>{0.025f, 0.024f, -7.0f}));
}

TEST(AudioUnitBasePresets, OpenStepPresetLoadsLikeItsXmlOriginal) {
  auto engine = manualEngine();
  auto unit = makeLimiter(engine);
  const std::string folder = testsupport::makeTempFolder();
  // Values whose decimal texts are exact, so the hand-written list below says the same.
  const std::vector<float> values = {0.0078125f, 0.03125f, -12.5f};
  setLimiterValues(*unit, values);
  const auto saved = unit->audioUnit->fullState();
  ScopedConsoleCapture capture;
  unit->saveFullState(Url::fileURL(folder + "/xml.aupreset"));

  // That XML file, rewritten by hand in the OpenStep form (which writes numbers as texts).
  const std::string openStep = R"(// AUPeakLimiter preset
{
    manufacturer = 1634758764;
    name = "AUPeakLimiter";
    parameters = {
        0 = 0.0078125;   /* attack */
        1 = "0.03125";
        2 = -12.5;
    };
    subtype = 1819112562;
    type = 1635083896;
    version = 65536;
}
)";
  writeBytes(folder + "/openstep.aupreset", std::vector<uint8_t>(openStep.begin(), openStep.end()));
  for (const char* name : {"/xml.aupreset", "/openstep.aupreset"}) {
    setLimiterValues(*unit, {0.02f, 0.002f, 30.0f});
    unit->loadFullState(Url::fileURL(folder + name));
    EXPECT_EQ(limiterValues(*unit), values) << name;
    // After either file the whole reported state must equal the saved one, so the OpenStep text
    // must parse to the same types as the XML file, including the quoted decay number.
    EXPECT_EQ(unit->audioUnit->fullState(), saved) << name;
  }
  EXPECT_TRUE(capture.lines().empty());
}

TEST(AudioUnitBasePresets, CorruptPresetLeavesTheUnitUnchanged) {
  auto engine = manualEngine();
  auto unit = makeLimiter(engine);
  setLimiterValues(*unit, {0.005f, 0.05f, -12.5f});
  const std::string folder = testsupport::makeTempFolder();

  // A valid list whose root is an array holding the very parameters: still refused.
  auto arrayRoot = PropertyListSerialization::dataWithPropertyList(
      PropertyListArray{PropertyListDictionary{{"parameters", PropertyListDictionary{{"2", 1.0}}}}},
      PropertyListFormat::xml);
  // A date value cannot be taken into the unit's state, so the whole file is refused even though
  // its parameters are valid.
  auto stateWithDate = std::string(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>parameters</key><dict>"
      "<key>2</key><real>1.0</real></dict><key>when</key><date>2020-01-01T00:00:00Z</date></dict></plist>");
  std::vector<uint8_t> binaryJunk = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* format;
  };
  // Each case must print exactly one line that starts with the read-failure prefix and ends with
  // the format code given here.
  const Case cases[] = {
      {"empty", {}, "100"},
      {"text", {'n', 'o', ' ', 'l', 'i', 's', 't'}, "100"},
      {"array root", *arrayRoot, "100"},
      {"date inside", std::vector<uint8_t>(stateWithDate.begin(), stateWithDate.end()), "100"},
      {"broken binary", binaryJunk, "200"},
      {"broken OpenStep", {'{', 'p', '=', '{', '2', '=', '1', ';', '}'}, "100"},
      {"OpenStep array root", {'(', 'p', ')'}, "1"},
  };
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.name + ".aupreset";
    writeBytes(path, c.bytes);
    ScopedConsoleCapture capture;
    unit->loadFullState(Url::fileURL(path));
    ASSERT_EQ(capture.lines().size(), 1u) << c.name;
    const std::string line = capture.lines()[0];
    EXPECT_EQ(line.rfind(kEingelesen, 0), 0u) << line;
    EXPECT_TRUE(line.ends_with(std::string(", Format: ") + c.format)) << line;
    // Every refused file leaves all three values as they were set before the loop.
    EXPECT_EQ(limiterValues(*unit), (std::vector<float>{0.005f, 0.05f, -12.5f})) << c.name;
  }
}

TEST(AudioUnitBasePresets, FileFailuresPrintTheirLines) {
  auto engine = manualEngine();
  // The unit is never created, so its audio unit is absent and both save and load stop with the
  // nil line.
  auto unit = std::make_shared<AudioUnitBase>(engine);
  const std::string folder = testsupport::makeTempFolder();
  {
    ScopedConsoleCapture capture;
    unit->saveFullState(Url::fileURL(folder + "/a.aupreset"));
    unit->loadFullState(Url::fileURL(folder + "/a.aupreset"));
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0], "AudioUnitBase::saveFullState(): ERROR: The audio unit (" + unit->description() +
                                      ") is nil.");
    EXPECT_EQ(capture.lines()[1], "AudioUnitBase::loadFullState(): ERROR: The audio unit (" + unit->description() +
                                      ") is nil.");
  }
  unit = makeLimiter(engine);
  ScopedConsoleCapture capture;
  // Saving into a folder that does not exist fails with one line, and the check below shows the
  // folder is not created.
  unit->saveFullState(Url::fileURL(folder + "/missing/a.aupreset"));
  unit->loadFullState(Url::fileURL(folder + "/missing.aupreset"));
  // A web address is checked by its path, which names no local file, so the line shows only the
  // path.
  unit->loadFullState(Url::fromString("https://example.org" + folder).value());
  // A folder exists but is not a file, which yields the not-readable line instead of the
  // missing-path one.
  unit->loadFullState(Url::fileURL(folder));
  ASSERT_EQ(capture.lines().size(), 4u);
  EXPECT_EQ(capture.lines()[0].rfind(
                "AudioUnitBase::saveFullState(): FEHLER: Die Daten konnten nicht gespeichert werden. (", 0),
            0u);
  EXPECT_TRUE(capture.lines()[0].ends_with(")"));
  EXPECT_EQ(capture.lines()[1], "AudioUnitBase::loadFullState(): ERROR: The path " + folder +
                                    "/missing.aupreset for loading presets does not exist.");
  EXPECT_EQ(capture.lines()[2], "AudioUnitBase::loadFullState(): ERROR: The path " + folder +
                                    " for loading presets does not exist.");
  EXPECT_EQ(capture.lines()[3], "AudioUnitBase::loadFullState(): ERROR: The file is not readable.");
  EXPECT_FALSE(directoryExists(folder + "/missing"));
  // Neither the nil unit nor the failed save left any file in the folder.
  EXPECT_TRUE(listDirectory(folder).empty());
}

}  // namespace
