// Image layers: their files (a reserved prefix in the run folder, 32 bits),
// unique names, creation, the current layer and resizing.
#include "app/image_layers.h"
#include "dialogs/resample32.h"

#include <gtest/gtest.h>



#include <filesystem>
#include <fstream>

#include "app/app_fixtures.h"
#include "app/undo_ring.h"
#include "layers_fixture.h"

using namespace layertest;
namespace fs = std::filesystem;

namespace {

// Stands in for the layers panel: erasePressed and textPage are inputs a test sets, and every
// other field records what the layer operations sent to the view, so a test can check calls and
// their order.
struct RecordingLayersView : TLayersView {
  std::string label;
  bool eraseEnabled = false, erasePressed = false, textPage = false;
  std::vector<int> selectedTools;
  std::vector<std::pair<int, int>> currentChanges;
  int rowsAdded = 0;
  void LayerRowAdded(int) override { ++rowsAdded; }
  void LayerLabelChanged(const std::string& t) override { label = t; }
  void EraseLayerToolEnabled(bool e) override { eraseEnabled = e; }
  bool EraseLayerToolPressed() const override { return erasePressed; }
  void ToolSelected(int tool) override { selectedTools.push_back(tool); }
  void CurrentLayerChanged(int a, int b) override { currentChanges.push_back({a, b}); }
  bool TextPageShown() const override { return textPage; }
};

class ImageLayersTest : public LayersTest {
 protected:
  // Adds a 3 x 2 32-bit layer and returns ImageLayerCount, which is the new layer's number because
  // a new layer lands at the end of the table. The width of 3 lets later checks tell this layer's
  // file from a file written over it.
  int Add(const std::string& name, int positionFrom = -1) {
    TBitmap b;
    Fill32(b, 3, 2, 1, 2, 3, 0);
    EXPECT_TRUE(layers.AddImageLayer(b, positionFrom, name));
    return state.ImageLayerCount;
  }
  RecordingLayersView view;
  // Declared after view, so view already exists when its address is handed to the layer operations
  // here.
  TLayerOps layers{state, &view};
};

TEST_F(ImageLayersTest, LayerNamesNeverCollideWithTheProgramsOwnFiles) {
  // Names of files the program keeps in the run folder. A layer with the same name must get
  // another path, one that starts with the layer prefix (rfind with position 0 only matches at the
  // start).
  const char* names[] = {"maskobj", "oggetto", "$undu5", "$initial", "layertemp", "actualtexture", "$undumask1"};
  for (const char* name : names) {
    const std::string file = LayerFilePath(folder_.string(), name);
    EXPECT_NE(file, Run(std::string(name) + ".bmp")) << name;
    EXPECT_EQ(fs::path(file).filename().string().rfind(kLayerFilePrefix, 0), 0u) << name;
  }
  // A layer named like an undo slot keeps its pixels when that slot is written.
  const int n = Add("$undu1");
  EXPECT_EQ(state.ImageLayers[size_t(n)].Name, "$undu1");
  TUndoRing ring(state, layers);
  // Writing undo slot 0 and waiting for every slot to finish means any clash with the layer file
  // would already be on disk when the layer is read back.
  ring.PushUndo(0);
  ring.WaitAllUndoSlots();
  TBitmap layer;
  layers.LoadLayerBitmap(false, n, layer);
  EXPECT_EQ(layer.PixelFormat(), pf32bit);
  EXPECT_EQ(layer.Width(), 3) << "the undo slot file did not overwrite the layer";
}

TEST_F(ImageLayersTest, EqualNamesAreNumberedAndForbiddenCharactersReplaced) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {{"Sky", "Sky"}, {"Sky", "Sky1"}, {"Sky", "Sky2"}, {"a/b?c", "a_b_c"}, {"x:*\"<>|\\y", "x_______y"}};
  for (const Case& c : cases) {
    const int n = Add(c.given);
    EXPECT_EQ(state.ImageLayers[size_t(n)].Name, c.stored) << c.given;
    EXPECT_TRUE(fs::exists(layers.LayerFileName(n))) << c.given;
  }
}

// The number is the first that no layer has: a stray file of that name in
// the run folder is no layer and is written over; the new slot's old name
// counts among the layers.
TEST_F(ImageLayersTest, TheNumberOfAnEqualNameIsTheFirstNoLayerHas) {
  Add("Sea");
  // The stray file takes the path Sea1 would use; it holds text and no bitmap.
  std::ofstream(LayerFilePath(folder_.string(), "Sea1")) << "left over";
  EXPECT_EQ(state.ImageLayers[size_t(Add("Sea"))].Name, "Sea1");
  TBitmap b;
  // Layer 2 is the second Sea, stored as Sea1; a width of 3 shows the added bitmap replaced the
  // stray text.
  layers.LoadLayerBitmap(false, 2, b);
  EXPECT_EQ(b.Width(), 3) << "the stray file was written over";
  // Slot 3 still holds the name of a layer deleted earlier.
  state.ImageLayers[3].Name = "Sea2";
  EXPECT_EQ(state.ImageLayers[size_t(Add("Sea"))].Name, "Sea3");
}

TEST_F(ImageLayersTest, ANewLayerTakesItsPositionFromItsSource) {
  for (int i = 1; i <= 3; ++i) Add("l");
  state.ImageLayers[3].X = 11;
  state.ImageLayers[3].Y = -4;
  state.TextLayerCount = 1;
  state.CurrentTextLayer = 1;
  state.TextLayers[1].X = 5;
  state.TextLayers[1].Y = 6;
  // A layer number beyond the table has no position to lend: 0, 0.
  struct Case {
    int from, x, y;
  } cases[] = {{3, 11, -4}, {-2, 5, 6}, {-1, 0, 0}, {-7, 0, 0}, {61, 0, 0}, {100000, 0, 0}};
  for (const Case& c : cases) {
    const int n = Add("p", c.from);
    EXPECT_EQ(state.ImageLayers[size_t(n)].X, c.x) << "from " << c.from;
    EXPECT_EQ(state.ImageLayers[size_t(n)].Y, c.y) << "from " << c.from;
    // Every new layer becomes current and starts visible, with transparency 0 and blend mode 0,
    // whatever its source.
    EXPECT_EQ(state.CurrentImageLayer, n);
    EXPECT_EQ(state.ImageLayers[size_t(n)].Transparency, 0);
    EXPECT_EQ(state.ImageLayers[size_t(n)].BlendMode, 0);
    EXPECT_TRUE(state.ImageLayers[size_t(n)].Visible);
  }
}

TEST_F(ImageLayersTest, SavingASideBySidePictureWritesAHalfWidth32BitFile) {
  Add("s");
  TBitmap sbs;
  // A 200-wide 24-bit side-by-side picture: the left half holds the colour, and the right half's
  // red byte is x - 100, so 0 to 99.
  Fill24(sbs, 200, 3, 40, 50, 60);
  for (int y = 0; y < 3; ++y)
    for (int x = 100; x < 200; ++x) sbs.ScanLine(y)[x * 3 + 2] = uint8_t(x - 100);  // right half's red
  // The save halves the bitmap in place, to 100 wide and 32 bits, and does not only write a file.
  layers.SaveLayerBitmap(1, sbs);
  EXPECT_EQ(sbs.Width(), 100);
  EXPECT_EQ(sbs.PixelFormat(), pf32bit);
  TBitmap file;
  layers.LoadLayerBitmap(false, 1, file);
  EXPECT_EQ(file.Width(), 100);
  EXPECT_EQ(file.PixelFormat(), pf32bit);
  // Column 37's fourth byte is the red of column 137 on the right half: 137 - 100 = 37.
  EXPECT_EQ(file.ScanLine(1)[37 * 4 + 3], 37) << "transparency from the right half";
  EXPECT_EQ(PixelAt(file, 37, 1), (Rgb{40, 50, 60}));
  TBitmap back;
  // Passing true rebuilds the side-by-side form: 200 wide, 24 bits, with transparency back as red
  // on the right, so column 109 reads 9.
  layers.LoadLayerBitmap(true, 1, back);
  EXPECT_EQ(back.Width(), 200);
  EXPECT_EQ(back.PixelFormat(), pf24bit);
  EXPECT_EQ(back.ScanLine(2)[(100 + 9) * 3 + 2], 9);
}

TEST_F(ImageLayersTest, AddingTheSixtiethLayerIsRefused) {
  apptest::MessageRecorder messages;
  // Fifty-nine layers are accepted and the next add is refused. Only one message box appears, and
  // it names 60.
  for (int i = 1; i <= 58; ++i) Add("m");
  EXPECT_EQ(state.ImageLayerCount, 58);
  Add("m");
  EXPECT_EQ(state.ImageLayerCount, 59);
  TBitmap b;
  Fill32(b, 1, 1, 0, 0, 0, 0);
  EXPECT_FALSE(layers.AddImageLayer(b, -1, "over"));
  EXPECT_EQ(state.ImageLayerCount, 59);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_NE(messages.boxes[0].text.find("Cannot create more than 60 layers"), std::string::npos);
}

TEST_F(ImageLayersTest, MakingALayerCurrentClampsToTheTable) {
  for (int i = 1; i <= 4; ++i) Add("c");
  struct Case {
    int asked, current;
  } cases[] = {{99, 4}, {-1, 0}, {2, 2}, {0, 0}, {4, 4}};
  for (const Case& c : cases) {
    layers.SetCurrentLayer(c.asked);
    EXPECT_EQ(state.CurrentImageLayer, c.current) << "asked " << c.asked;
    EXPECT_EQ(view.eraseEnabled, c.current > 0) << "asked " << c.asked;
  }
}

TEST_F(ImageLayersTest, TheEraseLayerToolFollowsTheCurrentLayer) {
  Add("e");
  // With the erase button held, moving to layer 0 selects tool 0 and moving to a layer selects
  // tool 3; ToolSelected records both, in that order.
  view.erasePressed = true;
  layers.SetCurrentLayer(0);
  EXPECT_EQ(state.CurrentTool, 0) << "a pressed button that is disabled drops its tool";
  layers.SetCurrentLayer(1);
  EXPECT_EQ(state.CurrentTool, 3);
  EXPECT_EQ(view.selectedTools, (std::vector<int>{0, 3}));
}

TEST_F(ImageLayersTest, TheLabelCutsLongNames) {
  struct Case {
    const char* name;
    const char* label;
  } cases[] = {{"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL.."},
               {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN"},
               {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKL.."},
               {"\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8"
                "\xC3\xA8\xC3\xA8",
                "\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8.."}};
  for (const Case& c : cases) {
    const int n = Add(c.name);
    layers.SetCurrentLayer(n);
    EXPECT_EQ(view.label, c.label) << c.name;
  }
  layers.SetCurrentLayer(0);
  EXPECT_EQ(view.label, "Background");
  // When the text page is shown, the label follows text layers instead, and with none it is empty.
  view.textPage = true;
  layers.UpdateLayerLabel();
  EXPECT_EQ(view.label, "") << "no text layers";
}

TEST_F(ImageLayersTest, TheSizeComesFromThe32BitHeaderFields) {
  // A header with a width above 65535 and a top-down (negative) height.
  struct Case {
    int32_t width, height;
    int w, h;
  } cases[] = {{70000, -3, 70000, 3}, {5, 7, 5, 7}, {100000, 2, 100000, 2}};
  for (const Case& c : cases) {
    const std::string file = Run("header.bmp");
    std::ofstream out(file, std::ios::binary);
    // A 54-byte header that starts with BM, with signed 32-bit width at offset 18 and height at
    // 22. A negative height comes back positive (-3 gives 3), and a width of 70000 shows the field
    // is not read as 16 bits.
    unsigned char header[54] = {'B', 'M'};
    std::memcpy(header + 18, &c.width, 4);
    std::memcpy(header + 22, &c.height, 4);
    out.write(reinterpret_cast<char*>(header), sizeof header);
    out.close();
    int w = -1, h = -1;
    ASSERT_TRUE(ReadBmpFileSize(file, w, h));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
  // Without the BM start the read fails and leaves w and h as they were, 4 and 5.
  std::ofstream(Run("not.bmp")) << "PNG and more bytes than a header has, surely more";
  int w = 4, h = 5;
  EXPECT_FALSE(ReadBmpFileSize(Run("not.bmp"), w, h));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 5);
}

TEST_F(ImageLayersTest, ResizingKeepsTheTransparencyBytes) {
  TBitmap b;
  Fill32(b, 2, 1, 10, 20, 30, 0);
  // Byte 3 of the second pixel (offset 4 + 3) is its transparency.
  b.ScanLine(0)[4 + 3] = 200;  // right pixel mostly transparent
  layers.AddImageLayer(b, -1, "z");
  // A nearest resize from 2 to 4 columns gives columns 0 and 1 from the left pixel and columns 2
  // and 3 from the right, so the transparency reads 0 0 200 200.
  layers.ResizeLayer(1, 4, 2, false);
  TBitmap r;
  layers.LoadLayerBitmap(false, 1, r);
  ASSERT_EQ(r.Width(), 4);
  ASSERT_EQ(r.Height(), 2);
  const int expected[] = {0, 0, 200, 200};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(r.ScanLine(1)[x * 4 + 3], expected[x]) << "column " << x;
  layers.ResizeLayer(1, 3, 3, true);
  layers.LoadLayerBitmap(false, 1, r);
  EXPECT_EQ(r.Width(), 3);
  EXPECT_EQ(r.Height(), 3);
  EXPECT_EQ(r.PixelFormat(), pf32bit);
}

// A resize that is not smooth takes source row Trunc(r x (height / new
// height)) in floating point: 2 rows to 98 gives row 49 the first source row
// (49 x 2 / 98 falls just below 1).
TEST_F(ImageLayersTest, ANearestResizeTakesTheRowsOfTheBitmapEditor) {
  // Byte 2 of each 32-bit pixel is the one PixelAt reports as red: 10 in source row 0 and 200 in
  // row 1.
  TBitmap b(1, 2, pf32bit);
  b.ScanLine(0)[2] = 10;
  b.ScanLine(1)[2] = 200;
  layers.AddImageLayer(b, -1, "rows");
  layers.ResizeLayer(1, 1, 98, false);
  TBitmap r;
  layers.LoadLayerBitmap(false, 1, r);
  ASSERT_EQ(r.Height(), 98);
  const struct {
    int row, red;
  } rows[] = {{0, 10}, {48, 10}, {49, 10}, {50, 200}, {97, 200}};
  for (const auto& c : rows) EXPECT_EQ(PixelAt(r, 0, c.row).r, c.red) << "row " << c.row;
}

TEST_F(ImageLayersTest, ASmoothResizeIsTheLanczosThreeEntryOnColoursAndTransparency) {
  // 4 x 3: grey levels 0 255 0 255, transparency 0 0 100 200 in every row.
  const uint8_t levels[4] = {0, 255, 0, 255}, transparency[4] = {0, 0, 100, 200};
  TBitmap b(4, 3, pf32bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = b.ScanLine(y) + 4 * x;
      p[0] = p[1] = p[2] = levels[x];
      p[3] = transparency[x];
    }
  layers.AddImageLayer(b, -1, "lanczos");
  layers.ResizeLayer(1, 9, 3, true);
  TBitmap r;
  layers.LoadLayerBitmap(false, 1, r);
  ASSERT_EQ(r.Width(), 9);
  ASSERT_EQ(r.PixelFormat(), pf32bit);
  // The same picture through the 32-bit resampler's "Lanczos3" entry, and
  // through its triangle, which differs: the entry is the one asked for.
  TBitmap lanczos, triangle;
  lanczos.Assign(b);
  triangle.Assign(b);
  // Reference results from the resampler's own entries; the layer's smooth resize must match the
  // Lanczos3 one byte for byte on row 1.
  Resample32(lanczos, 9, 3, Resample32Filters[kResample32Lanczos3]);
  Resample32(triangle, 9, 3, Resample32Filters[kResample32Triangle]);
  bool differsFromTriangle = false;
  for (int x = 0; x < 9 * 4; ++x) {
    EXPECT_EQ(r.ScanLine(1)[x], lanczos.ScanLine(1)[x]) << "byte " << x;
    differsFromTriangle |= r.ScanLine(1)[x] != triangle.ScanLine(1)[x];
  }
  // Proves the two filters give different bytes on this picture, so matching Lanczos3 actually
  // tells the filters apart.
  EXPECT_TRUE(differsFromTriangle);
  // Transparency is resampled with the colour: between the opaque second
  // pixel and the 100 of the third.
  EXPECT_GT(r.ScanLine(1)[4 * 5 + 3], 0);
  EXPECT_LT(r.ScanLine(1)[4 * 5 + 3], 200);
}

TEST_F(ImageLayersTest, TransparencyAsGreyAndAFileOverTheBackground) {
  TBitmap b;
  Fill32(b, 2, 2, 200, 100, 50, 0);
  // Pixel (0, 0) gets transparency 255 and pixel (1, 1) gets 128; the others stay 0.
  b.ScanLine(0)[3] = 255;
  b.ScanLine(1)[4 + 3] = 128;
  layers.AddImageLayer(b, -1, "g");
  state.ImageLayers[1].X = 3;
  state.ImageLayers[1].Y = 2;
  TBitmap gray;
  // The grey bitmap is 8-bit, with one byte per pixel copied from the transparency byte.
  layers.LayerTransparencyToGray(gray, 1);
  EXPECT_EQ(gray.PixelFormat(), pf8bit);
  EXPECT_EQ(gray.ScanLine(0)[0], 255);
  EXPECT_EQ(gray.ScanLine(1)[1], 128);
  EXPECT_EQ(gray.ScanLine(1)[0], 0);
  TBitmap out;
  // The layer file is drawn at the layer's X, Y (3, 2): layer pixel (0, 0) falls on (3, 2) and (1,
  // 1) on (4, 3). Picture pixels the layer does not cover keep the background colour 10, 20, 30.
  layers.ComposeFileOverBackground(out, layers.LayerFileName(1));
  EXPECT_EQ(PixelAt(out, 3, 2), (Rgb{10, 20, 30})) << "transparency 255 is skipped";
  EXPECT_EQ(PixelAt(out, 4, 3), (Rgb{200, 100, 50})) << "below 255 is drawn opaque";
  EXPECT_EQ(PixelAt(out, 0, 0), (Rgb{10, 20, 30}));
}

}  // namespace
