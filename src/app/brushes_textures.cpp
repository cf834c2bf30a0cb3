/*
 * Lists a brush folder's picture files, turns a picture into the grey brush pattern, prepares the
 * texture the painting tools tile, and finds a free file name for a texture kept in a category
 * folder. LoadBrushPattern and LoadPaintTexture both read through ReadPicture, which returns false
 * for a missing, unreadable or pixel-less file. On false, the pattern falls back on a black square
 * and the texture is left empty for its users to detect.
 */
#include "app/brushes_textures.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "app/picture_load_save.h"
#include "app/program_folders.h"
#include "pixel/processing_calls.h"
#include "platform/limits.h"
#include "platform/text_utils.h"

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A picture file as 24 bits; false (bitmap empty) when it is missing, cannot
// be read or holds no pixel.
bool ReadPicture(TBitmap& bitmap, const std::string& fileName) {
  std::error_code ec;
  if (fileName.empty() || !fs::is_regular_file(fileName, ec)) return false;
  try {
    LoadPictureIntoBitmap(bitmap, fileName);
  } catch (const std::exception&) {
    // A load that throws may have changed the bitmap, so it is emptied and the caller gets an
    // empty bitmap with false.
    bitmap.SetSize(0, 0);
    return false;
  }
  return !bitmap.Empty();
}

void FillBlack(TBitmap& bitmap, int side) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(side, side);
  for (int y = 0; y < side; ++y) std::fill_n(bitmap.ScanLine(y), size_t(side) * 3, uint8_t(0));
  bitmap.Changed();
}

}  // namespace

std::vector<std::string> BrushFileList(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string ext = Lower(FileExtension(it->path()));
    if (std::find(PictureReadExtensions.begin(), PictureReadExtensions.end(), ext) != PictureReadExtensions.end())
      files.push_back(it->path().string());
  }
  // Ordered by lower-cased file name, with ties broken by the full name: "Brush.png" and
  // "brush.png" sort together, and "Brush.png" comes first because 'B' < 'b'.
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    const std::string la = Lower(fs::path(a).filename().string()), lb = Lower(fs::path(b).filename().string());
    return la != lb ? la < lb : a < b;
  });
  return files;
}

void LoadBrushPattern(const std::string& fileName, TBrushPattern& pattern, TBitmap* shown) {
  TBitmap picture;
  if (!ReadPicture(picture, fileName)) FillBlack(picture, kMissingPatternSide);
  const int w = picture.Width(), h = picture.Height();
  pattern.Width = w;
  pattern.Height = h;
  pattern.Values.assign(size_t(w) * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = picture.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      // The mean brightness goes through a square root, which lifts dark values: a grey of
      // 64,64,64 gives v = 0.251, sqrt 0.501, and times 255 that is 127.8, so 128.
      const double v = (p[0] + p[1] + p[2]) / 3.0 / 255.0;
      const int grey = std::min(255, Round(std::sqrt(v) * 255));
      pattern.Values[size_t(x) * size_t(h) + size_t(y)] = grey;
      p[0] = p[1] = p[2] = uint8_t(grey);
    }
  }
  picture.Changed();
  if (shown) shown->Assign(picture);
}

void LoadPaintTexture(TBitmap& texture, const std::string& fileName, bool colored, bool inverted, TColor color,
                      int sizePercent) {
  if (!ReadPicture(texture, fileName)) {
    // No texture: the tools that paint with one fall back on their own.
    texture.SetSize(0, 0);
    texture.SetPixelFormat(pf24bit);
    return;
  }
  texture.SetPixelFormat(pf24bit);
  Tmypix pix;
  if (inverted) pix.Negative(texture, 0, 0, texture.Width(), texture.Height());
  if (colored) pix.ColorOverlay(texture, 0, 0, texture.Width(), texture.Height(), color, 100, pbmColorize1, false, 0);
  if (sizePercent != 100 && sizePercent > 0) {
    int w = std::max(1, Round(texture.Width() * sizePercent / 100.0));
    int h = std::max(1, Round(texture.Height() * sizePercent / 100.0));
    if (!PictureSizeAllowed(w, h)) {
      // Scaled down to the largest size the limit allows, its proportions kept.
      const double k = std::sqrt(double(kMaxPicturePixels) / (double(w) * double(h)));
      w = std::max(1, int(w * k));
      h = std::max(1, int(h * k));
    }
    pixel_processing::ResampleLanczos3(texture, w, h);
    texture.SetPixelFormat(pf24bit);
  }
}

std::string TextureTargetName(const std::string& categoryFolder, const std::string& pictureFileName) {
  // The base name only: a picture name never leads outside the category.
  std::string name = pictureFileName;
  // Both separators are cut, so a name from either system keeps only its file part:
  // "dir\\stone.jpg" gives "stone.jpg", then the base "stone".
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::string base = fs::path(name).stem().string();
  if (base.empty() || base == "." || base == "..") base = "texture";
  const fs::path folder = categoryFolder;
  fs::path target = folder / (base + ".bmp");
  std::error_code ec;
  // Counts up until a name is free: with "stone.bmp" taken it tries "stone1.bmp", then
  // "stone2.bmp"; an error while checking counts as free.
  for (int k = 1; fs::exists(target, ec); ++k) target = folder / (base + std::to_string(k) + ".bmp");
  return target.string();
}
