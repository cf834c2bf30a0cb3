#include "imageio/tiff_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageio/ccitt_fax.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/row_conversion.h"
#include "imageio/tiff_directory.h"
#include "imageio/tiff_jpeg_frame.h"
#include "imageio/tiff_tag_writer.h"
#include "imaging/dib_containers.h"
#include "imaging/ie_bitmap.h"
#include "imaging/imaging_proc.h"
#include "imaging/quantiser.h"
#include "platform/parallel.h"
#include "platform/streams.h"

namespace {

// ---------------------------------------------------------------- the writing plan

// What one row of the file is made of.
enum class TOut {
  BW,            // ieBW1 bits
  GreyLevels,    // grey pictures at `bits` bits, photometric 1
  PaletteIndex,  // quantiser indices of ieRGB24 pixels
  Palette8,      // iePalette8 indices as stored
  RGB,           // ieRGB24 as red, green, blue (and alpha)
  CMYKFromRGB,   // ieRGB24 as plain inks
  CMYK,          // ieCMYK as plain inks
  Lab,           // ieRGB24 as CIELab
  RGB48,         // ieRGB48 samples
  Jpeg,          // a JPEG datastream (compression 6 or 7)
};

// TIFF compression values.
constexpr int kNone = 1, kHuffman = 2, kGroup3 = 3, kGroup4 = 4, kLZW = 5, kOldJpeg = 6, kJpeg = 7,
              kPackBits = 32773;

struct TWritePlan {
  std::unique_ptr<TIEBitmap> owned;
  TIEBitmap* work = nullptr;
  TOut out = TOut::RGB;
  int bits = 8, samples = 3, photometric = 2;
  int compression = kNone;
  int t4Options = 0;
  int fillOrder = 1;
  bool predictor = false;
  bool alpha = false;
  std::unique_ptr<TIEQuantizer> quantizer;
  std::vector<TIERGB> colorMap;  // 2^bits entries for palette files
  TTIFFLZWCompressFunc lzw = nullptr;
  int jpegColorSpace = 2;
  int64_t rowBytes = 0;

  bool Fax() const { return compression >= kHuffman && compression <= kGroup4; }
};

bool AlphaHasTransparency(TIEBitmap& image) {
  if (!image.HasAlphaChannel()) return false;
  TIEBitmap* a = image.GetAlphaChannel();
  TIEAccessGuard guard(a, 1);
  bool found = false;
  for (int y = 0; y < a->GetHeight() && !found; ++y) {
    const uint8_t* row = a->GetScanline(y);
    for (int x = 0; x < a->GetWidth(); ++x)
      if (row[x] != 255) {
        found = true;
        break;
      }
  }
  a->ReleaseMappedRows();
  return found;
}

int CompressionOf(int parameter) {
  switch (parameter) {
    case 0: return kNone;
    case 1: return kHuffman;
    case 2:
    case 3: return kGroup3;
    case 4: return kGroup4;
    case 5: return kLZW;
    case 6: return kOldJpeg;
    case 7: return kJpeg;
    case 8: return kPackBits;
    default: return kNone;
  }
}

// The parameters keep what was asked, made consistent with itself and with
// the picture: a palette or grey depth, several samples of more than 8 bits,
// a photometric that cannot go with the samples. How the file is then coded
// (a fax code dropped on a colour picture, the JPEG colour space, an alpha
// sample) stays out of them, so the next picture saved with them gets what
// was asked.
void SettleParams(TIOParamsVals& params, TIEPixelLayout layout, const TWritePlan& p) {
  int bps = params.BITSPERSAMPLE, spp = params.SAMPLESPERPIXEL, ph = params.TIFF_PHOTOMETINTEPRET;
  int compression = params.TIFF_COMPRESSION;
  const bool bilevel = bps == 1 && spp == 1;
  if (!bilevel && spp == 1 && ((bps >= 2 && bps <= 8) || bps == 16)) {
    if (compression != 5 && compression != 8) compression = 0;
    if (p.photometric == 1) {
      ph = 1;
    } else if (p.photometric == 3) {
      ph = 3;
      if (bps == 16) bps = 8;
    }
  }
  if (ph == 3 && spp > 1) ph = 2;
  if (bps > 8 && spp != 1) {
    spp = 3;
    bps = 8;
    ph = 2;
  }
  if ((ph == 0 || ph == 1) && bps == 8 && spp == 3) ph = 2;
  if (ph == 2 && spp == 1 && bps == 1) ph = 1;
  if (ph == 6 && compression != 7) ph = 2;
  if (ph == 2 && spp > 3) spp = 3;
  if (!bilevel && layout == ieRGB48) {
    spp = 3;
    bps = 16;
    ph = 2;
  } else if (!bilevel && layout == ieCMYK) {
    spp = 4;
    bps = 8;
    ph = 5;
  }
  params.BITSPERSAMPLE = bps;
  params.SAMPLESPERPIXEL = spp;
  params.TIFF_PHOTOMETINTEPRET = uint8_t(ph);
  params.TIFF_COMPRESSION = uint8_t(compression);
}

// Chooses what the file holds from the parameters and the picture; the
// working picture is a converted copy where the picture's layout cannot be
// written as it is.
void Normalise(TWritePlan& p, TIEBitmap& bitmap, TIOParamsVals& params) {
  p.work = &bitmap;
  TIEPixelLayout layout = bitmap.GetPixelFormat();
  auto convert = [&](TIEPixelLayout to) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(p.work);
    copy->SetPixelFormat(to);
    p.owned = std::move(copy);
    p.work = p.owned.get();
    layout = to;
  };
  if (layout != ieBW1 && layout != ieGray8 && layout != ieGray16 && layout != iePalette8 && layout != ieRGB24 &&
      layout != ieCMYK && layout != ieRGB48)
    convert(ieRGB24);
  const int bps = params.BITSPERSAMPLE, spp = params.SAMPLESPERPIXEL;
  int compression = CompressionOf(params.TIFF_COMPRESSION);
  const bool jpeg = compression == kOldJpeg || compression == kJpeg;
  // More than 8 bits in several samples make 3 samples of 8 bits, RGB,
  // whatever photometric was asked.
  const bool wideSamples = bps > 8 && spp != 1;

  if (bps == 1 && spp == 1) {
    if (layout != ieBW1) {
      TIERGB c0, c1;
      if (auto bw = ConvertToBWIfTwoColors(*p.work, c0, c1)) {
        p.owned = std::move(bw);
        p.work = p.owned.get();
        layout = ieBW1;
      } else {
        convert(ieBW1);
      }
    }
    p.out = TOut::BW;
    p.bits = 1;
    p.samples = 1;
  } else {
    if (layout == ieBW1) convert(ieRGB24);
    if (spp == 1 && ((bps >= 2 && bps <= 8) || bps == 16)) {
      if (compression != kLZW && compression != kPackBits) compression = kNone;
      p.samples = 1;
      // 48-bit and CMYK pictures keep their own samples whatever was asked.
      if (layout == ieRGB48) {
        p.out = TOut::RGB48;
        p.bits = 16;
        p.samples = 3;
      } else if (layout == ieCMYK) {
        p.out = TOut::CMYK;
        p.samples = 4;
        p.photometric = 5;
      } else if (layout == iePalette8) {
        p.out = TOut::Palette8;
        p.bits = 8;
        p.photometric = 3;
        p.colorMap.resize(256);
        for (int i = 0; i < 256; ++i) p.colorMap[size_t(i)] = p.work->GetPaletteEntry(i);
      } else if (layout == ieGray8 || layout == ieGray16) {
        p.out = TOut::GreyLevels;
        p.bits = bps;
        p.photometric = 1;
      } else {
        if (layout != ieRGB24) convert(ieRGB24);
        const int colours = std::min(1 << std::min(bps, 8), 256);
        std::vector<TIERGB> map(static_cast<size_t>(colours));
        p.quantizer = std::make_unique<TIEQuantizer>(*p.work, map, colours);
        if (p.quantizer->IsGray()) {
          p.out = TOut::GreyLevels;
          p.bits = bps;
          p.photometric = 1;
        } else {
          p.out = TOut::PaletteIndex;
          p.bits = std::min(bps, 8);
          p.photometric = 3;
          p.colorMap.assign(size_t(1) << p.bits, TIERGB{0, 0, 0});
          std::copy(map.begin(), map.begin() + p.quantizer->PaletteCount(), p.colorMap.begin());
        }
      }
    } else if (layout == ieRGB48 && !jpeg) {
      p.out = TOut::RGB48;
      p.bits = 16;
      p.samples = 3;
    } else if (layout == ieCMYK && !jpeg) {
      p.out = TOut::CMYK;
      p.samples = 4;
      p.photometric = 5;
    } else {
      if (layout != ieRGB24) convert(ieRGB24);
      if (jpeg) {
        p.out = TOut::Jpeg;
        // 4 asks for an RGB datastream; CMYK datastreams (3) would hold
        // inverted inks here, so they are written as YCbCr.
        const int asked = params.TIFF_JPEGCOLORSPACE;
        p.jpegColorSpace = asked == 4 ? 0 : asked <= 2 ? asked : 2;
        p.samples = p.jpegColorSpace == 1 ? 1 : 3;
        p.photometric = p.jpegColorSpace == 0 ? 2 : p.jpegColorSpace == 1 ? 1 : 6;
      } else if (params.TIFF_PHOTOMETINTEPRET == 5 && !wideSamples) {
        p.out = TOut::CMYKFromRGB;
        p.samples = 4;
        p.photometric = 5;
      } else if (params.TIFF_PHOTOMETINTEPRET == 7 && !wideSamples) {
        p.out = TOut::Lab;
        p.samples = 3;
        p.photometric = 8;
      } else {
        p.out = TOut::RGB;
        p.samples = 3;
      }
    }
  }
  // Fax codes are for bilevel rows only, JPEG for colour and grey only.
  if ((compression == kHuffman || compression == kGroup3 || compression == kGroup4) && p.out != TOut::BW)
    compression = kNone;
  if ((compression == kOldJpeg || compression == kJpeg) && p.out != TOut::Jpeg) compression = kNone;
  if (compression == kLZW) {
    p.lzw = params.TIFF_LZWCOMPRESS ? params.TIFF_LZWCOMPRESS : TIFFLZWCompressProc;
    if (p.lzw == nullptr) compression = kNone;
  }
  // Taken with the compression the file gets: a fax code asked for a colour
  // picture has become none by now, and the transparency is kept.
  if (p.out == TOut::RGB && (compression == kNone || compression == kLZW || compression == kPackBits) &&
      AlphaHasTransparency(*p.work)) {
    p.alpha = true;
    p.samples = 4;
  }
  p.compression = compression;
  p.t4Options = compression == kGroup3 && params.TIFF_COMPRESSION == 3 ? 1 : 0;
  p.fillOrder = params.TIFF_FILLORDER == 2 ? 2 : 1;
  p.predictor = compression == kLZW && p.out == TOut::RGB && !p.alpha;
  if (p.out == TOut::BW) p.photometric = p.Fax() ? 0 : 1;
  p.rowBytes = (int64_t(p.work->GetWidth()) * p.samples * p.bits + 7) / 8;

  SettleParams(params, bitmap.GetPixelFormat(), p);
}

// ---------------------------------------------------------------- rows

inline void PutLE16(uint8_t* q, uint16_t v) {
  q[0] = uint8_t(v);
  q[1] = uint8_t(v >> 8);
}

// Puts sample `index` of `bits` (below 8) bits into a zeroed row, most
// significant first; samples of 3, 5, 6 or 7 bits may run into the next byte.
inline void PutPacked(uint8_t* row, int64_t index, int bits, int value) {
  const int64_t bit = index * bits;
  const int shift = 16 - int(bit & 7) - bits;
  const int v = value << shift;
  row[bit >> 3] = uint8_t(row[bit >> 3] | (v >> 8));
  if (shift < 8) row[(bit >> 3) + 1] = uint8_t(row[(bit >> 3) + 1] | (v & 0xFF));
}

// A grey level of 0..255 at `bits` bits: its index in the quantiser's grey
// ramp of 2^bits entries, Trunc(level x 2^bits / 256).
inline int GreyValue(int level8, int bits) { return level8 >> (8 - bits); }

// One row of the file from picture row `src` (and its alpha row).
void MakeRow(const TWritePlan& p, const uint8_t* src, const uint8_t* alpha, uint8_t* out, int width,
             std::vector<uint8_t>& scratch) {
  switch (p.out) {
    case TOut::BW: {
      const int64_t bytes = (int64_t(width) + 7) / 8;
      if (p.Fax())
        for (int64_t i = 0; i < bytes; ++i) out[i] = uint8_t(~src[i]);  // 1 black for the fax coders
      else
        std::memcpy(out, src, size_t(bytes));
      break;
    }
    case TOut::GreyLevels: {
      const TIEPixelLayout l = p.work->GetPixelFormat();
      if (p.bits < 8) std::memset(out, 0, size_t(p.rowBytes));
      for (int x = 0; x < width; ++x) {
        int level16;
        if (l == ieGray16) {
          uint16_t v;
          std::memcpy(&v, src + 2 * x, 2);
          level16 = v;
        } else {
          const uint8_t v = l == ieGray8 ? src[x] : src[3 * x + 2];
          level16 = v * 257;
        }
        if (p.bits == 16)
          PutLE16(out + 2 * x, uint16_t(level16));
        else if (p.bits == 8)
          out[x] = uint8_t(level16 >> 8);
        else
          PutPacked(out, x, p.bits, GreyValue(level16 >> 8, p.bits));
      }
      break;
    }
    case TOut::PaletteIndex:
      if (p.bits < 8) std::memset(out, 0, size_t(p.rowBytes));
      for (int x = 0; x < width; ++x) {
        const int index = p.quantizer->ColorIndex(TIERGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]});
        if (p.bits == 8)
          out[x] = uint8_t(index);
        else
          PutPacked(out, x, p.bits, index);
      }
      break;
    case TOut::Palette8: std::memcpy(out, src, size_t(width)); break;
    case TOut::RGB:
      for (int x = 0; x < width; ++x) {
        uint8_t* q = out + int64_t(x) * p.samples;
        q[0] = src[3 * x + 2];
        q[1] = src[3 * x + 1];
        q[2] = src[3 * x];
        if (p.alpha) q[3] = alpha ? alpha[x] : 255;
      }
      if (p.predictor)
        for (int64_t i = int64_t(width) * 3 - 1; i >= 3; --i) out[i] = uint8_t(out[i] - out[i - 3]);
      break;
    case TOut::CMYKFromRGB:
      scratch.assign(size_t(width) * 3, 0);
      std::memcpy(scratch.data(), src, size_t(width) * 3);
      IEConvertColorRow(scratch.data(), iecBGR, out, nullptr, width, iecCMYK);
      for (int64_t i = 0; i < int64_t(width) * 4; ++i) out[i] = uint8_t(255 - out[i]);
      break;
    case TOut::CMYK:
      for (int64_t i = 0; i < int64_t(width) * 4; ++i) out[i] = uint8_t(255 - src[i]);
      break;
    case TOut::Lab:
      scratch.assign(size_t(width) * 3, 0);
      std::memcpy(scratch.data(), src, size_t(width) * 3);
      IEConvertColorRow(scratch.data(), iecBGR, out, nullptr, width, iecCIELab);
      break;
    case TOut::RGB48:
      for (int64_t i = 0; i < int64_t(width) * 3; ++i) {
        uint16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        PutLE16(out + 2 * i, v);
      }
      break;
    case TOut::Jpeg: break;
  }
}

// PackBits of one row: runs of 4 to 128 equal bytes as 1 - length and the
// byte, everything else in literal packets of up to 128 bytes.
void PackBitsRow(const uint8_t* row, int64_t n, std::vector<uint8_t>& out) {
  int64_t literal = -1;  // index of the pending literal packet's count byte in out
  int64_t i = 0;
  while (i < n) {
    int64_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 4) {
      out.push_back(uint8_t(1 - run));
      out.push_back(row[i]);
      literal = -1;
      i += run;
      continue;
    }
    for (int64_t k = 0; k < run; ++k) {
      if (literal < 0 || out[size_t(literal)] == 127) {
        literal = int64_t(out.size());
        out.push_back(0xFF);  // becomes 0 with the first byte below
      }
      out[size_t(literal)] = uint8_t(out[size_t(literal)] + 1);
      out.push_back(row[i + k]);
    }
    i += run;
  }
}

// Picture rows, from cached pointers when the rows stay put.
struct TSource {
  TIEBitmap* image = nullptr;
  TIEBitmap* alpha = nullptr;
  std::vector<const uint8_t*> rows, alphaRows;
  const uint8_t* Row(int y) { return rows.empty() ? image->GetScanline(y) : rows[size_t(y)]; }
  const uint8_t* AlphaRow(int y) {
    if (alpha == nullptr) return nullptr;
    return alphaRows.empty() ? alpha->GetScanline(y) : alphaRows[size_t(y)];
  }
};

// The coded bytes of one strip: an append-only stream over a vector whose
// room is reserved up front (no zero-filling, no copying as it grows).
class TStripBytes : public TStream {
 public:
  std::vector<uint8_t> bytes;
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    const auto* b = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), b, b + count);
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return Size(); }
  int64_t Size() const override { return int64_t(bytes.size()); }
  void SetSize(int64_t) override {}

 protected:
  int64_t GetPosition() const override { return Size(); }
};

// Codes rows [y0, y0 + rows) as one strip into out.
void EncodeStrip(const TWritePlan& p, TSource& source, int y0, int rows, TStripBytes& out) {
  out.bytes.reserve(size_t(p.rowBytes) * size_t(rows) / 2 + 1024);
  const int width = p.work->GetWidth();
  std::vector<uint8_t> row(size_t(p.rowBytes) + 1), scratch, packed;
  TCCITTEncoder fax;
  void* lzw = nullptr;
  bool abort = false;  // the strip's bytes take every byte
  for (int r = 0; r < rows; ++r) {
    MakeRow(p, source.Row(y0 + r), source.AlphaRow(y0 + r), row.data(), width, scratch);
    switch (p.compression) {
      case kHuffman: CCITTHuffmanEncodeRow(row.data(), width, out, p.fillOrder, &abort); break;
      case kGroup3:
        if (p.t4Options & 1)
          CCITTG3EncodeRow2D(row.data(), width, out, p.fillOrder, &abort, fax);
        else
          CCITTG3EncodeRow(row.data(), width, out, p.fillOrder, &abort, fax);
        break;
      case kGroup4: CCITTG4EncodeRow(row.data(), width, out, p.fillOrder, &abort, fax); break;
      case kLZW: p.lzw(row.data(), int(p.rowBytes), out, lzw, &abort); break;
      case kPackBits:
        packed.clear();
        PackBitsRow(row.data(), p.rowBytes, packed);
        out.WriteBuffer(packed.data(), int64_t(packed.size()));
        break;
      default: out.WriteBuffer(row.data(), p.rowBytes); break;
    }
  }
  switch (p.compression) {
    case kGroup3:
      if (p.t4Options & 1)
        CCITTG3EncodeRow2D(nullptr, 0, out, p.fillOrder, &abort, fax);
      else
        CCITTG3EncodeRow(nullptr, 0, out, p.fillOrder, &abort, fax);
      break;
    case kGroup4: CCITTG4EncodeRow(nullptr, 0, out, p.fillOrder, &abort, fax); break;
    case kLZW: p.lzw(nullptr, 0, out, lzw, &abort); break;
    default: break;
  }
}

struct TStrips {
  std::vector<uint32_t> offsets, counts;
  int rowsPerStrip = 0;
};

// The strips: at most 512 KB of picture rows each (at least one row), coded
// on all cores in batches and written in order.
bool WriteStrips(TStream& stream, int64_t base, TWritePlan& p, TStrips& strips, TIEProgressRec& progress,
                 bool* abort) {
  TIEBitmap& image = *p.work;
  const int height = image.GetHeight();
  const int64_t n = std::max<int64_t>(1, int64_t(height) * image.GetRowLength() / 524288);
  strips.rowsPerStrip = int(std::max<int64_t>(1, height / n));
  const int count = int((int64_t(height) + strips.rowsPerStrip - 1) / strips.rowsPerStrip);
  TSource source;
  source.image = &image;
  source.alpha = p.alpha ? image.GetAlphaChannel() : nullptr;
  TIEAccessGuard guard(&image, 1);
  TIEAccessGuard alphaGuard(source.alpha, 1);
  const bool parallel = count > 1 && image.Location() != ieTempFile &&
                        (source.alpha == nullptr || source.alpha->Location() != ieTempFile);
  if (parallel) {
    source.rows.resize(size_t(height));
    for (int y = 0; y < height; ++y) source.rows[size_t(y)] = image.GetScanline(y);
    if (source.alpha) {
      source.alphaRows.resize(size_t(height));
      for (int y = 0; y < height; ++y) source.alphaRows[size_t(y)] = source.alpha->GetScanline(y);
    }
  }
  const int batchSize = parallel ? std::max(4, ParallelThreadCount() * 2) : 1;
  progress.RowFactor = 100.0 / height;
  progress.RowCount = 0;
  for (int first = 0; first < count && !*abort && !progress.Aborted(); first += batchSize) {
    const int last = std::min(count, first + batchSize);
    std::vector<TStripBytes> coded(size_t(last - first));
    auto code = [&](int a, int b) {
      for (int i = a; i < b; ++i) {
        const int y0 = i * strips.rowsPerStrip;
        EncodeStrip(p, source, y0, std::min(strips.rowsPerStrip, height - y0), coded[size_t(i - first)]);
      }
    };
    if (parallel)
      ParallelRows(first, last, code, 1);
    else
      code(first, last);
    for (int i = first; i < last && !*abort; ++i) {
      // Each row is announced before it goes out; strips follow one another
      // without gaps.
      const int rows = std::min(strips.rowsPerStrip, height - i * strips.rowsPerStrip);
      for (int r = 0; r < rows && !progress.Aborted(); ++r) {
        progress.Report(int(std::trunc(double(progress.RowCount) * 100.0 / height)));
        ++progress.RowCount;
      }
      if (progress.Aborted()) break;
      const std::vector<uint8_t>& s = coded[size_t(i - first)].bytes;
      strips.offsets.push_back(uint32_t(stream.Position() - base));
      strips.counts.push_back(uint32_t(s.size()));
      SafeStreamWrite(stream, abort, s.data(), int64_t(s.size()));
    }
  }
  image.ReleaseMappedRows();
  if (source.alpha) source.alpha->ReleaseMappedRows();
  return !*abort && !progress.Aborted();
}

// The picture as one JPEG datastream of the plan's colour space.
bool MakeJpeg(TWritePlan& p, TIOParamsVals& params, std::vector<uint8_t>& jpeg, TIEProgressRec& progress) {
  TMemoryStream js;
  TIOParamsVals jp;
  jp.JPEG_QUALITY = params.TIFF_JPEGQUALITY;
  jp.JPEG_COLORSPACE = uint8_t(p.jpegColorSpace);
  bool jabort = false;
  TIEProgressRec rec = progress;
  rec.Aborting = &jabort;
  try {
    EncodeJpeg(js, *p.work, jp, rec);
  } catch (const std::exception& e) {
    IEJpegSetLastError(e.what());
    jabort = true;
  }
  if (jabort) {
    IETIFFSetLastError("JPEG coding failed: " + IEJpegLastError());
    return false;
  }
  jpeg.assign(js.Memory(), js.Memory() + js.Size());
  return true;
}

// Strips and the tags that describe the picture.
bool WriteImage(TStream& stream, int64_t base, TWritePlan& p, TTIFFTagWriter& w, TIOParamsVals& params,
                TIEProgressRec& progress, bool* abort) {
  TIEBitmap& image = *p.work;
  const uint32_t width = uint32_t(image.GetWidth()), height = uint32_t(image.GetHeight());
  TStrips strips;
  if (p.out == TOut::Jpeg) {
    std::vector<uint8_t> jpeg;
    if (!MakeJpeg(p, params, jpeg, progress)) return false;
    const uint32_t at = w.Offset();
    SafeStreamWrite(stream, abort, jpeg.data(), int64_t(jpeg.size()));
    strips.rowsPerStrip = int(height);
    if (p.compression == kOldJpeg) {
      // The strip is the datastream from its first start of scan on.
      size_t sos = 0;
      for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
          sos = i;
          break;
        }
      strips.offsets = {at + uint32_t(sos)};
      strips.counts = {uint32_t(jpeg.size() - sos)};
      w.AddShort(512, 1);
      w.AddLong(513, at);
      w.AddLong(514, uint32_t(jpeg.size()));
    } else {
      strips.offsets = {at};
      strips.counts = {uint32_t(jpeg.size())};
    }
    if (p.compression == kOldJpeg) w.AddShorts(530, {2, 2});
  } else if (!WriteStrips(stream, base, p, strips, progress, abort)) {
    return false;
  }
  if (*abort || progress.Aborted()) return false;
  w.AddLong(254, 0);
  w.AddLong(256, width);
  w.AddLong(257, height);
  w.AddShorts(258, std::vector<uint16_t>(size_t(p.samples), uint16_t(p.bits)));
  w.AddShort(259, uint16_t(p.compression));
  w.AddShort(262, uint16_t(p.photometric));
  w.AddLongs(273, strips.offsets);
  w.AddShort(277, uint16_t(p.samples));
  w.AddLong(278, uint32_t(strips.rowsPerStrip));
  w.AddLongs(279, strips.counts);
  if (p.Fax()) {
    w.AddShort(266, uint16_t(p.fillOrder));
    w.AddShort(284, 1);
    w.AddShort(327, 0);
  }
  // Each fax option tag only with its own coding: in a file of another
  // compression every libtiff-based reader warns of an unknown field.
  if (p.compression == kGroup3) w.AddLong(292, uint32_t(p.t4Options));
  if (p.compression == kGroup4) w.AddLong(293, 0);
  if (params.TIFF_XPOS != 0) w.AddRationalParts(286, uint32_t(int64_t(params.TIFF_XPOS) * 10000), 10000);
  if (params.TIFF_YPOS != 0) w.AddRationalParts(287, uint32_t(int64_t(params.TIFF_YPOS) * 10000), 10000);
  if (p.predictor) w.AddShort(317, 2);
  if (!p.colorMap.empty()) {
    const size_t n = p.colorMap.size();
    std::vector<uint16_t> map(3 * n);
    for (size_t i = 0; i < n; ++i) {
      map[i] = uint16_t(p.colorMap[i].r * 257);
      map[n + i] = uint16_t(p.colorMap[i].g * 257);
      map[2 * n + i] = uint16_t(p.colorMap[i].b * 257);
    }
    w.AddShorts(320, map);
  }
  if (p.alpha) w.AddShort(338, 2);
  return !*abort;
}

}  // namespace

int EncodeTIFF(TStream& stream, bool insert, TIEBitmap* bitmap, TIEProgressRec& progress, TIOParamsVals& params) {
  IETIFFSetLastError("");
  bool localAbort = false;
  bool* abort = progress.Aborting ? progress.Aborting : &localAbort;
  auto fail = [&](const std::string& reason) {
    if (IETIFFLastError().empty()) IETIFFSetLastError(reason);
    *abort = true;
    return 0;
  };
  TWritePlan plan;
  if (bitmap != nullptr) {
    if (bitmap->IsEmpty()) return fail("empty picture");
    try {
      Normalise(plan, *bitmap, params);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }
  const int64_t start = stream.Position();
  const int64_t base = start;  // offsets count from the header
  int64_t linkPos = start + 4;
  uint32_t oldLink = 0;
  int pages = 0;
  if (insert) {
    if (!FindTIFFInsertLink(stream, start, params.TIFF_IMAGEINDEX, linkPos, oldLink, pages))
      return fail("pages can only be inserted into an Intel-order TIFF");
    stream.Seek(0, TSeekOrigin::soEnd);
  } else {
    const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    SafeStreamWrite(stream, abort, header, 8);
  }
  if (*abort) return fail("write error");

  TTIFFTagWriter w(stream, base, abort);
  uint32_t exifIFD = 0;
  if (params.EXIF_HASEXIF) exifIFD = WriteTIFFExifDirectory(stream, base, abort, params);
  AddTIFFCommonTags(w, params, bitmap != nullptr);
  if (exifIFD != 0) w.AddLong(34665, exifIFD);
  try {
    if (bitmap != nullptr && !WriteImage(stream, base, plan, w, params, progress, abort)) return fail("write error");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (*abort) return fail("write error");
  const uint32_t dirAt = w.WriteDirectory(insert ? oldLink : 0);
  const int64_t end = stream.Position();
  uint8_t link[4] = {uint8_t(dirAt), uint8_t(dirAt >> 8), uint8_t(dirAt >> 16), uint8_t(dirAt >> 24)};
  stream.SetPosition(linkPos);
  SafeStreamWrite(stream, abort, link, 4);
  stream.SetPosition(end);
  if (*abort) return fail("write error");
  return insert ? pages + 1 : 1;
}

void WriteTIFFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  EncodeTIFF(stream, false, &bitmap, progress, params);
}
