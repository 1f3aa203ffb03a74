#include "MIDISequences/generation/PhraseFolderIndex.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Files.hpp"

namespace {

// A folder changed less than this before it was listed may change again without moving its
// modification time (coarse file-system clocks tick once a second or every two seconds).
constexpr int64_t kStampTickNanoseconds = 2'000'000'000;

struct Entry {
  platform::FileStamp stamp;
  PhraseFolderIndex::Listing listing;
};

std::mutex mutex;
std::unordered_map<std::string, Entry> entries;  // guarded by `mutex`
std::atomic<uint64_t> listingsRead{0};

int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Whether `name` ends in ".MID" in any letter case.
bool isPhraseFileName(const std::string& name) {
  static constexpr std::string_view suffix = ".MID";
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = std::string_view(name).substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

std::optional<PhraseFolderIndex::Listing> PhraseFolderIndex::listing(const std::string& path) {
  const std::optional<platform::FileStamp> stamp = platform::fileStamp(path);
  if (stamp) {
    std::lock_guard lock(mutex);
    if (auto it = entries.find(path); it != entries.end() && it->second.stamp == *stamp) return it->second.listing;
  }

  // The stamp was taken first: a change while listing moves it, and the next use lists again.
  const int64_t listedAt = nowNanoseconds();
  bool listed = false;
  const std::vector<std::string> names = platform::listDirectory(path, &listed);
  listingsRead.fetch_add(1, std::memory_order_relaxed);
  std::optional<Listing> result;
  if (listed) {
    result = Listing{static_cast<int64_t>(std::count_if(names.begin(), names.end(), isPhraseFileName)),
                     static_cast<int64_t>(names.size())};
  }

  // Entries that come and go move the modification time; a listing is kept only when the
  // last such move lies clearly before it.
  const bool settled = stamp && stamp->modifiedNanoseconds < listedAt - kStampTickNanoseconds;
  std::lock_guard lock(mutex);
  if (result && settled) {
    entries[path] = Entry{*stamp, *result};
  } else {
    entries.erase(path);
  }
  return result;
}

void PhraseFolderIndex::forgetAll() {
  std::lock_guard lock(mutex);
  entries.clear();
}

uint64_t PhraseFolderIndex::diskListings() { return listingsRead.load(std::memory_order_relaxed); }
