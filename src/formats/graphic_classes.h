#pragma once
// The picture classes of the format list. The family's classes load through
// their own readers; the editor's general classes (bitmaps, icons,
// metafiles, JPEG) load through TImagingIO.
#include <functional>
#include <string>
#include <string_view>

#include "formats/picture_registry.h"
#include "platform/exceptions.h"

const TGraphicClass& BitmapGraphicClass();
const TGraphicClass& IconGraphicClass();
const TGraphicClass& MetafileGraphicClass();
const TGraphicClass& JPEGGraphicClass();
const TGraphicClass& TargaGraphicClass();
const TGraphicClass& TIFFGraphicClass();
const TGraphicClass& EPSGraphicClass();
const TGraphicClass& PCXGraphicClass();
const TGraphicClass& RLAGraphicClass();
const TGraphicClass& SGIGraphicClass();
const TGraphicClass& PSDGraphicClass();
const TGraphicClass& PPMGraphicClass();
const TGraphicClass& AutodeskGraphicClass();
const TGraphicClass& PCDGraphicClass();
const TGraphicClass& CUTGraphicClass();
const TGraphicClass& PSPGraphicClass();
const TGraphicClass& PNGGraphicClass();
// The GIF picture class (TGIFImage): a file loads as its first frame on a
// bitmap of the logical screen's size.
const TGraphicClass& GIFGraphicClass();
// The input/output's GIF reader as a picture class: the one that answers
// GIF files in the picture registry, as the editor reads them everywhere.
const TGraphicClass& ImagingGIFGraphicClass();

// The PNG class over libpng (TPngGraphic): a file loads through TPngImage.
const TGraphicClass& PngImageGraphicClass();
// Its own registration ("PNG", "Portable Network Graphics"); the reader
// family, registered after it, answers PNG files for the previews. Runs once
// however often it is called; the unregistration takes it out again.
void RegisterPngPictureClass();
void UnregisterPngPictureClass();

// The GIF class's own registration ("gif", "GIF Image"), followed by the
// input/output's GIF reader for the same extension, which therefore answers
// GIF files. Runs once however often it is called; the unregistration takes
// both classes out again.
void RegisterGIFPictureClass();
void UnregisterGIFPictureClass();

// The refusal of a file that ended while a reader read it: the reader's own
// words when it said what it was reading, else where the file ends.
[[noreturn]] void RaiseEndedEarly(const EReadError& error, const std::filesystem::path& fileName,
                                  std::string_view label);

// A file loaded with a reader of the family, as a bitmap of that reader. A
// file shorter than its picture raises "Stream read error in <label> file: ...";
// a reader that found no picture without raising is refused with its reason.
template <class Reader>
std::shared_ptr<TBitmap> LoadWithReader(const std::filesystem::path& fileName, std::string_view label) {
  auto reader = std::make_shared<Reader>();
  try {
    reader->LoadFromFile(fileName);
  } catch (const EReadError& e) {
    RaiseEndedEarly(e, fileName, label);
  }
  if (reader->Empty() && !reader->Refusal().empty()) reader->RaiseRefusal(label);
  return reader;  // the shared_ptr deletes it as a Reader
}
// The loader of a picture class whose files a reader of the family reads.
template <class Reader>
std::function<std::shared_ptr<TBitmap>(const std::filesystem::path&)> ReaderLoader(std::string label) {
  return [label](const std::filesystem::path& fileName) { return LoadWithReader<Reader>(fileName, label); };
}
// A file loaded through TImagingIO (format found by content, then by
// extension); EInvalidGraphic with its reason when it cannot.
std::shared_ptr<TBitmap> LoadThroughImagingIO(const std::filesystem::path& fileName);
