#pragma once
// User defaults: small persistent settings by key, in named domains. The standard store is the
// application's own domain; a suite store is another named domain (for example one shared by a
// group of programs). A store reads its own domain first and then the suites added to its
// search list; it writes only its own domain.
//
// Every store object reads and writes through the installed backend, so two objects for the
// same domain always agree. Without an installed backend the values live in memory for the
// process; the application installs a backend that keeps them in files.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/DefaultsValue.hpp"
#include "platform/core/Url.hpp"

namespace platform {

/// Where the domains are kept.
class DefaultsBackend {
 public:
  virtual ~DefaultsBackend() = default;
  virtual std::optional<DefaultsValue> value(const std::string& domain, const std::string& key) = 0;
  virtual void setValue(const std::string& domain, const std::string& key, const DefaultsValue& value) = 0;
  virtual void removeValue(const std::string& domain, const std::string& key) = 0;
  /// Every entry of a domain.
  virtual std::map<std::string, DefaultsValue> values(const std::string& domain) = 0;
  /// Writes pending changes out.
  virtual void synchronize() {}
};

/// Keeps the domains in memory (the default).
class MemoryDefaultsBackend : public DefaultsBackend {
 public:
  std::optional<DefaultsValue> value(const std::string& domain, const std::string& key) override;
  void setValue(const std::string& domain, const std::string& key, const DefaultsValue& value) override;
  void removeValue(const std::string& domain, const std::string& key) override;
  std::map<std::string, DefaultsValue> values(const std::string& domain) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::map<std::string, DefaultsValue>> domains_;
};

/// The installed backend (a `MemoryDefaultsBackend` until another is installed).
std::shared_ptr<DefaultsBackend> defaultsBackend();
/// Installs a backend and returns the previous one; nullptr installs a fresh memory backend.
std::shared_ptr<DefaultsBackend> setDefaultsBackend(std::shared_ptr<DefaultsBackend> backend);

class UserDefaults {
 public:
  /// The application's domain name ("midi-ideas").
  static const std::string& standardDomainName();

  /// The standard store: one object for the whole process.
  static std::shared_ptr<UserDefaults> standard();
  /// A new store object for the suite `name`. Nothing for an empty name, the standard domain's
  /// name, or a name that is not a plain file name (a slash, a leading dot, control characters).
  static std::shared_ptr<UserDefaults> suite(const std::string& name);
  /// Whether `name` can name a suite.
  static bool isValidSuiteName(const std::string& name);

  const std::string& domainName() const { return domain_; }

  // Writing, always into the store's own domain.
  /// Stores `value`; nothing removes the key.
  void setObject(const std::string& key, std::optional<DefaultsValue> value);
  void setString(const std::string& key, const std::string& value);
  void setInteger(const std::string& key, std::int64_t value);
  void setFloat(const std::string& key, float value);
  void setDouble(const std::string& key, double value);
  void setBool(const std::string& key, bool value);
  /// Stores the URL's text; nothing removes the key.
  void setURL(const std::string& key, const std::optional<Url>& value);
  void removeObject(const std::string& key);

  // Reading: the own domain first, then the suites of the search list in the order added.
  std::optional<DefaultsValue> object(const std::string& key) const;
  /// A text, or a number as text; nothing otherwise.
  std::optional<std::string> string(const std::string& key) const;
  /// A number (reals truncated), a truth value as 0 or 1, or the leading integer of a text; 0 otherwise.
  std::int64_t integer(const std::string& key) const;
  /// As `doubleValue`, narrowed.
  float floatValue(const std::string& key) const;
  /// A number, a truth value as 0 or 1, or the leading number of a text; 0.0 otherwise.
  double doubleValue(const std::string& key) const;
  /// A truth value, a nonzero number, or a text "yes"/"true" (any case) or a nonzero integer; false otherwise.
  bool boolValue(const std::string& key) const;
  /// A URL stored as text (a text without a scheme is a file path); nothing otherwise.
  std::optional<Url> url(const std::string& key) const;

  /// Adds a suite to the search list (once; the store's own domain is never added).
  void addSuiteNamed(const std::string& name);
  void removeSuiteNamed(const std::string& name);
  std::vector<std::string> searchList() const;

  /// Every key the store can read, with the value a read would give.
  std::map<std::string, DefaultsValue> dictionaryRepresentation() const;

  /// Writes pending changes of the backend out.
  void synchronize();

  explicit UserDefaults(std::string domain);

 private:
  std::string domain_;
  mutable std::mutex mutex_;
  std::vector<std::string> suites_;
};

}  // namespace platform
