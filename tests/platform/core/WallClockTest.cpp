/*
 * Checks secondsSince1970 against the system clock and against scripted clocks installed by
 * ScopedWallClock. A scripted clock answers its readings in order, then repeats the last one, and
 * an empty script reads 0. An inner scope takes over while it lives, and leaving the last scope
 * brings back the system clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform/core/WallClock.hpp"

using namespace platform;

TEST(WallClock, ReadsTheSystemClockInSecondsSince1970) {
  const double before = static_cast<double>(std::time(nullptr));
  const double now = secondsSince1970();
  const double after = static_cast<double>(std::time(nullptr));
  EXPECT_GE(now, before);
  EXPECT_LT(now, after + 1.0);
}

TEST(WallClock, ScriptedClocksAnswerInOrderKeepTheLastReadingAndNest) {
  ScopedWallClock outer(ScopedWallClock::scripted({1000.0, 1000.25}));
  EXPECT_EQ(secondsSince1970(), 1000.0);
  {
    ScopedWallClock inner(ScopedWallClock::scripted({}));
    EXPECT_EQ(secondsSince1970(), 0.0);
    EXPECT_EQ(static_cast<ScriptedWallClock&>(inner.clock()).reads(), 1u);
  }
  EXPECT_EQ(secondsSince1970(), 1000.25);
  EXPECT_EQ(secondsSince1970(), 1000.25);
  // Three reads of 1000.0, 1000.25 and 1000.25: the read made inside the inner scope went to the
  // inner clock and is not counted here.
  EXPECT_EQ(static_cast<ScriptedWallClock&>(outer.clock()).reads(), 3u);
}

TEST(WallClock, LeavingTheLastScopeRestoresTheSystemClock) {
  { ScopedWallClock clock(ScopedWallClock::scripted({5.0})); }
  EXPECT_GT(secondsSince1970(), 1.0e9);  // after September 2001
}
