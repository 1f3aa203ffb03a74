// Reading the platform sequence into the node tree. isEmpty(track:) is complete (clearing a
// track needs it); the walk itself and the payload copies are still to be written: until then
// they change nothing and log nothing.
#include "Common/Logging.hpp"
#include "MIDISequences/MIDISequence.hpp"

void MIDISequence::musicSequenceToSequenceNode() {}

bool MIDISequence::isEmpty(platform::MusicTrack track) {
  if (!track) {
    safeprint("MIDISequence::Fehler: Die Spur ist undefiniert.");
    return true;
  }
  platform::MusicEventIterator iterator;
  if (platform::NewMusicEventIterator(track, &iterator) != platform::noErr) return true;
  bool hasEvent = false;
  if (platform::MusicEventIteratorHasCurrentEvent(iterator, &hasEvent) != platform::noErr) hasEvent = false;
  platform::DisposeMusicEventIterator(iterator);
  return !hasEvent;
}

void MIDISequence::iterateEvents(platform::MusicTrack /*track*/, int /*index*/) {}
void MIDISequence::fillMetaData(const MIDIMetaEventEx& /*source*/, const std::shared_ptr<MetaEvent>& /*dest*/) {}
void MIDISequence::fillSysExData(const MIDIRawDataEx& /*source*/,
                                 const std::shared_ptr<SystemExclusiveEvent>& /*dest*/) {}
void MIDISequence::fillUserData(const MusicEventUserDataEx& /*source*/, const std::shared_ptr<UserEvent>& /*dest*/) {}
