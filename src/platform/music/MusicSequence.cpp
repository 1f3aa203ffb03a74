// The music sequence operations: sequences and their tracks, track properties, adding and
// editing events, the event iterator, Standard MIDI File loading and saving, and the text dump.
// Each operation looks its handle up in the registry under the registry lock (lockSequence,
// lockTrack, lockIterator hold the lock for the rest of the call) and answers a null or stale
// handle or a bad argument with a status.
#include "platform/music/MusicSequence.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Format.hpp"
#include "platform/music/MusicFaultInjection.hpp"
#include "platform/music/MusicStore.hpp"
#include "platform/music/StandardMIDIFile.hpp"

namespace platform {

using music::Locked;
using music::registry;
using music::Sequence;
using music::StoredEvent;
using music::Track;
using music::TrackContent;

// Expands to an early return of whatever nonzero status music::injectedFault reports for `name`;
// zero lets the call go on. Each operation that uses it places it first, so an injected fault is
// reported ahead of every argument and handle check.
#define MUSIC_FAULT_POINT(name)                                  \
  do {                                                           \
    if (OSStatus injected = music::injectedFault(name)) return injected; \
  } while (false)

namespace {

// Zero passes, and so does -0.0 because it compares equal to 0. NaN, both infinities and any
// negative time are refused.
bool validTime(double time) { return std::isfinite(time) && time >= 0; }

/// Looks a sequence handle up: paramErr for null, kAudioToolboxErr_NoSequence for a stale one.
OSStatus findSequence(MusicSequence handle, Sequence** out) {
  // A handle that tests false is an argument error. A non-null handle that the registry no longer
  // knows is reported as a missing sequence.
  if (!handle) return paramErr;
  *out = registry().sequence(handle.id);
  return *out ? noErr : kAudioToolboxErr_NoSequence;
}

/// paramErr for null, kAudioToolboxErr_TrackNotFound for a deleted track.
OSStatus findTrack(MusicTrack handle, Track** out) {
  // The same split applies here: a null handle is paramErr, and a handle the registry cannot
  // resolve is TrackNotFound.
  if (!handle) return paramErr;
  *out = registry().track(handle.id);
  return *out ? noErr : kAudioToolboxErr_TrackNotFound;
}

/// Locks the registry and looks a sequence handle up (see findSequence).
Locked<Sequence> lockSequence(MusicSequence handle) {
  // The unique_lock moves into the returned Locked, so the registry mutex stays held until the
  // caller's Locked goes out of scope, even when the lookup failed.
  Locked<Sequence> locked{std::unique_lock(registry().mutex)};
  locked.status = findSequence(handle, &locked.object);
  return locked;
}

/// Locks the registry and looks a track handle up (see findTrack).
Locked<Track> lockTrack(MusicTrack handle) {
  Locked<Track> locked{std::unique_lock(registry().mutex)};
  locked.status = findTrack(handle, &locked.object);
  return locked;
}

/// Locks the registry and looks up both tracks of a two-track edit (see findTrack): the
/// source, and the destination in `outDest`.
Locked<Track> lockTracks(MusicTrack source, MusicTrack dest, Track** outDest) {
  // The source is looked up first, so a bad source is reported before a bad destination. The
  // destination is found with findTrack rather than lockTrack because the mutex is already held.
  // Source and destination may be the same track.
  Locked<Track> locked = lockTrack(source);
  if (locked.status == noErr) locked.status = findTrack(dest, outDest);
  // On either failure the returned Locked holds no track, so callers need only test the source to
  // catch both errors.
  if (locked.status != noErr) locked.object = nullptr;
  return locked;
}

// The time is checked before the lock is taken, so a bad time is paramErr even for a stale track.
// content.add copies `size` bytes from `data`. changed() follows every edit, and iterators compare
// their stored generation against the track's to notice the edit.
OSStatus addEvent(MusicTrack handle, double time, MusicEventType type, const void* data, uint32_t size) {
  if (!validTime(time)) return paramErr;
  auto track = lockTrack(handle);
  if (!track) return track.status;
  track->content.add(time, type, data, size);
  track->changed();
  return noErr;
}

/// Size of a variable-length record with `header` bytes before `length` data bytes; 0 when
/// too large.
uint32_t variableSize(uint32_t header, uint32_t length) {
  // Returns 0 to mean "refuse"; every caller passes a header of 4 or 8, so a real size is never 0.
  // For example, raw data with length 3 gives 4 + 3 = 7 bytes, not sizeof(MIDIRawData).
  if (length > music::kMaxRecordBytes) return 0;
  return header + length;
}

}  // namespace

// --- sequences ---------------------------------------------------------------------------

OSStatus NewMusicSequence(MusicSequence* outSequence) {
  MUSIC_FAULT_POINT("NewMusicSequence");
  if (!outSequence) return paramErr;
  auto& reg = registry();
  // The lock is held over id creation, tempo-track creation and insertion, so no other call sees a
  // sequence that is only half built.
  std::lock_guard lock(reg.mutex);
  auto sequence = std::make_unique<Sequence>();
  sequence->id = reg.makeId();
  // The tempo track is made with the sequence and kept outside `tracks`. It therefore never shows
  // up in the track count or track indices, and it cannot be disposed.
  sequence->tempoTrack = reg.makeTrack(sequence.get());
  *outSequence = MusicSequence(sequence->id);
  // Moving the unique_ptr does not move the Sequence itself, so the pointer given to makeTrack
  // above stays valid.
  reg.sequences[sequence->id] = std::move(sequence);
  return noErr;
}

OSStatus DisposeMusicSequence(MusicSequence handle) {
  MUSIC_FAULT_POINT("DisposeMusicSequence");
  auto& reg = registry();
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  // The locked sequence goes to the registry's release while the lock is still held.
  reg.release(sequence);
  return noErr;
}

OSStatus MusicSequenceRetain(MusicSequence handle) {
  MUSIC_FAULT_POINT("MusicSequenceRetain");
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  // The count is refused at its maximum rather than wrapped to 0.
  if (sequence->references == UINT32_MAX) return kAudioToolboxErr_CannotDoInCurrentContext;
  ++sequence->references;
  return noErr;
}

// This operation has no fault point, and the null output check runs before the lock is taken.
OSStatus MusicSequenceGetRetainCount(MusicSequence handle, uint32_t* outCount) {
  if (!outCount) return paramErr;
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  *outCount = sequence->references;
  return noErr;
}

OSStatus MusicSequenceNewTrack(MusicSequence handle, MusicTrack* outTrack) {
  MUSIC_FAULT_POINT("MusicSequenceNewTrack");
  if (!outTrack) return paramErr;
  auto& reg = registry();
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  // The new track goes to the end of the list, so its index equals the track count before the
  // call.
  sequence->tracks.push_back(reg.makeTrack(sequence));
  *outTrack = MusicTrack(sequence->tracks.back()->id);
  return noErr;
}

OSStatus MusicSequenceDisposeTrack(MusicSequence handle, MusicTrack trackHandle) {
  MUSIC_FAULT_POINT("MusicSequenceDisposeTrack");
  auto& reg = registry();
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  Track* track;
  // The checks run in a fixed order: the sequence first, then the track handle, then ownership. A
  // track of another sequence gets TrackNotFound, and the tempo track gets
  // IllegalTrackDestination.
  if (OSStatus status = findTrack(trackHandle, &track)) return status;
  if (track->sequence != sequence) return kAudioToolboxErr_TrackNotFound;
  if (track == sequence->tempoTrack.get()) return kAudioToolboxErr_IllegalTrackDestination;
  // The track belongs to this sequence and is not its tempo track, so it is expected to be in
  // `tracks`; the erase below relies on finding it.
  auto found = std::find_if(sequence->tracks.begin(), sequence->tracks.end(),
                            [&](const auto& t) { return t.get() == track; });
  // forgetTrack runs before the erase, while `*track` still exists. Iterators on this track then
  // get TrackNotFound from findIterator.
  reg.forgetTrack(*track);
  sequence->tracks.erase(found);
  return noErr;
}

OSStatus MusicSequenceGetTrackCount(MusicSequence handle, uint32_t* outNumberOfTracks) {
  MUSIC_FAULT_POINT("MusicSequenceGetTrackCount");
  if (!outNumberOfTracks) return paramErr;
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  *outNumberOfTracks = uint32_t(sequence->tracks.size());
  return noErr;
}

OSStatus MusicSequenceGetIndTrack(MusicSequence handle, uint32_t trackIndex, MusicTrack* outTrack) {
  MUSIC_FAULT_POINT("MusicSequenceGetIndTrack");
  if (!outTrack) return paramErr;
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  // Index 0 is the first added track, not the tempo track.
  if (trackIndex >= sequence->tracks.size()) return kAudioToolboxErr_TrackIndexError;
  *outTrack = MusicTrack(sequence->tracks[trackIndex]->id);
  return noErr;
}

OSStatus MusicSequenceGetTrackIndex(MusicSequence handle, MusicTrack trackHandle, uint32_t* outTrackIndex) {
  MUSIC_FAULT_POINT("MusicSequenceGetTrackIndex");
  if (!outTrackIndex) return paramErr;
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  // The track handle is checked only after the sequence, so a bad sequence is reported first.
  if (!trackHandle) return paramErr;
  // The search is a linear scan by id. The tempo track and tracks of other sequences are never in
  // this list, so they report TrackNotFound.
  for (size_t i = 0; i < sequence->tracks.size(); ++i) {
    if (sequence->tracks[i]->id == trackHandle.id) {
      *outTrackIndex = uint32_t(i);
      return noErr;
    }
  }
  return kAudioToolboxErr_TrackNotFound;
}

OSStatus MusicSequenceGetTempoTrack(MusicSequence handle, MusicTrack* outTrack) {
  MUSIC_FAULT_POINT("MusicSequenceGetTempoTrack");
  if (!outTrack) return paramErr;
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  *outTrack = MusicTrack(sequence->tempoTrack->id);
  return noErr;
}

OSStatus MusicSequenceGetEventCounts(MusicSequence handle, MusicEventTypeCounts* outCounts,
                                     MusicEventTypeCounts* outBytes) {
  // There is no fault point here. outBytes is optional, but outCounts is required.
  if (!outCounts) return paramErr;
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  MusicEventTypeCounts bytes{};
  // Both tallies start at zero. Byte totals are built in a local array and written out only at the
  // end, so a null outBytes costs nothing.
  outCounts->fill(0);
  auto count = [&](const Track& track) {
    for (const StoredEvent& event : track.content.events) {
      // Event types at or past the array size are left out of both the counts and the byte totals.
      if (event.type >= outCounts->size()) continue;
      ++(*outCounts)[event.type];
      bytes[event.type] += event.size;
    }
  };
  // The tempo track is counted along with every track in the list.
  count(*sequence->tempoTrack);
  for (const auto& track : sequence->tracks) count(*track);
  if (outBytes) *outBytes = bytes;
  return noErr;
}

OSStatus MusicSequenceSetSequenceType(MusicSequence handle, MusicSequenceType type) {
  MUSIC_FAULT_POINT("MusicSequenceSetSequenceType");
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  // The type is validated after the lookup, so a stale handle wins over a bad type.
  if (type != kMusicSequenceType_Beats && type != kMusicSequenceType_Seconds &&
      type != kMusicSequenceType_Samples) {
    return kAudioToolboxErr_InvalidSequenceType;
  }
  sequence->type = type;
  return noErr;
}

OSStatus MusicSequenceGetSequenceType(MusicSequence handle, MusicSequenceType* outType) {
  MUSIC_FAULT_POINT("MusicSequenceGetSequenceType");
  if (!outType) return paramErr;
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  *outType = sequence->type;
  return noErr;
}

OSStatus MusicSequenceGetSecondsForBeats(MusicSequence handle, MusicTimeStamp beats, double* outSeconds) {
  MUSIC_FAULT_POINT("MusicSequenceGetSecondsForBeats");
  // NaN, infinite and negative beats are refused before the lock is taken. The conversion itself
  // is done by music::secondsForBeats on the locked sequence.
  if (!outSeconds || !validTime(beats)) return paramErr;
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  *outSeconds = music::secondsForBeats(*sequence, beats);
  return noErr;
}

OSStatus MusicSequenceGetBeatsForSeconds(MusicSequence handle, double seconds, MusicTimeStamp* outBeats) {
  MUSIC_FAULT_POINT("MusicSequenceGetBeatsForSeconds");
  // The same rules apply to seconds; music::beatsForSeconds does the conversion.
  if (!outBeats || !validTime(seconds)) return paramErr;
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  *outBeats = music::beatsForSeconds(*sequence, seconds);
  return noErr;
}

OSStatus MusicTrackGetSequence(MusicTrack handle, MusicSequence* outSequence) {
  MUSIC_FAULT_POINT("MusicTrackGetSequence");
  if (!outSequence) return paramErr;
  auto track = lockTrack(handle);
  if (!track) return track.status;
  *outSequence = MusicSequence(track->sequence->id);
  return noErr;
}

// --- track properties --------------------------------------------------------------------

OSStatus MusicTrackGetProperty(MusicTrack handle, uint32_t propertyID, void* outData, uint32_t* ioLength) {
  MUSIC_FAULT_POINT("MusicTrackGetProperty");
  if (!outData || !ioLength) return paramErr;
  auto track = lockTrack(handle);
  if (!track) return track.status;
  const TrackContent& content = track->content;
  // A zero *ioLength accepts any size. A nonzero one must be at least the value's size; a larger
  // buffer is fine, and *ioLength is rewritten to the bytes actually copied. Example: LoopInfo
  // with *ioLength 8 gives paramErr (16 needed); with 0 or 32 it copies 16 and sets 16.
  auto hand = [&](const auto& value) -> OSStatus {
    uint32_t size = sizeof value;
    if (*ioLength != 0 && *ioLength < size) return paramErr;
    std::memcpy(outData, &value, size);
    *ioLength = size;
    return noErr;
  };
  switch (propertyID) {
    case kSequenceTrackProperty_LoopInfo: return hand(content.loopInfo);
    case kSequenceTrackProperty_OffsetTime: return hand(content.offsetTime);
    // The three flags are reported as one byte each, 0 or 1.
    case kSequenceTrackProperty_MuteStatus: return hand(uint8_t(content.mute));
    case kSequenceTrackProperty_SoloStatus: return hand(uint8_t(content.solo));
    case kSequenceTrackProperty_AutomatedParameters: return hand(uint8_t(content.automatedParameters));
    // The reported length is whatever content.length() computes now; it is not read back as a
    // stored field.
    case kSequenceTrackProperty_TrackLength: return hand(content.length());
    // The time resolution is always the default constant, whatever the track holds.
    case kSequenceTrackProperty_TimeResolution: return hand(kMusicSequenceDefaultResolution);
    default: return paramErr;
  }
}

OSStatus MusicTrackSetProperty(MusicTrack handle, uint32_t propertyID, const void* data, uint32_t length) {
  MUSIC_FAULT_POINT("MusicTrackSetProperty");
  if (!data) return paramErr;
  auto track = lockTrack(handle);
  if (!track) return track.status;
  TrackContent& content = track->content;
  // The byte count must equal the field size exactly. Anything larger or smaller is refused, and
  // the field is left unchanged.
  auto take = [&](auto& value) -> bool {
    if (length != sizeof value) return false;
    std::memcpy(&value, data, sizeof value);
    return true;
  };
  switch (propertyID) {
    case kSequenceTrackProperty_LoopInfo: {
      MusicTrackLoopInfo info;
      // loopDuration must be finite and at least zero. numberOfLoops is taken as given.
      if (!take(info) || !validTime(info.loopDuration)) return paramErr;
      content.loopInfo = info;
      return noErr;
    }
    case kSequenceTrackProperty_OffsetTime: {
      double offset;
      // An offset may be negative but must be finite.
      if (!take(offset) || !std::isfinite(offset)) return paramErr;
      content.offsetTime = offset;
      return noErr;
    }
    case kSequenceTrackProperty_MuteStatus:
    case kSequenceTrackProperty_SoloStatus: {
      uint8_t value;
      if (!take(value)) return paramErr;
      (propertyID == kSequenceTrackProperty_MuteStatus ? content.mute : content.solo) = value != 0;
      return noErr;
    }
    case kSequenceTrackProperty_TrackLength: {
      double value;
      if (!take(value) || !validTime(value)) return paramErr;
      // The value goes to lengthSet, which Cut and CopyInsert later adjust.
      content.lengthSet = value;
      return noErr;
    }
    // These two properties can be read but not written.
    case kSequenceTrackProperty_AutomatedParameters:
    case kSequenceTrackProperty_TimeResolution:
      return kAudioToolboxErr_CannotDoInCurrentContext;
    default:
      return paramErr;
  }
}

// --- adding events -----------------------------------------------------------------------

OSStatus MusicTrackNewMIDINoteEvent(MusicTrack track, MusicTimeStamp time, const MIDINoteMessage* message) {
  MUSIC_FAULT_POINT("MusicTrackNewMIDINoteEvent");
  // Checks run in order: the message, then the duration, then in addEvent the time, and only then
  // the track handle.
  if (!message || !std::isfinite(message->duration) || message->duration < 0) return paramErr;
  return addEvent(track, time, kMusicEventType_MIDINoteMessage, message, sizeof *message);
}

OSStatus MusicTrackNewMIDIChannelEvent(MusicTrack track, MusicTimeStamp time, const MIDIChannelMessage* message) {
  MUSIC_FAULT_POINT("MusicTrackNewMIDIChannelEvent");
  if (!message) return paramErr;
  return addEvent(track, time, kMusicEventType_MIDIChannelMessage, message, sizeof *message);
}

OSStatus MusicTrackNewMIDIRawDataEvent(MusicTrack track, MusicTimeStamp time, const MIDIRawData* rawData) {
  MUSIC_FAULT_POINT("MusicTrackNewMIDIRawDataEvent");
  if (!rawData) return paramErr;
  // `length` data bytes are read from rawData->data, past the declared struct. The caller must
  // provide that many bytes there.
  uint32_t size = variableSize(offsetof(MIDIRawData, data), rawData->length);
  if (size == 0) return paramErr;
  return addEvent(track, time, kMusicEventType_MIDIRawData, rawData, size);
}

OSStatus MusicTrackNewExtendedNoteEvent(MusicTrack track, MusicTimeStamp time, const ExtendedNoteOnEvent* info) {
  MUSIC_FAULT_POINT("MusicTrackNewExtendedNoteEvent");
  if (!info || !std::isfinite(info->duration) || info->duration < 0) return paramErr;
  // The parameters are copied behind the record (and reported as part of it); the stored
  // pointer is set to that copy whenever the event is read.
  ExtendedNoteOnEvent copy = *info;
  // The caller's pointer is never stored. GetEventInfo writes the address of the stored copy into
  // this field instead.
  copy.extendedParams = nullptr;
  // The buffer holds 24 record bytes plus 12 parameter bytes. The event is 24 bytes without
  // parameters and 36 with them.
  uint8_t bytes[sizeof(ExtendedNoteOnEvent) + sizeof(MusicDeviceNoteParams)] = {};
  std::memcpy(bytes, &copy, sizeof copy);
  uint32_t size = sizeof copy;
  if (info->extendedParams) {
    MusicDeviceNoteParams params = *info->extendedParams;
    // Only the pitch and velocity pair fits in the stored parameters, so argCount is capped. For
    // example, 5 is stored as 2, while 0 and 1 stay as they are.
    params.argCount = std::min<uint32_t>(params.argCount, 2);
    std::memcpy(bytes + sizeof copy, &params, sizeof params);
    size = sizeof bytes;
  }
  return addEvent(track, time, kMusicEventType_ExtendedNote, bytes, size);
}

OSStatus MusicTrackNewParameterEvent(MusicTrack track, MusicTimeStamp time, const ParameterEvent* info) {
  MUSIC_FAULT_POINT("MusicTrackNewParameterEvent");
  if (!info) return paramErr;
  return addEvent(track, time, kMusicEventType_Parameter, info, sizeof *info);
}

OSStatus MusicTrackNewExtendedTempoEvent(MusicTrack track, MusicTimeStamp time, double bpm) {
  MUSIC_FAULT_POINT("MusicTrackNewExtendedTempoEvent");
  // Zero, negative and non-finite tempos are refused. Nothing here limits these events to the
  // tempo track.
  if (!std::isfinite(bpm) || bpm <= 0) return paramErr;
  ExtendedTempoEvent event{bpm};
  return addEvent(track, time, kMusicEventType_ExtendedTempo, &event, sizeof event);
}

OSStatus MusicTrackNewMetaEvent(MusicTrack track, MusicTimeStamp time, const MIDIMetaEvent* metaEvent) {
  MUSIC_FAULT_POINT("MusicTrackNewMetaEvent");
  if (!metaEvent) return paramErr;
  // The record is the 8-byte header plus the payload; for example, dataLength 3 gives 11 bytes
  // copied from metaEvent.
  uint32_t size = variableSize(offsetof(MIDIMetaEvent, data), metaEvent->dataLength);
  if (size == 0) return paramErr;
  return addEvent(track, time, kMusicEventType_Meta, metaEvent, size);
}

OSStatus MusicTrackNewUserEvent(MusicTrack track, MusicTimeStamp time, const MusicEventUserData* userData) {
  MUSIC_FAULT_POINT("MusicTrackNewUserEvent");
  if (!userData) return paramErr;
  // The user record is a 4-byte length plus the data, so length 10 gives 14 bytes.
  uint32_t size = variableSize(offsetof(MusicEventUserData, data), userData->length);
  if (size == 0) return paramErr;
  return addEvent(track, time, kMusicEventType_User, userData, size);
}

OSStatus MusicTrackNewAUPresetEvent(MusicTrack track, MusicTimeStamp time, const AUPresetEvent* presetEvent) {
  MUSIC_FAULT_POINT("MusicTrackNewAUPresetEvent");
  if (!presetEvent) return paramErr;
  // Only the 16-byte record is copied. Whatever `preset` points to is kept only by reference.
  return addEvent(track, time, kMusicEventType_AUPreset, presetEvent, sizeof *presetEvent);
}

OSStatus MusicTrackNewEventForTesting(MusicTrack track, MusicTimeStamp time, MusicEventType type, const void* data,
                                      uint32_t size) {
  // Any type number is accepted, including one that event counting skips. Only the size limit and
  // the checks in addEvent apply, and this call has no fault point.
  if (size > music::kMaxRecordBytes) return paramErr;
  return addEvent(track, time, type, data, size);
}

// --- track editing -----------------------------------------------------------------------

namespace {

// An empty range with start equal to end is valid.
bool validRange(double start, double end) { return validTime(start) && validTime(end) && start <= end; }

/// Index past the events that [start, end) takes out of a track: those before `end`, and
/// those at `end` too when the range reaches the track's length, so that clearing up to the
/// length empties a track whose last event has no duration.
size_t rangeEnd(const TrackContent& content, double start, double end) {
  // This applies only to a nonempty range. For example, with events at 0 and 4 and a length of 4,
  // [0, 4) takes both events, but [0, 3) stops before 3. An empty range like [4, 4) takes nothing.
  if (start < end && end >= content.length()) return content.events.size();
  return content.lowerBound(end);
}

/// Copies the events of [start, end) of `source` (with those at `end` when it reaches the
/// source's length), moved by `shift`, into `dest` (which may be the same track).
void copyRange(Track& source, double start, double end, Track& dest, double shift) {
  TrackContent& from = source.content;
  size_t first = from.lowerBound(start);
  size_t last = rangeEnd(from, start, end);
  if (first >= last) return;
  // The chosen events are copied out first because `dest` may be `source`, and adding to it would
  // change the vector being read.
  std::vector<StoredEvent> picked(from.events.begin() + std::ptrdiff_t(first),
                                  from.events.begin() + std::ptrdiff_t(last));
  // The pool is snapshotted too, since adding to the same track can change `from.pool`. recordIn
  // reads each record from this copy.
  std::vector<uint64_t> pool = from.pool;  // the source may be the destination
  for (const StoredEvent& event : picked) {
    // In every caller, time plus shift is mathematically at least the insert time. The clamp keeps
    // a result that rounding pushes below zero at zero.
    dest.content.add(std::max(0.0, event.time + shift), event.type, TrackContent::recordIn(event, pool),
                     event.size);
  }
  // changed() is called once, after all the adds.
  dest.changed();
}

/// Moves every event at or after `from` by `shift` beats (shift >= 0).
void shiftFrom(Track& track, double from, double shift) {
  TrackContent& content = track.content;
  // Every event from `from` onward moves by the same non-negative amount. Events before `from`
  // stay earlier, so the time order holds without re-sorting.
  for (size_t i = content.lowerBound(from); i < content.events.size(); ++i) content.events[i].time += shift;
  track.changed();
}

}  // namespace

OSStatus MusicTrackClear(MusicTrack handle, MusicTimeStamp startTime, MusicTimeStamp endTime) {
  MUSIC_FAULT_POINT("MusicTrackClear");
  if (!validRange(startTime, endTime)) return paramErr;
  auto track = lockTrack(handle);
  if (!track) return track.status;
  TrackContent& content = track->content;
  // Events later than the range keep their times, and lengthSet is not touched.
  content.erase(content.lowerBound(startTime), rangeEnd(content, startTime, endTime));
  track->changed();
  return noErr;
}

OSStatus MusicTrackCut(MusicTrack handle, MusicTimeStamp startTime, MusicTimeStamp endTime) {
  MUSIC_FAULT_POINT("MusicTrackCut");
  if (!validRange(startTime, endTime)) return paramErr;
  auto track = lockTrack(handle);
  if (!track) return track.status;
  TrackContent& content = track->content;
  double span = endTime - startTime;
  content.erase(content.lowerBound(startTime), rangeEnd(content, startTime, endTime));
  // After the erase, the events at or after endTime are the ones that followed the range. An event
  // at endTime that was kept, because the range did not reach the length, lands at startTime.
  // Earlier events stay before startTime, so the order holds.
  for (size_t i = content.lowerBound(endTime); i < content.events.size(); ++i) content.events[i].time -= span;
  // The set length shrinks by the part of the range it covers. For example, with lengthSet 10,
  // cutting [2, 5) gives 7. With lengthSet 4, the same cut gives 4 − (4 − 2) = 2. A length at or
  // before startTime is unchanged.
  if (content.lengthSet > startTime) {
    content.lengthSet -= std::min(content.lengthSet, endTime) - startTime;
  }
  track->changed();
  return noErr;
}

OSStatus MusicTrackMoveEvents(MusicTrack handle, MusicTimeStamp startTime, MusicTimeStamp endTime,
                              MusicTimeStamp moveTime) {
  MUSIC_FAULT_POINT("MusicTrackMoveEvents");
  if (!validRange(startTime, endTime) || !std::isfinite(moveTime)) return paramErr;
  auto track = lockTrack(handle);
  if (!track) return track.status;
  // A zero move or an empty range succeeds without changes, but only after the handle has been
  // checked.
  if (moveTime == 0 || startTime == endTime) return noErr;
  TrackContent& content = track->content;
  size_t first = content.lowerBound(startTime);
  size_t last = rangeEnd(content, startTime, endTime);
  if (first >= last) return noErr;
  // Take the moved events out and put them back at their new times, after the events that
  // stay there. Their records stay where they are in the pool.
  std::vector<StoredEvent> moved(content.events.begin() + std::ptrdiff_t(first),
                                 content.events.begin() + std::ptrdiff_t(last));
  content.events.erase(content.events.begin() + std::ptrdiff_t(first),
                       content.events.begin() + std::ptrdiff_t(last));
  for (StoredEvent& event : moved) {
    // A negative move clamps at zero; for example, an event at 1 moved by −3 lands at 0.
    event.time = std::max(0.0, event.time + moveTime);
    // Each moved event gets a fresh serial and goes after any events already at its new time. The
    // moved events are handled in order, so those landing on the same time keep their relative
    // order.
    event.serial = content.takeSerial();
    auto at = std::upper_bound(content.events.begin(), content.events.end(), event.time,
                               [](double t, const StoredEvent& e) { return t < e.time; });
    content.events.insert(at, event);
  }
  track->changed();
  return noErr;
}

OSStatus MusicTrackMerge(MusicTrack sourceTrack, MusicTimeStamp sourceStartTime, MusicTimeStamp sourceEndTime,
                         MusicTrack destTrack, MusicTimeStamp destInsertTime) {
  MUSIC_FAULT_POINT("MusicTrackMerge");
  if (!validRange(sourceStartTime, sourceEndTime) || !validTime(destInsertTime)) return paramErr;
  Track* dest;
  auto source = lockTracks(sourceTrack, destTrack, &dest);
  if (!source) return source.status;
  // The shift is the insert time minus the range start. For example, source [2, 6) inserted at 10
  // gives a shift of 8, so an event at 3 lands at 11. Destination events and the destination's
  // lengthSet are unchanged.
  copyRange(*source, sourceStartTime, sourceEndTime, *dest, destInsertTime - sourceStartTime);
  return noErr;
}

OSStatus MusicTrackCopyInsert(MusicTrack sourceTrack, MusicTimeStamp sourceStartTime,
                              MusicTimeStamp sourceEndTime, MusicTrack destTrack,
                              MusicTimeStamp destInsertTime) {
  MUSIC_FAULT_POINT("MusicTrackCopyInsert");
  if (!validRange(sourceStartTime, sourceEndTime) || !validTime(destInsertTime)) return paramErr;
  Track* dest;
  auto source = lockTracks(sourceTrack, destTrack, &dest);
  if (!source) return source.status;
  double span = sourceEndTime - sourceStartTime;
  // An empty range returns before the destination is changed.
  if (span == 0) return noErr;
  // For the same track, shifting first would move part of the source range. For example, with
  // source [0, 4) inserted at 2, events at 2 to 4 would move to 6 to 8 and be missed.
  if (source == dest) {
    // Copy first, so the source range is read before the gap moves it.
    Track scratch;
    copyRange(*source, sourceStartTime, sourceEndTime, scratch, destInsertTime - sourceStartTime);
    shiftFrom(*dest, destInsertTime, span);
    // The scratch events already carry their final times. So the whole scratch track is copied
    // with no shift, and an infinite end takes everything.
    copyRange(scratch, 0, INFINITY, *dest, 0);
  } else {
    // A gap of `span` is opened at the insert point, then the source range fills it. For example,
    // with span 4 inserted at 10, dest events at or after 10 move by 4, and the copies land in
    // [10, 14).
    shiftFrom(*dest, destInsertTime, span);
    copyRange(*source, sourceStartTime, sourceEndTime, *dest, destInsertTime - sourceStartTime);
  }
  // A set length past the insert point grows by the inserted span.
  if (dest->content.lengthSet > destInsertTime) dest->content.lengthSet += span;
  return noErr;
}

// --- event iterator ----------------------------------------------------------------------

namespace {

void place(music::IteratorState& state, const Track& track, size_t position) {
  const auto& events = track.content.events;
  // The position is clamped to the event count, where the count itself means past the end. time
  // and serial are refreshed only when an event is current, and they are the key findIterator
  // searches by.
  state.position = std::min(position, events.size());
  state.pastEnd = state.position >= events.size();
  if (!state.pastEnd) {
    state.time = events[state.position].time;
    state.serial = events[state.position].serial;
  }
  // Recording the generation tells findIterator that this position matches the track as it is now.
  state.generation = track.generation;
}

/// Looks the iterator up and brings its position up to date with its track: paramErr for a
/// null or disposed iterator, kAudioToolboxErr_TrackNotFound when its track is gone.
OSStatus findIterator(MusicEventIterator handle, music::IteratorState** outState, Track** outTrack) {
  if (!handle) return paramErr;
  auto& reg = registry();
  auto found = reg.iterators.find(handle.id);
  // An unknown or already-disposed iterator is reported as an argument error.
  if (found == reg.iterators.end()) return paramErr;
  music::IteratorState& state = found->second;
  Track* track = reg.track(state.trackId);
  // The iterator survives its track's deletion, but every call on it then reports TrackNotFound.
  if (!track) return kAudioToolboxErr_TrackNotFound;
  if (state.generation != track->generation) {
    // The track changed through another handle: find the current event again by its key,
    // or the event that now follows its place.
    const auto& events = track->content.events;
    // An iterator that was past the end stays past the end, even if events were added.
    size_t position = events.size();
    if (!state.pastEnd) {
      // This search assumes the events are ordered by time and then serial. It finds the first
      // event not before the stored key, which is the same event if it is still there, or the one
      // now following its place. For example, if another handle deletes the event at (2, serial
      // 7), the iterator lands on the next key after it.
      auto at = std::lower_bound(events.begin(), events.end(), state, [](const StoredEvent& e, const auto& key) {
        return e.time < key.time || (e.time == key.time && e.serial < key.serial);
      });
      position = size_t(at - events.begin());
    }
    place(state, *track, position);
  }
  *outState = &state;
  *outTrack = track;
  return noErr;
}

/// Locks the registry and looks an iterator up (see findIterator): its track, and its state in
/// `outState`.
Locked<Track> lockIterator(MusicEventIterator handle, music::IteratorState** outState) {
  // The lock stays held with the returned Locked, so the state pointer and track are used only
  // under it.
  Locked<Track> locked{std::unique_lock(registry().mutex)};
  locked.status = findIterator(handle, outState, &locked.object);
  return locked;
}


}  // namespace

OSStatus NewMusicEventIterator(MusicTrack handle, MusicEventIterator* outIterator) {
  MUSIC_FAULT_POINT("NewMusicEventIterator");
  if (!outIterator) return paramErr;
  auto& reg = registry();
  auto track = lockTrack(handle);
  if (!track) return track.status;
  uint64_t id = reg.makeId();
  // The state is created in the registry map under the id just made. It holds the track's id
  // rather than a pointer.
  music::IteratorState& state = reg.iterators[id];
  state.trackId = track->id;
  // The iterator starts at the first event, or past the end on an empty track.
  place(state, *track, 0);
  *outIterator = MusicEventIterator(id);
  return noErr;
}

OSStatus DisposeMusicEventIterator(MusicEventIterator handle) {
  MUSIC_FAULT_POINT("DisposeMusicEventIterator");
  if (!handle) return paramErr;
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  // Only the iterator state is removed. An unknown or already-disposed id gives paramErr.
  return reg.iterators.erase(handle.id) ? noErr : paramErr;
}

OSStatus MusicEventIteratorSeek(MusicEventIterator handle, MusicTimeStamp timeStamp) {
  MUSIC_FAULT_POINT("MusicEventIteratorSeek");
  if (!validTime(timeStamp)) return paramErr;
  music::IteratorState* state;
  auto track = lockIterator(handle, &state);
  if (!track) return track.status;
  // The iterator lands on the first event at or after the time. A time beyond the last event
  // leaves it past the end, with no error.
  place(*state, *track, track->content.lowerBound(timeStamp));
  return noErr;
}

OSStatus MusicEventIteratorNextEvent(MusicEventIterator handle) {
  MUSIC_FAULT_POINT("MusicEventIteratorNextEvent");
  music::IteratorState* state;
  auto track = lockIterator(handle, &state);
  if (!track) return track.status;
  if (state->pastEnd) return kAudioToolboxErr_EndOfTrack;
  // Moving from the last event goes past the end and still returns noErr. Only a call made already
  // past the end reports EndOfTrack.
  place(*state, *track, state->position + 1);
  return noErr;
}

OSStatus MusicEventIteratorPreviousEvent(MusicEventIterator handle) {
  MUSIC_FAULT_POINT("MusicEventIteratorPreviousEvent");
  music::IteratorState* state;
  auto track = lockIterator(handle, &state);
  if (!track) return track.status;
  // From past the end, position equals the event count, so stepping back lands on the last event.
  // On an empty track position is 0, so the call reports StartOfTrack.
  if (state->position == 0) return kAudioToolboxErr_StartOfTrack;
  place(*state, *track, state->position - 1);
  return noErr;
}

OSStatus MusicEventIteratorGetEventInfo(MusicEventIterator handle, MusicTimeStamp* outTimeStamp,
                                        MusicEventType* outEventType, const void** outEventData,
                                        uint32_t* outEventDataSize) {
  MUSIC_FAULT_POINT("MusicEventIteratorGetEventInfo");
  music::IteratorState* state;
  auto track = lockIterator(handle, &state);
  if (!track) return track.status;
  if (state->pastEnd) return kAudioToolboxErr_EndOfTrack;
  TrackContent& content = track->content;
  StoredEvent& event = content.events[state->position];
  // record points into the track's own storage, not a copy, and it may be null for an event with
  // no data. A record read this way can be written through to change the stored event.
  uint8_t* record = content.record(event);
  // Only a 36-byte extended note carries parameters. A 24-byte one keeps the null pointer set when
  // it was added.
  if (record && event.type == kMusicEventType_ExtendedNote &&
      event.size >= sizeof(ExtendedNoteOnEvent) + sizeof(MusicDeviceNoteParams)) {
    // Point the stored extended note at its stored parameters (the pool may have moved).
    auto* params = reinterpret_cast<MusicDeviceNoteParams*>(record + sizeof(ExtendedNoteOnEvent));
    // memcpy writes the pointer without assuming the field is aligned. It is rewritten on every
    // read because the record's address can change between reads.
    std::memcpy(record + offsetof(ExtendedNoteOnEvent, extendedParams), &params, sizeof params);
  }
  if (outTimeStamp) *outTimeStamp = event.time;
  if (outEventType) *outEventType = event.type;
  if (outEventData) *outEventData = record;
  if (outEventDataSize) *outEventDataSize = event.size;
  return noErr;
}

OSStatus MusicEventIteratorSetEventTime(MusicEventIterator handle, MusicTimeStamp timeStamp) {
  MUSIC_FAULT_POINT("MusicEventIteratorSetEventTime");
  if (!validTime(timeStamp)) return paramErr;
  music::IteratorState* state;
  auto track = lockIterator(handle, &state);
  if (!track) return track.status;
  if (state->pastEnd) return kAudioToolboxErr_EndOfTrack;
  TrackContent& content = track->content;
  // The event is taken by value, because the erase below invalidates references into the vector.
  StoredEvent event = content.events[state->position];
  content.events.erase(content.events.begin() + std::ptrdiff_t(state->position));
  event.time = timeStamp;
  event.serial = content.takeSerial();
  // The event goes after any events already at the new time. For example, with events at 1, 2 and
  // 3 and the iterator on 1, setting 2.5 gives the order 2, 2.5, 3 with the iterator at index 1.
  auto at = std::upper_bound(content.events.begin(), content.events.end(), timeStamp,
                             [](double t, const StoredEvent& e) { return t < e.time; });
  size_t position = size_t(at - content.events.begin());
  content.events.insert(at, event);
  track->changed();
  // place runs after changed(), so the iterator takes the new generation and stays on the moved
  // event.
  place(*state, *track, position);
  return noErr;
}

OSStatus MusicEventIteratorDeleteEvent(MusicEventIterator handle) {
  MUSIC_FAULT_POINT("MusicEventIteratorDeleteEvent");
  music::IteratorState* state;
  auto track = lockIterator(handle, &state);
  if (!track) return track.status;
  if (state->pastEnd) return kAudioToolboxErr_EndOfTrack;
  size_t position = state->position;
  track->content.erase(position, position + 1);
  track->changed();
  // After the delete, the same index holds the event that followed the deleted one. When the last
  // event is deleted, the iterator goes past the end.
  place(*state, *track, position);
  return noErr;
}

OSStatus MusicEventIteratorHasPreviousEvent(MusicEventIterator handle, bool* outHasPrevEvent) {
  MUSIC_FAULT_POINT("MusicEventIteratorHasPreviousEvent");
  if (!outHasPrevEvent) return paramErr;
  music::IteratorState* state;
  auto track = lockIterator(handle, &state);
  if (!track) return track.status;
  *outHasPrevEvent = state->position > 0 && !track->content.events.empty();
  return noErr;
}

OSStatus MusicEventIteratorHasNextEvent(MusicEventIterator handle, bool* outHasNextEvent) {
  MUSIC_FAULT_POINT("MusicEventIteratorHasNextEvent");
  if (!outHasNextEvent) return paramErr;
  music::IteratorState* state;
  auto track = lockIterator(handle, &state);
  if (!track) return track.status;
  *outHasNextEvent = !state->pastEnd && state->position + 1 < track->content.events.size();
  return noErr;
}

OSStatus MusicEventIteratorHasCurrentEvent(MusicEventIterator handle, bool* outHasCurEvent) {
  MUSIC_FAULT_POINT("MusicEventIteratorHasCurrentEvent");
  if (!outHasCurEvent) return paramErr;
  music::IteratorState* state;
  auto track = lockIterator(handle, &state);
  if (!track) return track.status;
  *outHasCurEvent = !state->pastEnd;
  return noErr;
}

// --- Standard MIDI Files -----------------------------------------------------------------

namespace {

/// Replaces the content of the sequence by a loaded one: new tracks, the same tempo track.
void install(Sequence& sequence, music::LoadedSequence&& loaded) {
  auto& reg = registry();
  // Every old track is dropped from the registry, so handles and iterators on those tracks go
  // stale.
  for (auto& track : sequence.tracks) reg.forgetTrack(*track);
  sequence.tracks.clear();
  // The tempo track object and its id survive; only its content is replaced. Its handle therefore
  // stays valid, and its iterators re-find their place through the changed generation.
  sequence.tempoTrack->content = std::move(loaded.tempo);
  sequence.tempoTrack->changed();
  for (TrackContent& content : loaded.tracks) {
    // The loaded tracks get new ids and are appended in load order.
    sequence.tracks.push_back(reg.makeTrack(&sequence));
    sequence.tracks.back()->content = std::move(content);
  }
}

OSStatus loadBytes(MusicSequence handle, const uint8_t* data, size_t size, MusicSequenceFileTypeID type,
                   MusicSequenceLoadFlags flags) {
  // The Locked is a temporary, so the lock is released again before parsing. A bad handle is
  // reported before any other check.
  if (OSStatus status = lockSequence(handle).status) return status;
  // A null pointer is accepted only together with a size of zero.
  if (!data && size) return paramErr;
  if (type != kMusicSequenceFile_MIDIType && type != kMusicSequenceFile_AnyType) {
    return kMusicSequenceFileErr_Unsupported;
  }
  // Any flag bit other than ChannelsToTracks is refused.
  if (flags & ~kMusicSequenceLoadSMF_ChannelsToTracks) return paramErr;
  music::LoadedSequence loaded;
  OSStatus result = music::readStandardMIDIFile(data, size, flags, &loaded);
  // A failed parse still empties the sequence: an empty load is installed, and the parse status is
  // returned.
  if (result != noErr) loaded = music::LoadedSequence{};
  if (loaded.skippedSystemMessages > 0) {
    printNow("MusicSequenceFileLoad: skipped " + std::to_string(loaded.skippedSystemMessages) +
             " system message(s) standing outside an escape packet.");
  }
  // The handle is looked up again under a new lock, because the sequence may have been disposed
  // while parsing ran unlocked.
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  install(*sequence, std::move(loaded));
  return result;
}

OSStatus createBytes(MusicSequence handle, MusicSequenceFileTypeID type, int16_t resolution,
                     std::vector<uint8_t>* out) {
  // The output is cleared first, so every failure below leaves it empty.
  out->clear();
  if (type != kMusicSequenceFile_MIDIType) return kMusicSequenceFileErr_Unsupported;
  if (resolution < 0) return paramErr;
  // A resolution of 0 selects the default, and a negative one is refused.
  if (resolution == 0) resolution = kMusicSequenceDefaultResolution;
  auto sequence = lockSequence(handle);
  if (!sequence) return sequence.status;
  // The registry lock is held for the whole encoding.
  return music::writeStandardMIDIFile(*sequence, resolution, out);
}

}  // namespace

OSStatus MusicSequenceFileLoad(MusicSequence sequence, const Url& fileURL, MusicSequenceFileTypeID fileTypeHint,
                               MusicSequenceLoadFlags flags) {
  MUSIC_FAULT_POINT("MusicSequenceFileLoad");
  if (!fileURL.isFileURL() || fileURL.path().empty()) return paramErr;
  const std::string& path = fileURL.path();
  std::error_code error;
  // With an error_code, a missing path gives a status that fails exists(), so it becomes fnfErr.
  // Directories and other non-regular entries become ioErr.
  auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return fnfErr;
  if (!std::filesystem::is_regular_file(status)) return ioErr;
  auto size = std::filesystem::file_size(path, error);
  if (error) return ioErr;
  // The size limit is checked before reading, and readFile is given the same cap.
  if (size > kMusicSequenceFileMaxBytes) return kMusicSequenceFileErr_TooLarge;
  auto bytes = readFile(path, kMusicSequenceFileMaxBytes);
  if (!bytes) return ioErr;
  return loadBytes(sequence, bytes->data(), bytes->size(), fileTypeHint, flags);
}

OSStatus MusicSequenceFileLoadData(MusicSequence sequence, const std::vector<uint8_t>& data,
                                   MusicSequenceFileTypeID fileTypeHint, MusicSequenceLoadFlags flags) {
  MUSIC_FAULT_POINT("MusicSequenceFileLoadData");
  return loadBytes(sequence, data.data(), data.size(), fileTypeHint, flags);
}

OSStatus MusicSequenceFileLoadData(MusicSequence sequence, const void* data, size_t size,
                                   MusicSequenceFileTypeID fileTypeHint, MusicSequenceLoadFlags flags) {
  MUSIC_FAULT_POINT("MusicSequenceFileLoadData");
  return loadBytes(sequence, static_cast<const uint8_t*>(data), size, fileTypeHint, flags);
}

OSStatus MusicSequenceFileCreate(MusicSequence sequence, const Url& fileURL, MusicSequenceFileTypeID fileType,
                                 MusicSequenceFileFlags flags, int16_t resolution, std::string* outReason) {
  MUSIC_FAULT_POINT("MusicSequenceFileCreate");
  if (!fileURL.isFileURL() || fileURL.path().empty()) return paramErr;
  // EraseFile is the only accepted flag.
  if (flags & ~kMusicSequenceFileFlags_EraseFile) return paramErr;
  const std::string& path = fileURL.path();
  std::error_code error;
  // symlink_status does not follow links, so even a link to nothing counts as an existing path.
  const bool taken = std::filesystem::exists(std::filesystem::symlink_status(path, error));
  // An existing path is replaced only when EraseFile is set; otherwise the call gives dupFNErr.
  if (taken && !(flags & kMusicSequenceFileFlags_EraseFile)) return dupFNErr;
  std::vector<uint8_t> bytes;
  // The whole file is encoded before anything is written. Any encoding failure therefore leaves
  // the path untouched.
  if (OSStatus result = createBytes(sequence, fileType, resolution, &bytes)) return result;
  int errorNumber = 0;
  if (writeFileAtomically(path, bytes, outReason, &errorNumber)) return noErr;
  // The error number reported by the writer is mapped to a status.
  return fileWriteStatus(errorNumber);
}

OSStatus MusicSequenceFileCreateData(MusicSequence sequence, MusicSequenceFileTypeID fileType,
                                     MusicSequenceFileFlags flags, int16_t resolution,
                                     std::vector<uint8_t>* outData) {
  MUSIC_FAULT_POINT("MusicSequenceFileCreateData");
  if (!outData) return paramErr;
  // EraseFile is accepted here as well, though no file is involved.
  if (flags & ~kMusicSequenceFileFlags_EraseFile) return paramErr;
  return createBytes(sequence, fileType, resolution, outData);
}

// --- text dump ---------------------------------------------------------------------------

namespace {

std::string describeEvent(const TrackContent& content, const StoredEvent& event) {
  std::string text = "    " + formatDouble(event.time) + ": ";
  // Fields are read with memcpy instead of casting the byte pointer to a record type.
  const uint8_t* r = content.record(event);
  // At most 16 bytes are listed, followed by "..." when there are more. For example, 20 bytes of
  // user data show 16 and then the mark.
  auto bytes = [](const uint8_t* data, uint32_t count) {
    std::vector<uint8_t> list(data, data + std::min<uint32_t>(count, 16));
    return formatBytes(list) + (count > 16 ? "..." : "");
  };
  if (!r) return text + "type " + std::to_string(event.type) + " without data";
  switch (event.type) {
    case kMusicEventType_MIDINoteMessage: {
      MIDINoteMessage m;
      std::memcpy(&m, r, sizeof m);
      return text + "note channel " + std::to_string(m.channel) + " note " + std::to_string(m.note) + " velocity " +
             std::to_string(m.velocity) + " release " + std::to_string(m.releaseVelocity) + " duration " +
             formatFloat(m.duration);
    }
    case kMusicEventType_MIDIChannelMessage: {
      MIDIChannelMessage m;
      std::memcpy(&m, r, sizeof m);
      const uint8_t list[] = {m.status, m.data1, m.data2};
      return text + "channel message " + formatBytes(list);
    }
    case kMusicEventType_ExtendedTempo: {
      double bpm;
      std::memcpy(&bpm, r, sizeof bpm);
      return text + "tempo " + formatDouble(bpm) + " bpm";
    }
    case kMusicEventType_Meta: {
      uint32_t length;
      // These offsets follow the MIDIMetaEvent layout: the type byte at 0, the length at 4 and the
      // payload at 8.
      std::memcpy(&length, r + 4, sizeof length);
      return text + "meta " + formatHex02X(r[0]) + " " + bytes(r + 8, length);
    }
    case kMusicEventType_MIDIRawData:
    case kMusicEventType_User: {
      uint32_t length;
      // Raw data and user data share one layout, with the length at 0 and the bytes from 4.
      std::memcpy(&length, r, sizeof length);
      return text + (event.type == kMusicEventType_User ? "user data " : "raw data ") + bytes(r + 4, length);
    }
    case kMusicEventType_ExtendedNote: return text + "extended note";
    case kMusicEventType_Parameter: return text + "parameter";
    case kMusicEventType_AUPreset: return text + "preset";
    default: return text + "type " + std::to_string(event.type) + ", " + std::to_string(event.size) + " bytes";
  }
}

// One header line lists length, loop, offset, mute, solo and the event count. Each event then
// follows on its own line.
void describeTrack(std::string& text, const std::string& name, const TrackContent& content) {
  text += "  " + name + ": length " + formatDouble(content.length()) + ", loop " +
          formatDouble(content.loopInfo.loopDuration) + " x " + std::to_string(content.loopInfo.numberOfLoops) +
          ", offset " + formatDouble(content.offsetTime) + ", mute " + formatBool(content.mute) + ", solo " +
          formatBool(content.solo) + ", " + std::to_string(content.events.size()) + " events\n";
  for (const StoredEvent& event : content.events) text += describeEvent(content, event) + "\n";
}

}  // namespace

std::string MusicSequenceDescription(MusicSequence handle) {
  auto sequence = lockSequence(handle);
  // A null or stale handle gives this text instead of an error status; there is no fault point
  // here.
  if (!sequence) return "MusicSequence: none";
  // The track count leaves out the tempo track, which is listed first and without an index.
  std::string text = "MusicSequence " + std::to_string(sequence->id) + ": " +
                     std::to_string(sequence->tracks.size()) + " tracks\n";
  describeTrack(text, "tempo track", sequence->tempoTrack->content);
  for (size_t i = 0; i < sequence->tracks.size(); ++i) {
    describeTrack(text, "track " + std::to_string(i), sequence->tracks[i]->content);
  }
  // Every describeTrack line ends in a newline, so this drops the final one.
  text.pop_back();
  return text;
}

void CAShow(MusicSequence sequence) {
  std::string text = MusicSequenceDescription(sequence);
  size_t start = 0;
  // The text is printed one line at a time, and the final line has no trailing newline. After it,
  // end is the text size, so start moves past the end and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    printNow(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace platform
