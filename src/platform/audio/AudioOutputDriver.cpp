/*
 * Picks the SDL driver as the application default and implements the manual driver, which runs its
 * stored callback synchronously on each render call.
 */
#include "platform/audio/AudioOutputDriver.hpp"

#include "platform/audio/SDLOutputDriver.hpp"

namespace platform {

std::unique_ptr<AudioOutputDriver> AudioOutputDriver::makeDefault() { return std::make_unique<SDLOutputDriver>(); }

std::optional<AudioError> ManualOutputDriver::start(RenderCallback callback) {
  callback_ = std::move(callback);
  running_ = true;
  return std::nullopt;
}

void ManualOutputDriver::stop() {
  running_ = false;
  callback_ = nullptr;
}

std::span<const float> ManualOutputDriver::render(uint32_t frames) {
  // Two floats per frame, zeroed on every call, so a paused or stopped driver returns silence; 256
  // frames give 512 samples.
  buffer_.assign(static_cast<std::size_t>(frames) * 2, 0.0f);
  if (running_ && callback_) callback_(buffer_.data(), frames);
  return buffer_;
}

}  // namespace platform
