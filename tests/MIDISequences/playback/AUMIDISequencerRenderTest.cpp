// The sample-clock sequencer's render cycle, and a host playing it through the audio engine.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "MIDISequences/playback/AUMIDISequencer.hpp"
#include "MIDISequences/playback/SequencerFixtures.hpp"
#include "MIDISequences/render/RenderEventChain.hpp"
#include "platform/audio/AVAudioEngine.hpp"
#include "platform/audio/AVAudioUnit.hpp"
#include "platform/audio/AudioOutputDriver.hpp"
#include "platform/core/Console.hpp"
#include "support/RecordingUnit.hpp"
#include "support/StandardMIDIFileBytes.hpp"
#include "support/TestSupport.hpp"

namespace {

using namespace sequencertest;
using platform::AURenderEvent;
using platform::AUEventSampleTimeImmediate;

// The time the sequencer gives a late controller so that it is sent at once rather than at a frame
// time.
constexpr int64_t kImmediate = AUEventSampleTimeImmediate;

/// One node of a list: its whole message and its time.
struct Node {
  Bytes bytes;
  int64_t time = 0;
  // Defaulted equality compares both the bytes and the time, so `EXPECT_EQ` on whole node vectors
  // checks order, payload and timing together.
  bool operator==(const Node&) const = default;
};

// gtest finds this overload for `Node` and uses it in failure messages: bytes in hex, then the
// stream is switched back to decimal for the time.
void PrintTo(const Node& node, std::ostream* out) {
  *out << "{";
  for (uint8_t b : node.bytes) *out << std::hex << int(b) << " ";
  *out << std::dec << "@" << node.time << "}";
}

// Walks the render list through `head.next` until `nullptr`, copying `MIDI.length` payload bytes
// and the sample time of each node. A null head gives an empty vector. The nodes are only read;
// freeing them is left to the sequencer's next cycle.
std::vector<Node> nodesOf(const AURenderEvent* head) {
  std::vector<Node> nodes;
  for (; head != nullptr; head = head->head.next) {
    nodes.push_back({Bytes(midiPayload(head), midiPayload(head) + head->MIDI.length), head->MIDI.eventSampleTime});
  }
  return nodes;
}

/// A sequencer with `file` loaded at one sample per tick, playing (without the resets a
/// start() would queue) from position 0.
std::shared_ptr<AUMIDISequencer> playing(const Bytes& file) {
  auto sequencer = AUMIDISequencer::make();
  sequencer->setSamplerate(kExactSampleRate);
  loadBytes(*sequencer, file);
  // The flags are set directly, so the first `process()` sends only file events.
  sequencer->stopped = false;
  sequencer->seeking = false;
  return sequencer;
}

// A three-byte note-on with velocity 100 at time 0, used to seed the sequencer's running notes
// through `trackEvents()`.
AUMIDISequencer::Record noteOn(uint8_t status, uint8_t key) {
  const Bytes bytes{status, key, 100};
  return AUMIDIEventEx::fromBytes(platform::AURenderEventMIDI, bytes, 3, 0);
}

TEST(AUMIDISequencerRender, ReleasesInjectedEventsAndTheFileWindow) {
  // The file event at position 0, played at the cycle's first sample, 1000.
  const Node cc1{{0xB0, 7, 1}, 1000};
  // One row per scenario. `nodes`, `index` and `position` are what a single `process(1000, 512)`
  // must return, and what the current event index and position in samples must be after it.
  struct Case {
    const char* name;
    std::function<std::shared_ptr<AUMIDISequencer>()> make;
    std::vector<Node> nodes;
    int64_t index;
    int64_t position;
  };
  const std::vector<Case> cases = {
      {"empty", [] { return AUMIDISequencer::make(); }, {}, 0, 0},
      {"one injected",
       [] {
         auto s = AUMIDISequencer::make();
         // An injected event is stamped at the cycle's end: 1000 + 512 = 1512.
         s->sendEvent(0, 0x90, 60, 100);
         return s;
       },
       {{{0x90, 60, 100}, 1512}}, 0, 0},
      {"stopped with two running notes",
       [] {
         auto s = AUMIDISequencer::make();
         // Notes tracked while stopped are released with velocity 0 at the cycle's start, 1000,
         // ahead of the injected controller.
         s->trackEvents(noteOn(0x90, 60));
         s->trackEvents(noteOn(0x91, 62));
         // The channel argument is merged into the status: channel 3 with 0xB0 gives 0xB3.
         s->sendEvent(3, 0xB0, 7, 100);
         return s;
       },
       {{{0x90, 60, 0}, 1000}, {{0x91, 62, 0}, 1000}, {{0xB3, 7, 100}, 1512}}, 0, 0},
      {"the window's end is inside", [] { return playing(exactControllersAt({0, 512, 513})); },
       {cc1, {{0xB0, 7, 2}, 1512}}, 2, 512},
      {"half speed",
       [] {
         // At factor 0.5, 512 samples cover 256 file samples. The event at 256 lands at 1000 + 256
         // / 0.5 = 1512, and the one at 257 waits.
         auto s = playing(exactControllersAt({0, 256, 257}));
         s->setTempoFactor(0.5);
         return s;
       },
       {cc1, {{0xB0, 7, 2}, 1512}}, 2, 256},
      {"double speed",
       [] {
         // At rate 2.0 the window covers 1024 file samples. The event at 1000 goes out at 1000 +
         // 1000 / 2 = 1500, and 1025 is past the window.
         auto s = playing(exactControllersAt({0, 1000, 1025}));
         s->setRate(2.0);
         return s;
       },
       {cc1, {{0xB0, 7, 2}, 1500}}, 2, 1024},
      {"a speed that is not a number counts as 1.0",
       [] {
         auto s = playing(exactControllersAt({0, 512, 513}));
         // A NaN factor behaves like 1.0, so the output matches the plain 0, 512, 513 case.
         s->tempoFactor = std::numeric_limits<double>::quiet_NaN();
         return s;
       },
       {cc1, {{0xB0, 7, 2}, 1512}}, 2, 512},
      {"a speed of 0 counts as 1.0",
       [] {
         auto s = playing(exactControllersAt({0, 512, 513}));
         // A rate of zero is treated the same way, rather than stopping the clock.
         s->tempoRate = 0.0;
         return s;
       },
       {cc1, {{0xB0, 7, 2}, 1512}}, 2, 512},
      {"an index past the end walks nothing",
       [] {
         auto s = playing(exactControllersAt({0, 512, 513}));
         // With the index past the last event nothing is sent, but the position still moves
         // through the window to 512.
         s->currentEventIndex = 7;
         return s;
       },
       {}, 7, 512},
      {"note-ons blocked by the status filter",
       [] {
         // Note-ons are blocked and channel 9 is muted. The mute's all-notes-off for channel 9
         // heads the list although stamped 1512. The channel 9 controller is dropped, while the
         // note-off and the channel 1 controller pass at their file times.
         auto s = playing(exactFile({smfNoteOn(0, 0, 60), smfNoteOff(10, 0, 60), smfController(20, 9, 7, 1),
                                     smfController(20, 1, 7, 2), smfController(600, 0, 7, 3)}));
         s->statusFilter = {0x90};
         s->mute(9);
         return s;
       },
       {{{0xB9, 0x7B, 0}, 1512}, {{0x80, 60, 0}, 1010}, {{0xB1, 7, 2}, 1020}}, 4, 512},
      {"system exclusive is never sent",
       [] { return playing(exactFile({SMFEvent{0, {0xF0, 0x02, 0x7E, 0xF7}}, smfController(600, 0, 7, 1)})); }, {}, 1,
       512},
      {"an injected long message goes out whole",
       [] {
         auto s = AUMIDISequencer::make();
         // The byte-vector overload keeps a message of any length in one node, whereas the
         // four-argument form builds a channel message.
         s->sendEvent(Bytes{0xF0, 1, 2, 3, 4, 0xF7});
         s->sendEvent(Bytes{0xC0, 5});
         return s;
       },
       {{{0xF0, 1, 2, 3, 4, 0xF7}, 1512}, {{0xC0, 5}, 1512}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sequencer = c.make();
    // Draining first keeps main-queue work from earlier setup out of the console capture.
    testsupport::drainMainQueue();
    ScopedConsoleCapture console;
    const AURenderEvent* head = sequencer->process(1000, 512);
    EXPECT_EQ(nodesOf(head), c.nodes);
    EXPECT_EQ(sequencer->getLastResult(), head);
    EXPECT_EQ(sequencer->getCurrentEventIndex(), c.index);
    EXPECT_EQ(sequencer->getCurrentPositionInSamples(), c.position);
    // After every scenario nothing is left running, queued or seeking.
    EXPECT_EQ(sequencer->getRunningNotesCount(), 0);
    EXPECT_TRUE(sequencer->getRealtimeEvents().empty());
    EXPECT_FALSE(sequencer->seeking);
    // Draining again lets any logging that the cycle posted to the main queue reach the capture,
    // which must stay empty.
    testsupport::drainMainQueue();
    EXPECT_TRUE(console.lines().empty()) << console.text();

    // The next cycle frees this list; an empty one returns nothing.
    if (sequencer->getEventCount() == 0) {
      EXPECT_EQ(sequencer->process(2000, 512), nullptr);
      EXPECT_EQ(sequencer->getLastResult(), nullptr);
    }
  }
}

TEST(AUMIDISequencerRender, ALateControllerGoesOutAtOnceAndALateNoteNotAtAll) {
  // A note-on at 0 (off at 2048), a controller at 100, a controller at 5000.
  auto sequencer = playing(exactFile({smfNoteOn(0, 0, 60), smfNoteOff(2048, 0, 60), smfController(100, 0, 7, 1),
                                      smfController(5000, 0, 7, 2)}));
  // The note-on goes out at its file time, 1000. The controller at file time 100 goes out at 1100.
  EXPECT_EQ(nodesOf(sequencer->process(1000, 512)), (std::vector<Node>{{{0x90, 60, 100}, 1000}, {{0xB0, 7, 1}, 1100}}));
  EXPECT_EQ(sequencer->getRunningNotesCount(), 1);

  // Only the event index moves back, so the next cycle sees events whose frame times are already
  // in the past.
  sequencer->seekToEvent(0);  // back; the render position stays at 512
  testsupport::drainMainQueue();
  ScopedConsoleCapture console;
  // The running note is released at the cycle's start.
  EXPECT_EQ(nodesOf(sequencer->process(1512, 512)),
            (std::vector<Node>{{{0x90, 60, 0}, 1512}, {{0xB0, 7, 1}, kImmediate}}))
      << "the release of the running note, then the late controller; the late note-on is dropped";
  EXPECT_EQ(sequencer->getRunningNotesCount(), 0) << "the late note-on is not tracked";
  testsupport::drainMainQueue();
  const std::vector<std::string> lines = console.lines();
  // Each late event logs a block of six lines: first the dropped note-on, then the controller. The
  // bracketed figure is the event's time less the cycle's end, 1512 + 512 = 2024; for example 1100
  // − 2024 = −924.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
            (std::vector<std::string>{
                "sequencer position: 1512",
                "AUMIDISequencer::WARNING: A MIDI events is out of the timeframe (in the past) and will be scheduled now.",
                "expected frame time: 1512", "allowed frame min: 1512", "current: 1100 (-924)",
                "tempo factor: 1.0 (120.0) bpm"}));
  // For the note-on the same figure is 1000 − 2024 = −1024.
  EXPECT_EQ(lines[4], "current: 1000 (-1024)") << "the note-on's lines come first";
}

TEST(AUMIDISequencerRender, MetaRecordsAreKeptNotSentAndBounded) {
  // The tempo meta record at file time 100 lies inside the first window but is not sent.
  auto sequencer = playing(exactFile({smfController(0, 0, 7, 1), smfTempo(100, 90), smfController(5000, 0, 7, 2)}));
  EXPECT_EQ(nodesOf(sequencer->process(1000, 512)), (std::vector<Node>{{{0xB0, 7, 1}, 1000}}));
  ASSERT_EQ(sequencer->specialEvents.size(), 1u);
  // The stored copy begins with the 0xFD marker and is nine bytes long.
  EXPECT_EQ(sequencer->specialEvents[0]->data()[0], 0xFD);
  EXPECT_EQ(sequencer->specialEvents[0]->length(), 9u);
  // The stored copy is stamped with its render time, 1000 + 100, while the loaded file still keeps
  // 100.
  EXPECT_EQ(sequencer->specialEvents[0]->event().eventSampleTime, 1100);
  EXPECT_EQ(fileTimes(*sequencer)[1], 100) << "the file's record keeps its file time";

  platform::ScopedConsoleSilence quiet;  // the seek lines
  // Each seek to 0 followed by a cycle stores the tempo record again. The list must stop growing
  // at `AUMIDIMonitor::MAXEVENTS`.
  for (int i = 0; i < 600; ++i) {
    sequencer->seekToPosition(0.0);
    sequencer->process(2000 + 512 * i, 512);
  }
  EXPECT_EQ(sequencer->specialEvents.size(), static_cast<std::size_t>(AUMIDIMonitor::MAXEVENTS));
  testsupport::drainMainQueue();
}

TEST(AUMIDISequencerRender, WrapsAndTheEndOfTheFile) {
  {
    SCOPED_TRACE("two wraps");
    // The file ends at 512, so one cycle of 512 frames plays both controllers and wraps. After
    // each wrap the start time has moved on by 512.
    auto sequencer = playing(exactFile({smfTempo(0, 120), smfController(0, 0, 7, 1), smfController(512, 0, 7, 2)}));
    auto notices = std::make_shared<NoticeRecorder>();
    sequencer->delegate = notices;
    sequencer->isLooping = true;
    platform::ScopedConsoleSilence quiet;
    EXPECT_EQ(nodesOf(sequencer->process(1000, 512)), (std::vector<Node>{{{0xB0, 7, 1}, 1000}, {{0xB0, 7, 2}, 1512}}));
    EXPECT_EQ(notices->notices, std::vector<std::string>{"loop 1"});
    EXPECT_EQ(sequencer->getCurrentPositionInSamples(), 0);
    EXPECT_EQ(sequencer->getSequencerStartTime(), 512);
    EXPECT_TRUE(sequencer->specialEvents.empty()) << "emptied at the wrap";
    // The second pass plays the file again from the next cycle's start, 1512.
    EXPECT_EQ(nodesOf(sequencer->process(1512, 512)), (std::vector<Node>{{{0xB0, 7, 1}, 1512}, {{0xB0, 7, 2}, 2024}}));
    EXPECT_EQ(notices->notices, (std::vector<std::string>{"loop 1", "loop 2"}));
    EXPECT_EQ(sequencer->getCurrentPositionInSamples(), 0);
    EXPECT_EQ(sequencer->getSequencerStartTime(), 1024);
    testsupport::drainMainQueue();
  }
  {
    SCOPED_TRACE("a last event filtered out still wraps");
    auto sequencer = playing(exactControllersAt({0, 512}));
    auto notices = std::make_shared<NoticeRecorder>();
    sequencer->delegate = notices;
    sequencer->isLooping = true;
    // The filter passes only channel 1 and both events are on channel 0. The cycle still reaches
    // the end and wraps, but returns no list.
    sequencer->channelFilter = {1};
    platform::ScopedConsoleSilence quiet;
    EXPECT_EQ(sequencer->process(1000, 512), nullptr);
    EXPECT_EQ(notices->notices, std::vector<std::string>{"loop 1"});
    testsupport::drainMainQueue();
  }
  {
    SCOPED_TRACE("completion, then the releases");
    // The sustain pedal keeps the note-on and its note-off running.
    auto sequencer = playing(exactFile({smfController(0, 0, 64, 127), smfNoteOn(0, 0, 60), smfNoteOff(100, 0, 60),
                                        smfController(300, 0, 7, 1)}));
    auto notices = std::make_shared<NoticeRecorder>();
    sequencer->delegate = notices;
    platform::ScopedConsoleSilence quiet;
    // The pedal, the note-on, the note-off and the controller at 300 all fall in the first window,
    // and the end of the file completes playback.
    EXPECT_EQ(nodesOf(sequencer->process(1000, 512)).size(), 4u);
    EXPECT_EQ(notices->notices, std::vector<std::string>{"complete"});
    EXPECT_FALSE(sequencer->isPlaying());
    // Completion queues the stop's resets for the next cycle, rather than putting them in this
    // one.
    EXPECT_EQ(sequencer->getRealtimeEvents().size(), 80u);

    // Two releases and then the 80 queued resets.
    const std::vector<Node> next = nodesOf(sequencer->process(1512, 512));
    ASSERT_EQ(next.size(), 82u);
    // Both the held note-on and its held note-off are sent back as releases at the cycle's start.
    EXPECT_EQ(next[0], (Node{{0x90, 60, 0}, 1512}));
    EXPECT_EQ(next[1], (Node{{0x80, 60, 0}, 1512})) << "whatever record runs is released";
    // The resets are stamped at that cycle's end, 1512 + 512. The last of them is a program change
    // on channel 15.
    EXPECT_EQ(next[2], (Node{{0xB0, 0x7B, 0}, 2024})) << "then the stop's resets";
    EXPECT_EQ(next[81], (Node{{0xCF, 0, 0}, 2024}));
    EXPECT_EQ(sequencer->process(2024, 512), nullptr) << "no file event";
    testsupport::drainMainQueue();
  }
}

TEST(AUMIDISequencerRender, APendingLoadRunsAtTheWrap) {
  // The replacement file has controllers at 0 and 100, so after the load the file times change
  // from {0, 512} to {0, 100}.
  const std::string next = writeFile(exactControllersAt({0, 100}), "next.mid");
  const std::string missing = testsupport::makeTempFolder("missing") + "/none.mid";
  for (bool fileCleared : {false, true}) {
    SCOPED_TRACE(fileCleared ? "the file was cleared" : "the file is there");
    auto sequencer = playing(exactControllersAt({0, 512}));
    auto notices = std::make_shared<NoticeRecorder>();
    sequencer->delegate = notices;
    sequencer->isLooping = true;
    // The load is held as pending and runs only when playback wraps, inside `process()`.
    sequencer->loadMIDIFile(platform::Url::fileURL(next), false);
    // A second load of a missing path replaces the pending one. At the wrap it logs an error and
    // keeps the current file.
    if (fileCleared) sequencer->loadMIDIFile(platform::Url::fileURL(missing), false);
    sequencer->start(1000);
    testsupport::drainMainQueue();
    ScopedConsoleCapture console;
    sequencer->process(1000, 512);
    testsupport::drainMainQueue();
    EXPECT_FALSE(sequencer->getIsLoadPending());
    if (fileCleared) {
      EXPECT_TRUE(console.contains("AUMIDISequencer::ERROR: There is no MIDI file for the pending load."));
      EXPECT_EQ(notices->notices, std::vector<std::string>{"loop 1"});
      EXPECT_EQ(fileTimes(*sequencer), (std::vector<int64_t>{0, 512}));
    } else {
      EXPECT_EQ(notices->notices, (std::vector<std::string>{"loop 1", "load"}));
      EXPECT_EQ(fileTimes(*sequencer), (std::vector<int64_t>{0, 100}));
      // The newly loaded file plays from the cycle after the wrap: 1512, then 1512 + 100.
      EXPECT_EQ(nodesOf(sequencer->process(1512, 512)), (std::vector<Node>{{{0xB0, 7, 1}, 1512}, {{0xB0, 7, 2}, 1612}}));
    }
  }
}

TEST(AUMIDISequencerRender, WithoutFileEventsInjectedEventsAndReleasesStillGoOut) {
  auto sequencer = AUMIDISequencer::make();
  auto notices = std::make_shared<NoticeRecorder>();
  sequencer->delegate = notices;
  platform::ScopedConsoleSilence quiet;
  // Playing with no file loaded must still send injected events, each at its own cycle's end.
  sequencer->_continue();  // playing with nothing loaded
  sequencer->sendEvent(0, 0xB0, 7, 1);
  EXPECT_EQ(nodesOf(sequencer->process(0, 512)), (std::vector<Node>{{{0xB0, 7, 1}, 512}}));
  sequencer->sendEvent(0, 0xB0, 7, 2);
  EXPECT_EQ(nodesOf(sequencer->process(512, 512)), (std::vector<Node>{{{0xB0, 7, 2}, 1024}}));
  EXPECT_TRUE(notices->notices.empty());
  // Without file events there is no window to move through: the position stays at the start.
  EXPECT_FALSE(sequencer->stopped);
  EXPECT_EQ(sequencer->getCurrentPositionInSamples(), 0);
  EXPECT_EQ(sequencer->getCurrentEventIndex(), 0);

  // Loading empty material over sounding notes: the next cycle releases them.
  auto loaded = playing(exactFile({smfNoteOn(0, 0, 60), smfNoteOff(5000, 0, 60)}));
  loaded->process(1000, 512);
  ASSERT_EQ(loaded->getRunningNotesCount(), 1);
  // Loading an empty file drops the note-off, so the next cycle releases the note at its start.
  loadBytes(*loaded, exactFile({}));
  EXPECT_EQ(nodesOf(loaded->process(1512, 512)), (std::vector<Node>{{{0x90, 60, 0}, 1512}}));
  EXPECT_EQ(loaded->process(2024, 512), nullptr);
  testsupport::drainMainQueue();
}

TEST(AUMIDISequencerRender, ListsAreFreedByTheNextCycleOrWithTheSequencer) {
  auto sequencer = AUMIDISequencer::make();
  // The channel argument runs from 0 to 4, giving five distinct nodes.
  for (uint8_t i = 0; i < 5; ++i) sequencer->sendEvent(i, 0x90, 60, 100);
  EXPECT_EQ(nodesOf(sequencer->process(0, 512)).size(), 5u);
  // Frees the list returned by the last cycle and clears `getLastResult()`.
  sequencer->deallocateRealtimeEventListHead();
  EXPECT_EQ(sequencer->getLastResult(), nullptr);
  // A second call, with no list held, is exercised too.
  sequencer->deallocateRealtimeEventListHead();

  // A 300-byte message makes one node longer than a three-byte channel message.
  sequencer->sendEvent(Bytes(300, 0x7F));  // a long node too
  sequencer->sendEvent(0, 0x90, 61, 100);
  ASSERT_NE(sequencer->process(512, 512), nullptr);
  sequencer.reset();  // frees the list it still holds (a leak would fail the sanitizer run)
}

// A render event states its length in 16 bits: the longest message goes out whole, its closing
// F7 included; a longer one is refused with one line and queues nothing.
TEST(AUMIDISequencerRender, AMessageLongerThanARenderEventCarriesIsRefused) {
  // A message of the given size that opens with F0, closes with F7 and is filled with 0x11.
  const auto sysEx = [](std::size_t size) {
    Bytes message(size, 0x11);
    message.front() = 0xF0;
    message.back() = 0xF7;
    return message;
  };
  auto sequencer = AUMIDISequencer::make();
  testsupport::drainMainQueue();
  ScopedConsoleCapture console;
  // Both sizes exceed 65535, the largest 16-bit length. Each logs one line and queues nothing.
  sequencer->sendEvent(sysEx(70000));
  sequencer->sendEvent(sysEx(65536));
  testsupport::drainMainQueue();
  EXPECT_TRUE(sequencer->getRealtimeEvents().empty());
  // A refused message does not set `seeking` either.
  EXPECT_FALSE(sequencer->seeking);
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{"AUMIDISequencer::ERROR: The message of 70000 bytes is longer than a render "
                                      "event can carry (65535 bytes).",
                                      "AUMIDISequencer::ERROR: The message of 65536 bytes is longer than a render "
                                      "event can carry (65535 bytes)."}));
  EXPECT_EQ(sequencer->process(0, 512), nullptr);

  // Exactly 65535 bytes fits, and the node goes out at the cycle's end, 512 + 512.
  sequencer->sendEvent(sysEx(65535));
  EXPECT_EQ(nodesOf(sequencer->process(512, 512)), (std::vector<Node>{{sysEx(65535), 1024}}));
}

// A host: an engine on the manual driver whose pre-render observer runs the render cycle and
// hands every node to a recording unit.
TEST(AUMIDISequencerRender, AnEnginePlaysTheFileOnTimeAndAStopSilencesEveryChannel) {
  // The engine takes ownership of the driver. The raw pointer is kept only to drive render cycles
  // by hand while the engine lives.
  auto owned = std::make_unique<platform::ManualOutputDriver>();
  platform::ManualOutputDriver* driver = owned.get();
  auto engine = platform::AVAudioEngine::make(std::move(owned));
  auto recorder = std::make_shared<testsupport::RecordingUnit>();
  // The recording unit is wrapped in an effect node, so the engine can attach it and feed it from
  // the mixer graph.
  auto unit = platform::AVAudioUnitEffect::make(recorder);
  engine->attach(unit);
  engine->connect(unit, engine->mainMixerNode(), std::nullopt);

  // Quarter notes on channels 0 and 1 at beats 0, 0.5 and 1 (0, 12000 and 24000 samples).
  auto sequencer = AUMIDISequencer::make();
  loadBytes(*sequencer, smfOf({smfNoteOn(0, 0, 60), smfNoteOff(240, 0, 60), smfNoteOn(240, 1, 64),
                               smfNoteOff(480, 1, 64), smfNoteOn(480, 0, 67), smfNoteOff(960, 0, 67)}));
  auto send = recorder->scheduleMIDIEventBlock();
  ASSERT_TRUE(send);
  // Every engine cycle runs `process()` with the engine's sample time and frame count, then
  // forwards each node's time, cable, length and payload to the unit. The lambda captures the
  // sequencer and the send block by value, so both live as long as the observer.
  engine->addPreRenderObserver([sequencer, send](platform::AUEventSampleTime time, platform::AUAudioFrameCount frames) {
    for (const AURenderEvent* node = sequencer->process(time, frames); node != nullptr; node = node->head.next) {
      send(node->MIDI.eventSampleTime, node->MIDI.cable, node->MIDI.length, midiPayload(node));
    }
  });
  // `start()` returns an optional error; an empty one means the engine is running.
  ASSERT_FALSE(engine->start().has_value());
  platform::ScopedConsoleSilence quiet;
  // One cycle before the sequencer starts moves the engine's sample time past zero, so the start
  // time is a real cycle boundary.
  driver->render(512);
  // Started between two cycles at the time of the next one, the file's time 0 plays there.
  const platform::AUEventSampleTime start = engine->sampleTime();
  sequencer->start(start);
  for (int i = 0; i < 60; ++i) driver->render(512);  // 30720 samples

  std::vector<std::pair<Bytes, int64_t>> noteOns;
  for (std::size_t i = 0; i < recorder->received.size(); ++i) {
    const Bytes& m = recorder->received[i];
    // Only note-ons with velocity above zero count, because the releases arrive as velocity-0
    // note-ons.
    if ((m[0] & 0xF0) == 0x90 && m[2] > 0) noteOns.emplace_back(m, recorder->times[i]);
  }
  EXPECT_EQ(noteOns, (std::vector<std::pair<Bytes, int64_t>>{
                         {{0x90, 60, 100}, start}, {{0x91, 64, 100}, start + 12000}, {{0x90, 67, 100}, start + 24000}}));
  EXPECT_EQ(recorder->cables.back(), 1) << "file events carry the sequencer's cable";
  // The last note ends at beat 2, which is 48000 samples. After 60 × 512 = 30720 samples it is
  // still sounding.
  EXPECT_EQ(recorder->sounding(), 1);

  // Clearing the history leaves only what the stop produces.
  recorder->received.clear();
  sequencer->stop();
  driver->render(512);
  Bytes notesOffChannels;
  for (const Bytes& m : recorder->received) {
    // Collects the channel of every all-notes-off controller (0x7B). The stop must send one for
    // each of the 16 channels.
    if ((m[0] & 0xF0) == 0xB0 && m[1] == 0x7B) notesOffChannels.push_back(m[0] & 0x0F);
  }
  EXPECT_EQ(notesOffChannels.size(), 16u);
  EXPECT_EQ(recorder->received.front(), (Bytes{0x90, 67, 0})) << "the running note is released first";
  EXPECT_EQ(recorder->sounding(), 0);
  engine->stop();
  testsupport::drainMainQueue();
}

}  // namespace
