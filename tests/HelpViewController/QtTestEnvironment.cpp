// Makes the process's QApplication before the first test, so fixtures may own widgets.
#include <gtest/gtest.h>

#include "platform/ui/QtTestSupport.hpp"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { uitest::app(); }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
