/*
 * Turns pictures, selections and layers into side-by-side objects and stores them in the object
 * clipboard or the repository. Copy and cut read the document state: the selection's box comes
 * from FindMaskBounds over the selection array, and its soft edge comes from the mask picture in
 * the run folder. LoadObjectFile brings each import kind into the side-by-side form, either
 * through a key colour (MakeObjectFromPicture) or through a 32-bit picture's 4th byte
 * (ObjectFromAlpha). AddObjectsToRepository keeps each object as a memory stream and counts their
 * sizes against the limit, and frame PNGs are stretched to the background and become layers.
 */
#include "app/object_commands.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "app/layer_commands.h"
#include "app/picture_load_save.h"
#include "app/projects.h"
#include "app/selection_commands.h"
#include "dialogs/resample32.h"
#include "pixel/pixlib.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/ui/message_box.h"
#include "platform/text_utils.h"

namespace fs = std::filesystem;

namespace {

// Letter case is dropped so that ImportObjectFiles can compare against fixed upper-case
// extensions.
std::string UpperExtension(const std::string& file) {
  std::string ext = FileExtension(file);
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

// Copies rectangle r of a picture (24 or 32 bits) into a new 24-bit bitmap.
void CopyRect24(const TBitmap& source, const TRect& r, TBitmap& out) {
  out.SetPixelFormat(pf24bit);
  out.SetSize(r.Right - r.Left, r.Bottom - r.Top);
  // Only the first three bytes of each source pixel are copied, so a 32-bit source loses its 4th
  // byte; with r.Left = 10 a 32-bit row starts at byte 40, a 24-bit one at byte 30.
  const int step = source.PixelFormat() == pf32bit ? 4 : 3;
  for (int y = r.Top; y < r.Bottom; ++y) {
    const uint8_t* s = source.ScanLine(y) + size_t(r.Left) * size_t(step);
    uint8_t* d = out.ScanLine(y - r.Top);
    for (int x = r.Left; x < r.Right; ++x, s += step, d += 3) std::memcpy(d, s, 3);
  }
  out.Changed();
}

// Loads the selection's mask picture of the run folder; a missing or
// unreadable one throws its file error (the command stops there).
void LoadMask(TDocument& document, TBitmap& mask) {
  mask.LoadFromFile(document.Layers.RunFolder() + kMaskFileName);
  mask.SetPixelFormat(pf8bit);
}

// The mask byte at (x, y); 255 (not selected) outside the mask picture.
uint8_t MaskAt(const TBitmap& mask, int x, int y) {
  // Reads past the mask picture count as unselected: a copy makes those pixels invisible, and a
  // cut turns them into 255 - 255 = 0, which leaves the layer's transparency as it was.
  if (x < 0 || y < 0 || x >= mask.Width() || y >= mask.Height()) return 255;
  return mask.ScanLine(y)[x];
}

}  // namespace

// The array is indexed column first (mask[x][y]), so columns form the outer loop; the start is
// clamped to 0 and the end to the array's last cell.
TMaskBounds FindMaskBounds(const tmaskarray& mask, int x1, int y1, int x2, int y2) {
  TMaskBounds b;
  b.MinX = x2, b.MinY = y2, b.MaxX = x1, b.MaxY = y1;
  bool any = false;
  const int xe = std::min(x2, mask.Width() - 1), ye = std::min(y2, mask.Height() - 1);
  for (int x = std::max(0, x1); x <= xe; ++x) {
    const uint8_t* column = mask[x];
    for (int y = std::max(0, y1); y <= ye; ++y) {
      if (!column[y]) continue;
      // The first set cell seeds all four edges, so the starting values above are never compared
      // against.
      if (!any) b.MinX = b.MaxX = x, b.MinY = b.MaxY = y, any = true;
      b.MinX = std::min(b.MinX, x), b.MaxX = std::max(b.MaxX, x);
      b.MinY = std::min(b.MinY, y), b.MaxY = std::max(b.MaxY, y);
    }
  }
  // Without a set cell the box stays inverted: callers read it as empty.
  if (!any) b.MinX = std::max(x2, x1 + 1), b.MaxX = x1, b.MinY = std::max(y2, y1 + 1), b.MaxY = y1;
  // For an empty box the fallback above gives, with x1 = x2 = 5, MinX = 6 and MaxX = 5, which
  // still reads as empty; EndX is then 6.
  b.EndX = b.MaxX + 1;
  b.EndY = b.MaxY + 1;
  return b;
}

TMaskBounds FindMaskArrayBounds(const tmaskarray& mask) {
  return FindMaskBounds(mask, 0, 0, mask.Width() - 1, mask.Height() - 1);
}

// Each row's colour bytes are copied unchanged into the left half, and the right half gets a grey
// of 0 or 255. With keyColour 0x0000FF (red), kr = 255 and kg = kb = 0, so only pixels stored as
// bytes 0, 0, 255 become 255.
void MakeObjectFromPicture(TBitmap& bitmap, bool useKeyColour, TColor keyColour) {
  bitmap.SetPixelFormat(pf24bit);
  const int w = bitmap.Width(), h = bitmap.Height();
  TBitmap object(2 * w, h, pf24bit);
  // Pixel memory is blue first; TColor has red in its low byte.
  const uint8_t kr = uint8_t(keyColour), kg = uint8_t(keyColour >> 8), kb = uint8_t(keyColour >> 16);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bitmap.ScanLine(y);
    uint8_t* row = object.ScanLine(y);
    std::memcpy(row, s, size_t(w) * 3);
    uint8_t* t = row + size_t(w) * 3;
    for (int x = 0; x < w; ++x, s += 3, t += 3) {
      const bool key = useKeyColour && s[0] == kb && s[1] == kg && s[2] == kr;
      t[0] = t[1] = t[2] = key ? 255 : 0;
    }
  }
  object.Changed();
  // The caller's bitmap becomes the object, twice as wide as before.
  bitmap.Assign(object);
}

void ObjectFromAlpha(TBitmap& bitmap) {
  Tmypix pix;
  bitmap.SetPixelFormat(pf32bit);
  pix.AlphaToSideBySide(bitmap);
}

namespace {

// An object twice as wide as its picture must stay within the picture limit:
// past it the object's bitmap could not be made.
void CheckObjectSize(const TBitmap& picture, const std::string& fileName) {
  // The width is doubled in 64 bits so that a very wide picture cannot overflow int before the
  // limit check.
  if (!PictureSizeAllowed(2 * int64_t(picture.Width()), picture.Height()))
    throw EInvalidGraphic(std::string(kObjectTooLargeMessage) + fileName);
}

}  // namespace

// Object files are only forced to 24 bits, with no size check. Pictures and clipart throw when
// empty and are size-checked before doubling. An empty 32-bit load returns false instead of
// throwing, and an unknown kind returns false.
bool LoadObjectFile(TBitmap& object, const std::string& fileName, int kind) {
  switch (kind) {
    case oikObjectFile:
      object.LoadFromFile(fileName);
      object.SetPixelFormat(pf24bit);
      return true;
    case oikPicture:
    case oikClipart:
      LoadPictureIntoBitmap(object, fileName);
      if (object.Empty()) throw EInvalidGraphic(std::string(kNoPictureInFileMessage) + fileName);
      CheckObjectSize(object, fileName);
      object.SetPixelFormat(pf24bit);
      // The key colour is read after the 24-bit conversion and is used only for clipart; for a
      // plain picture every pixel ends up opaque.
      MakeObjectFromPicture(object, kind == oikClipart, object.GetPixel(0, 0));
      return true;
    case oikPng32:
    case oikBmp32:
      if (kind == oikPng32)
        Load32BitPng(object, fileName);
      else
        Load32BitBmp(object, fileName);
      if (object.Empty()) return false;
      CheckObjectSize(object, fileName);
      ObjectFromAlpha(object);
      return true;
    default:
      return false;
  }
}

// With no project or background this returns false without a message. With an active selection the
// work area shrinks to the selection's box. An empty mask array leaves FindMaskBounds inverted, so
// r has no width and the zero message shows. Example: selected cells x 10..19, y 5..9 give r =
// (10, 5, 20, 10), w = 10, h = 5, and a 20 × 5 object.
bool CopySelectionToObject(TDocument& document, TBitmap& colour) {
  TDocumentState& s = document.State;
  if (!s.ProjectLoaded || !s.Background) return false;
  const TRect& wa = s.WorkArea;
  TRect r = wa;
  if (s.SelectionActive) {
    // The box of the selection within the work area, never past its last
    // column and row.
    const TMaskBounds b = FindMaskBounds(s.SelectionMask, wa.Left, wa.Top, wa.Right - 1, wa.Bottom - 1);
    r = Rect(std::max(b.MinX, wa.Left), std::max(b.MinY, wa.Top), std::min(b.MaxX, wa.Right - 1) + 1,
             std::min(b.MaxY, wa.Bottom - 1) + 1);
  }
  // The composite is used only when layers exist and it has been made; otherwise the background
  // is.
  const TBitmap& source = s.HasLayers() && s.Composite ? *s.Composite : *s.Background;
  r = Rect(std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, source.Width()),
           std::min(r.Bottom, source.Height()));
  if (r.Right - r.Left < 1 || r.Bottom - r.Top < 1) {
    MessageDlg(kZeroSelectionMessage, mtInformation, mbOK);
    return false;
  }
  const int w = r.Right - r.Left, h = r.Bottom - r.Top;
  CopyRect24(source, r, colour);
  TBitmap object(2 * w, h, pf24bit);
  TBitmap mask;
  const bool masked = s.SelectionActive;
  if (masked) LoadMask(document, mask);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = object.ScanLine(y);
    std::memcpy(row, colour.ScanLine(y), size_t(w) * 3);
    uint8_t* t = row + size_t(w) * 3;
    // The mask is read at picture coordinates, so the object's transparency follows the
    // selection's soft edge; with no selection the right half is all 0 (opaque).
    for (int x = 0; x < w; ++x, t += 3) t[0] = t[1] = t[2] = masked ? MaskAt(mask, r.Left + x, r.Top + y) : 0;
  }
  object.Changed();
  SaveObjectClipboard(object);
  return true;
}

// The undo step is pushed before anything changes, for the current image layer or, with index 0,
// for the background.
void CutSelection(TDocument& document) {
  TDocumentState& s = document.State;
  if (!s.ProjectLoaded || !s.Background) return;
  const int n = s.CurrentImageLayer;
  const bool onLayer = n >= 1 && n <= s.ImageLayerCount;
  document.PushUndo(onLayer ? n : 0);
  const TRect& wa = s.WorkArea;
  const bool selection = s.SelectionActive && !s.SelectionMask.Empty();
  auto selected = [&](int x, int y) {
    // Without a usable selection every work-area pixel counts; cells beyond the array's size count
    // as unselected.
    return !selection || (x < s.SelectionMask.Width() && y < s.SelectionMask.Height() && s.SelectionMask[x][y]);
  };
  // The mask picture is read before any pixel changes: one that cannot be
  // read stops the cut with its error, not half done.
  TBitmap mask;
  if (selection) LoadMask(document, mask);
  if (!onLayer) {
    TBitmap& bg = *s.Background;
    TBitmap before;
    // The untouched background is kept only when a selection exists, for RestoreOutsideSelection
    // to take pixels from.
    if (selection) before.Assign(bg);
    for (int y = std::max(0, wa.Top); y < std::min(wa.Bottom, bg.Height()); ++y) {
      uint8_t* p = bg.ScanLine(y);
      for (int x = std::max(0, wa.Left); x < std::min(wa.Right, bg.Width()); ++x)
        if (selected(x, y)) std::memset(p + size_t(x) * 3, 255, 3);
    }
    bg.Changed();
    // The selection's soft edge: mask 255 keeps the old pixel.
    if (selection) RestoreOutsideSelection(before, bg, mask, wa);
  } else {
    // Layer pixel (x, y) sits at (l.X + x, l.Y + y) in the picture, which is where the work area
    // and the selection are tested.
    TImageLayerInfo& l = s.ImageLayers[size_t(n)];
    TBitmap picture;
    document.Layers.LoadLayerBitmap(false, n, picture);
    const bool masked = selection;
    for (int y = 0; y < picture.Height(); ++y) {
      const int py = l.Y + y;
      if (py < wa.Top || py >= wa.Bottom) continue;
      uint8_t* p = picture.ScanLine(y);
      for (int x = 0; x < picture.Width(); ++x) {
        const int px = l.X + x;
        // The negative checks are needed because selected() tests only the upper bounds of the
        // array.
        if (px < wa.Left || px >= wa.Right || px < 0 || py < 0 || !selected(px, py)) continue;
        uint8_t& t = p[size_t(x) * 4 + 3];
        // Byte 3 is transparency (255 invisible). A soft edge never makes a pixel more opaque:
        // mask 64 gives 191, an old value of 100 becomes 191, and an old 220 stays.
        t = masked ? std::max<uint8_t>(uint8_t(255 - MaskAt(mask, px, py)), t) : 255;
      }
    }
    picture.Changed();
    document.Layers.SaveLayerBitmap(n, picture);
  }
  // Both branches end here, so there is one change mark and one refresh per cut.
  s.MarkChanged();
  document.Compositor.RefreshPicture(true);
}

bool CopyLayerToObject(TDocument& document) {
  TDocumentState& s = document.State;
  const int n = s.CurrentImageLayer;
  // Returns false when no project is loaded or no image layer is current.
  if (!s.ProjectLoaded || n < 1 || n > s.ImageLayerCount) return false;
  TBitmap object;
  document.Layers.LoadLayerBitmap(true, n, object);
  SaveObjectClipboard(object);
  return true;
}

void ObjectFromClipboardPicture(TBitmap& picture, bool useAlpha) {
  if (useAlpha && picture.PixelFormat() == pf32bit) {
    // The clipboard's 4th bytes are alpha (255 opaque): the object keeps
    // transparency, 0 opaque.
    for (int y = 0; y < picture.Height(); ++y) {
      uint8_t* p = picture.ScanLine(y);
      // Example: a clipboard alpha of 200 becomes 55.
      for (int x = 0; x < picture.Width(); ++x, p += 4) p[3] = uint8_t(255 - p[3]);
    }
    picture.Changed();
    ObjectFromAlpha(picture);
  } else {
    MakeObjectFromPicture(picture, false, 0);
  }
}

int AddObjectsToRepository(TObjectsRepository& repository, const std::vector<std::string>& files, bool clear,
                           int kind) {
  if (clear) repository.clear();
  double total = 0;
  // Sizes are in millions of bytes. The limit is checked only before each file, so the last file
  // taken can carry the total past 30.
  for (const auto& stream : repository) total += double(stream->Size()) / 1e6;
  bool skipped = false;
  int added = 0;
  for (const std::string& file : files) {
    if (total >= kRepositoryLimitUnits) {
      skipped = true;
      continue;
    }
    TBitmap object;
    // A false load shows the 32-bit message for that file and adds nothing, while a thrown error
    // leaves the loop with the earlier files kept.
    if (!LoadObjectFile(object, file, kind)) {
      MessageDlg(kNot32BitPngMessage, mtInformation, mbOK);
      continue;
    }
    object.SetPixelFormat(pf24bit);
    auto stream = std::make_unique<TMemoryStream>();
    object.SaveToStream(*stream);
    total += double(stream->Size()) / 1e6;
    repository.push_back(std::move(stream));
    ++added;
  }
  // However many files were passed over, the full-repository message shows once, after the loop.
  if (skipped) MessageDlg(kRepositoryFullMessage, mtInformation, mbOK);
  return added;
}

bool ImportObjectFiles(TObjectsRepository& repository, const std::vector<std::string>& files, int kind,
                       TBitmap& shown) {
  if (files.empty()) return false;
  // The 32-bit imports read the first file only when it has their extension.
  const bool firstRead = (kind != oikPng32 || UpperExtension(files.front()) == ".PNG") &&
                         (kind != oikBmp32 || UpperExtension(files.front()) == ".BMP");
  bool first = false;
  if (firstRead) {
    first = LoadObjectFile(shown, files.front(), kind);
    if (first) {
      SaveObjectClipboard(shown);
    } else {
      MessageDlg(kNot32BitPngMessage, mtInformation, mbOK);
    }
  }
  AddObjectsToRepository(repository, files, false, kind);
  // The result says whether the first file became the object, not how many files were stored.
  return first;
}

void ExportObject32(const std::string& fileName) {
  TBitmap object;
  LoadObjectClipboard(object);
  // Nothing is written while the object clipboard is empty.
  if (object.Empty()) return;
  Save32BitPicture(object, fileName);
}

int NewLayersFromFramePngs(TDocument& document, const std::vector<std::string>& files,
                           const std::function<void()>& afterEach) {
  // A layer whose file cannot be written leaves the Layers window as it was.
  bool notWritten = false;
  // ForEach32BitPng runs the first lambda for each picture and the second after each file, and its
  // count is returned as is.
  return ForEach32BitPng(
      document, files,
      [&](TBitmap& picture, const std::string& file) {
        // A frame fits the picture.
        const TBitmap& background = *document.State.Background;
        // Each frame is stretched with the Lanczos3 filter to exactly the background's width and
        // height.
        Resample32(picture, background.Width(), background.Height(), Resample32Filters[kResample32Lanczos3]);
        return AddLayerFromFile(document, picture, file, &notWritten);
      },
      [&] {
        // notWritten is never reset, so after the first file that could not be written afterEach
        // stops running for the rest.
        if (!notWritten && afterEach) afterEach();
      });
}
