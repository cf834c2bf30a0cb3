// GIF files written by ImageMagick and by giflib's gifbuild, read into the
// GIF class and animated on a fake clock: every frame shown equals
// ImageMagick's coalesced frame flattened on the same white background.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/gif_image.h"
#include "formats/netpbm_test_util.h"
#include "gif_fake_timer.h"
#include "platform/canvas.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunCommand;
using Bytes = std::vector<uint8_t>;

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// ImageMagick's coalesced frames on white, 8-bit RGB, one after the other.
Bytes Coalesced(const fs::path& gif) {
  const fs::path out = gif.string() + ".rgb";
  if (RunCommand("convert-im6.q16 " + Q(gif) + " -coalesce -background white -alpha remove -alpha off -depth 8 rgb:" +
                 Q(out) + " 2>/dev/null") != 0)
    return {};
  return ReadFile(out);
}

// Shows every frame of the file once on a white target of the screen's size
// and compares each with the coalesced frames.
void CompareWithCoalesce(const fs::path& file, size_t expectedFrames) {
  const Bytes theirs = Coalesced(file);
  ASSERT_FALSE(theirs.empty()) << file;
  TGIFImage gif;
  std::vector<std::string> warnings;
  gif.OnGIFWarning = [&](const void*, int, const std::string& m) { warnings.push_back(m); };
  TFileStream s(file, fmOpenRead);
  gif.LoadFromStream(s);
  EXPECT_TRUE(warnings.empty()) << file.filename() << ": " << (warnings.empty() ? "" : warnings[0]);
  const int w = gif.Width(), h = gif.Height();
  const size_t frameBytes = size_t(w) * h * 3;
  ASSERT_EQ(theirs.size(), frameBytes * expectedFrames) << file.filename();
  ASSERT_EQ(size_t(gif.Images().Count()), expectedFrames) << file.filename();
  auto clock = std::make_shared<giftest::FakeClock>();
  gif.TimerFactory = giftest::FakeTimers(clock);
  gif.DrawFlags = gif_draw::goAsync | gif_draw::goAnimate | gif_draw::goTransparent;
  TBitmap target(w, h, pf24bit);
  gif.Draw(target.Canvas(), Rect(0, 0, w, h));
  for (size_t k = 0; k < expectedFrames; ++k) {
    if (k > 0) { ASSERT_TRUE(clock->FireNext()) << file.filename() << " frame " << k; }
    const Bytes want(theirs.begin() + long(k * frameBytes), theirs.begin() + long((k + 1) * frameBytes));
    EXPECT_EQ(netpbm::Rgb8(target), want) << file.filename() << " frame " << k;
  }
}

class GIFReference : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("convert-im6.q16")) GTEST_SKIP() << "convert-im6.q16 (imagemagick) is missing";
    dir_ = testsupport::MakeTempDir("gifref");
  }
  fs::path dir_;
};

TEST_F(GIFReference, ImageMagickAnimationsMatchTheirCoalescedFrames) {
  // Offsets, every disposal, a transparent frame, local colour tables from a
  // photograph-like frame, interlacing.
  const std::string frames =
      "-dispose none -delay 10 -size 30x20 plasma:fractal "
      "-dispose background \\( -size 10x8 xc:blue -repage +5+4 \\) "
      "-dispose previous \\( -size 12x6 xc:yellow -repage +15+10 \\) "
      "-dispose none \\( -size 9x9 xc:none -fill green -draw 'circle 4,4 4,1' -repage +2+9 \\) "
      "\\( -size 7x5 xc:red -repage +20+2 \\)";
  struct Case {
    const char* name;
    const char* options;
  };
  for (const Case& c : {Case{"plain.gif", ""}, Case{"interlaced.gif", "-interlace GIF"}, Case{"local.gif", "+map"}}) {
    const fs::path file = dir_ / c.name;
    ASSERT_EQ(RunCommand("convert-im6.q16 -seed 3 " + frames + " " + c.options + " -loop 0 " + Q(file) + " 2>/dev/null"), 0)
        << c.name;
    CompareWithCoalesce(file, 5);
  }
}

TEST_F(GIFReference, GiflibFilesMatchTheirCoalescedFrames) {
  if (!testsupport::HaveTool("gifbuild")) GTEST_SKIP() << "giflib-tools is missing";
  // A file written by giflib from its text form: a global and a local map,
  // a transparent index, disposals 2 and 3, an interlaced frame, a loop
  // extension and a comment.
  const std::string text = R"(screen width 8
screen height 6
screen colors 4
screen background 0
pixel aspect byte 0

screen map
	rgb 255 000 000 is a
	rgb 000 255 000 is b
	rgb 000 000 255 is c
	rgb 255 255 255 is d
end

netscape loop 2

graphics control
	disposal mode 1
	user input flag off
	delay 5
	transparent index -1
end

image # 1
image left 0
image top 0
image bits 8 by 6
aaaabbbb
aaaabbbb
ccccdddd
ccccdddd
abcdabcd
dcbadcba

comment
second frame follows
end

graphics control
	disposal mode 2
	user input flag off
	delay 5
	transparent index 1
end

image # 2
image left 2
image top 1
image interlaced
image bits 4 by 4
abba
baab
abba
bbbb

graphics control
	disposal mode 3
	user input flag off
	delay 5
	transparent index -1
end

image # 3
image left 1
image top 2
image map
	rgb 010 020 030 is x
	rgb 200 100 050 is y
end
image bits 3 by 3
xyx
yxy
xxy

graphics control
	disposal mode 0
	user input flag off
	delay 5
	transparent index -1
end

image # 4
image left 6
image top 4
image bits 2 by 2
cc
cc
)";
  const fs::path source = dir_ / "anim.txt", file = dir_ / "giflib.gif";
  std::ofstream(source) << text;
  ASSERT_EQ(RunCommand("gifbuild " + Q(source) + " > " + Q(file) + " 2>/dev/null"), 0);
  CompareWithCoalesce(file, 4);
}

}  // namespace
