// The core's load and save routines and the codecs are installed once for
// every web album test.
#include <gtest/gtest.h>

#include "web_fixture.h"

namespace {

class WebAlbumEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { webtest::EnsureServices(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new WebAlbumEnvironment);

}  // namespace
