// Picture and thumbnail export of the web album: every picture not yet
// exported is read, corrected and turned, then written as the page picture
// (fitted to the screen size, with gradient frame and drop shadow); a second
// pass reads its thumbnail source again and writes the thumbnail, both in the
// album's file format.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_render.h"
#include "imaging/imaging_proc.h"
#include "imaging/imaging_proc_geometry.h"
#include "pixel/bitmap_editor.h"
#include "pixel/pixel_conventions.h"
#include "pixel/resize_crop.h"
#include "platform/core_services.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"
#include "platform/system_colours.h"
#include "webalbum/web_gallery.h"
#include "webalbum/web_text.h"

namespace {

// Sizes are computed in extended precision and rounded halves to even, so
// that 150 x 0.95 lies just below 142.5 and gives 142.
int RoundExt(long double v) { return static_cast<int>(std::nearbyintl(v)); }

// One channel of the gradient: a + (b - a) x t / 256, the quotient toward zero.
inline uint8_t GradientChannel(int a, int b, int t) { return uint8_t(a + (b - a) * t / 256); }

// The gradient position 0..255 of (x, y) between A and B.
inline int GradientPosition(int64_t x, int64_t y, TPoint a, int64_t dx, int64_t dy, double squareLength) {
  const double t = std::nearbyint(255.0 * double((x - a.X) * dx + (y - a.Y) * dy) / squareLength);
  return int(std::clamp(t, 0.0, 255.0));
}

// Raised bevel on the border of a rectangle: top and left in `light`, bottom
// and right in `dark` (drawn last, so they take the two outer corners).
void DrawBevel(TBitmap& bmp, const TRect& r, TColor light, TColor dark) {
  if (r.IsEmpty()) return;
  for (int x = r.Left; x < r.Right; ++x) bmp.SetPixel(x, r.Top, light);
  for (int y = r.Top; y < r.Bottom; ++y) bmp.SetPixel(r.Left, y, light);
  for (int x = r.Left; x < r.Right; ++x) bmp.SetPixel(x, r.Bottom - 1, dark);
  for (int y = r.Top; y < r.Bottom; ++y) bmp.SetPixel(r.Right - 1, y, dark);
}

// The picture resampled with the Lanczos filter into `out` (source untouched).
void ResampleInto(TBitmap& source, TBitmap& out, int width, int height) {
  TImagingProc proc;
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(&source);
  TIEBitmap result;
  proc.ResampleToBitmap(&result, width, height, rfLanczos3);
  proc.SetAttachedBitmap(nullptr);
  if (result.IsEmpty()) throw EInvalidGraphicOperation("the picture could not be resampled");
  result.CopyToTBitmap(&out);
  if (out.PixelFormat() != pf24bit) out.SetPixelFormat(pf24bit);
}

// The picture in `out`: a copy of the source when it fits the box (it is
// never enlarged), else the source resampled into the box.
void FitInto(TBitmap& source, TBitmap& out, int boxWidth, int boxHeight) {
  int w = 0, h = 0;
  FitPictureSize(source.Width(), source.Height(), boxWidth, boxHeight, w, h);
  if (w == source.Width() && h == source.Height())
    out.Assign(source);
  else
    ResampleInto(source, out, w, h);
}

// Saves a picture or thumbnail in the album's format.
bool SaveExport(TBitmap& bmp, const std::string& path, int quality, const TWebPicItem& item) {
  const auto& save = CoreServices().SaveBitmapByExtension;
  if (!save) return false;
  // GIF and "PNG 8 bit" use a palette of 256 colours; the other formats keep
  // the true colours of the picture.
  const std::string ext = ExtractFileExtension(path);
  const bool palette = ext == ".gif" || item.TrueColorMark == 0;
  return save(bmp, path, quality, true, item.DitherMark != 0, false, palette ? 8 : 24);
}

std::string OriginalPath(const std::string& webPicPath) {
  const std::string ext = ExtractFileExtension(webPicPath);
  return ChangeFileExt(webPicPath, "") + "_or" + ext;
}

}  // namespace

// ---------------------------------------------------------------------------

TFrameColours FrameColours(int mode, TColor fontColour, TColor backColour) {
  switch (mode) {
    case 0: return {clWhite, backColour};
    case 1: return {clWhite, fontColour};
    case 2: return {fontColour, backColour};
    case 3: return {backColour, fontColour};
    default: return {clWhite, fontColour};
  }
}

void FitPictureSize(int width, int height, int boxWidth, int boxHeight, int& newWidth, int& newHeight) {
  const int w = std::max(1, width), h = std::max(1, height);
  boxWidth = std::max(1, boxWidth);
  boxHeight = std::max(1, boxHeight);
  newWidth = w;
  newHeight = h;
  if (boxWidth >= w && boxHeight >= h) return;
  // Extended precision and this order of the operations: a size that lies
  // exactly on a half (41 x 47 / 82 = 23.5) goes to the even neighbour.
  if (static_cast<long double>(boxHeight) / h > static_cast<long double>(boxWidth) / w) {
    newWidth = boxWidth;
    newHeight = RoundExt(static_cast<long double>(h) / w * boxWidth);
  } else {
    newWidth = RoundExt(static_cast<long double>(boxHeight) * w / h);
    newHeight = boxHeight;
  }
  newWidth = std::clamp(newWidth, 1, boxWidth);
  newHeight = std::clamp(newHeight, 1, boxHeight);
}

void FillLinearGradient(TBitmap& bitmap, const TRect& rect, TPoint a, TPoint b, TColor colourA, TColor colourB) {
  if (a == b || bitmap.PixelFormat() != pf24bit) return;
  const TRect r = IntersectRect(rect, TRect{0, 0, bitmap.Width(), bitmap.Height()});
  if (r.IsEmpty()) return;
  const int64_t dx = int64_t(b.X) - a.X, dy = int64_t(b.Y) - a.Y;
  const double squareLength = double(dx * dx + dy * dy);
  // Pixel bytes are blue, green, red.
  const int ca[3] = {int(GetBValue(colourA)), int(GetGValue(colourA)), int(GetRValue(colourA))};
  const int cb[3] = {int(GetBValue(colourB)), int(GetGValue(colourB)), int(GetRValue(colourB))};
  ParallelRowsByPixels(r.Top, r.Bottom, r.Width(), [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      uint8_t* p = bitmap.ScanLine(y) + 3 * r.Left;
      for (int x = r.Left; x < r.Right; ++x, p += 3) {
        const int t = GradientPosition(x, y, a, dx, dy, squareLength);
        for (int c = 0; c < 3; ++c) p[c] = GradientChannel(ca[c], cb[c], t);
      }
    }
  });
  bitmap.Changed();
}

void ApplyQuickFix(TBitmap& bitmap) {
  Tbitmapeditor editor;
  editor.QuickFix(bitmap, WholeArea(bitmap), false, 0);
}

void RotateByType(TBitmap& bitmap, int type) {
  double angle = 0;
  switch (type) {
    case 1: angle = -90; break;
    case 2: angle = 90; break;
    case 3: angle = 180; break;
    default: return;
  }
  TImagingProc proc;
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(&bitmap);
  proc.Rotate(angle, true, 1, kProcBackground);
  proc.SetAttachedBitmap(nullptr);
  if (bitmap.PixelFormat() != pf24bit) bitmap.SetPixelFormat(pf24bit);
}

void AddDropShadow(TBitmap& bitmap, TColor background) {
  const int width = bitmap.Width(), height = bitmap.Height();
  if (width < 1 || height < 1) return;
  const int s = RoundExt((width + height) * 0.024L / 2);
  TIEBitmap shadowed;
  shadowed.CopyFromTBitmap(&bitmap);
  {
    TImagingProc proc;
    proc.AutoUndo = false;
    proc.SetAttachedIEBitmap(&shadowed);
    proc.AddSoftShadow(1.4 * s, s, s, true, clBlack);
    proc.SetAttachedIEBitmap(nullptr);
  }
  pixel::FillRectColor(bitmap, TRect{0, 0, width, height}, background);
  RenderToTBitmap(shadowed, bitmap, 0, 0, width, height, 0, 0, shadowed.GetWidth(), shadowed.GetHeight(), 255,
                  rfBilinear);
  bitmap.Changed();
}

// ---------------------------------------------------------------------------

bool TWebGallery::LoadSourcePicture(TBitmap& bitmap, const std::string& path, std::string* reason) const {
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return fail("the file \"" + path + "\" is missing");
  const auto& load = CoreServices().LoadPictureIntoBitmap;
  if (!load) return fail("pictures cannot be read here");
  try {
    TBitmap loaded;
    load(loaded, path);
    if (loaded.Empty()) return fail("\"" + path + "\" holds no picture");
    if (loaded.PixelFormat() != pf24bit) loaded.SetPixelFormat(pf24bit);
    bitmap.TakeOver(loaded);
  } catch (const std::exception& e) {
    return fail("\"" + path + "\" cannot be read: " + e.what());
  }
  return true;
}

namespace {

// The source loaded, with Quick Fix and rotation applied.
bool PrepareSource(const TWebGallery& gallery, TBitmap& bitmap, const std::string& path, bool quickFix, int rotation,
                   std::string* reason) {
  if (!gallery.LoadSourcePicture(bitmap, path, reason)) return false;
  if (quickFix) ApplyQuickFix(bitmap);
  if (rotation != 0) RotateByType(bitmap, rotation);
  return true;
}

int FrameWidthFor(int screenSize, int boxWidth, int boxHeight) {
  int f = screenSize <= 0 ? 5 : screenSize == 1 ? 10 : screenSize == 2 ? 15 : 20;
  const long double limit = std::max(boxWidth, boxHeight) * 0.02L;
  if (f > limit) f = RoundExt(limit);
  return f;
}

}  // namespace

// The page picture from a prepared source (steps after loading).
static void FinishPicture(const TAllSettings& s, TBitmap& source, TBitmap& out, int boxWidth, int boxHeight,
                          bool framed) {
  int fitW = boxWidth, fitH = boxHeight;
  if (framed) {
    fitW = RoundExt(boxWidth * 0.96L);
    fitH = RoundExt(boxHeight * 0.96L);
  }
  FitInto(source, out, fitW, fitH);
  const TAppearenceSettings& a = s.Appearence;
  if (framed) {
    const int f = FrameWidthFor(s.ScreenSize, boxWidth, boxHeight);
    const TFrameColours colours = FrameColours(a.PicFrameMode, a.Page.FontColor, a.Page.BackColor);
    TBitmap frame(out.Width() + f, out.Height() + f, pf24bit);
    FillLinearGradient(frame, TRect{0, 0, frame.Width(), frame.Height()}, TPoint{0, 0},
                       TPoint{frame.Width() - 1, frame.Height() - 1}, colours.Start, colours.End);
    pixel::DrawBitmapAt(frame, (frame.Width() - out.Width()) / 2, (frame.Height() - out.Height()) / 2, out);
    out.Assign(frame);
  }
  if (a.PicDropShadow) AddDropShadow(out, a.Page.BackColor);
}

// The thumbnail from a prepared source. The thumbnail frame lightens a dark
// end colour that would hide the bevel.
static void FinishThumbnail(const TAllSettings& s, TBitmap& source, TBitmap& out, int boxWidth, int boxHeight,
                            bool framed) {
  int fitW = boxWidth, fitH = boxHeight;
  if (framed) {
    fitW = RoundExt(boxWidth * 0.9L);
    fitH = RoundExt(boxHeight * 0.9L);
  }
  const int w = std::max(1, source.Width()), h = std::max(1, source.Height());
  if (fitW >= w && fitH >= h) {
    // A picture that fits the box is used as it is: no frame, no shadow.
    out.Assign(source);
    return;
  }
  FitInto(source, out, fitW, fitH);
  const TAppearenceSettings& a = s.Appearence;
  if (framed) {
    TFrameColours colours = FrameColours(a.ThumbFrameMode, a.Page.FontColor, a.Page.BackColor);
    auto average = [](TColor c) { return (int(GetRValue(c)) + GetGValue(c) + GetBValue(c)) / 3; };
    if (average(colours.End) + 160 < average(colours.Start)) {
      auto raise = [](int v) { return std::min(255, v + 80); };
      colours.End = RGB(raise(GetRValue(colours.End)), raise(GetGValue(colours.End)), raise(GetBValue(colours.End)));
    }
    const int fw = std::max(boxWidth, out.Width()), fh = std::max(boxHeight, out.Height());
    TBitmap frame(fw, fh, pf24bit);
    FillLinearGradient(frame, TRect{0, 0, fw, fh}, TPoint{0, 0}, TPoint{fw - 1, fh - 1}, colours.Start, colours.End);
    // The desktop's 3-D colours: raised around the frame, sunken around the picture.
    const TColor highlight = SystemButtonHighlightColor(), shadow = SystemButtonShadowColor();
    DrawBevel(frame, TRect{0, 0, fw, fh}, highlight, shadow);
    const int x = (fw - out.Width()) / 2, y = (fh - out.Height()) / 2;
    pixel::DrawBitmapAt(frame, x, y, out);
    DrawBevel(frame, TRect{x, y, x + out.Width(), y + out.Height()}, shadow, highlight);
    out.Assign(frame);
  }
  if (a.ThumbDropShadow) AddDropShadow(out, a.Page.BackColor);
}

bool TWebGallery::MakePicture(TWebPicList* list, int index, TBitmap& bitmap, int& width, int& height,
                              const std::string& path, int boxWidth, int boxHeight, int rotation, bool framed,
                              std::string* reason) {
  const TWebPicItem* item = list && index >= 0 && size_t(index) < list->size() ? &(*list)[size_t(index)] : nullptr;
  TBitmap source;
  if (!PrepareSource(*this, source, path, item && item->QuickFix == 1, rotation, reason)) return false;
  // An original that cannot be written is told in `reason`; the page
  // picture is made all the same.
  if (item && Settings().Appearence.LinkToOriginal) {
    if (!SaveExport(source, OriginalPath(item->WebPicPath), item->PicQuality, *item) && reason)
      *reason = "\"" + OriginalPath(item->WebPicPath) + "\" could not be written";
  }
  width = source.Width();
  height = source.Height();
  FinishPicture(Settings(), source, bitmap, boxWidth, boxHeight, framed);
  return true;
}

bool TWebGallery::MakeThumbnail(TWebPicList* list, int index, TBitmap& bitmap, int& width, int& height,
                                const std::string& path, int boxWidth, int boxHeight, int rotation, bool framed,
                                std::string* reason) {
  const TWebPicItem* item = list && index >= 0 && size_t(index) < list->size() ? &(*list)[size_t(index)] : nullptr;
  TBitmap source;
  if (!PrepareSource(*this, source, path, item && item->QuickFix == 1, rotation, reason)) return false;
  width = source.Width();
  height = source.Height();
  FinishThumbnail(Settings(), source, bitmap, boxWidth, boxHeight, framed);
  return true;
}

void TWebGallery::ExportLoop(TWebPicList& list, const std::function<void(int)>& exportOne) {
  const int n = int(list.size());
  if (Hooks.Progress) Hooks.Progress(std::max(0, n - 1), 0);
  for (int k = 0; k < n; ++k) {
    if (list[size_t(k)].Exported == 0) exportOne(k);
    if (Hooks.Progress) Hooks.Progress(std::max(0, n - 1), k + 1);
    if (Hooks.ProcessMessages) Hooks.ProcessMessages();
  }
  if (Hooks.Progress) Hooks.Progress(std::max(0, n - 1), 0);
}

void TWebGallery::ExportPictures(TWebPicList& list, std::vector<bool>& done, TWebBuildReport& report) {
  done.assign(list.size(), false);
  for (size_t k = 0; k < list.size(); ++k) done[k] = list[k].Exported == 1;
  const TAppearenceSettings& a = Settings().Appearence;
  ExportLoop(list, [&](int k) {
    TWebPicItem& item = list[size_t(k)];
    std::string reason;
    TBitmap picture;
    bool ok = false;
    if (a.FitToScreen) {
      // The whole picture, corrected and turned; its copy for the link to
      // the original is the same picture.
      ok = PrepareSource(*this, picture, item.SourcePath, item.QuickFix == 1, item.Rotation, &reason);
      if (ok) {
        item.PicWidth = picture.Width();
        item.PicHeight = picture.Height();
        if (a.LinkToOriginal && !SaveExport(picture, OriginalPath(item.WebPicPath), item.PicQuality, item))
          reason = "\"" + OriginalPath(item.WebPicPath) + "\" could not be written";
      }
    } else {
      int width = 0, height = 0;
      ok = MakePicture(&list, k, picture, width, height, item.SourcePath, item.MaxPicWidth, item.MaxPicHeight,
                       item.Rotation, a.PicFrame != 0, &reason);
      if (ok) item.PicWidth = width, item.PicHeight = height;
    }
    if (ok && size_t(k) < PicList().size()) {
      PicList()[size_t(k)].PicWidth = item.PicWidth;
      PicList()[size_t(k)].PicHeight = item.PicHeight;
    }
    if (ok) {
      ok = SaveExport(picture, item.WebPicPath, item.PicQuality, item);
      if (ok) ++report.PicturesExported;
      else reason = "\"" + item.WebPicPath + "\" could not be written";
    }
    // Without its original the picture is exported again at the next build.
    if (!reason.empty()) ok = false;
    done[size_t(k)] = ok;
    if (!ok) report.Problems.push_back(item.Title + ": " + reason);
  });
}

void TWebGallery::ExportThumbnails(TWebPicList& list, std::vector<bool>& done, TWebBuildReport& report) {
  const TAppearenceSettings& a = Settings().Appearence;
  ExportLoop(list, [&](int k) {
    TWebPicItem& item = list[size_t(k)];
    std::string reason;
    TBitmap thumb;
    int width = 0, height = 0;
    bool ok = MakeThumbnail(&list, k, thumb, width, height, item.ThumbSourcePath, item.ThumbBoxWidth,
                            item.ThumbBoxHeight, item.Rotation, a.ThumbFrame != 0, &reason);
    if (ok) {
      ok = SaveExport(thumb, item.WebThumbPath, item.ThumbQuality, item);
      if (ok) ++report.ThumbnailsExported;
      else reason = "\"" + item.WebThumbPath + "\" could not be written";
    }
    // A picture is complete in the album with both its files; a problem of
    // its page picture was reported in the first pass already.
    if (!ok && done[size_t(k)]) report.Problems.push_back(item.Title + ": " + reason);
    done[size_t(k)] = done[size_t(k)] && ok;
  });
}
