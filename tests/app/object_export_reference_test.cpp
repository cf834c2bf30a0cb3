// Objects exported as 32-bit PNG files keep their transparency as standard
// alpha, as ImageMagick reads them.
#include <gtest/gtest.h>

#include "app/layer_commands.h"
#include "app/object_commands.h"
#include "common/test_support.h"
#include "document_fixture.h"

namespace {

using doctest::DocumentTest;

TEST_F(DocumentTest, ExportedThirtyTwoBitObjectsKeepTheirAlpha) {
  for (const char* tool : {"identify-im6.q16", "convert-im6.q16"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
  // A 2 x 1 object: an opaque red pixel and a blue one of transparency 200.
  TBitmap object(4, 1, pf24bit);
  object.SetPixel(0, 0, RGB(255, 0, 0));
  object.SetPixel(1, 0, RGB(0, 0, 255));
  object.SetPixel(2, 0, RGB(0, 0, 0));
  object.SetPixel(3, 0, RGB(200, 200, 200));
  SaveObjectClipboard(object);
  for (const char* ext : {".png"}) {
    SCOPED_TRACE(ext);
    const std::string file = (files / (std::string("object") + ext)).string();
    ExportObject32(file);
    std::string out;
    ASSERT_EQ(testsupport::RunCommand("identify-im6.q16 -format '%w %h %A' '" + file + "'", &out), 0);
    EXPECT_EQ(out.substr(0, 4), "2 1 ") << out;
    EXPECT_TRUE(out.find("True") != std::string::npos || out.find("Blend") != std::string::npos)
        << "the file has an alpha channel: " << out;
    out.clear();
    ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 '" + file + "' -format '%[fx:int(p{0,0}.a*255+0.5)] "
                                      "%[fx:int(p{1,0}.a*255+0.5)] %[fx:int(p{1,0}.b*255+0.5)]' info:",
                                      &out),
              0);
    EXPECT_EQ(out, "255 55 255") << "alpha = 255 - transparency, colour kept";
  }
}

}  // namespace
