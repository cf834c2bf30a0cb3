#pragma once
// Stands in for the core's screen adjustment in the services table for the
// life of the object and notes every window handed to it, so that library
// tests can see which windows adjust themselves, and for which design size.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/core_services.h"

class QWidget;

namespace testsupport {

class AdjustRecorder {
 public:
  AdjustRecorder() : kept_(CoreServices().AdjustFormToScreen) {
    CoreServices().AdjustFormToScreen = [this](QWidget* form, int w, int h) { calls_.emplace_back(form, w, h); };
  }
  ~AdjustRecorder() { CoreServices().AdjustFormToScreen = kept_; }
  AdjustRecorder(const AdjustRecorder&) = delete;
  AdjustRecorder& operator=(const AdjustRecorder&) = delete;

  // Expects exactly one adjustment since the last check, of `window` for an
  // 800 x 600 design, and starts counting afresh.
  void ExpectOnceAt800x600(QWidget* window, const std::string& name) {
    ASSERT_EQ(calls_.size(), 1u) << name;
    EXPECT_EQ(std::get<0>(calls_[0]), window) << name;
    EXPECT_EQ(std::get<1>(calls_[0]), 800) << name;
    EXPECT_EQ(std::get<2>(calls_[0]), 600) << name;
    calls_.clear();
  }
  void Clear() { calls_.clear(); }

 private:
  decltype(TCoreServices::AdjustFormToScreen) kept_;
  std::vector<std::tuple<QWidget*, int, int>> calls_;
};

}  // namespace testsupport
