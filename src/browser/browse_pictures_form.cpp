/*
 * A frameless pop-up window for browsing pictures. It shows a folder tree beside a thumbnail
 * browser, with caption, sort and filter options across the top and Load and Cancel at the bottom.
 * Settings are read at construction and written when the window closes. Showing the window turns
 * on the thumbnail cache and browses the current folder. The context menu's file commands go
 * through the browser's shell and print processors and through the core services for clipboard and
 * file moves. Loading, pasting and closing are reported to the owner through its On… callbacks.
 */
#include "browser/browse_pictures_form.h"

#include <algorithm>
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "browser/folder_tree.h"
#include "browser/print_options_dialog.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_browser_shell.h"
#include "browser/thumbs_cache.h"
#include "browser/thumbs_print.h"
#include "platform/ui/filter_progress_form.h"
#include "platform/core_services.h"
#include "platform/settings.h"
#include "platform/temp_folder.h"
#include "platform/trash.h"
#include "platform/types.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

// Indexed by the sort combo's item index. The order must stay the same as kSortCaptions.
const uint8_t TBrowsePicturesform::kSortOrders[8] = {stNameA, stNameD, stDateA,     stDateD,
                                                     stSizeA, stSizeD, stFileTypeA, stFileTypeD};

namespace {

const char* const kSortCaptions[] = {"File Name >", "File Name <", "File Date >", "File Date <",
                                     "File Size >", "File Size <", "File Type >", "File Type <"};
// FilterClick passes the chosen caption itself to the browser as its filter pattern.
const char* const kFilterCaptions[] = {"*.*", "*.bmp", "*.jpg", "*.gif", "*.png", "*.tif", "*.psd", "*.raw"};

// The folder the window shows before anything is stored: the root of the
// system's file tree.
std::string DefaultFolder() { return QDir::rootPath().toStdString(); }

// An error a command met: to the program's exception handler (its error log
// and box), as the main window's own errors go; a plain box where there is none.
void ReportError(const std::string& message) {
  if (const auto& report = CoreServices().ReportException)
    report(message);
  else
    MessageDlg(message, mtError, mbOK);
}

// Takes the font by value and returns the changed copy, leaving the widget's font untouched until
// it is set.
QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

}  // namespace

// E.g. a 1920 x 1080 screen is scaled, and since 1920 + 1080 > 1750 the factor is 0.88. That gives
// fx = 2.4 x 0.88 = 2.112 and fy = 1.8 x 0.88 = 1.584. A screen of exactly 880 x 660 keeps the
// design size.
QSize TBrowsePicturesform::ScaledClientSize(QSize screen) {
  constexpr int kDesignWidth = 800, kDesignHeight = 600;
  const int W = screen.width(), H = screen.height();
  // Scaled only on a screen clearly larger than the design's; on a large one
  // windows take a little less than the full factor.
  if (!(W > 1.1 * kDesignWidth || H > 1.1 * kDesignHeight)) return {kClientWidth, kClientHeight};
  const double e = W + H > 1750 ? 0.88 : 1.0;
  const double fx = double(W) / kDesignWidth * e, fy = double(H) / kDesignHeight * e;
  return {Round(kClientWidth * fx), Round(kClientHeight * fy)};
}

TBrowsePicturesform::TBrowsePicturesform(QWidget* parent)
    // A pop-up window without a title bar, kept in place by its owner; a thin
    // border is all its frame.
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("BrowsePicturesform");
  setWindowTitle("Browse Pictures");
  CreateControls();
  CreatePopupMenu();
  // The design size is set first, so the window has a size even when no screen is found.
  setFixedSize(kClientWidth, kClientHeight);
  AdjustFormThroughCoreServices(this);
  if (const QScreen* s = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    // Scaled like every window of the program, but never past the room the
    // desktop leaves (less a margin for the frame).
    const QSize scaled = ScaledClientSize(s->geometry().size());
    const QSize room = s->availableGeometry().size() - QSize(16, 48);
    // The max comes last, so the window is never smaller than the design size, even when the
    // desktop leaves less room.
    const QSize size(std::max(kClientWidth, std::min(scaled.width(), room.width())),
                     std::max(kClientHeight, std::min(scaled.height(), room.height())));
    setFixedSize(size);
    // The stored thumbnail-panel width grows by the same horizontal factor as the window.
    panelWidth_ = Round(panelWidth_ * double(size.width()) / kClientWidth);
  }
  if (parent) {
    const QRect owner = parent->window()->frameGeometry();
    move(owner.center() - QPoint(width() / 2, height() / 2));
  }

  // The clipboard list and cut mode start empty, so the first paste copies unless a cut was made
  // here.
  FClipFiles.clear();
  FCutMode = 0;
  TThumbsBrowser& b = *ThumbsBrowser1;
  TFont font = b.ThumbFont();
  // The thumbnail font takes the program's menu font name only when the core services provide one.
  if (const auto& menuFont = CoreServices().MenuFontName) font.Name = menuFont();
  b.SetThumbFont(font);
  // The program's own temporary folder, made here when the program has not
  // made it yet; when it cannot be used, no cache is kept.
  if (EnsurePrivateFolder(UserBaseFolder())) b.SetDBLocation(UserBaseFolder().string());
  b.SetDBTableName("Qz4_Thumbs");
  // Both processors report to ShowProgress, which shows and updates the shared progress window.
  b.ShellProcessor().OnShellProgress = [this](TThumbsBrowserShellProcessor*, int percent) { ShowProgress(percent); };
  b.PrintProcessor().OnPrintProgress = [this](int, int percent) { ShowProgress(percent); };
  ReadSettings();
  // The window sees the keys before its controls.
  installEventFilter(this);
  // Only the controls that exist at this point get the filter, which is why it is installed after
  // the controls are created.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

TBrowsePicturesform::~TBrowsePicturesform() {
  if (FilterProgressForm) FilterProgressForm->close();
  // The browser waits for its loader and serves events meanwhile: it goes
  // first, while every other control is still whole.
  delete ThumbsBrowser1;
  ThumbsBrowser1 = nullptr;
}

void TBrowsePicturesform::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);

  // The options across the top.
  auto* top = new QHBoxLayout;
  Panel_FolderName = new QFrame(this);
  static_cast<QFrame*>(Panel_FolderName)->setFrameShape(QFrame::Panel);
  static_cast<QFrame*>(Panel_FolderName)->setFrameShadow(QFrame::Sunken);
  Panel_FolderName->setFixedWidth(250);
  auto* nameLayout = new QVBoxLayout(Panel_FolderName);
  nameLayout->setContentsMargins(3, 2, 3, 2);
  Label_FolderName = new QLabel(Panel_FolderName);
  Label_FolderName->setObjectName("Label_FolderName");
  Label_FolderName->setWordWrap(true);
  nameLayout->addWidget(Label_FolderName);
  top->addWidget(Panel_FolderName);

  auto* checks = new QGridLayout;
  CheckBox_ShowFileName = new QCheckBox("Show File Name", this);
  CheckBox_showDate = new QCheckBox("Show Date", this);
  CheckBox_ShowSize = new QCheckBox("Show Size", this);
  CheckBox_ShowRotate = new QCheckBox("Show Rotation", this);
  CheckBox_ShowFileName->setChecked(true);
  CheckBox_showDate->setChecked(true);
  checks->addWidget(CheckBox_ShowFileName, 0, 0);
  checks->addWidget(CheckBox_showDate, 1, 0);
  checks->addWidget(CheckBox_ShowSize, 0, 1);
  checks->addWidget(CheckBox_ShowRotate, 1, 1);
  top->addLayout(checks);

  auto* lists = new QGridLayout;
  ComboBox_Sortby = new QComboBox(this);
  ComboBox_Sortby->setObjectName("ComboBox_Sortby");
  for (const char* c : kSortCaptions) ComboBox_Sortby->addItem(c);
  ComboBox_Filter = new QComboBox(this);
  ComboBox_Filter->setObjectName("ComboBox_Filter");
  for (const char* c : kFilterCaptions) ComboBox_Filter->addItem(c);
  lists->addWidget(new QLabel("Sort by", this), 0, 0);
  lists->addWidget(ComboBox_Sortby, 0, 1);
  lists->addWidget(new QLabel("Filter:", this), 1, 0);
  lists->addWidget(ComboBox_Filter, 1, 1);
  top->addLayout(lists);
  layout->addLayout(top);

  // The tree and the thumbnails.
  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setHandleWidth(3);
  Splitter1->setChildrenCollapsible(false);
  Panel_Folders = new QWidget(Splitter1);
  auto* folders = new QVBoxLayout(Panel_Folders);
  folders->setContentsMargins(0, 0, 0, 0);
  ShellTree1 = new TFolderTree(Panel_Folders);
  ShellTree1->setObjectName("ShellTree1");
  folders->addWidget(ShellTree1);

  Panel_Thumbs = new QWidget(Splitter1);
  Panel_Thumbs->setMinimumWidth(140);
  auto* thumbs = new QVBoxLayout(Panel_Thumbs);
  thumbs->setContentsMargins(0, 0, 0, 0);
  thumbs->setSpacing(2);
  auto* size = new QHBoxLayout;
  size->addWidget(new QLabel(" Thumb Size:", Panel_Thumbs));
  TrackBar1 = new QSlider(Qt::Horizontal, Panel_Thumbs);
  TrackBar1->setObjectName("TrackBar1");
  // The default of 80 matches the browser's initial thumbnail size set below.
  TrackBar1->setRange(76, 150);
  TrackBar1->setValue(80);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setTickInterval(1);
  size->addWidget(TrackBar1, 1);
  thumbs->addLayout(size);
  ThumbsBrowser1 = new TThumbsBrowser(Panel_Thumbs);
  ThumbsBrowser1->setObjectName("ThumbsBrowser1");
  thumbs->addWidget(ThumbsBrowser1, 1);
  Splitter1->addWidget(Panel_Folders);
  Splitter1->addWidget(Panel_Thumbs);
  // Extra width goes to the folder tree; the thumbnail panel keeps its width.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  layout->addWidget(Splitter1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btn_load = new QPushButton("Load", this);
  Btn_Cancel = new QPushButton("Cancel", this);
  btn_load->setObjectName("btn_load");
  Btn_Cancel->setObjectName("Btn_Cancel");
  btn_load->setFont(Bold(btn_load->font()));
  Btn_Cancel->setFont(Bold(Btn_Cancel->font()));
  buttons->addWidget(btn_load);
  buttons->addWidget(Btn_Cancel);
  layout->addLayout(buttons);

  TThumbsBrowser& b = *ThumbsBrowser1;
  b.SetBrowsingOrientation(tbo_vert);
  b.SetBackgroundColor(clWhite);
  b.SetMultiSelect(true);
  b.SetThumbSize(80);
  b.SetBuffer_ThumbSize(120);
  b.SetThumbsFrameColor(RGB(216, 225, 233));
  b.SetThumbsFrameSelectedColor(RGB(244, 181, 62));
  b.SetThumbsFrameSize(3);
  b.SetThumbsSpacing(3);
  b.SetResampleMethod(rfLanczos3);
  b.SetDisplayMethod(rfBilinear);
  b.SetFilter("*.*");
  b.SetThumbCaption_Settings(cap_ShowFileName | cap_ShowDateTime);
  b.SetShowCaptions(true);
  b.SetShowCheckBoxes(false);
  b.SetShowRotateButtons(false);
  b.SetShowInfoButton(true);
  b.SetSortType(stNameA);
  // The cache stays off until the window is shown and is turned off again when it closes.
  b.SetDBActive(false);
  TFont font = b.ThumbFont();
  font.Style = fsBold;
  font.SetHeight(-9);
  font.Color = RGB(98, 98, 98);
  b.SetThumbFont(font);

  // Events.
  // Every mouse-up on the tree browses its folder when it is another one, so
  // a folder reached with the keys is shown at the next click anywhere there.
  ShellTree1->OnMouseUp = [this] { TreeFolderChosen(TreeFolder()); };
  ShellTree1->OnFolderChosen = [this](const std::string& folder) { TreeFolderChosen(folder); };
  connect(ShellTree1->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    const QString folder = QString::fromStdString(TreeFolder());
    Label_FolderName->setText(folder);
    Label_FolderName->setToolTip(folder);
  });
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
  // "Show Size" drives both the file-size and the dimensions caption bits.
  for (QCheckBox* c : {CheckBox_ShowFileName, CheckBox_showDate, CheckBox_ShowSize})
    connect(c, &QCheckBox::toggled, this, [this] { ApplyCaptionOptions(); });
  connect(CheckBox_ShowRotate, &QCheckBox::toggled, this,
          [this](bool on) { ThumbsBrowser1->SetShowRotateButtons(on); });
  connect(ComboBox_Sortby, &QComboBox::activated, this, [this](int i) { SortbyClick(i); });
  connect(ComboBox_Filter, &QComboBox::activated, this, [this](int i) { FilterClick(i); });
  connect(btn_load, &QPushButton::clicked, this, [this] { LoadClick(); });
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { close(); });
  b.OnDblClick = [this](TThumbsBrowser*) { LoadClick(); };
  b.OnThumbClicked = [this](TThumbEx*) {
    if (OnThumbClick) OnThumbClick(this);
  };
  b.OnThumbInfoClicked = [this](TThumbEx* item) { ThumbsBrowser1->ShowThumbInfo(item); };
}

void TBrowsePicturesform::CreatePopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  TThumbsBrowser* b = ThumbsBrowser1;
  Refresh1 = PopupMenu1->addAction("Refresh", this, [b] { b->RefreshFolders(); });
  // Browses whichever folder is current when the item is chosen.
  BrowseRecursively1 = PopupMenu1->addAction("Browse this Folder Recursively", this,
                                             [this] { ThumbsBrowser1->BrowseFolderRecursively(FCurrentFolder); });
  PopupMenu1->addSeparator();
  SelectAll1 = PopupMenu1->addAction("Select All", this, [b] { b->SelectAll(); });
  DeselectAll1 = PopupMenu1->addAction("Deselect All", this, [b] { b->DeselectAll(); });
  PopupMenu1->addSeparator();
  LoadSelectedFiles1 = PopupMenu1->addAction("Load Selected Files", this, [this] { LoadClick(); });
  DeleteSelectedFiles1 = PopupMenu1->addAction("Delete Selected Files", this, [this] { DeleteSelectedFiles(); });
  CopySelectedFiles1 = PopupMenu1->addAction("Copy Selected Files", this, [this] { CopySelectionToClipboard(0); });
  CutSelectedFiles1 = PopupMenu1->addAction("Cut Selected Files", this, [this] { CopySelectionToClipboard(1); });
  PasteFiles1 = PopupMenu1->addAction("Paste Files", this, [this] { PasteFiles(); });
  PopupMenu1->addSeparator();
  ConvertMenu = PopupMenu1->addMenu("Convert (Make Copy) Selected Files to");
  const std::pair<const char*, const char*> formats[] = {
      {"JPG", ".jpg"}, {"BMP", ".bmp"}, {"PNG", ".png"}, {"TIF", ".tif"}};
  for (const auto& [caption, ext] : formats)
    ConvertMenu->addAction(caption, this, [this, e = std::string(ext)] { ConvertSelectedFiles(e); });
  PrintFiles1 = PopupMenu1->addAction("Print Files..", this, [this] { PrintFiles(); });
  RotateMarkedFiles1 = PopupMenu1->addAction("Rotate Marked Files", this, [this] { RotateMarkedFiles(); });
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenuOpening(); });

  ThumbsBrowser1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ThumbsBrowser1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ThumbsBrowser1->mapToGlobal(at)); });
}

// ---------------------------------------------------------------------------
// Settings.

void TBrowsePicturesform::ReadSettings() {
  // Each read falls back on the control's current value, so a missing key leaves the built-in
  // default in place.
  FCurrentFolder = ReadSettingString(kSection, "BrowseFolder", DefaultFolder());
  TrackBar1->setValue(ReadSettingInteger(kSection, "ThumbSize", TrackBar1->value()));
  // Applied explicitly because setValue emits valueChanged only when the value actually changes.
  ThumbsBrowser1->SetThumbSize(uint32_t(TrackBar1->value()));
  ThumbsBrowser1->SetShowRotateButtons(
      ReadSettingInteger(kSection, "ShowRotate", CheckBox_ShowRotate->isChecked() ? 1 : 0) != 0);
  // The stored rotate flag goes to the browser first; the check box then mirrors the browser's
  // value.
  CheckBox_ShowRotate->setChecked(ThumbsBrowser1->ShowRotateButtons());
  CheckBox_ShowFileName->setChecked(
      ReadSettingInteger(kSection, "ShowFilenames", CheckBox_ShowFileName->isChecked() ? 1 : 0) != 0);
  CheckBox_showDate->setChecked(ReadSettingInteger(kSection, "ShowDates", CheckBox_showDate->isChecked() ? 1 : 0) !=
                                0);
  CheckBox_ShowSize->setChecked(ReadSettingInteger(kSection, "ShowSizes", CheckBox_ShowSize->isChecked() ? 1 : 0) !=
                                0);
  // A stored index outside the list is pulled into range, e.g. 12 becomes 7.
  const int sort =
      std::clamp(ReadSettingInteger(kSection, "Sortby", ComboBox_Sortby->currentIndex()), 0, ComboBox_Sortby->count() - 1);
  ComboBox_Sortby->setCurrentIndex(sort);
  // Called directly, since setCurrentIndex does not emit activated.
  SortbyClick(sort);
  SetPanelThumbsWidth(ReadSettingInteger(kSection, "PanelThumbs_Width", PanelThumbsWidth()));
  // The toggled signals already apply captions for boxes whose state changed; this call covers the
  // case where nothing changed.
  ApplyCaptionOptions();
}

void TBrowsePicturesform::WriteSettings() {
  WriteSettingString(kSection, "BrowseFolder", FCurrentFolder);
  WriteSettingInteger(kSection, "ThumbSize", int32_t(ThumbsBrowser1->ThumbSize()));
  WriteSettingInteger(kSection, "ShowRotate", ThumbsBrowser1->ShowRotateButtons() ? 1 : 0);
  WriteSettingInteger(kSection, "ShowFilenames", CheckBox_ShowFileName->isChecked() ? 1 : 0);
  WriteSettingInteger(kSection, "ShowDates", CheckBox_showDate->isChecked() ? 1 : 0);
  WriteSettingInteger(kSection, "ShowSizes", CheckBox_ShowSize->isChecked() ? 1 : 0);
  WriteSettingInteger(kSection, "Sortby", ComboBox_Sortby->currentIndex());
  WriteSettingInteger(kSection, "PanelThumbs_Width", PanelThumbsWidth());
}

// The splitter's live size is used only while the window is visible and both panes exist.
// Otherwise the remembered width is returned.
int TBrowsePicturesform::PanelThumbsWidth() const {
  const QList<int> sizes = Splitter1->sizes();
  return isVisible() && sizes.size() == 2 && sizes[1] > 0 ? sizes[1] : panelWidth_;
}

void TBrowsePicturesform::SetPanelThumbsWidth(int width) {
  // Clamped to at least 140 and then at most the window width less 100. In a 1000-wide window, 50
  // becomes 140 and 2000 becomes 900.
  panelWidth_ = std::min(this->width() - 100, std::max(140, width));
  // Before the window is shown the splitter may not have its final width yet. The window width
  // less the 4 + 4 margins serves as a floor, and the handle is subtracted from it.
  const int total = std::max(Splitter1->width(), this->width() - 8) - Splitter1->handleWidth();
  Splitter1->setSizes({std::max(1, total - panelWidth_), panelWidth_});
}

void TBrowsePicturesform::ApplyCaptionOptions() {
  TTBCaptionSettings c = ThumbsBrowser1->ThumbCaption_Settings();
  auto set = [&c](TTBCaptionSettings bit, bool on) { c = on ? (c | bit) : (c & ~bit); };
  set(cap_ShowFileName, CheckBox_ShowFileName->isChecked());
  set(cap_ShowDateTime, CheckBox_showDate->isChecked());
  set(cap_ShowFileSize, CheckBox_ShowSize->isChecked());
  set(cap_ShowDimensions, CheckBox_ShowSize->isChecked());
  ThumbsBrowser1->SetThumbCaption_Settings(c);
  // Captions are shown when any of the three text options is on.
  ThumbsBrowser1->SetShowCaptions(CheckBox_ShowFileName->isChecked() || CheckBox_showDate->isChecked() ||
                                  CheckBox_ShowSize->isChecked());
}

// ---------------------------------------------------------------------------
// Controls.

void TBrowsePicturesform::SortbyClick(int index) {
  if (index < 0 || index >= 8) return;
  ThumbsBrowser1->SetSortType(TTBSortType(kSortOrders[index]));
}

void TBrowsePicturesform::FilterClick(int index) {
  // With no item current (-1) the first filter, "*.*", is used. The folders are refreshed so the
  // new filter takes effect.
  ThumbsBrowser1->SetFilter(ComboBox_Filter->itemText(std::max(0, index)).toStdString());
  ThumbsBrowser1->RefreshFolders();
}

void TBrowsePicturesform::TrackBar1Change() { ThumbsBrowser1->SetThumbSize(uint32_t(TrackBar1->value())); }

std::string TBrowsePicturesform::TreeFolder() const { return ShellTree1->Folder(); }

void TBrowsePicturesform::ShowTreeFolder(const std::string& folder) {
  // The tree expands only when it could go to the folder.
  if (ShellTree1->GoTo(folder)) ShellTree1->expand(ShellTree1->currentIndex());
}

void TBrowsePicturesform::TreeFolderChosen(const std::string& folder) {
  // With no folder current the folder shown (and stored at closing) stays.
  if (folder.empty() || folder == FCurrentFolder) return;
  FCurrentFolder = folder;
  // The old thumbnails are cleared before the new folder is browsed.
  ThumbsBrowser1->ClearThumbs();
  ThumbsBrowser1->BrowseFolder(FCurrentFolder);
}

void TBrowsePicturesform::LoadClick() {
  // Loading is left entirely to the owner; with no handler this does nothing.
  if (OnLoadFiles) OnLoadFiles(this);
}

// ---------------------------------------------------------------------------
// Window events.

void TBrowsePicturesform::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events coming from the window system, such as a restore, do not re-run the setup below.
  if (event->spontaneous()) return;
  // Each window's tree starts at the folder shown (later windows of a run
  // too), expanded down to it; afterwards it stays where the user takes it.
  if (!treePlaced_) {
    treePlaced_ = true;
    ShowTreeFolder(FCurrentFolder);
  }
  const QString folder = QString::fromStdString(TreeFolder());
  Label_FolderName->setText(folder);
  Label_FolderName->setToolTip(folder);
  // Applied again now that the window has its real size.
  SetPanelThumbsWidth(panelWidth_);
  FClipFiles.clear();
  try {
    ThumbsBrowser1->SetDBActive(true);
  } catch (const EThumbsCacheError& e) {
    // As any error of the showing: reported, and the rest of it not done.
    ReportError(e.what());
    return;
  }
  // Any earlier selection is dropped before the folder is browsed again.
  ThumbsBrowser1->ClearSelection();
  ThumbsBrowser1->BrowseFolder(FCurrentFolder);
}

void TBrowsePicturesform::closeEvent(QCloseEvent* event) {
  // Loading is stopped first, so the settings are written and the cache turned off with no load
  // running. The owner hears of the close last.
  ThumbsBrowser1->StopLoading();
  WriteSettings();
  ThumbsBrowser1->SetDBActive(false);
  QWidget::closeEvent(event);
  if (OnClosed) OnClosed(this);
}

bool TBrowsePicturesform::eventFilter(QObject* watched, QEvent* event) {
  // The window sees Escape before its controls do, which then get it as
  // well; an open menu takes its own Escape (it only closes the menu).
  if (ThumbsBrowser1 && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !qobject_cast<QMenu*>(watched) &&
      !QApplication::activePopupWidget()) {
    if (event == escapeSeen_) return false;  // the same press, passed up to a parent
    EscapePressed();
    // The filter sits on every control, so the same key press can reach it again as it travels up
    // to the parents. It is remembered until the next turn of the event loop so EscapePressed runs
    // once per press. Returning false lets the controls handle the key too.
    escapeSeen_ = event;
    QTimer::singleShot(0, this, [this] { escapeSeen_ = nullptr; });
    return false;
  }
  return QWidget::eventFilter(watched, event);
}

void TBrowsePicturesform::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  // The frameless window draws its own one-pixel border; the rectangle is shrunk by one so the
  // right and bottom edges stay inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TBrowsePicturesform::EscapePressed() {
  // Both the print and the shell work are told to cancel.
  ThumbsBrowser1->PrintProcessor().Cancel();
  ThumbsBrowser1->ShellProcessor().Cancel();
  ShowMessage("aborted");
}

// ---------------------------------------------------------------------------
// The context menu.

void TBrowsePicturesform::PopupMenuOpening() {
  const auto& clipboard = CoreServices().GetClipboardFileList;
  // Paste is enabled only when the clipboard service exists and holds files.
  PasteFiles1->setEnabled(clipboard && !clipboard().empty());
  const bool selected = ThumbsBrowser1->SelectedCount() > 0;
  for (QAction* a : {LoadSelectedFiles1, DeleteSelectedFiles1, CopySelectedFiles1, CutSelectedFiles1})
    a->setEnabled(selected);
  ConvertMenu->setEnabled(selected);
  ConvertMenu->menuAction()->setEnabled(selected);
  // Rotation needs the rotate buttons shown and at least one marked picture.
  RotateMarkedFiles1->setEnabled(ThumbsBrowser1->ShowRotateButtons() && ThumbsBrowser1->RotationMarkedCount() > 0);
}

// Shows one warning listing every name under the heading; an empty list shows nothing.
void TBrowsePicturesform::ReportFailures(const std::string& heading, const std::vector<std::string>& names) {
  if (names.empty()) return;
  std::string text = heading;
  for (const std::string& n : names) text += "\n" + n;
  MessageDlg(text, mtWarning, mbOK);
}

void TBrowsePicturesform::DeleteSelectedFiles() {
  const int count = ThumbsBrowser1->SelectedCount();
  if (MessageDlg("Send " + std::to_string(count) + " files to the Recycle Bin?", mtConfirmation, mbYesNo) != mrYes)
    return;
  // The files that could not be moved are returned, listed after the refresh.
  const std::vector<std::string> failed = ThumbsBrowser1->ShellProcessor().SendToRecycleBin(1, 2);
  ThumbsBrowser1->RefreshFolders();
  ReportFailures("These files could not be moved to the trash and were left where they are:", failed);
}

void TBrowsePicturesform::CopySelectionToClipboard(uint8_t cut) {
  TThumbsBrowser& b = *ThumbsBrowser1;
  if (b.SelectedCount() == 0) return;
  FCutMode = cut;
  FClipFiles.clear();
  for (int i = 0; i < b.SelectedCount(); ++i) FClipFiles.push_back(b.GetSelectedThumb(i)->FFileName_Full);
  // A snapshot of what was cut here, compared with the clipboard at paste time to decide between
  // moving and copying.
  cutFiles_ = cut == 1 ? FClipFiles : std::vector<std::string>();
  if (const auto& put = CoreServices().PutClipboardFileList) put(FClipFiles);
}

void TBrowsePicturesform::PasteFiles() {
  const TCoreServices& s = CoreServices();
  FClipFiles = s.GetClipboardFileList ? s.GetClipboardFileList() : std::vector<std::string>();
  // Only what was cut here is moved: files put on the clipboard since then
  // (by another program) are copied.
  const auto normal = [](const std::vector<std::string>& names) {
    std::vector<std::string> out;
    // Both lists are made absolute and normalized so that different spellings of one path compare
    // equal. The comparison is element by element, so the order must match as well.
    for (const std::string& n : names) out.push_back(fs::absolute(n).lexically_normal().string());
    return out;
  };
  const bool move = FCutMode == 1 && normal(cutFiles_) == normal(FClipFiles);
  if (OnBeforePaste) OnBeforePaste(this);
  // The clipboard names are joined into the single string the move and copy services take.
  const std::string names = JoinExistingFileNames(FClipFiles);
  if (move) {
    if (s.MoveFilesTo) s.MoveFilesTo(names, FCurrentFolder);
  } else if (s.CopyFilesTo) {
    s.CopyFilesTo(names, FCurrentFolder);
  }
  if (OnAfterPaste) OnAfterPaste(this);
  // The cut state is cleared after every paste, so a second paste of the same files copies them.
  FCutMode = 0;
  cutFiles_.clear();
  ThumbsBrowser1->RefreshFolders();
}

void TBrowsePicturesform::ConvertSelectedFiles(const std::string& extension) {
  try {
    ThumbsBrowser1->ShellProcessor().ConvertFiles(FCurrentFolder, extension, 2, 1);
    ThumbsBrowser1->RefreshFolders();
  } catch (const std::exception& e) {
    // Reported as any error of a command is; the refresh is not reached.
    if (FilterProgressForm) FilterProgressForm->close();
    ReportError(e.what());
  }
}

void TBrowsePicturesform::RotateMarkedFiles() {
  const TRotateReport report = ThumbsBrowser1->ShellProcessor().RotateMarkedPictures(3, 2);
  ThumbsBrowser1->RefreshFolders();
  ReportFailures("These files could not be turned; they are unchanged and keep their marks:", report.Failed);
}

void TBrowsePicturesform::PrintFiles() {
  TSI_PrintPrev_DLG_form dialog(this);
  dialog.SetBrowser(ThumbsBrowser1);
  dialog.HideDPI();
  // An owner-supplied runner can take over the dialog; otherwise it runs modally.
  const int result = RunPrintDialog ? RunPrintDialog(dialog) : dialog.exec();
  if (result != QDialog::Accepted) return;
  TThumbsBrowserPrintProcessor& p = ThumbsBrowser1->PrintProcessor();
  p.ShowName = dialog.ShowName;
  p.ShowDate = dialog.ShowDate;
  p.ShowSize = dialog.ShowSize;
  p.DropShadows = dialog.DropShadows;
  p.OnPrintProgress = [this](int, int percent) { ShowProgress(percent); };
  // The pages are prepared outside the try, so an exception here reaches the caller unreported.
  p.PreparePages(dialog.NRows, dialog.NCols, 2, dialog.PickMode);
  try {
    p.PrintPages(dialog.WidthInches, dialog.HeightInches);
  } catch (const std::exception& e) {
    if (FilterProgressForm) FilterProgressForm->close();
    ReportError(e.what());
  }
}

void TBrowsePicturesform::ShowProgress(int percent) {
  // The progress window is shown (or reused) at each report.
  TFilterProgressForm* progress = TFilterProgressForm::ShowProgressWindow(this);
  // Escape and the window stay responsive while the files are worked on.
  QCoreApplication::processEvents();
  if (!FilterProgressForm) return;
  progress->SetProgress(percent, 100);
  // The window is closed once the work reports completion.
  if (percent >= 100) progress->close();
}
