/*
 * Builds a pool of full-size, zeroed MIDI records once and lends them in rotation; next() wraps
 * its index, so the 513th call returns the first record again.
 */
#include "MIDISequences/render/AUMIDIEventStack.hpp"

std::shared_ptr<AUMIDIEventEx> AUMIDIEventStack::makeRecord() {
  const std::vector<uint8_t> zeros(AUMIDIEventEx::MAXBYTES, 0);
  return AUMIDIEventEx::fromBytes(platform::AURenderEventMIDI, zeros, AUMIDIEventEx::MAXBYTES, 0);
}

AUMIDIEventStack::AUMIDIEventStack() {
  items.reserve(MAXEVENTS);
  for (int64_t i = 0; i < MAXEVENTS; ++i) items.push_back(makeRecord());
}

std::shared_ptr<AUMIDIEventEx> AUMIDIEventStack::next() {
  if (items.empty()) return makeRecord();
  if (currentIndex >= static_cast<int64_t>(items.size())) currentIndex = 0;
  return items[static_cast<std::size_t>(currentIndex++)];
}
