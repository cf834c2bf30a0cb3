#pragma once
// The JPEG APP1 "Exif" block: "Exif", two zero bytes and a TIFF structure
// (IFD 0 with the EXIF tags, an EXIF sub-directory and, when there is an EXIF
// thumbnail, a second IFD holding it as old-style JPEG). Offsets inside the
// TIFF structure count from its first byte.
#include <cstdint>
#include <vector>

class TStream;
class TIEBitmap;
class TIOParamsVals;

// Longest payload a JPEG marker segment carries (its 16-bit length counts itself).
constexpr int64_t kJpegMaxSegmentPayload = 65533;

// Builds the APP1 payload of the parameters' EXIF fields (their IPTC record
// and annotations among the first directory's tags). A block too long for one
// segment is built again without the IPTC record and annotations, then also
// without its thumbnail (unless keepThumbnail); when it is still too long
// nothing is built. False (out empty) then.
bool BuildEXIFBlock(TIOParamsVals& params, std::vector<uint8_t>& out, bool keepThumbnail = false);

// Reads an APP1 block: 1 when read, 0 when the data does not start with "Exif"
// (nothing changes then). Sets EXIF_HASEXIF, copies the tags, keeps the
// block in EXIF_SOURCEBLOCK and decodes its thumbnail into EXIF_THUMBNAIL
// (DecodeEXIFThumbnail).
int ParseEXIFBlock(const uint8_t* data, int64_t size, TIOParamsVals& params);

// Largest side of an EXIF thumbnail that is decoded.
constexpr int kMaxEXIFThumbnailSide = 1024;

// Decodes the thumbnail of EXIF_SOURCEBLOCK (its second directory: the JPEG
// it points at, else the page itself) into EXIF_THUMBNAIL, turned by the orientation. A thumbnail whose
// declared size is above kMaxEXIFThumbnailSide, or above the picture it stands
// for (mainWidth x mainHeight, 0: not known), is not decoded (EXIF_THUMBNAIL
// stays empty; the block keeps it). True when a thumbnail was decoded.
bool DecodeEXIFThumbnail(TIOParamsVals& params, int64_t mainWidth = 0, int64_t mainHeight = 0);

// Offset of a TIFF header ("II"/"MM", magic 42, 0x4F52 or 0x5352, first IFD
// inside the stream) within the next 128 KB, relative to the position; -1
// when none. The position is restored.
int64_t FindTIFFHeader(TStream& stream);

// The EXIF fields of the TIFF structure at the stream position (offsets
// count from there): its first directory and EXIF sub-directory; sets
// EXIF_HASEXIF. EXIF_THUMBNAIL becomes the structure's first page, or its
// second when the first is all black, or stays empty when that is black
// too. Always true; the position is restored.
bool ReadEXIFFromRawStream(TStream& stream, TIOParamsVals& params);

// Copies the EXIF fields (not EXIF_HASEXIF nor the thumbnail); the image
// description comes from the source's TIFF_IMAGEDESCRIPTION.
void CopyEXIFParams(TIOParamsVals& source, TIOParamsVals& dest);
