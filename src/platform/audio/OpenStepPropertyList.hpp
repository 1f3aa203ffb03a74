#pragma once
// The OpenStep text form of property lists:
//
//   { name = "Limiter"; parameters = { 0 = 0.005; }; list = ( a, "b c", ); bytes = <0fbd 7777>; }
//
// Dictionaries map string keys to values, each pair ended by ";"; arrays separate their elements
// with "," (one after the last is allowed); data is pairs of hexadecimal digits between "<" and
// ">", spaces ignored; strings are quoted, with backslash escapes, or unquoted runs of letters,
// digits and "_$+/:.-". Comments are C-style. The form has no numbers, booleans or dates: every
// leaf is a string or data.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/audio/PropertyList.hpp"

namespace platform {

/// The value that `bytes` hold in the OpenStep form, read from UTF-8 text (a byte-order mark
/// allowed) or UTF-16 text with a byte-order mark. Nothing, with `error` set, for text that is
/// no such list or goes beyond the property-list readers' limits.
std::optional<PropertyListValue> readOpenStepPropertyList(std::span<const uint8_t> bytes, std::string& error);

}  // namespace platform
