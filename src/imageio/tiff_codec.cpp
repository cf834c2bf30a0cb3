/*
 * Decides from a stream's first bytes whether it holds a TIFF, tells camera raw files apart by
 * their first directory, and registers the TIFF codec. Both tests put the stream back where they
 * found it, so the registered detector can run them one after the other from the same position.
 */
#include "imageio/tiff_codec.h"

#include "imageio/tiff_directory.h"
#include "imageio/tiff_lzw.h"
#include "imageio/tiff_reader.h"
#include "imageio/tiff_writer.h"
#include "platform/streams.h"

bool DetectTIFF(TStream& stream) {
  const int64_t pos = stream.Position();
  const int64_t size = stream.Size();
  bool result = false;
  uint8_t h[9] = {};
  // The header at the position; the byte after it is looked for at 8 from the stream's start.
  if (size > 8 && stream.Read(h, 8) == 8 && stream.Seek(8, TSeekOrigin::soBeginning) == 8 && stream.Read(h + 8, 1) == 1) {
    if (h[0] == 'I' && h[1] == 'I') {
      const uint32_t first = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
      result = int64_t(first) < size;
    } else if (h[0] == 'M' && h[1] == 'M') {
      const uint32_t first = uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | uint32_t(h[7]);
      result = int64_t(first) < size && h[8] != 0xBA;
    }
  }
  stream.SetPosition(pos);
  return result;
}

bool DetectRawCameraTIFF(TStream& stream) {
  const int64_t pos = stream.Position();
  bool result = false;
  int64_t base;
  bool intel;
  uint32_t first;
  // With headerAtPosition false the base is 0, so directory offsets count from the stream's start.
  // A zero first offset means there is no directory, and the file is not taken as raw.
  if (ReadTIFFHeader(stream, false, base, intel, first) && first != 0) {
    TTIFFDirectory dir;
    bool found = false;
    WalkTIFFDirectories(stream, base, intel, first, 0, dir, found);
    if (found) {
      const TTIFFEntry* dng = dir.Entry(50706);
      const TTIFFEntry* photometric = dir.Entry(262);
      if (dng != nullptr && dng->Type == 1 && dng->Count == 4) {
        result = true;
      } else if (photometric != nullptr && photometric->Type == 3 && photometric->Count == 1) {
        const int64_t v = dir.GetInteger(262, 0);
        result = v == 32803 || v == 34892;
      }
      // This test runs only when neither tag above decided. A main picture under 200 x 200 next to
      // SubIFDs and the standard ID is taken as a preview in front of raw data.
      if (!result && dir.Has(330) && dir.Has(37398))
        result = dir.GetInteger(256, 0) < 200 && dir.GetInteger(257, 0) < 200;
    }
  }
  stream.SetPosition(pos);
  return result;
}

void IERegisterTIFFCodec() {
  IERegisterTIFFLZWCodec();
  // The LZW coders are installed first. The detector accepts a TIFF only when it is not a camera
  // raw file.
  IESetInternalCodec(ioTIFF, {ReadTIFFStream, WriteTIFFStream, [](TStream& s, TIEFormatId) {
                                return DetectTIFF(s) && !DetectRawCameraTIFF(s);
                              }});
}
