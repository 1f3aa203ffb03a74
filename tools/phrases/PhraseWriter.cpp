/*
 * Turns a parsed piece into Standard MIDI File bytes through the platform's music-sequence calls,
 * then writes them to disk. `writePiece` makes a sequence held by `SequenceHolder`, so every early
 * return disposes it. It adds the tracks, sets each to the piece length and hands the matching
 * voices to `addVoice`. `addVoice` converts step-grid notes to beat times. Only after all events
 * are in place does it render the data at `kTicksPerQuarter` and write the file.
 */
#include "PhraseWriter.hpp"

#include <cstdint>
#include <vector>

#include "platform/core/Files.hpp"
#include "platform/music/MusicSequence.hpp"

namespace phrases {

namespace {

// 64 steps at 4 per beat gives 16 beats, the length set on every track.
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
    // Steps become beats: a note at step 20 lasting 6 steps starts at beat 5.0 and lasts 1.5
    // beats.
    message.duration = static_cast<float>(note.length) / kStepsPerBeat;
    const double time = static_cast<double>(note.start) / kStepsPerBeat;
    if (platform::OSStatus status = platform::MusicTrackNewMIDINoteEvent(track, time, &message);
        status != platform::noErr) {
      return fail(error, "adding a note failed", status);
    }
  }
  return true;
}

}  // namespace

bool writePiece(const Piece& piece, const std::string& path, std::string& error) {
  SequenceHolder holder;
  if (platform::OSStatus status = platform::NewMusicSequence(&holder.sequence); status != platform::noErr) {
    return fail(error, "making a sequence failed", status);
  }
  // In channel mode all 16 tracks are made even when empty, so track index equals channel number.
  const int trackCount = piece.channelTracks ? 16 : static_cast<int>(piece.voices.size());
  for (int index = 0; index < trackCount; ++index) {
    platform::MusicTrack track;
    if (platform::OSStatus status = platform::MusicSequenceNewTrack(holder.sequence, &track);
        status != platform::noErr) {
      return fail(error, "making a track failed", status);
    }
    const double length = kPieceBeats;
    if (platform::OSStatus status = platform::MusicTrackSetProperty(
            track, platform::kSequenceTrackProperty_TrackLength, &length, sizeof length);
        status != platform::noErr) {
      return fail(error, "setting the track length failed", status);
    }
    for (std::size_t v = 0; v < piece.voices.size(); ++v) {
      const Voice& voice = piece.voices[v];
      // Several voices on one channel share that channel's track, and a voice with a channel
      // outside 0..15 lands in no track.
      const bool belongs = piece.channelTracks ? voice.channel == index : static_cast<int>(v) == index;
      // The first failing note abandons the whole piece, and no file is written.
      if (belongs && !addVoice(track, voice, error)) return false;
    }
  }
  std::vector<uint8_t> bytes;
  if (platform::OSStatus status = platform::MusicSequenceFileCreateData(
          holder.sequence, platform::kMusicSequenceFile_MIDIType, platform::kMusicSequenceFileFlags_EraseFile,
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
