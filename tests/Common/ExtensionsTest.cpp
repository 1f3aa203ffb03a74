/*
 * Checks helpers from Common/Extensions. These turn a four-character code into text, make unique
 * names and create missing directories. The file also checks the folder globals that getPaths
 * fills in and the fixed list of capitals. Tests that log drain the main queue before reading the
 * capture. FolderLocations expects all folder globals unset when it starts, so it relies on
 * nothing earlier in the process having called getPaths.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>

#include "Common/Extensions.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "support/TestSupport.hpp"

using platform::ScopedConsoleCapture;
using platform::Url;

TEST(StringValue, FourCharacterCodes) {
  EXPECT_EQ(stringValue(0x6170706C), "appl");
  EXPECT_EQ(stringValue(0x61756D75), "aumu");
  // Zero bytes are kept as NUL characters, so the result is always four characters long.
  EXPECT_EQ(stringValue(0x00000041), std::string("\0\0\0A", 4)) << "nothing is trimmed";
  // A byte above 0x7F becomes a two-byte UTF-8 sequence, so this result is five bytes long.
  EXPECT_EQ(stringValue(0x8A616263),
            "\xC3\xA4"
            "abc")
      << "0x8A is a-umlaut in Mac OS Roman";
}

TEST(UniqueName, PrefixesAndUniqueness) {
  // Any prefix, even an empty one, is followed by "-", so the empty prefix gives exactly one more
  // character than no prefix. A thousand calls must give a thousand distinct names.
  const std::string bare = uniqueName(std::nullopt);
  const std::string empty = uniqueName("");
  const std::string named = uniqueName("take");
  ASSERT_FALSE(bare.empty());
  EXPECT_NE(bare.front(), '-');
  ASSERT_EQ(empty.front(), '-');
  EXPECT_EQ(empty.size(), bare.size() + 1) << empty;
  EXPECT_EQ(named.rfind("take-", 0), 0u) << named;
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(uniqueName(std::nullopt));
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(EnsureDirectoryExists, CreatesWhatIsMissingAndReportsFailure) {
  const std::string root = testsupport::makeTempFolder("ensure");
  const std::string file = root + "/file.txt";
  ASSERT_TRUE(platform::writeFileAtomically(file, {1, 2, 3}));
  ScopedConsoleCapture capture;

  EXPECT_TRUE(ensureDirectoryExists(Url::fileURL(root)));
  // An existing file at the path counts as success and is left untouched.
  EXPECT_TRUE(ensureDirectoryExists(Url::fileURL(file))) << "a file at the path counts as existing";
  EXPECT_EQ(platform::readFile(file), (std::vector<uint8_t>{1, 2, 3}));

  const std::string nested = root + "/a/b/c";
  EXPECT_TRUE(ensureDirectoryExists(Url::fileURL(nested)));
  EXPECT_TRUE(platform::directoryExists(nested));
  testsupport::drainMainQueue();
  EXPECT_TRUE(capture.lines().empty());

  // A path below a regular file cannot be created, so the call returns false and logs one error
  // line with the path and the reason.
  const std::string blocked = file + "/sub";
  EXPECT_FALSE(ensureDirectoryExists(Url::fileURL(blocked)));
  testsupport::drainMainQueue();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(
                "ensureDirectoryExists() : ERROR: Creating required directory '" + blocked + "' failed: ", 0),
            0u)
      << lines[0];
}

TEST(FolderLocations, GetPathsSetsAndLogsBothFolders) {
  EXPECT_FALSE(documentsURL || resourcesURL || sharedURLAudio || sharedURLMIDI);

  // Saves the variable so it can be restored at the end.
  const char* previous = getenv("MIDI_IDEAS_RESOURCES");
  const std::string saved = previous ? previous : "";
  const std::string resources = testsupport::makeTempFolder("resources");
  ScopedConsoleCapture capture;

  // A resources folder that does not exist leaves resourcesURL empty, logs an error, and still
  // sets documentsURL.
  setenv("MIDI_IDEAS_RESOURCES", (resources + "/missing").c_str(), 1);
  getPaths();
  testsupport::drainMainQueue();
  ASSERT_TRUE(documentsURL.has_value());
  EXPECT_EQ(documentsURL->path(), platform::documentsDirectory());
  EXPECT_FALSE(resourcesURL.has_value());

  setenv("MIDI_IDEAS_RESOURCES", resources.c_str(), 1);
  getPaths();
  testsupport::drainMainQueue();
  ASSERT_TRUE(resourcesURL.has_value());
  EXPECT_EQ(resourcesURL->path(), resources);
  // getPaths never sets the two shared URLs.
  EXPECT_FALSE(sharedURLAudio || sharedURLMIDI);

  const std::string docs = "AudioUnitViewController::getPaths() : Audio Unit's documents path is: " +
                           platform::documentsDirectory();
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                docs, "AudioUnitViewController::getPaths() : ERROR: Audio Unit's resources path is nil.",
                docs, "AudioUnitViewController::getPaths() : Audio Unit's resources path is: " + resources}));

  if (previous) {
    setenv("MIDI_IDEAS_RESOURCES", saved.c_str(), 1);
  } else {
    unsetenv("MIDI_IDEAS_RESOURCES");
  }
}

TEST(Capitals, FixedList) {
  EXPECT_EQ(capitals.size(), 197u);
  EXPECT_EQ(capitals.front(), "Kabul");
  EXPECT_EQ(capitals.back(), "Harare");
  EXPECT_EQ(capitals[44], "Copenagen");
  EXPECT_EQ(capitals[29], "Yaoundé");
  // Also proves that no name appears twice in the list.
  EXPECT_EQ(std::set<std::string_view>(capitals.begin(), capitals.end()).size(), 197u);
}
