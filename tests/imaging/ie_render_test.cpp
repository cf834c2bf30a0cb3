// Rendering into 24-bit destinations and drawing on canvases.
#include "imaging/ie_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/packed_dib.h"
#include "imaging/proc_fixtures.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"

using namespace procfix;

namespace {

// Every one of the w x h pixels gets the colour c.
std::unique_ptr<TIEBitmap> Filled(int w, int h, TIERGB c) { return MakeRGB(w, h, std::vector<TIERGB>(size_t(w * h), c)); }

// A picture whose pixel (x, y) is (x, y, 7).
std::unique_ptr<TIEBitmap> Coordinates(int w, int h) {
  // x and y are cast to uint8_t, so coordinates above 255 would wrap; the tests stay below 100.
  auto b = Make(w, h, ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixelRGB24(x, y, C(uint8_t(x), uint8_t(y), 7));
  return b;
}

}  // namespace

TEST(Render, OneToOneWithNegativeOriginClipsTheSource) {
  auto src = Coordinates(100, 100);
  auto dst = Filled(100, 100, C(1, 2, 3));
  // The first four numbers are the destination rectangle and the next four the source. Starting at
  // -10 shifts the picture so destination (0, 0) shows source (10, 10); only 90 columns and rows
  // fit, so pixel (90, 90) keeps its fill.
  RenderToTIEBitmap(*src, *dst, -10, -10, 100, 100, 0, 0, 100, 100, 255, rfNone);
  EXPECT_EQ(dst->GetPixelRGB24(0, 0), C(10, 10, 7));
  EXPECT_EQ(dst->GetPixelRGB24(89, 89), C(99, 99, 7));
  EXPECT_EQ(dst->GetPixelRGB24(89, 0), C(99, 10, 7));
  EXPECT_EQ(dst->GetPixelRGB24(90, 90), C(1, 2, 3));
}

TEST(Render, EnlargingWithoutFilterRepeatsRowsAndColumns) {
  auto src = Coordinates(10, 10);
  auto dst = Filled(20, 20, C(0, 0, 0));
  TIERenderParams p;
  p.DestWidth = p.DestHeight = 20;
  p.SourceWidth = p.SourceHeight = 10;
  p.RowCopy = true;
  // The caller hands in empty tables; the render fills them for its own use and leaves them empty
  // afterwards.
  std::vector<int32_t> columns, rows;
  p.Tables.Columns = &columns;
  p.Tables.Rows = &rows;
  RenderToTIEBitmap(*src, *dst, p);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(dst->GetPixelRGB24(x, y), C(uint8_t(x / 2), uint8_t(y / 2), 7));
  // The tables this render built lived only during it.
  EXPECT_TRUE(columns.empty());
  EXPECT_TRUE(rows.empty());

  // Tables the caller keeps are used as they stand: a mirrored column table
  // mirrors the picture; an empty destination-row table stays empty.
  columns.resize(20);
  rows.resize(20);
  for (int i = 0; i < 20; ++i) {
    // columns[i] = 9 - i / 2 reads the source right to left, two destination columns per source
    // column. For example, columns[13] = 9 - 6 = 3.
    columns[size_t(i)] = 9 - i / 2;
    rows[size_t(i)] = i / 2;
  }
  std::vector<uint8_t*> destRows;
  p.Tables.DestRows = &destRows;
  auto mirrored = Filled(20, 20, C(0, 0, 0));
  RenderToTIEBitmap(*src, *mirrored, p);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(mirrored->GetPixelRGB24(x, y), C(uint8_t(9 - x / 2), uint8_t(y / 2), 7)) << x << ", " << y;
  EXPECT_TRUE(destRows.empty());
  // The caller's table is read, not rebuilt: entry 13 still holds 3.
  EXPECT_EQ(columns[13], 3);
}

TEST(Render, TransparencyBlendsOverTheDestination) {
  struct Case {
    uint8_t transparency;
    int expected;
  } cases[] = {{0, 0}, {128, 127}, {255, 255}};
  for (const Case& c : cases) {
    auto src = Filled(2, 2, C(255, 255, 255));
    auto dst = Filled(2, 2, C(0, 0, 0));
    RenderToTIEBitmap(*src, *dst, 0, 0, 2, 2, 0, 0, 2, 2, c.transparency, rfNone);
    EXPECT_EQ(dst->GetPixelRGB24(1, 1), C(uint8_t(c.expected), uint8_t(c.expected), uint8_t(c.expected)))
        << "transparency " << int(c.transparency);
  }
}

TEST(Render, AlphaChannelZeroHalfAndOpaque) {
  auto src = MakeRGB(3, 1, {C(200, 100, 50), C(255, 255, 255), C(201, 99, 3)});
  TIEBitmap* a = src->GetAlphaChannel();
  a->SetPixelByte(0, 0, 0);
  a->SetPixelByte(1, 0, 128);
  a->SetPixelByte(2, 0, 255);
  // While the alpha channel is not marked full, its bytes weight each pixel.
  a->SetFull(false);
  auto dst = Filled(3, 1, C(0, 10, 20));
  RenderToTIEBitmap(*src, *dst, 0, 0, 3, 1, 0, 0, 3, 1, 255, rfNone);
  EXPECT_EQ(dst->GetPixelRGB24(0, 0), C(0, 10, 20));
  // d + floor(128 x (255 - d) / 256): 127, 10 + 122 = 132, 20 + 117 = 137.
  EXPECT_EQ(dst->GetPixelRGB24(1, 0), C(127, 132, 137));
  // An opaque byte still divides by 256: 201 x 255 / 256 = 200.2, 10 + floor(89 x 255 / 256) = 98,
  // 20 + floor(-17 x 255 / 256) = 3.
  EXPECT_EQ(dst->GetPixelRGB24(2, 0), C(200, 98, 3));
  // A full alpha channel is ignored.
  a->SetFull(true);
  auto plain = Filled(3, 1, C(0, 10, 20));
  RenderToTIEBitmap(*src, *plain, 0, 0, 3, 1, 0, 0, 3, 1, 255, rfNone);
  // With the channel ignored, the pixel whose alpha was 0 now shows its source colour in full.
  EXPECT_EQ(plain->GetPixelRGB24(0, 0), C(200, 100, 50));
}

TEST(Render, EveryLayoutRendersItsColour) {
  auto dst = Filled(1, 1, C(0, 0, 0));
  auto g16 = Make(1, 1, ieGray16);
  g16->SetPixelWord(0, 0, 0x8000);
  RenderToTIEBitmap(*g16, *dst, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone);
  // 16-bit grey keeps its high byte: 0x8000 gives 0x80 = 128.
  EXPECT_EQ(dst->GetPixelRGB24(0, 0), C(128, 128, 128));
  auto f = Make(1, 1, ie32f);
  f->SetPixelFloat(0, 0, 0.5f);
  RenderToTIEBitmap(*f, *dst, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone);
  // 0.5 x 255 = 127.5 is truncated to 127.
  EXPECT_EQ(dst->GetPixelRGB24(0, 0), C(127, 127, 127));
  auto deep = Make(1, 1, ieRGB48);
  deep->SetPixelRGB48(0, 0, TIERGB48{0x1234, 0x5678, 0x9ABC});
  RenderToTIEBitmap(*deep, *dst, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone);
  // Each 16-bit channel keeps its high byte: 0x12, 0x56 and 0x9A.
  EXPECT_EQ(dst->GetPixelRGB24(0, 0), C(0x12, 0x56, 0x9A));
  auto pal = Make(1, 1, iePalette8);
  pal->SetPaletteEntry(5, 0x102030);
  pal->SetPixelByte(0, 0, 5);
  RenderToTIEBitmap(*pal, *dst, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone);
  // The palette entry 0x102030 is read as red 0x10, green 0x20, blue 0x30.
  EXPECT_EQ(dst->GetPixelRGB24(0, 0), C(0x10, 0x20, 0x30));
  auto bw = Make(2, 1, ieBW1);
  bw->SetPixelBW(1, 0, true);
  auto row = Filled(2, 1, C(9, 9, 9));
  RenderToTIEBitmap(*bw, *row, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone);
  // A clear bit draws black and a set bit draws white.
  EXPECT_EQ(PixelsRGB(*row), (std::vector<TIERGB>{C(0, 0, 0), C(255, 255, 255)}));
  auto cmyk = Make(1, 1, ieCMYK);
  cmyk->SetPixelDWord(0, 0, 0xFFFF00FF);  // no cyan, full magenta, no yellow, no black
  RenderToTIEBitmap(*cmyk, *dst, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone);
  EXPECT_EQ(dst->GetPixelRGB24(0, 0), C(255, 0, 255));
}

TEST(Render, FloatPixelsTakeTheLowByteOfTheTruncatedProduct) {
  auto bits = [](uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
  };
  struct Case {
    float value;
    uint8_t expected;  // trunc(value x 255) and 255
  };
  // 1.00784314 x 255 is just below 257: a float product rounds it up to 257.
  for (const Case& c : {Case{0.5f, 127}, Case{1.0f, 255}, Case{bits(0x3F810101), 0}, Case{1e7f, 128},
                        Case{-0.5f, 129}}) {
    auto f = Make(1, 1, ie32f);
    f->SetPixelFloat(0, 0, c.value);
    auto dst = Filled(1, 1, C(9, 9, 9));
    RenderToTIEBitmap(*f, *dst, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone);
    EXPECT_EQ(dst->GetPixelRGB24(0, 0), C(c.expected, c.expected, c.expected)) << c.value;
  }
  // A value without an integer stops the render with an error.
  auto nan = Make(2, 1, ie32f);
  nan->SetPixelFloat(0, 0, 0.5f);
  nan->SetPixelFloat(1, 0, bits(0x7FC00000));
  auto dst = Filled(2, 1, C(9, 9, 9));
  EXPECT_THROW(RenderToTIEBitmap(*nan, *dst, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone), Exception);
  // Pixels rendered before the failing one keep what was written.
  EXPECT_EQ(dst->GetPixelRGB24(0, 0), C(127, 127, 127)) << "what was rendered stays";
}

TEST(Render, UpdateRectangleLimitsTheChange) {
  auto src = Filled(4, 4, C(255, 255, 255));
  auto dst = Filled(4, 4, C(0, 0, 0));
  TIEUpdateRect update{1, 1, 2, 1};
  TIERenderParams p;
  p.DestWidth = p.DestHeight = p.SourceWidth = p.SourceHeight = 4;
  p.Update = &update;
  // Only the pixels inside the update rectangle may change: two of them here, one being (2, 1).
  p.Transparency = 254;  // not the fast path
  RenderToTIEBitmap(*src, *dst, p);
  int changed = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) changed += dst->GetPixelRGB24(x, y) != C(0, 0, 0);
  EXPECT_EQ(changed, 2);
  EXPECT_NE(dst->GetPixelRGB24(2, 1), C(0, 0, 0));
}

TEST(Render, ResampledPathsFilterColourAndReduceOneBit) {
  auto src = MakeRGB(2, 1, {C(0, 0, 0), C(200, 200, 200)});
  auto dst = Filled(3, 1, C(9, 9, 9));
  // Spreading two pixels over three with the triangle filter puts their average, 100, in the
  // middle.
  RenderToTIEBitmap(*src, *dst, 0, 0, 3, 1, 0, 0, 2, 1, 255, rfTriangle);
  EXPECT_EQ(PixelsRGB(*dst), (std::vector<TIERGB>{C(0, 0, 0), C(100, 100, 100), C(200, 200, 200)}));
  // 4 x 4 with columns 0..1 black, reduced to 2 x 2 through the area reduction.
  auto bw = Make(4, 4, ieBW1);
  for (int y = 0; y < 4; ++y)
    for (int x = 2; x < 4; ++x) bw->SetPixelBW(x, y, true);
  auto grey = Filled(2, 2, C(9, 9, 9));
  RenderToTIEBitmap(*bw, *grey, 0, 0, 2, 2, 0, 0, 4, 4, 255, rfTriangle);
  // Destination (0, 0) covers only black source columns 0..1, so it stays black.
  EXPECT_EQ(grey->GetPixelRGB24(0, 0), C(0, 0, 0));
  EXPECT_EQ(grey->GetPixelRGB24(1, 1), C(170, 170, 170));
}

TEST(Render, ErrorWhileRenderingRowsReachesTheCaller) {
  auto src = std::make_unique<TIEBitmap>();
  // A threshold of 0 puts the rows in a temporary file, and truncating that file then makes them
  // unreadable.
  src->SetFileThreshold(0);  // rows in a temporary file
  src->Allocate(4, 4, ieGray8);
  ASSERT_EQ(src->Location(), ieTempFile);
  src->ReleaseMappedRows();
  src->FileBuffer().SetFileSize(0);  // the rows can no longer be read
  auto dst = Filled(4, 4, C(0, 0, 0));
  EXPECT_THROW(RenderToTIEBitmap(*src, *dst, 0, 0, 4, 4, 0, 0, 4, 4, 255, rfNone), Exception);
  // The source's Access value is put back even though the render threw.
  EXPECT_EQ(src->Access, 3);  // restored
}

TEST(Render, IntoAPlatformBitmap) {
  auto src = Coordinates(4, 4);
  TBitmap bmp(2, 2, pf24bit);
  // Shrinking 4 x 4 to 2 x 2 without a filter shows source (2, 2) at destination (1, 1).
  RenderToTBitmap(*src, bmp, 0, 0, 2, 2, 0, 0, 4, 4, 255, rfNone);
  EXPECT_EQ(bmp.GetPixel(1, 1), RGB(2, 2, 7));
}

TEST(Render, CanvasDrawingWithAndWithoutGamma) {
  uint8_t table[256];
  // Gamma 2.2 maps 128 to 186 and keeps both ends fixed at 0 and 255.
  BuildGammaTable(2.2, table);
  EXPECT_EQ(table[128], 186);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[255], 255);

  auto src = MakeRGB(2, 1, {C(128, 128, 128), C(10, 20, 30)});
  TBitmap plain(6, 3, pf24bit);
  // The destination rectangle is 4 x 1 at (1, 1), so each of the two source pixels covers two
  // columns: 1..2 and 3..4. Pixel (0, 0) stays white.
  StretchDrawToCanvas(*src, plain.Canvas(), 1, 1, 4, 1, rfNone, 1);
  EXPECT_EQ(plain.GetPixel(1, 1), RGB(128, 128, 128));
  EXPECT_EQ(plain.GetPixel(2, 1), RGB(128, 128, 128));
  EXPECT_EQ(plain.GetPixel(4, 1), RGB(10, 20, 30));
  EXPECT_EQ(plain.GetPixel(0, 0), clWhite);

  TBitmap corrected(2, 1, pf24bit);
  StretchDrawToCanvas(*src, corrected.Canvas(), 0, 0, 2, 1, rfNone, 2.2);
  // Drawing with gamma 2.2 gives the same 186 as table[128]. DrawToCanvas, which takes no gamma,
  // then draws the plain 128.
  EXPECT_EQ(corrected.GetPixel(0, 0), RGB(186, 186, 186));
  DrawToCanvas(*src, corrected.Canvas(), 0, 0);
  EXPECT_EQ(corrected.GetPixel(0, 0), RGB(128, 128, 128));
}

namespace {

// A picture that records which of its row renderers the render calls and
// with what, then lets the container's own renderer draw.
class TRecordingBitmap : public TIEBitmap {
 public:
  struct Call {
    std::string name;
    TIERowRenderArgs args;
    std::vector<uint8_t> transparencies;
  };
  std::vector<Call> calls;

  // Each override records the call, then lets TIEBitmap draw, so the test can check both the
  // arguments and the pixels.
  void RenderRowGray8(const TIERowRenderArgs& a) override {
    Record("Gray8", a);
    TIEBitmap::RenderRowGray8(a);
  }
  void RenderRowGray8Alpha(const TIERowRenderArgs& a) override {
    Record("Gray8Alpha", a);
    TIEBitmap::RenderRowGray8Alpha(a);
  }
  void RenderRowRGB24(const TIERowRenderArgs& a) override {
    Record("RGB24", a);
    TIEBitmap::RenderRowRGB24(a);
  }

 private:
  void Record(const char* name, const TIERowRenderArgs& a) {
    Call c{name, a, {}};
    // Copies one transparency byte per source column, but only when the render passed a
    // transparency row.
    if (a.TransparencyRow != nullptr) c.transparencies.assign(a.TransparencyRow, a.TransparencyRow + GetWidth());
    calls.push_back(std::move(c));
  }
};

}  // namespace

TEST(Render, TheSourcesRowRendererForItsLayoutDrawsTheRenderedRange) {
  struct Case {
    TIEPixelLayout layout;
    uint8_t transparency;
    int dw;  // destination width for a source 8 wide
    const char* renderer;
    bool tables;
  };
  // A transparency below 255 selects the alpha renderer. An opaque 1:1 RGB24 render passes no
  // tables, while enlarging 8 to 16 columns does.
  for (const Case& c : {Case{ieGray8, 255, 8, "Gray8", true}, Case{ieGray8, 128, 8, "Gray8Alpha", true},
                        Case{ieRGB24, 255, 8, "RGB24", false}, Case{ieRGB24, 255, 16, "RGB24", true}}) {
    TRecordingBitmap src;
    src.Allocate(8, 4, c.layout);
    src.Fill(c.layout == ieGray8 ? 200.0 : double(RGB(200, 200, 200)));
    auto dst = Filled(20, 10, C(0, 0, 0));
    RenderToTIEBitmap(src, *dst, 2, 3, c.dw, 4, 0, 0, 8, 4, c.transparency, rfNone);
    ASSERT_EQ(src.calls.size(), 1u) << c.renderer;
    const TRecordingBitmap::Call& call = src.calls[0];
    EXPECT_EQ(call.name, c.renderer);
    EXPECT_EQ(call.args.Dest, dst.get());
    // Rows and columns are in destination space: rows 3..6 and columns 2..2 + dw - 1 of a
    // rectangle placed at (2, 3).
    EXPECT_EQ(call.args.FirstRow, 3) << c.renderer;
    EXPECT_EQ(call.args.LastRow, 6) << c.renderer;
    EXPECT_EQ(call.args.FirstCol, 2) << c.renderer;
    EXPECT_EQ(call.args.LastCol, 2 + c.dw - 1) << c.renderer;
    EXPECT_EQ(call.args.DestX, 2);
    EXPECT_EQ(call.args.DestY, 3);
    EXPECT_EQ(call.args.Rows != nullptr, c.tables) << c.renderer << ": tables only off the 1:1 opaque path";
    EXPECT_EQ(call.args.Transparency, c.transparency);
    EXPECT_EQ(call.transparencies,
              c.transparency < 255 ? std::vector<uint8_t>(8, c.transparency) : std::vector<uint8_t>{})
        << c.renderer << ": one transparency per source column below 255";
    // And the container's renderer drew it: 200 at full opacity, 99 at 128.
    const uint8_t v = c.transparency == 255 ? 200 : uint8_t((128 * 200) >> 8);
    EXPECT_EQ(dst->GetPixelRGB24(2, 3), C(v, v, v)) << c.renderer;
    // Column 1 lies left of the rectangle and stays black.
    EXPECT_EQ(dst->GetPixelRGB24(1, 3), C(0, 0, 0)) << c.renderer;
  }
}

TEST(Render, SidesOfOppositeSignsMirrorTheDrawing) {
  // Picture 2 x 2: red green / blue black. The canvas covers x + w .. x - 1
  // for a negative width, y + h .. y - 1 for a negative height.
  auto src = MakeRGB(2, 2, {C(255, 0, 0), C(0, 255, 0), C(0, 0, 255), C(0, 0, 0)});
  const TColor red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255), black = RGB(0, 0, 0);
  struct Case {
    const char* name;
    bool packed;  // DrawPackedDIB, else StretchDrawToCanvas
    int x, y, w, h;
    double gamma;
    std::vector<TColor> expected;  // the 2 x 2 corner, row by row
  };
  const std::vector<TColor> untouched{clWhite, clWhite, clWhite, clWhite};
  // A negative width swaps the columns, a negative height swaps the rows, and both together give a
  // half turn. A zero width, or a negative width drawn with gamma 2.2, leaves the canvas white.
  for (const Case& c : {Case{"dib, negative width", true, 2, 0, -2, 2, 1, {green, red, black, blue}},
                        Case{"dib, negative height", true, 0, 2, 2, -2, 1, {blue, black, red, green}},
                        Case{"dib, both negative", true, 2, 2, -2, -2, 1, {black, blue, green, red}},
                        Case{"stretch, negative width", false, 2, 0, -2, 2, 1, {green, red, black, blue}},
                        Case{"stretch, negative height", false, 0, 2, 2, -2, 0, {blue, black, red, green}},
                        Case{"stretch, zero width", false, 0, 0, 0, 2, 1, untouched},
                        Case{"stretch with gamma, negative width", false, 2, 0, -2, 2, 2.2, untouched}}) {
    TBitmap canvas(4, 4, pf24bit);
    if (c.packed)
      DrawPackedDIB(canvas.Canvas(), TIEBitmapToDIB(*src, 0, 0, 0, 0), c.x, c.y, c.w, c.h, 0, 0, 2, 2);
    else
      StretchDrawToCanvas(*src, canvas.Canvas(), c.x, c.y, c.w, c.h, rfNone, c.gamma);
    const std::vector<TColor> got{canvas.GetPixel(0, 0), canvas.GetPixel(1, 0), canvas.GetPixel(0, 1),
                                  canvas.GetPixel(1, 1)};
    EXPECT_EQ(got, c.expected) << c.name;
    // Pixel (2, 2) lies outside the 2 x 2 rectangle and must stay white.
    EXPECT_EQ(canvas.GetPixel(2, 2), clWhite) << c.name << ": nothing outside the rectangle";
  }
}
