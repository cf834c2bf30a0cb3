// Headerless raw pixel reader.
#include "imageio/raw_pixels.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imageio/codec_support.h"
#include "imageio/format_registry.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_routines.h"
#include "imaging/read_stream.h"
#include "platform/streams.h"

namespace {

// Bytes of a stored row of `bits` per pixel at the parameters' alignment.
int64_t StoredRowLength(int width, int bits, int alignBits) {
  if (alignBits < 8 || alignBits % 8 != 0) alignBits = 8;
  return CalcRowLength(width, bits, alignBits);
}

void SwapRedBlue(TIEBitmap& bmp, TIEPixelLayout layout) {
  const int w = bmp.GetWidth();
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    uint8_t* row = bmp.GetScanline(y);
    if (layout == ieRGB24)
      SwapRB(row, w);
    else
      SwapRB48(row, w);
  }
}

void DecodeRawPixelsImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  const TIEPixelLayout layout = bitmap.GetPixelFormat();
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (layout == ieNoFormat || w <= 0 || h <= 0) {
    progress.Abort("Raw pixels: the picture's size and layout are not set");
    return;
  }
  if (params.RAWPIXELS_HEADERSIZE > 0) stream.Seek(params.RAWPIXELS_HEADERSIZE, TSeekOrigin::soCurrent);
  if (layout == ieCIELab) return;  // no raw form is read for Lab pictures
  TIEBufferedReadStream in(stream, 1 << 16);
  const int align = params.RAWPIXELS_ROWALIGN;
  const int planes = layout == ieCMYK ? 4 : 3;
  const bool planar =
      params.RAWPIXELS_PLANAR != 0 && (layout == ieRGB24 || layout == ieRGB48 || layout == ieCMYK);
  bool shortData = false;
  // Each stored row is `used` bytes of pixels and its padding; the padding is
  // skipped before the next row and after the last, so that whatever follows
  // the data is next in the stream. A file may end without the last padding.
  int64_t padding = 0;
  auto readRow = [&](uint8_t* dst, int64_t used, int64_t stored) {
    if (padding > 0) in.Seek(padding, TSeekOrigin::soCurrent);
    padding = std::max<int64_t>(stored - used, 0);
    if (in.Position() > in.Size() || in.Read(dst, used) != used) shortData = true;
    return !shortData;
  };

  if (planar) {
    const int sampleBytes = layout == ieRGB48 ? 2 : 1;
    const int64_t stored = StoredRowLength(w, 8 * sampleBytes, align);
    const int64_t used = int64_t(w) * sampleBytes;
    std::vector<uint8_t> buf(static_cast<size_t>(used));
    const int cell = planes * sampleBytes;
    for (int plane = 0; plane < planes && !shortData; ++plane) {
      IEReportRows(progress, plane, planes);
      if (progress.Aborted()) return;
      for (int y = 0; y < h && readRow(buf.data(), used, stored); ++y) {
        uint8_t* row = bitmap.GetScanline(y) + plane * sampleBytes;
        const uint8_t* s = buf.data();
        for (int x = 0; x < w; ++x, row += cell, s += sampleBytes) std::memcpy(row, s, size_t(sampleBytes));
      }
    }
    if (!shortData) IEReportRows(progress, planes, planes);
  } else {
    const int64_t stored = StoredRowLength(w, IELayoutBitsPerPixel(layout), align);
    const int64_t used = std::min<int64_t>(stored, (int64_t(w) * IELayoutBitsPerPixel(layout) + 7) / 8);
    for (int y = 0; y < h; ++y) {
      if (progress.Aborted()) return;
      if (!readRow(bitmap.GetScanline(y), used, stored)) break;
      IEReportRows(progress, y + 1, h);
    }
  }
  const int64_t end = shortData ? in.Position() : in.Position() + padding;
  stream.SetPosition(std::min(end, stream.Size()));
  // The container keeps 24-bit pixels blue first but 48-bit ones red first.
  if ((layout == ieRGB24 && !params.RAWPIXELS_BGR) || (layout == ieRGB48 && params.RAWPIXELS_BGR))
    SwapRedBlue(bitmap, layout);
  if (shortData) progress.Abort("Raw pixels: the data ends before the last row of the picture");
}

}  // namespace

void DecodeRawPixels(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  IERunReader(progress, "Raw pixels", [&] { DecodeRawPixelsImpl(stream, bitmap, params, progress); });
}

void IERegisterRawPixelsCodec() {
  IESetInternalCodec(ioRawPixels,
                     {[](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool preview, TIEProgressRec& progress) {
                        if (!preview) DecodeRawPixels(s, b, p, progress);
                      },
                      {},
                      {}});
}
