#pragma once
// What the clip generator knows of the phrase folders: per folder, how many entries it holds
// and how many of them are phrase files (names ending in ".MID" in any letter case).
//
// A folder is listed once and again only when it changes (its inode, modification or
// status-change time moves) or after `forgetAll()`, so the cost of picking a phrase does not
// grow with the library. A listing made less than two seconds after the folder's last
// modification is used once and not kept: a second change within one tick of a coarse
// file-system clock would leave the modification time as it was.
//
// Any thread; the listings are shared by the whole process.
#include <cstdint>
#include <optional>
#include <string>

class PhraseFolderIndex {
 public:
  struct Listing {
    /// Entries whose names end in ".MID" in any letter case.
    int64_t phraseFiles = 0;
    /// Every entry of the folder (files, folders and the rest, one level).
    int64_t entries = 0;
  };

  /// The listing of the folder at `path`, read from disk when the folder is new to the index or
  /// has changed since; nothing when the folder cannot be listed.
  static std::optional<Listing> listing(const std::string& path);
  /// Forgets every listing: each folder is read from disk again at its next use.
  static void forgetAll();
  /// How many listings were read from disk since the process started.
  static uint64_t diskListings();
};
