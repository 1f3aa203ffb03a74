// The system, system-exclusive and meta writers of MIDISequence, checked against the records in
// the platform tracks, the node tree, the song length, the log and the delegate calls.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MIDISequences/RecordingDelegate.hpp"
#include "MIDISequences/sequence/MIDISequence.hpp"
#include "platform/core/Console.hpp"
#include "platform/music/MusicFaultInjection.hpp"
#include "platform/music/MusicTestHelpers.hpp"
#include "support/TestSupport.hpp"

namespace {

using musictest::events;
using sequencetest::RecordingDelegate;

// Drives MIDISequence's system, system-exclusive and meta writers on a fresh 16-track sequence and
// compares what reaches the platform tracks with the node tree, getLength, the console log and the
// RecordingDelegate. The fixture drops queued main-queue work in SetUp, builds a sequence wired to
// the shared delegate, and drains the queue in TearDown. Delegate notices and log lines only
// appear once testsupport::drainMainQueue has run, so every check of them follows a drain. Table
// cases go through writeAlone, which rebuilds the sequence so that each row sees only its own
// event in track 0.
std::shared_ptr<MIDISequence> makeSequence(uint16_t tracks) {
  std::shared_ptr<MIDISequence> sequence = MIDISequence::make();
  sequence->create(tracks);
  return sequence;
}

// Reads the track from the platform sequence rather than the node tree, so checks see what was
// actually written, not what was filed.
platform::MusicTrack platformTrack(MIDISequence& sequence, int index) {
  return musictest::track(sequence.getMusicSequence(), static_cast<uint32_t>(index));
}

// Copies the string's chars byte for byte, so UTF-8 text keeps its multi-byte encoding and "Intro"
// becomes 5 bytes.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class SystemMetaWritingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops notices and log work queued by earlier tests, so every delegate call and line seen
    // here comes from this test.
    platform::MainQueue::discardPending();
    freshSequence();
  }
  // Runs notices still posted by the last write, so they cannot reach the next test's delegate or
  // capture.
  void TearDown() override { testsupport::drainMainQueue(); }

  /// Starts over with a new 16-track sequence that tells the delegate, no calls recorded.
  void freshSequence() {
    // Sixteen tracks give channel-indexed writes a target: channels 2 and 3 are used below, and
    // the placeholder test walks all 16 tracks.
    sequence = makeSequence(16);
    sequence->setDelegate(delegate);
    // The delegate object outlives each sequence, so records from earlier rows are dropped here
    // and each case counts from zero.
    delegate->calls.clear();
  }

  /// Runs `write` on a fresh sequence and returns the events it put into platform track 0.
  std::vector<musictest::Event> writeAlone(const std::function<void(MIDISequence&)>& write) {
    freshSequence();
    write(*sequence);
    // Only track 0 is read; every writer called through writeAlone files its event there.
    return events(platformTrack(*sequence, 0));
  }

  // Log lines are printed by main-queue work, so the queue is drained first; the result holds
  // every line since the capture began or was last cleared, not just the new ones.
  std::vector<std::string> drainedLines() {
    testsupport::drainMainQueue();
    return capture.lines();
  }

  // One capture spans the whole test, so count and contains see lines from all earlier writes
  // unless clear is called.
  platform::ScopedConsoleCapture capture;
  // Created once per fixture; freshSequence attaches it to every new sequence.
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<MIDISequence> sequence;
};

// --- system messages -----------------------------------------------------------------------------

TEST_F(SystemMetaWritingTest, SystemEventFunctionsWriteTheirStatusAndDataIntoTrackZero) {
  struct Case {
    std::function<void(MIDISequence&)> write;
    uint8_t status, data1, data2;
    const char* callback;
  };
  const std::vector<Case> cases = {
      {[](MIDISequence& s) { s.createSystemTimeCodeEvent(1.0, 0x35); }, 0xF1, 0x35, 0, "foundSystemTimeCodeEvent"},
      {[](MIDISequence& s) { s.createSystemSongPositionPointerEvent(1.0, 0x12, 0x34); }, 0xF2, 0x12, 0x34,
       "foundSystemSongPositionPointerEvent"},
      {[](MIDISequence& s) { s.createSystemSongSelectEvent(1.0, 7); }, 0xF3, 7, 0, "foundSystemSongSelectEvent"},
      {[](MIDISequence& s) { s.createSystemTuneRequestEvent(1.0); }, 0xF6, 0, 0, "foundSystemTuneRequestEvent"},
      {[](MIDISequence& s) { s.createSystemTimingClockEvent(1.0); }, 0xF8, 0, 0, "foundSystemClockEvent"},
      {[](MIDISequence& s) { s.createSystemStartEvent(1.0); }, 0xFA, 0, 0, "foundSystemStartEvent"},
      {[](MIDISequence& s) { s.createSystemContinueEvent(1.0); }, 0xFB, 0, 0, "foundSystemContinueEvent"},
      {[](MIDISequence& s) { s.createSystemStopEvent(1.0); }, 0xFC, 0, 0, "foundSystemStopEvent"},
      {[](MIDISequence& s) { s.createSystemActiveSensingEvent(1.0); }, 0xFE, 0, 0, "foundSystemActiveSensingEvent"},
      {[](MIDISequence& s) { s.createSystemResetEvent(1.0); }, 0xFF, 0, 0, "foundSystemResetEvent"},
  };
  // Each row expects the status byte for its message and 0 for each data byte the message does not
  // carry, e.g. Tune Request writes 0xF6, 0, 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callback);
    const auto written = writeAlone(c.write);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].type, platform::kMusicEventType_MIDIChannelMessage);
    const auto message = written[0].as<platform::MIDIChannelMessage>();
    EXPECT_EQ(message.status, c.status);
    EXPECT_EQ(message.data1, c.data1);
    EXPECT_EQ(message.data2, c.data2);
    // The writer also files one node in the tree's track 0, besides the platform event.
    EXPECT_EQ(sequence->sequenceNode->getTrack(0)->getEventCount(), 1);
    EXPECT_TRUE(delegate->calls.empty());  // the notice comes later, on the main queue
    // Running the queue delivers the one notice posted by the write.
    testsupport::drainMainQueue();
    ASSERT_EQ(delegate->names(), std::vector<std::string>{c.callback});
    // The delegate receives the very node object filed in the tree, compared by pointer.
    EXPECT_EQ(delegate->calls[0].event, sequence->sequenceNode->getTrack(0)->eventChildren()[0]);
  }
}

// The song length grows to the event's time: from 0.0 to 2.5 after a single Start at 2.5.
TEST_F(SystemMetaWritingTest, StartAtTwoAndAHalfGrowsTheSongLength) {
  sequence->createSystemStartEvent(2.5);
  const auto written = events(platformTrack(*sequence, 0));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].time, 2.5);
  EXPECT_EQ(written[0].as<platform::MIDIChannelMessage>().status, 0xFA);
  EXPECT_EQ(sequence->getLength(), 2.5);
  // The node filed for the Start is a SystemStartEvent that keeps the given position.
  auto node = std::dynamic_pointer_cast<SystemStartEvent>(sequence->sequenceNode->getTrack(0)->eventChildren()[0]);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->position, 2.5);
}

TEST_F(SystemMetaWritingTest, SystemNodeOfAChannelGoesToThatTrackWithItsOwnStatusByte) {
  // Adding the channel to a system status would name another message: Start + 2 is Stop.
  auto start = std::make_shared<SystemStartEvent>();
  start->channel = 2;
  start->position = 1.0;
  sequence->createSystemStartMessage(start);
  auto sysex = std::make_shared<SystemExclusiveEvent>();
  sysex->channel = 2;
  // The data bytes include their own 0xF0 and 0xF7 framing; the writer sends them unchanged.
  sysex->setData(3, {0xF0, 0x01, 0xF7});
  sequence->createSysExMessage(sysex);

  const auto track2 = events(platformTrack(*sequence, 2));
  ASSERT_EQ(track2.size(), 1u);
  EXPECT_EQ(track2[0].as<platform::MIDIChannelMessage>().status, 0xFA);
  // Despite channel 2, the sysex node lands in track 0 as raw data, while the Start follows its
  // channel to track 2.
  const auto track0 = events(platformTrack(*sequence, 0));
  ASSERT_EQ(track0.size(), 1u);
  EXPECT_EQ(track0[0].type, platform::kMusicEventType_MIDIRawData);
  // Message functions do not file the nodes they are handed.
  EXPECT_EQ(sequence->sequenceNode->getTrack(0)->getEventCount(), 0);
  EXPECT_EQ(sequence->sequenceNode->getTrack(2)->getEventCount(), 0);
}

TEST_F(SystemMetaWritingTest, RefusedSystemWritesLogTheirFailureLines) {
  {
    // For the one call in this scope, MusicTrackNewMIDIChannelEvent returns paramErr, so the
    // logged lines carry -50.
    platform::ScopedMusicFault fault("MusicTrackNewMIDIChannelEvent", 1, platform::paramErr);
    sequence->createSystemStartEvent(1.0);
  }
  {
    platform::ScopedMusicFault fault("MusicTrackNewMIDIChannelEvent", 1, platform::paramErr);
    sequence->createSystemStopEvent(1.0);
  }
  const auto lines = drainedLines();
  // count matches whole lines: the START line is expected with a numeric prefix, the STOP line
  // with the class prefix, each exactly once.
  EXPECT_EQ(capture.count("1669 Fehler: -50. \nEs konnte kein START Event erzeugt werden."), 1u);
  EXPECT_EQ(capture.count("MIDISequence::Fehler: -50. \nEs konnte kein STOP Event erzeugt werden."), 1u);
  // As a whole-line match, this counts only the bare status lines of the platform status report,
  // one per refused write, and not the sentences above that merely contain the text.
  EXPECT_EQ(capture.count("Fehler: -50"), 2u);  // the status lines follow
  EXPECT_TRUE(delegate->calls.empty());
  // The song length is only raised when the platform write succeeds, so both refusals leave it at
  // 0.0.
  EXPECT_EQ(sequence->getLength(), 0.0);
  // Nodes are filed before the platform write, so a refused write still leaves its node in the
  // tree.
  EXPECT_EQ(sequence->sequenceNode->getTrack(0)->getEventCount(), 2);  // the nodes stay
}

// --- system exclusive ----------------------------------------------------------------------------

TEST_F(SystemMetaWritingTest, SysExWritesTheBytesAsGiven) {
  // One message with its own 0xF0 and 0xF7 framing and one without; neither gets framing added or
  // removed.
  const std::vector<uint8_t> framed = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  const std::vector<uint8_t> bare = {0x43, 0x10, 0x4C};
  sequence->createSysExEvent(1.0, 6, framed);
  sequence->createSysExEvent(2.0, 3, bare);
  const auto written = events(platformTrack(*sequence, 0));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].as<platform::MIDIRawData>().length, 6u);
  EXPECT_EQ(written[0].payload(), framed);
  EXPECT_EQ(written[1].payload(), bare);
  // The length follows the later of the two events, 2.0.
  EXPECT_EQ(sequence->getLength(), 2.0);
  testsupport::drainMainQueue();
  // One notice per written sysex, in write order.
  EXPECT_EQ(delegate->names(), (std::vector<std::string>{"foundSysExEvent", "foundSysExEvent"}));
}

TEST_F(SystemMetaWritingTest, SysExWithoutDataOrWithAShortfallOfBytes) {
  // With no data nothing reaches the platform track and the length stays 0.0, but a node is filed
  // and a warning is logged.
  sequence->createSysExEvent(3.0, 4, {});
  EXPECT_TRUE(events(platformTrack(*sequence, 0)).empty());
  EXPECT_EQ(sequence->getLength(), 0.0);
  EXPECT_EQ(sequence->sequenceNode->getTrack(0)->getEventCount(), 1);

  // A length beyond the bytes held writes only the bytes present.
  sequence->createSysExEvent(1.0, 10, {0xF0, 0x01, 0xF7});
  const auto written = events(platformTrack(*sequence, 0));
  ASSERT_EQ(written.size(), 1u);
  // The written length is the smaller of stated and held: min(10, 3) = 3.
  EXPECT_EQ(written[0].as<platform::MIDIRawData>().length, 3u);
  EXPECT_EQ(written[0].payload(), (std::vector<uint8_t>{0xF0, 0x01, 0xF7}));

  drainedLines();
  // Exact line match; the empty-data warning appears once.
  EXPECT_EQ(capture.count("MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt."), 1u);
  EXPECT_TRUE(capture.contains("MIDISequence::Warnung: Die angegebene Länge (10) ist größer als die Anzahl der "
                               "Daten (3)."));
  // Only the shortfall write posts a notice; the write with no data posted none.
  EXPECT_EQ(delegate->names(), std::vector<std::string>{"foundSysExEvent"});
}

// --- meta events -------------------------------------------------------------------------------------

TEST_F(SystemMetaWritingTest, TextMetaWritesItsBytesAndLeavesTheSongLength) {
  // Unlike the Start at 2.5 above, a text meta at 2.5 leaves the song length at 0.0.
  sequence->createMetaTextEvent(2.5, "Intro");
  auto node = std::dynamic_pointer_cast<MetaTextEvent>(sequence->sequenceNode->getTrack(0)->eventChildren().at(0));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->type, 0x01);
  EXPECT_EQ(node->data, bytesOf("Intro"));
  // The node stores the text's bytes and their count, 5 for "Intro".
  EXPECT_EQ(node->length, 5u);

  const auto written = events(platformTrack(*sequence, 0));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].type, platform::kMusicEventType_Meta);
  EXPECT_EQ(written[0].time, 2.5);
  EXPECT_EQ(written[0].as<platform::MIDIMetaEvent>().metaEventType, 0x01);
  EXPECT_EQ(written[0].as<platform::MIDIMetaEvent>().dataLength, 5u);
  EXPECT_EQ(written[0].payload(), bytesOf("Intro"));
  EXPECT_EQ(sequence->getLength(), 0.0);
  testsupport::drainMainQueue();
  EXPECT_EQ(delegate->names(), std::vector<std::string>{"foundMetaTextEvent"});
}

TEST_F(SystemMetaWritingTest, LongTextKeepsEveryByteInTheNodeAndAKilobyteInTheTrack) {
  // 1500 bytes is over the 1024 the platform track receives, while the node keeps all 1500.
  const std::string text(1500, 'x');
  sequence->createMetaLyricsEvent(0.0, text);
  auto node = std::dynamic_pointer_cast<MetaLyricsEvent>(sequence->sequenceNode->getTrack(0)->eventChildren().at(0));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->data.size(), 1500u);
  EXPECT_EQ(node->length, 1500u);
  const auto written = events(platformTrack(*sequence, 0));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].as<platform::MIDIMetaEvent>().dataLength, 1024u);
  EXPECT_EQ(written[0].payload(), std::vector<uint8_t>(1024, 'x'));
  // No warning is logged for the cut, unlike the sysex shortfall.
  EXPECT_TRUE(drainedLines().empty());  // the cut is silent
}

TEST_F(SystemMetaWritingTest, EachTextKindWritesItsTypeAndReachesItsCallback) {
  struct Case {
    void (MIDISequence::*write)(double, const std::string&);
    uint8_t type;
    const char* callback;
  };
  const std::vector<Case> cases = {
      {&MIDISequence::createMetaTextEvent, 0x01, "foundMetaTextEvent"},
      {&MIDISequence::createMetaCopyrightEvent, 0x02, "foundMetaCopyrightEvent"},
      {&MIDISequence::createMetaTrackNameEvent, 0x03, "foundMetaTrackNameEvent"},
      {&MIDISequence::createMetaInstrumentNameEvent, 0x04, "foundMetaInstrumentNameEvent"},
      {&MIDISequence::createMetaLyricsEvent, 0x05, "foundMetaLyricsEvent"},
      {&MIDISequence::createMetaMarkerEvent, 0x06, "foundMetaMarkerEvent"},
      {&MIDISequence::createMetaCuePointEvent, 0x07, "foundMetaCuePointEvent"},
      {&MIDISequence::createMetaProgramNameEvent, 0x08, "foundMetaProgramNameEvent"},
      {&MIDISequence::createMetaDeviceNameEvent, 0x09, "foundMetaDeviceNameEvent"},
  };
  // Each write posts one notice, so the expected names follow the table's order.
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    ((*sequence).*c.write)(1.0, "Grüße");
    expected.push_back(c.callback);
  }
  // All nine events share time 1.0 and track 0, and come back in write order.
  const auto written = events(platformTrack(*sequence, 0));
  ASSERT_EQ(written.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(written[i].as<platform::MIDIMetaEvent>().metaEventType, cases[i].type);
    EXPECT_EQ(written[i].payload().size(), 7u);  // ü and ß take two bytes each
  }
  testsupport::drainMainQueue();
  EXPECT_EQ(delegate->names(), expected);
}

TEST_F(SystemMetaWritingTest, StructuredMetaKindsWriteTheirPayloadBytes) {
  struct Case {
    std::function<void(MIDISequence&)> write;
    uint8_t type;
    std::vector<uint8_t> payload;
    const char* callback;
  };
  const std::vector<Case> cases = {
      // The sequence number's bytes are those of its node: high byte first.
      {[](MIDISequence& s) { s.createMetaSequenceNumberEvent(100.0, 0x1234); }, 0x00, {0x12, 0x34},
       "foundMetaSequenceNumberEvent"},
      {[](MIDISequence& s) { s.createMetaChannelPrefixEvent(100.0, 9); }, 0x20, {9}, "foundMetaChannelPrefixEvent"},
      {[](MIDISequence& s) { s.createMetaMidiPortEvent(100.0, 1); }, 0x21, {1}, "foundMetaMidiPortEvent"},
      {[](MIDISequence& s) { s.createMetaEndOfTrackEvent(100.0); }, 0x2F, {}, "foundMetaEndOfTrackEvent"},
      {[](MIDISequence& s) { s.createMetaSetTempoEvent(100.0, 0x07, 0xA1, 0x20); }, 0x51, {0x07, 0xA1, 0x20},
       "foundMetaSetTempoEvent"},
      {[](MIDISequence& s) { s.createMetaSMTPOffsetEvent(100.0, 1, 2, 3, 4, 5); }, 0x54, {1, 2, 3, 4, 5},
       "foundMetaSMTPOffsetEvent"},
      {[](MIDISequence& s) { s.createMetaTimeSignatureEvent(100.0, 6, 3, 24, 8); }, 0x58, {6, 3, 24, 8},
       "foundMetaTimeSignatureEvent"},
      {[](MIDISequence& s) { s.createMetaKeySignatureEvent(100.0, 0xFD, 1); }, 0x59, {0xFD, 0x01},
       "foundMetaKeySignatureEvent"},
      {[](MIDISequence& s) { s.createMetaSequencerSpecificEvent(100.0, 10, {1, 2, 3}); }, 0x7F, {1, 2, 3},
       "foundMetaSequencerSpecificEvent"},
  };
  // Each row writes at 100.0 to a fresh sequence and expects the same payload in the node and in
  // the platform event.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callback);
    const auto written = writeAlone(c.write);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].time, 100.0);
    EXPECT_EQ(written[0].as<platform::MIDIMetaEvent>().metaEventType, c.type);
    EXPECT_EQ(written[0].payload(), c.payload);
    auto node = std::dynamic_pointer_cast<MetaEvent>(sequence->sequenceNode->getTrack(0)->eventChildren().at(0));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->data, c.payload);
    EXPECT_EQ(node->length, c.payload.size());
    EXPECT_EQ(sequence->getLength(), 0.0);  // meta events leave the song length alone
    // Even Set Tempo (0x51) goes to track 0 as a plain meta event: the tempo stays 120 and the
    // tempo track stays empty.
    EXPECT_EQ(sequence->getTempo(), 120.0);
    EXPECT_TRUE(events(musictest::tempoTrack(sequence->getMusicSequence())).empty());
    testsupport::drainMainQueue();
    EXPECT_EQ(delegate->names(), std::vector<std::string>{c.callback});
  }
}

// The writer takes track and type from the node as it now stands, not from its class.
TEST_F(SystemMetaWritingTest, MetaNodeOfAChannelGoesToThatTrackWithItsCurrentType) {
  auto marker = std::make_shared<MetaMarkerEvent>();
  marker->setText("A");
  marker->channel = 3;
  marker->position = 4.0;
  // The platform event therefore gets 0x07, not the marker's own type.
  marker->type = 0x07;  // changed after construction
  sequence->createMetaMarkerMessage(marker);
  const auto written = events(platformTrack(*sequence, 3));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].time, 4.0);
  EXPECT_EQ(written[0].as<platform::MIDIMetaEvent>().metaEventType, 0x07);
  // Like the system message function above, the meta one writes without filing the node in the
  // tree.
  EXPECT_EQ(sequence->sequenceNode->getTrack(3)->getEventCount(), 0);
}

TEST_F(SystemMetaWritingTest, RefusedMarkerLogsItsLineAndPostsNoNotice) {
  {
    // The one meta write in this scope gets paramErr (-50) back from the platform.
    platform::ScopedMusicFault fault("MusicTrackNewMetaEvent", 1, platform::paramErr);
    sequence->createMetaMarkerEvent(1.0, "Verse");
  }
  drainedLines();
  EXPECT_EQ(capture.count("MIDISequence::Fehler: -50. \nEs konnte kein META TEXTMARKER Event erzeugt werden."), 1u);
  // One refusal, so one bare status line follows the sentence.
  EXPECT_EQ(capture.count("Fehler: -50"), 1u);
  EXPECT_TRUE(delegate->calls.empty());
}

// The generic writer keeps all stated bytes in the node but writes only those after a 3-byte head:
// 5 stated minus 3 leaves 0x41, 0x42.
TEST_F(SystemMetaWritingTest, GenericMetaWriterSkipsTheHeadBytes) {
  sequence->createMetaEvent(1.0, 5, {0xFD, 0x7F, 0x02, 0x41, 0x42}, 0x7F);
  auto node = sequence->sequenceNode->getTrack(0)->eventChildren().at(0);
  auto meta = std::dynamic_pointer_cast<MetaEvent>(node);
  ASSERT_TRUE(meta);
  // typeid compares the exact class, so a subclass of MetaEvent would not pass.
  EXPECT_EQ(typeid(*node), typeid(MetaEvent));
  EXPECT_EQ(meta->type, 0x7F);
  EXPECT_EQ(meta->length, 5u);
  EXPECT_EQ(meta->data, (std::vector<uint8_t>{0xFD, 0x7F, 0x02, 0x41, 0x42}));

  const auto written = events(platformTrack(*sequence, 0));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].time, 1.0);
  EXPECT_EQ(written[0].as<platform::MIDIMetaEvent>().metaEventType, 0x7F);
  EXPECT_EQ(written[0].payload(), (std::vector<uint8_t>{0x41, 0x42}));
  // Unlike the named meta writers, the generic one raises the song length, here to 1.0.
  EXPECT_EQ(sequence->getLength(), 1.0);
  // The writer logs the node's length and its bytes in decimal: 0xFD is 253, 0x7F is 127.
  EXPECT_EQ(drainedLines(), std::vector<std::string>{"META: length: 5, data : [253, 127, 2, 65, 66]"});
  EXPECT_EQ(delegate->names(), std::vector<std::string>{"foundMetaEvent"});
}

TEST_F(SystemMetaWritingTest, GenericMetaWriterEdgeLengths) {
  // Lengths of the head or less (negative ones too) do nothing at all.
  for (int length : {3, 0, -5}) sequence->createMetaEvent(1.0, length, {0xFF, 0x01, 0x00, 0x41}, 0x01);
  EXPECT_TRUE(drainedLines().empty());
  EXPECT_EQ(sequence->sequenceNode->getTrack(0)->getEventCount(), 0);
  // A length no file could state is refused before anything is made.
  sequence->createMetaEvent(1.0, 0x10000003, {0xFF, 0x01, 0x00, 0x41}, 0x01);
  EXPECT_EQ(drainedLines(), std::vector<std::string>{"MIDISequence::Fehler: Die Länge des META Events (268435459) "
                                                     "ist zu groß. Es wurde kein META Event erzeugt."});
  EXPECT_EQ(sequence->sequenceNode->getTrack(0)->getEventCount(), 0);
  // Clears the log so the checks below see only the later lines.
  capture.clear();

  // Empty data with a stated length of 5 files a node but writes nothing and keeps the length at
  // 0.0.
  sequence->createMetaEvent(2.0, 5, {}, 0x01);
  EXPECT_EQ(sequence->sequenceNode->getTrack(0)->getEventCount(), 1);
  EXPECT_TRUE(events(platformTrack(*sequence, 0)).empty());
  EXPECT_EQ(sequence->getLength(), 0.0);

  // A stated length beyond the bytes given writes the bytes present.
  sequence->createMetaEvent(3.0, 10, {0xFF, 0x01, 0x07, 0x41, 0x42}, 0x01);
  const auto written = events(platformTrack(*sequence, 0));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].payload(), (std::vector<uint8_t>{0x41, 0x42}));

  drainedLines();
  EXPECT_EQ(capture.count("MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt."), 1u);
  EXPECT_TRUE(capture.contains("MIDISequence::Warnung: Die angegebene Länge (10)"));
  // Only the last of these writes reaches the platform track, so it alone posts a notice.
  EXPECT_EQ(delegate->names(), std::vector<std::string>{"foundMetaEvent"});
}

TEST_F(SystemMetaWritingTest, PlaceholdersOnlyGrowTheSongLength) {
  // The song length goes to 100.0, then 120.0, with nothing filed or written anywhere.
  sequence->createUserEvent(100.0);
  EXPECT_EQ(sequence->getLength(), 100.0);
  sequence->createExtraEvent(120.0);
  EXPECT_EQ(sequence->getLength(), 120.0);
  // Every one of the 16 tracks stays empty, in the platform and in the tree.
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(events(platformTrack(*sequence, i)).empty());
    EXPECT_EQ(sequence->sequenceNode->getTrack(static_cast<uint16_t>(i))->getEventCount(), 0);
  }
  testsupport::drainMainQueue();
  EXPECT_TRUE(delegate->calls.empty());
}

}  // namespace
