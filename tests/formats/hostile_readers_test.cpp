// Small damaged files given to the picture classes: a header that declares
// far more than the file holds costs no more than what the file really
// describes. Each case runs in a child process so that its peak memory is
// measured alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "formats/drhalo_reader.h"
#include "formats/gif_image.h"
#include "formats/psp_reader.h"
#include "formats/sgi_reader.h"
#include "formats/tiff_graphic.h"
#include "gif_fake_timer.h"
#include "gif_test_builder.h"
#include "imageio/claiming_files.h"
#include "platform/canvas.h"
#include "platform/streams.h"
#include "preview_test_files.h"

namespace {

// Memory a case may use beyond an idle child, besides its own picture.
constexpr int64_t kSlackBytes = int64_t(64) << 20;

struct Drawn {
  bool failed = false;
  bool damaged = false;  // the class warned that it draws only part of the screen
  int32_t width = 0, height = 0;  // the screen bitmap the frames were drawn on
  uint32_t frameColour = 0;      // a pixel inside the first frame
  uint32_t outsideColour = 0;    // a pixel of the screen outside every frame
};

int64_t IdlePeakKB() {
  return testsupport::RunInChild(std::function<Drawn()>([] { return Drawn{}; })).peakKB;
}

// Frames of `frames` (red, then green, ...) on a screen of screenW x screenH,
// written and read back as a file.
std::vector<uint8_t> FramesOnScreen(int screenW, int screenH, const std::vector<TRect>& frames) {
  TGIFImage gif;
  const TColor colours[] = {clRed, clLime, clBlue};
  for (size_t i = 0; i < frames.size(); ++i) {
    giftest::FrameSpec f;
    f.left = frames[i].Left, f.top = frames[i].Top;
    f.width = frames[i].Width(), f.height = frames[i].Height();
    f.colours = {colours[i % 3], clYellow};
    f.delay = 10;
    giftest::AddFrame(gif, f);
  }
  gif.Header().SetWidth(screenW);
  gif.Header().SetHeight(screenH);
  gif.BackgroundOverride = clWhite;
  return giftest::Bytes(gif);
}

enum class Use { AssignTo, DrawOneFrame, Animate };

Drawn DrawIn(const std::vector<uint8_t>& bytes, Use use) {
  Drawn d;
  try {
    TGIFImage gif;
    gif.OnGIFWarning = [&d](const void*, int, const std::string& message) {
      if (message == gif_messages::kScreenDamaged) d.damaged = true;
    };
    giftest::Read(gif, bytes);
    gif.BackgroundOverride = clWhite;
    TBitmap assigned;
    const TBitmap* screen = &assigned;
    if (use == Use::AssignTo) {
      gif.AssignTo(assigned);
    } else {
      gif.DrawFlags = use == Use::Animate ? (gif_draw::goAsync | gif_draw::goAnimate | gif_draw::goClearOnLoop) : 0;
      auto clock = std::make_shared<giftest::FakeClock>();
      gif.TimerFactory = giftest::FakeTimers(clock);
      TBitmap target(8, 8, pf24bit);
      gif.Draw(target.Canvas(), Rect(0, 0, 8, 8));
      if (use == Use::Animate) {
        if (!gif.Painter()) return Drawn{true};
        screen = &gif.Painter()->Composite();
      } else {
        // One frame is drawn through a screen bitmap of its own, stretched
        // onto the target: the target's corners tell which size it had.
        const TGIFArea drawn = gif.DrawnScreen().area;
        d.width = drawn.width, d.height = drawn.height;
        d.frameColour = target.GetPixel(0, 0);
        d.outsideColour = target.GetPixel(7, 7);
        return d;
      }
    }
    d.width = screen->Width(), d.height = screen->Height();
    if (d.width > 0 && d.height > 0) {
      d.frameColour = screen->GetPixel(std::min(30, d.width - 1), std::min(10, d.height - 1));
      d.outsideColour = screen->GetPixel(d.width - 1, d.height - 1);
    }
  } catch (...) {
    d.failed = true;
  }
  return d;
}

TEST(HostileReaders, AGifScreenDamagedToHugeAroundSmallFramesCostsWhatTheFramesNeed) {
  struct Case {
    const char* name;
    int screenW, screenH;
    std::vector<TRect> frames;
    int wantW, wantH;  // the screen bitmap drawn on
    TColor corner;  // the far corner of the screen, and of an 8 x 8 target the first frame is drawn on
    bool damaged;
    // The far corner of the picture AssignTo gives: it is in the first
    // frame's palette (red, yellow), where white is nearest to yellow.
    TColor assignedCorner;
  };
  const std::vector<TRect> twoSmall = {Bounds(0, 0, 40, 30), Bounds(0, 0, 20, 30)};
  const Case cases[] = {
      // Far larger than its frames and over 4 megapixels: cut to the frames.
      {"damaged 641 x 64984", 641, 64984, twoSmall, 40, 30, clRed, true, clRed},
      // Above the pixel limit: only the part drawn is held against it.
      {"damaged 65535 x 65535", 65535, 65535, twoSmall, 40, 30, clRed, true, clRed},
      // Under 4 megapixels: the screen is kept whatever the frames cover.
      {"kept 2000 x 2000", 2000, 2000, twoSmall, 2000, 2000, clWhite, false, clYellow},
      // Large, but the frames cover over 1/16 of it: kept.
      {"kept 2600 x 1700 covered", 2600, 1700, {Bounds(0, 0, 40, 30), Bounds(0, 0, 20, 30), Bounds(2000, 1100, 600, 600)},
       2600, 1700, clWhite, false, clYellow},
      // Two 8 x 8 frames in opposite corners of a huge screen: the first alone.
      {"corners 2657 x 63488", 2657, 63488, {Bounds(2649, 63480, 8, 8), Bounds(0, 0, 8, 8)}, 8, 8, clRed, true, clRed},
  };
  const int64_t idleKB = IdlePeakKB();
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = FramesOnScreen(c.screenW, c.screenH, c.frames);
    ASSERT_LT(bytes.size(), 2000u) << c.name << " is a small file";
    for (Use use : {Use::AssignTo, Use::DrawOneFrame, Use::Animate}) {
      const std::string what = std::string(c.name) + (use == Use::AssignTo       ? ", AssignTo"
                                                      : use == Use::DrawOneFrame ? ", Draw"
                                                                                 : ", animated");
      const auto run = testsupport::RunInChild(std::function<Drawn()>([&] { return DrawIn(bytes, use); }));
      ASSERT_TRUE(run.finished) << what << ": the child died";
      const Drawn& d = run.result;
      ASSERT_FALSE(d.failed) << what;
      EXPECT_EQ(d.damaged, c.damaged) << what;
      EXPECT_EQ(d.width, c.wantW) << what;
      EXPECT_EQ(d.height, c.wantH) << what;
      // The first frame is on show, in its place.
      EXPECT_EQ(d.frameColour, clRed) << what;
      EXPECT_EQ(d.outsideColour, use == Use::AssignTo ? c.assignedCorner : c.corner) << what << ": the far corner";
      if (testsupport::UnderAddressSanitizer()) continue;
      const int64_t picture = int64_t(c.wantW) * c.wantH * 4 * 3;  // screen, copy and target
      EXPECT_LT((run.peakKB - idleKB) * 1024, kSlackBytes + picture)
          << what << ": " << (run.peakKB - idleKB) / 1024 << " MB beyond an idle child";
    }
  }
}

// Animating a large valid screen holds one bitmap of the screen, besides what
// its frames need: the background is kept as the target's pixels under the
// picture, and the picture under a frame that restores it only where the
// frame lies.
TEST(HostileReaders, AnimatingALargeScreenHoldsOneScreenBitmap) {
  constexpr int kW = 6000, kH = 4000, kPatch = 1000;
  // A whole-screen frame restored to the background, then a patch in the
  // far corner restored to what was before it.
  TGIFImage source;
  giftest::FrameSpec whole;
  whole.width = kW, whole.height = kH, whole.colours = {clRed}, whole.delay = 10, whole.disposal = 2;
  giftest::AddFrame(source, whole);
  giftest::FrameSpec patch;
  patch.left = kW - kPatch, patch.top = kH - kPatch, patch.width = patch.height = kPatch;
  patch.colours = {clLime}, patch.delay = 10, patch.disposal = 3;
  giftest::AddFrame(source, patch);
  const std::vector<uint8_t> bytes = giftest::Bytes(source);
  const int64_t idleKB = IdlePeakKB();
  struct Shown {
    bool failed = true;
    uint32_t first = 0, second = 0;  // the composite's corner after each frame
  };
  const auto run = testsupport::RunInChild(std::function<Shown()>([&] {
    Shown shown;
    TGIFImage gif;
    giftest::Read(gif, bytes);
    gif.DrawFlags = gif_draw::goAsync | gif_draw::goAnimate;
    auto clock = std::make_shared<giftest::FakeClock>();
    gif.TimerFactory = giftest::FakeTimers(clock);
    TBitmap target(8, 8, pf24bit);
    gif.Draw(target.Canvas(), Rect(0, 0, 8, 8));
    if (!gif.Painter()) return shown;
    shown.first = gif.Painter()->Composite().GetPixel(kW - 1, kH - 1);
    clock->FireNext();
    shown.second = gif.Painter()->Composite().GetPixel(kW - 1, kH - 1);
    shown.failed = false;
    return shown;
  }));
  ASSERT_TRUE(run.finished) << "the child died";
  ASSERT_FALSE(run.result.failed);
  EXPECT_EQ(run.result.first, uint32_t(clRed));
  EXPECT_EQ(run.result.second, uint32_t(clLime));
  if (testsupport::UnderAddressSanitizer()) return;
  // The frames' indices, and the patch's area kept at 4 bytes a pixel.
  const int64_t frames = int64_t(kW) * kH + int64_t(kPatch) * kPatch * 5, screen = int64_t(kW) * kH * 4;
  const int64_t used = (run.peakKB - idleKB) * 1024;
  EXPECT_LT(used, frames + screen + screen / 2) << used / (1 << 20) << " MB beyond an idle child";
}

// ---- short files declaring large pictures ------------------------------------------------

struct Loaded {
  bool refused = false;
  char reason[300] = {};
  int32_t width = 0, height = 0;
  uint8_t firstRow[4] = {};  // the first pixels of row 0
  uint8_t lastRow[4] = {};   // and of the last row
};

template <class Reader>
Loaded LoadIn(const std::vector<uint8_t>& bytes) {
  Loaded l;
  try {
    Reader reader;
    TMemoryStream s;
    s.Write(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    reader.LoadFromStream(s);
    l.width = reader.Width(), l.height = reader.Height();
    for (int i = 0; i < 4 && i < l.width; ++i) {
      l.firstRow[i] = reader.ScanLine(0)[i];
      l.lastRow[i] = reader.ScanLine(l.height - 1)[i];
    }
  } catch (const std::exception& e) {
    l.refused = true;
    std::snprintf(l.reason, sizeof l.reason, "%s", e.what());
  }
  return l;
}

std::vector<uint8_t> CutRows(int width, int height, int rows) { return claims::Halo(width, height, rows); }

// An uncoded 8-bit grey SGI header of width x height with `bytes` of rows.
std::vector<uint8_t> SgiRaw(int width, int height, size_t bytes) {
  previewfiles::SgiSpec spec;
  spec.width = width, spec.height = height;
  std::vector<uint8_t> b = previewfiles::MakeSgi(spec);
  b.resize(512 + bytes, 9);
  return b;
}

// PackBits rows of `width` samples of 7: runs of 128 and the rest.
std::vector<uint8_t> PackBitsRows(int width, int rows) {
  std::vector<uint8_t> b;
  for (int y = 0; y < rows; ++y)
    for (int left = width; left > 0; left -= 128) b.insert(b.end(), {uint8_t(1 - std::min(left, 128)), 7});
  return b;
}

// A Paint Shop Pro picture of width x height, 24 bits, coded as
// `compression` says, whose one raster layer has three channels of `plane`.
std::vector<uint8_t> PspRgb(int width, int height, int compression, const std::vector<uint8_t>& plane) {
  previewfiles::PspSpec s;
  s.width = width, s.height = height, s.compression = compression;
  previewfiles::PspLayer layer;
  for (uint16_t type : {1, 2, 3}) layer.channels.push_back({type, plane, 0});
  s.layers.push_back(layer);
  return previewfiles::MakePsp(s);
}

TEST(HostileReaders, ShortFilesDeclaringLargePicturesCostWhatTheyHold) {
  struct Case {
    const char* name;
    std::function<Loaded()> load;
    const char* refusal;  // nullptr: read, as far as the data goes
    int width, height;
    uint8_t firstRow, lastRow;  // the first pixel of the first and last rows when read
  };
  const Case cases[] = {
      {"CUT claiming 13000 x 13000 in 1 KB", [] { return LoadIn<TCUTGraphic>(CutRows(13000, 13000, 200)); },
       "Stream read error in CUT file: its coded rows from byte 6 take at least 2704000 bytes, 1000 are left.", 0, 0, 0, 0},
      // A damaged width field: 767 rows of 64799 pixels of 8 bits are few
      // bytes to the reader, but three times as many in the editor.
      {"CUT whose width field reads 64799, 601 bytes", [] { return LoadIn<TCUTGraphic>(CutRows(64799, 767, 119)); },
       "Stream read error in CUT file: its coded rows from byte 6 take at least 785408 bytes, 595 are left.", 0, 0, 0,
       0},
      {"CUT claiming 65535 x 65535 in 1 KB", [] { return LoadIn<TCUTGraphic>(CutRows(65535, 65535, 200)); },
       "Cannot load image. The picture size is not supported for CUT files: the header claims 65535 x 65535 pixels, above the limit of 178956970.", 0, 0, 0, 0},
      // Whole: every row there.
      {"CUT 127 x 300 whole", [] { return LoadIn<TCUTGraphic>(CutRows(127, 300, 300)); }, nullptr, 127, 300, 5, 5},
      // Short but cheap: the rows missing stay blank (grey ramp index 255).
      {"CUT 127 x 300 missing rows", [] { return LoadIn<TCUTGraphic>(CutRows(127, 300, 150)); }, nullptr, 127, 300,
       5, 255},
      {"SGI claiming 13000 x 13000 in 1 KB", [] { return LoadIn<TSGIGraphic>(SgiRaw(13000, 13000, 1000)); },
       "Stream read error in SGI file: its channel planes from byte 512 take at least 169000000 bytes, 1000 are left.", 0, 0, 0, 0},
      {"TIFF claiming 13000 x 13000, one plain row",
       [] { return LoadIn<TTIFFGraphic>(previewfiles::GreyTiff(13000, 13000, 1, std::vector<uint8_t>(13000, 7))); },
       "Stream read error in TIF/TIFF file: the strips of the directory at byte 13008 from byte 8 take at least 169000000 bytes, 13000 are left.", 0, 0, 0, 0},
      {"TIFF claiming 13000 x 13000, one PackBits row",
       [] { return LoadIn<TTIFFGraphic>(previewfiles::GreyTiff(13000, 13000, 1, PackBitsRows(13000, 1), true)); },
       "Stream read error in TIF/TIFF file: the strips of the directory at byte 212 from byte 8 take at least 2652000 bytes, 204 are left.", 0, 0, 0, 0},
      // Rows of 8 bits, cheap to the reader but four times its bytes in the editor.
      {"TIFF claiming 8000 x 8000 grey, four PackBits rows",
       [] { return LoadIn<TTIFFGraphic>(previewfiles::GreyTiff(8000, 8000, 8000, PackBitsRows(8000, 4), true)); },
       "Stream read error in TIF/TIFF file: the strips of the directory at byte 512 from byte 8 take at least 1008000 bytes, 504 are left.", 0, 0, 0, 0},
      {"TIFF 4 x 300, strips for half the rows",
       [] { return LoadIn<TTIFFGraphic>(previewfiles::GreyTiff(4, 300, 150, std::vector<uint8_t>(600, 7))); }, nullptr, 4, 300, 7,
       255},
      {"TIFF 4 x 300 PackBits whole",
       [] { return LoadIn<TTIFFGraphic>(previewfiles::GreyTiff(4, 300, 300, PackBitsRows(4, 300), true)); }, nullptr, 4, 300, 7, 7},
      {"PSP claiming 13000 x 13000, uncoded", [] { return LoadIn<TPSPGraphic>(PspRgb(13000, 13000, 0, {1, 2})); },
       "Stream read error in PSP file: the blocks of one channel plane from byte 92 take at least 169000000 bytes, 238 are left.", 0, 0, 0, 0},
      {"PSP claiming 13000 x 13000, run-length",
       [] { return LoadIn<TPSPGraphic>(PspRgb(13000, 13000, 1, {0x82, 7})); }, "Stream read error in PSP file: the blocks of one channel plane from byte 92 take at least 2661418 bytes, 244 are left.", 0, 0,
       0, 0},
      {"PSP grey claiming 8000 x 8000, run-length", [] { return LoadIn<TPSPGraphic>(previewfiles::GreyPsp(8000, 8000, {0xFF, 7})); },
       "Stream read error in PSP file: the blocks of one channel plane from byte 92 take at least 1007876 bytes, 1226 are left.", 0, 0, 0, 0},
      {"SGI 4 x 2 whole", [] { return LoadIn<TSGIGraphic>(SgiRaw(4, 2, 8)); }, nullptr, 4, 2, 9, 9},
  };
  const int64_t idleKB = IdlePeakKB();
  for (const Case& c : cases) {
    const auto run = testsupport::RunInChild(c.load);
    ASSERT_TRUE(run.finished) << c.name << ": the child died";
    const Loaded& l = run.result;
    EXPECT_EQ(l.refused, c.refusal != nullptr) << c.name << ": " << l.reason;
    if (c.refusal) {
      EXPECT_STREQ(l.reason, c.refusal) << c.name;
    } else if (!l.refused) {
      EXPECT_EQ(l.width, c.width) << c.name;
      EXPECT_EQ(l.height, c.height) << c.name;
      EXPECT_EQ(l.firstRow[0], c.firstRow) << c.name << ": the first row";
      EXPECT_EQ(l.lastRow[0], c.lastRow) << c.name << ": the last row";
    }
    if (testsupport::UnderAddressSanitizer()) continue;
    EXPECT_LT((run.peakKB - idleKB) * 1024, kSlackBytes)
        << c.name << ": " << (run.peakKB - idleKB) / 1024 << " MB beyond an idle child";
  }
}

}  // namespace
