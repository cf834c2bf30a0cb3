/*
 * Builds small picture files in memory as byte vectors for tests, with one writer per format that
 * lays out headers, tables and run-length or deflate coded data from a spec struct a test fills
 * in. The little- and big-endian Put helpers append integers for every writer, and Fill copies a
 * finished vector into a memory stream rewound to position 0 for a reader to load. MakeTiff,
 * MakeSgi, MakeRla and MakePsp take table offsets from the output size as it grows, so the pieces
 * must be appended in the order the code writes them. GreyTiff and GreyPsp set the fields of an
 * 8-bit grey picture and pass it to MakeTiff and MakePsp.
 */
#pragma once
// Hand-made picture files for the preview readers' tests: small writers of
// TIFF directories, SGI, Autodesk, RLA and Paint Shop Pro files that put
// exactly the fields a test names into place (Debian has no writer for some
// of these formats, and the others are easier to vary by hand).
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/streams.h"

namespace previewfiles {

using Bytes = std::vector<uint8_t>;

inline void Put16LE(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void Put32LE(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
inline void Put16BE(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
inline void Put32BE(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
// Overwrites four bytes at `at` in little-endian order; nothing is appended, so the vector must
// already hold at + 4 bytes.
inline void Set32LE(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A stream holding the bytes, at position 0.
inline void Fill(TMemoryStream& s, const Bytes& b) {
  // Clearing first means a reused stream holds only these bytes; for empty input the write is
  // skipped and the stream stays empty.
  s.Clear();
  if (!b.empty()) s.WriteBuffer(b.data(), int64_t(b.size()));
  s.SetPosition(0);
}

// ---- TIFF -------------------------------------------------------------------------------------

// One directory of a TIFF file; values larger than four bytes go to the
// data area after the directory.
struct TiffEntry {
  uint16_t tag, type;
  std::vector<uint32_t> values;  // numbers (rationals as numerator, denominator pairs)
};

struct TiffSpec {
  bool bigEndian = false;
  std::vector<TiffEntry> entries;  // written in this order
  std::vector<Bytes> strips;       // StripOffsets and StripByteCounts are added for them
};

// Bytes per value: SHORT (3) takes 2, LONG (4) and each half of a RATIONAL (5) take 4, and every
// other type is written as single bytes.
inline int TiffTypeSize(uint16_t type) { return type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 4 : 1; }

// The spec is taken by value because the strip tags are appended to its entries. Layout: an 8-byte
// header, the strips, the directory at an even offset, then a data area for values longer than
// four bytes.
inline Bytes MakeTiff(TiffSpec spec) {
  Bytes out;
  auto put16 = [&](Bytes& b, uint32_t v) { spec.bigEndian ? Put16BE(b, v) : Put16LE(b, v); };
  auto put32 = [&](Bytes& b, uint32_t v) { spec.bigEndian ? Put32BE(b, v) : Put32LE(b, v); };
  // Strips first, right after the header.
  out.insert(out.end(), spec.bigEndian ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
  put16(out, 42);
  put32(out, 0);  // directory offset, set below
  std::vector<uint32_t> offsets, counts;
  for (const Bytes& s : spec.strips) {
    // Strips sit back to back from offset 8, right after the header.
    offsets.push_back(uint32_t(out.size()));
    counts.push_back(uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  // The strip tags are written last, after all of the caller's entries.
  if (!spec.strips.empty()) {
    spec.entries.push_back({273, 4, offsets});
    spec.entries.push_back({279, 4, counts});
  }
  // Pads to an even offset so the directory starts on a word boundary.
  if (out.size() % 2) out.push_back(0);
  const uint32_t directory = uint32_t(out.size());
  Bytes head;
  put32(head, directory);
  // Patches the directory offset into bytes 4 to 7 in the file's byte order; the scratch vector
  // lets put32 be reused.
  std::memcpy(out.data() + 4, head.data(), 4);
  // Out-of-line values follow the 2-byte entry count, the 12-byte entries and the 4-byte next
  // offset. Example: GreyTiff with a 5-byte strip has 8 entries and its directory at 14 (13
  // padded), so dataStart = 14 + 2 + 96 + 4 = 116.
  const size_t dataStart = directory + 2 + 12 * spec.entries.size() + 4;
  Bytes dir, data;
  put16(dir, uint32_t(spec.entries.size()));
  for (const TiffEntry& e : spec.entries) {
    put16(dir, e.tag);
    put16(dir, e.type);
    // A RATIONAL counts one per numerator and denominator pair, so its values vector holds twice
    // the count.
    const size_t count = e.type == 5 ? e.values.size() / 2 : e.values.size();
    put32(dir, uint32_t(count));
    Bytes v;
    for (uint32_t x : e.values) {
      if (TiffTypeSize(e.type) == 1)
        v.push_back(uint8_t(x));
      else if (TiffTypeSize(e.type) == 2)
        put16(v, x);
      else
        put32(v, x);
    }
    // Values of four bytes or less are left-justified in the field and zero-padded; larger ones
    // get an offset into the data area, which grows in entry order. Example: one strip's offset
    // fits inline, while three strips' offsets (12 bytes) go to the data area.
    if (v.size() <= 4) {
      v.resize(4, 0);
      dir.insert(dir.end(), v.begin(), v.end());
    } else {
      put32(dir, uint32_t(dataStart + data.size()));
      data.insert(data.end(), v.begin(), v.end());
    }
  }
  // A next-directory offset of zero makes this the only directory.
  put32(dir, 0);
  out.insert(out.end(), dir.begin(), dir.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// ---- SGI --------------------------------------------------------------------------------------

struct SgiSpec {
  // Width and height go into 16-bit fields, so only their low 16 bits are kept.
  int width = 1, height = 1, channels = 1, bytesPerSample = 1;
  bool rle = false;
  // Samples per channel, rows bottom to top (16-bit values for 2 bytes).
  std::vector<std::vector<uint16_t>> planes;
};

// SGI run-length packets of one row: literal packets only (flag 0x80).
inline Bytes SgiPackRow(const std::vector<uint16_t>& row, int bytes) {
  // Runs are a count below 0x80 followed by one sample, and literals are 0x80 | n followed by n
  // samples; every count is written at the sample size. Example with one byte per sample:
  // {5,5,5,7} gives 3 5, 0x81 7, 0.
  Bytes out;
  auto sample = [&](uint16_t v) {
    if (bytes == 2)
      Put16BE(out, v);
    else
      out.push_back(uint8_t(v));
  };
  size_t i = 0;
  while (i < row.size()) {
    // A run where three or more equal samples follow, literals otherwise.
    size_t run = 1;
    while (i + run < row.size() && row[i + run] == row[i] && run < 127) ++run;
    // Two equal samples stay in a literal; only three or more, up to 127, become a run.
    if (run >= 3) {
      sample(uint16_t(run));
      sample(row[i]);
      i += run;
      continue;
    }
    size_t n = 0;
    // A literal stops before the next three equal samples or at 127. It always takes at least one
    // sample, since a run of three at i was ruled out above, so the outer loop always advances.
    while (i + n < row.size() && n < 127) {
      if (i + n + 2 < row.size() && row[i + n] == row[i + n + 1] && row[i + n] == row[i + n + 2]) break;
      ++n;
    }
    sample(uint16_t(0x80 | n));
    for (size_t k = 0; k < n; ++k) sample(row[i + k]);
    i += n;
  }
  // A zero count ends the row.
  sample(0);
  return out;
}

// The 512-byte header is big-endian: bytes 0x01 0xDA, storage (1 for RLE), bytes per sample,
// dimension (2 for one channel, 3 otherwise), width, height, channel count, minimum 0 and maximum
// 255 or 65535.
inline Bytes MakeSgi(const SgiSpec& s) {
  Bytes out(512, 0);
  out[0] = 0x01;
  out[1] = 0xDA;
  out[2] = s.rle ? 1 : 0;
  out[3] = uint8_t(s.bytesPerSample);
  out[5] = s.channels == 1 ? 2 : 3;
  out[6] = uint8_t(s.width >> 8);
  out[7] = uint8_t(s.width);
  out[8] = uint8_t(s.height >> 8);
  out[9] = uint8_t(s.height);
  out[11] = uint8_t(s.channels);
  out[15] = 0;  // minimum
  out[16] = 0; out[17] = 0; out[18] = s.bytesPerSample == 2 ? 0xFF : 0; out[19] = 0xFF;  // maximum
  // Uncompressed data is each whole plane in turn; every plane must hold width x height samples.
  if (!s.rle) {
    for (const auto& plane : s.planes)
      for (uint16_t v : plane) {
        if (s.bytesPerSample == 2)
          Put16BE(out, v);
        else
          out.push_back(uint8_t(v));
      }
    return out;
  }
  // RLE files put a table of row start offsets after the header, then a table of row lengths, each
  // 4 bytes big-endian per row of every channel, indexed by channel * height + row. Example: one
  // channel of 2 rows puts the tables at 512 and 520 and the first row at 528.
  const size_t rows = size_t(s.height) * s.channels;
  const size_t tables = out.size();
  out.resize(tables + rows * 8, 0);
  for (int z = 0; z < s.channels; ++z)
    for (int y = 0; y < s.height; ++y) {
      std::vector<uint16_t> row(s.planes[size_t(z)].begin() + y * s.width,
                                s.planes[size_t(z)].begin() + (y + 1) * s.width);
      const Bytes packed = SgiPackRow(row, s.bytesPerSample);
      const size_t i = size_t(z) * s.height + size_t(y);
      // A row's offset is the output size before it is appended, so rows follow in channel, then
      // row, order.
      const uint32_t at = uint32_t(out.size());
      for (int k = 0; k < 4; ++k) out[tables + 4 * i + k] = uint8_t(at >> (24 - 8 * k));
      for (int k = 0; k < 4; ++k) out[tables + 4 * rows + 4 * i + k] = uint8_t(packed.size() >> (24 - 8 * k));
      out.insert(out.end(), packed.begin(), packed.end());
    }
  return out;
}

// ---- Autodesk ---------------------------------------------------------------------------------

inline Bytes MakeAutodesk(int width, int height, const Bytes& palette768, const Bytes& pixels) {
  // Writes 0x9119, width, height, two zero words, the bytes 8 and 0 and the 32-bit width * height,
  // all little-endian, then zero-pads the header to 32 bytes; palette and pixels are appended as
  // given, with their lengths unchecked.
  Bytes out;
  Put16LE(out, 0x9119);
  Put16LE(out, uint32_t(width));
  Put16LE(out, uint32_t(height));
  Put16LE(out, 0);
  Put16LE(out, 0);
  out.push_back(8);
  out.push_back(0);
  Put32LE(out, uint32_t(width * height));
  out.resize(32, 0);
  out.insert(out.end(), palette768.begin(), palette768.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// ---- RLA --------------------------------------------------------------------------------------

struct RlaSpec {
  int width = 1, height = 1;
  bool matte = false;
  int bits = 8;
  std::string gamma = "";
  std::string type = "rgb";
  bool bottomUp = true;  // active window bottom below top
  std::vector<std::vector<uint16_t>> channels;  // red, green, blue(, matte), rows in stored order
};

// RLA run-length packets: runs for repeats of 3 or more, literals otherwise.
inline Bytes RlaPack(const Bytes& data) {
  // A run is count - 1 then the byte, and a literal is -n as a signed byte then n bytes, each up
  // to 128. Example: {9,9,9,4} gives 2 9, 0xFF 4. It works on bytes, so 16-bit samples are packed
  // byte by byte.
  Bytes out;
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && data[i + run] == data[i] && run < 128) ++run;
    if (run >= 3) {
      out.push_back(uint8_t(run - 1));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    size_t n = 0;
    while (i + n < data.size() && n < 128) {
      if (i + n + 2 < data.size() && data[i + n] == data[i + n + 1] && data[i + n] == data[i + n + 2]) break;
      ++n;
    }
    out.push_back(uint8_t(-int(n)));
    out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
    i += n;
  }
  return out;
}

// A 740-byte header of big-endian 16-bit fields, then a table of 4-byte row offsets, then each
// row's channels in turn, each as a 16-bit packed length followed by RlaPack bytes.
inline Bytes MakeRla(const RlaSpec& s) {
  Bytes out(740, 0);
  auto set16 = [&](size_t at, int v) {
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
  };
  // With bottomUp, bottom is 0 and top is height - 1; otherwise they swap, e.g. height 4 gives
  // bottom 3 and top 0.
  const int bottom = s.bottomUp ? 0 : s.height - 1, top = s.bottomUp ? s.height - 1 : 0;
  // The same window is written at offsets 0 and 8.
  for (size_t w : {size_t(0), size_t(8)}) {
    set16(w, 0);
    set16(w + 2, s.width - 1);
    set16(w + 4, bottom);
    set16(w + 6, top);
  }
  // 3 at 20, the matte count (1 or 0) at 22 and 0xFFFE at 26.
  set16(20, 3);
  set16(22, s.matte ? 1 : 0);
  set16(26, 0xFFFE);
  // Gamma and type are copied up to 16 and 32 bytes; the zeroed header ends a shorter string,
  // while one of full length gets no terminator.
  std::memcpy(out.data() + 28, s.gamma.data(), std::min<size_t>(16, s.gamma.size()));
  std::memcpy(out.data() + 580, s.type.data(), std::min<size_t>(32, s.type.size()));
  // Above 8 bits, samples are stored as two bytes each.
  set16(658, s.bits);
  set16(662, s.bits);
  const size_t table = out.size();
  out.resize(table + 4 * size_t(s.height), 0);
  const int channels = s.matte ? 4 : 3;
  const int bytes = s.bits > 8 ? 2 : 1;
  for (int y = 0; y < s.height; ++y) {
    const uint32_t at = uint32_t(out.size());
    for (int k = 0; k < 4; ++k) out[table + 4 * size_t(y) + k] = uint8_t(at >> (24 - 8 * k));
    for (int c = 0; c < channels; ++c) {
      Bytes raw;
      for (int x = 0; x < s.width; ++x) {
        // channels must hold 3 vectors, or 4 with matte, each of width x height samples in stored
        // row order.
        const uint16_t v = s.channels[size_t(c)][size_t(y * s.width + x)];
        if (bytes == 2)
          Put16BE(raw, v);
        else
          raw.push_back(uint8_t(v));
      }
      const Bytes packed = RlaPack(raw);
      Put16BE(out, uint32_t(packed.size()));
      out.insert(out.end(), packed.begin(), packed.end());
    }
  }
  return out;
}

// ---- Paint Shop Pro ---------------------------------------------------------------------------

struct PspChannel {
  uint16_t type = 0;  // 0 composite, 1 red, 2 green, 3 blue
  Bytes data;         // the plane, row after row (stored as the file's compression says)
  uint16_t bitmapType = 0;
};

struct PspLayer {
  uint8_t type = 1;  // 1 raster for version 5, 2 vector...; version 3: 0 skipped
  std::vector<PspChannel> channels;
};

struct PspSpec {
  int major = 5;
  int width = 1, height = 1, depth = 24;
  bool greyscale = false;
  int compression = 0;  // 0 none, 1 run-length, 2 deflate, 3 JPEG
  double resolution = 72;
  int resolutionUnit = 1;
  std::vector<uint8_t> palette;  // blue, green, red, unused per entry
  std::vector<PspLayer> layers;
};

// Two or more equal bytes become 128 + run and the byte, run capped at 127; a lone byte becomes
// count 1 and the byte, so literals are never grouped. Example: {7,7,7,3} gives 131 7, 1 3.
inline Bytes PspPackRLE(const Bytes& d) {
  Bytes out;
  size_t i = 0;
  while (i < d.size()) {
    size_t run = 1;
    while (i + run < d.size() && d[i + run] == d[i] && run < 127) ++run;
    if (run >= 2) {
      out.push_back(uint8_t(128 + run));
      out.push_back(d[i]);
      i += run;
    } else {
      out.push_back(1);
      out.push_back(d[i]);
      ++i;
    }
  }
  return out;
}

// The buffer is sized by compressBound, then cut to the length compress reports; the output
// carries zlib's header and checksum.
inline Bytes PspDeflate(const Bytes& d) {
  uLongf size = compressBound(uLong(d.size()));
  Bytes out(size);
  compress(out.data(), &size, d.data(), uLong(d.size()));
  out.resize(size);
  return out;
}

// A block: header (version 3 with the initial data length) and contents.
inline void PspBlock(Bytes& out, int major, uint16_t id, const Bytes& contents) {
  out.insert(out.end(), {'~', 'B', 'K', 0});
  Put16LE(out, id);
  // Version 3 carries the length twice and other versions once; both equal the contents size.
  if (major == 3) Put32LE(out, uint32_t(contents.size()));
  Put32LE(out, uint32_t(contents.size()));
  out.insert(out.end(), contents.begin(), contents.end());
}

// A chunk that starts with its own 32-bit length (versions above 3).
inline Bytes PspChunk(int major, const Bytes& body) {
  // Every major other than 3 gets the prefix, whose length counts its own 4 bytes, e.g. a 10-byte
  // body is prefixed with 14.
  if (major == 3) return body;
  Bytes out;
  Put32LE(out, uint32_t(body.size() + 4));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes MakePsp(const PspSpec& s) {
  // File header: the 27-byte signature zero-padded to 32 bytes, then the major version as a byte
  // at 32, with the remaining bytes zero.
  Bytes out(36, 0);
  std::memcpy(out.data(), "Paint Shop Pro Image File\n\x1a", 27);
  out[32] = uint8_t(s.major);
  Bytes attributes;
  Put32LE(attributes, uint32_t(s.width));
  Put32LE(attributes, uint32_t(s.height));
  uint8_t r[8];
  // The double is copied in host byte order, which matches the little-endian layout only on a
  // little-endian host.
  std::memcpy(r, &s.resolution, 8);
  attributes.insert(attributes.end(), r, r + 8);
  attributes.push_back(uint8_t(s.resolutionUnit));
  Put16LE(attributes, uint32_t(s.compression));
  Put16LE(attributes, uint32_t(s.depth));
  Put16LE(attributes, 1);
  // Colour count: 2^24 for depth 24, otherwise 1 << depth, e.g. 256 for depth 8.
  Put32LE(attributes, s.depth == 24 ? 1u << 24 : 1u << s.depth);
  attributes.push_back(s.greyscale ? 1 : 0);
  Put32LE(attributes, 0);
  Put32LE(attributes, 0);
  Put16LE(attributes, uint32_t(s.layers.size()));
  Put32LE(attributes, 0);
  // Block 0 holds the attributes, block 2 the palette when one is given, and block 3 the bank of
  // layer blocks (4), each of which holds its channel blocks (5).
  PspBlock(out, s.major, 0, PspChunk(s.major, attributes));
  if (!s.palette.empty()) {
    Bytes body;
    // The entry count is the palette size / 4, since each entry takes four bytes.
    Put32LE(body, uint32_t(s.palette.size() / 4));
    body.insert(body.end(), s.palette.begin(), s.palette.end());
    PspBlock(out, s.major, 2, PspChunk(s.major, body));
  }
  Bytes bank;
  for (const PspLayer& layer : s.layers) {
    Bytes contents;
    Bytes info(115, 0);
    info[0] = layer.type;
    // Version 3 layers start with 256 zero bytes and then the info; later versions use a chunk of
    // a 16-bit name length, the name Layer and the info. Only the type byte of the 115-byte info
    // is set.
    if (s.major == 3) {
      contents.resize(256, 0);
      contents.insert(contents.end(), info.begin(), info.end());
    } else {
      Bytes body;
      Put16LE(body, 5);
      body.insert(body.end(), {'L', 'a', 'y', 'e', 'r'});
      body.insert(body.end(), info.begin(), info.end());
      contents = PspChunk(s.major, body);
    }
    Bytes counts;
    Put16LE(counts, 1);
    Put16LE(counts, uint32_t(layer.channels.size()));
    const Bytes countChunk = PspChunk(s.major, counts);
    contents.insert(contents.end(), countChunk.begin(), countChunk.end());
    for (const PspChannel& c : layer.channels) {
      // Compression 1 and 2 code the plane; any other value, JPEG included, stores it as given.
      Bytes stored = s.compression == 1 ? PspPackRLE(c.data) : s.compression == 2 ? PspDeflate(c.data) : c.data;
      Bytes head;
      // The channel header holds the stored size, the uncompressed size, bitmapType and the
      // channel type.
      Put32LE(head, uint32_t(stored.size()));
      Put32LE(head, uint32_t(c.data.size()));
      Put16LE(head, c.bitmapType);
      Put16LE(head, c.type);
      Bytes channel = PspChunk(s.major, head);
      channel.insert(channel.end(), stored.begin(), stored.end());
      PspBlock(contents, s.major, 5, channel);
    }
    // Layer blocks collect in the bank, which is wrapped in a single block 3 at the end.
    PspBlock(bank, s.major, 4, contents);
  }
  PspBlock(out, s.major, 3, bank);
  return out;
}

// An 8-bit grey TIFF of width x height whose single strip holds `strip`
// (PackBits coded when `packbits`) and stands for rowsPerStrip rows.
inline Bytes GreyTiff(int width, int height, int rowsPerStrip, const Bytes& strip, bool packbits = false) {
  // Tags: width (256), height (257), 8 bits (258), photometric 1 (262), one sample (277) and rows
  // per strip (278); 259 = 32773 marks PackBits, and the strip bytes are taken as already coded.
  TiffSpec t;
  t.entries = {{256, 4, {uint32_t(width)}}, {257, 4, {uint32_t(height)}}, {258, 3, {8}},
               {262, 3, {1}},               {277, 3, {1}},                {278, 4, {uint32_t(rowsPerStrip)}}};
  if (packbits) t.entries.push_back({259, 3, {32773}});
  t.strips = {strip};
  return MakeTiff(t);
}

// A grey Paint Shop Pro picture of width x height, run-length coded, whose
// one raster layer has one channel of `plane`.
inline Bytes GreyPsp(int width, int height, const Bytes& plane) {
  // Depth 8 with an identity grey palette whose entry i is i, i, i, 0; the channel has type 0 and
  // bitmapType 0, and MakePsp run-length codes it.
  PspSpec s;
  s.width = width, s.height = height, s.depth = 8, s.greyscale = true, s.compression = 1;
  for (int i = 0; i < 256; ++i) s.palette.insert(s.palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
  PspLayer layer;
  layer.channels.push_back({0, plane, 0});
  s.layers.push_back(layer);
  return MakePsp(s);
}

}  // namespace previewfiles
