#pragma once
// The picture registry: which picture class opens a file of a given extension
// for previews (the open-picture dialogs), with the description shown for it.
//
// A picture class is an identity (its address) with a name and a loader that
// makes a bitmap from a file. The reader family's classes load through their
// own readers; the editor's general classes (bitmaps, icons, metafiles, JPEG)
// load through TImagingIO. A class without a loader is listed but cannot
// open its files ("Cannot load image. Reading not supported for <label> files.").
//
// Entries are kept in registration order; an extension registered twice is
// found at its last registration.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"

struct TGraphicClass {
  std::string Name;   // the class name ("TPSDGraphic")
  std::string Label;  // the format in messages ("PSD or PDD")
  // Makes a bitmap of the file's picture; raises for files it cannot read.
  std::function<std::shared_ptr<TBitmap>(const std::filesystem::path&)> LoadFile;
  // The loader reads through TImagingIO (the editor's general reading), so
  // callers with their own TImagingIO settings may read the file themselves.
  bool ReadsThroughImagingIO = false;
};

struct TPictureFormat {
  std::string Extension;  // without the dot, as registered
  std::string Description;
  const TGraphicClass* GraphicClass = nullptr;
};

// Registers an extension (without dot) for a class.
void RegisterPictureFormat(std::string_view extension, std::string_view description, const TGraphicClass* graphicClass);
// Removes every extension of the class.
void UnregisterPictureClass(const TGraphicClass* graphicClass);
// The class registered last for the extension (with or without dot, any
// case); nullptr when none.
const TGraphicClass* PictureClassOfExtension(std::string_view extension);
// Every registration, in order.
std::vector<TPictureFormat> PictureFormats();
// Whether any extension of the class is registered.
bool PictureClassRegistered(const TGraphicClass* graphicClass);
// The open-dialog filter of the registry: "All (*.a *.b ...)" followed by one
// "Description (*.ext)" per extension, joined with ";;". An extension
// registered more than once is listed once, with its last registration (the
// one that answers it).
std::string PictureFilter();

// Loads a picture file with the class of its extension. EInvalidGraphic
// "Unknown picture file extension (.<ext>)" when none is registered, and the
// class's own errors; a loader that gives no picture is refused too.
std::shared_ptr<TBitmap> LoadPictureFile(const std::filesystem::path& fileName);
