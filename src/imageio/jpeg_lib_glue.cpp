#include "imageio/jpeg_lib_glue.h"

#include <jerror.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "imageio/codec_support.h"
#include "imageio/jpeg_codec.h"
#include "imaging/read_stream.h"
#include "platform/streams.h"

namespace {

// The message texts of libjpeg release 6b in its numbering.
const char* const kMessages[] = {
    "Bogus message code ?",
    "Sorry, there are legal restrictions on arithmetic coding",
    "ALIGN_TYPE is wrong, please fix",
    "MAX_ALLOC_CHUNK is wrong, please fix",
    "Bogus buffer control mode",
    "Invalid component ID ? in SOS",
    "DCT coefficient out of range",
    "IDCT output block size ? not supported",
    "Bogus Huffman table definition",
    "Bogus input colorspace",
    "Bogus JPEG colorspace",
    "Bogus marker length",
    "Wrong JPEG library version: library is ?, caller expects ?",
    "Sampling factors too large for interleaved scan",
    "Invalid memory pool code ?",
    "Unsupported JPEG data precision ?",
    "Invalid progressive parameters Ss=? Se=? Ah=? Al=?",
    "Invalid progressive parameters at scan script entry ?",
    "Bogus sampling factors",
    "Invalid scan script at entry ?",
    "Improper call to JPEG library in state ?",
    "JPEG parameter struct mismatch: library thinks size is ?, caller expects ?",
    "Bogus virtual array access",
    "Buffer passed to JPEG library is too small",
    "Suspension not allowed here",
    "CCIR601 sampling not implemented yet",
    "Too many color components: ?, max ?",
    "Unsupported color conversion request",
    "Bogus DAC index ?",
    "Bogus DAC value ?",
    "Bogus DHT index ?",
    "Bogus DQT index ?",
    "Empty JPEG image (DNL not supported)",
    "Read from EMS failed",
    "Write to EMS failed",
    "Didn't expect more than one scan",
    "Input file read error",
    "Output file write error --- out of disk space?",
    "Fractional sampling not implemented yet",
    "Huffman code size table overflow",
    "Missing Huffman code table entry",
    "Maximum supported image dimension is ? pixels",
    "Empty input file",
    "Premature end of input file",
    "Cannot transcode due to multiple use of quantization table ?",
    "Scan script does not transmit all data",
    "Invalid color quantization mode change",
    "Not implemented yet",
    "Requested feature was omitted at compile time",
    "Backing store not supported",
    "Huffman table ? was not defined",
    "JPEG datastream contains no image",
    "Quantization table ? was not defined",
    "Not a JPEG file: starts with ?",
    "Insufficient memory (case ?)",
    "Cannot quantize more than ? color components",
    "Cannot quantize to fewer than ? colors",
    "Cannot quantize to more than ? colors",
    "Invalid JPEG file structure: two SOF markers",
    "Invalid JPEG file structure: missing SOS marker",
    "Unsupported JPEG process: SOF type ?",
    "Invalid JPEG file structure: two SOI markers",
    "Invalid JPEG file structure: SOS before SOF",
    "Failed to create temporary file ?",
    "Read failed on temporary file",
    "Seek failed on temporary file",
    "Write failed on temporary file --- out of disk space?",
    "Application transferred too few scanlines",
    "Unsupported marker type ?",
    "Virtual array controller messed up",
    "Image too wide for this implementation",
    "Read from XMS failed",
    "Write to XMS failed",
    "",
    "",
    "Caution: quantization tables are too coarse for baseline JPEG",
    "Adobe APP14 marker: version ?, flags ? ?, transform ?",
    "Unknown APP0 marker (not JFIF), length ?",
    "Unknown APP14 marker (not Adobe), length ?",
    "Define Arithmetic Table ?: ?",
    "Define Huffman Table ?",
    "Define Quantization Table ?  precision ?",
    "Define Restart Interval ?",
    "Freed EMS handle ?",
    "Obtained EMS handle ?",
    "End Of Image",
    "        ? ? ? ? ? ? ? ?",
    "JFIF APP0 marker: version ?.?, density ?x?  ?",
    "Warning: thumbnail image size does not match data length ?",
    "JFIF extension marker: type ?, length ?",
    "    with ? x ? thumbnail image",
    "Miscellaneous marker ?, length ?",
    "Unexpected marker ?",
    "        ? ? ? ? ? ? ? ?",
    "Quantizing to ? = ?*?*? colors",
    "Quantizing to ? colors",
    "Selected ? colors for quantization",
    "At marker ?, recovery action ?",
    "RST?",
    "Smoothing not supported with nonstandard sampling ratios",
    "Start Of Frame ?: width=?, height=?, components=?",
    "    Component ?: ?hx?v q=?",
    "Start of Image",
    "Start Of Scan: ? components",
    "    Component ?: dc=? ac=?",
    "  Ss=?, Se=?, Ah=?, Al=?",
    "Closed temporary file ?",
    "Opened temporary file ?",
    "JFIF extension marker: JPEG-compressed thumbnail image, length ?",
    "JFIF extension marker: palette thumbnail image, length ?",
    "JFIF extension marker: RGB thumbnail image, length ?",
    "Unrecognized component IDs ? ? ?, assuming YCbCr",
    "Freed XMS handle ?",
    "Obtained XMS handle ?",
    "Unknown Adobe color transform code ?",
    "Inconsistent progression sequence for component ? coefficient ?",
    "Corrupt JPEG data: ? extraneous bytes before marker ?",
    "Corrupt JPEG data: premature end of data segment",
    "Corrupt JPEG data: bad Huffman code",
    "Warning: unknown JFIF revision number ?.?",
    "Premature end of JPEG file",
    "Corrupt JPEG data: found marker ? instead of RST?",
    "Invalid SOS parameters for sequential JPEG",
    "Application transferred too many scanlines",
};
constexpr int kMessageCount = int(sizeof(kMessages) / sizeof(kMessages[0]));
static_assert(kMessageCount == 124);

// A printf format with every conversion written as "?".
std::string Neutralise(const char* format) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out.push_back(*p);
      continue;
    }
    if (p[1] == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    ++p;
    while (*p && std::strchr("-+ #0123456789.lhzjt", *p)) ++p;
    if (!*p) break;
    out.push_back('?');
  }
  return out;
}

// The words of a message without its inserts ("?", "0x" prefixes, blanks), so
// that "starts with 0x? 0x?" and "starts with ?" meet.
std::string MatchKey(const std::string& text) {
  std::string key;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '0' && i + 2 < text.size() && text[i + 1] == 'x' && text[i + 2] == '?') continue;
    if (text[i] == 'x' && i > 0 && text[i - 1] == '0' && i + 1 < text.size() && text[i + 1] == '?') continue;
    if (text[i] == '?' || text[i] == ' ') continue;
    key.push_back(text[i]);
  }
  return key;
}

thread_local std::string lastError;

// The linked library's code of a message, in release 6b numbering.
int SixBCode(j_common_ptr cinfo, int libraryCode) {
  const jpeg_error_mgr* err = cinfo->err;
  if (libraryCode < 0 || libraryCode > err->last_jpeg_message || err->jpeg_message_table == nullptr) return 124;
  const char* format = err->jpeg_message_table[libraryCode];
  if (format == nullptr) return 124;
  const int code = IEJpegMessageCodeOfText(format);
  return code < 0 ? 124 : code;
}

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TIEJpegErrorMgr*>(cinfo->err);
  if (err->abort) *err->abort = true;
  err->errorCode = SixBCode(cinfo, err->pub.msg_code);
  IEJpegSetLastError(IEJpegMessageText(err->errorCode));
  std::longjmp(err->jump, 1);
}

// Warnings (release 6b numbering) after which part of the picture is missing
// or wrong: inconsistent progression, bytes of a scan's data the decoder
// passed over (its tables, restart interval or frame do not fit the data),
// premature end of a data segment, a bad Huffman code, the premature end of
// the file, a marker in place of a restart.
bool MeansDataMissing(int code) {
  return code == 115 || code == 116 || code == 117 || code == 118 || code == 120 || code == 121;
}
constexpr int kExtraneousBytesCode = 116;

TIEJpegSource* OurSource(j_decompress_ptr d);

// A read of the top rows alone (IEJpegCropFrame) leaves the data of the rows
// below unread: bytes passed over are then no damage.
bool ReadingCroppedFrame(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return false;
  const TIEJpegSource* src = OurSource(reinterpret_cast<j_decompress_ptr>(cinfo));
  return src != nullptr && src->heightAt >= 0;
}

// ---- how far the data reaches

// Where the bytes the library has taken end in the stream; -1 for sources of
// other kinds.
int64_t BytesTaken(j_decompress_ptr cinfo);
// The bytes of the stream the source reads; 0 for sources of other kinds.
int64_t DataBytes(j_decompress_ptr cinfo);

// The error manager of a decompressor when it is ours.
TIEJpegErrorMgr* OurErrorMgr(j_decompress_ptr d);

// Notes that the data of the scan being read stops at iMCU row `row`, at
// byte `byte` of the stream.
void NoteCut(TIEJpegReach& r, int scan, JDIMENSION row, int64_t byte) {
  r.pending = true;
  r.dataEnded = true;
  if (r.firstCutScan == 0) r.firstCutScan = scan, r.firstCutRow = row, r.firstCutByte = byte;
  if (r.scanCut) return;
  r.scanCut = true;
  r.cutRow = row;
  r.cutByte = byte;
}

// Notes where the data of the scan being read stops: the entropy decoder
// met a marker that is not a restart (release 6b code 117), or the source
// ran dry (code 120).
void NoteDataEnd(j_common_ptr cinfo, int code) {
  if (!cinfo->is_decompressor || (code != 117 && code != 120)) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  const int marker = d->unread_marker;
  if (code == 117 && marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7) return;
  const int64_t taken = BytesTaken(d);
  // The Huffman decoder has read the two bytes of the marker.
  NoteCut(reinterpret_cast<TIEJpegErrorMgr*>(cinfo->err)->reach, d->input_scan_number, d->input_iMCU_row,
          taken >= 0 && code == 117 ? std::max<int64_t>(taken - 2, 0) : taken);
}

// The iMCU rows the current scan's data reached.
JDIMENSION ScanReach(j_decompress_ptr d, const TIEJpegReach& r) {
  return r.scanCut ? std::min(r.cutRow + 1, d->total_iMCU_rows) : d->total_iMCU_rows;
}

// Whether the current scan counts as closed early (not as ending early).
bool ScanClosedEarly(const TIEJpegReach& r) { return r.scanClosedEarly && !r.scanCut; }

// A new scan began since the last look: the one before it is done.
void FollowScans(j_decompress_ptr d, TIEJpegReach& r) {
  if (d->input_scan_number == r.scanSeen) return;
  for (int i = 0; i < r.scanComponentCount; ++i) {
    const int c = r.scanComponents[i];
    r.carried[c] = true;
    if (ScanClosedEarly(r)) {
      r.closedEarly[c] = true;
      r.closeReached[c] = std::max(r.closeReached[c], r.closeRow + 1);
    } else {
      r.reached[c] = std::max(r.reached[c], ScanReach(d, r));
    }
  }
  r.scanSeen = d->input_scan_number;
  r.scanCut = false;
  r.scanClosedEarly = false;
  r.scanComponentCount = std::min(d->comps_in_scan, MAX_COMPS_IN_SCAN);
  for (int i = 0; i < r.scanComponentCount; ++i) r.scanComponents[i] = d->cur_comp_info[i]->component_index;
}

// The iMCU rows the data reached for every component some scan carried (one
// that no scan carries has no data to stop: it does not limit the rows the
// others hold); closesEnd: the scans closed early count as ending there.
JDIMENSION RowsReached(j_decompress_ptr d, const TIEJpegReach& r, bool closesEnd) {
  JDIMENSION rows = d->total_iMCU_rows;
  bool any = false;
  for (int c = 0; c < d->num_components && c < MAX_COMPONENTS; ++c) {
    bool carried = r.carried[c], closedEarly = r.closedEarly[c];
    JDIMENSION reached = r.reached[c], closeReached = r.closeReached[c];
    for (int i = 0; i < r.scanComponentCount; ++i) {
      if (r.scanComponents[i] != c) continue;
      carried = true;
      if (ScanClosedEarly(r))
        closedEarly = true, closeReached = std::max(closeReached, r.closeRow + 1);
      else
        reached = std::max(reached, ScanReach(d, r));
    }
    if (!carried) continue;
    // Data found to end early in one scan tells that the scans closed early
    // ended early too.
    if (closedEarly) reached = std::max(reached, closesEnd ? closeReached : d->total_iMCU_rows);
    any = true;
    rows = std::min(rows, reached);
  }
  return any ? rows : 0;
}

// ---- arithmetic-coded data (see TIEJpegSource)

// Zero bytes past the data of a scan beyond which its data ends early: the
// close of the largest flat pictures takes some tens, data that ends early
// asks for this many within a few rows. A run of so many zero bytes in the
// data itself is no encoder's either.
constexpr int64_t kArithmeticCloseBytes = 1024;
const JOCTET kZeroByte[1] = {0};

// Whether an arithmetic decoder reads the data of a scan now, one whose end
// tells: not a refinement of the DC, whose bits are never adaptive (and
// come from zero bits as well as from data).
bool ArithmeticScanOpen(j_decompress_ptr d) {
  return d->arith_code && d->input_scan_number > 0 && d->input_iMCU_row < d->total_iMCU_rows &&
         !(d->Ss == 0 && d->Ah != 0);
}

// Whether the marker ending the open scan's data is to be held back: not
// once the scan was found to end early.
bool HoldingFor(j_decompress_ptr d, const TIEJpegSource& src) {
  return ArithmeticScanOpen(d) && !(src.zeroScan == d->input_scan_number && src.zeros >= kArithmeticCloseBytes);
}

bool FeedingZero(const TIEJpegSource& src) {
  return src.pub.next_input_byte == kZeroByte || src.pub.next_input_byte == kZeroByte + 1;
}

bool IsRestart(int code) { return code >= JPEG_RST0 && code <= JPEG_RST0 + 7; }

// The first place in [from, end) where the data of a scan ends: FF bytes
// and a code other than 00 (a stuffed FF) or a restart (when restarts are
// data: the scan has restart intervals), or a run of kArithmeticCloseBytes
// zero bytes. FF bytes or zero bytes that reach `end` may be one (what
// follows is not read yet), unless the stream has nothing more.
const JOCTET* DataEnd(const JOCTET* from, const JOCTET* end, bool restartsAreData, bool streamDry) {
  const JOCTET* p = from;
  const JOCTET* marker = end;
  while (p < end) {
    p = static_cast<const JOCTET*>(std::memchr(p, 0xFF, size_t(end - p)));
    if (p == nullptr) break;
    const JOCTET* code = p + 1;
    while (code < end && *code == 0xFF) ++code;
    if (code == end || (*code != 0 && !(restartsAreData && IsRestart(*code)))) {
      marker = p;
      break;
    }
    p = code + 1;
  }
  // Zero runs before the marker: every run that long passes one of these
  // steps, so the rest of the bytes are not looked at one by one.
  constexpr ptrdiff_t kStep = kArithmeticCloseBytes / 2;
  for (const JOCTET* q = from; q < marker;) {
    if (*q != 0) {
      q += std::min(kStep, marker - q);
      continue;
    }
    const JOCTET* first = q;
    while (first > from && first[-1] == 0) --first;
    const JOCTET* last = q + 1;
    while (last < marker && *last == 0) ++last;
    if (last - first >= kArithmeticCloseBytes) return first;
    q = last;
  }
  if (marker == end && !streamDry && end > from && end[-1] == 0) {
    const JOCTET* first = end;
    while (first > from && first[-1] == 0) --first;
    return first;
  }
  return marker;
}

bool RestartsAreData(j_decompress_ptr d) { return d->restart_interval > 0; }

// Holds back the bytes from the place where the open scan's data ends on.
void HoldBackDataEnd(j_decompress_ptr d, TIEJpegSource& src) {
  if (src.heldCount > 0 || FeedingZero(src)) return;
  const JOCTET* begin = src.pub.next_input_byte;
  const JOCTET* end = begin + src.pub.bytes_in_buffer;
  const bool checkedThere = src.checked != nullptr && std::greater_equal<>()(src.checked, begin) &&
                            std::less_equal<>()(src.checked, end);
  const JOCTET* at = DataEnd(checkedThere ? src.checked : begin, end, RestartsAreData(d), src.streamDry);
  src.checked = at;
  if (at == end) return;
  src.held = const_cast<JOCTET*>(at);
  src.heldCount = size_t(end - at);
  src.pub.bytes_in_buffer = size_t(at - begin);
}

// Whether held bytes are still to be judged: FF bytes whose code is not read
// yet, or zero bytes too few to end the data.
bool HeldUndecided(const TIEJpegSource& src) {
  const JOCTET* end = src.held + src.heldCount;
  const JOCTET* p = src.held;
  if (*p == 0xFF) {
    while (p < end && *p == 0xFF) ++p;
    return p == end;
  }
  if (src.heldCount >= size_t(kArithmeticCloseBytes)) return false;
  while (p < end && *p == 0) ++p;
  return p == end;
}

// Whether every coefficient of every component is whole once the open scan
// is read: a progression complete to its last bit, or, for sequential
// files, every component carried by a scan.
bool PictureWholeAfterScan(j_decompress_ptr d, const TIEJpegSource& src) {
  unsigned inScan = 0;
  for (int i = 0; i < d->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) inScan |= 1u << d->cur_comp_info[i]->component_index;
  if (d->progressive_mode && d->coef_bits != nullptr) {
    for (int c = 0; c < d->num_components; ++c)
      for (int k = 0; k < DCTSIZE2; ++k) {
        const bool here = (inScan >> c & 1) && k >= d->Ss && k <= d->Se;
        if ((here ? d->Al : d->coef_bits[c][k]) != 0) return false;
      }
    return true;
  }
  const unsigned all = (1u << d->num_components) - 1;
  return ((src.componentsCarried | inScan) & all) == all;
}

// What the decoder meets where it first asks past the open scan's data
// cannot close a whole picture: the data ends early.
bool EndsEarly(j_decompress_ptr d, const TIEJpegSource& src) {
  const JOCTET* end = src.held + src.heldCount;
  if (*src.held == 0) return true;  // a run of zero bytes
  const JOCTET* code = src.held;
  while (code < end && *code == 0xFF) ++code;
  if (code == end) return true;  // the stream ends with FF bytes
  if (IsRestart(*code)) return !RestartsAreData(d);
  return *code == JPEG_EOI && !PictureWholeAfterScan(d, src);
}

// A zero byte in place of the held marker, for the open scan; false once
// the scan was found to end early (noted as it is found).
bool HandZero(j_decompress_ptr d, TIEJpegSource& src) {
  if (src.zeroScan != d->input_scan_number) {
    src.zeroScan = d->input_scan_number;
    src.zeros = 0;
    src.zeroRow = d->input_iMCU_row;
    TIEJpegErrorMgr* err = OurErrorMgr(d);
    if (EndsEarly(d, src)) {
      src.zeros = kArithmeticCloseBytes;
      if (err) {
        err->dataMissing = true;
        NoteCut(err->reach, d->input_scan_number, src.zeroRow, BytesTaken(d));
      }
      return false;
    }
    if (err) {
      err->reach.scanClosedEarly = true;
      err->reach.closeRow = src.zeroRow;
      err->reach.closePending = true;
    }
  }
  if (src.zeros >= kArithmeticCloseBytes) return false;
  if (++src.zeros == kArithmeticCloseBytes) {
    if (TIEJpegErrorMgr* err = OurErrorMgr(d)) {
      err->dataMissing = true;
      NoteCut(err->reach, d->input_scan_number, src.zeroRow, BytesTaken(d));
    }
    return false;
  }
  src.pub.next_input_byte = kZeroByte;
  src.pub.bytes_in_buffer = 1;
  return true;
}

void EmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<TIEJpegErrorMgr*>(cinfo->err);
  err->lastMessageCode = SixBCode(cinfo, err->pub.msg_code);
  if (level == -1) {
    ++err->warnings;
    err->lastWarningCode = SixBCode(cinfo, err->pub.msg_code);
    // The library's own warning of a bad arithmetic code has no number of
    // release 6b.
    const bool passedOver = err->lastWarningCode == kExtraneousBytesCode;
    if ((MeansDataMissing(err->lastWarningCode) && !(passedOver && ReadingCroppedFrame(cinfo))) ||
        err->pub.msg_code == JWRN_ARITH_BAD_CODE) {
      err->dataMissing = true;
      if (err->damage.empty() && err->libraryFormat != nullptr) {
        char text[JMSG_LENGTH_MAX] = {};
        err->libraryFormat(cinfo, text);
        err->damage = text;
      }
    }
    NoteDataEnd(cinfo, err->lastWarningCode);
  }
}

void OutputMessage(j_common_ptr) {}

// Nothing is ever printed, so nothing is formatted either: the buffer is
// left as the caller gave it (warnings take the library's own formatter).
void FormatMessage(j_common_ptr, char*) {}

void ResetErrorMgr(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TIEJpegErrorMgr*>(cinfo->err);
  err->warnings = 0;
  err->pub.msg_code = 0;
  err->lastMessageCode = 0;
}

// The library calls it before it takes each iMCU row of input, and before
// each call that delivers rows.
void MonitorInput(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* err = reinterpret_cast<TIEJpegErrorMgr*>(cinfo->err);
  if (d->input_scan_number > kJpegMaxScans) {
    if (err->abort) *err->abort = true;
    err->errorCode = 124;
    std::string text = "JPEG: too many scans: scan " + std::to_string(d->input_scan_number);
    if (const int64_t at = BytesTaken(d); at >= 0) text += ", which begins near byte " + std::to_string(at) + ",";
    text += " is past the " + std::to_string(kJpegMaxScans) + " a picture may have";
    IEJpegSetLastError(text);
    std::longjmp(err->jump, 1);
  }
  if (TIEJpegSource* src = OurSource(d)) {
    if (d->input_scan_number > 0 && d->input_scan_number != src->componentsScan) {
      src->componentsScan = d->input_scan_number;
      for (int i = 0; i < d->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
        src->componentsCarried |= 1u << d->cur_comp_info[i]->component_index;
    }
    if (HoldingFor(d, *src)) HoldBackDataEnd(d, *src);
  }
  TIEJpegReach& r = err->reach;
  if (r.pictureCost <= 0) return;
  FollowScans(d, r);
  // The picture rows of so many iMCU rows.
  const auto pictureRows = [d](JDIMENSION rows) {
    return JDIMENSION(std::min<int64_t>(int64_t(rows) * d->max_v_samp_factor * DCTSIZE, d->image_height));
  };
  if (r.closePending) {
    r.closePending = false;
    const JDIMENSION reached = RowsReached(d, r, true);
    if (r.probe && !r.dataEnded && reached > 0 &&
        IEShortDataTooCostly(d->total_iMCU_rows, reached, r.pictureCost, DataBytes(d))) {
      // Not a failure: the caller reads these rows alone first.
      r.probing = true;
      r.cropRows = pictureRows(reached);
      std::longjmp(err->jump, 1);
    }
  }
  if (!r.pending) return;
  r.pending = false;
  const JDIMENSION reached = RowsReached(d, r, r.dataEnded);
  if (!IEShortDataTooCostly(d->total_iMCU_rows, reached, r.pictureCost, DataBytes(d))) return;
  const int64_t row = pictureRows(reached);
  if (r.crop && row > 0) {
    // Not a failure: the caller reads the file again, cut to these rows.
    r.cropRows = JDIMENSION(row);
    std::longjmp(err->jump, 1);
  }
  if (r.sizeOnly) {
    r.stopped = true;
    std::longjmp(err->jump, 1);
  }
  std::string text = "JPEG: the data of scan " + std::to_string(r.scanSeen) + " ends";
  if (r.cutByte >= 0) text += " at byte " + std::to_string(r.cutByte);
  text += ", at row " + std::to_string(row) + " of " + std::to_string(d->image_height) +
          ": too much of the picture is missing";
  if (err->abort) *err->abort = true;
  err->errorCode = 124;
  IEJpegSetLastError(text);
  std::longjmp(err->jump, 1);
}

// ---- source manager

// The stream ran dry before the end of image, which the source invents: no
// warning of the library's (the decoder warns when it meets that marker in
// a scan's data), but the data ends here and the picture is damaged.
void NoteStreamDry(j_decompress_ptr cinfo) {
  TIEJpegErrorMgr* err = OurErrorMgr(cinfo);
  if (err == nullptr) return;
  constexpr int kPrematureEndCode = 120;
  err->dataMissing = true;
  if (err->damage.empty()) err->damage = IEJpegMessageText(kPrematureEndCode);
  NoteDataEnd(reinterpret_cast<j_common_ptr>(cinfo), kPrematureEndCode);
}

void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<TIEJpegSource*>(cinfo->src)->startOfFile = true; }

// Reads what follows in the stream into the buffer behind its first `keep`
// bytes, with the frame height the source hands on in place of the file's.
int64_t ReadChunk(TIEJpegSource& src, size_t keep) {
  const int64_t at = src.stream->Position();
  const int64_t n = src.stream->Read(src.buffer.get() + keep, kJpegStreamBuffer - int64_t(keep));
  if (n > 0 && src.heightAt >= 0)
    for (int i = 0; i < 2; ++i) {
      const int64_t k = src.heightAt + i - at;
      if (k >= 0 && k < n) src.buffer[keep + size_t(k)] = JOCTET(src.height >> (i == 0 ? 8 : 0));
    }
  return n;
}

// The bytes in the buffer from `from` on are what the decoder sees next;
// the marker that ends an open arithmetic scan's data is held back.
void Present(j_decompress_ptr cinfo, TIEJpegSource& src, const JOCTET* from, size_t count) {
  src.pub.next_input_byte = from;
  src.pub.bytes_in_buffer = count;
  src.held = nullptr;
  src.heldCount = 0;
  src.checked = nullptr;
  if (HoldingFor(cinfo, src)) HoldBackDataEnd(cinfo, src);
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<TIEJpegSource*>(cinfo->src);
  while (true) {
    if (src->heldCount > 0) {
      if (HeldUndecided(*src) && src->heldCount < size_t(kJpegStreamBuffer)) {
        // FF bytes whose code is not read yet, or zero bytes that may go on:
        // read what follows behind them.
        const size_t keep = src->heldCount;
        std::memmove(src->buffer.get(), src->held, keep);
        const int64_t n = ReadChunk(*src, keep);
        if (n > 0) {
          Present(cinfo, *src, src->buffer.get(), keep + size_t(n));
          if (src->pub.bytes_in_buffer > 0) return TRUE;
          continue;
        }
        src->streamDry = true;
        src->held = src->buffer.get();
        if (*src->held == 0) {
          // The last bytes of the stream are zero bytes of the data.
          src->pub.next_input_byte = src->held;
          src->pub.bytes_in_buffer = src->heldCount;
          src->checked = src->held + src->heldCount;
          src->held = nullptr;
          src->heldCount = 0;
          return TRUE;
        }
      }
      if (HoldingFor(cinfo, *src) && HandZero(cinfo, *src)) return TRUE;
      // The marker goes on to whoever reads it next.
      src->pub.next_input_byte = src->held;
      src->pub.bytes_in_buffer = src->heldCount;
      src->held = nullptr;
      src->heldCount = 0;
      src->checked = nullptr;  // the data of the next scan follows the marker
      return TRUE;
    }
    const int64_t n = ReadChunk(*src, 0);
    if (n <= 0) {
      src->streamDry = true;
      if (src->startOfFile && src->abort)
        *src->abort = true;
      else
        NoteStreamDry(cinfo);
      src->buffer[0] = 0xFF;
      src->buffer[1] = JPEG_EOI;
      src->pub.next_input_byte = src->buffer.get();
      src->pub.bytes_in_buffer = 2;
      src->checked = nullptr;
      src->startOfFile = false;
      return TRUE;
    }
    src->startOfFile = false;
    Present(cinfo, *src, src->buffer.get(), size_t(n));
    if (src->pub.bytes_in_buffer > 0) return TRUE;
  }
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<TIEJpegSource*>(cinfo->src);
  if (count <= 0) return;
  while (count > long(src->pub.bytes_in_buffer)) {
    count -= long(src->pub.bytes_in_buffer);
    src->pub.bytes_in_buffer = 0;
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

TIEJpegSource* OurSource(j_decompress_ptr d) {
  if (d->src == nullptr || d->src->fill_input_buffer != FillInputBuffer) return nullptr;
  return reinterpret_cast<TIEJpegSource*>(d->src);
}

TIEJpegErrorMgr* OurErrorMgr(j_decompress_ptr d) {
  if (d->err == nullptr || d->err->error_exit != ErrorExit) return nullptr;
  return reinterpret_cast<TIEJpegErrorMgr*>(d->err);
}

int64_t BytesTaken(j_decompress_ptr cinfo) {
  const TIEJpegSource* src = OurSource(cinfo);
  if (src == nullptr) return -1;
  const int64_t waiting = int64_t(src->heldCount) + (FeedingZero(*src) ? 0 : int64_t(src->pub.bytes_in_buffer));
  return std::max<int64_t>(src->stream->Position() - waiting, 0);
}

int64_t DataBytes(j_decompress_ptr cinfo) {
  TIEJpegSource* src = OurSource(cinfo);
  if (src == nullptr) return 0;
  if (src->entropyBytes < 0) src->entropyBytes = IEJpegEntropyBytes(*src->stream, src->origin);
  return src->entropyBytes;
}

// ---- destination manager
void InitDestination(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<TIEJpegDest*>(cinfo->dest);
  if (!dst->buffer) dst->buffer = std::make_unique<JOCTET[]>(kJpegStreamBuffer);
  dst->pub.next_output_byte = dst->buffer.get();
  dst->pub.free_in_buffer = kJpegStreamBuffer;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<TIEJpegDest*>(cinfo->dest);
  if (dst->stream->Write(dst->buffer.get(), kJpegStreamBuffer) != kJpegStreamBuffer && dst->abort) *dst->abort = true;
  dst->pub.next_output_byte = dst->buffer.get();
  dst->pub.free_in_buffer = kJpegStreamBuffer;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<TIEJpegDest*>(cinfo->dest);
  const int64_t used = kJpegStreamBuffer - int64_t(dst->pub.free_in_buffer);
  if (used > 0 && dst->stream->Write(dst->buffer.get(), used) != used && dst->abort) *dst->abort = true;
}

}  // namespace

std::string IEJpegMessageText(int code) {
  if (code < 0 || code >= kMessageCount) return "Corrupted";
  return kMessages[code];
}

int IEJpegMessageCodeOfText(const std::string& libraryFormat) {
  static const std::unordered_map<std::string, int> index = [] {
    std::unordered_map<std::string, int> m;
    for (int i = 0; i < kMessageCount; ++i)
      if (kMessages[i][0] != 0) m.emplace(MatchKey(kMessages[i]), i);
    return m;
  }();
  const auto it = index.find(MatchKey(Neutralise(libraryFormat.c_str())));
  return it == index.end() ? -1 : it->second;
}

std::string IEJpegLastError() { return lastError; }
void IEJpegClearErrors() {
  lastError.clear();
}
void IEJpegSetLastError(const std::string& text) { lastError = text; }

jpeg_error_mgr* IEJpegSetupErrorMgr(TIEJpegErrorMgr& err, bool* abortFlag) {
  jpeg_std_error(&err.pub);
  err.libraryFormat = err.pub.format_message;
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  err.pub.format_message = FormatMessage;
  err.pub.reset_error_mgr = ResetErrorMgr;
  err.abort = abortFlag;
  err.warnings = 0;
  err.lastWarningCode = 0;
  err.lastMessageCode = 0;
  err.errorCode = 0;
  err.dataMissing = false;
  err.damage.clear();
  return &err.pub;
}

void IEJpegInstallScanLimit(j_decompress_ptr cinfo, TIEJpegErrorMgr& err) {
  err.progress.progress_monitor = MonitorInput;
  cinfo->progress = &err.progress;
}

void IEJpegBoundShortData(TIEJpegErrorMgr& err, int64_t pictureCost, bool crop, bool probe) {
  err.reach = TIEJpegReach{};
  err.reach.pictureCost = pictureCost;
  err.reach.crop = crop;
  err.reach.probe = probe;
}

namespace {

// The coded data of the scan that begins at the stream's position: its
// bytes up to the marker that ends it, whose code goes to `next` (-1 when
// the stream ends first). Restart markers are not counted, nor, in
// arithmetic-coded data, runs of zero bytes longer than the close of any
// picture takes (padding, not data).
int64_t ScanDataBytes(TIEBufferedReadStream& in, bool arithmetic, int& next) {
  next = -1;
  int64_t count = 0;
  if (!arithmetic) {
    int64_t from = in.Position();
    while (in.SkipPast(0xFF)) {
      const int64_t marker = in.Position() - 1;
      uint8_t c = 0xFF;
      while (c == 0xFF)
        if (!in.ReadByte(c)) return count + marker - from;
      if (c == 0) continue;
      count += marker - from;
      if (!IsRestart(c)) {
        next = c;
        return count;
      }
      from = in.Position();
    }
    return count + in.Position() - from;
  }
  int64_t zeros = 0;
  const auto endRun = [&] {
    if (zeros < kArithmeticCloseBytes) count += zeros;
    zeros = 0;
  };
  uint8_t b;
  while (in.ReadByte(b)) {
    if (b == 0) {
      ++zeros;
      continue;
    }
    endRun();
    if (b != 0xFF) {
      ++count;
      continue;
    }
    uint8_t c = 0xFF;
    while (c == 0xFF)
      if (!in.ReadByte(c)) return count + 1;
    if (c == 0) {
      count += 2;
    } else if (!IsRestart(c)) {
      next = c;
      return count;
    }
  }
  endRun();
  return count;
}

}  // namespace

int64_t IEJpegEntropyBytes(TStream& stream, int64_t start) {
  const int64_t remembered = stream.Position();
  int64_t total = 0;
  {
    TIEBufferedReadStream in(stream, kJpegStreamBuffer);
    in.Seek(start + 2, TSeekOrigin::soBeginning);
    const int64_t size = in.Size();
    bool arithmetic = false;
    int next = -1;  // a marker code met at the end of a scan's data
    while (true) {
      int m = next;
      next = -1;
      if (m < 0) {
        if (!in.SkipPast(0xFF)) break;
        uint8_t c = 0xFF;
        while (c == 0xFF)
          if (!in.ReadByte(c)) c = JPEG_EOI;
        m = c;
      }
      if (m == JPEG_EOI) break;
      if (m == 0 || m == 1 || m == 0xD8 || IsRestart(m)) continue;
      uint8_t b[2];
      const int64_t at = in.Position();
      if (in.Read(b, 2) != 2) break;
      const int64_t length = (int64_t(b[0]) << 8) | b[1];
      if (length < 2 || at + length > size) break;
      // Frames C9 to CF (but the tables CC) are arithmetic-coded.
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) arithmetic = m >= 0xC9;
      in.Seek(at + length, TSeekOrigin::soBeginning);
      if (m == 0xDA) total += ScanDataBytes(in, arithmetic, next);
    }
  }
  stream.SetPosition(remembered);
  return total;
}

std::string IEJpegDamageText(const TIEJpegErrorMgr& err, j_decompress_ptr cinfo) {
  const TIEJpegReach& r = err.reach;
  if (r.firstCutScan > 0) {
    const int64_t row =
        std::min<int64_t>(int64_t(r.firstCutRow) * cinfo->max_v_samp_factor * DCTSIZE, cinfo->image_height);
    std::string text = "the data of scan " + std::to_string(r.firstCutScan) + " ends";
    if (r.firstCutByte >= 0) text += " at byte " + std::to_string(r.firstCutByte);
    return text + ", at row " + std::to_string(row) + " of " + std::to_string(cinfo->image_height);
  }
  return err.damage.empty() ? std::string("its data is corrupt") : err.damage;
}

int64_t IEJpegCoefficientBytes(j_decompress_ptr cinfo) {
  int64_t bytes = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& component = cinfo->comp_info[c];
    bytes += int64_t(component.width_in_blocks) * component.height_in_blocks * int64_t(sizeof(JBLOCK));
  }
  return bytes;
}

void IEJpegAttachSource(j_decompress_ptr cinfo, TIEJpegSource& src, TStream& stream, bool* abortFlag) {
  if (!src.buffer) src.buffer = std::make_unique<JOCTET[]>(kJpegStreamBuffer);
  src.stream = &stream;
  src.abort = abortFlag;
  src.startOfFile = true;
  src.pub.init_source = InitSource;
  src.pub.fill_input_buffer = FillInputBuffer;
  src.pub.skip_input_data = SkipInputData;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = TermSource;
  src.pub.next_input_byte = nullptr;
  src.pub.bytes_in_buffer = 0;
  src.held = nullptr;
  src.heldCount = 0;
  src.checked = nullptr;
  src.zeroScan = 0;
  src.zeros = 0;
  src.streamDry = false;
  src.origin = stream.Position();
  src.entropyBytes = -1;
  src.componentsCarried = 0;
  src.componentsScan = 0;
  cinfo->src = &src.pub;
}

bool IEJpegCropFrame(TIEJpegSource& src, TStream& stream, int64_t start, JDIMENSION rows) {
  // The segments before the first scan, from the start of image on: the
  // frame header's height follows its length and precision.
  const int64_t remembered = stream.Position();
  int64_t at = -1;
  {
    TIEBufferedReadStream in(stream, 4096);
    in.Seek(start + 2, TSeekOrigin::soBeginning);
    uint8_t b[2];
    while (at < 0 && in.SkipPast(0xFF)) {
      uint8_t m;
      do {
        if (!in.ReadByte(m)) m = JPEG_EOI;
      } while (m == 0xFF);
      if (m == JPEG_EOI || m == 0xDA) break;  // no frame before the first scan
      if (m == 0 || m == 1 || (m >= JPEG_RST0 && m <= JPEG_RST0 + 7)) continue;
      const int64_t segment = in.Position();
      if (in.Read(b, 2) != 2) break;
      const int64_t length = (int64_t(b[0]) << 8) | b[1];
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
        if (length >= 8) at = segment + 3;
        break;
      }
      if (length < 2) break;
      in.Seek(segment + length, TSeekOrigin::soBeginning);
    }
  }
  stream.SetPosition(remembered);
  if (at < 0 || rows == 0 || rows > 0xFFFF) return false;
  src.heightAt = at;
  src.height = rows;
  return true;
}

void IEJpegAttachDest(j_compress_ptr cinfo, TIEJpegDest& dst, TStream& stream, bool* abortFlag) {
  dst.stream = &stream;
  dst.abort = abortFlag;
  dst.pub.init_destination = InitDestination;
  dst.pub.empty_output_buffer = EmptyOutputBuffer;
  dst.pub.term_destination = TermDestination;
  cinfo->dest = &dst.pub;
}
