#pragma once
// What the camera-raw decoder asks of LibRaw: identification, the linear
// decode and the embedded preview. It lives in a library of its own
// (vardo-camera-raw.so, beside the executable) that the program opens the
// first time it reads a raw file, so that LibRaw is not loaded at every
// start; the raw format plug-in (dcrawlib.dll) opens it the same way.
//
// Both sides are built together from this tree, so the interface is plain
// C++: one C entry point, VardoNewRawEngine, makes an engine.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imageio/raw_driver.h"

namespace rawdrv {

class TRawEngine {
 public:
  virtual ~TRawEngine() = default;
  // See TRawDecoder::Identify; error says why it failed.
  virtual bool Identify(TRawSource& source, TRawIdentity& identity, std::string& error) = 0;
  // See TRawDecoder::DecodeLinear.
  virtual bool DecodeLinear(const TRawSettings& settings, const std::function<bool(int)>& progress,
                            std::string& error) = 0;
  // Whether the last decode interpolated a colour filter array.
  virtual bool Interpolated() const = 0;
  // The linear picture of the last decode (0 x 0, nullptr before).
  virtual int LinearWidth() const = 0;
  virtual int LinearHeight() const = 0;
  using TLinearPixel = uint16_t[4];
  virtual const TLinearPixel* LinearPixels() const = 0;
  // The width of a sensor pixel over its height after Identify (1: square).
  virtual double PixelAspect() const = 0;
  // The camera's embedded preview after Identify.
  virtual bool ExtractPreview(TRawPreview& preview) = 0;
};

// A new engine from the engine's library; nullptr when it cannot be had
// (error says which library is missing).
std::unique_ptr<TRawEngine> NewRawEngine(std::string& error);

// The engine over LibRaw itself (inside the engine's library).
TRawEngine* NewLibRawEngine();

}  // namespace rawdrv

// The entry point of vardo-camera-raw.so.
extern "C" typedef rawdrv::TRawEngine* (*VardoNewRawEngine_t)();
