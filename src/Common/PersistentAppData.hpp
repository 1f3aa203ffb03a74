#pragma once
// Typed settings and window frames in the user defaults, on three stores: the application's
// standard store, the store of the application-group suite, and the combined store (the
// standard store with the suite on its search list; the very same object as the standard
// store, so writes through either go to the application's own domain and reads through either
// also find keys that only the suite holds).
//
// A window frame is kept as a dictionary of the four numbers "left", "top", "width" and
// "height" (32-bit precision):
//
//   auto& data = PersistentAppData::sharedInstance();
//   data.setObject("mainWindow", PersistentAppData::frameToDictionary(frame));
//   std::optional<platform::Rect> restored = PersistentAppData::dictionaryToFrame("mainWindow");
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/DefaultsValue.hpp"
#include "platform/core/Geometry.hpp"
#include "platform/core/Url.hpp"
#include "platform/core/UserDefaults.hpp"

/// The name of the user-defaults suite that the application shares with the other programs of
/// its group.
const std::string& sharedContainer();

/// A new store object for the suite `sharedContainer()`.
std::shared_ptr<platform::UserDefaults> sharedUserDefaults();
/// The standard store after adding the suite `sharedContainer()` to its search list.
std::shared_ptr<platform::UserDefaults> combinedUserDefaults();

class PersistentAppData {
 public:
  enum class Storage : int { defaults = 0, shared = 1, combined = 2 };
  /// The case with that raw value; nothing outside 0...2.
  static std::optional<Storage> storageFromRawValue(int rawValue);

  /// The shared instance, made on first use.
  static PersistentAppData& sharedInstance();

  /// Takes the standard store, a new suite store, and the combined store (which adds the suite
  /// to the standard store).
  PersistentAppData();

  void setString(const std::string& key, const std::string& value, Storage storage = Storage::defaults);
  /// Nothing when the key is missing (a number reads as its text).
  std::optional<std::string> getString(const std::string& key, Storage storage = Storage::defaults) const;
  void setInteger(const std::string& key, std::int64_t value, Storage storage = Storage::defaults);
  /// 0 when the key is missing.
  std::int64_t getInteger(const std::string& key, Storage storage = Storage::defaults) const;
  void setFloat(const std::string& key, float value, Storage storage = Storage::defaults);
  /// 0.0 when the key is missing.
  float getFloat(const std::string& key, Storage storage = Storage::defaults) const;
  void setBool(const std::string& key, bool value, Storage storage = Storage::defaults);
  /// false when the key is missing.
  bool getBool(const std::string& key, Storage storage = Storage::defaults) const;
  /// Nothing removes the key.
  void setURL(const std::string& key, const std::optional<platform::Url>& value, Storage storage = Storage::defaults);
  std::optional<platform::Url> getUrl(const std::string& key, Storage storage = Storage::defaults) const;
  /// Stores a property-list value; nothing removes the key.
  void setObject(const std::string& key, const std::optional<platform::DefaultsValue>& value,
                 Storage storage = Storage::defaults);
  std::optional<platform::DefaultsValue> getObject(const std::string& key, Storage storage = Storage::defaults) const;

  /// Prints the standard, the suite and the combined store: a heading line each, then per entry
  /// "key = value " and an empty line.
  void dumpout() const;

  /// The frame as "left", "top", "width", "height" (the standardised rectangle, 32-bit values).
  static platform::DefaultsValue::Dictionary frameToDictionary(const platform::Rect& frame);
  /// The frame stored under `key` in the standard store of the shared instance: missing
  /// entries take 0, 0, 100, 100. Nothing when the key is missing or holds anything but a
  /// dictionary of numbers.
  static std::optional<platform::Rect> dictionaryToFrame(const std::string& key);

 private:
  std::shared_ptr<platform::UserDefaults> store(Storage storage) const;

  std::shared_ptr<platform::UserDefaults> defaults_;
  std::shared_ptr<platform::UserDefaults> shared_;
  std::shared_ptr<platform::UserDefaults> combined_;
};
