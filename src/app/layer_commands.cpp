/*
 * Makes image layers for menu commands by passing bitmaps to TLayerOps::AddImageLayer, always
 * after committing any pending interactive resize. The object clipboard is a file in the instance
 * temp folder. Imports from any file go through it: picture, then opaque object, then clipboard
 * file, then NewLayerFromObject. PNG imports read each file as 32-bit and add it directly, ending
 * with one refresh. Functions return the new slot number or a count, with 0 meaning nothing was
 * made.
 */
#include "app/layer_commands.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <filesystem>

#include "app/object_commands.h"
#include "app/picture_load_save.h"
#include "app/program_folders.h"
#include "app/projects.h"
#include "platform/ui/message_box.h"
#include "platform/text_utils.h"

namespace fs = std::filesystem;

std::string ObjectClipboardFile() { return InstanceTempFolder + kObjectClipboardName; }

bool ObjectClipboardExists() {
  std::error_code ec;
  // An empty InstanceTempFolder returns false before the file system is asked, so a bare relative
  // name is never checked.
  return !InstanceTempFolder.empty() && fs::is_regular_file(ObjectClipboardFile(), ec);
}

void SaveObjectClipboard(const TBitmap& object) { object.SaveToFile(ObjectClipboardFile()); }

// Without a clipboard file the object is an empty 24-bit bitmap. A loaded one is forced to 24
// bits, the side-by-side form.
void LoadObjectClipboard(TBitmap& object) {
  if (!ObjectClipboardExists()) {
    object.SetSize(0, 0);
    object.SetPixelFormat(pf24bit);
    return;
  }
  object.LoadFromFile(ObjectClipboardFile());
  object.SetPixelFormat(pf24bit);
}

void MakeOpaqueObject(TBitmap& picture) { MakeObjectFromPicture(picture, false, 0); }

namespace {

// std::filesystem's stem drops the folders and the last extension: "/pics/Sky.final.png" gives
// "Sky.final".
std::string BaseName(const std::string& fileName) { return fs::path(fileName).stem().string(); }

}  // namespace

int CreateImageLayer(TDocument& document, TBitmap& bitmap, int positionFrom, const std::string& name,
                     bool* notWritten) {
  if (notWritten) *notWritten = false;
  TDocumentState& state = document.State;
  if (!state.ProjectLoaded || bitmap.Empty()) return 0;
  // The pending resize finishes on the layer that is current now, before the new layer takes its
  // place.
  document.Layers.CommitLayerResize();
  if (!document.Layers.AddImageLayer(bitmap, positionFrom, name, notWritten)) return 0;
  // AddImageLayer puts the layer at ImageLayerCount + 1 and raises the count, so the count is now
  // the new slot's number.
  const int n = state.ImageLayerCount;
  document.SetPictureUnchanged(false);
  document.Compositor.RefreshPicture(true);
  return n;
}

int NewBlankLayer(TDocument& document, int width, int height) {
  if (width < 1 || height < 1) return 0;
  // A new picture is white; its 4th byte 0 makes every pixel opaque.
  TBitmap picture(width, height, pf32bit);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = picture.ScanLine(y);
    for (int x = 0; x < width; ++x, p += 4) p[0] = p[1] = p[2] = 255, p[3] = 0;
  }
  picture.Changed();
  // Position -1 puts the layer at 0, 0.
  return CreateImageLayer(document, picture, -1, kNewLayerName);
}

int NewLayerFromObject(TDocument& document, const std::string& name, int positionFrom, bool* notWritten) {
  if (notWritten) *notWritten = false;
  if (!document.State.ProjectLoaded) return 0;
  if (!ObjectClipboardExists()) {
    MessageDlg(kNoObjectMessage, mtInformation, mbOK);
    return 0;
  }
  TBitmap object;
  LoadObjectClipboard(object);
  // A side-by-side object needs at least one column in each half, so a width below 2 counts as no
  // object.
  if (object.Width() < 2 || object.Height() < 1) {
    MessageDlg(kNoObjectMessage, mtInformation, mbOK);
    return 0;
  }
  return CreateImageLayer(document, object, positionFrom, name, notWritten);
}

// The opaque object is saved so that NewLayerFromObject can read it back from the clipboard file.
void PictureToObjectClipboard(const TBitmap& picture, TBitmap& object) {
  object.Assign(picture);
  MakeOpaqueObject(object);
  SaveObjectClipboard(object);
}

int NewLayersFromFiles(TDocument& document, const std::vector<std::string>& files, const TObjectLayerMaker& make) {
  int made = 0;
  for (const std::string& file : files) {
    // Checked before each file; only results other than 0 are counted.
    if (!document.State.ProjectLoaded) break;
    TBitmap picture;
    LoadPictureIntoBitmap(picture, file);  // a file that cannot be read stops here
    if (picture.Empty()) continue;
    TBitmap object;
    PictureToObjectClipboard(picture, object);
    // Past the layer limit every further file says so again.
    if ((make ? make(BaseName(file), object) : NewLayerFromObject(document, BaseName(file))) != 0) ++made;
  }
  return made;
}

int ForEach32BitPng(TDocument& document, const std::vector<std::string>& files,
                    const std::function<bool(TBitmap& picture, const std::string& file)>& make,
                    const std::function<void()>& afterEach) {
  if (files.empty() || !document.State.ProjectLoaded) return 0;
  // Only the first file's extension is checked, in upper case, so ".png" and ".Png" both pass; the
  // other files are not checked here.
  std::string first = FileExtension(files.front());
  for (char& c : first) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (first != ".PNG") return 0;
  int made = 0;
  for (const std::string& file : files) {
    TBitmap picture;
    Load32BitPng(picture, file);  // a file that cannot be read stops here
    // An empty result skips both `make` and `afterEach` for that file.
    if (picture.Empty()) {
      MessageDlg(kNot32BitPngMessage, mtInformation, mbOK);
      continue;
    }
    if (make(picture, file)) ++made;
    if (afterEach) afterEach();
  }
  // One redraw for all of them.
  document.Compositor.RefreshPicture(true);
  return made;
}

bool AddLayerFromFile(TDocument& document, TBitmap& picture, const std::string& file, bool* notWritten) {
  document.Layers.CommitLayerResize();
  // Position -1 puts the layer at 0, 0.
  return document.Layers.AddImageLayer(picture, -1, BaseName(file), notWritten);
}

int NewLayersFrom32BitPngs(TDocument& document, const std::vector<std::string>& files,
                           const std::function<void()>& afterEach) {
  // A layer whose file cannot be written leaves the Layers window as it was.
  bool notWritten = false;
  return ForEach32BitPng(
      document, files,
      [&](TBitmap& picture, const std::string& file) { return AddLayerFromFile(document, picture, file, &notWritten); },
      [&] {
        if (!notWritten && afterEach) afterEach();
      });
}
