/*
 * Writes a bitmap to a file, picking the writer from the upper-cased extension and the save
 * dialog's parameters. A BMP not in 24-bit goes out as it is, a GIF through the picture classes
 * when dithering or through SaveGifThroughIO otherwise, and anything else through a fresh
 * TImagingIO given the dialog's parameters.
 */
#include "app/palette_bitmap_save.h"

#include <QString>
#include <filesystem>

#include "app/picture_load_save.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/text_utils.h"

namespace {

// Upper-cased so ".gif" and ".GIF" match alike.
std::string UpperExt(const std::string& fileName) {
  return QString::fromStdString(FileExtension(fileName)).toUpper().toStdString();
}

void ThrowWhenAborted(const TImagingIO& io) {
  if (io.Aborting) throw EInvalidGraphic(io.AbortReason.empty() ? "the picture could not be written" : io.AbortReason);
}

}  // namespace

void SavePaletteBitmap(TBitmap& bitmap, const std::string& fileName, TImagingIO& dialogIO, bool dither) {
  if (bitmap.Empty()) throw EInvalidGraphic("There is no picture to save");
  const TIOParamsVals& dialog = dialogIO.Params();
  // Bits per pixel, e.g. 8 bits per sample times 1 sample gives 8.
  const int bits = dialog.BITSPERSAMPLE * dialog.SAMPLESPERPIXEL;
  const bool transparent = dialog.GIF_TRANSPARENT;
  const std::string ext = UpperExt(fileName);

  // A 24-bit BMP falls through to the TImagingIO path below.
  if (ext == ".BMP" && bitmap.PixelFormat() != pf24bit) {
    // As it is, palette or fourth byte and all.
    bitmap.SaveToFile(fileName);
    return;
  }
  if (ext == ".GIF" && dither) {
    TPictureClassSave options;
    options.Dither = true;
    options.Transparent = transparent;
    options.Bits = bits;
    SaveWithPictureClasses(bitmap, fileName, options);
    return;
  }
  if (ext == ".GIF") {
    SaveGifThroughIO(bitmap, fileName, bits, transparent);
    return;
  }
  TImagingIO io;
  io.Params().Assign(dialog);
  io.SetAttachedBitmap(&bitmap);
  io.SaveToFile(fileName);
  // An abort raises EInvalidGraphic, with a default message when no reason was given.
  ThrowWhenAborted(io);
}
