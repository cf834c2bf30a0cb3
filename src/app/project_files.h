#pragma once
// Project files: a layered picture kept as a pair of files side by side. The
// ".vds" holds BMP file images back to back (the background at 24 bits, then
// each image layer, 32 bits from version 2 on, 24-bit side-by-side pictures in
// version 1); the ".dat" of the same name holds the numbers, one a line. A
// parked project uses the same descriptor with its pictures kept as files in
// its park folder, and its size lines 0.
//
// Everything read from a file is checked before anyone uses it: the readers
// here fill plain values and bitmaps, or throw EProjectFileError with the
// reason, so that a caller changes nothing until a whole project is in hand.
// The writer writes both files under temporary names and renames them only
// when both are whole.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/document_state.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/text_utils.h"  // SplitTextLines, for the descriptor's lines

// The message for a project written by a newer program.
inline constexpr const char* kNewerProjectMessage =
    "Cannot Open; this File was created with a version of Vardo Redivivaroz newer than this one : please download "
    "the most recent version from our site: https://vardo-redivivaroz.example";
inline constexpr const char* kCannotCreateProjectFile = "Cannot create project file";
// The version written; 1 to this one are read.
inline constexpr int kProjectFileVersion = 3;

// Limits of the values a descriptor may hold: far beyond what the program
// writes, they keep a damaged file from placing a layer where its position
// plus its size overflows, or from asking for text of gigantic size.
inline constexpr int kProjectMaxPosition = 1000000000;
inline constexpr int kProjectMaxFontSize = 65535;
inline constexpr int kProjectMaxWaveAmplitude = 1000;
inline constexpr int kProjectMaxWavePeriod = 100000;

// A project file that cannot be read; what() says why.
class EProjectFileError : public Exception {
  using Exception::Exception;
};
// A descriptor that cannot be opened or whose first line is no number:
// nothing of the project is read.
class EProjectDescriptorUnreadable : public EProjectFileError {
  using EProjectFileError::EProjectFileError;
};
// A project written by a newer program.
class ENewerProjectError : public EProjectFileError {
 public:
  ENewerProjectError() : EProjectFileError(kNewerProjectMessage) {}
};

struct TProjectImageLayer {
  TImageLayerInfo Info;       // Width and Height as the descriptor says
  int64_t ImageSize = 0;      // bytes of its BMP image in the ".vds"
};

struct TProjectDescriptor {
  int Version = kProjectFileVersion;
  int Width = 0;
  int Height = 0;
  bool HasDPI = false;  // version 3
  TPictureDPI DPI;
  int64_t BackgroundSize = 0;
  std::vector<TProjectImageLayer> ImageLayers;
  std::vector<TTextLayerInfo> TextLayers;
};

// A layer image kept where it lies in the ".vds" (a plain 32-bit bitmap
// image, the layer files' own layout): it is copied, not decoded.
struct TRawLayerImage {
  int64_t Offset = -1;
  int64_t Size = 0;
  int Width = 0;
  int Height = 0;
};

// The pictures of a project: the 24-bit background and each layer's 32-bit
// picture, in slot order (null where the layer is kept raw in RawFile).
struct TProjectPictures {
  TBitmap Background;
  std::vector<std::unique_ptr<TBitmap>> Layers;
  std::string RawFile;
  std::vector<TRawLayerImage> Raw;
};

// The descriptor's lines: `parked` escapes line breaks and backslashes in
// texts; a saved one writes a line break as a blank.
std::vector<std::string> ProjectDescriptorLines(const TProjectDescriptor& d, bool parked);
// Reads a descriptor, checking every value. Layer names come back cleaned
// and unique. Throws ENewerProjectError or EProjectFileError.
TProjectDescriptor ParseProjectDescriptor(const std::vector<std::string>& lines, bool parked);
// Reads the pictures of a ".vds" stream as the descriptor lists them, each
// from the bytes its size line gives (which must be left in the stream).
// With `keepRaw`, plain 32-bit layer images are checked and left in place.
void ReadProjectImages(TStream& vds, const TProjectDescriptor& d, TProjectPictures& out, bool keepRaw = false);
// Reads a saved pair whole (the ".vds" given, its ".dat" beside it); with
// `keepRaw` plain layer images stay in the ".vds" to be copied.
void ReadProjectFiles(const std::string& vdsFile, TProjectDescriptor& d, TProjectPictures& out,
                      bool keepRaw = false);
// Writes layer i of a read project as a layer file (through a temporary
// file); its width and height come back.
void WriteProjectLayerFile(TProjectPictures& p, size_t i, const std::string& fileName, int& width, int& height);
// Reads a parked pair (the descriptor's name with any extension): the
// descriptor, the background file beside it and the layer files named
// through `layerFile` (folder, layer name -> file). Missing layer files are
// allowed (a layer may not have been written yet); the others must load.
void ReadParkedProjectFiles(const std::string& projectFileName, TProjectDescriptor& d, TProjectPictures& out,
                            bool loadLayers);

// Writes a saved pair: `layerFile(i)`, when given, names layer i's (0-based)
// layer file, copied as it is when it is a plain 32-bit bitmap file;
// otherwise `loadLayer(i, bitmap)` gives its 32-bit picture. The size lines and layer sizes of `d` are filled from what
// was written. Both files are written under temporary names beside the
// targets and renamed only when both are whole; any failure throws
// EProjectFileError and leaves an existing pair as it was.
void WriteProjectFiles(const std::string& vdsFile, TProjectDescriptor& d, const TBitmap& background,
                       const std::function<void(int, TBitmap&)>& loadLayer,
                       const std::function<std::string(int)>& layerFile = nullptr);

// Renders a saved (or parked) project into one flat 24-bit picture: the
// visible image layers in slot order as the compositor draws them, then the
// visible text layers (with the text antialiasing mode given). False with
// `error` set when the project cannot be read.
bool FlattenProjectFile(TBitmap& out, const std::string& fileName, std::string* error = nullptr,
                        int antialiasMode = 0);
