/*
 * Holds a GIF picture as a logical screen header, a list of frames and a trailer, and moves it
 * between streams, bitmaps, the screen and the clipboard. Loading checks the signature, then the
 * header reads the screen and global table, and TGIFImageList reads frames until the trailer. Each
 * TGIFSubImage reads its extensions, descriptor, local table and index pixels. Saving walks the
 * same path after PackScreenFlags and PackDescriptorFlags recompute the packed fields from the
 * tables. Frames turn indices into colours through their own or the global table, optionally
 * dithered, and cache the rendered bitmap, mask and palette until Clear or a palette change drops
 * them.
 */
#include "formats/gif_image.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "formats/color_reduction.h"
#include "formats/gif_decoder.h"
#include "formats/gif_encoders.h"
#include "imageio/gif_codec.h"
#include "platform/canvas.h"
#include "platform/limits.h"
#include "platform/streams.h"

using namespace gif_messages;

namespace {

// These are the bytes that mark a frame's descriptor and the end of the file. kMaxGIFSide caps
// header growth and bitmap import at what a 16-bit descriptor field holds.
constexpr uint8_t kImageSeparator = 44;  // ","
constexpr uint8_t kTrailer = 59;         // ";"
constexpr int kMaxGIFSide = 65535;

// Stores the value low byte first, so 300 becomes 0x2C, 0x01. ReadU16 turns those two bytes back
// into 300.
void WriteU16(uint8_t* p, int v) {
  p[0] = uint8_t(v & 0xFF);
  p[1] = uint8_t((v >> 8) & 0xFF);
}
int ReadU16(const uint8_t* p) { return p[0] | p[1] << 8; }

constexpr char kClipboardMime[] = "image/gif";
constexpr int kMaxFrameSide = 65535;

// The screen of the display is tested once: 8 bits per pixel or less is a
// palette display.
bool PalettedDisplay() {
  static const bool paletted = [] {
    // Without a GUI application object there is no screen to ask, so dithering set to automatic
    // stays off.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->depth() <= 8;
  }();
  return paletted;
}

// A frame's colours, blue, green, red, 0, for all 256 indices (black where
// the table has no entry).
std::array<TRGBQuad, 256> ColourLookup(const TGIFColorMap& table) {
  // Indices past the table's Count keep the zero entry, which is black with a fourth byte of 0.
  std::array<TRGBQuad, 256> lut{};
  for (int i = 0; i < table.Count(); ++i) {
    const TGIFColor& c = table.Entry(i);
    lut[size_t(i)] = TRGBQuad{c.Blue, c.Green, c.Red, 0};
  }
  return lut;
}

// Whether a bitmap's colours are other than those of a palette (none: when
// the bitmap has any).
bool PaletteDiffers(const std::vector<TRGBQuad>& shown, const TPaletteHandle& palette) {
  // A missing palette counts as different only when the bitmap has colours. Only red, green and
  // blue are compared, and the fourth bytes are ignored.
  if (!palette) return !shown.empty();
  if (shown.size() != palette->size()) return true;
  for (size_t i = 0; i < shown.size(); ++i) {
    const TPaletteEntry& e = (*palette)[i];
    if (shown[i].rgbRed != e.peRed || shown[i].rgbGreen != e.peGreen || shown[i].rgbBlue != e.peBlue) return true;
  }
  return false;
}

// Reports the closing stage of an operation: 100 percent when it ended
// normally, 0 when an error is on its way out.
class TProgressScope {
 public:
  TProgressScope(TGIFImage& image, const void* sender, const char* message)
      : image_(image), sender_(sender), message_(message) {
    // Starting is reported at construction, so the scope must be created before the work it
    // covers.
    image_.ReportProgress(sender_, TProgressStage::psStarting, 0, message_);
  }
  ~TProgressScope() {
    // The destructor may run while an exception unwinds the stack. A second exception escaping
    // here would terminate the program, so it is swallowed.
    try {
      image_.ReportProgress(sender_, TProgressStage::psEnding, done_ ? 100 : 0, message_);
    } catch (...) {
    }
  }
  void Running(int percent) { image_.ReportProgress(sender_, TProgressStage::psRunning, percent, message_); }
  void Done() { done_ = true; }

 private:
  TGIFImage& image_;
  const void* sender_;
  const char* message_;
  bool done_ = false;
};

}  // namespace

void TGIFItem::ReportWarning(const std::string& message) const {
  // Warnings always go out with severity 1. An item with no image reports nothing.
  if (image_) image_->ReportWarning(this, 1, message);
}

void ReportGIFListWarning(const TGIFImage* image, const void* list, const std::string& message) {
  if (image) image->ReportWarning(list, 1, message);
}

// --- Header -------------------------------------------------------------------------------

void TGIFHeader::Assign(const TGIFHeader& source) {
  if (&source == this) return;
  colorMap_.Assign(source.colorMap_);
  width_ = source.width_;
  height_ = source.height_;
  flags_ = source.flags_;
  BackgroundColorIndex = source.BackgroundColorIndex;
  AspectRatio = source.AspectRatio;
}

// An optimised global table needs the 89a signature. Otherwise the header alone allows 87a.
TGIFVersion TGIFHeader::FormatVersion() const { return colorMap_.Optimized() ? gv89a : gv87a; }

void TGIFHeader::Clear() {
  colorMap_.Clear();
  width_ = height_ = 0;
  flags_ = 0;
  BackgroundColorIndex = 0;
  AspectRatio = 0;
}

// Seven bytes: width, height, flags, background index and aspect byte. The table follows only when
// flag 0x80 is set.
void TGIFHeader::SaveToStream(TStream& stream) {
  uint8_t d[7];
  WriteU16(d, width_);
  WriteU16(d + 2, height_);
  d[4] = flags_;
  d[5] = BackgroundColorIndex;
  d[6] = AspectRatio;
  stream.WriteBuffer(d, 7);
  if (flags_ & 0x80) colorMap_.SaveToStream(stream);
}

void TGIFHeader::LoadFromStream(TStream& stream) {
  uint8_t d[7];
  if (stream.Read(d, 7) != 7) throw GIFException(kPrematureEnd);
  width_ = uint16_t(ReadU16(d));
  height_ = uint16_t(ReadU16(d + 2));
  flags_ = d[4];
  BackgroundColorIndex = d[5];
  AspectRatio = d[6];
  colorMap_.Clear();
  if (flags_ & 0x80) {
    // The low 3 bits give the table size as 2 << n. A value of 3 gives 16 entries and 7 gives 256.
    const int count = 2 << (flags_ & 7);
    if (count < 2 || count > 256) throw GIFException(kBadScreenColors);
    colorMap_.LoadFromStream(stream, count);
  }
}

// --- Frame --------------------------------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage* image) : TGIFItem(image), colorMap_(this), extensions_(image, this) {}

// Extensions go first while the frame is still whole. A graphic control extension's destructor
// calls back into its frame to clear the transparent flag and the frame's pointer to it.
TGIFSubImage::~TGIFSubImage() { extensions_.Clear(); }

// graphicControl_ is nulled after the extensions are gone, and needsMask_ is set again so that the
// next RenderedBitmap rebuilds the mask.
void TGIFSubImage::Clear() {
  extensions_.Clear();
  colorMap_.Clear();
  pixels_.clear();
  pixels_.shrink_to_fit();
  width_ = height_ = 0;
  transparent_ = false;
  graphicControl_ = nullptr;
  bitmap_.reset();
  mask_.reset();
  needsMask_ = true;
  palette_.reset();
}

// A side change reallocates the pixels. Old indices are lost, and every pixel becomes index 0.
void TGIFSubImage::SetWidth(int value) {
  width_ = uint16_t(value);
  AllocatePixels();
}

void TGIFSubImage::SetHeight(int value) {
  height_ = uint16_t(value);
  AllocatePixels();
}

void TGIFSubImage::AllocatePixels() {
  pixels_.clear();
  pixels_.shrink_to_fit();
  // The product is taken in size_t, because 65535 by 65535 does not fit the 16-bit sides.
  const size_t n = size_t(width_) * height_;
  if (n > 0) pixels_.assign(n, 0);
}

TGIFVersion TGIFSubImage::FormatVersion() const {
  // Any extension at all, or an optimised local table, makes the frame need 89a.
  return colorMap_.Optimized() || extensions_.Count() > 0 ? gv89a : gv87a;
}

void TGIFSubImage::PackDescriptorFlags() {
  if (colorMap_.Count() > 0) {
    // Example: a 16-entry optimised table with TableBits 4 packs 0x80 | 0x20 | 3. On loading, 2 <<
    // 3 gives back 16 entries.
    flags_ = uint8_t(0x80 | (colorMap_.Optimized() ? 0x20 : 0) | (flags_ & 0x40) | ((colorMap_.TableBits() - 1) & 7));
  } else {
    // Without a local table, only bits 0x40 and 0x18 survive. The table flag and size bits are
    // cleared.
    flags_ = uint8_t(flags_ & (0x40 | 0x18));
  }
}

void TGIFSubImage::CopyIndexedRows(const TBitmap& bitmap) {
  // The bitmap's palette becomes the local table first, so the copied indices keep their colours.
  colorMap_.ImportPalette(QuadsToPalette(bitmap.Palette()));
  const int bits = BitsPerPixelOf(bitmap.PixelFormat());
  for (int y = 0; y < height_; ++y) {
    const uint8_t* src = bitmap.ScanLine(y);
    uint8_t* dst = pixels_.data() + size_t(y) * width_;
    if (bits == 8) {
      std::copy(src, src + width_, dst);
    } else if (bits == 4) {
      // Two pixels per byte, high nibble first. The byte 0xA3 gives 10 for the even x and 3 for
      // the odd x.
      for (int x = 0; x < width_; ++x) dst[x] = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
    } else {
      // Eight pixels per byte, most significant bit first. x = 10 reads bit 5 of byte 1.
      for (int x = 0; x < width_; ++x) dst[x] = (src[x / 8] >> (7 - (x & 7))) & 1;
    }
    // Progress is reported every 32 rows, as a percent of height_.
    if (y % 32 == 0 && image_) image_->ReportProgress(this, TProgressStage::psRunning, y * 100 / height_, kConverting);
  }
}

void TGIFSubImage::CollectColours(const TBitmap& bitmap) {
  // The colours in order of first appearance; the last 8 colours met answer
  // most pixels without a table search.
  struct TRecent {
    TColor colour = 0;
    int index = -1;
  };
  // The ring holds the 8 colours most recently added to the table. A hit skips AddOrFindColor; a
  // miss goes into the next slot and overwrites the oldest entry.
  std::array<TRecent, 8> ring{};
  int last = 0;
  for (int y = 0; y < height_; ++y) {
    uint8_t* dst = pixels_.data() + size_t(y) * width_;
    for (int x = 0; x < width_; ++x) {
      const TColor c = bitmap.GetPixel(x, y);
      int index = -1;
      for (int k = 0; k < 8 && index < 0; ++k) {
        const TRecent& r = ring[size_t((last - k + 8) & 7)];
        if (r.index >= 0 && r.colour == c) index = r.index;
      }
      if (index < 0) {
        index = colorMap_.AddOrFindColor(c);
        last = (last + 1) & 7;
        ring[size_t(last)] = TRecent{c, index};
      }
      dst[x] = uint8_t(index);
    }
    if (y % 32 == 0 && image_) image_->ReportProgress(this, TProgressStage::psRunning, y * 100 / height_, kConverting);
  }
}

void TGIFSubImage::Assign(const TBitmap& bitmap) {
  Clear();
  if (bitmap.Empty()) return;
  // Clear has already run, so a too-large bitmap leaves the frame empty when it throws.
  if (bitmap.Width() > kMaxGIFSide || bitmap.Height() > kMaxGIFSide) throw GIFException(kExceedsScreen);
  const TPixelFormat pf = bitmap.PixelFormat();
  std::unique_ptr<TBitmap> rendered;
  // Paletted bitmaps keep their indices. Any other format is reduced with the image's settings, or
  // with the fixed mode, dither and 8 bits shown when the frame has no image.
  if (pf == pf1bit || pf == pf4bit || pf == pf8bit) {
    rendered = std::make_unique<TBitmap>();
    rendered->Assign(bitmap);
  } else {
    TBitmap source;
    source.Assign(bitmap);  // the reduction converts its source in place
    rendered = ReduceBitmapColors(source, image_ ? image_->ReductionMode : uint8_t(rmNetscape),
                                  image_ ? image_->DitherKind : uint8_t(dmNearest),
                                  image_ ? image_->ColorReductionBits() : 8);
  }
  width_ = uint16_t(rendered->Width());
  height_ = uint16_t(rendered->Height());
  AllocatePixels();
  TGIFImage* image = image_;
  auto progress = [&](TProgressStage stage, int percent) {
    if (image) image->ReportProgress(this, stage, percent, kConverting);
  };
  progress(TProgressStage::psStarting, 0);
  try {
    const int renderedBits = BitsPerPixelOf(rendered->PixelFormat());
    // A reduced bitmap of 8 bits or fewer is copied by index. A deeper one is mapped colour by
    // colour into the table.
    if (renderedBits <= 8)
      CopyIndexedRows(*rendered);
    else
      CollectColours(*rendered);
  } catch (...) {
    // Ending is reported with 0 and the error is passed on. bitmap_ stays unset because the move
    // comes only after success.
    progress(TProgressStage::psEnding, 0);
    throw;
  }
  // The rendered bitmap is cached, so RenderedBitmap returns it without rendering again.
  bitmap_ = std::move(rendered);
  progress(TProgressStage::psEnding, 100);
}

void TGIFSubImage::Assign(const TGIFSubImage& source) {
  if (&source == this) return;
  Clear();
  left_ = source.left_;
  top_ = source.top_;
  width_ = source.width_;
  height_ = source.height_;
  flags_ = source.flags_;
  pixels_ = source.pixels_;
  colorMap_.Assign(source.colorMap_);
  // Extensions travel through their file form, so the copies own all their
  // data; each is read back by its own class.
  for (int i = 0; i < source.extensions_.Count(); ++i) extensions_.Add(source.extensions_[i]->Copy(this));
  // This is set after the extension copies, which may already have raised the flag, so the
  // source's value is what stays.
  transparent_ = source.transparent_;
  if (source.bitmap_) {
    bitmap_ = std::make_unique<TBitmap>();
    bitmap_->Assign(*source.bitmap_);
  }
}

void TGIFSubImage::LoadFromStream(TStream& stream) {
  Clear();
  // Extensions come first. The list stops at the first byte that is not an introducer and leaves
  // it in place.
  extensions_.LoadFromStream(stream);
  const int64_t at = stream.Position();
  uint8_t next = 0;
  // Nothing follows the extensions. The frame keeps them, and a warning is the only report.
  if (stream.Read(&next, 1) != 1) {
    ReportWarning(kPrematureEnd);
    return;
  }
  stream.SetPosition(at);
  // An introducer still here was cut off at the end of the data: the frame
  // list reports that.
  if (next == kGIFExtensionIntroducer) return;
  // Only an image separator or the trailer may follow the extensions. Of the
  // other bytes, a 0 ends the frame without a picture; anything else is read
  // as the image descriptor all the same.
  if (next != kImageSeparator && next != kTrailer) ReportWarning(kBadIntroducer);
  if (next == kTrailer || next == 0) return;  // extensions without a picture
  uint8_t d[10];
  // d[0] is the separator byte peeked above. The descriptor fields start at d[1].
  if (stream.Read(d, 10) != 10) throw GIFException(kPrematureEnd);
  left_ = uint16_t(ReadU16(d + 1));
  top_ = uint16_t(ReadU16(d + 3));
  width_ = uint16_t(ReadU16(d + 5));
  height_ = uint16_t(ReadU16(d + 7));
  flags_ = d[9];
  if ((width_ == 0 || height_ == 0) && image_) {
    // The screen's sides are taken crosswise: the width from its height, the
    // height from its width.
    width_ = uint16_t(image_->Header().Height());
    height_ = uint16_t(image_->Header().Width());
    ReportWarning(kExceedsScreen);
  }
  if (flags_ & 0x80) {
    // Same rule as the screen header: the low 3 bits give 2 << n entries.
    const int count = 2 << (flags_ & 7);
    if (count < 2 || count > 256) throw GIFException(kBadImageColors);
    colorMap_.LoadFromStream(stream, count);
  }
  // The pixels are sized only for what the shared limit and the data left allow.
  const int64_t pixels = int64_t(width_) * height_;
  // The shared limit is checked before any buffer is sized from width_ and height_.
  if (pixels > 0 && !PictureSizeAllowed(width_, height_))
    throw GIFException(NotSupportedFor("GIF", "The picture size is").what());
  // The pixel count must not exceed what MaxGIFPixelsFromData allows for the bytes left, so a
  // truncated stream throws before allocating.
  if (pixels > MaxGIFPixelsFromData(stream.Size() - stream.Position())) throw GIFException(kPrematureEnd);
  AllocatePixels();
  const int transparent = TransparentIndex();
  // Pixels that the decoder does not reach keep the transparent index. Index 0 needs no fill
  // because AllocatePixels already zeroes, and -1 means no transparency.
  if (transparent > 0) std::fill(pixels_.begin(), pixels_.end(), uint8_t(transparent));
  if (pixels == 0) {
    // No pixels: the image data is still there to step over.
    std::vector<uint8_t> none(1);
    // A 1-byte buffer with zero sides lets the decoder step over the data without storing
    // anything.
    DecodeGIFImageData(stream, none.data(), 0, 0, false, [this](const std::string& m) { ReportWarning(m); });
    return;
  }
  DecodeGIFImageData(stream, pixels_.data(), width_, height_, Interlaced(),
                     [this](const std::string& m) { ReportWarning(m); });
}

void TGIFSubImage::LoadFromFile(const std::filesystem::path& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}

int TGIFSubImage::TransparentIndex() const {
  // This is -1 when there is no graphic control extension or its transparent bit is clear. Indices
  // 0 to 255 never compare equal to -1.
  return graphicControl_ && graphicControl_->Transparent() ? graphicControl_->TransparentColorIndex() : -1;
}

const TBitmap& TGIFSubImage::RenderedBitmap() {
  // The cached bitmap answers until Clear, Assign or SetFramePalette drops it.
  if (bitmap_) return *bitmap_;
  TGIFImage* image = image_;
  if (image) image->ReportProgress(this, TProgressStage::psStarting, 0, kRendering);
  auto rendered = std::make_unique<TBitmap>(std::max<int>(width_, 0), std::max<int>(height_, 0), pf8bit);
  const TGIFColorMap* table = &colorMap_;
  // The local table is used when it has entries. Otherwise the global table is used when it has
  // any. The lookup below depends on this choice only when dithering.
  if (colorMap_.Count() == 0 && image && image->Header().ColorMap().Count() > 0) table = &image->Header().ColorMap();
  const int transparent = TransparentIndex();
  const bool dither = image && TGIFImage::DitheringApplies(image->DrawFlags);
  if (!dither) {
    // The frame's own palette: one given to it, its table's, or the image's.
    if (const TPaletteHandle palette = GetPalette(); palette && !palette->empty())
      rendered->SetPalette(PaletteToQuads(*palette));
    for (int y = 0; y < height_; ++y)
      std::memcpy(rendered->ScanLine(y), pixels_.data() + size_t(y) * width_, size_t(width_));
  } else {
    // Floyd-Steinberg into the 6 x 6 x 6 cube: errors in 1/1024 units, rows
    // scanned in alternate directions; transparent pixels take the nearest
    // cube colour and pass no error on.
    rendered->SetPalette(PaletteToQuads(MakeNetscapePalette()));
    const std::array<TRGBQuad, 256> lut = ColourLookup(*table);
    const int w = width_;
    std::vector<int> current(size_t(w + 2) * 3, 0), below(size_t(w + 2) * 3, 0);
    // Maps a channel in 1/1024 units to a cube level, rounding to the nearest step of 51. Red 200
    // gives v = 204800, and (204800 + 26112) / 52224 = 4.
    auto level = [](int v) { return std::clamp((v + 51 * 512) / (51 * 1024), 0, 5); };
    for (int y = 0; y < height_; ++y) {
      const bool forward = (y & 1) == 0;
      std::fill(below.begin(), below.end(), 0);
      const uint8_t* src = pixels_.data() + size_t(y) * w;
      uint8_t* dst = rendered->ScanLine(y);
      for (int k = 0; k < w; ++k) {
        const int x = forward ? k : w - 1 - k;
        const int dir = forward ? 1 : -1;
        const TRGBQuad& c = lut[src[x]];
        const int wanted[3] = {c.rgbRed * 1024, c.rgbGreen * 1024, c.rgbBlue * 1024};
        int q[3];
        for (int ch = 0; ch < 3; ++ch) {
          if (src[x] == transparent) {
            q[ch] = level(wanted[ch]);
            continue;
          }
          // The carried error can push a channel outside the valid range, so it is clamped to 0 to
          // 255 before quantising.
          const int v = std::clamp(wanted[ch] + current[size_t(x + 1) * 3 + ch], 0, 255 * 1024);
          q[ch] = level(v);
          // Continuing the example, level 4 stands for 208896, so e = -4096. 7/16 of that, -1792,
          // goes to the next pixel in scan direction.
          const int e = v - q[ch] * 51 * 1024;
          // Both error rows have w + 2 entries and are offset by one, so x - 1 and x + 1 stay in
          // bounds at either edge.
          current[size_t(x + 1 + dir) * 3 + ch] += e * 7 / 16;
          below[size_t(x + 1 - dir) * 3 + ch] += e * 3 / 16;
          below[size_t(x + 1) * 3 + ch] += e * 5 / 16;
          below[size_t(x + 1 + dir) * 3 + ch] += e / 16;
        }
        // The cube index is 36 r + 6 g + b. Levels (4, 0, 5) give 149.
        dst[x] = uint8_t(36 * q[0] + 6 * q[1] + q[2]);
      }
      // The next row's accumulated error becomes current, and the old row is zeroed at the start
      // of the next pass.
      std::swap(current, below);
    }
  }
  rendered->Changed();
  bitmap_ = std::move(rendered);
  // The mask: a bit for every pixel that shows the transparent index.
  if (transparent_ && !mask_ && needsMask_ && transparent >= 0) {
    auto mask = std::make_unique<TBitmap>(width_, height_, pf1bit);
    bool any = false;
    for (int y = 0; y < height_; ++y) {
      uint8_t* row = mask->ScanLine(y);
      std::memset(row, 0, size_t(mask->BytesPerLine()));
      const uint8_t* src = pixels_.data() + size_t(y) * width_;
      for (int x = 0; x < width_; ++x)
        if (src[x] == transparent) {
          // Bits are packed most significant first. x = 10 sets 0x20 in byte 1 of the row.
          row[x >> 3] |= uint8_t(0x80 >> (x & 7));
          any = true;
        }
    }
    if (any) mask_ = std::move(mask);
    needsMask_ = false;
  }
  if (image) image->ReportProgress(this, TProgressStage::psEnding, 100, kRendering);
  return *bitmap_;
}

void TGIFSubImage::DrawOnScreen(TBitmap& screen, int originX, int originY, bool masked) {
  if (Empty()) return;
  // With masking off, transparent is -1, which no index matches, so every pixel is painted.
  const int transparent = masked ? TransparentIndex() : -1;
  const bool dither = image_ && TGIFImage::DitheringApplies(image_->DrawFlags);
  std::array<TRGBQuad, 256> lut{};
  const TBitmap* rendered = nullptr;
  // When dithering, the rendered bitmap's indices and cube palette are drawn, but transparency is
  // still tested on the frame's own indices.
  if (dither) {
    rendered = &RenderedBitmap();
    const auto& palette = rendered->Palette();
    for (size_t i = 0; i < palette.size() && i < 256; ++i) lut[i] = palette[i];
  } else if (colorMap_.Count() > 0 || !image_) {
    lut = ColourLookup(colorMap_);
  } else {
    lut = ColourLookup(image_->Header().ColorMap());
  }
  // Clipped to the screen bitmap.
  const int left = int(left_) - originX, top = int(top_) - originY;
  // Example: left_ 10 at originX 20 gives left = -10, so x0 = 10. With a 100-pixel-wide screen and
  // a 200-pixel frame, x1 = 110.
  const int x0 = std::max(0, -left), x1 = std::min<int>(width_, screen.Width() - left);
  const int y0 = std::max(0, -top), y1 = std::min<int>(height_, screen.Height() - top);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* src = pixels_.data() + size_t(y) * width_;
    const uint8_t* shown = rendered ? rendered->ScanLine(y) : src;
    // The row pointer may point before the screen row when left is negative. Only x from x0 on is
    // added to it.
    uint8_t* dst = screen.ScanLine(top + y) + 4 * int64_t(left);
    for (int x = x0; x < x1; ++x) {
      if (src[x] == transparent) continue;
      const TRGBQuad& c = lut[shown[x]];
      uint8_t* p = dst + 4 * x;
      p[0] = c.rgbBlue;
      p[1] = c.rgbGreen;
      p[2] = c.rgbRed;
      // A 0 in the fourth byte marks a painted pixel. ComposeFirstFrame relies on that to tell
      // frame pixels from the fill.
      p[3] = 0;
    }
  }
  screen.Changed();
}

void TGIFSubImage::SaveToStream(TStream& stream) {
  extensions_.SaveToStream(stream);
  // Extensions are written even for an empty frame, which then has no descriptor or image data.
  if (Empty()) return;
  PackDescriptorFlags();
  uint8_t d[10];
  d[0] = kImageSeparator;
  WriteU16(d + 1, left_);
  WriteU16(d + 3, top_);
  WriteU16(d + 5, width_);
  WriteU16(d + 7, height_);
  d[9] = flags_;
  stream.WriteBuffer(d, 10);
  colorMap_.SaveToStream(stream);

  int bits, colours;
  // Without a local table, the encoder gets the largest table bits in the image. For example, 8
  // bits gives 256 colours.
  if (colorMap_.Count() > 0) {
    bits = colorMap_.TableBits();
    colours = colorMap_.Count();
  } else {
    bits = image_ ? image_->LargestTableBits() : 0;
    colours = 1 << bits;
  }
  std::unique_ptr<TGIFEncoder> encoder;
  // Encoding 1 selects TRLEEncoder. Any other value, or no image, selects TLZWEncoder.
  if (image_ && image_->Encoding == 1)
    encoder = std::make_unique<TRLEEncoder>();
  else
    encoder = std::make_unique<TLZWEncoder>();
  encoder->OnWarning = [this](const std::string& message) { ReportWarning(message); };
  encoder->Encode(stream, uint8_t(bits), colours, pixels_.data(), Interlaced(), height_, width_);
}

TPaletteHandle TGIFSubImage::GetPalette() {
  // A rendered bitmap's palette wins. It is built fresh on each call and not stored in palette_.
  if (bitmap_ && !bitmap_->Palette().empty())
    return std::make_shared<const TPalette>(QuadsToPalette(bitmap_->Palette()));
  if (palette_) return palette_;
  if (image_ && TGIFImage::DitheringApplies(image_->DrawFlags)) {
    // Dithered frames are drawn in the colour cube.
    palette_ = std::make_shared<const TPalette>(MakeNetscapePalette());
    return palette_;
  }
  // A frame without a table asks the image. If the image in turn asks this frame, the image's
  // re-entry guard throws kNoColorTable.
  if (colorMap_.Count() == 0) return image_ ? image_->GetPalette() : nullptr;
  palette_ = colorMap_.MakePalette();
  return palette_;
}

void TGIFSubImage::SetFramePalette(TPaletteHandle palette) {
  // Setting the same handle again does nothing and keeps the cached bitmap.
  if (palette == palette_) return;
  palette_ = std::move(palette);
  // A rendered bitmap in other colours is made again when next asked for;
  // the mask comes from the indices alone and stays.
  if (bitmap_ && PaletteDiffers(bitmap_->Palette(), palette_)) {
    bitmap_.reset();
    if (image_) image_->FramePaletteModified();
  }
}

// --- Trailer and frame list ---------------------------------------------------------------

void TGIFTrailer::SaveToStream(TStream& stream) { stream.WriteBuffer(&kTrailer, 1); }

void TGIFTrailer::LoadFromStream(TStream& stream) {
  uint8_t trailer = 0;
  // A missing or wrong trailer only warns. The frames already read stay.
  if (stream.Read(&trailer, 1) != 1 || trailer != kTrailer) ReportWarning(kInvalidTrailer);
}

void TGIFImageList::SaveToStream(TStream& stream) {
  for (int i = 0; i < Count(); ++i) {
    Items(i)->SaveToStream(stream);
    if (image_) image_->ReportProgress(image_, TProgressStage::psRunning, (i + 1) * 100 / Count(), kSaving);
  }
}

void TGIFImageList::LoadFromStream(TStream& stream) {
  const int64_t size = stream.Size();
  for (;;) {
    const int64_t at = stream.Position();
    uint8_t b = 0;
    if (stream.Read(&b, 1) != 1) break;  // the trailer check reports it
    // Zero bytes between blocks are skipped one by one.
    if (b == 0) continue;
    stream.SetPosition(at);
    // The trailer is left in the stream for TGIFTrailer to read.
    if (b == kTrailer) break;
    if (b != kImageSeparator && b != kGIFExtensionIntroducer) {
      // After this stop, TGIFTrailer reads the same unknown byte and warns a second time.
      ReportWarning(kUnknownBlockType);
      break;
    }
    auto frame = std::make_unique<TGIFSubImage>(image_);
    frame->LoadFromStream(stream);
    // A frame that read nothing (an introducer cut off at the end of the
    // data) would be met again and again.
    if (stream.Position() == at) {
      ReportWarning(kPrematureEnd);
      break;
    }
    Add(std::move(frame));
    // Progress is the stream position as a percent of the stream size.
    if (image_ && size > 0)
      image_->ReportProgress(image_, TProgressStage::psRunning, int(stream.Position() * 100 / size), kLoading);
  }
}

// --- Image ----------------------------------------------------------------------------------

TGIFImage::TGIFImage() : images_(this), header_(this) { Reset(); }

TGIFImage::~TGIFImage() {
  OnProgress = nullptr;
  painter_.reset();
  images_.Clear();
}

void TGIFImage::SetColorReductionBits(int bits) {
  // Only 3 to 8 bits are accepted. The old value stays when the new one throws.
  if (bits < 3 || bits > 8) throw GIFException(kInvalidBitsPerPixel);
  colorReductionBits_ = bits;
}

void TGIFImage::Reset() {
  painter_.reset();
  composite_.reset();
  images_.Clear();
  header_.ColorMap().Clear();
  header_.SetWidth(0);
  header_.SetHeight(0);
  // The flags are recomputed from the now empty tables, so the header does not keep stale packed
  // bits.
  PackScreenFlags();
  palette_.reset();
}

void TGIFImage::ReportWarning(const void* sender, int severity, const std::string& message) const {
  // With no handler, warnings are dropped.
  if (OnGIFWarning) OnGIFWarning(sender, severity, message);
}

void TGIFImage::Assign(const TGIFImage& source) {
  if (&source == this) return;
  Reset();
  // The callbacks are copied before the scope, so its starting report already goes to the source's
  // handlers.
  OnProgress = source.OnProgress;
  OnGIFWarning = source.OnGIFWarning;
  TProgressScope progress(*this, this, kCopying);
  header_.Assign(source.header_);
  PaintPriority = source.PaintPriority;
  BackgroundOverride = source.BackgroundOverride;
  DrawFlags = source.DrawFlags;
  ReductionMode = source.ReductionMode;
  DitherKind = source.DitherKind;
  const int total = source.images_.Count();
  for (int i = 0; i < total; ++i) {
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->Assign(*source.images_[i]);
    AddFrame(std::move(frame));
    // With 4 frames, progress runs 25, 50, 75, 100.
    progress.Running((i + 1) * 100 / total);
  }
  progress.Done();
}

void TGIFImage::Assign(const TBitmap& bitmap) {
  Reset();
  AddFrame(bitmap);
}

void TGIFImage::Assign(TGraphic* source) {
  if (source == this) return;
  if (!source) {
    Reset();
    return;
  }
  // Another TGIFImage is copied frame by frame. Any other graphic is drawn into a 24-bit bitmap
  // and reduced as a single frame.
  if (const auto* gif = dynamic_cast<const TGIFImage*>(source)) {
    Assign(*gif);
    return;
  }
  Reset();
  TBitmap bitmap(source->Width(), source->Height(), pf24bit);
  if (!bitmap.Empty()) source->Draw(bitmap.Canvas(), Rect(0, 0, bitmap.Width(), bitmap.Height()));
  AddFrame(bitmap);
}

int TGIFImage::AddFrame(const TBitmap& bitmap) {
  auto frame = std::make_unique<TGIFSubImage>(this);
  frame->Assign(bitmap);
  return AddFrame(std::move(frame));
}

int TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame) {
  // A null frame throws kUnsupportedObject.
  if (!frame) throw GIFException(kUnsupportedObject);
  TGIFSubImage* f = frame.get();
  const int index = images_.Add(std::move(frame));
  bool grew = false;
  // The screen grows to fit each new frame. A 100-wide screen and a frame at left 80, width 50
  // become 130 wide, capped at 65535.
  if (header_.Width() < f->Left() + f->Width()) {
    header_.SetWidth(std::min(kMaxGIFSide, f->Left() + f->Width()));
    ReportWarning(this, 1, kWidthTooSmall);
    grew = true;
  }
  if (header_.Height() < f->Top() + f->Height()) {
    header_.SetHeight(std::min(kMaxGIFSide, f->Top() + f->Height()));
    ReportWarning(this, 1, kHeightTooSmall);
    grew = true;
  }
  if (grew) {
    ReportWarning(f, 1, kExceedsScreen);
    composite_.reset();
    Changed();
  }
  return index;
}

TGIFVersion TGIFImage::Version() const {
  TGIFVersion version = gvUnknown;
  for (int i = 0; i < images_.Count(); ++i) {
    // The highest version any frame needs wins. The loop stops early because nothing is above 89a,
    // and with no frames the result stays gvUnknown.
    version = std::max(version, images_[i]->FormatVersion());
    if (version > gv87a) break;
  }
  return version;
}

int TGIFImage::LargestTableBits() const {
  int bits = header_.ColorMap().TableBits();
  // Used for frames without a local table, so their code size covers the widest table in the
  // image.
  for (int i = 0; i < images_.Count(); ++i) bits = std::max(bits, images_[i]->ColorMap().TableBits());
  return bits;
}

void TGIFImage::PackScreenFlags() {
  const TGIFGlobalColorMap& global = header_.ColorMap();
  // Example: no global table and local tables of 4 and 8 bits give resolution 7 and a size field
  // of 8 - 1 = 7.
  int resolution = global.TableBits() - 1;
  int largestLocal = 0;
  for (int i = 0; i < images_.Count(); ++i) {
    const int bits = images_[i]->ColorMap().TableBits();
    resolution = std::max(resolution, bits - 1);
    largestLocal = std::max(largestLocal, bits);
  }
  uint8_t flags = 0;
  if (global.Count() > 0) {
    flags |= 0x80;
    if (global.Optimized()) flags |= 0x08;
  }
  flags |= uint8_t((resolution & 7) << 4);
  const int size = global.Count() > 0 ? global.TableBits() - 1 : largestLocal - 1;
  flags |= uint8_t(size & 7);
  header_.SetFlags(flags);
}

void TGIFImage::SaveToStream(TStream& stream) {
  TProgressScope progress(*this, this, kSaving);
  const TGIFVersion version = Version();
  // An image with no frames throws here before a single byte is written.
  if (version == gvUnknown) throw GIFException(kUnsupportedVersion);
  stream.WriteBuffer(version == gv89a ? "GIF89a" : "GIF87a", 6);
  PackScreenFlags();
  header_.SaveToStream(stream);
  images_.SaveToStream(stream);
  TGIFTrailer(this).SaveToStream(stream);
  progress.Done();
}

void TGIFImage::LoadFromStream(TStream& stream) {
  TProgressScope progress(*this, this, kLoading);
  Reset();
  // On an error the header and the whole frames read before it stay.
  auto signed_ = [](const uint8_t* h) {
    // Only the three letters are compared, ignoring case. The version letters that follow are not
    // checked.
    return std::toupper(h[0]) == 'G' && std::toupper(h[1]) == 'I' && std::toupper(h[2]) == 'F';
  };
  const int64_t start = stream.Position();
  uint8_t h[6];
  if (stream.Read(h, 6) != 6 || !signed_(h)) {
    // A length prefix of 4 bytes may stand before the file.
    stream.SetPosition(start + 4);
    if (stream.Read(h, 6) != 6 || !signed_(h)) throw GIFException(kInvalidSignature);
  }
  header_.LoadFromStream(stream);
  images_.LoadFromStream(stream);
  TGIFTrailer(this).LoadFromStream(stream);
  // A screen of no size takes the size of the frames.
  if (header_.Width() == 0 && header_.Height() == 0) {
    int w = 0, h = 0;
    for (int i = 0; i < images_.Count(); ++i) {
      // Each frame's right and bottom edge is capped at 65535 before the largest is taken.
      w = std::max(w, std::min(kMaxFrameSide, images_[i]->Left() + images_[i]->Width()));
      h = std::max(h, std::min(kMaxFrameSide, images_[i]->Top() + images_[i]->Height()));
    }
    header_.SetWidth(w);
    header_.SetHeight(h);
  }
  // DrawnScreen marks the screen as cut when frames do not fit it. That only warns, and the image
  // still loads.
  if (DrawnScreen().cut) ReportWarning(this, 1, kScreenDamaged);
  progress.Done();
  Changed();
}

bool TGIFImage::DitheringApplies(uint16_t drawFlags) {
  // goDither alone turns dithering on. Adding goAutoDither limits it to displays of 8 bits or
  // fewer.
  return (drawFlags & gif_draw::goDither) && (!(drawFlags & gif_draw::goAutoDither) || PalettedDisplay());
}

TColor TGIFImage::BackgroundColor() const {
  // Any override other than the value compared here wins over the header's index.
  if (BackgroundOverride != 0x1FFFFFFF) return BackgroundOverride;
  const TGIFGlobalColorMap& global = header_.ColorMap();
  // An index past the global table, or no global table at all, falls back to white.
  if (header_.BackgroundColorIndex < global.Count()) {
    const TGIFColor& c = global.Entry(header_.BackgroundColorIndex);
    return RGB(c.Red, c.Green, c.Blue);
  }
  return clWhite;
}

void TGIFImage::CheckScreenSize() const {
  const TGIFArea drawn = DrawnScreen().area;
  if (!PictureSizeAllowed(drawn.width, drawn.height))
    throw GIFException(NotSupportedFor("GIF", "The picture size is").what());
}

TGIFCanvasPlan TGIFImage::DrawnScreen() const {
  std::vector<TGIFArea> frames;
  frames.reserve(size_t(images_.Count()));
  for (int i = 0; i < images_.Count(); ++i)
    frames.push_back(TGIFArea{images_[i]->Left(), images_[i]->Top(), images_[i]->Width(), images_[i]->Height()});
  return PlanGIFCanvas(header_.Width(), header_.Height(), frames, 0);
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
  // drawing_ stops a draw that starts while another runs, and TDone clears it on every exit,
  // exceptions included.
  if (drawing_ || images_.Count() == 0) return;
  drawing_ = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{drawing_};
  TBitmap& target = canvas.Bitmap();
  // Without goAnimate, or with a single frame, only frame 0 is drawn once.
  if (images_.Count() == 1 || !(DrawFlags & gif_draw::goAnimate)) {
    TGIFSubImage& frame = *images_[0];
    if (frame.Empty()) return;
    CheckScreenSize();
    // Only the frame's own pixels are painted: the rest is marked.
    const TGIFArea drawn = DrawnScreen().area;
    TBitmap screen(drawn.width, drawn.height, pf32bit);
    FillBitmap(screen, clWhite, 1);
    // Transparent pixels are skipped only when goTransparent is set and the frame is transparent.
    frame.DrawOnScreen(screen, drawn.left, drawn.top, (DrawFlags & gif_draw::goTransparent) && frame.Transparent());
    BlitScreen(screen, target, rect, (DrawFlags & gif_draw::goTile) != 0, true);
    return;
  }
  // The running painter is reused only for the same canvas and the same rectangle.
  if (painter_ && painter_->Active() && painter_->Canvas() == &canvas && painter_->Rect() == rect) {
    painter_->Repaint();
    return;
  }
  // The painter replaced hands on the error that stopped it.
  const std::exception_ptr failed = painter_ ? painter_->Error() : nullptr;
  painter_.reset();
  if (failed) std::rethrow_exception(failed);
  painter_ = std::make_unique<TGIFPainter>(*this, canvas, rect, DrawFlags, AnimationRate,
                                           TimerFactory ? TimerFactory() : MakeMainThreadAnimationTimer());
  painter_->OnStartPaint = OnStartPaint;
  painter_->OnPaint = OnPaint;
  painter_->OnLoop = OnLoop;
  painter_->OnEndPaint = OnEndPaint;
  painter_->Start();
  // An error raised while starting is stored in the painter and rethrown here.
  if (painter_ && painter_->Error()) std::rethrow_exception(painter_->Error());
}

void TGIFImage::PaintStop() {
  if (!painter_) return;
  // The error is taken before Stop and rethrown only after the painter has been destroyed.
  const std::exception_ptr error = painter_->Error();
  painter_->Stop();
  painter_.reset();
  if (error) std::rethrow_exception(error);
}

void TGIFImage::AssignTo(TBitmap& bitmap) {
  if (images_.Count() == 0) {
    bitmap.SetSize(0, 0);
    return;
  }
  // The composite is cached until a size change, a frame that grows the screen, or a palette
  // change resets it.
  if (!composite_) {
    auto composite = std::make_unique<TBitmap>();
    ComposeFirstFrame(*composite);
    composite_ = std::move(composite);
  }
  bitmap.Assign(*composite_);
}

void TGIFImage::ComposeFirstFrame(TBitmap& composite) {
  TGIFSubImage& frame = *images_[0];
  // A frame covering the whole screen at 0, 0 is copied as rendered.
  if (frame.Left() == 0 && frame.Top() == 0 && frame.Width() == header_.Width() && frame.Height() == header_.Height()) {
    composite.Assign(frame.RenderedBitmap());
    return;
  }
  CheckScreenSize();
  const TGIFArea drawn = DrawnScreen().area;
  // The image's palette is taken before the frame is drawn: drawing may
  // render the frame, whose bitmap palette would then answer first.
  const TPaletteHandle palette = GetPalette();
  // Without any palette the composite cannot be built in indices, so it throws kNoColorTable.
  if (!palette || palette->empty()) throw GIFException(kNoColorTable);
  const std::vector<TRGBQuad> quads = PaletteToQuads(*palette);
  TBitmap screen(drawn.width, drawn.height, pf32bit);
  FillBitmap(screen, clWhite, 1);  // marked: no pixel of the frame
  frame.DrawOnScreen(screen, drawn.left, drawn.top, (DrawFlags & gif_draw::goTransparent) && frame.Transparent());
  // Each colour the frame shows, as its entry of the image's palette.
  std::unordered_map<uint32_t, uint8_t> entries;
  // The walk runs from the last entry down, so for duplicate colours the lowest index is written
  // last and kept. If entries 3 and 7 are both white, white maps to 3.
  for (size_t i = quads.size(); i-- > 0;) {
    const TRGBQuad& q = quads[i];
    entries[uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16] = uint8_t(i);
  }
  bool inPalette = true;
  for (int y = 0; y < screen.Height() && inPalette; ++y) {
    const uint8_t* p = screen.ScanLine(y);
    for (int x = 0; x < screen.Width() && inPalette; ++x, p += 4)
      if (p[3] == 0) inPalette = entries.count(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) > 0;
  }
  if (!inPalette) {
    // A frame whose own table holds colours the image's palette lacks keeps
    // them: drawn into that palette they would turn into other colours.
    TBitmap picture(drawn.width, drawn.height, pf24bit);
    for (int y = 0; y < screen.Height(); ++y) {
      const uint8_t* s = screen.ScanLine(y);
      uint8_t* d = picture.ScanLine(y);
      for (int x = 0; x < screen.Width(); ++x, s += 4, d += 3) std::memcpy(d, s, 3);
    }
    picture.Changed();
    composite.Assign(picture);
    return;
  }
  // A bitmap of the screen's size in the image's palette; its new pixels
  // take the platform's white, as near as the palette comes.
  composite.SetPixelFormat(pf8bit);
  composite.SetPalette(quads);
  composite.SetSize(drawn.width, drawn.height);
  for (int y = 0; y < screen.Height(); ++y) {
    const uint8_t* s = screen.ScanLine(y);
    uint8_t* d = composite.ScanLine(y);
    for (int x = 0; x < screen.Width(); ++x, s += 4)
      if (s[3] == 0) d[x] = entries[uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16];
  }
  composite.Changed();
}

// --- Clipboard ------------------------------------------------------------------------------

std::unique_ptr<QMimeData> TGIFImage::SaveToClipboardData() {
  // The clipboard gets both a picture of the first frame and the full GIF file under
  // kClipboardMime.
  auto data = std::make_unique<QMimeData>();
  TBitmap picture;
  AssignTo(picture);
  if (!picture.Empty()) {
    // Converting to 24 bits makes each row 3 bytes per pixel, the layout of Format_BGR888. Rows
    // are copied one at a time because each side keeps its own row stride.
    picture.SetPixelFormat(pf24bit);
    QImage image(picture.Width(), picture.Height(), QImage::Format_BGR888);
    for (int y = 0; y < picture.Height(); ++y)
      std::memcpy(image.scanLine(y), picture.ScanLine(y), size_t(picture.Width()) * 3);
    data->setImageData(image);
  }
  TMemoryStream file;
  SaveToStream(file);
  data->setData(kClipboardMime, QByteArray(reinterpret_cast<const char*>(file.Memory()), int(file.Size())));
  return data;
}

bool TGIFImage::LoadFromClipboardData(const QMimeData& data) {
  // GIF bytes are preferred over a picture. Empty bytes still reach LoadFromStream, which throws
  // kInvalidSignature on the empty stream.
  if (data.hasFormat(kClipboardMime)) {
    const QByteArray bytes = data.data(kClipboardMime);
    TMemoryStream file;
    if (!bytes.isEmpty()) file.WriteBuffer(bytes.constData(), bytes.size());
    file.SetPosition(0);
    LoadFromStream(file);
    return true;
  }
  if (!data.hasImage()) return false;
  // A null image after conversion returns false, and the image is left as it was.
  const QImage image = qvariant_cast<QImage>(data.imageData()).convertToFormat(QImage::Format_BGR888);
  if (image.isNull()) return false;
  TBitmap bitmap(image.width(), image.height(), pf24bit);
  for (int y = 0; y < image.height(); ++y) std::memcpy(bitmap.ScanLine(y), image.constScanLine(y), size_t(image.width()) * 3);
  bitmap.Changed();
  Assign(bitmap);
  return true;
}

void TGIFImage::SaveToClipboardFormat() {
  // Without a GUI application there is no clipboard, so nothing is written.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  // The clipboard takes ownership of the mime data, hence release().
  QGuiApplication::clipboard()->setMimeData(SaveToClipboardData().release());
}

bool TGIFImage::LoadFromClipboardFormat() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && LoadFromClipboardData(*data);
}

void TGIFImage::SetWidth(int value) {
  // The new width must cover every frame. A frame at left 80, width 50 rejects anything below 130.
  for (int i = 0; i < images_.Count(); ++i)
    if (value < images_[i]->Left() + images_[i]->Width()) throw GIFException(kWidthTooSmall);
  header_.SetWidth(value);
  composite_.reset();
  Changed();
}

void TGIFImage::SetHeight(int value) {
  for (int i = 0; i < images_.Count(); ++i)
    if (value < images_[i]->Top() + images_[i]->Height()) throw GIFException(kHeightTooSmall);
  header_.SetHeight(value);
  composite_.reset();
  Changed();
}

TPaletteHandle TGIFImage::GetPalette() {
  // The guard catches the path image to frame 0 and back to the image, which happens when neither
  // has a table. That case throws kNoColorTable.
  if (inGetPalette_) throw GIFException(kNoColorTable);
  inGetPalette_ = true;
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{inGetPalette_};
  // A composite's palette answers first, built fresh and not cached.
  if (composite_ && !composite_->Palette().empty())
    return std::make_shared<const TPalette>(QuadsToPalette(composite_->Palette()));
  if (palette_) return palette_;
  if (DitheringApplies(DrawFlags)) {
    palette_ = std::make_shared<const TPalette>(MakeNetscapePalette());
    return palette_;
  }
  if (header_.ColorMap().Count() > 0) {
    palette_ = header_.ColorMap().MakePalette();
    return palette_;
  }
  if (images_.Count() > 0) return images_[0]->GetPalette();
  return nullptr;
}

void TGIFImage::SetPalette(TPaletteHandle palette) {
  if (palette == palette_) return;
  palette_ = std::move(palette);
  // The composite is dropped only when its colours differ. PaletteModified then tells users that
  // the image's colours changed.
  if (composite_ && PaletteDiffers(composite_->Palette(), palette_)) {
    composite_.reset();
    PaletteModified = true;
    Changed();
  }
}
