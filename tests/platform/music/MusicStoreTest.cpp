#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "MusicTestHelpers.hpp"
#include "platform/music/MusicSequence.hpp"
#include "platform/music/MusicStore.hpp"

using namespace platform;
using musictest::Event;

namespace {

using Bytes = std::vector<uint8_t>;

void appendBig32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void appendVariable(Bytes& out, uint32_t value) {
  Bytes groups;
  do {
    groups.insert(groups.begin(), uint8_t((value & 0x7F) | (groups.empty() ? 0 : 0x80)));
    value >>= 7;
  } while (value);
  out.insert(out.end(), groups.begin(), groups.end());
}

/// A format-1 file at 480 ticks per quarter note: an empty tempo chunk, then a chunk for each
/// of `channels` holding a text of `textBytes` times `letter` and `notes` notes, note i keyed
/// by the channel and i, one tick long and starting at tick 2i.
struct Song {
  char letter;
  std::vector<uint8_t> channels;
  uint32_t notes;
  uint32_t textBytes;

  uint8_t key(uint8_t channel, uint32_t i) const { return uint8_t((channel * 7 + i + uint32_t(letter)) % 128); }
  uint8_t velocity(uint8_t channel, uint32_t i) const { return uint8_t(1 + (channel + i) % 127); }

  Bytes file() const {
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, uint8_t(channels.size() + 1), 0x01, 0xE0};
    out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00});
    for (uint8_t channel : channels) {
      Bytes body = {0x00, 0xFF, 0x01};
      appendVariable(body, textBytes);
      body.insert(body.end(), textBytes, uint8_t(letter));
      for (uint32_t i = 0; i < notes; ++i) {
        body.insert(body.end(), {uint8_t(i ? 1 : 0), uint8_t(0x90 | channel), key(channel, i), velocity(channel, i)});
        body.insert(body.end(), {0x01, uint8_t(0x80 | channel), key(channel, i), 0x00});
      }
      body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
      out.insert(out.end(), {'M', 'T', 'r', 'k'});
      appendBig32(out, uint32_t(body.size()));
      out.insert(out.end(), body.begin(), body.end());
    }
    return out;
  }

  void expectText(const Event& event) const {
    EXPECT_EQ(event.time, 0.0);
    ASSERT_EQ(event.type, kMusicEventType_Meta);
    EXPECT_EQ(event.record[0], 0x01);
    const Bytes payload = event.payload();
    EXPECT_EQ(payload.size(), textBytes);
    EXPECT_EQ(size_t(std::count(payload.begin(), payload.end(), letter)), textBytes);
  }
  void expectNotes(const std::vector<Event>& events, size_t first, uint8_t channel) const {
    ASSERT_EQ(events.size(), first + notes);
    for (uint32_t i = 0; i < notes; ++i) {
      const Event& event = events[first + i];
      ASSERT_EQ(event.type, kMusicEventType_MIDINoteMessage) << "note " << i;
      const auto note = event.as<MIDINoteMessage>();
      EXPECT_EQ(event.time, 2.0 * i / 480);
      EXPECT_EQ(note.channel, channel);
      EXPECT_EQ(note.note, key(channel, i));
      EXPECT_EQ(note.velocity, velocity(channel, i));
      EXPECT_EQ(note.releaseVelocity, 0);
      EXPECT_EQ(note.duration, float(1.0 / 480));
    }
  }
  /// What a load with `flags` must give: a track per chunk (its text, then its notes), or a
  /// track per channel and one of the texts.
  void expectLoaded(MusicSequence sequence, MusicSequenceLoadFlags flags) const {
    const bool byChannel = flags & kMusicSequenceLoadSMF_ChannelsToTracks;
    ASSERT_EQ(musictest::trackCount(sequence), channels.size() + (byChannel ? 1 : 0));
    for (size_t t = 0; t < channels.size(); ++t) {
      const auto events = musictest::events(musictest::track(sequence, uint32_t(t)));
      if (!byChannel) {
        ASSERT_FALSE(events.empty());
        expectText(events[0]);
      }
      expectNotes(events, byChannel ? 0 : 1, channels[t]);
    }
    if (byChannel) {
      const auto texts = musictest::events(musictest::track(sequence, uint32_t(channels.size())));
      ASSERT_EQ(texts.size(), channels.size());
      for (const Event& text : texts) expectText(text);
    }
  }
};

}  // namespace

// A load takes the buffers of tracks released before: none of their events or record bytes may
// show in it, whether its tracks take them at once (one per chunk) or grow through them (by
// channel), and whether the earlier file was larger or smaller.
TEST(MusicStore, LoadsThatReuseReleasedBuffersHoldOnlyTheirOwnEvents) {
  const Song large{'A', {0, 1, 2, 3}, 700, 5000};
  const Song small{'b', {0, 2}, 400, 2500};
  for (MusicSequenceLoadFlags flags : {kMusicSequenceLoadSMF_Default, kMusicSequenceLoadSMF_ChannelsToTracks}) {
    SCOPED_TRACE(flags);
    for (const auto& [first, second] : {std::pair{&large, &small}, std::pair{&small, &large}}) {
      {
        musictest::ScopedSequence earlier;
        ASSERT_EQ(MusicSequenceFileLoadData(earlier, first->file(), kMusicSequenceFile_MIDIType, flags), noErr);
      }
      const music::KeptBuffers kept = music::keptBuffers();
      EXPECT_GT(kept.eventBuffers, 0u);
      EXPECT_GT(kept.poolBuffers, 0u);
      musictest::ScopedSequence later;
      ASSERT_EQ(MusicSequenceFileLoadData(later, second->file(), kMusicSequenceFile_MIDIType, flags), noErr);
      second->expectLoaded(later, flags);
    }
  }
}

// Released buffers are kept within the store's bounds in number (128 of each kind) and bytes
// (96 MB of events), the largest ones first.
TEST(MusicStore, KeptBuffersStayWithinTheirBounds) {
  constexpr size_t kMB = 1 << 20;
  constexpr size_t kEvents = 100'000;  // 2.4 MB of events a track
  {
    std::vector<music::TrackContent> tracks(60);
    for (auto& track : tracks) track.reserveEvents(kEvents, 0);
  }
  music::KeptBuffers kept = music::keptBuffers();
  EXPECT_LE(kept.eventBytes, 96 * kMB);
  EXPECT_GE(kept.eventBytes, 96 * kMB - kEvents * sizeof(music::StoredEvent));
  {
    std::vector<music::TrackContent> tracks(300);
    for (auto& track : tracks) track.reserveEvents(1000, 1000);  // 24 KB and 8 KB
  }
  kept = music::keptBuffers();
  EXPECT_LE(kept.eventBuffers, 128u);
  EXPECT_LE(kept.poolBuffers, 128u);
  EXPECT_LE(kept.eventBytes, 96 * kMB);
  EXPECT_GE(kept.eventBytes, 96 * kMB - 2 * kEvents * sizeof(music::StoredEvent)) << "small buffers pushed out large ones";
}
