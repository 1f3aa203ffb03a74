#pragma once
// Small shared utilities: four-character codes, unique names, the process-wide folder
// locations with two folder helpers, and a fixed list of capital-city names.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Url.hpp"

/// The four-character code of a 32-bit value: its bytes from the most significant down,
/// decoded as Mac OS Roman, nothing trimmed (0x6170706C gives "appl").
std::string stringValue(uint32_t value);

/// A name that no other call, in this process or another, returns: the prefix, "-" and a
/// unique string; the unique string alone when there is no prefix (an empty prefix counts).
std::string uniqueName(const std::optional<std::string>& withPrefix);

/// The user's Documents folder and the application's resource folder, set by getPaths().
extern std::optional<platform::Url> documentsURL;
extern std::optional<platform::Url> resourcesURL;
/// Two further folder locations; nothing sets them.
extern std::optional<platform::Url> sharedURLAudio;
extern std::optional<platform::Url> sharedURLMIDI;

/// True when something (a folder or a file) exists at the file URL's path afterwards; creates
/// the folder and its missing parents when nothing is there. A failure is logged and gives false.
bool ensureDirectoryExists(const platform::Url& url);

/// Sets documentsURL and resourcesURL and logs both (documents first).
void getPaths();

/// 197 capital-city names.
extern const std::array<std::string_view, 197> capitals;
