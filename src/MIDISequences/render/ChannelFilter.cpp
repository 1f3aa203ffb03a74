/*
 * Keeps the passing channels as a small list that the constructor and resets refill with 0 to 15
 * and that solo, mute and unmute edit. filters() answers by a linear search, so the list order
 * matters only to channels().
 */
#include "MIDISequences/render/ChannelFilter.hpp"

#include <algorithm>

namespace {
constexpr uint8_t kChannelCount = 16;
}

ChannelFilter::ChannelFilter() {
  // Room for every channel up front, so solo, mute and the resets never allocate.
  channels_.reserve(kChannelCount);
  passAll();
}

void ChannelFilter::passAll() {
  channels_.clear();
  for (uint8_t channel = 0; channel < kChannelCount; ++channel) channels_.push_back(channel);
}

void ChannelFilter::reset() { passAll(); }

bool ChannelFilter::passes(uint8_t channel) const {
  return std::find(channels_.begin(), channels_.end(), channel) != channels_.end();
}

bool ChannelFilter::filters(uint8_t channel) const { return !passes(channel); }

void ChannelFilter::solo(uint8_t channel) {
  // Out-of-range input returns before the clear, so solo(16) leaves the filter as it was instead
  // of muting every channel.
  if (channel >= kChannelCount) return;
  channels_.clear();
  channels_.push_back(channel);
}

void ChannelFilter::mute(uint8_t channel) {
  if (channel >= kChannelCount) return;
  auto found = std::find(channels_.begin(), channels_.end(), channel);
  if (found != channels_.end()) channels_.erase(found);
}

void ChannelFilter::unmute(uint8_t channel) {
  // The passes() check keeps the list free of duplicates, which is why mute() can stop after
  // erasing a single match.
  if (channel >= kChannelCount || passes(channel)) return;
  channels_.push_back(channel);
}

void ChannelFilter::unmuteAll() { passAll(); }

void ChannelFilter::muteAll() { channels_.clear(); }
