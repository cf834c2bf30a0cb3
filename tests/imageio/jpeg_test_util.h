#pragma once
// Pictures and JPEG files made in code for the JPEG tests.
#include <cstdint>
#include <memory>
#include <vector>

#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

// A smooth colour picture with a few sharp edges (blue, green, red rows).
inline std::unique_ptr<TIEBitmap> TestPicture(int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ieRGB24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = uint8_t((x * 255) / (w > 1 ? w - 1 : 1));
      row[3 * x + 1] = uint8_t((y * 255) / (h > 1 ? h - 1 : 1));
      row[3 * x + 2] = uint8_t(((x / 8 + y / 8) % 2) ? 200 : 40);
    }
  }
  return b;
}

inline std::vector<uint8_t> EncodeToBytes(TIEBitmap& b, TIOParamsVals& p) {
  TMemoryStream s;
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  EncodeJpeg(s, b, p, rec);
  if (abort) return {};
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

inline std::vector<uint8_t> MakeJpeg(int w, int h, int quality = 90) {
  TIOParamsVals p;
  p.JPEG_QUALITY = quality;
  return EncodeToBytes(*TestPicture(w, h), p);
}

struct Decoded {
  bool aborted = false;
  TIEBitmap bitmap;
};

inline void DecodeBytes(const std::vector<uint8_t>& bytes, TIOParamsVals& p, Decoded& out, bool paramsOnly = false) {
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  TIEProgressRec rec;
  rec.Aborting = &out.aborted;
  DecodeJpeg(s, nullptr, out.bitmap, p, rec, true, false, true, false, paramsOnly);
}

// Inserts a marker segment right after SOI.
inline std::vector<uint8_t> WithSegment(const std::vector<uint8_t>& jpeg, uint8_t marker, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)});
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}
