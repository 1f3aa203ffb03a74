#pragma once
// Music sequences: a tempo track and numbered tracks of time-ordered events, an event
// iterator, track properties, track editing, Standard MIDI File reading and writing and a
// silent player that keeps its state.
//
// Handles are small values holding an id that is looked up in a registry on every call; a
// default-constructed (null) handle and the handle of anything disposed are refused with an
// error status, never followed: paramErr for a null handle, kAudioToolboxErr_NoSequence for
// a disposed sequence, kAudioToolboxErr_TrackNotFound for a deleted track, paramErr for a
// disposed iterator or player. Ids are never reused. All operations are safe to call from any thread (one lock
// guards the registry). Every operation returns an OSStatus: noErr (0) on success.
//
// Event records are copied during each add call. A record pointer handed out by
// MusicEventIteratorGetEventInfo stays valid until the track is next changed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/FourCharCode.hpp"
#include "platform/core/Status.hpp"
#include "platform/core/Url.hpp"
#include "platform/music/MusicRecords.hpp"
#include "platform/music/MusicStatus.hpp"

namespace platform {

/// A handle: an id in the music registry; 0 is the null handle.
template <typename Tag>
struct MusicHandle {
  uint64_t id = 0;

  constexpr MusicHandle() = default;
  constexpr MusicHandle(std::nullptr_t) {}
  constexpr explicit MusicHandle(uint64_t value) : id(value) {}
  constexpr explicit operator bool() const { return id != 0; }
  friend constexpr bool operator==(MusicHandle, MusicHandle) = default;
};

using MusicSequence = MusicHandle<struct MusicSequenceTag>;
using MusicTrack = MusicHandle<struct MusicTrackTag>;
using MusicEventIterator = MusicHandle<struct MusicEventIteratorTag>;
using MusicPlayer = MusicHandle<struct MusicPlayerTag>;

using MusicSequenceType = uint32_t;
inline constexpr MusicSequenceType kMusicSequenceType_Beats = fourCharCode("beat");
inline constexpr MusicSequenceType kMusicSequenceType_Seconds = fourCharCode("secs");
inline constexpr MusicSequenceType kMusicSequenceType_Samples = fourCharCode("samp");

using MusicSequenceFileTypeID = uint32_t;
inline constexpr MusicSequenceFileTypeID kMusicSequenceFile_AnyType = 0;  ///< loading: MIDI
inline constexpr MusicSequenceFileTypeID kMusicSequenceFile_MIDIType = fourCharCode("midi");

using MusicSequenceLoadFlags = uint32_t;
/// One track per track chunk.
inline constexpr MusicSequenceLoadFlags kMusicSequenceLoadSMF_Default = 0;
/// One track per MIDI channel found (ascending), then one track for meta and system-exclusive
/// events; that last track exists even when it stays empty.
inline constexpr MusicSequenceLoadFlags kMusicSequenceLoadSMF_ChannelsToTracks = 1;

using MusicSequenceFileFlags = uint32_t;
inline constexpr MusicSequenceFileFlags kMusicSequenceFileFlags_Default = 0;
/// Replace an existing file (otherwise writing over an existing file fails with dupFNErr).
inline constexpr MusicSequenceFileFlags kMusicSequenceFileFlags_EraseFile = 1;

/// Track property ids (MusicTrackGetProperty / MusicTrackSetProperty).
inline constexpr uint32_t kSequenceTrackProperty_LoopInfo = 0;        ///< MusicTrackLoopInfo, 16 bytes
inline constexpr uint32_t kSequenceTrackProperty_OffsetTime = 1;      ///< MusicTimeStamp, 8 bytes
inline constexpr uint32_t kSequenceTrackProperty_MuteStatus = 2;      ///< one byte, 0 or 1
inline constexpr uint32_t kSequenceTrackProperty_SoloStatus = 3;      ///< one byte, 0 or 1
inline constexpr uint32_t kSequenceTrackProperty_AutomatedParameters = 4;  ///< one byte, 0 or 1
inline constexpr uint32_t kSequenceTrackProperty_TrackLength = 5;     ///< MusicTimeStamp, 8 bytes
inline constexpr uint32_t kSequenceTrackProperty_TimeResolution = 6;  ///< int16_t, read only (480)

/// Ticks per quarter note of the sequences and of files written with resolution 0.
inline constexpr int16_t kMusicSequenceDefaultResolution = 480;

/// Reader limits: more tracks, events or bytes of meta and system-exclusive data, or a larger
/// file, are refused with kMusicSequenceFileErr_TooLarge. A file may hold one track chunk more
/// than the track limit in format 1, where the first is the tempo chunk (as the writer writes
/// it), unless the tempo chunk holds channel events: they make one more track, so such a file
/// is refused with either load option. A pattern sequence reads up to 10000 tracks; the one
/// more lets it tell a file that holds more. Each chunk takes at least 8 bytes of the file, so
/// the track count never allocates more than the bytes allow.
inline constexpr uint32_t kMusicSequenceFileMaxTracks = 10001;
inline constexpr size_t kMusicSequenceFileMaxEvents = 4u * 1024u * 1024u;
/// The lengths of every meta, system-exclusive and escape event of a file, summed.
inline constexpr size_t kMusicSequenceFileMaxDataBytes = 16u * 1024u * 1024u;
/// Bytes the writer takes at most: the header, per track its chunk head and end (delta time,
/// FF 2F 00), per event 14 (a note: two 4-byte delta times and two 3-byte messages; every other
/// event takes less beside its data), and the data. The file size limit follows from the other
/// limits, so that whatever the reader loads, the writer saves to a file the reader takes.
inline constexpr size_t kMusicSequenceFileMaxWrittenBytesPerEvent = 14;
inline constexpr size_t kMusicSequenceFileMaxWrittenBytesPerTrack = 8 + 4 + 3;
inline constexpr size_t kMusicSequenceFileMaxBytes =
    14 + kMusicSequenceFileMaxWrittenBytesPerTrack * (kMusicSequenceFileMaxTracks + 1) +
    kMusicSequenceFileMaxWrittenBytesPerEvent * kMusicSequenceFileMaxEvents + kMusicSequenceFileMaxDataBytes;

// --- sequences ---------------------------------------------------------------------------

/// A new sequence with only its tempo track, holding one reference for the caller.
OSStatus NewMusicSequence(MusicSequence* outSequence);
/// Drops one reference; the sequence (its tracks and their iterators) goes with the last one.
OSStatus DisposeMusicSequence(MusicSequence sequence);
/// Adds one reference.
OSStatus MusicSequenceRetain(MusicSequence sequence);
/// The number of references held (for tests and diagnostics).
OSStatus MusicSequenceGetRetainCount(MusicSequence sequence, uint32_t* outCount);

/// A new empty track, numbered after the last one.
OSStatus MusicSequenceNewTrack(MusicSequence sequence, MusicTrack* outTrack);
/// Removes the track; later tracks move down by one. The tempo track cannot be disposed.
OSStatus MusicSequenceDisposeTrack(MusicSequence sequence, MusicTrack track);
OSStatus MusicSequenceGetTrackCount(MusicSequence sequence, uint32_t* outNumberOfTracks);
/// kAudioToolboxErr_TrackIndexError for an index at or past the count.
OSStatus MusicSequenceGetIndTrack(MusicSequence sequence, uint32_t trackIndex, MusicTrack* outTrack);
/// kAudioToolboxErr_TrackNotFound for a track of another sequence or the tempo track.
OSStatus MusicSequenceGetTrackIndex(MusicSequence sequence, MusicTrack track, uint32_t* outTrackIndex);
OSStatus MusicSequenceGetTempoTrack(MusicSequence sequence, MusicTrack* outTrack);
/// Counts of something per event type, indexed by the types kMusicEventType_NULL to
/// kMusicEventType_AUPreset.
using MusicEventTypeCounts = std::array<uint64_t, kMusicEventType_AUPreset + 1>;
/// How many events of each type the sequence holds, its tempo track included, and how many
/// bytes their records take (the sizes MusicEventIteratorGetEventInfo reports); `outBytes`
/// may be null.
OSStatus MusicSequenceGetEventCounts(MusicSequence sequence, MusicEventTypeCounts* outCounts,
                                     MusicEventTypeCounts* outBytes = nullptr);

OSStatus MusicSequenceSetSequenceType(MusicSequence sequence, MusicSequenceType type);
OSStatus MusicSequenceGetSequenceType(MusicSequence sequence, MusicSequenceType* outType);
/// Converts with the tempo events of the tempo track (120 bpm before the first one).
OSStatus MusicSequenceGetSecondsForBeats(MusicSequence sequence, MusicTimeStamp beats, double* outSeconds);
OSStatus MusicSequenceGetBeatsForSeconds(MusicSequence sequence, double seconds, MusicTimeStamp* outBeats);

/// The sequence a track belongs to (no reference is added).
OSStatus MusicTrackGetSequence(MusicTrack track, MusicSequence* outSequence);

// --- track properties --------------------------------------------------------------------

/// Reads property `propertyID` into `outData`. `*ioLength` is the buffer size; 0 means that
/// the buffer is as large as the property's value. On success `*ioLength` is the value's
/// size. A non-zero size smaller than the value is refused with paramErr.
OSStatus MusicTrackGetProperty(MusicTrack track, uint32_t propertyID, void* outData, uint32_t* ioLength);
/// Sets property `propertyID`; `length` must be the value's exact size. Automated parameters
/// and time resolution are read only (kAudioToolboxErr_CannotDoInCurrentContext). Setting the
/// track length deletes no event.
OSStatus MusicTrackSetProperty(MusicTrack track, uint32_t propertyID, const void* data, uint32_t length);

// --- adding events -----------------------------------------------------------------------
// Times are beats >= 0 and finite. Events at equal times keep their insertion order.

OSStatus MusicTrackNewMIDINoteEvent(MusicTrack track, MusicTimeStamp time, const MIDINoteMessage* message);
OSStatus MusicTrackNewMIDIChannelEvent(MusicTrack track, MusicTimeStamp time, const MIDIChannelMessage* message);
OSStatus MusicTrackNewMIDIRawDataEvent(MusicTrack track, MusicTimeStamp time, const MIDIRawData* rawData);
OSStatus MusicTrackNewExtendedNoteEvent(MusicTrack track, MusicTimeStamp time, const ExtendedNoteOnEvent* info);
OSStatus MusicTrackNewParameterEvent(MusicTrack track, MusicTimeStamp time, const ParameterEvent* info);
/// `bpm` must be > 0 and finite.
OSStatus MusicTrackNewExtendedTempoEvent(MusicTrack track, MusicTimeStamp time, double bpm);
OSStatus MusicTrackNewMetaEvent(MusicTrack track, MusicTimeStamp time, const MIDIMetaEvent* metaEvent);
OSStatus MusicTrackNewUserEvent(MusicTrack track, MusicTimeStamp time, const MusicEventUserData* userData);
OSStatus MusicTrackNewAUPresetEvent(MusicTrack track, MusicTimeStamp time, const AUPresetEvent* presetEvent);

// --- track editing (ranges are [start, end) in beats) ------------------------------------
// Every operation also takes the events at `end` when `end` is at or past the (source)
// track's length, so that clearing, moving or copying from 0 to the length takes the whole
// track.

/// Removes the events in the range; later events keep their times.
OSStatus MusicTrackClear(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime);
/// Removes the events in the range and moves later events back by its length.
OSStatus MusicTrackCut(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime);
/// Shifts the events in the range by `moveTime` beats (negative moves earlier); events that
/// would land before 0 land on 0. Moved events follow the events already at their new time.
OSStatus MusicTrackMoveEvents(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime,
                              MusicTimeStamp moveTime);
/// Copies the source range into the destination at `destInsertTime`, beside its events.
OSStatus MusicTrackMerge(MusicTrack sourceTrack, MusicTimeStamp sourceStartTime, MusicTimeStamp sourceEndTime,
                         MusicTrack destTrack, MusicTimeStamp destInsertTime);
/// Opens a gap of the range's length at `destInsertTime` (later destination events move
/// on) and copies the source range into it.
OSStatus MusicTrackCopyInsert(MusicTrack sourceTrack, MusicTimeStamp sourceStartTime,
                              MusicTimeStamp sourceEndTime, MusicTrack destTrack,
                              MusicTimeStamp destInsertTime);

// --- event iterator ----------------------------------------------------------------------
// An iterator stands on an event or past the end. When its track changes through another
// handle, the iterator finds its event again (or, when that event is gone, the event that
// follows its place). A disposed iterator gives paramErr, one whose track is gone
// kAudioToolboxErr_TrackNotFound.

/// An iterator on the first event of the track (past the end when the track is empty).
OSStatus NewMusicEventIterator(MusicTrack track, MusicEventIterator* outIterator);
OSStatus DisposeMusicEventIterator(MusicEventIterator iterator);
/// Moves to the first event at or after `timeStamp` (past the end when there is none).
OSStatus MusicEventIteratorSeek(MusicEventIterator iterator, MusicTimeStamp timeStamp);
/// From the last event: succeeds and leaves the iterator past the end. From past the end:
/// kAudioToolboxErr_EndOfTrack.
OSStatus MusicEventIteratorNextEvent(MusicEventIterator iterator);
/// From the first event: kAudioToolboxErr_StartOfTrack. From past the end: the last event.
OSStatus MusicEventIteratorPreviousEvent(MusicEventIterator iterator);
/// Time, type, a pointer to the stored record and its size; any out pointer may be null.
/// The size is the record's own: the head plus the payload for meta, raw and user data
/// (the stored copy is never shorter than the record's struct), 36 for an extended note with
/// parameters (they follow the record, and its `extendedParams` points at them).
/// kAudioToolboxErr_EndOfTrack when there is no current event.
OSStatus MusicEventIteratorGetEventInfo(MusicEventIterator iterator, MusicTimeStamp* outTimeStamp,
                                        MusicEventType* outEventType, const void** outEventData,
                                        uint32_t* outEventDataSize);
/// Moves the current event to a new time (the iterator stays on it).
OSStatus MusicEventIteratorSetEventTime(MusicEventIterator iterator, MusicTimeStamp timeStamp);
/// Deletes the current event; the iterator then stands on the next one (or past the end).
OSStatus MusicEventIteratorDeleteEvent(MusicEventIterator iterator);
OSStatus MusicEventIteratorHasPreviousEvent(MusicEventIterator iterator, bool* outHasPrevEvent);
/// True only when an event follows the current one.
OSStatus MusicEventIteratorHasNextEvent(MusicEventIterator iterator, bool* outHasNextEvent);
/// False on an empty track or past the end.
OSStatus MusicEventIteratorHasCurrentEvent(MusicEventIterator iterator, bool* outHasCurEvent);

// --- Standard MIDI Files -----------------------------------------------------------------
// Loading replaces every track and tempo event of the sequence (handles of its old tracks go
// stale; the tempo track keeps its handle). On failure the sequence is left with only an
// empty tempo track (the state of a new sequence) and the status tells why:
// kMusicSequenceFileErr_Malformed, kMusicSequenceFileErr_Unsupported (SMPTE time division is
// refused, not converted; format above 2; a file type other than MIDI),
// kMusicSequenceFileErr_TooLarge (the limits above), fnfErr, ioErr.
//
// Reading: formats 0, 1 and 2. In format 1 the first chunk is the tempo chunk: its tempo,
// meta and system events go to the tempo track. Set-tempo metas become extended-tempo events
// on the tempo track wherever they stand. The end of a track chunk is not stored; it sets the
// track's length. Note-ons pair with note-offs first in, first out (a note-on of velocity 0 is
// an off; an off without an on is dropped); a note left open ends at its chunk's end. With
// channels to tracks, the notes of one channel and key that came from different chunks pair
// again in their track, each taking the next of their offs in time order, as the track pairs
// when it is written and read back as one chunk: overlapping notes come back from a save as
// they were loaded. Running status survives meta and system-exclusive events. An escape
// packet (F7) holding exactly one system common or real-time message becomes a channel-message
// event; other F7 packets (the empty F7 00 included) and F0 system exclusives become raw-data
// events (F0 included in the latter). A bare system common or real-time status byte (F1 to F6, F8 to FE), which only an
// escape packet may carry, is skipped with its data bytes (F1 and F3 one, F2 two, the others
// none; a status byte ends them early); the load goes on, and one console line tells how many
// were skipped.
//
// Writing: format 1; chunk 0 is the tempo track (one FF 51 per tempo event, none without),
// then one chunk per track. Notes become note-on/note-off pairs (the off with the release
// velocity; at equal ticks the offs of earlier notes come first, a note without length has its
// off right after its on). Not written, having no form in a file: user, parameter, preset and
// extended-note events, notes of velocity 0, channel messages whose status is below 0x80 or
// 0xF0, stored end-of-track metas (the end comes once, at the larger of the last event's end
// and the track length). Raw data of length 0 is written as an empty escape packet (F7 00).
// A delta time holds at most 0x0FFFFFFF ticks: a gap between two events of a track longer than
// that at the resolution written fails the write with paramErr (-50), and nothing is written.
// Two gaps that no event of a file made are spared: a track's end that lies further after its
// last event ends as far as a delta time reaches (an empty tempo track as long as the song),
// and a note-off moves by the few ticks that its note's float duration leaves open where that
// keeps a gap within reach. So a file read is written back at its own division, unless channels
// to tracks put two events of one track further apart than any gap of the file.

OSStatus MusicSequenceFileLoad(MusicSequence sequence, const Url& fileURL, MusicSequenceFileTypeID fileTypeHint,
                               MusicSequenceLoadFlags flags);
OSStatus MusicSequenceFileLoadData(MusicSequence sequence, const std::vector<uint8_t>& data,
                                   MusicSequenceFileTypeID fileTypeHint, MusicSequenceLoadFlags flags);
OSStatus MusicSequenceFileLoadData(MusicSequence sequence, const void* data, size_t size,
                                   MusicSequenceFileTypeID fileTypeHint, MusicSequenceLoadFlags flags);

/// Writes a format-1 file atomically (a temporary file beside it, then a rename; through a
/// symbolic link the file it points to is replaced and the link kept). Without
/// kMusicSequenceFileFlags_EraseFile an existing file gives dupFNErr; with it, only a regular
/// file is replaced: a folder, pipe, device or socket at the location gives ioErr and stays.
/// `resolution` 0 means 480. A failed write tells its cause: dskFulErr (no space), vLckdErr
/// (read-only volume), permErr (no permission), dirNFErr (missing folder), ioErr (anything
/// else), and `outReason` then holds the system's reason in words.
OSStatus MusicSequenceFileCreate(MusicSequence sequence, const Url& fileURL, MusicSequenceFileTypeID fileType,
                                 MusicSequenceFileFlags flags, int16_t resolution, std::string* outReason = nullptr);
/// The bytes of a format-1 file in `*outData` (replaced; emptied on failure).
OSStatus MusicSequenceFileCreateData(MusicSequence sequence, MusicSequenceFileTypeID fileType,
                                     MusicSequenceFileFlags flags, int16_t resolution,
                                     std::vector<uint8_t>* outData);

// --- player ------------------------------------------------------------------------------
// A player without sound: it keeps its sequence (holding a reference), its time and whether
// it is playing.

OSStatus NewMusicPlayer(MusicPlayer* outPlayer);
/// Stops the player and drops its reference to the sequence.
OSStatus DisposeMusicPlayer(MusicPlayer player);
/// Installs `sequence` (null removes it); refused with kAudioToolboxErr_InvalidPlayerState
/// while playing.
OSStatus MusicPlayerSetSequence(MusicPlayer player, MusicSequence sequence);
OSStatus MusicPlayerGetSequence(MusicPlayer player, MusicSequence* outSequence);
OSStatus MusicPlayerSetTime(MusicPlayer player, MusicTimeStamp time);
OSStatus MusicPlayerGetTime(MusicPlayer player, MusicTimeStamp* outTime);
/// kAudioToolboxErr_NoSequence without a sequence.
OSStatus MusicPlayerPreroll(MusicPlayer player);
/// kAudioToolboxErr_NoSequence without a sequence.
OSStatus MusicPlayerStart(MusicPlayer player);
OSStatus MusicPlayerStop(MusicPlayer player);
OSStatus MusicPlayerIsPlaying(MusicPlayer player, bool* outIsPlaying);

// --- text dump ---------------------------------------------------------------------------

/// A text description of the sequence, its tracks, their properties and events.
std::string MusicSequenceDescription(MusicSequence sequence);
/// Prints MusicSequenceDescription to the console at once.
void CAShow(MusicSequence sequence);

}  // namespace platform

template <typename Tag>
struct std::hash<platform::MusicHandle<Tag>> {
  size_t operator()(platform::MusicHandle<Tag> handle) const noexcept { return std::hash<uint64_t>{}(handle.id); }
};
