#pragma once
// The Qt test environment of the test programs that use Qt: one QApplication per process, made
// before the first test so that fixtures may own widgets (including this header registers the
// GoogleTest environment that makes it), and ways to let queued Qt events and the main queue
// run. Header-only on purpose: every test program links tests/support, and the programs
// without Qt never include this file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/core/MainQueue.hpp"

namespace uitest {

/// The process's QApplication: the one that exists, or a new one.
inline QApplication& app() {
  static int argc = 1;
  static char name[] = "midi-ideas-test";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance());
    return existing ? existing : new QApplication(argc, argv);
  }();
  return *instance;
}

/// Processes Qt events and drains the main queue until `done` holds or `ms` pass.
template <typename Predicate>
bool spinUntil(Predicate done, int ms = 5000) {
  app();
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::MainQueue::drain();
  }
  return true;
}

/// Lets pending work run: `rounds` passes over the Qt events and the main queue.
inline void settle(int rounds = 3) {
  app();
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents();
    platform::MainQueue::drain();
  }
}

/// Makes the QApplication before the first test.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app(); }
};

/// Registered once per program, however many of its files include this header.
[[maybe_unused]] inline ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace uitest
