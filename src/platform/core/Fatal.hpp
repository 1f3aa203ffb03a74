#pragma once
// Fatal set-up errors: the few failures after which the program cannot go on (no audio engine,
// no phrase library). Always on, in every build type.
#include <string_view>

namespace platform {

/// Prints `text` on the console and on standard error, then aborts.
[[noreturn]] void fatalSetupError(std::string_view text);

}  // namespace platform
