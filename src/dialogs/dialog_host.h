#pragma once
// What the dialogs and tool windows of this folder need of the main window:
// the document's state (picture size, work area, selection, layers,
// background), the document operations every image dialog ends in (undo,
// layer files, the common redraw), switching the main windows off and on
// around a dialog, the current colour, folders and settings, the value
// queries and the shared pixel and processing objects.
//
// The main window fills it (src/app); tests use a small fake. Operations the
// core lacks have defaults that do nothing, so a fake overrides only what a
// test reads. Everything runs on the main thread.
#include <QCursor>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/streams.h"
#include "platform/types.h"

class QWidget;
class Tmypix;
class TImagingProc;
class TGradientsWindow;
class TTextureWindow;

// The selection's yes/no cells, one per picture pixel, column by column:
// cell (x, y) is Cells[x * Height + y], 1 = selected.
struct TSelectionCells {
  const uint8_t* Cells = nullptr;
  int Width = 0;
  int Height = 0;
  bool Contains(int x, int y) const { return Cells && x >= 0 && y >= 0 && x < Width && y < Height; }
  bool At(int x, int y) const { return Cells[size_t(x) * size_t(Height) + size_t(y)] != 0; }
};

// One value of a value query: its limits, step and value (the answer comes
// back in Value), the caption and label; the slider query reports every move
// of its three sliders through OnChange.
struct TDialogQuery {
  double MinValue = 0;
  double MaxValue = 0;
  double Increment = 1;
  double Value = 0;
  std::string Caption;
  std::string LabelText;
  std::function<void(const std::vector<double>& values)> OnChange;
};

// The clone brush's source, kept by the main window for the whole session.
struct TCloneSourceState {
  TMemoryStream Stream;  // the source as a BMP file image; read by the brush when a stroke starts
  TPoint SourcePoint{0, 0};
  TPoint TargetPoint{0, 0};
  bool SourceSet = false;     // a source point was chosen
  bool SourceMarker = false;  // the view marks a source point taken from the picture
  int BlendMode = 0;          // TPixelBlendMode the brush blends with
};

// The program's colour-picker cursor ("MYCOLOR").
inline constexpr int kColorPickerCursor = 10;

// The Objects Repository: the objects collected in the session, in order,
// each the BMP file image of an object in the side-by-side layout.
using TObjectsRepository = std::vector<std::unique_ptr<TMemoryStream>>;

// The built-in texture used where a texture file is missing: 64 x 64 grey
// woven squares.
void MakeBuiltInTexture(TBitmap& texture);

class TDialogHost {
 public:
  virtual ~TDialogHost() = default;

  // --- The document
  virtual bool ProjectLoaded() const = 0;
  virtual int PictureWidth() const = 0;
  virtual int PictureHeight() const = 0;
  // Left, Top, Right, Bottom in picture pixels, right and bottom exclusive.
  virtual TRect WorkArea() const = 0;
  virtual int ImageLayerCount() const = 0;
  // 1-based; 0 when the background is current.
  virtual int CurrentImageLayer() const = 0;
  // The layer's position and its width and height as the table holds them.
  virtual TRect LayerBounds(int layer) const = 0;
  // The background picture (24-bit).
  virtual TBitmap& Background() = 0;
  // The background with the visible layers.
  virtual const TBitmap& Composite() = 0;
  virtual bool SelectionActive() const = 0;
  virtual TSelectionCells SelectionMask() const = 0;
  // The run folder, with its trailing separator ("maskobj.bmp" lives there).
  virtual std::string InstanceTempFolder() const = 0;
  // Before the selection changes: the present mask file goes into the
  // selection undo ring and the selection is on.
  virtual void PushSelectionUndo() {}
  // Rebuilds the selection's cells from an 8-bit mask picture: a cell is
  // selected where the mask byte is below the threshold.
  virtual void SelectionFromMask(const TBitmap& /*mask*/, int /*threshold*/) {}

  // --- Document operations
  // Layer files: 32-bit with the transparency in the 4th byte, or the
  // side-by-side form (colour left, transparency as grey right). A missing
  // or unreadable file throws.
  virtual void LoadLayerBitmap(bool sideBySide, int layer, TBitmap& bitmap) = 0;
  virtual void SaveLayerBitmap(int layer, TBitmap& bitmap) = 0;
  // Records the state of the layer (0 the background) before a change and
  // marks the picture changed.
  virtual void PushUndo(int layer) = 0;
  // The common redraw; Activate gives the keyboard back to the main window.
  virtual void RefreshPicture(bool activate) = 0;
  virtual void SetPictureUnchanged(bool value) = 0;

  // --- The main windows around a dialog
  // Off: the main window, the Layers and Tools windows and the selection
  // outline's timer. On: the same again (the timer only with a selection),
  // then the keyboard goes back to the main window.
  virtual void DisableMainWindows() = 0;
  virtual void EnableMainWindows() = 0;
  virtual QWidget* MainWindow() { return nullptr; }
  // The program's own cursor of a slot (kColorPickerCursor...).
  virtual QCursor ProgramCursor(int /*slot*/) const { return QCursor(Qt::CrossCursor); }
  // Scales a form designed for designWidth x designHeight to the screen.
  virtual void AdjustFormToScreen(QWidget* /*form*/, int /*designWidth*/, int /*designHeight*/) {}
  // The same for a form that takes its size from the screen too: its present
  // size is the design size, scaled by the screen's size against the design
  // screen and the form factor.
  virtual void ScaleFormToScreen(QWidget* form, int designWidth, int designHeight) {
    AdjustFormToScreen(form, designWidth, designHeight);
  }
  // Shows a tool window at the place its settings section remembers.
  virtual void ShowToolWindow(QWidget* window, const std::string& section);
  // A new tool window at the place kept in `section` ("xpos", "ypos"); the
  // first time over the middle of its owner. Either way wholly on the screen.
  void PlaceNewToolWindow(QWidget* window, const std::string& section);
  // Keeps the window's place in `section` for the next time it opens.
  void RememberToolWindowPlace(const QWidget* window, const std::string& section);
  virtual TGradientsWindow* GradientsWindow() { return nullptr; }
  virtual TTextureWindow* TextureWindow() { return nullptr; }

  // --- Colours
  virtual TColor CurrentColor() const = 0;
  virtual void SetCurrentColor(TColor color) = 0;
  virtual void AddRecentColor(TColor /*color*/) {}
  // The main window's colour dialog: true with the chosen colour on OK.
  virtual bool ChooseColor(TColor& /*color*/) { return false; }

  // --- Folders and files (folders end with the separator)
  virtual std::string CurrentTextureFile() const { return InstanceTempFolder() + "actualtexture.bmp"; }
  virtual std::string TexturesFolder() const { return {}; }
  virtual std::string LastTextureFolder() const { return lastTextureFolder_; }
  virtual void SetLastTextureFolder(const std::string& folder) { lastTextureFolder_ = folder; }
  virtual std::string GradientPresetsFolder() const { return {}; }
  virtual std::string TempBaseFolder() const { return {}; }
  virtual std::string LastGradientFolder() const { return lastGradientFolder_; }
  virtual void SetLastGradientFolder(const std::string& folder) { lastGradientFolder_ = folder; }
  // Any picture file the program reads, as 24 bits; throws, with the reason,
  // when it cannot be read.
  virtual void ReadPictureFile(TBitmap& bitmap, const std::string& fileName);
  // The same, false (bitmap emptied) when it cannot be read or holds no
  // picture.
  bool LoadPictureIntoBitmap(TBitmap& bitmap, const std::string& fileName);
  // A window's own dialog for one picture file to open (the program's file
  // types); the file chosen, empty after Cancel.
  virtual std::string ChoosePictureFile(QWidget* parent);
  // The main window's open-picture dialog. The file it last gave stays
  // its file name until it gives another (empty before the first); running
  // it returns the chosen file, empty after Cancel.
  virtual std::string OpenPictureDialogFileName() const { return {}; }
  virtual std::string RunOpenPictureDialog() { return {}; }
  // The extensions of the picture files the program reads (with their dot).
  virtual std::vector<std::string> PictureExtensions() const {
    return {".bmp", ".png", ".jpg", ".jpeg", ".gif", ".tif", ".tiff", ".pcx", ".tga"};
  }
  // A texture file as 24 bits; the built-in texture when the file is missing
  // or unreadable.
  virtual void LoadTexture(TBitmap& bitmap, const std::string& fileName, bool invert, bool tint);

  // --- Settings (section, value name); kept in memory unless the host
  // stores them.
  virtual int ReadSettingInteger(const std::string& section, const std::string& name, int def);
  virtual void WriteSettingInteger(const std::string& section, const std::string& name, int value);

  // --- Shared objects
  virtual Tmypix& PixelLib() = 0;

  // --- Value queries; true on "Ok"
  virtual bool InputQueryValue(TDialogQuery& /*query*/) { return false; }
  virtual bool InputQueryTwoValues(TDialogQuery& /*a*/, TDialogQuery& /*b*/) { return false; }
  virtual bool InputQuerySliders(TDialogQuery& /*a*/, TDialogQuery& /*b*/, TDialogQuery& /*c*/) { return false; }

  // --- Pickers and commands of the main window
  // The thumbnail picker next to a screen point: purpose 1 textures, 2
  // brushes, 3 patterns, 4 gradient files.
  virtual void ShowFilesPreview(QPoint /*at*/, int /*purpose*/, int /*thumbnailSize*/, const std::string& /*folder*/) {
  }
  // Runs a command of the main window's table by its name; false when it
  // cannot run now.
  virtual bool RunMainCommand(const std::string& /*name*/) { return false; }
  // Whether the command has its handler; an item whose handler has not
  // landed stays disabled.
  virtual bool MainCommandWired(const std::string& /*name*/) const { return false; }
  // The clone brush's source.
  virtual TCloneSourceState& CloneSource() { return cloneSource_; }
  // The Objects Repository; it lives as long as the host.
  virtual TObjectsRepository& ObjectsRepository() { return objectsRepository_; }
  // The object clipboard ("oggetto.bmp" of the run folder) in the
  // side-by-side layout: loaded as 24 bits (empty when there is none), saved
  // (which enables pasting it), and shown as the current object (which
  // leaves the bitmap as its colour half).
  virtual void LoadObjectClipboard(TBitmap& object) { object.SetSize(0, 0); }
  virtual void SaveObjectClipboard(const TBitmap& /*object*/) {}
  virtual void ShowCurrentObject(TBitmap& /*object*/) {}
  // The main window's texture panel follows the Texture window: the
  // preview picture, the texture index with its range, the size and the
  // category.
  virtual void TexturePanelChanged(const TBitmap& /*preview*/, int /*minIndex*/, int /*maxIndex*/, int /*index*/,
                                   int /*sizePercent*/, int /*categoryIndex*/, const std::string& /*category*/) {}
  // The texture categories as the Texture window lists them, the first
  // selected; the main window's panel lists the same.
  virtual void TextureCategoriesListed(const std::vector<std::string>& /*categories*/) {}
  // An error the dialog does not handle itself: the program's error report
  // logs it and shows it; here only the box.
  virtual void ReportUnexpectedError(const std::string& message);

 private:
  std::map<std::string, int> settings_;
  std::string lastTextureFolder_;
  std::string lastGradientFolder_;
  TCloneSourceState cloneSource_;
  TObjectsRepository objectsRepository_;
};
