#pragma once
// The Texture window ("Texture :"): browses the texture pictures by category
// (the sub-folders of the textures folder), keeps the chosen texture as the
// current texture file of the run folder ("actualtexture.bmp") and mirrors
// its choice into the main window's texture panel. Made once at start-up, not
// modal. An open Filters/Effects dialog registers itself as the listener and
// recomputes its preview when the texture changes.
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "dialogs/preview_listener.h"
#include "dialogs/up_down.h"
#include "platform/bitmap.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
class TDialogHost;

// Where a picture of w x h goes in a bevel (left, top, width, height): fitted
// with a 2-pixel margin and centred across.
TRect FitTextureInBevel(const TRect& bevel, int pictureWidth, int pictureHeight);
// The file types of "Load a single Texture from File": all the texture
// files, then one entry for each of their formats.
QString TextureFileFilter();

class TTextureWindow : public QWidget {
  Q_OBJECT
 public:
  TTextureWindow(TDialogHost& host, QWidget* owner = nullptr);
  TDialogHost& Host;
  static constexpr const char* kSection = "Tform18";

  // The pictures of the current category, sorted by name.
  std::vector<std::string> TextureFiles;
  // TexturesFolder + category + separator; empty when that folder is missing.
  std::string CategoryFolder;
  int ShownTextureIndex = 0;
  TPreviewListener* Listener = nullptr;

  void ListCategories();
  void ListCategoryFiles();
  void ShowCurrentTexture();
  void SelectTextureByName(const std::string& name);
  void UpdateMainTexturePanel();
  // Loads one picture file as the texture; true when it could be read.
  bool LoadSingleTexture(const std::string& fileName);
  void BitBtn1Click();
  void ComboBox1Change();
  void UpDown2Changed();
  // The scale typed into its edit.
  void Edit1Change();
  // The preview picture as shown (24-bit).
  const TBitmap& PreviewPicture() const { return preview_; }

  QComboBox* ComboBox1 = nullptr;  // category
  TUpDown* UpDown2 = nullptr;      // texture index
  QFrame* Bevel2 = nullptr;
  QLabel* Image3 = nullptr;        // the preview inside the bevel
  TUpDown* UpDown1 = nullptr;      // "Scale" 5..500 %
  QPushButton* BitBtn1 = nullptr;  // "Load a single Texture from File"

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowPreview(const TBitmap& picture);
  // The picture of a texture file; a read failure is reported, false.
  bool ReadTexture(TBitmap& picture, const std::string& fileName);
  void NotifyListener();
  TBitmap preview_;
  bool updating_ = false;
};
