#pragma once
// The listener of a MIDIPatternSequence: told, synchronously on the caller's thread, when a
// section is appended or deleted. The sequence holds it weakly, so an owner of the sequence may
// be its listener.
#include <cstdint>

class PatternSequenceDelegate {
 public:
  virtual ~PatternSequenceDelegate() = default;

  /// A section was appended; `count` is the number of sections now.
  virtual void onSectionCreated(uint16_t count) = 0;
  /// The section at `index` was deleted; the sections after it moved up by one.
  virtual void onSectionDeleted(uint16_t index) = 0;
};
