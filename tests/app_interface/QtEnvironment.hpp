#pragma once
// One QApplication per test process, and a way to let queued Qt events and the main queue run.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/core/MainQueue.hpp"

namespace apptest {

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "test_app_interface";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    auto* a = qobject_cast<QApplication*>(QCoreApplication::instance());
    return a ? a : new QApplication(argc, argv);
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

/// Lets pending work run.
inline void settle() {
  app();
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    platform::MainQueue::drain();
  }
}

}  // namespace apptest
