#pragma once
// Four-character codes ('midi', 'aumu') as 32-bit numbers, shared by the music and audio layers.
#include <cstdint>

namespace platform {

/// The 32-bit value of a four-letter code, the first letter in the most significant byte
/// ('midi' -> 0x6D696469).
constexpr uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

}  // namespace platform
