#pragma once
// The peak limiter effect ('aufx'/'lmtr'/'appl'): a look-ahead limiter on both channels
// together. The input is delayed by the attack time; the gain needed to keep each sample under
// the ceiling is taken as the minimum over the look-ahead window and smoothed over the same
// window, so the gain has reached its target when the peak leaves the delay line; it recovers
// with the decay time. A final clamp keeps rounding from ever crossing the ceiling.
#include <memory>
#include <vector>

#include "platform/audio/AUAudioUnit.hpp"

namespace platform {

class PeakLimiterUnit final : public AUAudioUnit {
 public:
  /// Attack (look-ahead) time in seconds: 0.001 to 0.03, default 0.012.
  static constexpr AUParameterAddress kAttackTime = 0;
  /// Decay (release) time in seconds: 0.001 to 0.06, default 0.024.
  static constexpr AUParameterAddress kDecayTime = 1;
  /// Gain before limiting in dB: -40 to 40, default 0.
  static constexpr AUParameterAddress kPreGain = 2;
  /// The highest absolute sample value the limiter lets out (-0.1 dBFS).
  static constexpr float kCeiling = 0.98855309f;

  static std::shared_ptr<PeakLimiterUnit> make();

  double latency() const override;
  double tailTime() const override { return latency(); }
  void allocateRenderResources(double sampleRate, uint32_t maximumFrames) override;
  void render(AUEventSampleTime sampleTime, uint32_t frames, const AudioBufferPair* input,
              AudioBufferPair output) override;

 private:
  PeakLimiterUnit();
  void reset(uint32_t lookAhead);

  std::shared_ptr<AUParameter> attack_, decay_, preGain_;
  std::size_t capacity_ = 0;  // power of two above the longest look-ahead
  uint32_t lookAhead_ = 0;    // samples of delay in use
  std::size_t pos_ = 0;       // write position in the rings
  std::vector<float> delayL_, delayR_;
  std::vector<float> minRing_;  // minimum-filter output, for the moving average
  double minSum_ = 0.0;
  // Monotonic queue of (sample index, required gain) for the sliding minimum.
  std::vector<uint64_t> queueIndex_;
  std::vector<float> queueValue_;
  std::size_t queueHead_ = 0, queueTail_ = 0;
  uint64_t index_ = 0;
  float envelope_ = 1.0f;
};

}  // namespace platform
