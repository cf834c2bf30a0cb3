/*
 * TTarga keeps a picture as two bitmaps, the image and its alpha mask, and forces both to 32 bits
 * through their OnChange callbacks. Saving writes either a run-length 24-bit Targa stream or an
 * uncompressed 16-, 24- or 32-bit one, chosen by SaveKind and SaveDepth, always starting from the
 * bottom row. Loading parses the 18-byte header, the ID text and any colour map, then reads and
 * checks all pixel data into a buffer. Only after that are both bitmaps cleared, resized and
 * filled, and the header, ID, map, SaveDepth and SaveKind are taken from the file. Clipboard
 * blocks wrap the saved stream behind a 4-byte little-endian length.
 */
#include "formats/targa_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

// Longest packet in pixels; the writer caps both packet kinds at this, and the reader's size check
// assumes it.
constexpr int kMaxPacket = 128;

// Little-endian 16-bit store; bits above 65535 are dropped.
void PutU16(uint8_t* p, int v) {
  p[0] = uint8_t(v & 0xFF);
  p[1] = uint8_t((v >> 8) & 0xFF);
}

// A 5-5-5 pixel as blue, green, red bytes (each field shifted up by 3).
void FromFifteenBits(uint16_t v, uint8_t* bgr) {
  // Example: 0x7FFF gives 248 in each byte; bit 15 is ignored.
  bgr[0] = uint8_t((v & 0x1F) << 3);
  bgr[1] = uint8_t(((v >> 5) & 0x1F) << 3);
  bgr[2] = uint8_t(((v >> 10) & 0x1F) << 3);
}

// Compares the last four characters upper-cased, so "a.Bmp" matches; names shorter than four
// characters never do.
bool EndsWithBmp(const std::filesystem::path& fileName) {
  std::string s = fileName.string();
  if (s.size() < 4) return false;
  s = s.substr(s.size() - 4);
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s == ".BMP";
}

}  // namespace

TTarga::TTarga() {
  image_.SetPixelFormat(pf32bit);
  mask_.SetPixelFormat(pf32bit);
  // Any change to either bitmap forces it back to 32 bits; the destructor clears these callbacks
  // because they capture this.
  image_.OnChange = [this](TBitmap&) { KeepThirtyTwoBits(); };
  mask_.OnChange = [this](TBitmap&) { KeepThirtyTwoBits(); };
}

TTarga::~TTarga() {
  image_.OnChange = nullptr;
  mask_.OnChange = nullptr;
}

void TTarga::KeepThirtyTwoBits() {
  // SetPixelFormat fires OnChange again, and the flag stops that re-entry; it is reset on a throw
  // so later changes are still enforced.
  if (adjusting_) return;
  adjusting_ = true;
  try {
    image_.SetPixelFormat(pf32bit);
    mask_.SetPixelFormat(pf32bit);
  } catch (...) {
    adjusting_ = false;
    throw;
  }
  adjusting_ = false;
}

void TTarga::SetAlphaMask(const TBitmap* mask) {
  if (mask == &mask_) return;
  if (mask) {
    mask_.Assign(*mask);
  } else {
    TBitmap empty;
    mask_.Assign(empty);
  }
  // Assign may bring in another pixel format, which is forced back here.
  KeepThirtyTwoBits();
  if (OnTargaChange) OnTargaChange(*this);
}

void TTarga::Assign(const TTarga& source) {
  if (&source == this) return;
  image_.Assign(source.image_);
  mask_.Assign(source.mask_);
}

void TTarga::Changed() {
  if (OnTargaChange) OnTargaChange(*this);
  TGraphic::Changed();
}

void TTarga::Draw(TCanvas& canvas, const TRect& rect) {
  if (!image_.Empty()) canvas.StretchDraw(rect, image_);
}

void TTarga::SaveToFile(const std::filesystem::path& fileName) {
  if (EndsWithBmp(fileName)) {
    image_.SaveToFile(fileName);
    return;
  }
  TGraphic::SaveToFile(fileName);
}

// --- Writing -----------------------------------------------------------------------

void TTarga::SaveToStream(TStream& stream) {
  // Only kind 5 writes run-length; every other value, including 4 and 6 set by reading, writes
  // uncompressed.
  if (SaveKind == 5)
    WriteRunLength(stream);
  else
    WriteUncompressed(stream);
}

void TTarga::WriteUncompressed(TStream& stream) {
  const int w = image_.Width(), h = image_.Height();
  // The mask is kept at the image size so its scanlines can be read alongside the image's.
  if (mask_.Width() != w || mask_.Height() != h) mask_.SetSize(w, h);
  // SaveDepth 1 gives 2 bytes, 3 gives 4, and any other value gives 3.
  const int bytes = SaveDepth == 1 ? 2 : SaveDepth == 3 ? 4 : 3;
  uint8_t header[18] = {};
  // Type 2 is uncompressed true colour; descriptor byte 17 stays zero (bottom-up rows), so rows go
  // out from h-1 down.
  header[2] = 2;
  PutU16(header + 12, w);
  PutU16(header + 14, h);
  header[16] = uint8_t(bytes * 8);
  stream.WriteBuffer(header, 18);
  std::vector<uint8_t> row(size_t(w) * size_t(bytes));
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* s = image_.ScanLine(y);
    const uint8_t* m = mask_.ScanLine(y);
    uint8_t* d = row.data();
    for (int x = 0; x < w; ++x, s += 4, m += 4) {
      if (bytes == 2) {
        // Example: blue 255, green 0, red 8 gives 31 | 0 | 1 << 10 = 0x041F, stored low byte
        // first.
        const int v = (s[0] >> 3) | (s[1] >> 3) << 5 | (s[2] >> 3) << 10;
        *d++ = uint8_t(v & 0xFF);
        *d++ = uint8_t(v >> 8);
      } else {
        *d++ = s[0];
        *d++ = s[1];
        *d++ = s[2];
        // The alpha byte is the mask's blue byte.
        if (bytes == 4) *d++ = m[0];
      }
    }
    if (!row.empty()) stream.WriteBuffer(row.data(), int64_t(row.size()));
  }
}

void TTarga::WriteRunLength(TStream& stream) {
  const int w = image_.Width(), h = image_.Height();
  uint8_t header[18] = {};
  // Type 10, always 24 bits whatever SaveDepth is; the mask is not written.
  header[2] = 10;
  PutU16(header + 12, w);
  PutU16(header + 14, h);
  header[16] = 24;
  stream.WriteBuffer(header, 18);
  std::vector<uint8_t> out;
  auto same = [](const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* row = image_.ScanLine(y);
    out.clear();
    int x = 0;
    while (x < w) {
      const uint8_t* p = row + 4 * x;
      // Two equal neighbours start a run packet with header 128 + n - 1; five equal pixels give
      // 0x84 and one BGR triple.
      if (x + 1 < w && same(p, p + 4)) {
        int n = 1;
        while (x + n < w && n < kMaxPacket && same(p, row + 4 * (x + n))) ++n;
        out.insert(out.end(), {uint8_t(128 + n - 1), p[0], p[1], p[2]});
        x += n;
      } else {
        // A raw packet ends before a pixel that equals its successor.
        int n = 1;
        // Raw packets stop before a pixel that starts a run; A B C C gives header 1 with A and B,
        // then 0x81 with C.
        while (x + n < w && n < kMaxPacket &&
               !(x + n + 1 < w && same(row + 4 * (x + n), row + 4 * (x + n + 1))))
          ++n;
        out.push_back(uint8_t(n - 1));
        for (int i = 0; i < n; ++i) {
          const uint8_t* q = row + 4 * (x + i);
          out.insert(out.end(), {q[0], q[1], q[2]});
        }
        x += n;
      }
    }
    // Each row is encoded on its own, so no packet crosses a row end.
    if (!out.empty()) stream.WriteBuffer(out.data(), int64_t(out.size()));
  }
}

// --- Reading -----------------------------------------------------------------------

void TTarga::LoadFromStream(TStream& stream) {
  uint8_t b[18];
  stream.ReadBuffer(b, 18);
  TTargaHeader hd;
  hd.IDLength = b[0];
  hd.ColorMapType = b[1];
  hd.ImageType = b[2];
  hd.ColorMapStart = uint16_t(b[3] | b[4] << 8);
  hd.ColorMapLength = uint16_t(b[5] | b[6] << 8);
  hd.ColorMapEntrySize = b[7];
  hd.XOrigin = uint16_t(b[8] | b[9] << 8);
  hd.YOrigin = uint16_t(b[10] | b[11] << 8);
  hd.Width = uint16_t(b[12] | b[13] << 8);
  hd.Height = uint16_t(b[14] | b[15] << 8);
  hd.PixelDepth = b[16];
  // The low four bits count alpha bits, bit 4 marks right-to-left and bit 5 top-to-bottom.
  hd.AlphaBits = b[17] & 0x0F;
  hd.RightToLeft = (b[17] & 0x10) != 0;
  hd.TopToBottom = (b[17] & 0x20) != 0;

  std::string id(hd.IDLength, '\0');
  if (hd.IDLength) stream.ReadBuffer(id.data(), hd.IDLength);

  std::array<TRGBQuad, 256> map{};
  if (hd.ColorMapType == 1 && hd.ColorMapLength > 0) {
    // The entry size is rounded up to whole bytes, so 15 or 16 bits take 2 bytes.
    const int entryBytes = (hd.ColorMapEntrySize + 7) / 8;
    std::vector<uint8_t> raw(size_t(hd.ColorMapLength) * size_t(entryBytes));
    stream.ReadBuffer(raw.data(), int64_t(raw.size()));
    for (int i = 0; i < hd.ColorMapLength; ++i) {
      const int index = hd.ColorMapStart + i;
      // Entries beyond index 255 are still read from the stream but dropped.
      if (index >= 256) break;
      const uint8_t* e = raw.data() + size_t(i) * size_t(entryBytes);
      TRGBQuad& q = map[size_t(index)];
      // Other entry sizes leave the entry zeroed.
      if (hd.ColorMapEntrySize == 15 || hd.ColorMapEntrySize == 16) {
        uint8_t bgr[3];
        FromFifteenBits(uint16_t(e[0] | e[1] << 8), bgr);
        q = TRGBQuad{bgr[0], bgr[1], bgr[2], 0};
      } else if (hd.ColorMapEntrySize == 24) {
        q = TRGBQuad{e[0], e[1], e[2], 0};
      } else if (hd.ColorMapEntrySize == 32) {
        q = TRGBQuad{e[0], e[1], e[2], e[3]};
      }
    }
  }

  const int type = hd.ImageType;
  // Types 9 to 11 are the run-length forms of 1 to 3 and share their base.
  const bool runLength = type == 9 || type == 10 || type == 11;
  const int base = runLength ? type - 8 : type;
  int bytesPerPixel = 0;
  // Unlisted type and depth pairs keep bytesPerPixel at 0, so no pixel data is read and the
  // bitmaps stay blank at the header size.
  if ((base == 1 || base == 3) && hd.PixelDepth == 8) bytesPerPixel = 1;
  if (base == 2 && (hd.PixelDepth == 15 || hd.PixelDepth == 16)) bytesPerPixel = 2;
  if (base == 2 && hd.PixelDepth == 24) bytesPerPixel = 3;
  if (base == 2 && hd.PixelDepth == 32) bytesPerPixel = 4;
  const bool known = type == 0 || type == 1 || type == 2 || type == 3 || runLength;
  const int64_t pixels = int64_t(hd.Width) * hd.Height;

  // The data must be able to hold the picture before anything is allocated:
  // a tiny file cannot claim a huge picture.
  std::vector<uint8_t> data;
  if (known && bytesPerPixel > 0 && pixels > 0) {
    const int64_t needed = pixels * bytesPerPixel;
    if (!runLength) {
      // Uncompressed data must be fully present before anything is allocated.
      if (stream.Remaining() < needed) throw EReadError("Stream read error");
      data.resize(size_t(needed));
      stream.ReadBuffer(data.data(), needed);
    } else {
      // Each packet of up to 128 pixels takes at least one header byte and one pixel.
      if (stream.Remaining() / (1 + bytesPerPixel) * kMaxPacket < pixels) throw EReadError("Stream read error");
      data.resize(size_t(needed));
      size_t at = 0;
      const size_t total = data.size();
      uint8_t chunk[4 * kMaxPacket];
      while (at < total) {
        uint8_t h = 0;
        stream.ReadBuffer(&h, 1);
        // count is the packet's bytes; take is cut at the buffer end, so a run reaching past the
        // picture fills only what remains.
        const size_t count = size_t((h & 127) + 1) * size_t(bytesPerPixel);
        const size_t take = std::min(count, total - at);
        if (h & 128) {
          // A run packet stores one pixel, which is copied take / bytesPerPixel times.
          stream.ReadBuffer(chunk, bytesPerPixel);
          for (size_t i = 0; i < take; i += size_t(bytesPerPixel))
            std::memcpy(&data[at + i], chunk, size_t(bytesPerPixel));
        } else {
          // The whole raw packet is read even when take is shorter, which keeps the stream at the
          // packet end.
          stream.ReadBuffer(chunk, int64_t(count));
          std::memcpy(&data[at], chunk, take);
        }
        at += take;  // a packet crossing a row end carries into the next row
      }
    }
  }

  // Only now, with all data in hand, do the bitmaps change.
  if (!PictureSizeAllowed(hd.Width, hd.Height) && pixels > 0) throw EOutOfResources("Out of system resources");
  {
    // Assigning a blank bitmap clears both before the format and size are set anew.
    TBitmap blank;
    image_.Assign(blank);
    mask_.Assign(blank);
  }
  image_.SetPixelFormat(pf32bit);
  mask_.SetPixelFormat(pf32bit);
  image_.SetSize(hd.Width, hd.Height);
  mask_.SetSize(hd.Width, hd.Height);
  // A 32-bit true-colour file carries alpha even when it holds no pixels.
  hasAlpha_ = bytesPerPixel == 4;
  if (!data.empty()) {
    const size_t rowBytes = size_t(hd.Width) * size_t(bytesPerPixel);
    for (int r = 0; r < hd.Height; ++r) {
      // Bottom-up files fill from the last row: with height 4, data row 0 goes to bitmap row 3.
      const int y = hd.TopToBottom ? r : hd.Height - 1 - r;
      const uint8_t* s = data.data() + size_t(r) * rowBytes;
      uint8_t* d = image_.ScanLine(y);
      uint8_t* m = mask_.ScanLine(y);
      for (int x = 0; x < hd.Width; ++x, d += 4, m += 4) {
        switch (bytesPerPixel) {
          case 1:
            // Colour-mapped pixels look up the map, and grey values go to all three bytes.
            if (base == 1) {
              const TRGBQuad& q = map[*s];
              d[0] = q.rgbBlue;
              d[1] = q.rgbGreen;
              d[2] = q.rgbRed;
            } else {
              d[0] = d[1] = d[2] = *s;
            }
            break;
          case 2:
            // 16-bit pixels are read as 5-5-5, and their top bit is ignored.
            FromFifteenBits(uint16_t(s[0] | s[1] << 8), d);
            break;
          case 3:
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            break;
          default:
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            // The file's alpha goes to the mask's three colour bytes; other depths leave the mask
            // as sized.
            m[0] = m[1] = m[2] = s[3];
            break;
        }
        // The image's fourth byte is always zeroed.
        d[3] = 0;
        s += bytesPerPixel;
      }
    }
    image_.Changed();
    mask_.Changed();
  }
  header_ = hd;
  imageID_ = id;
  colorMap_ = map;
  // Depth 32 maps to 3, 24 to 2, 15 or 16 to 1, and anything else to 0, which saves as 24 bits.
  SaveDepth = hd.PixelDepth == 32 ? 3 : hd.PixelDepth == 24 ? 2 : (hd.PixelDepth == 15 || hd.PixelDepth == 16) ? 1 : 0;
  // Types 0 to 3 map to themselves and 9 to 11 to 4 to 6, so a reloaded type 10 file saves
  // run-length again.
  static constexpr uint8_t kKinds[12] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 6};
  SaveKind = type < 12 ? kKinds[type] : 0;
  if (OnTargaChange) OnTargaChange(*this);
}

// --- Clipboard ------------------------------------------------------------------------

void TTarga::SaveToClipboardFormat(int& format, std::vector<uint8_t>& data) {
  TMemoryStream s;
  SaveToStream(s);
  // The size is cut to 32 bits.
  const uint32_t n = uint32_t(s.Size());
  std::vector<uint8_t> block(4 + size_t(n));
  // The length prefix is little-endian.
  for (int i = 0; i < 4; ++i) block[size_t(i)] = uint8_t(n >> (8 * i));
  if (n > 0) std::memcpy(block.data() + 4, s.Memory(), n);
  format = kClipboardFormat;
  data = std::move(block);
}

bool TTarga::LoadFromClipboardFormat(int format, const std::vector<uint8_t>& data) {
  if (format != kClipboardFormat || data.size() < 4) return false;
  const uint32_t n = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
  TMemoryStream s;
  // Copies the stated size, or fewer bytes when the block is shorter.
  s.WriteBuffer(data.data() + 4, std::min<int64_t>(n, int64_t(data.size()) - 4));
  s.SetPosition(0);
  LoadFromStream(s);
  return true;
}
