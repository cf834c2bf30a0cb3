// Picture load and save routines (see the header for the sections).
#include "app/picture_load_save.h"

// ---------------------------------------------------------------------------
// 1. BMP streams

void BitmapToStream(const TBitmap& bitmap, TMemoryStream& stream) {
  if (bitmap.Empty()) {
    stream.Clear();
    return;
  }
  stream.SetPosition(0);
  bitmap.SaveToStream(stream);
}

void StreamToBitmap(TBitmap& bitmap, TMemoryStream& stream) {
  stream.SetPosition(0);
  bitmap.LoadFromStream(stream);
}
