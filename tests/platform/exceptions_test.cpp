/*
 * Checks that each graphic-error factory returns an EInvalidGraphic whose message is a fixed
 * template with the given format label filled in, and that the Exception base's what() gives the
 * same text. A second test pins down FormatGraphicMessage's marker rules: each %s takes the next
 * argument in order, a marker without an argument becomes empty, %% gives one %, and a lone
 * trailing % stays as written.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/exceptions.h"

namespace {

TEST(GraphicMessages, FactoriesFillTheFormatLabel) {
  struct Case {
    std::function<EInvalidGraphic()> make;
    const char* expected;
  };
  // The last case passes a label that holds "%s": the expected text keeps it literally, so the
  // label is inserted as plain text and not formatted a second time.
  const Case cases[] = {
      {[] { return InvalidImageFormat("PSD or PDD"); },
       "Cannot load image. Invalid or unexpected PSD or PDD image format."},
      {[] { return InvalidColorFormat("TIF/TIFF"); }, "Invalid color format in TIF/TIFF file."},
      {[] { return GraphicStreamReadError("PPM"); }, "Stream read error in PPM file."},
      {[] { return NotSupportedFor("TIF/TIFF"); },
       "Cannot load image. The compression scheme is not supported for TIF/TIFF files."},
      {[] { return GraphicCRCError("PNG"); }, "Cannot load image. CRC error found in PNG file."},
      {[] { return GraphicCompressionError("PNG"); }, "Cannot load image. Compression error found in PNG file."},
      {[] { return ExtraCompressedData("PNG"); }, "Cannot load image. Extra compressed data found in PNG file."},
      {[] { return InvalidPalette("PCX"); }, "Cannot load image. Palette in PCX file is invalid."},
      // A label is text, never a format of its own.
      {[] { return InvalidImageFormat("100%s"); }, "Cannot load image. Invalid or unexpected 100%s image format."},
  };
  for (const Case& c : cases) {
    EInvalidGraphic e = c.make();
    EXPECT_EQ(e.Message(), c.expected);
    // Binding the base by reference, not by copy, checks what() on the object itself as a handler
    // catching Exception would see it.
    const Exception& base = e;  // caught by kind as the program's exception
    EXPECT_STREQ(base.what(), c.expected);
  }
}

TEST(GraphicMessages, FormatReplacesMarkersInOrder) {
  EXPECT_EQ(FormatGraphicMessage("%s and %s", {"a", "b"}), "a and b");
  // The second %s has no argument left, so it becomes empty: "a and ".
  EXPECT_EQ(FormatGraphicMessage("%s and %s", {"a"}), "a and ");
  EXPECT_EQ(FormatGraphicMessage("100%% of %s", {"x"}), "100% of x");
  // A % with nothing after it is kept as is rather than dropped.
  EXPECT_EQ(FormatGraphicMessage("trailing %", {}), "trailing %");
  EXPECT_EQ(FormatGraphicMessage(graphic_messages::kUnexpectedCriticalChunk, {}),
            "Cannot load PNG image. Unexpected but critical chunk detected.");
}

}  // namespace
