#pragma once
// Test hooks of the music sequencing services: make a chosen call of an operation fail, and
// store events that no add operation accepts.
#include <cstdint>
#include <string>

#include "platform/music/MusicSequence.hpp"

namespace platform {

/// From now on the `nthCall`-th call (1 = the next one) of the operation named
/// `operationName` (its public name, e.g. "MusicTrackNewMIDINoteEvent") returns `status`
/// without doing anything; the calls before and after it run normally. Arming the same
/// operation again replaces the earlier fault.
void injectMusicFault(const std::string& operationName, uint32_t nthCall, OSStatus status);
/// Removes every armed fault.
void clearMusicFaults();

/// Arms a fault for the lifetime of the object and clears all faults when it ends.
class ScopedMusicFault {
 public:
  ScopedMusicFault(const std::string& operationName, uint32_t nthCall, OSStatus status) {
    injectMusicFault(operationName, nthCall, status);
  }
  ~ScopedMusicFault() { clearMusicFaults(); }
  ScopedMusicFault(const ScopedMusicFault&) = delete;
  ScopedMusicFault& operator=(const ScopedMusicFault&) = delete;
};

/// Adds an event of any type number with `size` bytes copied from `data`; a null `data`
/// stores a record of `size` zero bytes and the iterator then reports a null data pointer.
OSStatus MusicTrackNewEventForTesting(MusicTrack track, MusicTimeStamp time, MusicEventType type,
                                      const void* data, uint32_t size);

}  // namespace platform
