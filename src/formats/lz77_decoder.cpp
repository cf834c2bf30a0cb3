/*
 * Runs zlib inflate for the decoder interface: BeginDecoding sets up a fresh inflate state,
 * DecodeData inflates one span and moves the caller's pointers forward, and EndDecoding releases
 * the state. FStarted records whether a state exists, so inflateEnd runs only on a started state.
 */
#include "formats/lz77_decoder.h"

#include <climits>

#include "formats/reader_support.h"

namespace {
constexpr const char* kLZ77Error = "LZ77 decompression error.";
}

TLZ77Decoder::TLZ77Decoder(int flushMode, bool resetEachCall) : FInflateFlush(flushMode), FResetEachCall(resetEachCall) {}

TLZ77Decoder::~TLZ77Decoder() {
  if (FStarted) inflateEnd(&FZStream);
}

// FStarted is cleared before inflateInit, so a failed init leaves nothing for the destructor to
// end.
void TLZ77Decoder::BeginDecoding() {
  if (FStarted) inflateEnd(&FZStream);
  FZStream = z_stream{};
  FStarted = false;
  FLastResult = inflateInit(&FZStream);
  if (FLastResult < 0) RaiseCompressionError(kLZ77Error);
  FStarted = true;
}

void TLZ77Decoder::EndDecoding() {
  if (!FStarted) return;
  FStarted = false;
  FLastResult = inflateEnd(&FZStream);
  if (FLastResult < 0) RaiseCompressionError(kLZ77Error);
}

void TLZ77Decoder::DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) {
  if (!FStarted) return;
  // zlib counts in 32-bit units; the pictures of this family stay far below.
  auto clamp = [](int64_t n) { return uInt(n <= 0 ? 0 : n > int64_t(UINT_MAX) ? UINT_MAX : n); };
  FZStream.next_in = const_cast<Bytef*>(source);
  FZStream.avail_in = clamp(packedSize);
  // A result other than Z_OK, such as Z_STREAM_END once the data is finished, makes this call and
  // later ones return without inflating, unless each call resets first.
  if (FResetEachCall) FLastResult = inflateReset(&FZStream);
  if (FLastResult != Z_OK) return;
  FZStream.next_out = target;
  FZStream.avail_out = clamp(unpackedSize);
  FLastResult = inflate(&FZStream, FInflateFlush);
  // Both pointers move past what was used, so the next call carries on where this one stopped.
  source = FZStream.next_in;
  target = FZStream.next_out;
}
