/*
 * Exercises the sequence, track, event iterator and player calls through the status codes their
 * callers act on. The areas covered are track numbering and disposal, reference counts and stale
 * or null handles, argument checks, and event order within a track. They also include iterator
 * movement and deletion, track properties and their sizes, range edits, tempo conversion, fault
 * injection, event counts and status texts. Most tests build a fresh sequence with ScopedSequence
 * and use the helpers from MusicTestHelpers.hpp. Events in a track stay in time order, with equal
 * times kept in the order they were added.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "MusicTestHelpers.hpp"
#include "platform/core/Console.hpp"
#include "platform/music/MusicFaultInjection.hpp"
#include "platform/music/MusicSequence.hpp"

using namespace platform;
using namespace musictest;

TEST(MusicSequence, TracksAreNumberedAndMoveDownWhenOneIsDisposed) {
  ScopedSequence seq;
  EXPECT_EQ(trackCount(seq), 0u);
  EXPECT_TRUE(events(tempoTrack(seq)).empty());
  MusicTrack a = seq.newTrack(), b = seq.newTrack(), c = seq.newTrack();
  uint32_t index = 99;
  EXPECT_EQ(MusicSequenceGetTrackIndex(seq, c, &index), noErr);
  // Indices start at 0 and count only the tracks made with newTrack: c, the third, is at 2.
  EXPECT_EQ(index, 2u);

  // Disposing b moves c down from index 2 to 1, so index 2 is past the end afterwards.
  EXPECT_EQ(MusicSequenceDisposeTrack(seq, b), noErr);
  EXPECT_EQ(trackCount(seq), 2u);
  EXPECT_EQ(track(seq, 0), a);
  EXPECT_EQ(track(seq, 1), c);
  MusicTrack out;
  EXPECT_EQ(MusicSequenceGetIndTrack(seq, 2, &out), kAudioToolboxErr_TrackIndexError);
  // The tempo track has no index among the numbered tracks and cannot be disposed.
  EXPECT_EQ(MusicSequenceGetTrackIndex(seq, tempoTrack(seq), &index), kAudioToolboxErr_TrackNotFound);
  EXPECT_EQ(MusicSequenceDisposeTrack(seq, tempoTrack(seq)), kAudioToolboxErr_IllegalTrackDestination);

  // A track of another sequence is not this sequence's track.
  ScopedSequence other;
  MusicTrack foreign = other.newTrack();
  EXPECT_EQ(MusicSequenceGetTrackIndex(seq, foreign, &index), kAudioToolboxErr_TrackNotFound);
  EXPECT_EQ(MusicSequenceDisposeTrack(seq, foreign), kAudioToolboxErr_TrackNotFound);
  MusicSequence owner;
  // A track still reports its own sequence even when another sequence refuses it.
  EXPECT_EQ(MusicTrackGetSequence(foreign, &owner), noErr);
  EXPECT_EQ(owner, other.handle);
}

TEST(MusicSequence, LastReferenceDisposesAndStaleHandlesAreRefused) {
  MusicSequence seq;
  ASSERT_EQ(NewMusicSequence(&seq), noErr);
  MusicTrack track;
  ASSERT_EQ(MusicSequenceNewTrack(seq, &track), noErr);
  MIDINoteMessage n = note(0, 60, 100, 1);
  ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 0, &n), noErr);
  MusicEventIterator it;
  ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);

  // Each retain adds a reference, and each DisposeMusicSequence removes one; the sequence goes
  // when the count reaches 0.
  ASSERT_EQ(MusicSequenceRetain(seq), noErr);
  uint32_t count = 0;
  EXPECT_EQ(MusicSequenceGetRetainCount(seq, &count), noErr);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(DisposeMusicSequence(seq), noErr);  // one reference left: still whole
  EXPECT_EQ(events(track).size(), 1u);
  EXPECT_EQ(DisposeMusicSequence(seq), noErr);  // gone now

  uint32_t tracks;
  bool has;
  // After the last reference goes, the handle gives NoSequence rather than paramErr; calls on its
  // tracks and iterators give TrackNotFound.
  EXPECT_EQ(MusicSequenceGetTrackCount(seq, &tracks), kAudioToolboxErr_NoSequence);
  EXPECT_EQ(DisposeMusicSequence(seq), kAudioToolboxErr_NoSequence);
  EXPECT_EQ(MusicSequenceRetain(seq), kAudioToolboxErr_NoSequence);
  EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, 0, &n), kAudioToolboxErr_TrackNotFound);
  EXPECT_EQ(MusicEventIteratorHasCurrentEvent(it, &has), kAudioToolboxErr_TrackNotFound);
  // An iterator whose track is gone can still be disposed; after that its handle is a bad
  // argument.
  EXPECT_EQ(DisposeMusicEventIterator(it), noErr);
  EXPECT_EQ(MusicEventIteratorNextEvent(it), paramErr);

  // Null handles are bad arguments.
  EXPECT_EQ(MusicSequenceGetTrackCount(MusicSequence{}, &tracks), paramErr);
  EXPECT_EQ(MusicTrackNewMIDINoteEvent(MusicTrack{}, 0, &n), paramErr);
  EXPECT_EQ(MusicEventIteratorHasCurrentEvent(MusicEventIterator{}, &has), paramErr);
  EXPECT_EQ(NewMusicSequence(nullptr), paramErr);
}

TEST(MusicSequence, DeletedTrackHandleIsRefused) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  ASSERT_EQ(MusicSequenceDisposeTrack(seq, track), noErr);
  double length;
  uint32_t size = 0;
  // A disposed track's handle is refused by property, dispose and clear calls alike.
  EXPECT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size),
            kAudioToolboxErr_TrackNotFound);
  EXPECT_EQ(MusicSequenceDisposeTrack(seq, track), kAudioToolboxErr_TrackNotFound);
  EXPECT_EQ(MusicTrackClear(track, 0, 1), kAudioToolboxErr_TrackNotFound);
}

TEST(MusicSequence, AddCallsCheckTheirArguments) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  MIDINoteMessage n = note(0, 60, 100, 1);
  MIDIChannelMessage cc{0xB0, 7, 100, 0};
  // Event times must be finite and not negative: -0.5, NaN and infinity are all refused.
  EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, -0.5, &n), paramErr);
  EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, NAN, &n), paramErr);
  EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, INFINITY, &n), paramErr);
  EXPECT_EQ(MusicTrackNewMIDIChannelEvent(track, 0, nullptr), paramErr);
  MIDINoteMessage negative = note(0, 60, 100, -1);
  // A note with a negative duration is refused.
  EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, 0, &negative), paramErr);
  // Tempos must be positive and finite: 0, -120 and NaN are refused.
  EXPECT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(seq), 0, 0), paramErr);
  EXPECT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(seq), 0, -120), paramErr);
  EXPECT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(seq), 0, NAN), paramErr);
  EXPECT_EQ(MusicTrackNewMIDIChannelEvent(track, 0, &cc), noErr);
  // Only the one valid call added an event; every refused call left the track as it was.
  EXPECT_EQ(events(track).size(), 1u);
}

TEST(MusicSequence, RecordsAreCopiedAndEqualTimesKeepInsertionOrder) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  MIDIChannelMessage m{0xB0, 1, 0, 0};
  for (uint8_t i = 0; i < 5; ++i) {
    m.data2 = i;
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, 1.0, &m), noErr);
  }
  m.data2 = 99;
  // Added after the five but earlier in time, so it comes first in the list.
  ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, 0.5, &m), noErr);  // earlier, added later
  // At the same time as the five, so it goes after them: insertion order breaks ties.
  ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, 1.0, &m), noErr);  // after the five

  // A meta record longer than its struct: its payload is copied whole.
  uint8_t metaBytes[8 + 5] = {0x03, 0, 0, 0, 5, 0, 0, 0, 'P', 'i', 'a', 'n', 'o'};
  // The record is 13 bytes: 8 bytes of head followed by 5 bytes of payload, more than the struct's
  // own size.
  ASSERT_EQ(MusicTrackNewMetaEvent(track, 2.0, reinterpret_cast<const MIDIMetaEvent*>(metaBytes)), noErr);
  // Changing the caller's buffer after the add must not reach the stored copy; the payload below
  // still reads "Piano".
  metaBytes[8] = 'X';

  auto list = events(track);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0].time, 0.5);
  for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(list[1 + i].as<MIDIChannelMessage>().data2, i);
  EXPECT_EQ(list[6].as<MIDIChannelMessage>().data2, 99);
  EXPECT_EQ(list[7].type, kMusicEventType_Meta);
  EXPECT_EQ(list[7].record.size(), 13u);
  EXPECT_EQ(list[7].payload(), (std::vector<uint8_t>{'P', 'i', 'a', 'n', 'o'}));
}

TEST(MusicEventIterator, WalksAndStopsAsTheWalksExpect) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  MusicEventIterator it;
  ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);
  bool has = true;
  // On an empty track there is no current or next event, and reading, stepping or deleting gives
  // EndOfTrack.
  EXPECT_EQ(MusicEventIteratorHasCurrentEvent(it, &has), noErr);
  EXPECT_FALSE(has);
  EXPECT_EQ(MusicEventIteratorHasNextEvent(it, &has), noErr);
  EXPECT_FALSE(has);
  MusicTimeStamp time;
  EXPECT_EQ(MusicEventIteratorGetEventInfo(it, &time, nullptr, nullptr, nullptr), kAudioToolboxErr_EndOfTrack);
  EXPECT_EQ(MusicEventIteratorNextEvent(it), kAudioToolboxErr_EndOfTrack);
  EXPECT_EQ(MusicEventIteratorDeleteEvent(it), kAudioToolboxErr_EndOfTrack);
  ASSERT_EQ(DisposeMusicEventIterator(it), noErr);

  MIDIChannelMessage m{0xC0, 0, 0, 0};
  for (uint8_t i = 0; i < 3; ++i) {
    m.data1 = i;
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, i, &m), noErr);
  }
  ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);
  // A new iterator stands on the first event; stepping back from it gives StartOfTrack.
  EXPECT_EQ(MusicEventIteratorPreviousEvent(it), kAudioToolboxErr_StartOfTrack);
  MusicEventType type;
  const void* data;
  uint32_t size;
  ASSERT_EQ(MusicEventIteratorGetEventInfo(it, &time, &type, &data, &size), noErr);
  EXPECT_EQ(type, kMusicEventType_MIDIChannelMessage);
  // The size reported is that of the record for the event's type.
  EXPECT_EQ(size, sizeof(MIDIChannelMessage));
  EXPECT_EQ(static_cast<const MIDIChannelMessage*>(data)->data1, 0);
  EXPECT_EQ(MusicEventIteratorHasNextEvent(it, &has), noErr);
  EXPECT_TRUE(has);

  // Delete the middle event: the iterator stands on the next one.
  ASSERT_EQ(MusicEventIteratorNextEvent(it), noErr);
  ASSERT_EQ(MusicEventIteratorDeleteEvent(it), noErr);
  ASSERT_EQ(MusicEventIteratorGetEventInfo(it, &time, nullptr, &data, nullptr), noErr);
  // The event at time 1 is gone and the iterator stands on the one at time 2.
  EXPECT_EQ(time, 2.0);
  EXPECT_EQ(MusicEventIteratorHasNextEvent(it, &has), noErr);
  EXPECT_FALSE(has);  // the last event
  EXPECT_EQ(MusicEventIteratorHasCurrentEvent(it, &has), noErr);
  EXPECT_TRUE(has);
  // Stepping from the last event succeeds once and leaves the iterator past the end; a second step
  // gives EndOfTrack.
  EXPECT_EQ(MusicEventIteratorNextEvent(it), noErr);  // from the last: past the end
  EXPECT_EQ(MusicEventIteratorHasCurrentEvent(it, &has), noErr);
  EXPECT_FALSE(has);
  EXPECT_EQ(MusicEventIteratorNextEvent(it), kAudioToolboxErr_EndOfTrack);
  // Stepping back from past the end lands on the last event.
  EXPECT_EQ(MusicEventIteratorPreviousEvent(it), noErr);  // back on the last
  ASSERT_EQ(MusicEventIteratorGetEventInfo(it, &time, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(time, 2.0);

  // Deleting the last event leaves the iterator past the end.
  ASSERT_EQ(MusicEventIteratorDeleteEvent(it), noErr);
  EXPECT_EQ(MusicEventIteratorHasCurrentEvent(it, &has), noErr);
  EXPECT_FALSE(has);
  // Only the event at time 0 is left.
  EXPECT_EQ(events(track).size(), 1u);
  EXPECT_EQ(DisposeMusicEventIterator(it), noErr);
  // A disposed iterator handle is a bad argument.
  EXPECT_EQ(DisposeMusicEventIterator(it), paramErr);
}

TEST(MusicEventIterator, KeepsItsEventWhenTheTrackChangesElsewhere) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  MIDIChannelMessage m{0xC0, 5, 0, 0};
  ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, 2, &m), noErr);
  MusicEventIterator it;
  ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);
  m.data1 = 1;
  // The new event at time 1 sorts before the iterator's event, yet the iterator still stands on
  // the event at time 2 with data1 5.
  ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, 1, &m), noErr);  // lands before the current event
  const void* data;
  MusicTimeStamp time;
  ASSERT_EQ(MusicEventIteratorGetEventInfo(it, &time, nullptr, &data, nullptr), noErr);
  EXPECT_EQ(time, 2.0);
  EXPECT_EQ(static_cast<const MIDIChannelMessage*>(data)->data1, 5);
  // Clearing the range removes the iterator's event, so it has no current event afterwards.
  ASSERT_EQ(MusicTrackClear(track, 0, 10), noErr);
  bool has = true;
  EXPECT_EQ(MusicEventIteratorHasCurrentEvent(it, &has), noErr);
  EXPECT_FALSE(has);
  DisposeMusicEventIterator(it);
}

TEST(MusicEventIterator, SeekAndSetEventTime) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  MIDIChannelMessage m{0xC0, 0, 0, 0};
  for (uint8_t i = 0; i < 4; ++i) {
    m.data1 = i;
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, i, &m), noErr);
  }
  MusicEventIterator it;
  ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);
  // The events are at 0, 1, 2 and 3, so seeking to 1.5 lands on the event at 2.
  ASSERT_EQ(MusicEventIteratorSeek(it, 1.5), noErr);
  MusicTimeStamp time;
  ASSERT_EQ(MusicEventIteratorGetEventInfo(it, &time, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(time, 2.0);
  // The event moves to 0 and sorts after the event already there, so the list reads data1 0, 2, 1,
  // 3; the iterator moves with it.
  ASSERT_EQ(MusicEventIteratorSetEventTime(it, 0.0), noErr);  // after the event already at 0
  ASSERT_EQ(MusicEventIteratorGetEventInfo(it, &time, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(time, 0.0);
  auto list = events(track);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].as<MIDIChannelMessage>().data1, 0);
  EXPECT_EQ(list[1].as<MIDIChannelMessage>().data1, 2);
  // Seeking past the last event, at 3, leaves no current event.
  ASSERT_EQ(MusicEventIteratorSeek(it, 9), noErr);
  bool has = true;
  MusicEventIteratorHasCurrentEvent(it, &has);
  EXPECT_FALSE(has);
  DisposeMusicEventIterator(it);
}

TEST(MusicTrackProperty, ValuesSizesAndLength) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  EXPECT_EQ(trackLength(track), 0.0);

  // A note ends at its time plus its duration; the length set and the events' end: the larger.
  MIDINoteMessage n = note(0, 60, 100, 2.5f);
  ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 3, &n), noErr);
  // A note at 3 lasting 2.5 ends at 5.5.
  EXPECT_EQ(trackLength(track), 5.5);
  double length = 8;
  ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_TrackLength, &length, 8), noErr);
  // Setting 8 makes the length max(8, 5.5) = 8.
  EXPECT_EQ(trackLength(track), 8.0);
  length = 1;  // shorter than the events: deletes nothing
  ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_TrackLength, &length, 8), noErr);
  // Setting 1 gives max(1, 5.5) = 5.5.
  EXPECT_EQ(trackLength(track), 5.5);
  EXPECT_EQ(events(track).size(), 1u);
  length = -2;
  EXPECT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_TrackLength, &length, 8), paramErr);

  int16_t resolution = 0;
  uint32_t size = 0;
  ASSERT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_TimeResolution, &resolution, &size), noErr);
  // The resolution reads as 480 in a 2-byte value and cannot be set.
  EXPECT_EQ(resolution, 480);
  EXPECT_EQ(size, 2u);
  EXPECT_NE(MusicTrackSetProperty(track, kSequenceTrackProperty_TimeResolution, &resolution, 2), noErr);

  MusicTrackLoopInfo loop{4.0, 2};
  ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_LoopInfo, &loop, sizeof loop), noErr);
  MusicTrackLoopInfo readLoop{};
  size = 0;
  ASSERT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_LoopInfo, &readLoop, &size), noErr);
  EXPECT_EQ(readLoop.loopDuration, 4.0);
  EXPECT_EQ(readLoop.numberOfLoops, 2);
  // Loop info is read back whole, in a 16-byte value.
  EXPECT_EQ(size, 16u);

  double offset = -1.5;
  // An offset may be negative.
  ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_OffsetTime, &offset, 8), noErr);
  double readOffset = 0;
  size = 8;
  ASSERT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_OffsetTime, &readOffset, &size), noErr);
  EXPECT_EQ(readOffset, -1.5);

  uint8_t on = 1;
  ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_SoloStatus, &on, 1), noErr);
  uint8_t mute = 7, solo = 7, automated = 7;
  size = 0;
  MusicTrackGetProperty(track, kSequenceTrackProperty_MuteStatus, &mute, &size);
  size = 0;
  MusicTrackGetProperty(track, kSequenceTrackProperty_SoloStatus, &solo, &size);
  size = 0;
  MusicTrackGetProperty(track, kSequenceTrackProperty_AutomatedParameters, &automated, &size);
  // Mute and automated parameters read 0 by default; the solo flag set above reads 1.
  EXPECT_EQ(mute, 0);
  EXPECT_EQ(solo, 1);
  EXPECT_EQ(automated, 0);

  // Sizes are checked: a set needs the exact size, a get at least the value's size (0: any).
  struct Case {
    uint32_t id;
    uint32_t size;
  } wrongSets[] = {{kSequenceTrackProperty_LoopInfo, 8}, {kSequenceTrackProperty_OffsetTime, 4},
                   {kSequenceTrackProperty_MuteStatus, 4}, {kSequenceTrackProperty_TrackLength, 16}, {7, 8}};
  uint8_t buffer[32] = {};
  for (const Case& c : wrongSets) {
    EXPECT_EQ(MusicTrackSetProperty(track, c.id, buffer, c.size), paramErr) << c.id;
  }
  size = 4;
  // A get needs room for the value: 4 bytes is too small for the 8-byte length.
  EXPECT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, buffer, &size), paramErr);
  size = 0;
  EXPECT_EQ(MusicTrackGetProperty(track, 7, buffer, &size), paramErr);
  // A get without a size pointer is refused.
  EXPECT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, buffer, nullptr), paramErr);
}

namespace {

// Turns a track into (time, data1) pairs, reading each event as a MIDIChannelMessage, so the
// tracks passed here hold only channel messages.
std::vector<std::pair<double, uint8_t>> timesAndValues(MusicTrack track) {
  std::vector<std::pair<double, uint8_t>> out;
  for (const Event& e : events(track)) out.emplace_back(e.time, e.as<MIDIChannelMessage>().data1);
  return out;
}

/// A track with program changes 0..n-1 at beats 0..n-1.
MusicTrack ladder(ScopedSequence& seq, uint8_t n) {
  MusicTrack track = seq.newTrack();
  for (uint8_t i = 0; i < n; ++i) {
    // With data1 equal to the beat, each rung reads back as (i, i) from timesAndValues.
    MIDIChannelMessage m{0xC0, i, 0, 0};
    EXPECT_EQ(MusicTrackNewMIDIChannelEvent(track, i, &m), noErr);
  }
  return track;
}

using Timeline = std::vector<std::pair<double, uint8_t>>;

}  // namespace

TEST(MusicTrackEditing, ClearCutMoveMergeCopyInsert) {
  ScopedSequence seq;
  MusicTrack t = ladder(seq, 5);
  // Events at 1 and 2 go; the one at 3, the end of the range, stays.
  ASSERT_EQ(MusicTrackClear(t, 1, 3), noErr);
  EXPECT_EQ(timesAndValues(t), (Timeline{{0, 0}, {3, 3}, {4, 4}}));

  // Up to the track's length: the last event, at the length, goes too.
  ASSERT_EQ(MusicTrackClear(t, 0, trackLength(t)), noErr);
  EXPECT_TRUE(timesAndValues(t).empty());

  t = ladder(seq, 5);
  double length = 6;
  MusicTrackSetProperty(t, kSequenceTrackProperty_TrackLength, &length, 8);
  // The events at 1 and 2 go, and the later events move back by 2, from 3 and 4 to 1 and 2; the
  // length goes from 6 to 4.
  ASSERT_EQ(MusicTrackCut(t, 1, 3), noErr);
  EXPECT_EQ(timesAndValues(t), (Timeline{{0, 0}, {1, 3}, {2, 4}}));
  EXPECT_EQ(trackLength(t), 4.0);

  t = ladder(seq, 5);
  // The events at 1 and 2 move by 2.5 to 3.5 and 4.5 and sort among the rest.
  ASSERT_EQ(MusicTrackMoveEvents(t, 1, 3, 2.5), noErr);
  EXPECT_EQ(timesAndValues(t), (Timeline{{0, 0}, {3, 3}, {3.5, 1}, {4, 4}, {4.5, 2}}));
  ASSERT_EQ(MusicTrackMoveEvents(t, 3, 3.5, -3), noErr);  // lands on 0, after the event there
  EXPECT_EQ(timesAndValues(t), (Timeline{{0, 0}, {0, 3}, {3.5, 1}, {4, 4}, {4.5, 2}}));
  // The track's length is 4.5, its last event's time, so the event at 4 moves to 5 and the one at
  // 4.5 to 5.5.
  ASSERT_EQ(MusicTrackMoveEvents(t, 4, 4.5, 1), noErr);  // up to the length: the event at 4.5 moves too
  EXPECT_EQ(timesAndValues(t), (Timeline{{0, 0}, {0, 3}, {3.5, 1}, {5, 4}, {5.5, 2}}));

  MusicTrack source = ladder(seq, 3);
  MusicTrack dest = ladder(seq, 3);
  // The source events at 1 and 2 are placed relative to 0.5, landing at 0.5 and 1.5 among dest's
  // events; the source keeps its own.
  ASSERT_EQ(MusicTrackMerge(source, 1, 3, dest, 0.5), noErr);
  EXPECT_EQ(timesAndValues(dest), (Timeline{{0, 0}, {0.5, 1}, {1, 1}, {1.5, 2}, {2, 2}}));
  EXPECT_EQ(timesAndValues(source), (Timeline{{0, 0}, {1, 1}, {2, 2}}));

  dest = ladder(seq, 3);
  length = 3;
  MusicTrackSetProperty(dest, kSequenceTrackProperty_TrackLength, &length, 8);
  // The range reaches the source's length (2): its event at 2 is copied too.
  ASSERT_EQ(MusicTrackCopyInsert(source, 0, 2, dest, 1), noErr);
  EXPECT_EQ(timesAndValues(dest), (Timeline{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {3, 2}, {4, 2}}));
  EXPECT_EQ(trackLength(dest), 5.0);

  // Into the same track.
  t = ladder(seq, 2);
  // The copies are of the events at 0 and 1 before the insert, placed at 1 and 2; the old event at
  // 1 moves to 3.
  ASSERT_EQ(MusicTrackCopyInsert(t, 0, 2, t, 1), noErr);
  EXPECT_EQ(timesAndValues(t), (Timeline{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));

  // Bad ranges.
  EXPECT_EQ(MusicTrackClear(t, 3, 1), paramErr);
  EXPECT_EQ(MusicTrackCut(t, -1, 1), paramErr);
  EXPECT_EQ(MusicTrackMoveEvents(t, 0, 1, NAN), paramErr);
  EXPECT_EQ(MusicTrackMerge(t, 0, 1, MusicTrack{}, 0), paramErr);
}

TEST(MusicSequence, FaultInjectionFailsTheChosenCall) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  MIDINoteMessage n = note(0, 60, 100, 1);
  {
    // The fault fails only the second call to MusicTrackNewMIDINoteEvent, with the given status;
    // the first and third succeed.
    ScopedMusicFault fault("MusicTrackNewMIDINoteEvent", 2, kAudioToolboxErr_InvalidEventType);
    EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, 0, &n), noErr);
    EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, 1, &n), kAudioToolboxErr_InvalidEventType);
    EXPECT_EQ(MusicTrackNewMIDINoteEvent(track, 2, &n), noErr);
  }
  // The failed call added nothing.
  EXPECT_EQ(events(track).size(), 2u);
  injectMusicFault("MusicSequenceGetIndTrack", 1, -1);
  // clearMusicFaults drops the pending fault before it fires, so the call below succeeds.
  clearMusicFaults();
  MusicTrack out;
  EXPECT_EQ(MusicSequenceGetIndTrack(seq, 0, &out), noErr);
}

TEST(MusicSequence, TestEventsOfAnyTypeAndWithoutData) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  const uint8_t bytes[3] = {1, 2, 3};
  // Events can be added with any type number and any bytes, including a meta event with no data at
  // all.
  ASSERT_EQ(MusicTrackNewEventForTesting(track, 0, 2, bytes, 3), noErr);
  ASSERT_EQ(MusicTrackNewEventForTesting(track, 1, 11, bytes, 3), noErr);
  ASSERT_EQ(MusicTrackNewEventForTesting(track, 2, kMusicEventType_Meta, nullptr, 12), noErr);
  MusicEventIterator it;
  ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);
  MusicEventType type;
  const void* data;
  uint32_t size;
  ASSERT_EQ(MusicEventIteratorGetEventInfo(it, nullptr, &type, &data, &size), noErr);
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size),
            (std::vector<uint8_t>{1, 2, 3}));
  MusicEventIteratorNextEvent(it);
  // Two steps past the events at 0 and 1 reach the meta event at 2.
  MusicEventIteratorNextEvent(it);
  ASSERT_EQ(MusicEventIteratorGetEventInfo(it, nullptr, &type, &data, &size), noErr);
  EXPECT_EQ(type, kMusicEventType_Meta);
  EXPECT_EQ(data, nullptr);
  DisposeMusicEventIterator(it);
  // Such events never reach a file, and writing does not read through their missing data.
  std::vector<uint8_t> file;
  EXPECT_EQ(MusicSequenceFileCreateData(seq, kMusicSequenceFile_MIDIType, 0, 0, &file), noErr);
}

TEST(MusicSequence, ExtendedNoteKeepsACopyOfItsParameters) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  MusicDeviceNoteParams params{2, 64.0f, 90.0f};
  ExtendedNoteOnEvent event{1, 2, 0.5f, 0, &params};
  ASSERT_EQ(MusicTrackNewExtendedNoteEvent(track, 1, &event), noErr);
  // Changing the caller's parameters after the add must not reach the stored event.
  params.mPitch = 0;
  MusicEventIterator it;
  ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);
  const void* data;
  ASSERT_EQ(MusicEventIteratorGetEventInfo(it, nullptr, nullptr, &data, nullptr), noErr);
  auto* stored = static_cast<const ExtendedNoteOnEvent*>(data);
  EXPECT_EQ(stored->duration, 0.5f);
  ASSERT_NE(stored->extendedParams, nullptr);
  // The stored event points at its own copy of the parameters, which keeps the pitch 64.
  EXPECT_NE(stored->extendedParams, &params);
  EXPECT_EQ(stored->extendedParams->mPitch, 64.0f);
  DisposeMusicEventIterator(it);
  // A note at 1 lasting 0.5 ends at 1.5.
  EXPECT_EQ(trackLength(track), 1.5);
}

TEST(MusicSequence, SequenceTypeAndTempoConversions) {
  ScopedSequence seq;
  MusicSequenceType type = 0;
  ASSERT_EQ(MusicSequenceGetSequenceType(seq, &type), noErr);
  EXPECT_EQ(type, kMusicSequenceType_Beats);
  // An unknown sequence type is refused.
  EXPECT_EQ(MusicSequenceSetSequenceType(seq, fourCharCode("xxxx")), kAudioToolboxErr_InvalidSequenceType);
  EXPECT_EQ(MusicSequenceSetSequenceType(seq, kMusicSequenceType_Seconds), noErr);

  double seconds = 0;
  ASSERT_EQ(MusicSequenceGetSecondsForBeats(seq, 4, &seconds), noErr);
  EXPECT_DOUBLE_EQ(seconds, 2.0);  // 120 bpm without tempo events
  ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempoTrack(seq), 2, 60), noErr);
  ASSERT_EQ(MusicSequenceGetSecondsForBeats(seq, 4, &seconds), noErr);
  // With 60 bpm from beat 2: beats 0 to 2 at 120 bpm take 1 s, beats 2 to 4 at 60 bpm take 2 s, 3
  // s in all.
  EXPECT_DOUBLE_EQ(seconds, 1.0 + 2.0);
  double beats = 0;
  ASSERT_EQ(MusicSequenceGetBeatsForSeconds(seq, 3.0, &beats), noErr);
  // The inverse: 3 s gives back 4 beats, and 0.5 s, inside the 120 bpm part, gives 1 beat.
  EXPECT_DOUBLE_EQ(beats, 4.0);
  ASSERT_EQ(MusicSequenceGetBeatsForSeconds(seq, 0.5, &beats), noErr);
  EXPECT_DOUBLE_EQ(beats, 1.0);
}

TEST(MusicPlayer, KeepsItsStateAndHoldsItsSequence) {
  MusicPlayer player;
  ASSERT_EQ(NewMusicPlayer(&player), noErr);
  // Without a sequence the player cannot preroll or start.
  EXPECT_EQ(MusicPlayerStart(player), kAudioToolboxErr_NoSequence);
  EXPECT_EQ(MusicPlayerPreroll(player), kAudioToolboxErr_NoSequence);

  MusicSequence seq;
  ASSERT_EQ(NewMusicSequence(&seq), noErr);
  ASSERT_EQ(MusicPlayerSetSequence(player, seq), noErr);
  EXPECT_EQ(MusicPlayerPreroll(player), noErr);
  EXPECT_EQ(MusicPlayerStart(player), noErr);
  bool playing = false;
  EXPECT_EQ(MusicPlayerIsPlaying(player, &playing), noErr);
  EXPECT_TRUE(playing);
  // The sequence cannot be changed while the player is playing.
  EXPECT_EQ(MusicPlayerSetSequence(player, seq), kAudioToolboxErr_InvalidPlayerState);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  MusicTimeStamp time = 0;
  EXPECT_EQ(MusicPlayerGetTime(player, &time), noErr);
  EXPECT_GT(time, 0.0);  // runs on after the start call returned

  // The caller's reference goes; the player's keeps the sequence.
  EXPECT_EQ(DisposeMusicSequence(seq), noErr);
  uint32_t count = 0;
  EXPECT_EQ(MusicSequenceGetTrackCount(seq, &count), noErr);
  EXPECT_EQ(MusicPlayerStop(player), noErr);
  EXPECT_EQ(MusicPlayerIsPlaying(player, &playing), noErr);
  EXPECT_FALSE(playing);
  EXPECT_EQ(DisposeMusicPlayer(player), noErr);
  // Disposing the player drops its reference, the last one, so the sequence is gone.
  EXPECT_EQ(MusicSequenceGetTrackCount(seq, &count), kAudioToolboxErr_NoSequence);
  // A disposed player's handle is a bad argument.
  EXPECT_EQ(MusicPlayerStart(player), paramErr);
}

TEST(MusicSequence, EventCountsByType) {
  ScopedSequence seq;
  MusicTrack a = seq.newTrack();
  MusicTrack b = seq.newTrack();
  MIDINoteMessage n = note(0, 60, 100, 1);
  MIDIChannelMessage volume{0xB0, 7, 100, 0};
  MusicTrackNewMIDINoteEvent(a, 0, &n);
  MusicTrackNewMIDINoteEvent(b, 1, &n);
  MusicTrackNewMIDIChannelEvent(b, 1, &volume);
  MusicTrackNewExtendedTempoEvent(tempoTrack(seq), 0, 100);
  uint8_t sysex[4 + 5] = {5, 0, 0, 0, 0xF0, 0x43, 0x10, 0x4C, 0xF7};
  MusicTrackNewMIDIRawDataEvent(b, 2, reinterpret_cast<const MIDIRawData*>(sysex));
  MusicEventTypeCounts counts{}, bytes{};
  // Filling with 9 first shows that the call writes every slot, the zeros for absent types
  // included.
  counts.fill(9);
  ASSERT_EQ(MusicSequenceGetEventCounts(seq, &counts, &bytes), noErr);
  MusicEventTypeCounts expected{}, expectedBytes{};
  expected[kMusicEventType_MIDINoteMessage] = 2;
  expected[kMusicEventType_MIDIChannelMessage] = 1;
  expected[kMusicEventType_ExtendedTempo] = 1;
  expected[kMusicEventType_MIDIRawData] = 1;
  // Bytes are summed over all events of a type: two notes make 16, and the raw data counts its
  // whole 9-byte record.
  expectedBytes[kMusicEventType_MIDINoteMessage] = 16;
  expectedBytes[kMusicEventType_MIDIChannelMessage] = 4;
  expectedBytes[kMusicEventType_ExtendedTempo] = 8;
  expectedBytes[kMusicEventType_MIDIRawData] = 9;
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(bytes, expectedBytes);
  // The byte totals are optional; the counts are not.
  ASSERT_EQ(MusicSequenceGetEventCounts(seq, &counts), noErr);  // without the bytes
  EXPECT_EQ(MusicSequenceGetEventCounts(seq, nullptr), paramErr);
  EXPECT_EQ(MusicSequenceGetEventCounts(MusicSequence{}, &counts), paramErr);
}

TEST(MusicStatus, EveryStatusHasAOneLineDescription) {
  const OSStatus statuses[] = {noErr,  paramErr, fnfErr, dupFNErr, ioErr,  dskFulErr, vLckdErr, permErr, dirNFErr,
                               -10846, -10859,
                               -10858, -10857,   -10856, -10855,   -10854, -10853, -10852,
                               -10863, kMusicSequenceFileErr_Malformed, kMusicSequenceFileErr_Unsupported,
                               kMusicSequenceFileErr_TooLarge, kMusicSequenceFileErr_TooManyEvents, 12345};
  std::set<std::string> texts;
  for (OSStatus status : statuses) {
    std::string text = osStatusDescription(status);
    EXPECT_FALSE(text.empty());
    // Only an unknown status gets the general text.
    EXPECT_EQ(text.rfind("The operation failed.", 0) == 0, status == 12345) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Each text includes the status's number.
    EXPECT_NE(text.find(std::to_string(status)), std::string::npos) << text;
    texts.insert(text);
  }
  // No two statuses share a text.
  EXPECT_EQ(texts.size(), std::size(statuses));
}

TEST(MusicSequence, ShowPrintsTheSequenceAtOnce) {
  ScopedSequence seq;
  MusicTrack track = seq.newTrack();
  MIDINoteMessage n = note(9, 36, 100, 0.25f);
  MusicTrackNewMIDINoteEvent(track, 1, &n);
  MusicTrackNewExtendedTempoEvent(tempoTrack(seq), 0, 90);
  ScopedConsoleCapture capture;
  CAShow(seq);
  // One track: the tempo track is not counted among the tracks.
  EXPECT_TRUE(capture.contains("1 tracks"));
  EXPECT_TRUE(capture.contains("tempo 90.0 bpm"));
  EXPECT_TRUE(capture.contains("note channel 9 note 36 velocity 100"));
  // The whole sequence comes out in at least five lines of console output.
  EXPECT_GE(capture.lines().size(), 5u);
}
