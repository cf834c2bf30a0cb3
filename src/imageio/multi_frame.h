#pragma once
// Pages and frames of multi-picture files, counted without decoding them.
// A count is 0 for a file not of its format; a file that cannot be opened
// raises EFOpenError (the GIF count alone answers 0 for it).
#include <filesystem>

int CountTIFFFilePages(const std::filesystem::path& fileName);
int CountDCXFilePages(const std::filesystem::path& fileName);
// (CountGIFFileFrames is in gif_codec.h, CountICOFileImages in ico_codec.h.)

// By the extension's format: TIFF pages, GIF frames, icon images, DCX pages,
// 1 for other registered formats; the video frames of AVI files and of files
// whose extension no format claims.
int CountFileImages(const std::filesystem::path& fileName);

// The character picture of SaveToSourceArray's mode 3: the ramp position of
// a pixel's grey level (red x 21 + green x 71 + blue x 8) / 100.
char SourceArrayShade(uint8_t red, uint8_t green, uint8_t blue);
