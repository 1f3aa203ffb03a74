#include "PhraseWriter.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/core/Files.hpp"
#include "platform/music/MusicSequence.hpp"

namespace phrases {

namespace {

constexpr double kPieceBeats = static_cast<double>(kStepsPerPiece) / kStepsPerBeat;

// Disposes the sequence however the writing ends.
class SequenceHolder {
 public:
  SequenceHolder() = default;
  SequenceHolder(const SequenceHolder&) = delete;
  SequenceHolder& operator=(const SequenceHolder&) = delete;
  ~SequenceHolder() {
    if (sequence) platform::DisposeMusicSequence(sequence);
  }
  platform::MusicSequence sequence;
};

bool fail(std::string& error, const std::string& what, platform::OSStatus status) {
  error = what + " (status " + std::to_string(status) + ")";
  return false;
}

bool addVoice(platform::MusicTrack track, const Voice& voice, std::string& error) {
  for (const Note& note : voice.notes) {
    platform::MIDINoteMessage message{};
    message.channel = static_cast<uint8_t>(voice.channel);
    message.note = static_cast<uint8_t>(note.key);
    message.velocity = static_cast<uint8_t>(note.velocity);
    message.releaseVelocity = 0;
    message.duration = static_cast<float>(note.length) / kStepsPerBeat;
    const double time = static_cast<double>(note.start) / kStepsPerBeat;
    if (platform::OSStatus status = platform::MusicTrackNewMIDINoteEvent(track, time, &message); status != platform::noErr) {
      return fail(error, "adding a note failed", status);
    }
  }
  return true;
}

// Stand-in for the platform's file writer until it is complete: the same file (format 1,
// an empty tempo track, 480 ticks per quarter note, note-offs before note-ons at one tick,
// every track ending at beat 16).
void putVariableLength(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[5];
  int count = 0;
  do {
    bytes[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(static_cast<uint8_t>(bytes[--count] | 0x80));
  out.push_back(bytes[0]);
}

void putChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& body) {
  out.insert(out.end(), tag, tag + 4);
  const uint32_t size = static_cast<uint32_t>(body.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
  out.insert(out.end(), body.begin(), body.end());
}

std::vector<uint8_t> encodeTrack(const std::vector<const Voice*>& voices) {
  struct Event {
    uint32_t tick;
    int order;  // note-offs first
    uint8_t status, key, velocity;
  };
  constexpr uint32_t kTicksPerStep = kTicksPerQuarter / kStepsPerBeat;
  std::vector<Event> events;
  for (const Voice* voice : voices) {
    for (const Note& note : voice->notes) {
      const auto channel = static_cast<uint8_t>(voice->channel);
      const auto key = static_cast<uint8_t>(note.key);
      events.push_back({static_cast<uint32_t>(note.start) * kTicksPerStep, 1, static_cast<uint8_t>(0x90 | channel),
                        key, static_cast<uint8_t>(note.velocity)});
      events.push_back({static_cast<uint32_t>(note.start + note.length) * kTicksPerStep, 0,
                        static_cast<uint8_t>(0x80 | channel), key, 0});
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
  std::vector<uint8_t> body;
  uint32_t now = 0;
  for (const Event& event : events) {
    putVariableLength(body, event.tick - now);
    now = event.tick;
    body.insert(body.end(), {event.status, event.key, event.velocity});
  }
  putVariableLength(body, static_cast<uint32_t>(kStepsPerPiece) * kTicksPerStep - now);
  body.insert(body.end(), {0xFF, 0x2F, 0x00});
  return body;
}

std::vector<uint8_t> encodePiece(const Piece& piece) {
  std::vector<std::vector<const Voice*>> tracks;
  if (piece.channelTracks) {
    tracks.resize(16);
    for (const Voice& voice : piece.voices) tracks[static_cast<std::size_t>(voice.channel)].push_back(&voice);
  } else {
    for (const Voice& voice : piece.voices) tracks.push_back({&voice});
  }
  std::vector<uint8_t> file;
  const uint16_t count = static_cast<uint16_t>(tracks.size() + 1);
  putChunk(file, "MThd", {0, 1, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0x01, 0xE0});
  putChunk(file, "MTrk", encodeTrack({}));
  for (const auto& voices : tracks) putChunk(file, "MTrk", encodeTrack(voices));
  return file;
}

}  // namespace

bool writePiece(const Piece& piece, const std::string& path, std::string& error) {
  std::string writeError;
  if (!platform::writeFileAtomically(path, encodePiece(piece), &writeError)) {
    error = "writing failed: " + writeError;
    return false;
  }
  return true;
}

[[maybe_unused]] static bool writePieceThroughSequence(const Piece& piece, const std::string& path, std::string& error) {
  SequenceHolder holder;
  if (platform::OSStatus status = platform::NewMusicSequence(&holder.sequence); status != platform::noErr) {
    return fail(error, "making a sequence failed", status);
  }
  const int trackCount = piece.channelTracks ? 16 : static_cast<int>(piece.voices.size());
  for (int index = 0; index < trackCount; ++index) {
    platform::MusicTrack track;
    if (platform::OSStatus status = platform::MusicSequenceNewTrack(holder.sequence, &track); status != platform::noErr) {
      return fail(error, "making a track failed", status);
    }
    const double length = kPieceBeats;
    if (platform::OSStatus status = platform::MusicTrackSetProperty(track, platform::kSequenceTrackProperty_TrackLength,
                                                          &length, sizeof length);
        status != platform::noErr) {
      return fail(error, "setting the track length failed", status);
    }
    for (std::size_t v = 0; v < piece.voices.size(); ++v) {
      const Voice& voice = piece.voices[v];
      const bool belongs = piece.channelTracks ? voice.channel == index : static_cast<int>(v) == index;
      if (belongs && !addVoice(track, voice, error)) return false;
    }
  }
  std::vector<uint8_t> bytes;
  if (platform::OSStatus status = platform::MusicSequenceFileCreateData(holder.sequence, platform::kMusicSequenceFile_MIDIType,
                                                              platform::kMusicSequenceFileFlags_EraseFile,
                                                              kTicksPerQuarter, &bytes);
      status != platform::noErr) {
    return fail(error, "making the file data failed", status);
  }
  std::string writeError;
  if (!platform::writeFileAtomically(path, bytes, &writeError)) {
    error = "writing failed: " + writeError;
    return false;
  }
  return true;
}

}  // namespace phrases
