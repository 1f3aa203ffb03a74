// The shared text forms of log lines: numbers, number lists, optional text, booleans,
// hexadecimal, single characters and Mac OS Roman text (see Format.hpp).
#include "platform/core/Format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/core/UTF8.hpp"

namespace platform {
namespace {

// Whole numbers get ".0"; exponent forms keep their own shape ("1e-05").
template <typename T>
std::string formatFloating(T value, T largeLimit) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const T magnitude = std::fabs(value);
  const bool exponent = magnitude != 0 && (magnitude < static_cast<T>(0.0001) || magnitude > largeLimit);
  const auto format = exponent ? std::chars_format::scientific : std::chars_format::fixed;
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  std::string text(buffer, result.ptr);
  if (exponent) {
    // to_chars writes "1e-05" and "1.5e+16" just as wanted.
    return text;
  }
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

std::string printfOne(const char* format, unsigned long long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// "[1, 2, 3]": the decimal numbers, comma-separated, in brackets.
template <typename T>
std::string formatList(std::span<const T> values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(values[i]);
  }
  return text + "]";
}

}  // namespace

std::string formatDouble(double value) { return formatFloating<double>(value, 0x1.0p54); }

std::string formatFloat(float value) { return formatFloating<float>(value, 0x1.0p25f); }

std::string formatBytes(std::span<const uint8_t> bytes) { return formatList(bytes); }

std::string formatInts(std::span<const int64_t> values) { return formatList(values); }

std::string formatOptional(const std::optional<std::string>& text) {
  if (!text) return "nil";
  std::string out = "Optional(\"";
  for (char c : *text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\")";
}

std::string formatBool(bool value) { return value ? "true" : "false"; }

std::string formatHex0x2X(uint64_t value) { return printfOne("0x%2llX", value); }
std::string formatHex2X(uint64_t value) { return printfOne("%2llX", value); }
std::string formatHex02X(uint64_t value) { return printfOne("%02llX", value); }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string formatChar(uint8_t byte) {
  std::string out;
  if (byte == 0) return out;
  if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else {
    appendUTF8(out, kMacRomanHigh[byte - 0x80]);
  }
  return out;
}

std::string decodeMacRoman(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (uint8_t b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      appendUTF8(out, kMacRomanHigh[b - 0x80]);
    }
  }
  return out;
}

}  // namespace platform
