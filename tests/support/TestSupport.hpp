#pragma once
// Helpers shared by the tests.
#include <string>

#include "platform/core/Console.hpp"
#include "platform/core/MainQueue.hpp"

namespace testsupport {

/// Runs the main queue until it is empty.
inline void drainMainQueue() { platform::MainQueue::drain(); }

/// A fresh empty folder below the test process's private temporary folder.
std::string makeTempFolder(const std::string& name = "t");

}  // namespace testsupport
