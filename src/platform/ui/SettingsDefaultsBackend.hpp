#pragma once
// User-defaults domains kept in INI files through QSettings: the domain "name" lives in
// "<folder>/name.ini". Values keep their kind: each is stored as a short tagged text
// ("s:" text, "i:" integer, "r:" real, "b:" truth value, "d:" base64 data, "a:"/"m:" JSON arrays
// and dictionaries of tagged texts). An untagged text in a hand-edited file reads as a text.
#include <QString>
#include <optional>
#include <string>

#include "platform/core/UserDefaults.hpp"

namespace platform {

class SettingsDefaultsBackend : public DefaultsBackend {
 public:
  /// Keeps the domains in `folder` (created when first written).
  explicit SettingsDefaultsBackend(std::string folder = defaultFolder());

  /// "midi-ideas" in the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
  static std::string defaultFolder();
  const std::string& folder() const { return folder_; }
  /// The file of a domain.
  std::string fileForDomain(const std::string& domain) const;

  std::optional<DefaultsValue> value(const std::string& domain, const std::string& key) override;
  void setValue(const std::string& domain, const std::string& key, const DefaultsValue& value) override;
  void removeValue(const std::string& domain, const std::string& key) override;
  std::map<std::string, DefaultsValue> values(const std::string& domain) override;
  void synchronize() override;

  static QString encode(const DefaultsValue& value);
  /// Nothing for a malformed tagged text.
  static std::optional<DefaultsValue> decode(const QString& text);

 private:
  std::string folder_;
};

}  // namespace platform
