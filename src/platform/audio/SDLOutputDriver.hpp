#pragma once
// Output through SDL2 at 48000 Hz stereo float. When no device opens, SDL's dummy driver takes
// over (a render thread at real-time pace whose sound goes nowhere), one line says so and
// `fallbackReason` tells why. A dummy driver asked for by name (SDL_AUDIODRIVER=dummy) is no
// fallback.
#include <atomic>
#include <cstdint>

#include "platform/audio/AudioOutputDriver.hpp"

namespace platform {

class SDLOutputDriver final : public AudioOutputDriver {
 public:
  static constexpr int kPreferredRate = 48000;
  static constexpr uint16_t kBufferFrames = 512;

  SDLOutputDriver() = default;
  ~SDLOutputDriver() override;
  AVAudioFormat format() const override { return {static_cast<double>(kPreferredRate), 2}; }
  std::optional<AudioError> start(RenderCallback callback) override;
  void pause() override;
  void stop() override;
  std::string name() const override;
  std::optional<std::string> fallbackReason() const override { return fallbackReason_; }

 private:
  static void callback(void* self, uint8_t* stream, int length);
  uint32_t device_ = 0;
  bool audioInitialized_ = false;
  RenderCallback render_;
  std::optional<std::string> fallbackReason_;
};

}  // namespace platform
