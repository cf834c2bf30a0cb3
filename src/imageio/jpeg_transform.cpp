#include "imageio/jpeg_transform.h"
#include "imaging/read_stream.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "imageio/exif_block.h"
#include "imageio/jpeg_codec.h"
#include "imageio/jpeg_lib_glue.h"
#include "imaging/iptc_info.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/streams.h"

// ---------------------------------------------------------------- segment replacement

namespace {

enum class Kind { Standalone, End, Segment, Forbidden };

Kind MarkerKind(uint8_t m) {
  if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) return Kind::Standalone;
  if (m == 0xD9) return Kind::End;
  if ((m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE)) return Kind::Segment;
  return Kind::Forbidden;
}

enum class Action { Copy, Drop };

// The shared copy loop. decide(marker, index of that marker type, payload,
// payload bytes present) says whether a segment is copied (asked once per
// segment); place(marker, index, after) says whether the new segment goes
// before (after false) or after (after true) this segment.
template <class Decide, class Place>
bool CopySegments(TMemoryStream& src, TMemoryStream& dst, const std::vector<uint8_t>& segment, TIEProgressRec& progress,
                  Decide decide, Place place) {
  const int64_t start = src.Position();
  const int64_t size = src.Size();
  const uint8_t* data = src.Memory();
  const double factor = size > start ? 100.0 / double(size - start) : 0;
  bool placed = false, bad = false;
  int lastPercent = -1;
  int counts[256] = {};
  int64_t pos = start;
  auto writeNew = [&] {
    if (placed) return;
    placed = true;
    if (segment.size() > 4) dst.WriteBuffer(segment.data(), int64_t(segment.size()));
  };
  auto report = [&] {
    const int percent = int(std::trunc(double(pos) * factor));
    if (progress.Assigned() && percent != lastPercent) {
      lastPercent = percent;
      progress.Report(percent);
    }
  };
  while (pos < size) {
    const uint8_t b = data[pos++];
    if (b != 0xFF) {
      dst.WriteBuffer(&b, 1);
      continue;
    }
    if (pos >= size) break;  // no code byte after the FF: the copy ends here
    const uint8_t m = data[pos++];
    const uint8_t ff = 0xFF;
    switch (MarkerKind(m)) {
      case Kind::Standalone:
        dst.WriteBuffer(&ff, 1);
        dst.WriteBuffer(&m, 1);
        break;
      case Kind::Forbidden:
        bad = true;  // the copy stops here, with no further report
        break;
      case Kind::End:
        dst.WriteBuffer(&ff, 1);
        dst.WriteBuffer(&m, 1);
        if (pos < size) dst.WriteBuffer(data + pos, size - pos);
        pos = size;
        break;
      case Kind::Segment: {
        if (pos + 2 > size) throw EReadError("Stream read error");  // its length is cut off
        const int64_t length = (int64_t(data[pos]) << 8) | data[pos + 1];
        const int index = counts[m]++;
        const int64_t present = std::clamp<int64_t>(std::min(length, size - pos) - 2, 0, 0xFFFF);
        const Action action = length >= 2 ? decide(m, index, data + pos + 2, present) : Action::Drop;
        if (length >= 2 && pos + length > size && action == Action::Copy)
          throw EReadError("Stream read error");  // the bytes to copy are not there
        if (length < 2 || pos + length > size) {
          // A length below its own two bytes, or a dropped segment running
          // past the end: passing over it would leave a file without its
          // picture. The copy stops.
          bad = true;
          pos = size;
          break;
        }
        if (place(m, index, false)) writeNew();
        if (action == Action::Copy) {
          dst.WriteBuffer(&ff, 1);
          dst.WriteBuffer(&m, 1);
          dst.WriteBuffer(data + pos, length);
        }
        pos += length;
        if (place(m, index, true)) writeNew();
        break;
      }
    }
    if (bad) break;
    report();
  }
  src.SetPosition(pos);
  return placed && !bad;
}

std::vector<uint8_t> MakeSegment(uint8_t marker, const uint8_t* block, int64_t size) {
  std::vector<uint8_t> s;
  // The length field holds the payload and itself in 16 bits.
  if (size <= 0 || size > kJpegMaxSegmentPayload) return s;
  s.resize(4 + size_t(size));
  s[0] = 0xFF;
  s[1] = marker;
  s[2] = uint8_t((size + 2) >> 8);
  s[3] = uint8_t(size + 2);
  std::copy_n(block, size, s.begin() + 4);
  return s;
}

}  // namespace

bool ReplaceJpegIPTC(TMemoryStream& source, TMemoryStream& dest, const TIEIPTCInfoList& iptc,
                     TIEProgressRec& progress) {
  const std::vector<uint8_t> block = iptc.SaveToBuffer(true);
  if (int64_t(block.size()) > kJpegMaxSegmentPayload) return false;  // never cut
  const std::vector<uint8_t> segment = MakeSegment(0xED, block.data(), int64_t(block.size()));
  int firstApp13Seen = 0;
  bool exifKept = false;
  return CopySegments(
      source, dest, segment, progress,
      [&](uint8_t m, int, const uint8_t* payload, int64_t n) {
        if (m == 0xED) return Action::Drop;
        if (m != 0xE1) return Action::Copy;
        // One EXIF block stays: a later EXIF APP1 goes. Any other APP1 (an
        // XMP packet, before or after the EXIF one) is the file's and stays.
        if (!IEIsExifApp1(payload, n)) return Action::Copy;
        if (exifKept) return Action::Drop;
        exifKept = true;
        return Action::Copy;
      },
      [&](uint8_t m, int index, bool after) {
        if (after) return (m == 0xE0 || m == 0xE1) && index == 0;
        if (m == 0xED && firstApp13Seen++ == 0) return true;
        return false;
      });
}

bool ReplaceJpegAPP1(TMemoryStream& source, TMemoryStream& dest, const uint8_t* block, int64_t size,
                     TIEProgressRec& progress) {
  if (size > kJpegMaxSegmentPayload) return false;
  const std::vector<uint8_t> segment = MakeSegment(0xE1, block, size);
  return CopySegments(
      source, dest, segment, progress,
      [](uint8_t m, int, const uint8_t* payload, int64_t n) {
        // The EXIF blocks give way to the new one; an XMP packet (or any
        // other APP1) is not EXIF and stays.
        return m == 0xE1 && IEIsExifApp1(payload, n) ? Action::Drop : Action::Copy;
      },
      [](uint8_t m, int index, bool after) {
        if (after) return m == 0xE0 && index == 0;
        return m == 0xE1 && index == 0;
      });
}

bool ReplaceJpegEXIF(TMemoryStream& source, TMemoryStream& dest, TIOParamsVals& params, TIEProgressRec& progress) {
  std::vector<uint8_t> block;
  if (!BuildEXIFBlock(params, block, true)) return false;
  return ReplaceJpegAPP1(source, dest, block.data(), int64_t(block.size()), progress);
}

// ---------------------------------------------------------------- length

int64_t MeasureJpegLength(TStream& stream) {
  const int64_t start = stream.Position();
  int64_t end = 0;
  {
    // Through a buffer, as it goes: the rest of the stream is never loaded whole.
    TIEBufferedReadStream in(stream, 8192);
    const int64_t size = in.Size();
    end = size;
    while (in.SkipPast(0xFF)) {
      uint8_t m = 0xFF;
      while (m == 0xFF && in.ReadByte(m)) {
      }
      if (m == 0xFF) break;  // fill bytes up to the end
      if (m == 0xD9) {
        end = in.Position();
        break;
      }
      if ((m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE)) {
        uint8_t len[2];
        if (in.Read(len, 2) != 2) break;
        const int64_t next = in.Position() + ((int64_t(len[0]) << 8) | len[1]) - 2;
        if (next >= size) break;
        in.Seek(next, TSeekOrigin::soBeginning);
      }
    }
  }
  stream.SetPosition(start);
  return std::max<int64_t>(0, end - start);
}

// ---------------------------------------------------------------- lossless transforms

namespace {

struct CompGeometry {
  int srcComp = 0;
  int h = 1, v = 1;                 // sampling of the source component (1,1 for greyscale output)
  int outH = 1, outV = 1;           // sampling of the output component
  JDIMENSION outWidthBlocks = 0, outHeightBlocks = 0;
  jvirt_barray_ptr outArray = nullptr;
};

struct TransformState {
  jpeg_decompress_struct src{};
  jpeg_compress_struct dst{};
  TIEJpegErrorMgr err;
  TIEJpegSource source;
  TIEJpegDest dest;
  bool srcCreated = false, dstCreated = false;
  std::vector<CompGeometry> comps;
  jvirt_barray_ptr outArrays[MAX_COMPONENTS] = {};
  JDIMENSION outWidth = 0, outHeight = 0;
  int maxH = 1, maxV = 1;
  JDIMENSION cropX0 = 0, cropY0 = 0;  // in pixels, MCU-aligned
  bool transposed = false;
};

JDIMENSION DivRoundUp(JDIMENSION a, JDIMENSION b) { return (a + b - 1) / b; }

// Output size and block grids (edges trimmed to whole MCUs); false with a
// reason when nothing would be left.
bool PlanTransform(TransformState& st, int code, bool grayscale, const TIEJpegRect& rect) {
  jpeg_decompress_struct& s = st.src;
  const int n = grayscale ? 1 : s.num_components;
  st.maxH = grayscale ? 1 : s.max_h_samp_factor;
  st.maxV = grayscale ? 1 : s.max_v_samp_factor;
  const JDIMENSION mcuW = JDIMENSION(8 * st.maxH), mcuH = JDIMENSION(8 * st.maxV);
  const JDIMENSION W = s.image_width, H = s.image_height;
  const JDIMENSION wholeX = W / mcuW * mcuW, wholeY = H / mcuH * mcuH;
  bool trimX = false, trimY = false;
  st.transposed = code == jtTranspose || code == jtTransverse || code == jtRotate90 || code == jtRotate270;
  switch (code) {
    case jtFlipHorizontal: trimX = true; break;
    case jtFlipVertical: trimY = true; break;
    case jtTransverse: case jtRotate180: trimX = trimY = true; break;
    case jtRotate90: trimY = true; break;
    case jtRotate270: trimX = true; break;
    default: break;
  }
  JDIMENSION srcW = trimX ? wholeX : W, srcH = trimY ? wholeY : H;
  if (code == jtCrop) {
    // A rectangle starting past the picture's edge holds nothing of it.
    JDIMENSION x = JDIMENSION(std::max(0, rect.Left)), y = JDIMENSION(std::max(0, rect.Top));
    if (x >= W || y >= H) {
      IEJpegSetLastError("Crop rectangle outside the picture");
      return false;
    }
    // The rectangle clipped to the picture; a width or height of 0 or less
    // (right left of left) gives 0 MCUs, which leaves the picture's width.
    const int64_t cw = std::min<int64_t>(int64_t(rect.Right) - x + 1, W - x);
    const int64_t chh = std::min<int64_t>(int64_t(rect.Bottom) - y + 1, H - y);
    auto units = [](int64_t pixels, int64_t unit) { return pixels <= 0 ? 0 : (pixels + unit - 1) / unit; };
    // The crop keeps the file's own MCUs, also when the result is greyscale
    // (whose 8 x 8 MCUs divide them).
    const JDIMENSION cropW = JDIMENSION(8 * s.max_h_samp_factor), cropH = JDIMENSION(8 * s.max_v_samp_factor);
    st.cropX0 = x / cropW * cropW;
    st.cropY0 = y / cropH * cropH;
    JDIMENSION nx = JDIMENSION(std::min<int64_t>(W / cropW, units(int64_t(x % cropW) + cw, cropW)));
    JDIMENSION ny = JDIMENSION(std::min<int64_t>(H / cropH, units(int64_t(y % cropH) + chh, cropH)));
    // Whole MCUs from the one holding the corner; with none to cover the
    // width (height) is the picture's. Never past the picture's own edge.
    srcW = std::min(nx == 0 ? W : nx * cropW, W - st.cropX0);
    srcH = std::min(ny == 0 ? H : ny * cropH, H - st.cropY0);
  }
  st.outWidth = st.transposed ? srcH : srcW;
  st.outHeight = st.transposed ? srcW : srcH;
  if (st.outWidth == 0 || st.outHeight == 0) {
    IEJpegSetLastError("the picture (" + std::to_string(W) + " x " + std::to_string(H) +
                       " pixels) is smaller than one whole MCU (" + std::to_string(mcuW) + " x " +
                       std::to_string(mcuH) + " pixels, the unit a lossless transform moves) along the edge "
                       "this transform trims: nothing would be left");
    return false;
  }
  const int outMaxH = st.transposed ? st.maxV : st.maxH, outMaxV = st.transposed ? st.maxH : st.maxV;
  st.comps.assign(size_t(n), CompGeometry());
  for (int c = 0; c < n; ++c) {
    CompGeometry& g = st.comps[size_t(c)];
    g.srcComp = c;
    g.h = grayscale ? 1 : s.comp_info[c].h_samp_factor;
    g.v = grayscale ? 1 : s.comp_info[c].v_samp_factor;
    g.outH = st.transposed ? g.v : g.h;
    g.outV = st.transposed ? g.h : g.v;
    g.outWidthBlocks = DivRoundUp(DivRoundUp(st.outWidth * JDIMENSION(g.outH), JDIMENSION(outMaxH)), 8);
    g.outHeightBlocks = DivRoundUp(DivRoundUp(st.outHeight * JDIMENSION(g.outV), JDIMENSION(outMaxV)), 8);
  }
  return true;
}

bool ReadPhase(TransformState& st, TStream& source, bool* abort, int markerCopy, int code, bool grayscale,
               const TIEJpegRect& rect, jvirt_barray_ptr*& srcArrays, bool& planned) {
  if (setjmp(st.err.jump)) return false;
  IEJpegAttachSource(&st.src, st.source, source, abort);
  if (markerCopy >= 1) jpeg_save_markers(&st.src, JPEG_COM, 0xFFFF);
  if (markerCopy >= 2)
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&st.src, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(&st.src, TRUE);
  if (!PictureSizeAllowed(st.src.image_width, st.src.image_height)) {
    IEJpegSetLastError("Picture too large");
    return false;
  }
  if (grayscale && st.src.jpeg_color_space != JCS_YCbCr && st.src.jpeg_color_space != JCS_GRAYSCALE) {
    IEJpegSetLastError(IEJpegMessageText(27));
    return false;
  }
  planned = PlanTransform(st, code, grayscale, rect);
  if (!planned) return false;
  // The output arrays come from the reader's pool before it realises its arrays.
  for (CompGeometry& g : st.comps) {
    g.outArray = (*st.src.mem->request_virt_barray)(
        reinterpret_cast<j_common_ptr>(&st.src), JPOOL_IMAGE, FALSE,
        DivRoundUp(g.outWidthBlocks, JDIMENSION(g.outH)) * JDIMENSION(g.outH),
        DivRoundUp(g.outHeightBlocks, JDIMENSION(g.outV)) * JDIMENSION(g.outV), JDIMENSION(g.outV));
  }
  // The coefficients of the source and of the result: a file whose data
  // ends long before its rows is refused where it ends.
  IEJpegBoundShortData(st.err, 2 * IEJpegCoefficientBytes(&st.src));
  // Warnings (data cut short, bytes passed over) are counted, not refused:
  // the coefficients the library filled in are transformed with the rest.
  srcArrays = jpeg_read_coefficients(&st.src);
  return true;
}

// Coefficient (r, c) of a block after the transform.
inline void TransformBlock(const JCOEF* in, JCOEF* out, int code) {
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      JCOEF v;
      switch (code) {
        case jtFlipHorizontal: v = (c & 1) ? JCOEF(-in[r * 8 + c]) : in[r * 8 + c]; break;
        case jtFlipVertical: v = (r & 1) ? JCOEF(-in[r * 8 + c]) : in[r * 8 + c]; break;
        case jtTranspose: v = in[c * 8 + r]; break;
        case jtTransverse: v = ((r + c) & 1) ? JCOEF(-in[c * 8 + r]) : in[c * 8 + r]; break;
        case jtRotate90: v = (c & 1) ? JCOEF(-in[c * 8 + r]) : in[c * 8 + r]; break;
        case jtRotate180: v = ((r + c) & 1) ? JCOEF(-in[r * 8 + c]) : in[r * 8 + c]; break;
        case jtRotate270: v = (r & 1) ? JCOEF(-in[c * 8 + r]) : in[c * 8 + r]; break;
        default: v = in[r * 8 + c]; break;
      }
      out[r * 8 + c] = v;
    }
}

bool MovePhase(TransformState& st, jvirt_barray_ptr* srcArrays, int code) {
  if (setjmp(st.err.jump)) return false;
  j_common_ptr common = reinterpret_cast<j_common_ptr>(&st.src);
  const JDIMENSION mcuW = JDIMENSION(8 * st.maxH), mcuH = JDIMENSION(8 * st.maxV);
  for (CompGeometry& g : st.comps) {
    const jpeg_component_info& sc = st.src.comp_info[g.srcComp];
    const JDIMENSION srcWB = sc.width_in_blocks, srcHB = sc.height_in_blocks;
    // Blocks of the source covered by whole MCUs (trimmed area), per axis.
    const JDIMENSION wholeWB = st.src.image_width / mcuW * JDIMENSION(g.h);
    const JDIMENSION wholeHB = st.src.image_height / mcuH * JDIMENSION(g.v);
    const JDIMENSION x0 = st.cropX0 / mcuW * JDIMENSION(g.h), y0 = st.cropY0 / mcuH * JDIMENSION(g.v);
    // Every row and column of the array, padding included: the writer reads
    // whole iMCU rows (it replaces the padding blocks by its own).
    const JDIMENSION rows = DivRoundUp(g.outHeightBlocks, JDIMENSION(g.outV)) * JDIMENSION(g.outV);
    const JDIMENSION cols = DivRoundUp(g.outWidthBlocks, JDIMENSION(g.outH)) * JDIMENSION(g.outH);
    for (JDIMENSION oy = 0; oy < rows; ++oy) {
      JBLOCKROW outRow = (*st.src.mem->access_virt_barray)(common, g.outArray, oy, 1, TRUE)[0];
      for (JDIMENSION ox = 0; ox < cols; ++ox) {
        if (ox >= g.outWidthBlocks || oy >= g.outHeightBlocks) {
          std::fill(outRow[ox], outRow[ox] + DCTSIZE2, JCOEF(0));
          continue;
        }
        JDIMENSION sx, sy;
        switch (code) {
          case jtFlipHorizontal: sx = wholeWB - 1 - ox, sy = oy; break;
          case jtFlipVertical: sx = ox, sy = wholeHB - 1 - oy; break;
          case jtTranspose: sx = oy, sy = ox; break;
          case jtTransverse: sx = wholeWB - 1 - oy, sy = wholeHB - 1 - ox; break;
          case jtRotate90: sx = oy, sy = wholeHB - 1 - ox; break;
          case jtRotate180: sx = wholeWB - 1 - ox, sy = wholeHB - 1 - oy; break;
          case jtRotate270: sx = wholeWB - 1 - oy, sy = ox; break;
          case jtCrop: sx = x0 + ox, sy = y0 + oy; break;
          default: sx = ox, sy = oy; break;
        }
        if (sx >= srcWB || sy >= srcHB) {
          std::fill(outRow[ox], outRow[ox] + DCTSIZE2, JCOEF(0));
          continue;
        }
        JBLOCKROW inRow = (*st.src.mem->access_virt_barray)(common, srcArrays[g.srcComp], sy, 1, FALSE)[0];
        JBLOCK tmp;
        std::copy(inRow[sx], inRow[sx] + DCTSIZE2, tmp);
        TransformBlock(tmp, outRow[ox], code);
      }
    }
  }
  return true;
}

bool WritePhase(TransformState& st, TStream& dest, bool* abort, bool grayscale) {
  if (setjmp(st.err.jump)) return false;
  jpeg_create_compress(&st.dst);
  st.dstCreated = true;
  IEJpegAttachDest(&st.dst, st.dest, dest, abort);
  jpeg_copy_critical_parameters(&st.src, &st.dst);
  if (grayscale) {
    const int qt = st.src.comp_info[0].quant_tbl_no;
    jpeg_set_colorspace(&st.dst, JCS_GRAYSCALE);
    st.dst.comp_info[0].quant_tbl_no = qt;
  }
  if (st.transposed) {
    // Coefficients are stored quantised: a transposed block needs the
    // transposed quantisation table.
    for (JQUANT_TBL* q : st.dst.quant_tbl_ptrs) {
      if (q == nullptr) continue;
      for (int r = 0; r < 8; ++r)
        for (int c = r + 1; c < 8; ++c) std::swap(q->quantval[r * 8 + c], q->quantval[c * 8 + r]);
    }
  }
  st.dst.image_width = st.outWidth;
  st.dst.image_height = st.outHeight;
  for (size_t c = 0; c < st.comps.size(); ++c) {
    st.dst.comp_info[c].h_samp_factor = st.comps[c].outH;
    st.dst.comp_info[c].v_samp_factor = st.comps[c].outV;
    st.outArrays[c] = st.comps[c].outArray;
  }
  jpeg_write_coefficients(&st.dst, st.outArrays);
  for (jpeg_saved_marker_ptr m = st.src.marker_list; m != nullptr; m = m->next) {
    const bool jfif = m->marker == JPEG_APP0 && m->data_length >= 5 && std::equal(m->data, m->data + 5, "JFIF");
    const bool adobe = m->marker == JPEG_APP0 + 14 && m->data_length >= 5 && std::equal(m->data, m->data + 5, "Adobe");
    if ((jfif && st.dst.write_JFIF_header) || (adobe && st.dst.write_Adobe_marker)) continue;
    jpeg_write_marker(&st.dst, m->marker, m->data, m->data_length);
  }
  jpeg_finish_compress(&st.dst);
  jpeg_finish_decompress(&st.src);
  return true;
}

}  // namespace

void TransformJpegLossless(TStream& source, TStream& dest, TIEProgressRec& progress, const TIEJpegRect& rect,
                           int markerCopy, bool grayscale, int transform) {
  bool localAbort = false;
  bool* abort = progress.Aborting ? progress.Aborting : &localAbort;
  IEJpegClearErrors();
  const int64_t start = DetectJpeg(source);
  if (start < 0 || transform < jtNone || transform > jtRotate270) {
    IEJpegSetLastError(start < 0 ? "the file holds no JPEG picture"
                                 : "unknown transform code " + std::to_string(transform));
    *abort = true;
    return;
  }
  source.SetPosition(start);
  auto st = std::make_unique<TransformState>();
  st->src.err = IEJpegSetupErrorMgr(st->err, abort);
  st->dst.err = &st->err.pub;
  bool ok = true;
  if (setjmp(st->err.jump)) {
    ok = false;
  } else {
    jpeg_create_decompress(&st->src);
    st->srcCreated = true;
    IEJpegInstallScanLimit(&st->src, st->err);
  }
  jvirt_barray_ptr* srcArrays = nullptr;
  bool planned = false;
  if (ok) ok = ReadPhase(*st, source, abort, markerCopy, transform, grayscale, rect, srcArrays, planned);
  if (ok && *abort) ok = false;
  if (ok) ok = MovePhase(*st, srcArrays, transform);
  if (ok) ok = WritePhase(*st, dest, abort, grayscale);
  if (!ok || *abort) {
    *abort = true;
    // A library error left its message-table text as the reason.
    if (st->srcCreated && st->err.dataMissing)
      IEJpegSetLastError("the file is damaged: " + IEJpegDamageText(st->err, &st->src));
  }
  if (st->dstCreated) jpeg_destroy_compress(&st->dst);
  if (st->srcCreated) jpeg_destroy_decompress(&st->src);
}
