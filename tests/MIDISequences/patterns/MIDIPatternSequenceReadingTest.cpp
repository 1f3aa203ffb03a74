// Reading a pattern sequence's platform sequence back into sections and channel patterns: the
// banners, the routing by sequence number and channel prefix, the node of every event kind, the
// payload copies, the failure paths, the track limit and loading files.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "MIDISequences/NodeDescription.hpp"
#include "MIDISequences/RecordingDelegate.hpp"
#include "MIDISequences/TrackEventFixtures.hpp"
#include "MIDISequences/patterns/MIDIPatternSequence.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/music/MusicFaultInjection.hpp"
#include "platform/music/MusicTestHelpers.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::MusicTrack;
using sequencetest::RecordingDelegate;
using namespace sequencetest::tracks;

// The lines printed around a reading's messages; messages() drops both, and the stop banner
// carries its own line break.
const std::string kBannerStart =
    "--------------------------------- Pattern Sequence ------------------------------------START";
const std::string kBannerStop =
    "--------------------------------- Pattern Sequence -------------------------------------STOP\n";
// Printed for each event whose record is missing or shorter than its layout; that event is then
// skipped.
const std::string kNullEvent = "Fehler: Es wurde ein NULL Pointer als Event übergeben!";
// Appears when routing reaches a section index that does not exist yet. Sections up to that index
// are then made, so index 2 leaves three sections.
const std::string kSectionWarning = "Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.";

class PatternSequenceReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Work left on the main queue by an earlier test is dropped so it cannot run inside this one.
    // The recording delegate then sees every found* callback, and each test starts with one empty
    // track.
    platform::MainQueue::discardPending();
    sequence->setDelegate(delegate);
    install(1);
  }
  void TearDown() override {
    // Injected failures are cleared and the main queue drained, so nothing carries into the next
    // test.
    platform::clearMusicFaults();
    testsupport::drainMainQueue();
  }

  /// Installs a new platform sequence of `count` empty tracks.
  void install(uint32_t count) {
    platform::MusicSequence made;
    ASSERT_EQ(platform::NewMusicSequence(&made), platform::noErr);
    for (uint32_t i = 0; i < count; ++i) {
      MusicTrack track;
      ASSERT_EQ(platform::MusicSequenceNewTrack(made, &track), platform::noErr);
    }
    // Each call hands the pattern sequence a new platform sequence, so a case starts without the
    // previous case's events.
    sequence->setMusicSequence(made);
  }
  MusicTrack track(uint32_t index) { return musictest::track(sequence->getMusicSequence(), index); }
  MusicTrack tempoTrack() { return musictest::tempoTrack(sequence->getMusicSequence()); }

  /// musicTrackToPatterns() with a fresh capture and delegate record; the main queue drained.
  void read() {
    // Clearing the capture and the recorded calls first lets each reading be judged alone.
    // Draining afterwards runs whatever the reading left on the main queue before any check.
    capture.clear();
    delegate->calls.clear();
    sequence->musicTrackToPatterns();
    testsupport::drainMainQueue();
  }

  /// The lines between the banners.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const std::string& line : capture.lines()) {
      // The "\nDiagnose:" header printed before each banner is dropped too.
      if (line != "\nDiagnose:" && line != kBannerStart && line != kBannerStop) out.push_back(line);
    }
    return out;
  }

  std::shared_ptr<PatternNode> pattern(uint16_t section, uint8_t channel) {
    // at() throws for a missing section or channel, which fails the test instead of reading past
    // the end.
    return sequence->sections.at(section)->patterns.at(channel);
  }

  /// Where a node went: "s/c" for the pattern of section s and channel c, "tree<i>" for a tree
  /// track, "tempo" for the tree's tempo track.
  std::string placeOf(const std::shared_ptr<EventNode>& node) const {
    // The track link is checked first, and the tempo track before the ordinary ones, so "tree<i>"
    // is the place among children(). A link that no longer locks falls through to the pattern
    // link.
    if (std::shared_ptr<TrackNode> track = node->track.lock()) {
      if (track == sequence->sequenceNode->getTempoTrack()) return "tempo";
      const auto tracks = sequence->sequenceNode->children();
      for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i] == track) return "tree" + std::to_string(i);
      }
    }
    if (std::shared_ptr<PatternNode> owner = node->pattern.lock()) {
      for (std::size_t s = 0; s < sequence->sections.size(); ++s) {
        for (std::size_t c = 0; c < sequence->sections[s]->patterns.size(); ++c) {
          if (sequence->sections[s]->patterns[c] == owner) return std::to_string(s) + "/" + std::to_string(c);
        }
      }
    }
    // Neither link leads to a track or pattern the sequence still holds.
    return "nowhere";
  }
  std::vector<std::string> placesOfCalls() const {
    std::vector<std::string> out;
    // One place for each recorded callback, in the order the callbacks came.
    for (const sequencetest::Call& call : delegate->calls) out.push_back(placeOf(call.event));
    return out;
  }

  platform::ScopedConsoleCapture capture;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<MIDIPatternSequence> sequence = MIDIPatternSequence::make();
};

TEST_F(PatternSequenceReadingTest, ARebuildPrintsItsBannersAtOnceAndStartsRoutingAtSectionZero) {
  // The cursors and current pattern are set to other values and the tree is dropped, so the
  // rebuild must reset them and make a new tree.
  sequence->currentPatternIndex = 7;
  sequence->currentChannelIndex = 3;
  sequence->currentPattern = std::make_shared<PatternNode>();
  sequence->sequenceNode.reset();
  capture.clear();
  sequence->musicSequenceToSequenceNode();
  // No main-queue turn: the banners are printed at once.
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"\nDiagnose:", kBannerStart, "\nDiagnose:", kBannerStop}));
  EXPECT_EQ(sequence->currentPatternIndex, 0);
  EXPECT_EQ(sequence->currentChannelIndex, 0);
  EXPECT_EQ(sequence->currentPattern, nullptr);
  ASSERT_NE(sequence->sequenceNode, nullptr) << "a missing tree is made";
  // One track, since SetUp installed one.
  EXPECT_EQ(sequence->sequenceNode->getTrackCount(), 1);

  // Without a platform sequence nothing is read and nothing changes.
  sequence->setMusicSequence(platform::MusicSequence{});
  testsupport::drainMainQueue();
  sequence->currentPatternIndex = 7;
  capture.clear();
  sequence->musicSequenceToSequenceNode();
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"Fehler: Die Sequenz ist undefiniert."});
  EXPECT_EQ(sequence->currentPatternIndex, 7);
}

TEST_F(PatternSequenceReadingTest, RoundTripThroughFilesKeepsEveryPatternWithItsNotes) {
  const uint8_t channels[] = {0, 3, 15};
  for (uint16_t section = 0; section < 3; ++section) {
    for (uint8_t channel : channels) {
      const std::shared_ptr<PatternNode> target = sequence->getPattern(section, channel);
      // Each section's events lie in its own four beats; section 1, for example, uses 4.25 to 6.5.
      const double at = section * 4.0;
      target->addEvent(std::make_shared<MidiNoteEvent>(at + 0.25, 0.5f, channel, uint8_t(60 + channel), 100, 0));
      target->addEvent(std::make_shared<MidiControllerEvent>(at + 0.5, channel, 7, uint8_t(section * 10)));
      target->addEvent(std::make_shared<MidiProgramChangeEvent>(at + 1.0, channel, uint8_t(channel + 1)));
      target->addEvent(std::make_shared<MidiPitchBendEvent>(at + 1.5, channel,
                                                            std::make_shared<PitchBend>(PitchBend{0x12, 0x34, 0})));
      auto sysex = std::make_shared<SystemExclusiveEvent>();
      sysex->position = at + 2.0;
      // A five-byte system exclusive message with the channel as its third byte, so every
      // pattern's payload differs.
      sysex->setData(5, {0xF0, 0x7E, channel, 0x01, 0xF7});
      target->addEvent(sysex);
      target->addEvent(std::make_shared<MetaTextEvent>(at + 2.5, "section " + std::to_string(section)));
    }
  }
  // Every event but the channel prefixes: a track's prefix is read before its sequence number,
  // so it lands in the pattern of the section read before.
  auto contents = [](MIDIPatternSequence& patterns) {
    std::vector<std::vector<std::string>> out;
    for (const auto& section : patterns.sections) {
      for (const auto& each : section->patterns) {
        std::vector<std::string> events;
        for (const auto& node : each->eventChildren()) {
          if (!std::dynamic_pointer_cast<MetaChannelPrefixEvent>(node)) {
            events.push_back(sequencetest::describe(*node, node->channel));
          }
        }
        out.push_back(events);
      }
    }
    return out;
  };
  const std::string folder = testsupport::makeTempFolder("roundtrip");
  const platform::Url first = platform::Url::fileURL(folder + "/first.mid");
  const platform::Url second = platform::Url::fileURL(folder + "/second.mid");
  ASSERT_TRUE(sequence->saveToFile(first));
  const auto saved = contents(*sequence);

  auto loaded = MIDIPatternSequence::make();
  ASSERT_TRUE(loaded->loadFromFile(first));
  // Loading the file must rebuild the same sections and channel patterns, with the same events in
  // each.
  EXPECT_EQ(contents(*loaded), saved);
  for (uint16_t section = 0; section < 3; ++section) {
    for (uint8_t channel : channels) {
      const auto notes = loaded->sections.at(section)->patterns.at(channel)->getNotes();
      ASSERT_EQ(notes.size(), 1u) << section << "/" << int(channel);
      EXPECT_EQ(notes[0]->channel, channel);
      EXPECT_EQ(notes[0]->duration, 0.5f);
    }
  }
  // The loaded tree's track 0 stays empty, the patches stay all zero and the tempo stays 120.0.
  EXPECT_TRUE(loaded->sequenceNode->getTrack(0)->isEmpty()) << "every event read belongs to a pattern";
  EXPECT_EQ(loaded->patches, std::vector<uint8_t>(16, 0));
  EXPECT_EQ(loaded->currentTempo, 120.0);

  // Saved again, the file is the same, and so is what it reads back as.
  ASSERT_TRUE(loaded->saveToFile(second));
  // The two saved files must match byte for byte.
  EXPECT_EQ(platform::readFile(second.path()), platform::readFile(first.path()));
  auto again = MIDIPatternSequence::make();
  ASSERT_TRUE(again->loadFromFile(second));
  EXPECT_EQ(contents(*again), saved);
}

TEST_F(PatternSequenceReadingTest, SequenceNumbersAndChannelPrefixesRouteEverythingAfterThem) {
  const std::string channelLine = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle.";
  const std::string capLine = "Fehler: Es können nicht mehr als 16384 Sektionen angelegt werden.";
  const std::string clampLine = "Warnung: Der Spur Index wurde auf das Maximum (1) gesetzt. ";
  struct Case {
    const char* name;
    uint32_t tracks;
    std::function<void()> fill;
    std::vector<std::string> places;
    std::vector<std::string> lines;
    std::size_t sections;
  };
  // A controller 7 with value 1 on channel 0.
  auto cc = [](MusicTrack t, double time) { addChannelMessage(t, time, 0xB0, 7, 1); };
  // Each case gives the tracks to install, the events it adds, the place of each reported node in
  // order, the messages and the section count after reading. In the high-byte case, {0x02, 0x00}
  // reads as 0x0200 = 512 and leaves 513 sections. A one-byte number prints the uninitialized
  // error and routes nothing. A second prefix byte is ignored.
  const std::vector<Case> cases = {
      {"prefix, then sequence number", 1,
       [&] {
         // Prefix 3 is read while section 0 is current, so it lands in 0/3. The sequence number
         // 0x0002 moves routing to section 2 before its own node is placed, so it and the
         // controller land in 2/3. The two warnings are for section 0 and section 2.
         addMeta(track(0), 0.0, 0x20, {3});
         addMeta(track(0), 0.0, 0x00, {0x00, 0x02});
         cc(track(0), 1.0);
       },
       {"0/3", "2/3", "2/3"}, {kSectionWarning, kSectionWarning}, 3},
      {"sequence number, then prefix", 1,
       [&] {
         // In the reverse order, the number lands in 2/0 and the prefix, already in section 2,
         // lands in 2/3; only section 2's warning appears.
         addMeta(track(0), 0.0, 0x00, {0x00, 0x02});
         addMeta(track(0), 0.0, 0x20, {3});
         cc(track(0), 1.0);
       },
       {"2/0", "2/3", "2/3"}, {kSectionWarning}, 3},
      {"high byte first", 1, [&] { addMeta(track(0), 0.0, 0x00, {0x02, 0x00}); }, {"512/0"},
       {kSectionWarning}, 513},
      {"one-byte sequence number", 1, [&] { addMeta(track(0), 0.0, 0x00, {0x05}); }, {"0/0"},
       {kSectionWarning, "Fehler: Das Sequenznummer Event ist nicht initialisiert."}, 1},
      {"second prefix byte ignored", 1, [&] { addMeta(track(0), 0.0, 0x20, {0x05, 0x07}); }, {"0/5"},
       {kSectionWarning}, 1},
      {"indexes carry over to the next track", 2,
       [&] {
         // The second track's controller has no prefix or number of its own and still lands in
         // 1/3, so the indexes carry over between tracks.
         addMeta(track(0), 0.0, 0x20, {3});
         addMeta(track(0), 0.0, 0x00, {0x00, 0x01});
         cc(track(1), 0.0);
       },
       {"0/3", "1/3", "1/3"}, {kSectionWarning, kSectionWarning}, 2},
      {"prefix 16 names no pattern until the next prefix", 1,
       [&] {
         // Channel 16 lies past the sixteen channels and prints channelLine. The prefix itself,
         // the controller and the note after it go to tree track 0 until prefix 2 routes into 0/2
         // again.
         cc(track(0), 0.0);
         addMeta(track(0), 1.0, 0x20, {16});
         cc(track(0), 2.0);
         addNote(track(0), 3.0, 0, 60, 1.0f);
         addMeta(track(0), 4.0, 0x20, {2});
         cc(track(0), 5.0);
       },
       {"0/0", "tree0", "tree0", "tree0", "0/2", "0/2"}, {kSectionWarning, channelLine}, 1},
      {"sequence number past the cap names no pattern", 1,
       [&] {
         cc(track(0), 0.0);
         // 0xFFFF reads as 65535, past the section cap stated in capLine, so the number and the
         // controller after it go to tree track 0.
         addMeta(track(0), 1.0, 0x00, {0xFF, 0xFF});
         cc(track(0), 2.0);
       },
       {"0/0", "tree0", "tree0"}, {kSectionWarning, capLine}, 1},
      {"user events go by track and leave the routing alone", 5,
       [&] {
         // User events go to tree track 0 whichever track holds them, and they leave the routing
         // alone: the text after the one on track 4 still lands in 0/3. The user event on track 4
         // prints clampLine.
         addRawData(tempoTrack(), 0.0, platform::kMusicEventType_User, {1});
         addMeta(track(0), 0.0, 0x20, {3});
         addRawData(track(4), 0.0, platform::kMusicEventType_User, {2});
         addMeta(track(4), 1.0, 0x01, {'a'});
       },
       {"tree0", "0/3", "tree0", "0/3"}, {kSectionWarning, clampLine}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case installs fresh tracks before adding its events, and read() clears the capture and
    // calls.
    install(c.tracks);
    c.fill();
    read();
    EXPECT_EQ(placesOfCalls(), c.places);
    EXPECT_EQ(messages(), c.lines);
    EXPECT_EQ(sequence->sections.size(), c.sections);
  }
}

// Channel statuses carry the channel in their low nibble: 0xA1 is poly pressure on channel 1, and
// 0xE3 is pitch bend on channel 3.
TEST_F(PatternSequenceReadingTest, EventKindsBecomeTheirNodesInTheCurrentPattern) {
  const MusicTrack t = track(0);
  addChannelMessage(t, 0.0, 0xA1, 0x3C, 0x20);
  addNote(t, 0.25, 2, 64, 0.75f, 9);
  addChannelMessage(t, 0.5, 0xB3, 7, 100);
  addChannelMessage(t, 1.0, 0xC4, 24);
  addChannelMessage(t, 1.5, 0xD5, 50);
  addChannelMessage(t, 2.0, 0xE3, 0x12, 0x34);
  addChannelMessage(t, 2.5, 0xF1, 0x21);
  addChannelMessage(t, 3.0, 0xF2, 0x12, 0x34);
  addChannelMessage(t, 3.5, 0xF3, 3);
  double at = 4.0;
  // Of these, 0xF6 through 0xFF become system callbacks. 0x90 and 0x80, sent as plain channel
  // messages, become unknown events, as do the records at 13.0 and 13.5.
  for (uint8_t status : {0xF6, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF, 0x90, 0x80}) {
    addChannelMessage(t, at++, status, 1, 2);
  }
  const uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(platform::MusicTrackNewEventForTesting(t, 13.0, 2, bytes, 4), platform::noErr);
  ASSERT_EQ(platform::MusicTrackNewEventForTesting(t, 13.5, 11, bytes, 4), platform::noErr);
  const platform::ParameterEvent parameter{7, 0, 0, 0.5f};
  ASSERT_EQ(platform::MusicTrackNewParameterEvent(t, 14.0, &parameter), platform::noErr);
  const platform::AUPresetEvent preset{0, 3, nullptr};
  ASSERT_EQ(platform::MusicTrackNewAUPresetEvent(t, 14.5, &preset), platform::noErr);
  const platform::ExtendedNoteOnEvent extended{1, 0, 1.0f, 0, nullptr};
  ASSERT_EQ(platform::MusicTrackNewExtendedNoteEvent(t, 15.0, &extended), platform::noErr);
  addChannelMessage(t, 16.0, 0xF0, 1, 2);
  // The tempo track is read before track 0, so its tempo event is reported first.
  ASSERT_EQ(platform::MusicTrackNewExtendedTempoEvent(tempoTrack(), 0.0, 90.0), platform::noErr);
  // Set to 133 to show that a tempo event read from the track leaves currentTempo as it was.
  sequence->currentTempo = 133.0;
  read();

  const std::vector<std::string> names = {
      "foundTempoEvent", "foundPolyPressureEvent", "foundNoteEvent", "foundControllerEvent",
      "foundProgramChangeEvent", "foundChannelPressureEvent", "foundPitchBendEvent", "foundSystemTimeCodeEvent",
      "foundSystemSongPositionPointerEvent", "foundSystemSongSelectEvent", "foundSystemTuneRequestEvent",
      "foundSystemClockEvent", "foundSystemStartEvent", "foundSystemContinueEvent", "foundSystemStopEvent",
      "foundSystemActiveSensingEvent", "foundSystemResetEvent", "foundUnknownEvent", "foundUnknownEvent",
      "foundUnknownEvent", "foundUnknownEvent", "foundParameterEvent", "foundAUPresetEvent"};
  // The extended note at 15.0 and status 0xF0 at 16.0 bring no callback.
  ASSERT_EQ(delegate->names(), names);
  // One call per node, in the order of the events; every node but the tempo event in pattern
  // 0 of section 0, which the first of them made.
  EXPECT_EQ(placeOf(delegate->calls[0].event), "tempo");
  std::vector<std::shared_ptr<EventNode>> reported;
  for (std::size_t i = 1; i < delegate->calls.size(); ++i) reported.push_back(delegate->calls[i].event);
  EXPECT_EQ(pattern(0, 0)->eventChildren(), reported) << "the section is not named while reading";
  EXPECT_EQ(sequence->sections.size(), 1u);

  auto node = [&](std::size_t call) { return delegate->calls.at(call).event; };
  EXPECT_EQ(std::dynamic_pointer_cast<TempoEvent>(node(0))->value, 90.0);
  const auto poly = std::dynamic_pointer_cast<MidiPolyPressureEvent>(node(1));
  EXPECT_EQ(std::vector<int>({poly->channel, poly->number, poly->value}), std::vector<int>({1, 0x3C, 0x20}));
  const auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node(2));
  EXPECT_EQ(std::vector<int>({note->channel, note->number, note->velocity, note->releaseVelocity}),
            std::vector<int>({2, 64, 100, 9}));
  EXPECT_EQ(note->duration, 0.75f);
  EXPECT_EQ(note->position, 0.25);
  EXPECT_EQ(std::dynamic_pointer_cast<MidiProgramChangeEvent>(node(4))->value, 24);
  const auto bend = std::dynamic_pointer_cast<MidiPitchBendEvent>(node(6));
  EXPECT_EQ(bend->channel, 3);
  EXPECT_EQ(bend->bend->msb, 0x12) << "the first data byte is the most significant part";
  EXPECT_EQ(bend->bend->lsb, 0x34);
  const auto position = std::dynamic_pointer_cast<SystemSongPositionPointerEvent>(node(8));
  EXPECT_EQ(position->msb, 0x12);
  EXPECT_EQ(position->lsb, 0x34);
  // System messages take no channel from their status byte, so 0xF1 still gives channel 0.
  for (std::size_t call = 7; call <= 16; ++call) EXPECT_EQ(node(call)->channel, 0) << call;
  // Calls 17..20 are the four unknown events.
  for (std::size_t call = 17; call <= 20; ++call) EXPECT_EQ(typeid(*node(call)), typeid(UnknownEvent)) << call;

  EXPECT_EQ(sequence->getLength(), 16.0) << "the extended note and status 0xF0 count for the length";
  EXPECT_EQ(sequence->patches, std::vector<uint8_t>(16, 0));
  EXPECT_EQ(sequence->currentTempo, 133.0);
  // Only the warning for making section 0 is printed.
  EXPECT_EQ(messages(), std::vector<std::string>{kSectionWarning});
}

TEST_F(PatternSequenceReadingTest, MetaTypesBecomeTheirClasses) {
  struct Case {
    uint8_t type;
    const char* callback;
  };
  const std::vector<Case> cases = {
      {0x00, "foundMetaSequenceNumberEvent"}, {0x01, "foundMetaTextEvent"},
      {0x02, "foundMetaCopyrightEvent"},      {0x03, "foundMetaTrackNameEvent"},
      {0x04, "foundMetaInstrumentNameEvent"}, {0x05, "foundMetaLyricsEvent"},
      {0x06, "foundMetaMarkerEvent"},         {0x07, "foundMetaCuePointEvent"},
      {0x08, "foundMetaProgramNameEvent"},    {0x09, "foundMetaDeviceNameEvent"},
      {0x20, "foundMetaChannelPrefixEvent"},  {0x21, "foundMetaMidiPortEvent"},
      {0x2F, "foundMetaEndOfTrackEvent"},     {0x51, "foundMetaSetTempoEvent"},
      {0x54, "foundMetaSMTPOffsetEvent"},     {0x58, "foundMetaTimeSignatureEvent"},
      {0x59, "foundMetaKeySignatureEvent"},   {0x7F, "foundMetaSequencerSpecificEvent"},
      {0x4B, "foundMetaUnknownEvent"},
  };
  // Section 0 and channel 0 for the two routing kinds, so that every node stays in one pattern.
  auto payloadOf = [](uint8_t type) {
    // The first two bytes, 0x0000, route to section 0 and the third byte is extra; prefix 0 keeps
    // channel 0.
    if (type == 0x00) return std::vector<uint8_t>{0x00, 0x00, 0x09};
    if (type == 0x20) return std::vector<uint8_t>{0x00};
    return std::vector<uint8_t>{0x07, 0xA1, 0x20};
  };
  double at = 0.0;
  for (const Case& c : cases) addMeta(track(0), at++, c.type, payloadOf(c.type));
  read();
  ASSERT_EQ(delegate->calls.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.callback);
    EXPECT_EQ(delegate->calls[i].name, c.callback);
    const auto meta = std::dynamic_pointer_cast<MetaEvent>(delegate->calls[i].event);
    ASSERT_NE(meta, nullptr);
    // The unrecognized type 0x4B is stored as 0xFF in its node.
    EXPECT_EQ(meta->type, c.type == 0x4B ? 0xFF : c.type);
    EXPECT_EQ(meta->data, payloadOf(c.type));
    // Every payload has three bytes except the one-byte prefix, whose length is 3 - 2 = 1.
    EXPECT_EQ(meta->length, 3u - (c.type == 0x20 ? 2 : 0));
    EXPECT_EQ(meta->position, double(i));
    EXPECT_EQ(placeOf(meta), "0/0");
  }
  EXPECT_EQ(typeid(*delegate->calls.back().event), typeid(MetaUnknownEvent));
  // The unknown type adds its warning after the section warning.
  EXPECT_EQ(messages(), (std::vector<std::string>{kSectionWarning, "Warnung: Unbekanntes Meta Event erhalten."}));
}

TEST_F(PatternSequenceReadingTest, PayloadsKeepTheStatedLengthAndAtMostTheBytesDelivered) {
  std::vector<uint8_t> big(1500);
  // i * 7 is truncated to a byte, so the copied and dropped parts can be told apart.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  const MusicTrack t = track(0);
  addMeta(t, 0.0, 0x01, {});
  addMeta(t, 1.0, 0x01, {'a', 'b', 'c'});
  addRawData(t, 2.0, platform::kMusicEventType_MIDIRawData, big);
  addRawData(t, 3.0, platform::kMusicEventType_User, big);
  // The record states 1000 bytes but delivers four.
  addMetaStating(t, 4.0, 0x06, 1000, {'w', 'x', 'y', 'z'});
  read();
  ASSERT_EQ(delegate->names(), (std::vector<std::string>{"foundMetaTextEvent", "foundMetaTextEvent", "foundSysExEvent",
                                                         "foundUserEvent", "foundMetaMarkerEvent"}));
  // Raw data and user payloads keep their stated 1500 as the length, but only the first 1024 bytes
  // are copied.
  const std::vector<uint8_t> kilobyte(big.begin(), big.begin() + 1024);
  struct Expected {
    uint32_t length;
    std::vector<uint8_t> data;
    const char* place;
  };
  // The marker keeps its stated length of 1000 but only the four delivered bytes. The user event
  // goes to tree track 0 and the others to pattern 0/0.
  const std::vector<Expected> expected = {{0, {}, "0/0"},
                                          {3, {'a', 'b', 'c'}, "0/0"},
                                          {1500, kilobyte, "0/0"},
                                          {1500, kilobyte, "tree0"},
                                          {1000, {'w', 'x', 'y', 'z'}, "0/0"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto payload = std::dynamic_pointer_cast<UserEvent>(delegate->calls[i].event);
    EXPECT_EQ(payload->length, expected[i].length) << i;
    EXPECT_EQ(payload->data, expected[i].data) << i;
    EXPECT_EQ(placeOf(payload), expected[i].place) << i;
  }
  const auto sysex = std::dynamic_pointer_cast<SystemExclusiveEvent>(delegate->calls[2].event);
  // The raw data node is system exclusive, with status mask 0xF0 and channel 0.
  EXPECT_EQ(sysex->statusMask, 0xF0);
  EXPECT_EQ(sysex->channel, 0);
}

TEST_F(PatternSequenceReadingTest, EventsWithoutACompleteRecordAreSkippedWithTheirLine) {
  const MusicTrack t = track(0);
  // Nine records of different types with no data but a stated size of 16.
  for (platform::MusicEventType type :
       {platform::kMusicEventType_Meta, platform::kMusicEventType_MIDIRawData,
        platform::kMusicEventType_MIDINoteMessage, platform::kMusicEventType_User,
        platform::kMusicEventType_MIDIChannelMessage,
        platform::kMusicEventType_ExtendedTempo, platform::kMusicEventType_ExtendedNote,
        platform::kMusicEventType_Parameter, platform::kMusicEventType_AUPreset}) {
    ASSERT_EQ(platform::MusicTrackNewEventForTesting(t, 1.0, type, nullptr, 16), platform::noErr);
  }
  // Records shorter than their layout: a note of three bytes, a meta event without its length.
  const uint8_t shortRecord[6] = {0x20, 0, 0, 0, 1, 0};
  ASSERT_EQ(platform::MusicTrackNewEventForTesting(t, 2.0, platform::kMusicEventType_MIDINoteMessage, shortRecord, 3),
            platform::noErr);
  ASSERT_EQ(platform::MusicTrackNewEventForTesting(t, 2.0, platform::kMusicEventType_Meta, shortRecord, 6),
            platform::noErr);
  addChannelMessage(t, 3.0, 0xB0, 7, 1);
  read();
  EXPECT_EQ(delegate->names(), std::vector<std::string>{"foundControllerEvent"});
  // The eleven skipped records print ten kNullEvent lines and one sysex line between them; only
  // the controller at 3.0 is reported.
  EXPECT_EQ(capture.count(kNullEvent), 10u);
  EXPECT_EQ(capture.count("MIDISequence::Error: Sysex event pointer is nil."), 1u);
  // Nothing skipped reaches the tree and the channel index stays 0. The length is 3.0 from the
  // controller alone, so skipped events do not count toward it.
  EXPECT_TRUE(sequence->sequenceNode->getTempoTrack()->isEmpty());
  EXPECT_TRUE(sequence->sequenceNode->getTrack(0)->isEmpty());
  EXPECT_EQ(sequence->currentChannelIndex, 0);
  EXPECT_EQ(sequence->getLength(), 3.0);
}

TEST_F(PatternSequenceReadingTest, EachFailedStepPrintsItsNumberedLineAndTheReadingGoesOnAsFarAsItCan) {
  struct Case {
    const char* operation;
    uint32_t nthCall;
    std::string line;
    std::vector<std::string> calls;
  };
  const std::string tempo = "foundTempoEvent";
  const std::string cc = "foundControllerEvent";
  // Each case fails the nth call of one platform operation with paramErr; the expected callbacks
  // show what the reading loses and what it still reads. A tempo-track or first-iterator failure
  // drops only the tempo event, and a track-count failure drops every ordinary track. A failed
  // HasNextEvent costs nothing.
  const std::vector<Case> cases = {
      {"MusicSequenceGetTempoTrack", 1, "188 Fehler: -50. \nDie Tempo Spur konnte nicht ermittelt werden.",
       {cc, cc, cc}},
      {"MusicSequenceGetTrackCount", 1, "206 Fehler: -50. \nDie Anzahl der Spuren konnte nicht ermittelt werden.",
       {tempo}},
      {"MusicSequenceGetIndTrack", 2, "225 Fehler: -50. \nFür den Index konnte keine Spur ermittelt werden.",
       {tempo, cc, cc}},
      {"NewMusicEventIterator", 1, "266 Fehler: -50. \nEs konnte kein Iterator erzeugt werden.", {cc, cc, cc}},
      {"MusicEventIteratorHasCurrentEvent", 2,
       "275 Fehler: -50. \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur befinden.", {tempo, cc}},
      {"MusicEventIteratorGetEventInfo", 2,
       "296 Fehler: -50. \nZum Event konnten keine Informationen abgerufen werden.", {tempo, cc, cc}},
      {"MusicEventIteratorHasNextEvent", 2, "1150 Warnung: -50. \nDas Folge Event konnte nicht ermittelt werden.",
       {tempo, cc, cc, cc}},
      {"MusicEventIteratorNextEvent", 2,
       "1157 Warnung: -50. \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?).", {tempo, cc, cc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    // A tempo event, two controllers on track 0 and one on track 1 give four callbacks when
    // nothing fails.
    install(2);
    ASSERT_EQ(platform::MusicTrackNewExtendedTempoEvent(tempoTrack(), 0.0, 90.0), platform::noErr);
    addChannelMessage(track(0), 0.0, 0xB0, 7, 1);
    addChannelMessage(track(0), 1.0, 0xB0, 7, 2);
    addChannelMessage(track(1), 0.0, 0xB0, 7, 3);
    {
      // The injected failure lasts only for this block, so it is gone before the checks and the
      // next case.
      const platform::ScopedMusicFault fault(c.operation, c.nthCall, platform::paramErr);
      read();
    }
    EXPECT_EQ(delegate->names(), c.calls);
    EXPECT_EQ(capture.count(c.line), 1u) << capture.text();
    // The stop banner is printed even after a failure.
    EXPECT_EQ(capture.count(kBannerStop), 1u) << "the closing lines are printed";
  }
}

TEST_F(PatternSequenceReadingTest, TracksFromTheMaximumOnAreNotRead) {
  // 10001 tracks have indexes 0..10000. The controller on 9999 is read, the one on 10000 is not,
  // and the limit warning follows the section warning.
  install(10001);
  addChannelMessage(track(9999), 0.0, 0xB0, 7, 1);
  addChannelMessage(track(10000), 0.0, 0xB0, 7, 2);
  read();
  EXPECT_EQ(delegate->names(), std::vector<std::string>{"foundControllerEvent"});
  const std::string limitLine = "Warnung: Die Anzahl der Spuren in der Sequenz ist größer als das Maximum: 10000.";
  EXPECT_EQ(messages(), (std::vector<std::string>{kSectionWarning, limitLine}));
  // The stop banner still closes the output.
  EXPECT_EQ(capture.lines().back(), kBannerStop);
}

TEST_F(PatternSequenceReadingTest, AFileOf1100TracksLoadsIntoItsSections) {
  // Written by hand: an empty tempo chunk, then track i holds channel prefix i % 16, sequence
  // number i / 16 (high byte first) and a controller at beat 0.
  constexpr int kTracks = 1100;
  // One chunk for the tempo track plus one per track; 1101 = 0x044D goes into the header high byte
  // first, as 0x04 then 0x4D.
  constexpr int kChunks = kTracks + 1;
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, kChunks >> 8, kChunks & 0xFF, 0x01, 0xE0,
                               'M', 'T', 'r', 'k', 0, 0, 0, 4,    0x00, 0xFF, 0x2F, 0x00};
  for (int i = 0; i < kTracks; ++i) {
    const auto section = uint16_t(i / 16);
    // Each body is 19 bytes, so its length fits the last byte of the chunk header. The prefix
    // comes before the number, so the number's node and the controller land in the new section's
    // pattern.
    const std::vector<uint8_t> body = {0x00, 0xFF, 0x20, 0x01, uint8_t(i % 16),
                                       0x00, 0xFF, 0x00, 0x02, uint8_t(section >> 8), uint8_t(section & 0xFF),
                                       0x00, uint8_t(0xB0 + i % 16), 0x07, 0x64,
                                       0x00, 0xFF, 0x2F, 0x00};
    file.insert(file.end(), {'M', 'T', 'r', 'k', 0, 0, 0, uint8_t(body.size())});
    file.insert(file.end(), body.begin(), body.end());
  }
  const std::string path = testsupport::makeTempFolder("many") + "/many.mid";
  ASSERT_TRUE(platform::writeFileAtomically(path, file));
  ASSERT_TRUE(sequence->loadFromFile(platform::Url::fileURL(path)));
  // 1100 tracks over sixteen channels per section give 1100 / 16 = 68.75, so 69 sections.
  ASSERT_EQ(sequence->sections.size(), 69u);
  for (int i = 0; i < kTracks; ++i) {
    const auto section = uint16_t(i / 16);
    const std::shared_ptr<PatternNode> each = pattern(section, uint8_t(i % 16));
    // Each pattern must hold exactly its own sequence number and one controller 7.
    const auto numbers = each->getElementsOfClass<MetaSequenceNumberEvent>();
    ASSERT_EQ(numbers.size(), 1u) << i;
    EXPECT_EQ(numbers[0]->getSequenceNumber(), section) << i;
    EXPECT_EQ(each->getControllers(7).size(), 1u) << i;
  }
}

TEST_F(PatternSequenceReadingTest, ReadingAgainStartsAfreshWhileARebuildAddsEverythingAgain) {
  // The user event goes to tree track 0 and the controller to pattern 0/0.
  addRawData(track(0), 0.0, platform::kMusicEventType_User, {1});
  addChannelMessage(track(0), 1.0, 0xB0, 7, 1);
  for (int reading = 1; reading <= 2; ++reading) {
    // Reading twice still leaves one event in each place, so each reading starts from an empty
    // tree track and pattern.
    read();
    EXPECT_EQ(sequence->sequenceNode->getTrack(0)->getEventCount(), 1) << reading;
    EXPECT_EQ(pattern(0, 0)->getEventCount(), 1) << reading;
  }
  // The rebuild adds to what is already there, doubling both counts.
  sequence->musicSequenceToSequenceNode();
  EXPECT_EQ(sequence->sequenceNode->getTrack(0)->getEventCount(), 2);
  EXPECT_EQ(pattern(0, 0)->getEventCount(), 2);
}

}  // namespace
