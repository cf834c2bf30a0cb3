// The Transform Selection dialog on a small picture with a rectangle
// selected: neutral values keep the selection, live previews start again
// from the mask file each time and are undone by closing, "OK" writes the
// file, "Adapt to Frame" fits the mask to the picture, and scaled sizes stay
// at one pixel or more and within the shared picture limit.
#include "dialogs/transform_selection_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "common/file_size_limit.h"
#include "dialogs/dialog_protocol.h"
#include "dialogs/fake_dialog_host.h"
#include "dialogs/lslider.h"
#include "platform/limits.h"
#include "platform/notice.h"
#include "platform/ui/message_box.h"

namespace {

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// An 8-bit grey mask of w x h: 0 inside the rectangle, 255 elsewhere.
void RectMask(TBitmap& m, int w, int h, const TRect& r) {
  m.SetPixelFormat(pf8bit);
  m.SetSize(w, h);
  std::vector<TRGBQuad> grey(256);
  for (int i = 0; i < 256; ++i) grey[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  m.SetPalette(grey);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.ScanLine(y)[x] = (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) ? 0 : 255;
  m.Changed();
}

std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TransformSelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    SetMessageHook([this](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(m);
      return int(mrOk);
    });
    host.MakePicture(40, 30);
    WriteMask(40, 30, kRect);
  }
  void TearDown() override {
    if (dialog) dialog->close();
    FlushDeletes();
    SetMessageHook(nullptr);
  }
  void WriteMask(int w, int h, const TRect& r) {
    TBitmap mask;
    RectMask(mask, w, h, r);
    mask.SaveToFile(MaskFile());
    host.SelectionFromMask(mask, kTransformMaskThreshold);
    host.Selection = true;
  }
  std::string MaskFile() const { return host.Folder() + kSelectionMaskFile; }
  TTransformSelectionDialog& Open() {
    dialog = new TTransformSelectionDialog(host);
    dialog->show();
    return *dialog;
  }
  void Release(TLSlider* s, int v) {
    s->SetSliderPos(v);
    dialog->LSliderChange(s);
  }
  TRect Selected() const { return SelectionBounds(host.SelectionMask(), 40, 30); }
  // The cells as the mask file gives them.
  std::vector<uint8_t> CellsOfFile() {
    TFakeDialogHost other;
    other.MakePicture(40, 30);
    TBitmap m;
    m.LoadFromFile(MaskFile());
    other.SelectionFromMask(m, kTransformMaskThreshold);
    return other.Cells;
  }

  static constexpr TRect kRect{10, 5, 20, 15};
  TFakeDialogHost host;
  QPointer<TTransformSelectionDialog> dialog;
  std::vector<std::string> messages;
};

TEST_F(TransformSelectionTest, NeutralValuesKeepTheSelectionAndTheFile) {
  const std::vector<uint8_t> cells = host.Cells;
  const std::vector<uint8_t> file = FileBytes(MaskFile());
  TTransformSelectionDialog& d = Open();
  EXPECT_EQ(host.SelectionUndos, 1) << "showing records the selection before";
  EXPECT_FALSE(host.WindowsEnabled);
  EXPECT_EQ(d.SelectionBounds, kRect);
  Release(d.LSlider1, 100);
  EXPECT_EQ(host.Cells, cells) << "the live preview at 100 %, 100 %, 0 degrees";
  d.BitBtn1->click();
  FlushDeletes();
  EXPECT_TRUE(dialog.isNull());
  EXPECT_TRUE(host.WindowsEnabled);
  EXPECT_EQ(host.Cells, cells) << "committed at 100 %, 100 %, 0 degrees";
  EXPECT_EQ(CellsOfFile(), cells);
}

TEST_F(TransformSelectionTest, LivePreviewsStartFromTheFileAndClosingRestoresIt) {
  const std::vector<uint8_t> cells = host.Cells;
  const std::vector<uint8_t> file = FileBytes(MaskFile());
  TTransformSelectionDialog& d = Open();
  // The live scaling takes source pixel round((i + 0.499) x old / new) for
  // pixel i: twice as large, pixels 19..38 come from 10..19.
  const struct {
    int width, height, angle;
    TRect selected;
  } cases[] = {
      {200, 100, 0, {19, 5, 39, 15}},    // twice as wide, cut at the picture's right edge
      {200, 100, 0, {19, 5, 39, 15}},    // the same again: nothing piles up
      {50, 100, 0, {5, 5, 10, 15}},      // half as wide
      {100, 200, 0, {10, 9, 20, 29}},    // twice as high
      {100, 100, 180, {20, 15, 30, 25}}, // half a turn about the centre
  };
  for (const auto& c : cases) {
    d.LSlider1->SetSliderPos(c.width);
    d.LSlider2->SetSliderPos(c.height);
    Release(d.LSlider3, c.angle);
    EXPECT_EQ(Selected(), c.selected) << c.width << " % x " << c.height << " %, " << c.angle << " degrees";
  }
  EXPECT_EQ(d.Label6->text().toStdString(), "180 \u00b0");
  EXPECT_EQ(FileBytes(MaskFile()), file) << "live previews leave the file alone";
  const int refreshes = host.Refreshes;
  d.close();
  FlushDeletes();
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(host.Cells, cells) << "closing without OK: the selection follows the file again";
  EXPECT_GT(host.Refreshes, refreshes);
}

TEST_F(TransformSelectionTest, OkWritesTheTransformedMaskAndTheCellsFollowIt) {
  const std::vector<uint8_t> file = FileBytes(MaskFile());
  TTransformSelectionDialog& d = Open();
  d.LSlider1->SetSliderPos(200);
  d.BitBtn1->click();
  FlushDeletes();
  EXPECT_NE(FileBytes(MaskFile()), file);
  TBitmap m;
  m.LoadFromFile(MaskFile());
  EXPECT_EQ(m.Width(), 40);
  EXPECT_EQ(m.Height(), 30);
  EXPECT_EQ(m.PixelFormat(), pf8bit);
  EXPECT_EQ(host.Cells, CellsOfFile()) << "outline and file agree";
  // The resampled rectangle covers the doubled one, its edges softened by
  // the kernel's reach (two source pixels, four here).
  const TRect r = Selected();
  EXPECT_LE(r.Left, 20);
  EXPECT_GE(r.Left, 16);
  EXPECT_EQ(r.Right, 40);
  EXPECT_LE(r.Top, 5);
  EXPECT_GE(r.Top, 3);
  EXPECT_GE(r.Bottom, 15);
  EXPECT_LE(r.Bottom, 17);
}

// "OK" with a mask file that cannot be written: the error goes to the
// program's error report and the window stays open, the file as it was.
TEST_F(TransformSelectionTest, AMaskFileThatCannotBeWrittenIsReportedAndTheWindowStaysOpen) {
  const std::vector<uint8_t> file = FileBytes(MaskFile());
  TTransformSelectionDialog& d = Open();
  d.LSlider1->SetSliderPos(200);
  messages.clear();
  {
    testsupport::FileSizeLimit full(1000);  // the mask needs more than 2,000 bytes
    d.BitBtn1->click();
  }
  FlushDeletes();
  ASSERT_FALSE(dialog.isNull());
  EXPECT_TRUE(dialog->isVisible()) << "the window stays open";
  EXPECT_EQ(dialog->result(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(FileBytes(MaskFile()), file);
}

TEST_F(TransformSelectionTest, AdaptToFrameFitsTheMaskToThePicture) {
  WriteMask(20, 30, {5, 5, 15, 15});  // half the picture's width
  TTransformSelectionDialog& d = Open();
  d.LSlider3->SetSliderPos(30);
  d.CheckBox1->setChecked(true);
  d.CheckBox1Click();
  EXPECT_EQ(d.LSlider1->SliderPos(), 200);
  EXPECT_EQ(d.LSlider2->SliderPos(), 100);
  EXPECT_EQ(d.LSlider3->SliderPos(), 0);
  EXPECT_EQ(d.Label1->text().toStdString(), "200 %");
  for (TLSlider* s : {d.LSlider1, d.LSlider2, d.LSlider3}) EXPECT_FALSE(s->isEnabled());
  EXPECT_EQ(Selected(), (TRect{9, 5, 29, 15})) << "the live result: columns 5..14 doubled";
  d.CheckBox1->setChecked(false);
  d.CheckBox1Click();
  for (TLSlider* s : {d.LSlider1, d.LSlider2, d.LSlider3}) EXPECT_TRUE(s->isEnabled());
  EXPECT_EQ(d.LSlider1->SliderPos(), 200) << "positions stay";

  // A mask a quarter as wide needs 400 %: the slider's range grows to it.
  d.close();
  FlushDeletes();
  WriteMask(10, 30, {0, 0, 5, 30});
  TTransformSelectionDialog& again = Open();
  again.CheckBox1->setChecked(true);
  again.CheckBox1Click();
  EXPECT_EQ(again.LSlider1->MaxValue(), 400);
  EXPECT_EQ(again.LSlider1->SliderPos(), 400);
}

TEST_F(TransformSelectionTest, AdaptToFrameReadsTheMaskSizeFromTheFileHeader) {
  // A mask file whose pixels are cut short still names its size in its header.
  WriteMask(20, 30, {5, 5, 15, 15});
  std::vector<uint8_t> bytes = FileBytes(MaskFile());
  ASSERT_GT(bytes.size(), 1100u);
  bytes.resize(1100);
  std::ofstream(MaskFile(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                       std::streamsize(bytes.size()));
  TTransformSelectionDialog& d = Open();
  d.CheckBox1->setChecked(true);
  d.CheckBox1Click();
  EXPECT_EQ(d.LSlider1->SliderPos(), 200);
  EXPECT_EQ(d.LSlider2->SliderPos(), 100);
  EXPECT_FALSE(d.LSlider1->isEnabled());
}

TEST_F(TransformSelectionTest, EscapeDoesNotCloseTheWindow) {
  TTransformSelectionDialog& d = Open();
  Release(d.LSlider1, 150);
  const std::vector<uint8_t> cells = host.Cells;
  QTest::keyClick(&d, Qt::Key_Escape);
  FlushDeletes();
  ASSERT_FALSE(dialog.isNull());
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(host.Cells, cells) << "the live selection stays";
  EXPECT_FALSE(host.WindowsEnabled);
}

// An unreadable mask file changes nothing; "Adapt to Frame" stays quiet, and
// every transformation, live or by "OK", tells the error once.
TEST_F(TransformSelectionTest, AnUnreadableMaskChangesNothingAndEveryRunTellsIt) {
  const std::vector<uint8_t> cells = host.Cells;
  TTransformSelectionDialog& d = Open();
  const struct {
    const char* what;
    bool missing;  // no file at all, else a file that is not a picture
  } cases[] = {{"not a picture", false}, {"missing", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.missing)
      std::remove(MaskFile().c_str());
    else
      std::ofstream(MaskFile(), std::ios::binary | std::ios::trunc) << "not a picture";
    messages.clear();
    d.CheckBox1->setChecked(true);
    d.CheckBox1Click();
    EXPECT_TRUE(d.LSlider1->isEnabled()) << "Adapt to Frame does nothing without a mask size";
    EXPECT_EQ(d.LSlider1->SliderPos(), 100);
    EXPECT_TRUE(messages.empty());
    d.CheckBox1->setChecked(false);
    d.CheckBox1Click();
    Release(d.LSlider1, 200);
    EXPECT_EQ(messages.size(), 1u) << "a slider release tells the error";
    EXPECT_FALSE(d.TransformSelection(false));
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_FALSE(d.TransformSelection(true));
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_EQ(host.Cells, cells);
    d.LSlider1->SetSliderPos(100);
  }
}

// Every run shows the busy cursor from reading the mask file on and gives
// the default cursor back, also before an unreadable file is told.
TEST_F(TransformSelectionTest, EveryRunShowsTheBusyCursorAndGivesItBack) {
  TTransformSelectionDialog& d = Open();
  std::vector<TNoticeAction> actions;
  bool busy = false;
  std::vector<bool> busyAtMessage;
  SetNoticeHook([&](TNoticeAction a, const std::string&, int) {
    actions.push_back(a);
    if (a == naBusy) busy = true;
    if (a == naIdle) busy = false;
  });
  SetMessageHook([&](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
    messages.push_back(m);
    busyAtMessage.push_back(busy);
    return int(mrOk);
  });
  const struct {
    const char* what;
    bool readable;
    bool commit;
  } cases[] = {{"live", true, false}, {"OK", true, true}, {"unreadable live", false, false},
               {"unreadable OK", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.readable) std::ofstream(MaskFile(), std::ios::binary | std::ios::trunc) << "not a picture";
    actions.clear();
    busyAtMessage.clear();
    d.LSlider1->SetSliderPos(150);
    EXPECT_EQ(d.TransformSelection(c.commit), c.readable);
    EXPECT_EQ(actions, (std::vector<TNoticeAction>{naBusy, naIdle}));
    EXPECT_EQ(busyAtMessage, std::vector<bool>(c.readable ? 0 : 1, false)) << "the error is told with the default cursor";
  }
  SetNoticeHook(nullptr);
}

TEST(TransformSelectionSizes, ScaledSizesKeepASideAtNoughtStayAtOnePixelAndWithinTheLimit) {
  const struct {
    int w, h, px, py, ew, eh;
  } cases[] = {
      {40, 30, 100, 100, 40, 30}, {40, 30, 0, 100, 40, 30},  // 0 % keeps the side
      {4000, 3000, 0, 1, 4000, 30}, {40, 30, 1, 100, 1, 30},  // 0.4 pixels kept at 1
      {200, 100, 50, 300, 100, 300}, {3, 3, 150, 150, 4, 4},  // 4.5 rounds to even
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    ScaledMaskSize(c.w, c.h, c.px, c.py, w, h);
    EXPECT_EQ(w, c.ew) << c.w << " x " << c.h << " at " << c.px << " %, " << c.py << " %";
    EXPECT_EQ(h, c.eh) << c.w << " x " << c.h << " at " << c.px << " %, " << c.py << " %";
  }
  // 60000 x 24000 would pass the limit: both sides shrink alike.
  int w = 0, h = 0;
  ScaledMaskSize(20000, 8000, 300, 300, w, h);
  EXPECT_LE(int64_t(w) * h, kMaxPicturePixels);
  EXPECT_GT(int64_t(w) * h, kMaxPicturePixels * 99 / 100);
  EXPECT_NEAR(double(w) / h, 2.5, 0.01);
}

TEST(TransformSelectionSizes, AdaptToFramePercentsKeepTheMaskWithinTheLimit) {
  int px = 0, py = 0;
  ASSERT_TRUE(AdaptToFramePercents(20, 30, 40, 30, px, py));
  EXPECT_EQ(px, 200);
  EXPECT_EQ(py, 100);
  EXPECT_FALSE(AdaptToFramePercents(-1, 30, 40, 30, px, py)) << "a mask size that could not be read";
  EXPECT_EQ(px, 200) << "untouched";
  // 1338 % of 1000 pixels is 13380: 13380 x 13380 would pass the limit.
  ASSERT_TRUE(AdaptToFramePercents(1000, 1000, 13377, 13377, px, py));
  EXPECT_LE(px, 1337);
  int w = 0, h = 0;
  ScaledMaskSize(1000, 1000, px, py, w, h);
  EXPECT_TRUE(PictureSizeAllowed(w, h)) << w << " x " << h;
  // A one-pixel mask on a very wide picture: a percentage far past the slider's.
  ASSERT_TRUE(AdaptToFramePercents(1, 1, 100000, 1000, px, py));
  EXPECT_EQ(px, 10000000);
  EXPECT_EQ(py, 100000);
}

}  // namespace
