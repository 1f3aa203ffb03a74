#pragma once
// Standard MIDI File bytes written out by hand for tests: track chunks from timed events and a
// header, so readers and players are tested against files that none of our writers made.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport {

/// One event of a track: the absolute tick and its bytes as they stand in the file (status
/// byte first; meta events start with 0xFF).
struct SMFEvent {
  uint32_t tick = 0;
  std::vector<uint8_t> bytes;
};

inline SMFEvent smfNoteOn(uint32_t tick, uint8_t channel, uint8_t key, uint8_t velocity = 100) {
  return {tick, {static_cast<uint8_t>(0x90 | channel), key, velocity}};
}
inline SMFEvent smfNoteOff(uint32_t tick, uint8_t channel, uint8_t key) {
  return {tick, {static_cast<uint8_t>(0x80 | channel), key, 0}};
}
inline SMFEvent smfProgram(uint32_t tick, uint8_t channel, uint8_t program) {
  return {tick, {static_cast<uint8_t>(0xC0 | channel), program}};
}
/// A set-tempo meta event for `bpm` beats per minute.
inline SMFEvent smfTempo(uint32_t tick, double bpm) {
  const auto micros = static_cast<uint32_t>(60000000.0 / bpm + 0.5);
  return {tick, {0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8),
                 static_cast<uint8_t>(micros)}};
}

inline void appendVariableLength(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

/// An "MTrk" chunk around `body`, the track's delta times and events as they stand in the
/// file (running status and the end-of-track event are up to the caller).
inline std::vector<uint8_t> smfChunk(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> chunk{'M', 'T', 'r', 'k'};
  const auto size = static_cast<uint32_t>(body.size());
  chunk.insert(chunk.end(), {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

/// An "MTrk" chunk with the events in tick order (stable) and an end-of-track event at
/// `endTick` or at the last event, whichever is later.
inline std::vector<uint8_t> smfTrack(std::vector<SMFEvent> events, uint32_t endTick = 0) {
  std::stable_sort(events.begin(), events.end(), [](const SMFEvent& a, const SMFEvent& b) { return a.tick < b.tick; });
  std::vector<uint8_t> body;
  uint32_t now = 0;
  for (const auto& e : events) {
    appendVariableLength(body, e.tick - now);
    now = e.tick;
    body.insert(body.end(), e.bytes.begin(), e.bytes.end());
  }
  appendVariableLength(body, endTick > now ? endTick - now : 0);
  body.insert(body.end(), {0xFF, 0x2F, 0x00});
  return smfChunk(body);
}

/// A whole file: "MThd" with the format, the track count and `division` ticks per quarter
/// note, then the chunks.
inline std::vector<uint8_t> smfFile(uint16_t format, uint16_t division, std::initializer_list<std::vector<uint8_t>> tracks) {
  std::vector<uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
  const auto count = static_cast<uint16_t>(tracks.size());
  out.insert(out.end(), {static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format), static_cast<uint8_t>(count >> 8),
                         static_cast<uint8_t>(count), static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)});
  for (const auto& t : tracks) out.insert(out.end(), t.begin(), t.end());
  return out;
}

}  // namespace testsupport
