#pragma once
// Builds GIF images for the reading and animation tests through the class's
// own writing side: palette frames at a place, with a graphic control
// extension (delay, disposal, transparent index) and a loop extension.
#include <functional>
#include <memory>
#include <vector>

#include "formats/gif_image.h"
#include "platform/streams.h"

namespace giftest {

struct FrameSpec {
  int left = 0, top = 0, width = 4, height = 4;
  std::vector<TColor> colours = {clBlack, clWhite};
  std::function<int(int x, int y)> index = [](int, int) { return 0; };
  int delay = -1;  // -1: no graphic control extension
  int disposal = 0;
  int transparent = -1;
  bool interlaced = false;
};

inline void AddFrame(TGIFImage& gif, const FrameSpec& f) {
  TBitmap picture(f.width, f.height, pf8bit);
  std::vector<TRGBQuad> palette;
  for (TColor c : f.colours) palette.push_back(TRGBQuad{GetBValue(c), GetGValue(c), GetRValue(c), 0});
  picture.SetPalette(palette);
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) picture.ScanLine(y)[x] = uint8_t(f.index(x, y));
  auto frame = std::make_unique<TGIFSubImage>(&gif);
  frame->Assign(picture);
  frame->SetLeft(f.left);
  frame->SetTop(f.top);
  frame->SetInterlaced(f.interlaced);
  if (f.delay >= 0) {
    auto gce = std::make_unique<TGIFGraphicControlExtension>(frame.get());
    gce->SetDelay(f.delay);
    gce->SetDisposal(f.disposal);
    if (f.transparent >= 0) {
      gce->SetTransparent(true);
      gce->SetTransparentColorIndexRaw(f.transparent);
    }
    frame->Extensions().Add(std::move(gce));
  }
  gif.AddFrame(std::move(frame));
}

inline void AddLoop(TGIFImage& gif, int loops) {
  auto loop = std::make_unique<TGIFAppExtNSLoop>(gif.Images()[0]);
  loop->Loops = uint16_t(loops);
  gif.Images()[0]->Extensions().Add(std::move(loop));
}

inline std::vector<uint8_t> Bytes(TGIFImage& gif) {
  TMemoryStream s;
  gif.SaveToStream(s);
  return {s.Memory(), s.Memory() + s.Size()};
}

inline void Read(TGIFImage& gif, const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  gif.LoadFromStream(s);
}

}  // namespace giftest
