#pragma once
// The thumbnail stored in the EXIF block of a JPEG file: reading it as the
// file stores it, turning it with the picture after a lossless turn, and
// making a new one from the picture.
//
// The EXIF block is edited where it lies: only the thumbnail's bytes, its
// directory entries and the orientation tags change, every other tag (GPS,
// maker notes, tags the program has no field for) is kept byte for byte, and
// only the EXIF segment of the file is replaced (XMP and other segments stay).
// Files are rewritten through a temporary file renamed into place.
#include <cstdint>
#include <string>
#include <vector>

class TIEBitmap;

// Where the EXIF segment of a JPEG lies: the APP1 segment (marker included)
// from Start to End, and its payload ("Exif\0\0" and the TIFF structure).
struct TJpegExifSegment {
  int64_t Start = -1, End = -1;
  std::vector<uint8_t> Block;
};
// Looks at the segments before the first scan. False when the bytes are no
// JPEG or it has no EXIF segment.
bool FindJpegExifSegment(const std::vector<uint8_t>& jpeg, TJpegExifSegment& segment);
// The same on a file, reading only the segments before the first scan.
bool ReadJpegExifSegment(const std::string& fileName, TJpegExifSegment& segment);

// The JPEG bytes of the thumbnail of an EXIF block (the second directory's
// JPEG interchange format); empty when there is none or it lies outside.
std::vector<uint8_t> ExifThumbnailBytes(const std::vector<uint8_t>& block);
// The thumbnail bytes of a JPEG file; empty when it has none.
std::vector<uint8_t> ReadExifThumbnailBytes(const std::string& fileName);
// The orientation tag of the first directory, 0 when there is none.
int ExifBlockOrientation(const std::vector<uint8_t>& block);
// The orientation tag of a JPEG file's EXIF block, 0 when there is none.
int ReadJpegExifOrientation(const std::string& fileName);
// Decodes thumbnail bytes into a 24-bit picture, as stored (no turn).
bool DecodeExifThumbnail(const std::vector<uint8_t>& jpeg, TIEBitmap& picture);

// A copy of the block with the thumbnail replaced by `jpeg` of the given size
// (a second directory is added when there is none) and, when orientation is
// not 0, every orientation tag set to it. False (out untouched) when the block
// is damaged or the result would not fit one JPEG segment.
bool ReplaceExifThumbnail(const std::vector<uint8_t>& block, const std::vector<uint8_t>& jpeg, int width,
                          int height, int orientation, std::vector<uint8_t>& out);
// Replaces the EXIF segment of the file with the block. False (the file
// untouched) when it has no EXIF segment or cannot be written.
bool WriteJpegExifBlock(const std::string& fileName, const std::vector<uint8_t>& block);
// The same on a JPEG held in memory. False (jpeg untouched) when it has no
// EXIF segment or the block does not fit one.
bool ReplaceJpegExifSegment(std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& block);

// Turns the EXIF thumbnail by angle degrees (counter-clockwise positive),
// leaving the picture alone, and writes the orientation as 1: used after the
// picture itself was turned losslessly. Quarter turns move whole pixels;
// other angles turn smoothly and enlarge the thumbnail. An EXIF block without
// a usable thumbnail gets a new one made from the picture. Nothing for a file
// without EXIF block. True when the file was rewritten; a file that cannot be
// written raises the save's EStreamError and stays as it was.
bool RotateExifThumbnail(const std::string& fileName, double angle);
// After the stored picture was transformed by `operation` (the operation
// that turns a picture of that EXIF orientation upright, 1..8): the thumbnail
// gets the same operation, every orientation tag becomes 1 and, when width
// and height are positive, the EXIF picture size tags take them. Operation 0
// (or a missing thumbnail) makes a new thumbnail from the picture instead.
// True when the file was rewritten (once, the tags and thumbnail together).
bool UprightExifBlock(const std::string& fileName, int operation, int width, int height);
// The same for the EXIF block `block` of a JPEG held in memory (`jpeg`, its
// picture already transformed), into `out`, so that the caller writes the
// file once: a thumbnail that cannot be turned is made anew from the
// picture, and when none can be made the tags alone are set. Operation 1
// leaves the thumbnail as it is. False when the block is damaged.
bool UprightExifBlockOf(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& block, int operation, int width,
                        int height, std::vector<uint8_t>& out);
// Sets the orientation tags of the block to 1 and its EXIF picture width and
// height tags (those that exist) to the given size when it is positive.
// False when the block is damaged.
bool SetUprightExifTags(std::vector<uint8_t>& block, int width, int height);
// Makes a new thumbnail from the picture when force is set, when there is
// none, or when its proportions differ from the picture's by more than 0.3.
// The thumbnail shows the picture as stored, so the orientation tag stays.
// True when the file was rewritten; a file that cannot be written raises the
// save's EStreamError and stays as it was.
bool RebuildExifThumbnail(const std::string& fileName, bool force);
