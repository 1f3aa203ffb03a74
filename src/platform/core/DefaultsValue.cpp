/*
 * Reads a variant value by its kind. Typed accessors give the value or nothing, description
 * renders nested values recursively, and equality compares arrays and dictionaries by content.
 */
#include "platform/core/DefaultsValue.hpp"

#include <cstdio>

#include "platform/core/Format.hpp"

namespace platform {

std::optional<std::int64_t> DefaultsValue::integer() const {
  if (auto* v = std::get_if<std::int64_t>(&value_)) return *v;
  return std::nullopt;
}

std::optional<double> DefaultsValue::real() const {
  if (auto* v = std::get_if<double>(&value_)) return *v;
  return std::nullopt;
}

std::optional<bool> DefaultsValue::boolean() const {
  if (auto* v = std::get_if<bool>(&value_)) return *v;
  return std::nullopt;
}

const DefaultsValue::Array* DefaultsValue::array() const {
  auto* v = std::get_if<std::shared_ptr<const Array>>(&value_);
  return v ? v->get() : nullptr;
}

const DefaultsValue::Dictionary* DefaultsValue::dictionary() const {
  auto* v = std::get_if<std::shared_ptr<const Dictionary>>(&value_);
  return v ? v->get() : nullptr;
}

std::optional<double> DefaultsValue::numberValue() const {
  // An integer is converted first; otherwise real() gives the real as is, or nothing for other
  // kinds.
  if (auto i = integer()) return static_cast<double>(*i);
  return real();
}

std::string DefaultsValue::description() const {
  switch (kind()) {
    case Kind::string:
      return *string();
    case Kind::integer:
      return std::to_string(*integer());
    case Kind::real: {
      // Shortest round-trip text without a forced ".0", like a number object prints itself.
      std::string text = formatDouble(*real());
      // "3.0" becomes "3"; the size check leaves a bare ".0" untouched.
      if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
      return text;
    }
    case Kind::boolean:
      return *boolean() ? "1" : "0";
    case Kind::data: {
      std::string text = "<";
      char hex[3];
      for (auto byte : *data()) {
        // Each byte gives two lowercase hex digits; the three-character buffer holds them and the
        // terminator.
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(byte));
        text += hex;
      }
      return text + ">";
    }
    case Kind::array: {
      std::string text = "(";
      bool first = true;
      for (const auto& item : *array()) {
        if (!first) text += ", ";
        first = false;
        text += item.description();
      }
      return text + ")";
    }
    case Kind::dictionary: {
      std::string text = "{";
      for (const auto& [key, item] : *dictionary()) text += key + " = " + item.description() + "; ";
      // Every entry ends with "; ", so dropping the last space makes {a = 1; b = 2;}; an empty
      // dictionary stays "{" and prints "{}".
      if (text.size() > 1) text.pop_back();
      return text + "}";
    }
  }
  return {};
}

bool DefaultsValue::operator==(const DefaultsValue& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::array:
      // Arrays and dictionaries are held by shared pointers, so comparing value_ would compare
      // addresses; these compare the contents.
      return *array() == *other.array();
    case Kind::dictionary:
      return *dictionary() == *other.dictionary();
    default:
      return value_ == other.value_;
  }
}

}  // namespace platform
