// The silent music player: it keeps its sequence, its position and whether it plays. While
// playing, its position runs on with the steady clock at the sequence's tempo.
#include <chrono>
#include <cmath>

#include "platform/music/MusicSequence.hpp"
#include "platform/music/MusicStore.hpp"

namespace platform {

using music::registry;

namespace {

// Uses the steady clock, which is unaffected by changes to the wall clock; only differences
// between its readings are used.
double clockSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// Locks the registry and looks a player up: paramErr for a null or disposed one.
music::Locked<music::PlayerState> lockPlayer(MusicPlayer handle) {
  // The returned object holds the registry lock for its lifetime, so each call below works on the
  // player under that lock; a null handle is treated like an unknown id.
  music::Locked<music::PlayerState> locked{std::unique_lock(registry().mutex)};
  auto found = handle ? registry().players.find(handle.id) : registry().players.end();
  if (found == registry().players.end()) {
    locked.status = paramErr;
  } else {
    locked.object = &found->second;
  }
  return locked;
}

/// The position in beats now (the sequence's tempo map while playing).
double currentBeats(const music::PlayerState& player) {
  if (!player.playing) return player.startBeats;
  const music::Sequence* sequence = registry().sequence(player.sequenceId);
  if (!sequence) return player.startBeats;
  double startSeconds = music::secondsForBeats(*sequence, player.startBeats);
  // Converts the start beat to seconds with the tempo map, adds the steady-clock time since the
  // start, and converts back. At a constant 0.5 seconds per beat, starting at beat 4 and reading
  // 1.5 seconds later gives (2 + 1.5) / 0.5 = 7 beats.
  return music::beatsForSeconds(*sequence, startSeconds + (clockSeconds() - player.startClockSeconds));
}

}  // namespace

OSStatus NewMusicPlayer(MusicPlayer* outPlayer) {
  // An armed test fault returns its status before any argument is checked.
  if (OSStatus injected = music::injectedFault("NewMusicPlayer")) return injected;
  if (!outPlayer) return paramErr;
  std::lock_guard lock(registry().mutex);
  uint64_t id = registry().makeId();
  registry().players[id] = music::PlayerState{};
  *outPlayer = MusicPlayer(id);
  return noErr;
}

OSStatus DisposeMusicPlayer(MusicPlayer handle) {
  if (OSStatus injected = music::injectedFault("DisposeMusicPlayer")) return injected;
  auto player = lockPlayer(handle);
  if (!player) return player.status;
  // The player hands back its reference on the sequence before it is erased.
  if (music::Sequence* sequence = registry().sequence(player->sequenceId)) registry().release(sequence);
  registry().players.erase(handle.id);
  return noErr;
}

OSStatus MusicPlayerSetSequence(MusicPlayer handle, MusicSequence sequenceHandle) {
  if (OSStatus injected = music::injectedFault("MusicPlayerSetSequence")) return injected;
  auto player = lockPlayer(handle);
  if (!player) return player.status;
  if (player->playing) return kAudioToolboxErr_InvalidPlayerState;
  music::Sequence* next = nullptr;
  if (sequenceHandle) {
    next = registry().sequence(sequenceHandle.id);
    if (!next) return kAudioToolboxErr_NoSequence;
    // The new sequence's count is raised before the old one is released, so setting the same
    // sequence again never lets its count drop to zero in between.
    ++next->references;
  }
  if (music::Sequence* previous = registry().sequence(player->sequenceId)) registry().release(previous);
  // Id 0 marks a player without a sequence; a new sequence also rewinds the player to beat 0 and
  // needs a new preroll.
  player->sequenceId = next ? next->id : 0;
  player->prerolled = false;
  player->startBeats = 0;
  return noErr;
}

OSStatus MusicPlayerGetSequence(MusicPlayer handle, MusicSequence* outSequence) {
  if (OSStatus injected = music::injectedFault("MusicPlayerGetSequence")) return injected;
  if (!outSequence) return paramErr;
  auto player = lockPlayer(handle);
  if (!player) return player.status;
  if (!registry().sequence(player->sequenceId)) return kAudioToolboxErr_NoSequence;
  *outSequence = MusicSequence(player->sequenceId);
  return noErr;
}

OSStatus MusicPlayerSetTime(MusicPlayer handle, MusicTimeStamp time) {
  if (OSStatus injected = music::injectedFault("MusicPlayerSetTime")) return injected;
  // Negative, infinite and NaN times are refused.
  if (!std::isfinite(time) || time < 0) return paramErr;
  auto player = lockPlayer(handle);
  if (!player) return player.status;
  player->startBeats = time;
  // Restarting the clock makes a playing player continue from `time`; for a stopped player, Start
  // resets the clock anyway.
  player->startClockSeconds = clockSeconds();
  return noErr;
}

OSStatus MusicPlayerGetTime(MusicPlayer handle, MusicTimeStamp* outTime) {
  if (OSStatus injected = music::injectedFault("MusicPlayerGetTime")) return injected;
  if (!outTime) return paramErr;
  auto player = lockPlayer(handle);
  if (!player) return player.status;
  *outTime = currentBeats(*player);
  return noErr;
}

OSStatus MusicPlayerPreroll(MusicPlayer handle) {
  if (OSStatus injected = music::injectedFault("MusicPlayerPreroll")) return injected;
  auto player = lockPlayer(handle);
  if (!player) return player.status;
  if (!registry().sequence(player->sequenceId)) return kAudioToolboxErr_NoSequence;
  player->prerolled = true;
  return noErr;
}

OSStatus MusicPlayerStart(MusicPlayer handle) {
  if (OSStatus injected = music::injectedFault("MusicPlayerStart")) return injected;
  auto player = lockPlayer(handle);
  if (!player) return player.status;
  if (!registry().sequence(player->sequenceId)) return kAudioToolboxErr_NoSequence;
  // Starting again while playing keeps the running position instead of restarting the clock.
  if (player->playing) return noErr;
  player->prerolled = true;
  player->playing = true;
  player->startClockSeconds = clockSeconds();
  return noErr;
}

OSStatus MusicPlayerStop(MusicPlayer handle) {
  if (OSStatus injected = music::injectedFault("MusicPlayerStop")) return injected;
  auto player = lockPlayer(handle);
  if (!player) return player.status;
  if (!player->playing) return noErr;
  // The position reached is frozen into startBeats, so GetTime and a later Start continue from it.
  player->startBeats = currentBeats(*player);
  player->playing = false;
  return noErr;
}

OSStatus MusicPlayerIsPlaying(MusicPlayer handle, bool* outIsPlaying) {
  if (OSStatus injected = music::injectedFault("MusicPlayerIsPlaying")) return injected;
  if (!outIsPlaying) return paramErr;
  auto player = lockPlayer(handle);
  if (!player) return player.status;
  *outIsPlaying = player->playing;
  return noErr;
}

}  // namespace platform
