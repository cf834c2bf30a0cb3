#include "imageio/jpeg_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "imageio/codec_support.h"
#include "imageio/exif_block.h"
#include "imageio/format_registry.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_lib_glue.h"
#include "imageio/row_conversion.h"
#include "imaging/ie_bitmap.h"
#include "imaging/flip_rotate.h"
#include "imaging/ie_icc.h"
#include "imaging/ie_routines.h"
#include "imaging/iptc_info.h"
#include "imaging/jpeg_markers.h"
#include "imaging/read_stream.h"
#include "platform/limits.h"
#include "platform/streams.h"

// ---------------------------------------------------------------- detection

int64_t DetectJpeg(TStream& stream) {
  const int64_t start = stream.Position();
  int64_t result = -1;
  uint8_t b[103];
  const int64_t got = stream.Read(b, sizeof b);
  for (int64_t p = 0; p < 100 && p + 3 <= got; ++p)
    if (b[p] == 0xFF && b[p + 1] == 0xD8 && b[p + 2] == 0xFF) {
      result = start + p;
      break;
    }
  stream.SetPosition(start);
  return result;
}

// ---------------------------------------------------------------- EXIF segment

bool IEIsExifApp1(const uint8_t* data, int64_t length) {
  return data != nullptr && length >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0;
}

int IEExifApp1Index(const TIEMarkerList& markers) {
  for (int i = 0; i < markers.GetCount(); ++i)
    if (markers.GetMarkerType(i) == 0xE1 && IEIsExifApp1(markers.GetMarkerData(i), markers.GetMarkerLength(i)))
      return i;
  return markers.IndexOfMarker(0xE1);
}

// ---------------------------------------------------------------- ICC profile

void ReadJpegICCProfile(TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  std::map<int, std::vector<uint8_t>> chunks;
  int expected = -1;  // the chunk count the first chunk gives
  bool consistent = true;
  {
    // Through a buffer: not one system call a byte.
    TIEBufferedReadStream in(stream, 8192);
    const int64_t size = in.Size();
    uint8_t b[2];
    while (true) {
      // Markers up to the end of image: FF (fill bytes FF), code, and for
      // segments a length; the coded data of scans (stuffed bytes, restart
      // markers) is passed over as it is met.
      if (!in.SkipPast(0xFF)) goto done;
      uint8_t m;
      do {
        if (!in.ReadByte(m)) goto done;
      } while (m == 0xFF);
      if (m == 0xD9) break;
      if (m <= 0xBF || (m >= 0xD0 && m <= 0xD8)) continue;
      if (in.Read(b, 2) != 2) break;
      const int64_t length = (int64_t(b[0]) << 8) | b[1];
      if (length < 2) break;
      const int64_t next = in.Position() + length - 2;
      if (next > size) break;
      if (m == 0xE2 && length >= 16) {
        std::vector<uint8_t> seg(size_t(length - 2));
        if (in.Read(seg.data(), length - 2) != length - 2) break;
        if (std::memcmp(seg.data(), "ICC_PROFILE\0", 12) == 0) {
          const int seq = seg[12], count = seg[13];
          if (expected < 0) expected = count;
          // A count of 0 says nothing of the total: such chunks are
          // gathered up to the end of the picture.
          if (count != expected || seq < 1 || (count > 0 && seq > count) || chunks.count(seq)) consistent = false;
          chunks[seq].assign(seg.begin() + 14, seg.end());
          if (int(chunks.size()) == count) break;
        }
      } else {
        in.Seek(next, TSeekOrigin::soBeginning);
      }
    }
  done:;
  }
  // Chunks 1..N, each once: anything else is no profile.
  const int collected = int(chunks.size());
  if (consistent && collected > 0 && (expected > 0 ? collected == expected : chunks.rbegin()->first == collected)) {
    std::vector<uint8_t> profile;
    for (auto& [seq, data] : chunks) profile.insert(profile.end(), data.begin(), data.end());
    if (!profile.empty()) params.GetInputICC().LoadFromBuffer(profile.data(), int32_t(profile.size()));
  }
  stream.SetPosition(start);
}

// ---------------------------------------------------------------- reading

namespace {

// Why a read or write gave up: the message-table text of the library's
// error (a "?" for each number), else what the codec noted.
std::string JpegFailureText() {
  const std::string text = IEJpegLastError();
  return text.empty() ? std::string("the JPEG data ends before the picture is complete") : text;
}

struct DecodeState {
  jpeg_decompress_struct cinfo{};
  TIEJpegErrorMgr err;
  TIEJpegSource source;  // for the tables stream, then for the picture's
  bool created = false;
  bool started = false;
  std::vector<uint8_t> work;
  J_COLOR_SPACE fileSpace = JCS_UNKNOWN;
};

bool CreatePhase(DecodeState& st, bool* abort) {
  st.cinfo.err = IEJpegSetupErrorMgr(st.err, abort);
  if (setjmp(st.err.jump)) return false;
  jpeg_create_decompress(&st.cinfo);
  st.created = true;
  IEJpegInstallScanLimit(&st.cinfo, st.err);
  return true;
}

bool TablesPhase(DecodeState& st, TStream& tables, bool* abort) {
  if (setjmp(st.err.jump)) return false;
  IEJpegAttachSource(&st.cinfo, st.source, tables, abort);
  jpeg_read_header(&st.cinfo, FALSE);
  return true;
}

bool HeaderPhase(DecodeState& st, TStream& stream, bool* abort) {
  if (setjmp(st.err.jump)) return false;
  IEJpegAttachSource(&st.cinfo, st.source, stream, abort);
  jpeg_save_markers(&st.cinfo, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&st.cinfo, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(&st.cinfo, TRUE);
  return true;
}

bool StartPhase(DecodeState& st) {
  if (setjmp(st.err.jump)) return false;
  jpeg_start_decompress(&st.cinfo);
  st.started = true;
  return true;
}

// The output size alone: nothing is allocated for pixels.
bool OutputSizePhase(DecodeState& st) {
  if (setjmp(st.err.jump)) return false;
  jpeg_calc_output_dimensions(&st.cinfo);
  return true;
}

// One scanline into buffer; false when the library failed.
bool ReadLinePhase(DecodeState& st, uint8_t* buffer, JDIMENSION& got) {
  if (setjmp(st.err.jump)) return false;
  JSAMPROW row = buffer;
  got = jpeg_read_scanlines(&st.cinfo, &row, 1);
  return true;
}

bool FinishPhase(DecodeState& st) {
  if (setjmp(st.err.jump)) return false;
  jpeg_finish_decompress(&st.cinfo);
  return true;
}

void DestroyDecoder(DecodeState& st) {
  if (!st.created) return;
  st.created = false;
  // jpeg_destroy frees every pool; it raises no error.
  jpeg_destroy_decompress(&st.cinfo);
}

void DecodeRows(DecodeState& st, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress, bool invertCMYK,
                bool colourManaged) {
  jpeg_decompress_struct& ci = st.cinfo;
  const int w = int(ci.output_width), h = int(ci.output_height);
  st.work.assign(size_t(w) * 4, 0);
  const TIEPixelLayout layout = bitmap.GetPixelFormat();
  const bool fileRGB = st.fileSpace == JCS_RGB;
  progress.RowFactor = h > 0 ? 100.0 / h : 0;
  progress.RowCount = 0;
  TIEAccessGuard guard(&bitmap, 2);
  int y = 0;
  while (ci.output_scanline < ci.output_height && y < bitmap.GetHeight()) {
    uint8_t* row = bitmap.GetScanline(y);
    JDIMENSION got = 0;
    uint8_t* target = st.work.data();
    const J_COLOR_SPACE out = ci.out_color_space;
    // Raw colour (YCbCr output) is never converted, through a profile or otherwise.
    const bool intoRow = (out == JCS_GRAYSCALE && layout == ieGray8) || out == JCS_YCbCr ||
                         ((out == JCS_EXT_BGR || out == JCS_RGB) && !colourManaged) ||
                         (out == JCS_CMYK && layout == ieCMYK);
    if (intoRow) target = row;
    if (!ReadLinePhase(st, target, got)) {
      progress.Abort();
      return;
    }
    if (got == 0) break;
    switch (out) {
      case JCS_GRAYSCALE:
        if (layout != ieGray8)
          for (int x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = target[x];
        break;
      case JCS_CMYK:
        if (layout != ieCMYK) {
          if (invertCMYK)
            for (int i = 0; i < 4 * w; ++i) target[i] = uint8_t(255 - target[i]);
          IEConvertColorRow(target, iecCMYK, row, colourManaged ? &params : nullptr, w, iecBGR);
        }
        if (progress.Aborted()) return;
        break;
      default:
        if (fileRGB) SwapRB(target, w);
        if (colourManaged && !intoRow) IEConvertColorRow(target, iecBGR, row, &params, w, iecBGR);
        break;
    }
    progress.RowCount += int32_t(got);
    if (progress.Assigned()) progress.Report(int(std::trunc(progress.RowCount * progress.RowFactor)));
    if (progress.Aborted()) return;
    ++y;
  }
  if (y < h) progress.Abort();
}

// One read of the picture through the library, from the decompressor's
// creation to its rows; true when the rows were decoded. crop and probe:
// rows whose data the file lacks, or that follow an arithmetic scan's close,
// stop it when they cost too much (st.err.reach.cropRows; see
// IEJpegBoundShortData). scale > 0: the scale denominator to use, in place
// of the one the parameters choose.
bool ReadPicture(DecodeState& st, TStream& stream, TStream* tables, TIEBitmap& bitmap, TIOParamsVals& params,
                 TIEProgressRec& rec, bool* abort, bool invertCMYK, bool rawColour, bool paramsOnly,
                 bool colourManaged, bool crop, bool probe, int scale) {
  jpeg_decompress_struct& ci = st.cinfo;
  bool decoded = false;
  if (*abort) {
    // An abort left set by the caller ends the call before the library starts.
  } else if (!CreatePhase(st, abort)) {
    *abort = true;
  } else {
    bool ok = true;
    if (tables != nullptr && tables != &stream && !TablesPhase(st, *tables, abort)) {
      // Tables that cannot be read are the caller's to handle: the library's
      // error leaves the reader as it stands.
      *abort = true;
      const int code = st.err.errorCode;
      DestroyDecoder(st);
      throw EIEJpegException(IEJpegMessageText(code));
    }
    if (ok && !HeaderPhase(st, stream, abort)) ok = false;
    if (ok && *abort) ok = false;
    if (ok) {
      st.fileSpace = ci.jpeg_color_space;
      params.BITSPERSAMPLE = 8;
      switch (ci.jpeg_color_space) {
        case JCS_GRAYSCALE: params.JPEG_COLORSPACE = 1, params.SAMPLESPERPIXEL = 1; ci.out_color_space = JCS_GRAYSCALE; break;
        case JCS_RGB: params.JPEG_COLORSPACE = 0, params.SAMPLESPERPIXEL = 3; ci.out_color_space = JCS_RGB; break;
        case JCS_YCbCr: params.JPEG_COLORSPACE = 2, params.SAMPLESPERPIXEL = 3; ci.out_color_space = JCS_EXT_BGR; break;
        case JCS_CMYK: params.JPEG_COLORSPACE = 3, params.SAMPLESPERPIXEL = 4; ci.out_color_space = JCS_CMYK; break;
        case JCS_YCCK: params.JPEG_COLORSPACE = 4, params.SAMPLESPERPIXEL = 4; ci.out_color_space = JCS_CMYK; break;
        default: break;
      }
      if (rawColour) ci.out_color_space = JCS_YCbCr;
      switch (params.JPEG_DCTMETHOD) {
        case 0: ci.dct_method = JDCT_ISLOW; break;
        case 1: ci.dct_method = JDCT_IFAST; break;
        case 2: ci.dct_method = JDCT_FLOAT; break;
        default: break;
      }
      if (ci.density_unit == 0 || ci.density_unit == 1) {
        params.SetDPIX(ci.X_density);
        params.SetDPIY(ci.Y_density);
      } else if (ci.density_unit == 2) {
        params.SetDPIX(int32_t(std::trunc(ci.X_density * 2.54)));
        params.SetDPIY(int32_t(std::trunc(ci.Y_density * 2.54)));
      }
      params.FreeColorMap();
      params.JPEG_PROGRESSIVE = ci.progressive_mode != 0;
      params.JPEG_ORIGINALWIDTH = int32_t(ci.image_width);
      params.JPEG_ORIGINALHEIGHT = int32_t(ci.image_height);
      int denom = -1;
      switch (params.JPEG_SCALE) {
        case 1: denom = 1; break;
        case 2: denom = 2; break;
        case 3: denom = 4; break;
        case 4: denom = 8; break;
        case 0:
          denom = 1;
          if (params.WIDTH > 0 && params.HEIGHT > 0)
            for (int n = 3; n >= 0; --n)
              if (int64_t(ci.image_width >> n) >= params.WIDTH && int64_t(ci.image_height >> n) >= params.HEIGHT) {
                denom = 1 << n;
                break;
              }
          break;
        default: break;
      }
      if (scale > 0) denom = scale;
      if (denom > 0) {
        ci.scale_num = 1;
        ci.scale_denom = unsigned(denom);
      }
      params.JPEG_SCALE_USED = int32_t(ci.scale_denom);
      // Pictures above the shared limit are refused before the library allocates.
      if (!paramsOnly && !PictureSizeAllowed(ci.image_width, ci.image_height)) {
        IEJpegSetLastError("JPEG: the frame header " + PictureSizeOverLimit(ci.image_width, ci.image_height));
        ok = false;
        *abort = true;
      }
    }
    // What the decode spends on the picture and, for files of several
    // scans, the coefficients of all of it: a file whose data ends long
    // before the rows it declares is stopped when the data ends, not after
    // those rows were filled in. The arithmetic decoder goes on making every
    // block of the rows past the data, at the picture's full size whatever
    // the scale: its work counts as much as the coefficients it makes.
    // A parameter read starts the decompressor as well (a file of several
    // scans is then read through, its warnings counted) within the same
    // bounds; rows too costly stop it there, the size read standing, and a
    // picture above the shared limit gives its size only, without starting.
    const bool start = !paramsOnly || PictureSizeAllowed(ci.image_width, ci.image_height);
    if (ok && start) {
      if (!OutputSizePhase(st)) {
        ok = false;
      } else {
        // The picture counts as the editor holds it, whatever layout is read.
        int64_t cost = IEHeldPictureBytes(ci.output_width, ci.output_height);
        if (jpeg_has_multiple_scans(&ci) || ci.arith_code) cost += IEJpegCoefficientBytes(&ci);
        IEJpegBoundShortData(st.err, cost, crop && !paramsOnly, probe && !paramsOnly);
        st.err.reach.sizeOnly = paramsOnly;
      }
    }
    if (ok && !(start ? StartPhase(st) : OutputSizePhase(st))) ok = st.err.reach.stopped;
    if (ok) {
      params.WIDTH = int32_t(ci.output_width);
      params.HEIGHT = int32_t(ci.output_height);
      if (!paramsOnly) {
        TIEPixelLayout layout = ieRGB24;
        if (params.ISNATIVEPIXELFORMAT) {
          switch (ci.out_color_space) {
            case JCS_GRAYSCALE: layout = ieGray8; break;
            case JCS_CMYK: layout = ieCMYK; break;
            case JCS_RGB: case JCS_EXT_BGR: case JCS_YCbCr: layout = ieRGB24; break;
            default: layout = ieNoFormat; break;
          }
        }
        const bool known = ci.out_color_space == JCS_GRAYSCALE || ci.out_color_space == JCS_CMYK ||
                           ci.out_color_space == JCS_RGB || ci.out_color_space == JCS_EXT_BGR ||
                           ci.out_color_space == JCS_YCbCr;
        if (!known || layout == ieNoFormat) {
          // Components the codec has no layout for (two-component files...).
          IEJpegSetLastError("Unsupported color conversion request");
          *abort = true;
        } else {
          try {
            bitmap.Allocate(int(ci.output_width), int(ci.output_height), layout);
            DecodeRows(st, bitmap, params, rec, invertCMYK, colourManaged);
            decoded = !*abort;
          } catch (const std::exception& e) {
            IEJpegSetLastError(e.what());
            *abort = true;
          }
        }
      }
    } else {
      *abort = true;
    }
  }

  return decoded;
}

}  // namespace

void DecodeJpeg(TStream& stream, TStream* tables, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                bool dropProfile, bool invertCMYK, bool readMetadata, bool rawColour, bool paramsOnly,
                bool cropToData) {
  bool localAbort = false;
  bool* abort = progress.Aborting ? progress.Aborting : &localAbort;
  TIEProgressRec rec = progress;
  rec.Aborting = abort;

  // The EXIF thumbnail instead of the picture, when the file has one.
  std::string earlierFailure;  // why the parameter read of that path failed
  if (params.JPEG_GETEXIFTHUMBNAIL) {
    const int64_t remembered = stream.Position();
    if (params.EXIF_THUMBNAIL) params.EXIF_THUMBNAIL->FreeImage(true);
    params.JPEG_GETEXIFTHUMBNAIL = false;
    TIEProgressRec quiet = rec;
    quiet.Reason = nullptr;
    DecodeJpeg(stream, tables, bitmap, params, quiet, dropProfile, invertCMYK, true, rawColour, true);
    stream.SetPosition(remembered);
    params.JPEG_GETEXIFTHUMBNAIL = true;
    if (*abort) earlierFailure = IEJpegLastError();
    if (DecodeEXIFThumbnail(params, params.JPEG_ORIGINALWIDTH, params.JPEG_ORIGINALHEIGHT)) {
      bitmap.Assign(params.EXIF_THUMBNAIL.get());
      if (*abort) rec.Abort(earlierFailure.empty() ? JpegFailureText() : earlierFailure);
      return;
    }
    // An abort of the parameter read stands: the picture is not read either.
  }

  params.JPEG_WARNINGTOT = 0;
  params.JPEG_WARNINGCODE = 0;
  IEJpegClearErrors();
  if (!earlierFailure.empty()) IEJpegSetLastError(earlierFailure);
  const int64_t start = DetectJpeg(stream);
  if (start < 0) {
    rec.Abort("Not a JPEG file: no start of image");
    return;
  }
  stream.SetPosition(start);
  ReadJpegICCProfile(stream, params);
  stream.SetPosition(start);
  const bool colourManaged = params.ColorManagement && params.INPUT_ICC && params.INPUT_ICC->IsValid();

  // Rows the file's data lacks that would cost too much stop a read: the
  // picture is read again as the rows its data reaches. A read stopped at
  // the close of an arithmetic scan reads the rows before the close alone
  // first; when they lack no data, the close was the picture's own and the
  // whole picture is read after all, such closes taken on trust.
  const int64_t tablesStart = tables != nullptr ? tables->Position() : 0;
  auto st = std::make_unique<DecodeState>();
  bool decoded = ReadPicture(*st, stream, tables, bitmap, params, rec, abort, invertCMYK, rawColour, paramsOnly,
                             colourManaged, cropToData, cropToData, 0);
  JDIMENSION rows = 0;  // the rows read; 0: all of them
  bool probing = false, trustCloses = false;
  for (int again = 0; again < 3; ++again) {
    const TIEJpegReach& reach = st->err.reach;
    if (!decoded && reach.cropRows > 0) {
      rows = reach.cropRows;
      probing = reach.probing;
    } else if (probing && decoded && !st->err.dataMissing) {
      rows = 0;
      probing = false;
      trustCloses = true;
    } else {
      break;
    }
    const int scale = params.JPEG_SCALE_USED;  // the one chosen for the whole picture
    DestroyDecoder(*st);
    st = std::make_unique<DecodeState>();
    *abort = false;
    IEJpegClearErrors();
    if (rows > 0 && !IEJpegCropFrame(st->source, stream, start, rows)) {
      IEJpegSetLastError("JPEG: the frame header cannot be found again");
      *abort = true;
      decoded = false;
      break;
    }
    stream.SetPosition(start);
    if (tables != nullptr) tables->SetPosition(tablesStart);
    const bool bound = rows == 0 && cropToData;
    decoded = ReadPicture(*st, stream, tables, bitmap, params, rec, abort, invertCMYK, rawColour, paramsOnly,
                          colourManaged, bound, bound && !trustCloses, scale);
  }
  // Markers, on every path once the start was found: all but the first APP0.
  TIEMarkerList& markers = params.JPEG_MARKERLIST.Obtain();
  markers.Clear();
  if (st->created) {
    bool firstApp0 = true;
    for (jpeg_saved_marker_ptr m = st->cinfo.marker_list; m != nullptr; m = m->next) {
      if (m->marker == JPEG_APP0 && firstApp0) {
        firstApp0 = false;
        continue;
      }
      markers.AddMarker(m->marker, m->data, int32_t(m->data_length));
    }
  }
  if (dropProfile && colourManaged && params.INPUT_ICC->Transformed()) {
    params.INPUT_ICC->FreeTransform();
    for (int i = markers.GetCount() - 1; i >= 0; --i)
      if (markers.GetMarkerType(i) == JPEG_APP0 + 2) markers.DeleteMarker(i);
  }
  if (st->created && !*abort && !paramsOnly && st->started) FinishPhase(*st);  // its errors are ignored
  const int warnings = st->err.warnings;
  const int warningCode = st->err.lastMessageCode;  // the last message, a trace after the warnings too
  if ((st->err.dataMissing || rows > 0) && decoded) rec.MarkDamaged();
  DestroyDecoder(*st);
  st.reset();
  if (warnings > 0) {
    params.JPEG_WARNINGTOT = warnings;
    params.JPEG_WARNINGCODE = warningCode;
  }

  if (*abort) rec.Abort(JpegFailureText());

  if (readMetadata) {
    const int iptc = markers.IndexOfMarker(0xED);
    if (iptc >= 0) params.IPTC_INFO.Obtain().LoadFromBuffer(markers.GetMarkerData(iptc), markers.GetMarkerLength(iptc));
    // An XMP block may come first: the EXIF block is the APP1 that says so.
    const int app1 = IEExifApp1Index(markers);
    if (app1 >= 0) {
      const int32_t dx = params.DPIX, dy = params.DPIY;
      if (ParseEXIFBlock(markers.GetMarkerData(app1), markers.GetMarkerLength(app1), params) == 1) {
        if (dx == 1 && dy == 1) {
          // The EXIF resolution stands in for a JFIF aspect ratio. The parse
          // has already turned centimetres into inches (EXIF_XRESOLUTION is
          // DPIX's twin): a second 2.54 would make 72 per cm 462 dpi.
          auto dpi = [](double v) { return (std::isfinite(v) && v > 0 && v < 2147483647.0) ? int32_t(std::trunc(v)) : 0; };
          params.SetDPIX(dpi(params.EXIF_XRESOLUTION));
          params.SetDPIY(dpi(params.EXIF_YRESOLUTION));
        } else {
          params.SetDPIX(dx);
          params.SetDPIY(dy);
        }
        if (params.JPEG_ENABLEADJUSTORIENTATION && decoded && params.EXIF_ORIENTATION >= 2 &&
            params.EXIF_ORIENTATION <= 8) {
          ApplyEXIFOrientation(bitmap, params.EXIF_ORIENTATION);
          // The pixels now stand as the camera meant them: a later save must
          // not have them turned again, and the size is the upright one.
          params.SetEXIF_ORIENTATION(1);
          if (bitmap.GetWidth() != params.WIDTH) {
            const int32_t dx = params.DPIX, dy = params.DPIY;
            params.SetDPIX(dy);
            params.SetDPIY(dx);
          }
          params.WIDTH = bitmap.GetWidth();
          params.HEIGHT = bitmap.GetHeight();
        }
      }
    }
  }
}

// ---------------------------------------------------------------- writing

namespace {

void EncodeJpegRows(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

struct EncodeState {
  jpeg_compress_struct cinfo{};
  TIEJpegErrorMgr err;
  TIEJpegDest dest;
  bool created = false;
  std::vector<uint8_t> work;
};

bool CreateCompressPhase(EncodeState& st, bool* abort) {
  st.cinfo.err = IEJpegSetupErrorMgr(st.err, abort);
  if (setjmp(st.err.jump)) return false;
  jpeg_create_compress(&st.cinfo);
  st.created = true;
  return true;
}

bool SetupPhase(EncodeState& st, TStream& stream, bool* abort, TIOParamsVals& p, int w, int h) {
  if (setjmp(st.err.jump)) return false;
  jpeg_compress_struct& ci = st.cinfo;
  IEJpegAttachDest(&ci, st.dest, stream, abort);
  ci.image_width = JDIMENSION(w);
  ci.image_height = JDIMENSION(h);
  ci.input_components = 3;
  ci.in_color_space = JCS_EXT_BGR;
  J_COLOR_SPACE file = JCS_YCbCr;
  switch (p.JPEG_COLORSPACE) {
    case 1: file = JCS_GRAYSCALE; break;
    case 2: file = JCS_YCbCr; break;
    case 3: file = JCS_CMYK, ci.in_color_space = JCS_CMYK, ci.input_components = 4; break;
    case 4: file = JCS_YCCK, ci.in_color_space = JCS_CMYK, ci.input_components = 4; break;
    default: file = JCS_RGB, ci.in_color_space = JCS_RGB; break;
  }
  jpeg_set_defaults(&ci);
  jpeg_set_colorspace(&ci, file);
  ci.density_unit = 1;
  ci.X_density = UINT16(std::clamp(p.DPIX == 0 ? 300 : p.DPIX, 0, 65535));
  ci.Y_density = UINT16(std::clamp(p.DPIY == 0 ? 300 : p.DPIY, 0, 65535));
  switch (p.JPEG_DCTMETHOD) {
    case 0: ci.dct_method = JDCT_ISLOW; break;
    case 1: ci.dct_method = JDCT_IFAST; break;
    case 2: ci.dct_method = JDCT_FLOAT; break;
    default: break;
  }
  if (p.JPEG_OPTIMALHUFFMAN) ci.optimize_coding = TRUE;
  ci.smoothing_factor = std::clamp(p.JPEG_SMOOTH, 0, 100);
  jpeg_set_quality(&ci, std::clamp(p.JPEG_QUALITY, 1, 100), TRUE);
  if (p.JPEG_COLORSPACE == 3) ci.write_JFIF_header = TRUE;
  if (p.JPEG_PROGRESSIVE) jpeg_simple_progression(&ci);
  jpeg_start_compress(&ci, TRUE);
  if (p.JPEG_MARKERLIST) {
    const TIEMarkerList& m = *p.JPEG_MARKERLIST.Get();
    for (int i = 0; i < m.GetCount(); ++i) {
      if (m.GetMarkerType(i) == 0xEE) continue;  // the library writes its own Adobe marker
      jpeg_write_marker(&ci, m.GetMarkerType(i), m.GetMarkerData(i), unsigned(m.GetMarkerLength(i)));
    }
  }
  return true;
}

bool WriteLinePhase(EncodeState& st, uint8_t* row) {
  if (setjmp(st.err.jump)) return false;
  JSAMPROW r = row;
  jpeg_write_scanlines(&st.cinfo, &r, 1);
  return true;
}

bool FinishCompressPhase(EncodeState& st) {
  if (setjmp(st.err.jump)) return false;
  jpeg_finish_compress(&st.cinfo);
  return true;
}

}  // namespace

void EncodeJpeg(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  IEJpegClearErrors();
  try {
    EncodeJpegRows(stream, bitmap, params, progress);
  } catch (const EIEJpegException&) {
    progress.Abort(JpegFailureText());
    throw;
  }
  if (progress.Aborted())
    progress.Abort(IEJpegLastError().empty() ? std::string("the JPEG could not be written completely") : JpegFailureText());
}

namespace {

void EncodeJpegRows(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  bool localAbort = false;
  bool* abort = progress.Aborting ? progress.Aborting : &localAbort;
  TIEBitmap* source = &bitmap;
  std::unique_ptr<TIEBitmap> copy;
  if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0 || bitmap.IsEmpty()) {
    IEJpegSetLastError("Empty picture");
    *abort = true;
    return;
  }
  if (bitmap.GetPixelFormat() != ieRGB24) {
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(&bitmap);
    copy->SetPixelFormat(ieRGB24);
    source = copy.get();
  }
  auto st = std::make_unique<EncodeState>();
  // A library error sets the abort flag and reaches the caller as EIEJpegException.
  auto libraryError = [&]() {
    *abort = true;
    return EIEJpegException(IEJpegMessageText(st->err.errorCode));
  };
  if (!CreateCompressPhase(*st, abort)) throw libraryError();
  if (*abort) {
    jpeg_destroy_compress(&st->cinfo);
    return;
  }
  const int w = source->GetWidth(), h = source->GetHeight();
  bool failed = false;  // the library raised an error
  if (!SetupPhase(*st, stream, abort, params, w, h)) {
    failed = true;
  } else {
    st->work.assign(size_t(w) * 4, 0);
    progress.RowFactor = 100.0 / h;
    progress.RowCount = 0;
    TIEAccessGuard guard(source, 1);
    for (int y = 0; y < h && !*abort; ++y) {
      uint8_t* row = source->GetScanline(y);
      uint8_t* out = row;
      if (params.JPEG_COLORSPACE == 3 || params.JPEG_COLORSPACE == 4) {
        IEConvertColorRow(row, iecBGR, st->work.data(), nullptr, w, iecCMYK);
        out = st->work.data();
      } else if (st->cinfo.in_color_space == JCS_RGB) {
        // Every colour space other than grey, YCbCr, CMYK and YCCK is coded as RGB from red-first rows.
        CopySwapRB(st->work.data(), row, w);
        out = st->work.data();
      }
      if (!WriteLinePhase(*st, out)) {
        failed = true;
        break;
      }
      ++progress.RowCount;
      if (progress.Assigned()) progress.Report(int(std::trunc(progress.RowCount * progress.RowFactor)));
    }
    if (!failed && !*abort && !FinishCompressPhase(*st)) failed = true;
  }
  jpeg_destroy_compress(&st->cinfo);
  if (failed) throw libraryError();
}

}  // namespace

// ---------------------------------------------------------------- registration

void IERegisterJpegCodec() {
  TIEInternalCodec codec;
  codec.Read = [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool preview, TIEProgressRec& r) {
    DecodeJpeg(s, nullptr, b, p, r, true, false, true, false, preview, true);
  };
  codec.Write = [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) { EncodeJpeg(s, b, p, r); };
  codec.Detect = [](TStream& s, TIEFormatId) { return DetectJpeg(s) >= 0; };
  IESetInternalCodec(ioJPEG, codec);
}
