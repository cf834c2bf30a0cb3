/*
 * Parses a GIF byte vector into a File. After the 13-byte screen descriptor and optional global
 * table, Parse walks the blocks and collects extensions in a pending list. That list goes to the
 * next image, or to the file at the trailer. Each image's data goes to DecodeImageData, which
 * joins the sub-blocks, LZW-decodes them with growing code widths and places rows in interlace
 * order. Any failure stops parsing, sets File::error and keeps the frames decoded so far.
 */
#pragma once
// A small GIF reader for the tests: walks the blocks of a file and decodes
// the image data of each frame, recording every code with the width it was
// read at, so that tests can check both the pixels and the code stream.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace giftest {

struct Code {
  int code = 0;
  int width = 0;
};

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  uint8_t flags = 0;
  std::vector<uint8_t> localTable;  // 3 bytes per entry as stored
  int minCodeSize = 0;
  std::vector<std::vector<uint8_t>> subBlocks;
  std::vector<Code> codes;
  std::vector<uint8_t> pixels;  // rows top to bottom, de-interlaced
  std::vector<int> rowOrder;    // rows in the order the data filled them
  // Each entry also keeps every sub-block's size byte, ending with the zero terminator.
  std::vector<std::vector<uint8_t>> extensions;  // label then the sub-block bytes
};

struct File {
  std::string signature;  // "GIF87a" / "GIF89a"
  int width = 0, height = 0;
  uint8_t flags = 0, background = 0, aspect = 0;
  std::vector<uint8_t> globalTable;
  std::vector<Frame> frames;
  std::vector<std::vector<uint8_t>> trailingExtensions;
  bool trailer = false;
  std::string error;  // empty when the file parsed completely
};

// Decodes one table-based image data block (from the minimum code size byte
// on); returns the bytes used, or -1 on malformed data.
inline int DecodeImageData(const std::vector<uint8_t>& data, size_t at, Frame& frame) {
  const size_t start = at;
  if (at >= data.size()) return -1;
  frame.minCodeSize = data[at++];
  std::vector<uint8_t> stream;
  for (;;) {
    if (at >= data.size()) return -1;
    const uint8_t n = data[at++];
    if (n == 0) break;
    // A sub-block running past the end of the data is malformed, not truncated.
    if (at + n > data.size()) return -1;
    frame.subBlocks.emplace_back(data.begin() + long(at), data.begin() + long(at + n));
    stream.insert(stream.end(), data.begin() + long(at), data.begin() + long(at + n));
    at += n;
  }
  // With minCodeSize 2, clear is 4, end is 5, the first free entry is 6, and codes start 3 bits
  // wide.
  const int clear = 1 << frame.minCodeSize, eoi = clear + 1;
  int width = frame.minCodeSize + 1, next = clear + 2;
  std::vector<int> prefix(4096, -1);
  std::vector<uint8_t> suffix(4096, 0), first(4096, 0);
  for (int i = 0; i < clear; ++i) suffix[size_t(i)] = first[size_t(i)] = uint8_t(i);
  std::vector<uint8_t> out;
  int previous = -1;
  size_t bitPos = 0;
  // Bits are taken least significant first, across byte boundaries; running out of bits gives -1.
  auto readCode = [&](int w) -> int {
    if (bitPos + size_t(w) > stream.size() * 8) return -1;
    int v = 0;
    for (int i = 0; i < w; ++i, ++bitPos) v |= ((stream[bitPos / 8] >> (bitPos % 8)) & 1) << i;
    return v;
  };
  // Follows prefix links back to a root, then reverses; more than 4096 links is treated as a cycle
  // and fails.
  auto expand = [&](int code, std::vector<uint8_t>& s) {
    s.clear();
    for (int c = code; c >= 0; c = prefix[size_t(c)]) {
      s.push_back(suffix[size_t(c)]);
      if (s.size() > 4096) return false;
    }
    std::reverse(s.begin(), s.end());
    return true;
  };
  std::vector<uint8_t> s;
  for (;;) {
    const int code = readCode(width);
    if (code < 0) return -1;  // no end code
    frame.codes.push_back({code, width});
    if (code == clear) {
      width = frame.minCodeSize + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (code == eoi) break;
    // The first code after the start or a clear must be a root; it is emitted alone and adds no
    // entry.
    if (previous < 0) {
      if (code >= clear) return -1;
      out.push_back(uint8_t(code));
      previous = code;
      continue;
    }
    if (code < next && code != clear && code != eoi) {
      if (!expand(code, s)) return -1;
      // Once 4096 entries exist the table stops growing.
      if (next < 4096) {
        prefix[size_t(next)] = previous;
        suffix[size_t(next)] = s[0];
        ++next;
      }
    } else if (code == next) {
      if (!expand(previous, s)) return -1;
      s.push_back(s[0]);
      if (next < 4096) {
        prefix[size_t(next)] = previous;
        suffix[size_t(next)] = s[0];
        ++next;
      }
    } else {
      return -1;
    }
    out.insert(out.end(), s.begin(), s.end());
    previous = code;
    // Width grows as soon as next reaches 2^width: at next 8 with width 3, the following code is
    // read 4 bits wide. Width never exceeds 12.
    if (next == (1 << width) && width < 12) ++width;
  }
  // Rows in data order.
  const bool interlaced = (frame.flags & 0x40) != 0;
  if (interlaced) {
    // Interlace passes: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from
    // 1; height 4 gives rows 0, 2, 1, 3.
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = starts[p]; y < frame.height; y += steps[p]) frame.rowOrder.push_back(y);
  } else {
    for (int y = 0; y < frame.height; ++y) frame.rowOrder.push_back(y);
  }
  frame.pixels.assign(size_t(frame.width) * size_t(frame.height), 0);
  // Extra or missing pixels make the data malformed.
  if (out.size() != frame.pixels.size()) return -1;
  for (size_t r = 0; r < frame.rowOrder.size(); ++r)
    std::copy(out.begin() + long(r * size_t(frame.width)), out.begin() + long((r + 1) * size_t(frame.width)),
              frame.pixels.begin() + long(size_t(frame.rowOrder[r]) * size_t(frame.width)));
  // Counts from the code size byte through the data's zero terminator.
  return int(at - start);
}

inline File Parse(const std::vector<uint8_t>& d) {
  File f;
  auto u16 = [&](size_t p) { return d[p] | d[p + 1] << 8; };
  if (d.size() < 13) {
    f.error = "short header";
    return f;
  }
  f.signature.assign(d.begin(), d.begin() + 6);
  f.width = u16(6);
  f.height = u16(8);
  f.flags = d[10];
  f.background = d[11];
  f.aspect = d[12];
  size_t at = 13;
  if (f.flags & 0x80) {
    // The table is 3 × 2^(N+1) bytes for the low 3 bits N, e.g. flags 0x81 gives 12 bytes, four
    // entries.
    const size_t n = size_t(3) << ((f.flags & 7) + 1);
    if (at + n > d.size()) {
      f.error = "short global table";
      return f;
    }
    f.globalTable.assign(d.begin() + long(at), d.begin() + long(at + n));
    at += n;
  }
  std::vector<std::vector<uint8_t>> pending;
  while (at < d.size()) {
    const uint8_t b = d[at++];
    // 59 is the trailer, 33 the extension introducer, 44 the image separator.
    if (b == 59) {
      f.trailer = true;
      f.trailingExtensions = pending;
      return f;
    }
    if (b == 33) {
      if (at >= d.size()) break;
      std::vector<uint8_t> ext{d[at++]};
      for (;;) {
        if (at >= d.size()) {
          f.error = "short extension";
          return f;
        }
        const uint8_t n = d[at++];
        ext.push_back(n);
        if (n == 0) break;
        if (at + n > d.size()) {
          f.error = "short extension";
          return f;
        }
        ext.insert(ext.end(), d.begin() + long(at), d.begin() + long(at + n));
        at += n;
      }
      pending.push_back(ext);
      continue;
    }
    if (b != 44 || at + 9 > d.size()) {
      f.error = "unexpected block " + std::to_string(b);
      return f;
    }
    Frame fr;
    fr.left = u16(at);
    fr.top = u16(at + 2);
    fr.width = u16(at + 4);
    fr.height = u16(at + 6);
    fr.flags = d[at + 8];
    at += 9;
    if (fr.flags & 0x80) {
      const size_t n = size_t(3) << ((fr.flags & 7) + 1);
      if (at + n > d.size()) {
        f.error = "short local table";
        return f;
      }
      fr.localTable.assign(d.begin() + long(at), d.begin() + long(at + n));
      at += n;
    }
    // Extensions read since the previous image belong to this frame.
    fr.extensions = pending;
    pending.clear();
    const int used = DecodeImageData(d, at, fr);
    if (used < 0) {
      f.error = "bad image data";
      return f;
    }
    at += size_t(used);
    f.frames.push_back(std::move(fr));
  }
  // Reached when the data ends before a trailer.
  f.error = "no trailer";
  return f;
}

}  // namespace giftest
