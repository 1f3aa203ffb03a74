/*
 * Exercises AudioUnitMIDISynth: the bank-number table, create with and without an engine,
 * SoundFont loading from a folder picked by environment variable, and patch preloading.
 * SoundFontFolder points that variable at a fresh folder for one test. RecordingSynth swaps the
 * registry's synth factory for RecordingInstrument, which logs the preload property and each MIDI
 * event as text, and puts the FluidSynthUnit factory back when it goes. The synth object logs
 * through the main queue, so drainedLines drains it before reading the capture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "AudioUnits/BuiltinUnits/AudioUnitMIDISynth.hpp"
#include "platform/audio/AudioComponentRegistry.hpp"
#include "platform/audio/FluidSynthUnit.hpp"
#include "support/TestSupport.hpp"

namespace {

using namespace platform;

// Both the real synthesizer and the recorder are registered under this one description, so the
// synth object gets whichever factory is current.
const AudioComponentDescription kSynth{kAudioUnitType_MusicDevice, kAudioUnitSubType_MIDISynth,
                                       kAudioUnitManufacturer_Apple, 0, 0};

std::shared_ptr<AVAudioEngine> manualEngine() { return AVAudioEngine::make(std::make_unique<ManualOutputDriver>()); }

// Points the system SoundFont folder at a private folder for one test: with `withBank` it holds
// a default bank (a link to the small system bank), otherwise nothing.
struct SoundFontFolder {
  // The candidate banks are tried in order and the first that exists is linked as default-GM.sf2.
  // If neither exists, the folder stays empty even with `withBank`.
  explicit SoundFontFolder(bool withBank) {
    folder = testsupport::makeTempFolder("sf2");
    if (withBank) {
      for (const char* candidate : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2"}) {
        if (std::filesystem::exists(candidate)) {
          std::filesystem::create_symlink(candidate, folder + "/default-GM.sf2");
          break;
        }
      }
    }
    // The 1 overwrites any value already set; the destructor unsets the variable rather than
    // restoring an earlier one.
    setenv("MIDI_IDEAS_SOUNDFONT_DIR", folder.c_str(), 1);
  }
  ~SoundFontFolder() { unsetenv("MIDI_IDEAS_SOUNDFONT_DIR"); }
  std::string folder;
};

// Stands in for the synthesizer and records what the synth object sends it.
class RecordingInstrument final : public AUAudioUnit {
 public:
  RecordingInstrument() : AUAudioUnit(kSynth, "Recorder", "Test", 0, 1) {}
  std::vector<std::string> log;
  // Only the preload property is logged: non-zero reads as "on", zero as "off". The value is read
  // as a uint32_t, so callers must pass four bytes.
  OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement, const void* data, uint32_t) override {
    if (id == kAUMIDISynthProperty_EnablePreload) log.push_back(*static_cast<const uint32_t*>(data) ? "on" : "off");
    return noErr;
  }
  // Status is printed as two hex digits, the data bytes and offset in decimal, for example "B0 32
  // 0 @0" for status 0xB0, data 32 and 0, offset 0.
  OSStatus handleMIDIEvent(uint8_t status, uint8_t d1, uint8_t d2, uint32_t offset) override {
    char text[32];
    std::snprintf(text, sizeof text, "%02X %u %u @%u", status, d1, d2, offset);
    log.push_back(text);
    return noErr;
  }
  void render(AUEventSampleTime, uint32_t, const AudioBufferPair*, AudioBufferPair) override {}

 protected:
  // Makes the synth object treat the recorder as a MIDI receiver.
  bool acceptsMIDI() const override { return true; }
};

struct RecordingSynth {
  RecordingSynth() {
    // The factory captures `this` and stores a raw pointer to the newest instance. `recorder` is
    // valid only while the synth object holds that unit, and the RecordingSynth must outlive every
    // use of the factory.
    AudioComponentRegistry::registerComponent(kSynth, [this] {
      auto unit = std::make_shared<RecordingInstrument>();
      recorder = unit.get();
      return unit;
    });
  }
  ~RecordingSynth() {
    // Registers the real factory again rather than unregistering, so later tests still find a
    // synthesizer under kSynth.
    AudioComponentRegistry::registerComponent(kSynth, [] { return std::shared_ptr<AUAudioUnit>(FluidSynthUnit::make()); });
  }
  RecordingInstrument* recorder = nullptr;
};

std::vector<std::string> drainedLines(ScopedConsoleCapture& capture) {
  testsupport::drainMainQueue();
  return capture.lines();
}

// Numbers 1 and 2 swap names; 0, 3, 8, 10 and −1 give gs_instruments.dls; 6, 7 and 9 map to
// soundfont<n>.sf2.
TEST(AudioUnitMIDISynth, SoundBankTableSwapsOneAndTwo) {
  struct Case {
    int number;
    const char* name;
    const char* extension;
  };
  const Case cases[] = {{0, "gs_instruments", "dls"}, {1, "soundfont2", "sf2"},     {2, "soundfont1", "sf2"},
                        {3, "gs_instruments", "dls"}, {6, "soundfont6", "sf2"},     {7, "soundfont7", "sf2"},
                        {8, "gs_instruments", "dls"}, {9, "soundfont9", "sf2"},     {10, "gs_instruments", "dls"},
                        {-1, "gs_instruments", "dls"}};
  for (const Case& c : cases) {
    EXPECT_EQ(AudioUnitMIDISynth::soundBankResource(c.number), std::make_pair(std::string(c.name), std::string(c.extension)))
        << c.number;
  }
}

// Without an engine, create logs one error and leaves both the node and the description at their
// defaults.
TEST(AudioUnitMIDISynth, CreateWithoutEngineLogsAndMakesNothing) {
  auto synth = std::make_shared<AudioUnitMIDISynth>(nullptr);
  ScopedConsoleCapture capture;
  synth->create("Internal MIDI Synth (MT)");
  EXPECT_EQ(drainedLines(capture), std::vector<std::string>{"AudioUnitMIDISynth::create() : ERROR: Engine is nil."});
  EXPECT_EQ(synth->midiSynth, nullptr);
  EXPECT_EQ(synth->componentDescription, AudioComponentDescription{});
}

// create attaches an unwrapped synth node under the real factory; initialize then loads the bank
// from the redirected folder.
TEST(AudioUnitMIDISynth, CreateAndInitializeLoadsBankZero) {
  SoundFontFolder banks(true);
  auto engine = manualEngine();
  auto synth = std::make_shared<AudioUnitMIDISynth>(engine);
  ScopedConsoleCapture capture;
  synth->create("Internal MIDI Synth (MT)");
  ASSERT_NE(synth->midiSynth, nullptr);
  EXPECT_TRUE(engine->isAttached(synth->midiSynth));
  EXPECT_EQ(synth->getAVAudioUnit(), synth->midiSynth);
  EXPECT_EQ(synth->getOutputNode(), synth->midiSynth);
  EXPECT_FALSE(synth->isWrapped());
  EXPECT_EQ(synth->componentDescription, kSynth);
  EXPECT_EQ(synth->audioUnit->contextName(), std::optional<std::string>("Internal MIDI Synth (MT)"));
  EXPECT_TRUE(synth->isMIDIReceiver());

  capture.clear();
  // initialize with no arguments loads bank 0, found as default-GM.sf2, and logs its file URL
  // once.
  synth->initialize();
  EXPECT_EQ(drainedLines(capture),
            std::vector<std::string>{"AudioUnitMIDISynth::loadSoundFont() : The soundfont at 'file://" + banks.folder +
                                     "/default-GM.sf2' was successfully loaded."});
  auto* unit = dynamic_cast<FluidSynthUnit*>(synth->audioUnit.get());
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->soundBankPath(), banks.folder + "/default-GM.sf2");

  // setVolume is forwarded to the node's volume.
  synth->setVolume(0.5f);
  EXPECT_FLOAT_EQ(synth->midiSynth->volume(), 0.5f);
  synth->destroy();
  EXPECT_EQ(synth->midiSynth, nullptr);
  EXPECT_EQ(synth->getAVAudioUnit(), nullptr);
}

// With an empty folder, bank 0 is reported missing. A file that exists but is not a valid bank
// makes loadSoundFont return false and log "error " followed by the status code.
TEST(AudioUnitMIDISynth, MissingAndRejectedBanksAreReported) {
  SoundFontFolder banks(false);
  auto synth = std::make_shared<AudioUnitMIDISynth>(manualEngine());
  synth->create("Synth");
  ScopedConsoleCapture capture;
  synth->loadSoundFont(0);
  EXPECT_EQ(drainedLines(capture),
            std::vector<std::string>{"AudioUnitMIDISynth::loadSoundFont() : ERROR: The soundfont could not be found."});

  capture.clear();
  const std::string broken = banks.folder + "/broken.sf2";
  std::ofstream(broken) << "RIFF but not really";
  EXPECT_FALSE(synth->loadSoundFont(Url::fileURL(broken)));
  EXPECT_EQ(drainedLines(capture), std::vector<std::string>{"error " + std::to_string(kAudioUnitErr_InvalidFile)});
}

TEST(AudioUnitMIDISynth, PreloadSendsBankSelectsAndProgramsInsideOnOffBrackets) {
  RecordingSynth recording;
  auto synth = std::make_shared<AudioUnitMIDISynth>(manualEngine());
  synth->create("Synth");
  ASSERT_NE(recording.recorder, nullptr);
  auto& log = recording.recorder->log;

  ScopedConsoleCapture capture;
  // Melodic preload: 128 programs, each as bank-select MSB, LSB and program change on channel 0,
  // bracketed by on/off, giving 2 + 384 lines. Rhythmic preload: 128 program changes on channel 9,
  // again bracketed. Index check: the last melodic program sits at 1 + 3·128 − 1 = 384, and the
  // rhythmic ones run from 387 to 514.
  synth->initialize(5, true);
  ASSERT_EQ(log.size(), 2u + 128u * 3u + 2u + 128u);
  EXPECT_EQ(log[0], "on");
  EXPECT_EQ(log[1], "B0 0 0 @0");
  EXPECT_EQ(log[2], "B0 32 0 @0");
  EXPECT_EQ(log[3], "C0 0 0 @0");
  EXPECT_EQ(log[384], "C0 127 0 @0");
  EXPECT_EQ(log[385], "off");
  EXPECT_EQ(log[386], "on");
  EXPECT_EQ(log[387], "C9 0 0 @0");
  EXPECT_EQ(log[514], "C9 127 0 @0");
  EXPECT_EQ(log[515], "off");
  auto lines = drainedLines(capture);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "AudioUnitMIDISynth::preloadPatches() : Sound patch(es) (melodic) was/where preloaded.");
  EXPECT_EQ(lines.back(), "AudioUnitMIDISynth::Sound patch(es) (rhythmic) was/where preloaded.");

  log.clear();
  capture.clear();
  // Reading the log: bank MSB 0, LSB 0 and program 10, sent on channel 5 (status 0xB5 and 0xC5),
  // all inside one on/off pair.
  synth->preloadPatch(0, 0, 10, 5);
  EXPECT_EQ(log, (std::vector<std::string>{"on", "B5 0 0 @0", "B5 32 0 @0", "C5 10 0 @0", "off"}));
  EXPECT_EQ(drainedLines(capture),
            std::vector<std::string>{"AudioUnitMIDISynth::preloadPatch() : Sound patch 0, 0, 10 was preloaded."});

  log.clear();
  capture.clear();
  // An empty patch list still sends the on/off pair and logs one line.
  synth->preloadPatches(3, {});
  EXPECT_EQ(log, (std::vector<std::string>{"on", "off"}));
  EXPECT_EQ(drainedLines(capture).size(), 1u);
}

// A failed preload logs the status and switches the preload property back off.
TEST(AudioUnitMIDISynth, FailedPreloadPatchSwitchesPreloadModeOff) {
  // No bank is loaded, so the synthesizer has no instrument to preload.
  auto synth = std::make_shared<AudioUnitMIDISynth>(manualEngine());
  synth->create("Synth");
  ScopedConsoleCapture capture;
  synth->preloadPatch(0, 0, 10, 0);
  EXPECT_EQ(drainedLines(capture),
            std::vector<std::string>{"AudioUnitMIDISynth::preloadPatch() : ERROR: A patch could not be preloaded. " +
                                     std::to_string(kAudioUnitErr_InvalidPropertyValue)});
  // The value starts at 7, so reading back 0 shows the property was written off.
  uint32_t preload = 7, size = 4;
  ASSERT_EQ(AudioUnitGetProperty(synth->midiSynth->audioUnit(), kAUMIDISynthProperty_EnablePreload, 0, 0, &preload, &size),
            noErr);
  EXPECT_EQ(preload, 0u);
}

// Before create, each call only logs one line; loadSoundFont also returns false.
TEST(AudioUnitMIDISynth, OperationsBeforeCreateOnlyLog) {
  auto synth = std::make_shared<AudioUnitMIDISynth>(manualEngine());
  ScopedConsoleCapture capture;
  EXPECT_FALSE(synth->loadSoundFont(Url::fileURL("/nowhere.sf2")));
  synth->preloadPatch(0, 0, 1);
  synth->setRate(2.0f);
  EXPECT_EQ(drainedLines(capture).size(), 3u);
}

}  // namespace
