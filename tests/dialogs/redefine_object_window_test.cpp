// "Redefine object": the scaled and turned object clipboard, and the
// side-by-side resize and rotation it uses.
#include "dialogs/redefine_object_window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <functional>

#include "common/spin_arrows.h"

#include "dialogs/dialog_protocol.h"
#include "dialogs/fake_dialog_host.h"
#include "imaging/resample_filters.h"
#include "pixel/pixlib.h"

namespace {

// Two pictures of the same size with the same pixels.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

// A 40 x 20 red object, opaque on its left half, invisible on its right.
void MakeObject(TBitmap& b) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(80, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* c = b.ScanLine(y) + x * 3;
      c[0] = c[1] = 0;
      c[2] = 255;
      uint8_t* a = b.ScanLine(y) + (40 + x) * 3;
      a[0] = a[1] = a[2] = x < 20 ? 0 : 255;
    }
}

class ObjectHost : public TFakeDialogHost {
 public:
  TBitmap Object;
  int Saves = 0, Shows = 0;
  void LoadObjectClipboard(TBitmap& o) override { o.Assign(Object); }
  void SaveObjectClipboard(const TBitmap& o) override {
    Object.Assign(o);
    ++Saves;
  }
  void ShowCurrentObject(TBitmap&) override { ++Shows; }
};

TEST(SideBySideObjects, ResizeAndRotateTreatBothHalves) {
  TBitmap o;
  MakeObject(o);
  ResizeObject(o, 20, 10, 0);
  ASSERT_EQ(o.Width(), 40);
  ASSERT_EQ(o.Height(), 10);
  EXPECT_EQ(o.ScanLine(5)[2], 255);
  EXPECT_EQ(o.ScanLine(5)[(20 + 2) * 3], 0) << "left of the transparency half stays opaque";
  EXPECT_EQ(o.ScanLine(5)[(20 + 17) * 3], 255);
  MakeObject(o);
  RotateObject(o, 90);
  ASSERT_EQ(o.Width() / 2, 20) << "a quarter turn exchanges width and height";
  ASSERT_EQ(o.Height(), 40);
  // After a clockwise quarter turn the opaque left half lies above.
  EXPECT_EQ(o.ScanLine(4)[(20 + 10) * 3], 0);
  EXPECT_EQ(o.ScanLine(35)[(20 + 10) * 3], 255);
  // A turn back by the same angle brings it where it was.
  RotateObject(o, -90);
  ASSERT_EQ(o.Width(), 80);
  ASSERT_EQ(o.Height(), 20);
  EXPECT_EQ(o.ScanLine(10)[(40 + 5) * 3], 0);
  EXPECT_EQ(o.ScanLine(10)[(40 + 35) * 3], 255);
}

// Each filter number resizes both halves with its own resampling: 0 the
// pixel library's bilinear resize, 1 to 5 the processing component's
// triangle, Hermite, Lanczos 3, B-spline and Mitchell filters; any other
// number leaves the object alone.
TEST(SideBySideObjects, ResizeFilterNumbersPickTheirResampling) {
  // A sharp-edged pattern, so that every resampling leaves its own trace.
  TBitmap half;
  half.SetPixelFormat(pf24bit);
  half.SetSize(23, 17);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x)
      half.SetPixel(x, y, ((x / 3 + y / 2) % 2) ? RGB(250, uint8_t(9 * x), 20) : RGB(5, 60, uint8_t(12 * y)));
  TBitmap object;
  object.SetPixelFormat(pf24bit);
  object.SetSize(46, 17);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) {
      object.SetPixel(x, y, half.GetPixel(x, y));
      object.SetPixel(23 + x, y, half.GetPixel(22 - x, y));  // the transparency half differs
    }
  const auto halves = [](const TBitmap& o, TBitmap& left, TBitmap& right) {
    const int w = o.Width() / 2;
    left.SetPixelFormat(pf24bit);
    right.SetPixelFormat(pf24bit);
    left.SetSize(w, o.Height());
    right.SetSize(w, o.Height());
    for (int y = 0; y < o.Height(); ++y)
      for (int x = 0; x < w; ++x) {
        left.SetPixel(x, y, o.GetPixel(x, y));
        right.SetPixel(x, y, o.GetPixel(w + x, y));
      }
  };
  TBitmap sourceLeft, sourceRight;
  halves(object, sourceLeft, sourceRight);
  const auto expected = [&](int filter, const TBitmap& source, TBitmap& out) {
    out.Assign(source);
    if (filter == 0)
      Tmypix().ResizeBilinear(out, 37, 11);
    else
      ResampleBitmap(out, 37, 11, filter);
  };
  const struct {
    int number;
    int resampling;  // 0: the bilinear resize, else a TResampleFilter
    int notThis;     // a resampling the number does not stand for
  } cases[] = {{orBilinear, 0, rfNone},        {orTriangle, rfTriangle, rfBell}, {orHermite, rfHermite, rfTriangle},
               {orLanczos3, rfLanczos3, rfBell}, {orBSpline, rfBSpline, rfLanczos3}, {orMitchell, rfMitchell, rfLanczos3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    TBitmap o;
    o.Assign(object);
    ResizeObject(o, 37, 11, c.number);
    ASSERT_EQ(o.Width(), 74);
    ASSERT_EQ(o.Height(), 11);
    TBitmap left, right, wantLeft, wantRight, otherLeft;
    halves(o, left, right);
    expected(c.resampling, sourceLeft, wantLeft);
    expected(c.resampling, sourceRight, wantRight);
    EXPECT_TRUE(SamePixels(left, wantLeft)) << "colour half";
    EXPECT_TRUE(SamePixels(right, wantRight)) << "transparency half";
    otherLeft.Assign(sourceLeft);
    ResampleBitmap(otherLeft, 37, 11, c.notThis);
    EXPECT_FALSE(SamePixels(left, otherLeft)) << "the pattern tells the resamplings apart";
  }
  for (int number : {-1, 6, 9}) {
    TBitmap o;
    o.Assign(object);
    ResizeObject(o, 37, 11, number);
    EXPECT_TRUE(SamePixels(o, object)) << number;
  }
}

TEST(RedefineObject, ScaleAndAngleRewriteTheObjectAndNothingElseDoesNot) {
  ObjectHost host;
  MakeObject(host.Object);
  {
    auto* w = new TRedefineObjectWindow(host);
    EXPECT_TRUE(w->PreviewPicture().Empty()) << "the preview waits for the first turn";
    w->UpDown2->setValue(15);
    w->UpDown2->setValue(0);
    w->OKBtn->click();
    EXPECT_EQ(host.Saves, 0) << "100 % and 0 degrees change nothing";
  }
  auto* w = new TRedefineObjectWindow(host);
  w->UpDown1->setValue(50);
  w->OKBtn->click();
  EXPECT_EQ(host.Saves, 1);
  EXPECT_EQ(host.Shows, 1);
  EXPECT_EQ(host.Object.Width(), 40);
  EXPECT_EQ(host.Object.Height(), 10);
  // Scales whose size rounds to nothing reach the resize as they are, which
  // keeps the object's size (1 % of 40 x 10 is 0 x 0 after rounding).
  for (int scale : {0, 1}) {
    auto* z = new TRedefineObjectWindow(host);
    z->UpDown1->setValue(scale);
    z->OKBtn->click();
    EXPECT_EQ(host.Object.Width(), 40) << scale << " %";
    EXPECT_EQ(host.Object.Height(), 10) << scale << " %";
  }
}

// The preview follows the angle's arrows (mouse or arrow keys) and shows the
// angle they step to; a typed or set angle leaves it as it was.
TEST(RedefineObject, OnlyTheAngleArrowsRedrawThePreview) {
  ObjectHost host;
  MakeObject(host.Object);
  auto* w = new TRedefineObjectWindow(host);
  w->show();
  const struct {
    const char* how;
    std::function<void(QSpinBox*)> act;
    int angle;
    bool redraws;
  } cases[] = {
      {"angle set", [](QSpinBox* b) { b->setValue(15); }, 15, false},
      {"angle typed",
       [](QSpinBox* b) {
         b->selectAll();
         QTest::keyClicks(b, "30");
       },
       30, false},
      {"up arrow", [](QSpinBox* b) { testsupport::ClickSpinArrow(b, true); }, 31, true},
      {"angle typed after a preview",
       [](QSpinBox* b) {
         b->selectAll();
         QTest::keyClicks(b, "-40");
       },
       -40, false},
      {"down key", [](QSpinBox* b) { QTest::keyClick(b, Qt::Key_Down); }, -41, true},
      {"down arrow", [](QSpinBox* b) { testsupport::ClickSpinArrow(b, false); }, -42, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TBitmap before;
    before.Assign(w->PreviewPicture());
    c.act(w->UpDown2);
    ASSERT_EQ(w->UpDown2->value(), c.angle);
    if (!c.redraws) {
      EXPECT_TRUE(SamePixels(w->PreviewPicture(), before));
      continue;
    }
    ASSERT_EQ(w->PreviewPicture().Width(), 200);
    EXPECT_FALSE(SamePixels(w->PreviewPicture(), before)) << "a turned object differs from the last preview";
    TBitmap shown;
    shown.Assign(w->PreviewPicture());
    w->UpdatePreview();  // the preview of the angle now in the up-down
    EXPECT_TRUE(SamePixels(shown, w->PreviewPicture())) << "the preview is of the stepped-to angle";
  }
  w->close();
}

}  // namespace
