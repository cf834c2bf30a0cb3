#pragma once
// "Save Picture to File": the program's own save window. A folder tree and a
// file list, a name, a format with its options, and the size the file will
// have, found by really encoding a copy of the picture at every option
// change (under a busy cursor), with an optional preview of the encoded
// result ("Preview", TSavePreviewWindow).
//
// The main window writes the picture to save as "savebitmap.bmp" in the run
// folder before showing the window; the window reads only that file and
// deletes it when it closes. A picture opened from a JPEG and saved as JPEG
// keeps its source's EXIF and IPTC. The file is written beside the target
// under a temporary name and renamed over it when complete, so a failed
// write leaves an existing file whole; the picture takes the target's name
// as soon as "Save" is pressed and is marked saved once the file stands.
//
// Not modal; it switches the main windows off from its creation until it
// closes and releases itself when closed.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QToolButton;
class QTreeView;
class QVBoxLayout;
class TDialogHost;
class TDocumentDialogHost;
class TImagingIO;
class TLSlider;
class TRadioGroup;

// The question before a file is written over.
inline constexpr const char* kReplaceFileQuestion = "File already exists, replace file ?";
// The picture the main window hands over, in the run folder.
inline constexpr const char* kSaveBitmapName = "savebitmap.bmp";

// The formats of the list, in its order.
enum TSaveFormat { sfBMP, sfJPG, sfGIF, sfPNG, sfTIF, sfPCX, sfICO };
// ".bmp", ".jpg", ".gif", ".png", ".tif", ".pcx", ".ico" (".bmp" for others).
std::string SaveFormatExtension(int format);
// The format of an upper-case extension of the list (".BMP" .. ".ICO"), or -1.
int SaveFormatOfExtension(const std::string& upperExtension);
// The last folder name of a path: "/photos/2024/" gives "2024"; the root
// gives "/".
std::string LastFolderName(const std::string& path);

// The option values of the window, as one value that a worker can take.
struct TSaveOptions {
  int BmpDepth = 1;       // "32 bit", "24 bit", "16 bit", "  8 bit"
  int JpegQuality = 100;  // 0 .. 100
  int GifBits = 8;        // 1 .. 8
  bool Dithering = false;
  bool Transparent = false;
  int PngColors = 0;  // 0 true colour, 1 256 colours
  int IcoColors = 0;  // 0 true colour, 1 256 colours
  int IcoSize = 1;    // 16, 32, 48, 64 pixels
  int DpiX = 120;
  int DpiY = 120;
};

// The BMP depth of the options applied to a 24-bit picture.
void ApplyBMPDepth(TBitmap& bitmap, const TSaveOptions& options, TDocumentDialogHost& document);
// The writer's parameters for a picture and an extension.
void SetSaveIOParams(TImagingIO& io, const TBitmap& bitmap, const std::string& extension, const TSaveOptions& options);

// The encoded result's window: a picture in a scroll box. It starts docked
// over the file list and floats on its own when asked.
class TSavePreviewWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TSavePreviewWindow(QWidget* dock);
  void SetPicture(const TBitmap& bitmap);
  void SetCaption(const QString& caption);
  bool Docked() const { return !isWindow(); }
  // Leaves the dock and becomes a window of its own at the same place.
  void UndockPreview();
  QLabel* Image1 = nullptr;
  QLabel* Caption = nullptr;
  QToolButton* FloatButton = nullptr;

 private:
  QScrollArea* scroll_ = nullptr;
};

class TSavePictureDialog : public QWidget {
  Q_OBJECT
 public:
  TSavePictureDialog(TDialogHost& host, TDocumentDialogHost& document, QWidget* parent = nullptr);
  ~TSavePictureDialog() override;

  static constexpr const char* kSection = "form5";

  void FormShow();

  // --- Operations
  std::string FormatExtension() const;
  void ShowFormatOptions();
  TSaveOptions Options() const;
  void ShowFileSize(int64_t bytes);
  // Encodes the picture with the chosen options and shows the size; an
  // error goes to the program's error handler.
  void UpdateEstimate();
  // True when the file was written.
  bool SaveFile();
  void UpdateFolderLabel();
  // Moves the file list (and the tree) to a folder.
  void SetFolder(const std::string& folder);
  std::string Folder() const { return folder_; }
  void SelectPredefinedFolder(int index);
  // The predefined folders: paths and captions.
  const std::vector<std::string>& FolderPaths() const { return folderPaths_; }
  const std::vector<std::string>& FolderCaptions() const { return folderCaptions_; }
  void UpdatePreviewCaption();
  // The size of the last estimate (-1 before one succeeded).
  int64_t EstimatedSize() const { return estimatedSize_; }

  // --- Handlers
  void Edit1Change();
  void ComboBox_FileExtensionsClick();
  void Preview_CheckBoxClick();
  void Image1Click();
  void DirList_SwapClick();
  void bitbtn5Click();

  // --- Controls
  QTreeView* DirectoryListBox2 = nullptr;  // the folder tree
  QTreeView* DirectoryListBox1 = nullptr;  // the file list
  QSplitter* Splitter1 = nullptr;
  QComboBox* DriveComboBox1 = nullptr;
  QToolButton* bitbtn5 = nullptr;      // one folder up
  QToolButton* Image1 = nullptr;       // "Predefined Folders"
  QLabel* DirLabel = nullptr;
  QToolButton* DirList_Swap = nullptr;
  QLineEdit* Edit1 = nullptr;
  QComboBox* ComboBox_FileExtensions = nullptr;
  QLabel* Ext_Label = nullptr;
  QLabel* CompleteLabel = nullptr;
  QLabel* lab_filesize = nullptr;
  TRadioGroup* RadioGroup_BMP = nullptr;
  QGroupBox* GroupBox_JPG = nullptr;
  TLSlider* LSlider1 = nullptr;
  QLabel* Label4 = nullptr;  // compression ratio
  QGroupBox* GroupBox_GIF = nullptr;
  QSpinBox* SpinEdit1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;  // "Dithering"
  QCheckBox* CheckBox3 = nullptr;  // "Transparent"
  TRadioGroup* RadioGroup_PNG = nullptr;
  TRadioGroup* RadioGroup_ICO = nullptr;
  QGroupBox* GroupBox_ICO = nullptr;
  QComboBox* ComboBox_ICOSize = nullptr;
  QCheckBox* Preview_CheckBox = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Save"
  QPushButton* BitBtn2 = nullptr;  // "Close"
  QWidget* Panel4 = nullptr;       // holds the file list (and the docked preview)
  QPointer<TSavePreviewWindow> Form29;  // null when closed

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TEstimate;
  void BuildFolderLists();
  void ShowPreview(const TBitmap& bitmap);
  void ClosePreview();
  void SetListMask(bool filesOnly);
  std::string SaveBitmapFile() const;
  // The picture's source file when it is an existing JPEG: a JPEG saved here
  // takes its EXIF and IPTC. Empty otherwise.
  std::string JpegMetadataSource() const;

  TDialogHost& host_;
  TDocumentDialogHost& doc_;
  QFileSystemModel* treeModel_ = nullptr;
  QFileSystemModel* listModel_ = nullptr;
  std::string folder_;
  std::vector<std::string> folderPaths_, folderCaptions_;
  QWidget* drivePanel_ = nullptr;  // the drive box and the up button
  QWidget* icoRow_ = nullptr;      // the icon options and sizes side by side
  QVBoxLayout* treeLayout_ = nullptr;
  QHBoxLayout* listHeader_ = nullptr;
  int64_t estimatedSize_ = -1;
  int treeWidth_ = 0;  // the folder tree's width, kept while it is hidden
  bool closed_ = false;
  bool editing_ = false;
};
