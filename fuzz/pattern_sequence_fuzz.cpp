// Feeds arbitrary bytes to the Standard MIDI File reader (one track per chunk) and reads the
// loaded sequence into a pattern sequence's sections and channel patterns. What was read is
// rendered into tracks again and written as a file, which the reader must take back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "MIDISequences/patterns/MIDIPatternSequence.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/music/MusicSequence.hpp"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedConsoleSilence silence;
  MusicSequence loaded;
  if (NewMusicSequence(&loaded) != noErr) abort();
  if (MusicSequenceFileLoadData(loaded, data, size, kMusicSequenceFile_MIDIType, kMusicSequenceLoadSMF_Default) !=
      noErr) {
    DisposeMusicSequence(loaded);
    return 0;
  }

  std::shared_ptr<MIDIPatternSequence> patterns = MIDIPatternSequence::make();
  patterns->setMusicSequence(loaded);  // takes over the reference
  patterns->musicTrackToPatterns();
  if (patterns->sections.size() > MIDIPatternSequence::MAXSECTIONS) abort();
  if (!(patterns->getLength() >= 0.0)) abort();

  patterns->patternsToMusicSequence();
  std::vector<uint8_t> written;
  if (MusicSequenceFileCreateData(patterns->getMusicSequence(), kMusicSequenceFile_MIDIType, 0, 0, &written) == noErr) {
    MusicSequence again;
    if (NewMusicSequence(&again) != noErr) abort();
    // What the pattern sequence writes it must be able to read.
    if (MusicSequenceFileLoadData(again, written, kMusicSequenceFile_MIDIType, kMusicSequenceLoadSMF_Default) !=
        noErr) {
      abort();
    }
    DisposeMusicSequence(again);
  }
  patterns.reset();
  MainQueue::discardPending();
  return 0;
}
