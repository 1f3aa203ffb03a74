/*
 * Forwards node calls to the wrapped AUAudioUnit. Bus format queries and changes go to its bus
 * lists and ignore out-of-range indices, render resources are reallocated only when needed, and
 * the instrument helpers build channel messages for MusicDeviceMIDIEvent with offset 0.
 */
#include "platform/audio/AVAudioUnit.hpp"

#include "platform/audio/AudioComponentRegistry.hpp"

namespace platform {

AVAudioFormat AVAudioUnit::outputFormatForBus(uint32_t bus) const {
  const auto& busses = unit_->outputBusses();
  // An out-of-range bus yields a default-constructed format rather than an error.
  return bus < busses.size() ? busses[bus].format : AVAudioFormat{};
}

AVAudioFormat AVAudioUnit::inputFormatForBus(uint32_t bus) const {
  const auto& busses = unit_->inputBusses();
  return bus < busses.size() ? busses[bus].format : AVAudioFormat{};
}

void AVAudioUnit::setInputFormat(uint32_t bus, const AVAudioFormat& format) {
  auto& busses = unit_->inputBusses();
  if (bus < busses.size()) busses[bus].format = format;
}

void AVAudioUnit::setOutputFormat(uint32_t bus, const AVAudioFormat& format) {
  auto& busses = unit_->outputBusses();
  if (bus < busses.size()) busses[bus].format = format;
}

void AVAudioUnit::prepareForRender(double sampleRate, uint32_t maximumFrames) {
  // Allocates on first preparation or when the rate or frame limit changed; preparing twice at
  // 48000 Hz and 512 frames allocates once.
  if (!unit_->renderResourcesAllocated() || unit_->renderSampleRate() != sampleRate ||
      unit_->maximumFramesToRender() != maximumFrames) {
    unit_->allocateRenderResources(sampleRate, maximumFrames);
  }
}

void AVAudioUnit::render(AUEventSampleTime sampleTime, uint32_t frames, std::span<const AudioBufferPair> inputs,
                         AudioBufferPair output) {
  // Only the first input is passed on, as a pointer; an empty span passes null.
  unit_->render(sampleTime, frames, inputs.empty() ? nullptr : &inputs[0], output);
}

std::shared_ptr<AVAudioUnitEffect> AVAudioUnitEffect::make(const AudioComponentDescription& description) {
  return make(AudioComponentRegistry::instantiate(description));
}

std::shared_ptr<AVAudioUnitEffect> AVAudioUnitEffect::make(std::shared_ptr<AUAudioUnit> unit) {
  if (!unit) return nullptr;
  return std::shared_ptr<AVAudioUnitEffect>(new AVAudioUnitEffect(std::move(unit)));
}

std::shared_ptr<AVAudioUnitMIDIInstrument> AVAudioUnitMIDIInstrument::make(const AudioComponentDescription& description) {
  auto unit = AudioComponentRegistry::instantiate(description);
  // A component without a MIDI event block is not taken as an instrument.
  if (!unit || !unit->scheduleMIDIEventBlock()) return nullptr;
  return std::shared_ptr<AVAudioUnitMIDIInstrument>(new AVAudioUnitMIDIInstrument(std::move(unit)));
}

void AVAudioUnitMIDIInstrument::startNote(uint8_t note, uint8_t velocity, uint8_t channel) {
  // The status byte is 0x90 OR the channel's low nibble: channel 3 gives 0x93, and channel 19 also
  // gives 0x93. Data bytes are masked to 0–127.
  MusicDeviceMIDIEvent(audioUnit(), 0x90u | (channel & 0x0Fu), note & 0x7Fu, velocity & 0x7Fu, 0);
}

void AVAudioUnitMIDIInstrument::stopNote(uint8_t note, uint8_t channel) {
  MusicDeviceMIDIEvent(audioUnit(), 0x80u | (channel & 0x0Fu), note & 0x7Fu, 0, 0);
}

void AVAudioUnitMIDIInstrument::sendController(uint8_t controller, uint8_t value, uint8_t channel) {
  MusicDeviceMIDIEvent(audioUnit(), 0xB0u | (channel & 0x0Fu), controller & 0x7Fu, value & 0x7Fu, 0);
}

void AVAudioUnitMIDIInstrument::sendProgramChange(uint8_t program, uint8_t channel) {
  // A program change carries one data byte, so the second is 0.
  MusicDeviceMIDIEvent(audioUnit(), 0xC0u | (channel & 0x0Fu), program & 0x7Fu, 0, 0);
}

}  // namespace platform
