#pragma once
// The picture classes of the format list. The family's Photoshop, Photo-CD,
// Dr. Halo and portable map classes load through their own readers; the
// editor's general classes (bitmaps, icons, metafiles, JPEG) and the Targa,
// TIFF, PCX and PNG classes load through TImagingIO; the EPS, RLA, SGI,
// Autodesk and Paint Shop Pro classes have no loader yet.
#include "formats/picture_registry.h"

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

// A file loaded with a reader of the family, as a bitmap of that reader.
template <class Reader>
std::shared_ptr<TBitmap> LoadWithReader(const std::filesystem::path& fileName) {
  auto reader = std::make_shared<Reader>();
  reader->LoadFromFile(fileName);
  return reader;  // the shared_ptr deletes it as a Reader
}
// A file loaded through TImagingIO (format found by content, then by
// extension); EInvalidGraphic with its reason when it cannot.
std::shared_ptr<TBitmap> LoadThroughImagingIO(const std::filesystem::path& fileName);
