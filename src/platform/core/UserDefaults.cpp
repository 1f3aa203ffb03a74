/*
 * Stores settings per domain and key through one process-wide backend, which starts as an
 * in-memory map and can be replaced under a mutex. Each UserDefaults object holds only its domain
 * name and a search list of suite names. Writes go to its own domain, while reads try that domain
 * and then each suite in order. The typed getters all start from object() and convert whatever
 * kind of value they find, falling back to zero, false or nothing.
 */
#include "platform/core/UserDefaults.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/core/Numeric.hpp"

namespace platform {
namespace {

std::mutex& backendMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<DefaultsBackend>& installedBackend() {
  // The backend is created on first use; function-local statics are initialised once even when
  // threads race.
  static std::shared_ptr<DefaultsBackend> backend = std::make_shared<MemoryDefaultsBackend>();
  return backend;
}

std::string lowercase(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<double> leadingNumber(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod reads the longest leading number: "12abc" gives 12, while "abc" consumes nothing and
  // gives nothing.
  double value = std::strtod(begin, &end);
  if (end == begin) return std::nullopt;
  return value;
}

}  // namespace

// --- backends ---

std::optional<DefaultsValue> MemoryDefaultsBackend::value(const std::string& domain, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto d = domains_.find(domain);
  if (d == domains_.end()) return std::nullopt;
  auto v = d->second.find(key);
  if (v == d->second.end()) return std::nullopt;
  return v->second;
}

void MemoryDefaultsBackend::setValue(const std::string& domain, const std::string& key, const DefaultsValue& value) {
  std::lock_guard lock(mutex_);
  // operator[] creates the domain and the key as needed, so a write never fails for a new domain.
  domains_[domain][key] = value;
}

void MemoryDefaultsBackend::removeValue(const std::string& domain, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto d = domains_.find(domain);
  if (d != domains_.end()) d->second.erase(key);
}

std::map<std::string, DefaultsValue> MemoryDefaultsBackend::values(const std::string& domain) {
  std::lock_guard lock(mutex_);
  auto d = domains_.find(domain);
  // A copy is returned, so the caller can iterate it without holding the backend's mutex.
  return d == domains_.end() ? std::map<std::string, DefaultsValue>{} : d->second;
}

std::shared_ptr<DefaultsBackend> defaultsBackend() {
  std::lock_guard lock(backendMutex());
  return installedBackend();
}

std::shared_ptr<DefaultsBackend> setDefaultsBackend(std::shared_ptr<DefaultsBackend> backend) {
  // The replacement is built before the lock is taken; the swap leaves the previous backend in
  // `backend`, which is then returned.
  if (!backend) backend = std::make_shared<MemoryDefaultsBackend>();
  std::lock_guard lock(backendMutex());
  std::swap(installedBackend(), backend);
  return backend;
}

// --- stores ---

const std::string& UserDefaults::standardDomainName() {
  static const std::string name = "midi-ideas";
  return name;
}

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  // Each call returns the same object.
  static const std::shared_ptr<UserDefaults> store = std::make_shared<UserDefaults>(standardDomainName());
  return store;
}

bool UserDefaults::isValidSuiteName(const std::string& name) {
  // A suite with the standard domain's name would read and write the application's own domain, so
  // such a name is refused.
  if (name.empty() || name == standardDomainName() || name.front() == '.') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || std::iscntrl(static_cast<unsigned char>(c));
  });
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
  if (!isValidSuiteName(name)) return nullptr;
  return std::make_shared<UserDefaults>(name);
}

void UserDefaults::setObject(const std::string& key, std::optional<DefaultsValue> value) {
  if (!value) {
    removeObject(key);
    return;
  }
  // The backend is fetched on each call, so a write goes to whichever backend is installed at that
  // moment.
  defaultsBackend()->setValue(domain_, key, *value);
}

void UserDefaults::setString(const std::string& key, const std::string& value) { setObject(key, DefaultsValue(value)); }
void UserDefaults::setInteger(const std::string& key, std::int64_t value) { setObject(key, DefaultsValue(value)); }
void UserDefaults::setFloat(const std::string& key, float value) { setObject(key, DefaultsValue(value)); }
void UserDefaults::setDouble(const std::string& key, double value) { setObject(key, DefaultsValue(value)); }
void UserDefaults::setBool(const std::string& key, bool value) { setObject(key, DefaultsValue(value)); }

void UserDefaults::setURL(const std::string& key, const std::optional<Url>& value) {
  if (!value || value->isEmpty()) {
    removeObject(key);
    return;
  }
  // The URL is stored as its absoluteString text, which url() parses back with Url::fromString.
  setObject(key, DefaultsValue(value->absoluteString()));
}

void UserDefaults::removeObject(const std::string& key) { defaultsBackend()->removeValue(domain_, key); }

std::optional<DefaultsValue> UserDefaults::object(const std::string& key) const {
  auto backend = defaultsBackend();
  if (auto v = backend->value(domain_, key)) return v;
  // searchList() returns a copy, so the store's mutex is not held while the backend is read.
  for (const auto& suite : searchList()) {
    if (auto v = backend->value(suite, key)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (auto* text = v->string()) return *text;
  // Numbers come back as their description text; a truth value gives nothing.
  if (v->isNumber()) return v->description();
  return std::nullopt;
}

double UserDefaults::doubleValue(const std::string& key) const {
  auto v = object(key);
  if (!v) return 0.0;
  if (auto n = v->numberValue()) return *n;
  if (auto b = v->boolean()) return *b ? 1.0 : 0.0;
  // A text "2.5kg" reads as 2.5; a text with no leading number reads as 0.0.
  if (auto* text = v->string()) return leadingNumber(*text).value_or(0.0);
  return 0.0;
}

std::int64_t UserDefaults::integer(const std::string& key) const {
  auto v = object(key);
  if (!v) return 0;
  if (auto i = v->integer()) return *i;
  if (auto b = v->boolean()) return *b ? 1 : 0;
  // Integers are returned as they are; reals and text numbers go through saturatingInteger.
  if (auto r = v->real()) return saturatingInteger<std::int64_t>(*r);
  if (auto* text = v->string()) return saturatingInteger<std::int64_t>(leadingNumber(*text).value_or(0.0));
  return 0;
}

float UserDefaults::floatValue(const std::string& key) const { return static_cast<float>(doubleValue(key)); }

bool UserDefaults::boolValue(const std::string& key) const {
  auto v = object(key);
  if (!v) return false;
  if (auto b = v->boolean()) return *b;
  if (auto n = v->numberValue()) return *n != 0.0;
  if (auto* text = v->string()) {
    const std::string lower = lowercase(*text);
    // Only "yes" and "true", in any case, count as text truth; otherwise the text's leading number
    // decides, so "1" is true and "no" is false.
    if (lower == "yes" || lower == "true") return true;
    return saturatingInteger<std::int64_t>(leadingNumber(*text).value_or(0.0)) != 0;
  }
  return false;
}

std::optional<Url> UserDefaults::url(const std::string& key) const {
  auto v = object(key);
  if (!v || !v->string()) return std::nullopt;
  return Url::fromString(*v->string());
}

void UserDefaults::addSuiteNamed(const std::string& name) {
  // An empty name or the store's own domain is ignored, and a name already listed is not added
  // twice.
  if (name.empty() || name == domain_) return;
  std::lock_guard lock(mutex_);
  if (std::find(suites_.begin(), suites_.end(), name) == suites_.end()) suites_.push_back(name);
}

void UserDefaults::removeSuiteNamed(const std::string& name) {
  std::lock_guard lock(mutex_);
  std::erase(suites_, name);
}

std::vector<std::string> UserDefaults::searchList() const {
  std::lock_guard lock(mutex_);
  return suites_;
}

std::map<std::string, DefaultsValue> UserDefaults::dictionaryRepresentation() const {
  auto backend = defaultsBackend();
  auto all = backend->values(domain_);
  for (const auto& suite : searchList()) {
    // emplace does not replace an existing key, so the own domain wins over every suite and an
    // earlier suite wins over a later one, matching the order object() reads in.
    for (auto& [key, value] : backend->values(suite)) all.emplace(key, std::move(value));  // own entries win
  }
  return all;
}

void UserDefaults::synchronize() { defaultsBackend()->synchronize(); }

}  // namespace platform
