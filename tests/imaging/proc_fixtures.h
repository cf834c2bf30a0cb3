/*
 * Builds small zeroed in-memory test pictures, reads their pixels back as flat row-major vectors,
 * and supplies a view and an event recorder for processing-component tests. Make is the base that
 * MakeRGB and MakeGray fill from row-major lists, and the Pixels helpers and AllBytes read
 * pictures back in that same order, so results compare directly with input lists. TTestView owns
 * its picture and a selection mask of the same size, counts Update calls and records state round
 * trips; TEvents turns a component's progress and finish callbacks into plain counters.
 */
#pragma once
// Tiny pictures and a test view for the processing component tests.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/imaging_proc.h"
#include "platform/streams.h"

namespace procfix {

// An in-memory picture of the layout.
inline std::unique_ptr<TIEBitmap> Make(int w, int h, TIEPixelLayout l) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetFileThreshold(INT64_MAX);
  b->SetLocation(ieInMemory);
  b->Allocate(w, h, l);
  // Each row is cleared over its full GetRowLength, so every byte a test later reads starts at
  // zero.
  for (int y = 0; y < h; ++y) std::memset(b->GetScanline(y), 0, size_t(b->GetRowLength()));
  return b;
}

// An ieRGB24 picture from colours listed row by row.
inline std::unique_ptr<TIEBitmap> MakeRGB(int w, int h, const std::vector<TIERGB>& pixels) {
  auto b = Make(w, h, ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixelRGB24(x, y, pixels[size_t(y * w + x)]);
  return b;
}

// An ieGray8 picture from levels listed row by row.
inline std::unique_ptr<TIEBitmap> MakeGray(int w, int h, const std::vector<uint8_t>& levels) {
  auto b = Make(w, h, ieGray8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixelByte(x, y, levels[size_t(y * w + x)]);
  return b;
}

inline std::vector<TIERGB> PixelsRGB(TIEBitmap& b) {
  std::vector<TIERGB> v;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) v.push_back(b.GetPixelRGB24(x, y));
  return v;
}

inline std::vector<uint8_t> PixelsByte(TIEBitmap& b) {
  std::vector<uint8_t> v;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) v.push_back(b.GetPixelByte(x, y));
  return v;
}

inline std::vector<int> PixelsBW(TIEBitmap& b) {
  std::vector<int> v;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) v.push_back(b.GetPixelBW(x, y) ? 1 : 0);
  return v;
}

// Every byte of every row (the pixel part only) of a picture.
inline std::vector<uint8_t> AllBytes(TIEBitmap& b) {
  std::vector<uint8_t> v;
  // Pixel bytes per row, rounded up: a 3-pixel row at 24 bits gives (72+7)/8 = 9, and a 10-pixel
  // row at 1 bit gives (10+7)/8 = 2; padding after that is left out.
  const int n = (b.GetWidth() * b.GetBitCount() + 7) / 8;
  for (int y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* r = b.GetScanline(y);
    v.insert(v.end(), r, r + n);
  }
  return v;
}

// Arguments come in red, green, blue order, but the TIERGB is built as {b, g, r}, the member order
// used by aggregate initialisation here.
constexpr TIERGB C(uint8_t r, uint8_t g, uint8_t b) { return TIERGB{b, g, r}; }

// A view holding its own picture and a selection mask.
class TTestView : public TIEView {
 public:
  TTestView(std::unique_ptr<TIEBitmap> picture) : picture_(std::move(picture)) {
    // The mask starts at 1 bit per pixel, matching the picture's size; UseMask8 reallocates it at
    // 8 bits.
    mask_.AllocBits(picture_->GetWidth(), picture_->GetHeight(), 1);
  }
  TIEBitmap* GetIEBitmap() override { return picture_.get(); }
  TIEMask* SelectionMask() override { return &mask_; }
  bool Selected() override { return selected_; }
  void Update() override { ++updates; }
  void SaveState(TStream& s) override { s.WriteBuffer(state.data(), int64_t(state.size())); }
  void LoadState(TStream& s) override {
    // Everything from the current position to the end of the stream is taken, so a test can
    // compare loaded with what SaveState wrote.
    loaded.assign(size_t(s.Size() - s.Position()), '\0');
    s.ReadBuffer(loaded.data(), int64_t(loaded.size()));
  }

  void Select(int x, int y, int value = 1) {
    mask_.SetPixel(x, y, value);
    // Setting any mask pixel also marks the view as selected; SetSelected can change the flag
    // without touching the mask.
    selected_ = true;
  }
  void UseMask8() { mask_.AllocBits(picture_->GetWidth(), picture_->GetHeight(), 8); }
  void SetSelected(bool v) { selected_ = v; }
  void ReplacePicture(std::unique_ptr<TIEBitmap> p) {
    picture_ = std::move(p);
    // The change events are raised only after picture_ already holds the new picture.
    CallBitmapChangeEvents();
  }
  TIEBitmap& Picture() { return *picture_; }

  int updates = 0;
  std::string state = "view-state";
  std::string loaded;

 private:
  std::unique_ptr<TIEBitmap> picture_;
  TIEMask mask_;
  bool selected_ = false;
};

// Records the progress reports and finish notifications of a component.
struct TEvents {
  std::vector<int> progress;
  int finished = 0;
  void Attach(TImagingProc& p) {
    // Both lambdas capture this, so the TEvents object must outlive every call the component makes
    // through these callbacks.
    p.OnProgress = [this](void*, int per) { progress.push_back(per); };
    p.OnFinishWork = [this](TImagingProc*) { ++finished; };
  }
};

}  // namespace procfix
