// Windows icon and cursor codecs.
#include "imageio/ico_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageio/bmp_codec.h"
#include "imageio/codec_support.h"
#include "imageio/io_params.h"
#include "imageio/palette_indexer.h"
#include "imageio/png_codec.h"
#include "imaging/dib_containers.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_lists.h"
#include "imaging/ie_progress.h"
#include "imaging/imaging_proc.h"
#include "imaging/quantiser.h"
#include "imaging/resample_filters.h"
#include "platform/limits.h"
#include "platform/streams.h"
#include "platform/types.h"

namespace {

constexpr int kHeaderSize = 6;
constexpr int kEntrySize = 16;
constexpr int kInfoHeaderSize = 40;
constexpr int kLargestInfoHeader = 1024;
constexpr uint16_t kTypeIcon = 1;
constexpr uint16_t kTypeCursor = 2;
constexpr uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
bool ReadExact(TStream& s, void* buffer, int64_t count) { return count <= 0 || s.Read(buffer, count) == count; }

// Bits needed for a colour count: 2 gives 1, 16 gives 4, 255 gives 8.
int BitsForColours(int colours) {
  int bits = 0;
  while ((1 << bits) < colours && bits < 8) ++bits;
  return bits;
}

struct TIconEntry {
  int width = 0, height = 0;  // as stored (0 stands for 256)
  int colours = 0;
  int reserved = 0;
  int field4 = 0;  // icons: planes; cursors: hotspot x
  int field6 = 0;  // icons: bit count; cursors: hotspot y
  uint32_t size = 0;
  uint32_t offset = 0;
};

TIconEntry ParseEntry(const uint8_t* e) {
  TIconEntry entry;
  entry.width = e[0];
  entry.height = e[1];
  entry.colours = e[2];
  entry.reserved = e[3];
  entry.field4 = Le16(e + 4);
  entry.field6 = Le16(e + 6);
  entry.size = Le32(e + 8);
  entry.offset = Le32(e + 12);
  return entry;
}

// Reads the directory at the position: type and entries. False when short.
bool ReadDirectory(TStream& s, uint16_t& type, uint16_t& reserved, std::vector<TIconEntry>& entries) {
  uint8_t h[kHeaderSize];
  if (!ReadExact(s, h, kHeaderSize)) return false;
  reserved = Le16(h);
  type = Le16(h + 2);
  const int count = Le16(h + 4);
  std::vector<uint8_t> raw(size_t(count) * kEntrySize);
  if (!ReadExact(s, raw.data(), int64_t(raw.size()))) return false;
  entries.clear();
  for (int i = 0; i < count; ++i) entries.push_back(ParseEntry(raw.data() + size_t(i) * kEntrySize));
  return true;
}

// Icons and cursors share their structure: both tests take either type, and
// the file name's extension tells them apart.
bool DetectIconOrCursor(TStream& s) {
  const int64_t start = s.Position();
  bool ok = false;
  try {
    uint16_t type = 0, reserved = 0;
    std::vector<TIconEntry> entries;
    if (s.Size() > 22 && ReadDirectory(s, type, reserved, entries) && reserved == 0 &&
        (type == kTypeIcon || type == kTypeCursor) && !entries.empty()) {
      // Each entry's data must start after the entry itself (not inside the
      // header or the entries read so far).
      ok = true;
      for (size_t i = 0; i < entries.size() && ok; ++i) {
        const TIconEntry& e = entries[i];
        const int64_t after = kHeaderSize + int64_t(i + 1) * kEntrySize;
        ok = e.reserved == 0 && e.size != 0 && int64_t(e.offset) >= after;
      }
    }
  } catch (...) {
    ok = false;
  }
  s.SetPosition(start);
  return ok;
}

// ---------------------------------------------------------------- reading

struct TIconPicture {
  int width = 0, height = 0;
  int depth = 0;
  std::array<TIERGB, 256> palette{};
  int paletteCount = 0;
};

void ReportRow(TIEProgressRec& progress, int64_t done, int64_t total) {
  if (total > 0) progress.Report(int(done * 100 / total));
}

// Fills the picture from the colour rows and the AND mask (both bottom-up),
// and alphaMask, when given, with the transparency (0 transparent, 255
// opaque). The AND mask marks transparency of palette pictures only: a 24-bit
// picture has none, and a 32-bit one has its fourth bytes. When the rows are
// all in, an icon's alphaMask that is wholly 255 is freed; a cursor's stays.
void FillPixels(const TIconPicture& pic, const std::vector<uint8_t>& colours, const std::vector<uint8_t>& mask,
                TIERGB background, std::unique_ptr<TIEMask>* alphaMask, bool cursor, TIEBitmap& bitmap,
                TIEProgressRec& progress) {
  const int w = pic.width, h = pic.height, depth = pic.depth;
  const size_t colourRow = size_t(((int64_t(w) * depth + 31) / 32) * 4);
  const size_t maskRow = size_t(((int64_t(w) + 31) / 32) * 4);
  const bool haveMask = mask.size() >= maskRow * size_t(h);
  TIEMask* alpha = alphaMask != nullptr ? alphaMask->get() : nullptr;

  const bool whiteBackground = background == TIERGB{255, 255, 255};
  const bool bw = bitmap.GetPixelFormat() == ieBW1;

  for (int i = 0; i < h; ++i) {
    if (progress.Aborted()) return;
    const int y = h - 1 - i;
    const uint8_t* in = colours.data() + size_t(i) * colourRow;
    const uint8_t* m = haveMask ? mask.data() + size_t(i) * maskRow : nullptr;
    uint8_t* out = bitmap.GetScanline(y);
    uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    auto transparent = [&](int x) { return m != nullptr && ((m[x >> 3] >> (7 - (x & 7))) & 1) != 0; };
    auto put = [&](int x, TIERGB c) {
      out[3 * x] = c.b;
      out[3 * x + 1] = c.g;
      out[3 * x + 2] = c.r;
    };
    for (int x = 0; x < w; ++x) {
      uint8_t value = 255;
      switch (depth) {
        case 1: {
          const bool bit = (in[x >> 3] >> (7 - (x & 7))) & 1;
          const bool clear = transparent(x);
          if (clear) value = 0;
          if (bw) {
            const bool white = clear && whiteBackground ? !bit : bit;
            if (white)
              out[x >> 3] |= uint8_t(0x80 >> (x & 7));
            else
              out[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
          } else {
            put(x, clear ? background : pic.palette[bit ? 1 : 0]);
          }
          break;
        }
        case 4:
        case 8: {
          const int index = depth == 4 ? ((in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15) : in[x];
          const bool clear = transparent(x);
          if (clear) value = 0;
          put(x, clear ? background : pic.palette[size_t(index)]);
          break;
        }
        case 24: std::memcpy(out + 3 * x, in + 3 * x, 3); break;
        case 32:
          std::memcpy(out + 3 * x, in + 4 * x, 3);
          value = in[4 * x + 3];
          break;
      }
      if (a != nullptr) a[x] = value;
    }
    ReportRow(progress, i + 1, h);
  }
  if (alpha != nullptr) {
    alpha->SyncFull();
    if (alpha->Full() && !cursor) alphaMask->reset();  // nothing transparent: no alpha
  }
}

// A picture stored as a whole PNG file.
// Its alpha channel, if any, is handed back in alphaMask like the
// transparency of the other pictures; noAlpha drops it and leaves alphaMask.
// The entry's data size bounds the PNG file, but never past the end of the
// file (available bytes from the entry's offset); a size of 0 takes them all.
void DecodeEmbeddedPNG(TStream& s, const TIconEntry& entry, int64_t available, TIEBitmap& bitmap,
                       TIOParamsVals& params, bool noAlpha, std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly,
                       TIEProgressRec& progress, const std::string& label) {
  const int64_t size = entry.size == 0 ? available : std::min<int64_t>(entry.size, available);
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (!ReadExact(s, data.data(), int64_t(data.size()))) {
    progress.Abort(label + "the file is truncated inside its PNG picture");
    return;
  }
  TIEMemStream png(data.data(), int64_t(data.size()));
  DecodePNG(png, bitmap, params, paramsOnly, progress);
  if (!paramsOnly && bitmap.HasAlphaChannel()) {
    if (!noAlpha) {
      if (!alphaMask) alphaMask = std::make_unique<TIEMask>();
      bitmap.GetAlphaChannel()->CopyToTIEMask(alphaMask.get());
    }
    bitmap.RemoveAlphaChannel();
  }
  if (params.BITSPERSAMPLE > 8) params.BITSPERSAMPLE = 8;
}

void DecodeIconImpl(TStream& s, TIEBitmap& bitmap, TIOParamsVals& params, bool noAlpha,
                    std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly, TIEProgressRec& progress, bool cursor) {
  const int64_t start = s.Position();
  const int64_t fileSize = s.Size() - start;
  uint8_t first[2] = {0, 0};
  if (!cursor && ReadExact(s, first, 2) && first[0] == 'B' && first[1] == 'M') {
    s.SetPosition(start);
    DecodeBMP(s, bitmap, fileSize, noAlpha, alphaMask, false, paramsOnly, progress, params);
    return;
  }
  s.SetPosition(start);
  const std::string label = cursor ? "CUR: " : "ICO: ";
  auto refuse = [&](const std::string& why) { progress.Abort(label + why); };
  uint16_t type = 0, reserved = 0;
  std::vector<TIconEntry> entries;
  if (!ReadDirectory(s, type, reserved, entries)) {
    refuse("the file is truncated inside its directory");
    return;
  }
  const int index = cursor ? params.CUR_IMAGEINDEX : params.ICO_IMAGEINDEX;
  if (index < 0 || index >= int(entries.size())) {
    refuse("picture " + std::to_string(index) + " is asked for, the directory lists " +
           std::to_string(entries.size()));
    return;
  }
  // Only the size list is cleared: depths past the directory's entries stay
  // (the list of sizes ends at the first empty pair anyway).
  params.ICO_SIZES.fill(TIEIcoSize{});
  for (size_t i = 0; i < std::min<size_t>(entries.size(), 16); ++i) {
    const TIconEntry& e = entries[i];
    params.ICO_SIZES[i] = TIEIcoSize{e.width == 0 ? 256 : e.width, e.height == 0 ? 256 : e.height};
    const int bits = cursor ? 0 : e.field6;
    params.ICO_BITCOUNTS[i] = bits != 0 ? bits : (e.colours != 0 ? BitsForColours(e.colours) : 24);
  }

  const TIconEntry& e = entries[size_t(index)];
  const std::string picture = "picture " + std::to_string(index);
  // The entry's data size is not needed for the rows (their size follows from
  // the header), so a size of 0 or one past the end does not stop the read.
  if (int64_t(e.offset) >= fileSize) {
    refuse("the file is truncated: " + picture + " at offset " + std::to_string(e.offset) + " lies past its end at " +
           std::to_string(fileSize));
    return;
  }
  if (cursor) {
    params.CUR_XHOTSPOT = e.field4;
    params.CUR_YHOTSPOT = e.field6;
  }
  s.SetPosition(start + e.offset);
  uint8_t head[kInfoHeaderSize];
  if (!ReadExact(s, head, 8)) {
    refuse("the file is truncated inside the header of " + picture);
    return;
  }
  if (std::memcmp(head, kPngSignature, 8) == 0) {
    s.SetPosition(start + e.offset);
    DecodeEmbeddedPNG(s, e, fileSize - int64_t(e.offset), bitmap, params, noAlpha, alphaMask, paramsOnly, progress,
                      label);
    return;
  }
  if (!ReadExact(s, head + 8, kInfoHeaderSize - 8)) {
    refuse("the file is truncated inside the header of " + picture);
    return;
  }
  const uint32_t headerSize = Le32(head);
  const int32_t headerWidth = int32_t(Le32(head + 4));
  const int32_t headerHeight = int32_t(Le32(head + 8));
  const int headerBits = Le16(head + 14);
  const uint32_t compression = Le32(head + 16);
  const uint32_t coloursUsed = Le32(head + 32);
  if (headerSize < kInfoHeaderSize || headerSize > kLargestInfoHeader) {
    refuse("the header of " + picture + " gives its size as " + std::to_string(headerSize) +
           " bytes, which is damaged or of an unknown kind");
    return;
  }
  if (compression != 0) {
    refuse(picture + " is compressed (compression " + std::to_string(compression) + "), which is not read");
    return;
  }

  // The default only where the header gives no resolution at all.
  const int32_t ppmX = int32_t(Le32(head + 24)), ppmY = int32_t(Le32(head + 28));
  params.SetDPIX(ppmX >= 1 ? Round(ppmX / 100.0 * 2.54) : params.DefaultResolutionX());
  params.SetDPIY(ppmY >= 1 ? Round(ppmY / 100.0 * 2.54) : params.DefaultResolutionY());

  TIconPicture pic;
  pic.depth = headerBits;
  if (pic.depth == 0 && !cursor) pic.depth = e.field6;
  if (pic.depth == 0 && e.colours != 0) pic.depth = BitsForColours(e.colours);
  if (pic.depth != 1 && pic.depth != 4 && pic.depth != 8 && pic.depth != 24 && pic.depth != 32) {
    refuse(pic.depth == 0 ? "neither the header nor the directory gives the depth of " + picture
                          : picture + " has " + std::to_string(pic.depth) + "-bit pixels, which are not read");
    return;
  }
  if (pic.depth > 8) {
    params.BITSPERSAMPLE = 8;
    params.SAMPLESPERPIXEL = pic.depth == 32 ? 4 : 3;
  } else {
    params.BITSPERSAMPLE = pic.depth;
    params.SAMPLESPERPIXEL = 1;
  }

  // Size: the entry's, unless the header plainly says otherwise.
  pic.width = e.width != 0 ? e.width : headerWidth;
  pic.height = e.height != 0 ? e.height : headerHeight / 2;
  if (!cursor && e.width != 0 && e.width != headerWidth && headerWidth != 0 && headerWidth < 2048 &&
      headerHeight < 2048) {
    pic.width = headerWidth;
    pic.height = headerHeight / 2;
  }
  if (!PictureSizeAllowed(pic.width, pic.height)) {
    refuse(pic.width <= 0 || pic.height <= 0
               ? picture + " has no size: " + std::to_string(pic.width) + " x " + std::to_string(pic.height) + " pixels"
               : picture + " " + PictureSizeOverLimit(pic.width, pic.height));
    return;
  }

  // The palette: an icon's holds as many entries as its header uses, at most
  // 2^depth; a cursor's as many as its entry's colour count (255 meaning 256).
  s.SetPosition(start + e.offset + headerSize);
  if (pic.depth <= 8) {
    const int most = 1 << pic.depth;
    if (cursor)
      pic.paletteCount = e.colours == 0 ? most : e.colours == 255 ? 256 : e.colours;
    else
      pic.paletteCount = coloursUsed > 0 && coloursUsed < uint32_t(most) ? int(coloursUsed) : most;
    uint8_t raw[256 * 4];
    if (!ReadExact(s, raw, int64_t(pic.paletteCount) * 4)) {
      refuse("the file is truncated inside the palette of " + picture);
      return;
    }
    for (int i = 0; i < pic.paletteCount; ++i) pic.palette[size_t(i)] = TIERGB{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
    params.SetColorMap(pic.palette.data(), cursor ? pic.paletteCount : most);
  } else {
    params.FreeColorMap();
  }
  params.WIDTH = pic.width;
  params.HEIGHT = pic.height;
  if (paramsOnly) return;

  // Colour rows and mask rows, each in one block; the colours must all be there.
  int64_t colourBytes = 0, maskBytes = 0;
  const int64_t colourRow = ((int64_t(pic.width) * pic.depth + 31) / 32) * 4;
  const int64_t maskRow = ((int64_t(pic.width) + 31) / 32) * 4;
  if (!CheckedMul(colourRow, pic.height, colourBytes) || !CheckedMul(maskRow, pic.height, maskBytes) ||
      colourBytes > s.Remaining()) {
    refuse("the file is truncated inside the colour rows of " + picture + ": they take " +
           std::to_string(colourBytes) + " bytes, the file holds " + std::to_string(s.Remaining()));
    return;
  }
  std::vector<uint8_t> colours(static_cast<size_t>(colourBytes));
  if (!ReadExact(s, colours.data(), colourBytes)) {
    refuse("the file is truncated inside the colour rows of " + picture);
    return;
  }
  // The mask rows the file holds are used as they stand; rows cut off by its
  // end count as opaque (the mask never outgrows the colour rows just read).
  std::vector<uint8_t> mask;
  if (pic.depth <= 8) {
    mask.assign(static_cast<size_t>(maskBytes), 0);
    const int64_t present = std::min(maskBytes, s.Remaining());
    if (present > 0 && !ReadExact(s, mask.data(), present)) std::fill(mask.begin(), mask.end(), uint8_t(0));
  }

  const bool blackWhite =
      pic.depth == 1 && pic.palette[0] == TIERGB{0, 0, 0} && pic.palette[1] == TIERGB{255, 255, 255};
  bitmap.Allocate(pic.width, pic.height, blackWhite ? ieBW1 : ieRGB24);
  if (blackWhite)
    for (int y = 0; y < pic.height; ++y) std::memset(bitmap.GetScanline(y), 0, size_t(bitmap.GetRowLength()));
  // The transparency goes to alphaMask (made when null): 8 bits at the
  // picture's size, opaque until the rows say otherwise.
  if (!noAlpha) {
    if (!alphaMask) alphaMask = std::make_unique<TIEMask>();
    alphaMask->AllocBits(pic.width, pic.height, 8);
    alphaMask->Fill(255);
    alphaMask->SetFull(false);
  }
  const TIERGB background = cursor ? params.CUR_BACKGROUND : params.ICO_BACKGROUND;
  FillPixels(pic, colours, mask, background, noAlpha ? nullptr : &alphaMask, cursor, bitmap, progress);
}

// ---------------------------------------------------------------- writing

class TIconWriter {
 public:
  explicit TIconWriter(TStream& s) : s_(s) {}
  void Write(const void* p, int64_t n) { SafeStreamWrite(s_, &failed_, p, n); }
  bool Failed() const { return failed_; }

 private:
  TStream& s_;
  bool failed_ = false;
};

// The depth written for a requested bit count.
int DepthFor(int bitCount, const TIOParamsVals& params) {
  int samples = 3, bits = 8;
  switch (bitCount) {
    case 0: samples = params.SAMPLESPERPIXEL, bits = params.BITSPERSAMPLE; break;
    case 1: samples = 1, bits = 1; break;
    case 4: samples = 1, bits = 4; break;
    case 8: samples = 1, bits = 8; break;
    case 32: samples = 4, bits = 8; break;
    default: break;
  }
  if (samples == 3 && bits == 8) return 24;
  if (samples == 4 && bits == 8) return 32;
  if (samples == 1 && bits == 1) return 1;
  if (samples == 1 && bits == 4) return 4;
  return 8;
}

// The picture at the entry's size, with its alpha channel. It goes through
// the resampler at every size, its own included, so fully transparent pixels
// come out middle grey whatever size is written.
std::unique_ptr<TIEBitmap> SizedCopy(TIEBitmap& picture, int width, int height) {
  auto copy = std::make_unique<TIEBitmap>();
  // The resampler paints transparent pixels of its source; it works on a copy.
  TIEBitmap source;
  source.Assign(&picture);
  copy->Allocate(width, height, picture.GetPixelFormat());
  ResampleWithAlpha(source, *copy, picture.GetPixelFormat() == ieBW1 ? rfNone : rfFastLinear, TIEProgressRec{});
  return copy;
}

struct TWrittenEntry {
  int width = 0, height = 0, depth = 0;
  int64_t offset = 0, size = 0;
};

// One picture of the file at the stream's position.
void WritePicture(TIconWriter& out, TIEBitmap& picture, int width, int height, int depth, TIOParamsVals& params) {
  std::unique_ptr<TIEBitmap> copy = SizedCopy(picture, width, height);
  TIEBitmap* alpha = copy->HasAlphaChannel() ? copy->GetAlphaChannel() : nullptr;

  std::vector<TIERGB> palette;
  std::unique_ptr<TIEQuantizer> quantizer;
  if (depth == 1) {
    // The palette is always black and white: a picture of two colours
    // takes its darker one as black, any other is reduced to black and white.
    palette = {TIERGB{0, 0, 0}, TIERGB{255, 255, 255}};
    if (copy->GetPixelFormat() != ieBW1) {
      // The two colours are those of the pixels that show: fully transparent
      // ones (middle grey from the resampler) take the first visible colour.
      TIEBitmap visible;
      visible.Assign(copy.get());
      visible.RemoveAlphaChannel();
      if (visible.GetPixelFormat() != ieRGB24) visible.SetPixelFormat(ieRGB24);
      if (alpha != nullptr) {
        bool haveShown = false;
        TIERGB shown{};
        for (int y = 0; y < height && !haveShown; ++y)
          for (int x = 0; x < width && !haveShown; ++x)
            if (alpha->GetScanline(y)[x] != 0) shown = visible.GetPixelAsRGB(x, y), haveShown = true;
        if (haveShown)
          for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
              if (alpha->GetScanline(y)[x] == 0) visible.SetPixelRGB24(x, y, shown);
      }
      TIERGB c0, c1;
      std::unique_ptr<TIEBitmap> bw = ConvertToBWIfTwoColors(visible, c0, c1);
      if (!bw) {
        bw = std::make_unique<TIEBitmap>();
        bw->Assign(&visible);
        bw->SetPixelFormat(ieBW1);
      }
      if (alpha != nullptr) bw->GetAlphaChannel()->Assign(alpha);
      copy = std::move(bw);
      alpha = copy->HasAlphaChannel() ? copy->GetAlphaChannel() : nullptr;
    }
  } else {
    if (copy->GetPixelFormat() != ieRGB24) copy->SetPixelFormat(ieRGB24);
    alpha = copy->HasAlphaChannel() ? copy->GetAlphaChannel() : nullptr;
    if (depth == 4 || depth == 8) {
      // The quantiser fills the parameters' colour map (16 or 256 entries,
      // its colours from entry 0); in the file entry 0 (black) stands for
      // transparent pixels and the quantised colours follow.
      const int n = depth == 4 ? 15 : 255;
      std::vector<TIERGB> colourMap(static_cast<size_t>(n + 1));
      quantizer = std::make_unique<TIEQuantizer>(*copy, std::span<TIERGB>(colourMap), n);
      params.SetColorMap(colourMap.data(), int(colourMap.size()));
      palette.assign(size_t(n + 1), TIERGB{});
      std::copy(colourMap.begin(), colourMap.begin() + n, palette.begin() + 1);
    }
  }

  const int64_t colourRow = ((int64_t(width) * depth + 31) / 32) * 4;
  const int64_t maskRow = ((int64_t(width) + 31) / 32) * 4;
  uint8_t header[kInfoHeaderSize] = {};
  Put32(header, kInfoHeaderSize);
  Put32(header + 4, uint32_t(width));
  Put32(header + 8, uint32_t(height * 2));
  Put16(header + 12, 1);
  Put16(header + 14, uint32_t(depth));
  // The data size: none for 24 and 32 bits; else the colour rows and the
  // mask counted as width x height bits.
  if (depth <= 8) Put32(header + 20, uint32_t(colourRow * height + int64_t(width) * height / 8));
  Put32(header + 24, uint32_t(Round(params.DPIX / 2.54 * 100)));
  Put32(header + 28, uint32_t(Round(params.DPIY / 2.54 * 100)));
  out.Write(header, kInfoHeaderSize);
  for (const TIERGB& c : palette) {
    const uint8_t entry[4] = {c.b, c.g, c.r, 0};
    out.Write(entry, 4);
  }

  std::vector<uint8_t> rowBuf(static_cast<size_t>(colourRow));
  std::vector<uint8_t> indices(static_cast<size_t>(width));
  std::unique_ptr<TPaletteIndexer> indexer = quantizer ? std::make_unique<TPaletteIndexer>(*quantizer) : nullptr;
  for (int y = height - 1; y >= 0; --y) {
    std::fill(rowBuf.begin(), rowBuf.end(), 0);
    const uint8_t* row = copy->GetScanline(y);
    const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    switch (depth) {
      case 1: std::memcpy(rowBuf.data(), row, size_t((width + 7) / 8)); break;
      case 4:
      case 8:
        indexer->IndexRow(row, width, indices.data(), 1);
        for (int x = 0; x < width; ++x) {
          const uint8_t v = a != nullptr && a[x] < 255 ? 0 : indices[size_t(x)];
          if (depth == 8)
            rowBuf[size_t(x)] = v;
          else
            rowBuf[size_t(x / 2)] |= (x & 1) ? v : uint8_t(v << 4);
        }
        break;
      case 24: std::memcpy(rowBuf.data(), row, size_t(width) * 3); break;
      case 32:
        for (int x = 0; x < width; ++x) {
          std::memcpy(&rowBuf[size_t(4 * x)], row + 3 * x, 3);
          rowBuf[size_t(4 * x + 3)] = a != nullptr ? a[x] : 255;
        }
        break;
    }
    out.Write(rowBuf.data(), colourRow);
  }
  // The mask: a set bit for every pixel that is not fully opaque; 24-bit
  // pictures are written fully opaque (all rows zero).
  std::vector<uint8_t> maskBuf(static_cast<size_t>(maskRow));
  for (int y = height - 1; y >= 0; --y) {
    std::fill(maskBuf.begin(), maskBuf.end(), 0);
    if (alpha != nullptr && depth != 24) {
      const uint8_t* a = alpha->GetScanline(y);
      for (int x = 0; x < width; ++x)
        if (a[x] < 255) maskBuf[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
    out.Write(maskBuf.data(), maskRow);
  }
}

void EncodeICOImpl(TStream& s, TIEBitmap& bitmap, TIOParamsVals& params, std::span<const int32_t> bitCounts,
                   std::span<const TIEIcoSize> sizes, TIEProgressRec& progress) {
  const int n = int(std::min(sizes.size(), bitCounts.size()));
  if (n == 0 || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0 || bitmap.GetPixelFormat() == ieNoFormat) {
    progress.Abort();
    return;
  }
  for (int i = 0; i < n; ++i)
    if (sizes[size_t(i)].Width < 1 || sizes[size_t(i)].Width > 256 || sizes[size_t(i)].Height < 1 ||
        sizes[size_t(i)].Height > 256) {
      progress.Abort();
      return;
    }
  const int64_t start = s.Position();
  TIconWriter out(s);
  uint8_t header[kHeaderSize] = {};
  Put16(header + 2, kTypeIcon);
  Put16(header + 4, uint32_t(n));
  out.Write(header, kHeaderSize);
  std::vector<uint8_t> directory(size_t(n) * kEntrySize, 0);
  out.Write(directory.data(), int64_t(directory.size()));

  params.FreeColorMap();
  if (bitmap.GetPixelFormat() != ieRGB24) {
    params.BITSPERSAMPLE = 1;
    params.SAMPLESPERPIXEL = 1;
  }
  std::vector<TWrittenEntry> written;
  for (int i = 0; i < n; ++i) {
    progress.Report(i * 100 / n);
    if (progress.Aborted() || out.Failed()) {
      progress.Abort();
      return;
    }
    TWrittenEntry e;
    e.width = sizes[size_t(i)].Width;
    e.height = sizes[size_t(i)].Height;
    e.depth = DepthFor(bitCounts[size_t(i)], params);
    e.offset = s.Position() - start;
    WritePicture(out, bitmap, e.width, e.height, e.depth, params);
    e.size = s.Position() - start - e.offset;
    written.push_back(e);
  }
  const int64_t end = s.Position();
  for (int i = 0; i < n; ++i) {
    const TWrittenEntry& e = written[size_t(i)];
    uint8_t* d = directory.data() + size_t(i) * kEntrySize;
    d[0] = uint8_t(e.width & 0xFF);
    d[1] = uint8_t(e.height & 0xFF);
    if (e.depth > 8) {
      Put16(d + 4, 1);
      Put16(d + 6, uint32_t(e.depth));
    } else {
      d[2] = uint8_t(std::min(1 << e.depth, 255));
    }
    Put32(d + 8, uint32_t(e.size));
    Put32(d + 12, uint32_t(e.offset));
  }
  s.SetPosition(start + kHeaderSize);
  out.Write(directory.data(), int64_t(directory.size()));
  s.SetPosition(end);
  if (out.Failed()) progress.Abort();
}

}  // namespace

bool DetectICO(TStream& stream, TIEFormatId) { return DetectIconOrCursor(stream); }
bool DetectCUR(TStream& stream, TIEFormatId) { return DetectIconOrCursor(stream); }

int CountICOImages(TStream& stream) {
  const int64_t start = stream.Position();
  int count = 0;
  try {
    uint8_t h[kHeaderSize];
    if (ReadExact(stream, h, kHeaderSize)) count = Le16(h + 4);
  } catch (...) {
    count = 0;
  }
  stream.SetPosition(start);
  return count;
}

int CountICOFileImages(const std::filesystem::path& fileName) {
  // A file that cannot be opened raises to the caller.
  TFileStream f(fileName, fmOpenRead);
  return CountICOImages(f);
}

void DecodeICO(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool noAlpha,
               std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly, TIEProgressRec& progress) {
  IERunReader(progress, "ICO",
              [&] { DecodeIconImpl(stream, bitmap, params, noAlpha, alphaMask, paramsOnly, progress, false); });
}

void DecodeCUR(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool noAlpha,
               std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly, TIEProgressRec& progress) {
  IERunReader(progress, "CUR",
              [&] { DecodeIconImpl(stream, bitmap, params, noAlpha, alphaMask, paramsOnly, progress, true); });
}

void EncodeICO(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, std::span<const int32_t> bitCounts,
               std::span<const TIEIcoSize> sizes, TIEProgressRec& progress) {
  try {
    EncodeICOImpl(stream, bitmap, params, bitCounts, sizes, progress);
  } catch (...) {
    progress.Abort();
  }
}

void ReadICOStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress) {
  std::unique_ptr<TIEMask> mask;
  DecodeICO(stream, bitmap, params, false, mask, preview, progress);
  IECopyMaskToAlpha(bitmap, mask.get());
}

void ReadCURStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress) {
  std::unique_ptr<TIEMask> mask;
  DecodeCUR(stream, bitmap, params, false, mask, preview, progress);
  IECopyMaskToAlpha(bitmap, mask.get());
}

void WriteICOStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  size_t n = 0;
  while (n < params.ICO_SIZES.size() && params.ICO_SIZES[n].Width > 0) ++n;
  const std::vector<TIEIcoSize> sizes(params.ICO_SIZES.begin(), params.ICO_SIZES.begin() + int64_t(n));
  const std::vector<int32_t> bitCounts(params.ICO_BITCOUNTS.begin(), params.ICO_BITCOUNTS.begin() + int64_t(n));
  EncodeICO(stream, bitmap, params, bitCounts, sizes, progress);
}

void IERegisterICOCodec() {
  IESetInternalCodec(ioICO, {ReadICOStream, WriteICOStream, DetectICO});
  IESetInternalCodec(ioCUR, {ReadCURStream, nullptr, DetectCUR});
}
