/*
 * Keeps two lists whose entries are owned through unique_ptr: class entries, each counting its
 * extensions, and extension entries, each pointing back to its class entry. RegisterFileFormat
 * adds an extension or moves it to another class, and passes every registration on to the picture
 * registry. A class entry whose count drops to 0 is removed and its class unregistered from the
 * picture registry. Clear (also run by the destructor) unregisters the classes still listed. The
 * process-wide list is created by the first RegisterGraphicReaderFormats call and deleted by the
 * matching last UnregisterGraphicReaderFormats call.
 */
#include "formats/file_format_list.h"

#include <algorithm>
#include <cctype>

#include "formats/graphic_classes.h"
#include "platform/exceptions.h"

TFileFormatList* GraphicFormatList = nullptr;

namespace {

// Compares case-insensitively per character, casting to unsigned char before std::tolower because
// negative char values are not valid arguments for it. For example, "JPG" matches "jpg".
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The number of RegisterGraphicReaderFormats calls not yet matched by
// UnregisterGraphicReaderFormats.
int g_unitCount = 0;

}  // namespace

TFileFormatList::~TFileFormatList() { Clear(); }

// A linear search that returns the first case-insensitive match.
int TFileFormatList::IndexOfExtension(std::string_view extension) const {
  if (extension.empty()) return -1;
  for (size_t i = 0; i < extensions_.size(); ++i)
    if (SameText(extensions_[i]->Extension, extension)) return int(i);
  return -1;
}

int TFileFormatList::IndexOfClass(const TGraphicClass* graphicClass) const {
  for (size_t i = 0; i < classes_.size(); ++i)
    if (classes_[i]->GraphicClass == graphicClass) return int(i);
  return -1;
}

// Finds the class entry or creates one with an empty description, then counts the extension and
// links it to the class entry. The caller sets the description afterwards, so the last non-empty
// common description given wins.
TClassEntry* TFileFormatList::Attach(TExtensionEntry& entry, const TGraphicClass* graphicClass) {
  const int index = IndexOfClass(graphicClass);
  TClassEntry* cls;
  if (index >= 0) {
    cls = classes_[size_t(index)].get();
  } else {
    // TClassEntry pointers held by extension entries stay valid when the vector grows, because
    // only the unique_ptrs move.
    classes_.push_back(std::make_unique<TClassEntry>(TClassEntry{graphicClass, "", 0}));
    cls = classes_.back().get();
  }
  ++cls->Count;
  entry.ClassReference = cls;
  return cls;
}

// The entry must be in classes_. Erasing destroys it, so the pointer must not be used afterwards.
void TFileFormatList::RemoveClassEntry(TClassEntry* entry) {
  UnregisterPictureClass(entry->GraphicClass);
  classes_.erase(std::find_if(classes_.begin(), classes_.end(), [&](const auto& c) { return c.get() == entry; }));
}

void TFileFormatList::RegisterFileFormat(std::string_view extension, std::string_view common,
                                         std::string_view individual, TFormatKinds kinds, bool replace,
                                         const TGraphicClass* graphicClass) {
  // An empty extension is ignored without any registration.
  if (extension.empty()) return;
  const int index = IndexOfExtension(extension);
  TExtensionEntry* entry;
  if (index < 0) {
    extensions_.push_back(std::make_unique<TExtensionEntry>(TExtensionEntry{std::string(extension),
                                                                            std::string(individual), kinds, nullptr}));
    entry = extensions_.back().get();
    TClassEntry* cls = Attach(*entry, graphicClass);
    if (!common.empty()) cls->Description = common;
  } else {
    // The lookup is case-insensitive, so "BMP" after "bmp" also throws. The throw happens before
    // anything changes.
    if (!replace) throw EInvalidGraphic(FormatGraphicMessage(kRegisterTwice, {extension}));
    entry = extensions_[size_t(index)].get();
    TClassEntry* old = entry->ClassReference;
    // When the class is the same, counts stay as they are. Otherwise the new class is attached
    // before the old count drops, so the extension never points to a removed entry.
    if (old->GraphicClass != graphicClass) {
      TClassEntry* cls = Attach(*entry, graphicClass);
      if (!common.empty()) cls->Description = common;
      if (--old->Count == 0) RemoveClassEntry(old);
    }
  }
  // The extension and description as given now, even when the extension was
  // listed before (in another case, or with a description of its own).
  const std::string description = !individual.empty() ? std::string(individual) : entry->ClassReference->Description;
  RegisterPictureFormat(extension, description, graphicClass);
}

// With an extension given, graphicClass is not used; the class entry comes from the extension's
// entry.
void TFileFormatList::UnregisterFileFormat(std::string_view extension, const TGraphicClass* graphicClass) {
  if (!extension.empty()) {
    const int index = IndexOfExtension(extension);
    if (index < 0) return;
    TClassEntry* cls = extensions_[size_t(index)]->ClassReference;
    // The picture registry forgets a class only with its last extension;
    // until then it keeps every registration of it.
    if (--cls->Count == 0) RemoveClassEntry(cls);
    extensions_.erase(extensions_.begin() + index);
    return;
  }
  const int index = IndexOfClass(graphicClass);
  if (index < 0) return;
  TClassEntry* cls = classes_[size_t(index)].get();
  // Walks backwards so that erasing does not shift entries still to be visited, and stops once the
  // class count reaches 0.
  for (int i = int(extensions_.size()) - 1; i >= 0 && cls->Count > 0; --i) {
    if (extensions_[size_t(i)]->ClassReference != cls) continue;
    extensions_.erase(extensions_.begin() + i);
    --cls->Count;
  }
  RemoveClassEntry(cls);
}

void TFileFormatList::Clear() {
  // Only classes need unregistering, because the picture registry is told about classes; the
  // extension entries, with their pointers into classes_, go with the lists.
  for (const auto& c : classes_) UnregisterPictureClass(c->GraphicClass);
  extensions_.clear();
  classes_.clear();
}

// ---- the family's registrations ----------------------------------------------------------------

void RegisterGraphicReaderFormats() {
  // Only the first call builds the list; later calls just count.
  if (g_unitCount++ > 0) return;
  GraphicFormatList = new TFileFormatList;
  TFileFormatList& l = *GraphicFormatList;
  const TFormatKinds raster = fkRaster;
  // Order matters for descriptions: the first extension of a class ("jfif", "tiff", "pcx" and so
  // on) sets the common description, and later ones with an empty common keep it.
  l.RegisterFileFormat("bmp", "Windows bitmaps", "", raster, false, &BitmapGraphicClass());
  l.RegisterFileFormat("ico", "Windows icons", "", raster, false, &IconGraphicClass());
  l.RegisterFileFormat("wmf", "Windows metafiles", "", fkVector, false, &MetafileGraphicClass());
  l.RegisterFileFormat("emf", "Windows metafiles", "Windows enhanced meta files", fkVector, false,
                       &MetafileGraphicClass());
  l.RegisterFileFormat("jfif", "JPG images", "JFIF images", raster, false, &JPEGGraphicClass());
  l.RegisterFileFormat("jpg", "", "JPG images", raster, false, &JPEGGraphicClass());
  l.RegisterFileFormat("jpe", "", "JPE images", raster, false, &JPEGGraphicClass());
  l.RegisterFileFormat("jpeg", "", "JPEG images", raster, false, &JPEGGraphicClass());
  l.RegisterFileFormat("rle", "Windows bitmaps", "Run length encoded Windows bitmaps", raster, false,
                       &BitmapGraphicClass());
  l.RegisterFileFormat("dib", "", "Device independant Windows bitmaps", raster, false, &BitmapGraphicClass());
  l.RegisterFileFormat("win", "Truevision images", "", raster, false, &TargaGraphicClass());
  for (const char* ext : {"vst", "vda", "tga", "icb"}) l.RegisterFileFormat(ext, "", "", raster, false, &TargaGraphicClass());
  l.RegisterFileFormat("tiff", "Tagged image file format images", "Macintosh TIFF images", raster | fkMultiImage, false,
                       &TIFFGraphicClass());
  l.RegisterFileFormat("tif", "", "PC TIF images", raster | fkMultiImage, false, &TIFFGraphicClass());
  l.RegisterFileFormat("fax", "", "GFI fax images", raster | fkMultiImage, false, &TIFFGraphicClass());
  l.RegisterFileFormat("eps", "Encapsulated Postscript images", "", raster, false, &EPSGraphicClass());
  l.RegisterFileFormat("pcx", "ZSoft Paintbrush images", "", raster, false, &PCXGraphicClass());
  l.RegisterFileFormat("pcc", "", "", raster, false, &PCXGraphicClass());
  l.RegisterFileFormat("scr", "", "Word 5.x screen capture images", raster, false, &PCXGraphicClass());
  l.RegisterFileFormat("rpf", "Alias/Wavefront images", "", raster, false, &RLAGraphicClass());
  l.RegisterFileFormat("rla", "", "", raster, false, &RLAGraphicClass());
  l.RegisterFileFormat("sgi", "SGI images", "SGI true color images", raster, false, &SGIGraphicClass());
  l.RegisterFileFormat("rgba", "", "SGI true color images with alpha", raster, false, &SGIGraphicClass());
  l.RegisterFileFormat("rgb", "", "SGI true color images", raster, false, &SGIGraphicClass());
  l.RegisterFileFormat("bw", "", "SGI black/white images", raster, false, &SGIGraphicClass());
  l.RegisterFileFormat("psd", "Photoshop images", "", raster | fkLayered, false, &PSDGraphicClass());
  l.RegisterFileFormat("pdd", "", "", raster | fkLayered, false, &PSDGraphicClass());
  l.RegisterFileFormat("ppm", "Portable map images", "Portable pixel map images", raster, false, &PPMGraphicClass());
  l.RegisterFileFormat("pgm", "", "Portable gray map images", raster, false, &PPMGraphicClass());
  l.RegisterFileFormat("pbm", "", "Portable bitmap images", raster, false, &PPMGraphicClass());
  l.RegisterFileFormat("cel", "Autodesk images", "", raster, false, &AutodeskGraphicClass());
  l.RegisterFileFormat("pic", "Autodesk images", "", raster, false, &AutodeskGraphicClass());
  l.RegisterFileFormat("pcd", "Kodak Photo-CD images", "", raster, false, &PCDGraphicClass());
  l.RegisterFileFormat("cut", "Dr. Halo images", "", raster, false, &CUTGraphicClass());
  l.RegisterFileFormat("psp", "Paintshop Pro images", "", raster | fkVector, false, &PSPGraphicClass());
  l.RegisterFileFormat("png", "Portable network graphic images", "", raster, false, &PNGGraphicClass());
}

void UnregisterGraphicReaderFormats() {
  // Does nothing when there is no registration left, and only the call that brings the count to 0
  // tears the list down.
  if (g_unitCount == 0 || --g_unitCount > 0) return;
  TFileFormatList& l = *GraphicFormatList;
  for (const TGraphicClass* c : {&PSPGraphicClass(), &PSDGraphicClass(), &TargaGraphicClass(), &TIFFGraphicClass(),
                                 &SGIGraphicClass(), &PCXGraphicClass(), &AutodeskGraphicClass(), &PCDGraphicClass(),
                                 &PPMGraphicClass(), &CUTGraphicClass(), &RLAGraphicClass()})
    l.UnregisterFileFormat("", c);
  // Only "rle" and "dib" are taken off individually, which leaves the Bitmap class with "bmp".
  // That class and every other one still listed are unregistered by Clear when the list is deleted
  // below.
  l.UnregisterFileFormat("rle", &BitmapGraphicClass());
  l.UnregisterFileFormat("dib", &BitmapGraphicClass());
  l.UnregisterFileFormat("", &PNGGraphicClass());
  delete GraphicFormatList;
  GraphicFormatList = nullptr;
}
