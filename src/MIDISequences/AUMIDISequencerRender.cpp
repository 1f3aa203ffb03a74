// AUMIDISequencer: the render cycle.
#include "MIDISequences/AUMIDISequencer.hpp"

platform::AURenderEvent* AUMIDISequencer::process(int64_t, int64_t) { return nullptr; }
