#include "browser/thumbs_info_form.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "browser/browser_dates.h"
#include "browser/browser_utils.h"
#include "browser/picture_load_thread.h"
#include "browser/thumbs_browser.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"
#include "imaging/value_conversions.h"
#include "platform/bitmap.h"
#include "platform/bitmap_qimage.h"
#include "platform/ui/message_box.h"
#include "platform/ui/text_elide.h"
#include "platform/ui/window_placement.h"
#include "platform/ui/dialog_keys.h"
#include "platform/core_services.h"

namespace fs = std::filesystem;

namespace {

// Numbers are shown as the platform writes them: with the user's decimal
// separator.
std::string WithSeparator(std::string text, char separator) {
  std::replace(text.begin(), text.end(), '.', separator);
  return text;
}

// The general format: up to 15 significant digits, "1E20".
std::string General(double v, char separator) { return WithSeparator(FloatToStrDot(v), separator); }

// "%<width>.<digits>g", whatever the process's C locale.
std::string FormattedG(double v, int width, int digits, char separator) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, digits).ptr;
  std::string text(buffer, end);
  if (int(text.size()) < width) text.insert(0, size_t(width) - text.size(), ' ');
  return WithSeparator(text, separator);
}

std::string Narrow(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

QTableWidget* MakeGrid(QWidget* parent, const char* name) {
  auto* grid = new QTableWidget(TThumbsbrowser_InfoForm::kRows, 1, parent);
  grid->setObjectName(name);
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->verticalHeader()->setDefaultSectionSize(18);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (int r = 0; r < TThumbsbrowser_InfoForm::kRows; ++r) grid->setItem(r, 0, new QTableWidgetItem());
  return grid;
}

// The value grid's read-only rows (4 and below) stand apart from the four
// editable texts: a light grey cell with a frame, its text 2 pixels in from
// the cell's top left.
class TValueRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.row() < 4) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    painter->save();
    painter->fillRect(option.rect, QColor(232, 232, 232));
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
  }
};

}  // namespace

// ===========================================================================
// The preview surface.

struct TInfoPreview::TState {
  QImage picture;
};

TInfoPreview::TInfoPreview(QWidget* parent) : QWidget(parent), state_(std::make_shared<TState>()) {
  setObjectName("ImagingView1");
  setMinimumSize(120, 90);
}

void TInfoPreview::ShowPicture(TIEBitmap& picture) {
  TBitmap copy;
  picture.CopyToTBitmap(&copy);
  state_->picture = BitmapToQImage(copy);
  update();
}

void TInfoPreview::Clear() {
  state_->picture = QImage();
  update();
}

const QImage& TInfoPreview::Picture() const { return state_->picture; }

double TInfoPreview::Zoom() const {
  const QImage& p = state_->picture;
  if (p.isNull() || (p.width() <= width() && p.height() <= height())) return 100;
  return 100.0 * std::min(double(width()) / p.width(), double(height()) / p.height());
}

void TInfoPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const QImage& p = state_->picture;
  if (p.isNull()) return;
  const double z = Zoom() / 100;
  const QSize size(std::max(1, int(p.width() * z)), std::max(1, int(p.height() * z)));
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, z < 1);
  painter.drawImage(target, p);
}

// ===========================================================================
// The window.

TThumbsbrowser_InfoForm::TThumbsbrowser_InfoForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName("Thumbsbrowser_InfoForm");
  setWindowTitle("Picture Info");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);

  Panel_Fileinfo = new QWidget(this);
  auto* info = new QVBoxLayout(Panel_Fileinfo);
  info->setContentsMargins(0, 0, 0, 0);
  info->setSpacing(1);
  Edit_FileName = new QLineEdit(Panel_Fileinfo);
  Edit_FileName->setObjectName("Edit_FileName");
  Label_Location = new QLabel("Location:", Panel_Fileinfo);
  Label_FSize = new QLabel("Size:", Panel_Fileinfo);
  Label_FDate = new QLabel("File Date:", Panel_Fileinfo);
  Label_Location->setObjectName("Label_Location");
  Label_FSize->setObjectName("Label_FSize");
  Label_FDate->setObjectName("Label_FDate");
  for (QWidget* w : {static_cast<QWidget*>(Edit_FileName), static_cast<QWidget*>(Label_Location),
                     static_cast<QWidget*>(Label_FSize), static_cast<QWidget*>(Label_FDate)})
    info->addWidget(w);
  layout->addWidget(Panel_Fileinfo);

  Panel_preview = new QWidget(this);
  auto* preview = new QVBoxLayout(Panel_preview);
  preview->setContentsMargins(0, 0, 0, 0);
  ImagingView1 = new TInfoPreview(Panel_preview);
  ImagingView1->setMinimumSize(240, 180);
  preview->addWidget(ImagingView1);
  layout->addWidget(Panel_preview, 1);

  Panel_exif = new QWidget(this);
  auto* exif = new QHBoxLayout(Panel_exif);
  exif->setContentsMargins(0, 0, 0, 0);
  exif->setSpacing(0);
  SG1 = MakeGrid(Panel_exif, "SG1");
  SG2 = MakeGrid(Panel_exif, "SG2");
  SG1->setFixedWidth(104);
  SG1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SG1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int r = 0; r < kRows; ++r) SG1->item(r, 0)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  SG2->setItemDelegate(new TValueRowDelegate(SG2));
  Panel_exif->setFixedHeight(4 * 18 + 6 + 18 * 4);
  exif->addWidget(SG1);
  exif->addWidget(SG2, 1);
  layout->addWidget(Panel_exif);

  Panel_save = new QWidget(this);
  auto* save = new QHBoxLayout(Panel_save);
  save->setContentsMargins(0, 0, 0, 0);
  Button_save = new QPushButton("Save", Panel_save);
  Button_save->setObjectName("Button_save");
  save->addStretch(1);
  save->addWidget(Button_save);
  save->addStretch(1);
  layout->addWidget(Panel_save);

  Panel_Progress = new QWidget(this);
  auto* bottom = new QHBoxLayout(Panel_Progress);
  bottom->setContentsMargins(0, 0, 0, 0);
  ProgressBar1 = new QProgressBar(Panel_Progress);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFixedHeight(14);
  button_close = new QPushButton("Close", Panel_Progress);
  button_close->setObjectName("button_close");
  // Return stays unmarked: "Save" writes a file.
  SetDialogButtons(this, nullptr, button_close);
  bottom->addWidget(ProgressBar1, 1);
  bottom->addWidget(button_close);
  layout->addWidget(Panel_Progress);
  resize(300, 560);
  AdjustFormThroughCoreServices(this);

  connect(button_close, &QPushButton::clicked, this, [this] { close(); });
  connect(Button_save, &QPushButton::clicked, this, [this] { Button_saveClick(); });
  connect(Edit_FileName, &QLineEdit::textEdited, this, [this] {
    if (!filling_) Button_save->setEnabled(true);
  });
  // Only an edit of a value counts: the editable marks that selecting a row
  // sets report their items as changed too.
  connect(SG2, &QTableWidget::itemChanged, this, [this](QTableWidgetItem*) {
    if (!filling_ && !syncing_) Button_save->setEnabled(true);
  });
  connect(SG1, &QTableWidget::currentCellChanged, this, [this](int row) { SelectRow(row); });
  connect(SG2, &QTableWidget::currentCellChanged, this, [this](int row) { SelectRow(row); });
  // Scrolling either grid scrolls the other with it. The other's scroll bar
  // must still tell its grid to move, so the guard, not a signal blocker,
  // keeps the two from feeding each other.
  auto follow = [this](QTableWidget* other, int v) {
    if (scrollSyncing_) return;
    scrollSyncing_ = true;
    other->verticalScrollBar()->setValue(v);
    scrollSyncing_ = false;
  };
  connect(SG1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, follow](int v) { follow(SG2, v); });
  connect(SG2->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, follow](int v) { follow(SG1, v); });
  SelectRow(0);
}

TThumbsbrowser_InfoForm::~TThumbsbrowser_InfoForm() {
  // No loader still running may call into this window any more.
  for (const auto& started : startedLoaders_)
    if (const auto loader = started.lock()) loader->Detach();
}

bool TThumbsbrowser_InfoForm::IsJpeg() const { return IsJpegExt(ExtractFileExt(path_)); }

void TThumbsbrowser_InfoForm::ShowInfo(int index, const std::string& path, uint8_t options) {
  index_ = index;
  path_ = path;
  options_ = options;
  hasExif_ = false;
  FillInfo();
  StartPreviewLoad();
  show();
  raise();
  SG2->viewport()->update();
}

void TThumbsbrowser_InfoForm::SetValue(int row, const std::string& label, const std::string& value) {
  SG1->item(row, 0)->setText(QString::fromStdString(label));
  // EXIF texts may carry their terminating zero.
  SG2->item(row, 0)->setText(QString::fromStdString(value.substr(0, value.find('\0'))));
}

void TThumbsbrowser_InfoForm::FillInfo() {
  filling_ = true;
  setWindowTitle(index_ >= 0 ? QString("Info Picture: n° %1").arg(index_ + 1) : QString("Info Picture"));
  TImagingIO io;
  io.ReadParamsFromFile(path_);
  const TIOParamsVals& p = io.Params();

  const fs::path file(path_);
  Edit_FileName->setText(QString::fromStdString(file.filename().string()));
  Edit_FileName->setToolTip(QString::fromStdString(path_));
  Label_Location->setToolTip(QString::fromStdString(file.parent_path().string()));
  // A window not shown yet is not laid out: its label still has the width it
  // was made with, far narrower than it will stand, so the shortening waits
  // for the window to be shown.
  locationPending_ = !isVisible();
  ShowLocation();
  Label_FSize->setText(QString::fromStdString("Size:  " + std::to_string(p.WIDTH) + " x " + std::to_string(p.HEIGHT) +
                                              " " + std::to_string(p.DPIX) + " dpi"));
  Label_FDate->setText(QString::fromStdString("Date:  " + FormatDateTimeText(FileDateOf(path_), BrowserLocale())));

  hasExif_ = p.EXIF_HASEXIF;
  for (int r = 0; r < kRows; ++r) SG2->item(r, 0)->setText(QString());
  if (hasExif_) {
    SetValue(0, kInfoRowLabels[0], Narrow(p.EXIF_XPAUTHOR));
    SetValue(1, kInfoRowLabels[1], Narrow(p.EXIF_XPTITLE));
    SetValue(2, kInfoRowLabels[2], Narrow(p.EXIF_XPCOMMENT));
    SetValue(3, kInfoRowLabels[3], Narrow(p.EXIF_XPKEYWORDS));
    SetValue(4, kInfoRowLabels[4], p.EXIF_DATETIMEORIGINAL);
    SetValue(5, kInfoRowLabels[5], p.EXIF_MAKE);
    SetValue(6, kInfoRowLabels[6], p.EXIF_MODEL);
    SetValue(7, kInfoRowLabels[7], std::to_string(p.EXIF_FLASH));
    const char separator = BrowserLocale().DecimalSeparator;
    SetValue(8, kInfoRowLabels[8], General(p.EXIF_FOCALLENGTH, separator) + " mm");
    SetValue(9, kInfoRowLabels[9], General(p.EXIF_FNUMBER, separator));
    SetValue(10, kInfoRowLabels[10], General(p.EXIF_APERTUREVALUE, separator));
    SetValue(11, kInfoRowLabels[11], FormattedG(p.EXIF_EXPOSURETIME, 3, 5, separator) + " sec.");
    SetValue(12, kInfoRowLabels[12], std::to_string(p.GetEXIF_ISOSPEEDRATINGS(0)));
    SetValue(13, kInfoRowLabels[13], std::to_string(p.EXIF_METERINGMODE));
    SetValue(14, kInfoRowLabels[14], std::to_string(p.EXIF_LIGHTSOURCE));
    SetValue(15, kInfoRowLabels[15], std::to_string(p.EXIF_EXPOSUREPROGRAM));
    SetValue(16, kInfoRowLabels[16], FormattedG(p.EXIF_EXPOSUREBIASVALUE, 3, 5, separator));
  }
  const bool rename = (options_ & kOptionRename) != 0;
  // EXIF texts are written into JPEG files only, so only they offer it.
  Panel_save->setVisible(rename || (hasExif_ && IsJpeg()));
  Button_save->setText(rename ? "Save" : "Save Exif");
  Edit_FileName->setReadOnly(!rename);
  Panel_exif->setVisible(hasExif_);
  Button_save->setEnabled(false);
  SelectRow(SG2->currentRow() < 0 ? 0 : SG2->currentRow());
  filling_ = false;
}

void TThumbsbrowser_InfoForm::ShowLocation() {
  const QString folder = Label_Location->toolTip();
  // Shortened as paths are: the front gives way, the innermost folder stays.
  Label_Location->setText(
      ElidePathToWidth(QFontMetrics(Label_Location->font()), folder, int(Label_Location->width() * 0.75)));
}

void TThumbsbrowser_InfoForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!locationPending_) return;
  locationPending_ = false;
  ShowLocation();
}

void TThumbsbrowser_InfoForm::SelectRow(int row) {
  if (syncing_ || row < 0) return;
  syncing_ = true;
  {
    QSignalBlocker a(SG1), b(SG2);
    SG1->setCurrentCell(row, 0);
    SG2->setCurrentCell(row, 0);
  }
  const bool editable = row <= 3 && IsJpeg();
  SG2->setEditTriggers(editable ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
  for (int r = 0; r < kRows; ++r) {
    const bool rowEditable = r <= 3 && IsJpeg();
    SG2->item(r, 0)->setFlags(rowEditable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                          : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  }
  syncing_ = false;
}

bool TThumbsbrowser_InfoForm::ValueGridEditable() const {
  return SG2->editTriggers() != QAbstractItemView::NoEditTriggers;
}

void TThumbsbrowser_InfoForm::StartPreviewLoad() {
  // The previous loader finishes and frees itself; it still reports here, and
  // PreviewLoaded drops its result when the window shows another file now.
  std::erase_if(startedLoaders_, [](const auto& started) { return started.expired(); });
  loader_ = TThumbsBrowser_LoadPicThread::Create();
  startedLoaders_.push_back(loader_);
  loader_->OnPictureLoaded = [this](TIEBitmap* picture, const std::string& path) { PreviewLoaded(picture, path); };
  loader_->OnLoadProgress = [this](int percent) { PreviewProgress(percent); };
  loading_ = true;
  loader_->Start(path_);
}

void TThumbsbrowser_InfoForm::PreviewProgress(int percent) {
  if (percent % 10 == 0) ProgressBar1->setValue(percent);
}

void TThumbsbrowser_InfoForm::PreviewLoaded(TIEBitmap* picture, const std::string& path) {
  ProgressBar1->setValue(0);
  if (path != path_) return;  // a load that was superseded
  if (picture) {
    try {
      ImagingView1->ShowPicture(*picture);
    } catch (const std::exception&) {
      // The view keeps what it showed.
    }
  }
  loading_ = false;
}

bool TThumbsbrowser_InfoForm::SaveExifFields() {
  if (!IsJpeg()) return false;
  TImagingIO io;
  io.ReadParamsFromFile(path_);
  TIOParamsVals& p = io.Params();
  if (p.EXIF_HASEXIF) {
    auto wide = [&](int row) { return SG2->item(row, 0)->text().toStdU16String(); };
    p.EXIF_XPAUTHOR = wide(0);
    p.EXIF_XPTITLE = wide(1);
    p.EXIF_XPCOMMENT = wide(2);
    p.EXIF_XPKEYWORDS = wide(3);
  }
  // A JPEG gets its EXIF block written whether or not it had one.
  std::string failure;
  try {
    if (!io.InjectJpegEXIF(path_)) failure = io.AbortReason;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    MessageDlg("The Exif texts could not be written into " + path_ + ": " + failure, mtError, mbOK);
    return false;
  }
  return true;
}

void TThumbsbrowser_InfoForm::Button_saveClick() {
  const fs::path old(path_);
  const std::string typed = Edit_FileName->text().toStdString();
  // The typed name without its extension (a name that is only an extension
  // leaves nothing).
  const size_t dot = typed.rfind('.');
  const std::string stem = dot == std::string::npos ? typed : typed.substr(0, dot);
  SaveExifFields();
  Button_save->setEnabled(false);
  if (!(options_ & kOptionRename)) {
    if (OnSaved) OnSaved(index_, path_);
    return;
  }
  // The extension is everything from the name's last dot, so a file whose
  // name is only ".jpg" keeps ".jpg" too.
  const std::string oldName = old.filename().string();
  const size_t oldDot = oldName.rfind('.');
  const std::string ext = oldDot == std::string::npos ? std::string() : oldName.substr(oldDot);
  const std::string newPath = (old.parent_path() / (stem + ext)).string();
  if (newPath != path_) {
    std::string refusal;
    std::error_code ec;
    // A separator would move the file into another folder.
    if (typed.find('/') != std::string::npos)
      refusal = "\"" + typed + "\" is not a valid file name.";
    else if (fs::exists(fs::symlink_status(newPath, ec)))
      refusal = "A file named \"" + fs::path(newPath).filename().string() + "\" already exists.";
    if (refusal.empty()) {
      fs::rename(path_, newPath, ec);
      if (ec) refusal = "The file could not be renamed: " + ec.message() + ".";
    }
    if (!refusal.empty()) {
      // The file keeps its old name; nothing is reported as renamed.
      MessageDlg(refusal + " The file keeps its name " + old.filename().string() + ".", mtError, mbOK);
      Edit_FileName->setText(QString::fromStdString(old.filename().string()));
      return;
    }
    path_ = newPath;
  }
  if (OnSaved) OnSaved(index_, path_);
}

void TThumbsbrowser_InfoForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (OnInfoClose) OnInfoClose(this);
}

// ===========================================================================
// The browser's window and the editor's.

namespace {

// The window as the browser drives it: renames and closing go back to it.
// The browser owns it, so that the keyboard goes back to the browser when it
// closes, and it stands above the browser (the browser frees it before its
// own children go).
class TBrowserInfoWindow : public IThumbInfoWindow {
 public:
  explicit TBrowserInfoWindow(TThumbsBrowser& browser)
      : form_(std::make_unique<TThumbsbrowser_InfoForm>(&browser)) {
    form_->OnSaved = [&browser](int index, const std::string& path) { browser.ThumbRenamed(index, path); };
    form_->OnInfoClose = [&browser](TThumbsbrowser_InfoForm*) { browser.InfoWindowClosed(); };
  }
  int Width() const override { return form_->frameGeometry().width(); }
  int Height() const override { return form_->frameGeometry().height(); }
  void Move(int left, int top) override { form_->move(left, top); }
  void ShowFile(int index, const std::string& fileName, int option) override {
    form_->ShowInfo(index, fileName, uint8_t(option));
  }

 private:
  std::unique_ptr<TThumbsbrowser_InfoForm> form_;
};

}  // namespace

void InstallPictureInfoWindow() {
  SetThumbInfoWindowFactory(
      [](TThumbsBrowser& browser) -> std::unique_ptr<IThumbInfoWindow> {
        return std::make_unique<TBrowserInfoWindow>(browser);
      });
}

bool ShowFileInformation(const std::string& path, QWidget* parent) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) {
    MessageDlg(kNoOriginalFileMessage, mtInformation, mbOK);
    return false;
  }
  auto* form = new TThumbsbrowser_InfoForm(parent);
  form->setAttribute(Qt::WA_DeleteOnClose);
  // Over the window it describes, wholly on the screen, never over the menu bar.
  CentreWindowOn(form, parent);
  form->ShowInfo(-1, path, 2);
  return true;
}
