// The web album wizard: the pages, step 1 (choosing pictures) and the
// picture list with its preview. Steps 2 and 3 and the projects are in
// web_gallery_frame_settings.cpp.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "browser/browser_utils.h"
#include "browser/folder_tree.h"
#include "browser/thumbs_browser.h"
#include "platform/bitmap_qimage.h"
#include "platform/canvas.h"
#include "platform/core_services.h"
#include "platform/text_utils.h"
#include "platform/ui/message_box.h"
#include "webalbum/web_gallery_form.h"
#include "webalbum/web_text.h"

namespace fs = std::filesystem;

namespace {

// Listed in the order the filter box shows them, with "*.*" first so the default listing shows
// every file. BrowseCurrentFolder hands the chosen text to the browser as its filter.
const char* const kFilterMasks[] = {"*.*", "*.bmp", "*.jpg", "*.gif", "*.png", "*.tif"};

// Builds the auto-raised tool buttons of step 1. The checkable ones show a state: the rotation and
// Quick Fix buttons. The icon comes from the desktop theme by name and is empty where the theme
// lacks it.
QToolButton* ToolButton(QWidget* parent, const char* name, const char* icon, const char* hint,
                        bool checkable = false) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(QIcon::fromTheme(icon));
  b->setToolTip(hint);
  b->setCheckable(checkable);
  b->setAutoRaise(true);
  return b;
}

}  // namespace

void ReportWebAlbumError(const std::string& message) {
  // The core's exception handler is used when one is set; otherwise a modal error box is shown.
  if (const auto& report = CoreServices().ReportException)
    report(message);
  else
    MessageDlg(message, mtError, mbOK);
}

std::string WebMemoStagingFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // The path ends in a slash, so callers can append a file name directly, as EditDescription does.
  const std::string folder = (fs::path(data.toStdString()) / "vardo" / "web_album_memos").string() + "/";
  std::error_code ec;
  // An existing folder is fine. A failure to create it is not reported here: the path is returned
  // all the same.
  fs::create_directories(folder, ec);
  return folder;
}

// ===========================================================================
// The preview.

TWebPreview::TWebPreview(QWidget* parent) : QWidget(parent) {
  setObjectName("ImagingView1");
  setMinimumSize(200, 150);
}

void TWebPreview::ShowBitmap(const TBitmap& bitmap, bool fitted) {
  shown_.Assign(bitmap);
  fitted_ = fitted;
  update();
}

void TWebPreview::SetQuickFix(bool on) {
  // Skips the repaint when the state does not change.
  if (quickFix_ == on) return;
  quickFix_ = on;
  update();
}

void TWebPreview::Draw(QPainter& painter) const {
  // The grey fill covers the whole view, so an empty bitmap shows as plain grey.
  painter.fillRect(rect(), QColor(128, 128, 128));
  if (shown_.Empty()) return;
  const QImage image = BitmapToQImage(shown_);
  QSize size = image.size();
  // Fitting scales up or down and keeps the aspect ratio. For example, 1600 x 1200 in a 400 x 400
  // view becomes 400 x 300 and is drawn at y = 50. At 100 % a picture larger than the view gets
  // negative offsets and shows its centre.
  if (fitted_) size.scale(this->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  // Smooth filtering is used only when the picture is scaled.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, fitted_);
  painter.drawImage(target, image);
}

void TWebPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Without Quick Fix, or in a view with no area, the picture is painted straight onto the widget.
  if (!quickFix_ || width() < 1 || height() < 1) {
    Draw(painter);
    return;
  }
  // The correction is worked out on what the view shows at this moment.
  QImage drawing(size(), QImage::Format_RGB32);
  {
    // The offscreen painter is scoped so that it ends before the pixels are read.
    QPainter off(&drawing);
    Draw(off);
  }
  // Copied into a 24-bit bitmap, three bytes per pixel in blue, green, red order, for
  // ApplyQuickFix to work on.
  TBitmap visible(drawing.width(), drawing.height(), pf24bit);
  for (int y = 0; y < drawing.height(); ++y) {
    const QRgb* from = reinterpret_cast<const QRgb*>(drawing.constScanLine(y));
    uint8_t* to = visible.ScanLine(y);
    for (int x = 0; x < drawing.width(); ++x, to += 3) {
      to[0] = uint8_t(qBlue(from[x]));
      to[1] = uint8_t(qGreen(from[x]));
      to[2] = uint8_t(qRed(from[x]));
    }
  }
  visible.Changed();
  ApplyQuickFix(visible);
  // The corrected bitmap has the view's size, so drawing it at the origin replaces the whole view.
  painter.drawImage(QPoint(0, 0), BitmapToQImage(visible));
}

// ===========================================================================
// The frame.

TWebGalleryFrame::TWebGalleryFrame(QWidget* parent) : QWidget(parent) {
  setObjectName("WebGalleryFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setDocumentMode(true);
  PageControl1->addTab(CreateStep1(), "Step 1)   Choose Pictures");
  PageControl1->addTab(CreateStep2(), "Step 2)   Album Settings");
  PageControl1->addTab(CreateStep3(), "Step 3)   Customize Appearence");
  layout->addWidget(PageControl1, 1);

  auto* bottom = new QHBoxLayout;
  BitBtn1 = new QPushButton(QIcon::fromTheme("document-open"), "Load Web Project", this);
  btnSaveProject = new QPushButton(QIcon::fromTheme("document-save"), "Save Web Project", this);
  BtnPrevious = new QPushButton("<< Previous", this);
  btnNext = new QPushButton("Next >>", this);
  BitBtn1->setObjectName("BitBtn1");
  btnSaveProject->setObjectName("btnSaveProject");
  BtnPrevious->setObjectName("BtnPrevious");
  btnNext->setObjectName("btnNext");
  bottom->addWidget(BitBtn1);
  bottom->addWidget(btnSaveProject);
  bottom->addStretch(1);
  bottom->addWidget(BtnPrevious);
  bottom->addWidget(btnNext);
  layout->addLayout(bottom);

  connect(btnNext, &QPushButton::clicked, this, [this] { NextPage(); });
  connect(BtnPrevious, &QPushButton::clicked, this, [this] { PreviousPage(); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { UpdatePageState(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { LoadProjectClick(); });
  connect(btnSaveProject, &QPushButton::clicked, this, [this] { SaveProjectClick(); });

  // Set before any picture is added, because NewPictureItem takes the staging folder.
  Gallery.StagingFolder = WebMemoStagingFolder();
  PageControl1->setCurrentIndex(0);
  // Steps 2 and 3 start hidden, since the picture list is still empty.
  UpdatePageState();
  ShellTree1->GoTo(QDir::homePath().toStdString());
  // Set as well as the tree, because BrowseCurrentFolder keeps currentFolder_ when the tree
  // reports no folder.
  currentFolder_ = IncludeTrailingSlash(QDir::homePath().toStdString());
  Gallery.SetDefaults();
  ConnectSettings();
  ShowSettings();
  // The listing reaches the file list later, through the browser's OnInitialized.
  BrowseCurrentFolder();
}

TWebGalleryFrame::~TWebGalleryFrame() {
  // The browser waits for its loader and serves events meanwhile: it goes
  // while the rest of the frame is still whole.
  delete ThumbsBrowser1;
  ThumbsBrowser1 = nullptr;
}

QWidget* TWebGalleryFrame::CreateStep1() {
  // The page and the two tab contents are made without a parent; addTab gives them one.
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);

  // The files of a folder.
  auto* left = new QVBoxLayout;
  ShellTree1 = new TFolderTree(page);
  ShellTree1->setObjectName("ShellTree1");
  left->addWidget(ShellTree1, 1);
  CB_FileFilter = new QComboBox(page);
  CB_FileFilter->setObjectName("CB_FileFilter");
  for (const char* m : kFilterMasks) CB_FileFilter->addItem(m);
  left->addWidget(CB_FileFilter);
  auto* checkRow = new QHBoxLayout;
  btn_CheckAll = new QPushButton("Check All Files", page);
  btn_UncheckAll = new QPushButton("Uncheck All Files", page);
  checkRow->addWidget(btn_CheckAll);
  checkRow->addWidget(btn_UncheckAll);
  left->addLayout(checkRow);
  // The folder column spans both rows of the grid. On the right, the preview is in row 0 and the
  // picture list in row 1.
  grid->addLayout(left, 0, 0, 2, 1);

  auto* middle = new QVBoxLayout;
  PageControl2 = new QTabWidget(page);
  ListBox_ViewFiles = new QListWidget;
  ListBox_ViewFiles->setObjectName("ListBox_ViewFiles");
  ThumbsBrowser1 = new TThumbsBrowser;
  ThumbsBrowser1->setObjectName("ThumbsBrowser1");
  PageControl2->addTab(ListBox_ViewFiles, "File List");
  PageControl2->addTab(ThumbsBrowser1, "Thumbnails");
  middle->addWidget(PageControl2, 1);
  btnImportFiles = new QPushButton("Import Checked Files (0)", page);
  btnImportFiles->setObjectName("btnImportFiles");
  middle->addWidget(btnImportFiles);
  grid->addLayout(middle, 0, 1, 2, 1);

  // The preview with the rotation buttons.
  auto* right = new QVBoxLayout;
  ImagingView1 = new TWebPreview(page);
  right->addWidget(ImagingView1, 1);
  PanelRotation = new QWidget(page);
  auto* rotation = new QHBoxLayout(PanelRotation);
  rotation->setContentsMargins(0, 0, 0, 0);
  btn_NR = ToolButton(PanelRotation, "btn_NR", "edit-undo", "No Rotation", true);
  btn_RL = ToolButton(PanelRotation, "btn_RL", "object-rotate-left", "Rotate Left 90 degrees", true);
  btn_RR = ToolButton(PanelRotation, "btn_RR", "object-rotate-right", "Rotate Right 90 degrees", true);
  btn_RU = ToolButton(PanelRotation, "btn_RU", "object-flip-vertical", "Rotate 180 degrees", true);
  btn_QFix = ToolButton(PanelRotation, "btn_QFix", "tools-wizard", "Apply Quick Fix to this Picture", true);
  for (QToolButton* b : {btn_NR, btn_RL, btn_RR, btn_RU, btn_QFix}) rotation->addWidget(b);
  right->addWidget(PanelRotation);
  grid->addLayout(right, 0, 2);

  // The picture list.
  auto* list = new QVBoxLayout;
  auto* tools = new QHBoxLayout;
  btnMoveItemUp = ToolButton(page, "btnMoveItemUp", "go-up", "Move Picture Up in the List");
  btnMoveItemDown = ToolButton(page, "btnMoveItemDown", "go-down", "Move Picture Down in the List");
  btnMemo = ToolButton(page, "btnMemo", "document-edit", "Write a Detailed Description for this Picture");
  btnDeleteItem = ToolButton(page, "btnDeleteItem", "list-remove", "Delete Picture from List");
  btnclearlist = ToolButton(page, "btnclearlist", "edit-clear-list", "Clear Import List");
  for (QToolButton* b : {btnMoveItemUp, btnMoveItemDown, btnMemo, btnDeleteItem, btnclearlist}) tools->addWidget(b);
  tools->addStretch(1);
  BitBtn2 = new QPushButton("Sort Titles", page);
  BitBtn2->setObjectName("BitBtn2");
  tools->addWidget(BitBtn2);
  list->addLayout(tools);
  // Column 0 holds the file name and column 1 the title. Grid row k always holds picture k of the
  // list.
  StringGrid1 = new QTableWidget(0, 2, page);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setHorizontalHeaderLabels({"File Name", "Title"});
  StringGrid1->verticalHeader()->hide();
  StringGrid1->horizontalHeader()->setStretchLastSection(true);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Editing starts only through SetGridEditing, when a press falls in the title column.
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Mouse tracking sends MouseMove to the event filter with no button held, so the title editor
  // can follow the pointer.
  StringGrid1->setMouseTracking(true);
  StringGrid1->setAcceptDrops(true);
  // Drops arrive at the viewport, where the event filter takes them.
  StringGrid1->viewport()->setAcceptDrops(true);
  StringGrid1->viewport()->installEventFilter(this);
  StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  list->addWidget(StringGrid1, 1);
  grid->addLayout(list, 1, 2);
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(2, 4);

  GridPopup = new QMenu(this);
  GridPopup->addAction("Remove Selected", this, [this] { DeletePicture(); });
  // The rotation codes are 0 for none, 1 for right, 2 for left and 3 for 180 degrees. SetRotation,
  // ShowRotationButtons and these actions all use the same codes.
  GridPopup->addAction("No Rotation to All", this, [this] { RotationToAll(0); });
  GridPopup->addAction("Rotate All 90° Left", this, [this] { RotationToAll(2); });
  GridPopup->addAction("Rotate All 90° Right", this, [this] { RotationToAll(1); });
  GridPopup->addAction("Rotate All 180", this, [this] { RotationToAll(3); });
  GridPopup->addAction("No Quick Fix to All", this, [this] { QuickFixToAll(false); });
  GridPopup->addAction("Apply Quick Fix to All", this, [this] { QuickFixToAll(true); });

  TThumbsBrowser& b = *ThumbsBrowser1;
  b.SetBrowsingOrientation(tbo_vert);
  b.SetMultiSelect(false);
  b.SetThumbSize(90);
  b.SetBuffer_ThumbSize(120);
  b.SetThumbsFrameSize(3);
  b.SetThumbsSpacing(3);
  b.SetShowCaptions(true);
  b.SetThumbCaption_Settings(cap_ShowFileName);
  // The thumbnails' check boxes mirror the file list's checks, index for index.
  b.SetShowCheckBoxes(true);
  b.OnInitialized = [this](TThumbsBrowser*) { BrowserInitialized(); };
  b.OnThumbClicked = [this](TThumbEx* item) { ThumbClicked(item); };
  // A check clicked on a thumbnail is copied to the file list row with the same index.
  // SyncFileChecks detaches this handler while it sets checks itself.
  b.OnThumbCheckClicked = [this](TThumbEx* item) {
    const int i = ThumbsBrowser1->IndexOfShownThumb(item);
    if (i >= 0 && i < ListBox_ViewFiles->count()) SetFileChecked(i, item->FChecked != 0);
  };

  connect(ShellTree1, &QTreeView::clicked, this, [this] {
    const std::string folder = IncludeTrailingSlash(ShellTree1->Folder());
    // A click on the folder already listed keeps the listing and its checks.
    if (folder != currentFolder_) BrowseCurrentFolder();
  });
  // activated fires for every user choice, even the same mask, so each choice lists the folder
  // again.
  connect(CB_FileFilter, &QComboBox::activated, this, [this] { BrowseCurrentFolder(); });
  connect(btn_CheckAll, &QPushButton::clicked, this, [this] { CheckAllFiles(true); });
  connect(btn_UncheckAll, &QPushButton::clicked, this, [this] { CheckAllFiles(false); });
  connect(btnImportFiles, &QPushButton::clicked, this, [this] { ImportCheckedFiles(); });
  // itemChanged also fires for checks set in code; checksUpdating_ makes the handler ignore those.
  connect(ListBox_ViewFiles, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (checksUpdating_) return;
    SetFileChecked(ListBox_ViewFiles->row(item), item->checkState() == Qt::Checked);
  });
  // The row is -1 when the list is cleared; FileListClicked ignores it.
  connect(ListBox_ViewFiles, &QListWidget::currentRowChanged, this, [this](int row) { FileListClicked(row); });
  // A click on the file already current does not change the row: it shows
  // that file again (the preview may show a picture of the list meanwhile).
  ListBox_ViewFiles->viewport()->installEventFilter(this);
  connect(ListBox_ViewFiles, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int row = ListBox_ViewFiles->row(item);
    // fileRowAtPress_ is recorded by the event filter on the press, before the list moves its
    // current row.
    if (row == fileRowAtPress_) FileListClicked(row);
  });
  connect(StringGrid1, &QTableWidget::currentCellChanged, this, [this](int row) {
    // updating_ suppresses the preview while the grid is rebuilt or rows are taken in code.
    if (!updating_ && row >= 0) ShowPreview(row, PicList()[size_t(row)].SourcePath);
  });
  // A click on the cell already current does not change it: it shows that
  // picture again (the preview may show a listed file meanwhile, and the
  // first row is taken without a preview).
  connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (updating_ || row != gridCellAtPress_.first || column != gridCellAtPress_.second) return;
    if (row >= 0 && row < int(PicList().size())) ShowPreview(row, PicList()[size_t(row)].SourcePath);
  });
  connect(StringGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Only title edits count, since the name column is read-only; ApplyGridTitles later copies the
    // titles into the list.
    if (!updating_ && item->column() == 1) titlesEdited_ = true;
  });
  connect(StringGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { GridPopup->popup(StringGrid1->viewport()->mapToGlobal(at)); });
  connect(btnMoveItemUp, &QToolButton::clicked, this, [this] { MovePicture(-1); });
  connect(btnMoveItemDown, &QToolButton::clicked, this, [this] { MovePicture(1); });
  connect(btnMemo, &QToolButton::clicked, this, [this] { EditDescription(); });
  connect(btnDeleteItem, &QToolButton::clicked, this, [this] { DeletePicture(); });
  connect(btnclearlist, &QToolButton::clicked, this, [this] { ClearImportList(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { SortTitles(); });
  connect(btn_NR, &QToolButton::clicked, this, [this] { SetRotation(0); });
  connect(btn_RR, &QToolButton::clicked, this, [this] { SetRotation(1); });
  connect(btn_RL, &QToolButton::clicked, this, [this] { SetRotation(2); });
  connect(btn_RU, &QToolButton::clicked, this, [this] { SetRotation(3); });
  // toggled, unlike clicked, also fires when ShowRotationButtons sets the state in code; updating_
  // filters those calls out.
  connect(btn_QFix, &QToolButton::toggled, this, [this](bool on) {
    if (!updating_) SetQuickFix(on);
  });
  return page;
}

// ---------------------------------------------------------------------------
// Pages.

int TWebGalleryFrame::ActivePage() const { return PageControl1->currentIndex(); }

void TWebGalleryFrame::UpdatePageState() {
  const bool pictures = !PicList().empty();
  // Steps 2 and 3 can only be reached once the list holds a picture.
  PageControl1->setTabVisible(1, pictures);
  PageControl1->setTabVisible(2, pictures);
  const int page = ActivePage();
  // On the last page the button reads "Go!", and NextPage builds the album.
  btnNext->setText(page == PageControl1->count() - 1 ? "Go!" : "Next >>");
  BtnPrevious->setVisible(page > 0);
  if (page > 0) {
    // Leaving step 1 copies titles typed in the grid into the list.
    if (titlesEdited_) ApplyGridTitles();
    TAppearenceSettings& a = Settings().Appearence;
    // With no first-page picture chosen, the first picture of the list becomes it. updating_ is
    // raised around setText and then restored to its earlier value, so handlers that check it
    // ignore this change.
    if (a.PresentationPicture.empty() && pictures) {
      a.PresentationPicture = PicList().front().SourcePath;
      const bool was = updating_;
      updating_ = true;
      Filename_Presentation->setText(QString::fromStdString(a.PresentationPicture));
      updating_ = was;
    }
  }
}

void TWebGalleryFrame::NextPage() {
  if (ActivePage() == PageControl1->count() - 1) {
    // The build's report is not used here.
    BuildAlbum();
    return;
  }
  if (PicList().empty()) {
    MessageDlg("You have to Import at Least one file!", mtInformation, mbOK);
    return;
  }
  PageControl1->setCurrentIndex(ActivePage() + 1);
}

// Clamped at the first page.
void TWebGalleryFrame::PreviousPage() { PageControl1->setCurrentIndex(std::max(0, ActivePage() - 1)); }

// ---------------------------------------------------------------------------
// Step 1: choosing files.

void TWebGalleryFrame::ChooseFolder(const std::string& folder) {
  ShellTree1->GoTo(folder);
  BrowseCurrentFolder();
}

void TWebGalleryFrame::BrowseCurrentFolder() {
  // When the tree reports no folder, the previous folder is listed again.
  if (!ShellTree1->Folder().empty()) currentFolder_ = IncludeTrailingSlash(ShellTree1->Folder());
  TThumbsBrowser& b = *ThumbsBrowser1;
  // The pending load is stopped before the thumbnails are cleared and a new listing starts.
  b.StopLoading();
  b.ClearThumbs();
  // The chosen mask restricts the listing.
  b.SetFilter(CB_FileFilter->currentText().toStdString());
  b.BrowseFolder(currentFolder_);
}

void TWebGalleryFrame::BrowserInitialized() {
  TThumbsBrowser& b = *ThumbsBrowser1;
  // listedPaths_ runs parallel to the file list: row i, thumbnail i and listedPaths_[i] are the
  // same file.
  listedPaths_.clear();
  checksUpdating_ = true;
  ListBox_ViewFiles->clear();
  for (int i = 0; i < b.ShownCount(); ++i) {
    const TThumbEx* t = b.GetShownThumb(i);
    listedPaths_.push_back(t->FFileName_Full);
    auto* item = new QListWidgetItem(QString::fromStdString(t->FFileName), ListBox_ViewFiles);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  checksUpdating_ = false;
  // Rows are added unchecked; SyncFileChecks then decides each check.
  SyncFileChecks();
}

// With an empty picture list every file is checked. Otherwise only files that are new or have
// changed since import are checked. For example, with 3 files listed and 1 already imported
// unchanged, 2 are checked and the button reads "(2)".
void TWebGalleryFrame::SyncFileChecks() {
  TThumbsBrowser& b = *ThumbsBrowser1;
  const bool empty = PicList().empty();
  int count = 0;
  checksUpdating_ = true;
  // Detached so that setting thumbnail checks does not call back into SetFileChecked; it is
  // restored afterwards.
  auto checkClicked = b.OnThumbCheckClicked;
  b.OnThumbCheckClicked = nullptr;
  b.BeginUpdate();
  for (int i = 0; i < ListBox_ViewFiles->count(); ++i) {
    const std::string& path = listedPaths_[size_t(i)];
    const bool checked = empty || FindPicture(PicList(), path).Result != TWebFindResult::Unchanged;
    ListBox_ViewFiles->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    b.SetThumbChecked(i, checked ? 1 : 0);
    count += checked;
  }
  b.EndUpdate();
  b.OnThumbCheckClicked = checkClicked;
  checksUpdating_ = false;
  // Redrawn once after all checks are set.
  b.Redraw();
  SetImportCount(count);
}

void TWebGalleryFrame::SetImportCount(int count) {
  // Clamped at 0, because ImportCheckedFiles subtracts from the count.
  checkedCount_ = std::max(0, count);
  btnImportFiles->setText(QString("Import Checked Files (%1)").arg(checkedCount_));
}

void TWebGalleryFrame::SetFileChecked(int index, bool checked) {
  if (index < 0 || index >= ListBox_ViewFiles->count()) return;
  checksUpdating_ = true;
  ListBox_ViewFiles->item(index)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  checksUpdating_ = false;
  const TThumbEx* thumb = ThumbsBrowser1->GetShownThumb(index);
  // The thumbnail is only touched when its check differs, or when there is no shown thumbnail at
  // that index. This avoids a redraw for a change that started on the thumbnail.
  if (!thumb || (thumb->FChecked != 0) != checked) {
    ThumbsBrowser1->SetThumbChecked(index, checked ? 1 : 0);
    ThumbsBrowser1->Redraw();
  }
  // Counted from the list, so it is right whichever side changed.
  int count = 0;
  for (int i = 0; i < ListBox_ViewFiles->count(); ++i) count += ListBox_ViewFiles->item(i)->checkState() == Qt::Checked;
  SetImportCount(count);
}

void TWebGalleryFrame::CheckAllFiles(bool checked) {
  checksUpdating_ = true;
  for (int i = 0; i < ListBox_ViewFiles->count(); ++i)
    ListBox_ViewFiles->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  checksUpdating_ = false;
  ThumbsBrowser1->CheckAll(checked ? 1 : 0);
  // The count is simply every row, or none.
  SetImportCount(checked ? ListBox_ViewFiles->count() : 0);
}

void TWebGalleryFrame::AddGridRow(const TWebPicItem& item) {
  // updating_ is saved and restored rather than cleared, so a call from RefreshGrid stays
  // suppressed to the end.
  const bool was = updating_;
  updating_ = true;
  const int row = StringGrid1->rowCount();
  StringGrid1->insertRow(row);
  auto* name = new QTableWidgetItem(QString::fromStdString(item.FileName));
  // The name cell cannot be edited; the title cell keeps the default flags.
  name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  StringGrid1->setItem(row, 0, name);
  StringGrid1->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(item.Title)));
  // A list with pictures always has a current row, as a grid keeps one: the
  // row commands then work on it without a click first. Taking it previews
  // nothing.
  if (StringGrid1->currentRow() < 0) StringGrid1->setCurrentCell(0, 0);
  updating_ = was;
}

// Returns true only for a path not in the list. A picture already there unchanged is skipped. One
// that has changed is not added again, but its Exported flag is cleared so the next build exports
// it again.
bool TWebGalleryFrame::MayImport(const std::string& path) {
  const TWebFound found = FindPicture(PicList(), path);
  if (found.Result == TWebFindResult::Unchanged) return false;
  if (found.Result == TWebFindResult::Changed) {
    PicList()[size_t(found.Index)].Exported = 0;
    return false;
  }
  return true;
}

void TWebGalleryFrame::AppendPicture(const std::string& path) {
  PicList().push_back(NewPictureItem(path, Gallery.StagingFolder));
  // The grid row is appended in the same order as the list entry, so row and index stay equal.
  AddGridRow(PicList().back());
}

void TWebGalleryFrame::ImportCheckedFiles() {
  int appended = 0;
  for (int i = 0; i < ListBox_ViewFiles->count(); ++i) {
    if (ListBox_ViewFiles->item(i)->checkState() != Qt::Checked) continue;
    const std::string& path = listedPaths_[size_t(i)];
    // Files refused here stay checked and stay counted.
    if (!MayImport(path)) continue;
    AppendPicture(path);
    ++appended;
    checksUpdating_ = true;
    ListBox_ViewFiles->item(i)->setCheckState(Qt::Unchecked);
    checksUpdating_ = false;
    ThumbsBrowser1->SetThumbChecked(i, 0);
  }
  ThumbsBrowser1->Redraw();
  UpdatePageState();
  // For example, with 5 files checked and 2 of them already in the list, 3 are appended and the
  // button then reads "(2)".
  SetImportCount(checkedCount_ - appended);
}

void TWebGalleryFrame::DropFiles(const std::vector<std::string>& files) {
  // Neither the file list's checks nor the import count change.
  for (const std::string& path : files)
    if (MayImport(path)) AppendPicture(path);
  UpdatePageState();
}

bool TWebGalleryFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched == ListBox_ViewFiles->viewport())
    fileRowAtPress_ = ListBox_ViewFiles->currentRow();
  if (watched == StringGrid1->viewport()) {
    // The title column starts beyond the grid's default column width.
    const auto inTitles = [this](const QPointF& at) {
      // In viewport coordinates, using the default width that the window sets when it is first
      // shown.
      return at.x() > StringGrid1->horizontalHeader()->defaultSectionSize();
    };
    if (event->type() == QEvent::MouseButtonPress) {
      gridCellAtPress_ = {StringGrid1->currentRow(), StringGrid1->currentColumn()};
      // A press in the title column switches editing on; a press in the name column switches it
      // off.
      SetGridEditing(inTitles(static_cast<QMouseEvent*>(event)->position()));
    } else if (event->type() == QEvent::MouseMove) {
      // While editing is on, the editor stays open only while the pointer is over the title
      // column.
      ShowGridEditor(gridEditing_ && inTitles(static_cast<QMouseEvent*>(event)->position()));
    } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* e = static_cast<QDropEvent*>(event);
      // Only drags that carry URLs are accepted; other drags go on to the grid.
      if (e->mimeData()->hasUrls()) {
        e->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      std::vector<std::string> files;
      for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
      e->acceptProposedAction();
      DropFiles(files);
      // Returning true keeps the grid from handling the drop itself.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TWebGalleryFrame::SetGridEditing(bool on) {
  gridEditing_ = on;
  // While editing is on, any trigger opens the editor.
  StringGrid1->setEditTriggers(on ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
  if (!on) ShowGridEditor(false);
}

bool TWebGalleryFrame::GridEditorShown() const {
  const QModelIndex at = StringGrid1->currentIndex();
  return at.isValid() && StringGrid1->QAbstractItemView::isPersistentEditorOpen(at);
}

void TWebGalleryFrame::ShowGridEditor(bool show) {
  const QModelIndex at = StringGrid1->currentIndex();
  // The editor opens only on the current cell, and only in the title column.
  if (!at.isValid() || at.column() != 1) return;
  const bool open = StringGrid1->QAbstractItemView::isPersistentEditorOpen(at);
  if (show && !open) {
    StringGrid1->QAbstractItemView::openPersistentEditor(at);
    // Opening the editor counts as an edit even when nothing is typed, so the titles are copied
    // back later.
    titlesEdited_ = true;
  } else if (!show && open) {
    // What was typed stays in the cell when the editor goes.
    CommitGridEditor();
    StringGrid1->QAbstractItemView::closePersistentEditor(at);
  }
}

// The delegate writes the editor's text into the cell, which ApplyGridTitles then reads. Nothing
// happens when no persistent editor is open.
void TWebGalleryFrame::CommitGridEditor() {
  const QModelIndex at = StringGrid1->currentIndex();
  if (!at.isValid() || !StringGrid1->QAbstractItemView::isPersistentEditorOpen(at)) return;
  if (QWidget* editor = StringGrid1->indexWidget(at))
    StringGrid1->itemDelegateForIndex(at)->setModelData(editor, StringGrid1->model(), at);
}

void TWebGalleryFrame::FileListClicked(int index) {
  if (index < 0 || index >= int(listedPaths_.size())) return;
  TThumbsBrowser& b = *ThumbsBrowser1;
  // The thumbnail view follows the list: it scrolls to the file and selects only that one.
  b.ScrollToThumb(index);
  b.ClearSelection();
  b.SelectThumb(index);
  // Index -1 previews the file as a listed file, so no rotation or Quick Fix is applied.
  ShowPreview(-1, listedPaths_[size_t(index)]);
}

void TWebGalleryFrame::ThumbClicked(TThumbEx* item) {
  const int i = ThumbsBrowser1->IndexOfShownThumb(item);
  if (i < 0 || i >= ListBox_ViewFiles->count()) return;
  // Signals are blocked so that currentRowChanged does not run FileListClicked a second time. The
  // blocking state the list had before is restored.
  const bool was = ListBox_ViewFiles->blockSignals(true);
  ListBox_ViewFiles->setCurrentRow(i);
  ListBox_ViewFiles->blockSignals(was);
  ShowPreview(-1, listedPaths_[size_t(i)]);
}

// ---------------------------------------------------------------------------
// The picture list.

void TWebGalleryFrame::RefreshGrid() {
  const bool was = updating_;
  updating_ = true;
  // The current row stays where it was, or on the last row when the list
  // got shorter.
  const int current = StringGrid1->currentRow();
  StringGrid1->setRowCount(0);
  for (const TWebPicItem& p : PicList()) AddGridRow(p);
  const int rows = StringGrid1->rowCount();
  // AddGridRow has already taken row 0, so only a later row needs restoring, clamped to the new
  // length. For example, current row 4 with 3 rows left ends on row 2.
  if (current > 0 && rows > 0) StringGrid1->setCurrentCell(std::min(current, rows - 1), 0);
  updating_ = was;
}

void TWebGalleryFrame::ApplyGridTitles() {
  // Committing first makes text still in an open editor count.
  CommitGridEditor();
  for (size_t k = 0; k < PicList().size() && int(k) < StringGrid1->rowCount(); ++k) {
    TWebPicItem& p = PicList()[k];
    const std::string title = StringGrid1->item(int(k), 1)->text().toStdString();
    // A title whose length, as Utf8Length counts it, changes by more than 100 marks the picture
    // for export again. For example, going from 20 to 130 is a change of 110. The title is
    // replaced either way.
    if (std::abs(int(Utf8Length(title)) - int(Utf8Length(p.Title))) > 100) p.Exported = 0;
    p.Title = title;
  }
  titlesEdited_ = false;
}

int TWebGalleryFrame::CurrentPicture() const {
  const int r = StringGrid1->currentRow();
  // Returns -1 when there is no current row, or when the row lies beyond the list.
  return r >= 0 && r < int(Gallery.Project.PicList.size()) ? r : -1;
}

void TWebGalleryFrame::SelectPicture(int index) {
  if (index < 0 || index >= StringGrid1->rowCount()) return;
  // Changing the cell previews through currentCellChanged. The explicit call still previews when
  // the cell was already current and no signal fires.
  StringGrid1->setCurrentCell(index, 0);
  ShowPreview(index, PicList()[size_t(index)].SourcePath);
}

void TWebGalleryFrame::SwapPictures(int a, int b) {
  const int n = int(PicList().size());
  if (a < 0 || b < 0 || a >= n || b >= n) return;
  // Titles typed in the grid are taken first, since both rows are rewritten from the list.
  if (titlesEdited_) ApplyGridTitles();
  std::swap(PicList()[size_t(a)], PicList()[size_t(b)]);
  const bool was = updating_;
  updating_ = true;
  for (int row : {a, b}) {
    StringGrid1->item(row, 0)->setText(QString::fromStdString(PicList()[size_t(row)].FileName));
    StringGrid1->item(row, 1)->setText(QString::fromStdString(PicList()[size_t(row)].Title));
  }
  updating_ = was;
}

void TWebGalleryFrame::MovePicture(int direction) {
  const int k = CurrentPicture();
  if (k < 0) return;
  const int n = int(PicList().size());
  // Grid rows count from 1 under the header: row r holds picture r - 1.
  const int other = direction < 0 ? std::max(0, k - 1) : std::min(n - 1, k + 1);
  // At either end, other equals k: the picture is swapped with itself, nothing moves, and
  // SelectPicture previews it again. For example, with n = 5 and k = 4, +1 gives 4.
  SwapPictures(k, other);
  SelectPicture(other);
}

void TWebGalleryFrame::DeletePicture() {
  const int k = CurrentPicture();
  if (k < 0) return;
  if (titlesEdited_) ApplyGridTitles();
  PicList().erase(PicList().begin() + k);
  const bool was = updating_;
  updating_ = true;
  // The grid picks its new current row after the removal, and CurrentPicture reads it.
  StringGrid1->removeRow(k);
  updating_ = was;
  const int next = CurrentPicture();
  // When the list is now empty, CurrentPicture is -1 and nothing is previewed.
  if (next >= 0) ShowPreview(next, PicList()[size_t(next)].SourcePath);
}

void TWebGalleryFrame::ClearImportList() {
  // Any answer but Yes keeps the list.
  if (MessageDlg("Do you want to Clear the List?", mtConfirmation, mbYesNo) != mrYes) return;
  PicList().clear();
  const bool was = updating_;
  updating_ = true;
  StringGrid1->setRowCount(0);
  updating_ = was;
  // Steps 2 and 3 are hidden again.
  UpdatePageState();
}

void TWebGalleryFrame::SortTitles() {
  // Titles typed in the grid are taken first, since the sort goes by title; RefreshGrid then
  // rewrites every row.
  ApplyGridTitles();
  SortPicListByTitle(PicList());
  RefreshGrid();
}

void TWebGalleryFrame::SetRotation(uint8_t rotation) {
  const int k = CurrentPicture();
  if (k < 0) return;
  TWebPicItem& p = PicList()[size_t(k)];
  // A new rotation marks the picture for export only when it differs from the old one.
  if (p.Rotation != rotation) p.Exported = 0;
  p.Rotation = rotation;
  ShowPreview(k, p.SourcePath);
}

void TWebGalleryFrame::SetQuickFix(bool on) {
  const int k = CurrentPicture();
  if (k < 0) return;
  TWebPicItem& p = PicList()[size_t(k)];
  p.QuickFix = on ? 1 : 0;
  // Any toggle of Quick Fix marks the picture for export.
  p.Exported = 0;
  ShowPreview(k, p.SourcePath);
}

void TWebGalleryFrame::RotationToAll(uint8_t rotation) {
  if (PicList().empty()) return;
  for (TWebPicItem& p : PicList()) p.Rotation = rotation;
  // Every picture is marked for export, whatever its rotation was.
  Gallery.MarkAllForExport();
  const int k = CurrentPicture();
  if (k >= 0) ShowPreview(k, PicList()[size_t(k)].SourcePath);
}

void TWebGalleryFrame::QuickFixToAll(bool on) {
  if (PicList().empty()) return;
  for (TWebPicItem& p : PicList()) p.QuickFix = on ? 1 : 0;
  Gallery.MarkAllForExport();
  const int k = CurrentPicture();
  if (k >= 0) ShowPreview(k, PicList()[size_t(k)].SourcePath);
}

void TWebGalleryFrame::EditDescription() {
  const int k = CurrentPicture();
  if (k < 0) return;
  // The caption names the title as the list holds it; titles typed in the
  // grid are taken later (page change, save, build).
  const TWebPicItem& p = PicList()[size_t(k)];
  TWebMemoForm form(this);
  form.setWindowTitle(QString::fromStdString("Description for: " + p.Title));
  // The staged copy has the same file name as the picture's memo file, but sits in the staging
  // folder.
  const std::string staged = Gallery.StagingFolder + ExtractFileName(p.MemoFile);
  std::error_code ec;
  // The picture's own memo file is read when it exists; otherwise the staged text is read. When
  // neither exists the editor starts empty.
  const std::string source = fs::is_regular_file(p.MemoFile, ec) ? p.MemoFile : staged;
  if (fs::is_regular_file(source, ec)) {
    std::ifstream in(source, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Windows line breaks become plain line feeds for the editor.
    form.Memo1->setPlainText(QString::fromStdString(text).replace("\r\n", "\n"));
  }
  const int result = RunMemoDialog ? RunMemoDialog(form) : form.exec();
  // A cancelled window writes nothing.
  if (result != QDialog::Accepted) return;
  // The build moves the staged text into the album.
  // A final line break ends the last line: it adds no empty one, so a text
  // opened and kept with "Ok" is written back as it was.
  const std::vector<std::string> lines = SplitTextLines(form.Memo1->toPlainText().toStdString());
  try {
    // The text is always written to the staged file, even when it was read from the memo file. A
    // failure is reported and the text is not kept.
    SaveTextLines(staged, lines);
  } catch (const std::exception& e) {
    ReportWebAlbumError(e.what());
  }
}

// ---------------------------------------------------------------------------
// The preview.

void TWebGalleryFrame::ShowRotationButtons(const TWebPicItem& item) {
  const bool was = updating_;
  // updating_ keeps the Quick Fix toggle from being taken as a click by the user.
  updating_ = true;
  btn_NR->setChecked(item.Rotation == 0);
  btn_RR->setChecked(item.Rotation == 1);
  btn_RL->setChecked(item.Rotation == 2);
  btn_RU->setChecked(item.Rotation == 3);
  btn_QFix->setChecked(item.QuickFix != 0);
  updating_ = was;
}

void TWebGalleryFrame::ShowPreview(int picture, const std::string& path) {
  // Quick Fix is switched off before the new picture is set, so it is applied only to the picture
  // that ends up shown.
  ImagingView1->SetQuickFix(false);
  std::error_code ec;
  // A missing file is shown as a white bitmap the size of the view with a line of text, at 100 %.
  // The rotation panel and its buttons are left as they were.
  if (path.empty() || !fs::exists(path, ec)) {
    TBitmap missing(std::max(1, ImagingView1->width()), std::max(1, ImagingView1->height()), pf24bit);
    TCanvas canvas(missing);
    canvas.Brush.Color = clWhite;
    canvas.FillRect(TRect{0, 0, missing.Width(), missing.Height()});
    canvas.TextOut(0, missing.Height() / 2, "Cannot found Source Picture");
    ImagingView1->ShowBitmap(missing, false);
    return;
  }
  const bool listed = picture >= 0 && picture < int(PicList().size());
  // The rotation panel shows only for pictures of the list.
  PanelRotation->setVisible(listed);
  if (listed) ShowRotationButtons(PicList()[size_t(picture)]);

  TBitmap bitmap;
  bool fitted = true;
  const TThumbEx* thumb = ThumbsBrowser1->FindThumbByFileName(path);
  // When the browser has a thumbnail loaded for the file, it is shown at its own size; otherwise
  // the source file is loaded and fitted to the view.
  if (thumb && thumb->FPicture && thumb->FPicture->GetWidth() > 0) {
    thumb->FPicture->CopyToTBitmap(&bitmap);
    fitted = false;
  } else if (!Gallery.LoadSourcePicture(bitmap, path)) {
    // A file that exists but does not load is shown as a white picture of
    // 300 x 300, as the picture loader gives it.
    bitmap.SetSize(300, 300);
    bitmap.SetPixelFormat(pf24bit);
    TCanvas canvas(bitmap);
    canvas.Brush.Color = clWhite;
    canvas.FillRect(TRect{0, 0, 300, 300});
  }
  bool quickFix = false;
  if (listed) {
    const TWebPicItem& p = PicList()[size_t(picture)];
    // Rotation and Quick Fix apply only to pictures of the list; a listed file is shown as it is.
    RotateByType(bitmap, p.Rotation);
    quickFix = p.QuickFix != 0;
  }
  ImagingView1->ShowBitmap(bitmap, fitted);
  // Set last, so that a Quick Fix repaint works on the new bitmap.
  ImagingView1->SetQuickFix(quickFix);
}
