#pragma once
// TBrowsePicturesform: the "Browse Pictures" window. A folder tree on the
// left, the pictures of the chosen folder as thumbnails on the right (cached
// in the table "Qz4_Thumbs" of the program's temporary base folder), and a
// context menu that refreshes, browses recursively, selects, sends files to
// the trash, copies, cuts and pastes files, converts copies, prints contact
// sheets and turns the marked files on disk. "Load" asks the main window to
// open the selected pictures (OnLoadFiles). Its options are kept in the
// settings section "TBrowsePicturesform".
//
// Clipboard file lists, moving and copying go through the core's services
// (platform/core_services.h). Questions and reports use the hooked message
// box. Long operations show the progress window and let events through, so
// that Escape stops them.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QSplitter;
class TFolderTree;
class TSI_PrintPrev_DLG_form;
class TThumbEx;
class TThumbsBrowser;

class TBrowsePicturesform : public QWidget {
  Q_OBJECT

 public:
  explicit TBrowsePicturesform(QWidget* parent = nullptr);
  ~TBrowsePicturesform() override;

  static constexpr const char* kSection = "TBrowsePicturesform";
  static constexpr int kClientWidth = 704, kClientHeight = 514;
  // The client size on a screen of the given size: the design size (made
  // for 800 x 600) scaled as every window of the program is, so that a large
  // screen gets a large window.
  static QSize ScaledClientSize(QSize screen);
  // The sort orders of the entries of the sort list, in order.
  static const uint8_t kSortOrders[8];

  // ---- controls ----------------------------------------------------------------
  QWidget* Panel_FolderName = nullptr;
  QLabel* Label_FolderName = nullptr;
  QCheckBox* CheckBox_ShowFileName = nullptr;
  QCheckBox* CheckBox_showDate = nullptr;
  QCheckBox* CheckBox_ShowSize = nullptr;
  QCheckBox* CheckBox_ShowRotate = nullptr;
  QComboBox* ComboBox_Sortby = nullptr;
  QComboBox* ComboBox_Filter = nullptr;
  QWidget* Panel_Folders = nullptr;
  TFolderTree* ShellTree1 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QWidget* Panel_Thumbs = nullptr;
  QSlider* TrackBar1 = nullptr;
  TThumbsBrowser* ThumbsBrowser1 = nullptr;
  QPushButton* btn_load = nullptr;
  QPushButton* Btn_Cancel = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Refresh1 = nullptr;
  QAction* BrowseRecursively1 = nullptr;
  QAction* SelectAll1 = nullptr;
  QAction* DeselectAll1 = nullptr;
  QAction* LoadSelectedFiles1 = nullptr;
  QAction* DeleteSelectedFiles1 = nullptr;
  QAction* CopySelectedFiles1 = nullptr;
  QAction* CutSelectedFiles1 = nullptr;
  QAction* PasteFiles1 = nullptr;
  QMenu* ConvertMenu = nullptr;
  QAction* PrintFiles1 = nullptr;
  QAction* RotateMarkedFiles1 = nullptr;

  // ---- fields --------------------------------------------------------------------
  uint8_t FCutMode = 0;  // 1: the clipboard's files were cut here
  std::vector<std::string> FClipFiles;
  std::function<void(TBrowsePicturesform* sender)> OnThumbClick, OnLoadFiles, OnBeforePaste, OnAfterPaste, OnClosed;
  std::string FCurrentFolder;
  // Runs the "Print Options" dialog (exec by default); tests answer it.
  std::function<int(TSI_PrintPrev_DLG_form& dialog)> RunPrintDialog;

  // ---- operations -----------------------------------------------------------------
  void ReadSettings();
  void WriteSettings();
  void ApplyCaptionOptions();
  // Chooses entry `index` of the sort list as a click does.
  void SortbyClick(int index);
  void FilterClick(int index);
  void TrackBar1Change();
  // Goes to a folder of the tree (as its mouse-up does).
  void TreeFolderChosen(const std::string& folder);
  void LoadClick();
  // The context menu's enabled items, as it opens.
  void PopupMenuOpening();
  void DeleteSelectedFiles();
  void CopySelectionToClipboard(uint8_t cut);
  void PasteFiles();
  void ConvertSelectedFiles(const std::string& extension);
  void PrintFiles();
  void RotateMarkedFiles();
  // Escape: stops printing and the file operation, and says "aborted".
  void EscapePressed();
  void ShowProgress(int percent);
  // The panel of the thumbnails: its width, kept between min(140) and the
  // window's width less 100.
  int PanelThumbsWidth() const;
  void SetPanelThumbsWidth(int width);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The thin border of a window without a title bar.
  void paintEvent(QPaintEvent* event) override;

 private:
  void CreateControls();
  void CreatePopupMenu();
  void ShowTreeFolder(const std::string& folder);
  std::string TreeFolder() const;
  void ReportFailures(const std::string& heading, const std::vector<std::string>& names);
  int panelWidth_ = 450;
  // The files last cut here: kept when the window is shown again (which
  // empties FClipFiles), so a paste after that still moves them.
  std::vector<std::string> cutFiles_;
  bool treePlaced_ = false;  // the tree went to the folder at the first showing
  // The Escape press being handed on to the controls and their parents:
  // the window acts on it once.
  const QEvent* escapeSeen_ = nullptr;
};
