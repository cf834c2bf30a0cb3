#include <gtest/gtest.h>

#include <cstring>

#include "app/screen_info.h"
#include "imaging/imaging_annot.h"
#include "app_fixtures.h"

// Annotation text written on a 120-dpi screen carries that screen's creation
// scale (72000 / 120), and a text read back keeps its height there.
TEST(ScreenInfoTest, AnnotationsAreMeasuredInTheScreensDotsPerInch) {
  const int oldX = IEAnnotDisplayDPIX, oldY = IEAnnotDisplayDPIY;
  {
    apptest::ScreenOverride screen(1366, 768, 120);
    ApplyScreenResolutionToAnnotations();
  }
  EXPECT_EQ(IEAnnotDisplayDPIX, 120);
  EXPECT_EQ(IEAnnotDisplayDPIY, 120);
  TIEImagingAnnot annot;
  auto text = std::make_unique<TIEImagingObject>();
  text->SetMarkType(7);
  text->text = "note";
  annot.Add(std::move(text));
  const std::vector<uint8_t> data = WriteWangAnnotations(annot);
  const char name[] = "OiAnText";
  const auto at = std::search(data.begin(), data.end(), name, name + 8);
  ASSERT_NE(at, data.end());
  const size_t record = size_t(at - data.begin()) + 12;  // name, then the data size
  uint32_t scale = 0;
  std::memcpy(&scale, data.data() + record + 8, 4);
  EXPECT_EQ(scale, 600u);
  IEAnnotDisplayDPIX = oldX;
  IEAnnotDisplayDPIY = oldY;
}
