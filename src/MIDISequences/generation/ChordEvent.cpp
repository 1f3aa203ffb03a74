/*
 * Gives ChordEvent its defaulted constructor; every field keeps its in-class default.
 */
#include "MIDISequences/generation/ChordEvent.hpp"

ChordEvent::ChordEvent() = default;
