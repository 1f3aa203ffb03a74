// Build tool: writes the phrase library and the default document from their sources.
//   phrase-library <resource folder> <source file>...
#include <string>
#include <vector>

#include "PhraseLibrary.hpp"
#include "platform/core/Console.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    platform::printNow("usage: phrase-library <resource folder> <source file>...");
    return 2;
  }
  const std::vector<std::string> sources(argv + 2, argv + argc);
  return phrases::buildLibrary(argv[1], sources) ? 0 : 1;
}
