#pragma once
// Reading property lists (XML, binary and the OpenStep text form) and writing them (XML and
// binary) as PropertyListValue trees.
//
// Property-list bytes usually come from files that anyone may have made, so the reader is
// bounded: it takes at most kMaximumSize bytes, at most kMaximumContainers arrays and
// dictionaries nested at most kMaximumDepth deep, at most kMaximumKeys keys in XML and OpenStep
// text and kMaximumReferences elements in binary and OpenStep, refuses XML whose character
// references would take libplist more than kMaximumReferenceWork to decode, binary lists that
// share a container between several parents (they expand exponentially), that have keys other
// than texts without NUL characters, or that are laid out otherwise than writers lay them out,
// and accepts only the kinds of value a PropertyListValue holds (no dates or keyed-archive
// references). XML and OpenStep text is UTF-8 (a byte-order mark allowed) or UTF-16 with a
// byte-order mark.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/PropertyList.hpp"

namespace platform {

/// The file formats, with their customary numeric values.
enum class PropertyListFormat : int32_t {
  openStep = 1,
  xml = 100,
  binary = 200,
};

class PropertyListSerialization {
 public:
  static constexpr std::size_t kMaximumSize = std::size_t{16} << 20;
  static constexpr std::size_t kMaximumContainers = 10000;
  static constexpr int kMaximumDepth = 512;
  /// Keys of an XML or OpenStep list (libplist reads large XML dictionaries slowly).
  static constexpr std::size_t kMaximumKeys = 100000;
  /// Element references of a binary list (each one becomes a value of its own), and values of
  /// an OpenStep list.
  static constexpr std::size_t kMaximumReferences = 2000000;
  /// Bytes that libplist may move while it decodes the character references of an XML list
  /// ("&amp;" and the like): each one moves the rest of its text, which makes long texts full of
  /// them take the square of their length. About 0.2 s of moving on a current machine.
  static constexpr uint64_t kMaximumReferenceWork = uint64_t{1} << 33;
  /// What the readers (and the writer, of depth) say of a list beyond these limits.
  static constexpr const char* kNestedTooDeeply = "The property list is nested too deeply.";
  static constexpr const char* kTooManyContainers = "The property list holds too many arrays and dictionaries.";
  static constexpr const char* kTooManyKeys = "The property list holds too many keys.";
  static constexpr const char* kTooManyValues = "The property list holds too many values.";
  static constexpr const char* kTooManyReferences = "The property list holds too many character references.";

  /// The bytes of `value` in `format` (XML or binary), or nothing with `error` set when the
  /// value cannot be written (text that is not UTF-8 or holds a NUL, too deep, another format).
  static std::optional<std::vector<uint8_t>> dataWithPropertyList(const PropertyListValue& value,
                                                                   PropertyListFormat format,
                                                                   std::string* error = nullptr);

  /// The value that `data` holds, in XML, binary or OpenStep form. Bytes marked as a binary list
  /// are read as one; text whose first character after its byte-order mark and white space is
  /// "<" as XML (or, failing that, as an OpenStep data object); any other text as OpenStep.
  /// `format`, when given, is set to binary for bytes marked as a binary list whether reading
  /// succeeds or not, to openStep when the OpenStep form was read, and is left as it is
  /// otherwise. Nothing, with `error` set, for bytes that are no readable list.
  static std::optional<PropertyListValue> propertyListWithData(std::span<const uint8_t> data,
                                                               PropertyListFormat* format = nullptr,
                                                               std::string* error = nullptr);
};

}  // namespace platform
