#pragma once
// A pool of ready-made render event records, handed out in turn so that code that needs a
// record gets one without allocating. A record handed out stays in the pool and comes round
// again after MAXEVENTS further hand-outs, with whatever its last holder left in it.
#include <cstdint>
#include <memory>
#include <vector>

#include "MIDISequences/render/AUMIDIEventEx.hpp"

class AUMIDIEventStack {
 public:
  static constexpr int64_t MAXEVENTS = 512;

  /// Makes MAXEVENTS MIDI records of MAXBYTES zero data bytes at time 0.
  AUMIDIEventStack();
  AUMIDIEventStack(const AUMIDIEventStack&) = delete;
  AUMIDIEventStack& operator=(const AUMIDIEventStack&) = delete;

  /// The next pooled record (the pooled object itself), starting again with the first after
  /// the last. An empty pool gives a new record that it does not keep.
  std::shared_ptr<AUMIDIEventEx> next();

 private:
  static std::shared_ptr<AUMIDIEventEx> makeRecord();

  std::vector<std::shared_ptr<AUMIDIEventEx>> items;
  int64_t currentIndex = 0;
};
