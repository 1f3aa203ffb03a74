#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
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
