#pragma once
// UTF-8 text: checking it, encoding code points into it and converting UTF-16 text to it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

/// Whether `text` is well-formed UTF-8: no overlong forms, surrogates or values beyond U+10FFFF.
bool isValidUTF8(std::string_view text);

/// Appends the UTF-8 form of `codePoint`, which must be a Unicode scalar value (at most U+10FFFF,
/// no surrogate).
void appendUTF8(std::string& out, char32_t codePoint);

/// Whether a UTF-16 code unit is the first or the second half of a surrogate pair.
constexpr bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

/// UTF-16 text (after its byte-order mark) as UTF-8; nothing for an odd number of bytes or an
/// unpaired surrogate.
std::optional<std::string> utf16ToUTF8(std::span<const uint8_t> bytes, bool bigEndian);

}  // namespace platform
