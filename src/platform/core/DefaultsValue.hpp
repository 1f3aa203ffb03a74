#pragma once
// A property-list value: what a user-defaults store keeps under a key. Texts, 64-bit integers,
// reals, truth values, byte data, arrays and dictionaries (text keys) of such values.
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

class DefaultsValue {
 public:
  using Array = std::vector<DefaultsValue>;
  using Dictionary = std::map<std::string, DefaultsValue>;
  using Data = std::vector<std::uint8_t>;

  enum class Kind { string, integer, real, boolean, data, array, dictionary };

  DefaultsValue() : value_(std::string()) {}
  DefaultsValue(std::string text) : value_(std::move(text)) {}  // NOLINT: implicit on purpose
  DefaultsValue(const char* text) : value_(std::string(text ? text : "")) {}
  /// Any integer type; unsigned values above the 64-bit signed range are clamped to it.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  DefaultsValue(T number) : value_(clampedInteger(number)) {}
  DefaultsValue(double number) : value_(number) {}
  DefaultsValue(float number) : value_(static_cast<double>(number)) {}
  DefaultsValue(bool flag) : value_(flag) {}
  /// Other pointers would silently become truth values through the constructor above; only a
  /// character pointer (a text) is taken.
  template <class T>
    requires(std::is_pointer_v<T> || std::is_member_pointer_v<T>) &&
            (!std::same_as<std::remove_cv_t<std::remove_pointer_t<T>>, char>)
  DefaultsValue(T pointer) = delete;
  DefaultsValue(Data bytes) : value_(std::move(bytes)) {}
  DefaultsValue(Array items) : value_(std::make_shared<const Array>(std::move(items))) {}
  DefaultsValue(Dictionary entries) : value_(std::make_shared<const Dictionary>(std::move(entries))) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNumber() const { return kind() == Kind::integer || kind() == Kind::real; }

  /// The stored value when it has that kind, otherwise nothing.
  const std::string* string() const { return std::get_if<std::string>(&value_); }
  std::optional<std::int64_t> integer() const;
  std::optional<double> real() const;
  std::optional<bool> boolean() const;
  const Data* data() const { return std::get_if<Data>(&value_); }
  const Array* array() const;
  const Dictionary* dictionary() const;

  /// A number as double (integers converted), nothing for other kinds.
  std::optional<double> numberValue() const;

  /// A readable description: texts as they are, numbers in shortest round-trip form, truth
  /// values as 1 and 0, data as <0a1b>, arrays as (a, b) and dictionaries as {key = value; ...}.
  std::string description() const;

  bool operator==(const DefaultsValue& other) const;

 private:
  template <std::integral T>
  static std::int64_t clampedInteger(T number) {
    if constexpr (std::is_unsigned_v<T>) {
      if (number > static_cast<std::make_unsigned_t<std::int64_t>>(INT64_MAX)) return INT64_MAX;
    }
    return static_cast<std::int64_t>(number);
  }

  std::variant<std::string, std::int64_t, double, bool, Data, std::shared_ptr<const Array>,
               std::shared_ptr<const Dictionary>>
      value_;
};

}  // namespace platform
