/*
 * Drives MIDISequencer end to end on an audio engine whose output is rendered by hand and a timer
 * service whose clock is moved by hand. Playback, progress timers and main-queue notices therefore
 * advance only when a test says so. Rig wires the engine, a recording effect unit on the main
 * mixer and a delegate that logs notices, and draining the main queue is when the delegate calls
 * arrive. The tests cover playing to the end, pause and resume, restarts, routing tracks to units,
 * parsing program changes, and the errors logged when no engine is connected or data cannot be
 * loaded.
 */
#include "MIDISequences/playback/MIDISequencer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "AudioUnits/BuiltinUnits/AudioUnitMIDISynth.hpp"
#include "platform/audio/FluidSynthUnit.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Timer.hpp"
#include "support/RecordingUnit.hpp"
#include "support/StandardMIDIFileBytes.hpp"
#include "support/TestSupport.hpp"

namespace {

using namespace platform;
using testsupport::RecordingUnit;
using testsupport::SMFEvent;
using testsupport::smfFile;
using testsupport::smfNoteOff;
using testsupport::smfNoteOn;
using testsupport::smfProgram;
using testsupport::smfTrack;

// This is the number of ticks per beat in every file built here.
constexpr uint32_t kBeat = 480;
constexpr uint32_t kFramesPerTick = 1440;  // 0.03 s at 48 kHz

// Records the notices it receives, in order.
class RecordingDelegate final : public MIDISequencerDelegate {
 public:
  std::vector<std::string> notices;  // "play", "progress", "stop", "complete", ...
  // Each (current, total) pair is in beats, with one pair per progress call.
  std::vector<std::pair<double, double>> progress;
  void onSequencerStateChanged(const std::string& state) override { notices.push_back(state); }
  void onSequencerProgress(double current, double total) override {
    // A run of progress calls collapses into one "progress" notice, so the notice list shows the
    // order of states while every pair still lands in progress.
    if (notices.empty() || notices.back() != "progress") notices.push_back("progress");
    progress.emplace_back(current, total);
  }
  void onSequencerComplete() override { notices.push_back("complete"); }
  void onMIDILoad(const Url&) override { notices.push_back("load"); }
};

// An engine on the manual driver, the virtual timer clock and a sequencer with a recording
// delegate. tick() renders 0.03 s, moves the clock by as much and runs the main queue.
struct Rig {
  Rig() {
    auto owned = std::make_unique<ManualOutputDriver>();
    // The raw pointer is taken before ownership moves into the engine, and it stays valid only
    // while the engine lives.
    driver = owned.get();
    engine = AVAudioEngine::make(std::move(owned));
    engine->attach(unit);
    engine->connect(unit, engine->mainMixerNode(), std::nullopt);
    // The delegate is set from a shared pointer the rig also holds, so tests can read its notices
    // after playback.
    sequencer->delegate = delegate;
  }
  ~Rig() {
    // Stopping and draining before the members are destroyed lets queued notices run while the
    // delegate and the sequencer still exist.
    if (sequencer->isPlaying()) sequencer->stop();
    testsupport::drainMainQueue();
  }
  // start() returns an empty optional on success.
  void run() { ASSERT_FALSE(engine->start().has_value()); }
  /// Runs the engine and loads the 16-beat idea into the sequencer, connected to the engine
  /// and, when `routed`, with every track sent to the recording unit.
  void loadIdea(bool routed = true);
  void render(uint32_t frames) {
    // Frames are rendered in blocks of at most 512, so 1440 frames go as 512, 512 and 416.
    for (uint32_t done = 0; done < frames; done += 512) driver->render(std::min<uint32_t>(512, frames - done));
  }
  void tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      render(kFramesPerTick);
      // The timer clock moves by one interval per tick, which lets a due sequencer timer run.
      // Draining then delivers whatever it queued.
      clock->advance(MIDISequencer::kTimerInterval);
      testsupport::drainMainQueue();
    }
  }
  // Beats equal seconds × 2 only because the idea plays at 120 bpm; getTime() gives seconds.
  double position() { return sequencer->getTime() * 2.0; }  // at 120 bpm

  // Members are built in declaration order, so the manual timer service is installed before the
  // sequencer is made. The sequencer, declared last, is destroyed first.
  std::shared_ptr<ManualTimerService> clock = std::make_shared<ManualTimerService>();
  ScopedTimerService scopedClock{clock};
  ManualOutputDriver* driver;
  std::shared_ptr<AVAudioEngine> engine;
  std::shared_ptr<RecordingUnit> recorder = std::make_shared<RecordingUnit>();
  // The effect wraps the recording unit so the engine can host it, and the recording unit keeps
  // whatever reaches it.
  std::shared_ptr<AVAudioUnitEffect> unit = AVAudioUnitEffect::make(recorder);
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<MIDISequencer> sequencer = MIDISequencer::make();
};

// A 16-beat idea: a quarter note on every beat on channel 0 (keys 60, 61, ...), a whole note
// on channel 1 every four beats.
std::vector<uint8_t> idea16() {
  std::vector<SMFEvent> events;
  for (uint8_t beat = 0; beat < 16; ++beat) {
    // Quarter notes fall on beats 0 to 15 with keys 60 to 75. With the four whole notes, the idea
    // has 20 note-ons and lasts 16 beats.
    events.push_back(smfNoteOn(beat * kBeat, 0, static_cast<uint8_t>(60 + beat)));
    events.push_back(smfNoteOff(beat * kBeat + kBeat, 0, static_cast<uint8_t>(60 + beat)));
  }
  for (uint8_t bar = 0; bar < 4; ++bar) {
    events.push_back(smfNoteOn(bar * 4 * kBeat, 1, 48));
    events.push_back(smfNoteOff((bar + 1) * 4 * kBeat, 1, 48));
  }
  // This is a format-1 file whose first track is empty and whose second track holds all the
  // events.
  return smfFile(1, kBeat, {smfTrack({}), smfTrack(events)});
}

void Rig::loadIdea(bool routed) {
  // The engine is started first, because start() fails while the engine is stopped.
  run();
  sequencer->connect(engine);
  sequencer->loadFromData(idea16());
  // Without this step, no track reaches the recording unit.
  if (routed) sequencer->setTrackPorts(unit);
}

std::string writeFile(const std::vector<uint8_t>& bytes, const std::string& name) {
  const std::string path = testsupport::makeTempFolder("sequencer") + "/" + name;
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete when the path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

TEST(MIDISequencer, PlaysAnIdeaToItsEndWithProgressThenStopsAndCompletes) {
  Rig rig;
  rig.loadIdea();
  EXPECT_DOUBLE_EQ(rig.sequencer->getBeats(), 16.0);
  EXPECT_DOUBLE_EQ(rig.sequencer->getLength(), 8.0);
  ASSERT_TRUE(rig.sequencer->start());

  // 270 ticks of 0.03 s are 8.1 s, just past the 8 s that 16 beats take at 120 bpm.
  rig.tick(270);  // 8.1 s
  const auto& d = *rig.delegate;
  EXPECT_EQ(d.notices, (std::vector<std::string>{"play", "progress", "stop", "complete"}));
  ASSERT_GT(d.progress.size(), 250u);
  // Every progress value is below the 16-beat total and rises strictly from tick to tick.
  for (std::size_t i = 0; i < d.progress.size(); ++i) {
    EXPECT_LT(d.progress[i].first, 16.0);
    EXPECT_EQ(d.progress[i].second, 16.0);
    if (i > 0) {
      EXPECT_GT(d.progress[i].first, d.progress[i - 1].first);
    }
  }
  // Completion stops the timer, rewinds the time to 0 and releases every note, and all 20 note-ons
  // were played.
  EXPECT_EQ(rig.clock->activeTimers(), 0u);
  EXPECT_FALSE(rig.sequencer->isPlaying());
  EXPECT_EQ(rig.sequencer->getTime(), 0.0);
  EXPECT_EQ(rig.recorder->noteOnKeys().size(), 20u);
  EXPECT_EQ(rig.recorder->sounding(), 0);
  // The timer let go of the sequencer: it is the only holder left but the rig.
  EXPECT_EQ(rig.sequencer.use_count(), 1);
}

TEST(MIDISequencer, PausesAndResumesAtTheRememberedBeat) {
  Rig rig;
  rig.loadIdea();
  ASSERT_TRUE(rig.sequencer->start());
  // 120000 frames at 48 kHz are 2.5 s, which is beat 5 at 120 bpm.
  rig.render(120000);  // 2.5 s: beat 5
  ScopedConsoleCapture capture;
  EXPECT_TRUE(rig.sequencer->pause());
  EXPECT_TRUE(capture.contains("MIDISequencer::pause() : The sequencer was paused."));
  rig.tick(3);
  auto& d = *rig.delegate;
  EXPECT_EQ(d.notices, (std::vector<std::string>{"play", "pause", "progress"}));
  ASSERT_EQ(d.progress.size(), 3u);
  // While paused, each tick still reports progress, always at the paused beat.
  for (auto& [current, total] : d.progress) EXPECT_DOUBLE_EQ(current, 5.0);
  EXPECT_FALSE(rig.sequencer->stop()) << "nothing plays while paused";
  EXPECT_EQ(rig.clock->activeTimers(), 1u) << "the timer goes on while paused";

  EXPECT_EQ(rig.recorder->noteOnKeys().size(), 7u);  // beats 0-4 and two whole notes
  EXPECT_EQ(rig.recorder->sounding(), 0) << "pausing releases the notes";
  ASSERT_TRUE(rig.sequencer->play());
  EXPECT_TRUE(capture.contains("MIDISequencer::play() : The sequencer is playing / continuing."));
  rig.render(512);
  // Key 65 is 60 + 5, the quarter note of beat 5.
  EXPECT_EQ(rig.recorder->noteOnKeys().back(), 65) << "the note on beat 5 comes next";

  // stop() rewinds the engine's sequencer, but play() still resumes at the paused beat.
  EXPECT_TRUE(rig.sequencer->stop());
  EXPECT_EQ(rig.sequencer->getTime(), 0.0);
  ASSERT_TRUE(rig.sequencer->play());
  EXPECT_DOUBLE_EQ(rig.position(), 5.0);
}

TEST(MIDISequencer, PausedAtTheEndReportsCompletionOnEveryTick) {
  Rig rig;
  rig.loadIdea();
  ASSERT_TRUE(rig.sequencer->start());
  // Position 16 is the end of the idea, so each paused tick reports completion instead of
  // progress.
  rig.sequencer->setPosition(16.0f);
  rig.sequencer->pause();
  rig.tick(3);
  EXPECT_EQ(rig.delegate->notices, (std::vector<std::string>{"play", "pause", "complete", "complete", "complete"}));
  ASSERT_TRUE(rig.sequencer->start());  // replaces the timer
  EXPECT_EQ(rig.clock->activeTimers(), 1u);
}

TEST(MIDISequencer, StartWhilePlayingRestartsAndStopReleasesEverySoundingNote) {
  Rig rig;
  rig.loadIdea();
  ASSERT_TRUE(rig.sequencer->start());
  // Ten ticks are 0.3 s, inside the first quarter note and the first whole note.
  rig.tick(10);
  EXPECT_GT(rig.recorder->sounding(), 0);
  ASSERT_TRUE(rig.sequencer->start());
  // A second start() rewinds to beat 0, and a stop notice is queued before the new play notice.
  EXPECT_EQ(rig.position(), 0.0);
  rig.tick(1);
  EXPECT_EQ(rig.delegate->notices, (std::vector<std::string>{"play", "progress", "stop", "play", "progress"}));

  ScopedConsoleCapture capture;
  EXPECT_TRUE(rig.sequencer->stop());
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"MIDISequencer::stop() : The sequencer was stopped."});
  // One more block lets the releases sent by stop() reach the recording unit.
  rig.render(512);
  EXPECT_EQ(rig.recorder->sounding(), 0);
  EXPECT_EQ(rig.clock->activeTimers(), 0u);
}

TEST(MIDISequencer, WithoutRoutingTheFirstTickCompletes) {
  Rig rig;
  rig.loadIdea(/*routed=*/false);
  ASSERT_TRUE(rig.sequencer->start());
  rig.tick(2);
  EXPECT_EQ(rig.delegate->notices, (std::vector<std::string>{"play", "stop", "complete"}));
  EXPECT_TRUE(rig.recorder->received.empty());
}

TEST(MIDISequencer, ANoticeReadsTheDelegateWhenItRuns) {
  Rig rig;
  rig.loadIdea(/*routed=*/false);
  ASSERT_TRUE(rig.sequencer->start());
  testsupport::drainMainQueue();
  EXPECT_TRUE(rig.sequencer->stop());
  auto replacement = std::make_shared<RecordingDelegate>();
  // The stop notice is still queued when the delegate is cleared, so it is lost and only the
  // earlier play notice arrived.
  rig.sequencer->delegate = nullptr;
  testsupport::drainMainQueue();
  EXPECT_EQ(rig.delegate->notices, std::vector<std::string>{"play"});

  rig.sequencer->delegate = rig.delegate;
  ASSERT_TRUE(rig.sequencer->start());
  // The delegate is swapped before the queue drains, so the play notice goes to the replacement. A
  // notice reads the delegate field when it runs, not when it is queued.
  rig.sequencer->delegate = replacement;
  testsupport::drainMainQueue();
  EXPECT_EQ(replacement->notices, std::vector<std::string>{"play"});
  EXPECT_EQ(rig.delegate->notices, std::vector<std::string>{"play"});
}

TEST(MIDISequencer, PlaysThroughTheSynthAudibly) {
  auto owned = std::make_unique<ManualOutputDriver>();
  auto* driver = owned.get();
  auto engine = AVAudioEngine::make(std::move(owned));
  auto synth = std::make_shared<AudioUnitMIDISynth>(engine);
  ScopedConsoleSilence quiet;
  synth->create("Internal MIDI Synth (MT)");
  ASSERT_NE(synth->midiSynth, nullptr);
  synth->loadSoundFont(2);  // the small General MIDI bank when it is there
  testsupport::drainMainQueue();
  auto* fluid = dynamic_cast<FluidSynthUnit*>(synth->audioUnit.get());
  ASSERT_NE(fluid, nullptr);
  // Without a bank there is no sound to judge, so the case is skipped rather than failed.
  if (!fluid->soundBankPath()) {
    GTEST_SKIP() << "no General MIDI sound bank on this machine";
  }
  engine->connect(synth->getOutputNode(), engine->mainMixerNode(), std::nullopt);
  ASSERT_FALSE(engine->start().has_value());

  ScopedTimerService clock(std::make_shared<ManualTimerService>());
  auto sequencer = MIDISequencer::make();
  sequencer->connect(engine);
  sequencer->loadFromData(idea16());
  sequencer->setTrackPorts(synth->midiSynth);
  ASSERT_TRUE(sequencer->start());
  double energy = 0;
  // 48000 / 512 is 93 whole blocks, or 47616 frames, just under one second at 48 kHz. The energy
  // is the sum of the squared samples.
  for (int i = 0; i < 48000 / 512; ++i) {
    for (float sample : driver->render(512)) energy += double(sample) * sample;
  }
  EXPECT_GT(energy, 1.0) << "one second of the idea through the synth is not silent";
  sequencer->stop();
  testsupport::drainMainQueue();
}

TEST(MIDISequencer, RefusesOperationsUntilAnEngineIsConnected) {
  ScopedTimerService clock(std::make_shared<ManualTimerService>());
  auto sequencer = MIDISequencer::make();
  // Before any engine is connected, the length reads 1 beat and 1 second.
  EXPECT_EQ(sequencer->getBeats(), 1.0);
  EXPECT_EQ(sequencer->getLength(), 1.0);

  ScopedConsoleCapture capture;
  EXPECT_FALSE(sequencer->stop());
  EXPECT_FALSE(sequencer->isPlaying());
  sequencer->loadMIDIFile(Url::fileURL("/nowhere.mid"));
  testsupport::drainMainQueue();
  EXPECT_TRUE(capture.lines().empty()) << "stop() and loadMIDIFile() say nothing without a sequencer";

  EXPECT_FALSE(sequencer->start());
  EXPECT_FALSE(sequencer->play());
  EXPECT_FALSE(sequencer->pause());
  EXPECT_EQ(sequencer->getPosition(), 0.0);
  sequencer->setTempo(2.0f);
  sequencer->loadFromData(idea16());
  // An empty engine pointer is accepted, with a warning rather than an error.
  sequencer->connect(std::shared_ptr<AVAudioEngine>{});
  testsupport::drainMainQueue();
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "MIDISequencer::start() : ERROR: sequencer is nil",
                                 "MIDISequencer::play() : ERROR: sequencer is nil",
                                 "MIDISequencer::pause() : ERROR: sequencer is nil",
                                 "MIDISequencer::getPosition() : ERROR: sequencer is nil",
                                 "MIDISequencer::setTempo() : ERROR: sequencer is nil",
                                 "MIDISequencer::loadFromData() : ERROR: sequencer is nil",
                                 "MIDISequencer::connect() : WARNING: The engine was set to nil.",
                             }));
}

TEST(MIDISequencer, StartFailsWhileTheEngineIsStoppedAndStaysBoundToItsFirstEngine) {
  Rig rig;
  rig.sequencer->connect(rig.engine);
  rig.sequencer->loadFromData(idea16());
  ScopedConsoleCapture capture;
  // The engine was never started, so start() fails, logs one line, queues no notice and starts no
  // timer.
  EXPECT_FALSE(rig.sequencer->start());
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"MIDISequencer::start() : Error: The sequencer could not be "
                                                      "started: The audio engine is not running."});
  testsupport::drainMainQueue();
  EXPECT_TRUE(rig.delegate->notices.empty());
  EXPECT_EQ(rig.clock->activeTimers(), 0u);

  // A second engine (running) changes nothing: the sequencer plays through the first one.
  auto other = AVAudioEngine::make(std::make_unique<ManualOutputDriver>());
  ASSERT_FALSE(other->start().has_value());
  rig.sequencer->connect(other);
  EXPECT_FALSE(rig.sequencer->start());
  rig.run();
  // Once the first engine runs, start() succeeds without a new connect.
  EXPECT_TRUE(rig.sequencer->start());
}

TEST(MIDISequencer, RoutingLinesAndRefusals) {
  Rig rig;
  rig.sequencer->connect(rig.engine);
  // Two channels: three tracks (channel 0, channel 1, meta).
  rig.sequencer->loadFromData(
      smfFile(1, kBeat, {smfTrack({}), smfTrack({smfNoteOn(0, 0, 60), smfNoteOff(4 * kBeat, 0, 60),
                                                 smfNoteOn(0, 1, 62), smfNoteOff(kBeat, 1, 62)})}));
  testsupport::drainMainQueue();
  ScopedConsoleCapture capture;
  // This logs the routed tracks. Channel 0's note lasts 4 beats, which is 2 s at 120 bpm, and only
  // track 0 is listed.
  rig.sequencer->setTrackPorts(rig.unit);
  // Indexes 16 and −1 lie outside 0 to 15. Index 3 is inside that range but past the three tracks
  // this file has.
  rig.sequencer->setTrackPort(16, rig.unit);
  rig.sequencer->setTrackPort(-1, rig.unit);
  rig.sequencer->setTrackPort(3, rig.unit);
  rig.sequencer->setTrackPorts(std::vector<std::shared_ptr<AVAudioUnit>>{});
  testsupport::drainMainQueue();
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "MIDISequencer::setTrackPorts()",
                                 " - track 0 lengthInSeconds: 2.0, lengthInBeats: 4.0",
                                 "MIDISequencer::setTrackPort() : ERROR: Channel out of index.",
                                 "MIDISequencer::setTrackPort() : ERROR: Channel out of index.",
                                 "MIDISequencer::setTrackPort() : ERROR: Track count is smaller than channel.",
                                 "MIDISequencer::setTrackPorts() : ERROR: The unit list is empty.",
                             }));
  EXPECT_DOUBLE_EQ(rig.sequencer->getBeats(), 4.0);

  // A second, longer load: the lengths grow; a shorter one would not shrink them.
  rig.sequencer->loadFromData(idea16());
  rig.sequencer->setTrackPorts(rig.unit);
  rig.sequencer->loadFromData(smfFile(1, kBeat, {smfTrack({}), smfTrack({smfNoteOn(0, 0, 60), smfNoteOff(kBeat, 0, 60)})}));
  rig.sequencer->setTrackPorts(rig.unit);
  EXPECT_DOUBLE_EQ(rig.sequencer->getBeats(), 16.0);
}

// Programs: 5 on channel 0, 33 on 1, 5 on 2, 12 then 0 on 3, 40 on the percussion channel 9.
std::vector<uint8_t> programFile() {
  return smfFile(1, kBeat,
                 {smfTrack({}), smfTrack({smfProgram(0, 0, 5), smfProgram(0, 1, 33), smfProgram(0, 2, 5),
                                          smfProgram(0, 3, 12), smfProgram(kBeat, 3, 0), smfProgram(0, 9, 40),
                                          smfNoteOn(0, 0, 60), smfNoteOff(2 * kBeat, 0, 60),
                                          smfNoteOn(0, 1, 60), smfNoteOff(2 * kBeat, 1, 60)})});
}

TEST(MIDISequencer, ParsingCollectsTheProgramsOfEveryChannel) {
  Rig rig;
  rig.sequencer->connect(rig.engine);
  rig.sequencer->connect(rig.unit);
  const auto url = Url::fileURL(writeFile(programFile(), "programs.mid"));
  ScopedConsoleCapture capture;
  rig.sequencer->loadMIDIFileAndParse(url);
  testsupport::drainMainQueue();
  EXPECT_TRUE(capture.contains("MIDISequencer::loadMIDIFileAndParse() : The external sequencer was loaded with data."));

  std::vector<uint8_t> patches;
  for (int channel = 0; channel < 16; ++channel) patches.push_back(rig.sequencer->getPatch(channel));
  // Each channel keeps its last program, so channel 3 ends at 0 after its change at beat 1.
  // Channels without a program read 0.
  EXPECT_EQ(patches, (std::vector<uint8_t>{5, 33, 5, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0}));
  // The melodic list starts with 0 and adds each new program once, in file order, so the repeated
  // 5 and the later 0 add nothing. Channel 9's 40 is listed here, and the rhythmic list stays {0}.
  EXPECT_EQ(rig.sequencer->getMelodicPatches(), (std::vector<uint8_t>{0, 5, 33, 12, 40}));
  EXPECT_EQ(rig.sequencer->getRhythmicPatches(), std::vector<uint8_t>{0});
  // Channels outside 0 to 15 read 0.
  EXPECT_EQ(rig.sequencer->getPatch(16), 0);
  EXPECT_EQ(rig.sequencer->getPatch(-1), 0);
  ASSERT_NE(rig.sequencer->sequences, nullptr);
  EXPECT_DOUBLE_EQ(rig.sequencer->getBeats(), 2.0) << "routed to the connected unit";

  // Channels above 15 and absent events are ignored.
  rig.sequencer->foundProgramChangeEvent(std::make_shared<MidiProgramChangeEvent>(0.0, 16, 99));
  rig.sequencer->foundProgramChangeEvent(nullptr);
  EXPECT_EQ(rig.sequencer->getMelodicPatches(), (std::vector<uint8_t>{0, 5, 33, 12, 40}));

  // A plain file load resets the lists.
  rig.sequencer->loadMIDIFile(url);
  EXPECT_EQ(rig.sequencer->getPatch(0), 0);
  EXPECT_EQ(rig.sequencer->getMelodicPatches(), std::vector<uint8_t>{0});
  EXPECT_TRUE(rig.delegate->notices.empty()) << "loading never reports onMIDILoad";
}

TEST(MIDISequencer, ParsingRoutesTracksToTheUnitOfTheirChannel) {
  Rig rig;
  rig.sequencer->connect(rig.engine);
  rig.sequencer->loadMIDIFileAndParse(Url::fileURL(writeFile(programFile(), "programs.mid")));
  testsupport::drainMainQueue();
  ScopedConsoleCapture capture;
  // One unit is too few: the parsed file uses channels up to 9, and the error says the unit count
  // is smaller than the channel number.
  rig.sequencer->setTrackPorts(std::vector<std::shared_ptr<AVAudioUnit>>{rig.unit});
  testsupport::drainMainQueue();
  EXPECT_TRUE(capture.contains("MIDISequencer::setTrackPorts() : ERROR: The unit count is smaller than the channel number."));
}

TEST(MIDISequencer, ParsingStopsAtAFileThatCannotBeRead) {
  Rig rig;
  ScopedConsoleCapture capture;
  rig.sequencer->loadMIDIFileAndParse(Url::fileURL("/nowhere.mid"));
  testsupport::drainMainQueue();
  // Without an engine, the nil error is the only line logged, and no parse result is stored.
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"MIDISequencer::loadMIDIFileAndParse() : ERROR: sequencer is nil"});
  EXPECT_EQ(rig.sequencer->getMelodicPatches(), std::vector<uint8_t>{0});
  EXPECT_EQ(rig.sequencer->sequences, nullptr);

  rig.sequencer->connect(rig.engine);
  rig.sequencer->loadMIDIFileAndParse(Url::fileURL(writeFile(programFile(), "programs.mid")));
  auto parsed = rig.sequencer->sequences;
  testsupport::drainMainQueue();
  capture.clear();
  // A five-byte header fragment cannot be read as a MIDI file, so the error is logged and the
  // earlier parse is kept.
  rig.sequencer->loadMIDIFileAndParse(Url::fileURL(writeFile({'M', 'T', 'h', 'd', 0}, "broken.mid")));
  testsupport::drainMainQueue();
  EXPECT_TRUE(capture.contains("MIDISequencer::loadMIDIFileAndParse() : ERROR: The MIDI file could not be loaded: "));
  EXPECT_FALSE(capture.contains("The external sequencer was loaded with data."));
  EXPECT_EQ(rig.sequencer->sequences, parsed) << "the last good parse stays";
}

TEST(MIDISequencer, LoadsFromASequenceAndReportsFileErrors) {
  Rig rig;
  rig.sequencer->connect(rig.engine);
  auto sequence = MIDISequence16::make();
  // The sequence is filled directly through the platform call, one track per channel, before the
  // sequencer takes it over.
  ASSERT_EQ(MusicSequenceFileLoadData(sequence->getMusicSequence(), idea16(), 0, kMusicSequenceLoadSMF_ChannelsToTracks),
            noErr);
  ScopedConsoleCapture capture;
  rig.sequencer->loadFromSequence(sequence);
  rig.sequencer->loadFromSequence(nullptr);
  // These three bytes are not a MIDI file.
  rig.sequencer->loadFromData({1, 2, 3});
  rig.sequencer->loadMIDIFile(Url::fileURL("/nowhere.mid"));
  testsupport::drainMainQueue();
  const auto lines = capture.lines();
  // The track listing and the loadMIDIFile() error are printed at once. The three loadFromSequence
  // lines, including the one for loadFromData's bad bytes, come later, after the main queue runs.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind("[<AVMusicTrack 0: lengthInBeats 16.0>", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("MIDISequencer::loadMIDIFile() : ERROR: The MIDI file could not be loaded: ", 0), 0u);
  EXPECT_EQ(lines[2], "MIDISequencer::loadFromSequence() : The external sequencer was loaded with data.");
  EXPECT_EQ(lines[3], "MIDISequencer::loadFromSequence() : ERROR: Could not receive data from music sequence.");
  EXPECT_EQ(lines[4].rfind("MIDISequencer::loadFromSequence() : ERROR: The external sequencer could not load Data. Status: ", 0), 0u);
}

}  // namespace
