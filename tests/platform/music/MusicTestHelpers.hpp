/*
 * Turns the sequence API's handle-and-status calls into plain values that tests can assert on.
 * Each getter checks its call's status with EXPECT_EQ and then returns the value, so a failed call
 * is reported without stopping the test. events() walks a track with an iterator and copies every
 * record, so the list it returns outlives the iterator. ScopedSequence ties a sequence to a scope
 * and converts to its handle, so tests pass it straight to API calls.
 */
#pragma once
// Helpers of the music sequence tests: reading a track back as plain values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/music/MusicSequence.hpp"

namespace musictest {

/// One event as the iterator hands it out, with a copy of its record bytes.
struct Event {
  double time = 0;
  platform::MusicEventType type = 0;
  std::vector<uint8_t> record;

  // Reinterprets the copied record bytes as T, for example a note, a channel message or a leading
  // length word.
  template <typename T>
  T as() const {
    T value{};
    // Copies at most the record's size. A record shorter than T leaves the rest of T at its zero
    // value, so reading a short record never goes past its end.
    std::memcpy(&value, record.data(), std::min(sizeof value, record.size()));
    return value;
  }
  /// Payload bytes of a meta (from offset 8) or raw/user record (from offset 4).
  std::vector<uint8_t> payload() const {
    size_t from = type == platform::kMusicEventType_Meta ? 8 : 4;
    // A record no longer than its header gives an empty payload rather than a reversed range.
    return record.size() > from ? std::vector<uint8_t>(record.begin() + long(from), record.end())
                                : std::vector<uint8_t>{};
  }
};

inline std::vector<Event> events(platform::MusicTrack track) {
  std::vector<Event> out;
  platform::MusicEventIterator it;
  // When no iterator can be made, a non-fatal failure is recorded and an empty list is returned,
  // so callers go on with no events.
  if (platform::NewMusicEventIterator(track, &it) != platform::noErr) {
    ADD_FAILURE() << "no iterator";
    return out;
  }
  bool has = false;
  // Checking for a current event before the first read lets an empty track give an empty list.
  platform::MusicEventIteratorHasCurrentEvent(it, &has);
  while (has) {
    Event e;
    const void* data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(platform::MusicEventIteratorGetEventInfo(it, &e.time, &e.type, &data, &size), platform::noErr);
    // A null data pointer leaves the record empty instead of copying from it.
    if (data) e.record.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    out.push_back(std::move(e));
    platform::MusicEventIteratorNextEvent(it);
    platform::MusicEventIteratorHasCurrentEvent(it, &has);
  }
  platform::DisposeMusicEventIterator(it);
  return out;
}

inline platform::MusicTrack track(platform::MusicSequence sequence, uint32_t index) {
  platform::MusicTrack t;
  EXPECT_EQ(platform::MusicSequenceGetIndTrack(sequence, index, &t), platform::noErr);
  return t;
}

inline platform::MusicTrack tempoTrack(platform::MusicSequence sequence) {
  platform::MusicTrack t;
  EXPECT_EQ(platform::MusicSequenceGetTempoTrack(sequence, &t), platform::noErr);
  return t;
}

inline uint32_t trackCount(platform::MusicSequence sequence) {
  uint32_t count = 0;
  EXPECT_EQ(platform::MusicSequenceGetTrackCount(sequence, &count), platform::noErr);
  return count;
}

inline double trackLength(platform::MusicTrack track) {
  // Starts at -1, so a call that never writes the length shows up as a negative value.
  double length = -1;
  uint32_t size = 0;
  EXPECT_EQ(platform::MusicTrackGetProperty(track, platform::kSequenceTrackProperty_TrackLength, &length, &size),
            platform::noErr);
  return length;
}

/// A sequence that is disposed at the end of the scope.
struct ScopedSequence {
  platform::MusicSequence handle;
  ScopedSequence() { EXPECT_EQ(platform::NewMusicSequence(&handle), platform::noErr); }
  ~ScopedSequence() { platform::DisposeMusicSequence(handle); }
  platform::MusicTrack newTrack() {
    platform::MusicTrack t;
    EXPECT_EQ(platform::MusicSequenceNewTrack(handle, &t), platform::noErr);
    return t;
  }
  // The implicit conversion lets a ScopedSequence stand wherever the API takes a MusicSequence.
  operator platform::MusicSequence() const { return handle; }
};

inline platform::MIDINoteMessage note(uint8_t channel, uint8_t key, uint8_t velocity, float duration,
                                      uint8_t release = 0) {
  // Fills channel, note, velocity, releaseVelocity and duration in that order, with the release
  // velocity 0 unless one is given.
  return platform::MIDINoteMessage{channel, key, velocity, release, duration};
}

}  // namespace musictest
