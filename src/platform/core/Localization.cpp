/*
 * Keeps one process-wide key-to-text table behind a mutex; a lookup falls back to the key itself,
 * and installing a table replaces the whole previous one rather than merging into it.
 */
#include "platform/core/Localization.hpp"

#include <mutex>

namespace platform {
namespace {

struct Table {
  std::mutex mutex;
  std::map<std::string, std::string> texts;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

std::string localizedString(const std::string& key, const std::string& /*comment*/) {
  std::lock_guard lock(table().mutex);
  auto it = table().texts.find(key);
  return it == table().texts.end() ? key : it->second;
}

void setLocalizationTable(std::map<std::string, std::string> texts) {
  std::lock_guard lock(table().mutex);
  table().texts = std::move(texts);
}

}  // namespace platform
