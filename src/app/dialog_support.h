#pragma once
// The main window as the dialogs see it (TDialogHost of dialogs/dialog_host.h):
// the document's state and operations, switching the main windows off and on
// around a dialog, the current colour, folders, settings and value queries.
// The main window owns one and hands it to every dialog and tool window of
// src/dialogs.
#include <memory>
#include <string>

#include "app/value_queries.h"
#include "dialogs/dialog_host.h"

class TFormMain_Vardo;
class QWidget;

// A dialog's query as the value query windows take it.
TInputQueryOptions ToOptions(const TDialogQuery& q);

// The main window's colour dialog: given `color` first when `preset`, else
// opening with the colour it holds from its last use; on OK `color` is the
// colour chosen, and the dialog keeps what it showed either way.
bool RunColorDialog1(TFormMain_Vardo& form, TColor& color, bool preset);

class TMainDialogHost : public TDialogHost {
 public:
  explicit TMainDialogHost(TFormMain_Vardo& form);
  void ReportUnexpectedError(const std::string& message) override;

  bool ProjectLoaded() const override;
  int PictureWidth() const override;
  int PictureHeight() const override;
  TRect WorkArea() const override;
  int ImageLayerCount() const override;
  int CurrentImageLayer() const override;
  TRect LayerBounds(int layer) const override;
  TBitmap& Background() override;
  const TBitmap& Composite() override;
  bool SelectionActive() const override;
  TSelectionCells SelectionMask() const override;
  std::string InstanceTempFolder() const override;
  void PushSelectionUndo() override;
  void SelectionFromMask(const TBitmap& mask, int threshold) override;

  void LoadLayerBitmap(bool sideBySide, int layer, TBitmap& bitmap) override;
  void SaveLayerBitmap(int layer, TBitmap& bitmap) override;
  void PushUndo(int layer) override;
  void RefreshPicture(bool activate) override;
  void SetPictureUnchanged(bool value) override;

  void DisableMainWindows() override;
  void EnableMainWindows() override;
  QWidget* MainWindow() override;
  QCursor ProgramCursor(int slot) const override;
  void AdjustFormToScreen(QWidget* form, int designWidth, int designHeight) override;
  void ScaleFormToScreen(QWidget* form, int designWidth, int designHeight) override;
  void ShowToolWindow(QWidget* window, const std::string& section) override;
  TGradientsWindow* GradientsWindow() override;
  TTextureWindow* TextureWindow() override;
  void ShowFilesPreview(QPoint at, int purpose, int thumbnailSize, const std::string& folder) override;

  TColor CurrentColor() const override;
  void SetCurrentColor(TColor color) override;
  void AddRecentColor(TColor color) override;
  bool ChooseColor(TColor& color) override;

  std::string CurrentTextureFile() const override;
  std::string TexturesFolder() const override;
  std::string LastTextureFolder() const override;
  void SetLastTextureFolder(const std::string& folder) override;
  std::string GradientPresetsFolder() const override;
  std::string TempBaseFolder() const override;
  std::string LastGradientFolder() const override;
  void SetLastGradientFolder(const std::string& folder) override;
  void ReadPictureFile(TBitmap& bitmap, const std::string& fileName) override;
  std::string ChoosePictureFile(QWidget* parent) override;
  std::vector<std::string> PictureExtensions() const override;
  std::string OpenPictureDialogFileName() const override;
  std::string RunOpenPictureDialog() override;

  int ReadSettingInteger(const std::string& section, const std::string& name, int def) override;
  void WriteSettingInteger(const std::string& section, const std::string& name, int value) override;

  Tmypix& PixelLib() override;

  bool InputQueryValue(TDialogQuery& query) override;
  bool InputQueryTwoValues(TDialogQuery& a, TDialogQuery& b) override;
  bool InputQuerySliders(TDialogQuery& a, TDialogQuery& b, TDialogQuery& c) override;

  bool RunMainCommand(const std::string& name) override;
  bool MainCommandWired(const std::string& name) const override;
  void LoadObjectClipboard(TBitmap& object) override;
  void SaveObjectClipboard(const TBitmap& object) override;
  void ShowCurrentObject(TBitmap& object) override;
  void TexturePanelChanged(const TBitmap& preview, int minIndex, int maxIndex, int index, int sizePercent,
                           int categoryIndex, const std::string& category) override;
  void TextureCategoriesListed(const std::vector<std::string>& categories) override;

  // True while a dialog has the main windows switched off.
  bool MainWindowsDisabled() const { return disabled_; }

 private:
  void SetMainWindowsEnabled(bool enabled);
  TFormMain_Vardo& form_;
  bool disabled_ = false;
  TBitmap noPicture_;  // what Composite gives while no project is open
};
