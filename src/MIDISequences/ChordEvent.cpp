/*
 * Defines ChordEvent's default constructor, which leaves every member at its default initializer.
 */
#include "MIDISequences/ChordEvent.hpp"

ChordEvent::ChordEvent() = default;
