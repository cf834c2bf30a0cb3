#include "imageio/tiff_lzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imageio/io_params.h"
#include "imaging/dib_containers.h"
#include "platform/streams.h"

namespace {

constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096;

// ---------------------------------------------------------------- decoder

// Every string of the table has already been written out once, in one piece:
// a new entry is the previous code's string followed by the first byte of the
// next output, which is exactly what follows that string in the output. So
// an entry is kept as (position in the output, length), and a code is
// written out with one copy. The output since the last clear code is kept
// for that (a table generation's strings are never older), with the rows
// not yet handed out.
struct TLZWDecoder {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t bytePos = 0;  // next byte to move into the bit window
  uint64_t window = 0;  // unread bits, most significant first
  int windowBits = 0;
  int width = 9;
  int nextFree = kFirstFree;
  int previous = -1;
  int64_t previousAt = 0;  // where the previous code's string was written
  bool failed = false;
  int64_t faultByte = -1;  // where the code that failed the strip starts
  bool ended = false;
  int rowLength = 0;
  // Positions count every byte decoded from the strip's start; buf holds
  // [bufStart, fill) of them.
  std::vector<uint8_t> buf;
  int64_t bufStart = 0, fill = 0;
  int64_t handStart = 0;        // the next row to hand out
  int64_t handedLength = 0;     // the row handed out by the last call
  int64_t generationStart = 0;  // the first byte after the last clear code
  int64_t entryAt[kTableSize];
  uint16_t entryLength[kTableSize];

  static constexpr int kSlack = 16;  // short copies move 16 bytes at once

  // Starts a strip; the buffer of an earlier strip is kept when big enough.
  void Start(const uint8_t* d, int64_t n, int row) {
    data = d;
    size = n;
    rowLength = row;
    bytePos = 0;
    window = 0;
    windowBits = 0;
    width = 9;
    nextFree = kFirstFree;
    previous = -1;
    previousAt = 0;
    failed = ended = false;
    faultByte = -1;
    bufStart = fill = handStart = handedLength = generationStart = 0;
    if (buf.size() < size_t(row) * 2 + 16384) buf.resize(size_t(row) * 2 + 16384);
  }

  // The next code, or -1 when the strip's bytes hold no whole code any more.
  int ReadCode() {
    if (windowBits < width) {
      while (windowBits <= 56 && bytePos < size) {
        window |= uint64_t(data[bytePos++]) << (56 - windowBits);
        windowBits += 8;
      }
      if (windowBits < width) return -1;
    }
    const int code = int(window >> (64 - width));
    window <<= width;
    windowBits -= width;
    return code;
  }

  // The code just read cannot be decoded: the strip is damaged there. (The
  // width is still the one it was read with.)
  void Fail() {
    failed = true;
    faultByte = (bytePos * 8 - windowBits - width) / 8;
  }

  int Length(int code) const { return code < 256 ? 1 : entryLength[code]; }

  // Room for n more bytes at the end: the bytes that no entry and no row
  // needs any more are dropped from the front, and the buffer grows when that
  // is not enough.
  void Reserve(int64_t n) {
    if (fill + n + kSlack <= bufStart + int64_t(buf.size())) return;
    const int64_t keep = std::min(handStart, generationStart);
    if (keep > bufStart) {
      std::memmove(buf.data(), buf.data() + (keep - bufStart), size_t(fill - keep));
      bufStart = keep;
    }
    if (fill + n + kSlack > bufStart + int64_t(buf.size()))
      buf.resize(std::max(buf.size() * 2, size_t(fill - bufStart + n + kSlack)));
  }

  // Writes string(code) at the end of the output.
  void Emit(int code) {
    const int n = Length(code);
    Reserve(n);
    uint8_t* dst = buf.data() + (fill - bufStart);
    if (code < 256) {
      *dst = uint8_t(code);
    } else {
      const uint8_t* src = buf.data() + (entryAt[code] - bufStart);
      if (n <= kSlack) {
        // The source ends before the destination starts: whole 8-byte words,
        // the bytes past the string overwritten later.
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + 8, &b, 8);
      } else {
        std::memcpy(dst, src, size_t(n));
      }
    }
    previousAt = fill;
    fill += n;
  }

  // string(previous) followed by one more byte; false when the table is full.
  bool AddEntry() {
    if (nextFree >= kTableSize) return false;
    entryAt[nextFree] = previousAt;
    entryLength[nextFree] = uint16_t(Length(previous) + 1);
    ++nextFree;
    // TIFF's early change: the width grows one code before it is needed.
    if (nextFree == 511) width = 10;
    else if (nextFree == 1023) width = 11;
    else if (nextFree == 2047) width = 12;
    return true;
  }

  // Decodes codes until a row is there to hand out; false when it cannot.
  bool FillRow() {
    while (fill - handStart < rowLength) {
      if (failed || ended) return false;
      int code = ReadCode();
      if (code < 0) return false;
      if (code == kClearCode) {
        nextFree = kFirstFree;
        width = 9;
        do code = ReadCode();
        while (code == kClearCode);
        if (code < 0) return false;
        if (code == kEndCode) {
          ended = true;
          return false;
        }
        if (code > 255) {
          Fail();
          return false;
        }
        generationStart = fill;
        Emit(code);
        previous = code;
        continue;
      }
      if (code == kEndCode) {
        ended = true;
        return false;
      }
      if (previous < 0) {
        // A strip that does not start with a clear code: only literals are known.
        if (code > 255) {
          Fail();
          return false;
        }
        Emit(code);
        previous = code;
        continue;
      }
      if (code > nextFree) {
        Fail();
        return false;
      }
      if (code < nextFree) {
        const int64_t previousStart = previousAt;
        Emit(code);
        // The new entry: the previous string and the first byte just written.
        const int64_t emittedAt = previousAt;
        previousAt = previousStart;
        if (!AddEntry()) {
          Fail();
          return false;
        }
        previousAt = emittedAt;
      } else {
        // The code being defined: the previous string and its own first byte,
        // written right after the previous string.
        const int64_t previousStart = previousAt;
        const int n = Length(previous);
        Reserve(n + 1);
        uint8_t* dst = buf.data() + (fill - bufStart);
        const uint8_t* src = buf.data() + (previousStart - bufStart);
        std::memcpy(dst, src, size_t(n));
        dst[n] = src[0];
        previousAt = previousStart;
        if (!AddEntry()) {
          Fail();
          return false;
        }
        previousAt = fill;
        fill += n + 1;
      }
      previous = code;
    }
    return true;
  }

  uint8_t* NextRow() {
    handStart += handedLength;
    handedLength = 0;
    if (!FillRow()) return nullptr;
    handedLength = rowLength;
    return buf.data() + (handStart - bufStart);
  }
};

// ---------------------------------------------------------------- encoder

constexpr int kHashSize = 5003;
constexpr int kHashShift = 4;
constexpr int kMaxWidth = 12;

struct TLZWEncoder {
  TStream* stream = nullptr;
  bool* abortFlag = nullptr;
  uint64_t bits = 0;  // pending bits, the newest in the low end
  int bitCount = 0;
  int width = 9;
  int maxCode = 511;
  int nextFree = kFirstFree;
  int prefix = -1;
  bool clearFlag = false;
  int32_t keys[kHashSize];
  uint16_t codes[kHashSize];
  std::vector<uint8_t> buffer;

  TLZWEncoder(TStream& s, bool* abort) : stream(&s), abortFlag(abort) {
    buffer.reserve(kFlush);
    ClearTable();
  }

  // The coded bytes go to the stream in blocks of this many.
  static constexpr size_t kFlush = 254;

  void PutByte(uint8_t b) {
    buffer.push_back(b);
    if (buffer.size() >= kFlush) Flush();
  }

  void ClearTable() {
    for (int32_t& k : keys) k = -1;
  }

  void Flush() {
    if (buffer.empty()) return;
    SafeStreamWrite(*stream, abortFlag, buffer.data(), int64_t(buffer.size()));
    buffer.clear();
  }

  void Output(int code) {
    bits = (bits << width) | uint64_t(code);
    bitCount += width;
    while (bitCount >= 8) {
      bitCount -= 8;
      PutByte(uint8_t(bits >> bitCount));
    }
    if (clearFlag) {
      width = 9;
      maxCode = 511;
      clearFlag = false;
    } else if (nextFree >= maxCode && width < kMaxWidth) {
      ++width;
      maxCode = width == kMaxWidth ? 4095 : (1 << width) - 1;
    }
  }

  void Code(const uint8_t* row, int count) {
    int i = 0;
    if (prefix < 0) {
      Output(kClearCode);
      prefix = row[0];
      i = 1;
    }
    int p = prefix;
    for (; i < count; ++i) {
      const int c = row[i];
      const int32_t key = (int32_t(c) << 12) + p;
      int index = (c << kHashShift) ^ p;
      if (keys[index] == key) {
        p = codes[index];
        continue;
      }
      if (keys[index] >= 0) {
        const int step = index == 0 ? 1 : kHashSize - index;
        bool found = false;
        do {
          index -= step;
          if (index < 0) index += kHashSize;
          if (keys[index] == key) {
            found = true;
            break;
          }
        } while (keys[index] >= 0);
        if (found) {
          p = codes[index];
          continue;
        }
      }
      Output(p);
      p = c;
      if (nextFree > 4093) {
        ClearTable();
        nextFree = kFirstFree;
        clearFlag = true;
        Output(kClearCode);
      } else {
        codes[index] = uint16_t(nextFree++);
        keys[index] = key;
      }
    }
    prefix = p;
  }

  void Finish() {
    if (prefix >= 0) Output(prefix);
    Output(kEndCode);
    if (bitCount > 0) {
      PutByte(uint8_t(bits << (8 - bitCount)));
      bitCount = 0;
    }
    Flush();
  }
};

}  // namespace

namespace {
// One finished decoder a thread keeps for its next strip: strips of a few
// rows each would otherwise spend their time setting up buffers.
thread_local std::unique_ptr<TLZWDecoder> t_spareDecoder;
}  // namespace

uint8_t* TIFFLZWDecompress(const uint8_t* data, int64_t dataSize, int rowLength, void*& state) {
  auto* d = static_cast<TLZWDecoder*>(state);
  if (data == nullptr) {
    if (d != nullptr && !t_spareDecoder)
      t_spareDecoder.reset(d);
    else
      delete d;
    state = nullptr;
    return nullptr;
  }
  if (d == nullptr) {
    // A row of no bytes is complete at once; only negative sizes are refused.
    if (rowLength < 0 || dataSize < 0) return nullptr;
    d = t_spareDecoder ? t_spareDecoder.release() : new TLZWDecoder();
    d->Start(data, dataSize, rowLength);
    state = d;
  }
  return d->NextRow();
}

int64_t TIFFLZWDecodeFault(const void* state) {
  return state == nullptr ? -1 : static_cast<const TLZWDecoder*>(state)->faultByte;
}

void TIFFLZWCompress(const uint8_t* row, int rowLength, TStream& stream, void*& state, bool* abortFlag) {
  auto* e = static_cast<TLZWEncoder*>(state);
  if (row == nullptr) {
    if (e != nullptr) {
      e->abortFlag = abortFlag;
      e->Finish();
    }
    delete e;
    state = nullptr;
    return;
  }
  if (rowLength <= 0) return;
  if (e == nullptr) {
    e = new TLZWEncoder(stream, abortFlag);
    state = e;
  }
  e->stream = &stream;
  e->abortFlag = abortFlag;
  e->Code(row, rowLength);
}

void IERegisterTIFFLZWCodec() {
  TIFFLZWDecompressProc = TIFFLZWDecompress;
  TIFFLZWCompressProc = TIFFLZWCompress;
}
