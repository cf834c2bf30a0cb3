#pragma once
// Writes an icon as a one-image .ico file: an 8-bit colour image with its
// 256-entry colour table and a 1-bit mask.
#include <filesystem>

#include "platform/icon.h"

class TStream;

class TIconWriter {
 public:
  // Writes the file through a temporary file beside it, so a failed write
  // leaves an existing file whole.
  void SaveIconToFile(const TIcon& icon, const std::filesystem::path& fileName);
  // The icon file, preceded when asked by a 32-bit length of what follows.
  // An 8-bit colour image keeps its palette (padded with black to 256
  // entries); other formats are converted to the platform's 256-colour
  // palette. Mask pixels that are light are transparent. An icon whose colour
  // image or mask is empty raises EInvalidGraphic "Bitmap image is not valid".
  void WriteIconToStream(TStream& stream, const TIcon& icon, bool withLengthPrefix);
};
