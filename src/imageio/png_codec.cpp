// PNG codec over libpng.
//
// libpng reports errors by a long jump. Every call into the library that may
// fail runs inside one small step function started by Guarded(), which holds
// the jump target; the step functions keep no object with a destructor alive,
// and everything that owns memory lives in the reader or writer state of the
// caller's frame, so a jump never skips a destructor. The stream callbacks
// catch whatever the stream throws before they hand a failure to the library;
// the reader throws a stream's exception again once the library is left.
#include "imageio/png_codec.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "imageio/codec_support.h"
#include "imageio/io_params.h"
#include "imageio/palette_indexer.h"
#include "imaging/dib_containers.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_routines.h"
#include "imaging/imaging_proc.h"
#include "imaging/quantiser.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/streams.h"
#include "platform/types.h"

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr char kCreateError[] = "Error on creating PNG";

struct TPngIO {
  TStream* stream = nullptr;
  bool failed = false;  // a read came back short or a write was not taken
  std::exception_ptr thrown;  // what a read of the stream threw
};

// The library's first complaint, kept for the reason a refused file gets.
// A plain buffer: nothing that may throw runs inside the library's call.
struct TPngComplaint {
  char text[160] = {};
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* said = static_cast<TPngComplaint*>(png_get_error_ptr(png));
  if (said != nullptr && said->text[0] == 0 && message != nullptr)
    std::snprintf(said->text, sizeof said->text, "%s", message);
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

void OnPngRead(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<TPngIO*>(png_get_io_ptr(png));
  int64_t got = -1;
  try {
    got = io->stream->Read(data, int64_t(length));
  } catch (...) {
    io->thrown = std::current_exception();
  }
  if (got != int64_t(length)) {
    io->failed = true;
    png_error(png, "read error");
  }
}

void OnPngWrite(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<TPngIO*>(png_get_io_ptr(png));
  try {
    SafeStreamWrite(*io->stream, &io->failed, data, int64_t(length));
  } catch (...) {
    io->failed = true;
  }
  if (io->failed) png_error(png, "write error");
}

void OnPngFlush(png_structp) {}

// Runs one step with the library's jump target set; false when the library
// reported an error during it.
template <class TState>
bool GuardedStep(png_structp png, TState& state, void (*step)(TState&)) {
  if (setjmp(png_jmpbuf(png))) return false;
  step(state);
  return true;
}

// The same; an exception the stream threw inside the step goes on to the
// caller, as it would have without the library in between.
template <class TState>
bool Guarded(png_structp png, TState& state, void (*step)(TState&)) {
  const bool ok = GuardedStep(png, state, step);
  if (state.io.thrown) std::rethrow_exception(std::exchange(state.io.thrown, nullptr));
  return ok;
}

// ---------------------------------------------------------------- text

std::string Latin1ToUtf8(const char* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = uint8_t(text[i]);
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The Latin-1 form of UTF-8 text; false when a character lies beyond Latin-1
// (or the bytes are no UTF-8).
bool Utf8ToLatin1(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = uint8_t(text[i]);
    if (c < 0x80) {
      out.push_back(char(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() && (uint8_t(text[i + 1]) & 0xC0) == 0x80) {
      out.push_back(char(((c & 0x03) << 6) | (uint8_t(text[i + 1]) & 0x3F)));
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// The keyword as Latin-1 text for the library, which checks it itself: a
// character beyond Latin-1 becomes '?'.
std::string PngKeyword(const std::string& key) {
  std::string latin;
  if (Utf8ToLatin1(key, latin)) return latin;
  latin.clear();
  for (char c : key) latin.push_back((uint8_t(c) & 0x80) ? '?' : c);
  return latin;
}

// ---------------------------------------------------------------- reading

struct TPngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  TPngIO io;
  TIEBitmap* bitmap = nullptr;
  TIEProgressRec* progress = nullptr;
  // Header.
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  // What the rows become.
  bool native = false;      // 8-bit grey or palette indices as they stand
  bool blackWhite = false;  // 1-bit rows as they stand (ieBW1)
  bool invertBits = false;  // a 1-bit palette of white then black
  int passes = 1;
  int channels = 0;
  TIEBitmap* alpha = nullptr;
  std::vector<uint8_t> row;  // blue, green, red, alpha of one row (four channels)
  int passAt = 0, rowAt = 0;  // where the rows are (for the reason of a failure)
  TPngComplaint complaint;

  ~TPngReader() {
    if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
  }
};

void ReadInfoStep(TPngReader& r) {
  png_set_read_fn(r.png, &r.io, OnPngRead);
  png_read_info(r.png, r.info);
  png_get_IHDR(r.png, r.info, &r.width, &r.height, &r.depth, &r.colorType, &r.interlace, nullptr, nullptr);
}

void TransformStep(TPngReader& r) {
  if (!r.native && !r.blackWhite) {
    // Palette to colour, low grey depths to 8 bits and a transparency chunk
    // to an alpha channel.
    png_set_expand(r.png);
    if (r.depth == 16) png_set_strip_16(r.png);  // the high byte of each sample
    if (r.colorType == PNG_COLOR_TYPE_GRAY || r.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
    png_set_bgr(r.png);
  }
  r.passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  r.channels = png_get_channels(r.png, r.info);
}

void RowsStep(TPngReader& r) {
  const int w = int(r.width), h = int(r.height);
  const int64_t total = int64_t(h) * r.passes;
  int64_t done = 0;
  for (int pass = 0; pass < r.passes; ++pass) {
    for (int y = 0; y < h; ++y) {
      if (r.progress->Aborted()) return;
      r.passAt = pass;
      r.rowAt = y;
      uint8_t* image = r.bitmap->GetScanline(y);
      if (r.channels == 4) {
        uint8_t* a = r.alpha->GetScanline(y);
        uint8_t* buf = r.row.data();
        // Later passes fill in the pixels between those read so far.
        if (pass > 0) {
          for (int x = 0; x < w; ++x) {
            std::memcpy(buf + 4 * x, image + 3 * x, 3);
            buf[4 * x + 3] = a[x];
          }
        }
        png_read_row(r.png, buf, nullptr);
        for (int x = 0; x < w; ++x) {
          std::memcpy(image + 3 * x, buf + 4 * x, 3);
          a[x] = buf[4 * x + 3];
        }
      } else {
        png_read_row(r.png, image, nullptr);
      }
      ++done;
      r.progress->Report(int(done * 100 / total));
    }
  }
}

void EndStep(TPngReader& r) { png_read_end(r.png, r.info); }

void CollectTexts(TPngReader& r, TIOParamsVals& params) {
  params.PNG_TEXTKEYS.Clear();
  params.PNG_TEXTVALUES.Clear();
  png_textp texts = nullptr;
  int count = 0;
  if (png_get_text(r.png, r.info, &texts, &count) <= 0 || texts == nullptr) return;
  for (int i = 0; i < count; ++i) {
    const png_text& t = texts[i];
    const char* text = t.text ? t.text : "";
    const bool utf8 = t.compression == PNG_ITXT_COMPRESSION_NONE || t.compression == PNG_ITXT_COMPRESSION_zTXt;
    const size_t length = utf8 ? std::strlen(text) : t.text_length;
    params.PNG_TEXTKEYS.Add(Latin1ToUtf8(t.key, std::strlen(t.key)));
    params.PNG_TEXTVALUES.Add(utf8 ? std::string(text, length) : Latin1ToUtf8(text, length));
  }
}

// Header values, palette, resolution and the texts before the image data into the parameters.
void ApplyInfoParams(TPngReader& r, TIOParamsVals& params) {
  params.WIDTH = int32_t(std::min<png_uint_32>(r.width, INT32_MAX));
  params.HEIGHT = int32_t(std::min<png_uint_32>(r.height, INT32_MAX));
  params.BITSPERSAMPLE = r.depth;
  switch (r.colorType) {
    case PNG_COLOR_TYPE_RGB: params.SAMPLESPERPIXEL = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: params.SAMPLESPERPIXEL = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: params.SAMPLESPERPIXEL = 4; break;
    default: params.SAMPLESPERPIXEL = 1; break;
  }
  png_uint_32 ppmX = 0, ppmY = 0;
  int unit = 0;
  int dpiX = 0, dpiY = 0;
  if (png_get_pHYs(r.png, r.info, &ppmX, &ppmY, &unit) != 0) {
    dpiX = Round(double(ppmX) / 100.0 * 2.54);
    dpiY = Round(double(ppmY) / 100.0 * 2.54);
  }
  params.SetDPIX(dpiX > 0 ? dpiX : params.DefaultResolutionX());
  params.SetDPIY(dpiY > 0 ? dpiY : params.DefaultResolutionY());

  params.FreeColorMap();
  png_colorp palette = nullptr;
  int paletteCount = 0;
  if (r.colorType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(r.png, r.info, &palette, &paletteCount) != 0 &&
      paletteCount > 0) {
    std::vector<TIERGB> map;
    for (int i = 0; i < paletteCount; ++i) map.push_back(TIERGB{palette[i].blue, palette[i].green, palette[i].red});
    params.SetColorMap(map.data(), int(map.size()));
  }
  params.PNG_INTERLACED = r.interlace != PNG_INTERLACE_NONE;

  CollectTexts(r, params);
}

// Alpha of native 8-bit pictures from the transparency chunk; dropped when
// nothing is transparent.
void NativeTransparency(TPngReader& r) {
  png_bytep transAlpha = nullptr;
  int transCount = 0;
  png_color_16p transColour = nullptr;
  if (png_get_tRNS(r.png, r.info, &transAlpha, &transCount, &transColour) == 0) return;
  uint8_t table[256];
  std::fill(std::begin(table), std::end(table), uint8_t(255));
  if (r.colorType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < std::min(transCount, 256); ++i) table[i] = transAlpha[i];
  } else if (transColour != nullptr && transColour->gray < 256) {
    table[transColour->gray] = 0;
  }
  TIEBitmap* alpha = r.bitmap->GetAlphaChannel();
  const int w = int(r.width);
  for (int y = 0; y < int(r.height); ++y) {
    const uint8_t* in = r.bitmap->GetScanline(y);
    uint8_t* a = alpha->GetScanline(y);
    for (int x = 0; x < w; ++x) a[x] = table[in[x]];
  }
  SyncAlphaFull(alpha);
  if (alpha->Full()) r.bitmap->RemoveAlphaChannel();
}

// The chunk structure of a file seen without the library: where the file
// ends when it ends early, and a chunk other than the image data that claims
// more bytes than the stream holds (the library would set aside memory for
// all of them before it finds out).
struct TChunkSurvey {
  std::string oversized;  // a chunk other than IDAT that claims more than the file holds, and how much
  std::string ending;     // where a file that ends early ends ("" when IEND was reached)
};

// "chunk IDAT", or what stands in for a type that is no chunk type.
std::string ChunkName(const uint8_t* type) {
  for (int i = 0; i < 4; ++i)
    if (!std::isalpha(type[i])) return "a chunk of a damaged type";
  return "chunk " + std::string(reinterpret_cast<const char*>(type), 4);
}

// Walks the chunk headers from the position; the position is restored.
TChunkSurvey SurveyChunks(TStream& stream) {
  const int64_t start = stream.Position();
  TChunkSurvey survey;
  std::string previous;
  if (stream.Remaining() < 8) {
    survey.ending = "inside its signature";
  } else {
    stream.Seek(8, TSeekOrigin::soCurrent);
    for (;;) {
      const int64_t left = stream.Remaining();
      const std::string after = previous.empty() ? "after its signature" : "after " + previous;
      if (left == 0) {
        survey.ending = "right " + after;
        break;
      }
      uint8_t head[8];
      if (left < 8) {
        survey.ending = "inside the chunk header " + after;
        break;
      }
      stream.ReadBuffer(head, 8);
      const int64_t length = int64_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
      const std::string name = ChunkName(head + 4);
      if (std::memcmp(head + 4, "IEND", 4) == 0) break;
      if (length + 4 > stream.Remaining()) {
        survey.ending = "inside " + name;
        if (std::memcmp(head + 4, "IDAT", 4) != 0)
          survey.oversized = name + " claims " + std::to_string(length) + " bytes, more than the " +
                             std::to_string(std::max<int64_t>(stream.Remaining() - 4, 0)) + " left in the file";
        break;
      }
      stream.Seek(length + 4, TSeekOrigin::soCurrent);
      previous = name;
    }
  }
  stream.SetPosition(start);
  return survey;
}

// Why a library step failed: the stream ended early (and where), or the
// library refused what it read, in its own words after ours. `part` names
// what the step read; `at` the row it stopped in ("" outside the rows).
std::string StepFailure(const TPngReader& r, const TChunkSurvey& survey, const std::string& part,
                        const std::string& at) {
  std::string reason;
  if (r.io.failed)
    reason = "PNG: the file is truncated " + (survey.ending.empty() ? "inside " + part : survey.ending) + at;
  else
    reason = "PNG: " + part + " cannot be read" + at;
  if (!r.io.failed && r.complaint.text[0] != 0) reason += std::string(" (") + r.complaint.text + ")";
  return reason;
}

void DecodePNGImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                   TIEProgressRec& progress) {
  uint8_t signature[8];
  const int64_t start = stream.Position();
  const int64_t got = std::max<int64_t>(stream.Read(signature, 8), 0);
  stream.SetPosition(start);
  if (std::memcmp(signature, kSignature, size_t(got)) != 0) {
    progress.Abort("PNG: the file does not start with the PNG signature");
    return;
  }
  const TChunkSurvey survey = SurveyChunks(stream);
  if (!survey.oversized.empty()) {
    progress.Abort("PNG: " + survey.oversized);
    return;
  }
  TPngReader r;
  r.io.stream = &stream;
  r.bitmap = &bitmap;
  r.progress = &progress;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.complaint, OnPngError, OnPngWarning);
  if (r.png == nullptr) {
    progress.Abort("PNG: out of memory");
    return;
  }
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) {
    progress.Abort("PNG: out of memory");
    return;
  }
  if (!Guarded(r.png, r, ReadInfoStep)) {
    progress.Abort(StepFailure(r, survey, "the chunks before the image data", ""));
    return;
  }
  ApplyInfoParams(r, params);
  if (paramsOnly) return;
  // Deflate packs at most 1032 bytes into one: a picture whose rows need
  // more than the data left could give is refused before anything is set aside.
  const int64_t rawBytes = (int64_t(png_get_rowbytes(r.png, r.info)) + 1) * int64_t(r.height);
  const std::string size = std::to_string(r.width) + " x " + std::to_string(r.height);
  if (!PictureSizeAllowed(r.width, r.height)) {
    progress.Abort("PNG: the IHDR chunk " + PictureSizeOverLimit(r.width, r.height));
    return;
  }
  if (rawBytes / 1032 > stream.Remaining() + 1) {
    progress.Abort("PNG: the file is truncated: " + size + " pixels need far more data than it holds");
    return;
  }

  png_colorp palette = nullptr;
  int paletteCount = 0;
  if (r.colorType == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(r.png, r.info, &palette, &paletteCount);
  const bool hasTransparency = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
  r.native = params.ISNATIVEPIXELFORMAT && r.depth == 8 &&
             (r.colorType == PNG_COLOR_TYPE_PALETTE || r.colorType == PNG_COLOR_TYPE_GRAY);
  if (r.depth == 1 && !hasTransparency) {
    if (r.colorType == PNG_COLOR_TYPE_GRAY) {
      r.blackWhite = true;
    } else if (r.colorType == PNG_COLOR_TYPE_PALETTE && paletteCount == 2) {
      auto is = [](const png_color& c, uint8_t v) { return c.red == v && c.green == v && c.blue == v; };
      if (is(palette[0], 0) && is(palette[1], 255)) r.blackWhite = true;
      if (is(palette[0], 255) && is(palette[1], 0)) r.blackWhite = r.invertBits = true;
    }
  }
  if (!Guarded(r.png, r, TransformStep)) {
    progress.Abort(StepFailure(r, survey, "the chunks before the image data", ""));
    return;
  }

  TIEPixelLayout layout = ieRGB24;
  if (r.blackWhite)
    layout = ieBW1;
  else if (r.native)
    layout = r.colorType == PNG_COLOR_TYPE_GRAY ? ieGray8 : iePalette8;
  bitmap.Allocate(int(r.width), int(r.height), layout);
  if (layout == iePalette8) {
    for (int i = 0; i < 256; ++i)
      bitmap.SetPaletteEntry(i, i < paletteCount ? TIERGB{palette[i].blue, palette[i].green, palette[i].red}.Packed() : 0);
    bitmap.SetConversionColors(1 << r.depth);
  }
  if (r.channels == 4) {
    // The file's alpha counts, opaque or not, and also when the rows stop early.
    r.alpha = bitmap.GetAlphaChannel();
    r.alpha->SetFull(false);
    r.row.assign(size_t(r.width) * 4, 0);
  } else if (r.interlace != PNG_INTERLACE_NONE) {
    // Passes after the first keep what the earlier ones left in the row.
    for (int y = 0; y < int(r.height); ++y) std::memset(bitmap.GetScanline(y), 0, size_t(bitmap.GetRowLength()));
  }

  const bool rowsRead = Guarded(r.png, r, RowsStep);
  if (progress.Aborted()) return;  // the caller stopped the read
  if (!rowsRead) {
    std::string at = ", at row " + std::to_string(r.rowAt) + " of " + std::to_string(r.height);
    if (r.passes > 1) at += " in pass " + std::to_string(r.passAt + 1) + " of " + std::to_string(r.passes);
    progress.Abort(StepFailure(r, survey, "the image data", at));
    return;
  }
  if (!Guarded(r.png, r, EndStep)) {
    progress.Abort(StepFailure(r, survey, "the chunks after the image data", ""));
    return;
  }

  if (r.invertBits)
    for (int y = 0; y < int(r.height); ++y) {
      uint8_t* row = bitmap.GetScanline(y);
      for (int i = 0; i < bitmap.GetRowLength(); ++i) row[i] = uint8_t(~row[i]);
    }
  if (r.native && hasTransparency) NativeTransparency(r);
}

// ---------------------------------------------------------------- writing

// How the rows of the file are made from the picture.
enum class TRowSource {
  Direct,      // the picture's rows as they stand (1-bit, 8-bit grey or indices, BGR)
  Grey,        // grey levels (ieGray8, ieGray16 or a grey picture) at the file's depth
  Indices,     // iePalette8 indices packed to the file's depth
  Quantised,   // ieRGB24 through the quantiser (+1 and 0 for transparent with a mask)
  RGBA,        // blue, green, red and alpha
};

struct TPngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  TPngIO io;
  TIEProgressRec* progress = nullptr;
  int width = 0, height = 0;
  // Header.
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlace = false;
  std::vector<png_color> palette;
  std::vector<png_byte> trans;
  png_color_16 background{};
  bool hasBackground = false;
  png_uint_32 ppmX = 0, ppmY = 0;
  int filters = -1;  // -1: the library's choice
  int level = 5;
  std::vector<std::string> keys, values;
  std::vector<bool> utf8;
  std::vector<png_text> texts;
  // Rows.
  TRowSource source = TRowSource::Direct;
  TIEBitmap* picture = nullptr;  // the picture the rows come from
  TIEBitmap* alpha = nullptr;    // with a mask
  std::unique_ptr<TIEBitmap> work;
  std::vector<TIERGB> quantPalette;
  std::unique_ptr<TIEQuantizer> quantizer;
  std::unique_ptr<TPaletteIndexer> indexer;
  bool withMask = false;
  std::vector<uint8_t> row;
  std::vector<uint8_t> indices;
  std::vector<uint16_t> levels;

  ~TPngWriter() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
  }
};

// Packs samples (already at the file's depth) into a row: 1, 2 and 4 bits
// first pixel in the high bits, 16 bits big-endian.
template <class T>
void PackRow(const T* samples, int count, int depth, uint8_t* out) {
  if (depth == 8) {
    for (int i = 0; i < count; ++i) out[i] = uint8_t(samples[i]);
  } else if (depth == 16) {
    for (int i = 0; i < count; ++i) {
      out[2 * i] = uint8_t(samples[i] >> 8);
      out[2 * i + 1] = uint8_t(samples[i] & 0xFF);
    }
  } else {
    const int perByte = 8 / depth;
    std::memset(out, 0, size_t((count + perByte - 1) / perByte));
    for (int i = 0; i < count; ++i)
      out[i / perByte] |= uint8_t((samples[i] & ((1 << depth) - 1)) << (8 - depth * (i % perByte + 1)));
  }
}

// The grey samples of row y at the file's depth: the index of each pixel's
// level in the grey ramp of 2^depth (at most 256) entries, times 256 at 16
// bits; an ieGray16 picture written at 16 bits keeps its own levels.
void GreyLevels(TPngWriter& w, int y, uint16_t* out) {
  const uint8_t* in = w.picture->GetScanline(y);
  const TIEPixelLayout layout = w.picture->GetPixelFormat();
  if (layout == ieGray16 && w.depth == 16) {
    for (int x = 0; x < w.width; ++x) out[x] = uint16_t(in[2 * x] | (in[2 * x + 1] << 8));
    return;
  }
  const int n = 1 << std::min(w.depth, 8);
  const int shift = w.depth == 16 ? 8 : 0;
  for (int x = 0; x < w.width; ++x) {
    int level;
    switch (layout) {
      case ieGray16: level = in[2 * x + 1]; break;
      case ieRGB24: level = in[3 * x + 2]; break;
      case iePalette8: level = w.picture->GetPaletteEntry(in[x]).r; break;
      default: level = in[x]; break;
    }
    out[x] = uint16_t(std::min(n - 1, level * n / 256) << shift);
  }
}

// Row y in the file's layout; the picture's own row when it can go as it is.
const uint8_t* MakeRow(TPngWriter& w, int y) {
  uint8_t* out = w.row.data();
  switch (w.source) {
    case TRowSource::Direct: return w.picture->GetScanline(y);
    case TRowSource::Grey: {
      GreyLevels(w, y, w.levels.data());
      PackRow(w.levels.data(), w.width, w.depth, out);
      return out;
    }
    case TRowSource::Indices: PackRow(w.picture->GetScanline(y), w.width, w.depth, out); return out;
    case TRowSource::Quantised: {
      const uint8_t* in = w.picture->GetScanline(y);
      w.indexer->IndexRow(in, w.width, w.indices.data(), w.withMask ? 1 : 0);
      if (w.withMask) {
        const uint8_t* a = w.alpha->GetScanline(y);
        for (int x = 0; x < w.width; ++x)
          if (a[x] != 255) w.indices[size_t(x)] = 0;
      }
      PackRow(w.indices.data(), w.width, w.depth, out);
      return out;
    }
    case TRowSource::RGBA: {
      const uint8_t* in = w.picture->GetScanline(y);
      const uint8_t* a = w.alpha->GetScanline(y);
      for (int x = 0; x < w.width; ++x) {
        std::memcpy(out + 4 * x, in + 3 * x, 3);
        out[4 * x + 3] = a[x];
      }
      return out;
    }
  }
  return out;
}

void WriteHeaderStep(TPngWriter& w) {
  png_set_write_fn(w.png, &w.io, OnPngWrite, OnPngFlush);
  png_set_compression_buffer_size(w.png, 1 << 17);
  png_set_IHDR(w.png, w.info, png_uint_32(w.width), png_uint_32(w.height), w.depth, w.colorType,
               w.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!w.palette.empty()) png_set_PLTE(w.png, w.info, w.palette.data(), int(w.palette.size()));
  if (!w.trans.empty()) png_set_tRNS(w.png, w.info, w.trans.data(), int(w.trans.size()), nullptr);
  if (w.hasBackground) png_set_bKGD(w.png, w.info, &w.background);
  png_set_pHYs(w.png, w.info, w.ppmX, w.ppmY, PNG_RESOLUTION_METER);
  if (w.filters >= 0) png_set_filter(w.png, PNG_FILTER_TYPE_BASE, w.filters);
  png_set_compression_level(w.png, w.level);
  if (!w.texts.empty()) png_set_text(w.png, w.info, w.texts.data(), int(w.texts.size()));
  png_write_info(w.png, w.info);
  if (w.colorType == PNG_COLOR_TYPE_RGB || w.colorType == PNG_COLOR_TYPE_RGB_ALPHA) png_set_bgr(w.png);
}

void WriteRowsStep(TPngWriter& w) {
  const int passes = png_set_interlace_handling(w.png);
  const int64_t total = int64_t(w.height) * passes;
  int64_t done = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < w.height; ++y) {
      if (w.progress->Aborted()) return;
      png_write_row(w.png, MakeRow(w, y));
      ++done;
      w.progress->Report(int(done * 100 / total));
    }
  }
  png_write_end(w.png, w.info);
}

png_color PngColour(TIERGB c) { return png_color{c.r, c.g, c.b}; }

// The picture converted to another layout, owned by the writer.
TIEBitmap* Convert(TPngWriter& w, TIEBitmap& source, TIEPixelLayout layout) {
  w.work = std::make_unique<TIEBitmap>();
  w.work->Allocate(source.GetWidth(), source.GetHeight(), layout);
  w.work->CopyAndConvertFormat(&source);
  return w.work.get();
}

// The largest index an iePalette8 picture uses.
int LargestIndex(TIEBitmap& bitmap) {
  int largest = 0;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < bitmap.GetWidth(); ++x) largest = std::max<int>(largest, row[x]);
  }
  return largest;
}

// One bit per pixel: the picture's two colours (the darker as black), or
// the picture made bilevel, written as 1-bit grey.
void PlanOneBit(TPngWriter& w, TIEBitmap& bitmap) {
  w.picture = &bitmap;
  if (bitmap.GetPixelFormat() != ieBW1) {
    TIERGB c0, c1;
    w.work = ConvertToBWIfTwoColors(bitmap, c0, c1);
    if (!w.work) {
      w.work = std::make_unique<TIEBitmap>();
      w.work->Assign(&bitmap);
      w.work->RemoveAlphaChannel();
      w.work->SetPixelFormat(ieBW1);
    }
    w.picture = w.work.get();
  }
  w.depth = 1;
  w.source = TRowSource::Direct;
  w.colorType = PNG_COLOR_TYPE_GRAY;
}

// One sample per pixel at 2, 4, 8 or 16 bits: a palette, or grey when the
// quantiser finds the picture grey. The palette asked at 16 bits is handed
// to the library as it is, which refuses it.
void PlanOneSample(TPngWriter& w, TIEBitmap& bitmap, TIOParamsVals& params, int bits, int askedBits) {
  TIEBitmap* picture = &bitmap;
  const TIEPixelLayout layout = bitmap.GetPixelFormat();
  const int indexBits = std::min(bits, 8);

  if (w.withMask) {
    // Entry 0 is the transparent background, the quantised colours follow;
    // the mask decides which pixels are transparent, whatever the layout.
    // Always 8 bits deep, so the colours follow the asked depth even where
    // PNG has no such depth.
    if (layout != ieRGB24) picture = Convert(w, bitmap, ieRGB24);
    w.picture = picture;
    const int n = askedBits >= 0 && askedBits < 8 ? 1 << askedBits : 255;
    w.quantPalette.assign(size_t(n), TIERGB{});
    w.quantizer = std::make_unique<TIEQuantizer>(*picture, std::span<TIERGB>(w.quantPalette), n);
    w.palette.push_back(PngColour(params.PNG_BACKGROUND));
    for (int i = 0; i < n; ++i) w.palette.push_back(PngColour(w.quantPalette[size_t(i)]));
    w.trans = {0};
    w.colorType = PNG_COLOR_TYPE_PALETTE;
    w.depth = 8;
    w.source = TRowSource::Quantised;
    w.indexer = std::make_unique<TPaletteIndexer>(*w.quantizer);
    return;
  }
  // A palette picture whose indices do not fit the depth is quantised again.
  const bool ownIndices = layout == iePalette8 && LargestIndex(bitmap) < (1 << indexBits);
  if (layout != ieRGB24 && layout != ieGray8 && layout != ieGray16 && !ownIndices)
    picture = Convert(w, bitmap, ieRGB24);
  w.picture = picture;
  const int n = 1 << indexBits;
  w.quantPalette.assign(size_t(n), TIERGB{});
  w.quantizer = std::make_unique<TIEQuantizer>(*picture, std::span<TIERGB>(w.quantPalette), n);
  if (w.quantizer->IsGray()) {
    w.colorType = PNG_COLOR_TYPE_GRAY;
    w.depth = bits;
    w.source = layout == ieGray8 && bits == 8 && picture == &bitmap ? TRowSource::Direct : TRowSource::Grey;
    return;
  }
  for (int i = 0; i < n; ++i) w.palette.push_back(PngColour(w.quantPalette[size_t(i)]));
  w.colorType = PNG_COLOR_TYPE_PALETTE;
  w.depth = bits;
  if (picture->GetPixelFormat() == iePalette8) {
    w.source = indexBits == 8 ? TRowSource::Direct : TRowSource::Indices;
  } else {
    w.source = TRowSource::Quantised;
    w.indexer = std::make_unique<TPaletteIndexer>(*w.quantizer);
  }
}

// Header, rows and chunks of the file from the picture and the parameters.
void Plan(TPngWriter& w, TIEBitmap& bitmap, TIOParamsVals& params) {
  w.width = bitmap.GetWidth();
  w.height = bitmap.GetHeight();
  // The alpha channel is the mask; one marked full counts as none.
  if (bitmap.HasAlphaChannel()) w.withMask = !bitmap.GetAlphaChannel()->Full();
  w.interlace = params.PNG_INTERLACED;
  const int askedBits = params.BITSPERSAMPLE;
  int bits = askedBits;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) bits = 8;

  if (params.SAMPLESPERPIXEL == 1 && bits == 1) {
    PlanOneBit(w, bitmap);
  } else if (params.SAMPLESPERPIXEL == 1) {
    PlanOneSample(w, bitmap, params, bits, askedBits);
  } else if (askedBits == 1 && bitmap.GetPixelFormat() != ieBW1) {
    // One bit asked with colour samples: the picture is made black and white
    // first (its two colours, or the container's own conversion), and those
    // black and white pixels go out as RGB rows.
    TIERGB c0, c1;
    std::unique_ptr<TIEBitmap> bw = ConvertToBWIfTwoColors(bitmap, c0, c1);
    if (!bw) {
      bw = std::make_unique<TIEBitmap>();
      bw->Assign(&bitmap);
      bw->RemoveAlphaChannel();
      bw->SetPixelFormat(ieBW1);
    }
    w.picture = Convert(w, *bw, ieRGB24);
    w.colorType = w.withMask ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    w.depth = 8;
    w.source = w.withMask ? TRowSource::RGBA : TRowSource::Direct;
  } else {
    w.picture = bitmap.GetPixelFormat() == ieRGB24 ? &bitmap : Convert(w, bitmap, ieRGB24);
    w.colorType = w.withMask ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    w.depth = 8;
    w.source = w.withMask ? TRowSource::RGBA : TRowSource::Direct;
  }
  if (w.withMask) w.alpha = bitmap.GetAlphaChannel();

  // Background.
  const TIERGB bg = params.PNG_BACKGROUND;
  w.hasBackground = true;
  if (w.colorType == PNG_COLOR_TYPE_PALETTE) {
    w.background.index = png_byte(w.quantizer->ColorIndex(bg) + (w.withMask ? 1 : 0));
  } else if (w.colorType == PNG_COLOR_TYPE_GRAY) {
    w.background.gray = 0;
  } else {
    w.background.red = bg.r;
    w.background.green = bg.g;
    w.background.blue = bg.b;
  }

  w.ppmX = png_uint_32(std::max(0, Round(params.DPIX * 100.0 / 2.54)));
  w.ppmY = png_uint_32(std::max(0, Round(params.DPIY * 100.0 / 2.54)));
  switch (params.PNG_FILTER) {
    case 0: w.filters = PNG_FILTER_NONE; break;
    case 1: w.filters = PNG_FILTER_SUB; break;
    case 2: w.filters = PNG_FILTER_PAETH; break;
    default: w.filters = -1; break;
  }
  w.level = params.PNG_COMPRESSION;

  // Texts: Latin-1 as tEXt, anything beyond as iTXt.
  const int pairs = std::min(params.PNG_TEXTKEYS.Count(), params.PNG_TEXTVALUES.Count());
  for (int i = 0; i < pairs; ++i) {
    const std::string key = PngKeyword(params.PNG_TEXTKEYS[i]);
    std::string latin;
    const bool plain = Utf8ToLatin1(params.PNG_TEXTVALUES[i], latin);
    w.keys.push_back(key);
    w.values.push_back(plain ? latin : params.PNG_TEXTVALUES[i]);
    w.utf8.push_back(!plain);
  }
  for (size_t i = 0; i < w.keys.size(); ++i) {
    png_text t{};
    t.compression = w.utf8[i] ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
    t.key = const_cast<char*>(w.keys[i].c_str());
    t.text = const_cast<char*>(w.values[i].c_str());
    if (w.utf8[i])
      t.itxt_length = w.values[i].size();
    else
      t.text_length = w.values[i].size();
    w.texts.push_back(t);
  }

  const int samples = w.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : w.colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  w.row.assign(size_t((int64_t(w.width) * samples * w.depth + 7) / 8) + 8, 0);
  w.indices.assign(size_t(w.width), 0);
  w.levels.assign(size_t(w.width), 0);
}

void EncodePNGImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  // The library refuses a header without pixels.
  if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0 || bitmap.GetPixelFormat() == ieNoFormat)
    throw EInvalidGraphic(kCreateError);
  TPngWriter w;
  w.io.stream = &stream;
  w.progress = &progress;
  Plan(w, bitmap, params);

  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (w.png == nullptr) throw EInvalidGraphic(kCreateError);
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) throw EInvalidGraphic(kCreateError);
  bool ok = Guarded(w.png, w, WriteHeaderStep);
  if (ok && !progress.Aborted()) ok = Guarded(w.png, w, WriteRowsStep);
  if (w.io.failed) {
    progress.Abort();
    return;
  }
  if (!ok) throw EInvalidGraphic(kCreateError);
}

}  // namespace

bool DetectPNG(TStream& stream, TIEFormatId) {
  uint8_t b[8];
  const int64_t got = stream.Read(b, 8);
  // Back by what was read: a stream shorter than the signature is not left
  // before its start, nor moved on.
  stream.Seek(-std::max<int64_t>(got, 0), TSeekOrigin::soCurrent);
  // The first four bytes name the format; a file whose last four signature
  // bytes were mangled (a text-mode copy) or cut off is a damaged PNG, and
  // the reader says so.
  return got >= 4 && std::memcmp(b, kSignature, 4) == 0;
}

void DecodePNG(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly, TIEProgressRec& progress) {
  // The library's errors end the read with the abort flag inside; any other
  // exception is the caller's.
  DecodePNGImpl(stream, bitmap, params, paramsOnly, progress);
}

void EncodePNG(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  // The library's errors arrive as EInvalidGraphic alone (the abort flag is
  // for short writes); anything else (a progress handler stopping the save,
  // memory) is the caller's, as it would be without the library in between.
  EncodePNGImpl(stream, bitmap, params, progress);
}

void ReadPNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress) {
  DecodePNG(stream, bitmap, params, preview, progress);
}

void IERegisterPNGCodec() { IESetInternalCodec(ioPNG, {ReadPNGStream, EncodePNG, DetectPNG}); }
