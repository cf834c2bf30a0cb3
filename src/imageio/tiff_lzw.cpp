#include "imageio/tiff_lzw.h"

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

// Strings are kept as (prefix code, last byte) chains with their length and
// first byte, so a code is written back to front in one pass.
struct TLZWDecoder {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t bytePos = 0;  // next byte to move into the bit window
  uint64_t window = 0;  // unread bits, most significant first
  int windowBits = 0;
  int width = 9;
  int nextFree = kFirstFree;
  int previous = -1;
  bool failed = false;
  bool ended = false;
  int rowLength = 0;
  // Decoded bytes not yet handed out; `handed` bytes at the front belong to
  // the row returned by the last call.
  std::vector<uint8_t> out;
  int64_t fill = 0;
  int64_t handed = 0;
  uint16_t prefix[kTableSize];
  uint16_t length[kTableSize];
  uint8_t suffix[kTableSize];
  uint8_t first[kTableSize];

  TLZWDecoder(const uint8_t* d, int64_t n, int row) : data(d), size(n), rowLength(row) {
    // The row plus the longest string: a string that starts before the row is
    // full always fits.
    out.resize(size_t(row) + kTableSize + 1);
    for (int i = 0; i < 256; ++i) {
      prefix[i] = 0;
      length[i] = 1;
      suffix[i] = uint8_t(i);
      first[i] = uint8_t(i);
    }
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

  void ResetTable() {
    nextFree = kFirstFree;
    width = 9;
  }

  // Appends string(code) to the output.
  void Emit(int code) {
    const int n = length[code];
    uint8_t* p = out.data() + fill + n - 1;
    while (code >= 256) {
      *p-- = suffix[code];
      code = prefix[code];
    }
    *p = uint8_t(code);
    fill += n;
  }

  // string(previous) followed by byte c; false when the table is full.
  bool AddEntry(int previousCode, uint8_t c) {
    if (nextFree >= kTableSize) return false;
    prefix[nextFree] = uint16_t(previousCode);
    suffix[nextFree] = c;
    length[nextFree] = uint16_t(length[previousCode] + 1);
    first[nextFree] = first[previousCode];
    ++nextFree;
    // TIFF's early change: the width grows one code before it is needed.
    if (nextFree == 511) width = 10;
    else if (nextFree == 1023) width = 11;
    else if (nextFree == 2047) width = 12;
    return true;
  }

  // Decodes codes until the output holds a row; false when it cannot.
  bool FillRow() {
    while (fill < rowLength) {
      if (failed || ended) return false;
      int code = ReadCode();
      if (code < 0) return false;
      if (code == kClearCode) {
        ResetTable();
        do code = ReadCode();
        while (code == kClearCode);
        if (code < 0) return false;
        if (code == kEndCode) {
          ended = true;
          return false;
        }
        if (code > 255) {
          failed = true;
          return false;
        }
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
        if (code >= nextFree) {
          failed = true;
          return false;
        }
        Emit(code);
        previous = code;
        continue;
      }
      if (code < nextFree) {
        Emit(code);
        if (!AddEntry(previous, first[code])) {
          failed = true;
          return false;
        }
      } else if (code == nextFree) {
        if (!AddEntry(previous, first[previous])) {
          failed = true;
          return false;
        }
        Emit(code);
      } else {
        failed = true;
        return false;
      }
      previous = code;
    }
    return true;
  }

  uint8_t* NextRow() {
    if (handed > 0) {
      std::memmove(out.data(), out.data() + handed, size_t(fill - handed));
      fill -= handed;
      handed = 0;
    }
    if (!FillRow()) return nullptr;
    handed = rowLength;
    return out.data();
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
    buffer.reserve(kFlush + 8);
    ClearTable();
  }

  static constexpr size_t kFlush = 8192;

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
      buffer.push_back(uint8_t(bits >> bitCount));
    }
    if (buffer.size() >= kFlush) Flush();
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
      buffer.push_back(uint8_t(bits << (8 - bitCount)));
      bitCount = 0;
    }
    Flush();
  }
};

}  // namespace

uint8_t* TIFFLZWDecompress(const uint8_t* data, int64_t dataSize, int rowLength, void*& state) {
  auto* d = static_cast<TLZWDecoder*>(state);
  if (data == nullptr) {
    delete d;
    state = nullptr;
    return nullptr;
  }
  if (d == nullptr) {
    if (rowLength <= 0 || dataSize < 0) return nullptr;
    d = new TLZWDecoder(data, dataSize, rowLength);
    state = d;
  }
  return d->NextRow();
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
