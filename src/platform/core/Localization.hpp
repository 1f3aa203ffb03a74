#pragma once
// Localised user-facing texts. The lookup returns the key itself until a translation table is
// installed, so untranslated keys are shown unchanged.
#include <map>
#include <string>

namespace platform {

/// The translation of `key`, or `key` when there is none. `comment` describes the text for
/// translators and does not take part in the lookup.
std::string localizedString(const std::string& key, const std::string& comment = "");

/// Installs the translations (key to text); an empty table restores the identity lookup.
void setLocalizationTable(std::map<std::string, std::string> table);

}  // namespace platform
