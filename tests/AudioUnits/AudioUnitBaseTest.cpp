/*
 * Exercises AudioUnitBase against a manually driven engine and a registry of test components.
 * TestComponents registers four TestUnit factories for the life of one test. TestUnit keeps a
 * fixed sample rate and emits MIDI on every render, and Spy records what the object hands its
 * delegate. Each test sets componentDescription, calls create, then checks node wiring, the
 * console lines held by ScopedConsoleCapture and the delegate calls, and destroy ends the
 * lifecycle. Parameter notifications are posted to the main queue, so the spy sees them only after
 * the queue is drained.
 */
#include <gtest/gtest.h>

#include <vector>

#include "AudioUnits/AudioUnitBase.hpp"
#include "platform/audio/AudioComponentRegistry.hpp"
#include "platform/audio/PeakLimiterUnit.hpp"
#include "support/TestSupport.hpp"

namespace {

using namespace platform;

// A unit with configurable busses, rate and MIDI output; it emits a note-on and a stray data
// byte on every render.
class TestUnit final : public AUAudioUnit {
 public:
  // `rate` overrides the format of every input and output bus, so the unit's rate can differ from
  // the engine's. `midiOut` publishes one MIDI output name. `withTree` installs a tree with a
  // single parameter at address 7.
  TestUnit(AudioComponentDescription d, uint32_t inputs, double rate, bool midiOut, bool withTree)
      : AUAudioUnit(d, "TestUnit", "Test", inputs, 1) {
    for (auto& bus : inputBusses()) bus.format.sampleRate = rate;
    for (auto& bus : outputBusses()) bus.format.sampleRate = rate;
    if (midiOut) setMIDIOutputNames({"out"});
    if (withTree) setParameterTree(AUParameterTree::create({std::make_shared<AUParameter>("p", "P", 7, 0, 1, 0, "")}));
  }
  // Ignores the offered rate and frame count, so the bus formats keep the rate set in the
  // constructor; the wrapping test depends on that rate surviving allocation.
  void allocateRenderResources(double, uint32_t) override {}  // keeps its own rate
  // Writes silence to both channels, then emits two MIDI events at the buffer's start time: a
  // three-byte message led by 0x90 and a lone byte below 0x80. Only the first is expected to reach
  // the delegate.
  void render(AUEventSampleTime t, uint32_t frames, const AudioBufferPair*, AudioBufferPair out) override {
    std::fill_n(out.left, frames, 0.0f);
    std::fill_n(out.right, frames, 0.0f);
    const uint8_t note[3] = {0x90, 60, 100};
    const uint8_t stray[1] = {0x3C};
    emitMIDI(t, 0, 3, note);
    emitMIDI(t, 0, 1, stray);
  }
};

// Records every delegate callback. It holds created units strongly while the object holds the
// delegate strongly, so tests clear `created` to break that cycle.
struct Spy final : AudioUnitBaseDelegate {
  std::vector<std::shared_ptr<AudioUnitBase>> created;
  int createdCalls = 0;
  std::vector<std::vector<uint8_t>> midi;
  std::vector<std::pair<uint64_t, float>> changes;
  // `unit` may be null when create finds no component; `createdCalls` counts calls whatever they
  // carry.
  void onAudioUnitCreated(const std::shared_ptr<AudioUnitBase>& unit) override {
    ++createdCalls;
    created.push_back(unit);
  }
  // Copies exactly `length` bytes from `data`; the other arguments are ignored.
  void onAudioUnitMIDIOutput(AudioUnitBase&, int64_t, uint8_t, int64_t length, const uint8_t* data) override {
    midi.emplace_back(data, data + length);
  }
  void onAudioUnitParameterChanged(const std::shared_ptr<AudioUnitBase>&, uint64_t address, float value) override {
    changes.emplace_back(address, value);
  }
};

// The array-reference parameter only accepts a four-letter literal plus its terminator, matching
// the subtypes TestComponents registers under the "test" manufacturer.
AudioComponentDescription testDescription(const char (&subtype)[5]) {
  return {kAudioUnitType_Effect, fourCharCode(subtype), fourCharCode("test"), 0, 0};
}

// Registers the test components for one test.
struct TestComponents {
  // Two generators without input busses and two effects with one input, each at 44100 or 48000 Hz.
  // Only gen4 reports MIDI output, and all but gen8 carry a parameter tree.
  TestComponents() {
    add("gen4", 0, 44100, true, true);
    add("gen8", 0, 48000, false, false);
    add("eff4", 1, 44100, false, true);
    add("eff8", 1, 48000, false, true);
  }
  // The registry outlives the test, so each description registered above is removed again to keep
  // the factories out of later tests.
  ~TestComponents() {
    for (const char* s : {"gen4", "gen8", "eff4", "eff8"}) {
      AudioComponentRegistry::unregisterComponent({kAudioUnitType_Effect, subtypeOf(s),
                                                   fourCharCode("test"), 0, 0});
    }
  }
  // Packs the four characters big-endian, with the first character in bits 24–31. Each char goes
  // through uint8_t first, so a byte above 0x7F cannot sign-extend into the higher bits.
  static OSType subtypeOf(const char* s) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) | uint8_t(s[3]);
  }
  static void add(const char* s, uint32_t inputs, double rate, bool midi, bool tree) {
    const AudioComponentDescription d{kAudioUnitType_Effect, subtypeOf(s), fourCharCode("test"), 0, 0};
    // The factory captures the description and settings by value, so every call builds a fresh
    // TestUnit that does not depend on this call's arguments.
    AudioComponentRegistry::registerComponent(
        d, [=] { return std::make_shared<TestUnit>(d, inputs, rate, midi, tree); });
  }
};

// The engine renders only when the test calls the driver. The optional out-pointer is filled
// before ownership moves into the engine, so it stays valid only while that engine lives.
std::shared_ptr<AVAudioEngine> manualEngine(ManualOutputDriver** driver = nullptr) {
  auto manual = std::make_unique<ManualOutputDriver>();
  if (driver != nullptr) *driver = manual.get();
  return AVAudioEngine::make(std::move(manual));
}

// Before create, every node getter returns null for any bus number, including negative and
// out-of-range ones.
TEST(AudioUnitBase, FreshObjectHasNoNodes) {
  auto unit = std::make_shared<AudioUnitBase>(manualEngine());
  for (int bus : {-1, 0, 3}) {
    EXPECT_EQ(unit->getMainNode(bus), nullptr);
    EXPECT_EQ(unit->getInputNode(bus), nullptr);
    EXPECT_EQ(unit->getOutputNode(bus), nullptr);
  }
  EXPECT_FALSE(unit->isWrapped());
  EXPECT_TRUE(unit->parameters.empty());
  EXPECT_FALSE(unit->isMixer());
  // Capture starts here, so only the two MIDI queries should log; each writes one error line
  // naming the object by its address.
  ScopedConsoleCapture capture;
  EXPECT_FALSE(unit->isMIDIGenerator());
  EXPECT_FALSE(unit->isMIDIReceiver());
  EXPECT_EQ(capture.lines().size(), 2u);
  EXPECT_TRUE(capture.contains("AudioUnitBase::isMIDIGenerator(): ERROR: The audio unit (<AudioUnitBase: 0x"));
  EXPECT_TRUE(capture.contains("AudioUnitBase::isMIDIReceiver(): ERROR: The audio unit (<AudioUnitBase: 0x"));
}

// midi_local returns 0 in every case. A message whose first byte has the high bit set goes to the
// delegate, or logs one warning when there is none. Messages led by a data byte, and empty ones,
// are dropped silently.
TEST(AudioUnitBase, MidiLocalPassesOnlyStatusLedMessages) {
  auto unit = std::make_shared<AudioUnitBase>(manualEngine());
  auto spy = std::make_shared<Spy>();
  struct Case {
    std::vector<uint8_t> bytes;
    bool withDelegate;
    std::size_t delivered;
    std::size_t warnings;
  };
  // For example, {0x80, 60, 0} with a delegate delivers one message, {0x90, 60, 1} without one
  // delivers nothing and warns once, and {0x7F, 1, 2} is dropped either way.
  const Case cases[] = {
      {{0x7F, 1, 2}, true, 0, 0}, {{0x7F}, false, 0, 0},   {{0x80, 60, 0}, true, 1, 0},
      {{0x90, 60, 1}, false, 0, 1}, {{}, true, 0, 0},      {{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    spy->midi.clear();
    unit->setDelegate(c.withDelegate ? spy : nullptr);
    ScopedConsoleCapture capture;
    // Empty cases pass a null pointer with length 0, so midi_local must not touch `data` when the
    // length is zero.
    EXPECT_EQ(unit->midi_local(5, 0, static_cast<int64_t>(c.bytes.size()), c.bytes.empty() ? nullptr : c.bytes.data()), 0);
    EXPECT_EQ(spy->midi.size(), c.delivered);
    EXPECT_EQ(capture.count("WARNING: No delegate defined for Audio Unit MIDI messages."), c.warnings);
    EXPECT_EQ(capture.lines().size(), c.warnings);
  }
}

// Under the manual engine, units at 44100 Hz get sample-rate converters and those at 48000 Hz do
// not; an input converter is added only for a unit that has an input bus.
TEST(AudioUnitBase, CreateWrapsUnitsWhoseRateDiffersFromTheEngine) {
  TestComponents components;
  struct Case {
    const char* subtype;
    bool wrapped;
    bool inputConverter;
    std::size_t wrapLines;
  };
  // The expected wrap-message count is one for gen4 and zero for every other case.
  for (const Case c : {Case{"gen4", true, false, 1}, Case{"eff4", true, true, 0}, Case{"eff8", false, false, 0},
                       Case{"gen8", false, false, 0}}) {
    auto engine = manualEngine();
    auto unit = std::make_shared<AudioUnitBase>(engine);
    unit->componentDescription = {kAudioUnitType_Effect, TestComponents::subtypeOf(c.subtype), fourCharCode("test"), 0, 0};
    ScopedConsoleCapture capture;
    unit->create("Unit " + std::string(c.subtype));
    ASSERT_NE(unit->getMainNode(), nullptr) << c.subtype;
    EXPECT_TRUE(engine->isAttached(unit->getMainNode()));
    // getAVAudioUnit always returns the hosted unit's node, even when converters surround it.
    EXPECT_EQ(unit->getAVAudioUnit(), unit->getMainNode());
    EXPECT_EQ(unit->isWrapped(), c.wrapped) << c.subtype;
    EXPECT_EQ(unit->inputNode != nullptr, c.inputConverter) << c.subtype;
    EXPECT_EQ(capture.count("AudioUnitBase:create(): The audio unit 'Optional(\"Unit " + std::string(c.subtype) +
                            "\")' needs to be wrapped with sample rate converters."),
              c.wrapLines);
    // When wrapped, the output node is the output converter, and the main node feeds that
    // converter's bus 0.
    if (c.wrapped) {
      EXPECT_EQ(unit->getOutputNode(), unit->outputNode);
      EXPECT_EQ(engine->inputConnectionPoint(unit->outputNode, 0)->node, unit->getMainNode());
    } else {
      EXPECT_EQ(unit->getOutputNode(), unit->getMainNode());
    }
  }
}

TEST(AudioUnitBase, GeneratorMIDIOutputReachesTheDelegateFromTheRenderThread) {
  TestComponents components;
  ManualOutputDriver* driver = nullptr;
  auto engine = manualEngine(&driver);
  auto unit = std::make_shared<AudioUnitBase>(engine);
  auto spy = std::make_shared<Spy>();
  unit->setDelegate(spy);
  unit->componentDescription = testDescription("gen4");
  ScopedConsoleCapture capture;
  unit->create("Generator");
  // create prints each MIDI output name on its own line and logs once that it installs a handling
  // block.
  EXPECT_EQ(capture.count(" - 'out'"), 1u);
  EXPECT_EQ(capture.count("AudioUnitBase:create(): The audio unit reports MIDI output names. Assigning a handling block."), 1u);
  ASSERT_EQ(spy->createdCalls, 1);
  EXPECT_EQ(spy->created[0], unit);

  // Connecting to the main mixer gives the render pull a path through the unit. start returns an
  // error only on failure, so an empty optional means it is running.
  engine->connect(unit->getOutputNode(), engine->mainMixerNode(), std::nullopt);
  ASSERT_FALSE(engine->start().has_value());
  // Pulls 256 frames through the graph; the spy is checked right after, with no main-queue drain,
  // so MIDI delivery does not go through that queue.
  driver->render(256);
  ASSERT_EQ(spy->midi.size(), 1u);  // the stray data byte is dropped
  EXPECT_EQ(spy->midi[0], (std::vector<uint8_t>{0x90, 60, 100}));
  engine->stop();
  // Detaches the nodes before the test's references are released.
  unit->destroy();
  spy->created.clear();  // the delegate is held strongly: break the test's own cycle
}

// A description with no registered factory still calls the delegate exactly once, with null, and
// leaves every unit reference null.
TEST(AudioUnitBase, UnknownComponentTellsTheDelegateAndChangesNothing) {
  auto unit = std::make_shared<AudioUnitBase>(manualEngine());
  auto spy = std::make_shared<Spy>();
  unit->setDelegate(spy);
  unit->componentDescription = testDescription("none");
  unit->create("Nothing");
  ASSERT_EQ(spy->createdCalls, 1);
  EXPECT_EQ(spy->created[0], nullptr);
  EXPECT_EQ(unit->getAVAudioUnit(), nullptr);
  EXPECT_EQ(unit->audioUnit, nullptr);
}

TEST(AudioUnitBase, DestroyDetachesOnceAndKeepsParameters) {
  TestComponents components;
  auto engine = manualEngine();
  auto unit = std::make_shared<AudioUnitBase>(engine);
  unit->componentDescription = testDescription("eff4");
  unit->create("FX");
  auto main = unit->getMainNode();
  auto in = unit->inputNode;
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(unit->parameters.size(), 1u);

  ScopedConsoleCapture capture;
  unit->destroy();
  // The second call must neither log nor fail; only the first call detaches and prints its info
  // line.
  unit->destroy();
  EXPECT_EQ(capture.count("AudioUnitBase::destroy(): INFO: desytroy for Optional(\"FX\") called."), 1u);
  EXPECT_EQ(capture.lines().size(), 1u);
  EXPECT_FALSE(engine->isAttached(main));
  EXPECT_FALSE(engine->isAttached(in));
  EXPECT_EQ(unit->getMainNode(), nullptr);
  EXPECT_EQ(unit->audioUnit, nullptr);
  EXPECT_FALSE(unit->isWrapped());
  // destroy clears the nodes and the unit but leaves the parameter list and the tree in place.
  EXPECT_EQ(unit->parameters.size(), 1u);
  EXPECT_NE(unit->parameterTree, nullptr);

  // An object without an engine only logs one error from destroy.
  auto noEngine = std::make_shared<AudioUnitBase>(nullptr);
  capture.clear();
  noEngine->destroy();
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"AudioUnitBase::destroy(): ERROR: Engine is nil."});
}

// Hosts the built-in peak limiter, which exposes three parameters.
TEST(AudioUnitBase, ParameterChangesReachTheDelegateOnTheMainQueue) {
  auto engine = manualEngine();  // keeps the hosted unit alive after the object goes
  auto unit = std::make_shared<AudioUnitBase>(engine);
  auto spy = std::make_shared<Spy>();
  unit->setDelegate(spy);
  unit->componentDescription = {kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter, kAudioUnitManufacturer_Apple, 0, 0};
  ScopedConsoleCapture capture;
  unit->create("Limiter");
  EXPECT_EQ(capture.count("AudioUnitBase::makeParameters(): Retriving parameters from the audio unit "
                          "(Optional(\"Limiter\")): "),
            1u);
  EXPECT_EQ(capture.count("AudioUnitBase::makeParameters(): Connected parameters to the observer (Optional(\"Limiter\")).") , 1u);
  ASSERT_EQ(unit->parameters.size(), 3u);
  // makeParameters registers an observer on the tree and keeps its token.
  ASSERT_TRUE(unit->parameterObserverToken().has_value());

  auto tree = unit->parameterTree;
  // Setting a value fires the observer, which posts the delegate call to the main queue rather
  // than making it at once.
  tree->parameterWithAddress(PeakLimiterUnit::kPreGain)->setValue(3.0f);
  EXPECT_TRUE(spy->changes.empty());  // not before the main queue runs
  testsupport::drainMainQueue();
  ASSERT_EQ(spy->changes.size(), 1u);
  EXPECT_EQ(spy->changes[0], (std::pair<uint64_t, float>{PeakLimiterUnit::kPreGain, 3.0f}));

  // The observer outlives the object: one error line, no notification.
  spy->created.clear();
  // The observer holds the object only weakly; after the reset, the next change logs one error and
  // notifies no one.
  unit.reset();
  capture.clear();
  tree->parameterWithAddress(PeakLimiterUnit::kPreGain)->setValue(1.0f);
  testsupport::drainMainQueue();
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"AudioUnitBase::observer(): ERROR: Weak self is nil."});
  EXPECT_EQ(spy->changes.size(), 1u);
}

// gen8 has no parameter tree, so makeParameters logs its failure, adds no parameters and registers
// no observer.
TEST(AudioUnitBase, UnitWithoutParameterTreeKeepsOldParameters) {
  TestComponents components;
  auto unit = std::make_shared<AudioUnitBase>(manualEngine());
  unit->componentDescription = testDescription("gen8");
  ScopedConsoleCapture capture;
  unit->create("Plain");
  EXPECT_EQ(capture.count("AudioUnitBase::makeParameters(): ERROR: Calling up parameter tree from the audio unit "
                          "(Optional(\"Plain\")) failed."),
            1u);
  EXPECT_TRUE(unit->parameters.empty());
  EXPECT_FALSE(unit->parameterObserverToken().has_value());
}

}  // namespace
