/*
 * Gives nodes their recorded bus formats and a printable name, and renders the two built-in nodes:
 * the mixer adds its inputs and the output node passes its first input through.
 */
#include "platform/audio/AVAudioNode.hpp"

#include <algorithm>
#include <cstdio>

namespace platform {

AVAudioFormat AVAudioNode::outputFormatForBus(uint32_t bus) const {
  auto it = outputFormats_.find(bus);
  // A bus with no recorded format reports a default-constructed AVAudioFormat.
  return it != outputFormats_.end() ? it->second : AVAudioFormat{};
}

AVAudioFormat AVAudioNode::inputFormatForBus(uint32_t bus) const {
  auto it = inputFormats_.find(bus);
  return it != inputFormats_.end() ? it->second : AVAudioFormat{};
}

std::string AVAudioNode::description() const {
  char address[32];
  // The node's address as 16 hex digits.
  std::snprintf(address, sizeof address, "0x%016llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
  return "<" + className() + ": " + address + ">";
}

void AVAudioNode::prepareForRender(double, uint32_t) {}

void AVAudioMixerNode::render(AUEventSampleTime, uint32_t frames, std::span<const AudioBufferPair> inputs,
                              AudioBufferPair output) {
  // Cleared first because the buffer still holds the previous slice; with no inputs the mixer
  // outputs silence.
  std::fill_n(output.left, frames, 0.0f);
  std::fill_n(output.right, frames, 0.0f);
  for (const auto& in : inputs) {
    for (uint32_t i = 0; i < frames; ++i) {
      output.left[i] += in.left[i];
      output.right[i] += in.right[i];
    }
  }
}

void AVAudioOutputNode::render(AUEventSampleTime, uint32_t frames, std::span<const AudioBufferPair> inputs,
                               AudioBufferPair output) {
  if (inputs.empty()) {
    std::fill_n(output.left, frames, 0.0f);
    std::fill_n(output.right, frames, 0.0f);
    return;
  }
  // Only the first input is used; the output node has a single input bus, so it never gets more.
  std::copy_n(inputs[0].left, frames, output.left);
  std::copy_n(inputs[0].right, frames, output.right);
}

}  // namespace platform
