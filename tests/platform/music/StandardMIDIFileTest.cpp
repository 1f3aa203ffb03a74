/*
 * Checks the Standard MIDI File reader and writer end to end. Hand-built byte images are loaded
 * with MusicSequenceFileLoadData and checked track by track through the helpers. Sequences built
 * with the track API are saved with MusicSequenceFileCreateData and compared byte for byte with
 * expected images. Round trips check that reloading a saved file and saving it again gives the
 * same bytes. The builders header, chunk and kEnd put files together, and chunk works out each
 * big-endian length from its body, so hand-written event bytes never need counting. The last tests
 * save to real paths, some in a forked child with its own mount namespace, to check the status and
 * reason a failed write reports.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "MusicTestHelpers.hpp"
#include "bench/LargeMIDIFiles.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/music/MusicSequence.hpp"
#include "support/TestSupport.hpp"

using namespace platform;
using namespace musictest;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes a by value, so both operands stay unchanged and chains such as header(...) + chunk(...)
// build up from left to right.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The string's characters without a terminating zero.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The header chunk is 'MThd', a length of 6, then format, track count and division as big-endian
// 16-bit values. For example, header(1, 2, 480) ends with 0,1, 0,2, 1,0xE0.
Bytes header(uint16_t format, uint16_t tracks, uint16_t division) {
  return text("MThd") + Bytes{0, 0, 0, 6, uint8_t(format >> 8), uint8_t(format), uint8_t(tracks >> 8),
                              uint8_t(tracks), uint8_t(division >> 8), uint8_t(division)};
}

/// A track chunk around hand-written event bytes.
Bytes chunk(const Bytes& body) {
  // The length is big-endian 32-bit and counts the body only. For example, a body of kEnd alone
  // gives 0,0,0,4.
  auto n = uint32_t(body.size());
  return text("MTrk") + Bytes{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)} + body;
}

// Delta 0, then the end-of-track meta. Every chunk must close with it: the malformed-file cases
// refuse a chunk that lacks it.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

OSStatus load(MusicSequence seq, const Bytes& file, MusicSequenceLoadFlags flags) {
  return MusicSequenceFileLoadData(seq, file, kMusicSequenceFile_MIDIType, flags);
}

// Renders the time, type and every record byte into one string, so EXPECT_EQ on two of them
// compares whole events and prints both when they differ.
std::string describe(const Event& e) {
  std::string s = std::to_string(e.time) + " t" + std::to_string(e.type) + ":";
  for (uint8_t b : e.record) s += " " + std::to_string(b);
  return s;
}

MIDINoteMessage noteOf(const Event& e) { return e.as<MIDINoteMessage>(); }

}  // namespace

// --- reader: valid files -------------------------------------------------------------------

TEST(StandardMIDIFileReader, FormatZeroWithTempoAndOneNote) {
  ScopedSequence seq;
  // At division 96 the off's delta of 0x60 is 96 ticks, that is one beat, so the note's duration
  // comes out as 1.0.
  Bytes file = header(0, 1, 96) +
               chunk(Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us: 120 bpm
                           0x00, 0x90, 0x3C, 0x64,                     // note on
                           0x60, 0x80, 0x3C, 0x40} +                   // off after 96 ticks, release 64
                     kEnd);
  ASSERT_EQ(load(seq, file, kMusicSequenceLoadSMF_Default), noErr);
  // In format 0 the tempo meta goes to the tempo track, not to the note's track.
  auto tempo = events(tempoTrack(seq));
  ASSERT_EQ(tempo.size(), 1u);
  EXPECT_EQ(tempo[0].type, kMusicEventType_ExtendedTempo);
  EXPECT_EQ(tempo[0].as<ExtendedTempoEvent>().bpm, 120.0);
  ASSERT_EQ(trackCount(seq), 1u);
  auto list = events(track(seq, 0));
  // The on/off pair becomes one note event, and the off's velocity becomes its release velocity.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].type, kMusicEventType_MIDINoteMessage);
  EXPECT_EQ(list[0].record.size(), sizeof(MIDINoteMessage));
  MIDINoteMessage n = noteOf(list[0]);
  EXPECT_EQ(n.channel, 0);
  EXPECT_EQ(n.note, 60);
  EXPECT_EQ(n.velocity, 100);
  EXPECT_EQ(n.releaseVelocity, 64);
  EXPECT_EQ(n.duration, 1.0f);
  // The track ends at tick 96, which is 1 beat, where both the note and the end of track stand.
  EXPECT_EQ(trackLength(track(seq, 0)), 1.0);
}

TEST(StandardMIDIFileReader, RunningStatusAndVelocityZeroOffsPairFirstInFirstOut) {
  ScopedSequence seq;
  Bytes file = header(0, 1, 96) + chunk(Bytes{0x00, 0x90, 0x3C, 0x64,  // C on
                                              0x00, 0x3C, 0x50,        // C on again (running status)
                                              0x00, 0x40, 0x64,        // E on
                                              0x30, 0x3C, 0x00,        // C off at 0.5: ends the first C
                                              0x30, 0x3C, 0x00,        // C off at 1.0: ends the second
                                              0x00, 0x40, 0x00} +      // E off at 1.0
                                        kEnd);
  // Flags 0 is the default load.
  ASSERT_EQ(load(seq, file, 0), noErr);
  auto list = events(track(seq, 0));
  // A note-on of velocity 0 acts as an off and closes the oldest open note of its key. The first C
  // (velocity 100) ends after 48 ticks, 0.5 beats, and the second (80) ends at 96 ticks, 1.0 beat.
  // Events at the same time keep their order in the file.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(noteOf(list[0]).velocity, 100);
  EXPECT_EQ(noteOf(list[0]).duration, 0.5f);
  EXPECT_EQ(noteOf(list[1]).velocity, 80);
  EXPECT_EQ(noteOf(list[1]).duration, 1.0f);
  EXPECT_EQ(noteOf(list[2]).note, 64);
  EXPECT_EQ(noteOf(list[2]).duration, 1.0f);
}

TEST(StandardMIDIFileReader, FormatOneTempoChunkMetasAndChannelMessages) {
  ScopedSequence seq;
  // Format 1: the first chunk's metas go to the tempo track, and each later track chunk becomes a
  // track. The pitch bend's delta 0x83 0x60 is 3·128 + 96 = 480 ticks, which is 5 beats at 96.
  Bytes file = header(1, 2, 96) +
               chunk(Bytes{0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,  // time signature
                           0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40} +      // 60 bpm
                     kEnd) +
               text("XFIH") + Bytes{0, 0, 0, 3, 1, 2, 3} +  // an unknown chunk is skipped
               chunk(Bytes{0x00, 0xFF, 0x03, 0x04, 'B', 'a', 's', 's',  // track name
                           0x00, 0xC1, 0x20,                           // program change: one data byte
                           0x00, 0xB1, 0x07, 0x64,                     // controller
                           0x83, 0x60, 0xE1, 0x00, 0x40} +             // pitch bend after 480 ticks
                     kEnd);
  ASSERT_EQ(load(seq, file, 0), noErr);
  auto tempo = events(tempoTrack(seq));
  // The time signature stays a meta event, while the tempo meta becomes an extended tempo event.
  ASSERT_EQ(tempo.size(), 2u);
  EXPECT_EQ(tempo[0].type, kMusicEventType_Meta);
  EXPECT_EQ(tempo[0].record[0], 0x58);
  EXPECT_EQ(tempo[0].payload(), (Bytes{4, 2, 0x18, 8}));
  EXPECT_EQ(tempo[1].as<ExtendedTempoEvent>().bpm, 60.0);

  // The unknown chunk makes no track, so the second MTrk is the only track.
  ASSERT_EQ(trackCount(seq), 1u);
  auto list = events(track(seq, 0));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].type, kMusicEventType_Meta);
  // A meta record is 8 bytes of header plus its data: 8 + the 4 bytes of "Bass" = 12.
  EXPECT_EQ(list[0].record.size(), 12u);
  EXPECT_EQ(list[0].payload(), text("Bass"));
  auto program = list[1].as<MIDIChannelMessage>();
  EXPECT_EQ(program.status, 0xC1);
  EXPECT_EQ(program.data1, 0x20);
  // A program change carries one data byte, so data2 reads as 0.
  EXPECT_EQ(program.data2, 0);
  EXPECT_EQ(list[2].as<MIDIChannelMessage>().data2, 0x64);
  EXPECT_EQ(list[3].time, 5.0);
  EXPECT_EQ(list[3].as<MIDIChannelMessage>().status, 0xE1);
  EXPECT_EQ(trackLength(track(seq, 0)), 5.0);
}

TEST(StandardMIDIFileReader, SystemExclusiveFormsAndEscapedSystemMessages) {
  ScopedSequence seq;
  // F0 is followed by a length and the bytes after the status. F7 is followed by a length and
  // bytes taken as they are. An F7 packet holding exactly one whole system message comes back as a
  // channel message, and any other packet stays raw data.
  Bytes file = header(0, 1, 480) + chunk(Bytes{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,  // SysEx
                                               0x00, 0xF7, 0x02, 0x01, 0x02,                    // a packet
                                               0x00, 0xF7, 0x01, 0xF8,                          // clock
                                               0x00, 0xF7, 0x03, 0xF2, 0x10, 0x20,              // song position
                                               0x00, 0xF7, 0x02, 0xF8, 0xF8} +                  // two: raw
                                         kEnd);
  ASSERT_EQ(load(seq, file, 0), noErr);
  auto list = events(track(seq, 0));
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].type, kMusicEventType_MIDIRawData);
  // The stored SysEx includes the F0 that the file leaves out, so 5 bytes in the file become 6.
  // The record's first four bytes hold that count.
  EXPECT_EQ(list[0].payload(), (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  EXPECT_EQ(list[0].as<uint32_t>(), 6u);
  EXPECT_EQ(list[1].payload(), (Bytes{0x01, 0x02}));
  EXPECT_EQ(list[2].type, kMusicEventType_MIDIChannelMessage);
  EXPECT_EQ(list[2].as<MIDIChannelMessage>().status, 0xF8);
  auto position = list[3].as<MIDIChannelMessage>();
  EXPECT_EQ(position.status, 0xF2);
  EXPECT_EQ(position.data1, 0x10);
  EXPECT_EQ(position.data2, 0x20);
  // Two clocks in one packet are not a single message, so the packet stays raw.
  EXPECT_EQ(list[4].type, kMusicEventType_MIDIRawData);
}

TEST(StandardMIDIFileReader, ChannelsToTracksOnChannelsZeroAndNine) {
  ScopedSequence seq;
  Bytes file = header(0, 1, 96) + chunk(Bytes{0x00, 0x99, 0x24, 0x64,             // drum on, channel 9
                                              0x00, 0x90, 0x3C, 0x50,             // note on, channel 0
                                              0x00, 0xFF, 0x01, 0x02, 'h', 'i',   // text
                                              0x00, 0xF0, 0x01, 0xF7,             // SysEx
                                              0x60, 0x89, 0x24, 0x00,             // drum off
                                              0x00, 0x80, 0x3C, 0x00} +           // note off
                                        kEnd);
  // Channel tracks come in channel order, 0 then 9, followed by one track for every event without
  // a channel.
  ASSERT_EQ(load(seq, file, kMusicSequenceLoadSMF_ChannelsToTracks), noErr);
  ASSERT_EQ(trackCount(seq), 3u);
  auto channel0 = events(track(seq, 0));
  auto channel9 = events(track(seq, 1));
  auto others = events(track(seq, 2));
  ASSERT_EQ(channel0.size(), 1u);
  EXPECT_EQ(noteOf(channel0[0]).channel, 0);
  EXPECT_EQ(noteOf(channel0[0]).note, 60);
  ASSERT_EQ(channel9.size(), 1u);
  EXPECT_EQ(noteOf(channel9[0]).channel, 9);
  EXPECT_EQ(noteOf(channel9[0]).duration, 1.0f);
  ASSERT_EQ(others.size(), 2u);
  EXPECT_EQ(others[0].type, kMusicEventType_Meta);
  EXPECT_EQ(others[1].type, kMusicEventType_MIDIRawData);
  // Each of the three tracks, the catch-all one too, is as long as the song: 96 ticks, which is 1
  // beat.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(trackLength(track(seq, i)), 1.0);

  // Without any channel event the track for the other events is there all the same.
  Bytes quiet = header(1, 2, 96) + chunk(kEnd) + chunk(kEnd);
  // Loading into the same sequence replaces its three tracks with the one catch-all track.
  ASSERT_EQ(load(seq, quiet, kMusicSequenceLoadSMF_ChannelsToTracks), noErr);
  ASSERT_EQ(trackCount(seq), 1u);
  EXPECT_TRUE(events(track(seq, 0)).empty());
}

TEST(StandardMIDIFileReader, OpenNotesEndAtTheEndOfTheirTrackAndFormatTwo) {
  ScopedSequence seq;
  // The first chunk's note never gets an off. The delta 0x83 0x00 is 384 ticks to the end of
  // track, so the note closes there: 384 / 96 = 4 beats.
  Bytes file = header(2, 2, 96) + chunk(Bytes{0x00, 0x90, 0x3C, 0x64, 0x83, 0x00, 0xFF, 0x2F, 0x00}) +
               chunk(Bytes{0x00, 0x80, 0x3C, 0x00} + kEnd);  // an off without an on is dropped
  ASSERT_EQ(load(seq, file, 0), noErr);
  // In format 2 every chunk becomes a track, the first one included.
  ASSERT_EQ(trackCount(seq), 2u);
  auto list = events(track(seq, 0));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(noteOf(list[0]).duration, 4.0f);
  // The second track loads empty, because its off has no on to end.
  EXPECT_TRUE(events(track(seq, 1)).empty());
}

TEST(StandardMIDIFileReader, BareSystemMessagesAreSkippedWithTheirDataBytes) {
  // Between a note-on and its running-status off stands one system status byte with as many
  // data bytes as it takes; a wrong count would read the off (or a data byte) out of step.
  struct Case {
    uint8_t status;
    Bytes data;
  } cases[] = {{0xF1, {0x05}}, {0xF2, {0x05, 0x06}}, {0xF3, {0x05}}, {0xF4, {}}, {0xF5, {}}, {0xF6, {}},
               {0xF8, {}},     {0xF9, {}},           {0xFA, {}},     {0xFB, {}}, {0xFC, {}}, {0xFD, {}},
               {0xFE, {}}};
  for (const Case& c : cases) {
    for (MusicSequenceLoadFlags flags : {kMusicSequenceLoadSMF_Default, kMusicSequenceLoadSMF_ChannelsToTracks}) {
      SCOPED_TRACE(testing::Message() << "status " << int(c.status) << ", flags " << flags);
      // The off uses the running status 0x90 set before the system byte. It comes 0x60 = 96 ticks
      // later, which gives the duration of 1.0 checked below.
      Bytes file = header(0, 1, 96) +
                   chunk(Bytes{0x00, 0x90, 0x3C, 0x64, 0x00, c.status} + c.data + Bytes{0x60, 0x3C, 0x00} + kEnd);
      ScopedSequence seq;
      ScopedConsoleCapture console;
      ASSERT_EQ(load(seq, file, flags), noErr);
      // The skips are reported in a single console line per load, with their count.
      EXPECT_EQ(console.count("MusicSequenceFileLoad: skipped 1 system message(s) standing outside an escape packet."),
                1u);
      auto list = events(track(seq, 0));
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(noteOf(list[0]).note, 60);
      EXPECT_EQ(noteOf(list[0]).duration, 1.0f);
    }
  }

  // A track of nothing else loads as an empty track.
  ScopedSequence seq;
  ScopedConsoleCapture console;
  // Delta 0 and F8, then delta 0 and F2 with its two data bytes: two bare messages. The report
  // counts 2 and no event remains.
  ASSERT_EQ(load(seq, header(0, 1, 96) + chunk(Bytes{0x00, 0xF8, 0x00, 0xF2, 0x01, 0x02} + kEnd), 0), noErr);
  ASSERT_EQ(trackCount(seq), 1u);
  EXPECT_TRUE(events(track(seq, 0)).empty());
  EXPECT_TRUE(console.contains("skipped 2 system message(s)"));
}

// --- reader: invalid files -----------------------------------------------------------------

TEST(StandardMIDIFileReader, RefusesMalformedFilesAndLeavesTheSequenceEmpty) {
  const Bytes note = {0x00, 0x90, 0x3C, 0x64};
  // A format-1 file of the most track chunks, whose tempo chunk holds a note: one track more.
  Bytes noteInTheTempoChunk = header(1, uint16_t(kMusicSequenceFileMaxTracks + 1), 96) + chunk(note + kEnd);
  const Bytes emptyChunk = chunk(kEnd);
  for (uint32_t i = 0; i < kMusicSequenceFileMaxTracks; ++i) {
    noteInTheTempoChunk.insert(noteInTheTempoChunk.end(), emptyChunk.begin(), emptyChunk.end());
  }
  // Malformed covers damaged or impossible bytes. Unsupported covers a well-formed file the reader
  // does not take: an SMPTE division, whose top bit is set, or format 3. TooLarge covers a file
  // past a limit on tracks, bytes, data or events.
  struct Case {
    const char* name;
    Bytes file;
    OSStatus expected;
  } cases[] = {
      {"empty", {}, kMusicSequenceFileErr_Malformed},
      {"truncated header", text("MThd") + Bytes{0, 0, 0, 6, 0, 0}, kMusicSequenceFileErr_Malformed},
      {"header length past the end", text("MThd") + Bytes{0, 0, 1, 0, 0, 0, 0, 1, 0, 96},
       kMusicSequenceFileErr_Malformed},
      {"not MIDI", text("RIFF, but not a MIDI file at all"), kMusicSequenceFileErr_Malformed},
      {"chunk longer than the file", header(0, 1, 96) + text("MTrk") + Bytes{0, 0, 1, 0} + note + kEnd,
       kMusicSequenceFileErr_Malformed},
      {"five-byte length", header(0, 1, 96) + chunk(Bytes{0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x64} + kEnd),
       kMusicSequenceFileErr_Malformed},
      {"missing end of track", header(0, 1, 96) + chunk(note), kMusicSequenceFileErr_Malformed},
      {"running status without a status", header(0, 1, 96) + chunk(Bytes{0x00, 0x3C, 0x64} + kEnd),
       kMusicSequenceFileErr_Malformed},
      {"fewer chunks than declared", header(1, 2, 96) + chunk(kEnd), kMusicSequenceFileErr_Malformed},
      {"data byte with the top bit", header(0, 1, 96) + chunk(Bytes{0x00, 0x90, 0x3C, 0xC4} + kEnd),
       kMusicSequenceFileErr_Malformed},
      {"meta longer than its chunk", header(0, 1, 96) + chunk(Bytes{0x00, 0xFF, 0x01, 0x20, 'a'}),
       kMusicSequenceFileErr_Malformed},
      {"SysEx longer than its chunk", header(0, 1, 96) + chunk(Bytes{0x00, 0xF0, 0x7F, 0x01}),
       kMusicSequenceFileErr_Malformed},
      {"event cut off", header(0, 1, 96) + chunk(Bytes{0x00, 0x90, 0x3C}), kMusicSequenceFileErr_Malformed},
      {"division zero", header(0, 1, 0) + chunk(kEnd), kMusicSequenceFileErr_Malformed},
      {"SMPTE division", header(0, 1, 0xE728) + chunk(kEnd), kMusicSequenceFileErr_Unsupported},
      {"format three", header(3, 1, 96) + chunk(kEnd), kMusicSequenceFileErr_Unsupported},
      {"too many tracks", header(2, uint16_t(kMusicSequenceFileMaxTracks + 1), 96) + chunk(kEnd),
       kMusicSequenceFileErr_TooLarge},
      {"too many tracks after the tempo chunk", header(1, uint16_t(kMusicSequenceFileMaxTracks + 2), 96) + chunk(kEnd),
       kMusicSequenceFileErr_TooLarge},
      {"channel events in the tempo chunk and the most tracks after it", noteInTheTempoChunk,
       kMusicSequenceFileErr_TooLarge},
      {"too many bytes", header(0, 1, 96) + chunk(Bytes(kMusicSequenceFileMaxBytes, 0)),
       kMusicSequenceFileErr_TooLarge},
      {"too much data", header(0, 1, 96) + chunk(Bytes{0x00, 0xF0, 0x88, 0x80, 0x80, 0x00} +  // 16 MiB of SysEx
                                                 Bytes(kMusicSequenceFileMaxDataBytes, 0x01) +
                                                 Bytes{0x00, 0xFF, 0x01, 0x01, 'a'} + kEnd),  // and one byte more
       kMusicSequenceFileErr_TooLarge},
  };
  for (const Case& c : cases) {
    for (MusicSequenceLoadFlags flags : {kMusicSequenceLoadSMF_Default, kMusicSequenceLoadSMF_ChannelsToTracks}) {
      ScopedSequence seq;
      // A note track and a tempo event are added before each load, so the checks below show that a
      // refused load leaves the sequence empty and drops this earlier content too.
      MusicTrack old = seq.newTrack();
      MIDINoteMessage n = musictest::note(0, 60, 100, 1);
      MusicTrackNewMIDINoteEvent(old, 0, &n);
      MusicTrackNewExtendedTempoEvent(tempoTrack(seq), 0, 100);
      EXPECT_EQ(load(seq, c.file, flags), c.expected) << c.name;
      EXPECT_EQ(trackCount(seq), 0u) << c.name;
      EXPECT_TRUE(events(tempoTrack(seq)).empty()) << c.name;
    }
  }
}

TEST(StandardMIDIFileReader, RefusesMoreEventsThanTheLimit) {
  // Controller changes in running status, three bytes each, one more than the limit allows.
  Bytes body = {0x00, 0xB0, 0x07, 0x64};
  // Four bytes for the first event, three for each repeat, and room for the end of track.
  body.reserve(4 + 3 * kMusicSequenceFileMaxEvents + 8);
  // The first event plus kMusicSequenceFileMaxEvents repeats is one event over the limit.
  for (size_t i = 1; i <= kMusicSequenceFileMaxEvents; ++i) body.insert(body.end(), {0x00, 0x07, 0x64});
  ScopedSequence seq;
  EXPECT_EQ(load(seq, header(0, 1, 96) + chunk(body + kEnd), 0), kMusicSequenceFileErr_TooLarge);
  // The refused load leaves no track behind.
  EXPECT_EQ(trackCount(seq), 0u);
  // Dropping one three-byte repeat brings the count down to the limit exactly.
  body.resize(body.size() - 3);  // at the limit: read
  EXPECT_EQ(load(seq, header(0, 1, 96) + chunk(body + kEnd), 0), noErr);
  EXPECT_EQ(trackCount(seq), 1u);
}

TEST(StandardMIDIFileReader, LoadingReplacesTheTracksAndStalesTheirHandles) {
  ScopedSequence seq;
  MusicTrack old = seq.newTrack();
  Bytes file = header(0, 1, 96) + chunk(Bytes{0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00} + kEnd);
  ASSERT_EQ(load(seq, file, 0), noErr);
  ASSERT_EQ(trackCount(seq), 1u);
  // The load builds new tracks, so a handle taken before it names none of them.
  EXPECT_NE(track(seq, 0), old);
  MusicEventIterator it;
  // The stale handle is refused with TrackNotFound rather than read.
  EXPECT_EQ(NewMusicEventIterator(old, &it), kAudioToolboxErr_TrackNotFound);
  // A file type other than MIDI is unsupported. Unknown flag bits (0x80), a null sequence and a
  // null buffer are parameter errors.
  EXPECT_EQ(MusicSequenceFileLoadData(seq, file, fourCharCode("imel"), 0), kMusicSequenceFileErr_Unsupported);
  EXPECT_EQ(MusicSequenceFileLoadData(seq, file, kMusicSequenceFile_AnyType, 0x80), paramErr);
  EXPECT_EQ(MusicSequenceFileLoadData(MusicSequence{}, file, kMusicSequenceFile_AnyType, 0), paramErr);
  EXPECT_EQ(MusicSequenceFileLoadData(seq, nullptr, 5, kMusicSequenceFile_AnyType, 0), paramErr);
}

// --- writer --------------------------------------------------------------------------------

namespace {

// Saves with the erase flag. A resolution of 0 writes the default division, which the expected
// headers below show as 480.
Bytes create(MusicSequence seq, int16_t resolution = 0) {
  Bytes out;
  EXPECT_EQ(MusicSequenceFileCreateData(seq, kMusicSequenceFile_MIDIType, kMusicSequenceFileFlags_EraseFile,
                                        resolution, &out),
            noErr);
  return out;
}

}  // namespace

TEST(StandardMIDIFileWriter, NotesTempoAndOrderAtEqualTicks) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(seq), 0, 120), noErr);
  MIDINoteMessage first = musictest::note(0, 60, 100, 1.0f, 64);
  MIDIChannelMessage volume{0xB0, 0x07, 0x64, 0};
  MIDINoteMessage second = musictest::note(0, 60, 80, 0.5f);  // same pitch, where the first ends
  MIDINoteMessage blip = musictest::note(0, 62, 80, 0.0f);    // no length: its off right after its on
  ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 0, &first), noErr);
  ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, 0.5, &volume), noErr);
  ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 1, &second), noErr);
  ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 1, &blip), noErr);

  // At 480 ticks a beat, 0.5 beats is 240 ticks, written as the delta 0x81 0x70 (1·128 + 112). At
  // tick 480 the first note's off, with release 64, comes before the second note's on of the same
  // key. The zero-length note's off follows its on at delta 0.
  Bytes expected = header(1, 2, 480) + chunk(Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20} + kEnd) +
                   chunk(Bytes{0x00, 0x90, 0x3C, 0x64,        //
                               0x81, 0x70, 0xB0, 0x07, 0x64,  // 240 ticks
                               0x81, 0x70, 0x80, 0x3C, 0x40,  // the first note's off comes first
                               0x00, 0x90, 0x3C, 0x50,        //
                               0x00, 0x90, 0x3E, 0x50,        //
                               0x00, 0x80, 0x3E, 0x00,        //
                               0x81, 0x70, 0x80, 0x3C, 0x00,  //
                               0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ(create(seq), expected);
}

TEST(StandardMIDIFileWriter, OffsAtEqualTicksKeepTheOrderOfTheirNotes) {
  // Offs that end no earlier than those before them, and offs that end earlier (the ones of
  // 62, 63, 64 and 65, while 61 is open), written at one tick per beat: by tick, then in the
  // order of their notes, the release velocity with each.
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  struct {
    double time;
    uint8_t key;
    float duration;
  } notes[] = {{0, 60, 4}, {0, 61, 6}, {0, 62, 2}, {1, 63, 3}, {1, 64, 1}, {2, 65, 2}};
  for (uint8_t i = 0; i < std::size(notes); ++i) {
    MIDINoteMessage n = musictest::note(0, notes[i].key, 100, notes[i].duration, uint8_t(i + 1));
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, notes[i].time, &n), noErr);
  }
  // At one tick a beat the offs fall at tick 2 for 62 and 64, at tick 4 for 60, 63 and 65, and at
  // tick 6 for 61. At each tick the offs come in the order their notes started, and the on of 65
  // at tick 2 follows the offs there. Each off carries release velocity i+1.
  Bytes expected = header(1, 2, 1) + chunk(kEnd) +
                   chunk(Bytes{0x00, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x3D, 0x64, 0x00, 0x90, 0x3E, 0x64,  //
                               0x01, 0x90, 0x3F, 0x64, 0x00, 0x90, 0x40, 0x64,                          //
                               0x01, 0x80, 0x3E, 0x03, 0x00, 0x80, 0x40, 0x05, 0x00, 0x90, 0x41, 0x64,  //
                               0x02, 0x80, 0x3C, 0x01, 0x00, 0x80, 0x3F, 0x04, 0x00, 0x80, 0x41, 0x06,  //
                               0x02, 0x80, 0x3D, 0x02} +
                         kEnd);
  EXPECT_EQ(create(seq, 1), expected);
}

TEST(StandardMIDIFileWriter, ManyOffsAtOneTickBehindALongNoteKeepTheOrderOfTheirNotes) {
  // One long note, then 40 notes that all end at one tick while it is open: their offs wait
  // behind the long note's and are written in the order of their notes (key and release
  // velocity tell them apart), however many share the tick.
  constexpr uint8_t kNotes = 40;
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  MIDINoteMessage held = musictest::note(0, 20, 100, 10, 99);
  ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 0, &held), noErr);
  Bytes ons, offs;
  for (uint8_t i = 0; i < kNotes; ++i) {
    MIDINoteMessage n = musictest::note(0, uint8_t(40 + i), 100, 1, uint8_t(i + 1));
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 1, &n), noErr);
    // Only the first on carries the delta of 1 tick after the held note; the rest share tick 1.
    ons = ons + Bytes{uint8_t(i ? 0 : 1), 0x90, uint8_t(40 + i), 0x64};
    offs = offs + Bytes{uint8_t(i ? 0 : 1), 0x80, uint8_t(40 + i), uint8_t(i + 1)};
  }
  const Bytes expected = header(1, 2, 1) + chunk(kEnd) +
                         chunk(Bytes{0x00, 0x90, 0x14, 0x64} + ons + offs + Bytes{0x08, 0x80, 0x14, 0x63} + kEnd);
  EXPECT_EQ(create(seq, 1), expected);
}

TEST(StandardMIDIFile, NotesThatEndWhileManyAreOpenSaveInOrderAndReadBack) {
  // A long note and a one-tick note start every two ticks; every long note ends after the last
  // one starts. Written plainly: note-ons, and note-offs of velocity 0.
  constexpr size_t kPairs = 1000;
  // The body built below is the exact track a default load of this file saves back to.
  const Bytes file = benchfiles::waitingOffNotes(2 * kPairs);
  Bytes body;
  for (size_t i = 0; i < kPairs; ++i) {
    const auto longKey = uint8_t(36 + i % 64), shortKey = uint8_t(100 + i % 16);
    // Each pair: the long on, 1 tick after the previous short off (tick 0 for the first), the
    // short on at the same tick, and the short off one tick later. That makes a pair every two
    // ticks.
    body = body + Bytes{uint8_t(i ? 1 : 0), 0x90, longKey, 80, 0x00, 0x90, shortKey, 100, 0x01, 0x80, shortKey, 0};
  }
  // The long offs follow in the order their notes started: the first one tick after the last short
  // off, then one every two ticks. Long keys repeat every 64 pairs, so many notes of one key are
  // open at once, and only this order lets a first-in-first-out reader pair them right.
  for (size_t i = 0; i < kPairs; ++i) body = body + Bytes{uint8_t(i ? 2 : 1), 0x80, uint8_t(36 + i % 64), 0};
  for (MusicSequenceLoadFlags flags : {kMusicSequenceLoadSMF_Default, kMusicSequenceLoadSMF_ChannelsToTracks}) {
    SCOPED_TRACE(testing::Message() << "flags " << flags);
    ScopedSequence seq, back;
    ASSERT_EQ(load(seq, file, flags), noErr);
    const Bytes saved = create(seq);
    // Only the default load is compared with a single chunk; the by-channel save is checked by the
    // round trip below.
    if (flags == kMusicSequenceLoadSMF_Default) {
      EXPECT_EQ(saved, header(1, 2, 480) + chunk(kEnd) + chunk(body + kEnd));
    }
    ASSERT_EQ(load(back, saved, flags), noErr);
    MusicEventTypeCounts counts{};
    ASSERT_EQ(MusicSequenceGetEventCounts(back, &counts), noErr);
    // 2·kPairs notes: one long and one short note for each pair.
    EXPECT_EQ(counts[kMusicEventType_MIDINoteMessage], 2 * kPairs);
    EXPECT_EQ(create(back), saved);
  }
}

TEST(StandardMIDIFileWriter, MasksEscapesAndEndsAtTheTrackLength) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  double length = 4;
  // A length of 4 beats; 8 is the size of the double passed.
  ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_TrackLength, &length, 8), noErr);
  const MIDIChannelMessage messages[] = {
      {0x91, 0xFF, 0x80, 0}, {0xC2, 0x85, 0x33, 0}, {0xF8, 0, 0, 0}, {0xF2, 0x10, 0xA0, 0}, {0x45, 1, 2, 0}};
  for (const auto& m : messages) ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, 0, &m), noErr);
  // A raw-data record starts with its byte count, then the bytes. The SysEx is written as F0, then
  // a length of 3 for the bytes after it.
  uint8_t sysex[4 + 4] = {4, 0, 0, 0, 0xF0, 0x7E, 0x7F, 0xF7};
  uint8_t packet[4 + 2] = {2, 0, 0, 0, 0x01, 0x02};
  ASSERT_EQ(MusicTrackNewMIDIRawDataEvent(track, 0, reinterpret_cast<const MIDIRawData*>(sysex)), noErr);
  ASSERT_EQ(MusicTrackNewMIDIRawDataEvent(track, 0, reinterpret_cast<const MIDIRawData*>(packet)), noErr);
  MIDIMetaEvent endOfTrack{0x2F, 0, 0, 0, 0, {0}};
  ASSERT_EQ(MusicTrackNewMetaEvent(track, 1, &endOfTrack), noErr);
  // A meta record: type 0x03, three zero bytes, a four-byte length of 1, then the text.
  uint8_t name[8 + 1] = {0x03, 0, 0, 0, 1, 0, 0, 0, 'A'};
  ASSERT_EQ(MusicTrackNewMetaEvent(track, 1, reinterpret_cast<const MIDIMetaEvent*>(name)), noErr);
  MusicEventUserData user{1, {7}};
  ASSERT_EQ(MusicTrackNewUserEvent(track, 1, &user), noErr);  // has no form in a file

  // The delta 0x60 is 96 ticks, to beat 1. The final delta 0x82 0x20 is 2·128 + 32 = 288 ticks
  // more, reaching tick 384, which is 4 beats.
  Bytes expected = header(1, 2, 96) + chunk(kEnd) +
                   chunk(Bytes{0x00, 0x91, 0x7F, 0x00,              // data bytes masked to 7 bits
                               0x00, 0xC2, 0x05,                    // one data byte
                               0x00, 0xF7, 0x01, 0xF8,              // clock in an escape packet
                               0x00, 0xF7, 0x03, 0xF2, 0x10, 0x20,  // song position
                               0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,  // SysEx
                               0x00, 0xF7, 0x02, 0x01, 0x02,        // other raw data
                               0x60, 0xFF, 0x03, 0x01, 'A',         // the stored end of track is left out
                               0x82, 0x20, 0xFF, 0x2F, 0x00});      // end at the track length (tick 384)
  EXPECT_EQ(create(seq, 96), expected);
}

TEST(StandardMIDIFileWriter, EmptySequenceOfSixteenTracks) {
  ScopedSequence seq;
  for (int i = 0; i < 16; ++i) seq.newTrack();
  // Sixteen tracks plus the tempo chunk make 17 chunks, each holding only the end of track.
  Bytes expected = header(1, 17, 480);
  for (int i = 0; i < 17; ++i) expected = expected + chunk(kEnd);
  EXPECT_EQ(create(seq), expected);
  Bytes out;
  // A non-MIDI type is unsupported; a negative resolution and a null output are parameter errors.
  EXPECT_EQ(MusicSequenceFileCreateData(seq, fourCharCode("imel"), 0, 0, &out), kMusicSequenceFileErr_Unsupported);
  EXPECT_EQ(MusicSequenceFileCreateData(seq, kMusicSequenceFile_MIDIType, 0, -1, &out), paramErr);
  EXPECT_EQ(MusicSequenceFileCreateData(seq, kMusicSequenceFile_MIDIType, 0, 0, nullptr), paramErr);
}

TEST(StandardMIDIFile, RoundTripOfEveryKindThatAFileHolds) {
  ScopedSequence seq;
  MusicTrack tempo = tempoTrack(seq);
  ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0, 120), noErr);
  ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 2.5, 150), noErr);
  // A time signature meta: type 0x58 with 4 data bytes.
  uint8_t timeSignature[8 + 4] = {0x58, 0, 0, 0, 4, 0, 0, 0, 3, 2, 24, 8};
  ASSERT_EQ(MusicTrackNewMetaEvent(tempo, 0, reinterpret_cast<const MIDIMetaEvent*>(timeSignature)), noErr);

  MusicTrack a = seq.newTrack();
  MusicTrack b = seq.newTrack();
  MIDINoteMessage notes[] = {musictest::note(0, 60, 100, 1.0f, 64), musictest::note(0, 64, 90, 0.25f),
                             musictest::note(0, 67, 1, 0.0f)};
  ASSERT_EQ(MusicTrackNewMIDINoteEvent(a, 0, &notes[0]), noErr);
  ASSERT_EQ(MusicTrackNewMIDINoteEvent(a, 0.5, &notes[1]), noErr);
  ASSERT_EQ(MusicTrackNewMIDINoteEvent(a, 3, &notes[2]), noErr);
  const MIDIChannelMessage messages[] = {{0xA9, 36, 20, 0}, {0xB9, 7, 127, 0}, {0xC9, 5, 0, 0}, {0xD9, 64, 0, 0},
                                         {0xE9, 0, 64, 0},  {0xF1, 3, 0, 0},   {0xF2, 1, 2, 0}, {0xF3, 4, 0, 0},
                                         {0xF6, 0, 0, 0},   {0xF8, 0, 0, 0},   {0xFA, 0, 0, 0}, {0xFF, 0, 0, 0}};
  double time = 0;
  // Twelve messages an eighth of a beat apart, from 0.125 to 1.5. The five with channel 9 in their
  // status, and the seven system messages, are what the by-channel load below splits up.
  for (const auto& m : messages) ASSERT_EQ(MusicTrackNewMIDIChannelEvent(b, time += 0.125, &m), noErr);
  uint8_t sysex[4 + 5] = {5, 0, 0, 0, 0xF0, 0x43, 0x10, 0x4C, 0xF7};
  uint8_t packet[4 + 3] = {3, 0, 0, 0, 0x7F, 0x00, 0x01};
  uint8_t text[8 + 3] = {0x01, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
  ASSERT_EQ(MusicTrackNewMIDIRawDataEvent(b, 2, reinterpret_cast<const MIDIRawData*>(sysex)), noErr);
  ASSERT_EQ(MusicTrackNewMIDIRawDataEvent(b, 2, reinterpret_cast<const MIDIRawData*>(packet)), noErr);
  ASSERT_EQ(MusicTrackNewMetaEvent(b, 2.25, reinterpret_cast<const MIDIMetaEvent*>(text)), noErr);
  double length = 8;
  // A length of 8 beats, past the track's last event, must survive the round trip.
  ASSERT_EQ(MusicTrackSetProperty(b, kSequenceTrackProperty_TrackLength, &length, 8), noErr);

  Bytes file = create(seq);
  ScopedSequence back;
  ASSERT_EQ(load(back, file, kMusicSequenceLoadSMF_Default), noErr);
  ASSERT_EQ(trackCount(back), 2u);
  auto same = [](MusicTrack x, MusicTrack y) {
    auto ex = events(x), ey = events(y);
    ASSERT_EQ(ex.size(), ey.size());
    for (size_t i = 0; i < ex.size(); ++i) EXPECT_EQ(describe(ex[i]), describe(ey[i])) << i;
  };
  same(tempoTrack(seq), tempoTrack(back));
  same(a, track(back, 0));
  same(b, track(back, 1));
  // Track a ends where its last note ends: the note at 3 beats has zero length, so the length is
  // 3.0.
  EXPECT_EQ(trackLength(track(back, 0)), 3.0);
  EXPECT_EQ(trackLength(track(back, 1)), 8.0);
  // Saving the reloaded sequence gives the same bytes.
  EXPECT_EQ(create(back), file);

  // With channels to tracks the same events come back per channel.
  ASSERT_EQ(load(back, file, kMusicSequenceLoadSMF_ChannelsToTracks), noErr);
  ASSERT_EQ(trackCount(back), 3u);
  same(a, track(back, 0));
  // The five channel-9 messages get their own track.
  EXPECT_EQ(events(track(back, 1)).size(), 5u);   // the channel-9 messages
  // Seven system messages, the SysEx, the packet and the text make 10.
  EXPECT_EQ(events(track(back, 2)).size(), 10u);  // system messages, raw data and the text
}

TEST(StandardMIDIFile, EmptyEscapePacketRoundTrips) {
  // F7 00 is a packet of no bytes. It must load as an empty raw-data event rather than be dropped.
  // The deltas of 0x10 are 16 ticks each.
  Bytes file = header(1, 2, 480) + chunk(kEnd) + chunk(Bytes{0x00, 0xF7, 0x00, 0x10, 0x90, 0x3C, 0x64} +
                                                       Bytes{0x10, 0x80, 0x3C, 0x00} + kEnd);
  ScopedSequence seq;
  ASSERT_EQ(load(seq, file, 0), noErr);
  auto list = events(track(seq, 0));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].type, kMusicEventType_MIDIRawData);
  // The record's length word is 0.
  EXPECT_EQ(list[0].as<uint32_t>(), 0u);
  EXPECT_EQ(create(seq), file);
}

TEST(StandardMIDIFile, TheMostNotesAFileHoldsSaveToAFileThatReadsBack) {
  // Note-ons in running status at one tick that end with their chunk: 3 bytes a note read,
  // 8 written (a note-on and a note-off), 32 MiB in all.
  Bytes body(1 + 3 * kMusicSequenceFileMaxEvents, 0x64);
  body[1] = 0x90;
  for (size_t i = 1; i < kMusicSequenceFileMaxEvents; ++i) {
    body[3 * i + 1] = 0x00;
    body[3 * i + 2] = uint8_t(i % 128);
  }
  // The first note's delta and key are both 0.
  body[0] = body[2] = 0x00;
  ScopedSequence seq;
  ASSERT_EQ(load(seq, header(0, 1, 480) + chunk(body + kEnd), 0), noErr);
  // Frees the body before the save, since it is no longer needed.
  body = Bytes{};
  Bytes file = create(seq);
  EXPECT_GT(file.size(), size_t{32} << 20);
  ScopedSequence back;
  ASSERT_EQ(load(back, file, 0), noErr);
  MusicEventTypeCounts counts{};
  ASSERT_EQ(MusicSequenceGetEventCounts(back, &counts), noErr);
  // Every note, up to the limit, comes back after being saved.
  EXPECT_EQ(counts[kMusicEventType_MIDINoteMessage], kMusicSequenceFileMaxEvents);
  EXPECT_EQ(create(back), file);
}

TEST(StandardMIDIFile, TheMostTracksAFileHoldsSaveToAFileThatReadsBack) {
  // The writer adds the tempo chunk to the tracks: read back in format 1, it is one chunk more
  // than the track limit. The channel events of a format-1 tempo chunk make one more track.
  const Bytes note = chunk(Bytes{0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00} + kEnd);
  auto file = [&](uint16_t format, uint32_t chunks) {
    Bytes bytes = header(format, uint16_t(chunks), 96);
    for (uint32_t i = 0; i < chunks; ++i) bytes.insert(bytes.end(), note.begin(), note.end());
    return bytes;
  };
  ScopedSequence seq, back;
  // A format-2 file of the most tracks loads. The save adds an empty tempo chunk in format 1, and
  // reloading it gives the most tracks again, since that chunk makes no track.
  ASSERT_EQ(load(seq, file(2, kMusicSequenceFileMaxTracks), 0), noErr);
  ASSERT_EQ(load(back, create(seq), 0), noErr);
  EXPECT_EQ(trackCount(back), kMusicSequenceFileMaxTracks);

  // The same chunks in format 1, the first without channel events, hold the most tracks too,
  // with either option; with a note in the first they hold one more.
  const Bytes tooMany = file(1, kMusicSequenceFileMaxTracks + 1);
  Bytes most = header(1, uint16_t(kMusicSequenceFileMaxTracks + 1), 96) + chunk(kEnd);
  // Skips tooMany's 14-byte header and its first note chunk, so most is tooMany with an empty
  // first chunk.
  most.insert(most.end(), tooMany.begin() + 14 + std::ptrdiff_t(note.size()), tooMany.end());
  for (MusicSequenceLoadFlags flags : {kMusicSequenceLoadSMF_Default, kMusicSequenceLoadSMF_ChannelsToTracks}) {
    EXPECT_EQ(load(back, most, flags), noErr) << flags;
    // Any nonzero flags here means by channel: all the notes go to channel 0's track, plus the
    // catch-all track, making 2.
    EXPECT_EQ(trackCount(back), flags ? 2u : kMusicSequenceFileMaxTracks) << flags;  // channel 0 and the rest
    EXPECT_EQ(load(back, tooMany, flags), kMusicSequenceFileErr_TooLarge) << flags;
  }
}

TEST(StandardMIDIFileWriter, TakesNoMoreBytesThanTheReaderTakes) {
  // Every kind of event at its longest: delta times of 4 bytes (2^22 ticks apart), notes
  // whose offs need one too. The file size limit counts 14 bytes an event beside its data.
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  // 2^22 ticks at 480 a beat. Three bytes of delta reach only 2^21 - 1, so each gap needs four,
  // and so does each note's off at gap / 2 = 2^21 ticks.
  const double gap = double(1 << 22) / 480;
  double time = 0;
  size_t events = 0, data = 0;
  // Each event placed moves time one gap further and counts one event.
  auto next = [&] {
    ++events;
    return time += gap;
  };
  for (int i = 0; i < 4; ++i) {
    MIDINoteMessage n = musictest::note(0, 60, 100, float(gap / 2), 64);
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, next(), &n), noErr);
  }
  const MIDIChannelMessage messages[] = {{0xB0, 7, 100, 0}, {0xF2, 1, 2, 0}, {0xFF, 0, 0, 0}};
  for (const auto& m : messages) ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, next(), &m), noErr);
  ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(seq), next(), 90), noErr);
  uint8_t text[8 + 3] = {0x01, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
  ASSERT_EQ(MusicTrackNewMetaEvent(track, next(), reinterpret_cast<const MIDIMetaEvent*>(text)), noErr);
  uint8_t sysex[4 + 3] = {3, 0, 0, 0, 0xF0, 0x01, 0xF7};
  ASSERT_EQ(MusicTrackNewMIDIRawDataEvent(track, next(), reinterpret_cast<const MIDIRawData*>(sysex)), noErr);
  // Bytes beyond the per-event allowance: 3 of text and 3 of SysEx.
  data += 3 + 3;
  double length = time + gap;
  ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_TrackLength, &length, 8), noErr);

  Bytes file = create(seq);
  // The 14-byte header, the track allowance for each of the two chunks, the event allowance for
  // each event, and the data.
  EXPECT_LE(file.size(), 14 + kMusicSequenceFileMaxWrittenBytesPerTrack * 2 +
                             kMusicSequenceFileMaxWrittenBytesPerEvent * events + data);
  ScopedSequence back;
  // The file the writer made must also load.
  EXPECT_EQ(load(back, file, 0), noErr);
}

namespace {

/// A format-0 file whose events lie as far apart as a delta time reaches (0x0FFFFFFF ticks),
/// 2,000 times: a controller, and notes whose ends are a full gap from their note-on and from
/// the event after them, or a few ticks before it.
Bytes hugeGaps(uint16_t division) {
  // Four bytes that hold 28 bits of ones: the longest delta a file can hold.
  const Bytes max = {0xFF, 0xFF, 0xFF, 0x7F};
  Bytes body;
  // Each round holds five events: controller, note, controller, note, controller. 400 rounds make
  // 2,000.
  for (int i = 0; i < 400; ++i) {
    body = body + max + Bytes{0xB0, 0x07, 0x64} +   // controller
           Bytes{0x00, 0x90, 0x3C, 0x64} + max + Bytes{0x80, 0x3C, 0x00} + max + Bytes{0xB0, 0x07, 0x65} +
           Bytes{0x00, 0x90, 0x3E, 0x64} + max + Bytes{0x80, 0x3E, 0x00} + Bytes{0x05, 0xB0, 0x07, 0x66};
  }
  return header(0, 1, division) + chunk(body + max + Bytes{0xFF, 0x2F, 0x00});
}

}  // namespace

TEST(StandardMIDIFile, GapsAsLongAsADeltaTimeSaveAtTheFilesDivision) {
  // Saved at its own division, each gap fits again, though a note's float duration tells its
  // end only to within some ticks and an empty tempo track (or a channel's track) is as long
  // as the song. At a finer division the gaps grow beyond a delta time: refused.
  for (uint16_t division : {1, 3, 480}) {
    for (MusicSequenceLoadFlags flags : {kMusicSequenceLoadSMF_Default, kMusicSequenceLoadSMF_ChannelsToTracks}) {
      SCOPED_TRACE(testing::Message() << "division " << division << ", flags " << flags);
      ScopedSequence seq;
      ASSERT_EQ(load(seq, hugeGaps(division), flags), noErr);
      // Saved at the division it was read at, so each gap again fits in one delta.
      Bytes file = create(seq, int16_t(division));
      ASSERT_FALSE(file.empty());
      ScopedSequence back;
      ASSERT_EQ(load(back, file, flags), noErr);
      ASSERT_EQ(trackCount(back), trackCount(seq));
      double songLength = 0, songLengthBack = 0;
      for (uint32_t i = 0; i < trackCount(seq); ++i) {
        auto was = events(track(seq, i)), is = events(track(back, i));
        ASSERT_EQ(is.size(), was.size());
        for (size_t e = 0; e < is.size(); ++e) {
          EXPECT_EQ(is[e].time, was[e].time) << e;
          if (is[e].type == kMusicEventType_MIDINoteMessage) {
            // Times must match exactly, while durations are floats and may differ by up to 24
            // ticks, which is 24 / division beats.
            EXPECT_NEAR(noteOf(is[e]).duration, noteOf(was[e]).duration, 24.0 / division) << e;
          }
        }
        songLength = std::max(songLength, trackLength(track(seq, i)));
        songLengthBack = std::max(songLengthBack, trackLength(track(back, i)));
      }
      EXPECT_EQ(songLengthBack, songLength);
      // At 480 ticks a beat, gaps read at a coarser division need more ticks than a delta holds,
      // so the save is refused with paramErr.
      if (division != 480) {
        Bytes out;
        EXPECT_EQ(MusicSequenceFileCreateData(seq, kMusicSequenceFile_MIDIType, 0, 480, &out), paramErr);
      }
    }
  }
}

TEST(StandardMIDIFile, OverlappingNotesOfOneKeyRoundTripWithEitherOption) {
  // Two chunks play key 60 on channel 0: 0 to 8 beats, and 4 to 5. Put on one track by
  // channel, the note-off at 5 ends the note that began first, as it does when that track is
  // read back as one chunk; the release velocities go with their note-offs.
  Bytes file = header(1, 3, 96) + chunk(kEnd) +
               chunk(Bytes{0x00, 0x90, 0x3C, 0x64, 0x86, 0x00, 0x80, 0x3C, 0x0A} + kEnd) +
               chunk(Bytes{0x83, 0x00, 0x90, 0x3C, 0x50, 0x60, 0x80, 0x3C, 0x14} + kEnd);
  ScopedSequence split;
  ASSERT_EQ(load(split, file, kMusicSequenceLoadSMF_ChannelsToTracks), noErr);
  auto notes = events(track(split, 0));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].time, 0.0);
  // Merged onto one track, the off at 5 ends the note that began first and carries release 20. The
  // off at 8 ends the other, from 4 to 8, and carries 10.
  EXPECT_EQ(noteOf(notes[0]).duration, 5.0f);
  EXPECT_EQ(noteOf(notes[0]).releaseVelocity, 20);
  EXPECT_EQ(notes[1].time, 4.0);
  EXPECT_EQ(noteOf(notes[1]).duration, 4.0f);
  EXPECT_EQ(noteOf(notes[1]).releaseVelocity, 10);

  for (MusicSequenceLoadFlags flags : {kMusicSequenceLoadSMF_Default, kMusicSequenceLoadSMF_ChannelsToTracks}) {
    SCOPED_TRACE(testing::Message() << "flags " << flags);
    ScopedSequence seq, back;
    ASSERT_EQ(load(seq, file, flags), noErr);
    Bytes saved = create(seq, 96);
    ASSERT_EQ(load(back, saved, flags), noErr);
    ASSERT_EQ(trackCount(back), trackCount(seq));
    for (uint32_t i = 0; i < trackCount(seq); ++i) {
      auto was = events(track(seq, i)), is = events(track(back, i));
      ASSERT_EQ(is.size(), was.size());
      for (size_t e = 0; e < is.size(); ++e) EXPECT_EQ(describe(is[e]), describe(was[e])) << i << ", " << e;
    }
    EXPECT_EQ(create(back, 96), saved);
  }
}

// --- files ---------------------------------------------------------------------------------

TEST(StandardMIDIFile, FilesAreReplacedOnlyWithTheEraseFlagAndMissingFilesReported) {
  std::string folder = testsupport::makeTempFolder("smf");
  Url url = Url::fileURL(folder + "/idea.mid");
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  MIDINoteMessage n = musictest::note(9, 36, 100, 0.5f);
  MusicTrackNewMIDINoteEvent(track, 0, &n);

  ScopedSequence loaded;
  // Loading a path with no file behind it gives fnfErr.
  EXPECT_EQ(MusicSequenceFileLoad(loaded, url, kMusicSequenceFile_MIDIType, 0), fnfErr);
  ASSERT_EQ(MusicSequenceFileCreate(seq, url, kMusicSequenceFile_MIDIType, 0, 0), noErr);
  auto first = readFile(url.path());
  ASSERT_TRUE(first);

  MusicTrackNewMIDINoteEvent(track, 1, &n);
  // Without the erase flag an existing file is kept and dupFNErr returned; the next line checks
  // that its bytes did not change.
  EXPECT_EQ(MusicSequenceFileCreate(seq, url, kMusicSequenceFile_MIDIType, 0, 0), dupFNErr);
  EXPECT_EQ(readFile(url.path()), first);
  ASSERT_EQ(MusicSequenceFileCreate(seq, url, kMusicSequenceFile_MIDIType, kMusicSequenceFileFlags_EraseFile, 0),
            noErr);
  ASSERT_EQ(MusicSequenceFileLoad(loaded, url, kMusicSequenceFile_MIDIType, kMusicSequenceLoadSMF_ChannelsToTracks),
            noErr);
  // The channel-9 track and the catch-all track.
  ASSERT_EQ(trackCount(loaded), 2u);
  EXPECT_EQ(events(musictest::track(loaded, 0)).size(), 2u);
  EXPECT_EQ(std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator(), false);
  size_t entries = 0;
  for (auto& entry : std::filesystem::directory_iterator(folder)) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1u);  // no temporary file left behind

  // A parent folder that does not exist gives dirNFErr.
  EXPECT_EQ(MusicSequenceFileCreate(seq, Url::fileURL(folder + "/missing/idea.mid"), kMusicSequenceFile_MIDIType,
                                    kMusicSequenceFileFlags_EraseFile, 0),
            dirNFErr);
  // Through a link: the file it points to is replaced, the link kept; a link to a folder is
  // refused as the folder is.
  const std::string link = folder + "/link.mid";
  ASSERT_EQ(::symlink("idea.mid", link.c_str()), 0);
  // Through the link the file counts as existing, so the save without the erase flag is refused
  // too.
  EXPECT_EQ(MusicSequenceFileCreate(seq, Url::fileURL(link), kMusicSequenceFile_MIDIType, 0, 0), dupFNErr);
  MusicTrackNewMIDINoteEvent(track, 2, &n);
  ASSERT_EQ(MusicSequenceFileCreate(seq, Url::fileURL(link), kMusicSequenceFile_MIDIType,
                                    kMusicSequenceFileFlags_EraseFile, 0),
            noErr);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  ASSERT_EQ(MusicSequenceFileLoad(loaded, url, kMusicSequenceFile_MIDIType, 0), noErr);
  // The third note shows the save through the link rewrote the target.
  EXPECT_EQ(events(musictest::track(loaded, 0)).size(), 3u);
  ASSERT_EQ(::symlink(folder.c_str(), (folder + "/folder.mid").c_str()), 0);
  std::string reason;
  // The last argument receives the system's error text.
  EXPECT_EQ(MusicSequenceFileCreate(seq, Url::fileURL(folder + "/folder.mid"), kMusicSequenceFile_MIDIType,
                                    kMusicSequenceFileFlags_EraseFile, 0, &reason),
            ioErr);
  EXPECT_EQ(reason, "Is a directory");

  // Only file URLs are accepted.
  EXPECT_EQ(MusicSequenceFileCreate(seq, *Url::fromString("https://example.invalid/a.mid"),
                                    kMusicSequenceFile_MIDIType, 0, 0),
            paramErr);

  // A file that is not MIDI: refused, and the sequence is left empty.
  Url bad = Url::fileURL(folder + "/notes.txt");
  ASSERT_TRUE(writeFileAtomically(bad.path(), text("just some words")));
  EXPECT_EQ(MusicSequenceFileLoad(loaded, bad, kMusicSequenceFile_MIDIType, 0), kMusicSequenceFileErr_Malformed);
  EXPECT_EQ(trackCount(loaded), 0u);
}

namespace {

/// What a save in a child process gave, after the child's own set-up (`ran`: it could set up;
/// when it could not, `reason` says why).
struct SaveOutcome {
  bool ran = false;
  OSStatus status = noErr;
  // A fixed array, so the whole struct can go through the pipe as raw bytes.
  char reason[128] = {};
};

/// Prepares a child for its save; false with the reason in `why` where that cannot be done here.
using SaveSetUp = std::function<bool(std::string& why)>;

// The child runs setUp and then the save, so any namespace, mount or user change stays inside the
// child. It writes the struct into the pipe and leaves with _exit, which skips the exit handlers
// it inherited. The parent closes its write end so its read sees the end of the pipe if the child
// dies without writing, then reaps the child.
SaveOutcome saveInChild(MusicSequence sequence, const std::string& path, const SaveSetUp& setUp) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    SaveOutcome outcome;
    std::string reason;
    outcome.ran = setUp(reason);
    if (outcome.ran) {
      outcome.status = MusicSequenceFileCreate(sequence, Url::fileURL(path), kMusicSequenceFile_MIDIType,
                                               kMusicSequenceFileFlags_EraseFile, 0, &reason);
    }
    // Copying at most size - 1 bytes leaves the last byte zero from the initializer, so a long
    // reason is cut but stays terminated.
    std::strncpy(outcome.reason, reason.c_str(), sizeof outcome.reason - 1);
    [[maybe_unused]] auto written = ::write(ends[1], &outcome, sizeof outcome);
    ::_exit(0);
  }
  ::close(ends[1]);
  SaveOutcome outcome;
  EXPECT_EQ(::read(ends[0], &outcome, sizeof outcome), ssize_t(sizeof outcome));
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  return outcome;
}

/// Writes `text` to a file that exists (a process's own files under /proc).
bool writeExisting(const char* path, const std::string& text) {
  // No O_CREAT, so only a file that already exists is opened; a short write counts as failure.
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return written;
}

/// A mount namespace of this process's own; where a plain one is refused (to a user who is not
/// root), one inside a user namespace of its own, in which this user is root.
bool unshareMounts(std::string& why) {
  // The plain namespace needs privilege. Failing that, a user namespace is made, in which this
  // process's effective uid and gid are mapped to 0.
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const std::string plainRefusal = std::strerror(errno);
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    why = "no mount namespace (" + plainRefusal + "; in a user namespace: " + std::strerror(errno) + ")";
    return false;
  }
  // An unprivileged process must deny setgroups before it may write gid_map. Each map line maps id
  // 0 inside to the outside id, for a range of one.
  if (!writeExisting("/proc/self/setgroups", "deny") ||
      !writeExisting("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeExisting("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    why = std::string("no root in a user namespace: ") + std::strerror(errno);
    return false;
  }
  return true;
}

/// A 64 KB tmpfs over `folder`, in a mount namespace of this process's own.
bool mountSmallVolume(const std::string& folder, unsigned long flags, std::string& why) {
  if (!unshareMounts(why)) return false;
  // Making every mount private first keeps the tmpfs from reaching the parent's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", folder.c_str(), "tmpfs", flags, "size=64k") != 0) {
    why = std::string("no volume of its own: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

TEST(StandardMIDIFile, FailedSavesTellTheirCause) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  // Note i at beat i, for 20,000 notes.
  for (int i = 0; i < 20000; ++i) {  // about 160 KB written
    MIDINoteMessage n = musictest::note(0, uint8_t(i % 128), 100, 0.5f);
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, i, &n), noErr);
  }
  const std::string folder = testsupport::makeTempFolder("causes");
  for (const char* name : {"full", "readonly", "locked"}) ASSERT_TRUE(createDirectories(folder + "/" + name));
  // 0555 takes away write access, so a save by a user other than root is refused there.
  ASSERT_EQ(::chmod((folder + "/locked").c_str(), 0555), 0);
  struct Case {
    std::string folder;
    SaveSetUp setUp;
    OSStatus status;
    std::string reason;
  } cases[] = {
      {"full", [&](std::string& why) { return mountSmallVolume(folder + "/full", 0, why); }, dskFulErr,
       "No space left on device"},
      {"readonly", [&](std::string& why) { return mountSmallVolume(folder + "/readonly", MS_RDONLY, why); },
       vLckdErr, "Read-only file system"},
      {"locked",
       [](std::string& why) {
         // Root passes the 0555 check, so the child becomes user 65534 first. Any other user needs
         // no change.
         if (::geteuid() != 0 || ::setuid(65534) == 0) return true;  // root may write anywhere
         why = std::string("no other user to be: ") + std::strerror(errno);
         return false;
       },
       permErr, "Permission denied"},
      {"missing", [](std::string&) { return true; }, dirNFErr, "No such file or directory"},
      {"folder", [&](std::string&) { return createDirectories(folder + "/folder/idea.mid"); }, ioErr,
       "Is a directory"},
      {"pipe",
       [&](std::string&) {
         // A FIFO stands at the file's path.
         return createDirectories(folder + "/pipe") && ::mkfifo((folder + "/pipe/idea.mid").c_str(), 0644) == 0;
       },
       ioErr, "Operation not supported"},
  };
  for (const Case& c : cases) {
    SaveOutcome outcome = saveInChild(seq, folder + "/" + c.folder + "/idea.mid", c.setUp);
    if (!outcome.ran) {
      // A volume of the child's own needs a mount namespace, which a container may refuse.
      std::cout << "[ NOT RUN  ] the " << c.folder << " case: " << outcome.reason << '\n';
      // Only the two cases that mount a volume may go unrun; every other case must run.
      EXPECT_TRUE(c.folder == "full" || c.folder == "readonly") << c.folder << ": " << outcome.reason;
      continue;
    }
    EXPECT_EQ(outcome.status, c.status) << c.folder;
    EXPECT_EQ(std::string(outcome.reason), c.reason) << c.folder;
  }
}

TEST(StandardMIDIFile, MidicsvReadsOurFiles) {
  // Skipped where the converter is not on the PATH.
  if (std::system("command -v midicsv >/dev/null 2>&1") != 0) GTEST_SKIP() << "midicsv is not installed";
  std::string folder = testsupport::makeTempFolder("midicsv");
  std::string path = folder + "/check.mid";
  ScopedSequence seq;
  MusicTrackNewExtendedTempoEvent(tempoTrack(seq), 0, 100);
  MusicTrack track = seq.newTrack();
  MIDINoteMessage n = musictest::note(3, 62, 99, 1.5f, 10);
  MusicTrackNewMIDINoteEvent(track, 0.5, &n);
  MIDIChannelMessage clock{0xF8, 0, 0, 0};
  MusicTrackNewMIDIChannelEvent(track, 1, &clock);
  uint8_t sysex[4 + 3] = {3, 0, 0, 0, 0xF0, 0x01, 0xF7};
  MusicTrackNewMIDIRawDataEvent(track, 1, reinterpret_cast<const MIDIRawData*>(sysex));
  ASSERT_EQ(MusicSequenceFileCreate(seq, Url::fileURL(path), kMusicSequenceFile_MIDIType, 0, 0), noErr);

  // Stderr joins the output, so the converter's complaints show in the failure messages.
  std::string command = "midicsv '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  // Format 1, two tracks (the tempo chunk and the note track), division 480.
  EXPECT_NE(output.find("0, 0, Header, 1, 2, 480"), std::string::npos) << output;
  // 100 bpm is 600000 microseconds a quarter note, in the tempo chunk, track 1.
  EXPECT_NE(output.find("1, 0, Tempo, 600000"), std::string::npos) << output;
  // 0.5 beats is 240 ticks. The off comes at 0.5 + 1.5 = 2 beats, 960 ticks, with release 10 as
  // its velocity.
  EXPECT_NE(output.find("2, 240, Note_on_c, 3, 62, 99"), std::string::npos) << output;
  EXPECT_NE(output.find("2, 960, Note_off_c, 3, 62, 10"), std::string::npos) << output;
  EXPECT_NE(output.find("System_exclusive"), std::string::npos) << output;
  EXPECT_NE(output.find("End_track"), std::string::npos) << output;
}
