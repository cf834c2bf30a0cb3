// TThumb: the file facts, making the thumbnail and the plain cell.
#include "browser/thumb_item.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include <QString>

#include "browser/browser_dates.h"
#include "browser/browser_picture_io.h"
#include "browser/browser_utils.h"
#include "browser/exif_thumbnail.h"
#include "imageio/exif_block.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_render.h"

namespace {

// Trailing NUL characters are dropped before the Qt conversion, so a text padded with zeros at its
// end gives a string without them; NULs inside the text are kept.
std::string Utf8Of(const std::u16string& text) {
  std::u16string t = text;
  while (!t.empty() && t.back() == u'\0') t.pop_back();
  return QString::fromStdU16String(t).toStdString();
}

bool Empty(TIEBitmap& b) { return b.IsEmpty(); }

}  // namespace

// ClearPicture gives the new item an empty 24-bit picture and raises FPictureVersion from 0 to 1.
TThumb::TThumb() : FPicture(std::make_unique<TIEBitmap>()) { ClearPicture(); }

TThumb::~TThumb() = default;

void TThumb::Assign(const TThumb& s) {
  if (&s == this) return;
  FIDString = s.FIDString;
  FResampleMethod = s.FResampleMethod;
  FDisplayMethod = s.FDisplayMethod;
  // An empty source frees this picture instead of assigning it, so the copy is empty too.
  if (Empty(*s.FPicture))
    FPicture->FreeImage(true);
  else
    FPicture->Assign(s.FPicture.get());
  FPath = s.FPath;
  FExt = s.FExt;
  FFileName_Full = s.FFileName_Full;
  FFileName = s.FFileName;
  FFileDate = s.FFileDate;
  FExifFileDate = s.FExifFileDate;
  FExifXPTitle = s.FExifXPTitle;
  FExifXPAuthor = s.FExifXPAuthor;
  FExifXPComments = s.FExifXPComments;
  FFileSize = s.FFileSize;
  FPicture_Width = s.FPicture_Width;
  FPicture_Height = s.FPicture_Height;
  FPicture_Res = s.FPicture_Res;
  FThumbSize = s.FThumbSize;
  FBuffer_ThumbSize = s.FBuffer_ThumbSize;
  FBackgroundColor = s.FBackgroundColor;
  FFrameColor = s.FFrameColor;
  FFrameSelectedColor = s.FFrameSelectedColor;
  FFrameSize = s.FFrameSize;
  FPictureWidth = s.FPictureWidth;
  FPictureHeight = s.FPictureHeight;
  FDrawWidth = s.FDrawWidth;
  FDrawHeight = s.FDrawHeight;
  FCellWidth = s.FCellWidth;
  FCellHeight = s.FCellHeight;
  FPictureVersion = s.FPictureVersion;  // the same picture: drawings made of it still serve
}

void TThumb::ClearPicture() {
  // Freeing alone would keep the old pixel layout; the item's picture is 24-bit.
  FPicture->Allocate(0, 0, ieRGB24);
  PictureChanged();
}

void TThumb::SetFileName(const std::string& name) {
  FFileName_Full = name;
  const size_t slash = name.find_last_of('/');
  FFileName = slash == std::string::npos ? name : name.substr(slash + 1);
  FPath = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  FExt = ExtractFileExt(name);
}

void TThumb::SetThumbSize(uint32_t value) {
  FThumbSize = value;
  UpdateLayout();
}

void TThumb::SetBuffer_ThumbSize(uint32_t value) {
  FBuffer_ThumbSize = value;
  UpdateLayout();
}

void TThumb::SetFrameSize(uint32_t value) {
  FFrameSize = value;
  UpdateLayout();
}

// The longer side is capped at FThumbSize and the other is scaled to keep the ratio. For example,
// 300 x 200 with a size of 100 draws at 100 x 67, while an 80 x 60 picture stays 80 x 60. With a
// frame of 10 the cell is 120 square.
void TThumb::UpdateLayout() {
  const int ts = int(FThumbSize);
  const int w = FPictureWidth, h = FPictureHeight;
  if (h < w && ts < w) {
    FDrawWidth = ts;
    FDrawHeight = Round(double(ts) * h / w);
  } else if (h >= w && ts < h) {
    FDrawHeight = ts;
    FDrawWidth = Round(double(ts) * w / h);
  } else {
    FDrawWidth = w;
    FDrawHeight = h;
  }
  FCellWidth = FCellHeight = int32_t(2 * FFrameSize + FThumbSize);
}

double TThumb::ExifDateOf(TImagingIO& io) {
  // -2 marks a file without an EXIF block, which is different from -1, where the block has no
  // readable date.
  if (!io.Params().EXIF_HASEXIF) return -2;
  return ExifDateToDateTime(io.Params().EXIF_DATETIMEORIGINAL, BrowserLocale());
}
std::string TThumb::ExifXPTitleOf(TImagingIO& io) { return Utf8Of(io.Params().EXIF_XPTITLE); }
std::string TThumb::ExifXPAuthorOf(TImagingIO& io) { return Utf8Of(io.Params().EXIF_XPAUTHOR); }
std::string TThumb::ExifXPCommentsOf(TImagingIO& io) { return Utf8Of(io.Params().EXIF_XPCOMMENT); }

void TThumb::RereadFileInfo(const std::string& name) {
  if (name.empty()) return;
  TImagingIO io;
  // If the parameter read fails, every stored fact is left as it was. The XP texts change only
  // when the file has an EXIF block.
  try {
    io.ReadParamsFromFile(name);
  } catch (const std::exception&) {
    return;
  }
  const TIOParamsVals& p = io.Params();
  FPicture_Width = p.WIDTH;
  FPicture_Height = p.HEIGHT;
  FPicture_Res = p.DPIX;
  FExifFileDate = ExifDateOf(io);
  if (p.EXIF_HASEXIF) {
    FExifXPTitle = ExifXPTitleOf(io);
    FExifXPAuthor = ExifXPAuthorOf(io);
    FExifXPComments = ExifXPCommentsOf(io);
  }
}

void TThumb::LoadScaled(TImagingIO& io, bool thumbnailOnly) {
  // The bitmap is attached to io only for the read and detached afterwards. An aborted or failed
  // read leaves the picture empty.
  auto load = [&](bool thumbOnly) {
    PrepareScaledLoad(io.Params(), FBuffer_ThumbSize, thumbOnly);
    io.SetAttachedIEBitmap(FPicture.get());
    try {
      LoadFileForBrowser(io, FFileName_Full);
      if (io.Aborting) FPicture->FreeImage(true);
    } catch (const std::exception&) {
      FPicture->FreeImage(true);
    }
    io.SetAttachedIEBitmap(nullptr);
  };
  load(thumbnailOnly);
  // A file without an embedded thumbnail gets a full reduced decode instead.
  if (thumbnailOnly && Empty(*FPicture)) load(false);
  PictureChanged();
}

void TThumb::LoadFromFile(const std::string& name) {
  if (name.empty()) return;
  double date = 0;
  int64_t size = 0;
  // If the file's date or size cannot be read, the item is left untouched.
  if (!FileDateAndSize(name, date, size)) return;
  SetFileName(name);
  FFileDate = date;
  FFileSize = size;
  FIDString = MakeIDString(FFileName_Full, FFileSize, FFileDate);
  FAppliedOrientation = 0;

  TImagingIO io;
  try {
    // A failed parameter read is ignored. A zero width or height from it then takes the
    // empty-picture branch below.
    io.ReadParamsFromFile(name);
  } catch (const std::exception&) {
  }
  TIOParamsVals& p = io.Params();
  FPicture_Width = p.WIDTH;
  FPicture_Height = p.HEIGHT;
  // Parameter reads leave the EXIF thumbnail undecoded; a thumbnail is made
  // from it when its shape fits, so it is asked for here.
  if (p.EXIF_HASEXIF && (!p.EXIF_THUMBNAIL || p.EXIF_THUMBNAIL->IsEmpty())) DecodeEXIFThumbnail(p, p.WIDTH, p.HEIGHT);
  FPicture_Res = p.DPIX;
  const bool hasExif = p.EXIF_HASEXIF;
  if (hasExif) {
    FExifFileDate = ExifDateOf(io);
    FExifXPTitle = ExifXPTitleOf(io);
    FExifXPAuthor = ExifXPAuthorOf(io);
    FExifXPComments = ExifXPCommentsOf(io);
  }
  // Each branch below starts from an empty picture, so one that decodes nothing leaves the item
  // blank.
  ClearPicture();
  if (IsRawExt(FExt)) {
    LoadScaled(io, true);
    FitPictureToBuffer(true);
    return;
  }
  if (FPicture_Width == 0 || FPicture_Height == 0) {
    FitPictureToBuffer(true);
    return;
  }
  const int orientation = p.EXIF_ORIENTATION;
  TIEBitmap* thumbnail = p.EXIF_THUMBNAIL.get();
  const bool usable = hasExif && thumbnail && !Empty(*thumbnail);
  // Orientations 0 and 1 need no turn. The thumbnail serves only if its shape is close to the
  // file's: 160 x 120 (1.333) fits a 4000 x 3000 file, but not a 3000 x 2000 one (1.5, off by
  // 0.167 > 0.08), which is decoded instead.
  if (usable && (orientation == 0 || orientation == 1)) {
    const double tr = double(thumbnail->GetWidth()) / thumbnail->GetHeight();
    const double fr = double(FPicture_Width) / FPicture_Height;
    if (std::fabs(tr - fr) <= 0.08)
      FPicture->Assign(thumbnail);
    else
      LoadScaled(io, false);
  } else if (usable) {
    // The thumbnail as the file stores it, turned upright here by our own
    // table; when its bytes cannot be had, the reader's copy is used as it is.
    TIEBitmap stored;
    const std::vector<uint8_t> bytes = ReadExifThumbnailBytes(name);
    if (!bytes.empty() && DecodeExifThumbnail(bytes, stored)) {
      FPicture->Assign(&stored);
      ApplyExifOrientation(*FPicture, orientation);
    } else {
      FPicture->Assign(thumbnail);
    }
    // Records the turn made here, so TThumbEx::LoadFromFile can take a mark from it.
    FAppliedOrientation = orientation;
  } else {
    LoadScaled(io, false);
    // The JPEG reader turned the picture upright by its orientation tag; a
    // quarter turn becomes the item's mark, any other decode clears the mark.
    if (IsJpegExt(FExt) && (orientation == 6 || orientation == 8) && !Empty(*FPicture))
      FAppliedOrientation = orientation;
  }
  PictureChanged();
  // Version first, then fitting; the fit raises the version again if it resamples.
  FitPictureToBuffer(true);
}

void TThumb::AssignPicture(TIEBitmap* picture) {
  if (picture == nullptr) return;
  FPicture->Assign(picture);
  PictureChanged();
  FitPictureToBuffer(true);
}

// Without resampling, only the stored sizes and layout follow the picture as it is. An empty
// picture is reallocated as 0 x 0 24-bit so the format rule holds.
void TThumb::FitPictureToBuffer(bool resample) {
  TIEBitmap& pic = *FPicture;
  if (!resample || Empty(pic)) {
    if (Empty(pic))
      pic.Allocate(0, 0, ieRGB24);
    else
      pic.SetPixelFormat(ieRGB24);
    FPictureWidth = Empty(pic) ? 0 : pic.GetWidth();
    FPictureHeight = Empty(pic) ? 0 : pic.GetHeight();
    UpdateLayout();
    PictureChanged();
    return;
  }
  try {
    pic.SetPixelFormat(ieRGB24);
    const int W = pic.GetWidth(), H = pic.GetHeight();
    const int B = int(FBuffer_ThumbSize);
    int w = W, h = H;
    // The longer side becomes B. For example, B = 100 turns 400 x 300 into 100 x 75. std::max
    // keeps a very thin picture at least one pixel wide.
    if (B >= W && B >= H) {
      // never enlarged
    } else if (H < W) {
      w = B;
      h = std::max(1, Round(double(B) * H / W));
    } else {
      h = B;
      w = std::max(1, Round(double(B) * W / H));
    }
    FPictureWidth = w;
    FPictureHeight = h;
    UpdateLayout();
    // The resample goes into a new bitmap of the target size, which then replaces the picture. An
    // unchanged size skips it.
    if (w != W || h != H) {
      TIEBitmap reduced(w, h, ieRGB24);
      ResampleIEBitmap(pic, reduced, FResampleMethod, TIEProgressRec{});
      pic.Assign(&reduced);
    }
  } catch (const std::exception&) {
    // A picture that cannot be reduced keeps what it has.
  }
  PictureChanged();
}

void TThumb::Draw(TCanvas& canvas, int x, int y) {
  if (Empty(*FPicture)) return;
  // The cell is built off-screen and copied in one Draw. The picture is centred: a 67-pixel height
  // in a 120 cell starts at (120 - 67) / 2 = 26.
  TBitmap cell(FCellWidth, FCellHeight, pf24bit);
  TCanvas& c = cell.Canvas();
  c.Brush.Color = FBackgroundColor;
  c.Brush.Style = bsSolid;
  c.FillRect(Rect(0, 0, FCellWidth, FCellHeight));
  StretchDrawToCanvas(*FPicture, c, (FCellWidth - FDrawWidth) / 2, (FCellHeight - FDrawHeight) / 2, FDrawWidth,
                      FDrawHeight, FDisplayMethod, 1.0);
  // The pen is centred on the rectangle's outline, so an inset of half the frame width keeps the
  // whole frame inside the cell.
  const int half = int(FFrameSize) / 2;
  c.Brush.Style = bsClear;
  c.Pen.Color = FSelected ? FFrameSelectedColor : FFrameColor;
  c.Pen.Width = int(FFrameSize);
  c.Rectangle(half, half, FCellWidth - half, FCellHeight - half);
  canvas.Draw(x, y, cell);
}

void PrepareScaledLoad(TIOParamsVals& p, uint32_t size, bool thumbnailOnly) {
  // The requested size goes into the same parameters the reader uses, so it applies to the next
  // read through that io.
  p.WIDTH = int32_t(size);
  p.HEIGHT = int32_t(size);
  p.JPEG_SCALE = 0;
  p.RAW_HALFSIZE = true;
  p.SetGetThumbnail(thumbnailOnly);
}

std::string FileSizeCaption(int64_t size, char decimalSeparator) {
  // "0.#" rounds the decimal value half away from zero (1,280 bytes are
  // "1.3 Kb"); the tenths are counted in integers, so no binary rounding
  // of the quotient can move a half.
  const bool inMb = size > 1048576;
  const int64_t unit = inMb ? 1048576 : 1024;
  // Adding half a unit and halving rounds to the nearest tenth. For example, 1280 bytes: (25600 +
  // 1024) / 2048 = 13, shown as "1.3 Kb". Negative sizes count as 0.
  const int64_t tenths = (std::max<int64_t>(size, 0) * 20 + unit) / (2 * unit);
  std::string text = std::to_string(tenths / 10);
  // A zero tenth is left out, so 2048 bytes give "2 Kb", not "2.0 Kb".
  if (tenths % 10 != 0) text += decimalSeparator + std::to_string(tenths % 10);
  return text + (inMb ? " Mb" : " Kb");
}
