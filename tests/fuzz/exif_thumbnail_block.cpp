// libFuzzer target: the browser's own reading and editing of the EXIF block
// (segment search, directories, thumbnail place, orientation, replacement).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "browser/exif_thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As a whole JPEG file...
  const std::vector<uint8_t> file(data, data + size);
  TJpegExifSegment segment;
  if (FindJpegExifSegment(file, segment) && (segment.Start < 0 || segment.End > int64_t(file.size())))
    __builtin_trap();
  // ...and as the TIFF structure of an EXIF block.
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), data, data + size);
  const std::vector<uint8_t> thumb = ExifThumbnailBytes(block);
  (void)ExifBlockOrientation(block);
  const std::vector<uint8_t> jpeg(size % 300 + 1, 0x5A);
  std::vector<uint8_t> out;
  if (ReplaceExifThumbnail(block, jpeg, 12, 9, 1, out)) {
    // What was written reads back.
    if (ExifThumbnailBytes(out) != jpeg) __builtin_trap();
  }
  return 0;
}
