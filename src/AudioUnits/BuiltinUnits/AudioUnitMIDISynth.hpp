#pragma once
// The internal General MIDI synthesizer: an AudioUnitBase whose node is the platform's MIDI
// instrument ('aumu'/'msyn'/'appl'). It loads a sound bank chosen by number from the
// application's resources and can preload programs through the synthesizer's preload mode.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AudioUnits/AudioUnitBase.hpp"
#include "platform/core/Url.hpp"

class AudioUnitMIDISynth : public AudioUnitBase {
 public:
  /// The instrument node, made by `create`.
  std::shared_ptr<platform::AVAudioUnitMIDIInstrument> midiSynth;
  /// Not used by the synth itself.
  std::optional<platform::Url> currentSoundfont;

  explicit AudioUnitMIDISynth(std::shared_ptr<platform::AVAudioEngine> engine);

  /// Makes, names and attaches the instrument node and reads its parameters.
  void create(const std::string& name) override;
  /// The base teardown, then the node is dropped.
  void destroy() override;
  /// Loads bank `sfn`; with `preload` also preloads programs 0-127 on channel 0 and, as
  /// drum kits, on channel 9.
  virtual void initialize(int sfn = 0, bool preload = false);

  /// Loads the bank with this number from the sound-bank table.
  void loadSoundFont(int number);
  /// Hands a bank file to the synthesizer; true when it took it.
  bool loadSoundFont(const platform::Url& url);
  /// Preloads `patches` on `channel` in bank `msb`/`lsb`.
  void preloadPatches(uint8_t channel, const std::vector<uint32_t>& patches, uint8_t msb = 0, uint8_t lsb = 0);
  /// Preloads `patches` as drum kits on channel 9.
  void preloadPatches2(const std::vector<uint32_t>& patches);
  /// Preloads one program.
  void preloadPatch(uint8_t msb, uint8_t lsb, uint8_t patch, uint8_t channel = 0);
  /// The node's output volume (a gain) and playback rate.
  void setVolume(float value);
  void setRate(float value);

  /// The resource name and extension of bank `number`.
  static std::pair<std::string, std::string> soundBankResource(int number);

 private:
  /// Switches preload mode; the status of the property call.
  platform::OSStatus setPreload(bool on);
  /// Runs `load` with preload mode on and switches it off again (also when `load` returns
  /// false). True when the mode switched both ways and `load` succeeded; the lines for a mode
  /// that does not switch name `operation`.
  bool withPreloadMode(const std::string& operation, const std::function<bool()>& load);
  platform::OSStatus send(uint32_t status, uint32_t data1, uint32_t data2);

  const platform::AudioComponentDescription cd{platform::kAudioUnitType_MusicDevice,
                                               platform::kAudioUnitSubType_MIDISynth,
                                               platform::kAudioUnitManufacturer_Apple, 0, 0};
};
