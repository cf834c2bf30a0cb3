#pragma once
// Objects: pictures with their own transparency in the side-by-side form (a
// 24-bit bitmap twice as wide, the colour picture left, the transparency
// right as grey, 0 opaque, 255 invisible). The Edit commands copy the work
// area or the selection into the object clipboard, the Object menu imports
// pictures and object files into it and into the Objects Repository, and
// exports it. These routines work on the document and files; the window
// puts pictures on the system clipboard and shows the current object.
#include <functional>
#include <string>
#include <vector>

#include "app/document_state.h"
#include "dialogs/dialog_host.h"
#include "platform/bitmap.h"

class TDocument;

inline constexpr const char* kZeroSelectionMessage = "One dimension of the selection to be copied is zero";
inline constexpr const char* kRepositoryFullMessage =
    "Too many objects in memory or Objects are Too Large to be stored, some objects could not be imported into the "
    "Repository!";
inline constexpr const char* kClipboard32BitQuestion =
    "Vardo has detected that the clipboard content is a 32bit picture , do you want Vardo try to read the mask "
    "information for this picture ?";
// The errors of a file that cannot become an object (followed by its name).
inline constexpr const char* kObjectTooLargeMessage = "The picture is too large to become an object: ";
inline constexpr const char* kNoPictureInFileMessage = "The file holds no picture: ";
// The repository takes no further file once it holds this many million bytes.
inline constexpr double kRepositoryLimitUnits = 30.0;

// The bounding box of selected cells: MinX, MinY, MaxX, MaxY and EndX, EndY
// one past the maxima. With no cell the box stays inverted (MinX > MaxX).
struct TMaskBounds {
  int MinX = 0, MinY = 0, MaxX = -1, MaxY = -1, EndX = 0, EndY = 0;
  bool Empty() const { return MinX > MaxX || MinY > MaxY; }
};
// The box of the set cells with x1 <= x <= x2 and y1 <= y <= y2 (cells
// outside the array are not looked at).
TMaskBounds FindMaskBounds(const tmaskarray& mask, int x1, int y1, int x2, int y2);
// The same over the whole array.
TMaskBounds FindMaskArrayBounds(const tmaskarray& mask);

// The kinds of repository imports.
enum TObjectImportKind { oikObjectFile = 0, oikPicture = 1, oikClipart = 2, oikPng32 = 3, oikBmp32 = 4 };

// A picture made an object in place: twice as wide, the right half 0
// (opaque), or 255 where the pixel equals the key colour exactly.
void MakeObjectFromPicture(TBitmap& bitmap, bool useKeyColour, TColor keyColour);
// A 32-bit picture (byte 3 the transparency) made a side-by-side object.
void ObjectFromAlpha(TBitmap& bitmap);
// Loads one file as an object by kind: an object file as it is, a picture
// made an object (with the key colour of its pixel (0, 0) for clipart), a
// 32-bit picture in the side-by-side form. False for a 32-bit file without
// alpha; a file that cannot be read, or whose object would pass the picture
// limit, throws its error.
bool LoadObjectFile(TBitmap& object, const std::string& fileName, int kind);

// "Copy": the work area or the selection's box within it, of the composite
// (with layers) or the background, becomes the object clipboard; its colour
// half is left in `colour` for the system clipboard. False (after the
// zero-dimension message) when the box is empty.
bool CopySelectionToObject(TDocument& document, TBitmap& colour);
// "Cut" after the copy: the selected pixels (or the work area) become white
// in the background, or invisible in the current image layer. One undo step.
void CutSelection(TDocument& document);
// "Copy to Object": the current image layer becomes the object clipboard;
// false without one.
bool CopyLayerToObject(TDocument& document);
// A picture from the system clipboard as an object: with `useAlpha` a
// 32-bit picture's 4th bytes are its transparency, else it is opaque.
void ObjectFromClipboardPicture(TBitmap& picture, bool useAlpha);

// Imports files into the repository (clearing it first when asked); the
// repository stops taking files once it holds 30 million bytes and says so
// once; a 32-bit file without alpha is passed over with the 32-bit message.
// A file that cannot be read stops the import with its error (the
// repository keeps what was added). Returns the number added.
int AddObjectsToRepository(TObjectsRepository& repository, const std::vector<std::string>& files, bool clear,
                           int kind);
// The Object menu's imports: the first file (when it has the kind's
// extension, for the 32-bit kinds) becomes the object clipboard and is left
// in `shown`; then every file goes into the repository. False when the first
// did not become the object (a 32-bit file without alpha says so).
bool ImportObjectFiles(TObjectsRepository& repository, const std::vector<std::string>& files, int kind,
                       TBitmap& shown);
// The object clipboard written as a 32-bit PNG or BMP (by extension).
void ExportObject32(const std::string& fileName);
// "From Picture Frame PNG..": each 32-bit PNG, stretched to the background's
// size, becomes a layer at 0, 0 named after the file (`afterEach` runs after
// every file read); one refresh at the end. Returns the layers made.
int NewLayersFromFramePngs(TDocument& document, const std::vector<std::string>& files,
                           const std::function<void()>& afterEach = {});
