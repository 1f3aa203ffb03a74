// Feeds arbitrary bytes to the Standard MIDI File reader with both load options. A loaded
// sequence is walked, written back and read again, so the writer and the iterator see every
// shape the reader lets through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/core/Console.hpp"
#include "platform/music/MusicSequence.hpp"

using namespace platform;

namespace {

void walk(MusicSequence sequence) {
  uint32_t count = 0;
  MusicSequenceGetTrackCount(sequence, &count);
  for (uint32_t i = 0; i <= count; ++i) {
    MusicTrack track;
    if (i == count ? MusicSequenceGetTempoTrack(sequence, &track) : MusicSequenceGetIndTrack(sequence, i, &track)) {
      abort();
    }
    double length = 0;
    uint32_t size = 0;
    if (MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size) != noErr) abort();
    MusicEventIterator it;
    if (NewMusicEventIterator(track, &it) != noErr) abort();
    bool has = false;
    MusicEventIteratorHasCurrentEvent(it, &has);
    volatile uint8_t sink = 0;
    while (has) {
      const void* data = nullptr;
      uint32_t dataSize = 0;
      MusicTimeStamp time;
      MusicEventType type;
      if (MusicEventIteratorGetEventInfo(it, &time, &type, &data, &dataSize) != noErr) abort();
      if (data && dataSize) sink = sink + static_cast<const uint8_t*>(data)[dataSize - 1];
      MusicEventIteratorNextEvent(it);
      MusicEventIteratorHasCurrentEvent(it, &has);
    }
    DisposeMusicEventIterator(it);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader's lines (skipped system messages and the like) would flood the fuzzer's output.
  static ScopedConsoleSilence silence;
  for (MusicSequenceLoadFlags flags : {kMusicSequenceLoadSMF_Default, kMusicSequenceLoadSMF_ChannelsToTracks}) {
    MusicSequence sequence;
    if (NewMusicSequence(&sequence) != noErr) abort();
    OSStatus status = MusicSequenceFileLoadData(sequence, data, size, kMusicSequenceFile_MIDIType, flags);
    walk(sequence);
    if (status == noErr) {
      // Written at the default resolution and at the file's own division: what we write we
      // must be able to read.
      const int16_t division = int16_t((data[12] << 8) | data[13]);
      for (int16_t resolution : {int16_t(0), division}) {
        std::vector<uint8_t> written;
        if (MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, resolution, &written) == noErr) {
          MusicSequence again;
          NewMusicSequence(&again);
          if (MusicSequenceFileLoadData(again, written, kMusicSequenceFile_MIDIType, flags) != noErr) abort();
          DisposeMusicSequence(again);
        }
      }
    } else {
      uint32_t count = 1;
      MusicSequenceGetTrackCount(sequence, &count);
      if (count != 0) abort();  // a failed load leaves the sequence empty
    }
    DisposeMusicSequence(sequence);
  }
  return 0;
}
