#pragma once
// What the GIF picture class and its colour reduction share: the error class
// with its message texts, the file versions, and palettes as the class hands
// them out for drawing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/types.h"

// Every error of the GIF class and of its colour reduction.
class GIFException : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};

namespace gif_messages {
inline constexpr const char* kInvalidBitsPerPixel = "Invalid Bits Per Pixel value";
inline constexpr const char* kUnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* kUnsupportedObject = "Object type not supported for operation";
inline constexpr const char* kWidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* kHeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* kExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* kNoColorTable = "No global or local color table defined";
inline constexpr const char* kColorTableOverflow = "Color table overflow";
inline constexpr const char* kInvalidColorIndex = "Invalid color index";
inline constexpr const char* kColorTableEmpty = "Color table is empty";
inline constexpr const char* kColorNotInTable = "Color not in color table";
inline constexpr const char* kPrematureEnd = "Premature end of data";
inline constexpr const char* kUnknownExtension = "Unknown extension type";
inline constexpr const char* kBadIntroducer = "Invalid extension introducer";
inline constexpr const char* kExtensionMismatch = "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* kBadAppBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* kInvalidData = "Invalid GIF data";
inline constexpr const char* kBitmapNotValid = "Bitmap image is not valid";
inline constexpr const char* kUnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* kInvalidStreamOperation = "Invalid stream operation";
// Reading.
inline constexpr const char* kInvalidSignature = "Invalid GIF signature";
inline constexpr const char* kBadScreenColors = "Invalid number of colors specified in Screen Descriptor";
inline constexpr const char* kBadImageColors = "Invalid number of colors specified in Image Descriptor";
inline constexpr const char* kUnknownBlockType = "Unknown GIF block type";
inline constexpr const char* kInvalidTrailer = "Invalid Image trailer";
inline constexpr const char* kBitBufferUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* kCircularTable = "Circular decoder table entry";
// A logical screen far larger than what its frames cover: drawn only in part.
inline constexpr const char* kScreenDamaged = "Logical Screen size is damaged: only the part the frames use is drawn";
// Refusals of modes the colour reduction does not know.
inline constexpr const char* kUnknownReductionMode = "Unsupported color reduction mode";
inline constexpr const char* kUnknownDitherMode = "Unsupported dithering mode";
// Progress texts.
inline constexpr const char* kSaving = "Saving...";
inline constexpr const char* kConverting = "Converting...";
inline constexpr const char* kCopying = "Copying...";
inline constexpr const char* kLoading = "Loading...";
inline constexpr const char* kRendering = "Rendering...";
}  // namespace gif_messages

// GIF file versions as items report the one they need.
enum TGIFVersion { gvUnknown = 0, gv87a = 1, gv89a = 2 };

// One palette entry as the drawing palettes hold it; the flag byte 4 asks
// that the entry is never merged with another.
struct TPaletteEntry {
  uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
  friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};
using TPalette = std::vector<TPaletteEntry>;
// A palette handed out for drawing; empty pointer = none.
using TPaletteHandle = std::shared_ptr<const TPalette>;

constexpr uint8_t kPaletteNoCollapse = 4;

// A palette as the platform bitmap keeps it (blue, green, red, 0).
std::vector<TRGBQuad> PaletteToQuads(const TPalette& palette);
TPalette QuadsToPalette(const std::vector<TRGBQuad>& quads);

class TGIFImage;
class TStream;

// One part of a GIF file (header, frame, extension, trailer), held by its
// image.
class TGIFItem {
 public:
  explicit TGIFItem(TGIFImage* image) : image_(image) {}
  virtual ~TGIFItem() = default;
  TGIFItem(const TGIFItem&) = delete;
  TGIFItem& operator=(const TGIFItem&) = delete;

  // The file version this item needs.
  virtual TGIFVersion FormatVersion() const { return gv87a; }
  // Passes a warning to the image with this item as sender.
  virtual void ReportWarning(const std::string& message) const;
  virtual void SaveToStream(TStream& stream) = 0;
  virtual void LoadFromStream(TStream& stream) = 0;

  TGIFImage* Image() const { return image_; }

 protected:
  TGIFImage* image_;
};

// Passes a warning of a list to its image (none: nothing happens).
void ReportGIFListWarning(const TGIFImage* image, const void* list, const std::string& message);

// An owning list of items of one kind.
template <typename T>
class TGIFList {
 public:
  explicit TGIFList(TGIFImage* image) : image_(image) {}
  virtual ~TGIFList() = default;
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;

  // Passes a warning to the image with the list as sender.
  virtual void ReportWarning(const std::string& message) const { ReportGIFListWarning(image_, this, message); }
  // Reads the list's items from the stream.
  virtual void LoadFromStream(TStream& stream) = 0;

  int Count() const { return int(items_.size()); }
  T* Items(int index) const { return items_.at(size_t(index)).get(); }
  T* operator[](int index) const { return Items(index); }
  // Appends the item and returns its index.
  int Add(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return int(items_.size()) - 1;
  }
  void Delete(int index) { items_.erase(items_.begin() + index); }
  void Clear() { items_.clear(); }
  // Each item's own SaveToStream in list order.
  void SaveToStream(TStream& stream) const {
    for (const auto& item : items_) item->SaveToStream(stream);
  }
  TGIFImage* Image() const { return image_; }

 protected:
  TGIFImage* image_;
  std::vector<std::unique_ptr<T>> items_;
};
