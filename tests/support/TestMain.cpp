// The main of every test program: each test process gets its own HOME, Documents and
// configuration folders, so tests never touch the user's files or each other's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/core/Files.hpp"

int main(int argc, char** argv) {
  const std::string root = platform::temporaryDirectory();
  const std::string home = root + "/home";
  platform::createDirectories(home + "/Documents");
  platform::createDirectories(home + "/.config");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("MIDI_IDEAS_DOCUMENTS", (home + "/Documents").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  platform::removeItem(root);
  return result;
}
