#pragma once
// New image layers from the Layer and Edit menus: blank layers, layers from
// picture files, from the system clipboard and from the object clipboard
// (the current object, "oggetto.bmp" in the run folder, a 24-bit picture in
// the side-by-side form: colour on the left, transparency as grey on the
// right, 0 opaque).
//
// Making a layer records no undo step: the undo ring keeps pictures of
// layers as they were before a change, and a new layer had none. Undo after
// a new layer takes back the change before it and leaves the layer (and its
// row in the Layers window) as it is.
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"

class TDocument;

// The object clipboard file in the run folder.
inline constexpr const char* kObjectClipboardName = "oggetto.bmp";
// The name of layers made from the object clipboard or blank.
inline constexpr const char* kNewLayerName = "newlayer";
// Shown when a layer is asked from an empty object clipboard.
inline constexpr const char* kNoObjectMessage = "No Object is available in the clipboard";
// Shown for a PNG without an alpha channel where one with alpha is asked.
inline constexpr const char* kNot32BitPngMessage =
    "This file is not a 32 bit pixel format PNG : Object could not be imported ";

std::string ObjectClipboardFile();
bool ObjectClipboardExists();
// Writes the object clipboard (a side-by-side picture).
void SaveObjectClipboard(const TBitmap& object);
// Loads the object clipboard as 24 bits; an empty bitmap when there is none.
void LoadObjectClipboard(TBitmap& object);
// A picture made a fully opaque object: twice as wide, the right half black.
void MakeOpaqueObject(TBitmap& picture);

// Adds an image layer from a 32-bit or side-by-side bitmap at the position
// rule of AddImageLayer (a pending layer resize applied first), marks the
// picture changed and refreshes. Returns the new layer's number, 0 when no
// layer was made (the layer limit's message was shown, no picture is open,
// or the layer's file could not be written: then `notWritten`, when given,
// is set).
int CreateImageLayer(TDocument& document, TBitmap& bitmap, int positionFrom, const std::string& name,
                     bool* notWritten = nullptr);
// A white layer of the size at 0, 0 named "newlayer" (the "New Layer :"
// window's "Create").
int NewBlankLayer(TDocument& document, int width, int height);
// A layer from the object clipboard, at 0, 0 or where the position rule of
// AddImageLayer puts it; without one the message "No Object is available in
// the clipboard" and 0; `notWritten` as for CreateImageLayer. (The main
// window's command of the same name adds what the window shows around it.)
int NewLayerFromObject(TDocument& document, const std::string& name, int positionFrom = -1,
                       bool* notWritten = nullptr);
// The picture made a fully opaque object that becomes the object clipboard
// ("Paste from Clipboard as new Layer"); `object` receives it.
void PictureToObjectClipboard(const TBitmap& picture, TBitmap& object);
// Makes a layer named `name` from the object clipboard; returns its number,
// 0 when none was made.
using TObjectLayerMaker = std::function<int(const std::string& name, const TBitmap& object)>;
// "From any File..": each file, in order, becomes an opaque object (the
// object clipboard) and a layer named after the file without folder and
// extension, made by `make` (NewLayerFromObject when none is given). A file
// that cannot be read stops the command with its error. Returns the number
// of layers made.
int NewLayersFromFiles(TDocument& document, const std::vector<std::string>& files, const TObjectLayerMaker& make = {});
// "From 32 bit PNG with alpha channel..": when the first file is a ".png",
// each file with an alpha channel becomes a layer at 0, 0 named after the
// file, its transparency kept (`afterEach` runs after every file read); a
// PNG without alpha shows the 32-bit message. One refresh at the end.
// Returns the number of layers made.
int NewLayersFrom32BitPngs(TDocument& document, const std::vector<std::string>& files,
                           const std::function<void()>& afterEach = {});
// A layer at 0, 0 named after the file (a pending layer resize applied
// first); no redraw. `notWritten`, when given, tells whether the layer's file
// could not be written.
bool AddLayerFromFile(TDocument& document, TBitmap& picture, const std::string& file, bool* notWritten = nullptr);
// With a picture open and the first chosen file a ".png": reads each file as
// a 32-bit PNG and hands it to `make`, then runs `afterEach`; one without
// transparency says so; a file that cannot be read stops the command with
// its error. Ends with one refresh (with activation); returns how many
// `make` took.
int ForEach32BitPng(TDocument& document, const std::vector<std::string>& files,
                    const std::function<bool(TBitmap& picture, const std::string& file)>& make,
                    const std::function<void()>& afterEach = {});
