#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/core/Bundle.hpp"
#include "platform/core/Fatal.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/Random.hpp"
#include "platform/core/Url.hpp"
#include "support/TestSupport.hpp"

using namespace platform;

TEST(Random, StaysInTheClosedRangeAndReachesBothEnds) {
  std::set<int64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    int64_t v = randomInt(-6, 6);
    ASSERT_GE(v, -6);
    ASSERT_LE(v, 6);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 13u);
  EXPECT_EQ(randomInt(4, 4), 4);
}

TEST(Random, ScopedSourcesAreReproducibleAndScriptsAreClamped) {
  std::vector<int64_t> first, second;
  {
    ScopedRandomSource s(ScopedRandomSource::seeded(42));
    for (int i = 0; i < 10; ++i) first.push_back(randomInt(0, 1000));
  }
  {
    ScopedRandomSource s(ScopedRandomSource::seeded(42));
    for (int i = 0; i < 10; ++i) second.push_back(randomInt(0, 1000));
  }
  EXPECT_EQ(first, second);

  ScopedRandomSource scripted(ScopedRandomSource::scripted({3, 99, -99}));
  EXPECT_EQ(randomInt(0, 10), 3);
  EXPECT_EQ(randomInt(0, 10), 10);
  EXPECT_EQ(randomInt(0, 10), 0);
  auto& source = static_cast<ScriptedRandomSource&>(scripted.source());
  EXPECT_EQ(source.draws(), 3u);
  int64_t after = randomInt(0, 10);  // past the script: still in range
  EXPECT_GE(after, 0);
  EXPECT_LE(after, 10);
}

TEST(Url, FileUrlParts) {
  Url url = Url::fileURL("/home/u/Documents/New MIDI Idea.mid");
  EXPECT_TRUE(url.isFileURL());
  EXPECT_EQ(url.lastPathComponent(), "New MIDI Idea.mid");
  EXPECT_EQ(url.pathExtension(), "mid");
  EXPECT_EQ(url.absoluteString(), "file:///home/u/Documents/New%20MIDI%20Idea.mid");
  EXPECT_EQ(url.deletingPathExtension().lastPathComponent(), "New MIDI Idea");
  EXPECT_EQ(url.deletingLastPathComponent().path(), "/home/u/Documents/");
  EXPECT_EQ(Url::fileURL("/a").appendingPathComponent("b.mid").path(), "/a/b.mid");
  auto parsed = Url::fromString("file:///home/u/New%20MIDI%20Idea.mid");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->path(), "/home/u/New MIDI Idea.mid");
  auto web = Url::fromString("https://example.org/help/?x=1");
  ASSERT_TRUE(web);
  EXPECT_EQ(web->scheme(), "https");
  EXPECT_EQ(web->path(), "/help/");
  EXPECT_FALSE(Url::fromString("file://otherhost/x"));
  EXPECT_FALSE(Url::fromString(""));
}

TEST(Files, AtomicWritesCreateFoldersAndNeverOverwriteOnCopyOrMove) {
  std::string folder = testsupport::makeTempFolder();
  std::string nested = folder + "/a/b/c";
  ASSERT_TRUE(createDirectories(nested));
  EXPECT_TRUE(directoryExists(nested));
  std::string file = nested + "/x.bin";
  ASSERT_TRUE(writeFileAtomically(file, {1, 2, 3}));
  EXPECT_EQ(readFile(file), (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_TRUE(writeFileAtomically(file, {4}));
  EXPECT_EQ(readFile(file), (std::vector<uint8_t>{4}));
  EXPECT_EQ(listDirectory(nested), std::vector<std::string>{"x.bin"});  // no temporary left

  EXPECT_FALSE(writeFileAtomically(folder + "/missing/x.bin", {1}));
  EXPECT_TRUE(copyFile(file, nested + "/y.bin"));
  EXPECT_FALSE(copyFile(file, nested + "/y.bin"));
  EXPECT_FALSE(moveItem(file, nested + "/y.bin"));
  EXPECT_EQ(readFile(file), (std::vector<uint8_t>{4}));
  EXPECT_FALSE(readFile(folder + "/nothing"));
  EXPECT_FALSE(readFile(file, 0));
}

TEST(Files, ReadsSayWhyTheyFailAndReadFilesOfUnknownSizeToTheirEnd) {
  const std::string folder = testsupport::makeTempFolder("reads");
  const std::string file = folder + "/three.bin";
  ASSERT_TRUE(writeFileAtomically(file, {1, 2, 3}));
  EXPECT_EQ(readFile(file, 3), (std::vector<uint8_t>{1, 2, 3}));
  struct Case {
    std::string path;
    std::size_t maxBytes;
    std::string reason;
  };
  const Case cases[] = {
      {folder + "/nothing", SIZE_MAX, "No such file or directory"},
      {"", SIZE_MAX, "No such file or directory"},
      {folder, SIZE_MAX, "Is a directory"},
      {file, 2, "it is larger than 2 bytes"},
      {"/proc/self/status", 4, "it is larger than 4 bytes"},  // its stated size is 0
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(readFile(c.path, c.maxBytes, &reason)) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
  }
  const auto status = readFile("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_NE(std::string(status->begin(), status->end()).find("Pid:"), std::string::npos);
}

TEST(Files, StampsMoveWhenAFolderChanges) {
  const std::string folder = testsupport::makeTempFolder("stamped");
  const auto before = fileStamp(folder);
  ASSERT_TRUE(before);
  EXPECT_EQ(fileStamp(folder), before);
  // A folder changed within one tick of the clock keeps its times: date it back first.
  std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  const auto dated = fileStamp(folder);
  ASSERT_TRUE(dated);
  EXPECT_NE(dated, before);
  ASSERT_TRUE(writeFileAtomically(folder + "/x.mid", {1}));
  const auto added = fileStamp(folder);
  ASSERT_TRUE(added);
  EXPECT_GT(added->modifiedNanoseconds, dated->modifiedNanoseconds);
  EXPECT_EQ(added->inode, dated->inode);
  EXPECT_FALSE(fileStamp(folder + "/missing"));
  EXPECT_FALSE(fileStamp(""));
}

namespace {

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

/// What a save onto a full disk left behind, as a child process saw it.
struct FullDiskOutcome {
  bool ran = false;        // the child could set up its full disk
  bool saved = true;       // the save reported success
  char reason[128] = {};   // its error text
  char newFileReason[128] = {};  // the error text of a save as a new file
  bool oldFileWhole = false;
  int entries = -1;        // files in the folder afterwards
};

/// Saves 256 KB over a 1 KB file, and as a new file, in a child process whose disk fills up: a 64 KB tmpfs
/// mounted in the child's own mount namespace where it may mount one, else a file-size limit
/// (an injected write failure: "File too large").
FullDiskOutcome saveOntoFullDisk(const std::string& folder, bool mount) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  pid_t child = fork();
  if (child == 0) {
    FullDiskOutcome outcome;
    const std::vector<uint8_t> old(1024, 7);
    const std::string file = folder + "/idea.mid";
    if (mount) {
      outcome.ran = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0 && writeFileAtomically(file, old);
    } else {
      outcome.ran = writeFileAtomically(file, old);
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{16 * 1024, 16 * 1024};
      outcome.ran = outcome.ran && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    if (outcome.ran) {
      std::string reason;
      outcome.saved = writeFileAtomically(file, std::vector<uint8_t>(256 * 1024, 9), &reason);
      std::strncpy(outcome.reason, reason.c_str(), sizeof outcome.reason - 1);
      outcome.oldFileWhole = readFile(file) == old;
      writeFileAtomically(folder + "/other.mid", std::vector<uint8_t>(256 * 1024, 9), &reason);
      std::strncpy(outcome.newFileReason, reason.c_str(), sizeof outcome.newFileReason - 1);
      outcome.entries = int(listDirectory(folder).size());
    }
    [[maybe_unused]] auto written = ::write(ends[1], &outcome, sizeof outcome);
    _exit(0);
  }
  close(ends[1]);
  FullDiskOutcome outcome;
  EXPECT_EQ(::read(ends[0], &outcome, sizeof outcome), ssize_t(sizeof outcome));
  close(ends[0]);
  waitpid(child, nullptr, 0);
  return outcome;
}

}  // namespace

TEST(Files, AFullDiskReportsItsOwnErrorAndLeavesTheOldFile) {
  FullDiskOutcome outcome = saveOntoFullDisk(testsupport::makeTempFolder("full"), true);
  std::string expected = "No space left on device";
  if (!outcome.ran) {  // no tmpfs to be had here: a write that fails all the same
    outcome = saveOntoFullDisk(testsupport::makeTempFolder("limited"), false);
    expected = "File too large";
  }
  ASSERT_TRUE(outcome.ran);
  EXPECT_FALSE(outcome.saved);
  EXPECT_EQ(std::string(outcome.reason), expected);
  EXPECT_EQ(std::string(outcome.newFileReason), expected);
  EXPECT_TRUE(outcome.oldFileWhole);
  EXPECT_EQ(outcome.entries, 1);  // no temporary file left behind
}

TEST(Files, ReplacingKeepsTheModeAndLeavesReadOnlyFilesAlone) {
  std::string folder = testsupport::makeTempFolder("modes");
  // A new file gets the mode any new file gets: 0666 less the umask.
  for (auto [mask, expected] : {std::pair{mode_t(077), mode_t(0600)}, {mode_t(022), mode_t(0644)}, {mode_t(0), mode_t(0666)}}) {
    const mode_t before = ::umask(mask);
    const std::string made = folder + "/new" + std::to_string(mask) + ".mid";
    EXPECT_TRUE(writeFileAtomically(made, {1}));
    ::umask(before);
    EXPECT_EQ(modeOf(made), expected) << "umask " << std::oct << mask;
    ASSERT_EQ(::unlink(made.c_str()), 0);
  }
  std::string shared = folder + "/shared.mid";
  ASSERT_TRUE(writeFileAtomically(shared, {1}));
  ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
  ASSERT_TRUE(writeFileAtomically(shared, {2}));
  EXPECT_EQ(modeOf(shared), 0640u);
  EXPECT_EQ(readFile(shared), (std::vector<uint8_t>{2}));

  // Read-only for everyone: not replaced, whoever runs this (root too), though the folder
  // would allow it.
  std::string locked = folder + "/locked.mid";
  ASSERT_TRUE(writeFileAtomically(locked, {3}));
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  std::string reason;
  EXPECT_FALSE(writeFileAtomically(locked, {4}, &reason));
  EXPECT_EQ(reason, "Permission denied");
  EXPECT_EQ(readFile(locked), (std::vector<uint8_t>{3}));
  EXPECT_EQ(modeOf(locked), 0444u);
  EXPECT_EQ(listDirectory(folder), (std::vector<std::string>{"locked.mid", "shared.mid"}));
}

TEST(Files, SavingThroughALinkReplacesTheFileItPointsTo) {
  // The link stays a link; the file it points to (through a chain, a relative or an absolute
  // link, in another folder, or not there yet) gets the bytes.
  const std::string folder = testsupport::makeTempFolder("links");
  const std::string elsewhere = testsupport::makeTempFolder("targets");
  ASSERT_TRUE(writeFileAtomically(folder + "/real.mid", {1}));
  ASSERT_TRUE(writeFileAtomically(elsewhere + "/far.mid", {1}));
  ASSERT_EQ(::chmod((folder + "/real.mid").c_str(), 0640), 0);
  struct Case {
    std::string link;
    std::string pointsTo;
    std::string file;
  } cases[] = {
      {folder + "/relative.mid", "real.mid", folder + "/real.mid"},
      {folder + "/chain.mid", "relative.mid", folder + "/real.mid"},
      {folder + "/absolute.mid", elsewhere + "/far.mid", elsewhere + "/far.mid"},
      {folder + "/dangling.mid", elsewhere + "/new.mid", elsewhere + "/new.mid"},
  };
  uint8_t next = 2;
  for (const Case& c : cases) {
    ASSERT_EQ(::symlink(c.pointsTo.c_str(), c.link.c_str()), 0) << c.link;
    ASSERT_TRUE(writeFileAtomically(c.link, {next})) << c.link;
    EXPECT_TRUE(std::filesystem::is_symlink(c.link)) << c.link;
    EXPECT_EQ(std::filesystem::read_symlink(c.link).string(), c.pointsTo);
    EXPECT_EQ(readFile(c.file), (std::vector<uint8_t>{next})) << c.link;
    ++next;
  }
  EXPECT_EQ(modeOf(folder + "/real.mid"), 0640u);
  EXPECT_EQ(listDirectory(folder), (std::vector<std::string>{"absolute.mid", "chain.mid", "dangling.mid", "real.mid",
                                                             "relative.mid"}));
  EXPECT_EQ(listDirectory(elsewhere), (std::vector<std::string>{"far.mid", "new.mid"}));

  // A loop of links is refused.
  ASSERT_EQ(::symlink("loop.mid", (folder + "/loop.mid").c_str()), 0);
  std::string reason;
  int error = 0;
  EXPECT_FALSE(writeFileAtomically(folder + "/loop.mid", {9}, &reason, &error));
  EXPECT_EQ(error, ELOOP);

  // As many links in a row as the system follows, and not one more.
  const std::string chains = testsupport::makeTempFolder("chains");
  ASSERT_TRUE(writeFileAtomically(chains + "/end.mid", {1}));
  std::string previous = "end.mid";
  for (int links = 1; links <= 41; ++links) {
    const std::string link = "link" + std::to_string(links) + ".mid";
    ASSERT_EQ(::symlink(previous.c_str(), (chains + "/" + link).c_str()), 0);
    previous = link;
  }
  for (auto [links, followed] : {std::pair{40, true}, {41, false}}) {
    const std::string start = chains + "/link" + std::to_string(links) + ".mid";
    struct stat info {};
    EXPECT_EQ(::stat(start.c_str(), &info) == 0, followed) << links << " links, as the system sees them";
    error = 0;
    EXPECT_EQ(writeFileAtomically(start, {uint8_t(links)}, &reason, &error), followed) << links << " links";
    EXPECT_EQ(error, followed ? 0 : ELOOP) << links << " links";
  }
  EXPECT_EQ(readFile(chains + "/end.mid"), (std::vector<uint8_t>{40}));
}

TEST(Files, AnyValidNameSavesWhateverNamesAreTakenBeforehand) {
  const std::string folder = testsupport::makeTempFolder("names");
  // The names that a temporary name built from the file's name, the process and a count would
  // take, and the musical random source scripted to answer the same every time: neither
  // blocks a save, and saving draws nothing from that source.
  for (int n = 0; n < 100; ++n) {
    const std::string taken = folder + "/.idea.mid." + std::to_string(::getpid()) + "-" + std::to_string(n);
    ASSERT_TRUE(writeFileAtomically(taken, {0}));
  }
  const std::vector<std::string> before = listDirectory(folder);
  ScopedRandomSource scripted(ScopedRandomSource::scripted(std::vector<int64_t>(1000, 0)));
  struct Case {
    std::string name;
    int error;  // 0: saves
  } cases[] = {
      {"idea.mid", 0},
      {std::string(251, 'n') + ".mid", 0},  // 255 bytes, the most a name may have
      {std::string(252, 'n') + ".mid", ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    for (uint8_t round : {1, 2}) {  // made, then replaced
      std::string reason;
      int error = 0;
      const bool saved = writeFileAtomically(folder + "/" + c.name, {round}, &reason, &error);
      EXPECT_EQ(saved, c.error == 0) << c.name.size() << " bytes: " << reason;
      EXPECT_EQ(error, c.error) << c.name.size() << " bytes";
      if (saved) {
        EXPECT_EQ(readFile(folder + "/" + c.name), (std::vector<uint8_t>{round}));
      }
    }
  }
  EXPECT_EQ(static_cast<ScriptedRandomSource&>(scripted.source()).draws(), 0u);
  std::vector<std::string> after = before;
  after.push_back(cases[0].name);
  after.push_back(cases[1].name);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(listDirectory(folder), after);  // no temporary file left behind
}

TEST(Files, OnlyARegularFileIsReplaced) {
  // A folder, a pipe, a socket or a device at the path (or at the end of a link) is refused
  // with the system's reason and stays as it was.
  const std::string folder = testsupport::makeTempFolder("kinds");
  struct Case {
    const char* name;
    mode_t kind;
    int error;
    const char* reason;
  } cases[] = {
      {"folder", S_IFDIR, EISDIR, "Is a directory"},
      {"pipe", S_IFIFO, ENOTSUP, "Operation not supported"},
      {"socket", S_IFSOCK, ENOTSUP, "Operation not supported"},
      {"device", S_IFCHR, ENOTSUP, "Operation not supported"},  // a copy of /dev/null
  };
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.name + ".mid";
    const int made = c.kind == S_IFDIR ? ::mkdir(path.c_str(), 0755)
                                       : ::mknod(path.c_str(), c.kind | 0666, c.kind == S_IFCHR ? makedev(1, 3) : 0);
    if (made != 0 && c.kind == S_IFCHR) continue;  // no right to make devices here
    ASSERT_EQ(made, 0) << c.name;
    const std::string link = folder + "/" + c.name + "-link.mid";
    ASSERT_EQ(::symlink((std::string(c.name) + ".mid").c_str(), link.c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    for (const std::string& target : {path, link}) {
      std::string reason;
      int error = 0;
      EXPECT_FALSE(writeFileAtomically(target, {1}, &reason, &error)) << target;
      EXPECT_EQ(error, c.error) << target;
      EXPECT_EQ(reason, c.reason) << target;
      EXPECT_EQ(fileWriteStatus(error), ioErr) << target;
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & S_IFMT, c.kind) << target;
      EXPECT_EQ(after.st_ino, before.st_ino) << target;
    }
  }
  for (const std::string& name : listDirectory(folder)) EXPECT_NE(name.front(), '.') << name;
}

TEST(Files, WellKnownFolders) {
  EXPECT_EQ(documentsDirectory(), std::string(getenv("MIDI_IDEAS_DOCUMENTS")));
  std::string tmp = temporaryDirectory();
  EXPECT_TRUE(directoryExists(tmp));
  EXPECT_EQ(tmp, temporaryDirectory());
  EXPECT_NE(tmp, "/tmp");

  std::string resources = testsupport::makeTempFolder("res");
  ASSERT_TRUE(writeFileAtomically(resources + "/manual.pdf", {0x25}));
  setenv("MIDI_IDEAS_RESOURCES", resources.c_str(), 1);
  EXPECT_EQ(Bundle::resourcePath(), resources);
  EXPECT_EQ(Bundle::pathForResource("manual", "pdf"), resources + "/manual.pdf");
  EXPECT_FALSE(Bundle::pathForResource("help", "html"));
  EXPECT_FALSE(Bundle::pathForResource("../x", "pdf"));
  unsetenv("MIDI_IDEAS_RESOURCES");
}

TEST(FatalSetupError, PrintsAndAborts) {
  EXPECT_DEATH(platform::fatalSetupError("no phrases here"), "no phrases here");
}
