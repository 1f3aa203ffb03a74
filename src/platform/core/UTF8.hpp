#pragma once
// UTF-8 text: checking it and encoding code points into it.
#include <string>
#include <string_view>

namespace platform {

/// Whether `text` is well-formed UTF-8: no overlong forms, surrogates or values beyond U+10FFFF.
bool isValidUTF8(std::string_view text);

/// Appends the UTF-8 form of `codePoint`, which must be a Unicode scalar value (at most U+10FFFF,
/// no surrogate).
void appendUTF8(std::string& out, char32_t codePoint);

}  // namespace platform
