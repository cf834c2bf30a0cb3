// Wireless bitmap codec.
#include "imageio/wbmp_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "imageio/codec_support.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "imaging/read_stream.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

constexpr int kLargestSide = 255;

void DecodeWBMPImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                    TIEProgressRec& progress) {
  TIEBufferedReadStream in(stream, 1 << 16);
  // The four header fields, each a multi-byte integer of at most 4 bytes.
  const char* const names[4] = {"type", "fixed header", "width", "height"};
  uint32_t fields[4] = {};
  for (int i = 0; i < 4; ++i)
    if (!ReadWBMPInteger(in, fields[i])) {
      progress.Abort(std::string("WBMP: the file is truncated inside its ") + names[i] + " field");
      return;
    }
  // Type and fixed header count by their low 8 bits, as the sides once did;
  // the sides are kept whole so that pictures above 255 pixels read right.
  const uint32_t type = fields[0] & 0xFF, fixed = fields[1] & 0xFF, width = fields[2], height = fields[3];
  if (type != 0) {
    progress.Abort("WBMP: type " + std::to_string(type) + " is not a wireless bitmap");
    return;
  }
  if (fixed != 0) {
    progress.Abort("WBMP: the fixed header field is " + std::to_string(fixed) + ", not 0");
    return;
  }
  if (width == 0 || height == 0) {
    progress.Abort("WBMP: the picture has no size: " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels");
    return;
  }
  params.BITSPERSAMPLE = 1;
  params.SAMPLESPERPIXEL = 1;
  params.WIDTH = int32_t(width);
  params.HEIGHT = int32_t(height);
  params.SetDPIX(params.DefaultResolutionX());
  params.SetDPIY(params.DefaultResolutionY());
  params.FreeColorMap();
  if (paramsOnly) return;
  if (!PictureSizeAllowed(width, height)) {
    progress.Abort("WBMP: the header " + PictureSizeOverLimit(width, height));
    return;
  }
  // Data too short for the rows is read as far as it goes only while the
  // rows it misses cost little as the picture is held once opened.
  const int64_t rowBytes = (int64_t(width) - 1) / 8 + 1;
  if (IEShortDataTooCostly(rowBytes * height, in.Size() - in.Position(), IEHeldPictureBytes(width, height))) {
    progress.Abort("WBMP: the file is truncated: " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels need far more data than it holds");
    return;
  }
  bitmap.Allocate(int(width), int(height), ieBW1);
  int y = 0;
  for (; y < int(height) && !progress.Aborted(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    const int64_t got = std::max<int64_t>(in.Read(row, rowBytes), 0);
    if (got < rowBytes) {
      // The data ends here: the rows read are the picture, marked damaged.
      std::memset(row + got, 0, size_t(rowBytes - got));
      progress.MarkDamaged();
      ++y;
      break;
    }
    IEReportRows(progress, y + 1, height);
  }
  IEClearRows(bitmap, y, int(height));
  stream.SetPosition(in.Position());
}

void EncodeWBMPImpl(TStream& stream, TIEBitmap& bitmap, TIEProgressRec& progress) {
  if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0 || bitmap.GetPixelFormat() == ieNoFormat) {
    progress.Abort();
    return;
  }
  // Any other layout goes through the container's own conversion to bits,
  // two-colour pictures too.
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap& bw = IEPictureAs(bitmap, ieBW1, holder);
  if (&bw == &bitmap) {  // the caller's own 1-bit picture: work on a copy
    holder = std::make_unique<TIEBitmap>();
    holder->AssignImage(&bitmap);
  }
  TIEBitmap& pic = *holder;
  int w = pic.GetWidth(), h = pic.GetHeight();
  if (w > kLargestSide || h > kLargestSide) {
    // The canvas is cut to the largest size of the same proportions.
    if (w > h) {
      h = std::max(1, int(int64_t(h) * kLargestSide / w));
      w = kLargestSide;
    } else {
      w = std::max(1, int(int64_t(w) * kLargestSide / h));
      h = kLargestSide;
    }
    pic.Resize(w, h, 0, 255, 0, 0);
  }
  TIECheckedWriter out(stream);
  uint8_t head[12] = {0, 0};
  int n = 2;
  n += WBMPIntegerBytes(uint32_t(w), head + n);
  n += WBMPIntegerBytes(uint32_t(h), head + n);
  out.Write(head, n);
  const int64_t rowBytes = (int64_t(w) + 7) / 8;
  for (int y = 0; y < h && !progress.Aborted(); ++y) {
    out.Write(pic.GetScanline(y), rowBytes);
    IEReportRows(progress, y + 1, h);
  }
  if (out.Failed()) progress.Abort();
}

}  // namespace

bool ReadWBMPInteger(TStream& stream, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b;
    if (stream.Read(&b, 1) != 1) return false;
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) break;
  }
  return true;  // at most 4 bytes: the next field starts after them
}

int WBMPIntegerBytes(uint32_t value, uint8_t out[5]) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  for (int i = 0; i < n; ++i) out[i] = uint8_t(groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
  return n;
}

void DecodeWBMP(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly, TIEProgressRec& progress) {
  IERunReader(progress, "WBMP", [&] { DecodeWBMPImpl(stream, bitmap, params, paramsOnly, progress); });
}

void EncodeWBMP(TStream& stream, TIEBitmap& bitmap, TIEProgressRec& progress) {
  try {
    EncodeWBMPImpl(stream, bitmap, progress);
  } catch (...) {
    progress.Abort();
  }
}

void IERegisterWBMPCodec() {
  IESetInternalCodec(ioWBMP, {DecodeWBMP,
                              [](TStream& s, TIEBitmap& b, TIOParamsVals&, TIEProgressRec& p) { EncodeWBMP(s, b, p); },
                              {}});
}
