// AudioUnitMIDISynth: the General MIDI synth unit on its node, its sound bank and its patch
// preloading (every preload runs inside withPreloadMode, which switches the mode on and off).
#include "AudioUnits/BuiltinUnits/AudioUnitMIDISynth.hpp"

#include <numeric>

#include "Common/Logging.hpp"
#include "Common/MIDIConstants.hpp"
#include "platform/audio/SoundBanks.hpp"

namespace {

// The operations below need the instrument node; before `create` or after `destroy` they
// only say so.
void logNoNode(const std::string& operation) {
  // Every operation that needs midiSynth calls this instead of acting, then returns.
  debugprint("AudioUnitMIDISynth::" + operation + "() : ERROR: The instrument node is nil.");
}

}  // namespace

// midiSynth stays empty until create succeeds.
AudioUnitMIDISynth::AudioUnitMIDISynth(std::shared_ptr<platform::AVAudioEngine> engine)
    : AudioUnitBase(std::move(engine)) {}

// Only 1, 2, 6, 7 and 9 name sf2 banks, e.g. 1 gives ("soundfont2", "sf2"). Any other number,
// including initialize's default 0, gets the gs_instruments DLS bank.
std::pair<std::string, std::string> AudioUnitMIDISynth::soundBankResource(int number) {
  switch (number) {
    case 1: return {"soundfont2", "sf2"};
    case 2: return {"soundfont1", "sf2"};
    case 6: return {"soundfont6", "sf2"};
    case 7: return {"soundfont7", "sf2"};
    case 9: return {"soundfont9", "sf2"};
    default: return {"gs_instruments", "dls"};
  }
}

void AudioUnitMIDISynth::create(const std::string& name) {
  if (!engine) {
    debugprint("AudioUnitMIDISynth::create() : ERROR: Engine is nil.");
    return;
  }
  // Set before the node is made, so the description is filled even when make fails.
  componentDescription = cd;
  midiSynth = platform::AVAudioUnitMIDIInstrument::make(cd);
  if (!midiSynth) {
    // The delegate is told about the failure with a null unit.
    if (auto d = delegate()) d->onAudioUnitCreated(nullptr);
    return;
  }
  setAVAudioUnit(midiSynth);
  setMainNode(midiSynth);
  audioUnit = midiSynth->auAudioUnit();
  audioUnit->setContextName(name);
  // Replaces the requested description with the one the live unit reports.
  componentDescription = audioUnit->componentDescription();
  engine->attach(midiSynth);
  nodeDiagnostics(midiSynth);
  makeParameters();
  // lock() yields null if this object is not owned by a shared_ptr, so the delegate then gets no
  // unit.
  if (auto d = delegate()) d->onAudioUnitCreated(weak_from_this().lock());
}

// The base teardown runs first. After the node is dropped, every node operation only logs through
// logNoNode.
void AudioUnitMIDISynth::destroy() {
  AudioUnitBase::destroy();
  midiSynth = nullptr;
}

// Preloading fills list with 0..127 via iota. It loads those programs on channel 0 in bank 0/0,
// then the same numbers on channel 9.
void AudioUnitMIDISynth::initialize(int sfn, bool preload) {
  loadSoundFont(sfn);
  if (preload) {
    std::vector<uint32_t> list(128);
    std::iota(list.begin(), list.end(), 0u);
    preloadPatches(0, list, 0, 0);
    preloadPatches2(list);
  }
}

// A missing resource only logs. The bool from the URL overload is not used.
void AudioUnitMIDISynth::loadSoundFont(int number) {
  const auto [name, extension] = soundBankResource(number);
  const auto url = platform::SoundBanks::urlForResource(name, extension);
  if (!url) {
    debugprint("AudioUnitMIDISynth::loadSoundFont() : ERROR: The soundfont could not be found.");
    return;
  }
  loadSoundFont(*url);
}

bool AudioUnitMIDISynth::loadSoundFont(const platform::Url& url) {
  if (!midiSynth) {
    logNoNode("loadSoundFont");
    return false;
  }
  // The property value is a pointer to the URL, so the call gets the address of this pointer and
  // the pointer's size.
  const platform::Url* reference = &url;
  const platform::OSStatus result =
      platform::AudioUnitSetProperty(midiSynth->audioUnit(), platform::kMusicDeviceProperty_SoundBankURL,
                                     platform::kAudioUnitScope_Global, 0, &reference, sizeof reference);
  if (result != platform::noErr) {
    debugprint("error " + std::to_string(result));
    return false;
  }
  debugprint("AudioUnitMIDISynth::loadSoundFont() : The soundfont at '" + url.absoluteString() +
             "' was successfully loaded.");
  return true;
}

// Writes 1 or 0 as a 32-bit value. It does not check midiSynth; every caller in this file has
// checked it first.
platform::OSStatus AudioUnitMIDISynth::setPreload(bool on) {
  const uint32_t value = on ? 1 : 0;
  return platform::AudioUnitSetProperty(midiSynth->audioUnit(), platform::kAUMIDISynthProperty_EnablePreload,
                                        platform::kAudioUnitScope_Global, 0, &value, sizeof value);
}

// Sends one MIDI event with a sample offset of 0.
platform::OSStatus AudioUnitMIDISynth::send(uint32_t status, uint32_t data1, uint32_t data2) {
  return platform::MusicDeviceMIDIEvent(midiSynth->audioUnit(), status, data1, data2, 0);
}

// Runs enable, load, disable in that order. If enabling fails, load never runs. When load fails,
// the disable status is ignored and the caller logs the failure.
bool AudioUnitMIDISynth::withPreloadMode(const std::string& operation, const std::function<bool()>& load) {
  platform::OSStatus result = setPreload(true);
  if (result != platform::noErr) {
    debugprint("AudioUnitMIDISynth::" + operation + "() : ERROR: Preloading patches could not be enabled. " +
               std::to_string(result));
    return false;
  }
  if (!load()) {
    // Preload mode must not stay on: every later program change would only load, not play.
    setPreload(false);
    return false;
  }
  result = setPreload(false);
  if (result != platform::noErr) {
    debugprint("AudioUnitMIDISynth::" + operation + "() : ERROR: Preloading patches could not be disabled. " +
               std::to_string(result));
    return false;
  }
  return true;
}

// The channel is ORed into each status byte, since MIDI channel messages carry it in their low
// four bits. Each patch gets bank select MSB, then LSB, then the program change.
void AudioUnitMIDISynth::preloadPatches(uint8_t channel, const std::vector<uint32_t>& patches, uint8_t msb,
                                        uint8_t lsb) {
  if (!midiSynth) return logNoNode("preloadPatches");
  const bool loaded = withPreloadMode("preloadPatches", [&] {
    const uint32_t controller = STATUS_CONTROLLER | channel;
    const uint32_t program = STATUS_PROGRAM | channel;
    for (uint32_t patch : patches) {
      send(controller, CONTROLLER_BANKSELECT_MSB, msb);
      send(controller, CONTROLLER_BANKSELECT_LSB, lsb);
      const platform::OSStatus result = send(program, patch, 0);
      if (result != platform::noErr) {
        debugprint("AudioUnitMIDISynth::preloadPatches() : ERROR: A patch (" + std::to_string(patch) +
                   ") could not be preloaded. " + std::to_string(result));
      }
    }
    // Always true: failed program changes are only logged, so the mode is still switched off and
    // the success line still prints.
    return true;
  });
  if (loaded) debugprint("AudioUnitMIDISynth::preloadPatches() : Sound patch(es) (melodic) was/where preloaded.");
}

// Channel 9 is the General MIDI drum channel. No bank select is sent, so the channel keeps
// whatever bank it already has.
void AudioUnitMIDISynth::preloadPatches2(const std::vector<uint32_t>& patches) {
  if (!midiSynth) return logNoNode("preloadPatches2");
  const bool loaded = withPreloadMode("preloadPatches2", [&] {
    for (uint32_t patch : patches) {
      const platform::OSStatus result = send(STATUS_PROGRAM | 9u, patch, 0);
      if (result != platform::noErr) {
        debugprint("AudioUnitMIDISynth::preloadPatches2() : ERROR: A patch could not be preloaded. " +
                   std::to_string(result));
      }
    }
    return true;
  });
  if (loaded) debugprint("AudioUnitMIDISynth::Sound patch(es) (rhythmic) was/where preloaded.");
}

// Results of the bank-select sends are ignored. Only a failed program change makes load false,
// which suppresses the success line.
void AudioUnitMIDISynth::preloadPatch(uint8_t msb, uint8_t lsb, uint8_t patch, uint8_t channel) {
  if (!midiSynth) return logNoNode("preloadPatch");
  const bool loaded = withPreloadMode("preloadPatch", [&] {
    const uint32_t controller = STATUS_CONTROLLER | channel;
    send(controller, CONTROLLER_BANKSELECT_MSB, msb);
    send(controller, CONTROLLER_BANKSELECT_LSB, lsb);
    const platform::OSStatus result = send(STATUS_PROGRAM | channel, patch, 0);
    if (result != platform::noErr) {
      debugprint("AudioUnitMIDISynth::preloadPatch() : ERROR: A patch could not be preloaded. " +
                 std::to_string(result));
      return false;
    }
    return true;
  });
  if (loaded) {
    debugprint("AudioUnitMIDISynth::preloadPatch() : Sound patch " + std::to_string(msb) + ", " + std::to_string(lsb) +
               ", " + std::to_string(patch) + " was preloaded.");
  }
}

// Forwards the value to the node unchanged once the node exists.
void AudioUnitMIDISynth::setVolume(float value) {
  if (!midiSynth) return logNoNode("setVolume");
  midiSynth->setVolume(value);
}

void AudioUnitMIDISynth::setRate(float value) {
  if (!midiSynth) return logNoNode("setRate");
  midiSynth->setRate(value);
}
