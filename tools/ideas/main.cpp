// Maintainer tool: makes ideas from the built phrase library the way Generate does and prints
// how they sound in figures (see IdeaFigures.hpp and tools/README.md).
//   idea-figures [--count N] [--seed S] [--resources FOLDER] [--save FILE]
// --save writes the first idea of the batch as a Standard MIDI File.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "IdeaFigures.hpp"
#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"

namespace {

constexpr const char* kUsage = "usage: idea-figures [--count N] [--seed S] [--resources FOLDER] [--save FILE]";

// Accepts 1 to 19 decimal digits with no sign or space; even 19 nines stays below the 64-bit
// maximum, so strtoull cannot overflow here.
bool parseNumber(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t count = 1000;
  uint64_t seed = 2026;
  std::string resources = IDEA_FIGURES_RESOURCES;
  std::string save;
  // Every option takes a value, so arguments are read in pairs; a trailing option without a value,
  // an unknown option or a bad number prints the usage and exits with 2.
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) {
      platform::printNow(kUsage);
      return 2;
    }
    const std::string value = argv[++i];
    bool ok = true;
    if (option == "--count") {
      // The upper bound keeps the count within int for the later cast handed to measureIdeas.
      ok = parseNumber(value, count) && count >= 1 && count <= 1000000;
    } else if (option == "--seed") {
      ok = parseNumber(value, seed);
    } else if (option == "--resources") {
      resources = value;
    } else if (option == "--save") {
      save = value;
    } else {
      ok = false;
    }
    if (!ok) {
      platform::printNow(kUsage);
      return 2;
    }
  }
  if (!platform::directoryExists(resources)) {
    platform::printNow("error: no resource folder at '" + resources + "' (build the project first)");
    return 1;
  }

  std::string library = "library:";
  for (const auto& [folder, files] : ideas::libraryCounts(resources)) {
    library += " " + std::to_string(files) + " in '" + folder + "',";
  }
  // Drops the comma left after the last folder.
  library.pop_back();
  platform::printNow(library);
  const auto alike = ideas::alikeProgressions(resources + "/Phrases/chord patterns");
  platform::printNow("progressions alike after transposition: " + std::to_string(alike.size()));
  for (const auto& [first, second] : alike) platform::printNow("  " + first + " and " + second);

  // The first idea's bytes are always collected, even without --save, so saving needs no second
  // run.
  std::vector<uint8_t> first;
  const ideas::Figures figures = ideas::measureIdeas(static_cast<int>(count), seed, resources, &first);
  platform::printNow("seed " + std::to_string(seed));
  platform::printNow(ideas::describe(figures));

  // The figures are printed before the file is written, so a failed write still shows them but
  // returns 1.
  if (!save.empty()) {
    std::string error;
    if (!platform::writeFileAtomically(save, first, &error)) {
      platform::printNow("error: cannot write '" + save + "': " + error);
      return 1;
    }
    platform::printNow("wrote the first idea to '" + save + "'");
  }
  return 0;
}
