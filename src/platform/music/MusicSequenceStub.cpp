// Placeholder bodies: every operation refuses until the sequence model lands.
#include "platform/music/MusicSequence.hpp"

namespace platform {

// Returns paramErr without writing *outSequence, so a caller must check the status before using
// the handle. The (void) casts here and in every function below keep unused-parameter warnings
// quiet.
OSStatus NewMusicSequence(MusicSequence* outSequence) {
  (void)outSequence;
  return paramErr;
}

// Nothing is released and the status is paramErr, so a caller cannot tell a stale handle from a
// good one by this result.
OSStatus DisposeMusicSequence(MusicSequence sequence) {
  (void)sequence;
  return paramErr;
}

OSStatus MusicSequenceRetain(MusicSequence sequence) {
  (void)sequence;
  return paramErr;
}

// *outCount keeps whatever value the caller put there, because nothing counts references in this
// body.
OSStatus MusicSequenceGetRetainCount(MusicSequence sequence, uint32_t* outCount) {
  (void)sequence;
  (void)outCount;
  return paramErr;
}

// No track is created and *outTrack is not written, so a loop that adds tracks until one fails
// stops at its first call.
OSStatus MusicSequenceNewTrack(MusicSequence sequence, MusicTrack* outTrack) {
  (void)sequence;
  (void)outTrack;
  return paramErr;
}

OSStatus MusicSequenceDisposeTrack(MusicSequence sequence, MusicTrack track) {
  (void)sequence;
  (void)track;
  return paramErr;
}

// *outNumberOfTracks is left untouched: a caller that sets it to zero and ignores the status sees
// an empty sequence.
OSStatus MusicSequenceGetTrackCount(MusicSequence sequence, uint32_t* outNumberOfTracks) {
  (void)sequence;
  (void)outNumberOfTracks;
  return paramErr;
}

OSStatus MusicSequenceGetIndTrack(MusicSequence sequence, uint32_t trackIndex, MusicTrack* outTrack) {
  (void)sequence;
  (void)trackIndex;
  (void)outTrack;
  return paramErr;
}

OSStatus MusicSequenceGetTrackIndex(MusicSequence sequence, MusicTrack track, uint32_t* outTrackIndex) {
  (void)sequence;
  (void)track;
  (void)outTrackIndex;
  return paramErr;
}

// No tempo track is handed out, so code that reads tempo events through the returned track must
// stop on the status.
OSStatus MusicSequenceGetTempoTrack(MusicSequence sequence, MusicTrack* outTrack) {
  (void)sequence;
  (void)outTrack;
  return paramErr;
}

OSStatus MusicSequenceSetSequenceType(MusicSequence sequence, MusicSequenceType type) {
  (void)sequence;
  (void)type;
  return paramErr;
}

OSStatus MusicSequenceGetSequenceType(MusicSequence sequence, MusicSequenceType* outType) {
  (void)sequence;
  (void)outType;
  return paramErr;
}

// Neither this conversion nor the reverse one below reads a tempo map, and the output stays
// unwritten. The 120 bpm default used by secondsForBeats does not apply to these two calls.
OSStatus MusicSequenceGetSecondsForBeats(MusicSequence sequence, MusicTimeStamp beats, double* outSeconds) {
  (void)sequence;
  (void)beats;
  (void)outSeconds;
  return paramErr;
}

OSStatus MusicSequenceGetBeatsForSeconds(MusicSequence sequence, double seconds, MusicTimeStamp* outBeats) {
  (void)sequence;
  (void)seconds;
  (void)outBeats;
  return paramErr;
}

OSStatus MusicTrackGetSequence(MusicTrack track, MusicSequence* outSequence) {
  (void)track;
  (void)outSequence;
  return paramErr;
}

// ioLength is neither read nor updated, so a caller probing a property's size through it gets no
// length back.
OSStatus MusicTrackGetProperty(MusicTrack track, uint32_t propertyID, void* outData, uint32_t* ioLength) {
  (void)track;
  (void)propertyID;
  (void)outData;
  (void)ioLength;
  return paramErr;
}

OSStatus MusicTrackSetProperty(MusicTrack track, uint32_t propertyID, const void* data, uint32_t length) {
  (void)track;
  (void)propertyID;
  (void)data;
  (void)length;
  return paramErr;
}

// This event constructor and the others below never read the time or the message pointer. A null
// message and a valid one get the same paramErr, and no event is stored.
OSStatus MusicTrackNewMIDINoteEvent(MusicTrack track, MusicTimeStamp time, const MIDINoteMessage* message) {
  (void)track;
  (void)time;
  (void)message;
  return paramErr;
}

OSStatus MusicTrackNewMIDIChannelEvent(MusicTrack track, MusicTimeStamp time, const MIDIChannelMessage* message) {
  (void)track;
  (void)time;
  (void)message;
  return paramErr;
}

OSStatus MusicTrackNewMIDIRawDataEvent(MusicTrack track, MusicTimeStamp time, const MIDIRawData* rawData) {
  (void)track;
  (void)time;
  (void)rawData;
  return paramErr;
}

OSStatus MusicTrackNewExtendedNoteEvent(MusicTrack track, MusicTimeStamp time, const ExtendedNoteOnEvent* info) {
  (void)track;
  (void)time;
  (void)info;
  return paramErr;
}

OSStatus MusicTrackNewParameterEvent(MusicTrack track, MusicTimeStamp time, const ParameterEvent* info) {
  (void)track;
  (void)time;
  (void)info;
  return paramErr;
}

OSStatus MusicTrackNewExtendedTempoEvent(MusicTrack track, MusicTimeStamp time, double bpm) {
  (void)track;
  (void)time;
  (void)bpm;
  return paramErr;
}

OSStatus MusicTrackNewMetaEvent(MusicTrack track, MusicTimeStamp time, const MIDIMetaEvent* metaEvent) {
  (void)track;
  (void)time;
  (void)metaEvent;
  return paramErr;
}

OSStatus MusicTrackNewUserEvent(MusicTrack track, MusicTimeStamp time, const MusicEventUserData* userData) {
  (void)track;
  (void)time;
  (void)userData;
  return paramErr;
}

OSStatus MusicTrackNewAUPresetEvent(MusicTrack track, MusicTimeStamp time, const AUPresetEvent* presetEvent) {
  (void)track;
  (void)time;
  (void)presetEvent;
  return paramErr;
}

// Clear, cut, move, merge and copy-insert do not check the range. A startTime later than endTime
// fails with the same status as a valid range.
OSStatus MusicTrackClear(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime) {
  (void)track;
  (void)startTime;
  (void)endTime;
  return paramErr;
}

OSStatus MusicTrackCut(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime) {
  (void)track;
  (void)startTime;
  (void)endTime;
  return paramErr;
}

OSStatus MusicTrackMoveEvents(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime, MusicTimeStamp moveTime) {
  (void)track;
  (void)startTime;
  (void)endTime;
  (void)moveTime;
  return paramErr;
}

OSStatus MusicTrackMerge(MusicTrack sourceTrack, MusicTimeStamp sourceStartTime, MusicTimeStamp sourceEndTime, MusicTrack destTrack, MusicTimeStamp destInsertTime) {
  (void)sourceTrack;
  (void)sourceStartTime;
  (void)sourceEndTime;
  (void)destTrack;
  (void)destInsertTime;
  return paramErr;
}

OSStatus MusicTrackCopyInsert(MusicTrack sourceTrack, MusicTimeStamp sourceStartTime, MusicTimeStamp sourceEndTime, MusicTrack destTrack, MusicTimeStamp destInsertTime) {
  (void)sourceTrack;
  (void)sourceStartTime;
  (void)sourceEndTime;
  (void)destTrack;
  (void)destInsertTime;
  return paramErr;
}

// No iterator is made, and every iterator call below fails for any handle. A loop driven by
// HasNextEvent must therefore test the status, or it reads an unset bool.
OSStatus NewMusicEventIterator(MusicTrack track, MusicEventIterator* outIterator) {
  (void)track;
  (void)outIterator;
  return paramErr;
}

OSStatus DisposeMusicEventIterator(MusicEventIterator iterator) {
  (void)iterator;
  return paramErr;
}

OSStatus MusicEventIteratorSeek(MusicEventIterator iterator, MusicTimeStamp timeStamp) {
  (void)iterator;
  (void)timeStamp;
  return paramErr;
}

OSStatus MusicEventIteratorNextEvent(MusicEventIterator iterator) {
  (void)iterator;
  return paramErr;
}

OSStatus MusicEventIteratorPreviousEvent(MusicEventIterator iterator) {
  (void)iterator;
  return paramErr;
}

// None of the four outputs is written, including *outEventData, which keeps whatever pointer the
// caller held.
OSStatus MusicEventIteratorGetEventInfo(MusicEventIterator iterator, MusicTimeStamp* outTimeStamp, MusicEventType* outEventType, const void** outEventData, uint32_t* outEventDataSize) {
  (void)iterator;
  (void)outTimeStamp;
  (void)outEventType;
  (void)outEventData;
  (void)outEventDataSize;
  return paramErr;
}

OSStatus MusicEventIteratorSetEventTime(MusicEventIterator iterator, MusicTimeStamp timeStamp) {
  (void)iterator;
  (void)timeStamp;
  return paramErr;
}

OSStatus MusicEventIteratorDeleteEvent(MusicEventIterator iterator) {
  (void)iterator;
  return paramErr;
}

OSStatus MusicEventIteratorHasPreviousEvent(MusicEventIterator iterator, bool* outHasPrevEvent) {
  (void)iterator;
  (void)outHasPrevEvent;
  return paramErr;
}

OSStatus MusicEventIteratorHasNextEvent(MusicEventIterator iterator, bool* outHasNextEvent) {
  (void)iterator;
  (void)outHasNextEvent;
  return paramErr;
}

OSStatus MusicEventIteratorHasCurrentEvent(MusicEventIterator iterator, bool* outHasCurEvent) {
  (void)iterator;
  (void)outHasCurEvent;
  return paramErr;
}

// This loader and both data overloads, the byte vector and the pointer with size, refuse before
// reading the input. A damaged file therefore yields paramErr rather than
// kMusicSequenceFileErr_Malformed.
OSStatus MusicSequenceFileLoad(MusicSequence sequence, const Url& fileURL, MusicSequenceFileTypeID fileTypeHint, MusicSequenceLoadFlags flags) {
  (void)sequence;
  (void)fileURL;
  (void)fileTypeHint;
  (void)flags;
  return paramErr;
}

OSStatus MusicSequenceFileLoadData(MusicSequence sequence, const std::vector<uint8_t>& data, MusicSequenceFileTypeID fileTypeHint, MusicSequenceLoadFlags flags) {
  (void)sequence;
  (void)data;
  (void)fileTypeHint;
  (void)flags;
  return paramErr;
}

OSStatus MusicSequenceFileLoadData(MusicSequence sequence, const void* data, size_t size, MusicSequenceFileTypeID fileTypeHint, MusicSequenceLoadFlags flags) {
  (void)sequence;
  (void)data;
  (void)size;
  (void)fileTypeHint;
  (void)flags;
  return paramErr;
}

// Nothing is written to fileURL. In the data variant below, *outData is neither cleared nor
// filled.
OSStatus MusicSequenceFileCreate(MusicSequence sequence, const Url& fileURL, MusicSequenceFileTypeID fileType, MusicSequenceFileFlags flags, int16_t resolution) {
  (void)sequence;
  (void)fileURL;
  (void)fileType;
  (void)flags;
  (void)resolution;
  return paramErr;
}

OSStatus MusicSequenceFileCreateData(MusicSequence sequence, MusicSequenceFileTypeID fileType, MusicSequenceFileFlags flags, int16_t resolution, std::vector<uint8_t>* outData) {
  (void)sequence;
  (void)fileType;
  (void)flags;
  (void)resolution;
  (void)outData;
  return paramErr;
}

// *outPlayer is left as it was, so each player call below receives whatever handle the caller
// held, and each returns paramErr.
OSStatus NewMusicPlayer(MusicPlayer* outPlayer) {
  (void)outPlayer;
  return paramErr;
}

OSStatus DisposeMusicPlayer(MusicPlayer player) {
  (void)player;
  return paramErr;
}

OSStatus MusicPlayerSetSequence(MusicPlayer player, MusicSequence sequence) {
  (void)player;
  (void)sequence;
  return paramErr;
}

OSStatus MusicPlayerGetSequence(MusicPlayer player, MusicSequence* outSequence) {
  (void)player;
  (void)outSequence;
  return paramErr;
}

OSStatus MusicPlayerSetTime(MusicPlayer player, MusicTimeStamp time) {
  (void)player;
  (void)time;
  return paramErr;
}

OSStatus MusicPlayerGetTime(MusicPlayer player, MusicTimeStamp* outTime) {
  (void)player;
  (void)outTime;
  return paramErr;
}

OSStatus MusicPlayerPreroll(MusicPlayer player) {
  (void)player;
  return paramErr;
}

OSStatus MusicPlayerStart(MusicPlayer player) {
  (void)player;
  return paramErr;
}

OSStatus MusicPlayerStop(MusicPlayer player) {
  (void)player;
  return paramErr;
}

// *outIsPlaying stays unset, so a caller polling it for the end of playback must check the status
// first.
OSStatus MusicPlayerIsPlaying(MusicPlayer player, bool* outIsPlaying) {
  (void)player;
  (void)outIsPlaying;
  return paramErr;
}

// Gives an empty description for any sequence, and CAShow below prints nothing.
std::string MusicSequenceDescription(MusicSequence) { return {}; }
void CAShow(MusicSequence) {}

}  // namespace platform
#include "platform/music/MusicFaultInjection.hpp"
namespace platform {
// This body records nothing, so a fault set through it never fires, and the clear call below has
// nothing to remove.
void injectMusicFault(const std::string&, uint32_t, OSStatus) {}
void clearMusicFaults() {}
// The testing hook refuses in the same way as the public event constructors, whatever type, data
// or size it is given.
OSStatus MusicTrackNewEventForTesting(MusicTrack, MusicTimeStamp, MusicEventType, const void*, uint32_t) { return paramErr; }
}  // namespace platform
