// The processing component: attachment, the operation protocol (layouts,
// selection, progress, notification) and undo/redo.
#include "imaging/imaging_proc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/bitmap.h"
#include "proc_fixtures.h"

using namespace procfix;

namespace {

// Writes the colours row by row into a 24-bit platform bitmap, taking pixel (x, y) from index y *
// Width + x, so the vector needs Width * Height entries; for a 2 x 2 bitmap, pixel (1, 1) comes
// from index 3. The fixed stride of three bytes per pixel only fits a 24-bit layout.
void FillTBitmap(TBitmap& b, const std::vector<TIERGB>& pixels) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TIERGB c = pixels[size_t(y * b.Width() + x)];
      uint8_t* p = b.ScanLine(y) + 3 * x;
      // The platform bitmap stores each pixel blue first, then green, then red, so the channels
      // are written in reverse order.
      p[0] = c.b, p[1] = c.g, p[2] = c.r;
    }
}

// Reads one pixel of a 24-bit platform bitmap at three bytes per pixel, the same addressing that
// FillTBitmap writes with.
TIERGB TBitmapPixel(TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  // The braces fill TIERGB in its member order. The checks that read back what FillTBitmap wrote,
  // such as (1, 2, 3) staying (1, 2, 3), depend on that order matching the bytes' blue, green, red
  // order.
  return TIERGB{p[0], p[1], p[2]};
}

}  // namespace

// ---------------------------------------------------------------------------
// Attachment

TEST(ImagingProcAttach, NegativeOnAttachedIEBitmap) {
  // Negative replaces each channel v with 255 - v, so (10, 20, 30) becomes (245, 235, 225) and
  // (200, 0, 255) becomes (55, 255, 0).
  auto pic = MakeRGB(2, 1, {C(10, 20, 30), C(200, 0, 255)});
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  proc.Negative();
  EXPECT_EQ(PixelsRGB(*pic), (std::vector<TIERGB>{C(245, 235, 225), C(55, 255, 0)}));
}

TEST(ImagingProcAttach, NegativeOnAttachedTBitmapMarksItChanged) {
  TBitmap bmp(2, 2, pf24bit);
  FillTBitmap(bmp, {C(0, 0, 0), C(1, 2, 3), C(255, 255, 255), C(100, 50, 25)});
  int changes = 0;
  // Counts the bitmap's change notices, so the check below can see that the component's final
  // refresh reached the platform bitmap.
  bmp.OnChange = [&](TBitmap&) { ++changes; };
  TImagingProc proc;
  proc.SetAttachedBitmap(&bmp);
  proc.Negative();
  EXPECT_EQ(TBitmapPixel(bmp, 0, 0), C(255, 255, 255));
  EXPECT_EQ(TBitmapPixel(bmp, 1, 0), C(254, 253, 252));
  EXPECT_EQ(TBitmapPixel(bmp, 0, 1), C(0, 0, 0));
  EXPECT_EQ(TBitmapPixel(bmp, 1, 1), C(155, 205, 230));
  EXPECT_GE(changes, 1) << "the refresh marks the platform bitmap modified";
}

TEST(ImagingProcAttach, PictureControlIsWorkedOnUntilReleasedOrGone) {
  auto control = std::make_unique<TImage>();
  control->Bitmap().SetPixelFormat(pf24bit);
  control->Bitmap().SetSize(2, 1);
  FillTBitmap(control->Bitmap(), {C(0, 0, 0), C(1, 2, 3)});
  TImagingProc proc;
  // Attaching a picture control also makes the control's own bitmap the attached platform bitmap,
  // as the next two checks show.
  proc.SetAttachedTImage(control.get());
  EXPECT_EQ(proc.GetAttachedTImage(), control.get());
  EXPECT_EQ(proc.GetAttachedBitmap(), &control->Bitmap());
  proc.Negative();
  EXPECT_EQ(TBitmapPixel(control->Bitmap(), 1, 0), C(254, 253, 252));

  // No picture given while a control is attached: nothing changes.
  proc.SetAttachedBitmap(nullptr);
  proc.SetAttachedIEBitmap(nullptr);
  EXPECT_EQ(proc.GetAttachedTImage(), control.get());
  // Negating a second time turns (254, 253, 252) back into (1, 2, 3), which shows that the
  // operation still reached the control's bitmap after the two null calls.
  proc.Negative();
  EXPECT_EQ(TBitmapPixel(control->Bitmap(), 1, 0), C(1, 2, 3));

  // Releasing the control frees the working image's pixels, not the control's.
  proc.SetAttachedTImage(nullptr);
  EXPECT_EQ(proc.GetAttachedTImage(), nullptr);
  // After the release the component keeps a working image of its own, which is empty, while the
  // control's bitmap keeps its size and pixels.
  ASSERT_NE(proc.GetIEBitmap(), nullptr);
  EXPECT_TRUE(proc.GetIEBitmap()->IsEmpty());
  EXPECT_EQ(control->Bitmap().Width(), 2);
  EXPECT_EQ(TBitmapPixel(control->Bitmap(), 1, 0), C(1, 2, 3));

  // A picture given directly replaces the control; a destroyed control is forgotten.
  proc.SetAttachedTImage(control.get());
  auto pic = MakeRGB(1, 1, {C(5, 5, 5)});
  // Attaching an image bitmap directly drops the control attachment.
  proc.SetAttachedIEBitmap(pic.get());
  EXPECT_EQ(proc.GetAttachedTImage(), nullptr);
  proc.SetAttachedTImage(control.get());
  // Destroying the control while it is attached must clear the control, the platform bitmap and
  // the working image. All three getters then return null.
  control.reset();
  EXPECT_EQ(proc.GetAttachedTImage(), nullptr);
  EXPECT_EQ(proc.GetAttachedBitmap(), nullptr);
  EXPECT_EQ(proc.GetIEBitmap(), nullptr);
  int finished = 0;
  proc.OnFinishWork = [&](TImagingProc*) { ++finished; };
  proc.Negative();  // nothing to work on
  // When nothing is attached, the operation returns before it would raise OnFinishWork.
  EXPECT_EQ(finished, 0);
}

TEST(ImagingProcAttach, ClearingTheViewKeepsTheAttachedTBitmap) {
  TBitmap bmp(2, 1, pf24bit);
  FillTBitmap(bmp, {C(0, 0, 0), C(1, 2, 3)});
  TImagingProc proc;
  proc.SetAttachedBitmap(&bmp);
  proc.SetAttachedImaging(nullptr);  // a new own working image, the bitmap still remembered
  proc.Negative();
  // The inverted pixels show that the platform bitmap stayed attached after the view was cleared
  // with null.
  EXPECT_EQ(TBitmapPixel(bmp, 0, 0), C(255, 255, 255));
  EXPECT_EQ(TBitmapPixel(bmp, 1, 0), C(254, 253, 252));
}

TEST(ImagingProcAttach, ClearingTheViewKeepsAnAttachedPictureControl) {
  TImage control;
  control.Bitmap().SetPixelFormat(pf24bit);
  control.Bitmap().SetSize(2, 1);
  FillTBitmap(control.Bitmap(), {C(0, 0, 0), C(1, 2, 3)});
  TImagingProc proc;
  proc.SetAttachedTImage(&control);
  // Passing a null view neither replaces nor forgets an attached picture control.
  proc.SetAttachedImaging(nullptr);
  EXPECT_EQ(proc.GetAttachedTImage(), &control);
  // Still attached: a missing picture changes nothing and operations reach the control.
  proc.SetAttachedBitmap(nullptr);
  proc.Negative();
  EXPECT_EQ(TBitmapPixel(control.Bitmap(), 1, 0), C(254, 253, 252));
}

// A component attached to a 32-bit layer works on it and leaves it a 32-bit
// layer: the colours processed, the transparency bytes carried along.
TEST(ImagingProcAttach, AThirtyTwoBitLayerIsProcessedAndStaysThirtyTwoBits) {
  TBitmap layer(3, 2, pf32bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = layer.ScanLine(y) + 4 * x;
      // Each pixel gets blue 10x, green 100 + y, red 50 and transparency 40x + 100y. Pixel (2, 1),
      // for example, gets blue 20 and transparency 180.
      p[0] = uint8_t(10 * x), p[1] = uint8_t(100 + y), p[2] = 50, p[3] = uint8_t(40 * x + 100 * y);
    }
  TImagingProc proc;
  proc.SetAttachedBitmap(&layer);
  proc.Negative();
  ASSERT_EQ(layer.PixelFormat(), pf32bit);
  // Blue 20 of pixel (2, 1) becomes 255 - 20 = 235, while its transparency byte stays at 40 x 2 +
  // 100 x 1 = 180.
  EXPECT_EQ(layer.ScanLine(1)[4 * 2 + 0], 255 - 20) << "colours processed";
  EXPECT_EQ(layer.ScanLine(1)[4 * 2 + 3], 180) << "transparency kept";
  // A quarter turn counter-clockwise: (x, y) comes from (W - 1 - y, x).
  proc.Rotate(90, false, 0, -1);
  ASSERT_EQ(layer.PixelFormat(), pf32bit);
  // The quarter turn swaps the sides, so the 3 x 2 layer becomes 2 x 3.
  ASSERT_EQ(layer.Width(), 2);
  ASSERT_EQ(layer.Height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) {
      // The source width is 3, so destination (x, y) reads source (2 - y, x). For example, (0, 0)
      // comes from (2, 0): transparency 80, and blue 255 - 20 = 235 after the earlier Negative.
      const int sx = 2 - y, sy = x;
      EXPECT_EQ(layer.ScanLine(y)[4 * x + 3], uint8_t(40 * sx + 100 * sy)) << x << "," << y;
      EXPECT_EQ(layer.ScanLine(y)[4 * x + 0], uint8_t(255 - 10 * sx)) << x << "," << y;
    }
}

TEST(ImagingProcAttach, TBitmapResizedAfterAttachingIsProcessedAtItsNewSize) {
  TBitmap bmp(1, 1, pf24bit);
  FillTBitmap(bmp, {C(0, 0, 0)});
  TImagingProc proc;
  proc.SetAttachedBitmap(&bmp);
  bmp.SetSize(3, 2);  // new pixels are white
  proc.Negative();
  // The working image is read again from the platform bitmap when an operation starts, so it has
  // the new width 3 rather than the width 1 it had when attached.
  ASSERT_EQ(proc.GetIEBitmap()->GetWidth(), 3);
  EXPECT_EQ(TBitmapPixel(bmp, 0, 0), C(255, 255, 255));
  // Pixel (2, 1) was added by the resize and is white, so it reads black once the operation has
  // processed it.
  EXPECT_EQ(TBitmapPixel(bmp, 2, 1), C(0, 0, 0)) << "a pixel of the enlarged area was processed";
}

TEST(ImagingProcAttach, DestroyedTBitmapLeavesNoDanglingAttachment) {
  TImagingProc shared;  // like the main window's component borrowed by several dialogs
  TEvents ev;
  // The recorder collects every progress value and counts the finish notices of the component.
  ev.Attach(shared);
  {
    auto first = std::make_unique<TBitmap>(2, 2, pf24bit);
    shared.SetAttachedBitmap(first.get());
    shared.Negative();
  }  // the first dialog's bitmap is gone
  EXPECT_EQ(shared.GetAttachedBitmap(), nullptr);
  EXPECT_EQ(shared.GetIEBitmap(), nullptr);
  // A fresh recorder, so that only the events raised after the bitmap was destroyed are counted.
  ev = TEvents{};
  ev.Attach(shared);
  shared.Negative();  // must not touch the freed bitmap
  // With nothing attached, PushUndo adds no entry and Undo has nothing to restore, which the undo
  // count of 0 below confirms.
  shared.PushUndo();
  shared.Undo();
  EXPECT_TRUE(ev.progress.empty());
  EXPECT_EQ(ev.finished, 0) << "without a picture an operation does nothing";
  EXPECT_EQ(shared.UndoCount(), 0);

  // The next dialog attaches its own bitmap and works normally.
  TBitmap second(2, 1, pf24bit);
  FillTBitmap(second, {C(0, 0, 0), C(10, 10, 10)});
  shared.SetAttachedBitmap(&second);
  shared.Negative();
  // (10, 10, 10) inverts to (245, 245, 245), and exactly one finish notice arrives, from this
  // operation alone.
  EXPECT_EQ(TBitmapPixel(second, 1, 0), C(245, 245, 245));
  EXPECT_EQ(ev.finished, 1);
}

// Wrapping a 32-bit layer turns it to 24 bits until the component gives it
// back; a layer destroyed first must not be given back into freed memory.
TEST(ImagingProcAttach, LayerDestroyedBeforeTheComponentIsNotWrittenBack) {
  auto proc = std::make_unique<TImagingProc>();
  {
    TBitmap layer(3, 2, pf32bit);
    proc->SetAttachedBitmap(&layer);
    // While the component wraps a 32-bit layer, the layer's format is 24 bits.
    ASSERT_EQ(layer.PixelFormat(), pf24bit) << "turned while wrapped";
  }
  proc.reset();  // the sanitizer build reports a use after free here if the layer is touched
  TBitmap next(3, 2, pf32bit);
  TImagingProc reused;
  // A layer that is still alive when it is released is given back in its 32-bit format.
  reused.SetAttachedBitmap(&next);
  reused.SetAttachedBitmap(nullptr);
  EXPECT_EQ(next.PixelFormat(), pf32bit) << "given back when released";
}

TEST(ImagingProcAttach, DestroyedIEBitmapLeavesNoDanglingAttachment) {
  TImagingProc proc;
  {
    auto pic = MakeRGB(2, 2, std::vector<TIERGB>(4, C(1, 2, 3)));
    proc.SetAttachedIEBitmap(pic.get());
    proc.Negative();
  }
  EXPECT_EQ(proc.GetIEBitmap(), nullptr);
  int finished = 0;
  proc.OnFinishWork = [&](TImagingProc*) { ++finished; };
  proc.Negative();
  // A conversion and a shadow operation are also refused without a picture, and none of them
  // raises OnFinishWork.
  proc.ConvertTo(2, 0);
  proc.AddSoftShadow(1, 1, 1, true, clBlack);
  EXPECT_EQ(finished, 0);
  // A platform bitmap attached afterwards gets a working image again.
  TBitmap bmp(2, 2, pf24bit);
  proc.SetAttachedBitmap(&bmp);
  proc.Negative();
  // The new platform bitmap starts white, so black after Negative shows that a working image was
  // set up again for it.
  EXPECT_EQ(TBitmapPixel(bmp, 0, 0), C(0, 0, 0));
  EXPECT_EQ(finished, 1);
}

TEST(ImagingProcAttach, NilBitmapLeavesTheComponentWithoutPicture) {
  auto pic = MakeRGB(2, 2, std::vector<TIERGB>(4, C(1, 2, 3)));
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  // A null image bitmap detaches the picture. The later Negative raises no finish notice and
  // leaves the former picture's pixels at (1, 2, 3).
  proc.SetAttachedIEBitmap(nullptr);
  int finished = 0;
  proc.OnFinishWork = [&](TImagingProc*) { ++finished; };
  proc.Negative();
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(pic->GetPixelRGB24(0, 0), C(1, 2, 3));
}

TEST(ImagingProcAttach, ViewPictureAndForgetOnDestruction) {
  TImagingProc proc;
  {
    // The test view owns its picture and counts each redisplay request in updates.
    TTestView view(MakeRGB(2, 1, {C(0, 0, 0), C(255, 255, 255)}));
    proc.SetAttachedImaging(&view);
    EXPECT_EQ(proc.GetAttachedImaging(), &view);
    proc.Negative();
    EXPECT_EQ(PixelsRGB(view.Picture()), (std::vector<TIERGB>{C(255, 255, 255), C(0, 0, 0)}));
    // Exactly one redisplay request follows the operation.
    EXPECT_EQ(view.updates, 1) << "the view is told to redisplay";
    // The view replaces its picture: the component follows.
    view.ReplacePicture(MakeRGB(1, 1, {C(1, 1, 1)}));
    proc.Negative();
    EXPECT_EQ(view.Picture().GetPixelRGB24(0, 0), C(254, 254, 254));
  }
  // When the view is destroyed, the component forgets it and falls back to an empty picture of its
  // own.
  EXPECT_EQ(proc.GetAttachedImaging(), nullptr);
  ASSERT_NE(proc.GetIEBitmap(), nullptr) << "the component took a picture of its own";
  EXPECT_TRUE(proc.GetIEBitmap()->IsEmpty());
}

TEST(ImagingProcAttach, NilPictureWithAViewKeepsTheViewAndItsEndNotice) {
  TImagingProc proc;
  {
    TTestView view(MakeRGB(1, 1, {C(0, 0, 0)}));
    proc.SetAttachedImaging(&view);
    // With a view attached, null pictures change neither the attachment nor the view's pixels.
    proc.SetAttachedIEBitmap(nullptr);
    proc.SetAttachedBitmap(nullptr);
    EXPECT_EQ(proc.GetAttachedImaging(), &view);
    proc.Negative();
    EXPECT_EQ(view.Picture().GetPixelRGB24(0, 0), C(255, 255, 255));
  }
  // The view's end still reached the component: nothing points at it.
  EXPECT_EQ(proc.GetAttachedImaging(), nullptr);
  int finished = 0;
  proc.OnFinishWork = [&](TImagingProc*) { ++finished; };
  proc.Negative();
  // After the view's end, operations run on the component's own picture, so the finish notice
  // still arrives.
  EXPECT_EQ(finished, 1) << "works on a picture of its own";
}

// Each way of attaching "no picture" while a view is attached: the view's
// picture keeps its pixels, operations still reach it, and the view's end
// still reaches the component (nothing is left pointing at a dead view).
TEST(ImagingProcAttach, EveryNilAttachmentWithAViewKeepsTheViewsPictureAndEndNotice) {
  // Each case names the detaching call for the trace output and performs it through a captureless
  // lambda converted to a function pointer.
  const struct {
    const char* call;
    void (*detach)(TImagingProc&);
  } cases[] = {
      {"SetAttachedIEBitmap(nullptr)", [](TImagingProc& p) { p.SetAttachedIEBitmap(nullptr); }},
      {"SetAttachedBitmap(nullptr)", [](TImagingProc& p) { p.SetAttachedBitmap(nullptr); }},
      {"SetAttachedTImage(nullptr)", [](TImagingProc& p) { p.SetAttachedTImage(nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    TImagingProc proc;
    {
      TTestView view(MakeRGB(2, 1, {C(0, 0, 0), C(10, 20, 30)}));
      proc.SetAttachedImaging(&view);
      c.detach(proc);
      EXPECT_EQ(proc.GetAttachedImaging(), &view);
      // The view's picture must still hold both pixels; an empty picture here would show that the
      // detach had freed the view's pixels.
      ASSERT_EQ(view.Picture().GetWidth(), 2) << "the view's pixels were released";
      proc.Negative();
      // Black inverts to white and (10, 20, 30) inverts to (245, 235, 225).
      EXPECT_EQ(PixelsRGB(view.Picture()), (std::vector<TIERGB>{C(255, 255, 255), C(245, 235, 225)}));
    }
    EXPECT_EQ(proc.GetAttachedImaging(), nullptr) << "the view's end did not reach the component";
    int finished = 0;
    proc.OnFinishWork = [&](TImagingProc*) { ++finished; };
    proc.Negative();
    EXPECT_EQ(finished, 1) << "works on a picture of its own";
  }
}

TEST(ImagingProcAttach, BackgroundIsTheViewsWhenOneIsAttached) {
  TImagingProc proc;
  // A component without a view starts with a black background.
  EXPECT_EQ(proc.GetBackground(), clBlack);
  proc.SetBackground(clRed);
  EXPECT_EQ(proc.GetBackground(), clRed);
  TTestView view(MakeRGB(1, 1, {C(0, 0, 0)}));
  proc.SetAttachedImaging(&view);
  // While a view is attached, the background is set on the view.
  proc.SetBackground(clBlue);
  EXPECT_EQ(view.GetBackground(), clBlue);
  proc.SetAttachedImaging(nullptr);
  // Once the view is detached, the component's own background, red, is reported again; setting
  // blue on the view did not overwrite it.
  EXPECT_EQ(proc.GetBackground(), clRed);
}

TEST(ImagingProcAttach, PropertiesStartAsDeclared) {
  TImagingProc proc;
  EXPECT_FALSE(proc.AutoUndo);
  EXPECT_TRUE(proc.AutoConvertFormat);
  // The undo limit starts at 1, the same floor that SetUndoLimit enforces for zero or negative
  // values.
  EXPECT_EQ(proc.GetUndoLimit(), 1);
  EXPECT_EQ(proc.MsgLanguage, msSystem);
  EXPECT_EQ(proc.PreviewsParams, 0);
  EXPECT_EQ(proc.DialogParams().Double1, 1.7);
  EXPECT_EQ(proc.DialogParams().Matrix[4], 1);
  EXPECT_EQ(proc.DialogParams().Values5[2], -1);
  TFont f;
  f.Name = "DejaVu Sans";
  proc.SetPreviewFont(f);
  EXPECT_EQ(proc.GetPreviewFont().Name, "DejaVu Sans");
}

// ---------------------------------------------------------------------------
// Allowed layouts

TEST(ImagingProcLayouts, EnsureAllowedFormatTriesTheCandidatesInOrder) {
  // Each case gives a starting layout, the allowed set, and the layout the picture must end in.
  struct Case {
    TIEPixelLayout from;
    TIELayoutSet allowed;
    TIEPixelLayout expected;
    const char* why;
  };
  const Case cases[] = {
      {ieGray8, TIELayoutSet{ieRGB24}, ieRGB24, "third candidate of ieGray8"},
      {ieBW1, TIELayoutSet{ieGray8, ieRGB24}, ieGray8, "first candidate of ieBW1"},
      {ieGray16, TIELayoutSet{ieGray8, ieRGB24}, ieGray8, "ieGray8 comes before ieRGB24 for ieGray16"},
      {ieRGB24, TIELayoutSet{ieGray8}, ieGray8, "last candidate of ieRGB24"},
      {ieRGB24, TIELayoutSet{ieGray8, ieRGB24}, ieRGB24, "accepted as it is"},
      {iePalette8, TIELayoutSet{ieGray8}, ieGray8, "no candidate: the layouts from 9 down"},
      {ie32f, TIELayoutSet{ieBW1, ieGray16}, ieGray16, "first candidate of ie32f"},
      {ieRGB48, TIELayoutSet{}, ieRGB48, "the empty set accepts every layout"},
  };
  // Every case starts with a fresh 2 x 2 picture and component. EnsureAllowedFormat must report
  // success each time and leave the first acceptable candidate as the picture's layout.
  for (const auto& c : cases) {
    auto pic = Make(2, 2, c.from);
    TImagingProc proc;
    proc.SetAttachedIEBitmap(pic.get());
    EXPECT_TRUE(proc.EnsureAllowedFormat(c.allowed)) << c.why;
    EXPECT_EQ(pic->GetPixelFormat(), c.expected) << c.why;
  }
}

TEST(ImagingProcLayouts, WithoutAutoConvertAnRGBOnlyOperationLeavesGreyAlone) {
  auto pic = MakeGray(2, 1, {10, 20});
  TImagingProc proc;
  TEvents ev;
  ev.Attach(proc);
  proc.AutoConvertFormat = false;
  proc.SetAttachedIEBitmap(pic.get());
  // Without automatic conversion, an operation that does not take grey is refused: the picture is
  // unchanged, and neither progress nor a finish notice is raised.
  proc.Threshold(C(50, 50, 50), C(100, 100, 100), C(0, 0, 0), C(255, 255, 255));
  EXPECT_EQ(pic->GetPixelFormat(), ieGray8);
  EXPECT_EQ(PixelsByte(*pic), (std::vector<uint8_t>{10, 20}));
  EXPECT_TRUE(ev.progress.empty());
  EXPECT_EQ(ev.finished, 0);

  proc.AutoConvertFormat = true;
  // The grey picture becomes RGB24 first. Then 10, which lies below the first colour, becomes
  // black, while 20, which lies between the first two colours, is kept.
  proc.Threshold(C(15, 15, 15), C(100, 100, 100), C(0, 0, 0), C(255, 255, 255));
  ASSERT_EQ(pic->GetPixelFormat(), ieRGB24);
  EXPECT_EQ(PixelsRGB(*pic), (std::vector<TIERGB>{C(0, 0, 0), C(20, 20, 20)}));
  EXPECT_EQ(ev.finished, 1);
}

TEST(ImagingProcLayouts, EmptyPictureFollowsTheSameLayoutRule) {
  // An empty picture in a layout the operation does not take is converted
  // like any other (then processed as zero rows), or refused without events.
  TIEBitmap pic;
  // A zero by zero grey picture, so the layout rule is exercised with no rows at all.
  pic.Allocate(0, 0, ieGray8);
  TImagingProc proc;
  TEvents ev;
  ev.Attach(proc);
  proc.AutoConvertFormat = false;
  proc.SetAttachedIEBitmap(&pic);
  proc.Threshold(C(50, 50, 50), C(100, 100, 100), C(0, 0, 0), C(255, 255, 255));
  EXPECT_EQ(ev.finished, 0);
  EXPECT_TRUE(ev.progress.empty());
  proc.AutoConvertFormat = true;
  proc.Threshold(C(50, 50, 50), C(100, 100, 100), C(0, 0, 0), C(255, 255, 255));
  EXPECT_EQ(ev.finished, 1);
  // The empty picture is converted to RGB24 like a picture with pixels.
  EXPECT_EQ(pic.GetPixelFormat(), ieRGB24);
  EXPECT_TRUE(pic.IsEmpty());
}

TEST(ImagingProcLayouts, RGBPictureStaysRGBForGreyOrRGBOperations) {
  auto pic = MakeRGB(2, 2, std::vector<TIERGB>(4, C(9, 9, 9)));
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  // RGB24 satisfies an operation that takes grey or RGB, so no conversion happens.
  proc.Blur(1.0);
  EXPECT_EQ(pic->GetPixelFormat(), ieRGB24);
}

// ---------------------------------------------------------------------------
// Selection

TEST(ImagingProcSelection, OnlyMaskedPixelsChange) {
  TTestView view(MakeRGB(3, 2, std::vector<TIERGB>(6, C(10, 20, 30))));
  // The selected pixels are (1, 0) and (2, 1), which are indices 1 and 5 in the row-major list
  // checked below.
  view.Select(1, 0);
  view.Select(2, 1);
  TImagingProc proc;
  proc.SetAttachedImaging(&view);
  int x1, y1, x2, y2;
  TIEMask* mask;
  // A selection exists, so this returns true and fills in the bounding box and the mask.
  EXPECT_TRUE(proc.GetSelectionArea(x1, y1, mask, x2, y2));
  EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{1, 0, 3, 2})) << "bounding box, exclusive ends";
  proc.Negative();
  const TIERGB o = C(10, 20, 30), n = C(245, 235, 225);
  EXPECT_EQ(PixelsRGB(view.Picture()), (std::vector<TIERGB>{o, n, o, o, o, n}));
}

TEST(ImagingProcSelection, EightBitMaskBlendsByTheMaskValue) {
  TTestView view(MakeRGB(2, 1, {C(10, 10, 10), C(10, 10, 10)}));
  view.UseMask8();
  // A partial mask value of 128, which mixes the processed and the original colour in proportion.
  view.Select(0, 0, 128);
  TImagingProc proc;
  proc.SetAttachedImaging(&view);
  proc.Negative();
  // 10 + floor((245 - 10) x 128 / 256) = 10 + 117
  EXPECT_EQ(view.Picture().GetPixelRGB24(0, 0), C(127, 127, 127));
  // The unselected pixel keeps its colour.
  EXPECT_EQ(view.Picture().GetPixelRGB24(1, 0), C(10, 10, 10));
}

TEST(ImagingProcSelection, EmptyMaskProcessesTheWholePicture) {
  TTestView view(MakeRGB(2, 1, {C(0, 0, 0), C(0, 0, 0)}));
  // A selection flag without mask bits falls back to processing every pixel.
  view.SetSelected(true);  // a selection whose mask holds nothing
  TImagingProc proc;
  proc.SetAttachedImaging(&view);
  proc.Negative();
  EXPECT_EQ(PixelsRGB(view.Picture()), (std::vector<TIERGB>{C(255, 255, 255), C(255, 255, 255)}));
}

TEST(ImagingProcSelection, BlurStaysInsideTheSelection) {
  std::vector<TIERGB> px(16, C(0, 0, 0));
  // A single white pixel at (1, 1), which is index 5 of the 4 x 4 picture.
  px[5] = C(255, 255, 255);
  TTestView view(MakeRGB(4, 4, px));
  view.Select(1, 1);
  // The selected pixels are (1, 1) and (2, 1), which are indices 5 and 6.
  view.Select(2, 1);
  TImagingProc proc;
  proc.SetAttachedImaging(&view);
  proc.Blur(1.0);
  const auto out = PixelsRGB(view.Picture());
  for (int i = 0; i < 16; ++i) {
    if (i != 5 && i != 6) {
      EXPECT_EQ(out[size_t(i)], px[size_t(i)]) << "pixel " << i << " lies outside the selection";
    }
  }
  // Inside the selection, the white pixel darkens and its selected neighbour brightens, while
  // every pixel outside it keeps its value.
  EXPECT_LT(out[5].r, 255);
  EXPECT_GT(out[6].r, 0);
}

// A read-only analysis changes no pixel but still ends by refreshing what it
// is attached to: a view redraws, a platform bitmap signals a change, and a
// 32-bit layer turned for the analysis gets its format and transparency back.
TEST(ImagingProcSelection, AnalysisRefreshesTheTargetItLeavesUnchanged) {
  for (const TPixelFormat format : {pf24bit, pf32bit}) {
    SCOPED_TRACE(int(format));
    // The byte stride per pixel is 4 with a transparency byte and 3 without.
    const int bpp = format == pf32bit ? 4 : 3;
    TBitmap layer(8, 8, format);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        uint8_t* p = layer.ScanLine(y) + bpp * x;
        // A grey ramp of 30x, at most 210 for x = 7, with transparency 7y + x, so every pixel's
        // values can be checked afterwards.
        p[0] = p[1] = p[2] = uint8_t(30 * x);
        if (bpp == 4) p[3] = uint8_t(7 * y + x);
      }
    TImagingProc proc;
    proc.SetAttachedBitmap(&layer);
    int changes = 0;
    layer.OnChange = [&](TBitmap&) { ++changes; };
    proc.DetectSkewAngle(8, 5, false, 1);
    ASSERT_EQ(layer.PixelFormat(), format);
    // Even though the analysis changes no pixel, it signals at least one change on the platform
    // bitmap.
    EXPECT_GE(changes, 1);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint8_t* p = layer.ScanLine(y) + bpp * x;
        EXPECT_EQ(p[0], uint8_t(30 * x)) << x << "," << y;
        if (bpp == 4) {
          EXPECT_EQ(p[3], uint8_t(7 * y + x)) << x << "," << y;
        }
      }
  }
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected);
    TTestView view(MakeRGB(4, 4, std::vector<TIERGB>(16, C(9, 9, 9))));
    // In the second round, a single selected pixel at (1, 2).
    if (selected) view.Select(1, 2);
    TImagingProc proc;
    proc.SetAttachedImaging(&view);
    proc.DetectSkewAngle(4, 5, false, 1);
    // One redisplay request per analysis, whether or not a selection exists.
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(PixelsRGB(view.Picture()), std::vector<TIERGB>(16, C(9, 9, 9)));
  }
}

// ---------------------------------------------------------------------------
// Progress and notification

TEST(ImagingProcProgress, RowReportsOvershootAndEndAtHundred) {
  struct Case {
    int rows;
    std::vector<int> expected;
  };
  // per = 100 / (rows - 0.5); trunc((y + 1) x per), the last row a little
  // over 100; then exactly 100.
  const Case cases[] = {
      {10, {10, 21, 31, 42, 52, 63, 73, 84, 94, 105, 100}},
      {1, {200, 100}},
      {2, {66, 133, 100}},
  };
  for (const auto& c : cases) {
    // A picture one pixel wide and the given number of rows high, so there is exactly one progress
    // report per row.
    auto pic = Make(1, c.rows, ieRGB24);
    TImagingProc proc;
    TEvents ev;
    ev.Attach(proc);
    proc.SetAttachedIEBitmap(pic.get());
    proc.Negative();
    EXPECT_EQ(ev.progress, c.expected) << c.rows << " rows";
    EXPECT_EQ(ev.finished, 1);
  }
}

TEST(ImagingProcProgress, SenderIsTheComponent) {
  auto pic = Make(1, 1, ieRGB24);
  TImagingProc proc;
  void* sender = nullptr;
  // Progress callbacks receive a sender pointer, which for component operations must be the
  // component itself.
  proc.OnProgress = [&](void* s, int) { sender = s; };
  proc.SetAttachedIEBitmap(pic.get());
  proc.ConvertToGray();
  EXPECT_EQ(sender, &proc);
}

TEST(ImagingProcProgress, ConversionsIgnoreTheAbortFlag) {
  // The processing routines do not read the abort flag: a set flag does not
  // stop a conversion half way.
  auto pic = MakeRGB(2, 3, std::vector<TIERGB>(6, C(255, 255, 255)));
  // The flag is set before the conversion starts, yet the whole picture is still converted.
  bool abort = true;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  std::vector<int> seen;
  rec.OnProgress = [&](void*, int p) { seen.push_back(p); };
  OrderedDitherToBW(*pic, rec);
  ASSERT_EQ(pic->GetPixelFormat(), ieBW1);
  // White pixels become 1 in every position.
  EXPECT_EQ(PixelsBW(*pic), (std::vector<int>(6, 1)));
  // per = 100 / 3.5: 28, 57, 85
  EXPECT_EQ(seen, (std::vector<int>{28, 57, 85}));
}

// ---------------------------------------------------------------------------
// Undo and redo

TEST(ImagingProcUndo, AutoUndoGivesBackTheExactPixels) {
  const std::vector<TIERGB> before{C(1, 2, 3), C(40, 50, 60), C(200, 100, 0), C(255, 254, 253)};
  auto pic = MakeRGB(2, 2, before);
  TImagingProc proc;
  // With AutoUndo on, each operation stores the picture before it changes, under the operation's
  // name as its caption.
  proc.AutoUndo = true;
  proc.SetAttachedIEBitmap(pic.get());
  proc.Negative();
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaption(0), "Negative");
  proc.Undo();
  EXPECT_EQ(PixelsRGB(*pic), before);
  proc.Undo();  // entries are not consumed
  EXPECT_EQ(PixelsRGB(*pic), before);
}

TEST(ImagingProcUndo, RedoRestoresTheProcessedPicture) {
  auto pic = MakeRGB(2, 2, std::vector<TIERGB>(4, C(7, 8, 9)));
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  // Without AutoUndo, the caller saves the state before the operation and the result after it.
  proc.PushUndoWithCaption("Negative");
  proc.Negative();
  proc.PushRedoWithCaption("Negative");
  proc.Undo();
  EXPECT_EQ(pic->GetPixelRGB24(1, 1), C(7, 8, 9));
  proc.Redo();
  // The redo entry holds the negated pixels: 255 - 7, 255 - 8, 255 - 9.
  EXPECT_EQ(pic->GetPixelRGB24(1, 1), C(248, 247, 246));
  EXPECT_EQ(proc.RedoCaption(0), "Negative");
  proc.RemoveLastRedo();
  EXPECT_EQ(proc.RedoCount(), 0);
  proc.RemoveLastRedo();  // nothing left: nothing happens
  EXPECT_EQ(proc.RedoCount(), 0);
}

TEST(ImagingProcUndo, LimitDropsTheOldestEntries) {
  auto pic = Make(2, 2, ieRGB24);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  // The limit never drops below 1; zero and negative values are raised to 1.
  proc.SetUndoLimit(0);
  EXPECT_EQ(proc.GetUndoLimit(), 1);
  proc.SetUndoLimit(-5);
  EXPECT_EQ(proc.GetUndoLimit(), 1);
  proc.SetUndoLimit(3);
  // With four pushes under a limit of 3, the oldest entry, "a", is dropped and index 0 becomes
  // "b".
  for (const char* c : {"a", "b", "c", "d"}) proc.PushUndoWithCaption(c);
  ASSERT_EQ(proc.UndoCount(), 3);
  EXPECT_EQ(proc.UndoCaption(0), "b");
  EXPECT_EQ(proc.UndoCaption(2), "d");
}

TEST(ImagingProcUndo, UndoAtCountsBackFromTheNewest) {
  // A 2 x 2 picture, the smallest size that takes undo entries.
  auto pic = MakeGray(2, 2, {0, 0, 0, 0});
  TImagingProc proc;
  proc.SetUndoLimit(5);
  proc.SetAttachedIEBitmap(pic.get());
  // The three entries hold the values 1, 2 and 3, the newest last.
  for (uint8_t v : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
    pic->SetPixelByte(0, 0, v);
    proc.PushUndo();
  }
  // Index 2 counts back from the newest entry to the oldest, which holds 1; index 0 is the newest,
  // which holds 3.
  proc.UndoAt(2);
  EXPECT_EQ(pic->GetPixelByte(0, 0), 1);
  proc.UndoAt(0);
  EXPECT_EQ(pic->GetPixelByte(0, 0), 3);
  proc.UndoAt(3);  // outside the list: nothing
  EXPECT_EQ(pic->GetPixelByte(0, 0), 3);
}

TEST(ImagingProcUndo, EntriesLiveInPrivateTemporaryFiles) {
  auto pic = Make(3, 2, ieRGB24);
  TImagingProc proc;
  proc.SetAttachedIEBitmap(pic.get());
  proc.PushUndo();
  TIEBitmap* entry = proc.UndoBitmap(0);
  ASSERT_NE(entry, nullptr);
  // The entry's pixels are kept in a temporary file rather than in memory.
  EXPECT_EQ(entry->Location(), ieTempFile);
  const std::filesystem::path file = entry->FileBuffer().FileName();
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner, and nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "only the user reads undo files";
  proc.ClearUndo();
  // Clearing the undo list deletes each entry's file.
  EXPECT_FALSE(std::filesystem::exists(file)) << "the file goes with its entry";
}

TEST(ImagingProcUndo, NoEntryForPicturesUnderTwoByTwo) {
  // The picture is one pixel wide, under the two by two minimum, so neither AutoUndo nor an
  // explicit push makes an entry.
  auto pic = Make(1, 5, ieRGB24);
  TImagingProc proc;
  proc.AutoUndo = true;
  proc.SetAttachedIEBitmap(pic.get());
  proc.Negative();
  proc.PushUndoWithCaption("x");
  EXPECT_EQ(proc.UndoCount(), 0);
}

TEST(ImagingProcUndo, WholeConversionsRecordTheConvertedPicture) {
  auto pic = MakeGray(2, 2, {0, 50, 200, 255});
  TImagingProc proc;
  proc.AutoUndo = true;
  proc.SetAttachedIEBitmap(pic.get());
  // The caption joins the operation name and its first argument.
  proc.ConvertTo(2, 1);
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaption(0), "ConvertTo 2");
  // The entry is taken after grey was turned into RGB24, so Undo gives back RGB24 with grey 50 in
  // every channel.
  EXPECT_EQ(proc.UndoBitmap(0)->GetPixelFormat(), ieRGB24) << "the entry comes after the layout conversion";
  EXPECT_EQ(pic->GetPixelFormat(), ieBW1);
  proc.Undo();
  EXPECT_EQ(pic->GetPixelFormat(), ieRGB24);
  EXPECT_EQ(pic->GetPixelRGB24(1, 0), C(50, 50, 50));
}

TEST(ImagingProcUndo, ProtocolOperationsRecordTheUnconvertedPicture) {
  auto pic = MakeGray(2, 2, {0, 50, 200, 255});
  TImagingProc proc;
  proc.AutoUndo = true;
  proc.SetAttachedIEBitmap(pic.get());
  // This operation stores its entry before the layout changes, so the entry is still grey.
  proc.HistAutoEqualize();
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoBitmap(0)->GetPixelFormat(), ieGray8);
}

TEST(ImagingProcUndo, UndoOnAnAttachedTBitmapWritesIntoIt) {
  TBitmap bmp(2, 2, pf24bit);
  FillTBitmap(bmp, {C(1, 1, 1), C(2, 2, 2), C(3, 3, 3), C(4, 4, 4)});
  TImagingProc proc;
  proc.AutoUndo = true;
  proc.SetAttachedBitmap(&bmp);
  proc.Negative();
  // 255 - 4 = 251 in each channel. Undo then writes the saved pixels back into the platform bitmap
  // itself.
  EXPECT_EQ(TBitmapPixel(bmp, 1, 1), C(251, 251, 251));
  proc.Undo();
  EXPECT_EQ(TBitmapPixel(bmp, 1, 1), C(4, 4, 4));
  EXPECT_EQ(TBitmapPixel(bmp, 0, 0), C(1, 1, 1));
}

TEST(ImagingProcUndo, ViewStateEntries) {
  TTestView view(MakeRGB(2, 2, std::vector<TIERGB>(4, C(0, 0, 0))));
  TImagingProc proc;
  proc.SetAttachedImaging(&view);
  // An entry from the view's source stores the view's state instead of a bitmap, so UndoBitmap
  // returns null for it.
  proc.PushUndoWithCaption("state", TImagingProc::kUndoView);
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoBitmap(0), nullptr);
  proc.Undo();
  // Undoing that entry asks the view to load its state, which the test view records in loaded.
  EXPECT_EQ(view.loaded, "view-state");
  // An unknown source value adds no entry.
  proc.PushUndo(7);  // unknown source: nothing
  EXPECT_EQ(proc.UndoCount(), 1);
}
