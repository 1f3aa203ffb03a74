#pragma once
// Putting events of every shape into platform tracks, shared by the reading tests: the records
// the add operations take, and records of any length that no add operation would accept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "MIDISequences/events/MyMetaEvent.hpp"
#include "platform/music/MusicFaultInjection.hpp"
#include "platform/music/MusicSequence.hpp"

namespace sequencetest::tracks {

using platform::MusicTrack;

inline void addChannelMessage(MusicTrack track, double time, uint8_t status, uint8_t data1, uint8_t data2 = 0) {
  const platform::MIDIChannelMessage message{status, data1, data2, 0};
  ASSERT_EQ(platform::MusicTrackNewMIDIChannelEvent(track, time, &message), platform::noErr);
}

inline void addNote(MusicTrack track, double time, uint8_t channel, uint8_t key, float duration,
                    uint8_t release = 0) {
  const platform::MIDINoteMessage note{channel, key, 100, release, duration};
  ASSERT_EQ(platform::MusicTrackNewMIDINoteEvent(track, time, &note), platform::noErr);
}

inline void addMeta(MusicTrack track, double time, uint8_t type, const std::vector<uint8_t>& payload) {
  const MyMetaEvent record(type, payload);
  record.withMIDIMetaEventPtr([&](const platform::MIDIMetaEvent* meta) {
    ASSERT_EQ(platform::MusicTrackNewMetaEvent(track, time, meta), platform::noErr);
  });
}

/// A record of a 32-bit length at `lengthOffset` and `payload` from `dataOffset`, stored as an
/// event of `type` with exactly these bytes.
inline void addLengthRecord(MusicTrack track, double time, platform::MusicEventType type, std::size_t lengthOffset,
                            std::size_t dataOffset, uint32_t stated, const std::vector<uint8_t>& payload,
                            uint8_t metaType = 0) {
  std::vector<uint8_t> record(dataOffset + payload.size(), 0);
  record[0] = metaType;
  std::memcpy(record.data() + lengthOffset, &stated, sizeof stated);
  std::copy(payload.begin(), payload.end(), record.begin() + static_cast<long>(dataOffset));
  ASSERT_EQ(platform::MusicTrackNewEventForTesting(track, time, type, record.data(),
                                                   static_cast<uint32_t>(record.size())),
            platform::noErr);
}

inline void addMetaStating(MusicTrack track, double time, uint8_t type, uint32_t stated,
                           const std::vector<uint8_t>& payload) {
  addLengthRecord(track, time, platform::kMusicEventType_Meta, 4, 8, stated, payload, type);
}

inline void addRawData(MusicTrack track, double time, platform::MusicEventType type,
                       const std::vector<uint8_t>& payload) {
  addLengthRecord(track, time, type, 0, 4, static_cast<uint32_t>(payload.size()), payload);
}

}  // namespace sequencetest::tracks
