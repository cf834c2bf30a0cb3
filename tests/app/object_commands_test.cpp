// Objects: the mask box, Copy and Cut into the object clipboard, imports into
// the repository, clipboard pictures and frame layers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QImage>

#include "app/layer_commands.h"
#include "app/object_commands.h"
#include "app/picture_load_save.h"
#include "app/projects.h"
#include "dialogs/redefine_object_window.h"
#include "document_fixture.h"
#include "pixel/pixlib.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;

void Solid24(TBitmap& b, int w, int h, TColor c) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  b.Canvas().Brush.Color = c;
  b.Canvas().FillRect(Rect(0, 0, w, h));
}

// With no set cell the box stays inverted, MinX above MaxX, even when the limits 2..2 cover a
// single column and row; Empty reports exactly that state.
TEST(MaskBoundsTest, TheBoxOfSetCellsWithinTheLimits) {
  tmaskarray mask;
  mask.SetSize(10, 8);
  TMaskBounds empty = FindMaskBounds(mask, 2, 2, 2, 2);
  EXPECT_TRUE(empty.Empty()) << "no cell: the box stays inverted even over one column";
  EXPECT_GT(empty.MinX, empty.MaxX);
  // Cells are indexed [x][y], so the set cells are (3,4), (7,1) and (9,7), and each case's
  // expected box is traced from these three.
  mask[3][4] = mask[7][1] = mask[9][7] = 1;
  const struct {
    int x1, y1, x2, y2;
    int minX, minY, maxX, maxY;
  } cases[] = {
      {0, 0, 9, 7, 3, 1, 9, 7},
      {0, 0, 8, 6, 3, 1, 7, 4},  // the far cell outside the limits
      {4, 0, 9, 7, 7, 1, 9, 7},
      {3, 4, 3, 4, 3, 4, 3, 4},
  };
  // Limits 0..8 x 0..6 drop (9,7), leaving columns 3..7 and rows 1..4; a left limit of 4 drops
  // (3,4), leaving columns 7..9 and rows 1..7; limits of one cell give that cell when it is set.
  for (const auto& c : cases) {
    const TMaskBounds b = FindMaskBounds(mask, c.x1, c.y1, c.x2, c.y2);
    // EndX and EndY are checked as one past MaxX and MaxY, an exclusive end of the box.
    EXPECT_EQ((std::vector<int>{b.MinX, b.MinY, b.MaxX, b.MaxY, b.EndX, b.EndY}),
              (std::vector<int>{c.minX, c.minY, c.maxX, c.maxY, c.maxX + 1, c.maxY + 1}))
        << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
  }
  // FindMaskArrayBounds searches the whole array, so it reaches the far cell in column 9.
  const TMaskBounds whole = FindMaskArrayBounds(mask);
  EXPECT_EQ(whole.MaxX, 9);
}

// Adds two helpers to DocumentTest, which supplies the document, the run and files folders, the
// message log and OpenPattern.
class ObjectCommandsTest : public DocumentTest {
 protected:
  // Selects the cells in `cells` with a mask picture of grey `grey` there.
  void Select(const std::vector<std::pair<int, int>>& cells, uint8_t grey = 0) {
    TDocumentState& s = doc.State;
    // The mask array is made 5 cells wider and taller than the picture; only the listed cells are
    // set to 1.
    s.SelectionMask.SetSize(s.PictureWidth + 5, s.PictureHeight + 5);
    TBitmap mask(s.PictureWidth, s.PictureHeight, pf8bit);
    Tmypix pix;
    pix.SetGrayPalette(mask);
    // Every row of the grey mask picture starts at 255, and only the selected cells get `grey` (0
    // by default); the copy tests read that 0 back as an opaque object pixel.
    for (int y = 0; y < mask.Height(); ++y) std::memset(mask.ScanLine(y), 255, size_t(mask.Width()));
    for (auto [x, y] : cells) {
      s.SelectionMask[x][y] = 1;
      mask.ScanLine(y)[x] = grey;
    }
    // Changed is called because the pixels were written through ScanLine rather than through the
    // canvas.
    mask.Changed();
    // The copy and cut commands read this file from the run folder; the last copy test deletes it
    // to show that they stop without it.
    mask.SaveToFile(run / kMaskFileName);
    s.SelectionActive = true;
  }
  // Reloads the object clipboard on each call, so it always reflects the latest import or copy.
  TColor Object(int x, int y) {
    TBitmap object;
    LoadObjectClipboard(object);
    return object.GetPixel(x, y);
  }
};

TEST_F(ObjectCommandsTest, CopyOfAOnePixelSelectionIsAOneByOneObject) {
  OpenPattern("p.bmp", 8, 6, 7);
  Select({{5, 2}});
  TBitmap colour;
  ASSERT_TRUE(CopySelectionToObject(doc, colour));
  TBitmap object;
  LoadObjectClipboard(object);
  // One pixel gives width 2, because the object holds the colour half and the mask half side by
  // side.
  ASSERT_EQ(object.Width(), 2);
  ASSERT_EQ(object.Height(), 1);
  EXPECT_EQ(object.GetPixel(0, 0), doc.State.Background->GetPixel(5, 2));
  // In the mask half 0 means opaque and 0xFFFFFF means invisible.
  EXPECT_EQ(object.GetPixel(1, 0), TColor(0)) << "selected: opaque";
  // The colour half alone is handed back through `colour`, one pixel wide.
  EXPECT_EQ(colour.Width(), 1) << "the colour half goes to the system clipboard";
}

TEST_F(ObjectCommandsTest, CopyStopsAtTheWorkAreasLastColumnAndRow) {
  OpenPattern("p.bmp", 8, 6, 7);
  Select({{1, 1}, {4, 3}, {5, 3}, {3, 4}});  // the last two just past the work area
  // The work area is set after Select. Column 5 and row 4 lie outside Rect(0, 0, 5, 4), so cells
  // (5,3) and (3,4) are dropped and the box spans columns 1..4 and rows 1..3.
  doc.State.WorkArea = Rect(0, 0, 5, 4);
  TBitmap colour;
  ASSERT_TRUE(CopySelectionToObject(doc, colour));
  TBitmap object;
  LoadObjectClipboard(object);
  // Four columns of colour plus four of mask give a width of 8.
  EXPECT_EQ(object.Width(), 2 * 4) << "columns 1 to 4";
  EXPECT_EQ(object.Height(), 3) << "rows 1 to 3";
  // The mask half starts at x = 4, so (4,0) stands for cell (1,1) and (5,0) stands for cell (2,1).
  EXPECT_EQ(object.GetPixel(4, 0), TColor(0)) << "the selected cell (1, 1) opaque";
  EXPECT_EQ(object.GetPixel(5, 0), TColor(0xFFFFFF)) << "an unselected one invisible";
}

TEST_F(ObjectCommandsTest, CopyWithAnEmptyWorkAreaSaysSoAndChangesNothing) {
  OpenPattern("p.bmp", 8, 6, 7);
  // Left and right are both 3, so the work area has zero width.
  doc.State.WorkArea = Rect(3, 0, 3, 6);
  // Messages raised by OpenPattern are cleared so that only the copy's message is counted.
  messages.boxes.clear();
  TBitmap colour;
  EXPECT_FALSE(CopySelectionToObject(doc, colour));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kZeroSelectionMessage);
  EXPECT_FALSE(ObjectClipboardExists());
}

TEST_F(ObjectCommandsTest, CutMakesLayerPixelsInvisibleAndBackgroundPixelsWhite) {
  OpenPattern("p.bmp", 6, 3, 7);
  TBitmap layer(3, 1, pf32bit);
  for (int x = 0; x < 3; ++x) {
    uint8_t* p = layer.ScanLine(0) + x * 4;
    // The bytes are blue, green, red and then transparency, where a transparency of 0 is opaque.
    p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 0;
  }
  layer.Changed();
  ASSERT_TRUE(doc.Layers.AddImageLayer(layer, -1, "cut"));
  // Offsetting the new layer by (2,1) makes picture cell (3,1) its pixel 1.
  doc.State.ImageLayers[1].X = 2;
  doc.State.ImageLayers[1].Y = 1;
  Select({{3, 1}});
  // The cut applies to the current layer, which here is the layer just added.
  CutSelection(doc);
  TBitmap after;
  doc.Layers.LoadLayerBitmap(false, 1, after);
  // Offset 4 + 3 is pixel 1's transparency byte and 4 + 2 its red byte; pixels 0 and 2 keep a
  // transparency of 0.
  EXPECT_EQ(after.ScanLine(0)[4 + 3], 255) << "the selected pixel is invisible";
  EXPECT_EQ(after.ScanLine(0)[4 + 2], 30) << "and keeps its colour";
  EXPECT_EQ(after.ScanLine(0)[3], 0);
  EXPECT_EQ(after.ScanLine(0)[8 + 3], 0);

  // With layer 0 current, the second cut works on the background, where it whitens the cell
  // instead of hiding it.
  doc.State.CurrentImageLayer = 0;
  const TColor kept = doc.State.Background->GetPixel(2, 1);
  CutSelection(doc);
  EXPECT_EQ(doc.State.Background->GetPixel(3, 1), TColor(0xFFFFFF));
  EXPECT_EQ(doc.State.Background->GetPixel(2, 1), kept);
}

TEST_F(ObjectCommandsTest, AClipartImportMakesExactlyTheKeyColourInvisible) {
  TBitmap picture;
  Solid24(picture, 3, 1, RGB(255, 255, 255));
  picture.SetPixel(1, 0, RGB(254, 255, 255));
  picture.SetPixel(2, 0, RGB(0, 0, 0));
  picture.SaveToFile(files / "clip.bmp");
  TObjectsRepository repository;
  TBitmap shown;
  // The 3 x 1 picture becomes a 6-wide object, so its mask half occupies x = 3..5.
  ASSERT_TRUE(ImportObjectFiles(repository, {(files / "clip.bmp").string()}, oikClipart, shown));
  ASSERT_EQ(repository.size(), 1u);
  EXPECT_EQ(Object(3, 0), TColor(0xFFFFFF)) << "pure white: invisible";
  EXPECT_EQ(Object(4, 0), TColor(0)) << "almost white: opaque";
  EXPECT_EQ(Object(5, 0), TColor(0));
}

// The first 6 MB object is still taken although it carries the total past thirty million bytes;
// the two after it are refused with a single message between them.
TEST_F(ObjectCommandsTest, TheRepositoryStopsAtThirtyMillionBytesWithOneMessage) {
  TObjectsRepository repository;
  auto big = std::make_unique<TMemoryStream>();
  big->SetSize(29500000);
  repository.push_back(std::move(big));
  TBitmap picture;
  Solid24(picture, 1000, 1000, RGB(1, 2, 3));  // 6 MB as an object
  std::vector<std::string> list;
  for (int i = 0; i < 3; ++i) {
    list.push_back((files / ("o" + std::to_string(i) + ".bmp")).string());
    picture.SaveToFile(list.back());
  }
  messages.boxes.clear();
  // The return value is the number of objects added.
  EXPECT_EQ(AddObjectsToRepository(repository, list, false, oikPicture), 1);
  EXPECT_EQ(repository.size(), 2u);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kRepositoryFullMessage);
}

// A file that cannot be read stops the import with its error; what came
// before it stays. An object file is taken as it is, whatever its width.
TEST_F(ObjectCommandsTest, AFileThatCannotBeReadStopsTheImportAndObjectFilesAreTakenAsTheyAre) {
  TBitmap picture;
  Solid24(picture, 4, 2, RGB(9, 9, 9));
  picture.SaveToFile(files / "a.bmp");
  { std::ofstream(files / "bad.bmp") << "not a picture"; }
  TBitmap odd;
  Solid24(odd, 5, 2, RGB(9, 9, 9));
  odd.SaveToFile(files / "odd.obv");
  TObjectsRepository repository;
  messages.boxes.clear();
  const std::vector<std::string> list = {(files / "a.bmp").string(), (files / "bad.bmp").string(),
                                         (files / "a.bmp").string()};
  EXPECT_ANY_THROW(AddObjectsToRepository(repository, list, false, oikPicture));
  EXPECT_EQ(repository.size(), 1u) << "the file before the bad one stays, none after it came";
  // The read error arrives as an exception rather than as a message box.
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_EQ(AddObjectsToRepository(repository, {(files / "odd.obv").string()}, false, oikObjectFile), 1);
  ASSERT_EQ(repository.size(), 2u);
  TBitmap back;
  // The stream is rewound before decoding so that LoadFromStream reads it from its start.
  repository[1]->SetPosition(0);
  back.LoadFromStream(*repository[1]);
  // The odd width 5 survives, so an oikObjectFile is not split into halves or converted.
  EXPECT_EQ(back.Width(), 5);
}

TEST_F(ObjectCommandsTest, ThirtyTwoBitImportsKeepTheTransparency) {
  TBitmap picture(2, 1, pf32bit);
  uint8_t* p = picture.ScanLine(0);
  p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 0;    // opaque
  p[4] = 4, p[5] = 5, p[6] = 6, p[7] = 200;  // mostly transparent
  picture.Changed();
  picture.SaveToFile(files / "alpha.bmp");  // byte 3 the transparency, as the program writes it
  TObjectsRepository repository;
  TBitmap shown;
  ASSERT_TRUE(ImportObjectFiles(repository, {(files / "alpha.bmp").string()}, oikBmp32, shown));
  EXPECT_EQ(repository.size(), 1u);
  // The bytes 1, 2, 3 are blue, green, red, so the colour reads back as RGB(3, 2, 1).
  EXPECT_EQ(Object(0, 0), RGB(3, 2, 1));
  // The mask's low byte carries the file's transparency byte unchanged: 0 for pixel 0 and 200 for
  // pixel 1.
  EXPECT_EQ(Object(2, 0) & 0xFF, 0u);
  EXPECT_EQ(Object(3, 0) & 0xFF, 200u);
}

// Only the first file's showing needs the kind's extension: every chosen file
// goes into the repository; a first file without alpha says so at its
// showing and again at its import.
TEST_F(ObjectCommandsTest, ThirtyTwoBitImportsTestOnlyTheFirstFilesExtension) {
  QImage alpha(3, 2, QImage::Format_ARGB32);
  alpha.fill(qRgba(10, 20, 30, 128));
  ASSERT_TRUE(alpha.save(QString::fromStdString((files / "first.data").string()), "PNG"));
  ASSERT_TRUE(alpha.save(QString::fromStdString((files / "second.png").string()), "PNG"));
  TObjectsRepository repository;
  TBitmap shown;
  messages.boxes.clear();
  // The first file is a PNG with alpha under a .data name: it is not shown and no object clipboard
  // is written, yet both files reach the repository without a message.
  EXPECT_FALSE(ImportObjectFiles(repository, {(files / "first.data").string(), (files / "second.png").string()},
                                 oikPng32, shown))
      << "the first file is not shown";
  EXPECT_FALSE(ObjectClipboardExists());
  EXPECT_EQ(repository.size(), 2u) << "both files are imported";
  EXPECT_TRUE(messages.boxes.empty());

  QImage opaque(3, 2, QImage::Format_RGB32);
  opaque.fill(qRgb(10, 20, 30));
  ASSERT_TRUE(opaque.save(QString::fromStdString((files / "flat.png").string()), "PNG"));
  repository.clear();
  // A PNG without alpha is refused: nothing is imported and kNot32BitPngMessage appears twice.
  EXPECT_FALSE(ImportObjectFiles(repository, {(files / "flat.png").string()}, oikPng32, shown));
  EXPECT_TRUE(repository.empty());
  ASSERT_EQ(messages.boxes.size(), 2u) << "once when shown, once when imported";
  for (const auto& box : messages.boxes) EXPECT_EQ(box.text, kNot32BitPngMessage);
}

// --- Layers from files ------------------------------------------------------------------------

// Past the layer limit every further file says so again; a file that cannot
// be read stops the command with its error.
TEST_F(ObjectCommandsTest, LayersFromFilesGoOnPastTheLimitAndStopAtAnUnreadableFile) {
  OpenPattern("base.bmp", 8, 6, 7);
  TBitmap picture;
  Solid24(picture, 4, 2, RGB(9, 9, 9));
  picture.SaveToFile(files / "a.bmp");
  picture.SaveToFile(files / "b.bmp");
  // With 59 layers neither file can be added, and each file raises its own refusal.
  doc.State.ImageLayerCount = 59;
  messages.boxes.clear();
  EXPECT_EQ(NewLayersFromFiles(doc, {(files / "a.bmp").string(), (files / "b.bmp").string()}), 0);
  ASSERT_EQ(messages.boxes.size(), 2u) << "one refusal for each file";
  EXPECT_EQ(messages.boxes[1].text, messages.boxes[0].text);
  doc.State.ImageLayerCount = 0;
  { std::ofstream(files / "bad.bmp") << "not a picture"; }
  // The unreadable file comes first, so the readable one after it never becomes a layer.
  EXPECT_ANY_THROW(NewLayersFromFiles(doc, {(files / "bad.bmp").string(), (files / "a.bmp").string()}));
  EXPECT_EQ(doc.State.ImageLayerCount, 0) << "nothing after the unreadable file";
}

// Counts the redraws that compose the picture and those that activate.
struct RedrawCounter : TDocumentView {
  // Counts calls to each override so the test can check how many redraws the command asks for.
  int composed = 0, activated = 0;
  void PreviewsChanged(int) override { ++composed; }
  void ActivateMainWindow() override { ++activated; }
};

TEST_F(ObjectCommandsTest, LayersFromThirtyTwoBitPngsAreComposedOnceAtTheEnd) {
  OpenPattern("base.bmp", 8, 6, 7);
  QImage alpha(3, 2, QImage::Format_ARGB32);
  alpha.fill(qRgba(10, 20, 30, 128));
  std::vector<std::string> list;
  for (const char* name : {"one.png", "two.png", "three.png"}) {
    list.push_back((files / name).string());
    ASSERT_TRUE(alpha.save(QString::fromStdString(list.back()), "PNG"));
  }
  RedrawCounter counter;
  // The view is detached again before `counter` goes out of scope, so the fixture's document keeps
  // no pointer to it.
  doc.View = &counter;
  int shown = 0;
  EXPECT_EQ(NewLayersFrom32BitPngs(doc, list, [&shown] { ++shown; }), 3);
  doc.View = nullptr;
  EXPECT_EQ(doc.State.ImageLayerCount, 3);
  // Index 3 is the third new layer, named after its file without the extension.
  EXPECT_EQ(doc.State.ImageLayers[3].Name, "three");
  EXPECT_EQ(shown, 3) << "the Layers window after every layer";
  EXPECT_EQ(counter.composed, 1);
  EXPECT_EQ(counter.activated, 1);
}

// --- A selection's mask picture that cannot be read ---------------------------------------------

TEST_F(ObjectCommandsTest, CopyAndCutStopWhenTheMaskPictureCannotBeRead) {
  OpenPattern("p.bmp", 8, 6, 7);
  Select({{2, 2}, {3, 3}});
  // Removing the mask picture after Select leaves the selection active but gives the commands
  // nothing to read.
  fs::remove(run / kMaskFileName);
  TBitmap before;
  // A copy of the background taken beforehand lets the test confirm that the failed cut changed no
  // pixel.
  before.Assign(*doc.State.Background);
  TBitmap colour;
  EXPECT_ANY_THROW(CopySelectionToObject(doc, colour));
  EXPECT_FALSE(ObjectClipboardExists()) << "no object with an all opaque half";
  EXPECT_ANY_THROW(CutSelection(doc));
  EXPECT_TRUE(doctest::SamePixels(before, *doc.State.Background)) << "no pixel was whitened";
}

TEST_F(ObjectCommandsTest, AClipboardPictureWithAlphaBecomesItsTransparency) {
  TBitmap picture(2, 1, pf32bit);
  uint8_t* p = picture.ScanLine(0);
  p[3] = 255;  // alpha: opaque
  p[7] = 55;
  picture.Changed();
  TBitmap withAlpha;
  withAlpha.Assign(picture);
  // With the mask flag set, each alpha becomes a transparency of 255 - alpha: 255 gives 0 and 55
  // gives 200.
  ObjectFromClipboardPicture(withAlpha, true);
  ASSERT_EQ(withAlpha.Width(), 4);
  EXPECT_EQ(withAlpha.GetPixel(2, 0) & 0xFF, 0u);
  EXPECT_EQ(withAlpha.GetPixel(3, 0) & 0xFF, 200u);
  // Without the mask flag every object pixel is opaque, whatever its alpha.
  ObjectFromClipboardPicture(picture, false);
  EXPECT_EQ(picture.GetPixel(3, 0), TColor(0)) << "without the mask: opaque";
}

TEST_F(ObjectCommandsTest, CopyToObjectTakesTheCurrentLayerWithItsTransparency) {
  OpenPattern("p.bmp", 6, 3, 7);
  TBitmap layer(2, 1, pf32bit);
  layer.ScanLine(0)[3] = 0;
  layer.ScanLine(0)[7] = 77;
  layer.Changed();
  ASSERT_TRUE(doc.Layers.AddImageLayer(layer, -1, "l"));
  ASSERT_TRUE(CopyLayerToObject(doc));
  // The layer's transparency byte 77 lands in the mask half at x = 3.
  EXPECT_EQ(Object(3, 0) & 0xFF, 77u);
  doc.State.CurrentImageLayer = 0;
  // With the background current there is no layer to copy, and the call returns false.
  EXPECT_FALSE(CopyLayerToObject(doc));
}

}  // namespace

namespace {

TEST(ObjectRotation, TheNewCornersOfARotatedObjectAreInvisible) {
  // An opaque 40 x 20 object, red.
  TBitmap object(80, 20, pf24bit);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 80; ++x) object.SetPixel(x, y, x < 40 ? RGB(255, 0, 0) : RGB(0, 0, 0));
  RotateObject(object, 30);
  // Half the width is the rotated colour width, and the mask half starts at this column.
  const int half = object.Width() / 2;
  ASSERT_GT(half, 40) << "the canvas grows to the rotated bounds";
  // Each corner of the mask half must be 255, invisible, because the rotation adds these areas.
  for (auto [x, y] : {std::pair{0, 0}, {half - 1, 0}, {0, object.Height() - 1}, {half - 1, object.Height() - 1}})
    EXPECT_EQ(object.GetPixel(half + x, y) & 0xFF, 255u) << "corner " << x << "," << y;
  EXPECT_EQ(object.GetPixel(half + half / 2, object.Height() / 2) & 0xFF, 0u) << "the middle stays opaque";
  // The colour half's new corners are black, as the rotation's background.
  for (auto [x, y] : {std::pair{0, 0}, {half - 1, object.Height() - 1}})
    EXPECT_EQ(object.GetPixel(x, y), TColor(0)) << "colour corner " << x << "," << y;
}

TEST(ObjectRotation, AQuarterTurnIsClockwiseAndSwapsWidthAndHeight) {
  // A 4 x 2 object, blue with a red top-left pixel, fully opaque.
  TBitmap object(8, 2, pf24bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) object.SetPixel(x, y, x < 4 ? RGB(0, 0, 255) : RGB(0, 0, 0));
  // A red top-left pixel shows which way the quarter turn goes.
  object.SetPixel(0, 0, RGB(255, 0, 0));
  RotateObject(object, 90);
  ASSERT_EQ(object.Width(), 4) << "two columns of colour, two of transparency";
  ASSERT_EQ(object.Height(), 4);
  // After the turn the colour half is 2 wide, so its top-right pixel is x = 1.
  EXPECT_EQ(object.GetPixel(1, 0), RGB(255, 0, 0)) << "the top-left corner went to the top right";
  EXPECT_EQ(object.GetPixel(0, 0), RGB(0, 0, 255));
  // Column 3 belongs to the mask half and stays fully opaque.
  for (int y = 0; y < 4; ++y) EXPECT_EQ(object.GetPixel(3, y) & 0xFF, 0u) << "opaque, row " << y;
}

}  // namespace
