#include "app/picture_preview.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/shell_utils.h"
#include "browser/browser_picture_io.h"
#include "formats/picture_registry.h"
#include "imageio/format_registry.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/multi_frame.h"
#include "imaging/ie_bitmap.h"
#include "platform/text_utils.h"

namespace fs = std::filesystem;

bool IsWebAddress(const std::string& name) {
  if (name.size() < 7) return false;
  std::string head = name.substr(0, 7);
  for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
  return head == "http://";
}

std::string CountCaptionOf(const std::string& fileName) {
  std::string ext = FileExtension(fileName);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (IsGifExtension(ext) || ext == ".avi" || ext == ".mpg" || ext == ".mpeg") return "Frames";
  if (IsIcoExtension(ext)) return "Images";
  return "Pages";
}

namespace {

// The file through the picture class that the picture registry holds for its
// extension, when that class has a reader of its own (the reader family, the
// GIF class). Nothing when the registry has no such class; an error says why
// the class could not read the file.
std::optional<std::string> ReadThroughPictureClass(TPicturePreview& preview, const std::string& fileName) {
  const TGraphicClass* cls = PictureClassOfExtension(FileExtension(fileName));
  if (cls == nullptr || !cls->LoadFile || cls->ReadsThroughImagingIO) return std::nullopt;
  try {
    const std::shared_ptr<TBitmap> picture = LoadPictureFile(fileName);
    preview.Width = picture->Width();
    preview.Height = picture->Height();
    // Formats the input/output knows keep its count (TIFF pages); the
    // others hold one picture.
    preview.Count = FindFormatByExtension(FileExtension(fileName)) ? CountFileImages(fileName) : 1;
    preview.Count = std::max(preview.Count, 1);
    preview.CountCaption = CountCaptionOf(fileName);
    // The reader's bitmap, whatever its pixel format, shown as 24 bits.
    preview.Picture = std::make_unique<TBitmap>();
    preview.Picture->Assign(*picture);
    preview.Picture->SetPixelFormat(pf24bit);
    preview.Loaded = true;
    return std::string();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

}  // namespace

TPicturePreview ReadPicturePreview(const std::string& fileName, int side) {
  TPicturePreview preview;
  if (IsWebAddress(fileName)) {
    preview.Error = "A picture on the web: it is downloaded when opened";
    return preview;
  }
  std::error_code ec;
  if (fileName.empty() || !fs::is_regular_file(fileName, ec)) {
    preview.Error = "No such file";
    return preview;
  }
  // The picture registry first; a file its class cannot read (a tiled TIFF)
  // may still be one that the input/output reads, and when neither reads it
  // the class's reason is the one shown.
  const std::optional<std::string> classError = ReadThroughPictureClass(preview, fileName);
  if (preview.Loaded) return preview;
  preview = TPicturePreview{};
  try {
    preview.Count = CountFileImages(fileName);
    preview.CountCaption = CountCaptionOf(fileName);
    TIEBitmap image;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    TIOParamsVals& p = io.Params();
    // JPEG files decode at the smallest scale that still covers the preview.
    p.WIDTH = std::max(1, side);
    p.HEIGHT = std::max(1, side);
    p.JPEG_SCALE = 0;
    LoadFileForBrowser(io, fileName);
    if (io.Aborting || image.IsEmpty()) {
      preview.Error = io.AbortReason.empty() ? "The picture cannot be read" : io.AbortReason;
      if (classError) preview.Error = *classError;
      return preview;
    }
    const bool scaled = p.JPEG_SCALE_USED > 1 && p.JPEG_ORIGINALWIDTH > 0 && p.JPEG_ORIGINALHEIGHT > 0;
    preview.Width = scaled ? p.JPEG_ORIGINALWIDTH : image.GetWidth();
    preview.Height = scaled ? p.JPEG_ORIGINALHEIGHT : image.GetHeight();
    // The file's size is before the turn that an EXIF orientation asks for.
    if (scaled && p.EXIF_ORIENTATION >= 5 && p.EXIF_ORIENTATION <= 8) std::swap(preview.Width, preview.Height);
    // A file that opens has at least the picture just read.
    preview.Count = std::max(preview.Count, 1);
    image.SetPixelFormat(ieRGB24);
    preview.Picture = std::make_unique<TBitmap>();
    image.CopyToTBitmap(preview.Picture.get());
    preview.Picture->SetPixelFormat(pf24bit);
    preview.Loaded = true;
  } catch (const std::exception& e) {
    preview.Error = classError ? *classError : std::string(e.what());
  }
  return preview;
}

std::string PreviewText(const TPicturePreview& preview) {
  if (!preview.Loaded) return preview.Error;
  std::string text = std::to_string(preview.Width) + " x " + std::to_string(preview.Height);
  if (preview.Count > 0) text += "\n" + preview.CountCaption + ": " + std::to_string(preview.Count);
  return text;
}
