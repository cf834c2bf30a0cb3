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

struct TIEJpegErrorMgr {
  jpeg_error_mgr pub{};
  jmp_buf jump;
  bool* abort = nullptr;
  int warnings = 0;
  int lastWarningCode = 0;  // release 6b numbering
  int errorCode = 0;        // release 6b numbering of the error that jumped
  void (*libraryFormat)(j_common_ptr, char*) = nullptr;  // the library's own message formatter
  bool dataMissing = false;  // a warning said the data ended early or was corrupt
  jpeg_progress_mgr progress{};
};

// Installs the error manager (and a scan limit) on a libjpeg object.
jpeg_error_mgr* IEJpegSetupErrorMgr(TIEJpegErrorMgr& err, bool* abortFlag);
void IEJpegInstallScanLimit(j_decompress_ptr cinfo, TIEJpegErrorMgr& err);
// Remembers the text of a failure on this thread.
void IEJpegSetLastError(const std::string& text);
// The linked library's own text of the last error on this thread, with its
// numbers filled in ("Unsupported JPEG data precision 12"); "" when none.
std::string IEJpegLastLibraryMessage();
void IEJpegClearErrors();

struct TIEJpegSource {
  jpeg_source_mgr pub{};
  TStream* stream = nullptr;
  std::unique_ptr<JOCTET[]> buffer;
  bool startOfFile = true;
  bool* abort = nullptr;
};
void IEJpegAttachSource(j_decompress_ptr cinfo, TIEJpegSource& src, TStream& stream, bool* abortFlag);

struct TIEJpegDest {
  jpeg_destination_mgr pub{};
  TStream* stream = nullptr;
  std::unique_ptr<JOCTET[]> buffer;
  bool* abort = nullptr;
};
void IEJpegAttachDest(j_compress_ptr cinfo, TIEJpegDest& dst, TStream& stream, bool* abortFlag);
