#pragma once
// TThumbsbrowser_InfoForm: the "Picture Info" window. It shows one picture
// file: name, folder, pixel size, resolution and date, a preview loaded in the
// background, and, when the file carries EXIF data, a grid of EXIF values of
// which the four XP texts (author, title, comment, keywords) can be edited and
// written back into a JPEG file without recompressing it. Opened from the
// thumbnail browser, the name can be edited too: "Save" renames the file
// (keeping its extension).
//
// Renaming never replaces another file: a name holding a separator and a name
// of a file that exists are refused with a message, and after a failed rename
// the window keeps the old path and reports nothing. A typed name that is only
// an extension leaves the file's extension alone as its new name.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class TIEBitmap;
class TThumbsBrowser;
class TThumbsBrowser_LoadPicThread;

// The preview surface: a picture shown at 100 % or fitted, centred.
class TInfoPreview : public QWidget {
  Q_OBJECT
 public:
  explicit TInfoPreview(QWidget* parent = nullptr);
  // Shows a copy of the picture: at 100 % when the view is at least as wide
  // and as high, else fitted into it.
  void ShowPicture(TIEBitmap& picture);
  void Clear();
  const QImage& Picture() const;
  // The zoom in percent the picture is drawn at (100 or less).
  double Zoom() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

class TThumbsbrowser_InfoForm : public QWidget {
  Q_OBJECT

 public:
  explicit TThumbsbrowser_InfoForm(QWidget* parent = nullptr);
  ~TThumbsbrowser_InfoForm() override;

  // The option bits: bit 0 lets the name be edited and "Save" rename.
  static constexpr uint8_t kOptionRename = 1;

  // Shows the file (index -1 when opened from the editor).
  void ShowInfo(int index, const std::string& path, uint8_t options);
  void FillInfo();
  void StartPreviewLoad();
  void PreviewProgress(int percent);
  void PreviewLoaded(TIEBitmap* picture, const std::string& path);
  void Button_saveClick();
  // Writes the EXIF block of a JPEG file, with the XP texts of the grid when
  // the file has EXIF; true when written (false for a file that is not JPEG).
  bool SaveExifFields();
  // Selecting a row of either grid: the other follows, and the value grid is
  // editable in rows 0 to 3 of a JPEG file only.
  void SelectRow(int row);
  bool ValueGridEditable() const;

  int Index() const { return index_; }
  const std::string& Path() const { return path_; }
  bool Loading() const { return loading_; }
  bool HasExif() const { return hasExif_; }
  uint8_t Options() const { return options_; }
  std::shared_ptr<TThumbsBrowser_LoadPicThread> Loader() const { return loader_; }

  QWidget* Panel_Fileinfo = nullptr;
  QLabel* Label_Location = nullptr;
  QLabel* Label_FSize = nullptr;
  QLabel* Label_FDate = nullptr;
  QWidget* Panel_preview = nullptr;
  TInfoPreview* ImagingView1 = nullptr;
  QWidget* Panel_exif = nullptr;
  QTableWidget* SG1 = nullptr;  // the row labels
  QTableWidget* SG2 = nullptr;  // the values
  QLineEdit* Edit_FileName = nullptr;
  QWidget* Panel_save = nullptr;
  QPushButton* Button_save = nullptr;
  QWidget* Panel_Progress = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* button_close = nullptr;

  // After "Save" (index, new full path).
  std::function<void(int index, const std::string& path)> OnSaved;
  // When the window closes.
  std::function<void(TThumbsbrowser_InfoForm* form)> OnInfoClose;

  static constexpr int kRows = 18;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SetValue(int row, const std::string& label, const std::string& value);
  bool IsJpeg() const;
  int index_ = -1;
  std::string path_;
  bool loading_ = false;
  bool hasExif_ = false;
  uint8_t options_ = 7;
  std::shared_ptr<TThumbsBrowser_LoadPicThread> loader_;
  // Every loader started by this window that may still report to it.
  std::vector<std::weak_ptr<TThumbsBrowser_LoadPicThread>> startedLoaders_;
  bool filling_ = false;
  // The folder line waits for the window's lay-out when it was filled hidden.
  bool locationPending_ = false;
  void ShowLocation();
  bool syncing_ = false;
  bool scrollSyncing_ = false;
};

// Gives every thumbnail browser its Picture Info window (the browser creates
// one when its info button is first clicked).
void InstallPictureInfoWindow();
// The editor's "File Information" window for a file: a new window each time,
// freed when it closes. False (with the message "No Original File found on
// disk") when the file does not exist.
bool ShowFileInformation(const std::string& path, QWidget* parent = nullptr);

// The texts of the labels.
inline constexpr const char* kInfoRowLabels[] = {
    "Author:  ", "Title:  ", "Comment:  ", "Keywords:  ", "Exif Date:  ", "Producer:  ", "Model:  ",
    "Flash:  ", "Focal Length:  ", "FNumber:  ", "Aperture:  ", "ExposureTime:  ", "ISO:  ",
    "Metering:  ", "Light Source:  ", "Exp. Program:", "Exposure Bias:"};
inline constexpr const char* kNoOriginalFileMessage = "No Original File found on disk";
