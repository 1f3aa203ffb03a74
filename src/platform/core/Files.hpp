#pragma once
// Files and well-known folders.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Status.hpp"
#include "platform/core/Url.hpp"

namespace platform {

bool fileExists(const std::string& path);
bool directoryExists(const std::string& path);

/// What moves when a file or folder changes: its device and inode, and its modification time
/// (a folder's moves when an entry comes, goes or is renamed) and status-change time (also
/// moved by a change of its access rights), in nanoseconds since 1970.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
/// The stamp of the file or folder at `path` (links followed); nothing when it cannot be examined.
std::optional<FileStamp> fileStamp(const std::string& path);
/// Creates the folder and any missing parents. True when the folder exists afterwards.
bool createDirectories(const std::string& path, std::string* error = nullptr);
/// Copies a file; fails when `to` exists.
bool copyFile(const std::string& from, const std::string& to, std::string* error = nullptr);
/// Moves (renames) a file or folder; fails when `to` exists.
bool moveItem(const std::string& from, const std::string& to, std::string* error = nullptr);
bool removeItem(const std::string& path, std::string* error = nullptr);

/// The whole file, or nothing when it cannot be read or is larger than `maxBytes` (`error`
/// then says why, in words).
std::optional<std::vector<uint8_t>> readFile(const std::string& path,
                                             std::size_t maxBytes = std::size_t{1} << 30,
                                             std::string* error = nullptr);
/// Writes through a temporary file in the same folder and a rename, so the old file stays
/// whole when writing fails. The temporary file has a short random name, so any valid file
/// name can be written; it is synced before the rename and the folder after it. A path that is
/// a symbolic link (or a chain of up to 40, as the system follows) keeps its link: the file it
/// points to is the one replaced (or made). Only a regular file is replaced: a folder at the
/// path gives "Is a directory", a pipe, device or socket "Operation not supported", and either
/// stays as it is. A file that may not be written (no write access, or a mode without any
/// write permission, also for root) is not replaced: "Permission denied". A replacement keeps
/// the old file's mode; a new file gets 0666 less the umask. On failure `error` holds the text
/// of the failing call's errno ("No space left on device") and `errorNumber` the errno itself.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string* error = nullptr, int* errorNumber = nullptr);

/// The status for a failed file write's errno: dskFulErr (no space, quota, file too large),
/// vLckdErr (read-only volume), permErr (no permission), dirNFErr (a missing folder on the
/// path), ioErr for anything else (a folder or another kind of file in the way, a loop of links,
/// a name too long).
OSStatus fileWriteStatus(int errorNumber);

/// Names (not paths) of the entries of a folder, sorted; empty when it cannot be listed.
/// `ok` tells whether the folder could be listed.
std::vector<std::string> listDirectory(const std::string& path, bool* ok = nullptr);

/// The user's Documents folder: $MIDI_IDEAS_DOCUMENTS when set, else the XDG documents folder,
/// else ~/Documents. Not created here.
std::string documentsDirectory();
/// A private folder of this process, made with mkdtemp on first use and removed with its
/// contents when the process exits normally (a forked child leaves it to its parent). Ends
/// without a slash; empty when it cannot be made.
std::string temporaryDirectory();
/// The folder of the running executable.
std::string executableDirectory();

}  // namespace platform
