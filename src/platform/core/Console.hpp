#pragma once
// The console: one sink receives every line the program writes. By default the sink writes to
// standard output; tests capture it, benchmarks discard it.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Receives one line without its line feed.
using ConsoleSink = std::function<void(std::string_view line)>;

/// Writes `text` as one line at once (the text, then a line feed), from any thread.
void printNow(std::string_view text);

/// Writes a diagnostic line. Diagnostics go to a sink that discards them unless one is set.
void printDiagnostic(std::string_view text);
/// Whether a diagnostic sink is set: callers may skip building lines that would be discarded.
bool diagnosticsEnabled();

/// Replaces the console sink; returns the previous one. An empty sink restores standard output.
ConsoleSink setConsoleSink(ConsoleSink sink);

/// Replaces the diagnostic sink (empty: discard); returns the previous one.
ConsoleSink setDiagnosticSink(ConsoleSink sink);

/// Records every console line while it lives (tests). Lines are kept in output order.
class ScopedConsoleCapture {
 public:
  ScopedConsoleCapture();
  ~ScopedConsoleCapture();
  ScopedConsoleCapture(const ScopedConsoleCapture&) = delete;
  ScopedConsoleCapture& operator=(const ScopedConsoleCapture&) = delete;

  std::vector<std::string> lines() const;
  /// All lines joined, each followed by a line feed.
  std::string text() const;
  /// How many lines equal `line` exactly.
  std::size_t count(std::string_view line) const;
  /// Whether some line contains `fragment`.
  bool contains(std::string_view fragment) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  ConsoleSink previous_;
};

/// Discards every console line while it lives (benchmarks).
class ScopedConsoleSilence {
 public:
  ScopedConsoleSilence();
  ~ScopedConsoleSilence();
  ScopedConsoleSilence(const ScopedConsoleSilence&) = delete;
  ScopedConsoleSilence& operator=(const ScopedConsoleSilence&) = delete;

 private:
  ConsoleSink previous_;
};

}  // namespace platform
