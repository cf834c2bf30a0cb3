// Imaging annotations: reading and writing the annotation data of TIFF tag 32932.
#include "imaging/imaging_annot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "imaging/ie_bitmap.h"
#include "imaging/packed_dib.h"
#include "platform/types.h"

int32_t IEAnnotDisplayDPIX = 96;
int32_t IEAnnotDisplayDPIY = 96;

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

constexpr uint32_t kRecordDefaultBlock = 2;
constexpr uint32_t kRecordAttributes = 5;
constexpr uint32_t kRecordMarkBlock = 6;
constexpr int kRotationRecordSize = 56;

bool IsTextMark(uint32_t type) { return type >= 7 && type <= 10; }
bool IsPointMark(uint32_t type) { return type == 3 || type == 4; }

// The named blocks a mark (or the defaults) collected.
struct TNamedBlocks {
  std::vector<uint8_t> dib;
  std::vector<uint8_t> anText;
  std::vector<TIEAnnotPoint> points;
  bool hasDib = false, hasText = false, hasPoints = false;
  std::string fileName, group, index;
};

struct TMark {
  std::array<uint8_t, TIEImagingObject::kAttributeSize> attributes{};
  TNamedBlocks blocks;
};

// Text of a block: up to its first zero byte or its end.
std::string BlockText(const uint8_t* p, uint32_t size) {
  const void* zero = std::memchr(p, 0, size);
  return std::string(reinterpret_cast<const char*>(p), zero ? size_t(static_cast<const uint8_t*>(zero) - p) : size);
}

class TAnnotReader {
 public:
  TAnnotReader(const uint8_t* data, int64_t size) : d_(data), size_(size) {}

  // A bad block of the current mark drops that mark; any other bad record
  // ends the parse after the current mark, whose own blocks were complete.
  void Run(TIEImagingAnnot& annot) {
    if (size_ < 8) return;
    intel_ = Le32(d_ + 4) == 1;
    pos_ = 8;
    while (pos_ < size_) {
      if (Left() < 8) break;  // half a record header
      // The length of a record is not used: each type has its own extent.
      const uint32_t type = Le32(d_ + pos_);
      pos_ += 8;
      if (type == kRecordMarkBlock) {
        if (!ParseNamedBlock(current_.blocks, MarkType(current_))) return;
      } else if (type == kRecordDefaultBlock) {
        if (!ParseNamedBlock(defaults_, 0)) break;
      } else if (type == kRecordAttributes) {
        // The attribute block is 164 bytes whatever the length says.
        Finish(annot);
        if (Left() < TIEImagingObject::kAttributeSize) return;
        std::memcpy(current_.attributes.data(), d_ + pos_, TIEImagingObject::kAttributeSize);
        pos_ += TIEImagingObject::kAttributeSize;
      }
      // A record of another type is its header alone: the next record follows it.
    }
    Finish(annot);
  }

 private:
  int64_t Left() const { return size_ - pos_; }
  static uint32_t MarkType(const TMark& m) { return Le32(m.attributes.data()); }

  // False when the block does not fit in the data (or holds a bad point count).
  bool ParseNamedBlock(TNamedBlocks& blocks, uint32_t markType) {
    const int64_t headerSize = intel_ ? 12 : 16;
    if (Left() < headerSize) return false;
    const uint8_t* p = d_ + pos_;
    size_t nameLength = 0;
    while (nameLength < 8 && p[nameLength] != 0) ++nameLength;
    const std::string_view name(reinterpret_cast<const char*>(p), nameLength);
    const uint32_t size = Le32(p + 8);
    pos_ += headerSize;
    if (int64_t(size) > Left()) return false;
    const uint8_t* data = d_ + pos_;
    if (name == "OiAnoDat") {
      if (IsPointMark(markType)) {
        // The point header and the points are read where they lie, even past
        // the block's own size (the position still moves by that size); only
        // points past the end of the data stop the parse.
        if (Left() < 8) return false;
        const uint32_t count = Le32(data + 4);
        if (uint64_t(count) * 8 > uint64_t(Left() - 8)) return false;
        blocks.points.resize(count);
        for (uint32_t i = 0; i < count; ++i)
          blocks.points[i] = TIEAnnotPoint{int32_t(Le32(data + 8 + 8 * i)), int32_t(Le32(data + 12 + 8 * i))};
        blocks.hasPoints = true;
      }
      // The rotation record of image marks is not kept.
    } else if (name == "OiFilNam") {
      blocks.fileName = BlockText(data, size);
    } else if (name == "OiGroup") {
      blocks.group = BlockText(data, size);
    } else if (name == "OiIndex") {
      blocks.index = BlockText(data, size);
    } else if (name == "OiDIB") {
      blocks.dib.assign(data, data + size);
      blocks.hasDib = true;
    } else if (name == "OiAnText") {
      blocks.anText.assign(data, data + size);
      blocks.hasText = true;
    }
    pos_ += size;
    return true;
  }

  // Adds the current mark (when it has a type) and starts an empty one.
  void Finish(TIEImagingAnnot& annot) {
    const uint32_t type = MarkType(current_);
    if (type < 1) {
      current_ = TMark{};
      return;
    }
    auto obj = std::make_unique<TIEImagingObject>();
    obj->attributes = current_.attributes;
    const TNamedBlocks& b = current_.blocks;
    if (type == 1 && b.hasDib) {
      auto image = std::make_unique<TIEBitmap>();
      if (DecodeDIBFrame(std::span<const uint8_t>(b.dib), *image) != 0) obj->image = std::move(image);
    }
    if (IsPointMark(type) && b.hasPoints) obj->points = b.points;
    if (IsTextMark(type) && b.hasText && b.anText.size() >= 16) {
      obj->text = BlockText(b.anText.data() + 16, uint32_t(b.anText.size() - 16));
      const int32_t scale = int32_t(Le32(b.anText.data() + 8));
      if (scale != 0 && IEAnnotDisplayDPIY != 0) {
        // A height the 32-bit field cannot hold is held at its limit rather
        // than wrapped into one of the other sign.
        const double height = std::nearbyint(72000.0 / scale * obj->FontHeight() / IEAnnotDisplayDPIY);
        obj->SetFontHeight(int32_t(std::clamp(height, -2147483648.0, 2147483647.0)));
      }
    }
    annot.Add(std::move(obj));
    current_ = TMark{};
  }

  const uint8_t* d_;
  int64_t size_;
  int64_t pos_ = 0;
  bool intel_ = true;
  TMark current_;
  TNamedBlocks defaults_;
};

class TAnnotWriter {
 public:
  void U32(uint32_t v) {
    uint8_t b[4];
    PutLe32(b, v);
    out_.insert(out_.end(), b, b + 4);
  }
  void Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  // A record with a named block: the data size is filled in when the data is complete.
  size_t BeginNamed(uint32_t recordType, const char* name) {
    U32(recordType);
    U32(12);
    uint8_t n[8] = {};
    std::memcpy(n, name, std::min<size_t>(8, std::strlen(name)));
    Bytes(n, 8);
    const size_t sizeAt = out_.size();
    U32(0);  // placeholder
    return sizeAt;
  }
  void EndNamed(size_t sizeAt) { PutLe32(out_.data() + sizeAt, uint32_t(out_.size() - sizeAt - 4)); }
  void NamedText(uint32_t recordType, const char* name, const std::string& text) {
    const size_t at = BeginNamed(recordType, name);
    Bytes(text.c_str(), text.size() + 1);
    EndNamed(at);
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

}  // namespace

// ===========================================================================

TIEImagingObject::TIEImagingObject() = default;
TIEImagingObject::~TIEImagingObject() = default;

uint32_t TIEImagingObject::MarkType() const { return Le32(attributes.data()); }
void TIEImagingObject::SetMarkType(uint32_t type) { PutLe32(attributes.data(), type); }
int32_t TIEImagingObject::FontHeight() const { return int32_t(Le32(attributes.data() + kFontOffset)); }
void TIEImagingObject::SetFontHeight(int32_t height) { PutLe32(attributes.data() + kFontOffset, uint32_t(height)); }

void TIEImagingObject::Assign(const TIEImagingObject& source) {
  if (&source == this) return;
  attributes = source.attributes;
  points = source.points;
  text = source.text;
  image.reset();
  if (source.image) {
    image = std::make_unique<TIEBitmap>();
    image->Assign(source.image.get());
  }
}

TIEImagingAnnot::TIEImagingAnnot() = default;
TIEImagingAnnot::~TIEImagingAnnot() = default;

void TIEImagingAnnot::Clear() { objects_.clear(); }

void TIEImagingAnnot::Assign(const TIEImagingAnnot& source) {
  if (&source == this) return;
  Clear();
  for (const auto& o : source.objects_) {
    auto copy = std::make_unique<TIEImagingObject>();
    copy->Assign(*o);
    objects_.push_back(std::move(copy));
  }
}

TIEImagingObject& TIEImagingAnnot::Add(std::unique_ptr<TIEImagingObject> object) {
  objects_.push_back(std::move(object));
  return *objects_.back();
}

void ReadWangAnnotations(TIEImagingAnnot& annot, const uint8_t* data, int64_t size) {
  if (data == nullptr || size <= 0) return;
  TAnnotReader(data, size).Run(annot);
  annot.Changed = false;
}

std::vector<uint8_t> WriteWangAnnotations(const TIEImagingAnnot& annot) {
  if (annot.Count() == 0) return {};
  TAnnotWriter w;
  w.U32(0);
  w.U32(1);  // Intel 32-bit format
  w.NamedText(kRecordDefaultBlock, "OiGroup", "0");
  w.NamedText(kRecordDefaultBlock, "OiIndex", "1");
  for (int k = 0; k < annot.Count(); ++k) {
    const TIEImagingObject& o = annot.Object(k);
    const uint32_t type = o.MarkType();
    w.U32(kRecordAttributes);
    w.U32(TIEImagingObject::kAttributeSize);
    w.Bytes(o.attributes.data(), o.attributes.size());
    if (type == 1) {
      size_t at = w.BeginNamed(kRecordMarkBlock, "OiAnoDat");
      const uint32_t rotation[6] = {1, 1000, uint32_t(IEAnnotDisplayDPIX), uint32_t(IEAnnotDisplayDPIY),
                                    uint32_t(IEAnnotDisplayDPIX), uint32_t(IEAnnotDisplayDPIY)};
      for (uint32_t v : rotation) w.U32(v);
      const uint8_t zeros[kRotationRecordSize - 24] = {};
      w.Bytes(zeros, sizeof zeros);
      w.EndNamed(at);
      if (o.image) {
        const std::vector<uint8_t> dib = TIEBitmapToDIB(*o.image, 0, 0, 0, 0);
        at = w.BeginNamed(kRecordMarkBlock, "OiDIB");
        w.Bytes(dib.data(), dib.size());
        w.EndNamed(at);
      }
    } else if (IsPointMark(type)) {
      const size_t at = w.BeginNamed(kRecordMarkBlock, "OiAnoDat");
      w.U32(uint32_t(o.points.size()));
      w.U32(uint32_t(o.points.size()));
      for (const auto& p : o.points) w.U32(uint32_t(p.x)), w.U32(uint32_t(p.y));
      w.EndNamed(at);
    } else if (IsTextMark(type)) {
      const std::string text = o.text.value_or(std::string());
      const size_t at = w.BeginNamed(kRecordMarkBlock, "OiAnText");
      w.U32(0);     // orientation
      w.U32(1000);  // reserved
      w.U32(IEAnnotDisplayDPIY != 0 ? uint32_t(Trunc(72000.0 / IEAnnotDisplayDPIY)) : 0);  // creation scale
      w.U32(uint32_t(text.size()));
      w.Bytes(text.c_str(), text.size() + 1);
      w.EndNamed(at);
    }
    w.NamedText(kRecordMarkBlock, "OiGroup", "0");
    w.NamedText(kRecordMarkBlock, "OiIndex", std::to_string(k));
  }
  return w.Take();
}
