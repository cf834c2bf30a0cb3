#pragma once
// What the painting tools paint with besides a colour: the brush files of
// the brush folder, the brush pattern that modulates a dab, and the texture
// the texture paint source tiles over the picture; and the names under which
// a picture is kept as a texture of a category.
#include <string>
#include <vector>

#include "pixel/pixlib.h"
#include "platform/bitmap.h"
#include "platform/types.h"

// The side of the black pattern used when its file is missing, unreadable
// or empty.
inline constexpr int kMissingPatternSide = 20;
// The messages of "Save current project as a texture in this category".
inline constexpr const char* kNoTextureCategoryMessage =
    "No Texture Category folder exists, please create a new category first.";
inline constexpr const char* kNoTextureCategorySelectedMessage =
    "No Texture Category is selected, please select one first.";
inline constexpr const char* kTextureSavedMessage = "Texture Saved";
inline constexpr const char* kNewCategoryCaption = "New Texture Category";
inline constexpr const char* kNewCategoryProposal = "NewCategory";
inline constexpr const char* kChooseBrushesCaption = "Choose Brushes Directory:";

// The picture files of a folder (the readable extensions), full names,
// sorted by name without regard to case; empty for a missing folder.
std::vector<std::string> BrushFileList(const std::string& folder);

// The brush pattern: P[x][y] (x * Height + y) of brightness values.
struct TBrushPattern {
  int Width = 0, Height = 0;
  std::vector<int> Values;
  int At(int x, int y) const { return Values[size_t(x) * size_t(Height) + size_t(y)]; }
};
// Builds the pattern of a picture file: P = min(255, Round(sqrt(v) 255)) with
// v the pixel's mean channel / 255; `shown` takes the same grey. A missing,
// unreadable or empty file gives the black 20 x 20 pattern.
void LoadBrushPattern(const std::string& fileName, TBrushPattern& pattern, TBitmap* shown = nullptr);

// Loads a texture (24-bit) for painting: inverted, tinted with the colour
// ("Colorize1" at full strength) and scaled by the size percent, each when
// asked. A missing, unreadable or empty file leaves the texture empty
// (24-bit, no pixel): whoever tiles it checks for that. A scaled texture
// keeps at least one pixel a side and stays within the shared pixel limit.
void LoadPaintTexture(TBitmap& texture, const std::string& fileName, bool colored, bool inverted, TColor color,
                      int sizePercent);

// Where a picture is kept as a texture of a category folder: the picture's
// base name with ".bmp", or with 1, 2, ... before ".bmp" while taken.
std::string TextureTargetName(const std::string& categoryFolder, const std::string& pictureFileName);
