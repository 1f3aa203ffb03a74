#include "platform/audio/PropertyListSerialization.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace platform {
namespace {

struct PlistDeleter {
  void operator()(void* node) const {
    if (node != nullptr) plist_free(static_cast<plist_t>(node));
  }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Frees what libplist allocates with malloc (iterators, dictionary keys).
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

void setError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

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
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not text.
    static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool isWritableText(const std::string& text) {
  return text.find('\0') == std::string::npos && isValidUTF8(text);
}

// ---- writing ----

PlistPtr toPlist(const PropertyListValue& value, int depth, std::string& error) {
  if (depth > PropertyListSerialization::kMaximumDepth) {
    error = "The property list is nested too deeply.";
    return nullptr;
  }
  const auto& storage = value.storage();
  if (const auto* b = std::get_if<bool>(&storage)) return PlistPtr(plist_new_bool(*b ? 1 : 0));
  // libplist keeps signed integers as their two's-complement pattern and writes them signed.
  if (const auto* i = std::get_if<int64_t>(&storage)) return PlistPtr(plist_new_uint(static_cast<uint64_t>(*i)));
  if (const auto* d = std::get_if<double>(&storage)) return PlistPtr(plist_new_real(*d));
  if (const auto* s = std::get_if<std::string>(&storage)) {
    if (!isWritableText(*s)) {
      error = "A text of the property list is not valid UTF-8 or holds a NUL character.";
      return nullptr;
    }
    return PlistPtr(plist_new_string(s->c_str()));
  }
  if (const auto* data = std::get_if<PropertyListData>(&storage)) {
    return PlistPtr(plist_new_data(reinterpret_cast<const char*>(data->data()), data->size()));
  }
  if (const auto* array = std::get_if<PropertyListArray>(&storage)) {
    PlistPtr node(plist_new_array());
    for (const auto& element : *array) {
      PlistPtr child = toPlist(element, depth + 1, error);
      if (!child) return nullptr;
      plist_array_append_item(node.get(), child.release());
    }
    return node;
  }
  const auto& dictionary = std::get<PropertyListDictionary>(storage);
  PlistPtr node(plist_new_dict());
  for (const auto& [key, element] : dictionary) {
    if (!isWritableText(key)) {
      error = "A key of the property list is not valid UTF-8 or holds a NUL character.";
      return nullptr;
    }
    PlistPtr child = toPlist(element, depth + 1, error);
    if (!child) return nullptr;
    plist_dict_set_item(node.get(), key.c_str(), child.release());
  }
  return node;
}

// ---- checks before libplist sees outside bytes ----

// libplist builds and frees trees recursively, so the number of arrays and dictionaries (an
// upper bound of their nesting) must stay small; and its XML reader takes time that grows with
// the square of a dictionary's size, so keys are bounded too. Every opening tag counts,
// wherever it stands, which can only overcount.
std::optional<std::string> xmlCountsExceedLimits(std::string_view text) {
  std::size_t containers = 0;
  std::size_t keys = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::string_view rest = text.substr(at + 1);
    std::size_t nameLength = 0;
    bool isKey = false;
    if (rest.starts_with("array")) {
      nameLength = 5;
    } else if (rest.starts_with("dict")) {
      nameLength = 4;
    } else if (rest.starts_with("key")) {
      nameLength = 3;
      isKey = true;
    } else {
      continue;
    }
    if (rest.size() > nameLength) {
      const char next = rest[nameLength];
      const bool nameGoesOn = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                              (next >= '0' && next <= '9') || next == '-' || next == '_' || next == '.' ||
                              next == ':';
      if (nameGoesOn) continue;
    }
    if (isKey) {
      if (++keys > PropertyListSerialization::kMaximumKeys) return "The property list holds too many keys.";
    } else if (++containers > PropertyListSerialization::kMaximumContainers) {
      return "The property list holds too many arrays and dictionaries.";
    }
  }
  return std::nullopt;
}

uint64_t readBigEndian(const uint8_t* bytes, std::size_t size) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

bool isContainerMarker(uint8_t marker) {
  const uint8_t kind = marker >> 4;
  return kind == 0xA || kind == 0xB || kind == 0xC || kind == 0xD;
}

// Binary lists refer to objects by index, so one container could be shared by many parents
// and expand exponentially when libplist copies it into each. A container may therefore be
// referred to at most once, and the containers must be few. Shared simple values are copied
// for every reference too, so the references are bounded as well. Anything this scan cannot make
// sense of is left to libplist to reject.
bool binaryContainersAreBounded(std::span<const uint8_t> data, std::string& error) {
  constexpr std::size_t kHeader = 8;
  constexpr std::size_t kTrailer = 32;
  if (data.size() < kHeader + kTrailer) return true;
  const uint8_t* trailer = data.data() + data.size() - kTrailer;
  const std::size_t offsetSize = trailer[6];
  const std::size_t refSize = trailer[7];
  const uint64_t objectCount = readBigEndian(trailer + 8, 8);
  const uint64_t topObject = readBigEndian(trailer + 16, 8);
  const uint64_t tableOffset = readBigEndian(trailer + 24, 8);
  const std::size_t body = data.size() - kTrailer;
  if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8) return true;
  if (tableOffset > body || objectCount > (body - tableOffset) / offsetSize) return true;

  auto offsetOf = [&](uint64_t index) -> std::optional<std::size_t> {
    const uint64_t offset = readBigEndian(data.data() + tableOffset + index * offsetSize, offsetSize);
    if (offset < kHeader || offset >= tableOffset) return std::nullopt;
    return static_cast<std::size_t>(offset);
  };
  auto markerOf = [&](uint64_t index) -> std::optional<uint8_t> {
    if (index >= objectCount) return std::nullopt;
    const auto offset = offsetOf(index);
    if (!offset) return std::nullopt;
    return data[*offset];
  };

  // Whether the text object at `offset` holds a NUL character, which libplist cannot take in
  // a key. Texts it cannot read are left to libplist to refuse.
  auto textHoldsNul = [&](std::size_t offset) {
    const uint8_t marker = data[offset];
    std::size_t position = offset + 1;
    uint64_t length = marker & 0x0F;
    if (length == 0x0F) {
      if (position >= body || (data[position] >> 4) != 0x1) return false;
      const std::size_t size = std::size_t{1} << (data[position] & 0x0F);
      if (size > 8 || body - position - 1 < size) return false;
      length = readBigEndian(data.data() + position + 1, size);
      position += 1 + size;
    }
    const std::size_t unit = (marker >> 4) == 0x6 ? 2 : 1;
    if (length > (body - position) / unit) return false;
    for (uint64_t i = 0; i < length; ++i) {
      const std::size_t at = position + static_cast<std::size_t>(i) * unit;
      if (data[at] == 0 && (unit == 1 || data[at + 1] == 0)) return true;
    }
    return false;
  };

  // Per object: whether an array or dictionary refers to it.
  std::vector<uint8_t> referenced(static_cast<std::size_t>(objectCount), 0);
  std::size_t containers = 0;
  uint64_t references = 0;
  for (uint64_t index = 0; index < objectCount; ++index) {
    const auto offset = offsetOf(index);
    if (!offset) continue;
    const uint8_t marker = data[*offset];
    if (!isContainerMarker(marker)) continue;
    if (++containers > PropertyListSerialization::kMaximumContainers) {
      error = "The property list holds too many arrays and dictionaries.";
      return false;
    }
    std::size_t position = *offset + 1;
    uint64_t count = marker & 0x0F;
    if (count == 0x0F) {
      if (position >= tableOffset || (data[position] >> 4) != 0x1) continue;
      const std::size_t size = std::size_t{1} << (data[position] & 0x0F);
      if (size > 8 || tableOffset - position - 1 < size) continue;
      count = readBigEndian(data.data() + position + 1, size);
      position += 1 + size;
    }
    const bool isDictionary = (marker >> 4) == 0xD;
    const uint64_t keyCount = isDictionary ? count : 0;
    if (isDictionary) {
      if (count > UINT64_MAX / 2) continue;
      count *= 2;
    }
    if (count > (tableOffset - position) / refSize) continue;
    references += count;
    if (references > PropertyListSerialization::kMaximumReferences) {
      error = "The property list holds too many values.";
      return false;
    }
    for (uint64_t k = 0; k < count; ++k) {
      const uint64_t ref = readBigEndian(data.data() + position + k * refSize, refSize);
      const auto referred = markerOf(ref);
      // libplist takes any object as a key but then trips over one that is not a text.
      const uint8_t referredKind = referred ? static_cast<uint8_t>(*referred >> 4) : 0;
      if (k < keyCount && referred) {
        if (referredKind != 0x5 && referredKind != 0x6) {
          error = "A key of the property list is not a text.";
          return false;
        }
        if (textHoldsNul(*offsetOf(ref))) {
          error = "A key of the property list holds a NUL character.";
          return false;
        }
      }
      if (!referred || !isContainerMarker(*referred)) continue;
      if (ref == topObject || referenced[static_cast<std::size_t>(ref)] != 0) {
        error = "The property list shares an array or dictionary between several places.";
        return false;
      }
      referenced[static_cast<std::size_t>(ref)] = 1;
    }
  }
  return true;
}

// ---- reading ----

std::optional<PropertyListValue> fromPlist(plist_t node, int depth, std::string& error) {
  if (depth > PropertyListSerialization::kMaximumDepth) {
    error = "The property list is nested too deeply.";
    return std::nullopt;
  }
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PropertyListValue(value != 0);
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // The signed reading of the stored pattern: negative integers come back negative.
      return PropertyListValue(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0.0;
      plist_get_real_val(node, &value);
      return PropertyListValue(value);
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      std::string value = text != nullptr ? std::string(text, static_cast<std::size_t>(length)) : std::string();
      if (!isValidUTF8(value)) {
        error = "A text of the property list is not valid UTF-8.";
        return std::nullopt;
      }
      return PropertyListValue(std::move(value));
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      PropertyListData value;
      if (bytes != nullptr) value.assign(bytes, bytes + length);
      return PropertyListValue(std::move(value));
    }
    case PLIST_ARRAY: {
      PropertyListArray array;
      plist_array_iter rawIter = nullptr;
      plist_array_new_iter(node, &rawIter);
      std::unique_ptr<void, FreeDeleter> iter(rawIter);
      while (iter) {
        plist_t item = nullptr;
        plist_array_next_item(node, iter.get(), &item);
        if (item == nullptr) break;
        auto element = fromPlist(item, depth + 1, error);
        if (!element) return std::nullopt;
        array.push_back(std::move(*element));
      }
      return PropertyListValue(std::move(array));
    }
    case PLIST_DICT: {
      PropertyListDictionary dictionary;
      plist_dict_iter rawIter = nullptr;
      plist_dict_new_iter(node, &rawIter);
      std::unique_ptr<void, FreeDeleter> iter(rawIter);
      while (iter) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter.get(), &rawKey, &item);
        std::unique_ptr<char, FreeDeleter> key(rawKey);
        if (item == nullptr || !key) break;
        if (!isValidUTF8(key.get())) {
          error = "A key of the property list is not valid UTF-8.";
          return std::nullopt;
        }
        auto element = fromPlist(item, depth + 1, error);
        if (!element) return std::nullopt;
        // A repeated key: the later entry wins.
        dictionary.insert_or_assign(std::string(key.get()), std::move(*element));
      }
      return PropertyListValue(std::move(dictionary));
    }
    case PLIST_DATE:
      error = "The property list holds a date, which a state cannot hold.";
      return std::nullopt;
    case PLIST_UID:
      error = "The property list holds an archive reference, which a state cannot hold.";
      return std::nullopt;
    default:
      error = "The property list holds a value of an unknown kind.";
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<uint8_t>> PropertyListSerialization::dataWithPropertyList(const PropertyListValue& value,
                                                                                    PropertyListFormat format,
                                                                                    std::string* error) {
  if (format != PropertyListFormat::xml && format != PropertyListFormat::binary) {
    setError(error, "Property lists can only be written as XML or binary.");
    return std::nullopt;
  }
  std::string failure;
  PlistPtr root = toPlist(value, 0, failure);
  if (!root) {
    setError(error, failure);
    return std::nullopt;
  }
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == PropertyListFormat::xml) {
    plist_to_xml(root.get(), &bytes, &length);
  } else {
    plist_to_bin(root.get(), &bytes, &length);
  }
  if (bytes == nullptr) {
    setError(error, "The property list could not be written.");
    return std::nullopt;
  }
  std::vector<uint8_t> out(bytes, bytes + length);
  if (format == PropertyListFormat::xml) {
    plist_to_xml_free(bytes);
  } else {
    plist_to_bin_free(bytes);
  }
  return out;
}

std::optional<PropertyListValue> PropertyListSerialization::propertyListWithData(std::span<const uint8_t> data,
                                                                                 PropertyListFormat* format,
                                                                                 std::string* error) {
  if (data.empty()) {
    setError(error, "The data is empty.");
    return std::nullopt;
  }
  if (data.size() > kMaximumSize) {
    setError(error, "The data is larger than 16 MB.");
    return std::nullopt;
  }
  const char* bytes = reinterpret_cast<const char*>(data.data());
  const auto length = static_cast<uint32_t>(data.size());
  const bool binary = plist_is_binary(bytes, length) != 0;
  if (binary && format != nullptr) *format = PropertyListFormat::binary;

  std::string failure;
  if (binary) {
    if (!binaryContainersAreBounded(data, failure)) {
      setError(error, failure);
      return std::nullopt;
    }
  } else if (std::memchr(bytes, 0, data.size()) != nullptr) {
    // XML text never holds a NUL byte; libplist would cut keys short at one.
    setError(error, "The XML data holds a NUL character.");
    return std::nullopt;
  } else if (auto exceeded = xmlCountsExceedLimits(std::string_view(bytes, data.size()))) {
    setError(error, *exceeded);
    return std::nullopt;
  }

  plist_t raw = nullptr;
  plist_from_memory(bytes, length, &raw);
  PlistPtr root(raw);
  if (!root) {
    setError(error, binary ? "The data is not a readable binary property list."
                           : "The data is not a readable property list.");
    return std::nullopt;
  }
  auto value = fromPlist(root.get(), 0, failure);
  if (!value) setError(error, failure);
  return value;
}

}  // namespace platform
