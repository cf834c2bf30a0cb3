/*
 * Describes the graphic classes the picture registry uses. Each accessor returns one
 * function-local static descriptor that pairs a class name and a format label with a loader
 * turning a file into a shared TBitmap. BMP, ICO, metafiles, JPEG and one GIF entry load through
 * the imaging input/output. The format readers load through ReaderLoader or LoadTIFFFamily, and
 * GIF and PNG also have loaders built on their own image classes. GIF and PNG registration keeps a
 * counter, so only the first register call and the last unregister call reach the registry.
 */
#include "formats/graphic_classes.h"

#include "formats/autodesk_reader.h"
#include "formats/drhalo_reader.h"
#include "formats/gif_image.h"
#include "formats/reader_support.h"
#include "formats/pcx_reader.h"
#include "formats/photocd_reader.h"
#include "formats/photoshop_reader.h"
#include "formats/png_image.h"
#include "formats/png_reader.h"
#include "formats/psp_reader.h"
#include "formats/pxm_reader.h"
#include "formats/rla_reader.h"
#include "formats/sgi_reader.h"
#include "formats/targa_reader.h"
#include "formats/tiff_graphic.h"
#include "imageio/imaging_io.h"
#include "platform/exceptions.h"

// The imaging input/output picks the format from the file and loads it into the attached bitmap.
// An abort or an empty result is thrown as EInvalidGraphic, with a fixed text when the
// input/output gave no reason.
std::shared_ptr<TBitmap> LoadThroughImagingIO(const std::filesystem::path& fileName) {
  auto picture = std::make_shared<TBitmap>();
  TImagingIO io;
  io.SetAttachedBitmap(picture.get());
  io.LoadFromFileDetected(fileName);
  if (io.Aborting || picture->Empty())
    throw EInvalidGraphic("Cannot load image. " + (io.AbortReason.empty() ? std::string("Unreadable file.") : io.AbortReason));
  return picture;
}

void RaiseEndedEarly(const EReadError& error, const std::filesystem::path& fileName, std::string_view label) {
  // The label's usual read-error message; without its last character, it is the prefix looked for
  // in the caught error's text.
  const std::string family = GraphicStreamReadError(label).Message();
  const std::string said = error.what();
  // "Stream read error in <label> file: <what>." already says it.
  if (said.rfind(family.substr(0, family.size() - 1), 0) == 0) throw EInvalidGraphic(said);
  // The file size is read without throwing; when it cannot be read, the message leaves the byte
  // count out.
  std::error_code ec;
  const auto size = std::filesystem::file_size(fileName, ec);
  RaiseShortData(label, ec ? std::string("the file ends early") : "the file ends early, at byte " + std::to_string(size));
}

namespace {

// A descriptor whose loader is LoadThroughImagingIO.
TGraphicClass Through(const char* name, const char* label) { return {name, label, LoadThroughImagingIO, true}; }

// The logical screen is checked after loading and before the picture is copied into the bitmap.
std::shared_ptr<TBitmap> LoadGIFImage(const std::filesystem::path& fileName) {
  TGIFImage gif;
  gif.LoadFromFile(fileName);
  gif.CheckScreenSize();
  auto picture = std::make_shared<TBitmap>();
  gif.AssignTo(*picture);
  return picture;
}

// Counts of nested register calls per format.
int g_gifRegistrations = 0;
int g_pngRegistrations = 0;

std::shared_ptr<TBitmap> LoadPngImage(const std::filesystem::path& fileName) {
  TPngImage png;
  png.LoadFromFile(fileName);
  auto picture = std::make_shared<TBitmap>();
  // The PNG is copied in at 0, 0.
  png.CopyToBitmap(*picture, 0, 0);
  return picture;
}

// TIFF and EPS readers leave tiled pictures empty; a preview says why.
template <class Reader>
std::shared_ptr<TBitmap> LoadTIFFFamily(const std::filesystem::path& fileName) {
  auto picture = LoadWithReader<Reader>(fileName, kTIFFLabel);
  // The loaded picture is cast back to the reader type to read its tile properties.
  const Reader& reader = static_cast<Reader&>(*picture);
  if (reader.Tiled()) {
    const TImageProperties& p = reader.ImageProperties();
    // The message gives the directory offset and the tile size, e.g. "tiles of 256 x 256 pixels".
    RaiseNotSupported(kTIFFLabel, "Tiled pictures are",
                      "the directory at byte " + std::to_string(p.IFDOffset) + " sets tiles of " +
                          std::to_string(p.TileW) + " x " + std::to_string(p.TileH) + " pixels");
  }
  return picture;
}

}  // namespace

// Each descriptor is built on the first call and returned by reference. The register and
// unregister functions pass these addresses, so every call must get the same object.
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
  // ReaderLoader builds the loader for the given reader type and label.
  static const TGraphicClass c{"TTargaGraphic", kTargaLabel, ReaderLoader<TTargaGraphic>(kTargaLabel)};
  return c;
}
const TGraphicClass& TIFFGraphicClass() {
  static const TGraphicClass c{"TTIFFGraphic", kTIFFLabel, LoadTIFFFamily<TTIFFGraphic>};
  return c;
}
const TGraphicClass& EPSGraphicClass() {
  static const TGraphicClass c{"TEPSGraphic", kEPSLabel, LoadTIFFFamily<TEPSGraphic>};
  return c;
}
const TGraphicClass& PCXGraphicClass() {
  static const TGraphicClass c{"TPCXGraphic", kPCXLabel, ReaderLoader<TPCXGraphic>(kPCXLabel)};
  return c;
}
const TGraphicClass& RLAGraphicClass() {
  static const TGraphicClass c{"TRLAGraphic", kRLALabel, ReaderLoader<TRLAGraphic>(kRLALabel)};
  return c;
}
const TGraphicClass& SGIGraphicClass() {
  static const TGraphicClass c{"TSGIGraphic", kSGILabel, ReaderLoader<TSGIGraphic>(kSGILabel)};
  return c;
}
const TGraphicClass& PSDGraphicClass() {
  static const TGraphicClass c{"TPSDGraphic", kPSDLabel, ReaderLoader<TPSDGraphic>(kPSDLabel)};
  return c;
}
const TGraphicClass& PPMGraphicClass() {
  static const TGraphicClass c{"TPPMGraphic", kPPMLabel, ReaderLoader<TPPMGraphic>(kPPMLabel)};
  return c;
}
const TGraphicClass& AutodeskGraphicClass() {
  static const TGraphicClass c{"TAutodeskGraphic", kAutodeskLabel, ReaderLoader<TAutodeskGraphic>(kAutodeskLabel)};
  return c;
}
const TGraphicClass& PCDGraphicClass() {
  static const TGraphicClass c{"TPCDGraphic", kPCDLabel, ReaderLoader<TPCDGraphic>(kPCDLabel)};
  return c;
}
const TGraphicClass& CUTGraphicClass() {
  static const TGraphicClass c{"TCUTGraphic", kCUTLabel, ReaderLoader<TCUTGraphic>(kCUTLabel)};
  return c;
}
const TGraphicClass& PSPGraphicClass() {
  static const TGraphicClass c{"TPSPGraphic", kPSPLabel, ReaderLoader<TPSPGraphic>(kPSPLabel)};
  return c;
}
const TGraphicClass& PNGGraphicClass() {
  static const TGraphicClass c{"TPNGGraphic", kPNGLabel, ReaderLoader<TPNGGraphic>(kPNGLabel)};
  return c;
}
const TGraphicClass& GIFGraphicClass() {
  // Loads through TGIFImage itself, not through the imaging input/output.
  static const TGraphicClass c{"TGIFImage", "GIF", LoadGIFImage};
  return c;
}
const TGraphicClass& ImagingGIFGraphicClass() {
  static const TGraphicClass c = Through("TImagingGIF", "GIF");
  return c;
}

const TGraphicClass& PngImageGraphicClass() {
  static const TGraphicClass c{"TPngGraphic", "PNG", LoadPngImage};
  return c;
}

void RegisterPngPictureClass() {
  // Only the first call registers; later calls only raise the count.
  if (g_pngRegistrations++ > 0) return;
  RegisterPictureFormat("PNG", "Portable Network Graphics", &PngImageGraphicClass());
}

void UnregisterPngPictureClass() {
  // Unregisters only when the count falls to 0; a call with nothing registered does nothing.
  if (g_pngRegistrations == 0 || --g_pngRegistrations > 0) return;
  UnregisterPictureClass(&PngImageGraphicClass());
}

void RegisterGIFPictureClass() {
  if (g_gifRegistrations++ > 0) return;
  // The GIF class's own entry is shadowed at once: the input/output's
  // reader, registered next for the same extension, answers every GIF file,
  // and LoadGIFImage runs only when called through GIFGraphicClass by name.
  // The entry stays because the class registers itself for "gif" (it shows
  // in the registry's list of classes).
  RegisterPictureFormat("gif", "GIF Image", &GIFGraphicClass());
  RegisterPictureFormat("gif", "GIF Image", &ImagingGIFGraphicClass());
}

void UnregisterGIFPictureClass() {
  if (g_gifRegistrations == 0 || --g_gifRegistrations > 0) return;
  // The two GIF entries are removed in the reverse order of their registration.
  UnregisterPictureClass(&ImagingGIFGraphicClass());
  UnregisterPictureClass(&GIFGraphicClass());
}
