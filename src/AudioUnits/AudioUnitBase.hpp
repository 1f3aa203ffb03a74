#pragma once
// AudioUnitBase hosts one audio unit as a node of an audio engine: it creates, names and
// attaches the node, reads the unit's parameters and observes their changes, forwards the MIDI
// the unit emits to a delegate, wraps the node in mixers that convert the sample rate when the
// unit's rate differs from the engine's, and takes the node out of the engine again.
//
// Objects are held by std::shared_ptr (make them with std::make_shared): the MIDI output
// handler and the parameter observer reach the object through a weak reference.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AUAudioUnit.hpp"
#include "platform/audio/AVAudioEngine.hpp"
#include "platform/audio/AVAudioUnit.hpp"
#include "platform/audio/AudioTypes.hpp"
#include "platform/core/Url.hpp"

class AudioUnitBase;

/// Receiver of a hosted unit's notifications.
class AudioUnitBaseDelegate {
 public:
  virtual ~AudioUnitBaseDelegate() = default;
  /// After `create`: the unit, or null when no node could be made.
  virtual void onAudioUnitCreated(const std::shared_ptr<AudioUnitBase>& unit) = 0;
  /// A MIDI message the unit emitted; runs on the render thread.
  virtual void onAudioUnitMIDIOutput(AudioUnitBase& unit, int64_t sampleTime, uint8_t cable, int64_t length,
                                     const uint8_t* data) = 0;
  /// A parameter of the unit changed; runs on the main thread.
  virtual void onAudioUnitParameterChanged(const std::shared_ptr<AudioUnitBase>& unit, uint64_t address,
                                           float value) = 0;
};

class AudioUnitBase : public std::enable_shared_from_this<AudioUnitBase> {
 public:
  /// The description of the hosted component (all zero until set).
  platform::AudioComponentDescription componentDescription{};
  /// Free for the owner's use.
  int64_t index = 0;
  /// The engine the node is attached to.
  std::shared_ptr<platform::AVAudioEngine> engine;
  /// The node's audio unit.
  std::shared_ptr<platform::AUAudioUnit> audioUnit;
  /// The rate converters around the node, when it has them.
  std::shared_ptr<platform::AVAudioMixerNode> inputNode;
  std::shared_ptr<platform::AVAudioMixerNode> outputNode;
  /// The unit's parameter tree and all its parameters.
  std::shared_ptr<platform::AUParameterTree> parameterTree;
  std::vector<std::shared_ptr<platform::AUParameter>> parameters;

  explicit AudioUnitBase(std::shared_ptr<platform::AVAudioEngine> engine);
  virtual ~AudioUnitBase() = default;
  AudioUnitBase(const AudioUnitBase&) = delete;
  AudioUnitBase& operator=(const AudioUnitBase&) = delete;

  /// The delegate (held strongly; read atomically, also on the render thread).
  std::shared_ptr<AudioUnitBaseDelegate> delegate() const { return delegate_.load(); }
  void setDelegate(std::shared_ptr<AudioUnitBaseDelegate> delegate) { delegate_.store(std::move(delegate)); }

  virtual void setAVAudioUnit(std::shared_ptr<platform::AVAudioUnit> avunit);
  virtual std::shared_ptr<platform::AVAudioUnit> getAVAudioUnit() const;
  virtual void setMainNode(std::shared_ptr<platform::AVAudioNode> node);
  virtual std::shared_ptr<platform::AVAudioNode> getMainNode(int bus = 0) const;
  /// The node a caller connects the unit's input to: the input converter, else the main node.
  virtual std::shared_ptr<platform::AVAudioNode> getInputNode(int bus = 0) const;
  /// The node a caller connects onward from: the output converter, else the main node.
  virtual std::shared_ptr<platform::AVAudioNode> getOutputNode(int bus = 0) const;
  virtual bool isWrapped() const;

  /// Makes an effect node from `componentDescription`, names its unit `name`, attaches it as
  /// the main node, reads the parameters, tells the delegate and wraps the node in rate
  /// converters when its rate differs from the engine's.
  virtual void create(const std::string& name);
  /// Detaches the node and its converters and drops the unit references.
  virtual void destroy();
  /// The handler behind the unit's MIDI output: passes status-led messages to the delegate.
  /// Always 0.
  virtual int32_t midi_local(int64_t sampleTime, uint8_t cable, int64_t length, const uint8_t* data);
  virtual bool isMixer() const;
  virtual bool isMIDIGenerator() const;
  virtual bool isMIDIReceiver() const;

  std::optional<platform::AUParameterObserverToken> parameterObserverToken() const { return parameterObserverToken_; }

  /// Hook for diagnostics of a node; does nothing.
  static void nodeDiagnostics(const std::shared_ptr<platform::AVAudioNode>& node);
  /// "<AudioUnitBase: 0x...>" with the object's class name.
  std::string description() const;

  // Parameters and presets (AudioUnitBasePresets.cpp). Failures print one line at once.

  /// Sets the parameter at `address`; no range check here, the unit clamps.
  void setParameter(int64_t address, float value);
  /// The parameter's current value; 0.0 when there is no such parameter.
  float getParameter(int64_t address) const;
  /// Writes the unit's full state to `url` as an XML property list, in one atomic step.
  void saveFullState(const platform::Url& url);
  /// Reads an XML or binary property list from `url` and makes its dictionary the unit's full
  /// state. Any failure leaves the state as it was.
  void loadFullState(const platform::Url& url);

  // Diagnostics (AudioUnitBaseDiagnostics.cpp): plain-text reports printed at once.

  /// One line per property of `unit`, with the bus blocks after the input and output lines.
  static void unitDiagnostics(platform::AUAudioUnit& unit);
  /// The 15 lines of one bus; `index` is the caller's position of the bus.
  static void busDiagnostics(const platform::AUAudioUnitBus& bus, int index);
  /// "Manufacturer: appl, Type: aumu, Subtype: msyn".
  static std::string formatComponentInfo(const platform::AudioComponentDescription& desc);

 protected:
  /// Reads the parameter tree and registers the parameter observer.
  void makeParameters();
  /// The unit's context name as Optional("...") or nil.
  std::string contextNameText() const;

 private:
  void extractParameters(const std::string& name, const std::shared_ptr<platform::AUParameterTree>& tree, int level);

  std::atomic<std::shared_ptr<AudioUnitBaseDelegate>> delegate_;
  std::shared_ptr<platform::AVAudioUnit> avAudioUnit_;
  std::shared_ptr<platform::AVAudioNode> audioNode_;
  std::optional<platform::AUParameterObserverToken> parameterObserverToken_;
};
