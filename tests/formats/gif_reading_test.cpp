// Reading GIF files into the GIF class: what the writing side wrote comes
// back frame by frame, with its extensions; damaged and odd files give the
// class's warnings and errors; frames render, draw and reach the clipboard.
#include <gtest/gtest.h>

#include <QMimeData>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/gif_image.h"
#include "common/test_support.h"
#include "gif_test_builder.h"
#include "platform/canvas.h"
#include "platform/streams.h"

namespace {

using giftest::FrameSpec;

// A two-frame image: a 6 x 5 frame and a smaller interlaced one with a
// local table, delays, disposals, a transparent index, a loop and a comment.
void TwoFrames(TGIFImage& gif) {
  FrameSpec a;
  a.width = 6;
  a.height = 5;
  a.colours = {clRed, clLime, clBlue, clWhite};
  a.index = [](int x, int y) { return (x + 2 * y) % 4; };
  a.delay = 25;
  a.disposal = 1;
  giftest::AddFrame(gif, a);
  FrameSpec b;
  b.left = 2;
  b.top = 1;
  b.width = 3;
  b.height = 9;
  b.colours = {clYellow, clBlack};
  b.index = [](int x, int y) { return (x * y) % 2; };
  b.delay = 7;
  b.disposal = 2;
  b.transparent = 1;
  b.interlaced = true;
  giftest::AddFrame(gif, b);
  giftest::AddLoop(gif, 3);
  auto comment = std::make_unique<TGIFCommentExtension>(gif.Images()[1]);
  comment->Text.Add("second frame");
  gif.Images()[1]->Extensions().Add(std::move(comment));
}

struct Warnings {
  std::vector<std::string> list;
  void Attach(TGIFImage& gif) {
    gif.OnGIFWarning = [this](const void*, int, const std::string& m) { list.push_back(m); };
  }
  bool Has(const std::string& m) const { return std::find(list.begin(), list.end(), m) != list.end(); }
};

TEST(GIFReading, WrittenFramesComeBackWithTheirExtensions) {
  TGIFImage written;
  TwoFrames(written);
  const std::vector<uint8_t> bytes = giftest::Bytes(written);
  TGIFImage gif;
  Warnings w;
  w.Attach(gif);
  giftest::Read(gif, bytes);
  EXPECT_EQ(gif.Width(), written.Width());
  EXPECT_EQ(gif.Height(), written.Height());
  ASSERT_EQ(gif.Images().Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const TGIFSubImage& f = *gif.Images()[i];
    const TGIFSubImage& g = *written.Images()[i];
    EXPECT_EQ(f.Left(), g.Left()) << i;
    EXPECT_EQ(f.Top(), g.Top()) << i;
    EXPECT_EQ(f.Width(), g.Width()) << i;
    EXPECT_EQ(f.Height(), g.Height()) << i;
    EXPECT_EQ(f.Interlaced(), g.Interlaced()) << i;
    EXPECT_EQ(f.Pixels(), g.Pixels()) << i;
    ASSERT_EQ(f.ColorMap().Count(), g.ColorMap().Count()) << i;
    for (int k = 0; k < f.ColorMap().Count(); ++k) EXPECT_EQ(f.ColorMap().Entry(k), g.ColorMap().Entry(k));
    ASSERT_NE(f.GraphicControlExtension(), nullptr) << i;
    EXPECT_EQ(f.GraphicControlExtension()->Delay(), g.GraphicControlExtension()->Delay());
    EXPECT_EQ(f.GraphicControlExtension()->Disposal(), g.GraphicControlExtension()->Disposal());
  }
  EXPECT_FALSE(gif.Images()[0]->Transparent());
  EXPECT_TRUE(gif.Images()[1]->Transparent());
  EXPECT_EQ(gif.Images()[1]->TransparentIndex(), 1);
  const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(gif.Images()[0]->Extensions()[1]);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->Loops, 3);
  const auto* comment = dynamic_cast<const TGIFCommentExtension*>(gif.Images()[1]->Extensions()[1]);
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->Text[0], "second frame");
  EXPECT_TRUE(w.list.empty()) << w.list.front();
  // Written again, the file is the same.
  EXPECT_EQ(giftest::Bytes(gif), bytes);
}

TEST(GIFReading, SignaturesAndWarningsOfOddFiles) {
  TGIFImage written;
  TwoFrames(written);
  const std::vector<uint8_t> bytes = giftest::Bytes(written);
  // A 4-byte length prefix before the file.
  std::vector<uint8_t> prefixed = {1, 2, 3, 4};
  prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
  TGIFImage a;
  giftest::Read(a, prefixed);
  EXPECT_EQ(a.Images().Count(), 2);
  // Lower-case signatures read too; anything else is refused.
  std::vector<uint8_t> lower = bytes;
  lower[0] = 'g';
  TGIFImage b;
  giftest::Read(b, lower);
  EXPECT_EQ(b.Images().Count(), 2);
  std::vector<uint8_t> wrong = bytes;
  wrong[1] = 'X';
  TGIFImage c;
  try {
    giftest::Read(c, wrong);
    ADD_FAILURE() << "loaded";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Invalid GIF signature");
  }
  EXPECT_EQ(c.Images().Count(), 0);
  // No trailer, and an unknown block before it.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* warning;
    int frames;
  };
  std::vector<uint8_t> noTrailer(bytes.begin(), bytes.end() - 1);
  std::vector<uint8_t> unknown(bytes.begin(), bytes.end() - 1);
  unknown.insert(unknown.end(), {0x77, 59});
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 4);  // inside the last image data
  // An extension introducer as the file's last byte: the load ends there.
  std::vector<uint8_t> lastIntroducer(bytes.begin(), bytes.end() - 1);
  lastIntroducer.push_back(33);
  for (const Case& k : {Case{"no trailer", noTrailer, "Invalid Image trailer", 2},
                        Case{"unknown block", unknown, "Unknown GIF block type", 2},
                        Case{"data cut short", cut, "Premature end of data", 2},
                        Case{"introducer at the end", lastIntroducer, "Premature end of data", 2}}) {
    TGIFImage gif;
    Warnings w;
    w.Attach(gif);
    giftest::Read(gif, k.file);
    EXPECT_EQ(gif.Images().Count(), k.frames) << k.name;
    EXPECT_TRUE(w.Has(k.warning)) << k.name;
  }
}

// The block reader's warnings come from the frame list; an item's from the
// item itself.
TEST(GIFReading, WarningsNameTheListOrTheItemThatGivesThem) {
  TGIFImage written;
  TwoFrames(written);
  std::vector<uint8_t> bytes = giftest::Bytes(written);
  bytes.back() = 0x77;  // an unknown block where the trailer stood
  TGIFImage gif;
  std::vector<std::pair<const void*, std::string>> seen;
  gif.OnGIFWarning = [&](const void* sender, int severity, const std::string& m) {
    EXPECT_EQ(severity, 1);
    seen.emplace_back(sender, m);
  };
  giftest::Read(gif, bytes);
  ASSERT_EQ(gif.Images().Count(), 2);
  const auto from = [&](const std::string& m) {
    for (const auto& [sender, message] : seen)
      if (message == m) return sender;
    return static_cast<const void*>(nullptr);
  };
  EXPECT_EQ(from("Unknown GIF block type"), static_cast<const void*>(&gif.Images()));
  // The trailer is read by an item of its own, which says so.
  EXPECT_NE(from("Invalid Image trailer"), nullptr);
  EXPECT_NE(from("Invalid Image trailer"), static_cast<const void*>(&gif));
}

// The trailer and a frame read on their own, as items of a file.
TEST(GIFReading, TheTrailerAndAFrameReadOnTheirOwn) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool warns;
  } cases[] = {{"the trailer", {59}, false}, {"another block", {33}, true}, {"nothing", {}, true}};
  for (const Case& c : cases) {
    TGIFImage gif;
    Warnings w;
    w.Attach(gif);
    TMemoryStream s;
    if (!c.bytes.empty()) s.WriteBuffer(c.bytes.data(), int64_t(c.bytes.size()));
    s.SetPosition(0);
    TGIFTrailer(&gif).LoadFromStream(s);
    EXPECT_EQ(w.Has("Invalid Image trailer"), c.warns) << c.name;
  }
  TGIFImage written;
  TwoFrames(written);
  const TGIFSubImage& second = *written.Images()[1];
  TMemoryStream s;
  written.Images()[1]->SaveToStream(s);
  const std::filesystem::path file = testsupport::MakeTempDir("gifframe") / "frame.bin";
  s.SaveToFile(file);
  TGIFImage gif;
  TGIFSubImage frame(&gif);
  frame.LoadFromFile(file);
  EXPECT_EQ(frame.Left(), second.Left());
  EXPECT_EQ(frame.Top(), second.Top());
  EXPECT_EQ(frame.Width(), second.Width());
  EXPECT_EQ(frame.Height(), second.Height());
  EXPECT_TRUE(frame.Interlaced());
  EXPECT_EQ(frame.ColorMap().Count(), second.ColorMap().Count());
  EXPECT_EQ(frame.Pixels(), second.Pixels());
  EXPECT_EQ(frame.Extensions().Count(), second.Extensions().Count());
}

TEST(GIFReading, AnErrorKeepsTheFramesReadBeforeIt) {
  TGIFImage written;
  TwoFrames(written);
  const std::vector<uint8_t> bytes = giftest::Bytes(written);
  // An application extension with a block size below 10 after the frames.
  std::vector<uint8_t> bad(bytes.begin(), bytes.end() - 1);
  bad.insert(bad.end(), {33, 255, 5, 'A', 'B', 'C', 'D', 'E', 0, 59});
  TGIFImage gif;
  try {
    giftest::Read(gif, bad);
    ADD_FAILURE() << "loaded";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Unsupported Application Extension block size");
  }
  ASSERT_EQ(gif.Images().Count(), 2);
  EXPECT_EQ(gif.Images()[1]->Height(), 9);
  EXPECT_EQ(gif.Width(), written.Width());
}

TEST(GIFReading, CutImageDataKeepsTheFilledPixels) {
  // One transparent frame (index 3) whose data stops after a few codes:
  // the pixels not reached keep the transparent index.
  TGIFImage written;
  FrameSpec f;
  f.width = 40;
  f.height = 30;
  f.colours = {clRed, clLime, clBlue, clWhite};
  f.index = [](int x, int y) { return (x * 7 + y * 3) % 3; };
  f.delay = 0;
  f.transparent = 3;
  giftest::AddFrame(written, f);
  std::vector<uint8_t> bytes = giftest::Bytes(written);
  // Keep the header, the extension, the descriptor, the table and 10 bytes of data.
  const size_t dataStart = 13 + 8 + 10 + 12;  // screen, GCE, descriptor, table of 4 entries
  ASSERT_EQ(bytes[dataStart - 12 - 10], 44);
  bytes.resize(dataStart + 1 + 1 + 10);
  TGIFImage gif;
  Warnings w;
  w.Attach(gif);
  giftest::Read(gif, bytes);
  ASSERT_EQ(gif.Images().Count(), 1);
  const std::vector<uint8_t>& pixels = gif.Images()[0]->Pixels();
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[1], 1);
  EXPECT_EQ(pixels.back(), 3);
  EXPECT_TRUE(w.Has("Premature end of data"));
}

TEST(GIFReading, CodeSizeZeroDecodesWithOneBitCodes) {
  // A 3 x 1 frame, transparent index 1: clear (1), 0, 0 in 1-bit codes, then
  // the table has grown to 2-bit codes and the end code (2) follows.
  // Bits from the lowest: 1, 0, 0, 0, 1.
  const std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 1, 0, 0x80, 0, 0,
                                     0, 0, 0, 255, 255, 255,
                                     33, 249, 4, 1, 0, 0, 1, 0,
                                     44, 0, 0, 0, 0, 3, 0, 1, 0, 0,
                                     0, 1, 0x11, 0, 59};
  TGIFImage gif;
  Warnings w;
  w.Attach(gif);
  giftest::Read(gif, file);
  ASSERT_EQ(gif.Images().Count(), 1);
  EXPECT_EQ(gif.Images()[0]->Pixels(), (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_TRUE(w.list.empty()) << w.list.front();
}

// After a frame's extensions only an image separator or the trailer may
// follow: any other byte is warned about, a 0 or the trailer leave the frame
// without a picture, and anything else is read as the image descriptor.
TEST(GIFReading, WhatFollowsAFramesExtensions) {
  const std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0,
                                     33, 254, 1, 'x', 0};  // a comment extension
  // The descriptor after its first byte: 2 x 1 at (0, 0), a local table of
  // two colours, then clear (4), 1, 0, end (5) in 3-bit codes.
  const std::vector<uint8_t> descriptor = {0, 0, 0, 0, 2, 0, 1, 0, 0x80, 0, 0, 0, 255, 255, 255,
                                           2, 2, 0x0C, 0x0A, 0};
  struct Case {
    const char* name;
    uint8_t next;
    bool withDescriptor;
    bool warns;
    int width;
  } cases[] = {{"image separator", 44, true, false, 2},
               {"trailer", 59, false, false, 0},
               {"zero byte", 0, false, true, 0},
               {"another byte", 0x77, true, true, 2}};
  for (const Case& c : cases) {
    std::vector<uint8_t> file = head;
    file.push_back(c.next);
    if (c.withDescriptor) file.insert(file.end(), descriptor.begin(), descriptor.end());
    if (c.next != 59) file.push_back(59);
    TGIFImage gif;
    Warnings w;
    w.Attach(gif);
    giftest::Read(gif, file);
    ASSERT_EQ(gif.Images().Count(), 1) << c.name;
    const TGIFSubImage& frame = *gif.Images()[0];
    EXPECT_EQ(frame.Extensions().Count(), 1) << c.name;
    EXPECT_EQ(w.Has("Invalid extension introducer"), c.warns) << c.name;
    EXPECT_EQ(frame.Width(), c.width) << c.name;
    if (c.width > 0) {
      EXPECT_EQ(frame.Pixels(), (std::vector<uint8_t>{1, 0})) << c.name;
    }
    EXPECT_FALSE(w.Has("Unknown GIF block type")) << c.name;
    EXPECT_FALSE(w.Has("Invalid Image trailer")) << c.name;
  }
}

TEST(GIFReading, FrameSizesAgainstTheScreenTheLimitAndTheData) {
  // A frame whose width or height is 0 takes the screen's height as its
  // width and the screen's width as its height, with a warning.
  TGIFImage written;
  FrameSpec f;
  f.width = 3;
  f.height = 2;
  giftest::AddFrame(written, f);
  std::vector<uint8_t> bytes = giftest::Bytes(written);
  const size_t descriptor = 13;  // no global table, no extension
  ASSERT_EQ(bytes[descriptor], 44);
  struct {
    size_t zeroed;  // first byte of the side set to 0 (width at +5, height at +7)
    const char* what;
  } cases[] = {{descriptor + 5, "width 0"}, {descriptor + 7, "height 0"}};
  for (const auto& c : cases) {
    std::vector<uint8_t> zero = bytes;
    zero[c.zeroed] = zero[c.zeroed + 1] = 0;
    TGIFImage a;
    Warnings w;
    w.Attach(a);
    giftest::Read(a, zero);
    ASSERT_EQ(a.Header().Width(), 3) << c.what;
    ASSERT_EQ(a.Header().Height(), 2) << c.what;
    EXPECT_EQ(a.Images()[0]->Width(), 2) << c.what;
    EXPECT_EQ(a.Images()[0]->Height(), 3) << c.what;
    EXPECT_TRUE(w.Has("Image exceeds Logical Screen size")) << c.what;
  }
  // A frame larger than its few bytes of data could describe.
  std::vector<uint8_t> huge = bytes;
  huge[descriptor + 5] = huge[descriptor + 6] = huge[descriptor + 7] = huge[descriptor + 8] = 0xFF;
  TGIFImage b;
  try {
    giftest::Read(b, huge);
    ADD_FAILURE() << "a 65535 x 65535 frame loaded";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Cannot load image. The picture size is not supported for GIF files.");
  }
  std::vector<uint8_t> wide = bytes;
  wide[descriptor + 5] = 0xFF;
  wide[descriptor + 6] = 0x7F;
  wide[descriptor + 7] = 0xFF;
  wide[descriptor + 8] = 0x07;  // 32767 x 2047: within the limit, far beyond the data
  TGIFImage c;
  try {
    giftest::Read(c, wide);
    ADD_FAILURE() << "loaded";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Premature end of data");
  }
  // A screen of 0 x 0 takes the frames' size.
  std::vector<uint8_t> noScreen = bytes;
  noScreen[6] = noScreen[7] = noScreen[8] = noScreen[9] = 0;
  TGIFImage d;
  giftest::Read(d, noScreen);
  EXPECT_EQ(d.Width(), 3);
  EXPECT_EQ(d.Height(), 2);
}

TEST(GIFReading, RenderedFramesMasksAndDithering) {
  TGIFImage written;
  TwoFrames(written);
  TGIFImage gif;
  giftest::Read(gif, giftest::Bytes(written));
  TGIFSubImage& second = *gif.Images()[1];
  const TBitmap& rendered = second.RenderedBitmap();
  ASSERT_EQ(rendered.PixelFormat(), pf8bit);
  EXPECT_EQ(rendered.GetPixel(0, 0), clYellow);
  EXPECT_EQ(rendered.GetPixel(1, 1), clBlack);
  ASSERT_NE(second.Mask(), nullptr);
  EXPECT_EQ(second.Mask()->GetPixel(1, 1), clWhite);  // transparent index: bit set
  EXPECT_EQ(second.Mask()->GetPixel(0, 0), clBlack);
  EXPECT_EQ(gif.Images()[0]->Mask(), nullptr);
  // Dithering to the colour cube when asked without the palette-display condition.
  TGIFImage dithered;
  dithered.DrawFlags = gif_draw::goDither;
  FrameSpec grey;
  grey.width = 16;
  grey.height = 16;
  grey.colours = {RGB(128, 128, 128)};
  giftest::AddFrame(dithered, grey);
  EXPECT_TRUE(TGIFImage::DitheringApplies(dithered.DrawFlags));
  EXPECT_FALSE(TGIFImage::DitheringApplies(0x060F));
  TGIFImage reread;
  reread.DrawFlags = gif_draw::goDither;
  giftest::Read(reread, giftest::Bytes(dithered));
  const TBitmap& cube = reread.Images()[0]->RenderedBitmap();
  ASSERT_EQ(cube.Palette().size(), 216u);
  // Grey 128 lies between the cube's 102 and 153: both appear, averaging 128.
  int64_t sum = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const TColor c = cube.GetPixel(x, y);
      EXPECT_TRUE(GetRValue(c) == 102 || GetRValue(c) == 153) << x << ", " << y;
      sum += GetRValue(c);
    }
  EXPECT_NEAR(double(sum) / 256, 128, 3);
}

TEST(GIFReading, DrawingOneFrameThroughItsMaskAndClippedToTheScreen) {
  TGIFImage written;
  FrameSpec f;
  f.left = 1;
  f.top = 1;
  f.width = 3;
  f.height = 2;
  f.colours = {clRed, clBlue};
  f.index = [](int x, int) { return x == 1 ? 1 : 0; };
  f.delay = 0;
  f.transparent = 1;
  giftest::AddFrame(written, f);
  written.SetWidth(6);
  written.SetHeight(4);
  std::vector<uint8_t> bytes = giftest::Bytes(written);
  // Make the screen narrower than the frame's right edge: it is clipped.
  bytes[6] = 3;
  TGIFImage gif;
  giftest::Read(gif, bytes);
  TBitmap target(3, 4, pf24bit);
  target.Canvas().Brush.Color = clLime;
  target.Canvas().FillRect(Rect(0, 0, 3, 4));
  gif.Draw(target.Canvas(), Rect(0, 0, 3, 4));
  EXPECT_EQ(target.GetPixel(0, 0), clLime);  // outside the frame
  EXPECT_EQ(target.GetPixel(1, 1), clRed);
  EXPECT_EQ(target.GetPixel(2, 1), clLime);  // transparent
  EXPECT_EQ(target.GetPixel(1, 2), clRed);
  // Without the transparent flag the transparent index shows its colour.
  gif.DrawFlags = gif.DrawFlags & ~gif_draw::goTransparent;
  gif.Draw(target.Canvas(), Rect(0, 0, 3, 4));
  EXPECT_EQ(target.GetPixel(2, 1), clBlue);
  // Tiled at the screen's size over a wider rectangle.
  TBitmap wide(6, 4, pf24bit);
  gif.DrawFlags |= gif_draw::goTile;
  gif.Draw(wide.Canvas(), Rect(0, 0, 6, 4));
  EXPECT_EQ(wide.GetPixel(4, 1), clRed);
  EXPECT_EQ(wide.GetPixel(5, 1), clBlue);
  // The first frame on a screen-size bitmap.
  TBitmap first;
  gif.AssignTo(first);
  EXPECT_EQ(first.Width(), 3);
  EXPECT_EQ(first.GetPixel(1, 1), clRed);
}

// What AssignTo gives for `gif` once written and read back into `read`.
void AssignAfterReading(TGIFImage& gif, TGIFImage& read, TBitmap& assigned) {
  giftest::Read(read, giftest::Bytes(gif));
  read.AssignTo(assigned);
}

// A first frame that does not cover the screen is drawn at its place on a
// bitmap of the screen's size in the image's palette; the rest of that
// bitmap is the platform's white as near as the palette comes.
TEST(GIFReading, AssignToDrawsTheFirstFrameInTheImagesPalette) {
  TGIFImage gif;
  for (TColor c : {clBlack, clRed, clBlue, clYellow}) gif.Header().ColorMap().AddOrFindColor(c);
  gif.Header().BackgroundColorIndex = 0;
  auto frame = std::make_unique<TGIFSubImage>(&gif);
  frame->SetLeft(1);
  frame->SetTop(1);
  frame->SetWidth(2);
  frame->SetHeight(2);
  frame->MutablePixels() = {1, 2, 2, 1};
  gif.AddFrame(std::move(frame));
  gif.SetWidth(4);
  gif.SetHeight(4);
  TGIFImage read;
  TBitmap assigned;
  AssignAfterReading(gif, read, assigned);
  ASSERT_EQ(assigned.PixelFormat(), pf8bit);
  ASSERT_EQ(assigned.Width(), 4);
  ASSERT_EQ(assigned.Height(), 4);
  std::vector<TColor> palette;
  for (const TRGBQuad& q : assigned.Palette()) palette.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
  EXPECT_EQ(palette, (std::vector<TColor>{clBlack, clRed, clBlue, clYellow}));
  struct Case {
    int x, y;
    TColor colour;
  } cases[] = {
      {1, 1, clRed}, {2, 1, clBlue}, {1, 2, clBlue}, {2, 2, clRed},
      // Outside the frame: white is nearest to yellow in this palette.
      {0, 0, clYellow}, {3, 0, clYellow}, {0, 3, clYellow}, {3, 3, clYellow},
  };
  for (const Case& c : cases) EXPECT_EQ(assigned.GetPixel(c.x, c.y), c.colour) << c.x << ", " << c.y;
  // A new screen size makes it again.
  read.SetWidth(5);
  read.AssignTo(assigned);
  EXPECT_EQ(assigned.Width(), 5);
  EXPECT_EQ(assigned.GetPixel(4, 0), clYellow);
}

// A first frame with a table of its own, whose colours the image's palette
// does not hold, keeps its colours on a 24-bit bitmap.
TEST(GIFReading, AssignToKeepsTheColoursOfAFrameTheImagesPaletteLacks) {
  TGIFImage gif;
  for (TColor c : {clBlack, clBlue}) gif.Header().ColorMap().AddOrFindColor(c);
  FrameSpec f;
  f.left = 1;
  f.width = 2;
  f.height = 1;
  f.colours = {RGB(0, 128, 0), clRed};
  f.index = [](int x, int) { return x; };
  giftest::AddFrame(gif, f);
  gif.SetWidth(4);
  TGIFImage read;
  TBitmap assigned;
  AssignAfterReading(gif, read, assigned);
  ASSERT_EQ(assigned.PixelFormat(), pf24bit);
  EXPECT_EQ(assigned.GetPixel(1, 0), RGB(0, 128, 0));
  EXPECT_EQ(assigned.GetPixel(2, 0), clRed);
  EXPECT_EQ(assigned.GetPixel(0, 0), clWhite);
  EXPECT_EQ(assigned.GetPixel(3, 0), clWhite);
}

TEST(GIFReading, ClipboardCarriesTheFileBesideAPlainImage) {
  TGIFImage written;
  TwoFrames(written);
  const std::unique_ptr<QMimeData> data = written.SaveToClipboardData();
  ASSERT_TRUE(data->hasFormat("image/gif"));
  ASSERT_TRUE(data->hasImage());
  const QByteArray file = data->data("image/gif");
  const std::vector<uint8_t> bytes = giftest::Bytes(written);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()), bytes);
  TGIFImage gif;
  ASSERT_TRUE(gif.LoadFromClipboardData(*data));
  EXPECT_EQ(gif.Images().Count(), 2);
  // Only a plain image: it becomes one frame.
  QMimeData plain;
  plain.setImageData(data->imageData());
  TGIFImage fromImage;
  ASSERT_TRUE(fromImage.LoadFromClipboardData(plain));
  ASSERT_EQ(fromImage.Images().Count(), 1);
  EXPECT_EQ(fromImage.Width(), written.Width());
  QMimeData nothing;
  EXPECT_FALSE(fromImage.LoadFromClipboardData(nothing));
}

}  // namespace
