// The way to the LibRaw engine, for the program and for the raw format
// plug-in alike: its library, vardo-camera-raw.so beside the executable,
// opened the first time a raw file is decoded.
#include "imageio/raw_engine.h"

#include "platform/dynamic_library.h"

namespace rawdrv {

std::unique_ptr<TRawEngine> NewRawEngine(std::string& error) {
  static VardoNewRawEngine_t make = nullptr;
  static TRoadLibrary library("vardo-camera-raw.so", "Reading camera raw files",
                              [](TRoadLibrary& l) { l.Bind("VardoNewRawEngine", make); });
  if (!library.Ready(&error)) return nullptr;
  std::unique_ptr<TRawEngine> engine(make());
  if (!engine) error = "out of memory";
  return engine;
}

}  // namespace rawdrv
