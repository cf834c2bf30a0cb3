// The entry point of vardo-camera-raw.so, the library that carries the
// LibRaw engine: the program and the raw format plug-in open it the first
// time they decode a raw file.
#include "imageio/raw_engine.h"

extern "C" __attribute__((visibility("default"))) rawdrv::TRawEngine* VardoNewRawEngine() {
  try {
    return rawdrv::NewLibRawEngine();
  } catch (...) {
    return nullptr;
  }
}
