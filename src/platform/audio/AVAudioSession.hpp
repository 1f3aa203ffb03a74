#pragma once
// The process's audio session: the category the application plays in, the sample rate it
// prefers and whether it is active. On this platform the session only records the requests;
// the output driver opens the device at the preferred rate of 48000 Hz.
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio/AudioTypes.hpp"

namespace platform {

class AVAudioSession {
 public:
  static AVAudioSession& sharedInstance();

  /// "AVAudioSessionCategoryPlayback" and the other category names; options as a bit set.
  std::optional<AudioError> setCategory(const std::string& category, uint64_t options = 0);
  /// Rates from 8000 to 192000 Hz.
  std::optional<AudioError> setPreferredSampleRate(double rate);
  std::optional<AudioError> setActive(bool active);

  std::string category() const;
  uint64_t categoryOptions() const;
  double preferredSampleRate() const;
  /// The rate the output runs at (48000 Hz).
  double sampleRate() const;
  bool isActive() const;

 private:
  AVAudioSession() = default;
  mutable std::mutex mutex_;
  std::string category_ = "AVAudioSessionCategorySoloAmbient";
  uint64_t options_ = 0;
  double preferredRate_ = 0.0;
  bool active_ = false;
};

inline const std::string AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline const std::string AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline const std::string AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";

}  // namespace platform
