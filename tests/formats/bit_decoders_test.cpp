// The fax, deflate, ThunderScan and JPEG strip decoders on small hand-made
// strips (the reference test compares them with libtiff's own decoding).
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "formats/fax_decoders.h"
#include "formats/lz77_decoder.h"
#include "formats/reader_support.h"
#include "formats/thunder_decoder.h"
#include "formats/tiff_jpeg_decoder.h"
#include "platform/notice.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bits written most significant first; the last byte is padded with zeros.
Bytes BitsToBytes(const std::string& bits) {
  // Sizes the buffer from every character, spaces included, so it can be too long; the resize at
  // the end trims it to the bits counted. For "1000 00011 0000000" "00111 000" that is 27
  // characters, four bytes allocated, and 24 bits, three bytes kept.
  Bytes out((bits.size() + 7) / 8, 0);
  size_t i = 0;
  for (char c : bits) {
    if (c == ' ') continue;
    // Bit i lands in byte i / 8 under mask 0x80 >> (i % 8), so the first bit is the top bit of
    // byte 0 and bit 9 sets 0x40 in byte 1. Any character other than '1' and ' ' counts as a zero
    // bit.
    if (c == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
    ++i;
  }
  out.resize((i + 7) / 8);
  return out;
}

// Mirrors the bits inside each byte (bit k moves to bit 7 - k), so 0xC0 becomes 0x03; the vector
// is taken by value, leaving the caller's bytes as they were.
Bytes ReverseEachByte(Bytes b) {
  for (auto& v : b) {
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k)
      if (v & (1 << k)) r |= uint8_t(0x80 >> k);
    v = r;
  }
  return b;
}

// Decodes into `size` bytes followed by guard bytes that must stay.
Bytes Decode(TDecoder& d, const Bytes& packed, size_t size) {
  // Eight guard bytes of 0xA5 follow the room for the decoded data; a decoder that writes more
  // than `size` bytes changes one of them and the loop below reports it.
  Bytes target(size + 8, 0xA5);
  const uint8_t* s = packed.data();
  uint8_t* t = target.data();
  // DecodeData receives the source and target pointers as variables, and the deflate tests below
  // expect it to move them past what it used; here their new values are dropped.
  d.DecodeData(s, t, int64_t(packed.size()), int64_t(size));
  for (size_t i = size; i < target.size(); ++i) EXPECT_EQ(target[i], 0xA5) << "wrote past the target";
  // Only the first `size` bytes are returned, so callers compare the decoded part without the
  // guards.
  target.resize(size);
  return target;
}

// T.4 codes used below.
const char* kEOL = "000000000001";

// ---- Group 3 ------------------------------------------------------------------------------------

TEST(Fax3Decoder, RowsFoundAtTheirEOLs) {
  struct Case {
    const char* what;
    std::string bits;
    uint32_t width;
    size_t rows;
    Bytes expected;
  };
  // Each expected vector holds rows * ceil(width / 8) bytes with black as 1 bits. In the first
  // case white 64 plus white 0 leave eight zero bytes and black 8 sets the ninth to 0xFF; when the
  // data runs out, the one row read gives 0x3F 0xC0 (two white, eight black) and the second row
  // keeps its zeros.
  const std::vector<Case> cases = {
      {"make-up 64 then terminating 0, black 8", std::string(kEOL) + "11011 00110101 000101", 72, 1,
       {0, 0, 0, 0, 0, 0, 0, 0, 0xFF}},
      {"two rows", std::string(kEOL) + "1011 000101 1011" + kEOL + "00110101 0000010111", 16, 2,
       {0x0F, 0xF0, 0xFF, 0xFF}},
      {"fill bits before the EOL", std::string("0000") + kEOL + "0111 11" + "0000000" + kEOL + "0111 11", 4, 2,
       {0x30, 0x30}},
      {"without EOLs nothing is found", "1011 000101 1011 1011 000101 1011", 16, 2, {0, 0, 0, 0}},
      {"an invalid code ends its row only", std::string(kEOL) + "1011 000000001" + kEOL + "00110101 0000010111", 16, 2,
       {0x00, 0x00, 0xFF, 0xFF}},
      {"data that runs out leaves white", std::string(kEOL) + "0111 000101", 16, 2, {0x3F, 0xC0, 0, 0}},
      {"black make-up 1728 plus 16", std::string(kEOL) + "00110101 0000001100101 0000010111 " + kEOL, 1744, 1,
       Bytes(218, 0xFF)},
  };
  for (const Case& c : cases) {
    // Bytes per row round up: width 72 gives 9 and width 1744 gives 218, which is why the last
    // case expects 218 bytes of 0xFF for its one row.
    const size_t size = c.rows * ((c.width + 7) / 8);
    // The second argument switches reversed bit order, as the second decoder shows; both must
    // yield the same rows, one from the bits as written and one from each byte mirrored.
    TCCITTFax3Decoder d(0, false, false, c.width);
    EXPECT_EQ(Decode(d, BitsToBytes(c.bits), size), c.expected) << c.what;
    TCCITTFax3Decoder reversed(0, true, false, c.width);
    EXPECT_EQ(Decode(reversed, ReverseEachByte(BitsToBytes(c.bits)), size), c.expected) << c.what << ", reversed bits";
  }
}

TEST(Fax3Decoder, TwoDimensionalStripsAreRefused) {
  try {
    // Bit 0 of the first argument makes the constructor throw, so the line after it runs only if
    // the strip was accepted.
    TCCITTFax3Decoder d(1, false, false, 100);
    ADD_FAILURE() << "a two-dimensional strip was accepted";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Cannot load image. Two-dimensional fax coding is not supported for TIF/TIFF files: T4Options 1 sets bit 0.");
  }
  // Options 4 leaves bit 0 clear, and the constructor accepts it.
  EXPECT_NO_THROW(TCCITTFax3Decoder(4, false, false, 100)) << "fill bits alone decode";
}

// ---- modified Huffman -------------------------------------------------------------------------------

TEST(MHDecoder, RowsFollowEachOther) {
  // Width 10: row 1 white 3 black 7; row 2 white 10.
  const Bytes packed = BitsToBytes("1000 00011 0000000" "00111 000");
  // Row 1's codes take nine bits; the seven zeros after them bring row 2's code to the start of
  // byte 2, and row 1 decodes to the ten bits 0001111111, that is 0x1F 0xC0.
  TCCITTMHDecoder d(0, false, false, 10);
  EXPECT_EQ(Decode(d, packed, 4), (Bytes{0x1F, 0xC0, 0x00, 0x00}));
}

TEST(MHDecoder, WordAlignedRowsSkipAPaddingByte) {
  // Row 1 (white 10) ends in byte 0, so row 2 starts at byte 2; byte 1 is padding.
  const Bytes packed = {BitsToBytes("00111000")[0], 0xFF, BitsToBytes("0111 0001")[0], BitsToBytes("01000000")[0]};
  // The third argument asks for word-aligned rows; with it the decoder skips byte 1 before reading
  // row 2.
  TCCITTMHDecoder aligned(0, false, true, 10);
  EXPECT_EQ(Decode(aligned, packed, 4), (Bytes{0x00, 0x00, 0x3F, 0xC0}));
  TCCITTMHDecoder plain(0, false, false, 10);
  // Without alignment the 0xFF byte is read as code bits, so row 2 does not come out as it does
  // for the aligned decoder.
  EXPECT_NE(Decode(plain, packed, 4), (Bytes{0x00, 0x00, 0x3F, 0xC0})) << "the padding byte is not skipped";
}

TEST(FaxDecoders, ReversedBitOrderTurnsThePackedBytesInPlace) {
  // Row 1 white 3 black 7, row 2 white 10 (width 10), with an EOL first for Group 3.
  const Bytes mhBits = BitsToBytes("1000 00011 0000000" "00111 000");
  // Here an EOL comes before each row and the row codes follow without padding, unlike the MH
  // string above.
  const Bytes g3Bits = BitsToBytes(std::string(kEOL) + "1000 00011" + kEOL + "00111");
  struct Case {
    const char* what;
    bool reverse;
    bool group3;
  };
  for (const Case c : {Case{"MH, reversed", true, false}, Case{"MH, normal", false, false},
                       Case{"Group 3, reversed", true, true}, Case{"Group 3, normal", false, true}}) {
    const Bytes& bits = c.group3 ? g3Bits : mhBits;
    // A copy that may change: the decoder rewrites the strip's bytes, and afterwards they are
    // compared with the normal-order bits.
    Bytes packed = c.reverse ? ReverseEachByte(bits) : bits;
    // Exactly four bytes, two rows of ten pixels.
    Bytes target(4, 0xA5);
    const uint8_t* s = packed.data();
    uint8_t* t = target.data();
    if (c.group3) {
      TCCITTFax3Decoder d(0, c.reverse, false, 10);
      d.DecodeData(s, t, int64_t(packed.size()), 4);
    } else {
      TCCITTMHDecoder d(0, c.reverse, false, 10);
      d.DecodeData(s, t, int64_t(packed.size()), 4);
    }
    EXPECT_EQ(target, (Bytes{0x1F, 0xC0, 0x00, 0x00})) << c.what;
    // The strip's bytes now read in normal order, whichever order they came in.
    EXPECT_EQ(packed, bits) << c.what;
  }
}

TEST(FaxDecoders, RandomDataStaysInsideTheTarget) {
  // A fixed seed makes every run feed the same 300 strips, so a failure repeats.
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    Bytes packed(rng() % 200);
    // ANDing two draws leaves each bit set with odds of one in four, so zeros dominate and long
    // runs of them resemble EOL prefixes and long codes.
    for (auto& b : packed) b = uint8_t(rng() & rng());  // mostly zero bits: long codes and EOLs
    const uint32_t width = 1 + rng() % 100;
    // Zero to five whole rows of room, so size can be 0 while data remains; the guards in Decode
    // catch any write beyond it.
    const size_t size = ((width + 7) / 8) * (rng() % 6);
    // Bit 0 of the round switches bit reversal and bit 1 switches word alignment for MH, so all
    // four mixes occur.
    TCCITTFax3Decoder g3(0, round & 1, false, width);
    Decode(g3, packed, size);
    TCCITTMHDecoder mh(0, round & 1, round & 2, width);
    Decode(mh, packed, size);
  }
}

// ---- deflate ----------------------------------------------------------------------------------------

Bytes Deflate(const Bytes& data) {
  // compressBound gives the most compress2 can need; compress2 writes a zlib-wrapped stream at
  // level 9 and sets size to what it used, which the resize keeps.
  uLongf size = compressBound(uLong(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

Bytes Pattern(size_t n, int seed) {
  Bytes b(n);
  // Deterministic bytes that vary with the seed: with seed 1, i = 0 gives 1 and i = 32 gives (224
  // + 1) ^ 1 = 224.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 7 + seed) ^ (i >> 5));
  return b;
}

TEST(LZ77Decoder, OneStreamInOneCall) {
  const Bytes data = Pattern(5000, 1);
  const Bytes packed = Deflate(data);
  // Z_FINISH is the flush mode for inflating; the second argument false keeps one stream across
  // calls, unlike the resetting decoder further down.
  TLZ77Decoder d(Z_FINISH, false);
  // BeginDecoding comes before any DecodeData and EndDecoding after the last, in every deflate
  // test.
  d.BeginDecoding();
  Bytes out(data.size());
  const uint8_t* s = packed.data();
  uint8_t* t = out.data();
  d.DecodeData(s, t, int64_t(packed.size()), int64_t(out.size()));
  EXPECT_EQ(out, data);
  EXPECT_EQ(d.LastResult(), Z_STREAM_END);
  // Both pointers come back advanced: the whole input consumed and the whole 5000-byte output
  // filled.
  EXPECT_EQ(s, packed.data() + packed.size()) << "source written back past the input";
  EXPECT_EQ(t, out.data() + out.size()) << "target written back past the output";
  // After the end of the stream, further calls do nothing.
  Bytes more(10, 0x5A);
  const uint8_t* s2 = packed.data();
  uint8_t* t2 = more.data();
  // With the stream ended the decoder writes nothing and leaves t2 where it was, even when handed
  // the same input again.
  d.DecodeData(s2, t2, int64_t(packed.size()), 10);
  EXPECT_EQ(more, Bytes(10, 0x5A));
  EXPECT_EQ(t2, more.data());
  d.EndDecoding();
}

TEST(LZ77Decoder, StreamSplitOverManyCalls) {
  const Bytes data = Pattern(20000, 2);
  const Bytes packed = Deflate(data);
  // Partial flush, one stream: the input arrives in 97-byte chunks, the last one shorter.
  TLZ77Decoder d(Z_PARTIAL_FLUSH, false);
  d.BeginDecoding();
  Bytes out(data.size());
  const uint8_t* s = packed.data();
  uint8_t* t = out.data();
  const uint8_t* const end = packed.data() + packed.size();
  while (s < end) {
    const int64_t chunk = std::min<int64_t>(97, end - s);
    const uint8_t* before = s;
    // The room offered is what is left of the output, so the decoder never sees space beyond the
    // 20000 bytes.
    d.DecodeData(s, t, chunk, out.data() + out.size() - t);
    // ASSERT leaves the test at once if a chunk is not taken whole; otherwise the while loop would
    // spin on a source that no longer advances.
    ASSERT_EQ(s, before + chunk) << "each chunk is consumed";
  }
  EXPECT_EQ(out, data);
  EXPECT_EQ(d.LastResult(), Z_STREAM_END);
  d.EndDecoding();
}

TEST(LZ77Decoder, EveryCallAFreshStreamWhenResetting) {
  const Bytes a = Pattern(300, 3), b = Pattern(400, 4);
  const Bytes pa = Deflate(a), pb = Deflate(b);
  // true starts a fresh inflate stream on every call, so two separate zlib streams decode through
  // one decoder with a single BeginDecoding.
  TLZ77Decoder d(Z_PARTIAL_FLUSH, true);
  d.BeginDecoding();
  Bytes outA(a.size()), outB(b.size());
  const uint8_t* s = pa.data();
  uint8_t* t = outA.data();
  d.DecodeData(s, t, int64_t(pa.size()), int64_t(outA.size()));
  s = pb.data();
  t = outB.data();
  d.DecodeData(s, t, int64_t(pb.size()), int64_t(outB.size()));
  EXPECT_EQ(outA, a);
  EXPECT_EQ(outB, b);
  d.EndDecoding();
}

TEST(LZ77Decoder, ShortOutputAndDamagedData) {
  const Bytes data = Pattern(1000, 5);
  const Bytes packed = Deflate(data);
  TLZ77Decoder d(Z_PARTIAL_FLUSH, false);
  d.BeginDecoding();
  Bytes out(100);
  const uint8_t* s = packed.data();
  uint8_t* t = out.data();
  // Room for 100 of the 1000 bytes: the decoder fills it and stops with input left over, as the
  // two counters report.
  d.DecodeData(s, t, int64_t(packed.size()), 100);
  EXPECT_EQ(d.OutputBytesLeft(), 0);
  EXPECT_GT(d.InputBytesLeft(), 0);
  EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 100));
  d.EndDecoding();

  Bytes damaged = packed;
  // A zero first byte breaks the zlib header; the error shows in LastResult as Z_DATA_ERROR, and
  // DecodeData does not throw.
  damaged[0] = 0x00;  // not a zlib header
  TLZ77Decoder bad(Z_PARTIAL_FLUSH, false);
  bad.BeginDecoding();
  s = damaged.data();
  t = out.data();
  EXPECT_NO_THROW(bad.DecodeData(s, t, int64_t(damaged.size()), 100));
  EXPECT_EQ(bad.LastResult(), Z_DATA_ERROR);
  bad.EndDecoding();
}

// ---- ThunderScan --------------------------------------------------------------------------------

TEST(ThunderDecoder, CodesOfEachKind) {
  struct Case {
    const char* what;
    Bytes packed;
    uint32_t width;
    size_t size;
    Bytes expected;
  };
  // Pixels are four bits, two to a byte, high nibble first; the top two bits of each code byte
  // pick its kind. In the first case 0xC9 is a raw 9 and 0x05 repeats it five times, six pixels,
  // 0x99 0x99 0x99; upward deltas turn 15 + 1 into 0; and row 2 of the last case starts its deltas
  // +1, 0 from 0, not from row 1's 3, giving 0x11.
  const std::vector<Case> cases = {
      {"raw 9 then a run of 5", {0xC9, 0x05}, 6, 3, {0x99, 0x99, 0x99}},
      {"odd width ends in a high nibble", {0xC1, 0xC2, 0xC3}, 3, 2, {0x12, 0x30}},
      {"run stops at the row end", {0xC4, 0x3F}, 3, 2, {0x44, 0x40}},
      {"2-bit deltas 0, +1, -1", {0xC5, 0x47}, 4, 2, {0x55, 0x65}},
      {"2-bit delta code 2 writes nothing", {0xC5, 0x69}, 2, 1, {0x56}},
      {"3-bit deltas +3, -3", {0xC5, 0x9D}, 3, 2, {0x58, 0x50}},
      {"3-bit delta code 4 writes nothing", {0xC5, 0xA2}, 2, 1, {0x57}},
      {"deltas wrap upwards", {0xCF, 0x50}, 4, 2, {0xF0, 0x00}},
      {"deltas wrap downwards", {0xC0, 0x7E}, 3, 2, {0x0F, 0xE0}},
      {"rows start afresh", {0xC3, 0x01, 0x51}, 2, 2, {0x33, 0x11}},
  };
  for (const Case& c : cases) {
    // The constructor takes the width in pixels; each case's size is ceil(width / 2) bytes per row
    // times its rows.
    TThunderDecoder d(c.width);
    EXPECT_EQ(Decode(d, c.packed, c.size), c.expected) << c.what;
  }
}

TEST(ThunderDecoder, ShortDataLeavesTheRowAsItWas) {
  TThunderDecoder d(4);
  // Two bytes of 0xEE show which bytes the decoder touches.
  Bytes target = {0xEE, 0xEE};
  const Bytes packed = {0xC1};
  const uint8_t* s = packed.data();
  uint8_t* t = target.data();
  // One source byte, a raw 1, against room for four pixels: the first byte becomes 0x10 with its
  // low nibble cleared, and the second keeps 0xEE.
  d.DecodeData(s, t, 1, 2);
  EXPECT_EQ(target, (Bytes{0x10, 0xEE}));
}

// ---- JPEG strips --------------------------------------------------------------------------------

// A width x height picture compressed with libjpeg: `tables` gets a
// tables-only stream and `image` the abbreviated image (or, with
// abbreviated false, a complete one).
struct JpegParts {
  Bytes tables, image, complete;
};

// An RGB picture, three bytes a pixel: red rises with x, green with y, and blue is (x + y) * 8 cut
// to a byte, so at x = 12 of width 24 red is 127.
Bytes Picture(int w, int h) {
  Bytes rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[size_t(y * w + x) * 3];
      p[0] = uint8_t(x * 255 / w);
      p[1] = uint8_t(y * 255 / h);
      p[2] = uint8_t((x + y) * 8);
    }
  return rgb;
}

// Mode 0 writes a complete stream, 1 only the tables, 2 an image without tables; hs and vs are the
// sampling factors of component 0.
Bytes Compress(int w, int h, int components, J_COLOR_SPACE space, int hs, int vs, int mode) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest gives libjpeg a memory buffer that grows as needed; it ends up in mem and size
  // and is freed below.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  // jpeg_set_colorspace also sets each component's sampling factors, so the chosen ones are
  // written after it.
  jpeg_set_colorspace(&c, space);
  c.comp_info[0].h_samp_factor = hs;
  c.comp_info[0].v_samp_factor = vs;
  // The tables come from the same settings as the images, so a mode 2 stream made with the same
  // arguments decodes with them.
  if (mode == 1) {  // tables only
    jpeg_write_tables(&c);
  } else {
    // jpeg_suppress_tables(TRUE) marks the tables as already sent and jpeg_start_compress(FALSE)
    // does not write them all, so the stream holds only the image.
    if (mode == 2) jpeg_suppress_tables(&c, TRUE);
    jpeg_start_compress(&c, mode == 2 ? FALSE : TRUE);
    Bytes pic = Picture(w, h);
    Bytes row(size_t(w) * components);
    while (c.next_scanline < c.image_height) {
      const int y = int(c.next_scanline);
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < components; ++k) row[size_t(x * components + k)] = pic[size_t(y * w + x) * 3 + k];
      JSAMPROW r[1] = {row.data()};
      jpeg_write_scanlines(&c, r, 1);
    }
    jpeg_finish_compress(&c);
  }
  Bytes out(mem, mem + size);
  // The buffer from jpeg_mem_dest is released with free once copied.
  free(mem);
  jpeg_destroy_compress(&c);
  return out;
}

// libjpeg's own decoding of a complete stream, blue first.
Bytes PlainDecode(const Bytes& jpeg, J_COLOR_SPACE out) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  // Set between reading the header and starting, where libjpeg takes it; callers ask for
  // JCS_EXT_BGR to match the decoder's blue-first output.
  d.out_color_space = out;
  jpeg_start_decompress(&d);
  Bytes pixels(size_t(d.output_width) * d.output_height * d.output_components);
  while (d.output_scanline < d.output_height) {
    // Points at the row libjpeg writes next; it reads one line per call.
    JSAMPROW r[1] = {&pixels[size_t(d.output_scanline) * d.output_width * d.output_components]};
    jpeg_read_scanlines(&d, r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

// One strip holding every row, with 8-bit samples.
TImageProperties StripProperties(int w, int h, int samples, TSampleScheme scheme) {
  TImageProperties p;
  p.Width = uint32_t(w);
  p.Height = uint32_t(h);
  p.SampleCount = uint8_t(samples);
  p.SampleBits = 8;
  p.Scheme = scheme;
  p.PlanarLayout = 1;
  p.StripRows = {uint32_t(h)};
  return p;
}

TEST(TIFFJPEGDecoder, StripWithSharedTablesMatchesLibjpeg) {
  const int w = 24, h = 16;
  // Three streams of one picture: tables only, the abbreviated strip, and the complete image whose
  // libjpeg decoding gives the expected pixels.
  const Bytes tables = Compress(w, h, 3, JCS_YCbCr, 2, 2, 1);
  const Bytes strip = Compress(w, h, 3, JCS_YCbCr, 2, 2, 2);
  const Bytes complete = Compress(w, h, 3, JCS_YCbCr, 2, 2, 0);
  TImageProperties p = StripProperties(w, h, 3, ssYCbCr);
  // The strip holds no tables of its own, so the decoder must take them from JPEGTableData.
  p.JPEGTableData = tables;
  p.ChromaSubsampling = {2, 2};
  TTIFFJPEGDecoder d(&p);
  std::vector<std::string> warnings;
  // Any warning would be collected here; none may arrive.
  d.OnWarning = [&](const std::string& m) { warnings.push_back(m); };
  d.BeginDecoding();
  const Bytes got = Decode(d, strip, size_t(w) * h * 3);
  d.EndDecoding();
  EXPECT_EQ(got, PlainDecode(complete, JCS_EXT_BGR));
  EXPECT_TRUE(warnings.empty());
}

TEST(TIFFJPEGDecoder, OnlyYCbCrStripsTurnIntoColours) {
  // RGB and grey strips reach the library's colour conversion as an unknown
  // colour space, which it refuses.
  struct Case {
    const char* what;
    int components;
    J_COLOR_SPACE space;
    TSampleScheme scheme;
  };
  for (const Case& c : {Case{"RGB", 3, JCS_RGB, ssRGB}, Case{"grey", 1, JCS_GRAYSCALE, ssGray}}) {
    const Bytes jpeg = Compress(16, 8, c.components, c.space, 1, 1, 0);
    TImageProperties p = StripProperties(16, 8, c.components, c.scheme);
    TTIFFJPEGDecoder d(&p);
    d.BeginDecoding();
    try {
      Decode(d, jpeg, size_t(16 * 8 * c.components));
      ADD_FAILURE() << c.what << ": decoded";
    } catch (const EInvalidGraphic& e) {
      // rfind from position 0 matches only at the start, so this checks that the text begins "JPEG
      // error #".
      EXPECT_EQ(std::string(e.what()).rfind("JPEG error #", 0), 0u) << c.what << ": " << e.what();
    }
    d.EndDecoding();
  }
  // Full-size chroma, given as 1 x 1 or not given at all.
  const Bytes ycc = Compress(16, 8, 3, JCS_YCbCr, 1, 1, 0);
  for (const bool given : {true, false}) {
    TImageProperties p = StripProperties(16, 8, 3, ssYCbCr);
    // Without the field the decoder must still accept the 1 x 1 stream.
    if (given) p.ChromaSubsampling = {1, 1};
    TTIFFJPEGDecoder d(&p);
    d.BeginDecoding();
    EXPECT_EQ(Decode(d, ycc, size_t(16 * 8 * 3)), PlainDecode(ycc, JCS_EXT_BGR)) << "factors given: " << given;
    d.EndDecoding();
  }
}

// An n x n YCbCr strip, the same with its last quarter cut off, and their
// properties.
struct TCutStrip {
  Bytes whole, cut;
  TImageProperties p;
};
TCutStrip CutYCbCrStrip(int n) {
  TCutStrip s;
  s.whole = Compress(n, n, 3, JCS_YCbCr, 2, 2, 0);
  // Drops the last quarter of the bytes, so the decoder runs out before the bottom rows.
  s.cut.assign(s.whole.begin(), s.whole.end() - long(s.whole.size() / 4));
  s.p = StripProperties(n, n, 3, ssYCbCr);
  s.p.ChromaSubsampling = {2, 2};
  return s;
}

TEST(TIFFJPEGDecoder, WarningsGoToTheWarningBox) {
  std::vector<std::pair<TNoticeAction, std::string>> calls;
  // No OnWarning is set here, and the warnings reach this hook instead; the lambda holds `calls`
  // by reference.
  SetNoticeHook([&](TNoticeAction a, const std::string& text, int) { calls.push_back({a, text}); });
  const int n = 96;
  auto [jpeg, cut, p] = CutYCbCrStrip(n);
  TTIFFJPEGDecoder d(&p);
  d.BeginDecoding();
  EXPECT_NO_THROW(Decode(d, cut, size_t(n) * n * 3));
  d.EndDecoding();
  // Cleared before any ASSERT can leave the test, so the hook never outlives `calls`.
  SetNoticeHook(nullptr);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), (std::pair<TNoticeAction, std::string>{naWarning, jpeg_strip_messages::kUnexpectedEnd}));
  // The library's own warning about the cut data, once, after the box about the end.
  EXPECT_LE(calls.size(), 2u);
  for (const auto& c : calls) EXPECT_EQ(c.first, naWarning);
}

TEST(TIFFJPEGDecoder, HeadersThatDisagreeWithTheTIFFAreRefused) {
  const Bytes jpeg = Compress(16, 8, 3, JCS_YCbCr, 2, 2, 0);
  struct Case {
    const char* what;
    std::function<void(TImageProperties&)> change;
    size_t size;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"width", [](TImageProperties& p) { p.Width = 15; }, 16 * 8 * 3, jpeg_strip_messages::kImproperSize},
      {"rows per strip", [](TImageProperties& p) { p.StripRows = {4}; }, 16 * 8 * 3, jpeg_strip_messages::kImproperSize},
      {"components", [](TImageProperties& p) { p.SampleCount = 1; }, 16 * 8 * 3,
       jpeg_strip_messages::kImproperComponents},
      {"precision", [](TImageProperties& p) { p.SampleBits = 12; }, 16 * 8 * 3, jpeg_strip_messages::kImproperPrecision},
      {"sampling", [](TImageProperties& p) { p.ChromaSubsampling = {1, 1}; }, 16 * 8 * 3,
       jpeg_strip_messages::kImproperSampling},
      {"fractional rows", [](TImageProperties&) {}, 16 * 8 * 3 - 1, jpeg_strip_messages::kFractionalScanline},
  };
  for (const Case& c : cases) {
    TImageProperties p = StripProperties(16, 8, 3, ssYCbCr);
    p.ChromaSubsampling = {2, 2};
    // Changed before the decoder is made from p.
    c.change(p);
    TTIFFJPEGDecoder d(&p);
    d.BeginDecoding();
    Bytes target(c.size);
    const uint8_t* s = jpeg.data();
    uint8_t* t = target.data();
    try {
      d.DecodeData(s, t, int64_t(jpeg.size()), int64_t(target.size()));
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EGraphicCompression& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
}

TEST(TIFFJPEGDecoder, TilesAreCheckedAgainstTheTileWidthAndTheImageHeight) {
  struct Case {
    int jpegWidth, jpegHeight;
    bool accepted;
  };
  // Image 40 x 24 in 16 x 8 tiles: a tile stream must be the tile width, 16, and as tall as the
  // image, 24; 16 x 8 and 32 x 24 are refused with kImproperSize.
  for (const Case& c : {Case{16, 24, true}, Case{16, 8, false}, Case{32, 24, false}}) {
    const Bytes jpeg = Compress(c.jpegWidth, c.jpegHeight, 3, JCS_YCbCr, 1, 1, 0);
    TImageProperties p = StripProperties(40, 24, 3, ssYCbCr);
    p.ChromaSubsampling = {1, 1};
    p.Flags |= flTiled;
    p.TileW = 16;
    p.TileH = 8;
    TTIFFJPEGDecoder d(&p);
    d.BeginDecoding();
    const std::string name = std::to_string(c.jpegWidth) + " x " + std::to_string(c.jpegHeight);
    try {
      EXPECT_EQ(Decode(d, jpeg, size_t(c.jpegWidth) * c.jpegHeight * 3), PlainDecode(jpeg, JCS_EXT_BGR)) << name;
      EXPECT_TRUE(c.accepted) << name << ": accepted";
    } catch (const EGraphicCompression& e) {
      EXPECT_FALSE(c.accepted) << name << ": " << e.what();
      EXPECT_STREQ(e.what(), jpeg_strip_messages::kImproperSize) << name;
    }
    d.EndDecoding();
  }
}

TEST(TIFFJPEGDecoder, TablesFieldHoldingAnImageIsBogus) {
  TImageProperties p = StripProperties(16, 8, 3, ssYCbCr);
  // A complete image where tables belong; BeginDecoding throws kBogusTables, so the check happens
  // there, before any strip.
  p.JPEGTableData = Compress(16, 8, 3, JCS_YCbCr, 2, 2, 0);
  TTIFFJPEGDecoder d(&p);
  try {
    d.BeginDecoding();
    ADD_FAILURE() << "accepted";
  } catch (const EGraphicCompression& e) {
    EXPECT_STREQ(e.what(), jpeg_strip_messages::kBogusTables);
  }
}

TEST(TIFFJPEGDecoder, ShortStripWarnsOnceAndCompletes) {
  const int n = 96;
  auto [jpeg, cut, p] = CutYCbCrStrip(n);
  TTIFFJPEGDecoder d(&p);
  std::vector<std::string> warnings;
  d.OnWarning = [&](const std::string& m) { warnings.push_back(m); };
  d.BeginDecoding();
  Bytes got;
  // The 96 x 96 strip lacks its last quarter of bytes, yet decoding fills all 96 * 96 * 3 bytes
  // and reports the early end once.
  EXPECT_NO_THROW(got = Decode(d, cut, size_t(n) * n * 3));
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), jpeg_strip_messages::kUnexpectedEnd), 1);
  // The top rows came from the data.
  const Bytes full = PlainDecode(jpeg, JCS_EXT_BGR);
  ASSERT_EQ(got.size(), full.size());
  // n * 3 * 4 = 1152 bytes, the first four rows of 288 bytes, must match libjpeg's decoding of the
  // whole stream.
  EXPECT_TRUE(std::equal(full.begin(), full.begin() + n * 3 * 4, got.begin()));
}

TEST(TIFFJPEGDecoder, WarningBoxHoldsTheLibrarysFormattedText) {
  // Bytes between the last scan and its end-of-image marker: the library
  // warns with the count and the marker filled into its text.
  const Bytes whole = Compress(16, 8, 3, JCS_YCbCr, 1, 1, 0);
  // The last two bytes are the end-of-image marker; they are cut, 40 filler bytes go in, and the
  // marker is put back.
  ASSERT_GE(whole.size(), 2u);
  Bytes padded(whole.begin(), whole.end() - 2);
  padded.insert(padded.end(), 40, 0x11);
  padded.insert(padded.end(), {0xFF, 0xD9});
  TImageProperties p = StripProperties(16, 8, 3, ssYCbCr);
  TTIFFJPEGDecoder d(&p);
  std::vector<std::string> warnings;
  d.OnWarning = [&](const std::string& m) { warnings.push_back(m); };
  d.BeginDecoding();
  EXPECT_NO_THROW(Decode(d, padded, size_t(16 * 8 * 3)));
  d.EndDecoding();
  ASSERT_EQ(warnings.size(), 1u);
  char expected[JMSG_LENGTH_MAX];
  // %*u skips the count without storing it, so sscanf returns 1 once the marker's hex digits are
  // read; %2s takes at most two of them.
  EXPECT_EQ(std::sscanf(warnings[0].c_str(), "Corrupt JPEG data: %*u extraneous bytes before marker 0x%2s", expected), 1)
      << warnings[0];
  EXPECT_STREQ(expected, "d9") << warnings[0];
}

TEST(TIFFJPEGDecoder, TargetTallerThanTheStripGetsTheLibrarysWarning) {
  // A 16 x 8 strip read into room for 12 rows: the library's own warning
  // about too many lines, the strip's rows, and the rest left untouched.
  const int w = 16, h = 8, rows = 12;
  const Bytes whole = Compress(w, h, 3, JCS_YCbCr, 1, 1, 0);
  TImageProperties p = StripProperties(w, h, 3, ssYCbCr);
  TTIFFJPEGDecoder d(&p);
  std::vector<std::string> warnings;
  d.OnWarning = [&](const std::string& m) { warnings.push_back(m); };
  d.BeginDecoding();
  // Zeroed so that bytes the decoder leaves alone can be told apart.
  Bytes target(size_t(w) * rows * 3, 0);
  const uint8_t* s = whole.data();
  uint8_t* t = target.data();
  // Room for 12 rows of 48 bytes, 576 bytes, against the strip's 8 rows, 384 bytes; the last 192
  // must stay zero.
  EXPECT_NO_THROW(d.DecodeData(s, t, int64_t(whole.size()), int64_t(target.size())));
  d.EndDecoding();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("too many scanlines"), std::string::npos) << warnings[0];
  const Bytes full = PlainDecode(whole, JCS_EXT_BGR);
  ASSERT_EQ(full.size(), size_t(w) * h * 3);
  EXPECT_TRUE(std::equal(full.begin(), full.end(), target.begin()));
  EXPECT_TRUE(std::all_of(target.begin() + std::ptrdiff_t(full.size()), target.end(), [](uint8_t b) { return b == 0; }));
}

TEST(TIFFJPEGDecoder, GarbageRaisesTheLibraryError) {
  TImageProperties p = StripProperties(16, 8, 3, ssYCbCr);
  TTIFFJPEGDecoder d(&p);
  d.BeginDecoding();
  const Bytes garbage = {0x12, 0x34, 0x56, 0x78};
  Bytes target(16 * 8 * 3);
  const uint8_t* s = garbage.data();
  uint8_t* t = target.data();
  try {
    // Four bytes with no JPEG start marker; the library's error reaches the caller as
    // EInvalidGraphic.
    d.DecodeData(s, t, 4, int64_t(target.size()));
    ADD_FAILURE() << "accepted";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(std::string(e.what()).rfind("JPEG error #", 0), 0u) << e.what();
  }
}

}  // namespace
