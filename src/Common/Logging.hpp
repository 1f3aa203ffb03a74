#pragma once
// The two logging calls. Each prints its text as one line from the main queue, after the
// current main-queue turn; lines printed directly with platform::printNow meanwhile come first.
// Both behave the same; which one a caller uses carries no meaning.
#include <string>

void debugprint(std::string text);
void safeprint(std::string text);
