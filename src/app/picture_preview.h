#pragma once
// What the open-picture dialog shows of the file under the cursor: a small
// copy of its first picture, its size, and how many pages or frames it holds.
// Read without a window, so that it runs in tests.
#include <memory>
#include <string>

#include "platform/bitmap.h"

struct TPicturePreview {
  bool Loaded = false;
  std::string Error;  // why the picture could not be read
  int Width = 0;      // of the picture in the file, not of the copy
  int Height = 0;
  int Count = 0;              // pages, frames or images; 0 when unknown
  std::string CountCaption;   // "Pages", "Frames" or "Images"
  std::unique_ptr<TBitmap> Picture;  // 24 bits, when loaded; reduced where the format reads so
};

// True for the addresses the editor downloads instead of reading a file.
bool IsWebAddress(const std::string& name);

// The caption that goes with a file's count: "Frames" for animations and
// videos, "Images" for icons, "Pages" otherwise.
std::string CountCaptionOf(const std::string& fileName);

// Reads the first picture of the file (a JPEG at the smallest scale that
// still covers side x side) and counts its pages or frames. Web addresses are not downloaded for a preview.
TPicturePreview ReadPicturePreview(const std::string& fileName, int side);

// The lines under the preview: "640 x 480", "Frames: 12", or the error.
std::string PreviewText(const TPicturePreview& preview);
