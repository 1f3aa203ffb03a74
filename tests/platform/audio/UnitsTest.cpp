/*
 * Tests the audio units and their services. Limiter tests render a sine and check the output level
 * and the look-ahead delay. Parameter tests cover clamping, observers and full-state round trips.
 * The component registry, the argument checks on the FluidSynth unit's properties, its reports of
 * dropped messages, sound bank lookup by resource name and the audio session are also covered.
 * Timer and console work is routed through scoped services, so the test controls when the periodic
 * report fires and when queued lines reach the console.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/AUParameterTree.hpp"
#include "platform/audio/AVAudioSession.hpp"
#include "platform/audio/AudioComponentRegistry.hpp"
#include "platform/audio/FluidSynthUnit.hpp"
#include "platform/audio/PeakLimiterUnit.hpp"
#include "platform/audio/SoundBanks.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/Timer.hpp"
#include "support/TestSupport.hpp"

namespace {

using namespace platform;

// Stereo output of one limiter run, one vector per channel.
struct LimiterRun {
  std::vector<float> left, right;
};

// Feeds a 1 kHz sine of `amplitude` through a fresh limiter in 512-frame slices.
LimiterRun runLimiter(float amplitude, float preGainDb, uint32_t frames) {
  auto limiter = PeakLimiterUnit::make();
  // Render resources are set up before the first render call; the 512-frame slices stay within the
  // 1024 given here.
  limiter->allocateRenderResources(48000, 1024);
  // Pre-gain is set through the parameter tree, the same path a host would use.
  limiter->parameterTree()->parameterWithAddress(PeakLimiterUnit::kPreGain)->setValue(preGainDb);
  LimiterRun run;
  run.left.resize(frames);
  run.right.resize(frames);
  std::vector<float> inL(frames), inR(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    inL[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / 48000.0));
    // The right channel is the inverted left, so both channels have the same peak.
    inR[i] = -inL[i];
  }
  for (uint32_t at = 0; at < frames; at += 512) {
    // The last slice takes the remainder: 4800 frames give nine full slices up to 4608 and a last
    // one of 192.
    const uint32_t n = std::min<uint32_t>(512, frames - at);
    AudioBufferPair in{inL.data() + at, inR.data() + at};
    // The slice's start sample is passed along, so the unit sees one continuous timeline across
    // slices.
    limiter->render(at, n, &in, {run.left.data() + at, run.right.data() + at});
  }
  return run;
}

// Largest absolute value from index `from` to the end; 0 for an empty range. A later start skips
// the limiter's settling at the beginning.
float peak(const std::vector<float>& v, std::size_t from = 0) {
  float p = 0;
  for (std::size_t i = from; i < v.size(); ++i) p = std::max(p, std::fabs(v[i]));
  return p;
}

TEST(PeakLimiter, HoldsLoudInputUnderTheCeiling) {
  struct Case {
    float amplitude;
    float preGainDb;
  };
  // +6 dB over full scale, as a signal and as pre-gain, and a +20 dB overload.
  for (const Case c : {Case{2.0f, 0.0f}, Case{1.0f, 6.0f}, Case{10.0f, 0.0f}}) {
    // One second of audio at 48 kHz.
    auto run = runLimiter(c.amplitude, c.preGainDb, 48000);
    EXPECT_LE(peak(run.left), PeakLimiterUnit::kCeiling) << c.amplitude;
    EXPECT_LE(peak(run.right), PeakLimiterUnit::kCeiling) << c.amplitude;
    // Limited, not silenced: the settled output stays close to the ceiling.
    EXPECT_GT(peak(run.left, 24000), 0.8f * PeakLimiterUnit::kCeiling) << c.amplitude;
  }
}

TEST(PeakLimiter, QuietSignalPassesUnchangedAfterTheLookAhead) {
  auto run = runLimiter(0.5f, 0.0f, 4800);
  // 0.012 s times 48000 Hz gives 576 frames, so output frame i should equal input frame i - 576.
  const std::size_t delay = 576;  // default attack 12 ms at 48 kHz
  // Every 37th frame is checked, which lands on many different phases of the sine.
  for (std::size_t i = delay; i < 4800; i += 37) {
    const float expected = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * (i - delay) / 48000.0));
    EXPECT_NEAR(run.left[i], expected, 1e-5f) << i;
  }
}

TEST(Parameters, SetGetClampAndObserverTokens) {
  auto limiter = PeakLimiterUnit::make();
  auto tree = limiter->parameterTree();
  ASSERT_EQ(tree->allParameters().size(), 3u);
  auto attack = tree->parameterWithAddress(PeakLimiterUnit::kAttackTime);
  ASSERT_NE(attack, nullptr);
  // An unknown address gives null rather than failing.
  EXPECT_EQ(tree->parameterWithAddress(99), nullptr);

  std::vector<std::pair<AUParameterAddress, AUValue>> seen;
  const auto token = tree->tokenByAddingParameterObserver([&](AUParameterAddress a, AUValue v) { seen.emplace_back(a, v); });
  EXPECT_NE(token, 0u);
  attack->setValue(0.02f);
  attack->setValue(5.0f);  // clamped to the maximum
  attack->setValue(std::nanf(""));  // ignored
  // 5.0 is clamped to 0.03 and NaN is dropped without notifying, so the observer saw only (attack,
  // 0.02) and (attack, 0.03).
  EXPECT_FLOAT_EQ(attack->value(), 0.03f);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, PeakLimiterUnit::kAttackTime);
  EXPECT_FLOAT_EQ(seen[1].second, 0.03f);

  tree->removeParameterObserver(token);
  attack->setValue(0.01f);
  // With the observer removed, the set to 0.01 notifies nobody but still changes the value, and
  // the full state taken next records 0.01.
  EXPECT_EQ(seen.size(), 2u);

  // The full state carries the values and puts them back.
  auto state = limiter->fullState();
  attack->setValue(0.005f);
  limiter->setFullState(state);
  EXPECT_FLOAT_EQ(attack->value(), 0.01f);
  // Besides the parameters, the state records the component subtype as a 64-bit integer.
  EXPECT_EQ(*state["subtype"].get<int64_t>(), static_cast<int64_t>(kAudioUnitSubType_PeakLimiter));
  // A text counts when it is a decimal number as a whole (OpenStep lists hold numbers as texts).
  for (const char* text : {"0.02", "0.03x", "fast", "inf", ""}) {
    // Only "0.02" is accepted; the others are a partial number, a word, infinity and an empty
    // text, and each leaves the value at 0.02 from the first pass.
    limiter->setFullState({{"parameters", PropertyListDictionary{{std::to_string(PeakLimiterUnit::kAttackTime), text}}}});
    EXPECT_FLOAT_EQ(attack->value(), 0.02f) << text;
  }

  // Observers go with the unit, even when someone keeps the tree.
  tree->tokenByAddingParameterObserver([&](AUParameterAddress a, AUValue v) { seen.emplace_back(a, v); });
  // Dropping the unit removes its observers from the tree it shared, so the set below notifies
  // nobody even though the tree and the parameter are still held.
  limiter.reset();
  EXPECT_EQ(tree->observerCount(), 0u);
  attack->setValue(0.02f);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(Registry, MakesTheTwoBuiltInComponentsOnly) {
  // Components are made from a full description whose type, subtype and manufacturer match a
  // built-in entry.
  auto synth = AudioComponentRegistry::instantiate(
      {kAudioUnitType_MusicDevice, kAudioUnitSubType_MIDISynth, kAudioUnitManufacturer_Apple, 0, 0});
  auto limiter = AudioComponentRegistry::instantiate(
      {kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter, kAudioUnitManufacturer_Apple, 0, 0});
  ASSERT_NE(synth, nullptr);
  ASSERT_NE(limiter, nullptr);
  // The synth takes no audio input and accepts scheduled MIDI; the limiter has one input bus and
  // no MIDI block.
  EXPECT_TRUE(synth->inputBusses().empty());
  EXPECT_TRUE(static_cast<bool>(synth->scheduleMIDIEventBlock()));
  EXPECT_EQ(limiter->inputBusses().size(), 1u);
  EXPECT_FALSE(static_cast<bool>(limiter->scheduleMIDIEventBlock()));
  // An empty description matches nothing.
  EXPECT_EQ(AudioComponentRegistry::instantiate({}), nullptr);
  EXPECT_EQ(fourCharCodeText(synth->componentDescription().componentType), "aumu");
}

TEST(FluidSynthUnit, PropertiesCheckTheirArguments) {
  auto synth = FluidSynthUnit::make();
  // The raw handle is kept so that it outlives the owning pointer, which the stale-handle check at
  // the end relies on.
  AudioUnit handle = synth.get();
  const uint32_t on = 1;
  // Property values go in by pointer plus byte size; the preload flag takes exactly 4 bytes.
  EXPECT_EQ(AudioUnitSetProperty(handle, kAUMIDISynthProperty_EnablePreload, 0, 0, &on, 4), noErr);
  uint32_t read = 0, size = 4;
  EXPECT_EQ(AudioUnitGetProperty(handle, kAUMIDISynthProperty_EnablePreload, 0, 0, &read, &size), noErr);
  EXPECT_EQ(read, 1u);
  // A 2-byte value is an invalid value, scope 1 an invalid scope and id 1234 an invalid property;
  // each check gives its own status.
  EXPECT_EQ(AudioUnitSetProperty(handle, kAUMIDISynthProperty_EnablePreload, 0, 0, &on, 2),
            kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(AudioUnitSetProperty(handle, kAUMIDISynthProperty_EnablePreload, 1, 0, &on, 4), kAudioUnitErr_InvalidScope);
  EXPECT_EQ(AudioUnitSetProperty(handle, 1234, 0, 0, &on, 4), kAudioUnitErr_InvalidProperty);
  // With no bank loaded nothing can be preloaded.
  EXPECT_EQ(MusicDeviceMIDIEvent(handle, 0xC0, 0, 0, 0), kAudioUnitErr_InvalidPropertyValue);

  const std::string folder = testsupport::makeTempFolder("banks");
  const std::string notABank = folder + "/broken.sf2";
  // The file exists but holds text, so loading it fails as a SoundFont.
  std::ofstream(notABank) << "not a SoundFont";
  struct Case {
    std::string path;
    OSStatus expected;
  };
  for (const Case& c : {Case{folder + "/missing.sf2", kAudioUnitErr_InvalidFile}, Case{notABank, kAudioUnitErr_InvalidFile}}) {
    const Url url = Url::fileURL(c.path);
    // The property value is itself a pointer to a Url, so the address and size of that pointer are
    // passed.
    const Url* reference = &url;
    EXPECT_EQ(AudioUnitSetProperty(handle, kMusicDeviceProperty_SoundBankURL, 0, 0, &reference, sizeof reference),
              c.expected)
        << c.path;
  }
  const Url* null = nullptr;
  // A null Url pointer is an invalid value, a different status from a file that will not load.
  EXPECT_EQ(AudioUnitSetProperty(handle, kMusicDeviceProperty_SoundBankURL, 0, 0, &null, sizeof null),
            kAudioUnitErr_InvalidPropertyValue);
  // None of the failed loads left a bank path behind.
  EXPECT_FALSE(synth->soundBankPath().has_value());

  // A stale handle is refused, not followed.
  synth.reset();
  EXPECT_EQ(MusicDeviceMIDIEvent(handle, 0x90, 60, 100, 0), paramErr);
}

TEST(FluidSynthUnit, EveryRenderSliceThatDropsMessagesLogsOneLineThroughTheMainQueue) {
  // A manual timer service, so the 0.25 s advances below decide when the periodic drop report
  // runs.
  auto timers = std::make_shared<ManualTimerService>();
  ScopedTimerService scopedTimers(timers);
  // Clears posts left by earlier tests, so only this test's lines reach the console.
  MainQueue::discardPending();
  ScopedConsoleCapture console;
  auto synth = FluidSynthUnit::make();
  synth->allocateRenderResources(48000, 1024);
  auto schedule = synth->scheduleMIDIEventBlock();
  std::vector<float> left(512), right(512);
  // Each slice renders 512 frames with no audio input into the same two buffers.
  const auto renderSlice = [&](AUEventSampleTime at) { synth->render(at, 512, nullptr, {left.data(), right.data()}); };

  // The queue holds 4096 messages: three more are dropped before the first slice.
  const uint8_t note[3] = {0x90, 60, 100};
  // 4099 immediate note-ons: 4096 fit in the queue and 3 are dropped.
  for (int i = 0; i < 4096 + 3; ++i) schedule(AUEventSampleTimeImmediate, 0, 3, note);
  renderSlice(0);
  renderSlice(512);  // dropped nothing
  // A message too long for the queue is dropped as well.
  const std::vector<uint8_t> longSysEx(FluidSynthUnit::kMaxMessageBytes + 1, 0x10);
  // One byte over kMaxMessageBytes, so the message is dropped as a whole.
  schedule(AUEventSampleTimeImmediate, 0, static_cast<int64_t>(longSysEx.size()), longSysEx.data());
  renderSlice(1024);
  // 3 dropped before the first slice plus 1 before the slice at 1024 makes 4.
  EXPECT_EQ(synth->droppedMessages(), 4u);

  // The timer tick posts the report to the main queue rather than printing it.
  timers->advance(0.25);
  EXPECT_TRUE(console.lines().empty());  // posted, not printed yet
  testsupport::drainMainQueue();
  // There is one line for each slice that dropped messages, naming the count and the slice's start
  // sample, with the singular form for one message; the slice at 512 dropped none and has no line.
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{
                "FluidSynthUnit::render() : Warning: 3 scheduled MIDI messages were dropped in the render slice at "
                "sample 0.",
                "FluidSynthUnit::render() : Warning: 1 scheduled MIDI message was dropped in the render slice at "
                "sample 1024."}));
  renderSlice(1536);
  timers->advance(0.25);
  testsupport::drainMainQueue();
  // The slice at 1536 dropped nothing, and drops already reported are not repeated, so the count
  // stays at two.
  EXPECT_EQ(console.lines().size(), 2u);

  // What a sender left out of a slice, since the slice takes no more than the queue holds,
  // counts as dropped in that slice.
  EXPECT_EQ(synth->maximumMIDIMessagesPerSlice(), 4096u);
  // Messages a sender reports as held back are charged to the next slice rendered, here the one at
  // 2048.
  synth->countDroppedMIDI(5);
  renderSlice(2048);
  timers->advance(0.25);
  testsupport::drainMainQueue();
  EXPECT_EQ(console.lines().back(),
            "FluidSynthUnit::render() : Warning: 5 scheduled MIDI messages were dropped in the render slice at sample "
            "2048.");

  // A unit that is gone stops its timer.
  synth.reset();
  EXPECT_EQ(timers->activeTimers(), 0u);
}

TEST(SoundBanks, ResourceNamesMapToSystemFiles) {
  const std::string folder = testsupport::makeTempFolder("sf2");
  std::ofstream(folder + "/default-GM.sf2") << "x";
  // Points lookups at the temp folder; the variable is removed right after the lookups so other
  // tests are not affected.
  setenv("MIDI_IDEAS_SOUNDFONT_DIR", folder.c_str(), 1);
  auto gs = SoundBanks::urlForResource("gs_instruments", "dls");
  auto sf1 = SoundBanks::urlForResource("soundfont1", "sf2");  // falls back to the default bank
  auto none = SoundBanks::urlForResource("soundfont3", "sf2");
  unsetenv("MIDI_IDEAS_SOUNDFONT_DIR");
  ASSERT_TRUE(gs.has_value());
  // The dls resource name maps to the default GM bank as well; soundfont3 has no mapping and gives
  // nothing.
  EXPECT_EQ(gs->path(), folder + "/default-GM.sf2");
  ASSERT_TRUE(sf1.has_value());
  EXPECT_EQ(sf1->path(), folder + "/default-GM.sf2");
  EXPECT_FALSE(none.has_value());
}

TEST(AudioSession, ReportsErrorsForBadRequests) {
  auto& session = AVAudioSession::sharedInstance();
  // Each setter returns an optional error that is empty on success.
  EXPECT_FALSE(session.setCategory(AVAudioSessionCategoryPlayback, 0).has_value());
  EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
  // An unknown category name and a negative sample rate are both refused with an error.
  EXPECT_TRUE(session.setCategory("Loud").has_value());
  EXPECT_FALSE(session.setPreferredSampleRate(48000).has_value());
  EXPECT_TRUE(session.setPreferredSampleRate(-1).has_value());
  EXPECT_FALSE(session.setActive(true).has_value());
  EXPECT_TRUE(session.isActive());
  // While active, the session reports the 48000 Hz preferred rate set above.
  EXPECT_EQ(session.sampleRate(), 48000.0);
  EXPECT_FALSE(session.setActive(false).has_value());
}

}  // namespace
