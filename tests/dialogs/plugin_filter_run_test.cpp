// A plug-in run on the document: background and layers, the mask built from
// a layer's opacity, the selection, and the one undo step of a finished run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dialogs/plugin_filter_run.h"
#include "fake_dialog_host.h"

namespace {

// Looks the filter up by name among the scanned test filters and the shipped Invert file, and
// returns a copy. An unknown name throws, so the test stops rather than running with an empty
// description.
TPSPluginInfo TestFilter(const std::string& name) {
  TPSPluginList list;
  list.Scan(VARDO_TEST_FILTERS, true);
  list.LoadFile(VARDO_INVERT_FILTER);
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i).Name == name) return list.Items(i);
  throw std::runtime_error("no test filter " + name);
}

// The selection file of the run folder: 0 inside r, 255 elsewhere.
void WriteSelection(TFakeDialogHost& host, const TRect& r) {
  // The mask covers the whole picture, not one layer. Pixels for which r.Contains holds get 0,
  // which leaves out r's right and bottom edges, as the layer test's checks show.
  host.SelectRect(r);
  TBitmap mask(host.PictureWidth(), host.PictureHeight(), pf8bit);
  for (int y = 0; y < mask.Height(); ++y)
    for (int x = 0; x < mask.Width(); ++x) mask.ScanLine(y)[x] = r.Contains({x, y}) ? 0 : 255;
  mask.SaveToFile(host.Folder() + "maskobj.bmp");
}

class PluginRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPluginRunnerPath(VARDO_PLUGIN_RUNNER);
    // An empty VARDO_PROBE makes the Probe filters run with no options.
    setenv("VARDO_PROBE", "", 1);
    host_.MakePicture(9, 7);
    // original_ keeps the 9 x 7 picture so later runs can be compared with it or undone by hand.
    original_.Assign(host_.BackgroundBitmap);
  }
  // Unsetting VARDO_PROBE keeps one test's options from reaching the next.
  void TearDown() override { unsetenv("VARDO_PROBE"); }

  TFakeDialogHost host_;
  TPSFilterHost filters_;
  // The caller keeps the mask map between runs and passes it by reference.
  TByteMap mask_;
  TBitmap original_;
};

}  // namespace

TEST_F(PluginRunTest, BackgroundWholeOrInsideTheSelection) {
  // A finished run on the background records one undo step, for layer 0, and leaves the background
  // in 24-bit format.
  ASSERT_EQ(RunPluginOnDocument(host_, filters_, mask_, TestFilter("Invert"), false), TPluginRunResult::Finished);
  EXPECT_EQ(host_.Undos, (std::vector<int>{0}));
  EXPECT_EQ(host_.BackgroundBitmap.PixelFormat(), pf24bit);
  EXPECT_EQ(host_.BackgroundBitmap.GetPixel(4, 3), RGB(255 - 4, 255 - 3, 255 - 7));

  // The picture and the undo list are put back, so the selection run is checked on its own.
  host_.BackgroundBitmap.Assign(original_);
  host_.Undos.clear();
  WriteSelection(host_, {2, 1, 5, 4});
  ASSERT_EQ(RunPluginOnDocument(host_, filters_, mask_, TestFilter("Invert"), false), TPluginRunResult::Finished);
  EXPECT_EQ(host_.Undos, (std::vector<int>{0}));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      const TColor before = original_.GetPixel(x, y);
      // Inside the selection each channel becomes 255 minus its old value; outside, the pixel is
      // unchanged.
      const TColor expected = TRect{2, 1, 5, 4}.Contains({x, y}) ? RGB(255 - GetRValue(before), 255 - GetGValue(before),
                                                                       255 - GetBValue(before))
                                                                 : before;
      ASSERT_EQ(host_.BackgroundBitmap.GetPixel(x, y), expected) << x << "," << y;
    }
}

TEST_F(PluginRunTest, LayerOpacityBecomesTheMaskAndNearlyClearPixelsAreLeftAlone) {
  // One column per opacity; the layer stores transparency (255 - opacity).
  const uint8_t opacities[] = {0, 5, 6, 30, 50, 51, 200, 255};
  host_.AddLayer(1, 1, 8, 2, RGB(40, 80, 120), 0);
  TBitmap& layer = *host_.Layers[1];
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 2; ++y) layer.ScanLine(y)[x * 4 + 3] = uint8_t(255 - opacities[x]);
  // What an earlier run left in the kept map must not reach this one.
  mask_.SetSize(8, 2);
  // If the map were reused instead of rebuilt, these 99s would appear in the output.
  std::fill(mask_.Bytes.begin(), mask_.Bytes.end(), 99);

  // "Probe Outside" writes the mask value it was handed into every plane.
  ASSERT_EQ(RunPluginOnDocument(host_, filters_, mask_, TestFilter("Probe Outside"), false),
            TPluginRunResult::Finished);
  EXPECT_EQ(host_.Undos, (std::vector<int>{1}));
  // Opacities of 5 and below give 0, those from 6 to 50 give 50, and higher ones are kept. For
  // example, 30 gives 50 and 51 gives 51.
  const uint8_t expected[] = {0, 0, 50, 50, 50, 51, 200, 255};
  for (int x = 0; x < 8; ++x) {
    // Row 1 is the layer's second row. Bytes 0 and 2 hold the mask value the filter wrote.
    const uint8_t* p = host_.Layers[1]->ScanLine(1) + x * 4;
    EXPECT_EQ(p[0], expected[x]) << "opacity " << int(opacities[x]);
    EXPECT_EQ(p[2], expected[x]);
    // The filter's output leaves byte 3, the layer's transparency, as it was.
    EXPECT_EQ(p[3], 255 - opacities[x]) << "the layer keeps its transparency";
  }
}

TEST_F(PluginRunTest, LayerAwayFromTheOriginChangesOnlyInsideTheSelection) {
  host_.AddLayer(3, 2, 5, 4, RGB(200, 100, 50), 0);
  WriteSelection(host_, {4, 3, 6, 5});  // layer pixels (1, 1) to (3, 3)
  ASSERT_EQ(RunPluginOnDocument(host_, filters_, mask_, TestFilter("Invert"), false), TPluginRunResult::Finished);
  EXPECT_EQ(host_.Undos, (std::vector<int>{1}));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      // The layer starts at (3, 2), so the selection maps to layer columns 1 to 2 and rows 1 to 2,
      // with right and bottom left out. Inverting RGB(200, 100, 50) gives RGB(55, 155, 205).
      const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
      ASSERT_EQ(host_.Layers[1]->GetPixel(x, y), inside ? RGB(55, 155, 205) : RGB(200, 100, 50)) << x << "," << y;
    }
  // A run on the layer leaves the background pixel under the selection unchanged.
  EXPECT_TRUE(host_.BackgroundBitmap.GetPixel(4, 3) == original_.GetPixel(4, 3));
}

TEST_F(PluginRunTest, CancelErrorAndMissingPluginsChangeNothing) {
  host_.AddLayer(0, 0, 4, 4, RGB(1, 2, 3), 0);
  setenv("VARDO_PROBE", "cancel=1", 1);
  // A cancel in selector 1 comes back as a result, not an exception.
  EXPECT_EQ(RunPluginOnDocument(host_, filters_, mask_, TestFilter("Probe"), false), TPluginRunResult::Cancelled);
  setenv("VARDO_PROBE", "error=-108,error-at=4", 1);
  // Both an error result and a crash of the filter surface as EPhotoshopError.
  EXPECT_THROW(RunPluginOnDocument(host_, filters_, mask_, TestFilter("Probe"), false), EPhotoshopError);
  setenv("VARDO_PROBE", "crash=4", 1);
  EXPECT_THROW(RunPluginOnDocument(host_, filters_, mask_, TestFilter("Probe"), false), EPhotoshopError);
  // A filter whose entry point is missing gives NotLoaded and no exception.
  EXPECT_EQ(RunPluginOnDocument(host_, filters_, mask_, TestFilter("Missing"), false), TPluginRunResult::NotLoaded);
  EXPECT_TRUE(host_.Undos.empty());
  EXPECT_EQ(host_.Layers[1]->GetPixel(2, 2), RGB(1, 2, 3));
  // After all four runs, no undo step was recorded, the layer pixel is unchanged and the host is
  // unloaded.
  EXPECT_FALSE(filters_.Loaded()) << "every path unloads";

  // Layer 0 is the background. The cancel comes in selector 4, after pixels have been handed over,
  // and still leaves the background and the undo list unchanged.
  host_.CurrentLayer = 0;
  setenv("VARDO_PROBE", "cancel=4", 1);
  EXPECT_EQ(RunPluginOnDocument(host_, filters_, mask_, TestFilter("Probe"), false), TPluginRunResult::Cancelled);
  EXPECT_TRUE(host_.Undos.empty());
  EXPECT_EQ(host_.BackgroundBitmap.GetPixel(4, 3), original_.GetPixel(4, 3));
}
