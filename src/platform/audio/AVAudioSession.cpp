/*
 * Keeps the process-wide session settings behind one mutex: setters check their input before
 * taking the lock, and getters copy the field out under it. Only the requests are stored;
 * sampleRate reads no state and always reports the driver's fixed rate.
 */
#include "platform/audio/AVAudioSession.hpp"

#include "platform/audio/SDLOutputDriver.hpp"
#include "platform/core/Format.hpp"

namespace platform {

AVAudioSession& AVAudioSession::sharedInstance() {
  // A function-local static, built on first use and initialised once even if several threads call
  // first.
  static AVAudioSession session;
  return session;
}

std::optional<AudioError> AVAudioSession::setCategory(const std::string& category, uint64_t options) {
  static const char* const known[] = {"AVAudioSessionCategoryAmbient",       "AVAudioSessionCategorySoloAmbient",
                                      "AVAudioSessionCategoryPlayback",      "AVAudioSessionCategoryRecord",
                                      "AVAudioSessionCategoryPlayAndRecord", "AVAudioSessionCategoryMultiRoute"};
  bool valid = false;
  // Exact, case-sensitive match against the six names; a miss returns paramErr and leaves the
  // stored category and options unchanged.
  for (const char* name : known) valid = valid || category == name;
  if (!valid) return AudioError{paramErr, "Unknown audio session category \"" + category + "\"."};
  std::lock_guard lock(mutex_);
  category_ = category;
  options_ = options;
  return std::nullopt;
}

std::optional<AudioError> AVAudioSession::setPreferredSampleRate(double rate) {
  // Negated range so NaN fails both comparisons and is refused; the 8000 and 192000 bounds
  // themselves pass.
  if (!(rate >= 8000.0 && rate <= 192000.0)) {
    return AudioError{paramErr, "Unsupported sample rate " + formatDouble(rate) + "."};
  }
  std::lock_guard lock(mutex_);
  preferredRate_ = rate;
  return std::nullopt;
}

std::optional<AudioError> AVAudioSession::setActive(bool active) {
  std::lock_guard lock(mutex_);
  active_ = active;
  return std::nullopt;
}

std::string AVAudioSession::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}

uint64_t AVAudioSession::categoryOptions() const {
  std::lock_guard lock(mutex_);
  return options_;
}

double AVAudioSession::preferredSampleRate() const {
  std::lock_guard lock(mutex_);
  return preferredRate_;
}

double AVAudioSession::sampleRate() const { return SDLOutputDriver::kPreferredRate; }

bool AVAudioSession::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

}  // namespace platform
