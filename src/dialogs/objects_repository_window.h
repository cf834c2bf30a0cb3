#pragma once
// "Objects Repository": the objects collected in the session as 80 x 80
// thumbnails. An object can be made the current object, promoted to an image
// layer, resized or deleted; pictures can be imported as objects, and the
// whole repository loaded from and saved to an object collection file.
//
// The objects live in the host's repository (one BMP image of a side-by-side
// object per entry, in the list's order); the window shows them and changes
// them, and rebuilds its view whenever it changed them.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"

class QListWidget;
class QPushButton;
class TDialogHost;

inline constexpr int kObjectThumbnailSize = 80;
inline constexpr const char* kDeleteAllObjectsQuestion = "Are you sure you want to delete All objects ?";
inline constexpr const char* kDeleteObjectsQuestion = "Are you sure you want to delete selected objects ?";

// The thumbnail of an object picture: a landscape picture becomes 80 wide, any
// other 80 high (at least one pixel each way), at the top left of an 80 x 80
// white square.
void MakeObjectThumbnail(const TBitmap& picture, TBitmap& thumbnail);

class TObjectsform : public QWidget {
  Q_OBJECT
 public:
  explicit TObjectsform(TDialogHost& host, QWidget* owner = nullptr);
  TDialogHost& Host;

  QListWidget* ListView1 = nullptr;
  QPushButton* SpeedButton1 = nullptr;  // "Set as Current"
  QPushButton* SpeedButton3 = nullptr;  // "Delete object"
  QPushButton* SpeedButton2 = nullptr;  // "Clear All"
  QPushButton* SpeedButton4 = nullptr;  // "Resize.."
  QPushButton* SpeedButton5 = nullptr;  // "Promote to Layer"
  QPushButton* SpeedButton6 = nullptr;  // "Import Image(s).."
  QPushButton* SpeedButton7 = nullptr;  // "Import Clipart(s).."
  QPushButton* SpeedButton8 = nullptr;  // "Import 32bit PNG(s)"
  QPushButton* BtnLoadCollection = nullptr;
  QPushButton* BtnSaveCollection = nullptr;
  QPushButton* Button3 = nullptr;  // "Export .."

  // The collection dialogs: a file name, empty when cancelled. By default
  // the platform's file dialogs; tests put their own.
  std::function<std::string()> OpenDialog1;
  std::function<std::string()> SaveDialog1;

  // Rebuilds the thumbnails from the repository.
  void RefreshObjectList();
  // The thumbnail of item i (80 x 80, 24-bit).
  const TBitmap& Thumbnail(int i) const { return *thumbnails_.at(size_t(i)); }
  // The selected item indexes, ascending.
  std::vector<int> SelectedItems() const;

  void SpeedButton1Click();  // "Set as Current"
  void SpeedButton2Click();  // "Clear All"
  void SpeedButton3Click();  // "Delete object"
  void SpeedButton4Click();  // "Resize.."
  void SpeedButton5Click();  // "Promote to Layer"
  void ImportClick(const std::string& command);
  void LoadCollection();       // "Load Collection.."
  void SaveCollection();       // "Save Collection.."
  void UpdateObjectButtons();

  // The settings section of the window's place ("xpos", "ypos") and of
  // whether it was open ("IsVisible").
  static constexpr const char* kSection = "TObjectsform";

 protected:
  // Shown, the window counts as open; put away, it keeps its place; closed
  // by the user, it no longer counts as open.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // False for an object that cannot be read; with `raise` a stream that is
  // no picture throws its read error to the caller instead.
  bool ReadObject(int index, TBitmap& object, bool raise = false) const;
  void WriteObject(int index, const TBitmap& object);
  std::vector<std::unique_ptr<TBitmap>> thumbnails_;
};
