#pragma once
// Standard MIDI Files shaped like the ones musicians exchange, for the benchmarks: format 1 at
// 480 ticks per quarter note, a conductor chunk (time and key signature, a tempo change and a
// marker every eight bars) and 16 tracks on their own channels playing, bar by bar, piano
// chords with the sustain pedal, a melody with a lyric syllable before each note, string
// chords with expression swells, a bass line, a lead with pitch-bend sweeps and the mod wheel,
// and a drum groove. Notes end with note-ons of velocity 0 and every track uses running
// status (a meta event breaks it, as the format says), so the bytes per event are those of
// real files, not of our own writer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace benchfiles {

/// Appends `value` as a variable-length quantity (a delta time), seven bits a byte.
inline void appendVariable(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(uint8_t(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

namespace detail {

struct TimedBytes {
  uint32_t tick;
  std::vector<uint8_t> bytes;  // status byte first; a meta event starts with 0xFF
};

inline void appendChunk(std::vector<uint8_t>& file, std::vector<TimedBytes> events, uint32_t endTick) {
  std::stable_sort(events.begin(), events.end(),
                   [](const TimedBytes& a, const TimedBytes& b) { return a.tick < b.tick; });
  std::vector<uint8_t> body;
  body.reserve(events.size() * 4 + 8);
  uint32_t now = 0;
  uint8_t running = 0;
  for (const TimedBytes& event : events) {
    appendVariable(body, event.tick - now);
    now = event.tick;
    const uint8_t status = event.bytes[0];
    if (status >= 0xF0) {
      running = 0;  // meta and system-exclusive events cancel running status
      body.insert(body.end(), event.bytes.begin(), event.bytes.end());
    } else if (status == running) {
      body.insert(body.end(), event.bytes.begin() + 1, event.bytes.end());
    } else {
      running = status;
      body.insert(body.end(), event.bytes.begin(), event.bytes.end());
    }
  }
  appendVariable(body, endTick > now ? endTick - now : 0);
  body.insert(body.end(), {0xFF, 0x2F, 0x00});
  const auto size = uint32_t(body.size());
  file.insert(file.end(), {'M', 'T', 'r', 'k', uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8),
                           uint8_t(size)});
  file.insert(file.end(), body.begin(), body.end());
}

inline std::vector<uint8_t> meta(uint8_t type, const std::string& text) {
  std::vector<uint8_t> bytes{0xFF, type, uint8_t(text.size())};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

/// One track of `bars` bars on `channel`; `variant` shifts the pitches so that files differ.
inline std::vector<TimedBytes> trackEvents(uint8_t channel, uint32_t bars, uint32_t variant) {
  constexpr uint32_t kBar = 1920;
  const auto on = uint8_t(0x90 | channel);
  const auto cc = uint8_t(0xB0 | channel);
  std::vector<TimedBytes> events;
  auto note = [&](uint32_t tick, uint32_t length, uint32_t key, uint32_t velocity) {
    events.push_back({tick, {on, uint8_t(key & 0x7F), uint8_t(1 + velocity % 126)}});
    events.push_back({tick + length, {on, uint8_t(key & 0x7F), 0}});
  };
  static const char* const kNames[] = {"Piano", "Melody", "Strings", "Bass", "Lead", "Pad", "Guitar", "Organ",
                                       "Bass 2", "Drums", "Brass", "Choir", "Harp", "Flute", "Synth", "FX"};
  events.push_back({0, meta(0x03, kNames[channel])});
  events.push_back({0, {uint8_t(0xC0 | channel), uint8_t((channel * 8 + variant) & 0x7F)}});
  events.push_back({0, {cc, 7, 100}});
  events.push_back({0, {cc, 10, uint8_t(64 + (channel % 5) * 10 - 20)}});
  static const int kChord[4][4] = {{0, 4, 7, 12}, {-3, 0, 4, 9}, {-7, -3, 0, 5}, {-5, -1, 2, 7}};
  static const char* const kSyllables[] = {"la", "di", "da", "oh", "yeah", "sing", "to", "me"};
  const uint32_t role = channel == 9 ? 9 : channel % 6;
  for (uint32_t bar = 0; bar < bars; ++bar) {
    const uint32_t start = bar * kBar;
    const int root = 48 + int((bar + variant) % 12);
    const auto& chord = kChord[(bar + variant) % 4];
    switch (role) {
      case 0:  // piano: a chord on each half bar, the pedal held through the bar
        events.push_back({start, {cc, 64, 127}});
        for (uint32_t half = 0; half < 2; ++half) {
          for (int k = 0; k < 4; ++k) note(start + half * 960, 900, uint32_t(root + 12 + chord[k]), 70 + 5 * k + half);
        }
        events.push_back({start + kBar - 10, {cc, 64, 0}});
        break;
      case 1:  // melody: eighth notes, each with its lyric syllable
        for (uint32_t i = 0; i < 8; ++i) {
          const uint32_t tick = start + i * 240;
          events.push_back({tick, meta(0x05, kSyllables[(i + bar) % 8])});
          note(tick, 200, uint32_t(root + 24 + chord[(i + bar) % 4]), 80 + i * 3);
        }
        break;
      case 2:  // strings: a whole-bar chord and an expression swell every sixteenth
        for (int k = 0; k < 3; ++k) note(start, kBar - 20, uint32_t(root + chord[k]), 60);
        for (uint32_t i = 0; i < 16; ++i) {
          events.push_back({start + i * 120, {cc, 11, uint8_t(64 + (i < 8 ? i : 16 - i) * 7)}});
        }
        break;
      case 3:  // bass: quarter notes
        for (uint32_t i = 0; i < 4; ++i) note(start + i * 480, 440, uint32_t(root - 12 + (i == 2 ? 7 : 0)), 90 + i);
        break;
      case 4:  // lead: two notes, a pitch-bend sweep up and back, the mod wheel
        note(start, 900, uint32_t(root + 19), 100);
        note(start + 960, 900, uint32_t(root + 21), 96);
        for (uint32_t i = 0; i < 24; ++i) {
          const uint32_t value = 8192 + (i < 12 ? i : 24 - i) * 300;
          const auto bend = uint8_t(0xE0 | channel);
          events.push_back({start + 960 + i * 20, {bend, uint8_t(value & 0x7F), uint8_t(value >> 7)}});
        }
        for (uint32_t i = 0; i < 8; ++i) events.push_back({start + i * 240, {cc, 1, uint8_t(i * 12)}});
        break;
      case 5:  // pad: a held chord changing with the bar
        for (int k = 0; k < 4; ++k) note(start, kBar - 40, uint32_t(root + 12 + chord[k]), 50 + k);
        break;
      default:  // drums: sixteenth hats, kick and snare
        for (uint32_t i = 0; i < 16; ++i) {
          const uint32_t tick = start + i * 120;
          note(tick, 60, 42, 60 + (i % 4) * 15);
          if (i % 8 == 0) note(tick, 60, 36, 120);
          if (i % 8 == 4) note(tick, 60, 38, 110);
        }
        break;
    }
  }
  return events;
}

}  // namespace detail

/// A realistic format-1 file of `bars` bars (about 8.3 KB per bar) on the first `channels`
/// channels (all 16 unless fewer are asked for).
inline std::vector<uint8_t> realisticMIDIFileOfBars(uint32_t bars, uint32_t variant = 0, uint8_t channels = 16) {
  std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, uint8_t(channels + 1), 0x01, 0xE0};
  const uint32_t endTick = bars * 1920;
  std::vector<detail::TimedBytes> conductor;
  conductor.push_back({0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}});
  conductor.push_back({0, {0xFF, 0x59, 0x02, 0x00, 0x00}});
  for (uint32_t bar = 0; bar < bars; bar += 8) {
    const uint32_t micros = 500000 + ((bar / 8 + variant) % 5) * 20000;
    conductor.push_back({bar * 1920, {0xFF, 0x51, 0x03, uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)}});
    conductor.push_back({bar * 1920, detail::meta(0x06, "Part " + std::to_string(bar / 8 + 1))});
  }
  detail::appendChunk(file, std::move(conductor), endTick);
  for (uint8_t channel = 0; channel < channels; ++channel) {
    detail::appendChunk(file, detail::trackEvents(channel, bars, variant), endTick);
  }
  return file;
}

/// A realistic file of about `targetBytes` bytes (whole bars, at least one).
inline std::vector<uint8_t> realisticMIDIFile(size_t targetBytes, uint32_t variant = 0) {
  const size_t perBar = realisticMIDIFileOfBars(8, variant).size() / 8;
  return realisticMIDIFileOfBars(uint32_t(std::max<size_t>(1, (targetBytes + perBar / 2) / perBar)), variant);
}

}  // namespace benchfiles
