/*
 * Hosts one audio unit in an engine. `create` builds an effect node from `componentDescription`
 * and stores it as the main node and `audioUnit`. It registers a MIDI output handler that leads to
 * `midi_local`, then attaches the node and reads parameters through `makeParameters`. Last, it
 * wraps the node in mixer converters when the rates differ. `destroy` undoes this, using the same
 * `audioNode_`, `inputNode` and `outputNode` fields that the node getters read.
 */
#include "AudioUnits/AudioUnitBase.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <typeinfo>

#include "Common/MIDIConstants.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Format.hpp"
#include "platform/core/MainQueue.hpp"

using platform::printNow;

AudioUnitBase::AudioUnitBase(std::shared_ptr<platform::AVAudioEngine> engine) : engine(std::move(engine)) {}

void AudioUnitBase::setAVAudioUnit(std::shared_ptr<platform::AVAudioUnit> avunit) { avAudioUnit_ = std::move(avunit); }

std::shared_ptr<platform::AVAudioUnit> AudioUnitBase::getAVAudioUnit() const { return avAudioUnit_; }

void AudioUnitBase::setMainNode(std::shared_ptr<platform::AVAudioNode> node) { audioNode_ = std::move(node); }

std::shared_ptr<platform::AVAudioNode> AudioUnitBase::getMainNode(int) const { return audioNode_; }

// The bus argument is ignored. A unit wrapped without inputs has no input converter, so callers
// get the main node here.
std::shared_ptr<platform::AVAudioNode> AudioUnitBase::getInputNode(int) const {
  if (inputNode) return inputNode;
  return audioNode_;
}

std::shared_ptr<platform::AVAudioNode> AudioUnitBase::getOutputNode(int) const {
  if (outputNode) return outputNode;
  return audioNode_;
}

// Keyed on `outputNode` because both wrapping branches in `create` make an output mixer, but only
// one makes an input mixer.
bool AudioUnitBase::isWrapped() const { return outputNode != nullptr; }

std::string AudioUnitBase::contextNameText() const {
  return platform::formatOptional(audioUnit ? audioUnit->contextName() : std::nullopt);
}

std::string AudioUnitBase::description() const {
  // `typeid(*this)` gives the dynamic type, so a subclass reports its own class name. If
  // demangling fails, the mangled name is used instead.
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
  std::free(demangled);
  // "0x" plus 16 hex digits plus the terminator is 19 bytes, which fits in 32.
  char address[32];
  std::snprintf(address, sizeof address, "0x%016llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
  return "<" + name + ": " + address + ">";
}

void AudioUnitBase::create(const std::string& name) {
  if (!engine) {
    printNow("AudioUnitBase::create(): ERROR: Engine is nil.");
    return;
  }
  auto node = platform::AVAudioUnitEffect::make(componentDescription);
  // On failure the delegate gets null and no field is changed.
  if (!node) {
    if (auto d = delegate()) d->onAudioUnitCreated(nullptr);
    return;
  }
  setAVAudioUnit(node);
  // `audioUnit` must be set before `isMIDIGenerator`, which returns false while it is null.
  audioUnit = node->auAudioUnit();
  audioUnit->setContextName(name);
  setMainNode(node);

  if (isMIDIGenerator()) {
    printNow("AudioUnitBase:create(): The audio unit reports MIDI output names. Assigning a handling block.");
    // The unit holds the block, so it captures a weak reference. It returns 0 once this object is
    // gone.
    std::weak_ptr<AudioUnitBase> weak = weak_from_this();
    audioUnit->setMIDIOutputEventBlock(
        [weak](int64_t sampleTime, uint8_t cable, int64_t length, const uint8_t* data) -> platform::OSStatus {
          auto self = weak.lock();
          return self ? self->midi_local(sampleTime, cable, length, data) : 0;
        });
  }
  engine->attach(node);
  nodeDiagnostics(node);
  makeParameters();
  // The delegate hears of the unit before the converters are made. At that point the node getters
  // still return whatever `inputNode`/`outputNode` held before.
  if (auto d = delegate()) d->onAudioUnitCreated(weak_from_this().lock());

  auto main = getMainNode();
  // A main node that is itself a mixer is never wrapped.
  if (!main || std::dynamic_pointer_cast<platform::AVAudioMixerNode>(main)) return;
  const auto& outputs = audioUnit->outputBusses();
  const platform::AVAudioFormat unitFormat = outputs.empty() ? platform::AVAudioFormat{} : outputs[0].format;
  // With no output busses the rate is NaN, and NaN never equals `engineRate`, so such a unit is
  // always wrapped. A unit at 44100 under an engine at 48000 is wrapped as well.
  const double unitRate = outputs.empty() ? std::numeric_limits<double>::quiet_NaN() : unitFormat.sampleRate;
  const double engineRate = engine->outputNode()->outputFormatForBus(0).sampleRate;
  if (unitRate == engineRate) return;
  // Without input busses only an output mixer is made. Otherwise mixers go on both sides, and both
  // links carry the unit's own format.
  if (audioUnit->inputBusses().empty()) {
    printNow("AudioUnitBase:create(): The audio unit '" + contextNameText() +
             "' needs to be wrapped with sample rate converters.");
    inputNode = nullptr;
    outputNode = platform::AVAudioMixerNode::make();
    engine->attach(outputNode);
    engine->connect(main, outputNode, 0, 0, unitFormat);
  } else {
    inputNode = platform::AVAudioMixerNode::make();
    engine->attach(inputNode);
    outputNode = platform::AVAudioMixerNode::make();
    engine->attach(outputNode);
    engine->connect(inputNode, main, 0, 0, unitFormat);
    engine->connect(main, outputNode, 0, 0, unitFormat);
  }
}

void AudioUnitBase::destroy() {
  if (!engine) {
    printNow("AudioUnitBase::destroy(): ERROR: Engine is nil.");
    return;
  }
  // Without a main node nothing is disconnected. The unit references below are dropped either way.
  if (auto main = getMainNode()) {
    printNow("AudioUnitBase::destroy(): INFO: desytroy for " + contextNameText() + " called.");
    if (auto unit = main->auAudioUnit()) {
      // Each direction is disconnected only if the unit has busses on that side.
      if (!unit->inputBusses().empty()) engine->disconnectNodeInput(main);
      if (!unit->outputBusses().empty()) engine->disconnectNodeOutput(main);
    }
    engine->detach(main);
    setMainNode(nullptr);
    // The converter-to-main links went away with the main node, so only the converters' outer
    // sides are disconnected here.
    if (inputNode) {
      engine->disconnectNodeInput(inputNode);
      engine->detach(inputNode);
      inputNode = nullptr;
    }
    if (outputNode) {
      engine->disconnectNodeOutput(outputNode);
      engine->detach(outputNode);
      outputNode = nullptr;
    }
  }
  setAVAudioUnit(nullptr);
  audioUnit = nullptr;
}

int32_t AudioUnitBase::midi_local(int64_t sampleTime, uint8_t cable, int64_t length, const uint8_t* data) {
  // A message without bytes has no status byte to look at.
  if (data == nullptr || length <= 0) return 0;
  // A first byte below `STATUS_NOTEOFF` is not a status byte, so the message is dropped silently.
  // This runs on the render thread.
  if (data[0] < STATUS_NOTEOFF) return 0;
  if (auto d = delegate()) {
    d->onAudioUnitMIDIOutput(*this, sampleTime, cable, length, data);
  } else {
    printNow("WARNING: No delegate defined for Audio Unit MIDI messages.");
  }
  return 0;
}

bool AudioUnitBase::isMixer() const { return componentDescription.componentType == platform::kAudioUnitType_Mixer; }

bool AudioUnitBase::isMIDIGenerator() const {
  if (!audioUnit) {
    printNow("AudioUnitBase::isMIDIGenerator(): ERROR: The audio unit (" + description() + ") is nil.");
    return false;
  }
  const auto& names = audioUnit->MIDIOutputNames();
  for (const auto& name : names) printNow(" - '" + name + "'");
  return !names.empty();
}

bool AudioUnitBase::isMIDIReceiver() const {
  if (!audioUnit) {
    printNow("AudioUnitBase::isMIDIReceiver(): ERROR: The audio unit (" + description() + ") is nil.");
    return false;
  }
  // Counts as a receiver when the unit offers a schedule-MIDI-event block.
  return static_cast<bool>(audioUnit->scheduleMIDIEventBlock());
}

void AudioUnitBase::makeParameters() {
  if (!audioUnit) {
    printNow("AudioUnitBase::makeParameters(): ERROR: The audio unit (" + contextNameText() + ") is nil.");
    return;
  }
  printNow("AudioUnitBase::makeParameters(): Retriving parameters from the audio unit (" + contextNameText() + "): ");
  parameterTree = audioUnit->parameterTree();
  if (!parameterTree) {
    printNow("AudioUnitBase::makeParameters(): ERROR: Calling up parameter tree from the audio unit (" +
             contextNameText() + ") failed.");
    return;
  }
  extractParameters("parameterTree", parameterTree, 0);
  parameters = parameterTree->allParameters();

  std::weak_ptr<AudioUnitBase> weak = weak_from_this();
  // The observer reaches this object weakly. The main-queue task then holds `self` strongly until
  // the delegate has been told.
  const auto token = parameterTree->tokenByAddingParameterObserver([weak](uint64_t address, float value) {
    auto self = weak.lock();
    if (!self) {
      printNow("AudioUnitBase::observer(): ERROR: Weak self is nil.");
      return;
    }
    platform::MainQueue::async([self, address, value] {
      if (auto d = self->delegate()) d->onAudioUnitParameterChanged(self, address, value);
    });
  });
  // A zero token counts as failure and leaves any earlier token in place. The error is printed
  // only when no token was ever stored.
  if (token != 0) parameterObserverToken_ = token;
  if (!parameterObserverToken_) {
    printNow("AudioUnitBase::makeParameters(): ERROR: Could not initialize parameter observer for (" +
             contextNameText() + ").");
    return;
  }
  printNow("AudioUnitBase::makeParameters(): Connected parameters to the observer (" + contextNameText() + ").");
}

// Empty, so `parameters` comes only from `allParameters`.
void AudioUnitBase::extractParameters(const std::string&, const std::shared_ptr<platform::AUParameterTree>&, int) {}

void AudioUnitBase::nodeDiagnostics(const std::shared_ptr<platform::AVAudioNode>&) {}
