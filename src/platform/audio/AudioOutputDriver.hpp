#pragma once
// Output drivers: what pulls the engine's sound and where it goes. The engine hands the driver
// a render callback that fills interleaved stereo float frames; the driver calls it on its
// render thread (or, for the manual driver, on the caller's thread).
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.hpp"

namespace platform {

class AudioOutputDriver {
 public:
  /// Fills `frames` interleaved stereo frames.
  using RenderCallback = std::function<void(float* interleaved, uint32_t frames)>;

  virtual ~AudioOutputDriver() = default;
  /// The device format: 48000 Hz stereo float unless a driver says otherwise.
  virtual AVAudioFormat format() const = 0;
  /// Opens the device when needed and starts calling `callback`.
  virtual std::optional<AudioError> start(RenderCallback callback) = 0;
  /// Stops calling the callback; the device stays open.
  virtual void pause() = 0;
  /// Stops calling the callback and closes the device. Once it returns the callback no longer runs.
  virtual void stop() = 0;
  /// "sdl (pulseaudio)", "sdl (dummy)", "manual", "failing".
  virtual std::string name() const = 0;
  /// Why the sound goes nowhere: set while the driver plays through a stand-in because no
  /// device could be opened, nothing while it plays through a device (or has not started).
  virtual std::optional<std::string> fallbackReason() const { return std::nullopt; }

  /// The driver for the application: SDL2 output.
  static std::unique_ptr<AudioOutputDriver> makeDefault();
};

/// Renders on demand, for tests and offline tools: `render(n)` runs the callback for n frames
/// on the caller's thread while the driver is started (silence otherwise).
class ManualOutputDriver final : public AudioOutputDriver {
 public:
  explicit ManualOutputDriver(double sampleRate = 48000.0) : format_{sampleRate, 2} {}
  AVAudioFormat format() const override { return format_; }
  std::optional<AudioError> start(RenderCallback callback) override;
  void pause() override { running_ = false; }
  void stop() override;
  std::string name() const override { return "manual"; }

  /// Renders `frames` frames; the result (interleaved) stays valid until the next call.
  std::span<const float> render(uint32_t frames);
  bool isStarted() const { return running_; }

 private:
  AVAudioFormat format_;
  RenderCallback callback_;
  bool running_ = false;
  std::vector<float> buffer_;
};

/// Refuses to start (tests of start failures).
class FailingOutputDriver final : public AudioOutputDriver {
 public:
  explicit FailingOutputDriver(std::string reason = "The output device could not be opened.")
      : reason_(std::move(reason)) {}
  AVAudioFormat format() const override { return {}; }
  std::optional<AudioError> start(RenderCallback) override { return AudioError{-10875, reason_}; }
  void pause() override {}
  void stop() override {}
  std::string name() const override { return "failing"; }

 private:
  std::string reason_;
};

}  // namespace platform
