#pragma once
// UTF-8 text: checking it, encoding code points into it and reading text that may be UTF-16.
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

/// The text in `bytes` as UTF-8 without a byte-order mark: UTF-16 with its mark (in either byte
/// order) is converted into `converted`, which the result then views; a UTF-8 mark is passed
/// over; other bytes are taken as they are, unchecked. Nothing for UTF-16 with an odd number of
/// bytes or an unpaired surrogate.
std::optional<std::string_view> textWithoutByteOrderMark(std::span<const uint8_t> bytes, std::string& converted);

}  // namespace platform
