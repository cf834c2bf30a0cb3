// Metafile recognition.
#include "imageio/metafile_detect.h"

#include "imageio/codec_support.h"
#include "platform/streams.h"

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr int kPlaceableHeaderSize = 22;
constexpr int kMetaHeaderSize = 18;
constexpr uint32_t kEMFSignature = 0x464D4520;  // " EMF"

// Reads count bytes at the position and puts the position back.
bool Peek(TStream& stream, uint8_t* buffer, int count) {
  const int64_t p = stream.Position();
  const bool ok = IEReadExact(stream, buffer, count);
  stream.SetPosition(p);
  return ok;
}

}  // namespace

bool DetectWMF(TStream& stream, TIEFormatId) {
  uint8_t b[kPlaceableHeaderSize + kMetaHeaderSize] = {};
  // The first peek asks only for the 18-byte metafile header, so a plain WMF no longer than its
  // header is still tested; only a placeable file must hold all 40 bytes.
  if (!Peek(stream, b, kMetaHeaderSize)) return false;
  const uint8_t* h = b;
  // With the placeable key, the buffer is refilled from the same start and the metafile header is
  // checked 22 bytes further in.
  if (IEGetLE32(b) == kPlaceableKey) {
    if (!Peek(stream, b, int(sizeof b))) return false;
    h = b + kPlaceableHeaderSize;
  }
  return IEGetLE16(h) == 1 && IEGetLE16(h + 2) == 9 && IEGetLE16(h + 16) == 0;
}

bool DetectEMF(TStream& stream, TIEFormatId) {
  uint8_t b[44];
  // Data shorter than 44 bytes fails the peek and is never an EMF.
  if (!Peek(stream, b, int(sizeof b))) return false;
  return IEGetLE32(b) == 1 && IEGetLE32(b + 40) == kEMFSignature;
}

void IERegisterMetafileDetection() {
  // The empty reader and writer slots leave these formats recognised but not readable here.
  IESetInternalCodec(ioWMF, {{}, {}, DetectWMF});
  IESetInternalCodec(ioEMF, {{}, {}, DetectEMF});
}
