#include "imageio/tiff_reader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageio/ccitt_fax.h"
#include "imageio/codec_support.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/jpeg_transform.h"
#include "imageio/row_conversion.h"
#include "imageio/tiff_directory.h"
#include "imageio/tiff_jpeg_frame.h"
#include "imageio/tiff_lzw.h"
#include "imaging/cmyk_conversion.h"
#include "imaging/flip_rotate.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_icc.h"
#include "imaging/ie_lists.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_routines.h"
#include "platform/limits.h"
#include "platform/parallel.h"
#include "platform/streams.h"

namespace {

// ---------------------------------------------------------------- the reading plan

// What the rows of the file are, and what they become.
enum class TKind { BW, Grey, Grey16, Palette, RGB8, RGB16, RGB555, CMYK8, CMYK16, Lab8, Lab16, Jpeg };

constexpr int kMaxSamples = 16;

struct TPlan {
  int width = 0, height = 0, samples = 1, bits = 1, photometric = 2, compression = 1;
  bool intel = true;
  int64_t base = 0;
  TKind kind = TKind::RGB8;
  TIEPixelLayout layout = ieRGB24;
  bool alpha = false;
  int alphaSample = 0;
  bool invertBW = false;
  bool predictor = false;
  int fillOrder = 1;
  bool g3TwoD = false, g4EOL = false;
  int grey16Shift = 8;
  bool thumbnail = false;  // rows the data lack stay black (0)
  uint8_t greyLevels[256] = {};  // level of each sample value, photometric applied
  std::vector<TIERGB> colorMap;
  TTIFFLZWDecompressFunc lzw = nullptr;
  TIOParamsVals* params = nullptr;  // for colour management of the rows
  bool colourManaged = false;
  // Chunks: strips or tiles, per plane when the planes are separate.
  bool tiled = false;
  int chunkWidth = 0, chunkHeight = 0;  // pixels and rows of one coded chunk
  int across = 1, down = 1;             // chunk positions
  int planes = 1;                        // chunks per position (separate planes)
  int planeSamples = 1;                  // samples per pixel within one chunk
  int64_t chunksPerPlane = 0;
  int64_t rowBytes = 0;        // one decoded row of one chunk
  int64_t chunkyRowBytes = 0;  // one row with every sample, planes interleaved
  std::vector<int64_t> offsets, counts, sortedOffsets;
  std::vector<uint8_t> jpegTables;

  bool Fax() const { return compression >= 2 && compression <= 4; }
  int ChunkCount() const { return across * down; }
};

// The byte size of a pixel of the layout (ieBW1: 0, addressed by bits).
int CellSize(TIEPixelLayout l) { return IELayoutCellSize(l); }

bool Fail(const std::string& reason, TIEProgressRec& progress) {
  IETIFFSetLastError(reason);
  progress.Abort();
  return false;
}

std::string Describe(const TPlan& p) {
  return "photometric " + std::to_string(p.photometric) + " with " + std::to_string(p.samples) + " sample(s) of " +
         std::to_string(p.bits) + " bits";
}

// The kind of conversion and the container layout for the file's samples;
// false (with the reason) for combinations without one.
bool ChooseKind(TPlan& p, const TTIFFVars& v, bool native, bool ignoreAlpha, std::string& reason) {
  const int P = p.photometric, S = p.samples, B = p.bits;
  int colourSamples = 1;
  bool alphaWithoutTag = false;  // a plain extra sample counts as alpha
  if (p.compression == 7) {
    p.kind = TKind::Jpeg;
    if (B != 8 || (v.PlanarConfiguration == 2 && S > 1)) {
      reason = "JPEG with " + Describe(p) + " is not supported";
      return false;
    }
    if ((P == 0 || P == 1) && S == 1)
      p.layout = native ? ieGray8 : ieRGB24;
    else if (P == 5 && S == 4)
      p.layout = native ? ieCMYK : ieRGB24;
    else if ((P == 2 || P == 6) && S == 3)
      p.layout = ieRGB24;
    else {
      reason = "JPEG with " + Describe(p) + " is not supported";
      return false;
    }
    return true;
  }
  if ((P == 0 || P == 1) && B == 1 && S == 1) {
    p.kind = TKind::BW;
    p.layout = ieBW1;
  } else if ((P == 0 || P == 1) && B >= 2 && B <= 8 && (S == 1 || B == 8)) {
    p.kind = TKind::Grey;
    p.layout = native && B == 8 && S == 1 ? ieGray8 : ieRGB24;
    alphaWithoutTag = true;
  } else if ((P == 0 || P == 1) && B == 16) {
    p.kind = TKind::Grey16;
    p.layout = native && S == 1 ? ieGray16 : ieRGB24;
    alphaWithoutTag = true;
  } else if (P == 3 && B >= 1 && B <= 8 && (S == 1 || B == 8)) {
    p.kind = TKind::Palette;
    p.layout = native && B == 8 && S == 1 ? iePalette8 : ieRGB24;
    alphaWithoutTag = true;
    if (int64_t(v.ColorMap.size()) < (int64_t(1) << B)) {
      reason = "palette picture without its colour map";
      return false;
    }
  } else if (P == 2 && S >= 3 && B == 8) {
    p.kind = TKind::RGB8;
    colourSamples = 3;
    alphaWithoutTag = true;
  } else if (P == 2 && S >= 3 && B == 16) {
    p.kind = TKind::RGB16;
    p.layout = native && S == 3 ? ieRGB48 : ieRGB24;
    colourSamples = 3;
    alphaWithoutTag = true;
  } else if (P == 2 && S == 1 && B == 16) {
    p.kind = TKind::RGB555;
  } else if (P == 5 && S >= 4 && B == 8) {
    p.kind = TKind::CMYK8;
    p.layout = native ? ieCMYK : ieRGB24;
    colourSamples = 4;
  } else if (P == 5 && S >= 4 && B == 16) {
    p.kind = TKind::CMYK16;
    p.layout = native && S == 4 ? ieCMYK : ieRGB24;
    colourSamples = 4;
  } else if (P == 8 && S >= 3 && (B == 8 || B == 16)) {
    p.kind = B == 8 ? TKind::Lab8 : TKind::Lab16;
    colourSamples = 3;
  } else {
    if (P == 6)
      reason = "YCbCr without JPEG compression is not supported";
    else
      reason = Describe(p) + " is not supported";
    return false;
  }
  // A second sample of 8-bit grey or palette pixels and the fourth of 8-bit
  // RGB pixels are alpha whatever the extra-samples tag says.
  const bool alphaByLayout =
      B == 8 && ((S == 2 && (p.kind == TKind::Grey || p.kind == TKind::Palette)) || (S == 4 && p.kind == TKind::RGB8));
  if (p.kind != TKind::RGB555 && p.kind != TKind::BW && S > colourSamples && (B == 8 || B == 16) && !ignoreAlpha &&
      (alphaByLayout || v.ExtraSamples == 1 || v.ExtraSamples == 2 || (alphaWithoutTag && v.ExtraSamples == 0))) {
    p.alpha = true;
    p.alphaSample = colourSamples;
  }
  return true;
}

bool BuildPlan(TPlan& p, TTIFFVars& v, TIOParamsVals& params, bool ignoreAlpha, std::string& reason) {
  p.width = v.ImageWidth;
  p.height = v.ImageHeight;
  p.samples = v.SamplesPerPixel;
  p.bits = v.BitsPerSample;
  p.photometric = v.Photometric;
  p.compression = v.Compression;
  p.intel = v.Intel;
  p.base = v.Base;
  p.params = &params;
  p.colourManaged = params.ColorManagement;
  if (p.width <= 0 || p.height <= 0) {
    reason = "the picture has no size: width " + std::to_string(p.width) + ", height " + std::to_string(p.height);
    return false;
  }
  if (!PictureSizeAllowed(p.width, p.height)) {
    reason = "the directory " + PictureSizeOverLimit(p.width, p.height);
    return false;
  }
  if (p.samples < 1 || p.samples > kMaxSamples || p.bits < 1 || p.bits > 16) {
    reason = Describe(p) + " is not supported";
    return false;
  }
  switch (p.compression) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 32773: break;
    case 8: case 32946: reason = "Deflate compression is not supported"; return false;
    default: reason = "compression " + std::to_string(p.compression) + " is not supported"; return false;
  }
  if (!ChooseKind(p, v, params.ISNATIVEPIXELFORMAT, ignoreAlpha, reason)) return false;
  if (p.Fax() && p.kind != TKind::BW) {
    reason = "fax compression of " + Describe(p);
    return false;
  }
  if (p.compression == 5) {
    p.lzw = params.TIFF_LZWDECOMPRESS ? params.TIFF_LZWDECOMPRESS : TIFFLZWDecompressProc;
    if (p.lzw == nullptr) {
      reason = "no LZW decoder";
      return false;
    }
    if (v.Predictor == 2) {
      if (p.bits != 8 && p.bits != 16) {
        reason = "the predictor with " + std::to_string(p.bits) + "-bit samples is not supported";
        return false;
      }
      p.predictor = true;
    } else if (v.Predictor != 1) {
      reason = "predictor " + std::to_string(v.Predictor) + " is not supported";
      return false;
    }
  }
  p.fillOrder = v.FillOrder == 2 ? 2 : 1;
  p.g3TwoD = (v.T4Options & 1) != 0;
  p.g4EOL = (v.T4Options & 4) != 0;
  // Bilevel rows: the fax decoders give white as 1 whatever the photometric
  // interpretation says; other data are 1 = white only for BlackIsZero.
  p.invertBW = p.Fax() ? p.photometric == 1 : p.photometric == 0;
  p.grey16Shift = v.Software.rfind("Look@Molli v1.1", 0) == 0 ? 4 : 8;
  if (p.kind == TKind::Grey) {
    const int maxValue = (1 << p.bits) - 1;
    for (int i = 0; i <= maxValue; ++i) {
      // 4-bit levels are the sample times 16; other depths below 8 reach full white.
      const int level = p.bits == 8 ? i : p.bits == 4 ? i * 16 : i * 255 / maxValue;
      p.greyLevels[i] = uint8_t(p.photometric == 0 ? 255 - level : level);
    }
  }
  p.colorMap = v.ColorMap;

  // Chunk geometry.
  const bool separate = v.PlanarConfiguration == 2 && p.samples > 1;
  p.planes = separate ? p.samples : 1;
  p.planeSamples = separate ? 1 : p.samples;
  if (separate && p.bits != 8 && p.bits != 16) {
    reason = "separate planes of " + std::to_string(p.bits) + "-bit samples are not supported";
    return false;
  }
  p.tiled = v.TileWidth > 0 || v.TileLength > 0;
  if (p.tiled) {
    if (v.TileWidth <= 0 || v.TileLength <= 0 || !PictureSizeAllowed(v.TileWidth, v.TileLength)) {
      reason = "tiles of " + std::to_string(v.TileWidth) + " x " + std::to_string(v.TileLength) + " pixels";
      return false;
    }
    if (separate) {
      reason = "tiles in separate planes are not supported";
      return false;
    }
    if (p.layout != ieRGB24 && p.layout != ieBW1 && p.layout != ieGray8 && p.layout != iePalette8 &&
        p.layout != ieGray16) {
      reason = "tiles of " + Describe(p) + " pictures read natively are not supported";
      return false;
    }
    if (p.kind == TKind::BW && v.TileWidth % 8 != 0) {
      reason = "1-bit tiles must be a multiple of 8 pixels wide";
      return false;
    }
    p.chunkWidth = v.TileWidth;
    p.chunkHeight = v.TileLength;
    p.across = int((int64_t(p.width) + p.chunkWidth - 1) / p.chunkWidth);
    p.down = int((int64_t(p.height) + p.chunkHeight - 1) / p.chunkHeight);
    p.offsets = v.TileOffsets.empty() ? v.StripOffsets : v.TileOffsets;
    p.counts = v.TileOffsets.empty() ? v.StripByteCounts : v.TileByteCounts;
  } else {
    int64_t rows = v.RowsPerStrip;
    if (rows <= 0 || rows > p.height) rows = p.height;
    p.chunkWidth = p.width;
    p.chunkHeight = int(rows);
    p.across = 1;
    p.down = int((int64_t(p.height) + rows - 1) / rows);
    p.offsets = v.StripOffsets;
    p.counts = v.StripByteCounts;
  }
  if (p.offsets.empty()) {
    reason = p.tiled ? "tile offsets missing" : "strip offsets missing";
    return false;
  }
  if (separate) {
    // Plane k starts at offset k x N / planes; offsets left over are not read.
    if (int64_t(p.offsets.size()) < p.planes) {
      reason = std::to_string(p.offsets.size()) + " strips do not divide into " + std::to_string(p.planes) + " planes";
      return false;
    }
    p.chunksPerPlane = int64_t(p.offsets.size()) / p.planes;
  } else {
    p.chunksPerPlane = int64_t(p.offsets.size());
  }
  int64_t bitsPerRow;
  if (!CheckedMul(int64_t(p.chunkWidth), int64_t(p.planeSamples) * p.bits, bitsPerRow) ||
      bitsPerRow / 8 > (int64_t(1) << 30)) {
    reason = "rows too long";
    return false;
  }
  p.rowBytes = (bitsPerRow + 7) / 8;
  p.chunkyRowBytes = separate ? int64_t(p.chunkWidth) * p.samples * (p.bits / 8) : p.rowBytes;
  p.sortedOffsets = p.offsets;
  std::sort(p.sortedOffsets.begin(), p.sortedOffsets.end());
  p.jpegTables = v.JPEGTables;
  return true;
}

// ---------------------------------------------------------------- rows of one chunk

// Row buffers a thread keeps for the chunks it decodes one after another.
struct TRowBuffers {
  std::vector<uint8_t> row, reference;
};

// The decoded rows of one strip or tile of one plane: the compression undone
// and the predictor added back. cut: the file ends before the chunk's data
// do, so that whatever its decoder cannot deliver is data missing.
class TRowDecoder {
 public:
  TRowDecoder(const TPlan& plan, std::vector<uint8_t>& data, TRowBuffers& buffers, bool cut)
      : plan_(plan), data_(data), row_(buffers.row), reference_(buffers.reference), cut_(cut) {
    // The row buffer of the decoders that fill a row of their own; LZW keeps
    // its own, which the predictor must not change (later codes copy from it).
    if (plan.compression != 1 && (plan.compression != 5 || plan.predictor) && row_.size() < size_t(plan.rowBytes))
      row_.resize(size_t(plan.rowBytes));
    if (plan.Fax()) reference_.assign(size_t(plan.rowBytes), 0xFF);  // white above a strip
  }
  // Every strip the LZW procedure decoded from ends with its call without
  // data: a procedure that keeps its state elsewhere than in ours learns so
  // that the next strip starts afresh.
  ~TRowDecoder() {
    if (lzwCalled_) plan_.lzw(nullptr, 0, 0, lzwState_);
  }
  TRowDecoder(const TRowDecoder&) = delete;
  TRowDecoder& operator=(const TRowDecoder&) = delete;

  // The next row, or nullptr when the data do not hold it (Failed tells
  // whether the data are damaged rather than short).
  uint8_t* Next() {
    uint8_t* row = Fetch();
    if (row != nullptr && plan_.predictor) AddPredictor(row);
    return row;
  }
  bool Failed() const { return failed_; }
  // Why the data failed, in the chunk's own bytes.
  const std::string& Fault() const { return fault_; }
  // Whether the fax decoders used the data up to its last bit: a row they
  // delivered may then lack its end.
  bool UsedUp() const {
    const int64_t size = int64_t(data_.size());
    return plan_.Fax() && pos_ >= (plan_.compression == 2 ? size : size * 8);
  }

 private:
  uint8_t* Fetch() {
    const int64_t size = int64_t(data_.size());
    const int width = plan_.chunkWidth;
    switch (plan_.compression) {
      case 1: {
        if (pos_ + plan_.rowBytes > size) return nullptr;
        uint8_t* r = data_.data() + pos_;
        pos_ += plan_.rowBytes;
        return r;
      }
      // Fax rows whose data begin past the end of the strip's bytes are missing.
      case 2: {
        if (pos_ >= size) return nullptr;
        pos_ += CCITTHuffmanDecodeRow(row_.data(), data_.data() + pos_, size - pos_, plan_.fillOrder, width);
        return row_.data();
      }
      case 3:
        if (pos_ >= size * 8) return nullptr;
        if (plan_.g3TwoD)
          pos_ = CCITT2DDecodeRow(row_.data(), data_.data(), size, true, plan_.fillOrder, pos_, reference_.data(), width);
        else
          pos_ = CCITTG3DecodeRow(row_.data(), data_.data(), size, plan_.fillOrder, pos_, width);
        return row_.data();
      case 4:
        if (pos_ >= size * 8) return nullptr;
        pos_ = CCITT2DDecodeRow(row_.data(), data_.data(), size, plan_.g4EOL, plan_.fillOrder, pos_,
                                reference_.data(), width);
        return row_.data();
      case 5: {
        if (lzwEnded_ || size == 0) return nullptr;
        lzwCalled_ = true;
        uint8_t* r = plan_.lzw(data_.data(), size, int(plan_.rowBytes), lzwState_);
        if (r == nullptr) {
          lzwEnded_ = true;
          LZWStopped();
          return nullptr;
        }
        if (!plan_.predictor) return r;
        std::memcpy(row_.data(), r, size_t(plan_.rowBytes));
        return row_.data();
      }
      case 32773: return PackBitsRow();
      default: return nullptr;
    }
  }

  // The LZW codes gave no more rows. Codes that only ran out (the strip's
  // bytes or an end code came first) leave the rows after them missing, as
  // do any codes of data the end of the file cuts off; an invalid code in
  // data the file holds whole is damage. A decoder other than ours cannot
  // tell the two apart: there only a cut counts as missing data.
  void LZWStopped() {
    if (cut_) return;
    if (plan_.lzw == TIFFLZWDecompress) {
      const int64_t at = TIFFLZWDecodeFault(lzwState_);
      if (at < 0) return;
      fault_ = "an invalid LZW code at byte " + std::to_string(at) + " of its " + std::to_string(data_.size());
    } else {
      fault_ = "the LZW decoder found its " + std::to_string(data_.size()) + " bytes unreadable";
    }
    failed_ = true;
  }

  // PackBits: n in 0..127 copies n + 1 bytes, -127..-1 repeats the next byte
  // 1 - n times, -128 is passed over. Every row starts with a code of its
  // own: what a code gives beyond the row's length is consumed and dropped.
  uint8_t* PackBitsRow() {
    const int64_t size = int64_t(data_.size());
    int64_t filled = 0;
    while (filled < plan_.rowBytes) {
      if (pos_ >= size) return nullptr;
      const int n = int8_t(data_[size_t(pos_++)]);
      if (n == -128) continue;
      if (n >= 0) {
        const int64_t count = std::min<int64_t>(n + 1, size - pos_);
        const int64_t take = std::min(count, plan_.rowBytes - filled);
        std::memcpy(row_.data() + filled, data_.data() + pos_, size_t(take));
        pos_ += count;
        filled += take;
      } else {
        if (pos_ >= size) return nullptr;
        const uint8_t value = data_[size_t(pos_++)];
        const int64_t take = std::min<int64_t>(1 - n, plan_.rowBytes - filled);
        std::memset(row_.data() + filled, value, size_t(take));
        filled += take;
      }
    }
    return row_.data();
  }

  // Horizontal differencing undone: each sample plus the same sample of the
  // pixel to its left (16-bit samples in the file's byte order).
  void AddPredictor(uint8_t* row) const {
    const int s = plan_.planeSamples;
    const int64_t n = int64_t(plan_.chunkWidth) * s;
    if (plan_.bits == 8) {
      for (int64_t i = s; i < n; ++i) row[i] = uint8_t(row[i] + row[i - s]);
      return;
    }
    const bool intel = plan_.intel;
    auto get = [&](int64_t i) {
      const uint8_t* q = row + 2 * i;
      return intel ? uint16_t(q[0] | q[1] << 8) : uint16_t(q[0] << 8 | q[1]);
    };
    for (int64_t i = s; i < n; ++i) {
      const uint16_t v = uint16_t(get(i) + get(i - s));
      uint8_t* q = row + 2 * i;
      if (intel) {
        q[0] = uint8_t(v);
        q[1] = uint8_t(v >> 8);
      } else {
        q[0] = uint8_t(v >> 8);
        q[1] = uint8_t(v);
      }
    }
  }

  const TPlan& plan_;
  std::vector<uint8_t>& data_;
  std::vector<uint8_t>& row_;
  std::vector<uint8_t>& reference_;
  int64_t pos_ = 0;  // bytes, or bits for the Group 3 and 4 decoders
  void* lzwState_ = nullptr;
  bool cut_;
  bool lzwEnded_ = false;
  bool lzwCalled_ = false;
  bool failed_ = false;
  std::string fault_;
};

// ---------------------------------------------------------------- row conversion

inline uint16_t Sample16(const uint8_t* p, bool intel) {
  return intel ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}
inline uint8_t High8(const uint8_t* p, bool intel) { return intel ? p[1] : p[0]; }

// Sample i of a row of packed samples of `bits` bits (1 to 8).
inline int PackedSample(const uint8_t* row, int64_t i, int bits) {
  if (bits == 8) return row[i];
  const int64_t bit = i * bits;
  const int word = (row[bit >> 3] << 8) | row[(bit >> 3) + ((bit & 7) + bits > 8 ? 1 : 0)];
  return (word >> (16 - (bit & 7) - bits)) & ((1 << bits) - 1);
}

struct TScratch {
  std::vector<uint8_t> a;
  TRowBuffers planes[kMaxSamples];
  std::vector<uint8_t> chunky;
  uint8_t* Get(int64_t bytes) {
    if (int64_t(a.size()) < bytes) a.resize(size_t(bytes));
    return a.data();
  }
};

// One row of `count` pixels of the file (chunky samples) into the container
// row at dst, alpha samples into alpha (when the plan has alpha).
void ConvertRow(const TPlan& p, uint8_t* src, int count, uint8_t* dst, uint8_t* alpha, TScratch& scratch) {
  const int S = p.samples;
  const bool intel = p.intel;
  TIOParamsVals* cm = p.colourManaged ? p.params : nullptr;
  switch (p.kind) {
    case TKind::BW: {
      const int64_t bytes = (int64_t(count) + 7) / 8;
      if (p.invertBW)
        for (int64_t i = 0; i < bytes; ++i) dst[i] = uint8_t(~src[i]);
      else
        std::memcpy(dst, src, size_t(bytes));
      break;
    }
    case TKind::Grey:
      for (int x = 0; x < count; ++x) {
        const uint8_t level = p.greyLevels[PackedSample(src, int64_t(x) * S, p.bits)];
        if (p.layout == ieGray8)
          dst[x] = level;
        else
          dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = level;
      }
      break;
    case TKind::Grey16:
      for (int x = 0; x < count; ++x) {
        uint16_t v = Sample16(src + 2 * int64_t(x) * S, intel);
        if (p.photometric == 0) v = uint16_t(65535 - v);
        if (p.layout == ieGray16) {
          std::memcpy(dst + 2 * x, &v, 2);
        } else {
          const uint8_t level = uint8_t(std::min(255, v >> p.grey16Shift));
          dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = level;
        }
      }
      break;
    case TKind::Palette:
      for (int x = 0; x < count; ++x) {
        const int index = PackedSample(src, int64_t(x) * S, p.bits);
        if (p.layout == iePalette8) {
          dst[x] = uint8_t(index);
        } else {
          const TIERGB c = p.colorMap[size_t(index)];
          dst[3 * x] = c.b;
          dst[3 * x + 1] = c.g;
          dst[3 * x + 2] = c.r;
        }
      }
      break;
    case TKind::RGB8: {
      if (p.alpha || p.planes > 1) {
        // Colours that go with an alpha channel, and colours gathered from
        // separate planes, are taken as stored, without the profile.
        for (int x = 0; x < count; ++x) {
          const uint8_t* s = src + int64_t(x) * S;
          dst[3 * x] = s[2];
          dst[3 * x + 1] = s[1];
          dst[3 * x + 2] = s[0];
        }
        break;
      }
      uint8_t* rgb = src;
      if (S != 3) {
        rgb = scratch.Get(int64_t(count) * 3);
        for (int x = 0; x < count; ++x) std::memcpy(rgb + 3 * x, src + int64_t(x) * S, 3);
      }
      IEConvertColorRow(rgb, iecRGB, dst, cm, count, iecBGR);
      break;
    }
    case TKind::RGB16:
      if (p.layout == ieRGB48) {
        for (int64_t i = 0; i < int64_t(count) * 3; ++i) {
          const uint16_t v = Sample16(src + 2 * i, intel);
          std::memcpy(dst + 2 * i, &v, 2);
        }
      } else {
        uint8_t* rgb = src;
        if (S != 3) {
          rgb = scratch.Get(int64_t(count) * 6);
          for (int x = 0; x < count; ++x) std::memcpy(rgb + 6 * x, src + int64_t(x) * S * 2, 6);
        }
        IEConvertColorRow(rgb, intel ? iecRGB48LE : iecRGB48BE, dst, cm, count, iecBGR);
      }
      break;
    case TKind::RGB555:
      for (int x = 0; x < count; ++x) {
        const uint16_t v = Sample16(src + 2 * x, intel);
        dst[3 * x] = uint8_t((v & 31) * 8);
        dst[3 * x + 1] = uint8_t(((v >> 5) & 31) * 8);
        dst[3 * x + 2] = uint8_t(((v >> 10) & 31) * 8);
      }
      break;
    case TKind::CMYK8:
    case TKind::CMYK16: {
      // The inks inverted: the container's CMYK cell.
      uint8_t* cells = p.layout == ieCMYK ? dst : scratch.Get(int64_t(count) * 4);
      const int step = p.kind == TKind::CMYK8 ? S : 2 * S;
      for (int x = 0; x < count; ++x) {
        const uint8_t* s = src + int64_t(x) * step;
        for (int k = 0; k < 4; ++k)
          cells[4 * x + k] = uint8_t(255 - (p.kind == TKind::CMYK8 ? s[k] : High8(s + 2 * k, intel)));
      }
      if (p.layout != ieCMYK) IEConvertColorRow(cells, iecCMYK, dst, cm, count, iecBGR);
      break;
    }
    case TKind::Lab8:
    case TKind::Lab16: {
      // 16-bit L, a, b keep their high bytes (a and b stay signed).
      uint8_t* lab = src;
      if (S != 3 || p.kind == TKind::Lab16) {
        lab = scratch.Get(int64_t(count) * 3);
        for (int x = 0; x < count; ++x)
          for (int k = 0; k < 3; ++k)
            lab[3 * x + k] = p.kind == TKind::Lab8 ? src[int64_t(x) * S + k] : High8(src + (int64_t(x) * S + k) * 2, intel);
      }
      IEConvertColorRow(lab, iecCIELab, dst, cm, count, iecBGR);
      break;
    }
    case TKind::Jpeg: break;
  }
  if (p.alpha && alpha != nullptr) {
    const bool wide = p.bits == 16;
    for (int x = 0; x < count; ++x) {
      const uint8_t* s = src + (int64_t(x) * S + p.alphaSample) * (wide ? 2 : 1);
      alpha[x] = wide ? High8(s, intel) : s[0];
    }
  }
}

// ---------------------------------------------------------------- chunks into the picture

// Row access to the picture and its alpha channel: cached row pointers when
// the rows stay put (decoding on several threads), else GetScanline.
struct TTarget {
  TIEBitmap* image = nullptr;
  TIEBitmap* alpha = nullptr;
  std::vector<uint8_t*> rows, alphaRows;
  uint8_t* Row(int y) { return rows.empty() ? image->GetScanline(y) : rows[size_t(y)]; }
  uint8_t* AlphaRow(int y) {
    if (alpha == nullptr) return nullptr;
    return alphaRows.empty() ? alpha->GetScanline(y) : alphaRows[size_t(y)];
  }
};

struct TChunk {
  int position = 0;  // 0 .. ChunkCount() - 1
  int x0 = 0, y0 = 0, width = 0, rows = 0;  // the part inside the picture
  std::vector<std::vector<uint8_t>> data;   // one per plane
  bool cut[kMaxSamples] = {};               // per plane: the file lacks some of its data
  bool damaged = false;                     // rows whose data are missing or cut short
  bool failed = false;
  std::string fault;       // why it failed, when a decoder says
  int64_t faultIndex = 0;  // and the strip or tile whose data failed
};

// The index of the first strip of plane k among the N offsets: k x N / planes.
int64_t PlaneStart(const TPlan& p, int k) { return int64_t(k) * int64_t(p.offsets.size()) / p.planes; }

void PlaceChunk(const TPlan& p, int position, TChunk& c) {
  c.position = position;
  c.x0 = (position % p.across) * p.chunkWidth;
  c.y0 = (position / p.across) * p.chunkHeight;
  c.width = std::min(p.chunkWidth, p.width - c.x0);
  c.rows = std::min(p.chunkHeight, p.height - c.y0);
}

// The coded bytes of chunk `index`, within the stream: an offset past the end
// gives none; a byte count of 0, missing or past the end runs to the next
// chunk's offset or the end of the stream. Never more than the chunk can use.
// Returns whether the file lacks some of them: no offset, an offset past the
// end of the file, or a byte count that runs past it.
bool ReadChunkData(TStream& stream, const TPlan& p, int64_t index, std::vector<uint8_t>& out) {
  out.clear();
  if (index < 0 || index >= int64_t(p.offsets.size())) return true;
  const int64_t offset = p.offsets[size_t(index)];
  int64_t pos;
  const int64_t size = stream.Size();
  if (offset < 0 || !CheckedAdd(p.base, offset, pos) || pos < 0 || pos >= size) return true;
  const int64_t available = size - pos;
  int64_t count = index < int64_t(p.counts.size()) ? p.counts[size_t(index)] : 0;
  const bool cut = count > available;
  if (count <= 0 || count > available) {
    const auto next = std::upper_bound(p.sortedOffsets.begin(), p.sortedOffsets.end(), offset);
    count = available;
    if (next != p.sortedOffsets.end() && *next - offset < available) count = *next - offset;
  }
  if (p.compression != 7) {
    // What the rows of the chunk can take at most.
    const int64_t raw = p.rowBytes * p.chunkHeight;
    const int64_t limit = p.compression == 1 ? raw : raw * (p.Fax() ? 16 : 2) + 4096;
    count = std::min(count, limit);
  }
  out.resize(size_t(count));
  stream.SetPosition(pos);
  const int64_t got = stream.Read(out.data(), count);
  out.resize(size_t(std::max<int64_t>(0, got)));
  return cut || got < count;
}

// The bytes of strip or tile data the file really holds: each chunk's count
// cut at the end of the file.
int64_t StoredBytes(TStream& stream, const TPlan& p) {
  const int64_t size = stream.Size();
  int64_t total = 0;
  for (size_t i = 0; i < p.offsets.size(); ++i) {
    int64_t pos;
    if (p.offsets[i] < 0 || !CheckedAdd(p.base, p.offsets[i], pos) || pos < 0 || pos >= size) continue;
    const int64_t count = i < p.counts.size() && p.counts[i] > 0 ? p.counts[i] : size - pos;
    total += std::min(count, size - pos);
  }
  return total;
}

// The most bytes of rows that `stored` bytes of chunk data can decode to,
// by what each compression can give from a byte at best: plain data one
// byte, PackBits 64, LZW what its growing table allows (each code at least 9
// bits and one byte longer than an earlier one, up to 4096), fax rows at
// least a bit each, JPEG blocks at least two bits for 64 pixels.
int64_t MostDecodedBytes(const TPlan& p, int64_t stored, int64_t rowBytes) {
  if (stored > (int64_t(1) << 40)) return INT64_MAX;
  switch (p.compression) {
    case 1: return stored;
    case 32773: return stored * 64;
    case 5: {
      const int64_t codes = stored * 8 / 9 + 1;
      constexpr int64_t kRamp = 4096;
      return codes <= kRamp ? codes * (codes + 1) / 2 : kRamp * (kRamp + 1) / 2 + (codes - kRamp) * kRamp;
    }
    case 2: case 3: case 4: return stored * 8 * rowBytes;
    case 7: return stored * 256 / std::max(1, p.width) * rowBytes + rowBytes;
    default: return INT64_MAX;
  }
}

// Rows the data cannot reach are left white, as far as that costs little.
bool StoredBytesCanHold(const TPlan& p, int64_t stored) {
  const int64_t rowBytes = (int64_t(p.width) * p.samples * p.bits + 7) / 8;
  const int64_t most = MostDecodedBytes(p, stored, rowBytes);
  const int64_t pictureBytes = IEHeldPictureBytes(p.width, p.height, CellSize(p.layout));
  return !IEShortDataTooCostly(rowBytes * p.height, most, pictureBytes);
}

int64_t ByteOffset(TIEPixelLayout layout, int x) {
  return layout == ieBW1 ? x / 8 : int64_t(x) * CellSize(layout);
}

// Pixels that the data do not hold: white (index 0 in palette pictures), or
// 0 for a thumbnail; opaque.
void PaintMissing(const TPlan& p, TTarget& t, int x0, int y, int count) {
  uint8_t* row = t.Row(y);
  if (row != nullptr) {
    const int64_t bytes = p.layout == ieBW1 ? (int64_t(count) + 7) / 8 : int64_t(count) * CellSize(p.layout);
    std::memset(row + ByteOffset(p.layout, x0), p.layout == iePalette8 || p.thumbnail ? 0 : 0xFF, size_t(bytes));
  }
  if (uint8_t* a = t.AlphaRow(y)) std::memset(a + x0, 255, size_t(count));
}

// Puts pixels back as the allocation left them: zero bytes (0 in a thumbnail
// too), and the alpha mask's 255. A chunk decoded ahead on another core, past
// where an abort ends the decoding, must not show.
void LeaveAsAllocated(const TPlan& p, TTarget& t, int x0, int y, int count) {
  uint8_t* row = t.Row(y);
  if (row != nullptr) {
    const int64_t bytes = p.layout == ieBW1 ? (int64_t(count) + 7) / 8 : int64_t(count) * CellSize(p.layout);
    std::memset(row + ByteOffset(p.layout, x0), 0, size_t(bytes));
  }
  if (uint8_t* a = t.AlphaRow(y)) std::memset(a + x0, 255, size_t(count));
}

// Decodes one chunk into the picture; rows that the data do not hold are
// white, and the chunk is marked damaged. Marks the chunk failed when a
// decoder meets damaged data.
void DecodeChunk(const TPlan& p, TChunk& c, TTarget& t, TScratch& scratch) {
  std::vector<std::unique_ptr<TRowDecoder>> decoders;
  for (int k = 0; k < p.planes; ++k)
    decoders.push_back(std::make_unique<TRowDecoder>(p, c.data[size_t(k)], scratch.planes[k], c.cut[k]));
  std::vector<uint8_t>& chunky = scratch.chunky;
  if (p.planes > 1 && chunky.size() < size_t(p.chunkyRowBytes)) chunky.resize(size_t(p.chunkyRowBytes));
  const int sampleBytes = p.bits / 8;
  for (int r = 0; r < c.rows; ++r) {
    uint8_t* planeRows[kMaxSamples] = {};
    bool missing = false;
    for (int k = 0; k < p.planes; ++k) {
      planeRows[k] = decoders[size_t(k)]->Next();
      if (planeRows[k] == nullptr) missing = true;
      if (decoders[size_t(k)]->Failed()) {
        c.failed = true;
        c.fault = decoders[size_t(k)]->Fault();
        c.faultIndex = PlaneStart(p, k) + c.position;
      }
    }
    if (c.failed) {
      for (int rr = r; rr < c.rows; ++rr) PaintMissing(p, t, c.x0, c.y0 + rr, c.width);
      return;
    }
    const int y = c.y0 + r;
    if (missing) {
      PaintMissing(p, t, c.x0, y, c.width);
      c.damaged = true;
      continue;
    }
    uint8_t* src = planeRows[0];
    if (p.planes > 1) {
      for (int k = 0; k < p.planes; ++k)
        for (int x = 0; x < c.width; ++x)
          std::memcpy(chunky.data() + (int64_t(x) * p.samples + k) * sampleBytes,
                      planeRows[k] + int64_t(x) * sampleBytes, size_t(sampleBytes));
      src = chunky.data();
    }
    uint8_t* row = t.Row(y);
    uint8_t* alpha = t.AlphaRow(y);
    if (row == nullptr) continue;
    ConvertRow(p, src, c.width, row + ByteOffset(p.layout, c.x0), alpha ? alpha + c.x0 : nullptr, scratch);
  }
  // Fax data cut off inside a row give that row's start only.
  for (int k = 0; k < p.planes; ++k)
    if (c.cut[k] && decoders[size_t(k)]->UsedUp()) c.damaged = true;
  // An edge tile is coded whole: its rows below the picture are decoded too
  // and dropped, and data that fail there fail the picture.
  if (!p.tiled) return;
  for (int r = c.rows; r < p.chunkHeight; ++r) {
    TRowDecoder& d = *decoders[0];
    const bool delivered = d.Next() != nullptr;
    if (d.Failed()) {
      c.failed = true;
      c.fault = d.Fault();
      c.faultIndex = c.position;
      return;
    }
    if (!delivered) return;
  }
}

// Whether a JPEG datastream names its components R, G, B (the library then
// reads it as RGB by itself).
bool JpegComponentsAreRGB(const std::vector<uint8_t>& d) {
  const uint8_t* f = FindJpegFrameHeader(d);
  return f != nullptr && f[5] == 3 && f[6] == 'R' && f[9] == 'G' && f[12] == 'B';
}

// The progress handler of a JPEG datastream read with an abort flag of its
// own (the read clears it when it starts over): it hands the reports on when
// asked and raises that flag once the caller's is set, so the read stops.
TIEProgressEvent FollowCallersAbort(const TIEProgressRec& progress, bool report, bool& abort) {
  return [&progress, report, &abort](void*, int percent) {
    if (report) progress.Report(percent);
    if (progress.Aborted()) abort = true;
  };
}

// A strip or tile in JPEG (compression 7): a datastream of its own, decoded
// with the file's tables and copied into the picture.
void DecodeJpegChunk(const TPlan& p, TChunk& c, TIEBitmap& image, TIEProgressRec& progress) {
  std::vector<uint8_t>& data = c.data[0];
  // Rows from `from` on that the data do not reach: white, and the chunk damaged.
  const auto missingFrom = [&](int from) {
    TTarget t;
    t.image = &image;
    for (int r = from; r < c.rows; ++r) PaintMissing(p, t, c.x0, c.y0 + r, c.width);
    if (from < c.rows) c.damaged = true;
  };
  if (data.empty()) {
    missingFrom(0);
    return;
  }
  TIEMemStream s(data.data(), int64_t(data.size()));
  TIEMemStream tables(p.jpegTables.data(), int64_t(p.jpegTables.size()));
  // Read with the picture's own parameters: the JPEG_* values come back from
  // the read, and the profile applies when colour management is on. Always
  // at full scale and without the EXIF-thumbnail detour, or a strip would not
  // fill its place; the picture's size and resolution stay the file's.
  TIOParamsVals& jp = *p.params;
  struct TKept {
    TIOParamsVals& jp;
    const int32_t dpix = jp.DPIX, dpiy = jp.DPIY, width = jp.WIDTH, height = jp.HEIGHT;
    const decltype(jp.JPEG_SCALE) scale = jp.JPEG_SCALE;
    const bool thumbnail = jp.JPEG_GETEXIFTHUMBNAIL;
    ~TKept() {
      jp.SetDPIX(dpix);
      jp.SetDPIY(dpiy);
      jp.WIDTH = width;
      jp.HEIGHT = height;
      jp.JPEG_SCALE = scale;
      jp.JPEG_GETEXIFTHUMBNAIL = thumbnail;
    }
  } kept{jp};
  jp.JPEG_SCALE = 1;
  jp.JPEG_GETEXIFTHUMBNAIL = false;
  bool abort = false, damaged = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  rec.Damaged = &damaged;
  // A single strip or tile reports through the caller's handler; with
  // several the reports are the strips'. Either way the caller's abort stops it.
  rec.OnProgress = FollowCallersAbort(progress, p.ChunkCount() == 1, abort);
  if (p.ChunkCount() == 1) rec.Sender = progress.Sender;
  TIEBitmap part;
  const bool raw = p.photometric == 2 && !JpegComponentsAreRGB(data);
  try {
    // Data cut short give the rows they reach.
    DecodeJpeg(s, p.jpegTables.empty() ? nullptr : &tables, part, jp, rec, false, true, false, raw, false, true);
  } catch (const std::exception& e) {
    IEJpegSetLastError(e.what());
    abort = true;
  }
  // Stopped by the caller: the strip is not placed.
  if (progress.Aborted()) return;
  if ((abort || part.IsEmpty()) && c.cut[0]) {
    // The end of the file took what the datastream needed to start.
    missingFrom(0);
    return;
  }
  if (abort || part.IsEmpty()) {
    c.failed = true;
    IETIFFSetLastError("JPEG strip or tile unreadable: " + IEJpegLastError());
    progress.Abort();
    return;
  }
  if (raw && part.GetPixelFormat() == ieRGB24) {
    TIEAccessGuard g(&part, 3);
    for (int y = 0; y < part.GetHeight(); ++y) SwapRB(part.GetScanline(y), part.GetWidth());
  }
  if (part.GetPixelFormat() != p.layout) part.SetPixelFormat(p.layout);
  const int rows = std::min(c.rows, part.GetHeight());
  part.CopyRectTo(&image, 0, 0, c.x0, c.y0, c.width, rows);
  if (damaged) c.damaged = true;
  missingFrom(rows);
}

// "damaged strip data: strip 3 of 60, at byte 81234: " and what the decoder found.
std::string DamageReason(const TPlan& p, const TChunk& c) {
  const char* kind = p.tiled ? "tile" : "strip";
  std::string reason = std::string("damaged ") + kind + " data";
  if (c.fault.empty()) return reason;
  const size_t index = size_t(c.faultIndex);
  reason += ": " + std::string(kind) + " " + std::to_string(index) + " of " + std::to_string(p.offsets.size());
  if (index < p.offsets.size()) reason += ", at byte " + std::to_string(p.base + p.offsets[index]);
  return reason + ": " + c.fault;
}

// Reads the chunks in batches: the bytes of a batch in order from the stream,
// then its chunks on all cores when the rows stay put, else one after another.
void DecodeChunks(TStream& stream, const TPlan& p, TIEBitmap& image, TIEProgressRec& progress) {
  TTarget t;
  t.image = &image;
  if (p.alpha) t.alpha = image.GetAlphaChannel();
  const bool jpeg = p.kind == TKind::Jpeg;
  const bool parallel = !jpeg && !p.colourManaged && image.Location() != ieTempFile &&
                        (t.alpha == nullptr || t.alpha->Location() != ieTempFile) && p.ChunkCount() > 1;
  // Tiles share rows with their neighbours: rows are read back before they are written.
  TIEAccessGuard guard(&image, p.tiled ? 3 : 2);
  TIEAccessGuard alphaGuard(t.alpha, p.tiled ? 3 : 2);
  if (parallel) {
    t.rows.resize(size_t(p.height));
    for (int y = 0; y < p.height; ++y) t.rows[size_t(y)] = image.GetScanline(y);
    if (t.alpha) {
      t.alphaRows.resize(size_t(p.height));
      for (int y = 0; y < p.height; ++y) t.alphaRows[size_t(y)] = t.alpha->GetScanline(y);
    }
  }
  const int total = p.ChunkCount();
  // Batches of about a sixteenth of the picture: few waits for the slowest
  // thread, and progress reports as often.
  const int maxBatch = parallel ? std::max({4, ParallelThreadCount() * 4, (total + 15) / 16}) : 1;
  constexpr int64_t kBatchBytes = 64 << 20;
  int next = 0;
  progress.RowCount = 0;
  progress.RowFactor = 100.0 / p.height;
  while (next < total && !progress.Aborted()) {
    std::vector<TChunk> batch;
    int64_t bytes = 0;
    while (next < total && int(batch.size()) < maxBatch && (batch.empty() || bytes < kBatchBytes)) {
      TChunk c;
      PlaceChunk(p, next, c);
      c.data.resize(size_t(p.planes));
      for (int k = 0; k < p.planes; ++k) {
        const int64_t index = next < p.chunksPerPlane ? PlaneStart(p, k) + next : -1;
        c.cut[k] = ReadChunkData(stream, p, index, c.data[size_t(k)]);
        bytes += int64_t(c.data[size_t(k)].size());
      }
      batch.push_back(std::move(c));
      ++next;
    }
    if (jpeg) {
      for (TChunk& c : batch) DecodeJpegChunk(p, c, image, progress);
    } else {
      ParallelRows(
          0, int(batch.size()),
          [&](int first, int last) {
            TScratch scratch;
            for (int i = first; i < last; ++i) {
              try {
                DecodeChunk(p, batch[size_t(i)], t, scratch);
              } catch (...) {
                batch[size_t(i)].failed = true;
              }
            }
          },
          1);
    }
    size_t done = 0;
    for (; done < batch.size(); ++done) {
      const TChunk& c = batch[done];
      // An abort, the caller's or a failed chunk's, ends the reports too.
      if (progress.Aborted()) break;
      if (c.failed) {
        if (!jpeg) IETIFFSetLastError(DamageReason(p, c));
        progress.Abort();
      }
      // Rows that the file's data do not hold: the picture is shown with
      // them white, and marked damaged.
      if (c.damaged) progress.MarkDamaged();
      if (jpeg) {
        // Several JPEG strips or tiles: one step of 100 / count each.
        if (total > 1) progress.Report(int(std::trunc(double(c.position + 1) * 100.0 / total)));
      } else if (p.tiled) {
        // Tiles: one step of 100 / tiles each.
        ++progress.RowCount;
        progress.Report(int(std::trunc(double(progress.RowCount) * 100.0 / total)));
      } else if ((c.position % p.across) == p.across - 1) {
        // Rows count once, when the last chunk across them is done, one report a row.
        int r = 0;
        while (r < c.rows && progress.RowCount < p.height && !progress.Aborted()) {
          ++progress.RowCount;
          progress.Report(int(std::trunc(progress.RowCount * progress.RowFactor)));
          ++r;
        }
        // Aborted at a row's report: the strip's rows below it were decoded
        // ahead of their reports and are not part of the picture.
        if (progress.Aborted() && !c.failed)
          for (; r < c.rows; ++r) LeaveAsAllocated(p, t, c.x0, c.y0 + r, c.width);
      }
    }
    // The chunks after the abort were decoded alongside the ones before it.
    for (; done < batch.size(); ++done) {
      const TChunk& c = batch[done];
      for (int r = 0; r < c.rows; ++r) LeaveAsAllocated(p, t, c.x0, c.y0 + r, c.width);
    }
  }
  image.ReleaseMappedRows();
  if (t.alpha) {
    t.alpha->ReleaseMappedRows();
    t.alpha->SetFull(false);  // alpha was stored: it counts, opaque or not
  }
}

// The old form of JPEG in TIFF: one complete JPEG datastream at
// JPEGInterchangeFormat (or at the first strip).
void DecodeOldJpeg(TStream& stream, const TTIFFVars& v, TIEBitmap& bitmap, TIEProgressRec& progress) {
  int64_t offset = v.JPEGInterchangeFormat;
  if (offset == 0 && !v.StripOffsets.empty()) offset = v.StripOffsets[0];
  int64_t pos;
  if (offset <= 0 || !CheckedAdd(v.Base, offset, pos) || pos >= stream.Size()) {
    Fail("old-style JPEG data missing", progress);
    return;
  }
  stream.SetPosition(pos);
  const int64_t length = MeasureJpegLength(stream);
  if (length <= 0 || length > stream.Size() - pos) {
    Fail("old-style JPEG data missing", progress);
    return;
  }
  std::vector<uint8_t> data(static_cast<size_t>(length));
  stream.SetPosition(pos);
  if (stream.Read(data.data(), length) != length) {
    Fail("old-style JPEG data missing", progress);
    return;
  }
  TIEMemStream s(data.data(), length);
  TIOParamsVals jp;
  bool abort = false;
  TIEProgressRec rec = progress;
  rec.Aborting = &abort;
  rec.OnProgress = FollowCallersAbort(progress, true, abort);
  try {
    DecodeJpeg(s, nullptr, bitmap, jp, rec, false, false, false, false, false);
  } catch (const std::exception& e) {
    IEJpegSetLastError(e.what());
    abort = true;
  }
  if (progress.Aborted()) return;  // stopped by the caller
  if (abort) Fail("old-style JPEG unreadable: " + IEJpegLastError(), progress);
}

}  // namespace

void DecodeTIFF(TIEBitmap* bitmap, TStream& stream, int& pageCount, bool thumbnailMode, bool ignoreAlpha,
                bool headerAtPosition, bool paramsOnly, TIEProgressRec& progress, TIOParamsVals* params) {
  IETIFFSetLastError("");
  pageCount = 0;
  TTIFFVars vars;
  TTIFFDirectory dir;
  if (!DecodeTIFFDirectory(stream, headerAtPosition, params, progress, pageCount, vars, dir)) {
    if (params != nullptr && !progress.Aborted()) {
      // A first directory offset of 0: a TIFF without pictures.
      if (!paramsOnly) Fail("the file holds no picture: its header names no first directory", progress);
    }
    return;
  }
  // The file's profile keeps no cached transform once the call is over,
  // whether rows were converted, refused or not decoded at all.
  struct TransformRelease {
    TIOParamsVals* params;
    ~TransformRelease() {
      if (params != nullptr && params->INPUT_ICC && params->INPUT_ICC->Transformed())
        params->INPUT_ICC->FreeTransform();
    }
  } release{params};
  if (params == nullptr || paramsOnly || bitmap == nullptr) return;
  TIOParamsVals& p = *params;
  // Where a refusal of this page's picture points the reader.
  std::string where = " (page " + std::to_string(p.TIFF_IMAGEINDEX) + ", directory at byte " + std::to_string(dir.Position);
  if (int(dir.Entries.size()) < dir.DeclaredEntries)
    where += ", cut off by the end of the file after " + std::to_string(dir.Entries.size()) + " of its " +
             std::to_string(dir.DeclaredEntries) + " entries";
  where += ")";
  // Only the baseline (1) and an absent (0) JPEG process name the old form;
  // any other value, such as a LONG that reads as negative, does not.
  const bool oldJpeg = (vars.Compression == 6 || vars.JPEGInterchangeFormat != 0) &&
                       (vars.JPEGProc == 0 || vars.JPEGProc == 1);
  // LZW without a decoder is refused before anything else, whatever path the
  // data would take.
  if (vars.Compression == 5 && p.TIFF_LZWDECOMPRESS == nullptr && TIFFLZWDecompressProc == nullptr) {
    Fail("no LZW decoder" + where, progress);
    return;
  }
  if (thumbnailMode && (vars.ImageWidth > 400 || vars.ImageHeight > 400)) {
    Fail("too large for a thumbnail" + where, progress);
    return;
  }
  try {
    if (oldJpeg) {
      DecodeOldJpeg(stream, vars, *bitmap, progress);
    } else {
      // Floating-point samples would be taken for integers and show wrong
      // colours: refuse them rather than show a wrong picture.
      if (dir.GetInteger(339, 1) == 3) {
        Fail("the file holds floating-point samples, which are not read" + where, progress);
        return;
      }
      TPlan plan;
      std::string reason;
      if (!BuildPlan(plan, vars, p, ignoreAlpha, reason)) {
        Fail(reason + where, progress);
        return;
      }
      const int64_t stored = StoredBytes(stream, plan);
      if (!StoredBytesCanHold(plan, stored)) {
        Fail("the file is truncated: its strips or tiles hold " + std::to_string(stored) + " bytes, far too few for " +
                 std::to_string(plan.width) + " x " + std::to_string(plan.height) + " pixels" + where,
             progress);
        return;
      }
      plan.thumbnail = thumbnailMode;
      bitmap->Allocate(plan.width, plan.height, plan.layout);
      if (thumbnailMode) bitmap->Fill(0);
      if (plan.layout == iePalette8)
        for (size_t i = 0; i < plan.colorMap.size() && i < 256; ++i)
          bitmap->SetPaletteEntry(int(i), plan.colorMap[i].Packed());
      DecodeChunks(stream, plan, *bitmap, progress);
    }
  } catch (const std::exception& e) {
    Fail(e.what(), progress);
    return;
  }
  if (p.TIFF_ENABLEADJUSTORIENTATION) ApplyEXIFOrientation(*bitmap, vars.Orientation);
}

void ReadTIFFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                    TIEProgressRec& progress) {
  int pages = 0;
  DecodeTIFF(&bitmap, stream, pages, false, false, true, preview, progress, &params);
}
