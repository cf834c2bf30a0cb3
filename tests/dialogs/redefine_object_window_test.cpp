// "Redefine object": the scaled and turned object clipboard, and the
// side-by-side resize and rotation it uses.
#include "dialogs/redefine_object_window.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSpinBox>

#include "dialogs/fake_dialog_host.h"

namespace {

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
  void ShowCurrentObject(const TBitmap&) override { ++Shows; }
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

TEST(RedefineObject, ScaleAndAngleRewriteTheObjectAndNothingElseDoesNot) {
  ObjectHost host;
  MakeObject(host.Object);
  {
    auto* w = new TRedefineObjectWindow(host);
    EXPECT_EQ(w->PreviewPicture().Width(), 200);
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
  auto* z = new TRedefineObjectWindow(host);
  z->UpDown1->setValue(0);
  z->OKBtn->click();
  EXPECT_GE(host.Object.Width(), 2) << "a scale of 0 keeps a pixel";
}

}  // namespace
