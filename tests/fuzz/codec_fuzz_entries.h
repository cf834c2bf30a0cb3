#pragma once
// What the libFuzzer targets of the camera-raw, CCITT fax, TIFF LZW and PNG
// decoders and of the editor's picture-opening road do with one input,
// shared with the test that replays their kept inputs (tests/data/<target>/).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "imageio/camera_raw.h"
#include "imageio/ccitt_fax.h"
#include "imageio/imageio_init.h"
#include "imageio/io_params.h"
#include "imageio/png_codec.h"
#include "imageio/tiff_lzw.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"
#include "small_codec_fuzz.h"
#include "touch_rows.h"

namespace fuzzentries {

inline void EnsureInitialized() {
  if (!IEInitialized()) IEInitialize();
}

// Any bytes as the heap of a Canon CRW file.
inline void CrwHeap(const uint8_t* data, size_t size) {
  EnsureInitialized();
  TMemoryStream s;
  if (size > 0) s.WriteBuffer(data, int64_t(size));
  TIOParamsVals params;
  ReadCRWInfo(s, params);
}

// Any bytes through the camera-raw content test, parameter read and decode.
inline void CameraRaw(const uint8_t* data, size_t size) {
  EnsureInitialized();
  TMemoryStream s;
  if (size > 0) s.WriteBuffer(data, int64_t(size));
  s.SetPosition(0);
  DetectCameraRaw(s);
  FuzzDecode(data, size, DecodeCameraRaw);
}

// Three leading bytes choose the scheme, the fill order and the row width;
// the rest are coded rows, decoded as a strip of up to 64 rows.
inline void CcittFax(const uint8_t* data, size_t size) {
  if (size < 3) return;
  const int scheme = data[0] % 4;
  const int fillOrder = (data[0] & 4) ? 2 : 1;
  const bool eolMode = (data[0] & 8) != 0;
  const int width = 1 + ((data[1] << 8 | data[2]) % 4000);
  const std::vector<uint8_t> coded(data + 3, data + size);
  const int64_t n = int64_t(coded.size());
  std::vector<uint8_t> row(size_t((width + 7) / 8)), reference(row.size(), 0xFF);
  int64_t pos = 0;
  unsigned sum = 0;
  for (int y = 0; y < 64; ++y) {
    switch (scheme) {
      case 0: {
        const int64_t at = pos / 8 < n ? pos / 8 : n;
        pos = 8 * (at + CCITTHuffmanDecodeRow(row.data(), coded.data() + at, n - at, fillOrder, width));
        break;
      }
      case 1: pos = CCITTG3DecodeRow(row.data(), coded.data(), n, fillOrder, pos, width); break;
      default:
        pos = CCITT2DDecodeRow(row.data(), coded.data(), n, eolMode || scheme == 2, fillOrder, pos, reference.data(),
                               width);
        break;
    }
    for (uint8_t b : row) sum += b;
  }
  volatile unsigned sink = sum;
  (void)sink;
}

// The first byte chooses the row length, the rest is a strip's coded bytes,
// decoded row by row to its end.
inline void TiffLzw(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const int rowLength = 1 + data[0] * 3;
  // A copy of exactly the coded bytes: a read past them is seen by the sanitizer.
  const std::vector<uint8_t> coded(data + 1, data + size);
  void* state = nullptr;
  unsigned sum = 0;
  for (int row = 0; row < 100000; ++row) {
    const uint8_t* r = TIFFLZWDecompress(coded.data(), int64_t(coded.size()), rowLength, state);
    if (r == nullptr) break;
    for (int i = 0; i < rowLength; ++i) sum += r[i];
  }
  TIFFLZWDecompress(nullptr, 0, 0, state);
  volatile unsigned sink = sum;
  (void)sink;
}

// Any bytes through the PNG reader, with and without the native 8-bit
// layouts (the last byte chooses), pixels and then parameters only.
inline void PngReader(const uint8_t* data, size_t size) {
  auto readOnce = [&](bool native, bool paramsOnly) {
    TMemoryStream stream;
    stream.Write(data, int64_t(size));
    stream.SetPosition(0);
    TIEBitmap bitmap;
    TIOParamsVals params;
    params.ISNATIVEPIXELFORMAT = native;
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    DecodePNG(stream, bitmap, params, paramsOnly, progress);
    if (!aborted && !bitmap.IsEmpty()) TouchRows(bitmap);
  };
  const bool native = size > 0 && (data[size - 1] & 1);
  readOnce(native, false);
  readOnce(!native, true);
}

}  // namespace fuzzentries
