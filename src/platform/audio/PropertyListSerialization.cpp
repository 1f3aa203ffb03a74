#include "platform/audio/PropertyListSerialization.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/audio/OpenStepPropertyList.hpp"
#include "platform/core/UTF8.hpp"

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

bool isWritableText(const std::string& text) {
  return text.find('\0') == std::string::npos && isValidUTF8(text);
}

// ---- writing ----

PlistPtr toPlist(const PropertyListValue& value, int depth, std::string& error) {
  if (depth > PropertyListSerialization::kMaximumDepth) {
    error = PropertyListSerialization::kNestedTooDeeply;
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

// What libplist's XML reader moves while it decodes character references in `text`, from
// `from` up to `to` (a stretch without markup): each reference moves the rest of its stretch.
uint64_t referenceWork(std::string_view text, std::size_t from, std::size_t to) {
  uint64_t work = 0;
  const char* const end = text.data() + to;
  for (const char* at = text.data() + from; at < end;) {
    at = static_cast<const char*>(std::memchr(at, '&', static_cast<std::size_t>(end - at)));
    if (at == nullptr) break;
    work += static_cast<uint64_t>(end - at);
    ++at;
  }
  return work;
}

// Whether the markup that opens at `at` ("<" up to the first ">") ends there however a reader
// takes it: no "<" inside, no "[" (a document type with declarations of its own), quotes that
// close both in pairs of each kind and nested, and a processing instruction that ends in "?>".
bool markupEndsAtFirstBracket(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('>', at + 1);
  if (end == std::string_view::npos) return false;
  const std::string_view inside = text.substr(at + 1, end - at - 1);
  if (inside.find_first_of("<[") != std::string_view::npos) return false;
  if (inside.starts_with('?') && !inside.ends_with('?')) return false;
  char open = 0;
  std::size_t doubleQuotes = 0;
  std::size_t singleQuotes = 0;
  for (const char c : inside) {
    if (c != '"' && c != '\'') continue;
    (c == '"' ? doubleQuotes : singleQuotes) += 1;
    if (open == 0) {
      open = c;
    } else if (open == c) {
      open = 0;
    }
  }
  return open == 0 && doubleQuotes % 2 == 0 && singleQuotes % 2 == 0;
}

// Where the comment or CDATA section that opens at `at` ends (past its "-->" or "]]>"): 0 when
// none opens there, npos when it is not closed or its end is not clear ("<!-->").
std::size_t unparsedSectionEnd(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  std::size_t close = 0;
  if (rest.starts_with("<!--")) {
    if (rest.substr(4).starts_with(">") || rest.substr(4).starts_with("->")) return std::string_view::npos;
    close = text.find("-->", at + 4);
  } else if (rest.starts_with("<![CDATA[")) {
    close = text.find("]]>", at + 9);
  } else {
    return 0;
  }
  return close == std::string_view::npos ? close : close + 3;
}

// libplist builds and frees trees recursively, so the number of arrays and dictionaries (an
// upper bound of their nesting) must stay small; its XML reader takes time that grows with the
// square of a dictionary's size, so keys are bounded too; and it decodes each character
// reference by moving the rest of its text, so a long text full of them would take minutes.
// Every opening tag counts, wherever it stands, and every "&" counts as a reference that moves
// everything up to the next "<", which can only overcount. Comments and CDATA sections are left
// out: nothing in them is decoded or parsed. They are recognised only while every markup before
// them ends clearly; after one that does not (an attribute holding "<", a document type with
// declarations, a section that is not closed), everything counts.
std::optional<std::string> xmlCountsExceedLimits(std::string_view text) {
  std::size_t containers = 0;
  std::size_t keys = 0;
  uint64_t work = 0;
  bool markupIsClear = true;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find('<', from);
    work += referenceWork(text, from, at == std::string_view::npos ? text.size() : at);
    if (work > PropertyListSerialization::kMaximumReferenceWork) return PropertyListSerialization::kTooManyReferences;
    if (at == std::string_view::npos) break;
    if (markupIsClear) {
      const std::size_t end = unparsedSectionEnd(text, at);
      if (end != 0 && end != std::string_view::npos) {
        from = end;
        continue;
      }
      markupIsClear = end == 0 && markupEndsAtFirstBracket(text, at);
    }
    from = at + 1;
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
      if (++keys > PropertyListSerialization::kMaximumKeys) return PropertyListSerialization::kTooManyKeys;
    } else if (++containers > PropertyListSerialization::kMaximumContainers) {
      return PropertyListSerialization::kTooManyContainers;
    }
  }
  return std::nullopt;
}

constexpr const char* kUnreadableBinary = "The data is not a readable binary property list.";

uint64_t readBigEndian(const uint8_t* bytes, std::size_t size) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Binary lists refer to objects by index, so one container could be shared by many parents
// and expand exponentially when libplist copies it into each; and libplist aborts on a
// dictionary key that is not a text or holds a NUL character. This walk visits every object that
// libplist will read, from the top object along the references of arrays and dictionaries, and
// refuses such lists before libplist sees them. It accepts only the layout that writers produce
// (offsets and references of 1, 2, 4 or 8 bytes, objects between the header and the offset
// table), which libplist reads exactly as this walk does; anything else is refused as unreadable.
class BinaryListCheck {
 public:
  explicit BinaryListCheck(std::span<const uint8_t> data) : data_(data) {}

  bool run(std::string& error) {
    if (!readTrailer()) return fail(error, kUnreadableBinary);
    struct Pending {
      uint64_t index;
      int depth;
    };
    std::vector<uint8_t> reached(static_cast<std::size_t>(objectCount_), 0);
    std::vector<Pending> pending{{topObject_, 0}};
    reached[static_cast<std::size_t>(topObject_)] = 1;
    std::size_t containers = 0;
    uint64_t references = 0;
    while (!pending.empty()) {
      const Pending current = pending.back();
      pending.pop_back();
      const auto offset = offsetOf(current.index);
      if (!offset) return fail(error, kUnreadableBinary);
      const uint8_t kind = data_[*offset] >> 4;
      if (!isContainer(kind)) continue;  // simple values are libplist's to read or refuse
      if (current.depth > PropertyListSerialization::kMaximumDepth) {
        return fail(error, PropertyListSerialization::kNestedTooDeeply);
      }
      if (++containers > PropertyListSerialization::kMaximumContainers) {
        return fail(error, PropertyListSerialization::kTooManyContainers);
      }
      // A dictionary lists its keys' references, then its values' references.
      const bool isDictionary = kind == 0xD;
      const auto elements = countOf(*offset, isDictionary ? 2 * refSize_ : refSize_);
      if (!elements) return fail(error, kUnreadableBinary);
      const auto [count, position] = *elements;
      const uint64_t keyCount = isDictionary ? count : 0;
      const uint64_t referenceCount = count + keyCount;
      references += referenceCount;
      if (references > PropertyListSerialization::kMaximumReferences) {
        return fail(error, PropertyListSerialization::kTooManyValues);
      }
      for (uint64_t k = 0; k < referenceCount; ++k) {
        const uint64_t ref = readBigEndian(data_.data() + position + k * refSize_, refSize_);
        const auto referredOffset = offsetOf(ref);
        if (!referredOffset) return fail(error, kUnreadableBinary);
        const uint8_t referredKind = data_[*referredOffset] >> 4;
        if (k < keyCount) {
          if (referredKind != kAsciiText && referredKind != kUtf16Text) {
            return fail(error, "A key of the property list is not a text.");
          }
          const auto holdsNul = textHoldsNul(*referredOffset);
          if (!holdsNul) return fail(error, kUnreadableBinary);
          if (*holdsNul) return fail(error, "A key of the property list holds a NUL character.");
          continue;
        }
        if (!isContainer(referredKind)) continue;
        if (reached[static_cast<std::size_t>(ref)] != 0) {
          return fail(error, "The property list shares an array or dictionary between several places.");
        }
        reached[static_cast<std::size_t>(ref)] = 1;
        pending.push_back({ref, current.depth + 1});
      }
    }
    return true;
  }

 private:
  static constexpr std::size_t kHeader = 8;
  static constexpr std::size_t kTrailer = 32;
  static constexpr uint8_t kAsciiText = 0x5;
  static constexpr uint8_t kUtf16Text = 0x6;

  static bool fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
  }
  static bool isPlainSize(std::size_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }
  // Arrays, sets and dictionaries.
  static bool isContainer(uint8_t kind) { return kind == 0xA || kind == 0xC || kind == 0xD; }

  bool readTrailer() {
    if (data_.size() < kHeader + kTrailer) return false;
    const uint8_t* trailer = data_.data() + data_.size() - kTrailer;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objectCount_ = readBigEndian(trailer + 8, 8);
    topObject_ = readBigEndian(trailer + 16, 8);
    const uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    const std::size_t body = data_.size() - kTrailer;
    if (!isPlainSize(offsetSize_) || !isPlainSize(refSize_)) return false;
    if (tableOffset < kHeader || tableOffset > body) return false;
    tableOffset_ = static_cast<std::size_t>(tableOffset);
    return topObject_ < objectCount_ && objectCount_ <= (body - tableOffset_) / offsetSize_;
  }

  // Where object `index` starts, when it lies between the header and the offset table.
  std::optional<std::size_t> offsetOf(uint64_t index) const {
    if (index >= objectCount_) return std::nullopt;
    const uint64_t offset = readBigEndian(data_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
    if (offset < kHeader || offset >= tableOffset_) return std::nullopt;
    return static_cast<std::size_t>(offset);
  }

  // The element count of the object at `offset` (its marker's low half, or the integer that
  // follows the marker when that is 15) and where its elements start, when `count` elements of
  // `unit` bytes each end before the offset table.
  std::optional<std::pair<uint64_t, std::size_t>> countOf(std::size_t offset, std::size_t unit) const {
    uint64_t count = data_[offset] & 0x0F;
    std::size_t position = offset + 1;
    if (count == 0x0F) {
      if (position >= tableOffset_ || (data_[position] >> 4) != 0x1) return std::nullopt;
      const std::size_t size = std::size_t{1} << (data_[position] & 0x0F);
      if (!isPlainSize(size) || tableOffset_ - position - 1 < size) return std::nullopt;
      count = readBigEndian(data_.data() + position + 1, size);
      position += 1 + size;
    }
    if (count > (tableOffset_ - position) / unit) return std::nullopt;
    return std::pair{count, position};
  }

  // Whether the text object at `offset` holds a NUL character; nothing when it is unreadable.
  std::optional<bool> textHoldsNul(std::size_t offset) const {
    const std::size_t unit = (data_[offset] >> 4) == kUtf16Text ? 2 : 1;
    const auto elements = countOf(offset, unit);
    if (!elements) return std::nullopt;
    const auto [count, position] = *elements;
    for (uint64_t i = 0; i < count; ++i) {
      const std::size_t at = position + static_cast<std::size_t>(i) * unit;
      if (data_[at] == 0 && (unit == 1 || data_[at + 1] == 0)) return true;
    }
    return false;
  }

  std::span<const uint8_t> data_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  uint64_t objectCount_ = 0;
  uint64_t topObject_ = 0;
  std::size_t tableOffset_ = 0;
};

// ---- reading ----

std::optional<PropertyListValue> fromPlist(plist_t node, int depth, std::string& error) {
  if (depth > PropertyListSerialization::kMaximumDepth) {
    error = PropertyListSerialization::kNestedTooDeeply;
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
      array.reserve(plist_array_get_size(node));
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

// Reads XML or binary bytes with libplist, after the checks that keep libplist safe.
std::optional<PropertyListValue> readWithLibplist(std::span<const uint8_t> data, bool binary, std::string& failure) {
  const char* bytes = reinterpret_cast<const char*>(data.data());
  if (binary) {
    if (!BinaryListCheck(data).run(failure)) return std::nullopt;
  } else if (std::memchr(bytes, 0, data.size()) != nullptr) {
    // XML text never holds a NUL byte; libplist would cut keys short at one.
    failure = "The XML data holds a NUL character.";
    return std::nullopt;
  } else if (auto exceeded = xmlCountsExceedLimits(std::string_view(bytes, data.size()))) {
    failure = *exceeded;
    return std::nullopt;
  }
  plist_t raw = nullptr;
  plist_from_memory(bytes, static_cast<uint32_t>(data.size()), &raw);
  PlistPtr root(raw);
  if (!root) {
    failure = binary ? kUnreadableBinary : "The data is not a readable property list.";
    return std::nullopt;
  }
  return fromPlist(root.get(), 0, failure);
}

// Whether the text's first character after white space is "<": XML, which libplist reads, or
// OpenStep data.
bool startsWithAngleBracket(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n\r\f\v");
  return first != std::string_view::npos && text[first] == '<';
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
  std::string failure;
  std::optional<PropertyListValue> value;
  if (plist_is_binary(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size())) != 0) {
    if (format != nullptr) *format = PropertyListFormat::binary;
    value = readWithLibplist(data, true, failure);
  } else {
    // Text, in UTF-8 or UTF-16, with or without a byte-order mark. UTF-16 that is not valid goes
    // to the OpenStep reader as it is, which says so.
    std::string converted;
    const std::string_view raw(reinterpret_cast<const char*>(data.data()), data.size());
    const std::string_view decoded = textWithoutByteOrderMark(data, converted).value_or(raw);
    const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size());
    if (startsWithAngleBracket(decoded)) {
      // XML, or an OpenStep list that is a single data object.
      value = readWithLibplist(text, false, failure);
      if (!value) {
        std::string ignored;
        value = readOpenStepPropertyList(text, ignored);
        if (value && format != nullptr) *format = PropertyListFormat::openStep;
      }
    } else {
      value = readOpenStepPropertyList(text, failure);
      if (value && format != nullptr) *format = PropertyListFormat::openStep;
    }
  }
  if (!value) setError(error, failure);
  return value;
}

}  // namespace platform
