#pragma once
// The JPEG codec over the IJG libjpeg interface (libjpeg62-turbo): baseline
// and progressive JFIF, EXIF and Adobe files, their APPn and COM markers, the
// IPTC record (APP13), the EXIF block (APP1) and ICC profiles split over APP2.
//
// Library errors never unwind through libjpeg: the error exit jumps back to
// the codec (setjmp/longjmp at the library boundary), which sets the caller's
// abort flag, destroys the library object and returns.
#include <cstdint>
#include <string>

#include "imaging/ie_progress.h"
#include "platform/exceptions.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;

class EIEJpegException : public Exception {
  using Exception::Exception;
};

// The libjpeg message texts as release 6b numbers them (codes 0..123), every
// printf conversion written as "?". Codes 73 and 74 give "", codes above 123
// "Corrupted".
std::string IEJpegMessageText(int code);
// The release 6b code of a message text of the linked library (its own
// numbering differs); -1 when the text is not one of them.
int IEJpegMessageCodeOfText(const std::string& libraryFormat);

// The text of the last library error met on this thread by the codec, the
// lossless transform or the segment routines ("" when none).
std::string IEJpegLastError();
void IEJpegSetLastError(const std::string& text);

// Position of a JPEG start (FF D8 FF) among the 100 positions from the stream
// position on, or -1. The position is restored.
int64_t DetectJpeg(TStream& stream);

// Reads a JPEG from the stream position (searched for its start).
//   tables          a tables-only datastream read first (nullptr: none)
//   dropProfile     remove APP2 markers once the embedded profile was applied
//   invertCMYK      CMYK samples are stored plain (TIFF), not inverted (Adobe)
//   readMetadata    parse APP13 into IPTC_INFO and APP1 into the EXIF fields
//   rawColour       deliver three components without colour conversion
//   paramsOnly      header and parameters only; the bitmap is not touched
//   cropToData      a picture of its own (the file loaders' read): see below
// Failure sets the abort flag; JPEG_MARKERLIST and metadata reflect what was read.
// Data that ends early is read at the size the file declares, with the damaged
// mark, while the rows it misses cost little beside the data the file holds
// (IEMissingBytesAllowed; picture and, for files of several scans, the
// coefficient buffer). When they would cost more, the decoder stops where the
// data ends, before those rows are filled in: with cropToData the picture is
// then read again as the rows its data reaches, with the damaged mark (and
// JPEG_ORIGINALHEIGHT says those rows); without it the read fails.
void DecodeJpeg(TStream& stream, TStream* tables, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                bool dropProfile, bool invertCMYK, bool readMetadata, bool rawColour, bool paramsOnly,
                bool cropToData = false);

// Writes the bitmap as one JPEG file at the stream position. Failure (short
// writes, library errors, an empty picture) sets the abort flag; the reason
// is IEJpegLastError().
void EncodeJpeg(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// Joins the "ICC_PROFILE" APP2 chunks from the stream position on into
// INPUT_ICC, when chunks 1..N are all present exactly once. The position is
// restored.
void ReadJpegICCProfile(TStream& stream, TIOParamsVals& params);

// True when an APP1 payload is an EXIF block ("Exif" and two zero bytes);
// other APP1 blocks (XMP, for one) are not.
bool IEIsExifApp1(const uint8_t* data, int64_t length);

// The index in a JPEG marker list of the APP1 that holds the EXIF block: the
// first one that is EXIF, else the first APP1 (-1 when there is none).
class TIEMarkerList;
int IEExifApp1Index(const TIEMarkerList& markers);

// Installs the codec for ioJPEG in the format registry (reader: loaders'
// options, preview = parameters only).
void IERegisterJpegCodec();
