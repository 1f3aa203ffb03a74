// Files and folders: existence checks, creating, copying, moving and removing items, reading,
// atomic writing, listing, and the well-known folders (Documents, the process's temporary
// folder, the executable's folder).
#include "platform/core/Files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace platform {
namespace {

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

/// Fails with the text of `code`, the errno of the call that failed (EIO when it left none).
bool failWith(int code, std::string* error) {
  setError(error, std::strerror(code ? code : EIO));
  return false;
}

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/tmp";
}

// Reads XDG_DOCUMENTS_DIR from ~/.config/user-dirs.dirs ("$HOME/Documents" style values).
std::optional<std::string> xdgDocumentsDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string file = (config && *config ? std::string(config) : homeDirectory() + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = homeDirectory() + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return std::nullopt;
}

}  // namespace

bool fileExists(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

bool directoryExists(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

namespace {

/// True (with "file exists" in `error`) when something is at `to` already: copies and moves
/// never replace.
bool destinationTaken(const std::string& to, std::string* error) {
  if (!fileExists(to)) return false;
  setError(error, "file exists");
  return true;
}

}  // namespace

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0) return std::nullopt;
  const auto nanoseconds = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return FileStamp{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                   nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

bool createDirectories(const std::string& path, std::string* error) {
  if (path.empty()) {
    setError(error, "empty path");
    return false;
  }
  std::error_code ec;
  fs::create_directories(path, ec);
  if (directoryExists(path)) return true;
  setError(error, ec ? ec.message() : "not a folder");
  return false;
}

bool copyFile(const std::string& from, const std::string& to, std::string* error) {
  if (destinationTaken(to, error)) return false;
  std::error_code ec;
  if (!fs::copy_file(from, to, fs::copy_options::none, ec)) {
    setError(error, ec ? ec.message() : "copy failed");
    return false;
  }
  return true;
}

bool moveItem(const std::string& from, const std::string& to, std::string* error) {
  if (destinationTaken(to, error)) return false;
  if (!fileExists(from)) {
    setError(error, "no such file");
    return false;
  }
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec == std::errc::cross_device_link) {
    ec.clear();
    fs::copy(from, to, fs::copy_options::recursive, ec);
    if (!ec) fs::remove_all(from, ec);
  }
  if (ec) {
    setError(error, ec.message());
    return false;
  }
  return true;
}

bool removeItem(const std::string& path, std::string* error) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) {
    setError(error, ec.message());
    return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> readFile(const std::string& path, std::size_t maxBytes, std::string* error) {
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failWith(path.empty() ? ENOENT : errno, error);
    return std::nullopt;
  }
  const auto tooLarge = [&] { setError(error, "it is larger than " + std::to_string(maxBytes) + " bytes"); };
  std::optional<std::vector<uint8_t>> result;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    failWith(errno, error);
  } else if (S_ISDIR(status.st_mode)) {
    failWith(EISDIR, error);
  } else if (S_ISREG(status.st_mode) && static_cast<uintmax_t>(std::max<off_t>(status.st_size, 0)) > maxBytes) {
    tooLarge();
  } else {
    // Room for the whole file at once, read straight into it: growing on the way would hold up
    // to twice its size. Reads at most one byte more than allowed, to tell a file that is too
    // large; the size is a first guess: a file that grows while it is read is read on to its end.
    const std::size_t cap = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    const auto size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
    std::vector<uint8_t> bytes(std::min(size + 1, cap));
    std::size_t used = 0;
    bool failed = false;
    for (;;) {
      if (used == bytes.size()) {
        if (bytes.size() == cap) break;
        bytes.resize(std::min(bytes.size() * 2, cap));
      }
      const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failed = got < 0;
        if (failed) failWith(errno, error);
        break;
      }
      used += static_cast<std::size_t>(got);
    }
    if (!failed && used > maxBytes) tooLarge();
    if (!failed && used <= maxBytes) {
      bytes.resize(used);
      result = std::move(bytes);
    }
  }
  ::close(fd);
  return result;
}

namespace {

/// Flushes the folder's entries (a rename) to the disk. Best effort: some file systems do not
/// sync folders, and the file is in place either way.
void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

/// The most symbolic links that the system follows in a row.
constexpr int kMaximumLinks = 40;

/// The file that `path` names once the symbolic links it ends in are followed (as many in a row
/// as the system follows): a rename over the link itself would replace the link. A link to
/// nothing names the file it would point to. Zero, or the errno that stopped the walk.
int followLinks(std::string& path) {
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) return 0;
    if (hops == kMaximumLinks) return ELOOP;
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return ec.value();
    path = target.is_absolute() ? target.string() : (fs::path(path).parent_path() / target).string();
  }
}

/// 64 bits that nobody can tell beforehand, from the system's random source; not from
/// randomInt, whose source tests script. Should the system have none to give (very early at
/// boot), the clock, the process and a count: names that O_EXCL still keeps apart.
uint64_t unpredictableBits() {
  uint64_t bits = 0;
  ssize_t got = 0;
  do {
    got = ::getrandom(&bits, sizeof bits, GRND_NONBLOCK);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof bits)) return bits;
  static std::atomic<uint64_t> count{0};
  uint64_t mixed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (static_cast<uint64_t>(::getpid()) << 40) ^ (count++ * 0x9E3779B97F4A7C15u);
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
  return mixed ^ (mixed >> 31);
}

/// A new, empty temporary file in `folder` with `mode` less the umask (and as the folder's
/// default access list says), as any new file. Its name is short and random, so that any name
/// of the target fits beside it and names taken beforehand cannot block it. Its descriptor, or
/// -1 with errno.
int createTemporaryIn(const std::string& folder, mode_t mode, std::string& name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t bits = unpredictableBits();
    std::string leaf = ".save-";
    for (int digit = 0; digit < 16; ++digit, bits >>= 4) leaf += kDigits[bits & 15];
    name = (fs::path(folder) / leaf).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool writeFileAtomically(const std::string& requestedPath, const std::vector<uint8_t>& bytes, std::string* error,
                         int* errorNumber) {
  const auto fail = [&](int code) {
    if (errorNumber) *errorNumber = code ? code : EIO;
    return failWith(code, error);
  };
  if (requestedPath.empty()) {
    setError(error, "empty path");
    if (errorNumber) *errorNumber = ENOENT;
    return false;
  }
  std::string path = requestedPath;
  if (int code = followLinks(path)) return fail(code);
  fs::path target(path);
  if (target.parent_path().empty()) target = fs::path(".") / target;
  const std::string folder = target.parent_path().string();

  // Only a regular file is replaced: a folder, a pipe, a device or a socket stays as it is.
  // A file that may not be written is not replaced either, though its folder would allow the
  // rename: a user who may not write it, or a mode without any write permission (which
  // promises that the file stays as it is, also to root).
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0;
  if (replacing) {
    if (S_ISDIR(old.st_mode)) return fail(EISDIR);
    if (!S_ISREG(old.st_mode)) return fail(ENOTSUP);
    if (::access(path.c_str(), W_OK) != 0) return fail(errno);
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fail(EACCES);
  }

  // A new file gets the mode any new file gets; a replacement stays private until it takes
  // the old file's mode.
  std::string name;
  int fd = createTemporaryIn(folder, replacing ? 0600 : 0666, name);
  if (fd < 0) return fail(errno);
  auto abandon = [&](int code) {
    ::close(fd);
    ::unlink(name.c_str());
    return fail(code);
  };

  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // A replacement keeps the old file's mode. Best effort: some file systems keep no modes.
  if (replacing) ::fchmod(fd, old.st_mode & 07777);
  // The bytes reach the disk before the name points at them.
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(name.c_str());
    return fail(code);
  }
  if (::rename(name.c_str(), target.c_str()) != 0) {
    int code = errno;
    ::unlink(name.c_str());
    return fail(code);
  }
  syncFolder(folder);
  return true;
}

OSStatus fileWriteStatus(int errorNumber) {
  switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dskFulErr;
    case EROFS: return vLckdErr;
    case EACCES:
    case EPERM: return permErr;
    case ENOENT:
    case ENOTDIR: return dirNFErr;
    default: return ioErr;
  }
}

std::vector<std::string> listDirectory(const std::string& path, bool* ok) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) {
    if (ok) *ok = false;
    return names;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  if (ok) *ok = !ec;
  std::sort(names.begin(), names.end());
  return names;
}

std::string documentsDirectory() {
  if (const char* env = std::getenv("MIDI_IDEAS_DOCUMENTS"); env && *env) return env;
  if (auto xdg = xdgDocumentsDirectory()) return *xdg;
  return homeDirectory() + "/Documents";
}

namespace {

/// The process's private folder. Never destroyed, so the exit handler can still reach it.
struct PrivateFolder {
  std::mutex mutex;
  std::string path;
  pid_t owner = 0;  // the process that made it; a forked child leaves it to its parent
  bool exitHandlerInstalled = false;
};

PrivateFolder& privateFolder() {
  static auto* folder = new PrivateFolder;
  return *folder;
}

/// Removes the private folder with its contents, in the process that made it.
void removeTemporaryDirectoryAtExit() {
  PrivateFolder& folder = privateFolder();
  std::lock_guard lock(folder.mutex);
  if (folder.path.empty() || folder.owner != ::getpid()) return;
  std::error_code ec;
  fs::remove_all(folder.path, ec);
  folder.path.clear();
}

}  // namespace

std::string temporaryDirectory() {
  PrivateFolder& folder = privateFolder();
  std::lock_guard lock(folder.mutex);
  if (!folder.path.empty()) return folder.path;
  const char* base = std::getenv("TMPDIR");
  std::string name = std::string(base && *base ? base : "/tmp") + "/midi-ideas-XXXXXX";
  if (!::mkdtemp(name.data())) return folder.path;
  folder.path = std::move(name);
  folder.owner = ::getpid();
  if (!folder.exitHandlerInstalled) folder.exitHandlerInstalled = std::atexit(removeTemporaryDirectoryAtExit) == 0;
  return folder.path;
}

std::string executableDirectory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

}  // namespace platform
