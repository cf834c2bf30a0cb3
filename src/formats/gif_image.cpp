#include "formats/gif_image.h"

#include <algorithm>
#include <array>

#include "formats/color_reduction.h"
#include "formats/gif_encoders.h"
#include "platform/canvas.h"
#include "platform/streams.h"

using namespace gif_messages;

namespace {

constexpr uint8_t kImageSeparator = 44;  // ","
constexpr uint8_t kTrailer = 59;         // ";"
constexpr int kMaxGIFSide = 65535;

void WriteU16(uint8_t* p, int v) {
  p[0] = uint8_t(v & 0xFF);
  p[1] = uint8_t((v >> 8) & 0xFF);
}

// Reports the closing stage of an operation: 100 percent when it ended
// normally, 0 when an error is on its way out.
class TProgressScope {
 public:
  TProgressScope(TGIFImage& image, const void* sender, const char* message)
      : image_(image), sender_(sender), message_(message) {
    image_.ReportProgress(sender_, TProgressStage::psStarting, 0, message_);
  }
  ~TProgressScope() {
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
  if (image_) image_->ReportWarning(this, 1, message);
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

TGIFVersion TGIFHeader::FormatVersion() const { return colorMap_.Optimized() ? gv89a : gv87a; }

void TGIFHeader::Clear() {
  colorMap_.Clear();
  width_ = height_ = 0;
  flags_ = 0;
  BackgroundColorIndex = 0;
  AspectRatio = 0;
}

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

// --- Frame --------------------------------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage* image) : TGIFItem(image), colorMap_(this), extensions_(image, this) {}

TGIFSubImage::~TGIFSubImage() { extensions_.Clear(); }

void TGIFSubImage::Clear() {
  extensions_.Clear();
  colorMap_.Clear();
  pixels_.clear();
  pixels_.shrink_to_fit();
  width_ = height_ = 0;
  transparent_ = false;
  graphicControl_ = nullptr;
  bitmap_.reset();
  needsMask_ = true;
  palette_.reset();
}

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
  const size_t n = size_t(width_) * height_;
  if (n > 0) pixels_.assign(n, 0);
}

TGIFVersion TGIFSubImage::FormatVersion() const {
  return colorMap_.Optimized() || extensions_.Count() > 0 ? gv89a : gv87a;
}

void TGIFSubImage::PackDescriptorFlags() {
  if (colorMap_.Count() > 0) {
    flags_ = uint8_t(0x80 | (colorMap_.Optimized() ? 0x20 : 0) | (flags_ & 0x40) | ((colorMap_.TableBits() - 1) & 7));
  } else {
    flags_ = uint8_t(flags_ & (0x40 | 0x18));
  }
}

void TGIFSubImage::CopyIndexedRows(const TBitmap& bitmap) {
  colorMap_.ImportPalette(QuadsToPalette(bitmap.Palette()));
  const int bits = BitsPerPixelOf(bitmap.PixelFormat());
  for (int y = 0; y < height_; ++y) {
    const uint8_t* src = bitmap.ScanLine(y);
    uint8_t* dst = pixels_.data() + size_t(y) * width_;
    if (bits == 8) {
      std::copy(src, src + width_, dst);
    } else if (bits == 4) {
      for (int x = 0; x < width_; ++x) dst[x] = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
    } else {
      for (int x = 0; x < width_; ++x) dst[x] = (src[x / 8] >> (7 - (x & 7))) & 1;
    }
  }
}

void TGIFSubImage::CollectColours(const TBitmap& bitmap) {
  // The colours in order of first appearance; the last 8 colours met answer
  // most pixels without a table search.
  struct TRecent {
    TColor colour = 0;
    int index = -1;
  };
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
  if (bitmap.Width() > kMaxGIFSide || bitmap.Height() > kMaxGIFSide) throw GIFException(kExceedsScreen);
  const TPixelFormat pf = bitmap.PixelFormat();
  std::unique_ptr<TBitmap> rendered;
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
    if (renderedBits <= 8)
      CopyIndexedRows(*rendered);
    else
      CollectColours(*rendered);
  } catch (...) {
    progress(TProgressStage::psEnding, 0);
    throw;
  }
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
  transparent_ = source.transparent_;
  if (source.bitmap_) {
    bitmap_ = std::make_unique<TBitmap>();
    bitmap_->Assign(*source.bitmap_);
  }
}

void TGIFSubImage::SaveToStream(TStream& stream) {
  extensions_.SaveToStream(stream);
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
  if (colorMap_.Count() > 0) {
    bits = colorMap_.TableBits();
    colours = colorMap_.Count();
  } else {
    bits = image_ ? image_->LargestTableBits() : 0;
    colours = 1 << bits;
  }
  std::unique_ptr<TGIFEncoder> encoder;
  if (image_ && image_->Encoding == 1)
    encoder = std::make_unique<TRLEEncoder>();
  else
    encoder = std::make_unique<TLZWEncoder>();
  encoder->OnWarning = [this](const std::string& message) { ReportWarning(message); };
  encoder->Encode(stream, uint8_t(bits), colours, pixels_.data(), Interlaced(), height_, width_);
}

TPaletteHandle TGIFSubImage::GetPalette() {
  if (bitmap_ && !bitmap_->Palette().empty())
    return std::make_shared<const TPalette>(QuadsToPalette(bitmap_->Palette()));
  if (palette_) return palette_;
  if (colorMap_.Count() == 0) return image_ ? image_->GetPalette() : nullptr;
  palette_ = colorMap_.MakePalette();
  return palette_;
}

void TGIFSubImage::SetFramePalette(TPaletteHandle palette) {
  if (palette == palette_) return;
  palette_ = std::move(palette);
}

// --- Trailer and frame list ---------------------------------------------------------------

void TGIFTrailer::SaveToStream(TStream& stream) { stream.WriteBuffer(&kTrailer, 1); }

void TGIFImageList::SaveToStream(TStream& stream) {
  for (int i = 0; i < Count(); ++i) {
    Items(i)->SaveToStream(stream);
    if (image_) image_->ReportProgress(image_, TProgressStage::psRunning, (i + 1) * 100 / Count(), kSaving);
  }
}

// --- Image ----------------------------------------------------------------------------------

TGIFImage::TGIFImage() : images_(this), header_(this) { Reset(); }

TGIFImage::~TGIFImage() {
  OnProgress = nullptr;
  images_.Clear();
}

void TGIFImage::SetColorReductionBits(int bits) {
  if (bits < 3 || bits > 8) throw GIFException(kInvalidBitsPerPixel);
  colorReductionBits_ = bits;
}

void TGIFImage::Reset() {
  composite_.reset();
  images_.Clear();
  header_.ColorMap().Clear();
  header_.SetWidth(0);
  header_.SetHeight(0);
  PackScreenFlags();
  palette_.reset();
}

void TGIFImage::ReportWarning(const void* sender, int severity, const std::string& message) const {
  if (OnGIFWarning) OnGIFWarning(sender, severity, message);
}

void TGIFImage::Assign(const TGIFImage& source) {
  if (&source == this) return;
  Reset();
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
  if (!frame) throw GIFException(kUnsupportedObject);
  TGIFSubImage* f = frame.get();
  const int index = images_.Add(std::move(frame));
  bool grew = false;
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
    version = std::max(version, images_[i]->FormatVersion());
    if (version > gv87a) break;
  }
  return version;
}

int TGIFImage::LargestTableBits() const {
  int bits = header_.ColorMap().TableBits();
  for (int i = 0; i < images_.Count(); ++i) bits = std::max(bits, images_[i]->ColorMap().TableBits());
  return bits;
}

void TGIFImage::PackScreenFlags() {
  const TGIFGlobalColorMap& global = header_.ColorMap();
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
  if (version == gvUnknown) throw GIFException(kUnsupportedVersion);
  stream.WriteBuffer(version == gv89a ? "GIF89a" : "GIF87a", 6);
  PackScreenFlags();
  header_.SaveToStream(stream);
  images_.SaveToStream(stream);
  TGIFTrailer(this).SaveToStream(stream);
  progress.Done();
}

void TGIFImage::LoadFromStream(TStream&) {
  throw GIFException("Reading GIF files through the GIF picture class is not supported; use the picture reader");
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
  if (drawing_ || images_.Count() == 0 || images_[0]->Empty()) return;
  drawing_ = true;
  try {
    TGIFSubImage& frame = *images_[0];
    const TGIFColorMap& table =
        frame.ColorMap().Count() > 0 ? static_cast<const TGIFColorMap&>(frame.ColorMap()) : header_.ColorMap();
    TBitmap picture(frame.Width(), frame.Height(), pf24bit);
    for (int y = 0; y < frame.Height(); ++y) {
      const uint8_t* src = frame.Pixels().data() + size_t(y) * frame.Width();
      uint8_t* dst = picture.ScanLine(y);
      for (int x = 0; x < frame.Width(); ++x, dst += 3) {
        const TGIFColor c = src[x] < table.Count() ? table.Entry(src[x]) : TGIFColor{};
        dst[0] = c.Blue;
        dst[1] = c.Green;
        dst[2] = c.Red;
      }
    }
    picture.Changed();
    canvas.StretchDraw(rect, picture);
  } catch (...) {
    drawing_ = false;
    throw;
  }
  drawing_ = false;
}

void TGIFImage::SetWidth(int value) {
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
  if (inGetPalette_) throw GIFException(kNoColorTable);
  inGetPalette_ = true;
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{inGetPalette_};
  if (composite_ && !composite_->Palette().empty())
    return std::make_shared<const TPalette>(QuadsToPalette(composite_->Palette()));
  if (palette_) return palette_;
  // Drawing here is on true-colour screens, where no dithering to the colour
  // cube applies.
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
  if (composite_) {
    composite_.reset();
    PaletteModified = true;
    Changed();
  }
}
