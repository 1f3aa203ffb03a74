#pragma once
// Small value types shared by the audio engine and its units: component descriptions with
// their four-character codes, stream formats, property ids, unit error codes and the error
// value that starting the engine or the session returns.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/FourCharCode.hpp"
#include "platform/core/Status.hpp"

namespace platform {

using OSType = uint32_t;
using AudioUnitPropertyID = uint32_t;
using AudioUnitScope = uint32_t;
using AudioUnitElement = uint32_t;

/// The four letters of a code as ASCII text (bytes outside 0x20..0x7E become '?').
std::string fourCharCodeText(OSType code);

/// Which component a unit is: type, subtype and maker as four-character codes.
struct AudioComponentDescription {
  OSType componentType = 0;
  OSType componentSubType = 0;
  OSType componentManufacturer = 0;
  uint32_t componentFlags = 0;
  uint32_t componentFlagsMask = 0;

  bool operator==(const AudioComponentDescription&) const = default;
};
static_assert(sizeof(AudioComponentDescription) == 20);

inline constexpr OSType kAudioUnitType_MusicDevice = fourCharCode("aumu");
inline constexpr OSType kAudioUnitType_Effect = fourCharCode("aufx");
inline constexpr OSType kAudioUnitType_Mixer = fourCharCode("aumx");
inline constexpr OSType kAudioUnitType_Output = fourCharCode("auou");
inline constexpr OSType kAudioUnitSubType_MIDISynth = fourCharCode("msyn");
inline constexpr OSType kAudioUnitSubType_PeakLimiter = fourCharCode("lmtr");
inline constexpr OSType kAudioUnitSubType_MultiChannelMixer = fourCharCode("mcmx");
inline constexpr OSType kAudioUnitManufacturer_Apple = fourCharCode("appl");

/// A stream format: every format of the engine is 32-bit float, non-interleaved.
struct AVAudioFormat {
  double sampleRate = 48000.0;
  uint32_t channelCount = 2;

  bool operator==(const AVAudioFormat&) const = default;
  /// "<AVAudioFormat: 2 ch, 48000 Hz, Float32, non-inter>"
  std::string description() const;
};

/// Property ids that the units understand.
inline constexpr AudioUnitPropertyID kMusicDeviceProperty_SoundBankURL = 1100;
inline constexpr AudioUnitPropertyID kAUMIDISynthProperty_EnablePreload = 4119;
inline constexpr AudioUnitScope kAudioUnitScope_Global = 0;

/// Error codes of audio units.
inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
inline constexpr OSStatus kAudioUnitErr_InvalidFile = -10871;
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
inline constexpr OSStatus kAudioUnitErr_CannotDoInCurrentContext = -10863;
inline constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
inline constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
inline constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;

/// The error an operation of the engine or the audio session reports.
struct AudioError {
  OSStatus code = noErr;
  std::string description;
};

}  // namespace platform
