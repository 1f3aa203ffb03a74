#pragma once
// Nodes of the audio engine's graph. Every node renders stereo float at the engine's rate;
// the engine pulls them on the render thread from the output back to the sources. A node
// belongs to at most one engine at a time.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/audio/AUAudioUnit.hpp"
#include "platform/audio/AudioTypes.hpp"

namespace platform {

class AVAudioEngine;

class AVAudioNode : public std::enable_shared_from_this<AVAudioNode> {
 public:
  virtual ~AVAudioNode() = default;
  AVAudioNode(const AVAudioNode&) = delete;
  AVAudioNode& operator=(const AVAudioNode&) = delete;

  /// Input and output bus counts (a mixer takes any number of inputs).
  virtual uint32_t numberOfInputs() const = 0;
  virtual uint32_t numberOfOutputs() const = 0;
  /// The format of a bus: the connection's format once connected, else the node's own.
  virtual AVAudioFormat outputFormatForBus(uint32_t bus) const;
  virtual AVAudioFormat inputFormatForBus(uint32_t bus) const;

  /// The engine the node is attached to, or null.
  std::shared_ptr<AVAudioEngine> engine() const { return engine_.lock(); }
  /// The node's audio unit; null for nodes that are not units.
  virtual std::shared_ptr<AUAudioUnit> auAudioUnit() const { return nullptr; }

  /// Gain applied to the node's output (any thread).
  float volume() const { return volume_.load(std::memory_order_relaxed); }
  void setVolume(float volume) { volume_.store(volume, std::memory_order_relaxed); }

  /// "<ClassName: 0x...>".
  virtual std::string description() const;

  // --- used by the engine ---
  /// Main thread, before the node renders.
  virtual void prepareForRender(double sampleRate, uint32_t maximumFrames);
  /// Render thread: `inputs` holds the connected input busses in bus order.
  virtual void render(AUEventSampleTime sampleTime, uint32_t frames, std::span<const AudioBufferPair> inputs,
                      AudioBufferPair output) = 0;
  /// Main thread: records a connection's format on a bus.
  virtual void setInputFormat(uint32_t bus, const AVAudioFormat& format) { inputFormats_[bus] = format; }
  virtual void setOutputFormat(uint32_t bus, const AVAudioFormat& format) { outputFormats_[bus] = format; }

 protected:
  AVAudioNode() = default;
  virtual std::string className() const = 0;

 private:
  friend class AVAudioEngine;
  std::weak_ptr<AVAudioEngine> engine_;
  std::map<uint32_t, AVAudioFormat> inputFormats_;
  std::map<uint32_t, AVAudioFormat> outputFormats_;
  std::atomic<float> volume_{1.0f};
};

/// Sums its inputs. The engine's main mixer is one; standalone mixers join sub-graphs or stand
/// between nodes whose rates differ.
class AVAudioMixerNode final : public AVAudioNode {
 public:
  static std::shared_ptr<AVAudioMixerNode> make() { return std::shared_ptr<AVAudioMixerNode>(new AVAudioMixerNode()); }
  uint32_t numberOfInputs() const override { return 1024; }
  uint32_t numberOfOutputs() const override { return 1; }
  float outputVolume() const { return volume(); }
  void setOutputVolume(float value) { setVolume(value); }
  void render(AUEventSampleTime sampleTime, uint32_t frames, std::span<const AudioBufferPair> inputs,
              AudioBufferPair output) override;

 protected:
  std::string className() const override { return "AVAudioMixerNode"; }

 private:
  AVAudioMixerNode() = default;
};

/// The engine's connection to the output driver; its bus-0 format is the device format.
class AVAudioOutputNode final : public AVAudioNode {
 public:
  static std::shared_ptr<AVAudioOutputNode> make(const AVAudioFormat& format) {
    return std::shared_ptr<AVAudioOutputNode>(new AVAudioOutputNode(format));
  }
  uint32_t numberOfInputs() const override { return 1; }
  uint32_t numberOfOutputs() const override { return 1; }
  AVAudioFormat outputFormatForBus(uint32_t) const override { return format_; }
  AVAudioFormat inputFormatForBus(uint32_t) const override { return format_; }
  void render(AUEventSampleTime sampleTime, uint32_t frames, std::span<const AudioBufferPair> inputs,
              AudioBufferPair output) override;

 protected:
  std::string className() const override { return "AVAudioOutputNode"; }

 private:
  explicit AVAudioOutputNode(const AVAudioFormat& format) : format_(format) {}
  AVAudioFormat format_;
};

}  // namespace platform
