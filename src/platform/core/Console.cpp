/*
 * One shared state holds the console sink, the diagnostic sink and a flag, and every print and
 * sink swap takes its mutex. The scoped classes install a sink when constructed and restore the
 * previous one when destroyed.
 */
#include "platform/core/Console.hpp"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

struct ConsoleState {
  std::mutex mutex;
  ConsoleSink sink;
  ConsoleSink diagnostics;
  // Atomic so diagnosticsEnabled can read it without the mutex; setDiagnosticSink keeps it in step
  // with the diagnostics sink.
  std::atomic<bool> diagnosing{false};
};

ConsoleState& state() {
  static ConsoleState s;
  return s;
}

void writeStdout(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

void printNow(std::string_view text) {
  // The lock keeps lines whole when several threads print, and keeps the sink alive while used.
  std::lock_guard lock(state().mutex);
  if (state().sink) {
    state().sink(text);
  } else {
    writeStdout(text);
  }
}

void printDiagnostic(std::string_view text) {
  std::lock_guard lock(state().mutex);
  // With no diagnostic sink set, the line is dropped.
  if (state().diagnostics) state().diagnostics(text);
}

bool diagnosticsEnabled() { return state().diagnosing.load(std::memory_order_relaxed); }

ConsoleSink setConsoleSink(ConsoleSink sink) {
  std::lock_guard lock(state().mutex);
  ConsoleSink previous = std::move(state().sink);
  state().sink = std::move(sink);
  return previous;
}

ConsoleSink setDiagnosticSink(ConsoleSink sink) {
  std::lock_guard lock(state().mutex);
  ConsoleSink previous = std::move(state().diagnostics);
  state().diagnostics = std::move(sink);
  state().diagnosing = static_cast<bool>(state().diagnostics);
  return previous;
}

ScopedConsoleCapture::ScopedConsoleCapture() {
  // The sink runs under the console mutex and then takes mutex_, so lines() and the other readers
  // may run on another thread while lines arrive.
  previous_ = setConsoleSink([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

// Puts back the sink replaced at construction; an empty one means standard output again.
ScopedConsoleCapture::~ScopedConsoleCapture() { setConsoleSink(std::move(previous_)); }

std::vector<std::string> ScopedConsoleCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string ScopedConsoleCapture::text() const {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const auto& line : lines_) {
    all += line;
    all += '\n';
  }
  return all;
}

std::size_t ScopedConsoleCapture::count(std::string_view line) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& l : lines_) n += (l == line) ? 1 : 0;
  return n;
}

bool ScopedConsoleCapture::contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto& l : lines_) {
    if (l.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void ScopedConsoleCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

ScopedConsoleSilence::ScopedConsoleSilence() {
  // A sink that ignores every line, so nothing reaches standard output until the destructor
  // restores the previous sink.
  previous_ = setConsoleSink([](std::string_view) {});
}

ScopedConsoleSilence::~ScopedConsoleSilence() { setConsoleSink(std::move(previous_)); }

}  // namespace platform
