#pragma once
// Text forms that log lines share, so the same value always reads the same way (and the
// value of a hexadecimal digit, for the readers of such forms).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

/// Shortest text that reads back as the same value, with ".0" on whole numbers: 120.0, 0.25,
/// 90.00009000009; exponent form for very small or large magnitudes (1e-05, 1e+16); "nan",
/// "inf", "-inf".
std::string formatDouble(double value);
/// The same for single precision (0.1f reads "0.1").
std::string formatFloat(float value);

/// "[253, 127, 2]"; "[]" when empty.
std::string formatBytes(std::span<const uint8_t> bytes);
/// "[1, -2, 3]" for whole numbers of any width.
std::string formatInts(std::span<const int64_t> values);

/// Optional("text") with quotes and backslashes escaped, or nil.
std::string formatOptional(const std::optional<std::string>& text);

/// "true" or "false".
std::string formatBool(bool value);

/// printf "0x%2X": "0x 5", "0xFD".
std::string formatHex0x2X(uint64_t value);
/// printf "%2X": " 5", "FD".
std::string formatHex2X(uint64_t value);
/// printf "%02X": "05", "FD".
std::string formatHex02X(uint64_t value);
/// The value of one hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
int hexDigitValue(char c);
/// printf "%c" of one byte: ASCII as itself, bytes from 0x80 as their Mac OS Roman character
/// (UTF-8), and nothing for 0.
std::string formatChar(uint8_t byte);

/// The UTF-8 text of bytes in Mac OS Roman.
std::string decodeMacRoman(std::span<const uint8_t> bytes);

}  // namespace platform
