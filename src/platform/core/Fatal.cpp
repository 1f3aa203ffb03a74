/*
 * Reports a fatal text on the console sink and standard error, flushing the latter, then aborts.
 */
#include "platform/core/Fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/core/Console.hpp"

namespace platform {

void fatalSetupError(std::string_view text) {
  printNow(text);
  std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace platform
