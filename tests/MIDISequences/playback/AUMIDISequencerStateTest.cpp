// The sample-clock sequencer's state, injected events, channel control and sequence loading.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/playback/AUMIDISequencer.hpp"
#include "MIDISequences/playback/SequencerFixtures.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/music/MusicSequence.hpp"
#include "support/StandardMIDIFileBytes.hpp"
#include "support/TestSupport.hpp"

namespace {

using namespace sequencertest;
using testsupport::smfProgram;

constexpr const char* kInvalidChannel = "AUMIDISequencer::ERROR: The channel is invalid.";

// Builds channel numbers 0 through 15 in ascending order, the order a new or reset sequencer's
// channel filter is expected to hold. Order matters because unmute appends a channel at the end
// rather than restoring its place.
Bytes allChannels() {
  Bytes channels;
  for (uint8_t c = 0; c < 16; ++c) channels.push_back(c);
  return channels;
}

// Reads each queued realtime record back by index through getRealtimeMessage. The tests then
// compare whole messages instead of event structs.
std::vector<Bytes> queued(const AUMIDISequencer& sequencer) {
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < sequencer.getRealtimeEvents().size(); ++i) out.push_back(sequencer.getRealtimeMessage(i));
  return out;
}

/// A sequencer that counts what reaches its per-channel operations.
class CountingSequencer final : public AUMIDISequencer {
 public:
  // Calls initialize on the finished object before returning it, so the counters below see only
  // the calls a test makes after make returns.
  static std::shared_ptr<CountingSequencer> make() {
    std::shared_ptr<CountingSequencer> sequencer(new CountingSequencer());
    sequencer->initialize();
    return sequencer;
  }
  using AUMIDISequencer::allNotesOff;
  using AUMIDISequencer::sendEvent;
  // Overriding one overload hides the base's other forms of the same name. The using declarations
  // above keep sendEvent(Bytes) and the argument-less allNotesOff callable on a CountingSequencer.
  // Each override counts the call and then forwards it unchanged to the base.
  void sendEvent(uint8_t channel, uint8_t status, uint8_t data1, uint8_t data2) override {
    ++sent;
    AUMIDISequencer::sendEvent(channel, status, data1, data2);
  }
  void allNotesOff(uint8_t channel) override {
    ++notesOff;
    AUMIDISequencer::allNotesOff(channel);
  }
  // Number of per-channel sendEvent calls that reached this object.
  int sent = 0;
  // Number of per-channel allNotesOff calls that reached this object.
  int notesOff = 0;
};

TEST(AUMIDISequencerState, ANewSequencerIsStoppedEmptyAndPassesEachChannelOnce) {
  auto sequencer = AUMIDISequencer::make();
  // Flushes output queued during construction so that the capture below holds only the dumpout
  // line.
  testsupport::drainMainQueue();
  ScopedConsoleCapture console;

  EXPECT_EQ(sequencer->channelFilter, allChannels()) << "construction fills the filter once";
  EXPECT_TRUE(sequencer->statusFilter.empty());
  EXPECT_EQ(sequencer->samplerate, 48000.0);
  EXPECT_EQ(sequencer->getCurrentFrames(), 512);
  EXPECT_EQ(sequencer->getCable(), 1);
  EXPECT_EQ(sequencer->getTempoFactor(), 1.0);
  EXPECT_EQ(sequencer->getRate(), 1.0);
  EXPECT_TRUE(sequencer->stopped);
  EXPECT_FALSE(sequencer->isPlaying());
  EXPECT_TRUE(sequencer->isMultiChannel);
  EXPECT_FALSE(sequencer->isLooping);
  EXPECT_FALSE(sequencer->seeking);
  EXPECT_TRUE(sequencer->isEmpty());
  EXPECT_EQ(sequencer->getCurrentEvent(), nullptr);
  EXPECT_TRUE(sequencer->getEventList().empty());
  EXPECT_TRUE(sequencer->getRealtimeEvents().empty());
  EXPECT_EQ(sequencer->getLastResult(), nullptr);
  sequencer->deallocateRealtimeEventListHead();  // nothing to free

  // With no events loaded, dumpout prints only its header line and no event lines.
  sequencer->dumpout();
  testsupport::drainMainQueue();
  EXPECT_EQ(console.lines(),
            std::vector<std::string>{"AUMIDISequencer: The following MIDI data is loaded and scheduled for playing: "});
}

TEST(AUMIDISequencerState, ResetReturnsToANewSequencerButKeepsRateSampleRateStatusFilterAndCable) {
  auto sequencer = AUMIDISequencer::make();
  loadBytes(*sequencer, controllersAt({0, 12000}));
  // Kept to show that reset keeps the same sequence object instead of making a new one.
  const auto sequence = sequencer->sequence;
  sequencer->tempoRate = 2.0;
  sequencer->tempoFactor = 0.5;
  sequencer->samplerate = 44100.0;
  sequencer->statusFilter = {0x90};
  sequencer->isLooping = true;
  sequencer->isMultiChannel = false;
  sequencer->setChannel(5);
  sequencer->loopCount = 3;
  sequencer->currentEventIndex = 1;
  // mute queues a notes-off record and raises seeking. The later check shows reset leaves seeking
  // as it was.
  sequencer->mute(3);
  sequencer->currentFile = platform::Url::fileURL("/a.mid");

  sequencer->reset();
  EXPECT_EQ(sequencer->getRate(), 2.0);
  EXPECT_EQ(sequencer->samplerate, 44100.0);
  EXPECT_EQ(sequencer->statusFilter, Bytes{0x90});
  EXPECT_EQ(sequencer->getCable(), 1);
  EXPECT_EQ(sequencer->sequence, sequence);
  EXPECT_TRUE(sequencer->seeking) << "left as the mute raised it";

  EXPECT_EQ(sequencer->getTempoFactor(), 1.0);
  EXPECT_FALSE(sequencer->isLooping);
  EXPECT_TRUE(sequencer->isMultiChannel);
  EXPECT_EQ(sequencer->currentChannel, 0);
  EXPECT_EQ(sequencer->loopCount, 0);
  EXPECT_EQ(sequencer->getCurrentEventIndex(), 0);
  EXPECT_FALSE(sequencer->currentFile.has_value());
  EXPECT_EQ(sequencer->channelFilter, allChannels());
  EXPECT_TRUE(sequencer->getEventList().empty());
  EXPECT_TRUE(sequencer->getRealtimeEvents().empty());
  EXPECT_EQ(sequencer->getDurationInSamples(), 0);
}

// Each case names a call, the whole messages it should queue, and the eventType and cable expected
// on those records. An empty message list means the call was refused, with one invalid-channel
// line printed.
TEST(AUMIDISequencerState, InjectedRecords) {
  struct Case {
    const char* name;
    std::function<void(AUMIDISequencer&)> send;
    std::vector<Bytes> messages;  // whole messages queued
    uint8_t type;
    uint8_t cable;
  };
  // The status plus channel must stay in the same kind and within a byte. For example, 0x91 + 2
  // gives 0x93, a note-on on channel 3. 0x9F + 1 gives 0xA0, which leaves note-on. 0x90 + 200
  // passes 255. Both of these are refused. The byte forms carry cable 0 and queue even six bytes
  // as one record.
  const std::vector<Case> cases = {
      {"note-on on channel 3", [](auto& s) { s.sendEvent(3, 0x90, 60, 100); }, {{0x93, 60, 100}}, 8, 1},
      {"the channel is added to the status", [](auto& s) { s.sendEvent(2, 0x91, 60, 100); }, {{0x93, 60, 100}}, 8, 1},
      {"a sum leaving its kind", [](auto& s) { s.sendEvent(1, 0x9F, 60, 100); }, {}, 0, 0},
      {"a sum above a byte", [](auto& s) { s.sendEvent(200, 0x90, 60, 100); }, {}, 0, 0},
      {"notes-off on channel 16", [](auto& s) { s.allNotesOff(16); }, {}, 0, 0},
      {"mute of channel 16", [](auto& s) { s.mute(16); }, {}, 0, 0},
      {"system exclusive", [](auto& s) { s.sendEvent(Bytes{0xF0, 0x7E, 0xF7}); }, {{0xF0, 0x7E, 0xF7}}, 9, 0},
      {"two bytes", [](auto& s) { s.sendEvent(Bytes{0xC0, 0x05}); }, {{0xC0, 0x05}}, 9, 0},
      {"six bytes kept whole", [](auto& s) { s.sendEvent(Bytes{0xF0, 1, 2, 3, 4, 0xF7}); }, {{0xF0, 1, 2, 3, 4, 0xF7}}, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sequencer = AUMIDISequencer::make();
    testsupport::drainMainQueue();
    ScopedConsoleCapture console;
    c.send(*sequencer);
    testsupport::drainMainQueue();

    EXPECT_EQ(queued(*sequencer), c.messages);
    // seeking is raised exactly when a record was queued, and stays down on a refused call.
    EXPECT_EQ(sequencer->seeking, !c.messages.empty()) << "every record queued raises seeking";
    EXPECT_EQ(console.count(kInvalidChannel), c.messages.empty() ? 1u : 0u);
    // Every queued record is unlinked, has reserved 0 and a length equal to the whole message.
    // Only its first three data bytes are compared, and the bytes past a shorter message's end
    // must be 0.
    for (const AUMIDIEvent& event : sequencer->getRealtimeEvents()) {
      EXPECT_EQ(event.next, nullptr);
      EXPECT_EQ(event.eventType, c.type);
      EXPECT_EQ(event.reserved, 0);
      EXPECT_EQ(event.length, c.messages[0].size());
      EXPECT_EQ(event.cable, c.cable);
      for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(event.data[i], i < c.messages[0].size() ? c.messages[0][i] : 0);
    }
  }
}

TEST(AUMIDISequencerState, ResetMessagesInOrderOnEveryChannel) {
  // Concatenates per-channel messages for channels 0 to 15 in turn. The expected lists are
  // therefore channel-major: resetControllers gives B0 79, B0 40, B1 79, B1 40, and so on.
  auto build = [](std::function<std::vector<Bytes>(uint8_t)> perChannel) {
    std::vector<Bytes> all;
    for (uint8_t c = 0; c < 16; ++c) {
      for (Bytes& message : perChannel(c)) all.push_back(std::move(message));
    }
    return all;
  };
  struct Case {
    const char* name;
    std::function<void(AUMIDISequencer&)> send;
    std::vector<Bytes> messages;
  };
  // Controller-change status for channel c, e.g. b(4) is 0xB4.
  const auto b = [](uint8_t c) { return static_cast<uint8_t>(0xB0 + c); };
  const std::vector<Case> cases = {
      {"allNotesOff", [](auto& s) { s.allNotesOff(); }, build([&](uint8_t c) { return std::vector<Bytes>{{b(c), 0x7B, 0}}; })},
      {"allSoundsOff", [](auto& s) { s.allSoundsOff(); }, build([&](uint8_t c) { return std::vector<Bytes>{{b(c), 0x78, 0}}; })},
      {"resetControllers", [](auto& s) { s.resetControllers(); },
       build([&](uint8_t c) { return std::vector<Bytes>{{b(c), 0x79, 0}, {b(c), 0x40, 0}}; })},
      {"resetPrograms", [](auto& s) { s.resetPrograms(); },
       build([](uint8_t c) { return std::vector<Bytes>{{static_cast<uint8_t>(0xC0 + c), 0, 0}}; })},
      {"allSoundsOff(0)", [](auto& s) { s.allSoundsOff(0); }, {{0xB0, 0x78, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sequencer = AUMIDISequencer::make();
    c.send(*sequencer);
    EXPECT_EQ(queued(*sequencer), c.messages);
  }

  // Every form reaches the overridable per-channel operations and sendEvent.
  auto counting = CountingSequencer::make();
  // allNotesOff() reaches the per-channel allNotesOff once per channel. mute(2) sends one
  // notes-off. solo(4) sends one notes-off to each of the other 15 channels. muteAll sends one to
  // each of the 16 channels.
  counting->allNotesOff();       // 16
  counting->resetControllers();  // 32 messages
  counting->mute(2);             // 1
  counting->solo(4);             // 15
  counting->muteAll();           // 16
  // 16 + 1 + 15 + 16 = 48 notes-off calls. The 32 controller messages from resetControllers raise
  // sendEvent to 80. The queue also holds 80, one record per sendEvent.
  EXPECT_EQ(counting->notesOff, 16 + 1 + 15 + 16);
  EXPECT_EQ(counting->sent, 16 + 32 + 1 + 15 + 16);
  EXPECT_EQ(counting->getRealtimeEvents().size(), 80u);
}

TEST(AUMIDISequencerState, ChannelFilter) {
  // Channel 3 is removed from its place, and unmuting it appends it at the end, giving 0..2,
  // 4..15, 3.
  Bytes without3 = allChannels();
  without3.erase(without3.begin() + 3);
  Bytes with3Last = without3;
  with3Last.push_back(3);
  std::vector<Bytes> notesOffAll;
  std::vector<Bytes> notesOffBut4;
  for (uint8_t c = 0; c < 16; ++c) {
    notesOffAll.push_back({static_cast<uint8_t>(0xB0 + c), 0x7B, 0});
    if (c != 4) notesOffBut4.push_back({static_cast<uint8_t>(0xB0 + c), 0x7B, 0});
  }
  struct Case {
    const char* name;
    std::function<void(AUMIDISequencer&)> act;
    Bytes filter;
    std::vector<Bytes> messages;
  };
  // Muting twice removes the channel once but queues a notes-off each time. Unmuting a present
  // channel or channel 16 changes nothing and queues nothing. solo(4) after mute(7) refills the
  // whole filter and queues channel 7's notes-off first, then every channel but 4.
  const std::vector<Case> cases = {
      {"mute twice", [](auto& s) { s.mute(3); s.mute(3); }, without3, {{0xB3, 0x7B, 0}, {0xB3, 0x7B, 0}}},
      {"unmute appends at the end", [](auto& s) { s.mute(3); s.unmute(3); s.unmute(3); }, with3Last, {{0xB3, 0x7B, 0}}},
      {"unmute of a present or invalid channel", [](auto& s) { s.unmute(5); s.unmute(16); }, allChannels(), {}},
      {"muteAll", [](auto& s) { s.muteAll(); }, {}, notesOffAll},
      {"unmuteAll", [](auto& s) { s.muteAll(); s.unmuteAll(); }, allChannels(), notesOffAll},
      {"solo keeps every channel", [](auto& s) { s.mute(7); s.solo(4); }, allChannels(),
       [&] {
         std::vector<Bytes> m{{0xB7, 0x7B, 0}};
         m.insert(m.end(), notesOffBut4.begin(), notesOffBut4.end());
         return m;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sequencer = AUMIDISequencer::make();
    c.act(*sequencer);
    EXPECT_EQ(sequencer->channelFilter, c.filter);
    EXPECT_EQ(queued(*sequencer), c.messages);
  }
}

// Tempo (FD), a note on channel 3 (93, 83), a note on channel 0 (90, 80), system exclusive (F0).
Bytes mixedKinds() {
  // Events fall at ticks 0, 240 and 480. The mix gives setChannel channel, meta and
  // system-exclusive statuses to rewrite or leave alone.
  return smfOf({smfTempo(0, 100), smfNoteOn(0, 3, 60), smfNoteOff(240, 3, 60), smfNoteOn(240, 0, 62),
                smfNoteOff(480, 0, 62), SMFEvent{480, {0xF0, 0x03, 0x7E, 0x01, 0xF7}}});
}

TEST(AUMIDISequencerState, SetChannelMovesChannelMessagesOnly) {
  auto sequencer = AUMIDISequencer::make();
  loadBytes(*sequencer, mixedKinds());
  // Snapshot of the loaded statuses. The loop below confirms each kind is present, so the
  // comparison after setChannel is not vacuous.
  const Bytes before = statusBytes(*sequencer);
  for (uint8_t kind : {0x93, 0x80, 0xFD, 0xF0}) {
    EXPECT_NE(std::find(before.begin(), before.end(), kind), before.end()) << int(kind);
  }
  // Cleared so the check at the end shows setChannel does not raise seeking.
  sequencer->seeking = false;

  ScopedConsoleCapture console;
  sequencer->setChannel(5);
  Bytes expected;
  // Only channel statuses 0x80 to 0xEF get their low nibble set to 5, e.g. 0x93 becomes 0x95 and
  // 0x80 becomes 0x85. 0xFD and 0xF0 stay as they are.
  for (uint8_t s : before) expected.push_back(s >= 0x80 && s < 0xF0 ? static_cast<uint8_t>((s & 0xF0) + 5) : s);
  EXPECT_EQ(statusBytes(*sequencer), expected);
  for (uint8_t kind : {0x95, 0x85, 0xFD, 0xF0}) {
    EXPECT_NE(std::find(expected.begin(), expected.end(), kind), expected.end()) << int(kind);
  }
  EXPECT_EQ(sequencer->currentChannel, 5);
  // setChannel queues no realtime messages.
  EXPECT_TRUE(sequencer->getRealtimeEvents().empty());
  EXPECT_FALSE(sequencer->seeking);

  // Channel 16 is refused: one error line is printed, and both the events and currentChannel keep
  // their previous values.
  sequencer->setChannel(16);
  testsupport::drainMainQueue();
  EXPECT_EQ(console.lines(), std::vector<std::string>{kInvalidChannel});
  EXPECT_EQ(statusBytes(*sequencer), expected);
  EXPECT_EQ(sequencer->currentChannel, 5);
}

TEST(AUMIDISequencerState, LoadingASequenceTheCallerDisposes) {
  auto sequencer = AUMIDISequencer::make();
  auto notices = std::make_shared<NoticeRecorder>();
  sequencer->delegate = notices;
  // Placed before loading to show that loadSequence empties specialEvents.
  sequencer->specialEvents.push_back(AUMIDIEventEx::fromBytes(0));
  // Program 24 on channel 5, a tempo of 100 bpm, one beat of key 60 on channel 0 from beat 1.
  const Bytes file = smfOf({smfTempo(0, 100), smfProgram(0, 5, 24), smfNoteOn(480, 0, 60), smfNoteOff(960, 0, 60)});

  platform::MusicSequence handle = musicSequenceOf(file);
  ScopedConsoleCapture console;
  sequencer->loadSequence(handle);
  // The caller's handle is disposed right after loading. A retain count of 1 then shows the
  // sequencer holds its own reference to the sequence.
  platform::DisposeMusicSequence(handle);
  uint32_t references = 0;
  EXPECT_EQ(platform::MusicSequenceGetRetainCount(sequencer->sequence->getMusicSequence(), &references),
            platform::noErr);
  EXPECT_EQ(references, 1u) << "the sequencer's own reference";

  EXPECT_EQ(notices->notices, std::vector<std::string>{"load"});
  // Tempo, program on channel 5, note-on and note-off, in file order with sample times 0, 0, 24000
  // and 48000.
  EXPECT_EQ(statusBytes(*sequencer), (Bytes{0xFD, 0xC5, 0x90, 0x80}));
  EXPECT_EQ(fileTimes(*sequencer), (std::vector<int64_t>{0, 0, 24000, 48000}));
  EXPECT_EQ(sequencer->getEventList()[2]->event().cable, 1) << "the sequencer's cable";
  EXPECT_EQ(sequencer->getPatchForChannel(5), 24);
  // Channel 16 is outside 0 to 15 and reads as patch 0.
  EXPECT_EQ(sequencer->getPatchForChannel(16), 0);
  ASSERT_EQ(sequencer->getTempoEvents().size(), 1u);
  EXPECT_EQ(sequencer->getTempoEvents()[0]->data()[0], 0xFD);
  EXPECT_TRUE(sequencer->isEmpty()) << "a music sequence names no file";
  EXPECT_TRUE(sequencer->specialEvents.empty());
  EXPECT_TRUE(sequencer->seeking) << "notes of the old material are released by the next cycle";
  EXPECT_EQ(sequencer->getCurrentEvent(), sequencer->getEventList()[0]);
  // Index 4 is one past the last of the four events, so there is no current event.
  sequencer->currentEventIndex = 4;
  EXPECT_EQ(sequencer->getCurrentEvent(), nullptr);

  testsupport::drainMainQueue();
  console.clear();
  sequencer->dumpout();
  testsupport::drainMainQueue();
  const auto lines = console.lines();
  // Header, then one line per event. Each shows the sample time and the status, data1 and data2 in
  // decimal, so 144 is 0x90.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "AUMIDISequencer: The following MIDI data is loaded and scheduled for playing: ");
  EXPECT_EQ(lines[3], " - 24000 : (144, 60, 100)");
  EXPECT_EQ(lines[4], " - 48000 : (128, 60, 0)");

  // The file written is the sequence as loaded, also after the caller let go of its handle and
  // after the events moved to another channel.
  sequencer->setChannel(9);
  const std::string path = testsupport::makeTempFolder("save") + "/saved.mid";
  sequencer->saveMIDIFile(platform::Url::fileURL(path));
  sequencer->saveMIDIFile2(platform::Url::fileURL(path + "2"));
  sequencer->loadClip();
  // Only the first save is expected to leave a file on disk.
  EXPECT_FALSE(platform::fileExists(path + "2"));
  auto reread = AUMIDISequencer::make();
  platform::MusicSequence saved;
  ASSERT_EQ(platform::NewMusicSequence(&saved), platform::noErr);
  // The saved file is reloaded with channels split into tracks. It must yield the same statuses
  // and times as the first load.
  ASSERT_EQ(platform::MusicSequenceFileLoad(saved, platform::Url::fileURL(path), 0,
                                            platform::kMusicSequenceLoadSMF_ChannelsToTracks),
            platform::noErr);
  reread->loadSequence(saved);
  platform::DisposeMusicSequence(saved);
  EXPECT_EQ(statusBytes(*reread), (Bytes{0xFD, 0xC5, 0x90, 0x80}));
  EXPECT_EQ(fileTimes(*reread), fileTimes(*sequencer));
  testsupport::drainMainQueue();
}

TEST(AUMIDISequencerState, LoadingNoSequenceLeavesNoEvents) {
  auto sequencer = AUMIDISequencer::make();
  loadBytes(*sequencer, controllersAt({0}));
  ScopedConsoleCapture console;
  // A null sequence empties the event list and prints the null-sequence warning.
  sequencer->loadSequence(platform::MusicSequence{});
  testsupport::drainMainQueue();
  EXPECT_TRUE(sequencer->getEventList().empty());
  EXPECT_TRUE(console.contains("MIDISequence::Warnung: Die Sequenz wurde auf NULL gesetzt."));
}

}  // namespace
