#include "imageio/ccitt_fax.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/dib_containers.h"
#include "platform/streams.h"

namespace {

// ---------------------------------------------------------------- code tables (T.4)

struct TRunCode {
  int run;
  const char* bits;
};

constexpr TRunCode kWhiteCodes[] = {
    {0, "00110101"},     {1, "000111"},      {2, "0111"},        {3, "1000"},        {4, "1011"},
    {5, "1100"},         {6, "1110"},        {7, "1111"},        {8, "10011"},       {9, "10100"},
    {10, "00111"},       {11, "01000"},      {12, "001000"},     {13, "000011"},     {14, "110100"},
    {15, "110101"},      {16, "101010"},     {17, "101011"},     {18, "0100111"},    {19, "0001100"},
    {20, "0001000"},     {21, "0010111"},    {22, "0000011"},    {23, "0000100"},    {24, "0101000"},
    {25, "0101011"},     {26, "0010011"},    {27, "0100100"},    {28, "0011000"},    {29, "00000010"},
    {30, "00000011"},    {31, "00011010"},   {32, "00011011"},   {33, "00010010"},   {34, "00010011"},
    {35, "00010100"},    {36, "00010101"},   {37, "00010110"},   {38, "00010111"},   {39, "00101000"},
    {40, "00101001"},    {41, "00101010"},   {42, "00101011"},   {43, "00101100"},   {44, "00101101"},
    {45, "00000100"},    {46, "00000101"},   {47, "00001010"},   {48, "00001011"},   {49, "01010010"},
    {50, "01010011"},    {51, "01010100"},   {52, "01010101"},   {53, "00100100"},   {54, "00100101"},
    {55, "01011000"},    {56, "01011001"},   {57, "01011010"},   {58, "01011011"},   {59, "01001010"},
    {60, "01001011"},    {61, "00110010"},   {62, "00110011"},   {63, "00110100"},   {64, "11011"},
    {128, "10010"},      {192, "010111"},    {256, "0110111"},   {320, "00110110"},  {384, "00110111"},
    {448, "01100100"},   {512, "01100101"},  {576, "01101000"},  {640, "01100111"},  {704, "011001100"},
    {768, "011001101"},  {832, "011010010"}, {896, "011010011"}, {960, "011010100"}, {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"},
    {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"}, {1664, "011000"},
    {1728, "010011011"},
};

constexpr TRunCode kBlackCodes[] = {
    {0, "0000110111"},     {1, "010"},            {2, "11"},             {3, "10"},
    {4, "011"},            {5, "0011"},           {6, "0010"},           {7, "00011"},
    {8, "000101"},         {9, "000100"},         {10, "0000100"},       {11, "0000101"},
    {12, "0000111"},       {13, "00000100"},      {14, "00000111"},      {15, "000011000"},
    {16, "0000010111"},    {17, "0000011000"},    {18, "0000001000"},    {19, "00001100111"},
    {20, "00001101000"},   {21, "00001101100"},   {22, "00000110111"},   {23, "00000101000"},
    {24, "00000010111"},   {25, "00000011000"},   {26, "000011001010"},  {27, "000011001011"},
    {28, "000011001100"},  {29, "000011001101"},  {30, "000001101000"},  {31, "000001101001"},
    {32, "000001101010"},  {33, "000001101011"},  {34, "000011010010"},  {35, "000011010011"},
    {36, "000011010100"},  {37, "000011010101"},  {38, "000011010110"},  {39, "000011010111"},
    {40, "000001101100"},  {41, "000001101101"},  {42, "000011011010"},  {43, "000011011011"},
    {44, "000001010100"},  {45, "000001010101"},  {46, "000001010110"},  {47, "000001010111"},
    {48, "000001100100"},  {49, "000001100101"},  {50, "000001010010"},  {51, "000001010011"},
    {52, "000000100100"},  {53, "000000110111"},  {54, "000000111000"},  {55, "000000100111"},
    {56, "000000101000"},  {57, "000001011000"},  {58, "000001011001"},  {59, "000000101011"},
    {60, "000000101100"},  {61, "000001011010"},  {62, "000001100110"},  {63, "000001100111"},
    {64, "0000001111"},    {128, "000011001000"}, {192, "000011001001"}, {256, "000001011011"},
    {320, "000000110011"}, {384, "000000110100"}, {448, "000000110101"}, {512, "0000001101100"},
    {576, "0000001101101"}, {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"},
    {832, "0000001001101"}, {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"},
    {1344, "0000001010011"}, {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// The extended make-up codes, shared by both colours.
constexpr TRunCode kExtendedCodes[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

struct TCode {
  uint32_t bits = 0;
  int length = 0;
};

constexpr TCode Code(const char* text) {
  TCode c;
  for (const char* p = text; *p; ++p) {
    c.bits = (c.bits << 1) | uint32_t(*p == '1');
    ++c.length;
  }
  return c;
}

constexpr TCode kEOL = Code("000000000001");
constexpr TCode kPass = Code("0001");
constexpr TCode kHorizontal = Code("001");
// Vertical modes by a1 - b1 + 3: VL3, VL2, VL1, V0, VR1, VR2, VR3.
constexpr TCode kVertical[7] = {Code("0000010"), Code("000010"), Code("010"), Code("1"),
                                Code("011"),     Code("000011"), Code("0000011")};

// Lookup of the run codes by their next 13 bits: one table per colour.
constexpr int kLookupBits = 13;
struct TLookupEntry {
  uint16_t run = 0;
  uint8_t length = 0;  // 0: no code starts with these bits
  bool makeUp = false;
};

struct TTables {
  std::array<TLookupEntry, 1 << kLookupBits> lookup[2];  // 0 white, 1 black
  TCode terminating[2][64];
  TCode makeUp[2][41];  // index run / 64, 1..40

  TTables() {
    auto add = [&](int colour, const TRunCode& rc) {
      const TCode c = Code(rc.bits);
      const int shift = kLookupBits - c.length;
      for (uint32_t i = 0; i < (1u << shift); ++i) {
        TLookupEntry& e = lookup[colour][(c.bits << shift) | i];
        e.run = uint16_t(rc.run);
        e.length = uint8_t(c.length);
        e.makeUp = rc.run >= 64;
      }
      if (rc.run < 64)
        terminating[colour][rc.run] = c;
      else
        makeUp[colour][rc.run / 64] = c;
    };
    for (const TRunCode& rc : kWhiteCodes) add(0, rc);
    for (const TRunCode& rc : kBlackCodes) add(1, rc);
    for (const TRunCode& rc : kExtendedCodes) {
      add(0, rc);
      add(1, rc);
    }
  }
};

const TTables& Tables() {
  static const TTables tables;
  return tables;
}

uint8_t Reverse(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

const std::array<uint8_t, 256>& ReverseTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = Reverse(uint8_t(i));
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------- reading bits

// The coded bytes of a strip with their fill order.
struct TBits {
  const uint8_t* data;
  int64_t size;
  bool reversed;
  int64_t End() const { return size * 8; }
  uint8_t ByteAt(int64_t i) const {
    if (i < 0 || i >= size) return 0;
    return reversed ? ReverseTable()[data[i]] : data[i];
  }
  // 32 bits from bit position p, most significant first; zeros past the end.
  uint32_t Peek(int64_t p) const {
    const int64_t byte = p >> 3;
    uint64_t w = 0;
    for (int i = 0; i < 5; ++i) w = (w << 8) | ByteAt(byte + i);
    return uint32_t(w >> (8 - (p & 7)));
  }
  // Number of zero bits from p up to the next 1 bit (or to the end).
  int64_t Zeros(int64_t p) const {
    int64_t n = 0;
    while (p + n < End()) {
      const uint32_t w = Peek(p + n);
      if (w != 0) return n + __builtin_clz(w);
      n += 32;
    }
    return std::max<int64_t>(0, End() - p);
  }
};

// ---------------------------------------------------------------- row helpers

// Whether pixel x is black in a row whose set bits mean `oneIsBlack`.
template <bool OneIsBlack>
inline bool IsBlack(const uint8_t* row, int x) {
  const bool bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
  return OneIsBlack ? bit : !bit;
}

// The first x at or after `from` whose pixel is black (black true) or white,
// else width. Whole bytes of the other colour are passed over at once.
template <bool OneIsBlack>
int FindColour(const uint8_t* row, int from, int width, bool black) {
  if (from < 0) from = 0;
  int x = from;
  // Bytes that hold only pixels of the other colour.
  const uint8_t skip = (black != OneIsBlack) ? 0xFF : 0x00;
  while (x < width) {
    if ((x & 7) == 0) {
      while (x + 8 <= width && row[x >> 3] == skip) x += 8;
      if (x >= width) break;
    }
    if (IsBlack<OneIsBlack>(row, x) == black) return x;
    ++x;
  }
  return width;
}

// Pixels [from, to) of a 1-is-white row become black.
void PaintBlack(uint8_t* row, int from, int to) {
  if (from < 0) from = 0;
  if (to <= from) return;
  int x = from;
  while (x < to && (x & 7) != 0) {
    row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
    ++x;
  }
  const int wholeEnd = to & ~7;
  if (x < wholeEnd) {
    std::memset(row + (x >> 3), 0, size_t((wholeEnd - x) >> 3));
    x = wholeEnd;
  }
  for (; x < to; ++x) row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
}

int RowBytes(int width) { return (width + 7) / 8; }

// The first changing element on the reference row right of a0 whose colour is
// the opposite of `black`, and the next one after it (b1, b2 of T.4 4.2.1.3).
// a0 = -1 stands for the imaginary white pixel before the row.
template <bool OneIsBlack>
void FindB1B2(const uint8_t* reference, int a0, bool black, int width, int& b1, int& b2) {
  if (a0 < 0) {
    b1 = FindColour<OneIsBlack>(reference, 0, width, !black);
  } else {
    const int q = FindColour<OneIsBlack>(reference, a0, width, black);
    b1 = FindColour<OneIsBlack>(reference, q, width, !black);
  }
  b2 = FindColour<OneIsBlack>(reference, b1, width, black);
}

// ---------------------------------------------------------------- one-dimensional decoding

enum class TRunResult { Run, EndOfLine, Invalid, EndOfData };

// One code of the colour's table at p. On Run: run and makeUp set, p advanced.
// EndOfLine: p advanced past it (and its fill zeros). Invalid: p unchanged.
TRunResult ReadRunCode(const TBits& bits, int64_t& p, bool black, int& run, bool& makeUp) {
  if (p >= bits.End()) return TRunResult::EndOfData;
  const uint32_t w = bits.Peek(p);
  const TLookupEntry& e = Tables().lookup[black ? 1 : 0][w >> (32 - kLookupBits)];
  if (e.length != 0) {
    if (p + e.length > bits.End()) return TRunResult::EndOfData;
    p += e.length;
    run = e.run;
    makeUp = e.makeUp;
    return TRunResult::Run;
  }
  const int64_t zeros = bits.Zeros(p);
  if (zeros >= 11 && p + zeros >= bits.End()) return TRunResult::EndOfData;
  // End of line: eleven zeros and a 1, after at most 20 fill zeros (32 bits
  // in all). Longer runs of zeros match no code.
  if (zeros >= 11 && zeros <= 31) {
    p += zeros + 1;
    return TRunResult::EndOfLine;
  }
  return TRunResult::Invalid;
}

// Bits at `at` that match no code are passed over one at a time; a run of
// more than 31 zeros goes at once up to where an end of line could start.
int64_t SkipUnmatched(const TBits& bits, int64_t at) {
  const int64_t zeros = bits.Zeros(at);
  return at + (zeros > 31 ? zeros - 31 : 1);
}

// Eight to ten zeros and a 1 are the skip entries of the code tables: not
// runs, passed over whole. True (p past the entry) when one is at `at`.
bool SkipEntry(const TBits& bits, int64_t at, int64_t& p) {
  const int64_t zeros = bits.Zeros(at);
  if (zeros < 8 || zeros > 10 || at + zeros >= bits.End()) return false;
  p = at + zeros + 1;
  return true;
}

// Decodes one row one-dimensionally from p into a white-filled row.
int64_t Decode1D(uint8_t* row, const TBits& bits, int64_t p, int width) {
  int64_t start = p;  // the row's start mark
  bool black = false;
  int column = 0;
  bool pendingMakeUp = false;
  while (column < width || pendingMakeUp) {
    int run = 0;
    bool makeUp = false;
    const int64_t at = p;
    switch (ReadRunCode(bits, p, black, run, makeUp)) {
      case TRunResult::EndOfData: return bits.End();
      case TRunResult::EndOfLine:
        if (at == start) {
          start = p;  // end of line before the row: passed over
          continue;
        }
        if (black) PaintBlack(row, column, width);
        return p;
      case TRunResult::Invalid:
        if (SkipEntry(bits, at, p)) continue;  // passed over; the start mark stays
        // No code: the bits are skipped, and the start mark moves with them,
        // so an end of line right after them is passed over too.
        p = SkipUnmatched(bits, at);
        start = p;
        continue;
      case TRunResult::Run: break;
    }
    const int end = int(std::min<int64_t>(int64_t(column) + run, width));
    if (black) PaintBlack(row, column, end);
    column = end;
    pendingMakeUp = makeUp;
    if (!makeUp) black = !black;
  }
  return p;
}

// One run of horizontal mode (make-up codes and a terminating code). Skip
// entries and unknown bits are passed over as in one-dimensional rows. Run:
// total set, p past the run. EndOfLine: p at the start of the end of line
// (its fill zeros included). EndOfData: the data end first.
TRunResult ReadRun(const TBits& bits, int64_t& p, bool black, int& total) {
  total = 0;
  for (;;) {
    int run = 0;
    bool makeUp = false;
    const int64_t at = p;
    switch (ReadRunCode(bits, p, black, run, makeUp)) {
      case TRunResult::Run:
        total = int(std::min<int64_t>(int64_t(total) + run, 1 << 30));
        if (!makeUp) return TRunResult::Run;
        continue;
      case TRunResult::Invalid:
        if (!SkipEntry(bits, at, p)) p = SkipUnmatched(bits, at);
        continue;
      case TRunResult::EndOfLine: p = at; return TRunResult::EndOfLine;
      case TRunResult::EndOfData: return TRunResult::EndOfData;
    }
  }
}

// ---------------------------------------------------------------- encoding

// Collects code bits into bytes, most significant first, and hands whole bytes
// to the stream in the fill order.
class TBitSink {
 public:
  TBitSink(TCCITTEncoder& state, int fillOrder) : state_(state), reversed_(fillOrder == 2) {
    acc_ = state.PendingByte >> (8 - state.PendingBits);
    count_ = state.PendingBits;
  }
  void Put(TCode c) { Put(c.bits, c.length); }
  void Put(uint32_t bits, int length) {
    acc_ = (acc_ << length) | bits;
    count_ += length;
    while (count_ >= 8) {
      count_ -= 8;
      out_.push_back(uint8_t(acc_ >> count_));
    }
  }
  void PutRun(int run, bool black) {
    const TTables& t = Tables();
    const int colour = black ? 1 : 0;
    while (run > 2560) {
      Put(t.makeUp[colour][40]);
      run -= 2560;
    }
    if (run >= 64) {
      Put(t.makeUp[colour][run / 64]);
      run %= 64;
    }
    Put(t.terminating[colour][run]);
  }
  void PadToByte() {
    if (count_ > 0) Put(0, 8 - count_);
  }
  // Writes the whole bytes; the partial byte stays pending in the state.
  void Flush(TStream& stream, bool* abortFlag) {
    if (reversed_)
      for (uint8_t& b : out_) b = ReverseTable()[b];
    if (!out_.empty()) SafeStreamWrite(stream, abortFlag, out_.data(), int64_t(out_.size()));
    out_.clear();
    state_.PendingBits = count_;
    state_.PendingByte = uint8_t(count_ > 0 ? (acc_ << (8 - count_)) & 0xFF : 0);
  }

 private:
  TCCITTEncoder& state_;
  bool reversed_;
  uint64_t acc_ = 0;
  int count_ = 0;
  std::vector<uint8_t> out_;
};

// Runs alternate white, black, ... starting with white.
void Encode1D(TBitSink& sink, const uint8_t* row, int width) {
  int column = 0;
  bool black = false;
  while (column < width) {
    const int next = FindColour<true>(row, column, width, !black);
    sink.PutRun(next - column, black);
    column = next;
    black = !black;
  }
}

// One row coded against the reference row (both 1 = black).
void Encode2D(TBitSink& sink, const uint8_t* row, const uint8_t* reference, int width) {
  int a0 = -1;
  bool black = false;
  while (a0 < width) {
    const int a1 = FindColour<true>(row, a0 + 1, width, !black);
    int b1, b2;
    FindB1B2<true>(reference, a0, black, width, b1, b2);
    if (b2 < a1) {
      sink.Put(kPass);
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      sink.Put(kVertical[a1 - b1 + 3]);
      a0 = a1;
      black = !black;
    } else {
      const int a2 = FindColour<true>(row, a1, width, black);
      sink.Put(kHorizontal);
      sink.PutRun(a1 - std::max(a0, 0), black);
      sink.PutRun(a2 - a1, !black);
      a0 = a2;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- decoders

int64_t CCITTHuffmanDecodeRow(uint8_t* row, const uint8_t* data, int64_t dataSize, int fillOrder, int width) {
  const int64_t p = CCITTG3DecodeRow(row, data, dataSize, fillOrder, 0, width);
  return (p + 7) / 8;
}

int64_t CCITTG3DecodeRow(uint8_t* row, const uint8_t* data, int64_t dataSize, int fillOrder, int64_t bitPos,
                         int width) {
  if (width <= 0) return bitPos;
  std::memset(row, 0xFF, size_t(RowBytes(width)));
  const TBits bits{data, data ? std::max<int64_t>(0, dataSize) : 0, fillOrder == 2};
  if (bitPos < 0) bitPos = 0;
  if (bitPos >= bits.End()) return bits.End();
  return Decode1D(row, bits, bitPos, width);
}

int64_t CCITT2DDecodeRow(uint8_t* row, const uint8_t* data, int64_t dataSize, bool eolMode, int fillOrder,
                         int64_t bitPos, uint8_t* reference, int width) {
  if (width <= 0) return bitPos;
  const size_t bytes = size_t(RowBytes(width));
  std::memset(row, 0xFF, bytes);
  const TBits bits{data, data ? std::max<int64_t>(0, dataSize) : 0, fillOrder == 2};
  int64_t p = std::max<int64_t>(0, bitPos);
  int a0 = -1;
  bool black = false;
  bool atStart = true;  // no mode decoded yet in this row
  while (a0 < width && p < bits.End()) {
    const int64_t at = p;
    const uint32_t w = bits.Peek(p);
    const int zeros = w == 0 ? 32 : __builtin_clz(w);
    int b1, b2;
    if (zeros == 0) {  // V0
      FindB1B2<false>(reference, a0, black, width, b1, b2);
      p += 1;
      if (black) PaintBlack(row, a0, b1);
      a0 = std::max(b1, a0);
      black = !black;
    } else if (zeros == 1 || zeros == 4 || zeros == 5) {  // VR1/VL1, VR2/VL2, VR3/VL3
      const int length = zeros == 1 ? 3 : zeros + 2;
      const int offset = zeros == 1 ? 1 : zeros - 2;
      const bool right = (w >> (32 - length)) & 1;
      FindB1B2<false>(reference, a0, black, width, b1, b2);
      p += length;
      int a1 = right ? b1 + offset : b1 - offset;
      a1 = std::clamp(a1, std::max(a0, 0), width);
      if (black) PaintBlack(row, a0, a1);
      a0 = a1;
      black = !black;
    } else if (zeros == 2) {  // horizontal
      p += 3;
      int first = 0, second = 0;
      TRunResult r = ReadRun(bits, p, black, first);
      if (r == TRunResult::Run) r = ReadRun(bits, p, !black, second);
      if (r == TRunResult::EndOfData) {
        p = bits.End();
        break;
      }
      if (r == TRunResult::EndOfLine) {
        // An end of line inside the row, as one met in place of a mode code.
        if (black) PaintBlack(row, a0, width);
        std::memcpy(reference, row, bytes);
        return p;
      }
      const int start = std::max(a0, 0);
      const int mid = int(std::min<int64_t>(int64_t(start) + first, width));
      const int end = int(std::min<int64_t>(int64_t(mid) + second, width));
      if (black)
        PaintBlack(row, start, mid);
      else
        PaintBlack(row, mid, end);
      a0 = end;
    } else if (zeros == 3) {  // pass
      FindB1B2<false>(reference, a0, black, width, b1, b2);
      p += 4;
      if (black) PaintBlack(row, a0, b2);
      a0 = std::max(b2, a0);
    } else if ((zeros == 6 || zeros == 8) && ((bits.Peek(p) >> (28 - zeros)) & 7) == 7) {
      // The extensions 0000001111 and 000000001111: uncompressed mode. Its
      // pixels stay white; its patterns are read up to the exit pattern only
      // to keep the position.
      p += zeros + 4;
      int x = std::max(a0, 0);
      bool exited = false;
      while (!exited) {
        const int64_t n = bits.Zeros(p) + 1;
        if (p + n > bits.End()) {
          p = bits.End();
          break;
        }
        p += n;
        if (n <= 5) {
          x = std::min(x + int(n), width);
        } else if (n == 6) {
          x = std::min(x + 5, width);
        } else if (n <= 11) {
          x = std::min(x + int(n - 7), width);
          if (p >= bits.End()) break;
          black = (bits.Peek(p) >> 31) & 1;
          p += 1;
          exited = true;
        } else {
          break;  // not a pattern of the mode: the row ends here
        }
      }
      if (!exited) {
        std::memcpy(reference, row, bytes);
        return p;
      }
      a0 = x;
    } else {
      // End of line (eleven zeros and a 1), or bits that match no mode: the
      // fill entry, which in EOL mode runs over the zeros to the next 1 and
      // counts as an end of line, and is otherwise 12 bits passed over.
      const int64_t run = bits.Zeros(p);
      const bool eol = run == 11 || eolMode;
      if (!eol) {
        p += 12;
        continue;
      }
      if (p + run >= bits.End()) {
        // The data end in these zeros: the row as far as it came is still
        // the reference of the next one.
        std::memcpy(reference, row, bytes);
        return bits.End();
      }
      p += run + 1;
      if (!atStart) {
        // A row cut short: the rest takes the current colour, and the next
        // row starts with this end of line.
        if (black) PaintBlack(row, a0, width);
        std::memcpy(reference, row, bytes);
        return at;
      }
      if (p < bits.End()) {
        // The tag bit after an end of line at the row's start: 1 for a one-dimensional row.
        const bool oneDimensional = (bits.Peek(p) >> 31) & 1;
        p += 1;
        if (oneDimensional) {
          p = Decode1D(row, bits, p, width);
          std::memcpy(reference, row, bytes);
          return p;
        }
      }
      continue;
    }
    atStart = false;
  }
  std::memcpy(reference, row, bytes);
  return std::min(p, bits.End());
}

// ---------------------------------------------------------------- encoders

void CCITTHuffmanEncodeRow(const uint8_t* row, int width, TStream& stream, int fillOrder, bool* abortFlag) {
  if (row == nullptr) return;
  TCCITTEncoder state;
  TBitSink sink(state, fillOrder);
  Encode1D(sink, row, width);
  sink.PadToByte();
  sink.Flush(stream, abortFlag);
}

void CCITTG3EncodeRow(const uint8_t* row, int width, TStream& stream, int fillOrder, bool* abortFlag,
                      TCCITTEncoder& state) {
  TBitSink sink(state, fillOrder);
  if (row == nullptr) {
    sink.PadToByte();
  } else {
    sink.Put(kEOL);
    Encode1D(sink, row, width);
  }
  sink.Flush(stream, abortFlag);
}

void CCITTG3EncodeRow2D(const uint8_t* row, int width, TStream& stream, int fillOrder, bool* abortFlag,
                        TCCITTEncoder& state) {
  TBitSink sink(state, fillOrder);
  if (row == nullptr) {
    sink.Put(kEOL);
    sink.PadToByte();
    sink.Flush(stream, abortFlag);
    state.Reference.clear();
    return;
  }
  sink.Put(kEOL);
  const size_t bytes = size_t(RowBytes(width));
  if (state.Reference.empty()) {
    sink.Put(1, 1);
    Encode1D(sink, row, width);
  } else {
    sink.Put(0, 1);
    Encode2D(sink, row, state.Reference.data(), width);
  }
  state.Reference.assign(row, row + bytes);
  sink.Flush(stream, abortFlag);
}

void CCITTG4EncodeRow(const uint8_t* row, int width, TStream& stream, int fillOrder, bool* abortFlag,
                      TCCITTEncoder& state) {
  TBitSink sink(state, fillOrder);
  if (row == nullptr) {
    sink.Put(kEOL);
    sink.Put(kEOL);
    sink.PadToByte();
    sink.Flush(stream, abortFlag);
    state.Reference.clear();
    return;
  }
  const size_t bytes = size_t(RowBytes(width));
  if (state.Reference.size() != bytes) state.Reference.assign(bytes, 0);
  Encode2D(sink, row, state.Reference.data(), width);
  std::memcpy(state.Reference.data(), row, bytes);
  sink.Flush(stream, abortFlag);
}
