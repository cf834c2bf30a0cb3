/*
 * Builds a whole AVI in memory as nested RIFF chunks, in this order: a hdrl list (main header,
 * then one strl list of stream header and bitmap format), a movi list with one 00db chunk per
 * frame, and an idx1 index whose entries point into movi. Each piece goes through Chunk, which
 * writes the tag, the little-endian size and the body. The frame count and one frame's byte size
 * are written both in the headers and in the index.
 */
#pragma once
// AVI files made in code: one video stream of uncompressed 24-bit frames
// (bottom-up rows of blue, green, red, padded to four bytes), each frame one
// colour, at rate / scale frames per second. A codec other than "DIB " can be
// named to make a file no decoder reads.
#include <cstdint>
#include <string>
#include <vector>

namespace avi {

struct Colour {
  uint8_t r, g, b;
};

inline void P16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }
inline void P32(std::vector<uint8_t>& v, uint32_t x) { P16(v, x & 0xFFFF), P16(v, x >> 16); }
inline void Tag(std::vector<uint8_t>& v, const char* t) { v.insert(v.end(), t, t + 4); }

// The size field holds the unpadded body size; an odd body gets one zero byte after it, so the
// next chunk starts on an even offset.
inline std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> c;
  Tag(c, id);
  P32(c, uint32_t(body.size()));
  c.insert(c.end(), body.begin(), body.end());
  if (body.size() & 1) c.push_back(0);
  return c;
}
// A LIST chunk's size counts its four-byte type tag as well as the body.
inline std::vector<uint8_t> List(const char* type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> inner;
  Tag(inner, type);
  inner.insert(inner.end(), body.begin(), body.end());
  return Chunk("LIST", inner);
}

inline std::vector<uint8_t> File(int width, int height, const std::vector<Colour>& frames, int rate = 25,
                                 int scale = 1, const char* codec = "DIB ") {
  // Rows round up to four bytes: width 5 gives 15 bytes, and (15 + 3) & ~3 = 16.
  const uint32_t row = uint32_t((width * 3 + 3) & ~3);
  const uint32_t frameBytes = row * uint32_t(height);
  const bool plain = std::string(codec) == "DIB ";
  std::vector<uint8_t> avih;
  // Integer division: rate 30000 with scale 1001 gives 33366.
  P32(avih, uint32_t(1000000LL * scale / rate));  // microseconds per frame
  P32(avih, 0), P32(avih, 0), P32(avih, 0x10);    // max bytes per second, padding, flags: has index
  // Total frames, no initial frames, one stream, and a suggested buffer of one frame.
  P32(avih, uint32_t(frames.size())), P32(avih, 0), P32(avih, 1), P32(avih, frameBytes);
  P32(avih, uint32_t(width)), P32(avih, uint32_t(height));
  for (int i = 0; i < 4; ++i) P32(avih, 0);
  std::vector<uint8_t> strh;
  Tag(strh, "vids");
  Tag(strh, codec);
  P32(strh, 0), P16(strh, 0), P16(strh, 0), P32(strh, 0);
  P32(strh, uint32_t(scale)), P32(strh, uint32_t(rate)), P32(strh, 0), P32(strh, uint32_t(frames.size()));
  P32(strh, frameBytes), P32(strh, 0xFFFFFFFF), P32(strh, 0);
  P16(strh, 0), P16(strh, 0), P16(strh, uint32_t(width)), P16(strh, uint32_t(height));
  std::vector<uint8_t> strf;
  // A 40-byte bitmap header; its positive height marks the rows as bottom-up, with one plane and
  // 24 bits.
  P32(strf, 40), P32(strf, uint32_t(width)), P32(strf, uint32_t(height)), P16(strf, 1), P16(strf, 24);
  if (plain)
    P32(strf, 0);
  else
    Tag(strf, codec);
  P32(strf, frameBytes);
  for (int i = 0; i < 4; ++i) P32(strf, 0);
  std::vector<uint8_t> strl = Chunk("strh", strh);
  const std::vector<uint8_t> f = Chunk("strf", strf);
  strl.insert(strl.end(), f.begin(), f.end());
  std::vector<uint8_t> hdrl = Chunk("avih", avih);
  const std::vector<uint8_t> s = List("strl", strl);
  hdrl.insert(hdrl.end(), s.begin(), s.end());

  std::vector<uint8_t> movi, idx;
  // Index offsets count from the movi list's type tag, so the first chunk, right after that tag,
  // sits at 4.
  uint32_t offset = 4;
  for (const Colour& c : frames) {
    std::vector<uint8_t> pixels(frameBytes, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // The padding bytes at each row's end stay zero from the vector's initial fill.
        uint8_t* p = &pixels[y * row + uint32_t(x) * 3];
        p[0] = c.b, p[1] = c.g, p[2] = c.r;
      }
    const std::vector<uint8_t> chunk = Chunk("00db", pixels);
    Tag(idx, "00db");
    // 0x10 marks the frame as a key frame; the size is the frame's bytes, without the chunk
    // header.
    P32(idx, 0x10), P32(idx, offset), P32(idx, frameBytes);
    // Advances by the whole chunk, header included: a 32-byte frame makes a 40-byte chunk, so the
    // next offset is 44.
    offset += uint32_t(chunk.size());
    movi.insert(movi.end(), chunk.begin(), chunk.end());
  }
  std::vector<uint8_t> body;
  Tag(body, "AVI ");
  const std::vector<uint8_t> h = List("hdrl", hdrl), m = List("movi", movi), x = Chunk("idx1", idx);
  body.insert(body.end(), h.begin(), h.end());
  body.insert(body.end(), m.begin(), m.end());
  body.insert(body.end(), x.begin(), x.end());
  return Chunk("RIFF", body);
}

}  // namespace avi
