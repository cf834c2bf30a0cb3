#pragma once
// JPEG metadata written into a file without recompression, and the lossless
// transformation of a JPEG file in place.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/jpeg_transform.h"
#include "imaging/ie_progress.h"

class TIOParamsVals;
class TMemoryStream;

// Replaces the IPTC block of the JPEG file with IPTC_INFO. True on success;
// the file is rewritten (temporary file beside it, then renamed) only then.
// A file that cannot be read or written raises.
bool InjectJpegIPTC(const std::filesystem::path& fileName, TIOParamsVals& params, TIEProgressRec& progress);

// Replaces the EXIF block with the EXIF fields of params. The block they were
// read from (EXIF_SOURCEBLOCK), else the file's own EXIF block, is patched
// with the changed tags, so that GPS, interoperability, maker-note and tags
// the parameters have no field for are kept; without either a new block is
// built.
bool InjectJpegEXIF(const std::filesystem::path& fileName, TIOParamsVals& params, TIEProgressRec& progress);

// The EXIF block of `original` (an APP1 payload starting "Exif") with the
// tags whose values in params differ from those read from it replaced; every
// other tag, sub-directory and maker note is kept byte for byte. The
// thumbnail (params' own, shown upright) is written anew when it differs from
// the original's or when the orientation changes, turned back by the
// orientation written. The IPTC record and annotations of params go into the
// first directory; a result too long for one segment leaves them out, then
// the new thumbnail. False when the original cannot be patched (not "Exif",
// no TIFF inside) or the result would still not fit one segment.
bool PatchEXIFBlock(const std::vector<uint8_t>& original, TIOParamsVals& params, std::vector<uint8_t>& out);

// The APP1 payload of the parameters' EXIF fields: EXIF_SOURCEBLOCK patched
// when there is one, else a block built anew (BuildEXIFBlock).
bool MakeEXIFBlock(TIOParamsVals& params, std::vector<uint8_t>& out);

// Puts the EXIF block of the metadata's EXIF fields (when EXIF_HASEXIF) and
// the IPTC block of its IPTC_INFO (when that holds records) into the
// writer's JPEG_MARKERLIST, so that the JPEG the encoder writes next from the
// writer's parameters carries them in one write: the file is the one that
// writing it and then calling InjectJpegEXIF and InjectJpegIPTC with the
// metadata would give. Where the encoder writes a header of its own that
// they do not know of (the library's Adobe marker of RGB, CMYK and YCCK
// files) the blocks follow it; in an RGB file, which has no JFIF header, the
// injections found no place at all. A block that cannot be made or is too long for
// one segment is left out: the result is empty when every block went in,
// else says which was left out and why. Metadata and writer may be one.
std::string PlaceJpegMetadataMarkers(TIOParamsVals& metadata, TIOParamsVals& writer);

// Lossless transformation of a JPEG file in place: the result is made in
// memory and replaces the original in one safe write (a temporary file
// beside it, flushed, then renamed); on failure the original is untouched
// and IEJpegLastError() says why.
bool TransformJpegFile(const std::filesystem::path& fileName, int transform, bool grayscale, const TIEJpegRect& rect,
                       int markerCopy);
// The same transformation into `result` alone: the file is only read.
bool TransformJpegFileToMemory(const std::filesystem::path& fileName, TMemoryStream& result, int transform,
                               bool grayscale, const TIEJpegRect& rect, int markerCopy);
