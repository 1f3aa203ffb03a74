#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MIDISequences/playback/AUMIDIRecorder.hpp"
#include "MIDISequences/playback/RecorderTestHelpers.hpp"
#include "MIDISequences/render/AUMIDIEventEx.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "support/TestSupport.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using Strings = std::vector<std::string>;
using Record = AUMIDIMonitor::Record;

Record midi(Bytes bytes, int64_t time) {
  const auto length = static_cast<uint32_t>(bytes.size());
  return AUMIDIEventEx::fromBytes(platform::AURenderEventMIDI, bytes, length, time);
}

class AUMIDIRecorderTest : public recordertest::Fixture {
 protected:
  std::string path(const std::string& name = "take.mid") { return folder + "/" + name; }

  /// Saves the take and reads the file back: every event of the numbered tracks.
  Strings saved(AUMIDIRecorder& recorder, const std::string& name = "take.mid") {
    recorder.save(platform::Url::fileURL(path(name)));
    return recordertest::describe(recordertest::readBack(path(name)));
  }

  std::string folder = testsupport::makeTempFolder("aurecorder");
};

TEST_F(AUMIDIRecorderTest, StartsIdleAndRecordsNothingBeforeStart) {
  auto recorder = AUMIDIRecorder::make();
  EXPECT_FALSE(recorder->autoClear);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->getCount(), 0);
  EXPECT_EQ(recorder->getStartTime(), 0);
  EXPECT_EQ(recorder->getPosition(), 0);
  ASSERT_NE(recorder->recorder, nullptr);
  EXPECT_EQ(recordertest::describe(-1, musictest::events(recorder->recorder->getTempoTrack()).at(0)),
            "-1 @0.0 tempo 120.0");

  recorder->record(*midi({0x90, 60, 100}, 10));
  EXPECT_EQ(recorder->getCount(), 0);
  EXPECT_EQ(recorder->getPosition(), 0);
  lines();
}

TEST_F(AUMIDIRecorderTest, RecordsACopyAtItsTimeRelativeToTheStart) {
  auto recorder = AUMIDIRecorder::make();
  recorder->start(1000);
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_EQ(recorder->getStartTime(), 1000);
  lines();

  Record original = AUMIDIEventEx::fromBytes(platform::AURenderEventMIDISysEx, Bytes{0xF0, 0x7E, 0x01, 0xF7}, 4, 1480);
  original->meta = 0x51;
  original->id = 9;
  recorder->record(*original);
  EXPECT_EQ(recorder->getPosition(), 480);
  EXPECT_EQ(original->event().eventSampleTime, 1480);

  const auto events = recorder->getEvents();
  ASSERT_EQ(events.size(), 1u);
  const platform::AUMIDIEvent copy = events[0]->event();
  EXPECT_NE(events[0], original);
  EXPECT_EQ(copy.eventSampleTime, 480);
  EXPECT_EQ(copy.eventType, platform::AURenderEventMIDISysEx);
  EXPECT_EQ(copy.length, 4);
  EXPECT_EQ(events[0]->array(), (Bytes{0xF0, 0x7E, 0x01, 0xF7}));
  EXPECT_EQ(events[0]->meta, 0x7F);
  EXPECT_EQ(events[0]->id, 0);
  EXPECT_EQ(lines(), Lines{"AUMIDIRecorder::record() : Recorded MIDI event: AUMIDIEvent(next: nil, eventSampleTime: "
                           "480, eventType: 9, reserved: 0, length: 4, cable: 0, data: (240, 126, 1))"});

  // An event from before the start is kept at the start.
  recorder->record(*midi({0xB0, 7, 100}, 400));
  EXPECT_EQ(recorder->getPosition(), 0);
  EXPECT_EQ(recorder->getEvents().back()->event().eventSampleTime, 0);
  // 480 samples are 0.02 beats, which the file keeps as 10 of its 480 ticks per beat.
  EXPECT_EQ(saved(*recorder),
            (Strings{"0 @0.0 msg B0 7 100", "0 @" + platform::formatDouble(10.0 / 480) + " raw [240, 126, 1, 247]"}));
}

TEST_F(AUMIDIRecorderTest, NoteMessagesOfKeyZeroAreNotRecorded) {
  const struct {
    Bytes bytes;
    bool kept;
  } cases[] = {
      {{0x90, 0x00, 0x64}, false}, {{0x80, 0x00, 0x00}, false}, {{0x9F, 0x00, 0x00}, false},
      {{0x85, 0x00, 0x40}, false}, {{0xB0, 0x00, 0x05}, true},  {{0x91, 0x3C, 0x00}, true},
      {{0xA0, 0x00, 0x10}, true},  {{0xC0, 0x00}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    auto recorder = AUMIDIRecorder::make();
    recorder->start(0);
    recorder->record(*midi(c.bytes, 5));
    EXPECT_EQ(recorder->getCount(), c.kept ? 1 : 0);
    EXPECT_EQ(recorder->getPosition(), c.kept ? 5 : 0);
  }
  lines();
}

TEST_F(AUMIDIRecorderTest, StopKeepsTheTakeAndStartDropsIt) {
  auto recorder = AUMIDIRecorder::make();
  recorder->start(100);
  recorder->record(*midi({0x90, 60, 100}, 200));
  recorder->record(*midi({0x80, 60, 0}, 300));
  recorder->stop();
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->getCount(), 2);
  EXPECT_EQ(recorder->getStartTime(), 0);
  EXPECT_EQ(recorder->getPosition(), 0);
  recorder->record(*midi({0x90, 61, 100}, 400));  // stopped: dropped
  recorder->pause();
  recorder->setSamplerate(44100);
  EXPECT_EQ(recorder->getCount(), 2);

  recorder->start(0);
  EXPECT_EQ(recorder->getCount(), 0);
  recorder->record(*midi({0x90, 62, 100}, 50));
  recorder->reset();
  EXPECT_EQ(recorder->getCount(), 0);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->getPosition(), 0);
  lines();
}

TEST_F(AUMIDIRecorderTest, SavingAnEmptyTakeLogsAndWritesNoFile) {
  auto recorder = AUMIDIRecorder::make();
  const auto before = recorder->recorder;
  lines();
  recorder->save(platform::Url::fileURL(path()));
  EXPECT_EQ(lines(), Lines{"AUMIDIRecorder::save() : ERROR: The recorder list is empty."});
  EXPECT_FALSE(platform::fileExists(path()));
  EXPECT_EQ(recorder->recorder, before);
}

// The take is sorted stably by time before the replay: a note-off recorded before its note-on
// still closes it, an off and an on at one time keep their recorded order, and a note left open
// is not written.
TEST_F(AUMIDIRecorderTest, SaveReplaysTheSortedTakeIntoANewSequence) {
  auto recorder = AUMIDIRecorder::make();
  const auto before = recorder->recorder;
  recorder->start(0);
  recorder->record(*midi({0x81, 60, 0}, 48000));
  recorder->record(*midi({0x91, 60, 100}, 0));
  recorder->record(*midi({0x92, 60, 100}, 0));
  recorder->record(*midi({0x82, 60, 0}, 24000));
  recorder->record(*midi({0x92, 60, 90}, 24000));
  recorder->record(*midi({0x93, 64, 90}, 12000));
  recorder->stop();

  const Strings expected = {"1 @0.0 note ch1 k60 v100 r0 d2.0", "2 @0.0 note ch2 k60 v100 r0 d1.0"};
  EXPECT_EQ(saved(*recorder), expected);
  EXPECT_NE(recorder->recorder, before);
  const auto file = recordertest::readBack(path());
  EXPECT_EQ(recordertest::describeTempo(file), Strings{"-1 @0.0 tempo 120.0"});
  EXPECT_EQ(file.tracks.size(), 16u);

  // The list stays sorted, and saving again writes the same file.
  Strings times;
  for (const auto& r : recorder->getEvents()) times.push_back(std::to_string(r->event().eventSampleTime));
  EXPECT_EQ(times, (Strings{"0", "0", "12000", "24000", "24000", "48000"}));
  recorder->save(platform::Url::fileURL(path("again.mid")));
  EXPECT_EQ(platform::readFile(path("again.mid")), platform::readFile(path()));
  lines();
}

TEST_F(AUMIDIRecorderTest, SixHundredEventsAreAllKeptAndSaved) {
  auto recorder = AUMIDIRecorder::make();
  recorder->start(0);
  for (int i = 0; i < 300; ++i) {
    const auto key = static_cast<uint8_t>(1 + i % 127);
    recorder->record(*midi({0x90, key, 100}, i * 2400));
    recorder->record(*midi({0x80, key, 0}, i * 2400 + 1200));
  }
  recorder->stop();
  EXPECT_EQ(recorder->getCount(), 600);
  const Strings file = saved(*recorder);
  ASSERT_EQ(file.size(), 300u);
  EXPECT_EQ(file.front(), "0 @0.0 note ch0 k1 v100 r0 d0.05");
  EXPECT_EQ(file.back(), "0 @29.9 note ch0 k46 v100 r0 d0.05");
  lines();
}

// A meta record is saved whole, its marker and type byte included, as the payload of a meta
// event of type 0x7F (the type of the stored copies, whatever the record carried), also when it
// is as short as its head or longer than a one-byte length.
TEST_F(AUMIDIRecorderTest, MetaRecordsSaveWholeAsTypeSevenFOnTrackZero) {
  auto recorder = AUMIDIRecorder::make();
  recorder->start(0);
  recorder->record(*midi({0xFD, 0x01, 0x41}, 100));
  Record text = midi({0xFD, 0x01, 0x00, 0x41, 0x42}, 24000);
  text->meta = 0x01;
  recorder->record(*text);
  Bytes longRecord = {0xFD, 0x01};
  for (int i = 0; i < 300; ++i) longRecord.push_back(static_cast<uint8_t>(i % 128));
  recorder->record(*midi(longRecord, 48000));
  recorder->record(*midi({0x95, 60, 100}, 0));
  recorder->record(*midi({0x85, 60, 0}, 72000));
  recorder->stop();

  // 100 samples are 2 of the file's 480 ticks per beat.
  EXPECT_EQ(saved(*recorder), (Strings{"0 @" + platform::formatDouble(2.0 / 480) + " meta 7F [253, 1, 65]",
                                       "0 @1.0 meta 7F [253, 1, 0, 65, 66]",
                                       "0 @2.0 meta 7F " + platform::formatBytes(longRecord),
                                       "5 @0.0 note ch5 k60 v100 r0 d3.0"}));
  const std::vector<uint8_t> file = *platform::readFile(path());
  const auto holds = [&](const Bytes& bytes) {
    return std::search(file.begin(), file.end(), bytes.begin(), bytes.end()) != file.end();
  };
  EXPECT_TRUE(holds({0xFF, 0x7F, 0x03, 0xFD, 0x01, 0x41}));
  EXPECT_TRUE(holds({0xFF, 0x7F, 0x05, 0xFD, 0x01, 0x00, 0x41, 0x42}));
  EXPECT_TRUE(holds({0xFF, 0x7F, 0x82, 0x2E, 0xFD, 0x01, 0x00, 0x01}));  // 302 bytes

  // The node tree holds each as a meta image: its head, then the whole record.
  const auto tree = recorder->recorder->getSequenceNode()->getTrack(0)->eventChildren();
  ASSERT_EQ(tree.size(), 3u);
  const auto meta = std::dynamic_pointer_cast<MetaEvent>(tree[1]);
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->type, 0x7F);
  EXPECT_EQ(meta->data, (Bytes{0xFF, 0x7F, 0x05, 0xFD, 0x01, 0x00, 0x41, 0x42}));
  lines();
}

// One thread records as a render thread would while another counts the take and reads it; the
// take is saved after stop(). Under the sanitizers this shows that the list and the transport
// flags are shared safely.
TEST_F(AUMIDIRecorderTest, RecordingOnOneThreadWhileAnotherCountsThenSaving) {
  auto recorder = AUMIDIRecorder::make();
  recorder->start(1000);
  constexpr int notes = 1000;
  std::atomic<bool> done{false};
  std::thread renderThread([&] {
    for (int i = 0; i < notes; ++i) {
      const auto key = static_cast<uint8_t>(1 + i % 100);
      const auto channel = static_cast<uint8_t>(i % 16);
      recorder->record(*midi({static_cast<uint8_t>(0x90 | channel), key, 100}, 1000 + i * 1200));
      recorder->record(*midi({static_cast<uint8_t>(0x80 | channel), key, 0}, 1000 + i * 1200 + 600));
    }
    done = true;
  });
  int64_t last = 0;
  bool neverShrank = true;
  bool positionsInRange = true;
  while (!done) {
    const int64_t count = recorder->getCount();
    neverShrank = neverShrank && count >= last;
    last = count;
    const int64_t position = recorder->getPosition();
    positionsInRange = positionsInRange && position >= 0 && position <= notes * 1200;
    if (!recorder->getEvents().empty()) (void)recorder->getEvents().back()->event();
  }
  renderThread.join();
  recorder->stop();
  EXPECT_TRUE(neverShrank);
  EXPECT_TRUE(positionsInRange);
  EXPECT_EQ(recorder->getCount(), 2 * notes);

  const Strings file = saved(*recorder);
  EXPECT_EQ(file.size(), static_cast<std::size_t>(notes));
  EXPECT_EQ(file.front(), "0 @0.0 note ch0 k1 v100 r0 d0.025");
  lines();
}

}  // namespace
