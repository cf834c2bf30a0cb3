#pragma once
// Picture load and save routines: the one module through which the editor and
// the other subsystems move pictures between platform bitmaps, memory streams
// and files, and which decides the codec and parameters of each road.
//
// Sections, in the order the module grows:
//   1. BMP streams: the working copies of dialogs, undo copies and the
//      pictures of project files.
//   2. Loading pictures for editing and into 24-bit bitmaps
//      (OpenPictureFile, LoadPictureIntoBitmap).
//   3. 32-bit pictures with transparency (Load32BitPng, Load32BitBmp,
//      Save32BitPicture).
//   4. Writers of the save dialogs, the batch processor, the web album and
//      e-mail (SavePaletteBitmap, SaveBitmapByExtension, CopyJpegMetadata).
//   5. Icons and the screen grab (BitmapToIcon, CaptureScreenArea).
#include <string>

#include "platform/bitmap.h"
#include "platform/icon.h"
#include "platform/streams.h"

class QScreen;

class TImagingIO;
class TIOParamsVals;

// ---------------------------------------------------------------------------
// 1. BMP streams

// Rewinds the stream to position 0 and writes the bitmap there as a complete
// BMP file image. The stream is not shortened: when it held a longer image
// before, that image's tail stays after the new one, and the new image's own
// file header gives its length (copy that many bytes, not the stream's size).
// An empty bitmap has no BMP image; the stream is emptied instead, so that
// StreamToBitmap gives an empty bitmap rather than the stale older picture.
void BitmapToStream(const TBitmap& bitmap, TMemoryStream& stream);

// Rewinds the stream and loads the bitmap from the BMP image at its start
// (an empty stream gives an empty bitmap). Throws EInvalidGraphic when the stream holds no valid image; the bitmap is
// then left as it was.
void StreamToBitmap(TBitmap& bitmap, TMemoryStream& stream);

// ---------------------------------------------------------------------------
// 2. Loading pictures for editing and into 24-bit bitmaps
//
// Both loads read with colour management on and sRGB as the output profile,
// so a picture with an embedded profile arrives converted to sRGB, and set
// the camera-raw parameters below. A file that cannot be read throws (an
// EFOpenError for a file that cannot be opened, EInvalidGraphic with the
// input/output's reason otherwise) and leaves the caller's bitmap as it was.

// The horizontal and vertical resolution a picture file gives.
struct TPictureResolution {
  int X = 120;
  int Y = 120;
};

// What opening a picture file learned besides the picture.
struct TPictureFileInfo {
  TPictureResolution Resolution;
  // The file is damaged: its data ended early or was corrupt and part of
  // the picture is missing (the rest was read).
  bool Damaged = false;
  // The file is whole but was shown otherwise than it declares: what was
  // shown, for the user (empty otherwise).
  std::string Note;
};

// The message after opening a damaged file (followed by the file's name), and
// the mark its project shows.
inline constexpr const char* kDamagedFileText = "The file is damaged: part of the picture is missing";
inline constexpr const char* kDamagedMark = " (damaged)";

// The picture for editing, 24 bits: frame `page` of multi-image files, the
// format by the file's content (by its extension for camera-raw files). The
// resolution is the file's, 120 when it gives none.
void OpenPictureFile(TBitmap& bitmap, int page, const std::string& fileName, TPictureResolution& resolution);
// The same telling also whether the file is damaged.
void OpenPictureFile(TBitmap& bitmap, int page, const std::string& fileName, TPictureFileInfo& info);
// The same with one resolution for both axes (the horizontal one).
void OpenPictureFile(TBitmap& bitmap, int page, const std::string& fileName, int& resolution);

// Any readable picture as 24 bits; transparent parts of icons and cursors
// become white.
void LoadPictureIntoBitmap(TBitmap& bitmap, const std::string& fileName);
// The same for a picture that will be made smaller: a file that can be
// decoded at a reduced scale (JPEG: 1/2, 1/4, 1/8) is decoded at the
// smallest scale whose picture still covers side x side, so that nothing the
// reduction needs is lost. fullWidth and fullHeight receive the size of the
// picture at full scale (the loaded size when no scale was used).
void LoadPictureCovering(TBitmap& bitmap, const std::string& fileName, int side, int& fullWidth, int& fullHeight);

// ---------------------------------------------------------------------------
// 3. 32-bit pictures with transparency
//
// In memory, in the run folder and in 32-bit BMP files byte 3 of a 32-bit
// pixel is the layer transparency (0 opaque, 255 invisible). PNG files carry
// standard alpha (255 opaque); the PNG class turns one into the other.

// A BMP file made 32-bit: a 32-bit file keeps its fourth bytes as the layer
// transparency; files of fewer bits get 0 there (opaque).
void Load32BitBmp(TBitmap& bitmap, const std::string& fileName);

// A PNG file with an alpha channel as a 32-bit bitmap (byte 3 = layer
// transparency). A PNG without alpha gives an empty bitmap (callers report
// "not a 32 bit pixel format PNG"); a file that cannot be read throws and
// leaves the bitmap as it was.
void Load32BitPng(TBitmap& bitmap, const std::string& fileName);

// Writes a 32-bit picture with transparency from a side-by-side bitmap (the
// colour picture left, the transparency picture right, red byte = layer
// transparency). ".png" is written with standard alpha (the PNG class turns
// the transparency round), ".bmp" as the 32-bit bitmap with its fourth bytes
// as they are; other extensions write nothing. The bitmap is left as the 32-bit colour picture of half the width
// (byte 3 the layer transparency). Errors reach the caller; the target is
// written through a temporary file.
void Save32BitPicture(TBitmap& bitmap, const std::string& fileName);

// ---------------------------------------------------------------------------
// 4. Writers of the batch processor, the web album and e-mail

// Writes the picture by the file's extension: ".bmp", ".tga", ".png" (bits 1,
// 4 or 8 reduce a copy to an optimised palette; 16, 24 and 32 set the
// caller's bitmap itself to that depth, and 16 then writes nothing), ".jpg"
// and ".jpeg" (quality, progressive), ".tif" and ".tiff", ".pcx", ".gif"
// (pictures of at least 24 x 24 pixels saved without dithering through the
// input/output writer, `SaveGifThroughIO`; the others through the GIF class
// with 2^bits colours for bits 3 to 8, octree palette, Floyd-Steinberg
// dithering when asked; the colour of pixel (0, 0) transparent when asked)
// and ".ico" (one 32 x 32 image of 256 colours, cut or extended, opaque).
// The other writes work on a copy. An existing file is replaced only once the
// new one is complete. False when the extension is not one of these or the
// write failed.
bool SaveBitmapByExtension(TBitmap& bitmap, const std::string& fileName, int jpegQuality, bool progressive,
                           bool dither, bool transparent, int bits, bool gifCompression = true);

// Writes the picture as an interlaced GIF of 2^bits colours through the
// input/output component's writer and its built-in LZW encoder; when
// `transparent`, the colour of pixel (0, 0) is the transparency colour. The
// picture is made 24-bit first. A refused write throws with its reason.
void SaveGifThroughIO(TBitmap& picture, const std::string& fileName, int bits, bool transparent);

// The picture reduced to 2^bits colours (1, 4 or 8 bits) with an octree
// palette made for it, each pixel taking its nearest entry.
void ReduceToOptimisedPalette(TBitmap& picture, int bits);

// How the GIF, PNG, Targa and icon picture classes write a picture.
struct TPictureClassSave {
  bool Dither = false;       // GIF: Floyd-Steinberg instead of nearest colour
  bool Transparent = false;  // GIF: the colour of pixel (0, 0) (and colours within 20 of it) transparent
  int Bits = 24;             // GIF: 2^bits colours (3 to 8); PNG: 1, 4, 8, 16 (writes nothing), 24 or 32 bits,
                             // the last three set on the caller's bitmap itself
  int IconSize = 32;         // icon width and height
  bool ScaleIcon = false;    // icon: the picture scaled to the icon size rather than cut or extended
};
// True for the extensions these classes write (".gif", ".png", ".tga",
// ".targa", ".ico", any case).
bool IsPictureClassExtension(const std::string& fileName);
// Writes the picture through those classes by the file's extension. Errors
// reach the caller; an existing file is replaced only once the new one is
// complete. False (nothing written) for other extensions.
bool SaveWithPictureClasses(TBitmap& bitmap, const std::string& fileName, const TPictureClassSave& options);

// Writes as SaveBitmapByExtension does, but a picture that was not written
// throws (EWriteError with the system's reason), and a JPEG target carries
// the EXIF and IPTC of the JPEG `metadataSource` (when given; read with
// ReadSourceMetadata) in its one write. Returns "" when those went in (or
// the source has none), else the message that the picture was saved without
// them, and why (CameraDataLostText).
std::string SavePictureFile(TBitmap& bitmap, const std::string& fileName, int jpegQuality, bool progressive,
                            bool dither, bool transparent, int bits, const std::string& metadataSource = {});

// Puts the EXIF and IPTC blocks of `source` (the parameters read from the
// picture's source JPEG) into the writer's parameters, so that the JPEG the
// writer saves next carries them in the same write, in the places that
// injecting them into the written file would give. The EXIF block gets the
// software text; an EXIF thumbnail is replaced by one of `bitmap` with the
// old thumbnail's longer side (resampled with rfFastLinear). The writer's own EXIF
// fields and IPTC list are emptied, so that the save does not write them
// over the blocks placed. `source` may be the writer's own parameters.
// Returns "" when every block the source has went in, else which was left
// out and why.
std::string CopyJpegMetadata(const TIOParamsVals& source, TIOParamsVals& writer, const TBitmap& bitmap,
                             const std::string& software);
// The same with the parameters of `sourceFile`, read with ReadSourceMetadata;
// "" or why the camera data were left out (the file gone, unreadable, a
// block that does not fit). Safe on any thread.
std::string CopyJpegMetadataOf(const std::string& sourceFile, TIOParamsVals& writer, const TBitmap& bitmap,
                               const std::string& software);

// ---------------------------------------------------------------------------
// 5. Icons and the screen grab

// The size of the icons the program makes (the system icon size).
inline constexpr int kSystemIconSize = 32;

// An icon of `size` x `size` (the system icon size by default) from the
// picture: reduced to 256 colours (octree, Floyd-Steinberg), cut or extended
// at the right and bottom, every pixel opaque, hot spot (0, 0).
void BitmapToIcon(TIcon& icon, const TBitmap& bitmap, int size = kSystemIconSize);

// Copies a rectangle of the screen into the bitmap (24 bits, one pixel per
// logical pixel); nothing when width or height is 0. Parts outside every
// screen are black. False when the screen could not be read (the grab was
// refused or came back empty, as under Wayland): the bitmap is then black.
bool CaptureScreenArea(int left, int top, int width, int height, TBitmap& bitmap);

// The whole screen in device pixels (24 bits) and its device-pixel ratio
// (device pixels per logical pixel). False, bitmap untouched, when there is
// no screen or it could not be read.
bool GrabScreenPixels(QScreen* screen, TBitmap& bitmap, double& ratio);
