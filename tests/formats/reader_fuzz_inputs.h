#pragma once
// What the libFuzzer targets of the reader family do with one input, shared
// with the test that replays the kept inputs (tests/data/<target>/). The
// reader functions answer whether a picture was loaded. The decoders read
// packed bytes of exactly their size (a read past them stops a sanitizer
// build) and write into a target followed by guard bytes; they answer
// whether the guard bytes are intact.
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/autodesk_reader.h"
#include "formats/drhalo_reader.h"
#include "formats/extra_read_formats.h"
#include "formats/fax_decoders.h"
#include "gif_fake_timer.h"
#include "formats/gif_image.h"
#include "formats/lz77_decoder.h"
#include "formats/pcx_reader.h"
#include "formats/photocd_reader.h"
#include "formats/photoshop_reader.h"
#include "formats/png_reader.h"
#include "formats/psp_reader.h"
#include "formats/pxm_reader.h"
#include "formats/rla_reader.h"
#include "formats/rle_decoders.h"
#include "formats/sgi_reader.h"
#include "formats/targa_reader.h"
#include "formats/thunder_decoder.h"
#include "formats/tiff_graphic.h"
#include "formats/tiff_jpeg_decoder.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "platform/canvas.h"
#include "platform/streams.h"

namespace fuzzinputs {

inline void Fill(TMemoryStream& s, const uint8_t* data, size_t size) {
  if (size > 0) s.WriteBuffer(data, int64_t(size));
  s.SetPosition(0);
}

constexpr size_t kGuardBytes = 32;

// A target of `size` bytes followed by guard bytes.
inline std::vector<uint8_t> GuardedTarget(size_t size) {
  std::vector<uint8_t> t(size + kGuardBytes, 0xA5);
  std::fill(t.begin(), t.begin() + long(size), 0);
  return t;
}
inline bool GuardIntact(const std::vector<uint8_t>& t) {
  return std::all_of(t.end() - long(kGuardBytes), t.end(), [](uint8_t b) { return b == 0xA5; });
}

// Reads every row, so that rows a reader left unset show under the sanitizers.
inline void Touch(const TBitmap& b) {
  unsigned sum = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int64_t i = 0; i < b.BytesPerLine(); i += 5) sum += b.ScanLine(y)[i];
  volatile unsigned sink = sum;
  (void)sink;
}

// Pictures are read with the program's own limits: a small input that costs
// much memory or time is what the fuzzer's -rss_limit_mb and -timeout catch.
inline bool Photoshop(const uint8_t* data, size_t size) {
  TMemoryStream s;
  Fill(s, data, size);
  bool loaded = false;
  try {
    TPSDGraphic::IsValidStream(s);
    TPSDGraphic psd;
    psd.LoadFromStream(s);
    Touch(psd);
    loaded = !psd.Empty();
  } catch (const std::exception&) {
  }
  for (bool preview : {true, false}) {
    try {
      s.SetPosition(0);
      TIEBitmap bitmap;
      TIOParamsVals params;
      TIEProgressRec progress;
      ReadPSDFormat(s, bitmap, params, preview, progress);
    } catch (const std::exception&) {
    }
  }
  return loaded;
}

// The input is the start of a pack, repeated to a length chosen by its first
// byte (cut short, just the header, one byte short, longer than a pack);
// bit 2 of that byte writes the image pack signature.
inline bool PhotoCD(const uint8_t* data, size_t size) {
  if (size == 0) return false;
  const size_t full = 96 * 2048 + 768 * 512 * 3 / 2;
  const size_t lengths[4] = {size - 1, 6144 + size, full - 1, full + size};
  std::vector<uint8_t> pack(lengths[data[0] % 4]);
  const size_t n = size - 1;
  for (size_t i = 0; i < pack.size(); ++i) pack[i] = n > 0 ? data[1 + i % n] : 0;
  if ((data[0] & 4) && pack.size() > 2051) {
    pack[2048] = 'P';
    pack[2049] = 'C';
    pack[2050] = 'D';
  }
  TMemoryStream s;
  Fill(s, pack.data(), pack.size());
  try {
    TPCDGraphic::IsValidStream(s);
    TPCDGraphic pcd;
    pcd.LoadFromStream(s);
    Touch(pcd);
    return !pcd.Empty();
  } catch (const std::exception&) {
  }
  return false;
}

inline bool DrHalo(const uint8_t* data, size_t size) {
  TMemoryStream s;
  Fill(s, data, size);
  bool loaded = false;
  try {
    TCUTGraphic cut;
    cut.LoadFromStream(s);
    Touch(cut);
    loaded = !cut.Empty();
  } catch (const std::exception&) {
  }
  // The same bytes as a palette file.
  static const std::filesystem::path palette =
      std::filesystem::temp_directory_path() / ("fuzz_cut_" + std::to_string(getpid()) + ".pal");
  try {
    s.SaveToFile(palette);
    TCUTGraphic::ReadPaletteFile(palette);
  } catch (const std::exception&) {
  }
  return loaded;
}

// A preview reader on the input: its properties, its stream test, then a load.
template <class Reader>
inline bool PreviewReader(const uint8_t* data, size_t size, int64_t probeAt = 0) {
  TMemoryStream s;
  Fill(s, data, size);
  try {
    Reader probe;
    s.SetPosition(probeAt);
    probe.ReadProperties(s, 0);
  } catch (const std::exception&) {
  }
  try {
    s.SetPosition(0);
    Reader::IsValidStream(s);
    s.SetPosition(0);
    Reader reader;
    reader.LoadFromStream(s);
    Touch(reader);
    return !reader.Empty();
  } catch (const std::exception&) {
  }
  return false;
}

inline bool PortableMap(const uint8_t* data, size_t size) { return PreviewReader<TPPMGraphic>(data, size); }

// data[0]: decoder; data[1..2]: room; the rest: packets.
inline bool RunLength(const uint8_t* data, size_t size) {
  if (size < 3) return true;
  const int kind = data[0] % 11;
  const int64_t room = int64_t(data[1]) * 4 + data[2];
  std::unique_ptr<TDecoder> d;
  int pixelBytes = 1;
  switch (kind) {
    case 0: d = std::make_unique<TTargaRLEDecoder>(8); break;
    case 1: d = std::make_unique<TTargaRLEDecoder>(16); pixelBytes = 2; break;
    case 2: d = std::make_unique<TTargaRLEDecoder>(24); pixelBytes = 3; break;
    case 3: d = std::make_unique<TTargaRLEDecoder>(32); pixelBytes = 4; break;
    case 4: d = std::make_unique<TPackbitsRLEDecoder>(); break;
    case 5: d = std::make_unique<TPCXRLEDecoder>(); break;
    case 6: d = std::make_unique<TSGIRLEDecoder>(8); break;
    case 7: d = std::make_unique<TSGIRLEDecoder>(16); break;
    case 8: d = std::make_unique<TCUTRLEDecoder>(); break;
    case 9: d = std::make_unique<TPSPRLEDecoder>(); break;
    default: d = std::make_unique<TRLADecoder>(); break;
  }
  std::vector<uint8_t> packed(data + 3, data + size);
  const size_t roomBytes = size_t(room) * size_t(pixelBytes);
  std::vector<uint8_t> target = GuardedTarget(roomBytes);
  const uint8_t* s = packed.data();
  uint8_t* t = target.data();
  d->BeginDecoding();
  d->DecodeData(s, t, int64_t(packed.size()), kind < 4 ? room : int64_t(roomBytes));
  d->EndDecoding();
  if (kind < 4 && !packed.empty()) {
    const uint32_t pixels = uint32_t(packed.size() / size_t(pixelBytes));
    std::vector<uint8_t> encoded(size_t(pixels) * size_t(pixelBytes) * 2 + 1);
    uint32_t stored = 0;
    d->EncodeRow(packed.data(), encoded.data(), pixels, stored);
    if (stored > encoded.size() - 1) return false;
  }
  return GuardIntact(target);
}

// data[0..1]: row width; data[2]: rows; data[3]: flags (bit 0 modified
// Huffman, bit 1 reversed bits, bit 2 word alignment, high nibble T4 options).
inline bool Fax(const uint8_t* data, size_t size) {
  if (size < 4) return true;
  const uint32_t width = 1 + (uint32_t(data[0]) << 4 | data[1] >> 4);
  const int rows = data[2] % 64;
  const uint8_t flags = data[3];
  std::vector<uint8_t> packed(data + 4, data + size);
  const size_t targetBytes = size_t(rows) * ((width + 7) / 8);
  std::vector<uint8_t> target = GuardedTarget(targetBytes);
  const uint8_t* s = packed.data();
  uint8_t* t = target.data();
  try {
    if (flags & 1) {
      TCCITTMHDecoder d(0, flags & 2, flags & 4, width);
      d.DecodeData(s, t, int64_t(packed.size()), int64_t(targetBytes));
    } else {
      TCCITTFax3Decoder d(flags >> 4, flags & 2, false, width);
      d.DecodeData(s, t, int64_t(packed.size()), int64_t(targetBytes));
    }
  } catch (const std::exception&) {
  }
  return GuardIntact(target);
}

// data[0]: bit 0 reset per call, bit 1 finish; data[1]: chunk; data[2]: room / 64.
inline bool Deflate(const uint8_t* data, size_t size) {
  if (size < 3) return true;
  const bool reset = data[0] & 1;
  const int flush = (data[0] & 2) ? Z_FINISH : Z_PARTIAL_FLUSH;
  const size_t chunk = 1 + data[1];
  std::vector<uint8_t> packed(data + 3, data + size);
  const size_t room = size_t(data[2]) * 64;
  std::vector<uint8_t> target = GuardedTarget(room);
  try {
    TLZ77Decoder d(flush, reset);
    d.BeginDecoding();
    const uint8_t* s = packed.data();
    uint8_t* t = target.data();
    const uint8_t* const end = packed.data() + packed.size();
    while (s < end) {
      const uint8_t* before = s;
      d.DecodeData(s, t, std::min<int64_t>(int64_t(chunk), end - s), target.data() + room - t);
      if (s == before) break;  // nothing consumed: the stream ended or failed
    }
    d.EndDecoding();
  } catch (const std::exception&) {
  }
  return GuardIntact(target);
}

// data[0..1]: row width; data[2]: target bytes; the rest: codes.
inline bool Thunder(const uint8_t* data, size_t size) {
  if (size < 3) return true;
  const uint32_t width = data[0] | uint32_t(data[1] & 3) << 8;
  std::vector<uint8_t> packed(data + 3, data + size);
  const size_t room = data[2];
  std::vector<uint8_t> target = GuardedTarget(room);
  const uint8_t* s = packed.data();
  uint8_t* t = target.data();
  TThunderDecoder d(width);
  d.DecodeData(s, t, int64_t(packed.size()), int64_t(room));
  return GuardIntact(target);
}

// data[0..1]: width and height - 1; data[2]: bits 0-1 grey (0) or three
// samples, bit 2 YCbCr, bit 3 subsampling from data[3], bit 4 a tables field
// of data[4] x 4 bytes from the front; then the strip.
inline bool JpegStrip(const uint8_t* data, size_t size) {
  if (size < 6) return true;
  TImageProperties p;
  p.Width = 1u + data[0];
  p.Height = 1u + data[1];
  p.SampleCount = (data[2] & 3) == 0 ? 1 : 3;
  p.SampleBits = 8;
  p.Scheme = (data[2] & 4) ? ssYCbCr : (p.SampleCount == 3 ? ssRGB : ssGray);
  p.PlanarLayout = 1;
  p.StripRows = {p.Height};
  if (data[2] & 8) p.ChromaSubsampling = {uint8_t(1 << (data[3] & 1)), uint8_t(1 << (data[3] >> 1 & 1))};
  const size_t tables = (data[2] & 16) ? std::min<size_t>(size - 6, size_t(data[4]) * 4) : 0;
  p.JPEGTableData.assign(data + 6, data + 6 + tables);
  std::vector<uint8_t> strip(data + 6 + tables, data + size);
  const size_t room = size_t(p.Width) * p.Height * p.SampleCount;
  std::vector<uint8_t> target = GuardedTarget(room);
  try {
    TTIFFJPEGDecoder d(&p);
    d.BeginDecoding();
    const uint8_t* s = strip.data();
    uint8_t* t = target.data();
    d.DecodeData(s, t, int64_t(strip.size()), int64_t(room));
    d.EndDecoding();
  } catch (const std::exception&) {
  }
  return GuardIntact(target);
}


// ---- preview readers ------------------------------------------------------------------------

inline bool TIFFGraphic(const uint8_t* data, size_t size) { return PreviewReader<TTIFFGraphic>(data, size); }
inline bool EPSGraphic(const uint8_t* data, size_t size) {
  // The size test looks at the TIFF the header points to.
  const int64_t at = size >= 24 ? int64_t(data[20] | data[21] << 8 | data[22] << 16 | uint32_t(data[23]) << 24) : 0;
  return PreviewReader<TEPSGraphic>(data, size, at);
}
inline bool SGIGraphic(const uint8_t* data, size_t size) { return PreviewReader<TSGIGraphic>(data, size); }
inline bool AutodeskGraphic(const uint8_t* data, size_t size) { return PreviewReader<TAutodeskGraphic>(data, size); }
inline bool RLAGraphic(const uint8_t* data, size_t size) { return PreviewReader<TRLAGraphic>(data, size); }
inline bool TargaGraphic(const uint8_t* data, size_t size) {
  const bool loaded = PreviewReader<TTargaGraphic>(data, size);
  // What loaded is written again, run-length coded and plain.
  if (loaded) {
    TMemoryStream s;
    Fill(s, data, size);
    TTargaGraphic reader;
    reader.LoadFromStream(s);
    for (bool compressed : {true, false}) {
      TMemoryStream out;
      WriteTarga(reader, out, compressed);
    }
  }
  return loaded;
}
inline bool PCXGraphic(const uint8_t* data, size_t size) { return PreviewReader<TPCXGraphic>(data, size); }
inline bool PSPGraphic(const uint8_t* data, size_t size) { return PreviewReader<TPSPGraphic>(data, size); }
inline bool PNGGraphic(const uint8_t* data, size_t size) { return PreviewReader<TPNGGraphic>(data, size); }

// The GIF class: read, render every frame, draw the first one and animate a
// few frames on a fake clock.
inline bool GIFImage(const uint8_t* data, size_t size) {
  TMemoryStream s;
  Fill(s, data, size);
  TGIFImage gif;
  gif.OnGIFWarning = [](const void*, int, const std::string&) {};
  try {
    gif.LoadFromStream(s);
  } catch (const std::exception&) {
    return false;
  }
  try {
    for (int i = 0; i < gif.Images().Count(); ++i) Touch(gif.Images()[i]->RenderedBitmap());
    TBitmap target(std::min(gif.Width(), 64) + 1, std::min(gif.Height(), 64) + 1, pf24bit);
    auto clock = std::make_shared<giftest::FakeClock>();
    gif.TimerFactory = giftest::FakeTimers(clock);
    gif.DrawFlags = 0x060F | gif_draw::goDither;
    gif.DrawFlags &= uint16_t(~gif_draw::goAutoDither);
    gif.Draw(target.Canvas(), Rect(0, 0, target.Width(), target.Height()));
    for (int i = 0; i < 8 && clock->FireNext(); ++i) {
    }
    gif.PaintStop();
    TBitmap first;
    gif.AssignTo(first);
    Touch(first);
  } catch (const std::exception&) {
  }
  return gif.Images().Count() > 0;
}

}  // namespace fuzzinputs
