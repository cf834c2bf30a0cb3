/*
 * Runs a tool window that saves the open picture in one of seven formats, showing the format's
 * options, an estimated file size and an optional preview. It has two folder views, a folder tree
 * and a file list, and keeps one current folder, folder_. Each option change calls UpdateEstimate.
 * That method encodes the working bitmap (SaveBitmapFile) into a temporary file, measures it and
 * can read it back into a preview window docked over the file list. SaveFile writes the same
 * encoding through a safe file beside the target. FormShow must run after construction to load the
 * picture's name, folder and stored layout, and closeEvent stores that layout again.
 */
#include "dialogs/save_picture_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <filesystem>
#include <random>

#include "dialogs/dialog_host.h"
#include "dialogs/document_dialog_host.h"
#include "dialogs/lslider.h"
#include "dialogs/radio_group.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "platform/bitmap_qimage.h"
#include "platform/main_thread.h"
#include "platform/safe_file.h"
#include "platform/settings.h"
#include "platform/types.h"
#include "platform/ui/message_box.h"
#include "platform/ui/notice_window.h"
#include "platform/ui/dialog_keys.h"
#include "platform/text_utils.h"

namespace fs = std::filesystem;

namespace {

// Order matters: the position of each entry is the combo index that SaveFormatExtension,
// SaveFormatOfExtension and ShowFormatOptions map to and from.
const char* const kFormatItems[] = {"BMP", "JPG", "GIF", "PNG", "TIF", "PCX", "ICO"};

// Adds one trailing '/' unless the folder is empty or already has one, so that names can be
// appended directly: "/home/a" becomes "/home/a/".
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// An empty string counts as no folder, and a failed check (ec set) counts as missing rather than
// throwing.
bool FolderExists(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && fs::is_directory(folder, ec);
}

std::string Upper(const std::string& s) { return QString::fromStdString(s).toUpper().toStdString(); }

// The typed name without its extension, folders it names kept: "trip/day"
// saves into the sub-folder trip, and ".png" alone is no name.
std::string NameWithoutExtension(const std::string& typed) {
  // Cuts off exactly as many characters as FileExtension reports: "trip/day.png" gives "trip/day",
  // and ".png" gives "".
  return typed.substr(0, typed.size() - FileExtension(typed).size());
}

}  // namespace

// Maps a combo index to a lower-case extension, in the order of kFormatItems; any index outside
// 0..6 falls back to ".bmp".
std::string SaveFormatExtension(int format) {
  static const char* const kExtensions[] = {".bmp", ".jpg", ".gif", ".png", ".tif", ".pcx", ".ico"};
  return format >= 0 && format < 7 ? kExtensions[format] : ".bmp";
}

// Expects the extension already upper-cased and with its dot; anything else, ".JPEG" included,
// gives -1, which callers treat as no matching format.
int SaveFormatOfExtension(const std::string& ext) {
  if (ext == ".BMP") return sfBMP;
  if (ext == ".JPG") return sfJPG;
  if (ext == ".GIF") return sfGIF;
  if (ext == ".PNG") return sfPNG;
  if (ext == ".TIF") return sfTIF;
  if (ext == ".PCX") return sfPCX;
  if (ext == ".ICO") return sfICO;
  return -1;
}

// Trailing slashes are dropped first: "/home/a/pics/" gives "pics", "pics" gives "pics", and both
// "" and "/" give "/".
std::string LastFolderName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p == "/") return "/";
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// BmpDepth is the BMP radio index: 0 is 32 bit, 2 is 16 bit, 3 is 8 bit, and 1 or any other value
// is 24 bit. For 8 bit the bitmap stays 24 bit here and the document reduces it to a palette.
void ApplyBMPDepth(TBitmap& bitmap, const TSaveOptions& options, TDocumentDialogHost& document) {
  switch (options.BmpDepth) {
    case 0: bitmap.SetPixelFormat(pf32bit); break;
    case 2: bitmap.SetPixelFormat(pf16bit); break;
    case 3:
      bitmap.SetPixelFormat(pf24bit);
      document.ReduceToOptimalPalette(bitmap);
      break;
    default: bitmap.SetPixelFormat(pf24bit); break;
  }
}

// Starts from 8-bit RGB (3 samples of 8 bits) and changes only what each format needs. The
// settings for JPEG, GIF, PCX, TIFF and ICO are set on every call, whatever the extension.
void SetSaveIOParams(TImagingIO& io, const TBitmap& bitmap, const std::string& extension, const TSaveOptions& o) {
  TIOParamsVals& p = io.Params();
  p.SAMPLESPERPIXEL = 3;
  p.BITSPERSAMPLE = 8;
  p.SetDPIX(o.DpiX);
  p.SetDPIY(o.DpiY);
  if (extension == ".bmp") {
    // For BMP the sample count follows the bitmap's pixel format as ApplyBMPDepth left it, so
    // ApplyBMPDepth must run before this.
    switch (bitmap.PixelFormat()) {
      case pf8bit: p.SAMPLESPERPIXEL = 1; break;
      case pf16bit: p.SAMPLESPERPIXEL = 2; break;
      case pf32bit: p.SAMPLESPERPIXEL = 4; break;
      default: p.SAMPLESPERPIXEL = 3; break;
    }
  } else if (extension == ".gif") {
    // A GIF is one palette sample per pixel, with the bit depth from the spin box (1..8).
    p.BITSPERSAMPLE = o.GifBits;
    p.SAMPLESPERPIXEL = 1;
  } else if (extension == ".png") {
    // PngColors 0 is true colour, with 3 samples; 1 is the 256-colour option, with one palette
    // sample.
    p.SAMPLESPERPIXEL = o.PngColors == 0 ? 3 : 1;
  }
  p.JPEG_QUALITY = o.JpegQuality;
  p.JPEG_PROGRESSIVE = true;
  p.GIF_TRANSPARENT = o.Transparent;
  p.PCX_COMPRESSION = 1;
  p.TIFF_COMPRESSION = 5;  // LZW
  p.ICO_BITCOUNTS[0] = o.IcoColors == 0 ? 24 : 8;
  // IcoSize is the combo index 0..3, so the side is 16, 32, 48 or 64: index 2 gives 48 x 48.
  p.ICO_SIZES[0] = TIEIcoSize{16 * (o.IcoSize + 1), 16 * (o.IcoSize + 1)};
}

// --- The preview window -----------------------------------------------------------------------

TSavePreviewWindow::TSavePreviewWindow(QWidget* dock) : QWidget(dock) {
  setObjectName("Form29");
  setWindowTitle("Preview");
  // Closing deletes the window, and the dialog's guarded pointer Form29 then reads as null.
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);  // docked, it covers the file list whole
  Caption = new QLabel(this);
  FloatButton = new QToolButton(this);
  FloatButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarNormalButton));
  FloatButton->setToolTip("Show the preview in a window of its own");
  FloatButton->setAutoRaise(true);
  // The picture label has no parent here; the scroll area takes it over when setWidget is called.
  Image1 = new QLabel;
  Image1->setObjectName("Image1");
  scroll_ = new QScrollArea(this);
  scroll_->setWidget(Image1);
  scroll_->setAlignment(Qt::AlignCenter);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(2, 0, 2, 0);
  top->addWidget(Caption, 1);
  top->addWidget(FloatButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(top);
  layout->addWidget(scroll_, 1);
  // The float button only undocks; the window cannot be docked again from here.
  connect(FloatButton, &QToolButton::clicked, this, [this] { UndockPreview(); });
}

void TSavePreviewWindow::SetPicture(const TBitmap& bitmap) {
  Image1->setPixmap(QPixmap::fromImage(BitmapToQImage(bitmap)));
  // adjustSize makes the label the pixmap's size, so the scroll area scrolls a picture larger than
  // the panel instead of clipping it.
  Image1->adjustSize();
}

void TSavePreviewWindow::SetCaption(const QString& caption) {
  setWindowTitle(caption);
  Caption->setText(caption);
}

void TSavePreviewWindow::UndockPreview() {
  // Once floating, the window is no longer docked and a second press does nothing; the button is
  // also hidden by then.
  if (!Docked()) return;
  // It floats where the file list's panel starts, at the size it was made
  // with there: the panel less 2 pixels each way.
  const QPoint at = parentWidget()->mapToGlobal(QPoint(0, 0));
  // The panel's top-left corner and size are read before setParent, while the window is still
  // inside it.
  const QSize normal = parentWidget()->size() - QSize(2, 2);
  QWidget* dialog = parentWidget()->window();
  // After setParent the widget is hidden, as Qt does on a parent change, so show() is needed at
  // the end. Its parent is now the dialog, so it still closes and is deleted with the dialog.
  setParent(dialog, Qt::Tool | Qt::WindowStaysOnTopHint);
  FloatButton->hide();
  Caption->hide();
  resize(normal);
  move(at);
  show();
}

// --- The window ------------------------------------------------------------------------------------

struct TSavePictureDialog::TEstimate {
  // The working bitmap the dialog encodes, as returned by SaveBitmapFile.
  std::string Source;     // "savebitmap.bmp"
  std::string Target;     // the temporary file of the estimate
  std::string Extension;  // of the format
  TSaveOptions Options;
  bool Preview = false;
  // The answer.
  int64_t Size = -1;
  int Width = 0, Height = 0;
  TBitmap Picture;  // the encoded file read back, for the preview
  std::string Error;
};

TSavePictureDialog::TSavePictureDialog(TDialogHost& host, TDocumentDialogHost& document, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), host_(host), doc_(document) {
  setObjectName("Form5");
  setWindowTitle("Save Picture to File");
  setAttribute(Qt::WA_DeleteOnClose);

  // Folders: the tree and the file list with their header.
  treeModel_ = new QFileSystemModel(this);
  // The tree lists folders only, without "." and "..", from the file system root.
  treeModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  treeModel_->setRootPath("/");
  listModel_ = new QFileSystemModel(this);
  // With name filter disables turned off, files that do not match SetListMask's patterns are left
  // out instead of being shown greyed.
  listModel_->setNameFilterDisables(false);
  DirectoryListBox2 = new QTreeView;
  DirectoryListBox2->setObjectName("DirectoryListBox2");
  DirectoryListBox2->setModel(treeModel_);
  DirectoryListBox2->setRootIndex(treeModel_->index("/"));
  // Only the name column stays; size, type and date are hidden in the tree.
  for (int c = 1; c < treeModel_->columnCount(); ++c) DirectoryListBox2->hideColumn(c);
  DirectoryListBox2->setHeaderHidden(true);
  // The tree's folders arrive a little later: the current one is brought
  // into sight when they do.
  connect(treeModel_, &QFileSystemModel::directoryLoaded, this,
          [this] { DirectoryListBox2->scrollTo(DirectoryListBox2->currentIndex()); });
  DirectoryListBox1 = new QTreeView;
  DirectoryListBox1->setObjectName("DirectoryListBox1");
  DirectoryListBox1->setModel(listModel_);
  DirectoryListBox1->setRootIsDecorated(false);
  DirectoryListBox1->setItemsExpandable(false);
  DirectoryListBox1->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  DriveComboBox1 = new QComboBox;
  DriveComboBox1->setObjectName("DriveComboBox1");
  // Long mount paths must not widen the tree's pane.
  DriveComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  DriveComboBox1->setMinimumContentsLength(6);
  // The home folder comes first, then each ready mounted volume whose root is not already listed,
  // so a home folder that is itself a mount root appears once.
  DriveComboBox1->addItem(QDir::homePath());
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
    if (volume.isValid() && volume.isReady() && DriveComboBox1->findText(volume.rootPath()) < 0)
      DriveComboBox1->addItem(volume.rootPath());
  bitbtn5 = new QToolButton;
  bitbtn5->setObjectName("bitbtn5");
  bitbtn5->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  bitbtn5->setToolTip("Up one folder");
  Image1 = new QToolButton;
  Image1->setObjectName("Image1");
  Image1->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
  Image1->setToolTip("Predefined Folders");
  Image1->setAutoRaise(true);
  DirLabel = new QLabel;
  DirLabel->setObjectName("DirLabel");
  DirLabel->setCursor(Qt::PointingHandCursor);
  // A release on the label is turned into the predefined-folders menu by eventFilter.
  DirLabel->installEventFilter(this);
  DirList_Swap = new QToolButton;
  DirList_Swap->setObjectName("DirList_Swap");
  DirList_Swap->setCheckable(true);
  // Checked means the folder tree is shown; FormShow replaces this with the stored setting.
  DirList_Swap->setChecked(true);
  DirList_Swap->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  DirList_Swap->setToolTip("Show or hide the folder tree");

  auto* treePanel = new QWidget;
  treeLayout_ = new QVBoxLayout(treePanel);
  treeLayout_->setContentsMargins(0, 0, 0, 0);
  // The drive box and the up button: in the tree's header while the tree
  // shows, else at the left of the list's header.
  drivePanel_ = new QWidget;
  drivePanel_->setObjectName("DrivePanel");
  auto* drives = new QHBoxLayout(drivePanel_);
  drives->setContentsMargins(0, 0, 0, 0);
  drives->addWidget(DriveComboBox1, 1);
  drives->addWidget(bitbtn5);
  treeLayout_->addWidget(drivePanel_);
  treeLayout_->addWidget(DirectoryListBox2, 1);
  // The list's header, then the list in Panel4 (where the preview docks).
  auto* listSide = new QWidget;
  auto* listSideLayout = new QVBoxLayout(listSide);
  listSideLayout->setContentsMargins(0, 0, 0, 0);
  listHeader_ = new QHBoxLayout;
  listHeader_->addWidget(DirList_Swap);
  listHeader_->addWidget(Image1);
  listHeader_->addWidget(DirLabel, 1);
  listSideLayout->addLayout(listHeader_);
  Panel4 = new QWidget;
  Panel4->setObjectName("Panel4");
  Panel4->installEventFilter(this);  // a docked preview keeps covering it
  auto* listLayout = new QVBoxLayout(Panel4);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->addWidget(DirectoryListBox1, 1);
  listSideLayout->addWidget(Panel4, 1);
  Splitter1 = new QSplitter;
  Splitter1->setObjectName("Splitter1");
  Splitter1->addWidget(treePanel);
  Splitter1->addWidget(listSide);
  Splitter1->setStretchFactor(1, 1);

  // Name, format and the full path.
  CompleteLabel = new QLabel;
  CompleteLabel->setObjectName("CompleteLabel");
  Edit1 = new QLineEdit;
  Edit1->setObjectName("Edit1");
  ComboBox_FileExtensions = new QComboBox;
  ComboBox_FileExtensions->setObjectName("ComboBox_FileExtensions");
  for (const char* f : kFormatItems) ComboBox_FileExtensions->addItem(f);
  Ext_Label = new QLabel;
  Ext_Label->setObjectName("Ext_Label");
  Ext_Label->hide();
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel("Name:"));
  nameRow->addWidget(Edit1, 1);
  nameRow->addWidget(Ext_Label);
  nameRow->addWidget(ComboBox_FileExtensions);

  // The options of each format.
  lab_filesize = new QLabel("Kbytes: 0");
  lab_filesize->setObjectName("lab_filesize");
  // The item order here is the BmpDepth order that ApplyBMPDepth decodes: index 1 (24 bit) is the
  // default.
  RadioGroup_BMP = new TRadioGroup("BMP Options:", {"32 bit", "24 bit", "16 bit", "  8 bit"});
  RadioGroup_BMP->setObjectName("RadioGroup_BMP");
  RadioGroup_BMP->SetItemIndex(1);
  GroupBox_JPG = new QGroupBox("Jpg Options: ");
  GroupBox_JPG->setObjectName("GroupBox_JPG");
  LSlider1 = new TLSlider(GroupBox_JPG);
  LSlider1->setObjectName("LSlider1");
  LSlider1->SetMinValue(0);
  LSlider1->SetMaxValue(100);
  LSlider1->SetSliderPos(100);
  LSlider1->setMinimumSize(120, 24);
  Label4 = new QLabel;
  Label4->setObjectName("Label4");
  auto* jpg = new QVBoxLayout(GroupBox_JPG);
  jpg->addWidget(new QLabel("-   Quality   +"), 0, Qt::AlignHCenter);
  jpg->addWidget(LSlider1);
  jpg->addWidget(Label4);
  GroupBox_GIF = new QGroupBox("Gif Options:");
  GroupBox_GIF->setObjectName("GroupBox_GIF");
  SpinEdit1 = new QSpinBox;
  SpinEdit1->setObjectName("SpinEdit1");
  // GIF bits per sample go from 1 to 8, matching a palette of 2 to 256 colours.
  SpinEdit1->setRange(1, 8);
  SpinEdit1->setValue(8);
  CheckBox2 = new QCheckBox("Dithering");
  CheckBox2->setObjectName("CheckBox2");
  CheckBox3 = new QCheckBox("Transparent");
  CheckBox3->setObjectName("CheckBox3");
  auto* gif = new QGridLayout(GroupBox_GIF);
  gif->addWidget(new QLabel("Bits/sample"), 0, 0);
  gif->addWidget(SpinEdit1, 0, 1);
  gif->addWidget(CheckBox2, 1, 0, 1, 2);
  gif->addWidget(CheckBox3, 2, 0, 1, 2);
  RadioGroup_PNG = new TRadioGroup("PNG Options: ", {"True Color ( 24 bit )", "256 Colors compressed"});
  RadioGroup_PNG->setObjectName("RadioGroup_PNG");
  RadioGroup_PNG->SetItemIndex(0);
  RadioGroup_ICO = new TRadioGroup("ICO Options: ", {"True Color ( 24 bit )", "256 Colors"});
  RadioGroup_ICO->setObjectName("RadioGroup_ICO");
  RadioGroup_ICO->SetItemIndex(0);
  GroupBox_ICO = new QGroupBox("ICO Sizes:");
  GroupBox_ICO->setObjectName("GroupBox_ICO");
  ComboBox_ICOSize = new QComboBox;
  ComboBox_ICOSize->setObjectName("ComboBox_ICOSize");
  for (const char* s : {"16 x 16", "32 x 32", "48 x 48", "64 x 64"}) ComboBox_ICOSize->addItem(s);
  // Index 1 is 32 x 32, the same default that FormShow uses when the stored index is out of range.
  ComboBox_ICOSize->setCurrentIndex(1);
  (new QVBoxLayout(GroupBox_ICO))->addWidget(ComboBox_ICOSize);
  Preview_CheckBox = new QCheckBox("Preview");
  Preview_CheckBox->setObjectName("Preview_CheckBox");
  BitBtn1 = new QPushButton("Save");
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton("Close");
  BitBtn2->setObjectName("BitBtn2");
  auto* options = new QVBoxLayout;
  options->addWidget(lab_filesize);
  for (QWidget* w : std::initializer_list<QWidget*>{RadioGroup_BMP, GroupBox_JPG, GroupBox_GIF, RadioGroup_PNG})
    options->addWidget(w);
  // The icon sizes stand beside the icon options, their top 5 pixels lower.
  icoRow_ = new QWidget;
  auto* ico = new QHBoxLayout(icoRow_);
  ico->setContentsMargins(0, 0, 0, 0);
  ico->addWidget(RadioGroup_ICO, 0, Qt::AlignTop);
  auto* icoSizes = new QVBoxLayout;
  icoSizes->setContentsMargins(0, 5, 0, 0);
  icoSizes->addWidget(GroupBox_ICO);
  icoSizes->addStretch(1);
  ico->addLayout(icoSizes);
  options->addWidget(icoRow_);
  options->addStretch(1);
  options->addWidget(Preview_CheckBox);
  options->addWidget(BitBtn1);
  options->addWidget(BitBtn2);

  auto* left = new QVBoxLayout;
  left->addWidget(CompleteLabel);
  left->addWidget(Splitter1, 1);
  left->addLayout(nameRow);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(options);
  resize(662, 394);

  // FormCreate.
  host_.AdjustFormToScreen(this, 800, 600);
  // A single border: the scaled client size is the size.
  setFixedSize(size());
  // Paired with EnableMainWindows in closeEvent: the main windows stay disabled while this dialog
  // is open.
  host_.DisableMainWindows();
  BuildFolderLists();
  Edit1->setStyleSheet("background: " + QApplication::palette("QMenu").color(QPalette::Window).name());

  connect(ComboBox_FileExtensions, &QComboBox::currentIndexChanged, this, [this] { ComboBox_FileExtensionsClick(); });
  // The slider's callback gets the sender, a position and the slider; none is needed, since
  // Options reads the position again.
  LSlider1->OnChange = [this](QObject*, int&, TSlider) { UpdateEstimate(); };
  connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { UpdateEstimate(); });
  RadioGroup_BMP->OnClick = [this] { UpdateEstimate(); };
  RadioGroup_PNG->OnClick = [this] { UpdateEstimate(); };
  RadioGroup_ICO->OnClick = [this] { UpdateEstimate(); };
  connect(CheckBox2, &QCheckBox::toggled, this, [this] { UpdateEstimate(); });
  connect(CheckBox3, &QCheckBox::toggled, this, [this] { UpdateEstimate(); });
  connect(ComboBox_ICOSize, &QComboBox::activated, this, [this] { UpdateEstimate(); });
  connect(Preview_CheckBox, &QCheckBox::toggled, this, [this] { Preview_CheckBoxClick(); });
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  connect(Image1, &QToolButton::clicked, this, [this] { Image1Click(); });
  connect(DirList_Swap, &QToolButton::toggled, this, [this] { DirList_SwapClick(); });
  connect(bitbtn5, &QToolButton::clicked, this, [this] { bitbtn5Click(); });
  connect(DriveComboBox1, &QComboBox::activated, this,
          [this] { SetFolder(DriveComboBox1->currentText().toStdString()); });
  connect(DirectoryListBox2, &QTreeView::clicked, this,
          [this](const QModelIndex& index) { SetFolder(treeModel_->filePath(index).toStdString()); });
  connect(DirectoryListBox1, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    // Reuse an existing file's name.
    const QFileInfo info = listModel_->fileInfo(index);
    // Only items with a suffix, that is files, fill the name field: "a.b.png" puts "a.b" in it.
    // Folders are ignored, and the current format's extension is kept.
    if (!info.suffix().isEmpty()) Edit1->setText(info.completeBaseName());
  });
  connect(DirectoryListBox1, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    // Double-clicking a folder enters it; folders appear in the list only while the tree is hidden
    // (SetListMask(false)).
    if (listModel_->isDir(index)) SetFolder(listModel_->filePath(index).toStdString());
  });
  // Moving the splitter changes the path label's width, so the full path is shortened again for
  // it.
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] { Edit1Change(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { SaveFile(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { close(); });
  SetDialogButtons(this, BitBtn1, BitBtn2);
}

TSavePictureDialog::~TSavePictureDialog() {
  // The children go after this part of the window: they report to it no more.
  Panel4->removeEventFilter(this);
  DirLabel->removeEventFilter(this);
}

// The picture to save is always read from this file in the instance's temporary folder; closeEvent
// deletes it.
std::string TSavePictureDialog::SaveBitmapFile() const { return host_.InstanceTempFolder() + kSaveBitmapName; }

void TSavePictureDialog::BuildFolderLists() {
  // Rebuilds both lists in step: folderPaths_[i] is the folder for folderCaptions_[i], and
  // Image1Click relies on index 0 being Documents and 1 the Desktop.
  folderPaths_.clear();
  folderCaptions_.clear();
  const auto add = [this](const std::string& path, const std::string& caption) {
    folderPaths_.push_back(path);
    folderCaptions_.push_back(caption);
  };
  add(WithSeparator(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()), "DOCUMENTS");
  add(WithSeparator(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString()), "DESKTOP");
  const std::string pictureFolder = WithSeparator(fs::path(doc_.PictureFileName()).parent_path().string());
  // The picture's own folder and the last save folder are offered only if they exist, captioned by
  // their last part: "/home/a/pics/" shows as "..pics".
  if (FolderExists(pictureFolder)) add(pictureFolder, ".." + LastFolderName(pictureFolder));
  const std::string last = WithSeparator(ReadSettingString(kSection, "last_directory", ""));
  if (FolderExists(last)) add(last, ".." + LastFolderName(last));
  // A "-" entry becomes a menu separator in Image1Click instead of a folder.
  add("-", "-");
}

void TSavePictureDialog::FormShow() {
  // Starts with files only, matching a shown tree; DirList_SwapClick below sets the mask again
  // from the stored setting.
  SetListMask(true);
  const std::string pictureFile = doc_.PictureFileName();
  // A picture named ".jpeg" or with an unlisted extension gives -1, and the combo keeps its
  // current format.
  const int format = SaveFormatOfExtension(Upper(FileExtension(pictureFile)));
  {
    // Blocked so that no estimate runs before the folder and options are set; ShowFormatOptions
    // and UpdateEstimate are called explicitly at the end.
    const QSignalBlocker quiet(ComboBox_FileExtensions);
    if (format >= 0) ComboBox_FileExtensions->setCurrentIndex(format);
  }
  {
    // Blocked because folder_ is not set yet; SetFolder below updates the path label through
    // UpdateFolderLabel.
    const QSignalBlocker quiet(Edit1);
    Edit1->setText(QString::fromStdString(fs::path(pictureFile).stem().string()));
  }
  const int icoSize = ReadSettingInteger(kSection, "ICO_size_idx", 1);
  ComboBox_ICOSize->setCurrentIndex(icoSize >= 0 && icoSize < 4 ? icoSize : 1);
  std::string folder = fs::path(pictureFile).parent_path().string();
  // Falls back from the picture's folder to the last save folder and then to home; SetFolder
  // ignores a folder that does not exist.
  if (!FolderExists(folder)) folder = ReadSettingString(kSection, "last_directory", "");
  if (!FolderExists(folder)) folder = QDir::homePath().toStdString();
  SetFolder(folder);
  // The folder panes share the window's width less the options column.
  const int panes = std::max(100, width() - 170);
  // The stored tree width is kept between 30 and panes less 40. With the starting width of 662,
  // panes is 492, the default is 164 and the allowed range is 30..452.
  const int treeWidth = std::max(30, std::min(panes - 40, ReadSettingInteger(kSection, "DirTree_Width", panes / 3)));
  Splitter1->setSizes({treeWidth, panes - treeWidth});
  // Again once the window is laid out (the splitter shares its room anew then).
  QTimer::singleShot(0, this, [this, treeWidth] {
    Splitter1->setSizes({treeWidth, std::max(1, Splitter1->width() - Splitter1->handleWidth() - treeWidth)});
  });
  {
    // Blocked and then followed by a direct DirList_SwapClick call, so that the layout is applied
    // exactly once whether or not the stored value changes the check.
    const QSignalBlocker quiet(DirList_Swap);
    DirList_Swap->setChecked(ReadSettingInteger(kSection, "DirList_Swap", 1) != 0);
  }
  DirList_SwapClick();
  // Set after DirList_SwapClick, which may have taken a width from the splitter, so that the
  // stored width is the one remembered.
  treeWidth_ = treeWidth;
  ShowFormatOptions();
  UpdateEstimate();
}

std::string TSavePictureDialog::FormatExtension() const {
  // An index of -1 (no current item) is read as 0, BMP.
  return SaveFormatExtension(std::max(0, ComboBox_FileExtensions->currentIndex()));
}

void TSavePictureDialog::ShowFormatOptions() {
  // Hides every options group and then shows at most one. TIF and PCX have no options, and BMP's
  // group is also the fallback for index -1.
  for (QWidget* w : std::initializer_list<QWidget*>{RadioGroup_BMP, GroupBox_JPG, GroupBox_GIF, RadioGroup_PNG,
                                                   icoRow_})
    w->hide();
  switch (ComboBox_FileExtensions->currentIndex()) {
    case sfJPG: GroupBox_JPG->show(); break;
    case sfGIF: GroupBox_GIF->show(); break;
    case sfPNG: RadioGroup_PNG->show(); break;
    case sfTIF:
    case sfPCX: break;
    case sfICO:
      icoRow_->show();
      break;
    default: RadioGroup_BMP->show(); break;
  }
}

TSaveOptions TSavePictureDialog::Options() const {
  TSaveOptions o;
  // A radio group without a selection is read as its first item, the same clamp used for the other
  // indices below.
  o.BmpDepth = std::max(0, RadioGroup_BMP->ItemIndex());
  o.JpegQuality = LSlider1->SliderPos();
  o.GifBits = SpinEdit1->value();
  o.Dithering = CheckBox2->isChecked();
  o.Transparent = CheckBox3->isChecked();
  o.PngColors = std::max(0, RadioGroup_PNG->ItemIndex());
  o.IcoColors = std::max(0, RadioGroup_ICO->ItemIndex());
  o.IcoSize = std::max(0, ComboBox_ICOSize->currentIndex());
  // The resolution is not set in the dialog; it is the document picture's own.
  o.DpiX = doc_.PictureDpiX();
  o.DpiY = doc_.PictureDpiY();
  return o;
}

void TSavePictureDialog::ShowFileSize(int64_t bytes) {
  // Shows the size in kilobytes: 153600 bytes shows "Kbytes: 150".
  lab_filesize->setText(" Kbytes: " + QString::number(Round(double(bytes) / 1024)));
}

void TSavePictureDialog::UpdateEstimate() {
  // After closeEvent has run, option signals may still arrive while the window is torn down;
  // nothing is encoded then.
  if (closed_) return;
  TEstimate job;
  job.Source = SaveBitmapFile();
  job.Extension = FormatExtension();
  // A fixed "%temp" name with the format's extension, in the instance's temporary folder, deleted
  // again below whatever happens.
  job.Target = host_.InstanceTempFolder() + "%temp" + job.Extension;
  job.Options = Options();
  job.Preview = Preview_CheckBox->isChecked();
  {
    // The whole picture is encoded now, under a busy cursor (every error is
    // caught below, so the cursor always comes back).
    doc_.BusyCursor(true);
    try {
      TBitmap b;
      b.LoadFromFile(job.Source);
      // The bitmap is brought to 24 bit first, so that ApplyBMPDepth and the palette save start
      // from the same format as SaveFile does.
      b.SetPixelFormat(pf24bit);
      job.Width = b.Width();
      job.Height = b.Height();
      if (job.Extension == ".bmp") ApplyBMPDepth(b, job.Options, doc_);
      TImagingIO io;
      SetSaveIOParams(io, b, job.Extension, job.Options);
      // The picture alone: the camera data a save carries over is not counted.
      doc_.SavePaletteBitmap(b, job.Target, io, job.Options.Dithering);
      std::error_code ec;
      job.Size = int64_t(fs::file_size(job.Target, ec));
      if (ec) job.Size = -1;
      // A preview that cannot be read back is emptied, and the preview is then left unchanged
      // below.
      if (job.Preview && !doc_.ReadPicture(job.Picture, job.Target)) job.Picture.SetSize(0, 0);
    } catch (const std::exception& e) {
      job.Error = e.what();
    }
    std::error_code ec;
    // The temporary file goes whether the encoding succeeded or threw; a failed removal is
    // ignored.
    fs::remove(job.Target, ec);
    doc_.BusyCursor(false);
  }
  if (!job.Error.empty()) {
    doc_.ReportUnexpectedError(job.Error);
    return;
  }
  // A size that could not be measured leaves the label, the stored estimate and the preview
  // unchanged.
  if (job.Size < 0) return;
  estimatedSize_ = job.Size;
  ShowFileSize(job.Size);
  if (job.Preview && !job.Picture.Empty()) ShowPreview(job.Picture);
  // Ratio of the raw 3-byte-per-pixel size to the file size: a 100 x 100 picture (30000 bytes)
  // encoded to 2999 bytes gives 30000 / 3000 = "10:1". The +1 keeps an empty file from dividing by
  // zero.
  if (job.Extension == ".jpg")
    Label4->setText("Compression:  " +
                    QString::number(Round(double(job.Width) * job.Height * 3 / double(job.Size + 1))) + ":1");
}

std::string TSavePictureDialog::JpegMetadataSource() const {
  // Also a source that has gone since it was opened: the host has its
  // header, or the save says what it could not carry.
  const std::string source = doc_.SourcePictureFileName();
  const std::string ext = Upper(FileExtension(source));
  // The test is case-insensitive through Upper; any other source gives an empty path, and SaveFile
  // then copies no camera data.
  if (ext != ".JPG" && ext != ".JPEG" && ext != ".JPE") return {};
  return source;
}


bool TSavePictureDialog::SaveFile() {
  // A name typed with an extension loses it here, and sub-folders in the name are kept:
  // "trip/day.png" saves as "trip/day" plus the format's extension.
  const std::string name = NameWithoutExtension(Edit1->text().toStdString());
  // A name that ends in a folder would be a hidden file named by its extension.
  if (name.empty() || name.back() == '/') return false;
  const std::string ext = FormatExtension();
  // Example: folder "/home/a/" with name "day" in PNG gives "/home/a/day.png".
  const fs::path target = fs::path(WithSeparator(folder_) + name + ext);
  // The picture is named after the target at once, also when the user then
  // keeps the file there or the write fails: the caption and the next save
  // propose that name.
  doc_.SetPictureFileName(target.string());
  std::error_code ec;
  // An error while checking counts as no existing file, and the save goes ahead without asking.
  if (fs::exists(target, ec) && MessageDlg(kReplaceFileQuestion, mtInformation, mbYesNo) != mrYes) return false;
  // The picture counts as unsaved from here; only PictureFileSaved after a successful commit marks
  // it saved again.
  doc_.SetPictureSaved(false);
  std::string error, lostText;
  try {
    // The picture is written beside the target, and takes its place whole.
    TSafeFile file(target, TSaveFlush::Disk, 0666, TTemporaryName::WithExtension);
    const fs::path temporary = file.TemporaryName();
    TBitmap b;
    b.LoadFromFile(SaveBitmapFile());
    b.SetPixelFormat(pf24bit);
    const TSaveOptions options = Options();
    if (ext == ".bmp") ApplyBMPDepth(b, options, doc_);
    TImagingIO writer;
    SetSaveIOParams(writer, b, ext, options);
    // A JPEG from a JPEG carries the source's camera data in the one write.
    const std::string source = JpegMetadataSource();
    // CopyJpegMetadata returns text about data it could not carry, shown as a warning only after
    // the file is written.
    if (!source.empty() && ext == ".jpg") lostText = doc_.CopyJpegMetadata(source, target.string(), writer, b);
    doc_.SavePaletteBitmap(b, temporary.string(), writer, options.Dithering);
    file.CommitWrittenByName();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    doc_.ReportUnexpectedError(error);
    return false;
  }
  doc_.PictureFileSaved(target.string());
  // The picture stands; the user hears what it lacks.
  if (!lostText.empty()) MessageDlg(lostText, mtWarning, mbOK);
  // The "Saved" notice, centred over the file list.
  TTime_Form* notice = CreateTimeForm();
  notice->Label1->setText("Saved");
  notice->SetDuration(600);
  // The notice is centred on the file list: a list 400 pixels wide with a notice 100 wide puts it
  // 150 pixels in from the list's left edge, and a notice wider than the list starts at its edge.
  const QPoint at = DirectoryListBox1->mapToGlobal(QPoint(0, 0));
  notice->ShowAt(nullptr, at.x() + std::max(0, DirectoryListBox1->width() - notice->width()) / 2,
                 at.y() + std::max(0, DirectoryListBox1->height() - notice->height()) / 2);
  // After a save the preview is closed; it opens again at the next estimate while Preview is
  // checked.
  ClosePreview();
  return true;
}

void TSavePictureDialog::UpdateFolderLabel() {
  // The label shows the folder's last part in brackets, "[pics]", and the full path is shown again
  // through Edit1Change.
  DirLabel->setText(QString::fromStdString("[" + LastFolderName(folder_) + "]"));
  Edit1Change();
}

void TSavePictureDialog::SetFolder(const std::string& folder) {
  // A folder that does not exist is ignored and folder_ stays as it was, so folder_ always names a
  // folder that existed when it was set.
  if (!FolderExists(folder)) return;
  // Normalised and ending in '/': "/home/a/../b" becomes "/home/b/".
  folder_ = WithSeparator(fs::path(folder).lexically_normal().string());
  const QString path = QString::fromStdString(folder_);
  // The model keeps showing every folder it was once in, whatever its
  // filter: the filter is laid anew, so that only the new folder's chain and
  // no item of the old one stays past it.
  DirectoryListBox1->selectionModel()->clear();
  DirectoryListBox1->setRootIndex(listModel_->setRootPath(path));
  listModel_->setNameFilters(listModel_->nameFilters());
  const QModelIndex inTree = treeModel_->index(path);
  // Each parent is expanded so that the new folder's row exists in the tree before it becomes
  // current and is scrolled to.
  for (QModelIndex up = inTree.parent(); up.isValid(); up = up.parent()) DirectoryListBox2->expand(up);
  DirectoryListBox2->setCurrentIndex(inTree);
  DirectoryListBox2->scrollTo(inTree);
  // The drive box follows: the entry (home or a volume) that holds the folder.
  int drive = -1;
  size_t longest = 0;
  for (int i = 0; i < DriveComboBox1->count(); ++i) {
    const std::string root = WithSeparator(DriveComboBox1->itemText(i).toStdString());
    // The longest matching root wins, compared with a trailing '/': for "/home/a/pics/" both "/"
    // and a home of "/home/a" match, and the home entry (8 characters) is chosen. "/home/ab/"
    // would not match "/home/a/".
    if (root.size() > longest && folder_.compare(0, root.size(), root) == 0) {
      longest = root.size();
      drive = i;
    }
  }
  if (drive >= 0) DriveComboBox1->setCurrentIndex(drive);
  UpdateFolderLabel();
}

void TSavePictureDialog::SelectPredefinedFolder(int index) {
  // Indices outside the folder list are ignored.
  if (index < 0 || size_t(index) >= folderPaths_.size()) return;
  SetFolder(folderPaths_[size_t(index)]);
}

void TSavePictureDialog::Edit1Change() {
  // setText below emits textChanged again, which would re-enter this method; editing_ makes that
  // call return at once.
  if (editing_) return;
  editing_ = true;
  const std::string ext = FormatExtension();
  std::string name = Edit1->text().toStdString();
  const std::string typed = FileExtension(name);
  // The comparison ignores case, so "photo.BMP" stays as typed in BMP, while "photo.gif" in BMP
  // becomes "photo.bmp".
  if (!typed.empty() && Upper(typed) != Upper(ext)) {
    // The typed extension itself gives way, also in a name that is only an
    // extension (".gif" becomes ".bmp", not ".gif.bmp").
    name = NameWithoutExtension(name) + ext;
    const int cursor = Edit1->cursorPosition();
    Edit1->setText(QString::fromStdString(name));
    // The cursor is kept where it was, clamped to the new text's length.
    Edit1->setCursorPosition(std::min(cursor, int(Edit1->text().size())));
  }
  const QString full = QString::fromStdString(folder_ + NameWithoutExtension(name) + ext);
  CompleteLabel->setText(QString::fromStdString(
      doc_.ShortenPathToWidth(CompleteLabel->fontMetrics(), full.toStdString(), std::max(40, CompleteLabel->width()))));
  // The hidden extension label still holds the text that UpdatePreviewCaption shows.
  Ext_Label->setText(QString::fromStdString(ext + " "));
  Edit1->setToolTip(CompleteLabel->text());
  editing_ = false;
}

void TSavePictureDialog::ComboBox_FileExtensionsClick() {
  // The name is updated first, so that a typed extension follows the new format; then the options
  // group and the estimate change.
  Edit1Change();
  ShowFormatOptions();
  UpdateEstimate();
}

void TSavePictureDialog::Preview_CheckBoxClick() {
  // Checking Preview runs a new estimate, which reads the picture back and shows it; unchecking
  // closes the preview window.
  if (Preview_CheckBox->isChecked())
    UpdateEstimate();
  else
    ClosePreview();
}

void TSavePictureDialog::ShowPreview(const TBitmap& bitmap) {
  // The preview is created once, docked over Panel4 and filling it; eventFilter keeps it that size
  // while it stays docked.
  if (!Form29) {
    Form29 = new TSavePreviewWindow(Panel4);
    Form29->setGeometry(0, 0, Panel4->width(), Panel4->height());
  }
  Form29->show();
  Form29->raise();
  Form29->SetPicture(bitmap);
  UpdatePreviewCaption();
}

void TSavePictureDialog::ClosePreview() {
  if (Form29) {
    TSavePreviewWindow* preview = Form29;
    // The pointer is cleared before close, so Form29 is null at once even though the window is
    // only deleted after close.
    Form29.clear();
    preview->close();
  }
}

void TSavePictureDialog::UpdatePreviewCaption() {
  if (!Form29) return;
  // Example: "Preview:   photo.bmp     Kbytes: 150", from the name, the extension label with its
  // space, and the size label.
  Form29->SetCaption("Preview:   " + Edit1->text() + Ext_Label->text() + "    " + lab_filesize->text());
}

void TSavePictureDialog::Image1Click() {
  auto* menu = new QMenu(this);
  // The menu deletes itself when closed, so a new one is built from folderCaptions_ on each click.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (size_t i = 0; i < folderCaptions_.size(); ++i) {
    if (folderCaptions_[i] == "-") {
      menu->addSeparator();
      continue;
    }
    // Index 0 (Documents) and 1 (Desktop) get their own icons; the other folders get the plain
    // folder icon.
    const QIcon icon = style()->standardIcon(i == 0 ? QStyle::SP_DirHomeIcon
                                             : i == 1 ? QStyle::SP_DesktopIcon
                                                      : QStyle::SP_DirIcon);
    menu->addAction(icon, QString::fromStdString(folderCaptions_[i]), this, [this, i] { SelectPredefinedFolder(int(i)); });
  }
  menu->popup(Image1->mapToGlobal(QPoint(0, 0)));
}

void TSavePictureDialog::SetListMask(bool filesOnly) {
  QStringList patterns;
  // The openable mask is split on ';' and each part is trimmed: "*.png; *.jpg" gives "*.png" and
  // "*.jpg".
  for (const QString& p : QString::fromStdString(doc_.OpenableFileMask()).split(';', Qt::SkipEmptyParts))
    patterns << p.trimmed();
  listModel_->setNameFilters(patterns);
  // filesOnly lists matching files only; otherwise sub-folders are listed too, without "." and
  // "..".
  listModel_->setFilter(filesOnly ? QDir::Files : (QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot));
}

void TSavePictureDialog::DirList_SwapClick() {
  const bool tree = DirList_Swap->isChecked();
  // A hidden tree keeps the width it had.
  if (!tree && Splitter1->widget(0)->isVisible() && Splitter1->sizes().value(0) > 0)
    treeWidth_ = Splitter1->sizes().value(0);
  // The drive box and the up button go to the top of the tree's panel or to the left of the list's
  // header, and they are shown explicitly after the move.
  Splitter1->widget(0)->setVisible(tree);
  if (tree)
    treeLayout_->insertWidget(0, drivePanel_);
  else
    listHeader_->insertWidget(0, drivePanel_);
  drivePanel_->show();
  // With the tree the list shows only files; without it, folders too.
  SetListMask(tree);
  UpdateFolderLabel();
}

void TSavePictureDialog::bitbtn5Click() {
  // folder_ ends in '/', so the first parent_path only drops the slash: "/home/a/" gives "/home/a"
  // and then "/home". At "/" the result is "/" again.
  const fs::path up = fs::path(folder_).parent_path().parent_path();
  if (!up.empty()) SetFolder(up.string());
  UpdateFolderLabel();
}

void TSavePictureDialog::closeEvent(QCloseEvent* event) {
  // closed_ makes the cleanup and the saved settings happen only once, however often a close event
  // arrives.
  if (!closed_) {
    closed_ = true;
    ClosePreview();
    if (Time_Form) Time_Form->close();
    std::error_code ec;
    // The working bitmap is deleted before the main windows are enabled again.
    fs::remove(SaveBitmapFile(), ec);
    host_.EnableMainWindows();
    doc_.UpdateCaption();
    doc_.ShowPictureFileNameOnTab();
    WriteSettingString(kSection, "last_directory", folder_);
    WriteSettingInteger(kSection, "ICO_size_idx", ComboBox_ICOSize->currentIndex());
    // The tree width is taken from the splitter only while the tree shows; otherwise the width
    // remembered when it was hidden is stored.
    if (Splitter1->widget(0)->isVisible()) treeWidth_ = Splitter1->sizes().value(0);
    WriteSettingInteger(kSection, "DirTree_Width", treeWidth_);
    WriteSettingInteger(kSection, "DirList_Swap", DirList_Swap->isChecked() ? 1 : 0);
  }
  event->accept();
}

bool TSavePictureDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only a preview that is still docked follows Panel4's size; a floating one keeps its own.
  if (watched == Panel4 && event->type() == QEvent::Resize && Form29 && Form29->Docked())
    Form29->setGeometry(0, 0, Panel4->width(), Panel4->height());
  if (watched == DirLabel && event->type() == QEvent::MouseButtonRelease) {
    Image1Click();
    // The release on the folder label opens the predefined-folders menu, and the event is consumed
    // there.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
