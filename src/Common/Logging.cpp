/*
 * Both calls move their text into a closure queued on the main queue, which owns it until
 * printing.
 */
#include "Common/Logging.hpp"

#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"

namespace {

void printLater(std::string text) {
  platform::MainQueue::async([line = std::move(text)] { platform::printNow(line); });
}

}  // namespace

void debugprint(std::string text) { printLater(std::move(text)); }

void safeprint(std::string text) { printLater(std::move(text)); }
