#pragma once
// Every test of the input/output frame starts the module afresh and shuts it
// down again, so that records and codecs a test installs never leak into the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/imageio_init.h"
#include "platform/streams.h"

class IOFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { IEInitialize(); }
  void TearDown() override { IEFinalize(); }
};

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}
inline std::vector<uint8_t> Bytes(const std::string& text, size_t padTo = 0) {
  std::vector<uint8_t> out(text.begin(), text.end());
  if (out.size() < padTo) out.resize(padTo, 0);
  return out;
}
inline void Fill(TMemoryStream& s, const std::vector<uint8_t>& bytes) {
  s.SetSize(0);
  s.SetPosition(0);
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
}
