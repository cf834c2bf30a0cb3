/*
 * Paints one brush stroke: Execute follows the cursor while the shared mouse flag stays true,
 * spaces dabs along each move, and hands each dab to PaintDabAt, which clips it to the work area
 * and layer before PaintDab blends it according to Setup.Tool. The point being painted is kept in
 * one atomic, so CurrentPoint can be read from another thread. Tretouchthread runs Execute on its
 * own thread and routes the cursor read and the segment callback through Synchronize onto the main
 * thread. Stop clears the mouse flag and then waits for the thread.
 */
#include "app/brush_stroke.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "app/paint_colors.h"
#include "platform/main_thread.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// X goes in the low 32 bits and Y in the high 32 bits, so one atomic store carries both
// coordinates. Going through uint32_t keeps negative values: (-1, 2) unpacks to (-1, 2) again.
int64_t PackPoint(TPoint p) { return int64_t(uint32_t(p.X)) | (int64_t(uint32_t(p.Y)) << 32); }
TPoint UnpackPoint(int64_t v) { return {int32_t(uint32_t(v & 0xFFFFFFFF)), int32_t(uint32_t(uint64_t(v) >> 32))}; }

}  // namespace

TBrushStroke::TBrushStroke(TStrokeSetup setup) : Setup(std::move(setup)) {
  // PaintDab's curve lambda reads this table at t*256+b, so it has to be built before any dab.
  BuildRestoreCurveTable(RestoreCurveTable);
  if (Setup.RotateBrushes) master_ = Setup.BrushMask;
  context_.Amount = Setup.Amount;
  context_.EyeColor = Setup.EyeColor;
  context_.TextureBlendMode = Setup.TextureBlendMode;
  context_.Ramp = Setup.Ramp;
  context_.GradientBlendMode = Setup.GradientBlendMode;
  context_.Pix = &pix_;
}

TPoint TBrushStroke::CurrentPoint() const { return UnpackPoint(current_.load()); }

// Straight down (dy>0) gives 0, right gives pi/2, up gives pi and left gives 3pi/2. For dx=1,
// dy=1, t=pi/4 and the angle is pi/2-pi/4=pi/4. A move of zero leaves the brush as it is.
void TBrushStroke::RotateTowards(TPoint from, TPoint to) {
  const int dx = to.X - from.X, dy = to.Y - from.Y;
  double angle;
  if (dx == 0 && dy == 0) return;
  if (dy == 0) {
    angle = dx > 0 ? kPi / 2 : 3 * kPi / 2;
  } else if (dx == 0) {
    angle = dy > 0 ? 0 : kPi;
  } else {
    const double t = std::atan(std::abs(double(dy)) / std::abs(double(dx)));
    if (dx > 0) {
      angle = dy > 0 ? kPi / 2 - t : kPi / 2 + t;
    } else {
      angle = dy > 0 ? 3 * kPi / 2 + t : 3 * kPi / 2 - t;
    }
  }
  RotateBrush(master_, Setup.BrushMask, angle);
}

void TBrushStroke::Execute(TPoint press) {
  // Reseeding on every stroke makes the density scatter repeat for the same Setup.Seed.
  SetRandSeed(Setup.Seed);
  const TStrokeSetup& s = Setup;
  const int r = s.Radius;
  const int step = std::max(1, s.Step);
  TPoint prev = press, earlier = press;
  current_.store(PackPoint(press));
  // The first pass always paints; later ones stop while the cursor rests
  // unless "Continue Painting" is on.
  bool stillStops = false;
  // A null MouseIsDown means the loop never runs, so nothing is painted. A null ReadCursor keeps
  // cur at prev, so every pass has f=0.
  while (MouseIsDown && MouseIsDown->load()) {
    const TPoint cur = ReadCursor ? ReadCursor() : prev;
    current_.store(PackPoint(cur));
    const double f = std::hypot(double(cur.X - prev.X), double(cur.Y - prev.Y));
    // For example, f=10 and step=3 give Round(3.33)=3 dabs. LargeSteps puts a single dab at the
    // cursor.
    const int n = s.LargeSteps ? 1 : std::max(Round(f / step), 1);
    // This is the share of a step the cursor must move before a pass paints. For r=150 and
    // PaintStyle 0, c=0.2+0.35=0.55, so with step=4 the move must exceed 2.2 pixels.
    const double c = s.LargeSteps ? 0.6 : 0.2 * r / 150 + (s.PaintStyle == 0 ? 0.35 : 0.45);
    bool paint = !stillStops || f > step * c;
    // a sets how much the per-axis movement may change from the previous move, as a share of f. A
    // straight horizontal or vertical run uses a=1.
    double a = s.PreciseControl ? std::max(r * s.Zoom / 150, 1.0) * 0.005 + 0.995 : 0.999;
    if ((cur.X == prev.X && prev.X == earlier.X) || (cur.Y == prev.Y && prev.Y == earlier.Y)) a = 1;
    if (!s.LargeSteps && stillStops && paint) {
      const int dx1 = cur.X - prev.X, dy1 = cur.Y - prev.Y;
      const int dx0 = prev.X - earlier.X, dy0 = prev.Y - earlier.Y;
      paint = std::abs(std::abs(dx1) - std::abs(dx0)) <= a * f && std::abs(std::abs(dy1) - std::abs(dy0)) <= a * f;
    }
    stillStops = s.StopWhenStill;
    // A skipped pass leaves prev and earlier unchanged, so the next distance is still measured
    // from the last painted point.
    if (!paint || Setup.BrushMask.Empty()) {
      std::this_thread::yield();
      continue;
    }

    // The part of the picture this segment changes.
    TStrokeSegment segment;
    TRect& d = segment.Dirty;
    // The dirty area is the bounding box of prev and cur, grown by the radius on every side.
    d = Rect(std::min(prev.X, cur.X) - r, std::min(prev.Y, cur.Y) - r, std::max(prev.X, cur.X) + r,
             std::max(prev.Y, cur.Y) + r);
    if (s.IntoLayer && s.Layer) {
      d.Left = std::max(d.Left, s.LayerPos.X);
      d.Top = std::max(d.Top, s.LayerPos.Y);
      d.Right = std::min(d.Right, s.LayerPos.X + s.Layer->Width() - 1);
      d.Bottom = std::min(d.Bottom, s.LayerPos.Y + s.Layer->Height() - 1);
    }
    if (s.Background) {
      // Only an edge beyond the one just past the picture comes back to its
      // last column or row; the view's clip does the rest (also before the
      // picture's left and top, where a zoomed first pixel starts before the
      // view position of its centre).
      if (d.Right > s.Background->Width()) d.Right = s.Background->Width() - 1;
      if (d.Bottom > s.Background->Height()) d.Bottom = s.Background->Height() - 1;
    }

    if (s.RotateBrushes && !master_.Empty()) RotateTowards(prev, cur);

    // The dabs from the current point back to one step after the previous one.
    const int dx = cur.X - prev.X, dy = cur.Y - prev.Y;
    segment.LastDab = cur;
    // The dabs run from k=n down to k=1. The major axis is spaced evenly and the minor axis
    // follows the slope, so every dab lies on the line. For prev (0,0), cur (10,4) and n=2, the
    // dabs fall at (10,4) and then (5,2), and LastDab ends up as the one nearest prev.
    for (int i = 0; i < n; ++i) {
      const int k = n - i;
      int x, y;
      if (dx == 0 || dy == 0) {
        x = prev.X + Round(double(dx) / n * k);
        y = prev.Y + Round(double(dy) / n * k);
      } else if (std::abs(dy) < std::abs(dx)) {
        x = prev.X + Round(double(dx) / n * k);
        y = prev.Y + Round(double(dy) / dx * (x - prev.X));
      } else {
        y = prev.Y + Round(double(dy) / n * k);
        x = prev.X + Round(double(dx) / dy * (y - prev.Y));
      }
      current_.store(PackPoint({x, y}));
      segment.LastDab = {x, y};
      PaintDabAt({x, y});
    }
    segment.Centre = cur;
    // No segment is reported once the button is up. MouseIsDown is not null here because the loop
    // condition has just read it.
    if (SegmentDone && MouseIsDown->load()) SegmentDone(segment);
    earlier = prev;
    prev = cur;
  }
}

void TBrushStroke::PaintDabAt(TPoint centre) {
  const TStrokeSetup& s = Setup;
  const int r = s.Radius;
  // The dab is a square of side 2r: with r=5 and centre x=100 it spans 95..104.
  TRect dab = Rect(centre.X - r, centre.Y - r, centre.X - r + 2 * r - 1, centre.Y - r + 2 * r - 1);
  int offsetX = 0, offsetY = 0;
  const TRect& wa = s.WorkArea;
  // WorkArea's Right and Bottom are exclusive, hence the -1.
  int left = wa.Left, top = wa.Top, right = wa.Right - 1, bottom = wa.Bottom - 1;
  if (s.IntoLayer && s.Layer) {
    left = std::max(left, s.LayerPos.X);
    top = std::max(top, s.LayerPos.Y);
    right = std::min(right, s.LayerPos.X + s.Layer->Width() - 1);
    bottom = std::min(bottom, s.LayerPos.Y + s.Layer->Height() - 1);
  }
  // The offsets count the mask columns and rows cut off on the left and top, so PaintDab still
  // reads the mask in line with the picture.
  if (dab.Left < left) offsetX = left - dab.Left, dab.Left = left;
  if (dab.Top < top) offsetY = top - dab.Top, dab.Top = top;
  dab.Right = std::min(dab.Right, right);
  dab.Bottom = std::min(dab.Bottom, bottom);
  PaintDab(dab, offsetX, offsetY, centre);
}

void TBrushStroke::PaintDab(const TRect& dab, int offsetX, int offsetY, TPoint centre) {
  // The count goes up even when the dab is clipped away or nothing is painted.
  ++dabs_;
  const TStrokeSetup& s = Setup;
  if (dab.Right < dab.Left || dab.Bottom < dab.Top || s.BrushMask.Empty()) return;
  // Tool 3 always writes the layer's alpha byte, so without a layer it paints nothing.
  const bool intoLayer = (s.IntoLayer || s.Tool == 3) && s.Layer;
  if (!intoLayer && !s.Background) return;
  if (s.Tool == 3 && !intoLayer) return;
  const int lx = s.LayerPos.X, ly = s.LayerPos.Y;
  // A layer has four bytes per pixel, with alpha in p[3]. The background has three.
  const int bpp = intoLayer ? 4 : 3;
  const bool density = s.Density < 1;
  const auto curve = [this](int t, int b) { return int(RestoreCurveTable[size_t(t) * 256 + size_t(b)]); };

  // The kernel sources recompute their work copy around the dab first.
  if (s.Tool == 30 && KernelPaintSource(s.PaintSource) && s.KernelWork && s.KernelSource) {
    TRect area = s.WorkArea;
    int cx = centre.X, cy = centre.Y;
    if (intoLayer) {
      area = Rect(area.Left - lx, area.Top - ly, area.Right - lx, area.Bottom - ly);
      cx -= lx;
      cy -= ly;
    }
    ApplyKernelAt(*s.KernelWork, *s.KernelSource, s.Radius, cy, cx, area, RetouchKernel(s.PaintSource), pix_);
  }
  const TColor colour = s.Color;
  const int colourRGB[3] = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};  // pixel byte order

  for (int y = dab.Top; y <= dab.Bottom; ++y) {
    const int* maskRow = s.BrushMask.Row(y + offsetY - dab.Top);
    uint8_t* row = intoLayer ? s.Layer->ScanLine(y - ly) : s.Background->ScanLine(y);
    for (int x = dab.Left; x <= dab.Right; ++x) {
      if (s.SelectionActive && s.Cells && !(*s.Cells)[x][y]) continue;
      if (density && RandomFloat() > s.Density) continue;
      // b is the mask value: 0 gives the full effect and 255 leaves the pixel as it is. Every tool
      // except 3 skips pixels at 255.
      int b = maskRow[x + offsetX - dab.Left];
      if (s.Tool != 3 && b >= 255) continue;
      if (s.UsePattern && s.PatternWidth > 0 && s.PatternHeight > 0) {
        // The pattern is stored column by column (x*height+y). It pushes b towards 255: with
        // b=100, pv=255 gives 255 and pv=0 keeps 100.
        const int pv = s.Pattern[size_t(x % s.PatternWidth) * size_t(s.PatternHeight) + size_t(y % s.PatternHeight)];
        b = std::min(255, pv * (255 - b) / 255 + b);
      }
      const int tx = intoLayer ? x - lx : x, ty = intoLayer ? y - ly : y;
      uint8_t* p = row + size_t(tx) * bpp;
      switch (s.Tool) {
        case 3: {
          const int t = p[3];
          // With Erase, alpha becomes 255 at b=0 and stays t at b=255. Otherwise the restore curve
          // gives the new alpha from t and b.
          p[3] = uint8_t(s.Erase ? (t - 255) * b / 255 + 255 : curve(t, b));
          break;
        }
        case 30: {
          if (s.PaintSource == psColor) {
            // Amount scales how strong the colour is: at Amount 0.6 and b=0, bc=102, so the pixel
            // becomes (153*colour+102*p)/255.
            const int bb = Round((1 - s.Amount) * 255 + b * s.Amount);
            const int bc = std::clamp(bb, 0, 255);
            if (intoLayer) p[3] = uint8_t(curve(p[3], bc));
            if (s.BlendMode == 0) {
              for (int ch = 0; ch < 3; ++ch) p[ch] = uint8_t(((255 - bc) * colourRGB[ch] + bc * p[ch]) / 255);
            } else if (PerChannelBlendMode(s.BlendMode) && s.BlendTable && !s.BlendTable->Empty()) {
              const tblendarray& table = *s.BlendTable;
              for (int ch = 0; ch < 3; ++ch)
                p[ch] = uint8_t((table[p[ch]][colourRGB[ch]] * (255 - bc) + bc * p[ch]) / 255);
            } else {
              int orr = GetRValue(colour), og = GetGValue(colour), ob = GetBValue(colour);
              pix_.BlendPixel(s.BlendMode, Round(bc / 2.55), GetRValue(colour), GetGValue(colour), GetBValue(colour),
                              p[2], p[1], p[0], orr, og, ob);
              p[2] = uint8_t(std::clamp(orr, 0, 255));
              p[1] = uint8_t(std::clamp(og, 0, 255));
              p[0] = uint8_t(std::clamp(ob, 0, 255));
            }
          } else if (KernelPaintSource(s.PaintSource)) {
            // Pixels outside the kernel work copy are left as they are.
            if (!s.KernelWork || tx >= s.KernelWork->Width() || ty >= s.KernelWork->Height()) break;
            if (intoLayer) p[3] = uint8_t(curve(p[3], b));
            const uint8_t* k = s.KernelWork->ScanLine(ty) + size_t(tx) * bpp;
            for (int ch = 0; ch < 3; ++ch) p[ch] = uint8_t(k[ch] + (p[ch] - k[ch]) * b / 255);
          } else {
            if (intoLayer) p[3] = uint8_t(curve(p[3], b));
            context_.BrushValue = b;
            if (s.PaintSource == psTexture && s.Texture && !s.Texture->Empty()) {
              const uint8_t* t = s.Texture->ScanLine(y % s.Texture->Height()) + size_t(x % s.Texture->Width()) * 3;
              context_.Texel = {t[2], t[1], t[0]};
            } else if (s.PaintSource == psTexture) {
              context_.Texel = {};  // no texture file: the stroke paints black
            }
            const TRetouchPixel q = RetouchPixel(s.PaintSource, {p[2], p[1], p[0]}, context_);
            const int out[3] = {q.B, q.G, q.R};
            // b=0 takes the retouched colour in full, and b=255 keeps the pixel.
            for (int ch = 0; ch < 3; ++ch) p[ch] = uint8_t(((p[ch] - out[ch]) * b + out[ch] * 255) / 255);
          }
          break;
        }
        case 31: {
          if (!s.History || tx >= s.History->Width() || ty >= s.History->Height()) break;
          const int hbpp = s.History->PixelFormat() == pf32bit ? 4 : 3;
          const uint8_t* h = s.History->ScanLine(ty) + size_t(tx) * hbpp;
          // Only the channels both images have are mixed, so alpha is blended only when both are
          // 32-bit.
          const int bytes = std::min(bpp, hbpp);
          for (int ch = 0; ch < bytes; ++ch) p[ch] = uint8_t((h[ch] * (255 - b) + p[ch] * b) / 255);
          break;
        }
        case 32: {
          if (!s.CloneSource) break;
          // The source is the target shifted by CloneSourcePoint-CloneStart. With start (100,100)
          // and source point (40,60), the target (110,105) reads (50,65). The source is read as
          // three bytes per pixel.
          const int sx = x + s.CloneSourcePoint.X - s.CloneStart.X, sy = y + s.CloneSourcePoint.Y - s.CloneStart.Y;
          if (sx < 0 || sy < 0 || sx >= s.CloneSource->Width() || sy >= s.CloneSource->Height()) break;
          const uint8_t* src = s.CloneSource->ScanLine(sy) + size_t(sx) * 3;
          if (intoLayer) p[3] = uint8_t(curve(p[3], b));
          if (s.CloneBlendMode == 0) {
            for (int ch = 0; ch < 3; ++ch) p[ch] = uint8_t(((p[ch] - src[ch]) * b + src[ch] * 255) / 255);
          } else {
            int orr = src[2], og = src[1], ob = src[0];
            pix_.BlendPixel(s.CloneBlendMode, Round(b / 2.55), src[2], src[1], src[0], p[2], p[1], p[0], orr, og, ob);
            p[2] = uint8_t(std::clamp(orr, 0, 255));
            p[1] = uint8_t(std::clamp(og, 0, 255));
            p[0] = uint8_t(std::clamp(ob, 0, 255));
          }
          break;
        }
        default: break;
      }
    }
  }
}

// --- The thread ----------------------------------------------------------------------------------

Tretouchthread::Tretouchthread(std::unique_ptr<TBrushStroke> stroke) : stroke_(std::move(stroke)) {
  // The cursor and the view belong to the main thread.
  if (auto read = stroke_->ReadCursor)
    stroke_->ReadCursor = [read] {
      // The original callable is copied into the wrapper, so the stroke thread only reaches the
      // cursor through Synchronize.
      TPoint p;
      Synchronize([&] { p = read(); });
      return p;
    };
  if (auto done = stroke_->SegmentDone)
    stroke_->SegmentDone = [done](const TStrokeSegment& segment) { Synchronize([&] { done(segment); }); };
}

// Stop runs here, so the thread, which captures this, has ended before stroke_ is released.
Tretouchthread::~Tretouchthread() { Stop(); }

void Tretouchthread::Start(TPoint press) {
  thread_ = std::thread([this, press] {
    try {
      stroke_->Execute(press);
    } catch (const std::exception& e) {
      // The stroke ends; what it painted stays.
      std::fprintf(stderr, "brush stroke: %s\n", e.what());
    }
  });
}

void Tretouchthread::Stop() {
  // Clearing the flag ends Execute's loop at its next check. The wait comes after it, because
  // otherwise the thread would not end while the button stays down.
  if (stroke_ && stroke_->MouseIsDown) stroke_->MouseIsDown->store(false);
  if (thread_.joinable()) WaitForThread(thread_);
}
