#include "browser/thumbs_browser_shell.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QTemporaryFile>

#include "browser/browser_dates.h"
#include "browser/browser_picture_io.h"
#include "browser/browser_utils.h"
#include "browser/exif_thumbnail.h"
#include "browser/thumbs_browser.h"
#include "imageio/imaging_io.h"
#include "imageio/jpeg_codec.h"
#include "imageio/jpeg_transform.h"
#include "imageio/multi_frame.h"
#include "imaging/flip_rotate.h"
#include "imaging/ie_bitmap.h"
#include "platform/safe_file.h"
#include "platform/streams.h"
#include "platform/trash.h"
#include "platform/text_utils.h"

namespace fs = std::filesystem;

namespace {

double Now() { return DateTimeFromQDateTime(QDateTime::currentDateTime()); }

QDate DateOf(double date) { return QDateTimeFromDateTime(date).date(); }

bool Between(int value, int low, int high) { return value >= low && value <= high; }

// The year, month and day each lie, separately, between those of the bounds.
bool PartsBetween(const QDate& d, const QDate& from, const QDate& to) {
  return Between(d.year(), from.year(), to.year()) && Between(d.month(), from.month(), to.month()) &&
         Between(d.day(), from.day(), to.day());
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// True when the file just read holds more than one picture.
bool HoldsSeveralPictures(const TIOParamsVals& p, const std::string& ext) {
  if (p.IMAGECOUNT > 1 || p.GIF_IMAGECOUNT > 1 || p.TIFF_IMAGECOUNT > 1) return true;
  const std::string e = Lower(ext);
  if (e == ".ico" || e == ".cur") {
    const auto n = std::count_if(p.ICO_SIZES.begin(), p.ICO_SIZES.end(), [](const TIEIcoSize& s) {
      return s.Width > 0 && s.Height > 0;
    });
    return n > 1;
  }
  return false;
}

// A quarter turn of the picture and its alpha channel (the antialiased turn
// moves whole pixels at multiples of 90 degrees); the resolutions follow the
// axes.
void TurnExactly(TIEBitmap& bitmap, TIOParamsVals& p, int angle) {
  RotateIEBitmap(bitmap, true, angle == 270 ? -90 : angle, TIERGB{255, 255, 255}, TIEProgressRec{});
  if (angle == 180) return;
  const int32_t dpix = p.DPIX, dpiy = p.DPIY;
  p.DPIX = dpiy;
  p.DPIY = dpix;
}

// The operations that turn a picture of each EXIF orientation upright
// (index = orientation 1..8), as matrices on (x, y) with y pointing down:
// identity, mirror left-right, half turn, mirror top-bottom, transpose,
// quarter turn clockwise, transverse, quarter turn counter-clockwise.
constexpr int kOperationMatrix[9][4] = {{1, 0, 0, 1},  {1, 0, 0, 1},  {-1, 0, 0, 1},  {-1, 0, 0, -1}, {1, 0, 0, -1},
                                        {0, 1, 1, 0},  {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0}};

// The single operation that does `first`, then `then`.
int ComposeExifOperations(int first, int then) {
  if (first < 1 || first > 8) first = 1;
  if (then < 1 || then > 8) then = 1;
  const int* a = kOperationMatrix[then];
  const int* b = kOperationMatrix[first];
  const int m[4] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
                    a[2] * b[1] + a[3] * b[3]};
  for (int k = 1; k <= 8; ++k)
    if (std::equal(m, m + 4, kOperationMatrix[k])) return k;
  return 1;
}

// The reader's or writer's own reason for giving up, or `fallback` where it
// gave none.
std::string AbortReasonOf(const TImagingIO& io, const char* fallback) {
  return io.AbortReason.empty() ? std::string(fallback) : io.AbortReason;
}

// The failure result (1) of the turning routines, with the reason told to
// a caller that asked for one.
int Failed(const TImagingIO& io, std::string* reason, const char* fallback) {
  if (reason) *reason = AbortReasonOf(io, fallback);
  return 1;
}

bool ExifOperationSwapsAxes(int operation) { return operation >= 5 && operation <= 8; }

int JpegTransformOfOperation(int operation) {
  constexpr int kTransform[9] = {jtNone,         jtNone,       jtFlipHorizontal, jtRotate180, jtFlipVertical,
                                 jtTranspose, jtRotate90, jtTransverse,     jtRotate270};
  return operation >= 1 && operation <= 8 ? kTransform[operation] : jtNone;
}

// The size of a JPEG picture as the file stores it (its orientation not
// applied); 0 x 0 when it cannot be read.
struct TJpegSize {
  int Width = 0, Height = 0;
};
TJpegSize StoredJpegSize(const std::vector<uint8_t>& jpeg) {
  TMemoryStream stream;
  stream.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
  stream.SetPosition(0);
  TImagingIO io;
  io.Params().JPEG_ENABLEADJUSTORIENTATION = false;
  io.ReadParamsFromStream(stream);
  if (io.Aborting) return {};
  return {io.Params().WIDTH, io.Params().HEIGHT};
}

// True when the strips a trimmed turn dropped (from full to kept, in the
// turned picture's axes) come to half a pixel or more of the EXIF thumbnail
// (its JPEG bytes): turned as it is, the thumbnail would show picture the
// file no longer holds.
bool TrimShowsInThumbnail(const std::vector<uint8_t>& thumbnail, bool swaps, int fullW, int fullH, int keptW,
                          int keptH) {
  if (fullW <= 0 || fullH <= 0 || (keptW >= fullW && keptH >= fullH)) return false;
  TIEBitmap thumb;
  if (!DecodeExifThumbnail(thumbnail, thumb)) return false;
  const int tw = swaps ? thumb.GetHeight() : thumb.GetWidth(), th = swaps ? thumb.GetWidth() : thumb.GetHeight();
  return double(fullW - keptW) / fullW * tw >= 0.5 || double(fullH - keptH) / fullH * th >= 0.5;
}

// True when `picture`, saved with `params` in the format of the extension
// `ext` and read again, gives the same pixels. The writers keep pictures of
// few colours exactly, but write grey pictures of 2, 4 or 8 bits on a grey
// ramp of their own, which moves the levels of a file made elsewhere (at 4
// bits the greys 17, 34 ... 255 become 16, 32 ... 240).
bool SavesUnchanged(TIEBitmap& picture, const TIOParamsVals& params, const std::string& ext) {
  QTemporaryFile scratch(QDir::temp().filePath(QStringLiteral("turn-XXXXXX") + QString::fromStdString(ext)));
  if (!scratch.open()) return false;
  const std::string path = scratch.fileName().toStdString();
  scratch.close();
  TImagingIO out;
  out.Params().Assign(params);
  out.SetAttachedIEBitmap(&picture);
  out.SaveToFile(path);
  out.SetAttachedIEBitmap(nullptr);
  if (out.Aborting) return false;
  TIEBitmap back;
  TImagingIO in;
  in.ColorManagement = false;
  in.SetAttachedIEBitmap(&back);
  in.LoadFromFileDetected(path);
  in.SetAttachedIEBitmap(nullptr);
  if (in.Aborting || back.GetWidth() != picture.GetWidth() || back.GetHeight() != picture.GetHeight()) return false;
  if (back.GetPixelFormat() != ieRGB24) back.SetPixelFormat(ieRGB24);
  const size_t rowBytes = size_t(picture.GetWidth()) * 3;
  for (int y = 0; y < picture.GetHeight(); ++y)
    if (std::memcmp(back.GetScanline(y), picture.GetScanline(y), rowBytes) != 0) return false;
  return true;
}

}  // namespace

// ===========================================================================

TThumbsBrowserShellProcessor::TThumbsBrowserShellProcessor(TThumbsBrowser* owner) : FBrowser(owner) {
  FReferenceDate = FDateFrom = FDateTo = Now();
  FMinExifYear = 1970;
  ReadDefaultParams();
  FSaveParams = FDefaultParams;
  FCancelled = 1;
}

void TThumbsBrowserShellProcessor::ReadDefaultParams() {
  TImagingIO io;
  CopyParamsFrom(&io.Params(), FDefaultParams);
}

#define VARDO_SAVE_FIELDS(X)                                                                                       \
  X(BITSPERSAMPLE) X(DPIX) X(DPIY) X(SAMPLESPERPIXEL) X(BMP_COMPRESSION) X(BMP_VERSION) X(GIF_BACKGROUND)           \
  X(GIF_TRANSPARENT) X(GIF_INTERLACED) X(GIF_RATIO) X(GIF_TRANSPCOLOR) X(GIF_VERSION) X(JPEG_COLORSPACE)            \
  X(JPEG_DCTMETHOD) X(JPEG_OPTIMALHUFFMAN) X(JPEG_PROGRESSIVE) X(JPEG_QUALITY) X(JPEG_SCALE) X(JPEG_SMOOTH)         \
  X(J2000_COLORSPACE) X(J2000_RATE) X(J2000_SCALABLEBY) X(PCX_COMPRESSION) X(TIFF_COMPRESSION)                      \
  X(TIFF_DOCUMENTNAME) X(TIFF_IMAGEDESCRIPTION) X(TIFF_JPEGCOLORSPACE) X(TIFF_JPEGQUALITY) X(CUR_BACKGROUND)        \
  X(ICO_BACKGROUND) X(PNG_BACKGROUND) X(PNG_COMPRESSION) X(PNG_FILTER) X(PNG_INTERLACED) X(TGA_ASPECTRATIO)         \
  X(TGA_AUTHOR) X(TGA_BACKGROUND) X(TGA_COMPRESSED) X(TGA_DATE) X(TGA_DESCRIPTOR) X(TGA_GAMMA) X(TGA_GRAYLEVEL)

void TThumbsBrowserShellProcessor::CopyParamsFrom(const TIOParamsVals* params, TTBSaveParameters& record) {
  if (!params) return;
#define VARDO_COPY_FROM(NAME) record.NAME = params->NAME;
  VARDO_SAVE_FIELDS(VARDO_COPY_FROM)
#undef VARDO_COPY_FROM
  record.DPI = params->DPIX;
}

void TThumbsBrowserShellProcessor::ApplyParams(const TTBSaveParameters& record, TIOParamsVals* params) {
  if (!params) return;
#define VARDO_APPLY(NAME) params->NAME = record.NAME;
  VARDO_SAVE_FIELDS(VARDO_APPLY)
#undef VARDO_APPLY
  params->SetDPI(record.DPI);
  params->SetDPIX(record.DPIX);
  params->SetDPIY(record.DPIY);
}

void TThumbsBrowserShellProcessor::MergeParams(const TIOParamsVals* params, TTBSaveParameters& record) const {
  if (!params) return;
  // Numbers, flags, texts and colours compare by value (colours by their
  // red, green and blue bytes), the doubles exactly.
#define VARDO_MERGE(NAME) \
  if (record.NAME == FDefaultParams.NAME) record.NAME = params->NAME;
  VARDO_SAVE_FIELDS(VARDO_MERGE)
#undef VARDO_MERGE
  if (record.DPI == FDefaultParams.DPI) record.DPI = params->DPIX;
}

#undef VARDO_SAVE_FIELDS

// ===========================================================================
// Picking files.

void TThumbsBrowserShellProcessor::CollectFiles(std::vector<std::string>& list, uint8_t mode, uint8_t filter) const {
  list.clear();
  if (!FBrowser) return;
  const TThumbsBrowser& b = *FBrowser;
  auto add = [&](const TThumbEx* t) {
    if (!t) return;
    if (filter == 0 && !t->FSelected) return;
    if (filter == 1 && !t->FChecked) return;
    list.push_back(t->FFileName_Full);
  };
  const QDate ref = DateOf(FReferenceDate), from = DateOf(FDateFrom), to = DateOf(FDateTo);
  auto pictureDate = [&](const TThumbEx* t) {
    return YearAtLeast(FMinExifYear, t->FExifFileDate) ? t->FExifFileDate : t->FFileDate;
  };
  // Shown items whose date passes `keep`.
  auto shownWhere = [&](auto keep) {
    for (int i = 0; i < b.ShownCount(); ++i)
      if (const TThumbEx* t = b.GetShownThumb(i); keep(t)) add(t);
  };
  switch (mode) {
    case 0: shownWhere([](const TThumbEx*) { return true; }); break;
    case 1:
      for (int i = 0; i < b.SelectedCount(); ++i) add(b.GetSelectedThumb(i));
      break;
    case 2:
      for (int i = 0; i < b.CheckedCount(); ++i) add(b.GetCheckedThumb(i));
      break;
    case 3:
      for (int i = 0; i < b.RotationMarkedCount(); ++i) add(b.GetRotationMarkedThumb(i));
      break;
    case 4: shownWhere([&](const TThumbEx* t) { return DateOf(t->FFileDate).year() == ref.year(); }); break;
    case 5: shownWhere([&](const TThumbEx* t) { return DateOf(t->FFileDate).month() == ref.month(); }); break;
    case 6: shownWhere([&](const TThumbEx* t) { return DateOf(t->FFileDate).day() == ref.day(); }); break;
    case 7:
      shownWhere([&](const TThumbEx* t) {
        const QDate d = DateOf(t->FFileDate);
        return d.year() == ref.year() && d.month() == ref.month();
      });
      break;
    case 8: shownWhere([&](const TThumbEx* t) { return DateOf(t->FFileDate) == ref; }); break;
    case 9: shownWhere([&](const TThumbEx* t) { return PartsBetween(DateOf(t->FFileDate), from, to); }); break;
    case 10:
      shownWhere([&](const TThumbEx* t) { return std::fabs(t->FFileDate - FReferenceDate) <= 1e-10; });
      break;
    case 11: shownWhere([&](const TThumbEx* t) { return DateOf(pictureDate(t)).year() == ref.year(); }); break;
    case 14:
      shownWhere([&](const TThumbEx* t) {
        const QDate d = DateOf(pictureDate(t));
        return d.year() == ref.year() && d.month() == ref.month();
      });
      break;
    case 15: shownWhere([&](const TThumbEx* t) { return DateOf(pictureDate(t)) == ref; }); break;
    case 16: shownWhere([&](const TThumbEx* t) { return PartsBetween(DateOf(pictureDate(t)), from, to); }); break;
    default: break;  // 12, 13 and above 16 pick nothing
  }
}

std::vector<std::string> TThumbsBrowserShellProcessor::SendToRecycleBin(uint8_t mode, uint8_t filter) {
  std::vector<std::string> failed;
  if (!FBrowser) return failed;
  FBrowser->BeginUpdate();
  try {
    std::vector<std::string> list;
    CollectFiles(list, mode, filter);
    if (!list.empty()) SendFilesToRecycleBin(JoinFileNamesForShell(list), &failed);
  } catch (...) {
    FBrowser->EndUpdate();
    throw;
  }
  FBrowser->EndUpdate();
  return failed;
}

void TThumbsBrowserShellProcessor::Progress(int percent) {
  if (OnShellProgress) OnShellProgress(this, percent);
}

std::string TThumbsBrowserShellProcessor::UniqueFileName(const std::string& name) {
  std::error_code ec;
  if (!fs::exists(name, ec)) return name;
  const fs::path p(name);
  const std::string ext = FileExtension(p);
  const std::string base = name.substr(0, name.size() - ext.size());
  for (int n = 1;; ++n) {
    const std::string candidate = base + std::to_string(n) + ext;
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

// ===========================================================================
// Turning files.

TRotateReport TThumbsBrowserShellProcessor::RotateMarkedPictures(uint8_t mode, uint8_t filter) {
  TRotateReport report;
  if (!FBrowser) return report;
  TThumbsBrowser& b = *FBrowser;
  FCancelled = 0;
  b.BeginUpdate();
  struct TFinally {
    TThumbsBrowserShellProcessor& p;
    ~TFinally() {
      p.FBrowser->EndUpdate();
      p.FCancelled = 1;
    }
  } finally{*this};

  std::vector<std::string> list;
  CollectFiles(list, mode, filter);
  const int count = int(list.size());
  for (int i = 1; i <= count; ++i) {
    if (FCancelled == 1) {
      Progress(100);
      break;
    }
    TThumbEx* item = b.FindThumbByFileName(list[size_t(i - 1)]);
    if (item) {
      const std::string f = item->FFileName_Full;
      ClearReadOnly(f);
      if (item->RotationMarked()) {
        // The file becomes what the cell shows: the picture as the file
        // shows it, turned by the difference the marks make.
        const int turns = item->QuarterTurnsFromUpright();
        std::string copy, reason;
        int result = 0;
        if (IsJpegExt(ExtractFileExt(f)))
          result = RotateJpegFile(f, 90 * turns, &reason);
        else if (turns != 0)
          result = RotateInPlace(f, (360 - 90 * turns) % 360, &copy, &reason);
        if (result == 1) {
          // The file is as it was, so its mark stays for another try.
          report.Failed.push_back(f + ": " + reason);
        } else {
          if (result == 0) ++report.Turned;
          if (result == 2) report.Copies.push_back(copy);
          if (TThumbEx* again = b.FindThumbByFileName(f)) {
            // A copy holds the turn; the file itself stays as it is shown.
            if (result == 2) again->SetRotation(kMarkNone);
            else again->TurnApplied();
          }
        }
      }
    }
    Progress(ProgressPercent(i, 1, count));
  }
  return report;
}

int TThumbsBrowserShellProcessor::RotateJpegFile(const std::string& fileName, int angle, std::string* reason) {
  try {
    // The turn is of the picture as it is shown: the stored pixels first get
    // what their EXIF orientation asks for, then the quarter turn, in one
    // lossless transformation, and the orientation becomes 1.
    TMemoryStream original;
    original.LoadFromFile(fileName);
    const std::vector<uint8_t> before(original.Memory(), original.Memory() + original.Size());
    TJpegExifSegment exif;
    const bool hasExif = FindJpegExifSegment(before, exif);
    const int orientation = hasExif ? ExifBlockOrientation(exif.Block) : 0;
    const int turn = angle == 90 ? 6 : angle == 180 ? 3 : angle == 270 ? 8 : 1;
    const int operation = ComposeExifOperations(orientation, turn);
    // On the coefficients, never decoded and saved again: where the picture
    // is not a whole number of MCUs along an edge the transformation moves,
    // that edge's partial MCUs are dropped. The turned picture and its EXIF
    // block are made in memory and written once: a failure anywhere leaves
    // the file byte for byte.
    std::vector<uint8_t> after = before;
    if (operation != 1) {
      TMemoryStream turned;
      bool failed = false;
      TIEProgressRec rec;
      rec.Aborting = &failed;
      original.SetPosition(0);
      TransformJpegLossless(original, turned, rec, TIEJpegRect{}, 2, false, JpegTransformOfOperation(operation));
      if (failed) {
        if (reason) {
          const std::string why = IEJpegLastError();
          *reason = "no lossless turn: " + (why.empty() ? "the file could not be transformed" : why);
        }
        return 1;
      }
      after.assign(turned.Memory(), turned.Memory() + turned.Size());
    }
    if (hasExif) {
      // Orientation 1, the picture size the file now has, and the thumbnail
      // given the same operation, unless the strips the turn dropped would
      // show in it; then it is made anew from the picture.
      const TJpegSize stored = StoredJpegSize(before), kept = StoredJpegSize(after);
      const bool swaps = ExifOperationSwapsAxes(operation);
      const int fullW = swaps ? stored.Height : stored.Width, fullH = swaps ? stored.Width : stored.Height;
      const std::vector<uint8_t> thumbBytes = ExifThumbnailBytes(exif.Block);
      const bool rebuild = TrimShowsInThumbnail(thumbBytes, swaps, fullW, fullH, kept.Width, kept.Height);
      // Only a thumbnail the file holds and that can be read follows the
      // picture: a file without one gets none, and one that cannot be read
      // stays as it is (operation 1 sets the tags alone).
      TIEBitmap probe;
      const bool readable = !thumbBytes.empty() && DecodeExifThumbnail(thumbBytes, probe);
      const int thumbOperation = !readable ? 1 : rebuild ? 0 : operation;
      // A block that cannot be read has no orientation either: it stays.
      std::vector<uint8_t> block;
      if (UprightExifBlockOf(after, exif.Block, thumbOperation, kept.Width, kept.Height, block) &&
          !ReplaceJpegExifSegment(after, block)) {
        if (reason) *reason = "the EXIF block of the turned picture does not fit in a JPEG segment";
        return 1;
      }
    }
    if (after != before) SaveFileSafely(fileName, after.data(), int64_t(after.size()));
    return 0;
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
    return 1;
  }
}

int TThumbsBrowserShellProcessor::RotateInPlace(const std::string& fileName, int angle, std::string* copy,
                                                std::string* reason) {
  try {
    TIEBitmap bitmap;
    TImagingIO io;
    SetRawLoadParams(io.Params());
    // The picture as the browser shows it, which the angle turns further.
    io.Params().JPEG_ENABLEADJUSTORIENTATION = true;
    io.Params().TIFF_ENABLEADJUSTORIENTATION = true;
    io.ColorManagement = false;
    io.SetAttachedIEBitmap(&bitmap);
    const std::string ext = ExtractFileExt(fileName);
    // A GIF of one frame is read as the palette picture it is. One of two
    // colours counts as a 1-bit picture and is written back with its own two
    // colours, transparent index and interlacing (not as black and white);
    // one of more colours is a palette picture and gets a ".bmp" copy.
    const bool ownPalette = Lower(ext) == ".gif" && CountFileImages(fileName) == 1;
    io.Params().ISNATIVEPIXELFORMAT = ownPalette;
    io.LoadFromFileDetected(fileName);
    if (bitmap.GetWidth() < 1 || bitmap.GetHeight() < 1) io.LoadFromFile(fileName);
    if (io.Aborting || bitmap.GetWidth() < 1 || bitmap.GetHeight() < 1)
      return Failed(io, reason, "the picture cannot be read");
    TIOParamsVals& p = io.Params();
    // Written back only as the file keeps it: 24-bit colour (alpha allowed),
    // 1 bit (a two-colour GIF with its two colours), or 8-bit grey or palette
    // PNG, TIFF and BMP files, whose writers keep up to 256 grey levels or
    // colours exactly. Partly transparent ones get a copy: the PNG writer
    // makes them a palette of 255 colours plus one transparent entry, losing
    // levels, colours and half-transparency. 16-bit grey would lose its low
    // bits. Everything else gets a copy too.
    const TIEPixelLayout layout = bitmap.GetPixelFormat();
    const bool trueColour = layout == ieRGB24 && p.BITSPERSAMPLE == 8 && p.SAMPLESPERPIXEL >= 3;
    const bool palette = ownPalette && layout == iePalette8 && p.BITSPERSAMPLE <= 1;
    const bool oneBit = layout == ieBW1 || (!ownPalette && p.BITSPERSAMPLE == 1 && p.SAMPLESPERPIXEL == 1);
    const std::string lowerExt = Lower(ext);
    const bool opaque = !bitmap.HasAlphaChannel() || bitmap.GetAlphaChannel()->Full();
    const bool eightBitIndexed = layout == ieRGB24 && p.BITSPERSAMPLE == 8 && p.SAMPLESPERPIXEL == 1 && opaque &&
                                 (lowerExt == ".png" || lowerExt == ".tif" || lowerExt == ".tiff" || lowerExt == ".bmp");
    // One sample of 2, 4 or 8 bits in the other formats (2- and 4-bit PNG,
    // TIFF and BMP, PCX, Targa...): written back when their writer gives the
    // same picture again, which it does for colours; grey levels off its own
    // ramp would move, so such a file gets the copy.
    const bool fewColours = !eightBitIndexed && layout == ieRGB24 && opaque && p.SAMPLESPERPIXEL == 1 &&
                            (p.BITSPERSAMPLE == 2 || p.BITSPERSAMPLE == 4 || p.BITSPERSAMPLE == 8) &&
                            lowerExt != ".gif";
    bool writable = (trueColour || oneBit || palette || eightBitIndexed || fewColours) &&
                    ExtensionInTable(ext, WritableExtensions) && !HoldsSeveralPictures(p, ext);
    if (!writable && layout != ieRGB24) bitmap.SetPixelFormat(ieRGB24);
    TurnExactly(bitmap, p, angle);
    // Written as it is shown: no orientation left to apply.
    p.SetEXIF_ORIENTATION(1);
    p.ForgetGifPlacement();
    if (writable && fewColours && !SavesUnchanged(bitmap, p, ext)) writable = false;
    if (writable) {
      // The save writes beside the file and renames over it only when whole.
      io.SaveToFile(fileName);
      if (io.Aborting) return Failed(io, reason, "the picture cannot be written");
      return 0;
    }
    const std::string target = UniqueFileName(fs::path(fileName).replace_extension(".bmp").string());
    p.BMP_COMPRESSION = 0;
    // The copy too would move grey levels at the file's own depth: it is
    // then written in full colour.
    if (p.SAMPLESPERPIXEL == 1 && p.BITSPERSAMPLE > 1 && !SavesUnchanged(bitmap, p, ".bmp")) {
      p.BITSPERSAMPLE = 8;
      p.SAMPLESPERPIXEL = 3;
    }
    io.SaveToFile(target);
    if (io.Aborting) return Failed(io, reason, "the turned copy cannot be written");
    if (copy) *copy = target;
    if (FBrowser) FBrowser->AddThumbFromFile(target);
    return 2;
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
    return 1;
  }
}

// ===========================================================================
// Converting files.

void TThumbsBrowserShellProcessor::ConvertFiles(const std::string& targetFolder, const std::string& newExt,
                                                uint8_t filter, uint8_t mode) {
  if (!FBrowser) return;
  FCancelled = 0;
  struct TFinally {
    TThumbsBrowserShellProcessor& p;
    ~TFinally() { p.FCancelled = 1; }
  } finally{*this};

  std::vector<std::string> list;
  CollectFiles(list, mode, filter);
  const int count = int(list.size());
  std::error_code ec;
  const bool intoTarget = !targetFolder.empty() && fs::is_directory(targetFolder, ec);
  for (int i = 1; i <= count; ++i) {
    if (FCancelled == 1) {
      Progress(100);
      break;
    }
    const TThumbEx* item = FBrowser->FindThumbByFileName(list[size_t(i - 1)]);
    if (item) {
      const std::string s = item->FFileName_Full;
      // The extension is replaced by newExt as it is given; the numbered
      // names keep the extension of the first name.
      const std::string fileName = fs::path(s).filename().string();
      const std::string name = fileName.substr(0, fileName.size() - ExtractFileExt(fileName).size()) + newExt;
      const std::string first =
          (intoTarget ? fs::path(WithTrailingBackslash(targetFolder)) / name : fs::path(s).parent_path() / name)
              .string();
      const std::string ext = ExtractFileExt(first);
      const std::string base = first.substr(0, first.size() - ext.size());
      std::string t = first;
      for (int n = 1; fs::exists(t, ec); ++n) t = base + std::to_string(n) + ext;

      TImagingIO io;
      LoadFileForBrowser(io, s);
      if (io.Aborting || io.IEBitmap()->GetWidth() < 1)
        throw EBrowserConvertError("Cannot convert " + s + ": " + AbortReasonOf(io, "the picture cannot be read"));
      TTBSaveParameters params = FSaveParams;
      MergeParams(&io.Params(), params);
      ApplyParams(params, &io.Params());
      SaveFileForBrowser(io, t);
      if (io.Aborting)
        throw EBrowserConvertError("Cannot write " + t + ": " + AbortReasonOf(io, "the format cannot be written"));
    }
    Progress(ProgressPercent(i, 1, count));
  }
}
