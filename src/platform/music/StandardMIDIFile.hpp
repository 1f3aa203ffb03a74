#pragma once
// Standard MIDI File reader and writer over the stored tracks.
//
// Reader: formats 0, 1 and 2, running status (kept across meta and system-exclusive events),
// variable-length numbers of at most 4 bytes, every length checked against the bytes left,
// unknown chunks skipped. Set-tempo metas become extended-tempo events on the tempo track;
// the end of a track chunk is not stored, it sets the track's length. Note-ons pair with
// note-offs (a note-on of velocity 0 is an off) first in, first out; a note left open ends at
// the end of its chunk. In a format-1 file the first chunk is the tempo chunk: its meta,
// system-exclusive and system events go to the tempo track. SMPTE time division is refused.
// A bare system common or real-time status byte (which only an escape packet may carry) is
// skipped with its data bytes and counted. With channels to tracks, events go straight to the
// track of their channel as they are read; notes of one key from different chunks pair again
// there, first on with first off. Besides the file and event limits, the lengths of the meta
// and system-exclusive events of a file are limited in sum, so that the writer's output for
// anything read stays within the file limit.
//
// Writer: format 1, the tempo track as the first chunk, then one chunk per track. A track's end
// beyond a delta time's reach is written at that reach; a note-off moves within its slack
// where that keeps a gap within reach. Note-offs wait in a sorted run and a heap, so a save
// takes O(n log n) time however many notes are open at once.
#include <cstdint>
#include <vector>

#include "platform/music/MusicStore.hpp"

namespace platform::music {

/// What a file read produces: the content of the tempo track and of the numbered tracks.
struct LoadedSequence {
  TrackContent tempo;
  std::vector<TrackContent> tracks;
  /// Bare system common and real-time messages that were skipped.
  size_t skippedSystemMessages = 0;
};

/// Reads a Standard MIDI File. Statuses: kMusicSequenceFileErr_Malformed,
/// kMusicSequenceFileErr_Unsupported (SMPTE division, format above 2),
/// kMusicSequenceFileErr_TooLarge (over the file, track, event or data limits).
OSStatus readStandardMIDIFile(const uint8_t* data, size_t size, MusicSequenceLoadFlags flags, LoadedSequence* out);

/// Writes the sequence as a format-1 Standard MIDI File with `resolution` ticks per quarter
/// note (> 0). paramErr when an event lies too far from the one before it for a delta time.
OSStatus writeStandardMIDIFile(const Sequence& sequence, int16_t resolution, std::vector<uint8_t>* out);

}  // namespace platform::music
