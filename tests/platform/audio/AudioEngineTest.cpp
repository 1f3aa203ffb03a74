/*
 * Drives an AVAudioEngine whose output is pulled by hand through a ManualOutputDriver, or in real
 * time by SDL's dummy driver, and checks the audio graph end to end. OfflineGraph wires a
 * synthesizer into a peak limiter into the main mixer, loads a SoundFont and renders a chosen
 * number of frames into an owned vector, which tests measure with peakOf. Other tests check
 * connection rules, observers called before each render slice, when retired render plans are
 * freed, how a start failure is reported and the fallback to the dummy driver. Each test makes its
 * own engine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/audio/AVAudioEngine.hpp"
#include "platform/audio/AVAudioUnit.hpp"
#include "platform/audio/AudioComponentRegistry.hpp"
#include "platform/audio/FluidSynthUnit.hpp"
#include "platform/audio/PeakLimiterUnit.hpp"
#include "platform/audio/SoundBanks.hpp"
#include "support/TestSupport.hpp"

namespace {

using namespace platform;

const AudioComponentDescription kSynth{kAudioUnitType_MusicDevice, kAudioUnitSubType_MIDISynth,
                                       kAudioUnitManufacturer_Apple, 0, 0};
const AudioComponentDescription kLimiter{kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter,
                                         kAudioUnitManufacturer_Apple, 0, 0};

// Largest absolute sample value, so a negative swing counts as much as a positive one; an empty
// span gives 0.
float peakOf(std::span<const float> samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

// synth -> limiter -> main mixer on an engine rendered by hand.
struct OfflineGraph {
  // Borrowed pointer to the driver, whose unique_ptr is moved into the engine, so it is usable
  // only while engine lives.
  ManualOutputDriver* driver = nullptr;
  std::shared_ptr<AVAudioEngine> engine;
  std::shared_ptr<AVAudioUnitMIDIInstrument> synth;
  std::shared_ptr<AVAudioUnitEffect> limiter;

  // Both connections use the format the output node reports for bus 0, so the synthesizer and
  // limiter links carry the same rate and channel count as the output.
  explicit OfflineGraph(double sampleRate = 48000.0) {
    auto manual = std::make_unique<ManualOutputDriver>(sampleRate);
    driver = manual.get();
    engine = AVAudioEngine::make(std::move(manual));
    const AVAudioFormat format = engine->outputNode()->outputFormatForBus(0);
    limiter = AVAudioUnitEffect::make(kLimiter);
    synth = AVAudioUnitMIDIInstrument::make(kSynth);
    engine->attach(limiter);
    engine->attach(synth);
    engine->connect(limiter, engine->mainMixerNode(), format);
    engine->connect(synth, limiter, format);
  }

  // An ASSERT_* inside this void helper returns from the helper only, so the calling test keeps
  // running after a failure here.
  void loadBank() {
    // The small General MIDI bank keeps the tests quick; any system bank does.
    auto url = SoundBanks::urlForResource("soundfont1", "sf2");
    ASSERT_TRUE(url.has_value()) << "no system SoundFont in " << SoundBanks::systemFolder();
    // The property value is a pointer to the Url, so the address of that pointer and the pointer's
    // size are passed, not the Url itself.
    const Url* reference = &*url;
    ASSERT_EQ(AudioUnitSetProperty(synth->audioUnit(), kMusicDeviceProperty_SoundBankURL, 0, 0, &reference,
                                   sizeof reference),
              noErr);
  }

  // Pulls the given number of frames through the engine and copies what the driver returns into a
  // vector the test owns.
  std::vector<float> render(uint32_t frames) {
    auto out = driver->render(frames);
    return {out.begin(), out.end()};
  }
};

// A ManualOutputDriver made without a rate must give 48 kHz stereo at the output.
TEST(AudioEngine, OutputFormatWithoutDeviceIsStereoFloatAt48k) {
  auto engine = AVAudioEngine::make(std::make_unique<ManualOutputDriver>());
  const AVAudioFormat format = engine->outputNode()->outputFormatForBus(0);
  EXPECT_EQ(format.sampleRate, 48000.0);
  EXPECT_EQ(format.channelCount, 2u);
  // The main mixer is made once and feeds the output.
  auto mixer = engine->mainMixerNode();
  EXPECT_EQ(mixer, engine->mainMixerNode());
  // The output's input bus 0 must be fed by that same mixer object, compared by pointer.
  auto point = engine->inputConnectionPoint(engine->outputNode(), 0);
  ASSERT_TRUE(point.has_value());
  EXPECT_EQ(point->node, mixer);
}

TEST(AudioEngine, ChordAndDrumRenderThroughSynthLimiterAndMixer) {
  // The same loud chord with and without the limiter: without it the sound goes over the
  // ceiling, with it it stays under and is still there.
  for (const bool limited : {false, true}) {
    // A fresh graph on each pass, so the unlimited pass's rewiring does not carry into the limited
    // one.
    OfflineGraph graph;
    graph.loadBank();
    // Unlimited pass: the synthesizer's output is moved from the limiter straight to the mixer, so
    // nothing caps the level.
    if (!limited) {
      graph.engine->disconnectNodeOutput(graph.synth);
      graph.engine->connect(graph.synth, graph.engine->mainMixerNode(), std::nullopt);
    }
    graph.engine->prepare();
    ASSERT_FALSE(graph.engine->start().has_value());
    ASSERT_TRUE(graph.engine->isRunning());

    // C major chord on channel 0 and a bass drum on channel 9.
    for (uint32_t key : {60u, 64u, 67u, 72u}) MusicDeviceMIDIEvent(graph.synth->audioUnit(), 0x90, key, 127, 0);
    // Status 0x99 is a MIDI note-on for channel 9 counted from 0: key 36 at the top velocity, 127.
    MusicDeviceMIDIEvent(graph.synth->audioUnit(), 0x99, 36, 127, 0);
    // A gain of 8 drives the chord well past the limiter's ceiling, which the unlimited pass must
    // show.
    graph.synth->setVolume(8.0f);

    // 48000 frames is one second at the default 48 kHz.
    const float peak = peakOf(graph.render(48000));
    if (limited) {
      // A peak above 0.5 shows the limiter lowered the level rather than muting it.
      EXPECT_GT(peak, 0.5f);
      EXPECT_LE(peak, PeakLimiterUnit::kCeiling);
    } else {
      EXPECT_GT(peak, PeakLimiterUnit::kCeiling);
    }
    graph.engine->stop();
    EXPECT_FALSE(graph.engine->isRunning());
  }
}

TEST(AudioEngine, ScheduledMIDIStartsAtItsSampleTime) {
  OfflineGraph graph;
  graph.loadBank();
  graph.engine->disconnectNodeOutput(graph.synth);  // straight to the mixer: no look-ahead delay
  graph.engine->connect(graph.synth, graph.engine->mainMixerNode(), std::nullopt);
  ASSERT_FALSE(graph.engine->start().has_value());

  // The block takes an absolute sample time, a cable, a byte count and the bytes; 4800 is 0.1 s at
  // 48 kHz.
  auto schedule = graph.synth->auAudioUnit()->scheduleMIDIEventBlock();
  ASSERT_TRUE(schedule);
  const uint8_t noteOn[3] = {0x90, 60, 127};
  schedule(4800, 0, 3, noteOn);  // an absolute sample time in the first buffer
  // 9600 frames, twice the event time, so the note starts in the middle of the render.
  auto sound = graph.render(9600);

  // Starts at the sample count, 19200 for 9600 stereo frames, so if nothing sounds it stays there
  // and the upper bound below fails.
  std::size_t first = sound.size();
  for (std::size_t i = 0; i < sound.size(); ++i) {
    if (std::fabs(sound[i]) > 1e-6f) {
      // Samples are interleaved stereo, so halving the sample index gives the frame: sample 9601
      // is frame 4800.
      first = i / 2;
      break;
    }
  }
  // FluidSynth applies events at its 64-frame block boundaries.
  EXPECT_GE(first, 4800u - 64u);
  // Accepts frames 4736 to 4927: up to one 64-frame block early and up to two blocks late around
  // 4800.
  EXPECT_LT(first, 4800u + 64u + 64u);
}

TEST(AudioEngine, UnitsFollowTheDriverRate) {
  // 44100 differs from the 48 kHz default, so matching rates below can only come from the driver.
  OfflineGraph graph(44100.0);
  graph.loadBank();  // loaded at the default rate, kept when the synthesizer is rebuilt
  ASSERT_FALSE(graph.engine->start().has_value());
  EXPECT_EQ(graph.synth->outputFormatForBus(0).sampleRate, 44100.0);
  EXPECT_EQ(graph.limiter->auAudioUnit()->renderSampleRate(), 44100.0);
  MusicDeviceMIDIEvent(graph.synth->audioUnit(), 0x90, 69, 100, 0);
  // 4410 frames is 0.1 s at 44.1 kHz; key 69 must give a peak above 0.01.
  EXPECT_GT(peakOf(graph.render(4410)), 0.01f);
}

TEST(AudioEngine, PreRenderObserversSeeContiguousSlices) {
  auto manual = std::make_unique<ManualOutputDriver>();
  auto* driver = manual.get();
  auto engine = AVAudioEngine::make(std::move(manual));
  // Makes the main mixer, which feeds the output, before the engine starts.
  engine->mainMixerNode();
  std::vector<std::pair<AUEventSampleTime, AUAudioFrameCount>> seen;
  const auto token = engine->addPreRenderObserver([&](AUEventSampleTime t, AUAudioFrameCount n) { seen.emplace_back(t, n); });
  ASSERT_FALSE(engine->start().has_value());
  driver->render(3000);  // three slices: 1024, 1024, 952
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<AUEventSampleTime, AUAudioFrameCount>{0, 1024}));
  // The third slice starts at 1024 + 1024 = 2048 and holds 3000 - 2048 = 952 frames; sampleTime
  // then equals the 3000 frames rendered.
  EXPECT_EQ(seen[2], (std::pair<AUEventSampleTime, AUAudioFrameCount>{2048, 952}));
  EXPECT_EQ(engine->sampleTime(), 3000);
  // After removal a further render records nothing, so the count stays at 3.
  engine->removePreRenderObserver(token);
  driver->render(100);
  EXPECT_EQ(seen.size(), 3u);
}

TEST(AudioEngine, WhatARemovedObserverCapturedGoesOnceTheRenderThreadHasLetGoOfIt) {
  auto manual = std::make_unique<ManualOutputDriver>();
  auto* driver = manual.get();
  auto engine = AVAudioEngine::make(std::move(manual));
  engine->mainMixerNode();
  // After the reset below, the lambda's copy is the only owner, so watched expires exactly when
  // the engine destroys the observer.
  auto captured = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = captured;
  const auto token = engine->addPreRenderObserver([captured](AUEventSampleTime, AUAudioFrameCount) {});
  captured.reset();
  ASSERT_FALSE(engine->start().has_value());
  driver->render(100);
  engine->removePreRenderObserver(token);
  // The render thread still renders the plan that runs the observer.
  EXPECT_FALSE(engine->releaseRetiredPlans());
  EXPECT_FALSE(watched.expired());
  driver->render(100);  // takes the newest plan and lets go of that one, which is kept until freed
  // Rendering does not free the plan it has let go of; it waits for releaseRetiredPlans, so the
  // captured int still lives.
  EXPECT_FALSE(engine->keepsOnlyNewestPlan());
  EXPECT_FALSE(watched.expired());
  // Now nothing holds the retired plan, so it is freed and the lambda's capture goes with it.
  EXPECT_TRUE(engine->releaseRetiredPlans());
  EXPECT_TRUE(engine->keepsOnlyNewestPlan());
  EXPECT_TRUE(watched.expired());
  // A second call with nothing left to free still reports true.
  EXPECT_TRUE(engine->releaseRetiredPlans());
}

TEST(AudioEngine, RefusesBadConnectionsAndDetachBreaksThem) {
  auto engine = AVAudioEngine::make(std::make_unique<ManualOutputDriver>());
  auto limiter = AVAudioUnitEffect::make(kLimiter);
  ScopedConsoleCapture capture;
  EXPECT_EQ(engine->connect(limiter, engine->mainMixerNode(), std::nullopt), paramErr);  // not attached
  engine->attach(limiter);
  // A node connected to itself is refused.
  EXPECT_EQ(engine->connect(limiter, limiter, 0, 0, std::nullopt), paramErr);
  // Bus 3 on the limiter side is refused.
  EXPECT_EQ(engine->connect(limiter, engine->mainMixerNode(), 3, 0, std::nullopt), paramErr);
  EXPECT_EQ(engine->connect(limiter, engine->mainMixerNode(), std::nullopt), noErr);
  // After a good connect, bus 0 of the limiter has exactly one output link.
  EXPECT_EQ(engine->outputConnectionPoints(limiter, 0).size(), 1u);
  // Detach removes the node's links and clears its pointer back to the engine.
  engine->detach(limiter);
  EXPECT_FALSE(engine->isAttached(limiter));
  EXPECT_EQ(limiter->engine(), nullptr);
  EXPECT_FALSE(engine->inputConnectionPoint(engine->mainMixerNode(), 0).has_value());
  // Only the unattached attempt prints this message, so it is counted once; the other refusals do
  // not print it.
  EXPECT_EQ(capture.count("AVAudioEngine::connect(): both nodes must be attached to the engine."), 1u);
}

TEST(AudioEngine, StartFailureIsReportedAndLeavesTheEngineStopped) {
  // The driver's message must come back unchanged as the error description.
  auto engine = AVAudioEngine::make(std::make_unique<FailingOutputDriver>("no device"));
  auto error = engine->start();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->description, "no device");
  EXPECT_FALSE(engine->isRunning());
}

TEST(AudioEngine, DummyDriverRendersOnItsOwnThreadInRealTime) {
  // The test environment sets SDL_AUDIODRIVER=dummy.
  auto engine = AVAudioEngine::make();
  engine->mainMixerNode();
  std::atomic<bool> offMainThread{false};
  const auto mainThread = std::this_thread::get_id();
  // Records whether any pre-render call runs off the test's thread, which shows the dummy driver
  // renders on its own thread.
  engine->addPreRenderObserver([&](AUEventSampleTime, AUAudioFrameCount) {
    if (std::this_thread::get_id() != mainThread) offMainThread = true;
  });
  ASSERT_FALSE(engine->start().has_value());
  EXPECT_TRUE(engine->isRunning());
  EXPECT_EQ(engine->driver().fallbackReason(), std::nullopt);  // asked for by name: no fallback
  const auto begin = std::chrono::steady_clock::now();
  // Polls every 5 ms until 4800 frames have rendered or 5 s have passed, so a stalled driver fails
  // the checks below instead of hanging the test.
  while (engine->sampleTime() < 4800 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_GE(engine->sampleTime(), 4800);
  EXPECT_GT(engine->renderCycles(), 0u);
  EXPECT_TRUE(offMainThread.load());
  EXPECT_GT(seconds, 0.03);  // real-time pace, not a busy loop
  // After a pause the engine can be started again; stop then resets sampleTime to 0.
  engine->pause();
  EXPECT_FALSE(engine->isRunning());
  ASSERT_FALSE(engine->start().has_value());
  engine->stop();
  EXPECT_EQ(engine->sampleTime(), 0);
}

TEST(AudioEngine, FallsBackToTheDummyDriverWithOneLine) {
  // A driver name SDL does not know stands for a machine without a usable device.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  auto engine = AVAudioEngine::make();
  engine->mainMixerNode();
  ScopedConsoleCapture capture;
  auto error = engine->start();
  // The name is restored right after start, before any ASSERT can leave the test, so later tests
  // that make engines get the dummy driver again.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_FALSE(error.has_value());
  EXPECT_TRUE(engine->isRunning());
  // Exactly one console line: the fallback notice, whose two parts are checked next.
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.contains("Audio output: no audio device could be opened ("));
  EXPECT_TRUE(capture.contains("); using SDL's dummy driver."));
  EXPECT_EQ(engine->driver().name(), "sdl (dummy)");
  // The reason, for the application to tell the user.
  const auto reason = engine->driver().fallbackReason();
  ASSERT_TRUE(reason);
  EXPECT_FALSE(reason->empty());
  // The printed notice holds the same reason in parentheses.
  EXPECT_TRUE(capture.contains("(" + *reason + ")"));
  engine->stop();
  // stop clears the fallback reason.
  EXPECT_EQ(engine->driver().fallbackReason(), std::nullopt);
}

}  // namespace
