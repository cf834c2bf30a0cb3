#pragma once
// TIFF files cut short. Files of every compression the reader decodes, in
// strips or in tiles, made here chunk by chunk with the codecs' own coders
// and laid out with the directory first (as a copy cut off by its end
// leaves it readable); the bytes each strip or tile of a file cut at a
// given byte still holds, and the rows those bytes hold; files of other
// writers laid out again with their directory first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/ccitt_fax.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/tiff_directory.h"
#include "imageio/tiff_lzw.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_lists.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"
#include "tiff_test_util.h"

namespace tiffcut {

enum class Coding { None, LZW, LZWPredictor, PackBits, JPEG, Huffman, G3, G3TwoD, G4 };

inline bool Fax(Coding c) { return c == Coding::Huffman || c == Coding::G3 || c == Coding::G3TwoD || c == Coding::G4; }

inline const char* Name(Coding c) {
  switch (c) {
    case Coding::None: return "none";
    case Coding::LZW: return "LZW";
    case Coding::LZWPredictor: return "LZW with predictor";
    case Coding::PackBits: return "PackBits";
    case Coding::JPEG: return "JPEG";
    case Coding::Huffman: return "modified Huffman";
    case Coding::G3: return "Group 3";
    case Coding::G3TwoD: return "Group 3 2-D";
    case Coding::G4: return "Group 4";
  }
  return "?";
}

inline uint16_t CompressionTag(Coding c) {
  switch (c) {
    case Coding::None: return 1;
    case Coding::LZW: case Coding::LZWPredictor: return 5;
    case Coding::PackBits: return 32773;
    case Coding::JPEG: return 7;
    case Coding::Huffman: return 2;
    case Coding::G3: case Coding::G3TwoD: return 3;
    case Coding::G4: return 4;
  }
  return 1;
}

// A picture: RGB rows, or bilevel rows of packed bits (1 black), top first.
// Every row is about as costly to code as the next: a cut keeps about its
// share of the rows.
struct Source {
  int width = 0, height = 0;
  bool bilevel = false;
  std::vector<uint8_t> px;
  int64_t RowBytes() const { return bilevel ? (int64_t(width) + 7) / 8 : int64_t(width) * 3; }
  const uint8_t* Row(int y) const { return px.data() + RowBytes() * y; }
};

inline Source ColourSource(int w, int h) {
  Source s{w, h, false, tifftest::Noise(size_t(w) * size_t(h) * 3, 77, 24)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &s.px[(size_t(y) * size_t(w) + size_t(x)) * 3];
      p[0] = uint8_t(p[0] + x * 200 / w), p[1] = uint8_t(p[1] + (x + y) % 97 * 2), p[2] = uint8_t(p[2] + 120);
    }
  return s;
}

inline Source BilevelSource(int w, int h) {
  Source s{w, h, true, std::vector<uint8_t>(size_t((w + 7) / 8) * size_t(h), 0)};
  const std::vector<uint8_t> noise = tifftest::Noise(size_t(w) * size_t(h), 5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (noise[size_t(y) * size_t(w) + size_t(x)] % 5 == 0 || (x / 4 + y / 3) % 11 == 0)
        s.px[size_t(y) * size_t((w + 7) / 8) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  return s;
}

// PackBits, each row on its own: runs of three or more as repeats, the rest
// as literals of up to 128 bytes.
inline void PackBitsRow(const uint8_t* row, int64_t n, std::vector<uint8_t>& out) {
  int64_t i = 0;
  while (i < n) {
    int64_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(uint8_t(int8_t(1 - run)));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    int64_t lit = 0;
    while (i + lit < n && lit < 128 &&
           !(i + lit + 2 < n && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2]))
      ++lit;
    out.push_back(uint8_t(lit - 1));
    out.insert(out.end(), row + i, row + i + lit);
    i += lit;
  }
}

// Rows y0 .. y0 + rows - 1, columns x0 .. x0 + width - 1 of the picture
// coded as one strip or tile (a complete one: a prefix of a chunk's rows
// codes to what a chunk of that many rows would be).
inline std::vector<uint8_t> CodeChunk(Coding c, const Source& s, int x0, int y0, int width, int rows) {
  const int64_t rowBytes = s.bilevel ? (int64_t(width) + 7) / 8 : int64_t(width) * 3;
  const int64_t from = s.bilevel ? x0 / 8 : int64_t(x0) * 3;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  auto take = [&](int y) {
    std::memcpy(row.data(), s.Row(y0 + y) + from, size_t(rowBytes));
    return row.data();
  };
  TMemoryStream out;
  bool abort = false;
  switch (c) {
    case Coding::None:
      for (int y = 0; y < rows; ++y) out.WriteBuffer(take(y), rowBytes);
      break;
    case Coding::LZW:
    case Coding::LZWPredictor: {
      void* state = nullptr;
      for (int y = 0; y < rows; ++y) {
        uint8_t* r = take(y);
        if (c == Coding::LZWPredictor)
          for (int64_t i = rowBytes - 1; i >= 3; --i) r[i] = uint8_t(r[i] - r[i - 3]);
        TIFFLZWCompress(r, int(rowBytes), out, state, &abort);
      }
      TIFFLZWCompress(nullptr, 0, out, state, &abort);
      break;
    }
    case Coding::PackBits: {
      std::vector<uint8_t> coded;
      for (int y = 0; y < rows; ++y) PackBitsRow(take(y), rowBytes, coded);
      out.WriteBuffer(coded.data(), int64_t(coded.size()));
      break;
    }
    case Coding::JPEG: {
      TIEBitmap part(width, rows, ieRGB24);
      for (int y = 0; y < rows; ++y) {
        const uint8_t* rgb = take(y);
        uint8_t* bgr = part.GetScanline(y);
        for (int x = 0; x < width; ++x) bgr[3 * x] = rgb[3 * x + 2], bgr[3 * x + 1] = rgb[3 * x + 1], bgr[3 * x + 2] = rgb[3 * x];
      }
      TIOParamsVals params;
      params.JPEG_QUALITY = 92;
      TIEProgressRec rec;
      rec.Aborting = &abort;
      EncodeJpeg(out, part, params, rec);
      break;
    }
    case Coding::Huffman:
      for (int y = 0; y < rows; ++y) CCITTHuffmanEncodeRow(take(y), width, out, 1, &abort);
      break;
    case Coding::G3:
    case Coding::G3TwoD:
    case Coding::G4: {
      TCCITTEncoder state;
      const auto code = c == Coding::G3 ? CCITTG3EncodeRow : c == Coding::G3TwoD ? CCITTG3EncodeRow2D : CCITTG4EncodeRow;
      for (int y = 0; y < rows; ++y) code(take(y), width, out, 1, &abort, state);
      code(nullptr, 0, out, 1, &abort, state);
      break;
    }
  }
  EXPECT_FALSE(abort) << Name(c);
  return tifftest::StreamBytes(out);
}

// One strip or tile of a file: where it stands in the picture and in the file.
struct Chunk {
  int x0 = 0, y0 = 0, width = 0, rows = 0;
  int64_t offset = 0, count = 0;
  // The bytes of it that the first `size` bytes of the file hold.
  int64_t Held(int64_t size) const { return std::clamp<int64_t>(size - offset, 0, count); }
};

struct File {
  std::vector<uint8_t> bytes;
  std::vector<Chunk> chunks;
  int64_t dataStart = 0;  // the first byte after the directory and its values
};

// The picture as a TIFF in the given coding: strips of chunkRows rows
// (chunkWidth 0), or tiles of chunkWidth x chunkRows; the directory first,
// the chunks after it in their order.
inline File MakeFile(Coding c, const Source& s, int chunkWidth, int chunkRows) {
  const bool tiled = chunkWidth > 0;
  const int cw = tiled ? chunkWidth : s.width;
  File f;
  std::vector<std::vector<uint8_t>> data;
  for (int y0 = 0; y0 < s.height; y0 += chunkRows)
    for (int x0 = 0; x0 < s.width; x0 += cw) {
      Chunk k;
      k.x0 = x0, k.y0 = y0, k.width = cw, k.rows = std::min(chunkRows, s.height - y0);
      data.push_back(CodeChunk(c, s, x0, y0, cw, k.rows));
      k.count = int64_t(data.back().size());
      f.chunks.push_back(k);
    }
  const uint32_t n = uint32_t(f.chunks.size());
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<uint32_t> offsets, counts;
    for (const Chunk& k : f.chunks) offsets.push_back(uint32_t(k.offset)), counts.push_back(uint32_t(k.count));
    std::vector<tifftest::E> tags = {{256, 4, 1, {uint32_t(s.width)}},
                                     {257, 4, 1, {uint32_t(s.height)}},
                                     {259, 3, 1, {CompressionTag(c)}}};
    if (s.bilevel) {
      tags.push_back({258, 3, 1, {1}});
      tags.push_back({262, 3, 1, {0}});
      tags.push_back({277, 3, 1, {1}});
    } else {
      tags.push_back({258, 3, 3, {8, 8, 8}});
      tags.push_back({262, 3, 1, {c == Coding::JPEG ? 6u : 2u}});
      tags.push_back({277, 3, 1, {3}});
    }
    if (c == Coding::G3TwoD) tags.push_back({292, 4, 1, {1}});
    if (c == Coding::LZWPredictor) tags.push_back({317, 3, 1, {2}});
    if (tiled) {
      tags.push_back({322, 4, 1, {uint32_t(chunkWidth)}});
      tags.push_back({323, 4, 1, {uint32_t(chunkRows)}});
      tags.push_back({324, 4, n, offsets});
      tags.push_back({325, 4, n, counts});
    } else {
      tags.push_back({273, 4, n, offsets});
      tags.push_back({278, 4, 1, {uint32_t(chunkRows)}});
      tags.push_back({279, 4, n, counts});
    }
    std::sort(tags.begin(), tags.end(), [](const tifftest::E& a, const tifftest::E& b) { return a.tag < b.tag; });
    tifftest::TiffBuilder b(true);
    b.Dir(tags);
    for (size_t i = 0; i < data.size(); ++i) {
      const uint32_t at = b.Data(data[i]);
      if (i == 0) f.dataStart = at;
      f.chunks[i].offset = at;
    }
    f.bytes = b.Bytes();
  }
  return f;
}

// The bytes of chunk k's part of row y of a picture of 24-bit or 1-bit rows.
inline std::vector<uint8_t> ChunkRow(TIEBitmap& b, const Chunk& k, int y) {
  const bool bw = b.GetPixelFormat() == ieBW1;
  const int64_t from = bw ? k.x0 / 8 : int64_t(k.x0) * 3, bytes = bw ? k.width / 8 : int64_t(k.width) * 3;
  const uint8_t* row = b.GetScanline(k.y0 + y);
  return std::vector<uint8_t>(row + from, row + from + bytes);
}

inline bool White(const std::vector<uint8_t>& part) {
  return std::all_of(part.begin(), part.end(), [](uint8_t v) { return v == 0xFF; });
}

// How many of chunk k's rows, from its first, the cut picture shows as the
// whole file does.
inline int RowsKept(TIEBitmap& cut, TIEBitmap& whole, const Chunk& k) {
  int r = 0;
  while (r < k.rows && ChunkRow(cut, k, r) == ChunkRow(whole, k, r)) ++r;
  return r;
}

// The rows of chunk k that `held` of its bytes hold, between lo and hi:
// row r is held when the chunk's first r + 1 rows coded on their own fit,
// and not when even their codes without the close of the chunk (an end code,
// an end of facsimile block, padding: at most `slack` bytes) do not. JPEG
// rows are held a block row at a time.
inline void RowsHeld(Coding c, const Source& s, const Chunk& k, int64_t held, int& lo, int& hi) {
  const int step = c == Coding::JPEG ? 16 : 1;
  const int64_t slack = c == Coding::None || c == Coding::PackBits || c == Coding::Huffman ? 0 : 4;
  lo = hi = 0;
  for (int rows = step; rows <= k.rows; rows += step) {
    const int64_t size = int64_t(CodeChunk(c, s, k.x0, k.y0, k.width, rows).size());
    if (size <= held) lo = rows;
    if (size - slack <= held) hi = rows;
    if (size - slack > held) break;
  }
  // A fax row cut off inside can match its whole row, when what the cut took
  // leaves it as it was.
  if (Fax(c)) hi = std::min(hi + 1, k.rows);
  // The last row of a JPEG block row takes its colours partly from the
  // blocks below it.
  if (c == Coding::JPEG && lo < k.rows) lo = std::max(0, lo - 1);
}

// The first directory of a TIFF in memory (which must outlive it).
struct FirstDirectory {
  TIEMemStream stream;
  TTIFFDirectory dir;
  bool found = false;
  explicit FirstDirectory(const std::vector<uint8_t>& tiff) : stream(tiff.data(), int64_t(tiff.size())) {
    int64_t base;
    bool intel;
    uint32_t first;
    if (ReadTIFFHeader(stream, true, base, intel, first)) WalkTIFFDirectories(stream, base, intel, first, 0, dir, found);
  }
};

// The strips or tiles of the first page of a TIFF, in their order.
inline std::vector<Chunk> ChunksOf(const std::vector<uint8_t>& tiff) {
  const FirstDirectory first(tiff);
  const TTIFFDirectory& dir = first.dir;
  std::vector<Chunk> chunks;
  if (!first.found) return chunks;
  const int width = int(dir.GetInteger(256, 0)), height = int(dir.GetInteger(257, 0));
  const bool tiled = dir.Has(324);
  const int cw = tiled ? int(dir.GetInteger(322, 0)) : width;
  const int ch = tiled ? int(dir.GetInteger(323, 0)) : int(std::min<int64_t>(dir.GetInteger(278, height), height));
  const std::vector<int64_t> offsets = dir.GetIntegerArray(tiled ? 324 : 273, 1 << 20);
  const std::vector<int64_t> counts = dir.GetIntegerArray(tiled ? 325 : 279, 1 << 20);
  if (cw <= 0 || ch <= 0 || offsets.size() != counts.size()) return chunks;
  size_t i = 0;
  for (int y0 = 0; y0 < height; y0 += ch)
    for (int x0 = 0; x0 < width && i < offsets.size(); x0 += cw, ++i) {
      Chunk k;
      k.x0 = x0, k.y0 = y0, k.width = std::min(cw, width - x0), k.rows = std::min(ch, height - y0);
      k.offset = offsets[i], k.count = counts[i];
      chunks.push_back(k);
    }
  return chunks;
}

// A TIFF of another writer laid out again with the first directory's entries
// right after the header and the strips or tiles after them in their order
// (offsets of other kinds and sub-directories are left out). With keep >= 0,
// its first keep bytes with the byte count of the strip or tile they cut
// off inside cut to what they hold of it.
inline std::vector<uint8_t> DirectoryFirst(const std::vector<uint8_t>& tiff, int64_t keep = -1) {
  const FirstDirectory first(tiff);
  const TTIFFDirectory& dir = first.dir;
  if (!first.found) return {};
  const bool tiled = dir.Has(324);
  const uint16_t offsetTag = tiled ? 324 : 273, countTag = tiled ? 325 : 279;
  const std::vector<int64_t> offsets = dir.GetIntegerArray(offsetTag, 1 << 20);
  const std::vector<int64_t> counts = dir.GetIntegerArray(countTag, 1 << 20);
  if (offsets.size() != counts.size()) return {};
  std::vector<int64_t> placed(offsets.size(), 0);
  std::vector<uint8_t> out;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<tifftest::E> tags;
    for (const TTIFFEntry& e : dir.Entries) {
      if (e.Tag == 330 || e.Tag == 513 || e.Tag == 514 || e.Tag == 34665 || e.Tag == 34853) continue;
      tifftest::E t{e.Tag, e.Type, e.Count, {}};
      if (e.Tag == offsetTag || e.Tag == countTag) {
        t.type = 4;
        for (size_t i = 0; i < offsets.size(); ++i) {
          int64_t v = e.Tag == offsetTag ? placed[i] : counts[i];
          // (Chunks the cut leaves nothing of keep their counts: libtiff
          // takes a count of 0 for a sign to guess every count again.)
          if (e.Tag == countTag && keep > placed[i]) v = std::min(counts[i], keep - placed[i]);
          t.values.push_back(uint32_t(v));
        }
      } else {
        std::vector<uint8_t> raw;
        if (!dir.GetRawBytes(e.Tag, raw)) continue;
        const int size = TIFFTypeSize(e.Type);
        for (size_t i = 0; i + size_t(std::min(size, 4)) <= raw.size(); i += size_t(std::min(size, 4)))
          t.values.push_back(size == 1 ? raw[i] : size == 2 ? dir.Get16(&raw[i]) : dir.Get32(&raw[i]));
      }
      tags.push_back(t);
    }
    tifftest::TiffBuilder b(dir.Intel);
    b.Dir(tags);
    for (size_t i = 0; i < offsets.size(); ++i) {
      std::vector<uint8_t> chunk(size_t(std::max<int64_t>(counts[i], 0)));
      if (!dir.ReadAt(offsets[i], chunk.data(), int64_t(chunk.size()))) return {};
      placed[i] = b.Data(chunk);
    }
    out = b.Bytes();
  }
  if (keep >= 0 && keep < int64_t(out.size())) out.resize(size_t(keep));
  return out;
}

}  // namespace tiffcut
