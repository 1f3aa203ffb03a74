// Writing a node tree, one track node or one pattern node back into the platform sequence.
// The bodies are still to be written: until then each one changes nothing and logs nothing.
#include "MIDISequences/MIDISequence.hpp"

void MIDISequence::sequenceNodeToMusicSequence() {}
void MIDISequence::trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& /*trackNode*/,
                                         platform::MusicTrack /*musicTrack*/) {}
void MIDISequence::eventsToMusicTrack(const std::shared_ptr<EventNode>& /*event*/, platform::MusicTrack /*track*/,
                                      double /*offset*/) {}
void MIDISequence::trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& /*trackNode*/) {}
void MIDISequence::patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& /*patternNode*/,
                                           platform::MusicTrack /*musicTrack*/) {}
void MIDISequence::patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& /*patternNode*/) {}
