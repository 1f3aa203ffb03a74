// The sample-clock sequencer's transport, timing, per-buffer playback and file loading.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/playback/AUMIDISequencer.hpp"
#include "MIDISequences/playback/SequencerFixtures.hpp"
#include "platform/core/Console.hpp"
#include "support/StandardMIDIFileBytes.hpp"
#include "support/TestSupport.hpp"

namespace {

using namespace sequencertest;

/// Controller values with their stamps.
using Stamps = std::vector<std::pair<uint8_t, int64_t>>;

/// A sequencer holding controllers at 0, 12000 and 24000 (values 1, 2, 3), with a recorder.
struct ThreeRecords {
  // Clears the notices so the load notice raised by loadBytes is not counted by the tests.
  ThreeRecords() {
    loadBytes(*sequencer, controllersAt({0, 12000, 24000}));
    sequencer->delegate = notices;
    notices->notices.clear();
  }
  /// One per-buffer call: the controller values it returned, with their stamps.
  Stamps call(int64_t time, int64_t frames = 512) {
    // Collects, for each event processInternal returns for the window, its controller value
    // (data[2]) and its output stamp.
    Stamps out;
    for (const AUMIDIEvent& event : sequencer->processInternal(time, frames)) {
      out.emplace_back(event.data[2], event.eventSampleTime);
    }
    return out;
  }
  std::shared_ptr<AUMIDISequencer> sequencer = AUMIDISequencer::make();
  std::shared_ptr<NoticeRecorder> notices = std::make_shared<NoticeRecorder>();
};

TEST(AUMIDISequencerTransport, PerBufferCallsPlayTheirWindowStampedFromTheStart) {
  ThreeRecords rig;
  ScopedConsoleCapture console;
  // start(1000) prints its time and, through the stop it performs first, queues 80 records.
  rig.sequencer->start(1000);
  testsupport::drainMainQueue();
  EXPECT_TRUE(console.contains("AUMIDISequencer::start() at 1000"));
  EXPECT_EQ(rig.sequencer->getRealtimeEvents().size(), 80u) << "start stops first";

  // Position 0 to 512 holds the record at file time 0, stamped 1000 + 0.
  EXPECT_EQ(rig.call(1000), (Stamps{{1, 1000}}));
  EXPECT_EQ(rig.sequencer->getCurrentEventIndex(), 1);
  EXPECT_EQ(rig.call(1512), Stamps{});
  // Position 11488 + 512 reaches exactly 12000, so the record there is included, stamped 1000 +
  // 12000 = 13000.
  EXPECT_EQ(rig.call(12488), (Stamps{{2, 13000}})) << "the window's end is inside";
  EXPECT_EQ(rig.sequencer->getCurrentEventIndex(), 2);
  // Position is call time minus start: 12488 - 1000.
  EXPECT_EQ(rig.sequencer->getSequencerPosition(), 11488);
  EXPECT_EQ(rig.sequencer->getRealtimeEvents().size(), 80u) << "this path neither sends nor empties the queue";
  EXPECT_EQ(rig.sequencer->getRunningNotesCount(), 0);
}

TEST(AUMIDISequencerTransport, TheLastRecordWrapsWhenLoopingAndStopsOtherwise) {
  {
    SCOPED_TRACE("looping");
    ThreeRecords rig;
    rig.sequencer->isLooping = true;
    rig.sequencer->start(1000);
    rig.call(1000);
    rig.call(12488);
    // Position 23488 reaches the last record at 24000, stamped 25000. Looping then moves the start
    // by the 24000 duration to 25000, counts loop 1 and notifies the delegate.
    EXPECT_EQ(rig.call(24488), (Stamps{{3, 25000}}));
    EXPECT_EQ(rig.sequencer->getSequencerStartTime(), 25000);
    EXPECT_EQ(rig.sequencer->loopCount, 1);
    EXPECT_EQ(rig.notices->notices, std::vector<std::string>{"loop 1"});
    EXPECT_EQ(rig.call(25000), (Stamps{{1, 25000}})) << "the next pass starts in the next call";
    rig.call(36488);
    // From start 25000, time 48488 is position 23488 again. The last record is stamped 49000, and
    // the start moves to 49000.
    EXPECT_EQ(rig.call(48488), (Stamps{{3, 49000}}));
    EXPECT_EQ(rig.sequencer->getSequencerStartTime(), 49000);
    EXPECT_EQ(rig.notices->notices, (std::vector<std::string>{"loop 1", "loop 2"}));
    EXPECT_TRUE(rig.sequencer->isPlaying());
  }
  {
    SCOPED_TRACE("not looping");
    ThreeRecords rig;
    rig.sequencer->start(1000);
    rig.call(1000);
    rig.call(12488);
    // Without looping, playing the last record runs stop and seek(0.0). That queues 80 more
    // records, sends "complete", rewinds to index 0, and later calls return nothing.
    const std::size_t queuedBefore = rig.sequencer->getRealtimeEvents().size();
    testsupport::drainMainQueue();
    ScopedConsoleCapture console;
    EXPECT_EQ(rig.call(24488), (Stamps{{3, 25000}}));
    testsupport::drainMainQueue();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"AUMIDISequencer::stop()", "AUMIDISequencer::seek(0.0)"}));
    EXPECT_EQ(rig.sequencer->getRealtimeEvents().size(), queuedBefore + 80);
    EXPECT_EQ(rig.notices->notices, std::vector<std::string>{"complete"});
    EXPECT_FALSE(rig.sequencer->isPlaying());
    EXPECT_EQ(rig.sequencer->getCurrentEventIndex(), 0);
    EXPECT_EQ(rig.call(25000), Stamps{});
  }
}

TEST(AUMIDISequencerTransport, ALastRecordFilteredOutStillEndsThePass) {
  for (bool looping : {true, false}) {
    SCOPED_TRACE(looping ? "looping" : "not looping");
    auto sequencer = AUMIDISequencer::make();
    auto notices = std::make_shared<NoticeRecorder>();
    loadBytes(*sequencer, smfOf({smfController(0, 0, 7, 1), smfController(480, 1, 7, 2)}));
    sequencer->delegate = notices;
    sequencer->isLooping = looping;
    // The last record, on channel 1, is muted. processInternal at 23488 returns it to no one, yet
    // the pass still loops or completes.
    sequencer->mute(1);
    sequencer->start(0);
    EXPECT_EQ(sequencer->processInternal(0, 512).size(), 1u);
    EXPECT_TRUE(sequencer->processInternal(23488, 512).empty());
    EXPECT_EQ(notices->notices, std::vector<std::string>{looping ? "loop 1" : "complete"});
    EXPECT_EQ(sequencer->isPlaying(), looping);
  }
}

TEST(AUMIDISequencerTransport, MetaAndSystemExclusiveRecordsGoOutThreeBytesLongByTheirNibble) {
  auto sequencer = AUMIDISequencer::make();
  // A tempo record, a system-exclusive record and a channel-2 controller, all at tick 0.
  loadBytes(*sequencer, smfOf({smfTempo(0, 100), SMFEvent{0, {0xF0, 0x03, 0x7E, 0x01, 0xF7}}, smfController(0, 2, 7, 1)}));
  sequencer->start(0);
  const auto events = sequencer->processInternal(0, 512);
  ASSERT_EQ(events.size(), 3u);
  std::vector<Bytes> firstBytes;
  for (const AUMIDIEvent& event : events) {
    EXPECT_LE(event.length, 3) << "a value carries no more than its three bytes";
    firstBytes.push_back(bytesOf(event));
  }
  // Records longer than three bytes are cut to their first three bytes, e.g. the tempo record goes
  // out as FD 51 100.
  EXPECT_EQ(firstBytes, (std::vector<Bytes>{{0xFD, 0x51, 100}, {0xF0, 0x7E, 0x01}, {0xB2, 7, 1}}));

  // The mute filter is checked against each status's low nibble even for non-channel records. 0xFD
  // gives 13 and 0xF0 gives 0, so both records are dropped.
  sequencer->mute(13);  // the tempo record's channel
  sequencer->mute(0);   // the system-exclusive record's
  sequencer->start(0);
  EXPECT_EQ(bytesOf(sequencer->processInternal(0, 512)), (std::vector<Bytes>{{0xB2, 7, 1}}));
}

TEST(AUMIDISequencerTransport, ACallBeforeTheStartCountsFromFileTimeZero) {
  auto sequencer = AUMIDISequencer::make();
  loadBytes(*sequencer, controllersAt({0, 500, 550}));
  sequencer->start(1000);
  std::vector<int64_t> stamps;
  // Time 0 is before the start at 1000, so it counts as position 0. The window 0 to 512 holds the
  // records at 0 and 500 but not 550. Their stamps add the start time.
  for (const AUMIDIEvent& event : sequencer->processInternal(0, 512)) stamps.push_back(event.eventSampleTime);
  EXPECT_EQ(stamps, (std::vector<int64_t>{1000, 1500})) << "stamped after the cycle";
  EXPECT_EQ(sequencer->getSequencerPosition(), 0);
}

TEST(AUMIDISequencerTransport, PauseAndContinueShiftTheStartByThePausedTime) {
  ThreeRecords rig;
  rig.sequencer->start(0);
  rig.call(0);
  rig.call(5000);
  const std::size_t queued = rig.sequencer->getRealtimeEvents().size();
  testsupport::drainMainQueue();
  ScopedConsoleCapture console;
  rig.sequencer->pause();
  EXPECT_FALSE(rig.sequencer->isPlaying());
  // pause queues 16 records, one per channel.
  EXPECT_EQ(rig.sequencer->getRealtimeEvents().size(), queued + 16);
  EXPECT_EQ(rig.call(7000), Stamps{});
  EXPECT_EQ(rig.call(9000), Stamps{});
  rig.sequencer->_continue();
  testsupport::drainMainQueue();
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"AUMIDISequencer::pause()", "AUMIDISequencer::continue()"}));
  // The paused time is taken between the last call before pause (5000) and the last call during it
  // (9000). It shifts the start from 0 to 4000.
  EXPECT_EQ(rig.sequencer->getSequencerStartTime(), 4000);
  EXPECT_EQ(rig.sequencer->getCurrentEventIndex(), 1) << "the paused place";
  // From start 4000, time 15488 is position 11488, which reaches the record at 12000, stamped
  // 16000.
  EXPECT_EQ(rig.call(15488), (Stamps{{2, 16000}}));

  // Sums that leave the 64-bit range are held at its ends.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Start times near the int64 limit check that stamp and start sums are clamped instead of
  // wrapping.
  rig.sequencer->start(kMax - 10);
  EXPECT_EQ(rig.call(kMax - 10), (Stamps{{1, kMax - 10}}));
  // The stamps kMax - 10 + 12000 and + 24000 both clamp to kMax.
  EXPECT_EQ(rig.call(kMax - 5, 100000), (Stamps{{2, kMax}, {3, kMax}}));  // and the stop at the end
  rig.call(kMin);
  rig.sequencer->pause();
  // Continuing after this pause would push the start past the limit. getSequencerStartTime then
  // reads kMax.
  rig.call(kMax);
  rig.sequencer->_continue();
  EXPECT_EQ(rig.sequencer->getSequencerStartTime(), kMax);
  EXPECT_EQ(rig.call(kMin), (Stamps{{1, kMax}})) << "a time far before the start counts as position 0";
}

TEST(AUMIDISequencerTransport, SeeksMoveTheRenderPositionAndTheNextRecordOnly) {
  struct Case {
    double value;
    const char* line;
    int64_t position;
    int64_t index;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Here each unit of value is 24000 samples, clamped to 0 to 24000. For example, 0.6 gives 14400,
  // and the next record there is index 2. 1.5 and infinity clamp to 24000. -2 and -infinity give
  // 0. NaN keeps the earlier 4800. The index is the first record at or after the position, so
  // 12000 gives index 1.
  const std::vector<Case> cases = {
      {1.5, "AUMIDISequencer::seek(1.5)", 24000, 2},  {-2, "AUMIDISequencer::seek(-2.0)", 0, 0},
      {0.5, "AUMIDISequencer::seek(0.5)", 12000, 1},  {0.6, "AUMIDISequencer::seek(0.6)", 14400, 2},
      {nan, "AUMIDISequencer::seek(nan)", 4800, 1},   {infinity, "AUMIDISequencer::seek(inf)", 24000, 2},
      {-infinity, "AUMIDISequencer::seek(-inf)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ThreeRecords rig;
    rig.sequencer->start(1000);
    rig.call(3000);
    rig.sequencer->seekToPosition(0.2);  // 4800, next record at 12000
    // Cleared so each case shows that the seek itself raises seeking.
    rig.sequencer->seeking = false;
    testsupport::drainMainQueue();
    ScopedConsoleCapture console;
    rig.sequencer->seekToPosition(c.value);
    testsupport::drainMainQueue();
    EXPECT_EQ(console.lines(), std::vector<std::string>{c.line});
    EXPECT_TRUE(rig.sequencer->seeking);
    EXPECT_EQ(rig.sequencer->getCurrentPositionInSamples(), c.position);
    EXPECT_EQ(rig.sequencer->getCurrentEventIndex(), c.index);
    // Seeks leave the per-buffer path's start and position (3000 - 1000 = 2000) untouched.
    EXPECT_EQ(rig.sequencer->getSequencerStartTime(), 1000);
    EXPECT_EQ(rig.sequencer->getSequencerPosition(), 2000);
  }

  // seekToEvent places the per-buffer path's position, not the render cycle's.
  ThreeRecords rig;
  // The index and per-buffer position move to record 2's file time, 24000. The render position
  // stays 0.
  rig.sequencer->seekToEvent(2);
  EXPECT_EQ(rig.sequencer->getCurrentEventIndex(), 2);
  EXPECT_EQ(rig.sequencer->getSequencerPosition(), 24000);
  EXPECT_EQ(rig.sequencer->getCurrentPositionInSamples(), 0);
  // Indices outside 0 to 2 leave the current index as it was but still raise seeking.
  for (int64_t outside : {int64_t{3}, int64_t{-1}}) {
    rig.sequencer->seeking = false;
    rig.sequencer->seekToEvent(outside);
    EXPECT_TRUE(rig.sequencer->seeking);
    EXPECT_EQ(rig.sequencer->getCurrentEventIndex(), 2);
  }
}

TEST(AUMIDISequencerTransport, SpeedFactorsStayWithinATenthAndTen) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Both factors clamp to 0.1 to 10. NaN leaves the earlier 2.0 in place, and -1 rises to 0.1.
  const std::vector<std::pair<double, double>> cases = {{0.05, 0.1}, {12, 10.0},       {0.1, 0.1},       {10.0, 10.0},
                                                        {nan, 2.0},  {infinity, 10.0}, {-infinity, 0.1}, {-1, 0.1}};
  for (const auto& [value, stored] : cases) {
    SCOPED_TRACE(value);
    auto sequencer = AUMIDISequencer::make();
    sequencer->setTempoFactor(2.0);
    sequencer->setRate(2.0);
    sequencer->setTempoFactor(value);
    sequencer->setRate(value);
    EXPECT_EQ(sequencer->getTempoFactor(), stored);
    EXPECT_EQ(sequencer->getRate(), stored);
  }
}

TEST(AUMIDISequencerTransport, PositionDurationAndProgress) {
  auto empty = AUMIDISequencer::make();
  ScopedConsoleCapture console;
  // With no events, start prints an error and does not start playing.
  empty->start(1000);
  testsupport::drainMainQueue();
  EXPECT_TRUE(console.contains("AUMIDISequencer::ERROR: There is no MIDI data available for playing."));
  EXPECT_FALSE(empty->isPlaying());
  EXPECT_EQ(empty->getProgress(), 0.0);
  EXPECT_EQ(empty->getDurationInSamples(), 0);
  EXPECT_EQ(empty->getDurationInBeats(), 0.0);

  ThreeRecords rig;
  // 24000 samples at 48000 Hz is 0.5 seconds, and 1 beat here.
  EXPECT_EQ(rig.sequencer->getDurationInSamples(), 24000);
  EXPECT_EQ(rig.sequencer->getDurationInSeconds(), 0.5);
  EXPECT_EQ(rig.sequencer->getDurationInBeats(), 1.0);
  // A seek of 0.5 gives progress 0.5, beat 0.5 and 12000 samples, which is 0.25 seconds.
  rig.sequencer->seekToPosition(0.5);
  EXPECT_EQ(rig.sequencer->getProgress(), 0.5);
  EXPECT_EQ(rig.sequencer->getCurrentPositionInBeats(), 0.5);
  EXPECT_EQ(rig.sequencer->getPositionInSeconds(), 0.25);
  rig.sequencer->samplerate = 24000;
  EXPECT_EQ(rig.sequencer->getDurationInSeconds(), 1.0) << "seconds count samples at the rate, not the factors";
  // A call at 5800 after start(1000) is position 4800. At the new 24000 Hz rate that reads as 0.2
  // seconds.
  rig.sequencer->start(1000);
  rig.call(1000 + 4800);
  EXPECT_EQ(rig.sequencer->getCurrentTimeInSeconds(), 0.2);
}

TEST(AUMIDISequencerTransport, FileLoads) {
  const Bytes first = controllersAt({0, 12000, 24000});
  const std::string second = writeFile(smfOf({smfController(0, 3, 10, 64), smfController(480, 3, 10, 65)}), "second.mid");
  auto sequencer = AUMIDISequencer::make();
  auto notices = std::make_shared<NoticeRecorder>();
  loadBytes(*sequencer, first);
  sequencer->delegate = notices;
  sequencer->isLooping = true;
  sequencer->setTempoFactor(2.0);
  sequencer->setRate(3.0);
  sequencer->start(0);
  // The loop runs about 117 buffers with looping on, which must complete two passes before the
  // loads are tested.
  for (int64_t time = 0; time < 60000; time += 512) sequencer->processInternal(time, 512);
  ASSERT_EQ(sequencer->loopCount, 2);
  notices->notices.clear();

  {
    SCOPED_TRACE("forced");
    ScopedConsoleCapture console;
    // A forced load stops playback, resets loopCount, the index and the tempo factor, keeps the
    // rate of 3.0, and notifies "load".
    sequencer->loadMIDIFile(platform::Url::fileURL(second), true);
    testsupport::drainMainQueue();
    EXPECT_TRUE(console.contains("AUMIDISequencer: The following MIDI file will be loaded and parsed: " + second));
    EXPECT_FALSE(sequencer->isPlaying());
    EXPECT_EQ(sequencer->loopCount, 0);
    EXPECT_EQ(sequencer->getCurrentEventIndex(), 0);
    EXPECT_EQ(sequencer->getTempoFactor(), 1.0);
    EXPECT_EQ(sequencer->getRate(), 3.0);
    EXPECT_EQ(notices->notices, std::vector<std::string>{"load"});
    EXPECT_FALSE(sequencer->isEmpty());
    sequencer->start(100);
    EXPECT_EQ(bytesOf(sequencer->processInternal(100, 512)), (std::vector<Bytes>{{0xB3, 10, 64}}));
  }
  {
    SCOPED_TRACE("pending");
    const Bytes before = statusBytes(*sequencer);
    const std::string third = writeFile(controllersAt({0}), "third.mid");
    ScopedConsoleCapture console;
    // An unforced load is left pending: the old events stay, but the delegate still gets "load".
    sequencer->loadMIDIFile(platform::Url::fileURL(third), false);
    testsupport::drainMainQueue();
    EXPECT_TRUE(console.contains("AUMIDISequencer: The following MIDI file will be loaded and parsed: " + third));
    EXPECT_TRUE(sequencer->getIsLoadPending());
    EXPECT_EQ(statusBytes(*sequencer), before);
    EXPECT_EQ(notices->notices, std::vector<std::string>{"load"});
    // The per-buffer path never carries it out, not even at a wrap.
    sequencer->start(0);
    // A full pass with looping still on only raises "loop 1". The load remains pending.
    for (int64_t time = 0; time < 30000; time += 512) sequencer->processInternal(time, 512);
    EXPECT_EQ(notices->notices, (std::vector<std::string>{"load", "loop 1"}));
    EXPECT_TRUE(sequencer->getIsLoadPending());
  }
  {
    SCOPED_TRACE("missing");
    const std::string missing = testsupport::makeTempFolder("missing") + "/none.mid";
    sequencer->setTempoFactor(4.0);
    sequencer->start(0);
    const Bytes before = statusBytes(*sequencer);
    ScopedConsoleCapture console;
    // A forced load of a missing file stops playback, prints an error, clears currentFile, resets
    // the tempo factor and keeps the old events.
    sequencer->loadMIDIFile(platform::Url::fileURL(missing), true);
    testsupport::drainMainQueue();
    EXPECT_TRUE(console.contains("AUMIDISequencer::stop()"));
    EXPECT_TRUE(console.contains("AUMIDISequencer::ERROR: The given MIDI file (" + missing + " does not exist."));
    EXPECT_FALSE(sequencer->currentFile.has_value());
    EXPECT_EQ(sequencer->getTempoFactor(), 1.0);
    EXPECT_FALSE(sequencer->isPlaying());
    EXPECT_EQ(statusBytes(*sequencer), before);
    EXPECT_TRUE(sequencer->getIsLoadPending()) << "the earlier pending load stays";
    EXPECT_TRUE(sequencer->isEmpty());
  }
  {
    SCOPED_TRACE("a sequence after a pending load");
    // Loading a sequence drops the pending load and replaces the events.
    loadBytes(*sequencer, first);
    EXPECT_FALSE(sequencer->getIsLoadPending());
    EXPECT_EQ(fileTimes(*sequencer), (std::vector<int64_t>{0, 12000, 24000}));
  }
}

TEST(AUMIDISequencerTransport, SingleChannelLoadsAndUnreadableFiles) {
  auto sequencer = AUMIDISequencer::make();
  auto notices = std::make_shared<NoticeRecorder>();
  sequencer->delegate = notices;
  sequencer->isMultiChannel = false;
  // With isMultiChannel false, the load moves every channel record to channel 5. The file's
  // channels 0, 9 and 14 become five status nibbles of 5.
  sequencer->setChannel(5);
  const std::string file = writeFile(smfOf({smfTempo(0, 90), smfNoteOn(0, 0, 60), smfNoteOff(240, 0, 60),
                                            smfController(240, 9, 7, 100), smfNoteOn(480, 14, 40), smfNoteOff(960, 14, 40)}),
                                     "channels.mid");
  sequencer->loadMIDIFile(platform::Url::fileURL(file), true);
  Bytes channels;
  for (uint8_t status : statusBytes(*sequencer)) {
    if (status >= 0x80 && status < 0xF0) channels.push_back(status & 0x0F);
  }
  EXPECT_EQ(channels, Bytes(5, 5));
  EXPECT_EQ(statusBytes(*sequencer)[0], 0xFD) << "the tempo record keeps its marker";

  // An unreadable file loads as empty; the container reports why.
  notices->notices.clear();
  // Bytes that form no Standard MIDI File leave no events and no duration, yet still raise "load".
  // ScopedConsoleSilence keeps the container's report off the console.
  const std::string garbage = writeFile({'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'}, "garbage.mid");
  platform::ScopedConsoleSilence quiet;
  sequencer->loadMIDIFile(platform::Url::fileURL(garbage), true);
  EXPECT_TRUE(sequencer->getEventList().empty());
  EXPECT_EQ(sequencer->getDurationInSamples(), 0);
  EXPECT_FALSE(sequencer->getIsLoadPending());
  EXPECT_EQ(notices->notices, std::vector<std::string>{"load"});
  testsupport::drainMainQueue();
}

}  // namespace
