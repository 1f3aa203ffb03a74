/*
 * Look-ahead peak limiter for two channels. Each render reads the parameters, then per sample
 * takes the gain that would keep the louder channel under the ceiling, a sliding minimum of it
 * over the look-ahead window, and a moving average of that minimum. An envelope follows drops at
 * once and rises with the decay time. Samples come out of a delay line of the look-ahead length,
 * times the envelope. All rings are sized in allocateRenderResources and must exist before render.
 */
#include "platform/audio/PeakLimiterUnit.hpp"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr float kMaxAttack = 0.03f;

// Smallest power of two not below n, at least 2: 1442 gives 2048.
std::size_t powerOfTwoAbove(std::size_t n) {
  std::size_t size = 2;
  while (size < n) size <<= 1;
  return size;
}

}  // namespace

std::shared_ptr<PeakLimiterUnit> PeakLimiterUnit::make() {
  return std::shared_ptr<PeakLimiterUnit>(new PeakLimiterUnit());
}

PeakLimiterUnit::PeakLimiterUnit()
    : AUAudioUnit({kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter, kAudioUnitManufacturer_Apple, 0, 0},
                  "AUPeakLimiter", "Apple", 1, 1) {
  attack_ = std::make_shared<AUParameter>("attack", "Attack Time", kAttackTime, 0.001f, kMaxAttack, 0.012f, "seconds");
  decay_ = std::make_shared<AUParameter>("decay", "Decay Time", kDecayTime, 0.001f, 0.06f, 0.024f, "seconds");
  preGain_ = std::make_shared<AUParameter>("pregain", "Pre-Gain", kPreGain, -40.0f, 40.0f, 0.0f, "dB");
  setParameterTree(AUParameterTree::create({attack_, decay_, preGain_}));
  // Sizes the rings at once, so render works before the host allocates.
  allocateRenderResources(48000.0, 1024);
}

double PeakLimiterUnit::latency() const { return static_cast<double>(lookAhead_) / renderSampleRate(); }

void PeakLimiterUnit::allocateRenderResources(double sampleRate, uint32_t maximumFrames) {
  if (!(sampleRate > 0)) return;
  // Taken before the base call, which can change renderSampleRate().
  const bool sameRate = renderResourcesAllocated() && sampleRate == renderSampleRate();
  AUAudioUnit::allocateRenderResources(sampleRate, maximumFrames);
  for (auto& bus : inputBusses()) bus.format.sampleRate = sampleRate;
  for (auto& bus : outputBusses()) bus.format.sampleRate = sampleRate;
  if (sameRate && capacity_ != 0) return;
  // At 48000 Hz: 1440 + 2 = 1442, capacity 2048; the 2 leaves room for the clamp in render.
  const auto longest = static_cast<std::size_t>(std::ceil(kMaxAttack * sampleRate)) + 2;
  capacity_ = powerOfTwoAbove(longest);
  delayL_.assign(capacity_, 0.0f);
  delayR_.assign(capacity_, 0.0f);
  minRing_.assign(capacity_, 1.0f);
  queueIndex_.assign(capacity_, 0);
  queueValue_.assign(capacity_, 1.0f);
  // Zero never survives the clamp in render, so the next render resets the state.
  lookAhead_ = 0;
}

void PeakLimiterUnit::reset(uint32_t lookAhead) {
  lookAhead_ = lookAhead;
  std::fill(delayL_.begin(), delayL_.end(), 0.0f);
  std::fill(delayR_.begin(), delayR_.end(), 0.0f);
  std::fill(minRing_.begin(), minRing_.end(), 1.0f);
  // The L ring entries in use all hold 1, so their sum is L.
  minSum_ = static_cast<double>(lookAhead);
  queueHead_ = queueTail_ = 0;
  pos_ = 0;
  envelope_ = 1.0f;
}

void PeakLimiterUnit::render(AUEventSampleTime, uint32_t frames, const AudioBufferPair* input, AudioBufferPair output) {
  const double rate = renderSampleRate();
  auto lookAhead = static_cast<uint32_t>(std::lround(attack_->value() * rate));
  // At 48000 Hz the default 0.012 s gives 576 samples.
  lookAhead = std::clamp<uint32_t>(lookAhead, 1, static_cast<uint32_t>(capacity_ - 2));
  if (lookAhead != lookAhead_) reset(lookAhead);
  // One-pole coefficient: 0.024 s at 48000 Hz gives about 0.00087 per sample.
  const float release = static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(decay_->value()) * rate)));
  const float gain = std::pow(10.0f, preGain_->value() / 20.0f);
  // Masks need capacity_ to be a power of two; queue positions and index_ grow unbounded and are
  // masked.
  const std::size_t mask = capacity_ - 1;
  const uint32_t L = lookAhead_;

  for (uint32_t i = 0; i < frames; ++i) {
    const float l = input != nullptr ? input->left[i] * gain : 0.0f;
    const float r = input != nullptr ? input->right[i] * gain : 0.0f;
    const float peak = std::max(std::fabs(l), std::fabs(r));
    // A peak of 2 needs about 0.494.
    const float required = peak > kCeiling ? kCeiling / peak : 1.0f;

    // Sliding minimum of the required gain over the last L + 1 samples.
    while (queueTail_ != queueHead_ && queueValue_[(queueTail_ - 1) & mask] >= required) --queueTail_;
    queueIndex_[queueTail_ & mask] = index_;
    queueValue_[queueTail_ & mask] = required;
    ++queueTail_;
    while (queueIndex_[queueHead_ & mask] + L < index_) ++queueHead_;
    const float minimum = queueValue_[queueHead_ & mask];

    // Its moving average over L samples: never above the gain the delayed sample needs.
    minSum_ += static_cast<double>(minimum) - static_cast<double>(minRing_[pos_]);
    minRing_[pos_] = minimum;
    const auto average = static_cast<float>(minSum_ / L);
    // The average already ramps down over L samples, so drops are taken as they are.
    envelope_ = average < envelope_ ? average : envelope_ + (average - envelope_) * release;

    // Read before write: each sample comes out L samples after it went in.
    const float dl = delayL_[pos_];
    const float dr = delayR_[pos_];
    delayL_[pos_] = l;
    delayR_[pos_] = r;
    pos_ = pos_ + 1 == L ? 0 : pos_ + 1;
    ++index_;

    output.left[i] = std::clamp(dl * envelope_, -kCeiling, kCeiling);
    output.right[i] = std::clamp(dr * envelope_, -kCeiling, kCeiling);
  }
}

}  // namespace platform
