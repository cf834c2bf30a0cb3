// The picture combo: item texts with image indices and how items are drawn.
#include "dialogs/picture_combo_box.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QPainter>
#include <QTest>

#include "dialogs/control_colors.h"
#include "dialogs/image_list.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"

namespace {

// Image i of the list is a solid square of this colour.
QColor ImageColor(int i) { return QColor(20 * i + 10, 255 - 20 * i, 100); }

// Builds a list of 16 x 16 images where image i is filled solid with ImageColor(i). The 8 colours
// the fixture uses, from (10, 255, 100) to (150, 115, 100), differ from each other, from the green
// fill and from the magenta background, so counting one colour finds one image.
TImageList SolidImages(int count) {
  TImageList list(16, 16);
  for (int i = 0; i < count; ++i) {
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(ImageColor(i));
    list.Add(img);
  }
  return list;
}

// The caption is the text before the first bar and keeps its blanks ("Curves " stays as it is).
// The index is read from the rest of the text. With no bar the index is 0. "Two|3|4" shows the
// split is at the first bar, because the rest, "3|4", is not a number.
TEST(PictureItemText, CaptionBeforeTheBarAndImageIndexAfterIt) {
  const struct {
    const char* text;
    const char* caption;
    // std::nullopt marks a text whose index cannot be read. For the same kind of text, the combo's
    // GetItemImageIndex throws EConvertError instead.
    std::optional<int> image;
  } cases[] = {
      {"Curves |5", "Curves ", 5},
      {"None|-1", "None", -1},
      {"Grayscale", "Grayscale", 0},
      {"Levels| 12", "Levels", 12},
      // Read as every integer field of the program: a blank after the
      // number is refused, "$" is hexadecimal.
      {"Levels| 12 ", "Levels", std::nullopt},
      {"Hue|$C", "Hue", 12},
      {"Odd|x", "Odd", std::nullopt},
      {"Two|3|4", "Two", std::nullopt},
      {"Empty|", "Empty", std::nullopt},
      {"|7", "", 7},
  };
  for (const auto& c : cases) {
    // Each case is checked with both functions, and the text is streamed so a failure names its
    // case.
    EXPECT_EQ(PictureItemCaption(c.text), c.caption) << c.text;
    EXPECT_EQ(PictureItemImageIndex(c.text), c.image) << c.text;
  }
}

// The fixture combo holds one item of each kind, addressed by index: a readable index (0), -1 (1),
// no bar (2) and an unreadable index (3). Each has the green fill RGB(0, 128, 0) and the 8-image
// list.
class PictureComboTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* s : {"Curves |5", "None|-1", "Grayscale", "Odd|x"}) combo.AddItem(s);
    combo.SetBackgroundColour(RGB(0, 128, 0));
    // The list is set after the items, and the item height then follows the 16-pixel images (20,
    // checked in the first test).
    combo.SetImageList(&images);
    // Plain pixels, so that the colours drawn can be counted.
    QFont f = combo.font();
    // Without anti-aliasing, each caption pixel is either ink or the fill, so CountInk can treat
    // every non-fill pixel as drawn.
    f.setStyleStrategy(QFont::NoAntialias);
    combo.setFont(f);
  }
  // Item `index` drawn into a 200-pixel line of the item height.
  QImage Draw(int index, bool selected = false) {
    QImage img(200, combo.ItemHeight(), QImage::Format_RGB32);
    // Magenta is never drawn by the item, so any magenta left after DrawItem is a pixel the item
    // did not paint.
    img.fill(Qt::magenta);
    QPainter p(&img);
    combo.DrawItem(p, img.rect(), index, selected);
    return img;
  }
  // Pixels of the colour in columns [x0, x1).
  static int CountColor(const QImage& img, int x0, int x1, QColor c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = x0; x < x1; ++x) n += img.pixelColor(x, y) == c;
    return n;
  }
  // Pixels in columns [x0, x1) that are neither the fill nor the image.
  static int CountInk(const QImage& img, int x0, int x1) {
    // Counts all pixels in the columns and subtracts the green ones. Image pixels and untouched
    // magenta both count as ink. For example, columns 16 to 19 of a 20-row line are 80 pixels, all
    // of which must be fill for the result to be 0.
    return (x1 - x0) * img.height() - CountColor(img, x0, x1, QColor(0, 128, 0));
  }

  // images is declared before combo, so it is built first and destroyed after the combo that holds
  // its address.
  TImageList images = SolidImages(8);
  TPictureComboBox combo;
};

TEST_F(PictureComboTest, ItemsGrowToHoldTheirImages) {
  // The item height is the 16-pixel image height plus 4.
  EXPECT_EQ(combo.ItemHeight(), 20) << "16-pixel images and 4 pixels";
  combo.SetImageList(nullptr);
  EXPECT_EQ(combo.ImageList(), &images) << "null is ignored";
  EXPECT_EQ(combo.GetItemCaption(0), "Curves ");
  EXPECT_EQ(combo.GetItemImageIndex(0), 5);
  EXPECT_EQ(combo.GetItemImageIndex(1), -1);
  EXPECT_EQ(combo.GetItemImageIndex(2), 0);
  // For "Odd|x" the combo throws, while PictureItemImageIndex only returns nullopt for the same
  // text.
  EXPECT_THROW(combo.GetItemImageIndex(3), EConvertError);
  EXPECT_EQ(combo.DropDownCount(), 8);
}

TEST_F(PictureComboTest, ItemsDrawTheirImageThenTheCaption) {
  const QImage curves = Draw(0);
  // All 256 pixels of image 5 appear. Rows 1 and 18 are fill, so the 16 image rows are 2 to 17,
  // with 2 rows of fill above and 2 below in the 20-row line.
  EXPECT_EQ(CountColor(curves, 0, 200, ImageColor(5)), 16 * 16) << "image 5, whole";
  EXPECT_EQ(curves.pixelColor(0, 2), ImageColor(5)) << "at (left, top + 2)";
  EXPECT_EQ(curves.pixelColor(15, 17), ImageColor(5));
  EXPECT_EQ(curves.pixelColor(0, 1), QColor(0, 128, 0)) << "the fill above it";
  EXPECT_EQ(curves.pixelColor(0, 18), QColor(0, 128, 0));
  EXPECT_EQ(CountColor(curves, 0, 200, Qt::magenta), 0) << "the whole line is filled";
  // Columns 16 to 19 hold only fill, so the caption starts at x = 20, which is 16 + 4.
  EXPECT_EQ(CountInk(curves, 16, 20), 0) << "the caption starts at the image width + 4";
  EXPECT_GT(CountInk(curves, 20, 200), 20) << "the caption is drawn";

  const QImage none = Draw(1);
  // Index -1 draws none of the 8 images and leaves the image area as fill.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(CountColor(none, 0, 200, ImageColor(i)), 0) << "image " << i;
  EXPECT_EQ(CountInk(none, 0, 20), 0) << "no image for -1";
  EXPECT_GT(CountInk(none, 20, 200), 10);

  // "Grayscale" has no bar, so it reads as index 0 and shows that image in full.
  EXPECT_EQ(CountColor(Draw(2), 0, 20, ImageColor(0)), 16 * 16) << "no bar: image 0";

  // "Odd|x" would throw in GetItemImageIndex, but drawing it must not throw; it is drawn with no
  // image and with its caption.
  const QImage odd = Draw(3);  // must not throw while painting
  EXPECT_EQ(CountInk(odd, 0, 20), 0) << "no image for a non-number";
  EXPECT_GT(CountInk(odd, 20, 200), 10);
}

TEST_F(PictureComboTest, TheSelectedLineKeepsItsFillAndTheCaptionsColour) {
  // Red is set for Text and blue for HighlightedText. The test then checks that selection does not
  // switch the caption to blue or change the green fill.
  const QColor text(200, 0, 0), highlighted(0, 0, 250);
  QPalette pal = combo.palette();
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::HighlightedText, highlighted);
  combo.setPalette(pal);
  for (bool selected : {false, true}) {
    const QImage line = Draw(0, selected);
    // Inside the line, away from the dotted frame of the selected one.
    const QImage inside = line.copy(21, 1, 178, line.height() - 2);
    EXPECT_GT(CountColor(inside, 0, inside.width(), text), 10) << "caption in the font colour, selected " << selected;
    EXPECT_EQ(CountColor(inside, 0, inside.width(), highlighted), 0) << "selected " << selected;
    EXPECT_EQ(line.pixelColor(150, line.height() / 2), QColor(0, 128, 0)) << "the fill stays, selected " << selected;
  }
}

TEST_F(PictureComboTest, WithoutAnImageListTheCaptionStartsAtTheLeft) {
  // The first column of the line that holds anything but the fill.
  const auto firstInk = [](const QImage& img) {
    // The scan goes column by column, so the result is the leftmost column with any non-fill
    // pixel. The line's width is returned when every pixel is fill.
    for (int x = 0; x < img.width(); ++x)
      for (int y = 0; y < img.height(); ++y)
        if (img.pixelColor(x, y) != QColor(0, 128, 0)) return x;
    return img.width();
  };
  // Item 1 has index -1, so with a list its caption starts after the empty 20-pixel image area.
  const int withList = firstInk(Draw(1));  // "None|-1": no image drawn
  TPictureComboBox plain;
  plain.setFont(combo.font());
  plain.SetBackgroundColour(RGB(0, 128, 0));
  plain.AddItem("None|-1");
  // The height is copied from the combo with images, so both lines place the caption at the same
  // height.
  plain.SetItemHeight(combo.ItemHeight());
  QImage img(200, combo.ItemHeight(), QImage::Format_RGB32);
  img.fill(Qt::magenta);
  {
    // The painter is closed at the brace, before img is read.
    QPainter p(&img);
    plain.DrawItem(p, img.rect(), 0, false);
  }
  // A difference of 20 shows that without a list the caption is not moved right by the image width
  // plus 4.
  EXPECT_EQ(withList - firstInk(img), 16 + 4) << "the image width and 4 with a list, nothing without";
}

TEST_F(PictureComboTest, TheShadowIsDrawnUpAndLeftOfTheCaption) {
  const QColor shadow(250, 250, 0);
  combo.SetShadowColour(FromQColor(shadow));
  // The first column and row of the line that hold anything but the fill.
  const auto inkCorner = [](const QImage& img) {
    // The corner starts at (width, height), so each ink pixel found can only lower it. The scan
    // starts at column 16, which skips image 0 in columns 0 to 15, so only the caption and its
    // shadow are seen.
    QPoint corner(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y)
      for (int x = 16; x < img.width(); ++x)
        if (img.pixelColor(x, y) != QColor(0, 128, 0)) corner = {std::min(corner.x(), x), std::min(corner.y(), y)};
    return corner;
  };
  const QImage plain = Draw(2);
  // With the shadow off, which is how the fixture starts, no pixel of the shadow colour is drawn.
  EXPECT_EQ(CountColor(plain, 20, 200, shadow), 0);
  combo.SetShadow(true);
  const QImage shadowed = Draw(2);
  // The count starts at column 19, one column left of where the caption starts, because the shadow
  // can reach there.
  EXPECT_GT(CountColor(shadowed, 19, 200, shadow), 5) << "solid shadow pixels";
  // The shadow sits one pixel up and one pixel left of the caption, so the first ink column and
  // row both move back by 1.
  EXPECT_EQ(inkCorner(shadowed), inkCorner(plain) - QPoint(1, 1));
}

TEST_F(PictureComboTest, TheOpenListAndTheClosedBoxDrawItemsWithTheirImages) {
  int dropDowns = 0;
  combo.OnDropDown = [&](TPictureComboBox&) { ++dropDowns; };
  // The box is 220 pixels wide, which is the width the grab at the next check is counted over.
  combo.resize(220, combo.sizeHint().height());
  combo.setCurrentIndex(0);
  combo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
  // Current item 0 has index 5. More than 100 of its pixels must show in the closed box.
  EXPECT_GT(CountColor(combo.grab().toImage(), 0, 220, ImageColor(5)), 100) << "the closed box shows image 5";

  combo.showPopup();
  // Opening the list calls OnDropDown exactly once.
  EXPECT_EQ(dropDowns, 1);
  QAbstractItemView* view = combo.view();
  ASSERT_TRUE(view->isVisible());
  // A short wait lets the popup paint before its viewport is grabbed.
  QTest::qWait(10);
  const QImage list = view->viewport()->grab().toImage();
  EXPECT_EQ(CountColor(list, 0, list.width(), ImageColor(5)), 16 * 16);
  EXPECT_EQ(CountColor(list, 0, list.width(), ImageColor(0)), 16 * 16) << "Grayscale shows image 0";
  // The row of "None|-1" in the open list has the same 20-pixel height as ItemHeight.
  EXPECT_EQ(view->visualRect(combo.model()->index(1, 0)).height(), 20);
  combo.hidePopup();
}

TEST(PictureCombo, SortedItemsStayInOrder) {
  TPictureComboBox combo;
  // Sorting is switched on before the items are added, so both SetItems and a later AddItem place
  // items by caption.
  combo.SetSorted(true);
  TStringList items;
  for (const char* s : {"Levels|2", "Curves|1", "Hue|3"}) items.Add(s);
  combo.SetItems(items);
  combo.AddItem("Brightness|0");
  ASSERT_EQ(combo.count(), 4);
  // "Brightness", added last, comes first. The captions come back without the bar and the index.
  EXPECT_EQ(combo.GetItemCaption(0), "Brightness");
  EXPECT_EQ(combo.GetItemCaption(1), "Curves");
  EXPECT_EQ(combo.GetItemCaption(3), "Levels");
}

}  // namespace
