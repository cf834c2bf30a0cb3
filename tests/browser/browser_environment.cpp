// Every browser test reads and writes pictures: the input/output module is
// set up once for the whole program.
#include <gtest/gtest.h>

#include "imageio/imageio_init.h"

namespace {

class BrowserEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!IEInitialized()) IEInitialize();
  }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new BrowserEnvironment);

}  // namespace
