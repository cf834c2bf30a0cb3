/*
 * Runs the texture picker tool window. The categories are the extension-less entries of the host's
 * textures folder, and the texture number steps through the sorted picture files of the chosen
 * category. A texture that is shown is made 24-bit, fitted into the bevel as a preview and saved
 * to the host's current texture file. updating_ is set around the window's own value changes so
 * that the connected handlers ignore them. Each change goes to the host's texture panel through
 * UpdateMainTexturePanel and, where the effect must redraw, to Listener.
 */
#include "dialogs/texture_window.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>

#include "dialogs/dialog_host.h"
#include "dialogs/up_down.h"
#include "platform/bitmap_qimage.h"
#include "platform/string_list.h"
#include "platform/ui/common_dialogs.h"
#include "platform/text_utils.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  // Lower-cases byte by byte. The unsigned char keeps tolower defined for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// An empty bitmap gives a null pixmap, which clears the label.
QPixmap ToPixmap(const TBitmap& b) { return b.Empty() ? QPixmap() : QPixmap::fromImage(BitmapToQImage(b)); }

const char* const kTextureExtensions[] = {"dib", "blz", "bmp", "gif", "jpg", "jpeg", "tif",
                                          "tiff", "png", "pcx", "tga", "ico", "emf", "wmf"};
// The "textures" entry word for word: it names "bmp" and "gif" twice.
const char* const kTexturesEntryPatterns =
    "*.dib *.blz *.bmp *.gif *.jpg *.jpeg *.bmp *.gif *.tif *.tiff *.png *.pcx *.tga *.ico *.emf *.wmf";

}  // namespace

// The combined "textures" entry comes first, then one entry per extension such as "bmp (*.bmp)",
// all joined by ";;".
QString TextureFileFilter() {
  QStringList entries;
  entries << QString("textures (%1)").arg(kTexturesEntryPatterns);
  for (const char* e : kTextureExtensions) entries << QString("%1 (*.%1)").arg(e);
  return entries.join(";;");
}

// Keeps the aspect ratio within a 2-pixel margin. Taller pictures fill the height minus 4 and are
// centred across; wider or square ones fill the width minus 4 and are centred down. Example: a
// 130×130 bevel and a 200×100 picture give w 126, h 63 and top Round(33.5) = 34. A zero or
// negative size gives an empty rectangle at the margin.
TRect FitTextureInBevel(const TRect& bevel, int pictureWidth, int pictureHeight) {
  const int bw = bevel.Width(), bh = bevel.Height();
  if (pictureWidth <= 0 || pictureHeight <= 0) return {bevel.Left + 2, bevel.Top + 2, bevel.Left + 2, bevel.Top + 2};
  if (pictureWidth < pictureHeight) {
    const int h = bh - 4;
    const int w = Round(double(pictureWidth) * h / pictureHeight);
    const int left = bevel.Left + Round((bw - w) / 2.0);
    return Bounds(left, bevel.Top + 2, w, h);
  }
  const int w = bw - 4;
  const int h = Round(double(pictureHeight) / pictureWidth * w);
  const int top = bevel.Top + Round((bh - h) / 2.0);
  return Bounds(bevel.Left + 2, top, w, h);
}

TTextureWindow::TTextureWindow(TDialogHost& host, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), Host(host) {
  setObjectName("form18");
  setWindowTitle("Texture :");
  // A tool window beside the work: the Filters/Effects window that shows it
  // keeps the keyboard.
  setAttribute(Qt::WA_ShowWithoutActivating);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setToolTip("Texture category");
  UpDown2 = new TUpDown(this);
  UpDown2->setObjectName("UpDown2");
  // The upper bound is only a ceiling. ShowCurrentTexture pulls the value back to the last file's
  // index.
  UpDown2->setRange(0, 10000);
  UpDown2->setToolTip("Select Texture");
  // A bare up-down: the texture number changes by its arrows only.
  UpDown2->SetEditReadOnly(true);
  Bevel2 = new QFrame(this);
  Bevel2->setObjectName("Bevel2");
  Bevel2->setFrameShape(QFrame::Panel);
  Bevel2->setFrameShadow(QFrame::Sunken);
  // The fixed size is what ShowPreview fits each picture into.
  Bevel2->setFixedSize(130, 130);
  Image3 = new QLabel(Bevel2);
  Image3->setObjectName("Image3");
  // The pixmap stretches to the fitted geometry that ShowPreview gives the label.
  Image3->setScaledContents(true);
  Image3->setToolTip("Click to Browse Textures..");
  Image3->setCursor(Qt::PointingHandCursor);
  Image3->installEventFilter(this);
  UpDown1 = new TUpDown(this);
  UpDown1->setObjectName("UpDown1");
  UpDown1->setRange(5, 500);
  UpDown1->setValue(100);
  UpDown1->setSuffix(" %");
  UpDown1->setToolTip("Texture Size in Percent");
  BitBtn1 = new QPushButton("Load..", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setToolTip("Load a single Texture from File");

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Category:", this), 0, 0);
  grid->addWidget(ComboBox1, 0, 1);
  grid->addWidget(new QLabel("Texture:", this), 1, 0);
  grid->addWidget(UpDown2, 1, 1);
  grid->addWidget(Bevel2, 2, 0, 1, 2, Qt::AlignHCenter);
  auto* options = new QGroupBox("Options :", this);
  auto* optionsLayout = new QGridLayout(options);
  optionsLayout->addWidget(new QLabel("Scale", options), 0, 0);
  optionsLayout->addWidget(UpDown1, 0, 1);
  optionsLayout->addWidget(BitBtn1, 1, 0, 1, 2);
  grid->addWidget(options, 3, 0, 1, 2);
  // The window's size follows the layout and cannot be resized.
  grid->setSizeConstraint(QLayout::SetFixedSize);

  // activated fires only on the user's choice, not on the setCurrentIndex call in ListCategories.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  // The texture changes when its arrows are let go; the scale's arrows only
  // recompute the effect's preview, a typed scale goes to the main window's
  // texture panel.
  connect(UpDown2, &TUpDown::Released, this, [this] {
    if (!updating_) UpDown2Changed();
  });
  connect(UpDown1, &TUpDown::Released, this, [this] {
    if (!updating_) NotifyListener();
  });
  connect(UpDown1->Edit(), &QLineEdit::textEdited, this, [this] {
    if (!updating_) Edit1Change();
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

  Host.AdjustFormToScreen(this, 800, 600);
  // The categories must come first, because ListCategoryFiles reads the combo's current text. The
  // files must be listed before a texture can be shown.
  ListCategories();
  ListCategoryFiles();
  ShowCurrentTexture();
}

void TTextureWindow::ListCategories() {
  updating_ = true;
  ComboBox1->clear();
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be read leaves the list empty through ec; nothing is thrown.
  const std::string folder = Host.TexturesFolder();
  if (!folder.empty() && fs::is_directory(folder, ec))
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
      // Every entry without an extension: folders, and plain files too (a
      // file chosen as category lists nothing and keeps the list shown). Any
      // dot starts an extension here, a leading one too (".thumbs").
      if (e.path().filename().string().find('.') == std::string::npos)
        names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) ComboBox1->addItem(QString::fromStdString(n));
  if (ComboBox1->count() > 0 && ComboBox1->currentIndex() < 0) ComboBox1->setCurrentIndex(0);
  updating_ = false;
  // The host gets the sorted names even when there are none.
  Host.TextureCategoriesListed(names);
}

void TTextureWindow::ListCategoryFiles() {
  // Without a category this is the textures folder itself.
  std::string folder = Host.TexturesFolder() + ComboBox1->currentText().toStdString();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code ec;
  // With no textures folder, or a category that is not a folder, CategoryFolder is emptied and the
  // file list is not rebuilt.
  if (Host.TexturesFolder().empty() || !fs::is_directory(folder, ec)) {
    CategoryFolder.clear();
    return;
  }
  CategoryFolder = folder + "/";
  std::vector<std::string> extensions = Host.PictureExtensions();
  // Both sides are lower-cased, so "JPG" matches "jpg".
  for (std::string& e : extensions) e = Lower(e);
  TextureFiles.clear();
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    const std::string ext = Lower(FileExtension(e.path()));
    if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
      TextureFiles.push_back(CategoryFolder + e.path().filename().string());
  }
  SortStringsByText(TextureFiles);
}

void TTextureWindow::ShowPreview(const TBitmap& picture) {
  // The copy in preview_ is what UpdateMainTexturePanel sends to the host.
  preview_.Assign(picture);
  const TRect r = FitTextureInBevel({0, 0, Bevel2->width(), Bevel2->height()}, picture.Width(), picture.Height());
  Image3->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  Image3->setPixmap(ToPixmap(picture));
}

bool TTextureWindow::ReadTexture(TBitmap& picture, const std::string& fileName) {
  try {
    Host.ReadPictureFile(picture, fileName);
    return true;
  } catch (const std::exception& e) {
    // The message of any std::exception goes to the host, and the caller sees false.
    Host.ReportUnexpectedError(e.what());
    return false;
  }
}

void TTextureWindow::ShowCurrentTexture() {
  // With no files nothing changes, not even the title.
  if (TextureFiles.empty()) return;
  setWindowTitle("Textures :");
  const int last = int(TextureFiles.size()) - 1;
  // Example: with 3 files and the value at 7, the value becomes 2 and this pass loads no picture.
  // The panel is still updated.
  if (UpDown2->value() > last) {
    updating_ = true;
    UpDown2->setValue(last);
    updating_ = false;
  } else {
    const std::string& file = TextureFiles[size_t(UpDown2->value())];
    std::error_code ec;
    // A file that has vanished leaves the title at "Textures :" and loads nothing.
    if (fs::is_regular_file(file, ec)) {
      setWindowTitle(QString::fromStdString("Textures : " + fs::path(file).filename().string()));
      TBitmap picture;
      // A file that cannot be read is said, and the texture stays as it was.
      if (!ReadTexture(picture, file)) return;
      if (!picture.Empty()) {
        // The conversion comes before both the preview and the save, so the effects read the same
        // 24-bit picture that is shown.
        picture.SetPixelFormat(pf24bit);
        ShowPreview(picture);
        try {
          picture.SaveToFile(Host.CurrentTextureFile());
        } catch (const std::exception& e) {
          // The effects would go on with another texture than the one shown.
          Host.ReportUnexpectedError(e.what());
          return;
        }
      }
    }
  }
  UpdateMainTexturePanel();
  // This records the value after any clamping.
  ShownTextureIndex = UpDown2->value();
}

void TTextureWindow::SelectTextureByName(const std::string& name) {
  const auto it = std::find(TextureFiles.begin(), TextureFiles.end(), name);
  updating_ = true;
  // A name that is not in the list gives the index one past the last, which ShowCurrentTexture
  // clamps to the last file.
  UpDown2->setValue(int(it - TextureFiles.begin()));
  updating_ = false;
  ShowCurrentTexture();
}

void TTextureWindow::UpdateMainTexturePanel() {
  Host.TexturePanelChanged(preview_, UpDown2->minimum(), UpDown2->maximum(), UpDown2->value(), UpDown1->value(),
                           ComboBox1->currentIndex(), ComboBox1->currentText().toStdString());
}

bool TTextureWindow::LoadSingleTexture(const std::string& fileName) {
  TBitmap picture;
  // An unreadable or empty picture returns false and changes nothing.
  if (!ReadTexture(picture, fileName) || picture.Empty()) return false;
  picture.SetPixelFormat(pf24bit);
  ShowPreview(picture);
  try {
    picture.SaveToFile(Host.CurrentTextureFile());
  } catch (const std::exception& e) {
    Host.ReportUnexpectedError(e.what());
    return false;
  }
  UpdateMainTexturePanel();
  // The folder is remembered only after a successful save, with a trailing "/".
  Host.SetLastTextureFolder(fs::path(fileName).parent_path().string() + "/");
  return true;
}

void TTextureWindow::BitBtn1Click() {
  const std::string start = Host.LastTextureFolder().empty() ? Host.TexturesFolder() : Host.LastTextureFolder();
  // The dialog opens in the last folder used, or in the textures folder when none is stored.
  // Cancelling gives an empty name.
  const QString name = QFileDialog::getOpenFileName(this, QString(), FileDialogDirectory(start), TextureFileFilter());
  if (!name.isEmpty()) LoadSingleTexture(name.toStdString());
  // The listener is told even after a cancel or a failed load.
  NotifyListener();
}

void TTextureWindow::ComboBox1Change() {
  updating_ = true;
  // The number goes back to 0 before the new category's files are listed, so it addresses their
  // first file.
  UpDown2->setValue(0);
  updating_ = false;
  ListCategoryFiles();
  ShowCurrentTexture();
}

void TTextureWindow::UpDown2Changed() {
  // The texture is shown and saved before the listener redraws, so the effect reads the new file.
  ShowCurrentTexture();
  NotifyListener();
}

void TTextureWindow::Edit1Change() {
  // Runs as the text changes, before the up-down takes it: a non-number
  // counts as the present scale. A number out of range is left to be typed
  // on (the "4" of "42" would otherwise turn into the minimum 5 under the
  // user's fingers).
  bool ok = false;
  const int typed = UpDown1->cleanText().toInt(&ok);
  // Example: typing "42" first sees 4, which is below 5 and returns, then 42, which is taken. Only
  // the panel is told; the listener is not.
  if (!ok || typed == UpDown1->value() || typed < UpDown1->minimum() || typed > UpDown1->maximum()) return;
  UpDown1->SetPosition(typed);
  UpdateMainTexturePanel();
}

void TTextureWindow::NotifyListener() {
  // Listener may be unset, and then nothing is redrawn.
  if (Listener) Listener->RefreshPreview();
}

bool TTextureWindow::eventFilter(QObject* watched, QEvent* event) {
  // A click is the left button's: the other buttons open nothing.
  if (watched == Image3 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Host.ShowFilesPreview(Image3->mapToGlobal(QPoint(0, 0)), 1, 65, CategoryFolder);
    // Returning true keeps the release from reaching the label.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TTextureWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every show shows the current texture again, which rereads its file and saves it over the
  // current texture file.
  ShowCurrentTexture();
}

void TTextureWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The position is written on every hide under kSection.
  Host.WriteSettingInteger(kSection, "xpos", x());
  Host.WriteSettingInteger(kSection, "ypos", y());
}
