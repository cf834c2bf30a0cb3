// The camera-raw reader: metadata (EXIF of TIFF-structured raws, CIFF heaps,
// the embedded preview) around the LibRaw driver's decode.
#include "imageio/camera_raw.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "imageio/exif_block.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/tiff_directory.h"
#include "imaging/exif_tags.h"
#include "imaging/ie_lists.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "imaging/read_stream.h"
#include "imaging/white_balance.h"
#include "platform/limits.h"
#include "platform/streams.h"

// ---- the stream as the driver's source -----------------------------------------------

int64_t TStreamRawSource::Read(void* buffer, int64_t count) { return stream_.Read(buffer, count); }
void TStreamRawSource::Seek(int64_t position) { stream_.SetPosition(position); }
int64_t TStreamRawSource::Tell() { return stream_.Position(); }
int64_t TStreamRawSource::Size() { return stream_.Size(); }

rawdrv::TRawSettings RawSettingsFromParams(const TIOParamsVals& params) {
  rawdrv::TRawSettings s;
  s.Gamma = float(params.RAW_GAMMA);
  s.Bright = float(params.RAW_BRIGHT);
  s.RedScale = float(params.RAW_REDSCALE);
  s.BlueScale = float(params.RAW_BLUESCALE);
  s.FourColorRGB = params.RAW_FOURCOLORRGB;
  s.AutoWB = params.RAW_USEAUTOWB;
  s.CameraWB = params.RAW_USECAMERAWB;
  s.HalfSize = params.RAW_HALFSIZE;
  s.Output16 = params.ISNATIVEPIXELFORMAT;
  return s;
}

namespace {

// Reads up to count bytes at an absolute position.
std::vector<uint8_t> ReadAt(TStream& s, int64_t position, int64_t count) {
  std::vector<uint8_t> out;
  if (position < 0 || count <= 0 || position >= s.Size()) return out;
  count = std::min(count, s.Size() - position);
  out.resize(size_t(count));
  s.SetPosition(position);
  const int64_t got = s.Read(out.data(), count);
  out.resize(size_t(std::max<int64_t>(0, got)));
  return out;
}

// A JPEG in memory: its size (paramsOnly) or its picture; small: brought
// down by the library's DCT scaling to at least 640 x 480, else at its own size.
bool DecodeJpegBytes(const std::vector<uint8_t>& bytes, TIEBitmap& bitmap, bool paramsOnly, int& width,
                     int& height, bool small) {
  TIEMemStream js(bytes.data(), int64_t(bytes.size()));
  TIOParamsVals jp;
  if (small) {
    jp.JPEG_SCALE = 0;
    jp.WIDTH = 640;
    jp.HEIGHT = 480;
  }
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  DecodeJpeg(js, nullptr, bitmap, jp, rec, false, false, false, false, paramsOnly);
  width = jp.WIDTH;
  height = jp.HEIGHT;
  if (!paramsOnly && !abort) {
    width = bitmap.GetWidth();
    height = bitmap.GetHeight();
  }
  return !abort;
}

// A JPEG in memory read as the load/save component reads a JPEG stream: its
// size alone (paramsOnly, a parameter read) or its picture (a stream load,
// with the component's colour management).
bool LoadJpegBytes(const std::vector<uint8_t>& bytes, TIEBitmap& bitmap, bool paramsOnly, int& width, int& height) {
  TIEMemStream js(bytes.data(), int64_t(bytes.size()));
  TImagingIO io;
  if (paramsOnly) {
    io.ReadParamsFromStreamFormat(js, ioJPEG);
    width = io.Params().WIDTH;
    height = io.Params().HEIGHT;
    return !io.Aborting && io.Params().FILETYPE == ioJPEG;
  }
  io.SetAttachedIEBitmap(&bitmap);
  io.LoadFromStreamFormat(js, ioJPEG);
  width = bitmap.GetWidth();
  height = bitmap.GetHeight();
  return !io.Aborting;
}

// The embedded preview of an identified decoder into EXIF_THUMBNAIL.
void ReadPreview(rawdrv::TRawDecoder& decoder, TIOParamsVals& params) {
  rawdrv::TRawPreview preview;
  if (!rawdrv::ExtractPreview(decoder, preview)) return;
  if (!params.EXIF_THUMBNAIL) params.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
  TIEBitmap& thumb = *params.EXIF_THUMBNAIL;
  thumb.FreeImage(true);
  if (preview.jpeg) {
    int w = 0, h = 0;
    if (!DecodeJpegBytes(preview.bytes, thumb, false, w, h, true)) thumb.FreeImage(true);
    return;
  }
  thumb.Allocate(preview.width, preview.height, ieRGB24);
  for (int y = 0; y < preview.height; ++y) {
    const uint8_t* in = preview.bytes.data() + size_t(y) * size_t(preview.width) * 3;
    uint8_t* out = thumb.GetScanline(y);
    for (int x = 0; x < preview.width; ++x) {
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
}

bool HasThumbnail(const TIOParamsVals& params) {
  return params.EXIF_THUMBNAIL && !params.EXIF_THUMBNAIL->IsEmpty();
}

// ---- CIFF heaps ----------------------------------------------------------------------------

constexpr int kCRWMaxRecords = 16;  // records read per directory
constexpr int kCRWMaxDepth = 8;     // nesting of sub-heaps

class TCRWReader {
 public:
  TCRWReader(TStream& s, bool intel, TIOParamsVals& p) : s_(s), intel_(intel), p_(p) {}

  void ReadHeap(int64_t start, int64_t length, int depth) {
    // A heap is known by where it starts and how long it is: a sub-heap at
    // its parent's first byte is another heap.
    if (depth > kCRWMaxDepth || length < 4 || !active_.insert({start, length}).second) return;
    const std::vector<uint8_t> tail = ReadAt(s_, start + length - 4, 4);
    if (tail.size() == 4) {
      // The directory is read where the offset puts it, as far as the file
      // holds its count and records.
      const int64_t dirOffset = Get32(tail.data());
      const std::vector<uint8_t> dir = ReadAt(s_, start + dirOffset, 2 + 10 * kCRWMaxRecords);
      const int count = dir.size() >= 2 ? Get16(dir.data()) : 0;
      for (int i = 0; i < std::min(count, kCRWMaxRecords); ++i) {
        const size_t r = 2 + size_t(i) * 10;
        if (r + 10 > dir.size()) break;
        Record(dir.data() + r, start + dirOffset + int64_t(r), start, depth);
      }
    }
    active_.erase({start, length});
  }

  void Finish() {
    if (!p_.EXIF_THUMBNAIL) p_.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
    p_.EXIF_THUMBNAIL->FreeImage(true);
    if (previewPos_ >= 0) {
      int w = 0, h = 0;
      if (!LoadJpegBytes(ReadAt(s_, previewPos_, previewLen_), *p_.EXIF_THUMBNAIL, false, w, h))
        p_.EXIF_THUMBNAIL->FreeImage(true);
    }
    // A maker-note directory in Intel order: the entries, then their values
    // (a file without arrays gives a directory of no entries).
    TIETagsHandler& note = p_.EXIF_MAKERNOTE.Obtain();
    note.Clear();
    std::vector<uint8_t> out;
    auto put16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    put16(uint32_t(arrays_.size()));
    uint32_t valueOffset = uint32_t(2 + 12 * arrays_.size());
    for (const auto& [tag, values] : arrays_) {
      put16(tag);
      put16(3);  // SHORT
      put32(uint32_t(values.size()));
      if (values.size() <= 2) {
        for (size_t k = 0; k < 2; ++k) put16(k < values.size() ? values[k] : 0);
      } else {
        put32(valueOffset);
        valueOffset += uint32_t(values.size() * 2);
      }
    }
    for (const auto& [tag, values] : arrays_)
      if (values.size() > 2)
        for (uint16_t v : values) put16(v);
    note.Data().WriteBuffer(out.data(), int64_t(out.size()));
    note.Data().SetPosition(0);
    note.ReadTagTable();
  }

 private:
  uint32_t Get16(const uint8_t* p) const { return intel_ ? uint32_t(p[0] | (p[1] << 8)) : uint32_t((p[0] << 8) | p[1]); }
  int64_t Get32(const uint8_t* p) const {
    return intel_ ? int64_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24))
                  : int64_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
  }

  // Text up to a zero byte or the end of the data; next receives where the text after it starts.
  static std::string Text(const std::vector<uint8_t>& d, size_t from, size_t* next = nullptr) {
    std::string t;
    size_t i = from;
    while (i < d.size() && d[i] != 0) t.push_back(char(d[i++]));
    if (next) *next = i + 1;
    return t;
  }

  void Record(const uint8_t* rec, int64_t recordPos, int64_t heapStart, int depth) {
    const uint32_t rawTag = Get16(rec);
    const uint32_t tag = rawTag & 0x3FFF;
    int64_t pos, len;
    if (rawTag >= 0x4000) {  // the data stands in the record itself
      pos = recordPos + 2;
      len = 8;
    } else {
      // The data are read where the record puts them, as far as the file
      // holds them: a size no file has cannot size an array.
      const int64_t size = Get32(rec + 2), offset = Get32(rec + 6);
      pos = heapStart + offset;
      len = std::clamp<int64_t>(s_.Size() - pos, 0, size);
    }
    switch (tag) {
      case 0x0805: p_.EXIF_IMAGEDESCRIPTION = Text(ReadAt(s_, pos, len), 0); return;
      case 0x080A: {
        const std::vector<uint8_t> d = ReadAt(s_, pos, len);
        size_t next = 0;
        p_.EXIF_MAKE = Text(d, 0, &next);
        p_.EXIF_MODEL = Text(d, next);
        return;
      }
      case 0x080B: p_.EXIF_SOFTWARE = Text(ReadAt(s_, pos, len), 0); return;
      case 0x102A:
      case 0x102D: {
        // The record's size counts 16-bit values: twice as many bytes are
        // read (bytes the file does not hold count as 0).
        const std::vector<uint8_t> d = ReadAt(s_, pos, 2 * len);
        std::vector<uint16_t> values(static_cast<size_t>(len), 0);
        for (size_t k = 0; k < values.size() && 2 * k + 1 < d.size(); ++k) values[k] = uint16_t(Get16(d.data() + 2 * k));
        arrays_.emplace_back(tag == 0x102A ? 4 : 1, std::move(values));
        return;
      }
      case 0x1810: {
        // Two numbers whatever the record's size says, kept bit for bit as
        // the TIFF reader keeps them.
        const std::vector<uint8_t> d = ReadAt(s_, pos, 8);
        if (d.size() < 8) return;
        p_.EXIF_EXIFIMAGEWIDTH = int32_t(uint32_t(Get32(d.data())));
        p_.EXIF_EXIFIMAGEHEIGHT = int32_t(uint32_t(Get32(d.data() + 4)));
        return;
      }
      case 0x2007:
      case 0x2008: {
        if (len <= 0) return;
        TIEBitmap none;
        int w = 0, h = 0;
        if (!LoadJpegBytes(ReadAt(s_, pos, len), none, true, w, h)) return;
        if (w < previewW_ && h < previewH_) {
          previewW_ = w, previewH_ = h;
          previewPos_ = pos, previewLen_ = len;
        }
        return;
      }
      case 0x2800: case 0x2807: case 0x3000: case 0x3002: case 0x3003: case 0x3004: case 0x300A: case 0x300B:
        ReadHeap(pos, len, depth + 1);
        return;
      default: return;  // other texts and records are not kept
    }
  }

  TStream& s_;
  bool intel_;
  TIOParamsVals& p_;
  std::set<std::pair<int64_t, int64_t>> active_;
  std::vector<std::pair<uint16_t, std::vector<uint16_t>>> arrays_;
  int64_t previewPos_ = -1, previewLen_ = 0;
  int previewW_ = INT_MAX, previewH_ = INT_MAX;
};

constexpr int32_t kRawReadBuffer = 8192;

void DecodeCameraRawImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                         TIEProgressRec& progress) {
  // 1. The preview instead of the raw data.
  if (params.RAW_GETEXIFTHUMBNAIL) {
    if (params.EXIF_THUMBNAIL) params.EXIF_THUMBNAIL->FreeImage(true);
    params.SetRAW_GETEXIFTHUMBNAIL(false);
    // The same call for the parameters only: a camera it does not identify
    // sets the caller's abort flag, with the preview as the picture or not.
    DecodeCameraRawImpl(stream, bitmap, params, true, progress);
    params.SetRAW_GETEXIFTHUMBNAIL(true);
    if (HasThumbnail(params)) {
      bitmap.Assign(params.EXIF_THUMBNAIL.get());
      return;
    }
  }
  // 2. The file is read from its start through a buffer of 8 KB: the
  // metadata readers and the camera identification read it in small pieces.
  stream.SetPosition(0);
  TIEBufferedReadStream in(stream, kRawReadBuffer);
  // 3. Metadata: EXIF of a TIFF structure, else a CIFF heap.
  const int64_t tiff = FindTIFFHeader(in);
  if (tiff >= 0) {
    in.SetPosition(tiff);
    ReadEXIFFromRawStream(in, params);
  } else {
    in.SetPosition(0);
    ReadCRWInfo(in, params);
  }
  // 5. The camera.
  TStreamRawSource source(in);
  rawdrv::TRawDecoder decoder;
  rawdrv::TRawIdentity id;
  if (!decoder.Identify(source, id)) {
    progress.Abort();
    return;
  }
  // 4. Settings; a picture matched to its preview starts darker.
  rawdrv::TRawSettings settings = RawSettingsFromParams(params);
  const bool match = params.RAW_AUTOADJUSTCOLORS && HasThumbnail(params);
  if (match) settings.Bright = 0.5f;
  // 6.
  params.RAW_CAMERA = id.CameraName();
  params.SetDPIX(DefaultDPIX);
  params.SetDPIY(DefaultDPIY);
  params.FreeColorMap();
  params.WIDTH = id.Width - 2;
  params.HEIGHT = id.Height - 2;
  if (paramsOnly) return;
  // 8-9. Raw data, scaling, interpolation, conversion.
  // 70 percent once the colour scaling is done, 85 after the conversion.
  bool scaled = false;
  const bool ok = decoder.DecodeLinear(settings, [&](int percent) {
    if (percent >= 0 && !scaled) {
      scaled = true;
      progress.Report(percent);
    }
    return !progress.Aborted();
  });
  if (!ok || progress.Aborted()) {
    progress.Abort();
    return;
  }
  if (!scaled) progress.Report(70);
  progress.Report(85);
  // 10. The output's depth.
  params.SAMPLESPERPIXEL = 3;
  params.BITSPERSAMPLE = settings.Output16 ? 16 : 8;
  // 10-14. Output.
  const TIEPixelLayout layout = settings.Output16 ? ieRGB48 : ieRGB24;
  int w = 0, h = 0;
  decoder.OutputSize(w, h);
  if (!PictureSizeAllowed(w, h)) {
    progress.Abort();
    return;
  }
  // The decoder's out-of-memory check on its output buffer.
  const auto outOfMemory = [&] {
    return ECameraRawError(std::string(": Out of memory in ") + (settings.Output16 ? "write_ppm16()" : "write_ppm()"));
  };
  try {
    bitmap.Allocate(w, h, layout);
  } catch (const EOutOfResources&) {
    throw outOfMemory();
  } catch (const std::bad_alloc&) {
    throw outOfMemory();
  }
  // 8-bit rows blue first, 16-bit rows red first: straight into a picture in
  // memory, through a block for one in a temporary file (whose rows are
  // mapped one at a time).
  bool rendered = false;
  if (bitmap.Location() == ieInMemory) {
    rendered = decoder.RenderOutput(settings, !settings.Output16, [&](int y) { return bitmap.GetScanline(y); });
  } else {
    rawdrv::TRawBlock block;
    int64_t bytes = 0;
    rendered = decoder.RenderOutput(settings, !settings.Output16, block, bytes);
    if (!rendered && !block && bytes > 0) throw outOfMemory();
    const size_t rowBytes = size_t(bytes / h);
    for (int y = 0; rendered && y < h; ++y) std::memcpy(bitmap.GetScanline(y), block.get() + size_t(y) * rowBytes, rowBytes);
  }
  if (!rendered) {
    progress.Abort();
    return;
  }
  progress.Report(90);
  // 15.
  if (match) MatchHistograms(*params.EXIF_THUMBNAIL, bitmap);
  progress.Report(100);
}

}  // namespace

void ReadRawPreview(TStream& stream, TIOParamsVals& params) {
  try {
    TStreamRawSource source(stream);
    rawdrv::TRawDecoder decoder;
    rawdrv::TRawIdentity id;
    if (decoder.Identify(source, id)) ReadPreview(decoder, params);
  } catch (...) {
  }
}

bool ReadCRWInfo(TStream& stream, TIOParamsVals& params) {
  uint8_t h[14];
  stream.SetPosition(0);
  if (stream.Read(h, 14) != 14) return false;
  // The byte order; "HEAPCCDR" is looked for only when the first two bytes
  // name none (the numbers are then read high byte first).
  const bool intel = h[0] == 'I' && h[1] == 'I';
  const bool motorola = h[0] == 'M' && h[1] == 'M';
  if (!(intel || motorola) && std::memcmp(h + 6, "HEAPCCDR", 8) != 0) return false;
  const int64_t headerLength = intel ? int64_t(uint32_t(h[2]) | (uint32_t(h[3]) << 8) | (uint32_t(h[4]) << 16) |
                                               (uint32_t(h[5]) << 24))
                                     : int64_t((uint32_t(h[2]) << 24) | (uint32_t(h[3]) << 16) |
                                               (uint32_t(h[4]) << 8) | uint32_t(h[5]));
  // The heap runs from the header length to the end of the file; one that
  // starts at or past the end holds no records, and the preview and maker
  // note are still renewed.
  TCRWReader reader(stream, intel, params);
  reader.ReadHeap(headerLength, stream.Size() - headerLength, 0);
  reader.Finish();
  return true;
}

bool DetectCameraRaw(TStream& stream, TIEFormatId) {
  const int64_t start = stream.Position();
  bool found = false;
  try {
    // The raw file begins at the position: the driver sees it from there.
    struct TWindow : rawdrv::TRawSource {
      TStream& s;
      int64_t base;
      TWindow(TStream& st, int64_t b) : s(st), base(b) {}
      int64_t Read(void* buffer, int64_t count) override { return s.Read(buffer, count); }
      void Seek(int64_t position) override { s.SetPosition(base + position); }
      int64_t Tell() override { return s.Position() - base; }
      int64_t Size() override { return s.Size() - base; }
    } window(stream, start);
    rawdrv::TRawDecoder decoder;
    rawdrv::TRawIdentity id;
    found = decoder.Identify(window, id);
  } catch (...) {
    found = false;
  }
  stream.SetPosition(start);
  return found;
}

void DecodeCameraRaw(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                     TIEProgressRec& progress) {
  try {
    DecodeCameraRawImpl(stream, bitmap, params, paramsOnly, progress);
  } catch (const ECameraRawError&) {
    throw;
  } catch (...) {
    progress.Abort();
  }
}

void ReadCameraRawStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                         TIEProgressRec& progress) {
  DecodeCameraRaw(stream, bitmap, params, preview, progress);
}

void IERegisterCameraRawCodec() { IESetInternalCodec(ioRAW, {ReadCameraRawStream, {}, DetectCameraRaw}); }
