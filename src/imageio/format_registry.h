#pragma once
// The format registry, the codec calling convention and content detection.
//
// Every picture format is named by a TIEFormatId and described by one
// TIEFormatRecord in one process-wide list, kept in registration order. Records
// are found by id or by extension, first match in registration order.
//
// The calling convention. Every reader, writer and detector - the procedure
// fields of a record and the codecs of the built-in formats alike - has one of
// the three signatures below:
//
//   reader   (stream, target TIEBitmap&, TIOParamsVals&, preview, TIEProgressRec&)
//   writer   (stream, source TIEBitmap&, TIOParamsVals&, TIEProgressRec&)
//   detector (stream, format id) -> bool
//
// - A reader starts at the stream's position (the start of the picture data)
//   and reads forward. Preview false: it allocates the bitmap to the picture's
//   size and layout, fills it and the parameters; preview true: it fills the
//   parameters only (size, bits per sample, samples per pixel, resolution,
//   format fields, metadata) and leaves the pixels alone. An alpha channel
//   goes straight into the bitmap's alpha channel (GetAlphaChannel).
// - A writer starts where the file begins and writes forward, reading its
//   encoding choices from the parameters.
// - A detector starts at the start of the data and may leave the position
//   anywhere: the caller puts it back.
// - Failure is a value: a reader or writer that gives up calls
//   progress.Abort() (sets the caller's abort flag) and returns normally. It
//   never shows a message and never lets a C library error unwind through C
//   code. Readers test progress.Aborted() between rows and report progress as
//   Trunc(rows done x 100 / rows) through progress.Report. Every size, offset
//   and count read from the data is checked against the data (platform/
//   limits.h) and pictures above kMaxPicturePixels are refused before
//   allocating.
//
// Plugging in a built-in codec: write DetectXxx / DecodeXxx / EncodeXxx in the
// codec's own file with these signatures and a registration function
//   void IERegisterXxxCodec() { IESetInternalCodec(ioXXX, {DecodeXxx, EncodeXxx, DetectXxx}); }
// and add that function to the list in codec_list.cpp, which IEInitialize
// runs. Until a codec has registered, loading or saving its format sets the
// abort flag with the reason "<format> codec not available".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "imaging/ie_progress.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;

// A format id; 0 means no format.
using TIEFormatId = int32_t;

// The ids of the built-in formats.
constexpr TIEFormatId ioUnknown = 0;
constexpr TIEFormatId ioTIFF = 1;
constexpr TIEFormatId ioGIF = 2;
constexpr TIEFormatId ioJPEG = 3;
constexpr TIEFormatId ioPCX = 4;
constexpr TIEFormatId ioBMP = 5;
constexpr TIEFormatId ioICO = 6;
constexpr TIEFormatId ioCUR = 7;
constexpr TIEFormatId ioPNG = 8;
constexpr TIEFormatId ioWMF = 9;
constexpr TIEFormatId ioEMF = 10;
constexpr TIEFormatId ioTGA = 11;
constexpr TIEFormatId ioPXM = 12;
constexpr TIEFormatId ioJP2 = 13;
constexpr TIEFormatId ioJ2K = 14;
constexpr TIEFormatId ioAVI = 15;        // no record: content detection and the ".avi" path only
constexpr TIEFormatId ioWBMP = 16;
constexpr TIEFormatId ioPS = 17;         // written only
constexpr TIEFormatId ioPDF = 18;        // written only
constexpr TIEFormatId ioDCX = 19;
constexpr TIEFormatId ioRAW = 20;        // camera raw; removed at start-up by the editor core
constexpr TIEFormatId ioRawPixels = 21;  // headerless raw pixels; no record
constexpr TIEFormatId ioPluginFirst = 4096;  // plug-in formats: 4096 + n

// Pages of the save-options dialog (TIEFormatRecord::DialogPage bits).
constexpr uint16_t iepJPEG = 4;
constexpr uint16_t iepTIFF = 8;
constexpr uint16_t iepGIF = 16;
constexpr uint16_t iepBMP = 32;
constexpr uint16_t iepPCX = 64;
constexpr uint16_t iepPNG = 128;
constexpr uint16_t iepTGA = 256;
constexpr uint16_t iepJ2000 = 512;
// Pages of our own for writable formats whose record names no page, and for
// the bare JPEG 2000 code stream, which shares the options of the JPEG 2000
// page but is written (and so previewed) as a code stream.
constexpr uint16_t iepPXM = 1024;
constexpr uint16_t iepPS = 2048;
constexpr uint16_t iepICO = 4096;
constexpr uint16_t iepPDF = 8192;
constexpr uint16_t iepJ2K = 16384;

// The calling convention (see the top of this file).
using TIEReadFunction =
    std::function<void(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool Preview, TIEProgressRec& Progress)>;
using TIEWriteFunction = std::function<void(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress)>;
using TIEDetectFunction = std::function<bool(TStream& Stream, TIEFormatId FormatId)>;

// Longest FullName and Extensions (short strings of 80 characters); longer
// texts are cut when a record is added.
constexpr size_t kIEFormatTextMax = 80;

// One registry entry. The registry keeps its own copy.
//
// Internal true: the id is handled by the load/save component's own per-format
// routines and the three procedure fields only mark what the format can do
// (set: supported). Internal false (records added from outside: the editor
// core's formats, plug-ins): reading and writing go through the procedure
// fields; such a record has a unique FileType, upper-case ";"-separated
// extensions without dots, DialogPage 0, a ReadFunction, a WriteFunction only
// when the format can be written, and a DetectFunction or none.
struct TIEFormatRecord {
  TIEFormatId FileType = 0;
  std::string FullName;    // display name, e.g. "TIFF Bitmap"
  std::string Extensions;  // e.g. "TIF;TIFF;FAX;G3N;G3F;XIF"
  bool Internal = false;
  uint16_t DialogPage = 0;
  TIEReadFunction ReadFunction;    // empty: cannot be read
  TIEWriteFunction WriteFunction;  // empty: cannot be written
  TIEDetectFunction DetectFunction;  // empty: no content test
};

// ---- registry ----------------------------------------------------------------
// Pointers returned stay valid until FreeFileFormats (removed records are kept
// aside until then).

// The first record whose FileType is id, or nullptr.
const TIEFormatRecord* GetFormatRecord(TIEFormatId id);
// Number of extensions of the id's record (0 without a record).
int CountFormatExtensions(TIEFormatId id);
// Extension `index` (0-based) of the id's record as stored (upper case, no
// dot); empty without a record or such an entry.
std::string GetFormatExtension(TIEFormatId id, int index);
// The first record (registration order) listing the extension, compared
// without case; one leading "." is ignored. nullptr for empty text or no match.
const TIEFormatRecord* FindFormatByExtension(std::string_view extension);
// Id of FindFormatByExtension's record, 0 when none.
TIEFormatId FormatIdOfExtension(std::string_view extension);
// Appends a copy of the record; returns its list index. No duplicate check:
// a later record with a registered id or extension is never found first.
int AddFileFormat(const TIEFormatRecord& record);
// Takes the first record with that id out of the list (nothing when none).
void RemoveFileFormat(TIEFormatId id);
// The GIF record's reader and writer follow GIFLZWDecompressProc and
// GIFLZWCompressProc (placeholder when set, empty when not).
void UpdateGIFFormat();
// Records in registration order (for format lists of dialogs).
int FormatRecordCount();
const TIEFormatRecord* FormatRecordAt(int index);  // nullptr outside the list

// Creates the registry with the 19 built-in records; FreeFileFormats releases
// it. Both are run by IEInitialize / IEFinalize (imageio_init.h).
void RegisterBuiltInFormats();
void FreeFileFormats();

// The capability marks of internal records.
void IEPlaceholderReader(TStream&, TIEBitmap&, TIOParamsVals&, bool, TIEProgressRec&);
void IEPlaceholderWriter(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&);
bool IEPlaceholderDetector(TStream&, TIEFormatId);

// ---- codecs of the built-in formats ------------------------------------------
// The codec behind an internal id, filled in by the codec's registration
// function (see the top of this file). Empty members: not available.
struct TIEInternalCodec {
  TIEReadFunction Read;
  TIEWriteFunction Write;
  // The content test used at the format's step of content detection.
  TIEDetectFunction Detect;
};
// Installs (or replaces) the codec of a built-in id.
void IESetInternalCodec(TIEFormatId id, TIEInternalCodec codec);
// The codec of an id, or nullptr when none has registered.
const TIEInternalCodec* IEGetInternalCodec(TIEFormatId id);
// Forgets every installed codec (IEFinalize).
void IEClearInternalCodecs();
// Display name of a built-in id for messages ("BMP", "JPEG"...); "format <id>"
// for other ids.
std::string IEFormatShortName(TIEFormatId id);

// ---- content detection ---------------------------------------------------------
// The format of the data at the stream's position, 0 when none is recognised.
// Never throws. Position afterwards: see DetectStreamFormat in the .cpp;
// callers that go on reading set it back first.
TIEFormatId DetectStreamFormat(TStream& stream);
// Content of the file, corrected by its extension (camera-raw TIFFs; with
// checkExtension, icons and cursors take the extension's id and a content
// that disagrees with the extension gives 0). 0 for an empty name or a file
// that cannot be opened.
TIEFormatId DetectFileFormat(const std::filesystem::path& fileName, bool checkExtension);
// "RIFF" at the position and "AVI " 8 bytes further; the position is restored.
bool DetectAVI(TStream& stream);
