#pragma once
// Pictures and JPEG files made in code for the JPEG tests.
#include <cstdint>
#include <memory>
#include <string>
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
  std::vector<uint8_t> out;
  out.reserve(jpeg.size() + payload.size() + 4);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
  for (uint8_t b : {uint8_t(0xFF), marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)}) out.push_back(b);
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The index of the first marker FF `code` in a JPEG from `from` on
// (npos when none).
inline size_t MarkerAt(const std::vector<uint8_t>& jpeg, uint8_t code, size_t from = 2) {
  for (size_t i = from; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  return std::string::npos;
}

// JPEG files the library refuses with an error whose message has a number in
// it, and the message-table text of that error.
struct TLibraryErrorJpeg {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* reason;
};
inline std::vector<TLibraryErrorJpeg> LibraryErrorJpegs() {
  const std::vector<uint8_t> good = MakeJpeg(32, 32);
  const size_t sof = MarkerAt(good, 0xC0), sos = MarkerAt(good, 0xDA);
  if (sof == std::string::npos || sos == std::string::npos) return {};
  std::vector<uint8_t> badComponent = good, badTable = good;
  badComponent[sos + 5] = 9;  // the scan names component 9, which the frame lacks
  badTable[sof + 12] = 3;     // the first component uses quantisation table 3, never defined
  return {{"scan of an unknown component", badComponent, "Invalid component ID ? in SOS"},
          {"undefined quantisation table", badTable, "Quantization table ? was not defined"}};
}
