// Picture load and save routines (see the header for the sections).
#include "app/picture_load_save.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/picture_open_save.h"
#include "app/shell_utils.h"
#include "app/source_metadata.h"
#include "formats/color_reduction.h"
#include "formats/gif_image.h"
#include "formats/icon_writer.h"
#include "formats/png_image.h"
#include "formats/targa_image.h"
#include "imageio/exif_block.h"
#include "imageio/gif_lzw.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_metadata.h"
#include "imaging/iptc_info.h"
#include "imaging/flip_rotate.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_icc.h"
#include "imaging/ie_routines.h"
#include "imaging/imaging_proc.h"
#include "pixel/pixlib.h"
#include "platform/bitmap_qimage.h"
#include "platform/exceptions.h"
#include "platform/main_thread.h"
#include "platform/text_utils.h"

// ---------------------------------------------------------------------------
// 1. BMP streams

void BitmapToStream(const TBitmap& bitmap, TMemoryStream& stream) {
  if (bitmap.Empty()) {
    stream.Clear();
    return;
  }
  stream.SetPosition(0);
  bitmap.SaveToStream(stream);
}

void StreamToBitmap(TBitmap& bitmap, TMemoryStream& stream) {
  stream.SetPosition(0);
  bitmap.LoadFromStream(stream);
}

// ---------------------------------------------------------------------------
// 2. Loading pictures for editing and into 24-bit bitmaps

namespace {

std::string UpperExtension(const std::string& fileName) {
  std::string ext = FileExtension(fileName);
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

// Colour management for one load: the component converts an embedded profile
// to sRGB. The switch is the component's own, so it ends with the component
// whatever happens and never touches other loads.
void PrepareColourManagedLoad(TImagingIO& io) {
  io.Params().DEFAULT_ICC.Obtain<TIEICC>().LoadSRGBProfile();
  io.ColorManagement = true;
}

[[noreturn]] void ThrowUnreadable(const std::string& fileName, const TImagingIO& io) {
  std::string reason = io.AbortReason.empty() ? std::string("unknown or damaged picture") : io.AbortReason;
  throw EInvalidGraphic("Cannot open \"" + fileName + "\": " + reason);
}

// The resolution of pictures opened for editing whose file gives none.
constexpr int kEditorDefaultDPI = 120;
int FileResolution(int value, int fallback) { return value >= 2 ? value : fallback; }

// Restores the arrow when the load ends, however it ends.
struct TBusyCursor {
  bool set = false;
  TBusyCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && IsMainThread()) {
      QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
      set = true;
    }
  }
  ~TBusyCursor() {
    if (set) QGuiApplication::restoreOverrideCursor();
  }
};

}  // namespace

void OpenPictureFile(TBitmap& bitmap, int page, const std::string& fileName, TPictureResolution& resolution) {
  TPictureFileInfo info;
  OpenPictureFile(bitmap, page, fileName, info);
  resolution = info.Resolution;
}

void OpenPictureFile(TBitmap& bitmap, int page, const std::string& fileName, TPictureFileInfo& info) {
  info = TPictureFileInfo{};
  TPictureResolution& resolution = info.Resolution;
  TIEBitmap image;
  {
    TBusyCursor cursor;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    const std::string ext = UpperExtension(fileName);
    if (ext == ".TIF" || ext == ".TIFF") io.Params().TIFF_LZWDECOMPRESS = TIFFLZWDecompressProc;
    io.Params().SetImageIndex(page);
    SetRawLoadParams(io.Params());
    PrepareColourManagedLoad(io);
    // A file without a resolution opens at the editor's own, not at the
    // input/output's default that batch and browser loads keep.
    io.Params().MissingDPIX = kEditorDefaultDPI;
    io.Params().MissingDPIY = kEditorDefaultDPI;
    if (IsRawExtension(ext))
      io.LoadFromFile(fileName);
    else
      io.LoadFromFileDetected(fileName);
    if (io.Aborting || image.IsEmpty()) ThrowUnreadable(fileName, io);
    info.Damaged = io.Damaged;
    info.Note = io.Note;
    resolution.X = FileResolution(io.Params().DPIX, kEditorDefaultDPI);
    resolution.Y = FileResolution(io.Params().DPIY, resolution.X);
  }
  image.SetPixelFormat(ieRGB24);
  // The decoded pixels move into the bitmap: no copy.
  image.MoveToTBitmap(bitmap);
}

void OpenPictureFile(TBitmap& bitmap, int page, const std::string& fileName, int& resolution) {
  TPictureResolution r;
  OpenPictureFile(bitmap, page, fileName, r);
  resolution = r.X;
}

namespace {

// side > 0 lets a JPEG decode at the smallest scale still covering side x side.
void LoadPicture24(TBitmap& bitmap, const std::string& fileName, int side, int* fullWidth, int* fullHeight) {
  TBitmap work;
  work.SetPixelFormat(pf24bit);
  {
    TImagingIO io;
    io.SetAttachedBitmap(&work);
    TIOParamsVals& p = io.Params();
    p.ICO_BACKGROUND = TIERGB{255, 255, 255};
    SetRawLoadParams(p);
    PrepareColourManagedLoad(io);
    if (side > 0) {
      p.WIDTH = side;
      p.HEIGHT = side;
      p.JPEG_SCALE = 0;
    }
    io.LoadFromFileDetected(fileName);
    if (io.Aborting || work.Empty()) ThrowUnreadable(fileName, io);
    if (fullWidth && fullHeight) {
      *fullWidth = work.Width();
      *fullHeight = work.Height();
      if (side > 0 && p.JPEG_SCALE_USED > 1 && p.JPEG_ORIGINALWIDTH > 0 && p.JPEG_ORIGINALHEIGHT > 0) {
        // The file's size is before the turn its orientation asks for: the
        // loaded picture tells whether it was turned.
        const int d = p.JPEG_SCALE_USED;
        const bool turned = work.Width() != (p.JPEG_ORIGINALWIDTH + d - 1) / d ||
                            work.Height() != (p.JPEG_ORIGINALHEIGHT + d - 1) / d;
        *fullWidth = turned ? p.JPEG_ORIGINALHEIGHT : p.JPEG_ORIGINALWIDTH;
        *fullHeight = turned ? p.JPEG_ORIGINALWIDTH : p.JPEG_ORIGINALHEIGHT;
      }
    }
  }
  work.SetPixelFormat(pf24bit);
  bitmap.TakeOver(work);
}

}  // namespace

void LoadPictureIntoBitmap(TBitmap& bitmap, const std::string& fileName) {
  LoadPicture24(bitmap, fileName, 0, nullptr, nullptr);
}

void LoadPictureCovering(TBitmap& bitmap, const std::string& fileName, int side, int& fullWidth, int& fullHeight) {
  LoadPicture24(bitmap, fileName, std::max(1, side), &fullWidth, &fullHeight);
}

// ---------------------------------------------------------------------------
// 3. 32-bit pictures with transparency

void Load32BitPng(TBitmap& bitmap, const std::string& fileName) {
  TPngImage png;
  png.LoadFromFile(fileName);
  TBitmap work;
  // The PNG class reads alpha inverted: byte 3 is the layer transparency.
  if (png.Channels() == 4) png.CopyToBitmap(work, 0, 0);
  bitmap.Assign(work);
}

void Load32BitBmp(TBitmap& bitmap, const std::string& fileName) {
  TBitmap work;
  work.LoadFromFile(fileName);
  work.SetPixelFormat(pf32bit);
  bitmap.Assign(work);
}

void Save32BitPicture(TBitmap& bitmap, const std::string& fileName) {
  Tmypix pix;
  pix.SideBySideToAlpha(bitmap);
  const std::string ext = UpperExtension(fileName);
  if (ext == ".PNG") {
    // The PNG class writes alpha = 255 - layer transparency.
    TPngImage png;
    png.CopyFromBitmap(bitmap);
    png.SaveToFile(fileName);
  } else if (ext == ".BMP") {
    bitmap.SaveToFile(fileName);
  }
}

// ---------------------------------------------------------------------------
// 4. Writers of the batch processor, the web album and e-mail

void ReduceToOptimisedPalette(TBitmap& picture, int bits) {
  // The pixel library's reducer: one optimised palette for every writer.
  Tmypix().ReduceColors(picture, bits <= 1 ? 1 : bits <= 4 ? 4 : 8);
}

namespace {

// The component's write; a write that gave up throws with its reason.
void SaveThroughIO(TBitmap& picture, const std::string& fileName, const std::function<void(TImagingIO&)>& save) {
  TImagingIO io;
  io.SetAttachedBitmap(&picture);
  save(io);
  if (io.Aborting)
    throw EWriteError("Cannot write \"" + fileName + "\": " +
                      (io.AbortReason.empty() ? std::string("the writer gave up") : io.AbortReason));
}

// The transparency key of a GIF made from a picture: the entries of the
// frame's table whose red, green and blue each lie within 20 of the key's,
// and the entry of pixel (0, 0) itself, all become the key colour and one
// index, which the frame's graphic control extension marks transparent.
void MarkGifTransparency(TGIFImage& gif, TColor key) {
  if (gif.Images().Count() == 0 || gif.Images()[0]->Empty()) return;
  TGIFSubImage& frame = *gif.Images()[0];
  TGIFLocalColorMap& table = frame.ColorMap();
  std::vector<uint8_t>& pixels = frame.MutablePixels();
  std::array<bool, 256> near{};
  near[pixels[0]] = true;
  for (int i = 0; i < table.Count(); ++i) {
    const TColor c = table.ColorAt(i);
    near[size_t(i)] = near[size_t(i)] || (std::abs(GetRValue(c) - GetRValue(key)) < 20 &&
                                          std::abs(GetGValue(c) - GetGValue(key)) < 20 &&
                                          std::abs(GetBValue(c) - GetBValue(key)) < 20);
  }
  const int transparent = pixels[0];
  for (int i = 0; i < table.Count(); ++i)
    if (near[size_t(i)]) table.SetColor(i, key);
  for (uint8_t& p : pixels)
    if (near[p]) p = uint8_t(transparent);
  auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
  control->SetTransparent(true);
  control->SetTransparentColorIndex(transparent);
  frame.Extensions().Add(std::move(control));
}

}  // namespace

void SaveGifThroughIO(TBitmap& picture, const std::string& fileName, int bits, bool transparent) {
  picture.SetPixelFormat(pf24bit);
  TImagingIO io;
  io.SetAttachedBitmap(&picture);
  TIOParamsVals& p = io.Params();
  if (transparent) {
    const TColor key = picture.GetPixel(0, 0);
    p.GIF_TRANSPCOLOR = TIERGB{GetBValue(key), GetGValue(key), GetRValue(key)};
    p.GIF_TRANSPARENT = true;
  }
  p.GIF_LZWCOMPRESS = GIFLZWCompress;
  p.SAMPLESPERPIXEL = 1;
  p.BITSPERSAMPLE = bits;
  p.GIF_INTERLACED = true;
  io.SaveGIFFile(fileName);
  if (io.Aborting)
    throw EInvalidGraphic(io.AbortReason.empty() ? "the picture could not be written" : io.AbortReason);
}

bool IsPictureClassExtension(const std::string& fileName) {
  const std::string ext = UpperExtension(fileName);
  return ext == ".GIF" || ext == ".PNG" || ext == ".TGA" || ext == ".TARGA" || ext == ".ICO";
}

bool SaveWithPictureClasses(TBitmap& bitmap, const std::string& fileName, const TPictureClassSave& options) {
  const std::string ext = UpperExtension(fileName);
  if (!IsPictureClassExtension(fileName)) return false;
  if (bitmap.Empty()) throw EInvalidGraphic("There is no picture to save");
  if (ext == ".PNG" && options.Bits >= 16) {
    // The caller's picture itself takes the depth asked for. 16 bits is a
    // pixel format the PNG class does not take: nothing is written.
    bitmap.SetPixelFormat(options.Bits >= 32 ? pf32bit : options.Bits == 16 ? pf16bit : pf24bit);
    TPngImage png;
    png.CopyFromBitmap(bitmap);
    png.SaveToFile(fileName);
    return true;
  }
  TBitmap copy;
  copy.Assign(bitmap);
  if (ext == ".TGA" || ext == ".TARGA") {
    TTarga targa;
    targa.SetAlphaMask(nullptr);
    targa.Image().Assign(copy);
    targa.SaveToFile(fileName);
  } else if (ext == ".PNG") {
    ReduceToOptimisedPalette(copy, options.Bits);
    // The PNG class takes 8-bit palette pictures; 2 and 16 colours keep
    // their short palette.
    copy.SetPixelFormat(pf8bit);
    TPngImage png;
    png.CopyFromBitmap(copy);
    png.SaveToFile(fileName);
  } else if (ext == ".GIF") {
    TGIFImage gif;
    gif.SetColorReductionBits(options.Bits);
    gif.ReductionMode = rmQuantize;
    gif.DitherKind = options.Dither ? dmFloydSteinberg : dmNearest;
    gif.Encoding = 0;  // LZW
    gif.SetTransparent(options.Transparent);
    copy.SetPixelFormat(pf24bit);
    const TColor key = copy.GetPixel(0, 0);
    gif.Assign(copy);
    if (options.Transparent) MarkGifTransparency(gif, key);
    gif.SaveToFile(fileName);
  } else {
    TBitmap picture;
    picture.Assign(copy);
    if (options.ScaleIcon) {
      picture.SetPixelFormat(pf24bit);
      Tmypix().ResizeBilinear(picture, options.IconSize, options.IconSize);
    }
    TIcon icon;
    BitmapToIcon(icon, picture, options.IconSize);
    TIconWriter().SaveIconToFile(icon, fileName);
  }
  return true;
}

namespace {

// The platform's JPEG class: quality and progressive as asked, written
// beside the target and renamed into place.
bool SaveWithPlatformJpeg(const TBitmap& picture, const std::string& fileName, int quality, bool progressive) {
  QSaveFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&file, "jpeg");
  writer.setQuality(std::clamp(quality, 1, 100));
  writer.setProgressiveScanWrite(progressive);
  if (!writer.write(BitmapToQImage(picture))) return false;
  return file.commit();
}

// The writers of SaveBitmapByExtension; errors reach the caller. A JPEG
// takes the EXIF and IPTC of `metadata` (parameters read from its source)
// when given, and `lost` says why it did not.
bool WriteByExtension(TBitmap& bitmap, const std::string& fileName, int jpegQuality, bool progressive,
                      bool dither, bool transparent, int bits, const TIOParamsVals* metadata, std::string* lost) {
  if (bitmap.Empty()) throw EWriteError("There is no picture to save");
  const std::string ext = UpperExtension(fileName);
  if (ext == ".GIF" && !dither && bitmap.Width() >= 24 && bitmap.Height() >= 24) {
    TBitmap copy;
    copy.Assign(bitmap);
    SaveGifThroughIO(copy, fileName, bits, transparent);
    return true;
  }
  if (ext == ".TGA" || ext == ".PNG" || ext == ".GIF" || ext == ".ICO") {
    TPictureClassSave options;
    options.Dither = dither;
    options.Transparent = transparent;
    options.Bits = bits;
    options.IconSize = kSystemIconSize;
    return SaveWithPictureClasses(bitmap, fileName, options);
  }
  TBitmap copy;
  copy.Assign(bitmap);
  if (ext == ".BMP") {
    copy.SaveToFile(fileName);
    return true;
  }
  if (ext == ".JPG" || ext == ".JPEG") {
    copy.SetPixelFormat(pf24bit);
    try {
      SaveThroughIO(copy, fileName, [&](TImagingIO& io) {
        io.Params().JPEG_QUALITY = jpegQuality;
        io.Params().JPEG_PROGRESSIVE = progressive;
        if (metadata) {
          // The source's EXIF block as it was read, its Software field too.
          const std::string left = CopyJpegMetadata(*metadata, io.Params(), bitmap, metadata->EXIF_SOFTWARE);
          if (lost) *lost = left;
        }
        io.SaveJpegFile(fileName);
      });
    } catch (const std::exception&) {
      // The platform's own JPEG writer has a go with the same settings.
      if (!SaveWithPlatformJpeg(copy, fileName, jpegQuality, progressive)) throw;
      if (metadata && lost) *lost = "the picture was written by the platform's JPEG writer, which keeps none";
    }
    return true;
  }
  if (ext == ".TIF" || ext == ".TIFF") {
    SaveThroughIO(copy, fileName, [&](TImagingIO& io) { io.SaveTIFFFile(fileName); });
    return true;
  }
  // The batch save options and the mail command offer PCX too.
  if (ext == ".PCX") {
    SaveThroughIO(copy, fileName, [&](TImagingIO& io) { io.SavePCXFile(fileName); });
    return true;
  }
  return false;
}

}  // namespace

bool SaveBitmapByExtension(TBitmap& bitmap, const std::string& fileName, int jpegQuality, bool progressive,
                           bool dither, bool transparent, int bits, bool /*gifCompression: LZW is the only one*/) {
  try {
    return !bitmap.Empty() &&
           WriteByExtension(bitmap, fileName, jpegQuality, progressive, dither, transparent, bits, nullptr, nullptr);
  } catch (const std::exception&) {
    // The failure is the result; a partly written file never replaces the target.
  }
  return false;
}

std::string SavePictureFile(TBitmap& bitmap, const std::string& fileName, int jpegQuality, bool progressive,
                            bool dither, bool transparent, int bits, const std::string& metadataSource) {
  std::string lost;
  TImagingIO reader;
  const TIOParamsVals* metadata = nullptr;
  if (!metadataSource.empty() && IsJpegExtension(FileExtension(fileName))) {
    // Read before the write, so that the write carries them.
    lost = ReadSourceMetadata(reader, metadataSource);
    if (lost.empty()) metadata = &reader.Params();
  }
  try {
    if (!WriteByExtension(bitmap, fileName, jpegQuality, progressive, dither, transparent, bits, metadata, &lost))
      throw EWriteError("Cannot write \"" + fileName + "\": no picture format is written with the extension \"" +
                        FileExtension(fileName) + "\"");
  } catch (const EWriteError&) {
    throw;
  } catch (const std::exception& e) {
    // The system's own words, with the file they are about.
    const std::string what = e.what();
    throw EWriteError(what.find(fileName) != std::string::npos ? what
                                                                : "Cannot write \"" + fileName + "\": " + what);
  }
  return lost.empty() ? lost : CameraDataLostText(fileName, lost);
}

// ---------------------------------------------------------------------------
// 5. Icons and the screen grab

void BitmapToIcon(TIcon& icon, const TBitmap& bitmap, int size) {
  // The whole picture is reduced to 256 colours, then cut or extended to
  // the icon's size (not scaled).
  TBitmap source;
  source.Assign(bitmap);
  source.SetPixelFormat(pf24bit);
  std::unique_ptr<TBitmap> reduced = ReduceBitmapColors(source, rmQuantize, dmFloydSteinberg, 8);
  icon.Color.Assign(*reduced);
  icon.Color.SetSize(size, size);
  icon.Mask.SetPixelFormat(pf1bit);
  icon.Mask.SetPalette({TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
  icon.Mask.SetSize(size, size);
  for (int y = 0; y < size; ++y) std::fill_n(icon.Mask.ScanLine(y), icon.Mask.BytesPerLine(), uint8_t(0));
  icon.Mask.Changed();
  icon.HotSpot = TPoint{0, 0};
}

namespace {

// The screen's picture of a rectangle of its own logical coordinates, in
// device pixels; a null image when it cannot be read.
QImage GrabScreenImage(QScreen* screen, int x, int y, int width, int height) {
  if (!screen) return {};
  QImage grab = screen->grabWindow(0, x, y, width, height).toImage();
  if (grab.isNull() || grab.width() <= 0 || grab.height() <= 0) return {};
  return grab.convertToFormat(QImage::Format_RGB888);
}

void CopyImageToBitmap(const QImage& image, TBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* d = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, d += 3) {
      if (y < image.height() && x < image.width()) {
        const uchar* s = image.constScanLine(y) + 3 * x;
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      } else {
        d[0] = d[1] = d[2] = 0;
      }
    }
  }
  bitmap.Changed();
}

QScreen* ScreenAt(int left, int top) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  QScreen* screen = QGuiApplication::screenAt(QPoint(left, top));
  return screen ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

bool CaptureScreenArea(int left, int top, int width, int height, TBitmap& bitmap) {
  if (width <= 0 || height <= 0) return true;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  QScreen* screen = ScreenAt(left, top);
  QImage grab;
  if (screen) {
    const QRect geometry = screen->geometry();
    grab = GrabScreenImage(screen, left - geometry.x(), top - geometry.y(), width, height);
  }
  // On a screen with more device pixels than logical ones the grab is larger
  // than asked: it is brought to one pixel per logical pixel.
  if (!grab.isNull() && (grab.width() != width || grab.height() != height))
    grab = grab.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
               .convertToFormat(QImage::Format_RGB888);
  CopyImageToBitmap(grab, bitmap);
  return !grab.isNull();
}

bool GrabScreenPixels(QScreen* screen, TBitmap& bitmap, double& ratio) {
  if (!screen) return false;
  const QImage grab = GrabScreenImage(screen, 0, 0, screen->geometry().width(), screen->geometry().height());
  if (grab.isNull()) return false;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(grab.width(), grab.height());
  CopyImageToBitmap(grab, bitmap);
  ratio = grab.devicePixelRatio() > 0 ? grab.devicePixelRatio() : screen->devicePixelRatio();
  return true;
}

// ---------------------------------------------------------------------------
// 4. (continued) EXIF and IPTC of a saved JPEG

std::string CopyJpegMetadata(const TIOParamsVals& source, TIOParamsVals& writer, const TBitmap& bitmap,
                             const std::string& software) {
  TIOParamsVals params;
  params.Assign(source);
  if (params.EXIF_HASEXIF) {
    params.EXIF_SOFTWARE = software;
    // The source's thumbnail, when it has one, tells the size of the new one.
    if (!params.EXIF_THUMBNAIL || params.EXIF_THUMBNAIL->IsEmpty()) DecodeEXIFThumbnail(params);
    if (params.EXIF_THUMBNAIL && !params.EXIF_THUMBNAIL->IsEmpty() && !bitmap.Empty()) {
      const int side = std::max(params.EXIF_THUMBNAIL->GetWidth(), params.EXIF_THUMBNAIL->GetHeight());
      int w, h;
      if (bitmap.Width() > bitmap.Height()) {
        w = side;
        h = std::max(1, Round(double(bitmap.Height()) / bitmap.Width() * side));
      } else {
        h = side;
        w = std::max(1, Round(double(bitmap.Width()) / bitmap.Height() * side));
      }
      TBitmap thumbnail;
      thumbnail.Assign(bitmap);
      thumbnail.SetPixelFormat(pf24bit);
      TImagingProc proc(nullptr);
      proc.AutoUndo = false;
      proc.SetAttachedBitmap(&thumbnail);
      proc.Resample(w, h, rfFastLinear);
      params.EXIF_THUMBNAIL->CopyFromTBitmap(&thumbnail);
      // The thumbnail is the saved picture as the file stores it; the
      // parameters hold it as the orientation shows it, the way the writer
      // turns it back.
      ApplyEXIFOrientation(*params.EXIF_THUMBNAIL, params.EXIF_ORIENTATION);
    }
  }
  const std::string left = PlaceJpegMetadataMarkers(params, writer);
  // What was placed is final: the writer's own fields would be written over it.
  writer.EXIF_HASEXIF = false;
  writer.IPTC_INFO.Free();
  return left;
}

std::string CopyJpegMetadataOf(const std::string& sourceFile, TIOParamsVals& writer, const TBitmap& bitmap,
                               const std::string& software) {
  TImagingIO reader;
  const std::string lost = ReadSourceMetadata(reader, sourceFile);
  return lost.empty() ? CopyJpegMetadata(reader.Params(), writer, bitmap, software) : lost;
}
