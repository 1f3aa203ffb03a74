#pragma once
// A property-list value: the tree of booleans, integers, reals, strings, data, arrays and
// string-keyed dictionaries that a unit's full state is made of. It maps one to one onto the
// property-list file formats.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace platform {

class PropertyListValue;
using PropertyListArray = std::vector<PropertyListValue>;
using PropertyListDictionary = std::map<std::string, PropertyListValue>;
using PropertyListData = std::vector<uint8_t>;

class PropertyListValue {
 public:
  using Storage = std::variant<bool, int64_t, double, std::string, PropertyListData, PropertyListArray,
                               PropertyListDictionary>;

  PropertyListValue() : value_(PropertyListDictionary{}) {}
  PropertyListValue(bool v) : value_(v) {}
  PropertyListValue(int v) : value_(static_cast<int64_t>(v)) {}
  PropertyListValue(int64_t v) : value_(v) {}
  PropertyListValue(double v) : value_(v) {}
  PropertyListValue(const char* v) : value_(std::string(v)) {}
  PropertyListValue(std::string v) : value_(std::move(v)) {}
  PropertyListValue(PropertyListData v) : value_(std::move(v)) {}
  PropertyListValue(PropertyListArray v) : value_(std::move(v)) {}
  PropertyListValue(PropertyListDictionary v) : value_(std::move(v)) {}

  const Storage& storage() const { return value_; }
  template <typename T>
  const T* get() const { return std::get_if<T>(&value_); }
  template <typename T>
  bool holds() const { return std::holds_alternative<T>(value_); }

  bool operator==(const PropertyListValue& other) const { return value_ == other.value_; }

 private:
  Storage value_;
};

}  // namespace platform
