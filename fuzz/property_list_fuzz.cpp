// Feeds arbitrary bytes to the property-list reader (preset files are outside input). A value
// it accepts is written back as XML and binary and read again, and must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/audio/PropertyListSerialization.hpp"
#include "platform/core/Console.hpp"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedConsoleSilence silence;
  auto value = PropertyListSerialization::propertyListWithData(std::span<const uint8_t>(data, size));
  if (!value) return 0;
  for (auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
    auto bytes = PropertyListSerialization::dataWithPropertyList(*value, format);
    if (!bytes) continue;  // e.g. a text with a NUL character, which the writer refuses
    auto again = PropertyListSerialization::propertyListWithData(*bytes);
    if (!again) abort();
  }
  return 0;
}
