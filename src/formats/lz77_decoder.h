#pragma once
// TLZ77Decoder: deflate data through zlib's inflate. One inflate state lives
// from BeginDecoding to EndDecoding, so data split over many calls (PNG IDAT
// chunks) streams through; with resetEachCall every call starts a new zlib
// stream (TIFF deflate strips). DecodeData writes both pointers back (after
// the input consumed and the output produced) and never raises: the caller
// inspects LastResult, InputBytesLeft and OutputBytesLeft. Once a stream has
// ended (or failed), later calls do nothing until a reset.
#include <zlib.h>

#include "formats/decoder.h"

class TLZ77Decoder : public TDecoder {
 public:
  // flushMode: the zlib flush value of every inflate call (Z_SYNC_FLUSH,
  // Z_FINISH...).
  TLZ77Decoder(int flushMode, bool resetEachCall);
  ~TLZ77Decoder() override;
  void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) override;
  void EncodeRow(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}  // decodes only
  // Raise EGraphicCompression "LZ77 decompression error." when zlib fails.
  void BeginDecoding() override;
  void EndDecoding() override;

  int64_t InputBytesLeft() const { return FZStream.avail_in; }
  int64_t OutputBytesLeft() const { return FZStream.avail_out; }
  // The result of the last zlib call (Z_OK after construction).
  int LastResult() const { return FLastResult; }

 private:
  z_stream FZStream{};
  int FInflateFlush;
  bool FResetEachCall;
  int FLastResult = Z_OK;
  bool FStarted = false;
};
