#pragma once
// The web album builder's windows: TWebGalleryForm ("Vardo Web Album Builder
// v. 1.5") hosting the three-step wizard TWebGalleryFrame, and the
// description editor TWebMemoForm ("Memo").
//
// Step 1 chooses the pictures (a folder tree, the folder's files as a check
// list and as thumbnails, "Import Checked Files") and edits each one's title,
// rotation, Quick Fix and description; step 2 sets the album's folder, title,
// author, music and the picture and thumbnail settings; step 3 sets colours,
// texture, font, the first page and the page options, and "Go!" builds the
// album (webalbum/web_gallery.h). The project is the engine's
// (webalbum/web_project.h); the frame only edits it.
//
// Descriptions are staged in a per-user folder that outlives the run, so a
// project saved before a build keeps them. Files dropped on the picture list
// are appended as the import appends checked files.
#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "webalbum/web_gallery.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPainter;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class TFolderTree;
class TThumbEx;
class TThumbsBrowser;

// The preview of step 1: a picture at 100 % or fitted, centred.
class TWebPreview : public QWidget {
  Q_OBJECT
 public:
  explicit TWebPreview(QWidget* parent = nullptr);
  // Shows the bitmap at 100 % (fitted = false) or fitted into the view.
  void ShowBitmap(const TBitmap& bitmap, bool fitted);
  const TBitmap& Shown() const { return shown_; }
  bool Fitted() const { return fitted_; }
  // With the Quick Fix preview on, every repaint corrects the view's own
  // drawing (ApplyQuickFix) and shows the result over it.
  void SetQuickFix(bool on);
  bool QuickFix() const { return quickFix_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Draw(QPainter& painter) const;
  TBitmap shown_;
  bool fitted_ = false;
  bool quickFix_ = false;
};

// The description window.
class TWebMemoForm : public QDialog {
  Q_OBJECT
 public:
  explicit TWebMemoForm(QWidget* parent = nullptr);
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

// Which pictures an appearance change makes the next build export again.
bool AppearanceChangeNeedsExport(const TAllSettings& before, const TAllSettings& after);

// The file dialogs' filters: the caption the dialog shows, then the patterns
// in parentheses, which the dialog keeps out of sight.
inline constexpr const char* kWebMusicFilter = "All Music files (*.*) (*.wav *.mp3 *.mid)";
inline constexpr const char* kWebPictureFilter = "All Picture files (*.*) (*.bmp *.png *.tif *.gif *.jpg *.jpeg)";
inline constexpr const char* kWebProjectFilter = "Web Project Format (*.wpf)";
void PrepareWebFileDialog(QFileDialog& dialog, const char* filter);
// An existing file chosen with the filter; empty when cancelled.
QString ChooseWebFile(QWidget* parent, const QString& folder, const char* filter);
// The folder where description texts wait for a build: a per-user data
// folder, kept between runs.
std::string WebMemoStagingFolder();
// An error a command of the builder met: to the program's exception
// handler (its error log and box), or a plain error box where there is none.
void ReportWebAlbumError(const std::string& message);

class TWebGalleryFrame : public QWidget {
  Q_OBJECT

 public:
  explicit TWebGalleryFrame(QWidget* parent = nullptr);
  ~TWebGalleryFrame() override;

  // The engine with the project.
  TWebGallery Gallery;
  TWebPicList& PicList() { return Gallery.PicList(); }
  TAllSettings& Settings() { return Gallery.Settings(); }

  // ---- what tests answer instead of the user ------------------------------------
  // The project file to open (save false) or save to; "" when cancelled.
  std::function<std::string(bool save)> ChooseProjectFile;
  // Runs the description window (exec by default).
  std::function<int(TWebMemoForm& form)> RunMemoDialog;
  // Chooses a colour; false when cancelled.
  std::function<bool(TColor& colour)> ChooseColor;

  // ---- pages ---------------------------------------------------------------------
  void UpdatePageState();
  void NextPage();
  void PreviousPage();
  int ActivePage() const;

  // ---- step 1 ----------------------------------------------------------------------
  // Lists the tree's folder (current folder and browser).
  void BrowseCurrentFolder();
  // Goes to a folder as a click in the tree does.
  void ChooseFolder(const std::string& folder);
  const std::string& CurrentFolder() const { return currentFolder_; }
  // The browser's listing became the file list.
  void BrowserInitialized();
  void SyncFileChecks();
  void SetImportCount(int count);
  int CheckedCount() const { return checkedCount_; }
  const std::vector<std::string>& ListedPaths() const { return listedPaths_; }
  void SetFileChecked(int index, bool checked);
  void CheckAllFiles(bool checked);
  void ImportCheckedFiles();
  // Files dropped on the picture list: appended as the import does, without
  // touching the file list.
  void DropFiles(const std::vector<std::string>& files);
  void FileListClicked(int index);
  void ThumbClicked(TThumbEx* item);

  // ---- the picture list --------------------------------------------------------------
  void RefreshGrid();
  void ApplyGridTitles();
  // The current picture (-1 when none) and choosing one.
  int CurrentPicture() const;
  void SelectPicture(int index);
  void SwapPictures(int a, int b);
  void MovePicture(int direction);  // -1 up, +1 down
  void DeletePicture();
  void ClearImportList();
  void SortTitles();
  void SetRotation(uint8_t rotation);
  void SetQuickFix(bool on);
  // The pop-up's "to All" commands.
  void RotationToAll(uint8_t rotation);
  void QuickFixToAll(bool on);
  void EditDescription();

  // The preview of a picture of the list (row = picture index) or of a listed file (row -1).
  void ShowPreview(int picture, const std::string& path);
  bool QuickFixPreview() const { return ImagingView1->QuickFix(); }

  // ---- steps 2 and 3 ------------------------------------------------------------------
  void SetTargetFolder(const std::string& folder);
  void ShowSettings();
  void ReadSettings();
  void DirectoryEditChanged();
  void MusicChanged();
  void ExploreAlbumNode(int position);

  // ---- projects -------------------------------------------------------------------------
  void LoadProjectClick();
  void SaveProjectClick();
  void LoadProject(const std::string& fileName);
  // The folder of the last project file chosen in the open dialog.
  std::string LastOpenedProjectFolder() const { return lastOpened_; }
  std::string InitialProjectFolder;

  // ---- the build ----------------------------------------------------------------------------
  TWebBuildReport BuildAlbum();

  // ---- controls ---------------------------------------------------------------------------
  QTabWidget* PageControl1 = nullptr;
  QPushButton* btnNext = nullptr;
  QPushButton* BtnPrevious = nullptr;
  QPushButton* btnSaveProject = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Load Web Project"
  // step 1
  TFolderTree* ShellTree1 = nullptr;
  QComboBox* CB_FileFilter = nullptr;
  QPushButton* btn_CheckAll = nullptr;
  QPushButton* btn_UncheckAll = nullptr;
  QTabWidget* PageControl2 = nullptr;
  QListWidget* ListBox_ViewFiles = nullptr;
  TThumbsBrowser* ThumbsBrowser1 = nullptr;
  QPushButton* btnImportFiles = nullptr;
  TWebPreview* ImagingView1 = nullptr;
  QWidget* PanelRotation = nullptr;
  QToolButton* btn_NR = nullptr;
  QToolButton* btn_RL = nullptr;
  QToolButton* btn_RR = nullptr;
  QToolButton* btn_RU = nullptr;
  QToolButton* btn_QFix = nullptr;
  QTableWidget* StringGrid1 = nullptr;
  QToolButton* btnMoveItemUp = nullptr;
  QToolButton* btnMoveItemDown = nullptr;
  QToolButton* btnMemo = nullptr;
  QToolButton* btnDeleteItem = nullptr;
  QToolButton* btnclearlist = nullptr;
  QPushButton* BitBtn2 = nullptr;  // "Sort Titles"
  QMenu* GridPopup = nullptr;
  // step 2
  QLineEdit* DirectoryEdit1 = nullptr;
  QLineEdit* Edit_AlbumTitle = nullptr;
  QLineEdit* Edit_Copyright = nullptr;
  QTreeWidget* TreeView_Album = nullptr;
  QLineEdit* Filename_Music = nullptr;
  QComboBox* CB_ScreenDimensions = nullptr;
  QComboBox* CB_FileFormat = nullptr;
  QCheckBox* Check_FittoScreen = nullptr;
  QCheckBox* Check_PicsHaveBackground = nullptr;
  QComboBox* CB_PicBackgroundMode = nullptr;
  QCheckBox* Check_PicDropShadow = nullptr;
  QSpinBox* SpinEdit_ThumbSize = nullptr;
  QComboBox* CB_Orientation = nullptr;
  QCheckBox* Check_IncludeThumbTitles = nullptr;
  QCheckBox* Check_Thumbshaveborders = nullptr;
  QCheckBox* Check_ThumbshaveBackground = nullptr;
  QComboBox* CB_ThumbBackgroundMode = nullptr;
  QCheckBox* Check_ThumbDropShadow = nullptr;
  // step 3
  QPushButton* BtnColor_background = nullptr;
  QLineEdit* FilenameTextureBackground = nullptr;
  QComboBox* CB_TextureMode = nullptr;
  QCheckBox* Check_TextureisColored = nullptr;
  QFontComboBox* FontComboBox1 = nullptr;
  QSpinBox* SpinEdit_Fontsize = nullptr;
  QPushButton* btnColor_Font = nullptr;
  QLineEdit* Filename_Presentation = nullptr;
  QLineEdit* Edit_Presentation1 = nullptr;
  QLineEdit* Edit_Presentation2 = nullptr;
  QCheckBox* Check_UseMemo = nullptr;
  QCheckBox* Check_Exif = nullptr;
  QCheckBox* Check_LinktoOriginal = nullptr;
  QCheckBox* Check_CleanUnusedFiles = nullptr;
  QCheckBox* Check_HasSlideShow = nullptr;
  QProgressBar* ProgressBar1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  bool GridEditing() const { return gridEditing_; }
  bool GridEditorShown() const;

 private:
  QWidget* CreateStep1();
  QWidget* CreateStep2();
  QWidget* CreateStep3();
  void ConnectSettings();
  void AddGridRow(const TWebPicItem& item);
  void ShowRotationButtons(const TWebPicItem& item);
  void ShowColourButton(QPushButton* button, TColor colour);
  void ChooseColourFor(bool background);
  void ScreenOrFormatChanged();
  void ThumbLayoutChanged();
  void AppendPicture(const std::string& path);
  bool MayImport(const std::string& path);

  std::string currentFolder_;
  std::vector<std::string> listedPaths_;
  int checkedCount_ = 0;
  bool titlesEdited_ = false;
  bool updating_ = false;
  // Title editing: switched on by a press in the title column, off by one in
  // the name column; the editor follows the mouse over the title column.
  bool gridEditing_ = false;
  void SetGridEditing(bool on);
  void ShowGridEditor(bool show);
  void CommitGridEditor();
  bool checksUpdating_ = false;
  // The file list's current row when the mouse was pressed on it: a click
  // that leaves the row where it was previews its file too.
  int fileRowAtPress_ = -1;
  // The picture list's current cell when the mouse was pressed on it.
  std::pair<int, int> gridCellAtPress_{-1, -1};
  std::string lastOpened_;
};

// The folder under which new albums go: the user's documents folder, or
// their home folder when there is none the user can write.
std::string DefaultAlbumRoot();

class TWebGalleryForm : public QWidget {
  Q_OBJECT
 public:
  explicit TWebGalleryForm(QWidget* parent = nullptr);
  ~TWebGalleryForm() override;

  static constexpr const char* kSection = "WebGalleryForm";
  TWebGalleryFrame* Frame = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool enabledBack_ = false;
  bool columnsSized_ = false;
};
