#pragma once
// Standard MIDI Files of about a million notes in one track (format 0, 480 ticks per quarter
// note), for the benchmarks and tests of opening, showing and playing large files:
//
//   chordNotes(n)    chords of four notes on 16 channels in running status, each ended by a
//                    note-on of velocity 0 an eighth note later (about 6.5 bytes per note; a
//                    million notes are 6.5 MB and 125,000 beats);
//   spreadNotes(n)   notes one after another on channel 0, each a note-on and a note-off 8
//                    ticks later, the next one starting there, the keys cycling over two
//                    octaves (8 bytes per note; 999,000 notes are 8 MB and 16,650 beats);
//   stackedNotes(n)  note-ons of one key at tick 0 that never end, in running status (3 bytes
//                    each): the hostile form;
//   crowdedNotes(n)  notes that all start within the first beat, of random keys 40-79 on 16
//                    channels, random velocities and random lengths up to 4 beats, in a piece of
//                    64 beats (100,000 notes are 800 KB): long notes crowding one part of the circle;
//   denseNotes(n)    notes starting at random over a piece of 64 beats on 16 channels, random
//                    keys 24-103, velocities and lengths up to 2 beats (500,000 notes are 4 MB);
//   highNotes(n)     a small hostile form: notes that all start within the first beat, of random
//                    keys 104-127 (whose circles reach the circle view's corners) on 16 channels,
//                    random velocities below 127 and random lengths of 12 to 15.75 beats, in a
//                    piece of 16 beats (512 notes are 4 KB).
// The random ones are seeded: the same file every time.
//
// and, for saving, a format-1 file (a tempo chunk and one track chunk):
//
//   waitingOffNotes(n)  a long note and a one-tick note start together every two ticks on
//                       channel 0, and every long note ends after the last one starts: a writer
//                       holds all the long notes' note-offs while it writes the rest (3 bytes an
//                       event in running status; a million notes are 6 MB).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RealisticMIDIFile.hpp"

namespace benchfiles {

/// A format-0 file of one track chunk holding `body` and its end.
inline std::vector<uint8_t> singleTrackFile(std::vector<uint8_t> body) {
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(uint8_t(body.size() >> shift));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

inline std::vector<uint8_t> chordNotes(size_t notes) {
  std::vector<uint8_t> body;
  body.reserve(notes * 7);
  uint8_t running = 0;
  for (size_t i = 0; i < notes; i += 4) {
    const auto channel = uint8_t((i / 4) % 16);
    const size_t chord = std::min<size_t>(4, notes - i);
    for (size_t k = 0; k < chord; ++k) {
      appendVariable(body, 0);
      if (running != (0x90 | channel)) body.push_back(running = uint8_t(0x90 | channel));
      body.insert(body.end(), {uint8_t(48 + (i / 4 * 5 + k * 4) % 40), uint8_t(60 + k * 10)});
    }
    for (size_t k = 0; k < chord; ++k) {
      appendVariable(body, k == 0 ? 240 : 0);
      body.insert(body.end(), {uint8_t(48 + (i / 4 * 5 + k * 4) % 40), 0});
    }
  }
  return singleTrackFile(std::move(body));
}

inline std::vector<uint8_t> spreadNotes(size_t notes) {
  std::vector<uint8_t> body;
  body.reserve(notes * 8);
  for (size_t i = 0; i < notes; ++i) {
    const auto key = uint8_t(48 + i % 24);
    body.insert(body.end(), {0x00, 0x90, key, 100, 0x08, 0x80, key, 0x00});
  }
  return singleTrackFile(std::move(body));
}

/// A small seeded generator (xorshift64*), the same on every platform.
class SeededRandom {
 public:
  explicit SeededRandom(uint64_t seed) : state_(seed ? seed : 1) {}
  /// A number in [lo, hi].
  uint32_t between(uint32_t lo, uint32_t hi) {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return lo + uint32_t(((state_ * 0x2545F4914F6CDD1DULL) >> 32) % (uint64_t(hi) - lo + 1));
  }

 private:
  uint64_t state_;
};

/// A format-0 file of `notes` notes, each ended by a note-on of velocity 0, and of `beats` beats;
/// `make(random)` gives each note's start tick, length in ticks, channel, key and velocity.
template <typename Make>
std::vector<uint8_t> randomNotes(size_t notes, uint32_t beats, uint64_t seed, Make make) {
  SeededRandom random(seed);
  std::vector<detail::TimedBytes> events;
  events.reserve(notes * 2);
  for (size_t i = 0; i < notes; ++i) {
    const auto [tick, length, channel, key, velocity] = make(random);
    const auto on = uint8_t(0x90 | channel);
    events.push_back({tick, {on, uint8_t(key), uint8_t(velocity)}});
    events.push_back({tick + length, {on, uint8_t(key), 0}});
  }
  std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};
  detail::appendChunk(file, std::move(events), beats * 480);
  return file;
}

struct RandomNote {
  uint32_t tick, length, channel, key, velocity;
};

inline std::vector<uint8_t> crowdedNotes(size_t notes) {
  return randomNotes(notes, 64, 0x5EED0001, [](SeededRandom& r) {
    return RandomNote{r.between(0, 479), r.between(1, 4 * 480), r.between(0, 15), r.between(40, 79), r.between(1, 127)};
  });
}

inline std::vector<uint8_t> denseNotes(size_t notes) {
  return randomNotes(notes, 64, 0x5EED0002, [](SeededRandom& r) {
    return RandomNote{r.between(0, 63 * 480), r.between(1, 2 * 480), r.between(0, 15), r.between(24, 103),
                      r.between(1, 127)};
  });
}

inline std::vector<uint8_t> highNotes(size_t notes) {
  return randomNotes(notes, 16, 0x5EED0003, [](SeededRandom& r) {
    return RandomNote{r.between(0, 479), r.between(12 * 480, 63 * 120), r.between(0, 15), r.between(104, 127),
                      r.between(1, 126)};
  });
}

inline std::vector<uint8_t> stackedNotes(size_t notes) {
  std::vector<uint8_t> body{0x00, 0x90, 0x3C, 0x40};
  body.reserve(notes * 3);
  for (size_t i = 1; i < notes; ++i) body.insert(body.end(), {0x00, 0x3C, 0x40});
  return singleTrackFile(std::move(body));
}

inline std::vector<uint8_t> waitingOffNotes(size_t notes) {
  const size_t pairs = notes / 2;
  std::vector<uint8_t> body;
  body.reserve(pairs * 12 + 8);
  auto event = [&](uint32_t delta, uint8_t key, uint8_t velocity) {
    appendVariable(body, delta);
    if (body.size() == 1) body.push_back(0x90);  // the first event's status; running status after it
    body.insert(body.end(), {key, velocity});
  };
  for (size_t i = 0; i < pairs; ++i) {
    const auto longKey = uint8_t(36 + i % 64);
    const auto shortKey = uint8_t(100 + i % 16);
    event(i == 0 ? 0 : 1, longKey, 80);
    event(0, shortKey, 100);
    event(1, shortKey, 0);
  }
  // Each long note lasts 2 * pairs ticks: they end in the order they began, two ticks apart.
  for (size_t i = 0; i < pairs; ++i) event(i == 0 ? 1 : 2, uint8_t(36 + i % 64), 0);
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6,    0,    1,    0,    2,   0x01, 0xE0,
                            'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00, 'M',  'T',  'r',  'k'};
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(uint8_t(body.size() >> shift));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

}  // namespace benchfiles
