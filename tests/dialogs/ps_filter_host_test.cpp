// The filter plug-in host: test filters run in the runner process over small
// pictures; results are compared with what the filter's rule gives, pixel by
// pixel, and what the filter saw of the parameter block comes back through
// its log.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "dialogs/ps_filter_host.h"
#include "dialogs/ps_plugin_api.h"
#include "elf_test_builder.h"

namespace {

// Pixel (x, y) of the test picture, blue, green, red, 4th byte.
std::array<uint8_t, 4> Pattern(int x, int y) {
  // The first three bytes change with x and y. For example, (3, 2) gives {23, 19, 248, 6}.
  return {uint8_t(x * 7 + y), uint8_t(x * 3 + y * 5), uint8_t(255 - x - y * 2), uint8_t((x * y) & 0xFF)};
}

void MakePicture(TBitmap& b, int w, int h) {
  b.SetPixelFormat(pf32bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto p = Pattern(x, y);
      // Each pixel takes 4 bytes, starting at x * 4 in its row.
      std::copy(p.begin(), p.end(), b.ScanLine(y) + x * 4);
    }
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * 4) != 0) return false;
  return true;
}

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPluginRunnerPath(VARDO_PLUGIN_RUNNER);
    // Each test gets a fresh folder for the log. The Probe filter writes key=value lines to it,
    // and Logged reads them back.
    log_ = (testsupport::MakeTempDir("probe") / "log.txt").string();
    setenv("VARDO_PROBE_LOG", log_.c_str(), 1);
    setenv("VARDO_PROBE", "", 1);
    list_.Scan(VARDO_TEST_FILTERS, true);
  }
  void TearDown() override {
    unsetenv("VARDO_PROBE");
    unsetenv("VARDO_PROBE_LOG");
  }

  // The reference points into list_ and stays valid while list_ is not scanned again.
  const TPSPluginInfo& Plugin(const std::string& name) {
    for (int i = 0; i < list_.Count(); ++i)
      if (list_.Items(i).Name == name) return list_.Items(i);
    throw std::runtime_error("no test filter " + name);
  }
  // Loads the named filter over a w x h test picture.
  void Prepare(const std::string& name, int w, int h) {
    // A failed ASSERT here returns from Prepare alone; the calling test goes on.
    ASSERT_TRUE(host_.LoadPlugin(Plugin(name))) << name;
    MakePicture(picture_, w, h);
    host_.Bitmap = &picture_;
    // Backup is the unchanged copy. Tests compare the picture with it after cancels, errors and
    // crashes.
    host_.Backup.Assign(picture_);
  }
  bool Run(const std::string& probe) {
    setenv("VARDO_PROBE", probe.c_str(), 1);
    // The old log is removed, so Logged sees only this run's lines.
    std::remove(log_.c_str());
    return host_.Execute();
  }
  // Every value the filter logged under the key, in order.
  std::vector<long long> Logged(const std::string& key) const {
    std::vector<long long> values;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      // A line is split at its first '=', and the number after it is read as a long long.
      const size_t eq = line.find('=');
      if (line.substr(0, eq) == key) values.push_back(std::stoll(line.substr(eq + 1)));
    }
    return values;
  }
  long long Value(const std::string& key) const {
    const std::vector<long long> v = Logged(key);
    // -999, which no filter logs, stands for a key that was never logged, so the check fails
    // visibly.
    return v.empty() ? -999 : v.back();
  }

  TPSPluginList list_;
  TPSFilterHost host_;
  TBitmap picture_;
  std::string log_;
};

}  // namespace

TEST_F(PluginHostTest, ShippedFilterInvertsColourAndKeepsThe4thByte) {
  TPSPluginList shipped;
  shipped.LoadFile(VARDO_INVERT_FILTER);
  ASSERT_EQ(shipped.Count(), 1);
  EXPECT_EQ(shipped.Items(0).Name, "Invert");
  ASSERT_TRUE(host_.LoadPlugin(shipped.Items(0)));
  MakePicture(picture_, 37, 23);
  host_.Bitmap = &picture_;
  host_.Backup.Assign(picture_);
  std::vector<std::pair<int, int>> progress;
  host_.OnProgress = [&](int done, int total) { progress.emplace_back(done, total); };
  // Each of the first three bytes becomes 255 minus its value.
  ASSERT_TRUE(host_.Execute());
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      const auto p = Pattern(x, y);
      const uint8_t* q = picture_.ScanLine(y) + x * 4;
      ASSERT_EQ(q[0], 255 - p[0]) << x << "," << y;
      ASSERT_EQ(q[1], 255 - p[1]);
      ASSERT_EQ(q[2], 255 - p[2]);
      ASSERT_EQ(q[3], p[3]) << "the 4th byte stays";
    }
  // At least 3 progress reports arrive, from (0, 1) at the start to (1, 1) at the end.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), std::make_pair(0, 1));
  EXPECT_EQ(progress.back(), std::make_pair(1, 1));
}

TEST_F(PluginHostTest, ParameterBlockAndSelectorOrder) {
  Prepare("Probe", 12, 9);
  host_.ForeColor = 0x11223344;
  host_.BackColor = 0xAABBCCDD;
  host_.HostWindow = 0x5150;
  ASSERT_TRUE(Run(""));
  // The selectors are called once each, 1 to 5, in order.
  EXPECT_EQ(Logged("selector"), (std::vector<long long>{1, 2, 3, 4, 5}));
  // The expected field values. hres is 72 shifted into the upper 16 bits. planes is 3 because only
  // the colour bytes are planes, not the 4th byte.
  const std::map<std::string, long long> expected = {
      {"image_h", 9},        {"image_w", 12},        {"whole_w", 12},        {"planes", 3},
      {"filter_bottom", 9},  {"filter_right", 12},   {"host_sig", 0x434E5458}, {"image_mode", 3},
      {"hres", 72 << 16},    {"max_space_ok", 1},    {"have_mask", 0},       {"auto_mask", 0},
      {"fore", 0x11223344},  {"back", 0xAABBCCDD},   {"gamma", 0x0001CCCC},  {"white_y", 0x00005439},
      {"filter_case", 2},    {"dummy_value", -1},    {"cannot_undo", 1},     {"depth", 8},
      {"in_tile_h", 9},      {"host_window", 0x5150}, {"error_size", 256},   {"data_slot", 0},
      {"in_hi_plane", 0},    {"out_hi_plane", 0},    {"input_rate", 0},      {"mask_rate", 0},
  };
  // Each key is compared with the last value logged for it.
  for (const auto& [key, value] : expected) EXPECT_EQ(Value(key), value) << key;
}

TEST_F(PluginHostTest, ColoursNotSetReachThePluginAsZero) {
  Prepare("Probe", 5, 4);
  ASSERT_TRUE(Run(""));
  // When fore and back colours are not set, the filter sees them as 0.
  EXPECT_EQ(Value("fore"), 0);
  EXPECT_EQ(Value("back"), 0);
}

TEST_F(PluginHostTest, TilesCopyOnlyThePlanesAskedForAtTheirRate) {
  struct Case {
    const char* probe;
    int rate, lo, hi;
  } cases[] = {{"tile=0", 1, 0, 2},          {"tile=5", 1, 0, 2},          {"tile=4,rate=2", 2, 0, 2},
               {"tile=7,rate=3,planes=1-1", 3, 1, 1}, {"tile=3,planes=2-2", 1, 2, 2}, {"rate=2,planes=0-1", 2, 0, 1}};
  for (const Case& c : cases) {
    Prepare("Probe", 11, 13);
    ASSERT_TRUE(Run(c.probe)) << c.probe;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 11; ++x) {
        const auto orig = Pattern(x, y);
        // Dividing and then multiplying rounds down to the top-left pixel of each rate x rate
        // block. For example, x = 7 at rate 3 reads column 6.
        const auto sample = Pattern(x / c.rate * c.rate, y / c.rate * c.rate);
        const uint8_t* q = picture_.ScanLine(y) + x * 4;
        for (int plane = 0; plane < 3; ++plane) {
          // Plane 0 is red, which is stored in byte 2, so plane p is stored in byte 2 - p.
          const int byte = 2 - plane;  // plane 0 red
          const bool asked = plane >= c.lo && plane <= c.hi;
          // An asked plane holds 255 minus the sampled value; any other plane keeps the pixel's
          // own value.
          ASSERT_EQ(q[byte], asked ? 255 - sample[size_t(byte)] : orig[size_t(byte)])
              << c.probe << " at " << x << "," << y << " plane " << plane;
        }
        // No case changes the 4th byte.
        ASSERT_EQ(q[3], orig[3]);
      }
  }
  // Two sweeps over the same tiles, one plane each: the second keeps what
  // the first wrote.
  Prepare("Probe", 11, 13);
  ASSERT_TRUE(Run("tile=5,twopass"));
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 11; ++x) {
      const auto p = Pattern(x, y);
      const uint8_t* q = picture_.ScanLine(y) + x * 4;
      // Red and green are inverted and blue is left, so the green sweep did not undo the red one.
      ASSERT_EQ(q[2], 255 - p[2]) << x << "," << y;
      ASSERT_EQ(q[1], 255 - p[1]) << x << "," << y;
      ASSERT_EQ(q[0], p[0]) << x << "," << y;
    }

  // With rate 2 the 11 x 13 picture has 6 x 7 samples: a band of 4 rows asks
  // for 2 sample rows of 6 pixels.
  Prepare("Probe", 11, 13);
  ASSERT_TRUE(Run("tile=4,rate=2"));
  // Bands of rows 0-3, 4-7 and 8-11 hold 2 sample rows each, and row 12 alone holds 1. Each row is
  // 6 samples of 3 planes.
  EXPECT_EQ(Logged("in_rows"), (std::vector<long long>{2, 2, 2, 1}));
  EXPECT_EQ(Value("in_row_bytes"), 6 * 3);
}

TEST_F(PluginHostTest, MaskBlendsUnlessThePluginWritesOutsideItself) {
  TByteMap mask;
  mask.SetSize(10, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) mask.Row(y)[x] = uint8_t(x * 28 + y);
  host_.Mask = &mask;

  Prepare("Probe", 10, 6);
  ASSERT_TRUE(Run("tile=2"));
  EXPECT_EQ(Value("have_mask"), 1);
  EXPECT_EQ(Value("auto_mask"), 1);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      const auto p = Pattern(x, y);
      const int m = mask.Row(y)[x];
      const uint8_t* q = picture_.ScanLine(y) + x * 4;
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(q[k], ((255 - p[size_t(k)]) * m + p[size_t(k)] * (255 - m) + 127) / 255) << x << "," << y;
      ASSERT_EQ(q[3], p[3]);
    }

  // The second description handles the selection itself: the host hands it
  // the mask and leaves its output as it is (here: the mask value).
  Prepare("Probe Outside", 10, 6);
  ASSERT_TRUE(Run("tile=4"));
  EXPECT_EQ(Value("have_mask"), 1);
  EXPECT_EQ(Value("auto_mask"), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      const uint8_t* q = picture_.ScanLine(y) + x * 4;
      // This filter writes the mask value itself into bytes 0 and 2, and the host leaves that
      // output unblended.
      ASSERT_EQ(q[0], mask.Row(y)[x]);
      ASSERT_EQ(q[2], mask.Row(y)[x]);
      ASSERT_EQ(q[3], Pattern(x, y)[3]);
    }
}

TEST_F(PluginHostTest, CancelInTheParametersDialogLeavesThePicture) {
  Prepare("Probe", 8, 8);
  EXPECT_FALSE(Run("cancel=1"));
  EXPECT_TRUE(SamePixels(picture_, host_.Backup));
  // After a cancel in selector 1, only selector 5 runs.
  EXPECT_EQ(Logged("selector"), (std::vector<long long>{1, 5})) << "finish still runs after a cancel";
}

TEST_F(PluginHostTest, ErrorResultsRaiseTheirMessages) {
  const std::map<int, std::string> messages = {
      {-30901, "A requested property could not be found."},
      {-30900, "The plug-in requires services not provided by this host."},
      {-30101, "The plug-in does not support the current color mode."},
      {-30100, "The plug-in received an erroneous parameter block."},
      {-111, "Attempted to operate on a free block; GetHandleSize failson baseText or substitutionText "
             "[WhichZone failed (applied to free block)]"},
      {-109, "GetHandleSize fails on baseText or substitutionText; NIL master pointer [handle was NIL in "
             "HandleZone or other]"},
      {-108, "Ran out of memory [not enough room in heap zone]"},
      {-50, "Error in user parameter list"},
      {-46, "Volume is locked through software"},
      {-45, "File is locked"},
      {-43, "File not found; Folder not found; Edition container not found; Target not found"},
      {-39, "End of file; no additional data in the format"},
      {-36, "I/O error"},
      {-34, "Disk full"},
      {-23, "Requested read/write permission doesn't match driver's open permission, or Attempt to open RAM "
            "serial Driver failed"},
      {-20, "Driver can't respond to Write call"},
      {-19, "Driver can't respond to Read call"},
      {-7, "Unknown plug-in error."},
  };
  // Each code maps to its own fixed text; an unknown code such as -7 gets the generic message.
  for (const auto& [code, text] : messages) EXPECT_EQ(PluginErrorMessage(code), text) << code;

  // Through a real run, in selectors 2 and 4; the picture stays as it was.
  for (const char* probe : {"error=-108,error-at=2", "error=-30100,error-at=4", "error=-7,error-at=4"}) {
    Prepare("Probe", 8, 8);
    try {
      Run(probe);
      ADD_FAILURE() << probe << " did not raise";
    } catch (const EPhotoshopError& e) {
      // The exception carries the code and that code's message, while LastErrorString holds the
      // filter's own text.
      EXPECT_EQ(e.Message(), PluginErrorMessage(e.Code)) << probe;
      EXPECT_NE(e.Code, 0);
    }
    EXPECT_TRUE(SamePixels(picture_, host_.Backup)) << probe;
    EXPECT_NE(host_.LastErrorString().find("probe failed"), std::string::npos);
  }
  // A positive result is a quiet cancel.
  Prepare("Probe", 8, 8);
  // A positive result in selector 3 makes Execute return false without raising.
  EXPECT_FALSE(Run("error=3,error-at=3"));
  EXPECT_TRUE(SamePixels(picture_, host_.Backup));
}

// The user's abort and the plug-in's result in the same selector: an error
// result still raises; a cancel, a positive result or success cancels.
TEST_F(PluginHostTest, AnErrorResultRaisesAlsoWhenTheUserHasAskedToStop) {
  struct Case {
    const char* probe;
    int code;  // 0: a quiet cancel
  } cases[] = {{"waitabort=1,error=-108,error-at=1", -108},
               {"waitabort=4,error=-43,error-at=4", -43},
               {"waitabort=4,error=5,error-at=4", 0},
               {"waitabort=4,cancel=4", 0},
               {"waitabort=2", 0}};
  for (const Case& c : cases) {
    Prepare("Probe", 8, 8);
    // Asked once, while the plug-in waits in the selector.
    bool waiting = false;
    // Once a progress report with done = -1 has been seen, waiting stays set for the rest of the
    // run.
    host_.OnProgress = [&](int done, int) { waiting = waiting || done == -1; };
    int answers = 0;
    // answers only counts polls made after waiting is set, and the first of them answers true.
    host_.OnTestAbort = [&](bool& abort) { abort = waiting && answers++ == 0; };
    if (c.code == 0) {
      // A positive result, a cancel or plain success all end the run with false.
      EXPECT_FALSE(Run(c.probe)) << c.probe;
    } else {
      try {
        Run(c.probe);
        ADD_FAILURE() << c.probe << " did not raise";
      } catch (const EPhotoshopError& e) {
        EXPECT_EQ(e.Code, c.code) << c.probe;
        EXPECT_EQ(e.Message(), PluginErrorMessage(c.code)) << c.probe;
      }
    }
    EXPECT_TRUE(SamePixels(picture_, host_.Backup)) << c.probe;
    // At least one poll came after the filter was waiting, so the stop really was asked.
    EXPECT_GT(answers, 0) << c.probe << ": the stop was asked";
  }
}

TEST_F(PluginHostTest, RepeatingTheLastRunSkipsTheDialogAndKeepsItsParameters) {
  Prepare("Probe", 6, 5);
  ASSERT_TRUE(Run("amount=40"));
  // amount adds to byte 0, capped at 255. Pixel (3, 2) goes from 23 to 63.
  EXPECT_EQ(picture_.ScanLine(2)[3 * 4], std::min(255, Pattern(3, 2)[0] + 40));
  ASSERT_TRUE(host_.HasLastParameters());

  // A fresh picture keeps the first +40 from being added twice.
  MakePicture(picture_, 6, 5);
  host_.ExecuteLastFilter = true;
  ASSERT_TRUE(Run("amount=90"));
  // Repeating skips selector 1, so the amount=90 in the probe is never read. The kept 40 is used
  // again.
  EXPECT_EQ(Logged("selector"), (std::vector<long long>{2, 3, 4, 5}));
  EXPECT_EQ(Value("kept_amount"), 40);
  EXPECT_EQ(Value("data_slot"), 0) << "a value of the plug-in's own does not outlive its runner";
  EXPECT_EQ(picture_.ScanLine(2)[3 * 4], std::min(255, Pattern(3, 2)[0] + 40));

  MakePicture(picture_, 6, 5);
  host_.ExecuteLastFilter = false;
  ASSERT_TRUE(Run("amount=90"));
  // With ExecuteLastFilter off, selector 1 runs again and the new amount applies: 23 + 90 = 113.
  EXPECT_EQ(Logged("selector").front(), 1);
  EXPECT_EQ(picture_.ScanLine(2)[3 * 4], std::min(255, Pattern(3, 2)[0] + 90));
}

TEST_F(PluginHostTest, RepeatingTheLastRunKeepsTheBlockInTheDataSlot) {
  Prepare("Probe", 4, 3);
  // Runs in order: whether the last run is repeated, what the filter puts in
  // an empty slot, and the number it then finds in the slot (-1: empty).
  struct TStep {
    bool last;
    int fill;
    long long found;
  };
  const TStep steps[] = {
      {false, 77, -1},  // a first run starts without data
      {true, 55, 77},   // repeating it finds what that run kept
      {true, 66, 77},   // and again: the block went on unchanged
      {false, 88, -1},  // a new run with the dialog starts without it
      {true, 99, 88},
  };
  for (const TStep& step : steps) {
    // Each step says whether the last run is repeated. The filter fills an empty slot with fill
    // and logs what it found there.
    host_.ExecuteLastFilter = step.last;
    ASSERT_TRUE(Run("amount=5,globals=" + std::to_string(step.fill)));
    EXPECT_EQ(Value("globals"), step.found) << "last=" << step.last << " fill=" << step.fill;
  }
}

TEST_F(PluginHostTest, CallbacksReachTheEditorAndTheSuitesWork) {
  Prepare("Probe", 8, 8);
  TColorServicesRequest asked;
  host_.OnColorServices = [&](TColorServicesRequest& r) {
    asked = r;
    // The comma operator writes all three components of the answer in one statement.
    r.Components[0] = 7, r.Components[1] = 8, r.Components[2] = 9;
  };
  std::vector<std::pair<int, int>> progress;
  host_.OnProgress = [&](int d, int t) { progress.emplace_back(d, t); };
  int advances = 0;
  host_.OnAdvanceState = [&] { ++advances; };
  TBitmap shown;
  int shownX = -1, shownY = -1;
  uint64_t shownContext = 0;
  host_.OnDisplayPixels = [&](const TBitmap& b, int x, int y, uint64_t context) {
    shown.Assign(b);
    shownX = x, shownY = y, shownContext = context;
  };
  ASSERT_TRUE(Run("callbacks"));

  EXPECT_EQ(asked.Selector, psColorChooseColor);
  EXPECT_EQ(asked.SourceSpace, 5);
  EXPECT_EQ(asked.Components[0], 1);
  EXPECT_EQ(asked.Components[2], 3);
  EXPECT_EQ(asked.Prompt, "Pick");
  EXPECT_EQ(Value("color_result"), 0);
  EXPECT_EQ(Value("color_size"), 1);
  // The filter asked in space 5, but the request it reports uses space 0 for both source and
  // result.
  EXPECT_EQ(Value("color_spaces"), 0) << "source and result spaces become RGB";
  // The answer 7, 8, 9 reaches the filter packed with red highest: 7 * 65536 + 8 * 256 + 9.
  EXPECT_EQ(Value("color_rgb"), 7 * 65536 + 8 * 256 + 9);

  // Some progress report of 3 out of 7 must appear among the reports.
  EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(3, 7)), progress.end());
  EXPECT_EQ(Value("abort"), 0);
  EXPECT_GE(advances, 1);

  ASSERT_EQ(shown.Width(), 2);
  ASSERT_EQ(shown.Height(), 2);
  // The 2 x 2 block is shown at (6, 5) in the 8 x 8 picture, with the context value the filter
  // passed.
  EXPECT_EQ(shownX, 6);
  EXPECT_EQ(shownY, 5);
  EXPECT_EQ(shownContext, 42u);
  EXPECT_EQ(shown.GetPixel(0, 0), RGB(10, 100, 200));
  EXPECT_EQ(shown.GetPixel(1, 0), RGB(20, 100, 200));
  EXPECT_EQ(shown.GetPixel(1, 1), RGB(21, 100, 200));
  // Showing pixels outside the picture returns psErrParam.
  EXPECT_EQ(Value("display_outside"), psErrParam);

  EXPECT_EQ(Value("handle_procs"), 207);
  EXPECT_EQ(Value("handle_zeroed"), 1);
  // Resizing a locked block fails with psErrMemory; the resize that follows it succeeds.
  EXPECT_EQ(Value("handle_resize_locked"), psErrMemory) << "a locked block does not move";
  EXPECT_EQ(Value("handle_resize"), 0);
  EXPECT_EQ(Value("handle_size"), 64);
  EXPECT_EQ(Value("handle_kept"), 1);
  EXPECT_EQ(Value("buffer_procs"), 205);
  // Allocating a zero-size buffer fails with psErrNilHandle, while a real allocation returns
  // zeroed memory.
  EXPECT_EQ(Value("buffer_zero"), psErrNilHandle);
  EXPECT_EQ(Value("buffer_alloc"), 0);
  EXPECT_EQ(Value("buffer_zeroed"), 1);
  EXPECT_EQ(Value("buffer_space_ok"), 1);
}

TEST_F(PluginHostTest, TheSameInputRectangleReusesItsBuffer) {
  Prepare("Probe", 9, 7);
  ASSERT_TRUE(Run("reuse"));
  // The filter asks twice for the same input rectangle and logs that it got the same buffer back.
  EXPECT_EQ(Value("reuse_same"), 1);
  EXPECT_EQ(Value("reuse_moved"), 1);
}

// An output rectangle within the output tile held: the plug-in gets that
// tile back as it left it, and what it changes there is written back with
// the rest of what it wrote.
TEST_F(PluginHostTest, AnOutputRectangleWithinTheLastGetsWhatThePluginWroteThere) {
  struct Case {
    const char* probe;
    int lo, hi;
  } cases[] = {{"again", 0, 2}, {"again,planes=1-2", 1, 2}};
  for (const Case& c : cases) {
    Prepare("Probe", 6, 5);
    ASSERT_TRUE(Run(c.probe)) << c.probe;
    EXPECT_EQ(Value("again_kept"), 1) << c.probe;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const auto p = Pattern(x, y);
        const uint8_t* q = picture_.ScanLine(y) + x * 4;
        for (int plane = 0; plane < 3; ++plane) {
          const int byte = 2 - plane;  // plane 0 red
          int want = plane >= c.lo && plane <= c.hi ? 255 - p[size_t(byte)] : p[size_t(byte)];
          // In its second request the filter writes 7 at pixel (1, 1) of its first asked plane.
          // That value must survive write-back.
          if (x == 1 && y == 1 && plane == c.lo) want = 7;
          ASSERT_EQ(q[byte], want) << c.probe << " at " << x << "," << y << " plane " << plane;
        }
      }
  }
}

TEST_F(PluginHostTest, EveryCallStartsWithCleanFloatingPointAndTheEditorsStaysAsItWas) {
  // The rounding mode and the whole floating-point environment are saved before the filter
  // disturbs them.
  const int round = std::fegetround();
  std::fenv_t before;
  std::fegetenv(&before);
  Prepare("Probe", 5, 5);
  ASSERT_TRUE(Run("fpmess"));
  // Each of the 5 selector calls starts from a clean floating-point state.
  EXPECT_EQ(Logged("fp_clean"), (std::vector<long long>{1, 1, 1, 1, 1}));
  EXPECT_EQ(std::fegetround(), round);
  // fegetexcept returns the enabled exception traps, and after the run none are enabled.
  EXPECT_EQ(fegetexcept(), 0);
  // The saved environment is put back, so later tests start from it whatever happened here.
  std::fesetenv(&before);
}

TEST_F(PluginHostTest, ACrashCostsNothingButTheRunner) {
  for (const char* probe : {"crash=1", "crash=4", "crash=5"}) {
    Prepare("Probe", 8, 8);
    try {
      Run(probe);
      ADD_FAILURE() << probe << " did not raise";
    } catch (const EPhotoshopError& e) {
      // A crash in selector 1, 4 or 5 gives the fixed failure message, not one from a result code.
      EXPECT_EQ(e.Message(), kPluginFailedMessage);
    }
    EXPECT_TRUE(SamePixels(picture_, host_.Backup)) << probe;
  }
}

TEST_F(PluginHostTest, ARunWithNewParametersThatDiesLeavesNothingToRepeat) {
  for (const char* probe : {"crash=1", "crash=2", "crash=4"}) {
    Prepare("Probe", 6, 5);
    host_.ExecuteLastFilter = false;
    // A first run with new parameters succeeds and leaves parameters to repeat.
    ASSERT_TRUE(Run("amount=40,globals=9")) << probe;
    ASSERT_TRUE(host_.HasLastParameters()) << probe;
    EXPECT_THROW(Run(probe), EPhotoshopError) << probe;
    // A crashed run with new parameters drops the last parameters.
    EXPECT_FALSE(host_.HasLastParameters()) << probe;
    // Repeating now hands over neither the first run's parameters nor its slot.
    host_.ExecuteLastFilter = true;
    ASSERT_TRUE(Run("globals=3")) << probe;
    // The repeated run finds no kept amount and an empty slot, so both values are -1.
    EXPECT_EQ(Value("kept_amount"), -1) << probe;
    EXPECT_EQ(Value("globals"), -1) << probe;
  }
}

TEST_F(PluginHostTest, TheOutputTileStartsFromTheUnchangedPictureNotFromTheInputTile) {
  // The filter fills its input buffer with 0x55 before it asks for the
  // output over the same rectangle, and then writes nothing there.
  for (const char* probe : {"scribble", "scribble,planes=1-1", "scribble,planes=0-2"}) {
    Prepare("Probe", 7, 6);
    ASSERT_TRUE(Run(probe)) << probe;
    // The 0x55 the filter scribbled into its input buffer must not show up in the output, so the
    // picture still equals Backup.
    EXPECT_TRUE(SamePixels(picture_, host_.Backup)) << probe;
  }
}

TEST_F(PluginHostTest, AbortAsksTheFilterToStopAndASecondOneEndsTheRunner) {
  // The filter polls abort itself, or the runner sees it between two calls.
  for (const char* probe : {"tile=1,slow,pollabort", "tile=1,slow"}) {
    // A 40-row picture in single-row tiles gives the run many steps to stop in.
    Prepare("Probe", 4, 40);
    bool asked = false;
    // The stop is answered once, after progress has reached 2.
    host_.OnProgress = [&](int done, int) { asked = asked || done >= 2; };
    int answers = 0;
    host_.OnTestAbort = [&](bool& abort) {
      abort = asked && answers == 0;
      answers += abort;
    };
    EXPECT_FALSE(Run(probe)) << probe;
    EXPECT_TRUE(SamePixels(picture_, host_.Backup)) << probe;
    // Selector 5 is still the last one logged after the abort.
    EXPECT_EQ(Logged("selector").back(), 5) << probe << ": finish runs after the abort";
    EXPECT_LT(Logged("selector").size(), 20u) << probe << ": stopped early";
  }

  // A filter that hangs without looking: the second abort ends the runner.
  Prepare("Probe", 8, 8);
  // Without progress reports, only OnAdvanceState and OnTestAbort drive this case.
  host_.OnProgress = nullptr;
  // The first request comes a few polls after the filter was handed its
  // tile, when it is sure to hang inside the continue selector.
  bool handed = false;
  host_.OnAdvanceState = [&] { handed = true; };
  int polls = 0;
  host_.OnTestAbort = [&](bool& abort) {
    polls += handed;
    // polls only counts once the filter has been handed its tile. The stop is asked at poll 5 and
    // again at poll 10.
    abort = polls == 5 || polls == 10;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Run("hang=4"));
  // The second stop must end the hanging runner within 20 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(SamePixels(picture_, host_.Backup));
  // polls stops at 10, so no poll came after the runner was ended.
  EXPECT_EQ(polls, 10) << "ended at the second request";
}

TEST_F(PluginHostTest, DisplayOutputShowsEachTileAsItComes) {
  Prepare("Probe", 6, 8);
  host_.DisplayOutput = true;
  int changes = 0;
  picture_.OnChange = [&](TBitmap&) { ++changes; };
  ASSERT_TRUE(Run("tile=2"));
  picture_.OnChange = nullptr;
  // 8 rows in 2-row tiles give 4 tiles, and each tile shown raises at least one change.
  EXPECT_GE(changes, 4);
  EXPECT_EQ(picture_.ScanLine(7)[5 * 4 + 2], 255 - Pattern(5, 7)[2]);

  // Without a backup of the caller's, a cancel puts back the tiles shown.
  Prepare("Probe", 6, 40);
  // An empty Backup means the host has no copy from the caller.
  host_.Backup.SetSize(0, 0);
  TBitmap before;
  before.Assign(picture_);
  bool shown = false;
  // shown is set once byte 2 of the first pixel has changed, which means a filtered tile has been
  // put on screen.
  picture_.OnChange = [&](TBitmap& b) { shown = shown || b.ScanLine(0)[2] != before.ScanLine(0)[2]; };
  int asked = 0;
  host_.OnTestAbort = [&](bool& abort) { abort = shown && asked++ == 0; };
  EXPECT_FALSE(Run("tile=1,slow,pollabort"));
  picture_.OnChange = nullptr;
  EXPECT_TRUE(shown);
  // After the abort, the picture is back to how it was before the run.
  EXPECT_TRUE(SamePixels(picture_, before));
}

TEST_F(PluginHostTest, WithoutABackupThePictureItselfIsTheUnchangedCopy) {
  Prepare("Probe", 9, 6);
  host_.Backup.SetSize(0, 0);
  ASSERT_TRUE(Run("tile=2"));
  EXPECT_EQ(picture_.ScanLine(5)[8 * 4 + 1], 255 - Pattern(8, 5)[1]);
  // Without a backup the run still succeeds: byte 1 is inverted and byte 3 is kept.
  EXPECT_EQ(picture_.ScanLine(5)[8 * 4 + 3], Pattern(8, 5)[3]);

  TBitmap before;
  before.Assign(picture_);
  EXPECT_FALSE(Run("cancel=4"));
  // A cancel in selector 4 leaves the picture as it was before that run, and so does the crash
  // that follows.
  EXPECT_TRUE(SamePixels(picture_, before));
  EXPECT_THROW(Run("crash=4"), EPhotoshopError);
  EXPECT_TRUE(SamePixels(picture_, before));
}

TEST_F(PluginHostTest, ALibraryThatExportsTheEntryPointButDoesNotLoadIsNotLoaded) {
  // An ELF file that names the entry point but has nothing to load, and a
  // real library that needs a function no library provides.
  const std::string stub = (testsupport::MakeTempDir("stub") / "stub.8bf").string();
  // The ELF file names StubMain among its symbols but has nothing to load.
  const std::vector<uint8_t> bytes = TElfTestBuilder().Symbols({"StubMain"}).Build();
  std::ofstream(stub, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  TPSPluginInfo stubInfo = Plugin("Probe");
  stubInfo.FileName = stub;
  stubInfo.EntryPoint = "StubMain";
  TPSPluginList unloadable;
  unloadable.Scan(VARDO_UNLOADABLE_FILTERS, false);
  ASSERT_EQ(unloadable.Count(), 1);
  for (const TPSPluginInfo& info : {stubInfo, unloadable.Items(0)}) {
    // Neither library loads, and the host reports itself as not loaded after each.
    EXPECT_FALSE(host_.LoadPlugin(info)) << info.FileName;
    EXPECT_FALSE(host_.Loaded()) << info.FileName;
  }
  // The same host still loads a library that works.
  EXPECT_TRUE(host_.LoadPlugin(Plugin("Probe"))) << "a library that loads still does";
}

TEST_F(PluginHostTest, WhatCannotRunIsRefusedBeforeAnythingChanges) {
  EXPECT_FALSE(host_.LoadPlugin(Plugin("Missing"))) << "the entry point is not exported";
  TPSPluginInfo gone = Plugin("Probe");
  gone.FileName += ".gone";
  EXPECT_FALSE(host_.LoadPlugin(gone));
  // Execute with no filter loaded raises EPhotoshopError.
  EXPECT_THROW(host_.Execute(), EPhotoshopError);

  Prepare("Probe", 8, 8);
  // A 7 x 8 Backup does not match the 8 x 8 picture, and the run is refused with Exception.
  host_.Backup.SetSize(7, 8);
  EXPECT_THROW(Run(""), Exception);

  Prepare("Probe", 8, 8);
  // Each test's SetUp sets the runner path again, so this bad path does not reach other tests.
  SetPluginRunnerPath("/nonexistent/vardo-plugin-runner");
  try {
    Run("");
    ADD_FAILURE() << "ran without a runner";
  } catch (const EPhotoshopError& e) {
    // rfind from position 0 checks that the message starts with kRunnerMissingMessage.
    EXPECT_EQ(e.Message().rfind(kRunnerMissingMessage, 0), 0u) << e.Message();
  }
  EXPECT_TRUE(SamePixels(picture_, host_.Backup));
}
