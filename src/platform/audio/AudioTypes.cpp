/*
 * Formats audio values as text: four-character codes as printable letters and stream formats as a
 * one-line description.
 */
#include "platform/audio/AudioTypes.hpp"

#include "platform/core/Format.hpp"

namespace platform {

std::string fourCharCodeText(OSType code) {
  std::string text(4, '?');
  for (int i = 0; i < 4; ++i) {
    // Most significant byte first: i = 0 shifts by 24 and i = 3 by 0, so the first letter is the
    // top byte.
    const auto byte = static_cast<uint8_t>(code >> (24 - 8 * i));
    if (byte >= 0x20 && byte <= 0x7E) text[static_cast<std::size_t>(i)] = static_cast<char>(byte);
  }
  return text;
}

std::string AVAudioFormat::description() const {
  // Whole rates read "48000 Hz", others keep their fraction.
  std::string rate = formatDouble(sampleRate);
  // Only an exact trailing ".0" is cut; any other fraction stays.
  if (rate.size() > 2 && rate.compare(rate.size() - 2, 2, ".0") == 0) rate.resize(rate.size() - 2);
  return "<AVAudioFormat: " + std::to_string(channelCount) + " ch, " + rate + " Hz, Float32, non-inter>";
}

}  // namespace platform
