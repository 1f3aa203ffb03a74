#pragma once
// Status codes of the music sequencing services and a one-line English text for any status.
#include <string>

#include "platform/core/Status.hpp"

namespace platform {

inline constexpr OSStatus kAudioToolboxErr_InvalidSequenceType = -10846;
inline constexpr OSStatus kAudioToolboxErr_TrackIndexError = -10859;
inline constexpr OSStatus kAudioToolboxErr_TrackNotFound = -10858;
inline constexpr OSStatus kAudioToolboxErr_EndOfTrack = -10857;
inline constexpr OSStatus kAudioToolboxErr_StartOfTrack = -10856;
inline constexpr OSStatus kAudioToolboxErr_IllegalTrackDestination = -10855;
inline constexpr OSStatus kAudioToolboxErr_NoSequence = -10854;
inline constexpr OSStatus kAudioToolboxErr_InvalidEventType = -10853;
inline constexpr OSStatus kAudioToolboxErr_InvalidPlayerState = -10852;
inline constexpr OSStatus kAudioToolboxErr_CannotDoInCurrentContext = -10863;

/// A Standard MIDI File that breaks the format: truncated data, a chunk longer than the
/// file, a variable-length number over 4 bytes, running status without a status byte, a
/// track without its end-of-track event, bytes that are not MIDI.
inline constexpr OSStatus kMusicSequenceFileErr_Malformed = -10880;
/// A well-formed file with content the reader does not take: SMPTE time division, a format
/// number above 2, a file type other than MIDI.
inline constexpr OSStatus kMusicSequenceFileErr_Unsupported = -10881;
/// A file over the reader's limits (file size, track count, event count).
inline constexpr OSStatus kMusicSequenceFileErr_TooLarge = -10882;
/// A readable file with more events than the program opens as a document (a limit below the
/// reader's, which keeps the memory of an opened document bounded).
inline constexpr OSStatus kMusicSequenceFileErr_TooManyEvents = -10883;

/// A one-line English description of `status`, for any value (0 included).
std::string osStatusDescription(OSStatus status);

}  // namespace platform
