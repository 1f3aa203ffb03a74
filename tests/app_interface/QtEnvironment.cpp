// Makes the process's QApplication before the first test, so tests may own widgets.
#include <gtest/gtest.h>

#include "QtEnvironment.hpp"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { apptest::app(); }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
