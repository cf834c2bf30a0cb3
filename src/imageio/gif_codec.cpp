// GIF codec of the load/save component.
#include "imageio/gif_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "imageio/codec_support.h"
#include "imageio/gif_lzw.h"
#include "imageio/io_params.h"
#include "imageio/palette_indexer.h"
#include "imaging/dib_containers.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "imaging/imaging_proc.h"
#include "imaging/quantiser.h"
#include "imaging/read_stream.h"
#include "platform/limits.h"
#include "platform/parallel.h"
#include "platform/streams.h"

namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kControlLabel = 0xF9;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr int kHeaderSize = 13;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t((v >> 8) & 0xFF));
}
bool ReadExact(TStream& s, void* buffer, int64_t count) { return count <= 0 || s.Read(buffer, count) == count; }

TGIFLZWDecompressFunc DecoderOf(const TIOParamsVals& params) {
  return params.GIF_LZWDECOMPRESS ? params.GIF_LZWDECOMPRESS : GIFLZWDecompressProc;
}
TGIFLZWCompressFunc EncoderOf(const TIOParamsVals& params) {
  return params.GIF_LZWCOMPRESS ? params.GIF_LZWCOMPRESS : GIFLZWCompressProc;
}

// Skips data sub-blocks up to and including the 0 length; false when the
// stream ends first. The blocks are read, not sought past: a buffered stream
// refills itself on every seek.
bool SkipSubBlocks(TStream& s) {
  uint8_t scratch[255];
  for (;;) {
    uint8_t length = 0;
    if (s.Read(&length, 1) != 1) return false;
    if (length == 0) return true;
    if (s.Read(scratch, length) < length) return false;
  }
}

// A colour table of 2^bits entries (red, green, blue in the file) as blue,
// green, red; entries past it, or past the end of the stream, stay black.
// False when the stream ends inside the table.
bool ReadColourTable(TStream& s, int bits, std::array<TIERGB, 256>& table) {
  const int count = 1 << bits;
  uint8_t raw[256 * 3] = {};
  const int64_t got = s.Read(raw, int64_t(count) * 3);
  table.fill(TIERGB{});
  for (int i = 0; i < count; ++i) table[size_t(i)] = TIERGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
  return got == int64_t(count) * 3;
}

// ---------------------------------------------------------------- reading

struct TGifScreen {
  int width = 0, height = 0;
  uint8_t flags = 0;
  uint8_t background = 0;
  uint8_t ratio = 0;
  bool hasTable = false;
  int tableBits = 0;
  std::array<TIERGB, 256> table{};
};

struct TGifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  bool hasLocalTable = false;
  int tableBits = 0;  // the size bits of the table in use (the header's when there is none)
  std::array<TIERGB, 256> palette{};
  // Graphic control values (all 0 without a control block).
  uint8_t controlFlags = 0;
  int delay = 0;
  int transparentIndex = 0;
  bool Transparent() const { return (controlFlags & 1) != 0; }
  int Disposal() const { return (controlFlags >> 2) & 7; }
  // The bits per pixel the frame counts as.
  int Bits() const { return tableBits > 0 ? tableBits : 8; }
};

// Walks the blocks of a GIF file.
class TGifWalker {
 public:
  explicit TGifWalker(TStream& s) : s_(s) {}

  // The header and the global colour table. False when there is no "GIF",
  // the header is short or nothing follows it; Failure() says which.
  bool ReadHeader() {
    uint8_t h[kHeaderSize];
    const int64_t got = s_.Read(h, kHeaderSize);
    if (got >= 3 && std::memcmp(h, "GIF", 3) != 0) return Fail("GIF: the file does not start with \"GIF\"");
    if (got < kHeaderSize) return Fail("GIF: the file is truncated inside its header");
    version_.assign(reinterpret_cast<const char*>(h), 6);
    headerRead_ = true;
    screen_.width = Le16(h + 6);
    screen_.height = Le16(h + 8);
    screen_.flags = h[10];
    screen_.background = h[11];
    screen_.ratio = h[12];
    if (screen_.flags & 0x80) {
      screen_.hasTable = true;
      screen_.tableBits = (screen_.flags & 7) + 1;
      if (!ReadColourTable(s_, screen_.tableBits, screen_.table))
        return Fail("GIF: the file is truncated inside its global colour table");
    }
    if (s_.Remaining() <= 0) return Fail("GIF: the file holds no image");
    return true;
  }

  // Why the header or the last descriptor could not be read ("" when they could).
  const std::string& Failure() const { return failure_; }
  // Whether the 13 bytes of a "GIF" header were read (also when the stream
  // ends inside or right after its colour table).
  bool HeaderRead() const { return headerRead_; }

  // Reads blocks up to the next image descriptor (and its local table):
  // true with the frame described and the stream at its LZW data; false at
  // the trailer, the stream's end or a descriptor cut short. Comments go to
  // `comments` when given.
  bool NextImage(TGifFrame& frame, TStringList* comments) {
    for (;;) {
      uint8_t b = 0;
      if (s_.Read(&b, 1) != 1 || b == kTrailer) return false;
      if (b == kExtension) {
        uint8_t label = 0;
        if (s_.Read(&label, 1) != 1) return false;
        if (label == kControlLabel)
          ReadControl();
        else if (label == kCommentLabel)
          ReadComment(comments);
        else
          SkipSubBlocks(s_);
        continue;
      }
      if (b != kImage) continue;  // stray bytes are skipped one at a time
      uint8_t d[9];
      if (!ReadExact(s_, d, 9)) return Fail("GIF: the file is truncated inside an image descriptor");
      frame = TGifFrame{};
      frame.left = Le16(d);
      frame.top = Le16(d + 2);
      frame.width = Le16(d + 4);
      frame.height = Le16(d + 6);
      frame.interlaced = (d[8] & 0x40) != 0;
      if (d[8] & 0x80) {
        frame.hasLocalTable = true;
        frame.tableBits = (d[8] & 7) + 1;
        if (!ReadColourTable(s_, frame.tableBits, frame.palette))
          return Fail("GIF: the file is truncated inside a local colour table");
      } else if (screen_.hasTable) {
        frame.tableBits = screen_.tableBits;
        frame.palette = screen_.table;
      } else {
        // No table anywhere: a grey ramp stands in, and the header's own table
        // size bits still give the frame's depth.
        frame.tableBits = (screen_.flags & 7) + 1;
        for (int i = 0; i < 256; ++i) frame.palette[size_t(i)] = TIERGB{uint8_t(i), uint8_t(i), uint8_t(i)};
      }
      frame.controlFlags = pendingFlags_;
      frame.delay = pendingDelay_;
      frame.transparentIndex = pendingTransparent_;
      pendingFlags_ = 0;
      pendingDelay_ = 0;
      pendingTransparent_ = 0;
      return true;
    }
  }

  const TGifScreen& Screen() const { return screen_; }
  const std::string& Version() const { return version_; }
  TStream& Stream() { return s_; }

 private:
  bool Fail(const char* why) {
    failure_ = why;
    return false;
  }

  void ReadControl() {
    uint8_t length = 0;
    if (s_.Read(&length, 1) != 1 || length == 0) return;
    uint8_t data[255];
    if (!ReadExact(s_, data, length)) return;
    if (length >= 4) {
      pendingFlags_ = data[0];
      pendingDelay_ = Le16(data + 1);
      pendingTransparent_ = data[3];
    }
    SkipSubBlocks(s_);
  }

  // Each sub-block of a comment block is a line, up to its first NUL; empty
  // lines are left out. (The writer puts a line in a sub-block of its own.)
  void ReadComment(TStringList* comments) {
    for (;;) {
      uint8_t length = 0;
      if (s_.Read(&length, 1) != 1 || length == 0) break;
      char data[255];
      const int64_t got = std::max<int64_t>(s_.Read(data, length), 0);
      const size_t text = std::find(data, data + got, '\0') - data;
      if (comments != nullptr && text > 0) comments->Add(std::string(data, text));
      if (got < length) break;
    }
  }

  TStream& s_;
  std::string failure_;
  std::string version_;
  bool headerRead_ = false;
  TGifScreen screen_;
  uint8_t pendingFlags_ = 0;
  int pendingDelay_ = 0;
  int pendingTransparent_ = 0;
};

// The header's values in the parameters (reading step 2).
void ApplyScreenParams(const TGifWalker& walker, TIOParamsVals& params) {
  const TGifScreen& screen = walker.Screen();
  params.GIF_VERSION = walker.Version();
  params.GIF_WINWIDTH = screen.width;
  params.GIF_WINHEIGHT = screen.height;
  params.GIF_RATIO = screen.ratio;
  params.SetDPIX(params.DefaultResolutionX());
  params.SetDPIY(params.DefaultResolutionY());
  params.SAMPLESPERPIXEL = 1;
  params.GIF_BACKGROUND = screen.hasTable ? screen.table[screen.background] : TIERGB{};
}

// The wanted frame's values in the parameters.
void ApplyFrameParams(const TGifFrame& frame, TIOParamsVals& params) {
  params.GIF_TRANSPCOLOR = frame.palette[size_t(frame.transparentIndex & 0xFF)];
  params.GIF_XPOS = frame.left;
  params.GIF_YPOS = frame.top;
  params.WIDTH = frame.width;
  params.HEIGHT = frame.height;
  params.GIF_DELAYTIME = frame.delay;
  params.GIF_TRANSPARENT = frame.Transparent();
  params.GIF_INTERLACED = frame.interlaced;
  params.GIF_DISPOSAL = uint8_t(frame.Disposal());
  params.BITSPERSAMPLE = frame.Bits();
  params.SetColorMap(frame.palette.data(), 1 << frame.Bits());
}

// A declared area (a frame, a logical screen) is taken at its word when it
// is at most kAreaAlwaysTrusted pixels, or at most kAreaPerDataPixel times
// the pixels the file's data gives: a damaged header may claim any size, and
// what the data really holds bounds what reading it may cost.
constexpr int64_t kAreaAlwaysTrusted = int64_t(1) << 22;
constexpr int64_t kAreaPerDataPixel = 16;
int64_t TrustedPixels(int64_t dataPixels) { return std::max(kAreaAlwaysTrusted, kAreaPerDataPixel * dataPixels); }

// The rows of a width x height frame that the first `pixels` pixels of its
// data reach, counted as the decoder stores them: the rows of a frame not
// interlaced up to the last one begun; an interlaced frame whose first pass
// is not done needs the rows up to the last one of that pass begun, else all.
int RowsReached(int width, int height, bool interlaced, int64_t pixels) {
  if (width <= 0 || height <= 0 || pixels <= 0) return 0;
  const int64_t begun = std::min<int64_t>(height, (pixels + width - 1) / width);
  if (!interlaced || begun >= height) return int(begun);
  const int64_t firstPass = (int64_t(height) + 7) / 8;
  return begun <= firstPass ? int(8 * (begun - 1) + 1) : height;
}

// Which frame a refusal is about, and where in the file its data begins.
std::string FramePlace(int index, int64_t dataStart) {
  return "frame " + std::to_string(index) + ", whose data begins near byte " + std::to_string(dataStart);
}

// The refusals of a frame that cannot be read at all.
bool FrameSizeRefused(const TGifFrame& frame, int rows, int index, int64_t dataStart, std::string& why) {
  if (frame.width <= 0 || frame.height <= 0) {
    why = "GIF: an image has no size: " + FramePlace(index, dataStart);
    return true;
  }
  if (!PictureSizeAllowed(frame.width, std::max(rows, 1))) {
    why = "GIF: an image is larger than the pixel limit: " + FramePlace(index, dataStart);
    return true;
  }
  return false;
}

// Decodes the LZW data of frame `index` at the stream's position into `rows`
// rows of index bytes (the decoder is asked for a frame of that height: the
// rows past the data are never stored). No rows: the data is skipped. False
// (nothing usable, `why` says what is wrong and where) when the frame has no
// size, its rows are above the shared pixel limit or the data cannot be
// decoded. The program's own decoder reads through `buffer` and goes back
// in the stream only on bad data.
bool DecodeFrameIndices(TStream& s, const TGifFrame& frame, int index, const TIOParamsVals& params, int rows,
                        std::vector<uint8_t>& out, std::string& why, TGIFLZWBuffer& buffer) {
  const TGIFLZWDecompressFunc decode = DecoderOf(params);
  if (decode == nullptr) {
    why = "GIF: no LZW decoder is installed";
    return false;
  }
  const int64_t start = s.Position();
  if (FrameSizeRefused(frame, rows, index, start, why)) return false;
  auto badCodeSize = [&](int codeSize) {
    why = "GIF: bad LZW minimum code size " + std::to_string(codeSize) + " in " + FramePlace(index, start);
    return false;
  };
  auto truncated = [&] {
    why = "GIF: the file is truncated at the start of " + FramePlace(index, start);
    return false;
  };
  if (rows <= 0) {
    uint8_t codeSize = 0;
    if (s.Read(&codeSize, 1) != 1) return truncated();
    if (codeSize < 2 || codeSize > 9) {
      s.SetPosition(start);
      return badCodeSize(codeSize);
    }
    out.clear();
    SkipSubBlocks(s);
    return true;
  }
  out.assign(size_t(frame.width) * size_t(rows), 0);
  if (decode == GIFLZWDecompress) {
    const TGIFLZWExtent got = GIFLZWDecode(s, rows, frame.width, out.data(), frame.interlaced, buffer);
    if (got.codeSize < 0) return truncated();
    if (got.codeSize < 2 || got.codeSize > 9) return badCodeSize(got.codeSize);
  } else {
    uint8_t codeSize = 0;
    if (s.Read(&codeSize, 1) != 1) return truncated();
    s.SetPosition(start);
    if (codeSize < 2 || codeSize > 9) return badCodeSize(codeSize);
    decode(s, rows, frame.width, out.data(), frame.interlaced);
  }
  if (s.Position() == start) {
    why = "GIF: bad LZW code in " + FramePlace(index, start);
    return false;
  }
  return true;
}

// One frame as the survey saw it: where it is and what its data gives.
struct TGifFrameSurvey {
  TGIFArea declared;
  bool interlaced = false;
  int64_t pixels = 0;  // the pixels its data decodes to, at most the declared ones
  int rows = 0;        // the rows those pixels reach (RowsReached)
  bool Short() const { return pixels < declared.Pixels(); }
  // The part of its rectangle its data paints.
  TGIFArea Painted() const { return TGIFArea{declared.left, declared.top, declared.width, rows}; }
};

// DecodeFrameIndices for a frame that was not measured beforehand, with the
// program's own decoder: the data is read once into `buffer`, measured there
// (`seen` notes what it gave) and decoded there into the rows it reaches.
bool DecodeFrameMeasuring(TStream& s, const TGifFrame& frame, int index, std::vector<uint8_t>& out,
                          TGifFrameSurvey& seen, std::string& why, TGIFLZWBuffer& buffer) {
  const int64_t start = s.Position();
  seen.declared = TGIFArea{frame.left, frame.top, frame.width, frame.height};
  seen.interlaced = frame.interlaced;
  const TGIFLZWExtent got = GIFLZWMeasure(s, seen.declared.Pixels(), buffer);
  seen.pixels = got.pixels;
  seen.rows = RowsReached(frame.width, frame.height, frame.interlaced, got.pixels);
  if (FrameSizeRefused(frame, seen.rows, index, start, why)) return false;
  if (got.codeSize < 0) {
    why = "GIF: the file is truncated at the start of " + FramePlace(index, start);
    return false;
  }
  if (got.codeSize < 2 || got.codeSize > 9) {
    s.SetPosition(start);
    why = "GIF: bad LZW minimum code size " + std::to_string(got.codeSize) + " in " + FramePlace(index, start);
    return false;
  }
  out.clear();
  if (seen.rows <= 0) return true;
  out.assign(size_t(frame.width) * size_t(seen.rows), 0);
  if (!GIFLZWDecodeKept(got.codeSize, buffer, seen.rows, frame.width, out.data(), frame.interlaced)) {
    s.SetPosition(start);
    why = "GIF: bad LZW code in " + FramePlace(index, start);
    return false;
  }
  return true;
}

enum class TFrameKind { BlackWhite, Palette, RGB };

TFrameKind KindOf(const TGifFrame& frame, const TIOParamsVals& params) {
  if (frame.Bits() == 1 && frame.palette[0] == TIERGB{0, 0, 0} && frame.palette[1] == TIERGB{255, 255, 255})
    return TFrameKind::BlackWhite;
  return params.ISNATIVEPIXELFORMAT ? TFrameKind::Palette : TFrameKind::RGB;
}

// A colour frame more than 65000 pixels wide or tall with hardly anything
// after its data is taken for a damaged descriptor (`why` says so); the
// stream stands after the frame's data.
bool HugeFrameRefused(TStream& s, const TGifFrame& frame, const TIOParamsVals& params, int index,
                      int64_t dataStart, std::string& why) {
  if (KindOf(frame, params) == TFrameKind::BlackWhite || (frame.width <= 65000 && frame.height <= 65000) ||
      s.Remaining() >= 2000)
    return false;
  why = "GIF: the file is truncated: an image of " + std::to_string(frame.width) + " x " +
        std::to_string(frame.height) + " is followed by only " + std::to_string(std::max<int64_t>(s.Remaining(), 0)) +
        " bytes (" + FramePlace(index, dataStart) + ")";
  return true;
}

TIEPixelLayout LayoutOf(TFrameKind kind) {
  return kind == TFrameKind::BlackWhite ? ieBW1 : (kind == TFrameKind::Palette ? iePalette8 : ieRGB24);
}

// Fills bitmap from `rows` rows of the frame's indices in the frame's kind.
// When alphaMask is given, it (made when null) is sized to the picture at 8
// bits, 255 everywhere and 0 where a transparent frame has its transparent
// index; a mask left full is freed. The bitmap gets no alpha channel.
void BuildFrameBitmap(const TGifFrame& frame, const std::vector<uint8_t>& indices, int rows, TFrameKind kind,
                      std::unique_ptr<TIEMask>* alphaMask, TIEBitmap& bitmap) {
  const int w = frame.width, h = rows;
  bitmap.Allocate(w, h, LayoutOf(kind));
  if (kind == TFrameKind::Palette) {
    for (int i = 0; i < 256; ++i) bitmap.SetPaletteEntry(i, frame.palette[size_t(i)].Packed());
    bitmap.SetConversionColors(1 << frame.Bits());
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = indices.data() + size_t(y) * size_t(w);
    uint8_t* row = bitmap.GetScanline(y);
    switch (kind) {
      case TFrameKind::BlackWhite:
        std::memset(row, 0, size_t(bitmap.GetRowLength()));
        for (int x = 0; x < w; ++x)
          if (in[x] == 1) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        break;
      case TFrameKind::Palette: std::memcpy(row, in, size_t(w)); break;
      case TFrameKind::RGB:
        for (int x = 0; x < w; ++x) {
          const TIERGB c = frame.palette[in[x]];
          row[3 * x] = c.b;
          row[3 * x + 1] = c.g;
          row[3 * x + 2] = c.r;
        }
        break;
    }
  }
  if (alphaMask == nullptr) return;
  // A frame without a transparent index leaves the mask full: freed.
  if (!frame.Transparent()) {
    alphaMask->reset();
    return;
  }
  if (!*alphaMask) *alphaMask = std::make_unique<TIEMask>();
  TIEMask& mask = **alphaMask;
  mask.AllocBits(w, h, 8);
  mask.Fill(255);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = indices.data() + size_t(y) * size_t(w);
    uint8_t* a = mask.GetScanline(y);
    for (int x = 0; x < w; ++x)
      if (in[x] == frame.transparentIndex) a[x] = 0;
  }
  mask.SyncFull();
  if (mask.Full()) alphaMask->reset();
}

// Makes the pixels a short frame's data does not reach transparent, so that
// painting the frame changes only what its data gives. `bitmap` holds the
// frame's decoded rows, in which the data came in coding order.
void ClearUnreached(TIEBitmap& bitmap, bool interlaced, int64_t pixels) {
  const int w = bitmap.GetWidth(), rows = bitmap.GetHeight();
  TIEBitmap* alpha = bitmap.GetAlphaChannel();
  int row = 0, pass = 0;
  for (int64_t j = 0; j < rows && row < rows; ++j) {
    const int64_t reached = std::clamp<int64_t>(pixels - j * w, 0, w);
    if (reached < w) std::memset(alpha->GetScanline(row) + reached, 0, size_t(w - reached));
    row = interlaced ? GIFNextInterlacedRow(row, pass, rows) : row + 1;
  }
  alpha->SetFull(false);
}

// What the walk does with each frame.
enum class TFrameAction { Skip, ParamsOnly, Decode, Stop };
// What became of a frame handed over for decoding.
enum class TFrameResult { Next, Last, Failed };

// Reads the header and walks every frame. `action` decides per frame; for
// Decode the frame's parameters are set and `decode(i, frame)` reads its data
// from the stream's position. Returns the number of image blocks met, -1 when
// the header fails or a frame could not be decoded (`why` says what is wrong;
// `met`, when given, the image blocks met up to then, the failed one included).
// A header whose stream ends with it or its colour table still gives its values.
int WalkGIF(TStream& stream, TIOParamsVals& params, const std::function<TFrameAction(int)>& action,
            const std::function<TFrameResult(int, const TGifFrame&)>& decode, std::string& why,
            int* met = nullptr) {
  TGifWalker walker(stream);
  if (met != nullptr) *met = 0;
  if (!walker.ReadHeader()) {
    if (walker.HeaderRead()) ApplyScreenParams(walker, params);
    why = walker.Failure();
    return -1;
  }
  ApplyScreenParams(walker, params);
  int counter = 0;
  TGifFrame frame;
  while (walker.NextImage(frame, &params.GIF_COMMENTS)) {
    const TFrameAction what = action(counter);
    if (what == TFrameAction::Stop) break;
    if (what == TFrameAction::Skip) {
      uint8_t codeSize = 0;
      if (stream.Read(&codeSize, 1) != 1) {
        ++counter;
        break;
      }
      SkipSubBlocks(stream);
    } else {
      ApplyFrameParams(frame, params);
      if (what == TFrameAction::ParamsOnly) {
        uint8_t codeSize = 0;
        if (stream.Read(&codeSize, 1) == 1) SkipSubBlocks(stream);
      } else {
        const TFrameResult result = decode(counter, frame);
        if (result == TFrameResult::Failed) {
          if (met != nullptr) *met = counter + 1;
          return -1;
        }
        if (result == TFrameResult::Last) return counter + 1;
      }
    }
    ++counter;
  }
  if (!walker.Failure().empty()) why = walker.Failure();
  return counter;
}

void DecodeGIFImpl(TStream& stream, TIEBitmap& bitmap, int& frameCount, bool noAlpha,
                   std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly, TIEProgressRec& progress,
                   TIOParamsVals& params) {
  progress.Report(0);
  if (progress.Aborted()) return;
  const int wanted = params.GIF_IMAGEINDEX;
  bool found = false, shortData = false;
  std::string why;
  TGIFLZWBuffer buffer;
  auto action = [&](int i) {
    if (i != wanted) return TFrameAction::Skip;
    found = true;
    progress.Report(30);
    if (progress.Aborted()) return TFrameAction::Stop;
    return paramsOnly ? TFrameAction::ParamsOnly : TFrameAction::Decode;
  };
  auto decode = [&](int index, const TGifFrame& frame) {
    const int64_t start = stream.Position();
    if (FrameSizeRefused(frame, frame.height, index, start, why)) return TFrameResult::Failed;
    // What the frame's own data gives decides what reading it may cost: a
    // frame whose data ends early is read whole up to 4 megapixels (the rest
    // at index 0); a larger one is cut to the rows its data reaches, and
    // refused when that is less than a sixteenth of it.
    const int64_t declared = int64_t(frame.width) * frame.height;
    const int64_t given = GIFLZWMeasure(stream, declared, buffer).pixels;
    stream.SetPosition(start);
    if (declared > TrustedPixels(given)) {
      why = "GIF: the file is truncated: an image of " + std::to_string(frame.width) + " x " +
            std::to_string(frame.height) + " has too little data (" + FramePlace(index, start) + ")";
      return TFrameResult::Failed;
    }
    shortData = given < declared;
    const int rows = shortData && declared > kAreaAlwaysTrusted
                         ? RowsReached(frame.width, frame.height, frame.interlaced, given)
                         : frame.height;
    std::vector<uint8_t> indices;
    if (!DecodeFrameIndices(stream, frame, index, params, rows, indices, why, buffer)) return TFrameResult::Failed;
    progress.Report(70);
    if (HugeFrameRefused(stream, frame, params, index, start, why)) return TFrameResult::Failed;
    BuildFrameBitmap(frame, indices, rows, KindOf(frame, params), noAlpha ? nullptr : &alphaMask, bitmap);
    params.HEIGHT = rows;
    return TFrameResult::Next;
  };
  int met = 0;
  const int count = WalkGIF(stream, params, action, decode, why, &met);
  if (count < 0 || !found || progress.Aborted()) {
    // The image blocks met before the read ended count all the same.
    frameCount = count >= 0 ? count : met;
    params.SetImageCount(frameCount);
    if (why.empty() && !found)
      why = count == 0 ? "GIF: the file holds no image"
                       : "GIF: there is no image " + std::to_string(wanted) + " (the file holds " +
                             std::to_string(count) + ")";
    progress.Abort(why.empty() ? "GIF: the read was stopped" : why);
    return;
  }
  params.SetImageCount(count);
  frameCount = count;
  // The frame's data ended before its last pixel: the rest is index 0.
  if (shortData) progress.MarkDamaged();
  progress.Report(100);
}

// ---------------------------------------------------------------- composing frames

struct TRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The part of a rectangle inside a width x height area.
TRect Clip(TRect r, int width, int height) {
  const int x1 = std::clamp(r.x, 0, width), y1 = std::clamp(r.y, 0, height);
  const int x2 = std::clamp(r.x + r.w, 0, width), y2 = std::clamp(r.y + r.h, 0, height);
  return TRect{x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1)};
}

// The part of a inside b.
TGIFArea Intersect(const TGIFArea& a, const TGIFArea& b) {
  const TRect r = Clip(TRect{a.left - b.left, a.top - b.top, a.width, a.height}, b.width, b.height);
  return TGIFArea{r.x + b.left, r.y + b.top, r.w, r.h};
}

// The pixels the areas cover together, each counted once: a sweep from left
// to right over the areas' edges, keeping how much of each band between two
// edge rows is covered.
int64_t UnionPixels(std::span<const TGIFArea> areas) {
  struct Edge {
    int x, y0, y1, delta;
  };
  std::vector<Edge> edges;
  std::vector<int> ys;
  for (const TGIFArea& a : areas) {
    if (a.width <= 0 || a.height <= 0) continue;
    edges.push_back({a.left, a.top, a.top + a.height, 1});
    edges.push_back({a.left + a.width, a.top, a.top + a.height, -1});
    ys.push_back(a.top);
    ys.push_back(a.top + a.height);
  }
  if (edges.empty()) return 0;
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.x < b.x; });
  const size_t bands = ys.size() - 1;
  std::vector<int> count(4 * bands), covered(4 * bands);
  // Adds delta to the bands [from, to) under node, which spans bands [lo, hi).
  std::function<void(size_t, size_t, size_t, size_t, size_t, int)> add = [&](size_t node, size_t lo, size_t hi,
                                                                               size_t from, size_t to, int delta) {
    if (to <= lo || hi <= from) return;
    if (from <= lo && hi <= to) {
      count[node] += delta;
    } else {
      const size_t mid = (lo + hi) / 2;
      add(2 * node, lo, mid, from, to, delta);
      add(2 * node + 1, mid, hi, from, to, delta);
    }
    covered[node] = count[node] > 0 ? ys[hi] - ys[lo] : (hi - lo == 1 ? 0 : covered[2 * node] + covered[2 * node + 1]);
  };
  int64_t total = 0;
  int lastX = edges.front().x;
  for (const Edge& e : edges) {
    total += int64_t(covered[1]) * (e.x - lastX);
    lastX = e.x;
    const size_t from = size_t(std::lower_bound(ys.begin(), ys.end(), e.y0) - ys.begin());
    const size_t to = size_t(std::lower_bound(ys.begin(), ys.end(), e.y1) - ys.begin());
    add(1, 0, bands, from, to, e.delta);
  }
  return total;
}

// The canvas frames are painted on: 24-bit colour with alpha, kept in memory.
// It is made at the largest size it reaches and grows inside that: its
// current size is what operations are clipped to.
class TGifCanvas {
 public:
  bool Empty() { return image_.IsEmpty(); }
  TIEBitmap& Image() { return image_; }

  // A canvas of width x height in the background colour, alpha 0, in use at
  // usedW x usedH.
  bool Create(int width, int height, int usedW, int usedH, TIERGB background) {
    if (!PictureSizeAllowed(width, height)) return false;
    image_.SetFileThreshold(INT64_MAX);
    image_.SetLocation(ieInMemory);
    image_.Allocate(width, height, ieRGB24);
    TIEBitmap* alpha = image_.GetAlphaChannel();
    std::vector<uint8_t*> rows(static_cast<size_t>(height)), alphaRows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[size_t(y)] = image_.GetScanline(y), alphaRows[size_t(y)] = alpha->GetScanline(y);
    ParallelRowsByPixels(0, height, width, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        uint8_t* row = rows[size_t(y)];
        for (int x = 0; x < width; ++x) {
          row[3 * x] = background.b;
          row[3 * x + 1] = background.g;
          row[3 * x + 2] = background.r;
        }
        std::memset(alphaRows[size_t(y)], 0, size_t(width));
      }
    });
    usedW_ = std::min(usedW, width);
    usedH_ = std::min(usedH, height);
    return true;
  }

  // Takes width x height into use (each side at least what it was); the
  // new part, already in the background colour, becomes opaque.
  void Grow(int width, int height) {
    const int newW = std::clamp(width, usedW_, image_.GetWidth());
    const int newH = std::clamp(height, usedH_, image_.GetHeight());
    if (newW == usedW_ && newH == usedH_) return;
    TIEBitmap* alpha = image_.GetAlphaChannel();
    for (int y = 0; y < newH; ++y) {
      const int from = y < usedH_ ? usedW_ : 0;
      if (newW > from) std::memset(alpha->GetScanline(y) + from, 255, size_t(newW - from));
    }
    usedW_ = newW;
    usedH_ = newH;
  }

  void FillRect(TRect r, TIERGB colour, uint8_t alphaValue) {
    r = Clip(r, usedW_, usedH_);
    TIEBitmap* alpha = image_.GetAlphaChannel();
    for (int y = r.y; y < r.y + r.h; ++y) {
      uint8_t* row = image_.GetScanline(y);
      uint8_t* a = alpha->GetScanline(y);
      for (int x = r.x; x < r.x + r.w; ++x) {
        row[3 * x] = colour.b;
        row[3 * x + 1] = colour.g;
        row[3 * x + 2] = colour.r;
        a[x] = alphaValue;
      }
    }
  }

  // A copy of the area (for disposal 3, "restore to previous").
  void Save(TRect r, TIEBitmap& copy) {
    r = Clip(r, usedW_, usedH_);
    saved_ = r;
    if (r.w == 0 || r.h == 0) return;
    copy.Allocate(r.w, r.h, ieRGB24);
    image_.CopyRectTo(&copy, r.x, r.y, 0, 0, r.w, r.h);
    TIEBitmap* a = copy.GetAlphaChannel();
    image_.GetAlphaChannel()->CopyRectTo(a, r.x, r.y, 0, 0, r.w, r.h);
  }
  void Restore(TIEBitmap& copy) {
    if (saved_.w == 0 || saved_.h == 0 || copy.IsEmpty()) return;
    copy.CopyRectTo(&image_, 0, 0, saved_.x, saved_.y, saved_.w, saved_.h);
    copy.GetAlphaChannel()->CopyRectTo(image_.GetAlphaChannel(), 0, 0, saved_.x, saved_.y, saved_.w, saved_.h);
  }

  // Paints an ieRGB24 frame (with or without alpha) at (left, top), clipped
  // to the canvas, blending by the frame's alpha; the canvas alpha becomes
  // the larger of both.
  void Paint(TIEBitmap& frame, int left, int top) {
    const TRect r = Clip(TRect{left, top, frame.GetWidth(), frame.GetHeight()}, usedW_, usedH_);
    TIEBitmap* canvasAlpha = image_.GetAlphaChannel();
    TIEBitmap* frameAlpha = frame.HasAlphaChannel() ? frame.GetAlphaChannel() : nullptr;
    for (int y = r.y; y < r.y + r.h; ++y) {
      const uint8_t* src = frame.GetScanline(y - top);
      const uint8_t* fa = frameAlpha ? frameAlpha->GetScanline(y - top) : nullptr;
      uint8_t* dst = image_.GetScanline(y);
      uint8_t* ca = canvasAlpha->GetScanline(y);
      if (fa == nullptr) {
        // Opaque throughout: blending gives the frame's own pixels.
        std::memcpy(dst + 3 * size_t(r.x), src + 3 * size_t(r.x - left), 3 * size_t(r.w));
        std::memset(ca + r.x, 255, size_t(r.w));
        continue;
      }
      for (int x = r.x; x < r.x + r.w; ++x) {
        const int fx = x - left;
        const int a = fa[fx];
        if (a == 0) continue;  // the canvas stays as it is
        if (a == 255) {
          std::memcpy(dst + 3 * x, src + 3 * fx, 3);
        } else {
          for (int c = 0; c < 3; ++c) dst[3 * x + c] = BlendChannel(src[3 * fx + c], dst[3 * x + c], a);
        }
        ca[x] = uint8_t(std::max<int>(ca[x], a));
      }
    }
  }

 private:
  static uint8_t BlendChannel(int over, int under, int alpha) {
    return uint8_t((over * alpha + under * (255 - alpha) + 127) / 255);
  }

  TIEBitmap image_;
  int usedW_ = 0, usedH_ = 0;
  TRect saved_;
};

struct TGifSurvey {
  int frames = 0;
  int screenWidth = 0, screenHeight = 0;
  std::vector<TGIFArea> declared;     // every frame's rectangle
  std::vector<TGifFrameSurvey> info;  // the measured frames', from the first
};

// Counts the frames and notes their rectangles without decoding them; the
// first `measure` frames are also measured (through `buffer`): what their
// data gives (a step per code). The stream is set back.
TGifSurvey SurveyGIF(TStream& stream, int measure, TGIFLZWBuffer& buffer) {
  const int64_t start = stream.Position();
  TGifSurvey survey;
  try {
    TGifWalker walker(stream);
    if (walker.ReadHeader()) {
      survey.screenWidth = walker.Screen().width;
      survey.screenHeight = walker.Screen().height;
      TGifFrame frame;
      while (walker.NextImage(frame, nullptr)) {
        ++survey.frames;
        const TGIFArea area{frame.left, frame.top, frame.width, frame.height};
        survey.declared.push_back(area);
        if (int(survey.info.size()) < measure) {
          TGifFrameSurvey f;
          f.declared = area;
          f.interlaced = frame.interlaced;
          f.pixels = GIFLZWMeasure(stream, f.declared.Pixels(), buffer).pixels;
          f.rows = RowsReached(frame.width, frame.height, frame.interlaced, f.pixels);
          survey.info.push_back(f);
          if (stream.Remaining() <= 0) break;
        } else {
          uint8_t codeSize = 0;
          if (stream.Read(&codeSize, 1) != 1 || !SkipSubBlocks(stream)) break;
        }
      }
    }
  } catch (...) {
    survey = TGifSurvey{};
  }
  stream.SetPosition(start);
  return survey;
}

// The size of a canvas on `screen` that holds what the frame paints: a frame
// larger than the screen widens and heightens it, as far as its data goes.
std::pair<int, int> GrownFor(const TGIFArea& screen, const TGifFrameSurvey& frame) {
  if (frame.rows <= 0) return {screen.width, screen.height};
  return {std::max(screen.width, frame.declared.width), std::max(screen.height, frame.rows)};
}

// Frames 0 .. `wanted` painted in turn onto the canvas `plan` places on the
// screen. A canvas that trusts the screen starts at the screen's size and
// grows to hold a larger frame (its content staying at the top left); a cut
// plan keeps its area. A frame paints only what its data gives. After frame
// i, i x (100 / frames) percent is reported; the reading of frame 0 reports
// its own steps only when the caller asked for frame 0.
void ReadComposed(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                  TGifSurvey& survey, const TGIFArea& screen, const TGIFCanvasPlan& plan, bool measureWhileDecoding,
                  TGIFLZWBuffer& buffer, int wanted) {
  const int asked = params.GIF_IMAGEINDEX;
  const bool readerProgress = asked == 0;
  const TGIFArea& place = plan.area;
  auto needs = [&](int i) {
    if (plan.cut) return std::pair{place.width, place.height};
    // Frames measured while decoded all fit the screen.
    if (measureWhileDecoding) return std::pair{screen.width, screen.height};
    return GrownFor(screen, survey.info[size_t(i)]);
  };
  int width = 0, height = 0;
  for (int i = 0; i <= wanted; ++i) width = std::max(width, needs(i).first), height = std::max(height, needs(i).second);

  TGifCanvas canvas;
  TIEBitmap previous;  // the area under a frame that asks to be restored to it
  TRect lastRect;
  int lastDisposal = 0;
  TIEPixelLayout lastLayout = ieRGB24;
  bool failed = false, shortData = false;
  std::string why;
  int painted = 0;

  auto action = [&](int i) {
    if (i > wanted || progress.Aborted()) return TFrameAction::Stop;
    return TFrameAction::Decode;
  };
  auto decode = [&](int i, const TGifFrame& frame) {
    std::vector<uint8_t> indices;
    const int64_t start = stream.Position();
    if (readerProgress) progress.Report(30);
    if (measureWhileDecoding) {
      TGifFrameSurvey measured;
      if (!DecodeFrameMeasuring(stream, frame, i, indices, measured, why, buffer)) return TFrameResult::Failed;
      survey.info.push_back(measured);
    } else if (!DecodeFrameIndices(stream, frame, i, params, survey.info[size_t(i)].rows, indices, why, buffer)) {
      return TFrameResult::Failed;
    }
    const TGifFrameSurvey& seen = survey.info[size_t(i)];
    if (HugeFrameRefused(stream, frame, params, i, start, why)) return TFrameResult::Failed;
    if (readerProgress) progress.Report(70), progress.Report(100);
    lastLayout = LayoutOf(KindOf(frame, params));
    shortData = shortData || seen.Short();

    if (lastDisposal == 2) canvas.FillRect(lastRect, params.GIF_BACKGROUND, 0);
    if (lastDisposal == 3) canvas.Restore(previous);
    const auto [needW, needH] = needs(i);
    if (canvas.Empty()) {
      if (!canvas.Create(width, height, needW, needH, params.GIF_BACKGROUND)) {
        why = "GIF: the logical screen of " + std::to_string(width) + " x " + std::to_string(height) +
              " is larger than the pixel limit";
        failed = true;
        return TFrameResult::Failed;
      }
    } else {
      canvas.Grow(needW, needH);
    }
    lastRect = TRect{frame.left - place.left, frame.top - place.top, frame.width, seen.rows};
    lastDisposal = frame.Disposal();
    if (lastDisposal == 3) canvas.Save(lastRect, previous);
    if (seen.rows > 0) {
      TIEBitmap picture;
      std::unique_ptr<TIEMask> mask;
      BuildFrameBitmap(frame, indices, seen.rows, TFrameKind::RGB, &mask, picture);
      IECopyMaskToAlpha(picture, mask.get());
      if (seen.Short()) ClearUnreached(picture, frame.interlaced, seen.pixels);
      canvas.Paint(picture, lastRect.x, lastRect.y);
    }

    ++painted;
    progress.Report(int(i * (100.0 / survey.frames)));
    return painted <= wanted && !progress.Aborted() ? TFrameResult::Next : TFrameResult::Last;
  };

  if (readerProgress) progress.Report(0);
  const int walked = WalkGIF(stream, params, action, decode, why);
  if (walked < 0 || failed || canvas.Empty()) {
    progress.Abort(why.empty() ? (canvas.Empty() ? "GIF: the file holds no image" : "GIF: the read was stopped") : why);
    return;
  }
  // A read stopped by the caller still hands over what is composed so far:
  // the abort flag tells that it is not the frame asked for.
  if (progress.Aborted()) progress.Abort("GIF: the read was stopped");
  TIEBitmap& result = canvas.Image();
  SyncAlphaFull(result.GetAlphaChannel());
  if (result.GetAlphaChannel()->Full()) result.RemoveAlphaChannel();
  if (lastLayout != ieRGB24) result.SetPixelFormat(lastLayout);
  // The canvas changes hands rather than being copied.
  bitmap.TakeAlphaChannel(result);
  bitmap.TakeImage(result);
  params.WIDTH = bitmap.GetWidth();
  params.HEIGHT = bitmap.GetHeight();
  params.GIF_DISPOSAL = 2;
  params.GIF_XPOS = 0;
  params.GIF_YPOS = 0;
  params.SetImageCount(survey.frames);
  params.SetImageIndex(asked);
  // A frame's data ended before its last pixel. (A screen cut to what the
  // frames paint is told by the caller: the file may well be whole.)
  if (shortData) progress.MarkDamaged();
}

std::string SizeText(const TGIFArea& a) { return std::to_string(a.width) + " x " + std::to_string(a.height); }

// What the user is told when the picture is the part `shown` of a screen
// whose frames paint little of it.
std::string ScreenCutNote(const TGIFArea& screen, const TGIFArea& shown) {
  return "The GIF declares a screen of " + SizeText(screen) + " pixels, far more than its frames paint: only the " +
         SizeText(shown) + " pixels at (" + std::to_string(shown.left) + ", " + std::to_string(shown.top) +
         ") are shown";
}

// The screen with every frame as its header declares it: at least as large
// as any canvas the frames' data can make.
TGIFArea DeclaredReach(const TGIFArea& screen, std::span<const TGIFArea> frames) {
  TGIFArea reach = screen;
  for (const TGIFArea& f : frames)
    if (f.height > 0) reach.width = std::max(reach.width, f.width), reach.height = std::max(reach.height, f.height);
  return reach;
}

// One frame read by DecodeGIF, its mask copied into the picture's alpha
// channel.
void DecodeGIFFrame(TStream& stream, TIEBitmap& bitmap, TIEProgressRec& progress, TIOParamsVals& params) {
  int frames = 0;
  std::unique_ptr<TIEMask> mask;
  DecodeGIF(stream, bitmap, frames, false, mask, false, progress, params);
  IECopyMaskToAlpha(bitmap, mask.get());
}

// The load/save component's reading from a buffered stream (ReadGIFStream).
void ReadGIFBuffered(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  const int64_t start = stream.Position();
  const int asked = params.GIF_IMAGEINDEX;
  // The block structure gives the frames and their rectangles without a
  // pixel decoded.
  TGIFLZWBuffer buffer;  // every frame's data in turn
  const TGifSurvey shape = SurveyGIF(stream, 0, buffer);
  const int count = shape.frames;
  if (count == 0) {
    DecodeGIFFrame(stream, bitmap, progress, params);
    return;
  }
  // Frames are composed up to the one asked for; an index outside the file
  // composes them all, and stays as it was asked.
  const int wanted = asked < 0 || asked >= count ? count - 1 : asked;
  if (count == 1) {
    // One frame is read as it is, without a canvas; its reading reports its
    // own steps only when frame 0 was asked for.
    TIEProgressRec reading = progress;
    if (asked != 0) reading.OnProgress = nullptr;
    params.GIF_IMAGEINDEX = 0;
    DecodeGIFFrame(stream, bitmap, reading, params);
    params.GIF_IMAGEINDEX = asked;
    if (progress.Aborted()) return;
    progress.Report(0);
    params.SetImageIndex(asked);
    return;
  }
  // Without a size in the header the first frame stands for the screen.
  TGIFArea screen{0, 0, shape.screenWidth, shape.screenHeight};
  if (screen.width <= 0 || screen.height <= 0) screen = shape.declared.front();
  // A screen that stays trusted whatever the frames' data paints needs only
  // the frames up to the wanted one measured; else every frame's data has a
  // say in how much of the screen is shown.
  const TGIFArea reach = DeclaredReach(screen, shape.declared);
  const bool trusted = screen.Pixels() > 0 && reach.Pixels() <= kAreaAlwaysTrusted;
  // Frames that fit such a screen leave the canvas at its size whatever
  // their data gives: the program's own decoder then measures them as it
  // decodes them, and the file is read once.
  bool fit = trusted && DecoderOf(params) == GIFLZWDecompress;
  for (int i = 0; fit && i <= wanted; ++i)
    fit = shape.declared[size_t(i)].width <= screen.width && shape.declared[size_t(i)].height <= screen.height;
  const int measured = fit ? 0 : trusted ? wanted + 1 : count;
  TGifSurvey survey = fit ? shape : SurveyGIF(stream, measured, buffer);
  if (survey.frames != count || int(survey.info.size()) < measured) {
    DecodeGIFFrame(stream, bitmap, progress, params);
    return;
  }
  try {
    stream.SetPosition(start);
    TGIFCanvasPlan plan{reach, false};
    TGIFArea grown = screen;
    if (!trusted) {
      // The canvas the frames would make, and what their data paints of it.
      std::vector<TGIFArea> painted;
      for (const TGifFrameSurvey& f : survey.info) {
        const auto [width, height] = GrownFor(screen, f);
        grown.width = std::max(grown.width, width);
        grown.height = std::max(grown.height, height);
        painted.push_back(f.Painted());
      }
      plan = PlanGIFCanvas(grown, painted, wanted);
    }
    if (plan.area.Pixels() == 0) {
      progress.Abort("GIF: the file is truncated: its images hold no pixels");
      return;
    }
    ReadComposed(stream, bitmap, params, progress, survey, screen, plan, fit, buffer, wanted);
    if (plan.cut && !progress.Aborted()) progress.Tell(ScreenCutNote(grown, plan.area));
  } catch (const std::bad_alloc&) {
    progress.Abort("GIF: out of memory");
  } catch (...) {
    progress.Abort();
  }
}

// ---------------------------------------------------------------- writing

// Forwards everything to another stream; a write that falls short sets the
// abort flag as it happens (the writing goes on).
class TCheckedStream : public TStream {
 public:
  TCheckedStream(TStream& target, const TIEProgressRec& progress) : t_(target), out_(target, &progress) {}
  int64_t Read(void* buffer, int64_t count) override { return t_.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override {
    out_.Write(buffer, count);
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return t_.Seek(offset, origin); }
  int64_t Size() const override { return t_.Size(); }
  void SetSize(int64_t newSize) override { t_.SetSize(newSize); }
  bool Failed() const { return out_.Failed(); }

 protected:
  int64_t GetPosition() const override { return t_.Position(); }

 private:
  TStream& t_;
  TIECheckedWriter out_;
};

std::unique_ptr<TIEBitmap> ConvertedCopy(TIEBitmap& source, TIEPixelLayout layout) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->Allocate(source.GetWidth(), source.GetHeight(), layout);
  copy->CopyAndConvertFormat(&source);
  return copy;
}

// The picture as indices into a colour table.
struct TIndexedPicture {
  std::array<TIERGB, 256> table{};
  int tableBits = 8;
  int colours = 0;             // entries that hold picture colours
  int transparentIndex = -1;   // the slot of transparent pixels, -1 without
  std::vector<uint8_t> indices;
  std::unique_ptr<TIEQuantizer> quantizer;  // set for quantised pictures
  std::unique_ptr<TIEBitmap> work;          // the converted picture the quantiser reads

  // The entry standing for a colour that the picture may not hold.
  int IndexOf(TIERGB colour) const {
    if (quantizer) return quantizer->ColorIndex(colour);
    return FindNearestColorIndex(table.data(), std::max(colours, 1), colour);
  }
};

// Black and white: ieBW1 as it stands, a two-colour picture with its two
// colours (the darker as index 0), anything else reduced to ieBW1. With
// twoColoursOnly a picture of not exactly two colours is left alone: false,
// nothing set.
bool IndexBlackWhite(TIEBitmap& bitmap, bool transparent, TIndexedPicture& out, bool twoColoursOnly = false) {
  TIEBitmap* bw = &bitmap;
  std::unique_ptr<TIEBitmap> converted;
  TIERGB c0{0, 0, 0}, c1{255, 255, 255};
  if (bitmap.GetPixelFormat() != ieBW1) {
    converted = ConvertToBWIfTwoColors(bitmap, c0, c1);
    if (!converted) {
      if (twoColoursOnly) return false;
      c0 = TIERGB{0, 0, 0};
      c1 = TIERGB{255, 255, 255};
      converted = std::make_unique<TIEBitmap>();
      converted->Assign(&bitmap);
      converted->SetPixelFormat(ieBW1);
    }
    bw = converted.get();
  }
  out.table[0] = c0;
  out.table[1] = c1;
  out.colours = 2;
  // With transparency a third slot is needed: two bits per pixel.
  out.tableBits = transparent ? 2 : 1;
  if (transparent) out.transparentIndex = 2;
  const int w = bw->GetWidth(), h = bw->GetHeight();
  out.indices.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bw->GetScanline(y);
    uint8_t* o = out.indices.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) o[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return true;
}

// A palette picture (iePalette8 at any depth, ieBW1 at one bit) written as
// it stands: its own table and indices, when they all fit in 2^bits and its
// transparent pixels, if any, share one index that no opaque pixel uses,
// which then stays the transparent one. So a GIF read as the palette picture
// it is goes back with its palette and transparent index. False (nothing
// set) for any other picture.
bool IndexAsItStands(TIEBitmap& bitmap, int bits, bool transparent, TIndexedPicture& out) {
  const TIEPixelLayout layout = bitmap.GetPixelFormat();
  if (layout != iePalette8 && !(layout == ieBW1 && bits == 1)) return false;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const int n = 1 << bits;
  std::vector<uint8_t> indices(size_t(w) * size_t(h));
  std::array<bool, 256> opaque{};
  int shared = -1;
  TIEBitmap* alpha = transparent ? bitmap.GetAlphaChannel() : nullptr;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    uint8_t* o = indices.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      const uint8_t index = layout == ieBW1 ? uint8_t((row[x >> 3] >> (7 - (x & 7))) & 1) : row[x];
      if (index >= n) return false;
      o[x] = index;
      if (a == nullptr || a[x] == 255) {
        opaque[index] = true;
      } else {
        if (shared >= 0 && shared != index) return false;
        shared = index;
      }
    }
  }
  if (shared >= 0 && opaque[size_t(shared)]) return false;
  for (int i = 0; i < n; ++i)
    out.table[size_t(i)] = layout == ieBW1 ? (i == 0 ? TIERGB{0, 0, 0} : TIERGB{255, 255, 255}) : bitmap.GetPaletteEntry(i);
  out.tableBits = bits;
  out.colours = n;
  out.transparentIndex = shared;
  out.indices = std::move(indices);
  return true;
}

// 2^bits colours (one fewer with transparency): an iePalette8 picture whose
// indices fit keeps them, others are quantised.
void IndexColours(TIEBitmap& bitmap, int bits, bool transparent, TIndexedPicture& out) {
  int n = 1 << bits;
  if (transparent) n -= 1;
  out.tableBits = bits;
  if (transparent) out.transparentIndex = n;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();

  if (bitmap.GetPixelFormat() == iePalette8) {
    bool fits = true;
    for (int y = 0; y < h && fits; ++y) {
      const uint8_t* row = bitmap.GetScanline(y);
      for (int x = 0; x < w; ++x)
        if (row[x] >= n) {
          fits = false;
          break;
        }
    }
    if (fits) {
      for (int i = 0; i < n; ++i) out.table[size_t(i)] = bitmap.GetPaletteEntry(i);
      out.colours = n;
      out.indices.resize(size_t(w) * size_t(h));
      for (int y = 0; y < h; ++y) std::memcpy(out.indices.data() + size_t(y) * size_t(w), bitmap.GetScanline(y), size_t(w));
      return;
    }
  }
  TIEBitmap* source = &bitmap;
  if (bitmap.GetPixelFormat() != ieRGB24) {
    out.work = ConvertedCopy(bitmap, ieRGB24);
    source = out.work.get();
  }
  out.quantizer = std::make_unique<TIEQuantizer>(*source, std::span<TIERGB>(out.table.data(), size_t(n)), n);
  out.colours = std::max(out.quantizer->PaletteCount(), 1);
  out.indices = IndexRGB24Picture(*source, *out.quantizer);
}

void EncodeGIFImpl(TStream& target, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  progress.Report(0);
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const int left = std::max(0, params.GIF_XPOS), top = std::max(0, params.GIF_YPOS);
  if (w <= 0 || h <= 0 || bitmap.GetPixelFormat() == ieNoFormat || left + w > 65535 || top + h > 65535) {
    progress.Abort();
    return;
  }
  int bits = params.BITSPERSAMPLE;
  if (bits < 1 || bits > 8) bits = 8;
  // A palette picture written as it stands is transparent when any alpha
  // value is below 255; any other picture with an alpha channel keeps a
  // transparent slot.
  bool transparent = false;
  if (bitmap.HasAlphaChannel()) {
    SyncAlphaFull(bitmap.GetAlphaChannel());
    transparent = !bitmap.GetAlphaChannel()->Full();
  }

  TIndexedPicture picture;
  // At one bit an opaque palette picture of two colours is written as any
  // two-colour picture is, the darker colour first; other palette pictures
  // whose indices fit keep their table.
  const bool twoColours = bits == 1 && !bitmap.HasAlphaChannel() && bitmap.GetPixelFormat() == iePalette8 &&
                          IndexBlackWhite(bitmap, false, picture, true);
  if (!twoColours && !IndexAsItStands(bitmap, bits, transparent, picture)) {
    transparent = bitmap.HasAlphaChannel();
    if (bits == 1)
      IndexBlackWhite(bitmap, transparent, picture);
    else
      IndexColours(bitmap, bits, transparent, picture);
  }
  if (transparent) {
    params.GIF_TRANSPARENT = true;
    TIEBitmap* alpha = bitmap.GetAlphaChannel();
    for (int y = 0; y < h; ++y) {
      const uint8_t* a = alpha->GetScanline(y);
      uint8_t* o = picture.indices.data() + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x)
        if (a[x] != 255) o[x] = uint8_t(picture.transparentIndex);
    }
  }

  progress.Report(30);
  if (progress.Aborted()) return;

  TCheckedStream out(target, progress);
  std::vector<uint8_t> head;
  std::string version = params.GIF_VERSION;
  if (version.size() < 6 || version.compare(0, 3, "GIF") != 0) version = "GIF89a";
  head.insert(head.end(), version.begin(), version.begin() + 6);
  // The logical screen is the picture's size, reaching on to hold the frame
  // where GIF_XPOS / GIF_YPOS place it away from the origin (a frame off its
  // screen is cut by readers that clip to the screen).
  Put16(head, left + w);
  Put16(head, top + h);
  const int tb = picture.tableBits;
  head.push_back(uint8_t(0x80 | ((tb - 1) << 4) | (tb - 1)));
  head.push_back(uint8_t(picture.IndexOf(params.GIF_BACKGROUND)));
  head.push_back(0);
  for (int i = 0; i < (1 << tb); ++i) {
    const TIERGB c = i < picture.colours ? picture.table[size_t(i)] : TIERGB{};
    head.insert(head.end(), {c.r, c.g, c.b});
  }
  // Graphic control block.
  const int transparentIndex = transparent ? picture.transparentIndex : picture.IndexOf(params.GIF_TRANSPCOLOR);
  head.insert(head.end(), {kExtension, kControlLabel, 4,
                           uint8_t(((params.GIF_DISPOSAL & 7) << 2) | (params.GIF_TRANSPARENT ? 1 : 0))});
  Put16(head, std::clamp(params.GIF_DELAYTIME, 0, 65535));
  head.insert(head.end(), {uint8_t(transparentIndex), 0});
  // Image descriptor, no local table.
  head.push_back(kImage);
  Put16(head, left);
  Put16(head, top);
  Put16(head, w);
  Put16(head, h);
  head.push_back(params.GIF_INTERLACED ? 0x40 : 0);
  out.Write(head.data(), int64_t(head.size()));

  progress.Report(70);
  // Without an encoder the file stops after the image descriptor.
  const TGIFLZWCompressFunc compress = EncoderOf(params);
  if (progress.Aborted() || out.Failed() || compress == nullptr) {
    progress.Abort();
    return;
  }
  compress(out, h, w, tb, picture.indices.data(), params.GIF_INTERLACED);

  // One comment block, also without comments: a sub-block per line. A line
  // longer than a sub-block goes on in the next ones rather than losing its
  // end; an empty line is left out, as its 0 length would end the block.
  std::vector<uint8_t> tail = {kExtension, kCommentLabel};
  for (int i = 0; i < params.GIF_COMMENTS.Count(); ++i) {
    const std::string& line = params.GIF_COMMENTS[i];
    for (size_t at = 0; at < line.size(); at += 255) {
      const size_t n = std::min<size_t>(255, line.size() - at);
      tail.push_back(uint8_t(n));
      tail.insert(tail.end(), line.begin() + int64_t(at), line.begin() + int64_t(at + n));
    }
  }
  // Without a line the block holds one empty text (a NUL): giflib refuses an
  // extension without a sub-block.
  if (tail.size() == 2) tail.insert(tail.end(), {1, 0});
  tail.push_back(0);
  tail.push_back(kTrailer);
  out.Write(tail.data(), int64_t(tail.size()));
  if (out.Failed()) return;
  progress.Report(100);
}

// ---------------------------------------------------------------- deleting a frame

// Copies sub-blocks up to the 0 length; false when the data ran past the end.
bool CopySubBlocks(TStream& in, std::vector<uint8_t>& out) {
  for (;;) {
    uint8_t length = 0;
    if (in.Read(&length, 1) != 1) return false;
    out.push_back(length);
    if (length == 0) return true;
    uint8_t data[255];
    const int64_t got = in.Read(data, length);
    out.insert(out.end(), data, data + std::max<int64_t>(got, 0));
    if (got < length) return false;
  }
}

}  // namespace

TGIFCanvasPlan PlanGIFCanvas(const TGIFArea& screen, std::span<const TGIFArea> painted, int wanted) {
  if (painted.empty()) return {screen, false};
  std::vector<TGIFArea> parts;
  int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (const TGIFArea& f : painted) {
    const TGIFArea c = Intersect(f, screen);
    if (c.Pixels() == 0) continue;
    parts.push_back(c);
    left = std::min(left, c.left);
    top = std::min(top, c.top);
    right = std::max(right, c.left + c.width);
    bottom = std::max(bottom, c.top + c.height);
  }
  const int64_t budget = TrustedPixels(UnionPixels(parts));
  if (screen.Pixels() <= budget) return {screen, false};
  if (!parts.empty()) {
    const TGIFArea box{left, top, right - left, bottom - top};
    if (box.Pixels() <= budget) return {box, true};
  }
  // The wanted frame alone, or when its data paints nothing the nearest
  // one before it (else after it) that paints something.
  const int count = int(painted.size());
  const int at = std::clamp(wanted, 0, count - 1);
  for (int step = 0; step < 2 * count; ++step) {
    const int i = step <= at ? at - step : step;
    if (i >= count || painted[size_t(i)].Pixels() == 0) continue;
    const TGIFArea part = Intersect(painted[size_t(i)], screen);
    return {part.Pixels() > 0 ? part : painted[size_t(i)], true};
  }
  return {TGIFArea{}, true};
}

TGIFCanvasPlan PlanGIFCanvas(int screenW, int screenH, std::span<const TGIFArea> frames, int wanted) {
  if (frames.empty()) return {TGIFArea{0, 0, std::max(screenW, 0), std::max(screenH, 0)}, false};
  const TGIFArea screen = screenW > 0 && screenH > 0 ? TGIFArea{0, 0, screenW, screenH} : frames.front();
  return PlanGIFCanvas(screen, frames, wanted);
}

void DecodeGIF(TStream& stream, TIEBitmap& bitmap, int& frameCount, bool noAlpha, std::unique_ptr<TIEMask>& alphaMask,
               bool paramsOnly, TIEProgressRec& progress, TIOParamsVals& params) {
  try {
    DecodeGIFImpl(stream, bitmap, frameCount, noAlpha, alphaMask, paramsOnly, progress, params);
  } catch (const std::bad_alloc&) {
    progress.Abort("GIF: out of memory");
  } catch (...) {
    // Out of memory, an unreadable temporary file: the read failed.
    progress.Abort();
  }
}

void ReadGIFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                   TIEProgressRec& progress) {
  if (preview) {
    int frames = 0;
    std::unique_ptr<TIEMask> mask;
    DecodeGIF(stream, bitmap, frames, true, mask, true, progress, params);
    return;
  }
  // The file is walked more than once, a few bytes at a time: through a buffer.
  TIEBufferedReadStream buffered(stream, 1 << 16);
  ReadGIFBuffered(buffered, bitmap, params, progress);
  stream.SetPosition(buffered.Position());
}

void EncodeGIF(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  try {
    EncodeGIFImpl(stream, bitmap, params, progress);
  } catch (...) {
    progress.Abort();
  }
}

void EncodeGIFFile(const std::filesystem::path& fileName, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIEProgressRec& progress) {
  TMemoryStream memory;
  EncodeGIF(memory, bitmap, params, progress);
  if (progress.Aborted()) return;
  try {
    memory.SaveToFile(fileName);
  } catch (...) {
    progress.Abort();
  }
}

int DeleteGIFFrame(const std::filesystem::path& fileName, int frameIndex, bool save) {
  // A file that cannot be opened or written over raises, as the streams do:
  // a count cannot tell a failed rewrite from a file left with no frame.
  TMemoryStream in;
  in.LoadFromFile(fileName);
  uint8_t h[kHeaderSize];
  if (!ReadExact(in, h, kHeaderSize) || std::memcmp(h, "GIF", 3) != 0) return 0;
  std::vector<uint8_t> out(h, h + kHeaderSize);
  std::memcpy(out.data() + 3, "89a", 3);
  if (h[10] & 0x80) {
    const int64_t tableSize = int64_t(3) << ((h[10] & 7) + 1);
    std::vector<uint8_t> table(static_cast<size_t>(tableSize));
    const int64_t got = in.Read(table.data(), tableSize);
    out.insert(out.end(), table.begin(), table.begin() + std::max<int64_t>(got, 0));
  }
  int i = 0, kept = 0;
  for (;;) {
    uint8_t b = 0;
    if (in.Read(&b, 1) != 1) break;
    if (b == kTrailer) {
      out.push_back(b);
      break;
    }
    if (b == kExtension) {
      uint8_t label = 0;
      if (in.Read(&label, 1) != 1) break;
      std::vector<uint8_t> block = {b, label};
      const bool whole = CopySubBlocks(in, block);
      if (!(label == kControlLabel && i == frameIndex)) out.insert(out.end(), block.begin(), block.end());
      if (!whole) break;
      continue;
    }
    if (b != kImage) continue;
    std::vector<uint8_t> block = {b};
    uint8_t d[9];
    if (!ReadExact(in, d, 9)) break;
    block.insert(block.end(), d, d + 9);
    if (d[8] & 0x80) {
      const int64_t tableSize = int64_t(3) << ((d[8] & 7) + 1);
      std::vector<uint8_t> table(static_cast<size_t>(tableSize));
      if (!ReadExact(in, table.data(), tableSize)) break;
      block.insert(block.end(), table.begin(), table.end());
    }
    uint8_t codeSize = 0;
    if (in.Read(&codeSize, 1) != 1) break;
    block.push_back(codeSize);
    const bool whole = CopySubBlocks(in, block);
    if (i != frameIndex) {
      out.insert(out.end(), block.begin(), block.end());
      ++kept;
    }
    ++i;
    if (!whole) break;
  }
  if (save) {
    TMemoryStream result;
    result.WriteBuffer(out.data(), int64_t(out.size()));
    result.SaveToFile(fileName);
  }
  return kept;
}

int CountGIFFrames(TStream& stream) {
  TGIFLZWBuffer unused;
  return SurveyGIF(stream, 0, unused).frames;
}

int CountGIFFileFrames(const std::filesystem::path& fileName) {
  try {
    TFileStream f(fileName, fmOpenRead);
    TIEBufferedReadStream buffered(f, 1 << 16);
    return CountGIFFrames(buffered);
  } catch (...) {
    return 0;
  }
}

void IERegisterGIFCodec() {
  IESetInternalCodec(ioGIF, {ReadGIFStream, EncodeGIF, nullptr});
}
