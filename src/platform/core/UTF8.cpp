/*
 * Checks UTF-8 by decoding each multi-byte sequence and testing the decoded value, encodes code
 * points as UTF-8, and turns a byte buffer into UTF-8 text according to its byte-order mark.
 * UTF-16 input goes through utf16ToUTF8, which joins surrogate pairs and hands each code point to
 * appendUTF8. The view that textWithoutByteOrderMark returns points either into the caller's bytes
 * or into the caller's `converted` string, so both must outlive it.
 */
#include "platform/core/UTF8.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace platform {
namespace {

// UTF-16 text as UTF-8; nothing for an odd number of bytes or an unpaired surrogate.
std::optional<std::string> utf16ToUTF8(std::span<const uint8_t> bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  auto unitAt = [&](std::size_t i) {
    const uint8_t first = bytes[i];
    const uint8_t second = bytes[i + 1];
    // Joins two bytes into a 16-bit unit: bytes 0x12 0x34 give 0x1234 big-endian and 0x3412
    // little-endian.
    return static_cast<char32_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = unitAt(i);
    if (isHighSurrogate(unit)) {
      if (i + 2 >= bytes.size() || !isLowSurrogate(unitAt(i + 2))) return std::nullopt;
      // Example: units 0xD83D 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step
      // of 2 skips the consumed low unit.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00);
      i += 2;
    } else if (isLowSurrogate(unit)) {
      return std::nullopt;
    }
    appendUTF8(out, unit);
  }
  return out;
}

}  // namespace


bool isValidUTF8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<uint8_t>(text[i]);
    std::size_t length = 0;
    uint32_t codePoint = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    // The lead byte's top bits give the length (110, 1110, 11110); a stray continuation byte or a
    // byte of 0xF8 and above is rejected.
    if ((byte & 0xE0) == 0xC0) {
      length = 2;
      codePoint = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      codePoint = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      codePoint = byte & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not text.
    static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, C0 80 decodes to 0, which is below kSmallest[2] = 0x80, so it is rejected as
    // overlong.
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

void appendUTF8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::optional<std::string_view> textWithoutByteOrderMark(std::span<const uint8_t> bytes, std::string& converted) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The UTF-16 marks are tested before the UTF-8 one; FE FF marks big-endian and FF FE
  // little-endian.
  const bool bigEndian = text.starts_with("\xFE\xFF");
  if (bigEndian || text.starts_with("\xFF\xFE")) {
    auto utf8 = utf16ToUTF8(bytes.subspan(2), bigEndian);
    if (!utf8) return std::nullopt;
    converted = std::move(*utf8);
    return std::string_view(converted);
  }
  // Without a UTF-16 mark, the result views the caller's bytes, minus a leading three-byte UTF-8
  // mark.
  return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

}  // namespace platform
