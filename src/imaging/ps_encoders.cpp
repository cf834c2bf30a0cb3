// ASCII base-85, PostScript run-length coding and box fitting.
#include "imaging/ps_encoders.h"

#include <algorithm>
#include <cstring>

#include "platform/streams.h"

std::string PadLeft(const std::string& text, int length, char fill) {
  // Longer texts are returned whole, never cut.
  if (static_cast<int>(text.size()) >= length) return text;
  return std::string(static_cast<size_t>(length) - text.size(), fill) + text;
}

void WriteLineCRLF(TStream& stream, const std::string& text) {
  stream.Write(text.data(), static_cast<int64_t>(text.size()));
  stream.Write("\r\n", 2);
}

int ASCII85EncodeGroup(const uint8_t*& source, int count, char*& dest) {
  count = std::clamp(count, 1, 4);
  uint32_t v = 0;
  // Big-endian: the first byte is most significant, absent bytes count as zero.
  for (int i = 0; i < 4; ++i) v = (v << 8) | (i < count ? source[i] : 0);
  source += count;
  // Only a full zero group becomes "z"; two zero bytes at the end give "!!!".
  if (count == 4 && v == 0) {
    *dest++ = 'z';
    return 1;
  }
  char digits[5];
  // Five base-85 digits, most significant first, each plus 33 so they fall in '!'..'u'.
  for (int i = 4; i >= 0; --i) {
    digits[i] = static_cast<char>(v % 85 + 33);
    v /= 85;
  }
  std::memcpy(dest, digits, static_cast<size_t>(count) + 1);
  dest += count + 1;
  return count + 1;
}

int ASCII85EncodeBuffer(const uint8_t*& source, int length, char*& dest, int& counter) {
  int written = 0;
  for (int done = 0; done < length;) {
    const int count = std::min(4, length - done);
    const int n = ASCII85EncodeGroup(source, count, dest);
    done += count;
    written += n;
    counter += n;
    // The break follows the group that takes the counter past 74, so with full groups a line holds
    // 75 characters, at most 79.
    if (counter > 74) {
      *dest++ = '\r';
      *dest++ = '\n';
      written += 2;
      counter = 0;
    }
  }
  // Written on every call, so each buffer is a complete encoding; counter is not reset by it.
  std::memcpy(dest, "~>\r\n", 4);
  dest += 4;
  return written + 4;
}

int64_t ASCII85EncodedBound(int64_t length) {
  // e.g. 60 bytes: 15 groups, 75 + 4 + 4 = 83 characters.
  const int64_t groups = (length + 3) / 4;
  // Five characters a group, a line break at most every 15 groups, the end mark.
  return groups * 5 + (groups / 15 + 1) * 2 + 4;
}

int RLEEncodePS(const uint8_t* source, int length, uint8_t* dest) {
  int out = 0;
  int j = 0;
  while (j < length) {
    int run = 1;
    while (j + run < length && run < 128 && source[j + run] == source[j]) ++run;
    if (run >= 2) {
      dest[out++] = static_cast<uint8_t>(257 - run);
      dest[out++] = source[j];
      j += run;
      continue;
    }
    int k = j + 1;
    while (k < length && k - j < 128 && source[k] != source[k - 1]) ++k;
    dest[out++] = static_cast<uint8_t>(k - j - 1);
    std::memcpy(dest + out, source + j, static_cast<size_t>(k - j));
    out += k - j;
    j = k;
  }
  // An empty source gives only this byte.
  dest[out++] = 128;
  return out;
}

// e.g. 100 bytes: 100 + 50 + 2 = 152.
int64_t RLEEncodePSBound(int64_t length) { return length + (length + 1) / 2 + 2; }

void ScaleToFit(int width, int height, int maxWidth, int maxHeight, int& newWidth, int& newHeight) {
  if (width == 0 || height == 0) return;
  // The smaller ratio keeps the aspect ratio and fits both sides, e.g. 800x600 into 400x400: r =
  // 0.5, giving 400x300.
  const double r = std::min(static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height);
  newWidth = static_cast<int>(width * r);
  newHeight = static_cast<int>(height * r);
  // Truncation can reach 0, e.g. 1000x1 into 100x100: r = 0.1, height 0.1 truncates to 0 and is
  // raised to 1.
  if (newWidth == 0) newWidth = 1;
  if (newHeight == 0) newHeight = 1;
}
