// The GIF picture class: the bytes it writes for bitmaps of every kind, the
// rules of its settings and frames, and files that decode to the pixels given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/color_reduction.h"
#include "formats/gif_image.h"
#include "gif_test_builder.h"
#include "gif_test_decoder.h"
#include "platform/streams.h"

namespace {

// Returns exactly the bytes SaveToStream wrote into a fresh memory stream.
std::vector<uint8_t> Save(TGIFImage& gif) {
  TMemoryStream s;
  gif.SaveToStream(s);
  return {s.Memory(), s.Memory() + s.Size()};
}

// A 24-bit picture with many colours.
void Gradient(TBitmap& b, int w, int h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      // The first two channels grow with x and y, and the third cycles through 256 values with x *
      // 7 + y * 13. A 100 x 50 picture then has far more colours than any reduction keeps.
      p[0] = uint8_t(x * 255 / w);
      p[1] = uint8_t(y * 255 / h);
      p[2] = uint8_t((x * 7 + y * 13) & 0xFF);
    }
  }
}

// The colour of each pixel of a decoded frame through its local table.
TColor Colour(const giftest::Frame& f, int x, int y) {
  // Multiplies the decoded index by 3 to find its RGB triple. The frame needs a local table that
  // covers every index it uses.
  const size_t i = 3 * size_t(f.pixels[size_t(y) * size_t(f.width) + size_t(x)]);
  return RGB(f.localTable[i], f.localTable[i + 1], f.localTable[i + 2]);
}

TEST(GIFImage, ATrueColourPictureBecomesOneQuantisedFrame) {
  struct Case {
    int bits;
    uint8_t screenFlags, frameFlags;
  } cases[] = {{8, 0x77, 0x87}, {3, 0x22, 0x82}, {5, 0x44, 0x84}};
  for (const Case& c : cases) {
    TBitmap picture;
    Gradient(picture, 100, 50);
    TGIFImage gif;
    gif.SetColorReductionBits(c.bits);
    gif.ReductionMode = rmQuantize;
    // Selects the LZW encoder. RunLengthEncodingWritesTheSamePixels selects run-length with 1.
    gif.Encoding = 0;
    gif.Assign(picture);
    const std::vector<uint8_t> bytes = Save(gif);
    // The logical screen descriptor is 100 x 50, little-endian, then the flags, background and
    // aspect bytes. It is followed by the image separator 44 at 0, 0 with the same size and the
    // frame flags.
    const std::vector<uint8_t> head = {'G', 'I', 'F', '8', '7', 'a', 100, 0, 50, 0, c.screenFlags, 0, 0,
                                       44,  0,   0,   0,   0,   100, 0, 50, 0, c.frameFlags};
    ASSERT_GT(bytes.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(head.size())), head) << "bits " << c.bits;
    // The local table of 3 * 2^bits bytes comes right after the descriptor, so the next byte is
    // the code size. It equals the reduction bits.
    EXPECT_EQ(bytes[head.size() + 3 * (size_t(1) << c.bits)], c.bits) << "LZW minimum code size";
    // 59 is the trailer byte that closes every file saved here.
    EXPECT_EQ(bytes.back(), 59);

    const giftest::File file = giftest::Parse(bytes);
    ASSERT_EQ(file.error, "") << "bits " << c.bits;
    ASSERT_EQ(file.frames.size(), 1u);
    // The colours are checked against the frame's reduced bitmap, not against the gradient, since
    // quantising changes them.
    const TBitmap* reduced = gif.Images()[0]->Bitmap();
    ASSERT_NE(reduced, nullptr);
    // Samples every 7th row and every 9th column to keep the check short.
    for (int y = 0; y < 50; y += 7)
      for (int x = 0; x < 100; x += 9) ASSERT_EQ(Colour(file.frames[0], x, y), reduced->GetPixel(x, y)) << x << "," << y;
  }
}

TEST(GIFImage, ColourReductionBitsOutsideThreeToEightAreRefused) {
  TGIFImage gif;
  // A valid value is set first, so each refused call can be shown to leave 5 in place.
  gif.SetColorReductionBits(5);
  for (int bits : {2, 9, 0, -1}) {
    try {
      gif.SetColorReductionBits(bits);
      ADD_FAILURE() << bits;
    } catch (const GIFException& e) {
      EXPECT_STREQ(e.what(), "Invalid Bits Per Pixel value");
    }
    EXPECT_EQ(gif.ColorReductionBits(), 5);
  }
}

TEST(GIFImage, AnImageWithoutFramesCannotBeWritten) {
  TGIFImage gif;
  try {
    // With no frames, saving throws. The message is "Unsupported GIF version".
    Save(gif);
    ADD_FAILURE();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Unsupported GIF version");
  }
}

TEST(GIFImage, AFailedSaveLeavesTheFileItWouldReplace) {
  const auto dir = testsupport::MakeTempDir("gif");
  TBitmap picture;
  Gradient(picture, 5, 4);
  TGIFImage good;
  good.Assign(picture);
  good.SaveToFile(dir / "a.gif");
  // The file written above is expected to match these in-memory bytes. The comparison at the end
  // then shows the failed save did not touch it.
  const std::vector<uint8_t> before = Save(good);
  TGIFImage none;
  EXPECT_THROW(none.SaveToFile(dir / "a.gif"), GIFException);
  TFileStream f(dir / "a.gif", fmOpenRead);
  std::vector<uint8_t> after(size_t(f.Size()));
  f.ReadBuffer(after.data(), int64_t(after.size()));
  EXPECT_EQ(after, before);
}

TEST(GIFImage, AnEmptyBitmapGivesAnEmptyFrame) {
  TGIFImage gif;
  TBitmap empty;
  gif.Assign(empty);
  EXPECT_EQ(gif.Images().Count(), 1);
  // The empty frame is still counted, yet only the header, the screen descriptor and the trailer
  // are written: no image descriptor.
  EXPECT_EQ(Save(gif), (std::vector<uint8_t>{'G', 'I', 'F', '8', '7', 'a', 0, 0, 0, 0, 0x77, 0, 0, 59}));
}

TEST(GIFImage, AnyExtensionMakesTheFile89a) {
  TBitmap picture(4, 4, pf8bit);
  TGIFImage gif;
  gif.Assign(picture);
  // Byte 4 is the version digit: with no extension the file stays 87a.
  EXPECT_EQ(Save(gif)[4], '7');
  auto comment = std::make_unique<TGIFCommentExtension>(gif.Images()[0]);
  comment->Text.Add("made here");
  gif.Images()[0]->Extensions().Add(std::move(comment));
  const std::vector<uint8_t> bytes = Save(gif);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  const giftest::File file = giftest::Parse(bytes);
  ASSERT_EQ(file.error, "");
  ASSERT_EQ(file.frames[0].extensions.size(), 1u);
  // 254 is the comment extension label, 0xFE.
  EXPECT_EQ(file.frames[0].extensions[0][0], 254);
}

TEST(GIFImage, PaletteBitmapsKeepTheirPaletteAndIndices) {
  TBitmap picture(5, 3, pf8bit);
  std::vector<TRGBQuad> palette;
  for (int i = 0; i < 16; ++i) palette.push_back(TRGBQuad{uint8_t(i * 16), uint8_t(255 - i), uint8_t(i), 0});
  picture.SetPalette(palette);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) picture.ScanLine(y)[x] = uint8_t((x * 3 + y) % 16);
  TGIFImage gif;
  gif.ReductionMode = rmQuantize;
  gif.Assign(picture);
  const TGIFSubImage& frame = *gif.Images()[0];
  EXPECT_EQ(frame.ColorMap().Count(), 16);
  const giftest::File file = giftest::Parse(Save(gif));
  ASSERT_EQ(file.error, "");
  // The low three flag bits are 3, meaning a local table of 2^(3 + 1) = 16 entries, the size of
  // the bitmap's palette.
  EXPECT_EQ(file.frames[0].flags & 7, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // The indices pass through unchanged: no reduction runs when the bitmap already has a
      // palette.
      EXPECT_EQ(file.frames[0].pixels[size_t(y * 5 + x)], (x * 3 + y) % 16);
      EXPECT_EQ(Colour(file.frames[0], x, y), picture.GetPixel(x, y));
    }
}

TEST(GIFImage, ConvertingReportsEveryThirtyTwoRowsForPaletteAndTrueColourBitmaps) {
  struct Case {
    TPixelFormat format;
  };
  for (const Case& c : {Case{pf8bit}, Case{pf4bit}, Case{pf1bit}, Case{pf24bit}}) {
    TBitmap picture(3, 70, c.format);
    // Palette formats get a two-entry palette. The 24-bit case needs none.
    if (c.format != pf24bit) picture.SetPalette({TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
    TGIFImage gif;
    gif.ReductionMode = rmNone;
    std::vector<int> running;
    gif.OnProgress = [&](const void*, TProgressStage stage, int percent, const std::string& message) {
      if (stage == TProgressStage::psRunning && message == "Converting...") running.push_back(percent);
    };
    gif.Assign(picture);
    // Rows 0, 32 and 64 of 70.
    EXPECT_EQ(running, (std::vector<int>{0, 45, 91})) << int(c.format);
  }
}

TEST(GIFImage, OneBitRowsUnpackEveryPixel) {
  // Width 9: the ninth pixel is the top bit of each row's second byte.
  TBitmap picture(9, 2, pf1bit);
  picture.SetPalette({TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
  // Row 0 is the first nine values and row 1 the rest.
  const std::vector<int> bits = {1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0};
  for (int i = 0; i < 18; ++i) picture.SetPixel(i % 9, i / 9, bits[size_t(i)] ? clWhite : clBlack);
  TGIFImage gif;
  gif.Assign(picture);
  const std::vector<uint8_t>& pixels = gif.Images()[0]->Pixels();
  ASSERT_EQ(pixels.size(), 18u);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(pixels[size_t(i)], bits[size_t(i)]) << i;
  // The decoded file must hold the same unpacked indices as the frame.
  EXPECT_EQ(giftest::Parse(Save(gif)).frames.at(0).pixels, pixels);
}

TEST(GIFImage, TheDrawingPaletteDoesNotChangeTheFile) {
  TBitmap picture;
  Gradient(picture, 20, 10);
  TGIFImage gif;
  gif.ReductionMode = rmQuantize;
  gif.Assign(picture);
  const std::vector<uint8_t> before = Save(gif);
  // Sets only the palette used for drawing. The saved bytes come from the frames' own tables.
  gif.SetPalette(std::make_shared<TPalette>(TPalette(4, TPaletteEntry{1, 2, 3, 0})));
  EXPECT_EQ(Save(gif), before);
  ASSERT_TRUE(gif.GetPalette());
  EXPECT_EQ(gif.GetPalette()->size(), 4u);
}

TEST(GIFImage, CopyingAnImageKeepsTheTargetsOwnEncodingSettings) {
  TBitmap picture;
  Gradient(picture, 30, 20);
  TGIFImage source;
  source.SetColorReductionBits(4);
  source.ReductionMode = rmQuantize;
  source.DitherKind = dmFloydSteinberg;
  source.Encoding = 1;
  source.AnimationRate = 50;
  source.Assign(picture);
  TGIFImage target;
  target.SetColorReductionBits(6);
  target.AnimationRate = 200;
  target.Assign(source);
  EXPECT_EQ(target.ColorReductionBits(), 6);
  // The target keeps its own bit count and rate, and its encoding stays 0. ReductionMode and
  // DitherKind are expected to match the source's.
  EXPECT_EQ(target.Encoding, 0);
  EXPECT_EQ(target.AnimationRate, 200);
  EXPECT_EQ(target.ReductionMode, rmQuantize);
  EXPECT_EQ(target.DitherKind, dmFloydSteinberg);
  // The source is switched to the target's encoding so both saves use the same encoder and their
  // bytes can be compared.
  source.Encoding = 0;
  EXPECT_EQ(Save(target), Save(source)) << "the frames are copied whole";
}

TEST(GIFImage, RunLengthEncodingWritesTheSamePixels) {
  TBitmap picture;
  Gradient(picture, 64, 40);
  for (int y = 10; y < 30; ++y)
    for (int x = 0; x < 64; ++x) picture.SetPixel(x, y, RGB(9, 9, 9));
  TGIFImage lzw, rle;
  for (TGIFImage* gif : {&lzw, &rle}) {
    gif->ReductionMode = rmQuantize;
    gif->Assign(picture);
  }
  rle.Encoding = 1;
  const giftest::File a = giftest::Parse(Save(lzw)), b = giftest::Parse(Save(rle));
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(b.error, "");
  EXPECT_EQ(a.frames[0].pixels, b.frames[0].pixels);
  // The same quantised table on both sides shows the encoding affects only how indices are packed.
  EXPECT_EQ(a.frames[0].localTable, b.frames[0].localTable);
}

TEST(GIFImage, TrueColourWithoutReductionListsColoursInOrderOfAppearance) {
  TBitmap picture(3, 2, pf24bit);
  const TColor colours[] = {RGB(9, 8, 7), RGB(1, 2, 3), RGB(9, 8, 7), RGB(4, 5, 6), RGB(1, 2, 3), RGB(0, 0, 0)};
  for (int i = 0; i < 6; ++i) picture.SetPixel(i % 3, i / 3, colours[i]);
  TGIFImage gif;
  gif.ReductionMode = rmNone;
  gif.Assign(picture);
  const TGIFSubImage& frame = *gif.Images()[0];
  ASSERT_EQ(frame.ColorMap().Count(), 4);
  EXPECT_EQ(frame.ColorMap().ColorAt(0), RGB(9, 8, 7));
  EXPECT_EQ(frame.ColorMap().ColorAt(3), RGB(0, 0, 0));
  // RGB(9, 8, 7) first appears at pixel 0 and RGB(0, 0, 0) last, so four distinct colours get
  // indices 0, 1, 0, 2, 1, 3.
  EXPECT_EQ(frame.Pixels(), (std::vector<uint8_t>{0, 1, 0, 2, 1, 3}));

  TBitmap many(257, 1, pf24bit);
  // x and x >> 8 together make 257 distinct colours: x = 256 gives RGB(0, 1, 0), not black. That
  // is one more than a 256-entry table holds.
  for (int x = 0; x < 257; ++x) many.SetPixel(x, 0, RGB(uint8_t(x), uint8_t(x >> 8), 0));
  try {
    // Assigning to a picture that already has a frame still throws on overflow.
    gif.Assign(many);
    ADD_FAILURE();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Color table overflow");
  }
}

TEST(GIFImage, FramesGrowTheScreenWithWarningsAndTheScreenCannotShrinkBelowThem) {
  TGIFImage gif;
  std::vector<std::string> warnings;
  gif.OnGIFWarning = [&](const void*, int severity, const std::string& m) {
    EXPECT_EQ(severity, 1);
    warnings.push_back(m);
  };
  auto frame = std::make_unique<TGIFSubImage>(&gif);
  frame->Assign(TBitmap(6, 4, pf8bit));
  frame->SetLeft(10);
  gif.AddFrame(std::move(frame));
  // The screen grows to left + width = 10 + 6 = 16, and to the frame's height of 4.
  EXPECT_EQ(gif.Width(), 16);
  EXPECT_EQ(gif.Height(), 4);
  EXPECT_EQ(warnings, (std::vector<std::string>{"Image width too small for contained frames",
                                                "Image height too small for contained frames",
                                                "Image exceeds Logical Screen size"}));
  // 15 would cut off the frame that ends at 16, so it is refused. Widening to 40 is allowed.
  EXPECT_THROW(gif.SetWidth(15), GIFException);
  gif.SetWidth(40);
  EXPECT_EQ(gif.Width(), 40);
  const giftest::File file = giftest::Parse(Save(gif));
  ASSERT_EQ(file.error, "");
  EXPECT_EQ(file.width, 40);
  // The frame keeps its offset in the saved file.
  EXPECT_EQ(file.frames[0].left, 10);
}

// Sizes are 16-bit in the file: a wider bitmap is refused rather than written
// with a wrapped width, and a frame reaching past 65535 grows the screen only
// to 65535.
TEST(GIFImage, SidesPastSixteenBitsAreRefusedOrCapped) {
  struct Case {
    int width, height;
    TPixelFormat format;
  };
  for (const Case& c : {Case{70000, 1, pf8bit}, Case{1, 65536, pf24bit}}) {
    // The first case is 70,000 wide and the second 65,536 tall. Each is refused before a frame is
    // added.
    const TBitmap wide(c.width, c.height, c.format);
    TGIFImage gif;
    try {
      gif.Assign(wide);
      ADD_FAILURE() << wide.Width() << " x " << wide.Height();
    } catch (const GIFException& e) {
      EXPECT_STREQ(e.what(), "Image exceeds Logical Screen size");
    }
    EXPECT_EQ(gif.Images().Count(), 0) << "the frame is not added";
  }
  TGIFImage gif;
  auto frame = std::make_unique<TGIFSubImage>(&gif);
  frame->Assign(TBitmap(1000, 2, pf8bit));
  frame->SetLeft(65000);
  frame->SetTop(65500);
  gif.AddFrame(std::move(frame));
  // 65,000 + 1,000 would be 66,000, so the width stops at 65,535. 65,500 + 2 = 65,502 fits, so the
  // height is exact.
  EXPECT_EQ(gif.Width(), 65535);
  EXPECT_EQ(gif.Height(), 65502);
}

// Under dithering both the image and a frame draw with the 216-colour cube,
// kept as their palette; otherwise with their own tables.
TEST(GIFImage, DrawingPalettesFollowTheDitherFlags) {
  struct Case {
    const char* name;
    uint16_t flags;
    size_t imageEntries, frameEntries;
  };
  const Case cases[] = {
      {"no dithering", 0, 4, 2},
      {"dithering asked for", gif_draw::goDither, 216, 216},
      {"dithering only on palette displays", gif_draw::goDither | gif_draw::goAutoDither, 4, 2},
  };
  for (const Case& c : cases) {
    TGIFImage gif;
    gif.DrawFlags = c.flags;
    // The header's global table gets four colours and the frame's local table two. These are the 4
    // and 2 expected without the cube.
    for (TColor colour : {clBlack, clRed, clLime, clBlue}) gif.Header().ColorMap().AddOrFindColor(colour);
    auto frame = std::make_unique<TGIFSubImage>(&gif);
    frame->ColorMap().AddOrFindColor(clWhite);
    frame->ColorMap().AddOrFindColor(clYellow);
    TGIFSubImage* f = frame.get();
    gif.AddFrame(std::move(frame));
    ASSERT_TRUE(gif.GetPalette()) << c.name;
    EXPECT_EQ(gif.GetPalette()->size(), c.imageEntries) << c.name;
    ASSERT_TRUE(f->GetPalette()) << c.name;
    ASSERT_EQ(f->GetPalette()->size(), c.frameEntries) << c.name;
    // The cube's last entry is white.
    if (c.frameEntries == 216) { EXPECT_EQ((*f->GetPalette())[215], (TPaletteEntry{255, 255, 255, 0})) << c.name; }
  }
}

// A frame's kept bitmap goes when the frame is given a palette of other
// colours, and stays for one of its own colours.
TEST(GIFImage, AFramePaletteOfOtherColoursDropsTheRenderedBitmap) {
  const std::vector<TRGBQuad> colours = {TRGBQuad{0, 0, 255, 0}, TRGBQuad{0, 255, 0, 0}};
  for (bool same : {true, false}) {
    TBitmap picture(3, 2, pf8bit);
    picture.SetPalette(colours);
    TGIFImage gif;
    gif.Assign(picture);
    TGIFSubImage& frame = *gif.Images()[0];
    ASSERT_NE(frame.Bitmap(), nullptr);
    TPalette palette = QuadsToPalette(colours);
    // Changes one channel of one entry, so the palette is no longer the bitmap's own.
    if (!same) palette[1].peRed = 7;
    frame.SetFramePalette(std::make_shared<const TPalette>(palette));
    EXPECT_EQ(frame.Bitmap() != nullptr, same) << (same ? "same colours" : "other colours");
    // Either way the frame's palette afterwards is the one just set. In the same case that equals
    // the bitmap's colours.
    EXPECT_EQ(*frame.GetPalette(), same ? QuadsToPalette(colours) : palette);
  }
}

TEST(GIFImage, AFramePaletteKeepsTheTransparencyMask) {
  // The mask marks the pixels of the transparent index: a new drawing
  // palette changes colours, not which pixels are transparent.
  giftest::FrameSpec spec;
  spec.width = 3;
  spec.height = 2;
  spec.colours = {clYellow, clBlack};
  // A checkerboard of indices 0 and 1. Index 1 is transparent, so pixel (1, 0) is transparent and
  // (0, 0) is not.
  spec.index = [](int x, int y) { return (x + y) % 2; };
  spec.delay = 0;
  spec.transparent = 1;
  TGIFImage written;
  giftest::AddFrame(written, spec);
  for (bool same : {true, false}) {
    TGIFImage gif;
    giftest::Read(gif, giftest::Bytes(written));
    TGIFSubImage& frame = *gif.Images()[0];
    // Rendering builds the bitmap and the mask that the checks below read.
    frame.RenderedBitmap();
    const TBitmap* mask = frame.Mask();
    ASSERT_NE(mask, nullptr);
    TPalette palette = QuadsToPalette(frame.Bitmap()->Palette());
    if (!same) palette[0].peBlue = 200;
    frame.SetFramePalette(std::make_shared<const TPalette>(palette));
    EXPECT_EQ(frame.Bitmap() != nullptr, same) << (same ? "same colours" : "other colours");
    // The very same mask object must survive, not just an equal one, even when the bitmap is
    // dropped.
    ASSERT_EQ(frame.Mask(), mask) << (same ? "same colours" : "other colours");
    EXPECT_EQ(frame.Mask()->GetPixel(1, 0), clWhite);  // transparent index
    EXPECT_EQ(frame.Mask()->GetPixel(0, 0), clBlack);
  }
}

TEST(GIFImage, APaletteWithNoTableAnywhereIsAnError) {
  TGIFImage gif;
  auto frame = std::make_unique<TGIFSubImage>(&gif);
  // The frame has no local table and the image has no global one.
  gif.AddFrame(std::move(frame));
  try {
    gif.GetPalette();
    ADD_FAILURE();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "No global or local color table defined");
  }
}

}  // namespace

namespace {

// A 2 x 1 picture of indices 0 and 1, with or without a global table of red
// and blue and no local table.
std::vector<uint8_t> TwoPixels(bool globalTable) {
  // Flags 0x80 mark a global table with size field 0, meaning 2 entries, which are the six bytes
  // that follow. Without it the flags are 0.
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, uint8_t(globalTable ? 0x80 : 0), 0, 0};
  if (globalTable) b.insert(b.end(), {255, 0, 0, 0, 0, 255});
  // Clear, 0, 1, end at 3 bits: 0x44 0x0A.
  b.insert(b.end(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0A, 0, 0x3B});
  return b;
}

// A frame is rendered in its own palette: the one it was given, else its
// table's or the image's.
TEST(GIFImage, AFrameIsRenderedInItsOwnPalette) {
  const TPalette given = {TPaletteEntry{1, 2, 3, 0}, TPaletteEntry{4, 5, 6, 0}};
  const TPalette table = {TPaletteEntry{255, 0, 0, 0}, TPaletteEntry{0, 0, 255, 0}};
  struct Case {
    const char* name;
    bool globalTable, imagePalette, framePalette;
    TPalette expected;  // empty: the frame has no colours at all
  };
  for (const Case& c : {Case{"the global table", true, false, false, table},
                        Case{"the image's palette", true, true, false, given},
                        Case{"the frame's palette", true, false, true, given},
                        Case{"the frame's palette without tables", false, false, true, given},
                        Case{"no table anywhere", false, false, false, {}}}) {
    TGIFImage gif;
    giftest::Read(gif, TwoPixels(c.globalTable));
    ASSERT_EQ(gif.Images().Count(), 1) << c.name;
    TGIFSubImage& frame = *gif.Images()[0];
    // The image palette and the frame palette are set after reading, so they override what the
    // file's tables would give.
    if (c.imagePalette) gif.SetPalette(std::make_shared<const TPalette>(given));
    if (c.framePalette) frame.SetFramePalette(std::make_shared<const TPalette>(given));
    if (c.expected.empty()) {
      try {
        frame.RenderedBitmap();
        ADD_FAILURE() << c.name << ": rendered";
      } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "No global or local color table defined") << c.name;
      }
      continue;
    }
    const TBitmap& rendered = frame.RenderedBitmap();
    EXPECT_EQ(QuadsToPalette(rendered.Palette()), c.expected) << c.name;
    // Rendering keeps the file's indices 0 and 1. Only the palette differs from case to case.
    EXPECT_EQ(rendered.ScanLine(0)[0], 0) << c.name;
    EXPECT_EQ(rendered.ScanLine(0)[1], 1) << c.name;
  }
}

}  // namespace
