#pragma once
// Picture load and save routines: the one module through which the editor and
// the other subsystems move pictures between platform bitmaps, memory streams
// and files, and which decides the codec and parameters of each road.
//
// Sections, in the order the module grows:
//   1. BMP streams: the working copies of dialogs, undo copies and the
//      pictures of project files (here now).
//   2. Loading pictures for editing and into 24-bit bitmaps
//      (OpenPictureFile, LoadPictureIntoBitmap).
//   3. 32-bit pictures with transparency (Load32BitPng, Load32BitBmp,
//      Save32BitPicture).
//   4. Writers of the save dialogs, the batch processor, the web album and
//      e-mail (SavePaletteBitmap, SaveBitmapByExtension, CopyJpegMetadata).
//   5. Icons and the screen grab (BitmapToIcon, CaptureScreenArea).
#include "platform/bitmap.h"
#include "platform/streams.h"

// ---------------------------------------------------------------------------
// 1. BMP streams

// Rewinds the stream to position 0 and writes the bitmap there as a complete
// BMP file image. The stream is not shortened: when it held a longer image
// before, that image's tail stays after the new one, and the new image's own
// file header gives its length (copy that many bytes, not the stream's size).
// An empty bitmap has no BMP image; the stream is emptied instead, so that
// StreamToBitmap gives an empty bitmap rather than the stale older picture.
void BitmapToStream(const TBitmap& bitmap, TMemoryStream& stream);

// Rewinds the stream and loads the bitmap from the BMP image at its start
// (an empty stream gives an empty bitmap). Throws EInvalidGraphic when the stream holds no valid image; the bitmap is
// then left as it was.
void StreamToBitmap(TBitmap& bitmap, TMemoryStream& stream);
