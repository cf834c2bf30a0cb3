// JPEG 2000 codec over OpenJPEG.
#include "imageio/jpeg2000_codec.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imageio/codec_support.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_routines.h"
#include "platform/limits.h"
#include "platform/parallel.h"
#include "platform/streams.h"

namespace {

thread_local std::string g_lastError;

constexpr OPJ_SIZE_T kStreamChunk = OPJ_SIZE_T(1) << 20;
constexpr OPJ_SIZE_T kStreamFailed = OPJ_SIZE_T(-1);

// ---------------------------------------------------------------- library glue

// Our stream behind the library's callbacks; positions count from where the
// picture starts. No exception crosses back into the library.
struct TStreamLink {
  TStream* stream = nullptr;
  int64_t start = 0;
  bool writeFailed = false;
};

OPJ_SIZE_T ReadCallback(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* link = static_cast<TStreamLink*>(user);
  try {
    const int64_t got = link->stream->Read(buffer, int64_t(count));
    return got > 0 ? OPJ_SIZE_T(got) : kStreamFailed;
  } catch (...) {
    return kStreamFailed;
  }
}

OPJ_SIZE_T WriteCallback(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* link = static_cast<TStreamLink*>(user);
  try {
    if (link->stream->Write(buffer, int64_t(count)) == int64_t(count)) return count;
  } catch (...) {
  }
  link->writeFailed = true;
  return kStreamFailed;
}

OPJ_OFF_T SkipCallback(OPJ_OFF_T count, void* user) {
  auto* link = static_cast<TStreamLink*>(user);
  try {
    const int64_t target = link->stream->Position() + count;
    if (target < link->start) return -1;
    link->stream->SetPosition(target);
    return count;
  } catch (...) {
    return -1;
  }
}

OPJ_BOOL SeekCallback(OPJ_OFF_T offset, void* user) {
  auto* link = static_cast<TStreamLink*>(user);
  try {
    if (offset < 0) return OPJ_FALSE;
    link->stream->SetPosition(link->start + offset);
    return OPJ_TRUE;
  } catch (...) {
    return OPJ_FALSE;
  }
}

void ErrorCallback(const char* message, void* user) {
  auto* failed = static_cast<bool*>(user);
  if (!*failed) {
    g_lastError = message ? message : "";
    while (!g_lastError.empty() && (g_lastError.back() == '\n' || g_lastError.back() == '\r')) g_lastError.pop_back();
  }
  *failed = true;
}
void QuietCallback(const char*, void*) {}

struct TCodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TStreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct TImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TOpjStreamPtr = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TImagePtr = std::unique_ptr<opj_image_t, TImageDeleter>;

TOpjStreamPtr MakeStream(TStreamLink& link, bool input) {
  // A small file needs no buffer of the full chunk.
  const int64_t left = std::max<int64_t>(link.stream->Size() - link.start, 0);
  const OPJ_SIZE_T chunk = input ? OPJ_SIZE_T(std::clamp<int64_t>(left, 4096, int64_t(kStreamChunk))) : kStreamChunk;
  TOpjStreamPtr s(opj_stream_create(chunk, input ? OPJ_TRUE : OPJ_FALSE));
  if (!s) return s;
  opj_stream_set_user_data(s.get(), &link, nullptr);
  if (input) {
    opj_stream_set_read_function(s.get(), ReadCallback);
    opj_stream_set_user_data_length(s.get(), OPJ_UINT64(std::max<int64_t>(link.stream->Size() - link.start, 0)));
  } else {
    opj_stream_set_write_function(s.get(), WriteCallback);
  }
  opj_stream_set_skip_function(s.get(), SkipCallback);
  opj_stream_set_seek_function(s.get(), SeekCallback);
  return s;
}

// The library's workers: none of its own (0) when the loop may use one thread only.
int LibraryThreads() {
  const int n = ParallelThreadCount();
  return n > 1 ? n : 0;
}

void Silence(opj_codec_t* codec, bool* failed) {
  opj_set_error_handler(codec, ErrorCallback, failed);
  opj_set_warning_handler(codec, QuietCallback, nullptr);
  opj_set_info_handler(codec, QuietCallback, nullptr);
}

bool PeekBytes(TStream& stream, uint8_t* b, int n) {
  const int64_t p = stream.Position();
  const bool ok = IEReadExact(stream, b, n);
  stream.SetPosition(p);
  return ok;
}

// ---------------------------------------------------------------- reading

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Reads n bytes at an offset; false when they are not all there.
bool ReadAt(TStream& stream, int64_t at, uint8_t* b, int n) {
  if (at < 0 || at > stream.Size() - n) return false;
  stream.SetPosition(at);
  return IEReadExact(stream, b, n);
}

// The tiling of a code stream, from its SIZ segment.
struct TTiling {
  bool found = false;    // a SIZ segment right after the SOC marker
  int64_t start = 0;     // where the code stream starts (its SOC marker)
  int64_t tiles = 0;     // tiles across times tiles down
  int64_t pixels = 0;    // the picture's area
  int64_t components = 1;
};

// Finds the code stream where the stream stands (inside the "jp2c" box of a
// JP2 file) and reads its tiling; the position is restored. Not found when
// the header lies elsewhere or makes no sense: the library judges it then.
TTiling ReadTiling(TStream& stream, bool jp2) {
  const int64_t p = stream.Position();
  TTiling t;
  int64_t at = p;
  if (jp2) {  // the code stream is the content of the top-level "jp2c" box
    uint8_t box[16];
    for (int i = 0; i < 64; ++i) {
      stream.SetPosition(at);
      if (!IEReadExact(stream, box, 16)) break;
      uint64_t length = Be32(box);
      int64_t header = 8;
      if (length == 1) {
        length = uint64_t(Be32(box + 8)) << 32 | Be32(box + 12);
        header = 16;
      }
      if (std::memcmp(box + 4, "jp2c", 4) == 0) {
        at += header;
        break;
      }
      if (length < uint64_t(header) || length > uint64_t(INT64_MAX - at)) break;
      at += int64_t(length);
    }
  }
  uint8_t siz[42];
  stream.SetPosition(at);
  const bool read = IEReadExact(stream, siz, sizeof siz);
  stream.SetPosition(p);
  if (!read || siz[0] != 0xFF || siz[1] != 0x4F || siz[2] != 0xFF || siz[3] != 0x51) return t;
  const int64_t x1 = Be32(siz + 8), y1 = Be32(siz + 12), x0 = Be32(siz + 16), y0 = Be32(siz + 20);
  const int64_t tw = Be32(siz + 24), th = Be32(siz + 28), tx0 = Be32(siz + 32), ty0 = Be32(siz + 36);
  if (tw == 0 || th == 0 || x1 <= tx0 || y1 <= ty0 || x1 <= x0 || y1 <= y0) return t;
  // Sizes beyond 64 bits are far past any picture this reader takes.
  if (!CheckedMul((x1 - tx0 + tw - 1) / tw, (y1 - ty0 + th - 1) / th, t.tiles) ||
      !CheckedMul(x1 - x0, y1 - y0, t.pixels))
    t.tiles = t.pixels = INT64_MAX;
  t.components = Be16(siz + 40);
  t.start = at;
  t.found = true;
  return t;
}

// The library builds its structures for every tile and component while it
// reads the main header, so a header of a few bytes can ask for tens of
// thousands of tiny tiles (seconds and hundreds of megabytes before a single
// pixel). Such tilings are refused from the SIZ segment: more than 100000
// tile-components whose tiles hold fewer than 64 x 64 pixels on average.
bool PlausibleTiling(const TTiling& t) {
  if (!t.found) return true;
  // Divided rather than multiplied: the tile count of a damaged header can be
  // near the 64-bit limit.
  return t.tiles <= 100000 / (4 + t.components) || t.pixels / t.tiles >= 64 * 64;
}

// How many of the tiles the header declares have their data in the stream.
// The library decodes the tiles it finds and leaves the others black without
// a word, so a header that claims more picture than the data holds (a
// damaged height, tiles lost) is found here: the tile-parts are walked by
// their SOT markers. A tile counts when all the parts its first part
// announces are there; a walk that meets something other than a tile-part or
// the end of the code stream stops, and the tiles met so far are what is known.
struct TTileSurvey {
  int64_t present = 0;   // every tile when the tiling is not known
  int64_t cutTile = -1;  // the tile whose part runs past the end of the file
};

TTileSurvey SurveyTiles(TStream& stream, const TTiling& t) {
  TTileSurvey survey;
  survey.present = t.tiles;
  if (!t.found || t.tiles > 1 << 20) return survey;  // beyond any plausible tiling
  const int64_t p = stream.Position();
  std::vector<uint8_t> partsSeen(size_t(t.tiles), 0), partsDeclared(size_t(t.tiles), 0);
  int64_t at = t.start + 2;  // past SOC
  uint8_t m[12];
  // The main header's segments, up to the first tile-part.
  while (ReadAt(stream, at, m, 4) && m[0] == 0xFF && m[1] != 0x90) {
    if (m[1] == 0xD9) break;
    at += 2 + Be16(m + 2);
  }
  while (ReadAt(stream, at, m, 12) && m[0] == 0xFF && m[1] == 0x90) {
    const uint32_t tile = Be16(m + 4), length = Be32(m + 6);
    const int declared = m[11];
    if (tile < partsSeen.size() && length >= 12 && at + int64_t(length) > stream.Size()) survey.cutTile = tile;
    if (tile >= partsSeen.size() || length < 12 || at + int64_t(length) > stream.Size()) break;
    if (partsSeen[tile] < 255) ++partsSeen[tile];
    if (declared != 0) partsDeclared[tile] = uint8_t(declared);
    at += length;
  }
  // A last tile-part that runs to the end of the stream (its length 0).
  if (ReadAt(stream, at, m, 12) && m[0] == 0xFF && m[1] == 0x90 && Be32(m + 6) == 0) {
    const uint32_t tile = Be16(m + 4);
    if (tile < partsSeen.size() && partsSeen[tile] < 255) ++partsSeen[tile];
    if (tile < partsSeen.size() && m[11] != 0) partsDeclared[tile] = m[11];
  }
  stream.SetPosition(p);
  survey.present = 0;
  for (size_t i = 0; i < partsSeen.size(); ++i)
    if (partsSeen[i] > 0 && partsSeen[i] >= partsDeclared[i]) ++survey.present;
  return survey;
}

enum class TRoles { Grey, RGB, YCC };

// Roles from the image's colour space; false for the spaces not read.
bool ChooseRoles(const opj_image_t& img, TRoles& roles) {
  switch (img.color_space) {
    case OPJ_CLRSPC_GRAY: roles = TRoles::Grey; return true;
    case OPJ_CLRSPC_SRGB: roles = TRoles::RGB; return true;
    case OPJ_CLRSPC_SYCC: roles = TRoles::YCC; return true;
    case OPJ_CLRSPC_UNSPECIFIED:
    case OPJ_CLRSPC_UNKNOWN:
      // No colour space in the file (every code stream): as opj_decompress
      // takes it - grey below three components, YCbCr when the chroma is
      // subsampled, RGB otherwise.
      if (img.numcomps < 3)
        roles = TRoles::Grey;
      else if (img.comps[0].dx == img.comps[0].dy && img.comps[1].dx != 1)
        roles = TRoles::YCC;
      else
        roles = TRoles::RGB;
      return true;
    default: return false;
  }
}

// The colour tables of the YCbCr conversion, indexed by the 8-bit chroma.
struct TYCCTables {
  std::array<int32_t, 256> crToRed{}, cbToBlue{}, crToGreen{}, cbToGreen{};
  TYCCTables() {
    const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
    const float fr = 2 * (1 - kr), fb = 2 * (1 - kb);
    for (int v = 0; v < 256; ++v) {
      const float d = float(v - 128);
      crToRed[size_t(v)] = int32_t(std::rint(fr * d));
      cbToBlue[size_t(v)] = int32_t(std::rint(fb * d));
      crToGreen[size_t(v)] = -int32_t(std::rint(kr * fr / kg * d));
      cbToGreen[size_t(v)] = -int32_t(std::rint(kb * fb / kg * d));
    }
  }
};
const TYCCTables& YCC() {
  static const TYCCTables tables;
  return tables;
}

// One component as 8-bit samples at picture coordinates.
class TPlane {
 public:
  TPlane(const opj_image_t& img, const opj_image_comp_t& c, int width, int height)
      : data_(c.data), w_(int(c.w)), prec_(int(std::clamp<OPJ_UINT32>(c.prec, 1, 31))) {
    offset_ = c.sgnd ? int64_t(1) << (prec_ - 1) : 0;
    max_ = (int64_t(1) << prec_) - 1;
    cols_ = Map(width, img.x0, c.dx, c.x0, c.w);
    rows_ = Map(height, img.y0, c.dy, c.y0, c.h);
  }
  // The sample unsigned and clamped to its precision.
  int64_t Raw(int x, int y) const {
    const int64_t v = int64_t(data_[size_t(rows_[size_t(y)]) * size_t(w_) + cols_[size_t(x)]]) + offset_;
    return v < 0 ? 0 : (v > max_ ? max_ : v);
  }
  // Precisions above 8 bits keep the top 8, lower ones are scaled up.
  uint8_t At(int x, int y) const {
    const int64_t v = Raw(x, y);
    return prec_ >= 8 ? uint8_t(v >> (prec_ - 8)) : uint8_t(v * 255 / max_);
  }

 private:
  // Component index of each picture column (or row): the sample whose cell of
  // the reference grid holds it, the nearest one at the edges.
  static std::vector<uint32_t> Map(int n, OPJ_UINT32 origin, OPJ_UINT32 step, OPJ_UINT32 first, OPJ_UINT32 count) {
    std::vector<uint32_t> m(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const int64_t k = (int64_t(origin) + i) / step - int64_t(first);
      m[size_t(i)] = uint32_t(std::clamp<int64_t>(k, 0, int64_t(count) - 1));
    }
    return m;
  }

  const OPJ_INT32* data_;
  int w_;
  int prec_;
  int64_t offset_ = 0;
  int64_t max_ = 255;
  std::vector<uint32_t> cols_, rows_;
};

bool UsableComponent(const opj_image_comp_t& c) {
  return c.data != nullptr && c.w > 0 && c.h > 0 && c.dx > 0 && c.dy > 0;
}

// Runs body over every row of the picture (and of its alpha plane when given),
// reporting Trunc(row x 100 / height) after each row and stopping at the
// first row that finds the abort flag set. A progress handler may set the
// flag at any row, so with one the rows go one by one on this thread; without
// one nothing here can set it, and the rows go in parallel bands (about
// twenty), the flag tested between them. Rows kept in a temporary file are
// valid only one at a time, so such pictures go row by row as well.
void ForEachRow(TIEBitmap& bmp, TIEBitmap* alpha, TIEProgressRec& progress,
                const std::function<void(int y, uint8_t* row, uint8_t* arow)>& body) {
  const int height = bmp.GetHeight(), width = bmp.GetWidth();
  if (progress.Assigned() || bmp.Location() == ieTempFile || (alpha && alpha->Location() == ieTempFile)) {
    for (int y = 0; y < height && !progress.Aborted(); ++y) {
      uint8_t* row = bmp.GetScanline(y);
      body(y, row, alpha ? alpha->GetScanline(y) : nullptr);
      IEReportRows(progress, y, height);
    }
    return;
  }
  const int step = std::max(1, height / 20);
  std::vector<uint8_t*> rows(static_cast<size_t>(step)), arows(size_t(step), nullptr);
  for (int first = 0; first < height && !progress.Aborted(); first += step) {
    const int last = std::min(height, first + step);
    for (int y = first; y < last; ++y) {
      rows[size_t(y - first)] = bmp.GetScanline(y);
      if (alpha) arows[size_t(y - first)] = alpha->GetScanline(y);
    }
    ParallelRowsByPixels(first, last, width, [&](int a, int b) {
      for (int y = a; y < b; ++y) body(y, rows[size_t(y - first)], arows[size_t(y - first)]);
    });
  }
}

// A reason with the library's last message after it, when it left one.
std::string WithLibraryMessage(const std::string& reason) {
  return g_lastError.empty() ? reason : reason + " (" + g_lastError + ")";
}

void DecodeJ2000Impl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                     TIEProgressRec& progress) {
  OPJ_CODEC_FORMAT format;
  if (DetectJP2(stream))
    format = OPJ_CODEC_JP2;
  else if (DetectJ2K(stream))
    format = OPJ_CODEC_J2K;
  else {
    progress.Abort("JPEG 2000: no JPEG 2000 signature");
    return;
  }
  const TTiling tiling = ReadTiling(stream, format == OPJ_CODEC_JP2);
  if (!PlausibleTiling(tiling)) {
    g_lastError = "too many tiles";
    progress.Abort("JPEG 2000: the header asks for far more tiles than a picture of its size has");
    return;
  }
  bool failed = false;
  TCodecPtr codec(opj_create_decompress(format));
  if (!codec) {
    progress.Abort("JPEG 2000: the decoder could not be made");
    return;
  }
  Silence(codec.get(), &failed);
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  TStreamLink link{&stream, stream.Position(), false};
  TOpjStreamPtr s = MakeStream(link, true);
  opj_image_t* raw = nullptr;
  if (!s || !opj_setup_decoder(codec.get(), &dp) ||
      !opj_codec_set_threads(codec.get(), LibraryThreads()) ||
      !opj_read_header(s.get(), codec.get(), &raw)) {
    TImagePtr drop(raw);
    progress.Abort(WithLibraryMessage("JPEG 2000: the main header cannot be read"));
    return;
  }
  TImagePtr img(raw);
  TRoles roles;
  if (img->numcomps == 0 || !ChooseRoles(*img, roles) || img->x1 <= img->x0 || img->y1 <= img->y0) {
    progress.Abort("JPEG 2000: the picture has no size or a colour space that is not read");
    return;
  }
  const int64_t width = int64_t(img->x1) - img->x0, height = int64_t(img->y1) - img->y0;

  // The whole stream is decoded before anything is told, parameters too: a
  // file whose data cannot be decoded is refused even when only its
  // parameters are asked for, and leaves the parameters as they were.
  // Every component is decoded at its own size: refuse what would not fit the
  // picture limit several times over before the library allocates it.
  int64_t samples = 0;
  for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
    const opj_image_comp_t& c = img->comps[i];
    samples += (int64_t(c.w) + 1) * (int64_t(c.h) + 1);
  }
  if (!PictureSizeAllowed(width, height)) {
    progress.Abort("JPEG 2000: the image header " + PictureSizeOverLimit(width, height));
    return;
  }
  if (samples > 4 * kMaxPicturePixels) {
    progress.Abort("JPEG 2000: its " + std::to_string(img->numcomps) +
                   " components hold more samples than the pixel limit allows");
    return;
  }
  // Tiles the file lacks come out black: read while they cost little, and
  // marked damaged. A tile cut short is refused, as the library refuses it.
  const TTileSurvey tileSurvey = SurveyTiles(stream, tiling);
  const int64_t tilesThere = tileSurvey.present;
  const std::string tileCount = std::to_string(tilesThere) + " of its " + std::to_string(tiling.tiles) + " tiles";
  if (tileSurvey.cutTile >= 0) {
    progress.Abort("JPEG 2000: the file is truncated inside the data of tile " + std::to_string(tileSurvey.cutTile) +
                   "; it holds " + tileCount + " whole");
    return;
  }
  if (tiling.found && tilesThere == 0) {
    progress.Abort("JPEG 2000: the file holds none of its " + std::to_string(tiling.tiles) + " tiles");
    return;
  }
  // The library holds every sample of the picture as a 32-bit number while
  // it decodes, the missing tiles' as well.
  const int libraryPixelBytes = int(std::min<int64_t>(256, (samples * 4 + width * height - 1) / (width * height)));
  if (IEShortDataTooCostly(tiling.tiles, tilesThere, IEHeldPictureBytes(width, height, libraryPixelBytes))) {
    progress.Abort("JPEG 2000: the file is truncated: it holds " + tileCount + ", far too few for " +
                   std::to_string(width) + " x " + std::to_string(height) + " pixels");
    return;
  }
  if (!opj_decode(codec.get(), s.get(), img.get()) || !opj_end_decompress(codec.get(), s.get()) || failed) {
    progress.Abort(WithLibraryMessage("JPEG 2000: the code stream cannot be decoded"));
    return;
  }
  // The palette of a JP2 file is applied now: the roles are taken again. RGB
  // needs its three components; YCbCr takes component 0 for a missing Cb or Cr.
  if (!ChooseRoles(*img, roles) || (roles == TRoles::RGB && img->numcomps < 3)) {
    progress.Abort("JPEG 2000: the colour space lacks components it needs");
    return;
  }
  const int needed = roles == TRoles::Grey ? 1 : 3;
  std::array<OPJ_UINT32, 3> role{};
  for (int i = 0; i < needed; ++i) {
    role[size_t(i)] = OPJ_UINT32(i) < img->numcomps ? OPJ_UINT32(i) : 0;
    if (!UsableComponent(img->comps[role[size_t(i)]])) {
      progress.Abort("JPEG 2000: component " + std::to_string(role[size_t(i)]) + " holds no decoded samples");
      return;
    }
  }
  params.FreeColorMap();
  params.BITSPERSAMPLE = int32_t(img->comps[0].prec);
  params.SAMPLESPERPIXEL = needed;
  params.WIDTH = int32_t(std::min<int64_t>(width, INT32_MAX));
  params.HEIGHT = int32_t(std::min<int64_t>(height, INT32_MAX));
  params.SetDPIX(params.DefaultResolutionX());
  params.SetDPIY(params.DefaultResolutionY());
  if (paramsOnly) return;

  const int alphaIndex = [&] {
    for (OPJ_UINT32 i = OPJ_UINT32(needed); i < img->numcomps; ++i)
      if (img->comps[i].alpha != 0 && UsableComponent(img->comps[i])) return int(i);
    return -1;
  }();

  const int w = int(width), h = int(height);
  std::vector<TPlane> planes;
  for (int i = 0; i < needed; ++i) planes.emplace_back(*img, img->comps[role[size_t(i)]], w, h);
  // A bitmap only for an image of one component of one bit.
  const bool bw = roles == TRoles::Grey && img->numcomps == 1 && img->comps[0].prec == 1;
  bitmap.Allocate(w, h, bw ? ieBW1 : ieRGB24);
  std::unique_ptr<TPlane> alphaPlane;
  TIEBitmap* alpha = nullptr;
  if (alphaIndex >= 0) {
    alphaPlane = std::make_unique<TPlane>(*img, img->comps[alphaIndex], w, h);
    alpha = bitmap.GetAlphaChannel();
  }

  const TYCCTables& t = YCC();
  ForEachRow(bitmap, alpha, progress, [&](int y, uint8_t* row, uint8_t* arow) {
    if (bw) {
      std::memset(row, 0, size_t(w + 7) / 8);
      for (int x = 0; x < w; ++x)
        if (planes[0].Raw(x, y) != 0) SetPixelBit(row, x, true);
    } else if (roles == TRoles::Grey) {
      for (int x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = planes[0].At(x, y);
    } else if (roles == TRoles::RGB) {
      for (int x = 0; x < w; ++x) {
        row[3 * x] = planes[2].At(x, y);
        row[3 * x + 1] = planes[1].At(x, y);
        row[3 * x + 2] = planes[0].At(x, y);
      }
    } else {
      for (int x = 0; x < w; ++x) {
        const int Y = planes[0].At(x, y), cb = planes[1].At(x, y), cr = planes[2].At(x, y);
        row[3 * x] = ClampToByte(Y + t.cbToBlue[size_t(cb)]);
        row[3 * x + 1] = ClampToByte(Y + t.cbToGreen[size_t(cb)] + t.crToGreen[size_t(cr)]);
        row[3 * x + 2] = ClampToByte(Y + t.crToRed[size_t(cr)]);
      }
    }
    if (arow)
      for (int x = 0; x < w; ++x) arow[x] = alphaPlane->At(x, y);
  });
  if (alpha) {
    SyncAlphaFull(alpha);
    if (alpha->Full()) bitmap.RemoveAlphaChannel();
  }
  if (tilesThere < tiling.tiles) progress.MarkDamaged();
}

// ---------------------------------------------------------------- writing

// Past these depths the library writes wrong samples without a word (its
// integer paths overflow): one grey component keeps 25 bits losslessly and 23
// with the irreversible wavelet; three colour components, joined by the
// colour transform, keep 24 either way.
int J2000DeepestSamples(bool grey, bool lossy) { return grey ? (lossy ? 23 : 25) : 24; }

void EncodeJ2000Impl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int format,
                     TIEProgressRec& progress) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (w <= 0 || h <= 0 || bitmap.GetPixelFormat() == ieNoFormat) {
    progress.Abort();
    return;
  }
  // A bitmap is always written as one grey component of one bit, whatever
  // colour space was asked; only the others are refused an unknown one.
  const bool bw = bitmap.GetPixelFormat() == ieBW1;
  if (bw) {
    params.BITSPERSAMPLE = 1;
    params.J2000_COLORSPACE = 0;
  }
  if (params.J2000_COLORSPACE > 2) {
    progress.Abort();
    return;
  }
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap& src = bw ? bitmap : IEPictureAs(bitmap, ieRGB24, holder);
  const bool grey = params.J2000_COLORSPACE == 0;
  const double rate = params.J2000_RATE;
  const bool lossy = rate > 0 && rate < 1;
  const int prec = params.BITSPERSAMPLE >= 1 && params.BITSPERSAMPLE <= J2000DeepestSamples(grey, lossy)
                       ? params.BITSPERSAMPLE
                       : 8;
  const int64_t maxv = (int64_t(1) << prec) - 1;

  // The grey or colour components only.
  const int comps = grey ? 1 : 3;
  std::vector<opj_image_cmptparm_t> cp(static_cast<size_t>(comps));
  for (auto& c : cp) {
    std::memset(&c, 0, sizeof c);
    c.dx = c.dy = 1;
    c.w = OPJ_UINT32(w);
    c.h = OPJ_UINT32(h);
    c.prec = OPJ_UINT32(prec);
    c.sgnd = 0;
  }
  TImagePtr img(opj_image_create(OPJ_UINT32(comps), cp.data(), grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!img) {
    progress.Abort();
    return;
  }
  img->x0 = img->y0 = 0;
  img->x1 = OPJ_UINT32(w);
  img->y1 = OPJ_UINT32(h);

  // Samples of 8-bit channels at the chosen precision: Trunc(v / 255 x max).
  std::array<OPJ_INT32, 256> scale{};
  for (int v = 0; v < 256; ++v) scale[size_t(v)] = OPJ_INT32(v * maxv / 255);
  TIEAccessGuard guard(&src, 1);
  ForEachRow(src, nullptr, progress, [&](int y, uint8_t* row, uint8_t*) {
    const size_t at = size_t(y) * size_t(w);
    if (bw) {
      for (int x = 0; x < w; ++x) img->comps[0].data[at + size_t(x)] = GetPixelBit(row, x) ? 1 : 0;
    } else if (grey) {
      for (int x = 0; x < w; ++x) {
        const int lum = (row[3 * x + 2] * 21 + row[3 * x + 1] * 71 + row[3 * x] * 8) / 100;
        img->comps[0].data[at + size_t(x)] = scale[size_t(lum)];
      }
    } else {
      for (int x = 0; x < w; ++x) {
        img->comps[0].data[at + size_t(x)] = scale[row[3 * x + 2]];
        img->comps[1].data[at + size_t(x)] = scale[row[3 * x + 1]];
        img->comps[2].data[at + size_t(x)] = scale[row[3 * x]];
      }
    }
  });
  // An abort ends the filling; what was filled is still encoded.

  opj_cparameters_t cparams;
  opj_set_default_encoder_parameters(&cparams);
  cparams.tcp_numlayers = 1;
  cparams.cp_disto_alloc = 1;
  if (lossy) {
    cparams.tcp_rates[0] = float(1.0 / rate);
    cparams.irreversible = 1;
  } else {
    cparams.tcp_rates[0] = 0;  // lossless
  }
  if (params.J2000_SCALABLEBY == 0) cparams.prog_order = OPJ_LRCP;
  if (params.J2000_SCALABLEBY == 1) cparams.prog_order = OPJ_RLCP;
  cparams.tcp_mct = comps >= 3 ? 1 : 0;
  // Small pictures cannot hold the default number of wavelet levels.
  while (cparams.numresolution > 1 && (std::min(w, h) >> (cparams.numresolution - 1)) == 0) --cparams.numresolution;

  bool failed = false;
  TCodecPtr codec(opj_create_compress(format == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  TStreamLink link{&stream, stream.Position(), false};
  TOpjStreamPtr s = MakeStream(link, false);
  if (!codec || !s) {
    progress.Abort();
    return;
  }
  Silence(codec.get(), &failed);
  const bool ok = opj_setup_encoder(codec.get(), &cparams, img.get()) &&
                  opj_codec_set_threads(codec.get(), LibraryThreads()) &&
                  opj_start_compress(codec.get(), img.get(), s.get()) && opj_encode(codec.get(), s.get()) &&
                  opj_end_compress(codec.get(), s.get());
  s.reset();
  if (!ok || failed || link.writeFailed) progress.Abort();
}

}  // namespace

bool DetectJP2(TStream& stream, TIEFormatId) {
  uint8_t b[12];
  static const uint8_t kSignature[12] = {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  return PeekBytes(stream, b, 12) && std::memcmp(b, kSignature, 12) == 0;
}

bool DetectJ2K(TStream& stream, TIEFormatId) {
  uint8_t b[4];
  return PeekBytes(stream, b, 4) && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51;
}

void DecodeJ2000(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                 TIEProgressRec& progress) {
  g_lastError.clear();
  IERunReader(progress, "JPEG 2000", [&] { DecodeJ2000Impl(stream, bitmap, params, paramsOnly, progress); });
}

void EncodeJ2000(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int format, TIEProgressRec& progress) {
  g_lastError.clear();
  try {
    EncodeJ2000Impl(stream, bitmap, params, format, progress);
  } catch (...) {
    progress.Abort();
  }
}

std::string IEJ2000LastError() { return g_lastError; }

void IERegisterJ2000Codec() {
  auto writer = [](int format) {
    return [format](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& progress) {
      EncodeJ2000(s, b, p, format, progress);
    };
  };
  IESetInternalCodec(ioJP2, {DecodeJ2000, writer(0), DetectJP2});
  IESetInternalCodec(ioJ2K, {DecodeJ2000, writer(1), DetectJ2K});
}
