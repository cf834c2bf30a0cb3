#pragma once
// The pieces the JPEG modules share at the libjpeg boundary: the error manager
// that jumps back on errors, and the stream source and destination managers.
// Internal to src/imageio.
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>

#include <jpeglib.h>

class TStream;

constexpr int kJpegStreamBuffer = 65536;
// Scans a decompressor may meet before the file is refused (progressive files
// with endless scans would otherwise keep a reader busy for minutes).
constexpr int kJpegMaxScans = 1000;

// How far the data of a decompressor reaches, followed scan by scan by the
// library's progress monitor (see IEJpegBoundShortData).
struct TIEJpegReach {
  int64_t pictureCost = 0;  // bytes the whole decode spends; 0: no bound
  bool crop = false;        // rows too costly stop the decompressor to be read again as the rows the data reaches
  bool probe = false;       // and so do the rows past a close too costly to take on trust (see below)
  bool sizeOnly = false;    // a parameter read: rows too costly stop the decompressor quietly (stopped), the size standing
  bool stopped = false;
  JDIMENSION cropRows = 0;  // when it stopped so: the rows of the picture to keep
  bool probing = false;     // it stopped at such a close: the rows are to be read to see whether the data ends early
  int scanSeen = 0;         // the scan the monitor saw last, and its components
  int scanComponents[MAX_COMPS_IN_SCAN] = {};
  int scanComponentCount = 0;
  bool scanCut = false;     // the data of that scan stopped early: at a marker, or the stream ran dry
  JDIMENSION cutRow = 0;    // the iMCU row being read then
  int64_t cutByte = -1;     // where, in the stream (-1: not known)
  // An arithmetic scan whose decoder went on from zero bits from this iMCU
  // row on, as at the close of a flat picture: it reaches every row unless
  // some scan is found to end early, and then only up to here.
  bool scanClosedEarly = false;
  JDIMENSION closeRow = 0;
  bool closePending = false;  // a close the monitor has still to judge
  bool carried[MAX_COMPONENTS] = {};        // components an earlier scan carried
  JDIMENSION reached[MAX_COMPONENTS] = {};  // iMCU rows their data reached
  bool closedEarly[MAX_COMPONENTS] = {};    // components an earlier scan closed early
  JDIMENSION closeReached[MAX_COMPONENTS] = {};  // iMCU rows those scans reached before their close
  bool dataEnded = false;   // some scan's data was found to end early
  int firstCutScan = 0;     // the first such scan (0: none), the iMCU row and the byte where it ends
  JDIMENSION firstCutRow = 0;
  int64_t firstCutByte = -1;
  bool pending = false;     // a cut the monitor has still to judge
};

struct TIEJpegErrorMgr {
  jpeg_error_mgr pub{};
  jmp_buf jump;
  bool* abort = nullptr;
  int warnings = 0;
  int lastWarningCode = 0;  // release 6b numbering
  int lastMessageCode = 0;  // of the last message emitted, warning or trace (release 6b numbering)
  int errorCode = 0;        // release 6b numbering of the error that jumped
  void (*libraryFormat)(j_common_ptr, char*) = nullptr;  // the library's own message formatter
  bool dataMissing = false;  // a warning said the data ended early or was corrupt
  std::string damage;        // the library's words for the first such warning
  TIEJpegReach reach;
  jpeg_progress_mgr progress{};
};

// Installs the error manager on a libjpeg object; the second installs on a
// decompressor the monitor of its input: the scan limit, and the bound on
// short data once IEJpegBoundShortData gave it a cost.
jpeg_error_mgr* IEJpegSetupErrorMgr(TIEJpegErrorMgr& err, bool* abortFlag);
void IEJpegInstallScanLimit(j_decompress_ptr cinfo, TIEJpegErrorMgr& err);

// Bounds what a decompressor (with the scan limit installed) spends on rows
// its data never reaches. When the data of a scan stops early - at a marker
// other than a restart, or where the stream runs dry - the rows below it are
// missing for the scan's components unless another scan reached them
// (components no scan has carried yet do not count). If the rows some
// component misses would cost more of the pictureCost bytes the whole decode
// spends (picture and coefficient buffers) than the coded data of the
// file's scans allows (IEMissingBytesAllowed of IEJpegEntropyBytes: comments
// and other segments buy no allowance), the decompressor stops there, before it
// fills those rows and buffers in: with crop, to be read again as the rows
// the data reaches (reach.cropRows; see IEJpegCropFrame); else with an error
// that says where the data stops. A file whose data reaches every row is
// read as before, however small it is.
// An arithmetic scan that goes on from zero bits well before its last row
// (TIEJpegSource) may be the close of a flat picture, or data that ends
// early and that no later scan has told yet, by which time the rows are
// filled in. With probe, when the rows past such a close would cost too
// much, the decompressor stops there too (reach.probing): the caller reads
// the rows before the close alone, which tells whether the data ends early,
// and the whole picture again when it does not.
void IEJpegBoundShortData(TIEJpegErrorMgr& err, int64_t pictureCost, bool crop = false, bool probe = false);
// The bytes of coded data of the scans of the JPEG that starts at `start` in
// the stream: what follows each scan header up to the marker that ends it
// (stuffed bytes and restart markers included), up to the end of image or of
// the stream. Segments (comments, metadata, tables) do not count. The
// position is restored.
int64_t IEJpegEntropyBytes(TStream& stream, int64_t start);
// The bytes of the buffer a decompressor keeps for the coefficients of the
// whole picture (progressive and multi-scan files, lossless transforms);
// known once the header is read.
int64_t IEJpegCoefficientBytes(j_decompress_ptr cinfo);
// Where and how the data of a decompressor was found damaged (dataMissing):
// "the data of scan 1 ends at byte 5120, at row 48 of 4500", or the
// library's own words for the damage.
std::string IEJpegDamageText(const TIEJpegErrorMgr& err, j_decompress_ptr cinfo);
// Remembers the text of a failure on this thread.
void IEJpegSetLastError(const std::string& text);
void IEJpegClearErrors();

// The source of a decompressor reading a TStream. While an arithmetic
// decoder reads the data of a scan, the marker that ends the data is held
// back and the decoder is handed zero bytes in its place, counted: the
// decoder makes the last symbols of a scan from zero bits (its encoder leaves
// out the zero bytes that would close the data), which takes a few bytes, so
// a scan that still asks after a kilobyte of them has data that ends early,
// which the arithmetic decoder itself never says. It is noted as the Huffman
// decoder's warning is, and the marker goes on.
// The decoder that asks past the data before its last row is told at once
// that the data ends early when what follows cannot close a whole picture:
// the end of image while the picture still lacks scans (a progression not
// complete, components no scan carried), a restart marker in a scan without
// restart intervals, or a kilobyte of zero bytes (more than the close of any
// picture takes, so never the encoder's own).
struct TIEJpegSource {
  jpeg_source_mgr pub{};
  TStream* stream = nullptr;
  std::unique_ptr<JOCTET[]> buffer;
  bool startOfFile = true;
  bool* abort = nullptr;
  int64_t origin = 0;        // where the JPEG starts in the stream
  int64_t entropyBytes = -1;  // the bytes of its scans' coded data (-1: not counted yet)
  unsigned componentsCarried = 0;  // components the scans so far carried (bit per component)
  int componentsScan = 0;          // the scan last counted in componentsCarried
  int64_t heightAt = -1;    // where the frame height stands in the stream (-1: handed on as it is)
  JDIMENSION height = 0;    // the frame height handed on in its place
  JOCTET* held = nullptr;   // the bytes held back behind the ones the decoder sees
  size_t heldCount = 0;
  const JOCTET* checked = nullptr;  // the bytes the decoder sees were looked at up to here
  bool streamDry = false;   // the stream has given its last byte
  int zeroScan = 0;         // the scan the zero bytes were handed to,
  JDIMENSION zeroRow = 0;   // the iMCU row it read at the first of them,
  int64_t zeros = 0;        // and how many
};
void IEJpegAttachSource(j_decompress_ptr cinfo, TIEJpegSource& src, TStream& stream, bool* abortFlag);
// Has the source hand on the JPEG that starts at `start` in the stream with
// a frame header of `rows` rows: the decompressor then reads the top rows of
// the picture alone, whatever its scans hold below them. False when the
// stream has no frame header there.
bool IEJpegCropFrame(TIEJpegSource& src, TStream& stream, int64_t start, JDIMENSION rows);

struct TIEJpegDest {
  jpeg_destination_mgr pub{};
  TStream* stream = nullptr;
  std::unique_ptr<JOCTET[]> buffer;
  bool* abort = nullptr;
};
void IEJpegAttachDest(j_compress_ptr cinfo, TIEJpegDest& dst, TStream& stream, bool* abortFlag);
