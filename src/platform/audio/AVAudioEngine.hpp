#pragma once
// The audio engine: a graph of nodes pulled by an output driver on its render thread.
//
// The main thread attaches, connects and detaches nodes; every change builds a new render
// plan (the nodes in pull order with their buffers) that the render thread adopts at the start
// of its next cycle, so the render thread neither allocates nor waits for the main thread.
// Nodes that a plan uses stay alive until the render thread has let go of the plan.
//
// Pre-render observers run on the render thread before every slice of at most
// `kMaximumSlice` frames, with the slice's sample time, so a sequencer can schedule MIDI
// into units sample-accurately for that slice.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/AVAudioNode.hpp"
#include "platform/audio/AudioOutputDriver.hpp"
#include "platform/audio/RealtimeQueue.hpp"

namespace platform {

class AVAudioEngine : public std::enable_shared_from_this<AVAudioEngine> {
 public:
  static constexpr uint32_t kMaximumSlice = 1024;

  /// An engine that plays through `driver` (the SDL driver when null).
  static std::shared_ptr<AVAudioEngine> make(std::unique_ptr<AudioOutputDriver> driver = nullptr);
  ~AVAudioEngine();
  AVAudioEngine(const AVAudioEngine&) = delete;
  AVAudioEngine& operator=(const AVAudioEngine&) = delete;

  /// Takes the node into the engine; a node attached elsewhere is refused with a line.
  void attach(const std::shared_ptr<AVAudioNode>& node);
  /// Breaks the node's connections and takes it out.
  void detach(const std::shared_ptr<AVAudioNode>& node);
  bool isAttached(const std::shared_ptr<AVAudioNode>& node) const;
  std::vector<std::shared_ptr<AVAudioNode>> attachedNodes() const { return nodes_; }

  /// Connects an output bus to an input bus; earlier connections of either bus are broken.
  /// Without a format the source's output format is used. paramErr (with a line) for nodes
  /// that are not attached, busses out of range or a node connected to itself.
  OSStatus connect(const std::shared_ptr<AVAudioNode>& source, const std::shared_ptr<AVAudioNode>& destination,
                   uint32_t fromBus, uint32_t toBus, const std::optional<AVAudioFormat>& format);
  /// Bus 0 to bus 0, or to the next free input of a mixer.
  OSStatus connect(const std::shared_ptr<AVAudioNode>& source, const std::shared_ptr<AVAudioNode>& destination,
                   const std::optional<AVAudioFormat>& format);
  void disconnectNodeInput(const std::shared_ptr<AVAudioNode>& node);
  void disconnectNodeInput(const std::shared_ptr<AVAudioNode>& node, uint32_t bus);
  void disconnectNodeOutput(const std::shared_ptr<AVAudioNode>& node);

  struct ConnectionPoint {
    std::shared_ptr<AVAudioNode> node;
    uint32_t bus = 0;
  };
  /// What feeds an input bus, if anything.
  std::optional<ConnectionPoint> inputConnectionPoint(const std::shared_ptr<AVAudioNode>& node, uint32_t bus) const;
  /// What an output bus feeds.
  std::vector<ConnectionPoint> outputConnectionPoints(const std::shared_ptr<AVAudioNode>& node, uint32_t bus) const;

  /// The node that hands the sound to the driver; its bus-0 format is the device format.
  std::shared_ptr<AVAudioOutputNode> outputNode() const { return output_; }
  /// The main mixer, made, attached and connected to the output on first use.
  std::shared_ptr<AVAudioMixerNode> mainMixerNode();

  /// Allocates the nodes' render resources and builds the render plan.
  void prepare();
  /// Starts rendering; the error when the driver cannot start (the engine stays stopped).
  std::optional<AudioError> start();
  /// Stops rendering and keeps the device and the render state.
  void pause();
  /// Stops rendering and closes the device; the sample clock returns to 0.
  void stop();
  bool isRunning() const { return running_.load(std::memory_order_acquire); }

  double sampleRate() const { return driver_->format().sampleRate; }
  /// Frames rendered since the last start from stopped (any thread).
  AUEventSampleTime sampleTime() const { return sampleTime_.load(std::memory_order_acquire); }
  /// Render callbacks served so far (any thread).
  uint64_t renderCycles() const { return cycles_.load(std::memory_order_acquire); }
  AudioOutputDriver& driver() { return *driver_; }

  using RenderObserver = std::function<void(AUEventSampleTime sampleTime, AUAudioFrameCount frames)>;
  /// Adds a pre-render observer; it may still run during the cycle in progress after removal,
  /// and what it captures lives until the render thread has let go of it.
  uint64_t addPreRenderObserver(RenderObserver observer);
  void removePreRenderObserver(uint64_t token);
  /// Frees the render plans that the render thread has let go of, and with them what removed
  /// observers captured (otherwise freed at the next change of the graph). True when the render
  /// thread renders the newest plan and no other is kept. Main thread.
  bool releaseRetiredPlans();
  /// What `releaseRetiredPlans` returns, without freeing anything: whether the render thread
  /// renders the newest plan and no plan it let go of is kept. Main thread.
  bool keepsOnlyNewestPlan() const;

 private:
  struct Connection {
    std::shared_ptr<AVAudioNode> source;
    uint32_t sourceBus;
    std::shared_ptr<AVAudioNode> destination;
    uint32_t destinationBus;
    AVAudioFormat format;
  };
  struct Plan;

  explicit AVAudioEngine(std::unique_ptr<AudioOutputDriver> driver);
  void graphChanged();
  void renderInterleaved(float* out, uint32_t frames);

  std::unique_ptr<AudioOutputDriver> driver_;
  std::vector<std::shared_ptr<AVAudioNode>> nodes_;
  std::vector<Connection> connections_;
  std::shared_ptr<AVAudioOutputNode> output_;
  std::shared_ptr<AVAudioMixerNode> mainMixer_;
  std::map<uint64_t, std::shared_ptr<RenderObserver>> observers_;
  uint64_t nextObserver_ = 1;
  bool prepared_ = false;
  std::atomic<bool> running_{false};
  bool driverActive_ = false;
  RealtimeHandoff<Plan> plan_;
  std::atomic<AUEventSampleTime> sampleTime_{0};
  std::atomic<uint64_t> cycles_{0};
};

}  // namespace platform
