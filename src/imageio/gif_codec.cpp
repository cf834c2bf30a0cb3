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

#include "imageio/gif_lzw.h"
#include "imageio/io_params.h"
#include "imageio/palette_indexer.h"
#include "imaging/dib_containers.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "imaging/imaging_proc.h"
#include "imaging/quantiser.h"
#include "platform/limits.h"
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
// stream ends first.
bool SkipSubBlocks(TStream& s) {
  for (;;) {
    uint8_t length = 0;
    if (s.Read(&length, 1) != 1) return false;
    if (length == 0) return true;
    if (s.Remaining() < length) {
      s.Seek(0, TSeekOrigin::soEnd);
      return false;
    }
    s.Seek(length, TSeekOrigin::soCurrent);
  }
}

// A colour table of 2^bits entries (red, green, blue in the file) as blue,
// green, red; entries past it stay black.
bool ReadColourTable(TStream& s, int bits, std::array<TIERGB, 256>& table) {
  const int count = 1 << bits;
  uint8_t raw[256 * 3];
  if (!ReadExact(s, raw, int64_t(count) * 3)) return false;
  table.fill(TIERGB{});
  for (int i = 0; i < count; ++i) table[size_t(i)] = TIERGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
  return true;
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
  int tableBits = 0;  // 0: no table at all
  std::array<TIERGB, 256> palette{};
  // Graphic control values (all 0 without a control block).
  uint8_t controlFlags = 0;
  int delay = 0;
  int transparentIndex = 0;
  bool Transparent() const { return (controlFlags & 1) != 0; }
  int Disposal() const { return (controlFlags >> 2) & 7; }
  // The bits per pixel the frame counts as (8 without any table).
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
        // No table anywhere: a grey ramp stands in.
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

  // One comment block is one line: its sub-blocks joined, up to the first NUL.
  void ReadComment(TStringList* comments) {
    std::string text;
    bool ended = false;
    for (;;) {
      uint8_t length = 0;
      if (s_.Read(&length, 1) != 1 || length == 0) break;
      char data[255];
      const int64_t got = s_.Read(data, length);
      if (!ended) {
        for (int64_t i = 0; i < got; ++i) {
          if (data[i] == 0) {
            ended = true;
            break;
          }
          text.push_back(data[i]);
        }
      }
      if (got < length) break;
    }
    if (comments != nullptr && !text.empty()) comments->Add(text);
  }

  TStream& s_;
  std::string failure_;
  std::string version_;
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

// The most pixels LZW data of `bytes` bytes can stand for: every code takes
// at least 3 bits, and the k-th code after the start stands for at most k
// pixels (each new table entry is one pixel longer than one before it), up
// to the 4096 of a full table.
int64_t MostPixelsFor(int64_t bytes) {
  if (bytes > (int64_t(1) << 40)) return INT64_MAX;
  const int64_t codes = bytes * 8 / 3 + 1;
  constexpr int64_t kRamp = 4096;
  if (codes <= kRamp) return codes * (codes + 1) / 2;
  return kRamp * (kRamp + 1) / 2 + (codes - kRamp) * kRamp;
}

// Decodes the frame's LZW data at the stream's position into width x height
// index bytes. False (nothing usable, `why` says what is wrong) when the
// frame is empty, too large for the shared limit or for the data left, or
// the data cannot be decoded.
bool DecodeFrameIndices(TStream& s, const TGifFrame& frame, const TIOParamsVals& params, std::vector<uint8_t>& out,
                        std::string& why) {
  const TGIFLZWDecompressFunc decode = DecoderOf(params);
  if (decode == nullptr) {
    why = "GIF: no LZW decoder is installed";
    return false;
  }
  if (frame.width <= 0 || frame.height <= 0) {
    why = "GIF: an image has no size";
    return false;
  }
  if (!PictureSizeAllowed(frame.width, frame.height)) {
    why = "GIF: an image is larger than the pixel limit";
    return false;
  }
  const int64_t pixels = int64_t(frame.width) * frame.height;
  if (pixels > MostPixelsFor(s.Remaining())) {
    why = "GIF: the file is truncated: an image of " + std::to_string(frame.width) + " x " +
          std::to_string(frame.height) + " has too little data";
    return false;
  }
  const int64_t start = s.Position();
  uint8_t codeSize = 0;
  if (s.Read(&codeSize, 1) != 1) {
    why = "GIF: the file is truncated before an image's data";
    return false;
  }
  s.SetPosition(start);
  if (codeSize < 2 || codeSize > 9) {
    why = "GIF: bad LZW minimum code size " + std::to_string(codeSize);
    return false;
  }
  out.assign(size_t(pixels), 0);
  decode(s, frame.height, frame.width, out.data(), frame.interlaced);
  if (s.Position() == start) {
    why = "GIF: bad LZW code in an image's data";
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

// Fills bitmap from the frame's indices in the frame's kind; unless noAlpha,
// a transparent frame gets an alpha channel (0 at its transparent index),
// dropped again when nothing is transparent.
void BuildFrameBitmap(const TGifFrame& frame, const std::vector<uint8_t>& indices, TFrameKind kind, bool noAlpha,
                      TIEBitmap& bitmap) {
  const int w = frame.width, h = frame.height;
  const TIEPixelLayout layout =
      kind == TFrameKind::BlackWhite ? ieBW1 : (kind == TFrameKind::Palette ? iePalette8 : ieRGB24);
  bitmap.Allocate(w, h, layout);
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
  if (noAlpha || !frame.Transparent()) return;
  TIEBitmap* alpha = bitmap.GetAlphaChannel();
  bool any = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = indices.data() + size_t(y) * size_t(w);
    uint8_t* a = alpha->GetScanline(y);
    for (int x = 0; x < w; ++x) {
      const bool clear = in[x] == frame.transparentIndex;
      a[x] = clear ? 0 : 255;
      any = any || clear;
    }
  }
  alpha->SetFull(!any);
  if (!any) bitmap.RemoveAlphaChannel();
}

// What the walk does with each frame.
enum class TFrameAction { Skip, ParamsOnly, Decode, Stop };

// Reads the header and walks every frame. `action` decides per frame;
// `deliver` receives each decoded frame and returns false to end the walk.
// Returns the number of image blocks met, -1 when the header fails or a
// wanted frame cannot be decoded (`why` says what is wrong).
int WalkGIF(TStream& stream, TIOParamsVals& params, const std::function<TFrameAction(int)>& action,
            const std::function<bool(const TGifFrame&, const std::vector<uint8_t>&)>& deliver, std::string& why) {
  TGifWalker walker(stream);
  if (!walker.ReadHeader()) {
    why = walker.Failure();
    return -1;
  }
  ApplyScreenParams(walker, params);
  int counter = 0;
  TGifFrame frame;
  std::vector<uint8_t> indices;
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
        if (!DecodeFrameIndices(stream, frame, params, indices, why)) return -1;
        if (!deliver(frame, indices)) return counter + 1;
      }
    }
    ++counter;
  }
  if (!walker.Failure().empty()) why = walker.Failure();
  return counter;
}

void DecodeGIFImpl(TStream& stream, TIEBitmap& bitmap, int& frameCount, bool noAlpha, bool paramsOnly,
                   TIEProgressRec& progress, TIOParamsVals& params) {
  progress.Report(0);
  if (progress.Aborted()) return;
  const int wanted = params.GIF_IMAGEINDEX;
  bool found = false;
  auto action = [&](int i) {
    if (i != wanted) return TFrameAction::Skip;
    found = true;
    progress.Report(30);
    if (progress.Aborted()) return TFrameAction::Stop;
    return paramsOnly ? TFrameAction::ParamsOnly : TFrameAction::Decode;
  };
  auto deliver = [&](const TGifFrame& frame, const std::vector<uint8_t>& indices) {
    progress.Report(70);
    BuildFrameBitmap(frame, indices, KindOf(frame, params), noAlpha, bitmap);
    return true;
  };
  std::string why;
  const int count = WalkGIF(stream, params, action, deliver, why);
  if (count < 0 || !found || progress.Aborted()) {
    if (count >= 0) frameCount = count;
    if (why.empty() && !found)
      why = count == 0 ? "GIF: the file holds no image"
                       : "GIF: there is no image " + std::to_string(wanted) + " (the file holds " +
                             std::to_string(count) + ")";
    progress.Abort(why.empty() ? "GIF: the read was stopped" : why);
    return;
  }
  params.SetImageCount(count);
  frameCount = count;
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

TGIFArea ClipArea(const TGIFArea& a, int width, int height) {
  const TRect r = Clip(TRect{a.left, a.top, a.width, a.height}, width, height);
  return TGIFArea{r.x, r.y, r.w, r.h};
}

// The canvas frames are painted on: 24-bit colour with alpha, kept in memory.
class TGifCanvas {
 public:
  bool Empty() { return image_.IsEmpty(); }
  TIEBitmap& Image() { return image_; }

  // A canvas of width x height in the background colour, alpha 0.
  bool Create(int width, int height, TIERGB background) {
    if (!PictureSizeAllowed(width, height)) return false;
    image_.SetFileThreshold(INT64_MAX);
    image_.SetLocation(ieInMemory);
    image_.Allocate(width, height, ieRGB24);
    TIEBitmap* alpha = image_.GetAlphaChannel();
    for (int y = 0; y < height; ++y) {
      uint8_t* row = image_.GetScanline(y);
      for (int x = 0; x < width; ++x) {
        row[3 * x] = background.b;
        row[3 * x + 1] = background.g;
        row[3 * x + 2] = background.r;
      }
      std::memset(alpha->GetScanline(y), 0, size_t(width));
    }
    return true;
  }

  void FillRect(TRect r, TIERGB colour, uint8_t alphaValue) {
    r = Clip(r, image_.GetWidth(), image_.GetHeight());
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
    r = Clip(r, image_.GetWidth(), image_.GetHeight());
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
    const TRect r = Clip(TRect{left, top, frame.GetWidth(), frame.GetHeight()}, image_.GetWidth(), image_.GetHeight());
    TIEBitmap* canvasAlpha = image_.GetAlphaChannel();
    TIEBitmap* frameAlpha = frame.HasAlphaChannel() ? frame.GetAlphaChannel() : nullptr;
    for (int y = r.y; y < r.y + r.h; ++y) {
      const uint8_t* src = frame.GetScanline(y - top);
      const uint8_t* fa = frameAlpha ? frameAlpha->GetScanline(y - top) : nullptr;
      uint8_t* dst = image_.GetScanline(y);
      uint8_t* ca = canvasAlpha->GetScanline(y);
      for (int x = r.x; x < r.x + r.w; ++x) {
        const int fx = x - left;
        const int a = fa ? fa[fx] : 255;
        for (int c = 0; c < 3; ++c) dst[3 * x + c] = BlendChannel(src[3 * fx + c], dst[3 * x + c], a);
        ca[x] = uint8_t(std::max<int>(ca[x], a));
      }
    }
  }

 private:
  static uint8_t BlendChannel(int over, int under, int alpha) {
    return uint8_t((over * alpha + under * (255 - alpha) + 127) / 255);
  }

  TIEBitmap image_;
  TRect saved_;
};

struct TGifSurvey {
  int frames = 0;
  int screenWidth = 0, screenHeight = 0;
  std::vector<TGIFArea> areas;  // every frame's rectangle on the screen
};

// Counts the frames without decoding them and notes where each lies; the
// stream is set back.
TGifSurvey SurveyGIF(TStream& stream) {
  const int64_t start = stream.Position();
  TGifSurvey survey;
  try {
    TGifWalker walker(stream);
    if (walker.ReadHeader()) {
      survey.screenWidth = walker.Screen().width;
      survey.screenHeight = walker.Screen().height;
      TGifFrame frame;
      while (walker.NextImage(frame, nullptr)) {
        survey.areas.push_back(TGIFArea{frame.left, frame.top, frame.width, frame.height});
        ++survey.frames;
        uint8_t codeSize = 0;
        if (stream.Read(&codeSize, 1) != 1 || !SkipSubBlocks(stream)) break;
      }
    }
  } catch (...) {
    survey = TGifSurvey{};
  }
  stream.SetPosition(start);
  return survey;
}

// Frames 0 .. GIF_IMAGEINDEX painted in turn onto the canvas `plan` places
// on the screen.
void ReadComposed(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                  int frameCount, const TGIFCanvasPlan& plan) {
  const int wanted = params.GIF_IMAGEINDEX;
  TGifCanvas canvas;
  TIEBitmap previous;  // the area under a frame that asks to be restored to it
  TRect lastRect;
  int lastDisposal = 0;
  TIEPixelLayout lastLayout = ieRGB24;
  bool failed = false;
  std::string why;
  int painted = 0;
  const TGIFArea& place = plan.area;

  auto action = [&](int i) {
    if (i > wanted || progress.Aborted()) return TFrameAction::Stop;
    return TFrameAction::Decode;
  };
  auto deliver = [&](const TGifFrame& frame, const std::vector<uint8_t>& indices) {
    const TFrameKind kind = KindOf(frame, params);
    lastLayout = kind == TFrameKind::BlackWhite ? ieBW1 : (kind == TFrameKind::Palette ? iePalette8 : ieRGB24);
    TIEBitmap picture;
    BuildFrameBitmap(frame, indices, TFrameKind::RGB, false, picture);

    if (lastDisposal == 2) canvas.FillRect(lastRect, params.GIF_BACKGROUND, 0);
    if (lastDisposal == 3) canvas.Restore(previous);
    // Frames reaching outside the canvas are clipped.
    if (canvas.Empty() && !canvas.Create(place.width, place.height, params.GIF_BACKGROUND)) {
      why = "GIF: the logical screen of " + std::to_string(place.width) + " x " + std::to_string(place.height) +
            " is larger than the pixel limit";
      failed = true;
      return false;
    }
    lastRect = TRect{frame.left - place.left, frame.top - place.top, frame.width, frame.height};
    lastDisposal = frame.Disposal();
    if (lastDisposal == 3) canvas.Save(lastRect, previous);
    canvas.Paint(picture, lastRect.x, lastRect.y);

    ++painted;
    progress.Report(int(int64_t(painted) * 100 / (wanted + 1)));
    return painted <= wanted && !progress.Aborted();
  };

  const int walked = WalkGIF(stream, params, action, deliver, why);
  if (walked < 0 || failed || canvas.Empty() || progress.Aborted()) {
    progress.Abort(why.empty() ? (canvas.Empty() ? "GIF: the file holds no image" : "GIF: the read was stopped") : why);
    return;
  }
  TIEBitmap& result = canvas.Image();
  SyncAlphaFull(result.GetAlphaChannel());
  if (result.GetAlphaChannel()->Full()) result.RemoveAlphaChannel();
  if (lastLayout != ieRGB24) result.SetPixelFormat(lastLayout);
  bitmap.Assign(&result);
  params.WIDTH = result.GetWidth();
  params.HEIGHT = result.GetHeight();
  params.GIF_DISPOSAL = 2;
  params.GIF_XPOS = 0;
  params.GIF_YPOS = 0;
  params.SetImageCount(frameCount);
  params.SetImageIndex(wanted);
  // Part of the screen the header claims is not in the picture.
  if (plan.damaged) progress.MarkDamaged();
}

// ---------------------------------------------------------------- writing

// Forwards everything to another stream and remembers a write that fell short.
class TCheckedStream : public TStream {
 public:
  explicit TCheckedStream(TStream& target) : t_(target) {}
  int64_t Read(void* buffer, int64_t count) override { return t_.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override {
    SafeStreamWrite(t_, &failed_, buffer, count);
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return t_.Seek(offset, origin); }
  int64_t Size() const override { return t_.Size(); }
  void SetSize(int64_t newSize) override { t_.SetSize(newSize); }
  bool Failed() const { return failed_; }

 protected:
  int64_t GetPosition() const override { return t_.Position(); }

 private:
  TStream& t_;
  bool failed_ = false;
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
// colours, anything else reduced to ieBW1.
void IndexBlackWhite(TIEBitmap& bitmap, bool transparent, TIndexedPicture& out) {
  TIEBitmap* bw = &bitmap;
  std::unique_ptr<TIEBitmap> converted;
  out.table[0] = TIERGB{0, 0, 0};
  out.table[1] = TIERGB{255, 255, 255};
  if (bitmap.GetPixelFormat() != ieBW1) {
    TIERGB c0, c1;
    converted = ConvertToBWIfTwoColors(bitmap, c0, c1);
    if (converted) {
      out.table[0] = c0;
      out.table[1] = c1;
    } else {
      converted = std::make_unique<TIEBitmap>();
      converted->Assign(&bitmap);
      converted->SetPixelFormat(ieBW1);
    }
    bw = converted.get();
  }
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
  const TGIFLZWCompressFunc compress = EncoderOf(params);
  if (compress == nullptr) {
    progress.Abort();
    return;
  }
  int bits = params.BITSPERSAMPLE;
  if (bits < 1 || bits > 8) bits = 8;
  // Transparency when any alpha value is below 255.
  bool transparent = false;
  if (bitmap.HasAlphaChannel()) {
    SyncAlphaFull(bitmap.GetAlphaChannel());
    transparent = !bitmap.GetAlphaChannel()->Full();
  }

  TIndexedPicture picture;
  if (bits == 1)
    IndexBlackWhite(bitmap, transparent, picture);
  else
    IndexColours(bitmap, bits, transparent, picture);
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

  TCheckedStream out(target);
  std::vector<uint8_t> head;
  std::string version = params.GIF_VERSION;
  if (version.size() < 6 || version.compare(0, 3, "GIF") != 0) version = "GIF89a";
  head.insert(head.end(), version.begin(), version.begin() + 6);
  // The logical screen asked for, grown where the frame at its place would
  // not fit on it.
  Put16(head, std::clamp(params.GIF_WINWIDTH, left + w, 65535));
  Put16(head, std::clamp(params.GIF_WINHEIGHT, top + h, 65535));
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
  if (progress.Aborted() || out.Failed()) {
    progress.Abort();
    return;
  }
  compress(out, h, w, tb, picture.indices.data(), params.GIF_INTERLACED);

  // One comment block per line; a line longer than a sub-block goes on in the next.
  std::vector<uint8_t> tail;
  for (int i = 0; i < params.GIF_COMMENTS.Count(); ++i) {
    const std::string& line = params.GIF_COMMENTS[i];
    if (line.empty()) continue;
    tail.insert(tail.end(), {kExtension, kCommentLabel});
    for (size_t at = 0; at < line.size(); at += 255) {
      const size_t n = std::min<size_t>(255, line.size() - at);
      tail.push_back(uint8_t(n));
      tail.insert(tail.end(), line.begin() + int64_t(at), line.begin() + int64_t(at + n));
    }
    tail.push_back(0);
  }
  tail.push_back(kTrailer);
  out.Write(tail.data(), int64_t(tail.size()));
  if (out.Failed()) {
    progress.Abort();
    return;
  }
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

// A logical screen of this many pixels or fewer is always composed whole;
// a larger one when its frames put at least 1/kScreenPerFramePixel of its
// pixels on it.
constexpr int64_t kScreenAlwaysKept = int64_t(1) << 22;
constexpr int64_t kScreenPerFramePixel = 16;

TGIFCanvasPlan PlanGIFCanvas(int screenW, int screenH, std::span<const TGIFArea> frames, int wanted) {
  if (frames.empty()) return {TGIFArea{0, 0, std::max(screenW, 0), std::max(screenH, 0)}, false};
  if (screenW <= 0 || screenH <= 0) return {frames.front(), false};
  auto onScreen = [&](const TGIFArea& f) { return ClipArea(f, screenW, screenH); };
  int64_t covered = 0;
  int left = screenW, top = screenH, right = 0, bottom = 0;
  for (const TGIFArea& f : frames) {
    const TGIFArea c = onScreen(f);
    if (c.Pixels() == 0) continue;
    covered += c.Pixels();
    left = std::min(left, c.left);
    top = std::min(top, c.top);
    right = std::max(right, c.left + c.width);
    bottom = std::max(bottom, c.top + c.height);
  }
  const int64_t budget = std::max(kScreenAlwaysKept, kScreenPerFramePixel * covered);
  const TGIFArea screen{0, 0, screenW, screenH};
  if (screen.Pixels() <= budget) return {screen, false};
  const TGIFArea box{left, top, std::max(0, right - left), std::max(0, bottom - top)};
  if (box.Pixels() > 0 && box.Pixels() <= budget) return {box, true};
  const TGIFArea& shown = frames[size_t(std::clamp<int64_t>(wanted, 0, int64_t(frames.size()) - 1))];
  const TGIFArea part = onScreen(shown);
  return {part.Pixels() > 0 ? part : shown, true};
}

void DecodeGIF(TStream& stream, TIEBitmap& bitmap, int& frameCount, bool noAlpha, bool paramsOnly,
               TIEProgressRec& progress, TIOParamsVals& params) {
  try {
    DecodeGIFImpl(stream, bitmap, frameCount, noAlpha, paramsOnly, progress, params);
  } catch (const std::bad_alloc&) {
    progress.Abort("GIF: out of memory");
  } catch (...) {
    // Out of memory, an unreadable temporary file: the read failed.
    progress.Abort();
  }
}

void ReadGIFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                   TIEProgressRec& progress) {
  int frames = 0;
  if (preview) {
    DecodeGIF(stream, bitmap, frames, true, true, progress, params);
    return;
  }
  const int64_t start = stream.Position();
  const int wanted = params.GIF_IMAGEINDEX;
  const TGifSurvey survey = SurveyGIF(stream);
  bool asItIs = survey.frames < 1 || wanted < 0 || wanted >= survey.frames;
  if (!asItIs && survey.frames == 1) {
    // One frame is composed only to place it inside a larger screen.
    const TGIFArea& f = survey.areas.front();
    const int w = survey.screenWidth, h = survey.screenHeight;
    const bool covers = f == TGIFArea{0, 0, w, h};
    const bool inside = f.left + f.width <= w && f.top + f.height <= h;
    asItIs = w <= 0 || h <= 0 || covers || !inside;
  }
  if (asItIs) {
    DecodeGIF(stream, bitmap, frames, false, false, progress, params);
    return;
  }
  try {
    stream.SetPosition(start);
    const TGIFCanvasPlan plan = PlanGIFCanvas(survey.screenWidth, survey.screenHeight, survey.areas, wanted);
    ReadComposed(stream, bitmap, params, progress, survey.frames, plan);
  } catch (const std::bad_alloc&) {
    progress.Abort("GIF: out of memory");
  } catch (...) {
    progress.Abort();
  }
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
  try {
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
  } catch (...) {
    return 0;
  }
}

int CountGIFFrames(TStream& stream) { return SurveyGIF(stream).frames; }

int CountGIFFileFrames(const std::filesystem::path& fileName) {
  try {
    TFileStream f(fileName, fmOpenRead);
    return CountGIFFrames(f);
  } catch (...) {
    return 0;
  }
}

void IERegisterGIFCodec() {
  IESetInternalCodec(ioGIF, {ReadGIFStream, EncodeGIF, nullptr});
}
