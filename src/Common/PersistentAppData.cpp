/*
 * Every typed get and set goes through store(), which maps a Storage case to one of three
 * user-defaults handles taken once, when the shared instance is built. The suite handle comes from
 * sharedUserDefaults, which reports a suite that cannot be made as a setup error. The combined
 * handle is the standard store after adding the suite to its search list. The frame helpers turn a
 * rectangle into a four-number dictionary and read it back from the standard store. dumpout calls
 * the three helpers again instead of using the held handles.
 */
#include "Common/PersistentAppData.hpp"

#include "platform/core/Console.hpp"
#include "platform/core/Fatal.hpp"

using platform::DefaultsValue;
using platform::UserDefaults;

const std::string& sharedContainer() {
  static const std::string name = "group.midi-ideas";
  return name;
}

std::shared_ptr<UserDefaults> sharedUserDefaults() {
  auto store = UserDefaults::suite(sharedContainer());
  // A suite that cannot be made is passed to fatalSetupError; the store is returned unchanged
  // after that.
  if (!store) platform::fatalSetupError("*** The user defaults suite '" + sharedContainer() + "' cannot be made ***");
  return store;
}

std::shared_ptr<UserDefaults> combinedUserDefaults() {
  auto standard = UserDefaults::standard();
  // Each call repeats addSuiteNamed on the same standard object, including the calls made by
  // dumpout.
  standard->addSuiteNamed(sharedContainer());
  return standard;
}

// Turns stored integers back into Storage: 2 gives combined, while 3 or -1 give nothing.
std::optional<PersistentAppData::Storage> PersistentAppData::storageFromRawValue(int rawValue) {
  switch (rawValue) {
    case 0: return Storage::defaults;
    case 1: return Storage::shared;
    case 2: return Storage::combined;
    default: return std::nullopt;
  }
}

// A function-local static is built on the first call, and C++ makes that initialisation
// thread-safe, so the three store handles are taken at that moment.
PersistentAppData& PersistentAppData::sharedInstance() {
  static PersistentAppData instance;
  return instance;
}

PersistentAppData::PersistentAppData()
    : defaults_(UserDefaults::standard()), shared_(sharedUserDefaults()), combined_(combinedUserDefaults()) {}

// Any value other than defaults or shared falls to combined_, including a Storage cast from an
// out-of-range integer.
std::shared_ptr<UserDefaults> PersistentAppData::store(Storage storage) const {
  switch (storage) {
    case Storage::defaults: return defaults_;
    case Storage::shared: return shared_;
    default: return combined_;
  }
}

void PersistentAppData::setString(const std::string& key, const std::string& value, Storage storage) {
  store(storage)->setString(key, value);
}

std::optional<std::string> PersistentAppData::getString(const std::string& key, Storage storage) const {
  return store(storage)->string(key);
}

void PersistentAppData::setInteger(const std::string& key, std::int64_t value, Storage storage) {
  store(storage)->setInteger(key, value);
}

std::int64_t PersistentAppData::getInteger(const std::string& key, Storage storage) const {
  return store(storage)->integer(key);
}

void PersistentAppData::setFloat(const std::string& key, float value, Storage storage) {
  store(storage)->setFloat(key, value);
}

float PersistentAppData::getFloat(const std::string& key, Storage storage) const { return store(storage)->floatValue(key); }

void PersistentAppData::setBool(const std::string& key, bool value, Storage storage) {
  store(storage)->setBool(key, value);
}

bool PersistentAppData::getBool(const std::string& key, Storage storage) const { return store(storage)->boolValue(key); }

void PersistentAppData::setURL(const std::string& key, const std::optional<platform::Url>& value, Storage storage) {
  store(storage)->setURL(key, value);
}

std::optional<platform::Url> PersistentAppData::getUrl(const std::string& key, Storage storage) const {
  return store(storage)->url(key);
}

void PersistentAppData::setObject(const std::string& key, const std::optional<DefaultsValue>& value, Storage storage) {
  store(storage)->setObject(key, value);
}

std::optional<DefaultsValue> PersistentAppData::getObject(const std::string& key, Storage storage) const {
  return store(storage)->object(key);
}

namespace {

// Uses printNow, so the dump appears at once, ahead of lines still queued by debugprint or
// safeprint. Entries come in the order that dictionaryRepresentation iterates them.
void dumpStore(const std::string& heading, const UserDefaults& store) {
  platform::printNow(heading);
  for (const auto& [key, value] : store.dictionaryRepresentation()) {
    platform::printNow(key + " = " + value.description() + " ");
    platform::printNow("");
  }
}

}  // namespace

void PersistentAppData::dumpout() const {
  dumpStore("PersistentAppData::dumpout() : UserDefaults.standard : ", *UserDefaults::standard());
  dumpStore("PersistentAppData::dumpout() : UserDefaults.shared : ", *sharedUserDefaults());
  dumpStore("PersistentAppData::dumpout() : UserDefaults.combined : ", *combinedUserDefaults());
}

// The float cast loses whole-number precision above 2^24; for example, 16777217 is stored as
// 16777216.
DefaultsValue::Dictionary PersistentAppData::frameToDictionary(const platform::Rect& frame) {
  DefaultsValue::Dictionary dictionary;
  dictionary.emplace("left", static_cast<float>(frame.minX()));
  dictionary.emplace("top", static_cast<float>(frame.minY()));
  dictionary.emplace("width", static_cast<float>(frame.width()));
  dictionary.emplace("height", static_cast<float>(frame.height()));
  return dictionary;
}

// Reads the standard store whatever Storage the frame was written to. Defaults apply key by key: a
// dictionary holding only width 300 gives (0, 0, 300, 100).
std::optional<platform::Rect> PersistentAppData::dictionaryToFrame(const std::string& key) {
  platform::Rect frame(0, 0, 100, 100);
  auto object = sharedInstance().getObject(key, Storage::defaults);
  const DefaultsValue::Dictionary* dictionary = object ? object->dictionary() : nullptr;
  if (!dictionary) return std::nullopt;
  // The first pass checks every value before the second pass writes any, so a dictionary with one
  // non-number value is rejected without part of it being applied.
  for (const auto& [name, value] : *dictionary) {
    if (!value.isNumber()) return std::nullopt;
  }
  for (const auto& [name, value] : *dictionary) {
    // Rounding through float matches the precision that frameToDictionary writes, even when the
    // store holds a wider number.
    const double number = static_cast<double>(static_cast<float>(*value.numberValue()));
    // Names other than these four are ignored.
    if (name == "left") {
      frame.origin.x = number;
    } else if (name == "top") {
      frame.origin.y = number;
    } else if (name == "width") {
      frame.size.width = number;
    } else if (name == "height") {
      frame.size.height = number;
    }
  }
  return frame;
}
