#include "formats/graphic_classes.h"

#include "formats/drhalo_reader.h"
#include "formats/photocd_reader.h"
#include "formats/photoshop_reader.h"
#include "formats/pxm_reader.h"
#include "imageio/imaging_io.h"
#include "platform/exceptions.h"

std::shared_ptr<TBitmap> LoadThroughImagingIO(const std::filesystem::path& fileName) {
  auto picture = std::make_shared<TBitmap>();
  TImagingIO io;
  io.SetAttachedBitmap(picture.get());
  io.LoadFromFileDetected(fileName);
  if (io.Aborting || picture->Empty())
    throw EInvalidGraphic("Cannot load image. " + (io.AbortReason.empty() ? std::string("Unreadable file.") : io.AbortReason));
  return picture;
}

namespace {

TGraphicClass Through(const char* name, const char* label) { return {name, label, LoadThroughImagingIO}; }

}  // namespace

const TGraphicClass& BitmapGraphicClass() {
  static const TGraphicClass c = Through("TBitmap", "BMP");
  return c;
}
const TGraphicClass& IconGraphicClass() {
  static const TGraphicClass c = Through("TIcon", "ICO");
  return c;
}
const TGraphicClass& MetafileGraphicClass() {
  static const TGraphicClass c = Through("TMetafile", "WMF/EMF");
  return c;
}
const TGraphicClass& JPEGGraphicClass() {
  static const TGraphicClass c = Through("TJPEGImage", "JPEG");
  return c;
}
const TGraphicClass& TargaGraphicClass() {
  static const TGraphicClass c = Through("TTargaGraphic", "TGA");
  return c;
}
const TGraphicClass& TIFFGraphicClass() {
  static const TGraphicClass c = Through("TTIFFGraphic", "TIF/TIFF");
  return c;
}
const TGraphicClass& EPSGraphicClass() {
  static const TGraphicClass c{"TEPSGraphic", "EPS", nullptr};
  return c;
}
const TGraphicClass& PCXGraphicClass() {
  static const TGraphicClass c = Through("TPCXGraphic", "PCX");
  return c;
}
const TGraphicClass& RLAGraphicClass() {
  static const TGraphicClass c{"TRLAGraphic", "RLA", nullptr};
  return c;
}
const TGraphicClass& SGIGraphicClass() {
  static const TGraphicClass c{"TSGIGraphic", "SGI", nullptr};
  return c;
}
const TGraphicClass& PSDGraphicClass() {
  static const TGraphicClass c{"TPSDGraphic", kPSDLabel, LoadWithReader<TPSDGraphic>};
  return c;
}
const TGraphicClass& PPMGraphicClass() {
  static const TGraphicClass c{"TPPMGraphic", kPPMLabel, LoadWithReader<TPPMGraphic>};
  return c;
}
const TGraphicClass& AutodeskGraphicClass() {
  static const TGraphicClass c{"TAutodeskGraphic", "Autodesk", nullptr};
  return c;
}
const TGraphicClass& PCDGraphicClass() {
  static const TGraphicClass c{"TPCDGraphic", kPCDLabel, LoadWithReader<TPCDGraphic>};
  return c;
}
const TGraphicClass& CUTGraphicClass() {
  static const TGraphicClass c{"TCUTGraphic", kCUTLabel, LoadWithReader<TCUTGraphic>};
  return c;
}
const TGraphicClass& PSPGraphicClass() {
  static const TGraphicClass c{"TPSPGraphic", "PSP", nullptr};
  return c;
}
const TGraphicClass& PNGGraphicClass() {
  static const TGraphicClass c = Through("TPNGGraphic", "PNG");
  return c;
}
