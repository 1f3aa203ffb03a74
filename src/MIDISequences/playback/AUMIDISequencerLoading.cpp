// AUMIDISequencer: loading a Standard MIDI File or a platform music sequence into the
// sample-timed file events.
#include <iterator>

#include "Common/Logging.hpp"
#include "MIDISequences/playback/AUMIDISequencer.hpp"
#include "platform/core/Files.hpp"

void AUMIDISequencer::loadMIDIFile(const platform::Url& url, bool force) {
  stop();
  tempoFactor = 1.0;
  currentFile = url;
  if (!platform::fileExists(url.path())) {
    debugprint("AUMIDISequencer::ERROR: The given MIDI file (" + url.path() + " does not exist.");
    currentFile.reset();
    return;
  }
  debugprint("AUMIDISequencer: The following MIDI file will be loaded and parsed: " + url.path());
  if (force) {
    rewind();
    loadMIDIFileInternal();
  } else {
    isLoadPending_ = true;
  }
}

void AUMIDISequencer::loadMIDIFileInternal() {
  // A later load of a missing file cleared the name of a pending one: there is nothing to read.
  if (!currentFile) {
    debugprint("AUMIDISequencer::ERROR: There is no MIDI file for the pending load.");
    isLoadPending_ = false;
    return;
  }
  beginLoad();
  sequence->loadFromFile(*currentFile);
  finishLoad();
}

void AUMIDISequencer::loadSequence(platform::MusicSequence musicSequence) {
  beginLoad();
  // The sequence takes over one reference to the handle it is given; the sequencer retains
  // one for it, so the caller's own reference stays the caller's to dispose. A handle that
  // cannot be retained (none, or one already disposed) is not installed.
  if (platform::MusicSequenceRetain(musicSequence) != platform::noErr) musicSequence = platform::MusicSequence{};
  sequence->setMusicSequence(musicSequence);
  sequence->diagnostics();
  finishLoad();
}

void AUMIDISequencer::beginLoad() {
  fileEvents_.clear();
  currentEventIndex = 0;
  sequencerPosition_ = 0;
  sequencerPositionV_ = sequencerPosition_;
  specialEvents.clear();
  // Notes of the previous material may still sound (a load while playing): the next render
  // cycle releases them.
  seeking = true;
  sequence = MIDISequence16::make();
}

void AUMIDISequencer::finishLoad() {
  sequence->musicSequenceToSequenceNode();
  std::vector<Record> converted = sequence->nodesToAUMIDIEvent(samplerate, cable_);
  // Appended rather than assigned, so the array keeps the room reserved at construction.
  fileEvents_.insert(fileEvents_.end(), std::make_move_iterator(converted.begin()),
                     std::make_move_iterator(converted.end()));
  if (!isMultiChannel) setChannel(currentChannel);
  isLoadPending_ = false;
  if (fileEvents_.empty()) {
    durationInSamples_ = 0;
    durationInBeats_ = 0.0;
  } else {
    durationInSamples_ = fileEvents_.back()->event().eventSampleTime;
    durationInBeats_ = fileEvents_.back()->beats;
  }
  if (delegate) delegate->onAUMIDISequencerLoad();
}
