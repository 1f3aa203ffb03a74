#pragma once
// The set of MIDI channels whose channel messages pass; base of the render-event list classes,
// which ask `filters(channel)` once per channel message of the lists they walk.
#include <cstdint>
#include <vector>

class ChannelFilter {
 public:
  /// All 16 channels pass.
  ChannelFilter();
  virtual ~ChannelFilter() = default;

  /// The passing channels in list order.
  const std::vector<uint8_t>& channels() const { return channels_; }

  /// Lets channels 0 to 15 pass again, in ascending order.
  virtual void reset();
  /// True when a message on `channel` is held back (any channel above 15 always is).
  virtual bool filters(uint8_t channel) const;
  /// Only `channel` passes; channels above 15 are ignored.
  void solo(uint8_t channel);
  /// Holds `channel` back; channels above 15 are ignored.
  void mute(uint8_t channel);
  /// Lets `channel` pass again, appended at the end of the list; channels above 15 and
  /// channels already passing are ignored.
  void unmute(uint8_t channel);
  /// The same as `reset()`.
  void unmuteAll();
  /// Holds every channel back.
  void muteAll();

 protected:
  ChannelFilter(const ChannelFilter&) = default;
  ChannelFilter& operator=(const ChannelFilter&) = default;

 private:
  void passAll();
  bool passes(uint8_t channel) const;

  std::vector<uint8_t> channels_;
};
