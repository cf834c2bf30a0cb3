// Libraries opened on first use: what a missing library or function says,
// that the functions are bound once, and that a later call gives the same
// answer.
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RoadLibrary, AMissingLibraryIsNamedInTheMessage) {
  int binds = 0;
  // The binder counts its calls; with the library absent it must never run.
  TRoadLibrary library("libvardo-no-such-library.so.9", "Reading test files", [&](TRoadLibrary&) { ++binds; });
  std::string error;
  EXPECT_FALSE(library.Ready(&error));
  EXPECT_NE(error.find("Reading test files needs the library libvardo-no-such-library.so.9"), std::string::npos)
      << error;
  EXPECT_EQ(binds, 0) << "nothing to bind without the library";
  std::string again;
  EXPECT_FALSE(library.Ready(&again));
  EXPECT_EQ(again, error) << "a later call answers the same";
}

TEST(RoadLibrary, AMissingFunctionIsNamedInTheMessage) {
  double (*cosine)(double) = nullptr;
  void (*missing)() = nullptr;
  // cos exists in libm.so.6 and the second name does not, so binding fails on the second function
  // and the message names that one.
  TRoadLibrary library("libm.so.6", "Test maths", [&](TRoadLibrary& l) {
    l.Bind("cos", cosine);
    l.Bind("vardo_no_such_function", missing);
  });
  std::string error;
  EXPECT_FALSE(library.Ready(&error));
  EXPECT_NE(error.find("Test maths needs the library libm.so.6 with the function vardo_no_such_function"),
            std::string::npos)
      << error;
}

TEST(RoadLibrary, FunctionsAreBoundOnceAndWork) {
  double (*cosine)(double) = nullptr;
  int binds = 0;
  TRoadLibrary library("libm.so.6", "Test maths", [&](TRoadLibrary& l) {
    ++binds;
    l.Bind("cos", cosine);
  });
  // Binding happens inside the first Ready call, so the pointer is still null after construction.
  EXPECT_EQ(cosine, nullptr) << "nothing is opened before the first use";
  std::string error;
  ASSERT_TRUE(library.Ready(&error)) << error;
  // Ready may be called without an error string, and this second call must not run the binder
  // again.
  ASSERT_TRUE(library.Ready());
  EXPECT_EQ(binds, 1);
  ASSERT_NE(cosine, nullptr);
  // cos(0) is exactly 1.0, so an exact comparison holds.
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_TRUE(error.empty());
}

}  // namespace
