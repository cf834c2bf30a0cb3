// The program's own "Save Picture to File": every format written and read
// back, the estimate that equals the written size, BMP depths, names and
// extensions, replacing a file, failures, and closing.
#include "dialogs/save_picture_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QStorageInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <set>
#include <fstream>

#include "app/dialog_support.h"
#include "app/document_dialogs.h"
#include "app/picture_load_save.h"
#include "app/program_folders.h"
#include "dialogs/lslider.h"
#include "dialogs/radio_group.h"
#include "imageio/imaging_io.h"
#include "platform/settings.h"
#include "platform/ui/notice_window.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shelltest::EditorWindowTest;

class OwnSaveDialogTest : public EditorWindowTest {
 protected:
  TSavePictureDialog* OpenDialog() {
    form->Settings.SaveDialogStyle = 1;
    EXPECT_TRUE(form->Commands->Run("Salvasufile1"));
    return form->DocDialogs ? form->DocDialogs->Form5.data() : nullptr;
  }
  // The BMP file header's bits per pixel.
  static int BmpBits(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(28);
    uint16_t bits = 0;
    in.read(reinterpret_cast<char*>(&bits), 2);
    return bits;
  }
  static bool Readable(const fs::path& file, int& w, int& h) {
    TBitmap b;
    try {
      LoadPictureIntoBitmap(b, file.string());
    } catch (const std::exception&) {
      return false;
    }
    w = b.Width(), h = b.Height();
    return !b.Empty();
  }
};

TEST_F(OwnSaveDialogTest, EveryFormatWritesWhatTheEstimateSaidAndReadsBack) {
  Open("formats.bmp", 40, 30);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  d->SetFolder(files.string());
  struct Case {
    int format;
    const char* ext;
    int w, h;  // as read back
  };
  const Case cases[] = {{sfBMP, ".bmp", 40, 30}, {sfJPG, ".jpg", 40, 30}, {sfGIF, ".gif", 40, 30},
                        {sfPNG, ".png", 40, 30}, {sfTIF, ".tif", 40, 30}, {sfPCX, ".pcx", 40, 30},
                        {sfICO, ".ico", 32, 32}};
  for (const Case& c : cases) {
    d->ComboBox_FileExtensions->setCurrentIndex(c.format);
    d->Edit1->setText(QString("out_%1").arg(c.format));
    ASSERT_TRUE(d->SaveFile()) << c.ext;
    const fs::path file = files / (std::string("out_") + std::to_string(c.format) + c.ext);
    ASSERT_TRUE(fs::exists(file)) << c.ext;
    EXPECT_EQ(int64_t(fs::file_size(file)), d->EstimatedSize()) << c.ext << ": the estimate is the written size";
    EXPECT_EQ(d->lab_filesize->text().toStdString(),
              " Kbytes: " + std::to_string(Round(double(fs::file_size(file)) / 1024)));
    int w = 0, h = 0;
    EXPECT_TRUE(Readable(file, w, h)) << c.ext;
    EXPECT_EQ(w, c.w) << c.ext;
    EXPECT_EQ(h, c.h) << c.ext;
    EXPECT_EQ(PictureFileName, file.string()) << c.ext;
  }
  // No temporary files are left beside the pictures or in the run folder.
  for (const auto& entry : fs::directory_iterator(files))
    EXPECT_EQ(entry.path().filename().string().find(".saving"), std::string::npos) << entry.path();
  for (const auto& entry : fs::directory_iterator(run))
    EXPECT_EQ(entry.path().filename().string().find("%temp"), std::string::npos) << entry.path();
  d->close();
}

TEST_F(OwnSaveDialogTest, BmpDepthsAreWrittenAsChosen) {
  Open("depths.bmp", 40, 30);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  d->SetFolder(files.string());
  d->ComboBox_FileExtensions->setCurrentIndex(sfBMP);
  const int bits[4] = {32, 24, 16, 8};
  for (int depth = 0; depth < 4; ++depth) {
    d->RadioGroup_BMP->SetItemIndex(depth);
    d->Edit1->setText(QString("depth%1").arg(depth));
    ASSERT_TRUE(d->SaveFile());
    const fs::path file = files / ("depth" + std::to_string(depth) + ".bmp");
    EXPECT_EQ(BmpBits(file), bits[depth]) << "depth row " << depth;
    TBitmap back;
    back.LoadFromFile(file);
    // The pattern survives: red = x, green = y (16 bits keep 5 or 6 of 8,
    // 8 bits an optimal palette of the few colours there are).
    const TColor c = back.GetPixel(17, 9);
    EXPECT_NEAR(GetRValue(c), 17, depth == 2 ? 8 : depth == 3 ? 12 : 0) << "depth row " << depth;
    EXPECT_NEAR(GetGValue(c), 9, depth == 2 ? 8 : depth == 3 ? 12 : 0) << "depth row " << depth;
    if (depth == 0) {
      // Written as the bitmap is: the 4th byte of the first stored pixel is
      // the picture's 0 (opaque in the program's sense).
      const std::string bytes = doctest::ReadFileText(file);
      uint32_t offset = 0;
      std::memcpy(&offset, bytes.data() + 10, 4);
      EXPECT_EQ(uint8_t(bytes[offset + 3]), 0) << "32 bit: the bitmap as it is";
    }
    if (depth == 3) { EXPECT_EQ(back.PixelFormat(), pf8bit); }
  }
  d->close();
}

// The format comes from the picture's own extension, by the list's names
// only; any other leaves the list as it stands (its first format).
TEST_F(OwnSaveDialogTest, TheFormatAtShowFollowsTheListsOwnExtensions) {
  Open("formats.bmp", 20, 10);
  const struct {
    const char* name;
    int format;
  } cases[] = {{"a.jpg", sfJPG}, {"b.JPEG", sfBMP}, {"c.Tif", sfTIF}, {"d.tiff", sfBMP}, {"e.ico", sfICO}, {"f.psd", sfBMP}};
  for (const auto& c : cases) {
    PictureFileName = (files / c.name).string();
    TSavePictureDialog* d = OpenDialog();
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(d->ComboBox_FileExtensions->currentIndex(), c.format) << c.name;
    d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(OwnSaveDialogTest, TheIconSizesStandBesideTheIconOptionsAndTheNameFieldHasTheMenuColour) {
  Open("layout.bmp", 20, 10);
  // Menus in a colour no other control has, to tell them apart.
  const QPalette menusBefore = QApplication::palette("QMenu");
  QPalette menus = menusBefore;
  menus.setColor(QPalette::Window, QColor(0x12, 0x9a, 0x56));
  QApplication::setPalette(menus, "QMenu");
  TSavePictureDialog* d = OpenDialog();
  QApplication::setPalette(menusBefore, "QMenu");
  ASSERT_NE(d, nullptr);
  d->ComboBox_FileExtensions->setCurrentIndex(sfICO);
  QCoreApplication::processEvents();
  ASSERT_TRUE(d->RadioGroup_ICO->isVisible());
  ASSERT_TRUE(d->GroupBox_ICO->isVisible());
  const QPoint options = d->RadioGroup_ICO->mapTo(d, QPoint(0, 0));
  const QPoint sizes = d->GroupBox_ICO->mapTo(d, QPoint(0, 0));
  EXPECT_EQ(sizes.y(), options.y() + 5) << "the sizes' top is 5 pixels below the options' top";
  EXPECT_GE(sizes.x(), options.x() + d->RadioGroup_ICO->width()) << "side by side: neither covers the other";
  d->ComboBox_FileExtensions->setCurrentIndex(sfPNG);
  QCoreApplication::processEvents();
  EXPECT_FALSE(d->RadioGroup_ICO->isVisible());
  EXPECT_FALSE(d->GroupBox_ICO->isVisible());
  // The name field takes the colour menus are drawn in (right of its text).
  const QImage field = d->Edit1->grab().toImage();
  EXPECT_EQ(field.pixelColor(field.width() - 8, field.height() / 2), QColor(0x12, 0x9a, 0x56));
  d->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(OwnSaveDialogTest, NamesTakeTheFormatsExtension) {
  Open("names.bmp", 20, 10);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  d->SetFolder(files.string());
  d->ComboBox_FileExtensions->setCurrentIndex(sfBMP);
  // A typed extension gives way to the format's, whatever stands before it;
  // a name without one stays as typed.
  const struct {
    const char* typed;
    const char* shown;
  } names[] = {
      {"holiday.gif", "holiday.bmp"}, {"a.b.gif", "a.b.bmp"}, {".gif", ".bmp"},
      {"trip/.png", "trip/.bmp"},     {"plain", "plain"},
  };
  for (const auto& n : names) {
    d->Edit1->setText(n.typed);
    EXPECT_EQ(d->Edit1->text().toStdString(), n.shown) << n.typed;
  }
  EXPECT_TRUE(d->Edit1->toolTip().endsWith("plain.bmp")) << d->Edit1->toolTip().toStdString();
  d->ComboBox_FileExtensions->setCurrentIndex(sfPNG);
  EXPECT_TRUE(d->Edit1->toolTip().endsWith("plain.png"));
  // The name's hint is the full path as the label above shows it, shortened
  // to the label's width.
  // The path style cuts folders and keeps the file name whole, however much
  // of the label the name takes.
  const fs::path deep = files / std::string(60, 'a') / std::string(60, 'b') / std::string(60, 'c');
  fs::create_directories(deep);
  d->SetFolder(deep.string());
  const QFontMetrics fm = d->CompleteLabel->fontMetrics();
  const int room = d->CompleteLabel->width();
  ASSERT_GT(room, 100);
  std::string name = "n";
  while (fm.horizontalAdvance(QString::fromStdString("/" + name + ".png")) < room * 7 / 10) name += "n";
  d->Edit1->setText(QString::fromStdString(name));
  const QString shown = d->CompleteLabel->text();
  EXPECT_TRUE(shown.contains("...")) << "a long path is shortened: " << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QString::fromStdString("/" + name + ".png"))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(QString::fromStdString(files.string().substr(0, 4)))) << shown.toStdString();
  EXPECT_LE(fm.horizontalAdvance(shown), room);
  EXPECT_EQ(d->Edit1->toolTip(), d->CompleteLabel->text());
  // The predefined folders' menu opens at the folder icon.
  d->Image1Click();
  QMenu* menu = d->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->pos(), d->Image1->mapToGlobal(QPoint(0, 0)));
  menu->close();
  d->SetFolder(files.string());
  // A click on a file of the list reuses its name.
  d->Edit1->setText("");
  EXPECT_FALSE(d->SaveFile()) << "no name, nothing written";
  EXPECT_EQ(LastFolderName("/photos/2024/"), "2024");
  EXPECT_EQ(LastFolderName("/"), "/");
  d->close();
}

TEST_F(OwnSaveDialogTest, ReplacingAsksAndNoLeavesNameAndFileAlone) {
  Open("replace.bmp", 20, 10);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  d->SetFolder(files.string());
  d->ComboBox_FileExtensions->setCurrentIndex(sfPNG);
  d->Edit1->setText("taken");
  std::ofstream(files / "taken.png") << "old";
  messages.answer = mrNo;
  EXPECT_FALSE(d->SaveFile());
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kReplaceFileQuestion);
  EXPECT_EQ(doctest::ReadFileText(files / "taken.png"), "old");
  EXPECT_EQ(PictureFileName, (files / "taken.png").string()) << "named before the question";
  EXPECT_TRUE(State().PictureSaved) << "nothing was written, nothing unsaved";
  EXPECT_NE(form->Document.TabCaptions[0], " taken.png") << "the tab follows when the window closes";
  messages.answer = mrYes;
  EXPECT_TRUE(d->SaveFile());
  EXPECT_NE(doctest::ReadFileText(files / "taken.png"), "old");
  EXPECT_EQ(PictureFileName, (files / "taken.png").string());
  EXPECT_TRUE(State().PictureSaved);
  EXPECT_NE(form->Document.TabCaptions[0], " taken.png") << "saved, the tab still waits for the window to close";
  EXPECT_EQ(form->windowTitle().indexOf("taken.png"), -1) << "and so does the caption";
  EXPECT_EQ(ReadSettingString("form5", "last_directory", "none"), "none") << "the folder is kept when the window closes";
  d->close();
  EXPECT_EQ(form->Document.TabCaptions[0], " taken.png");
  EXPECT_NE(form->windowTitle().indexOf("taken.png"), -1) << form->windowTitle().toStdString();
}

// The typed name loses only its extension: folders in it are kept, and a
// name that is only an extension, or ends in a folder, writes nothing.
TEST_F(OwnSaveDialogTest, TheTypedNameLosesOnlyItsExtension) {
  Open("typed.bmp", 20, 10);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  fs::create_directories(files / "trip" / "day.one");
  d->SetFolder(files.string());
  d->ComboBox_FileExtensions->setCurrentIndex(sfPNG);
  struct Case {
    const char* typed;
    const char* written;  // relative to the folder; "" nothing
  };
  const Case cases[] = {
      {"trip/beach", "trip/beach.png"},
      {"trip/day.one/dawn.gif", "trip/day.one/dawn.png"},
      {"trip/day.one/dusk", "trip/day.one/dusk.png"},
      {"a.b.png", "a.b.png"},
      {".png", ""},
      {".gif", ""},
      {"trip/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::set<fs::path> before(fs::recursive_directory_iterator(files), {});
    d->Edit1->setText(c.typed);
    const bool saved = d->SaveFile();
    std::set<fs::path> added;
    for (const fs::path& f : fs::recursive_directory_iterator(files))
      if (!before.count(f) && fs::is_regular_file(f)) added.insert(f);
    if (*c.written) {
      ASSERT_TRUE(saved);
      EXPECT_EQ(added, std::set<fs::path>{files / c.written});
      EXPECT_EQ(PictureFileName, (files / c.written).string());
      // The full path above the name, when the label has room for it whole.
      const QString label = d->CompleteLabel->text();
      if (!label.contains("...")) {
        EXPECT_EQ(label.toStdString(), (files / c.written).string());
      }
      int w = 0, h = 0;
      EXPECT_TRUE(Readable(files / c.written, w, h));
      EXPECT_EQ(w, 20);
    } else {
      EXPECT_FALSE(saved);
      EXPECT_TRUE(added.empty()) << added.begin()->string();
    }
  }
  d->close();
}

TEST_F(OwnSaveDialogTest, AFailedWriteSaysSoAndLeavesThePictureUnsaved) {
  Open("fail.bmp", 20, 10);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  // GIF of 2 bits with dithering has no palette size the GIF class takes.
  d->SetFolder(files.string());
  d->ComboBox_FileExtensions->setCurrentIndex(sfGIF);
  d->SpinEdit1->setValue(2);
  const std::string savedBase = TempBaseFolder;
  TempBaseFolder = files.string() + "/";
  messages.boxes.clear();
  d->CheckBox2->setChecked(true);
  // The estimate's error goes to the program's error handler, which logs it.
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text.rfind(kUnexpectedErrorMessage, 0), 0u) << messages.boxes[0].text;
  d->Edit1->setText("small");
  messages.boxes.clear();
  EXPECT_FALSE(d->SaveFile());
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text.rfind(kUnexpectedErrorMessage, 0), 0u) << messages.boxes[0].text;
  const std::string log = doctest::ReadFileText(files / kErrorLogName);
  TempBaseFolder = savedBase;
  EXPECT_NE(log.find(kErrorLogVersion), std::string::npos) << "logged";
  EXPECT_FALSE(fs::exists(files / "small.gif"));
  EXPECT_EQ(PictureFileName, (files / "small.gif").string()) << "named, but not saved";
  EXPECT_FALSE(State().PictureSaved);
  // Without dithering the input/output's own GIF writer takes 2 bits.
  d->CheckBox2->setChecked(false);
  EXPECT_TRUE(d->SaveFile());
  d->Edit1->setText("named");
  d->ComboBox_FileExtensions->setCurrentIndex(sfPNG);
  std::ofstream(files / "named.png") << "kept";
  messages.answer = mrNo;
  EXPECT_FALSE(d->SaveFile());
  d->close();
  EXPECT_EQ(form->Document.TabCaptions[0], " named.png") << "closing shows the picture's name on its tab";
}

TEST_F(OwnSaveDialogTest, ASavedPictureFlashesTheNoticeAtItsOwnSizeOverTheFileList) {
  Open("flash.bmp", 20, 10);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  d->show();
  d->SetFolder(files.string());
  d->ComboBox_FileExtensions->setCurrentIndex(sfBMP);
  d->Edit1->setText("flashed");
  ASSERT_TRUE(d->SaveFile());
  ASSERT_NE(Time_Form, nullptr);
  TTime_Form* notice = Time_Form;
  EXPECT_EQ(notice->Label1->text(), "Saved");
  EXPECT_EQ(notice->FTotal, 600u);
  EXPECT_TRUE(notice->Timer1->isActive());
  const QPoint list = d->DirectoryListBox1->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(notice->pos(), QPoint(list.x() + std::max(0, d->DirectoryListBox1->width() - notice->width()) / 2,
                                  list.y() + std::max(0, d->DirectoryListBox1->height() - notice->height()) / 2))
      << "centred over the file list by its own size";
  notice->close();
  d->close();
}

TEST_F(OwnSaveDialogTest, JpegQualityShowsTheCompressionRatio) {
  Open("ratio.bmp", 64, 48);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  d->SetFolder(files.string());
  d->ComboBox_FileExtensions->setCurrentIndex(sfJPG);
  d->Edit1->setText("ratio");
  ASSERT_TRUE(d->SaveFile());
  const auto size = int64_t(fs::file_size(files / "ratio.jpg"));
  EXPECT_EQ(d->Label4->text().toStdString(),
            "Compression:  " + std::to_string(Round(64.0 * 48 * 3 / double(size + 1))) + ":1");
  d->close();
}

// A photo opened from a JPEG is saved as JPEG with its source's EXIF and
// IPTC; the estimate encodes the picture alone, without them.
TEST_F(OwnSaveDialogTest, TheEstimateOfAJpegFromAJpegLeavesOutItsCameraData) {
  const fs::path photo = doctest::WritePatternJpeg(files / "camera.jpg", 120, 90, 6, [](TIOParamsVals& p) {
    p.EXIF_MAKE = "Kelvara";
    p.EXIF_IMAGEDESCRIPTION = std::string(3000, 'd');  // metadata of a size that shows
  });
  std::vector<std::string> list = {photo.string()};
  form->OpenFileList(list);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  d->SetFolder(files.string());
  d->ComboBox_FileExtensions->setCurrentIndex(sfJPG);
  d->Edit1->setText("again");
  ASSERT_TRUE(d->SaveFile());
  const fs::path saved = files / "again.jpg";
  EXPECT_GE(int64_t(fs::file_size(saved)), d->EstimatedSize() + 3000) << "the description is in the file only";
  TImagingIO reader;
  reader.ReadParamsFromFile(saved);
  EXPECT_EQ(reader.Params().EXIF_MAKE, "Kelvara");
  d->close();
}

// Every option change encodes the picture at once: the size shown is that of
// the file the same options then write.
TEST_F(OwnSaveDialogTest, EveryOptionChangeIsEstimatedAtOnceAndThePreviewShowsIt) {
  Open("newest.bmp", 200, 150);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  d->SetFolder(files.string());
  const struct {
    int format;
    const char* name;
  } cases[] = {{sfJPG, "one.jpg"}, {sfTIF, "two.tif"}, {sfPNG, "three.png"}};
  for (const auto& c : cases) {
    d->ComboBox_FileExtensions->setCurrentIndex(c.format);
    const int64_t estimate = d->EstimatedSize();
    d->Edit1->setText(QString::fromStdString(fs::path(c.name).stem().string()));
    ASSERT_TRUE(d->SaveFile()) << c.name;
    EXPECT_EQ(int64_t(fs::file_size(files / c.name)), estimate) << c.name;
  }
  d->Preview_CheckBox->setChecked(true);
  ASSERT_NE(d->Form29, nullptr);
  EXPECT_EQ(d->Form29->Image1->pixmap().width(), 200);
  EXPECT_TRUE(d->Form29->windowTitle().startsWith("Preview:   three.png ")) << d->Form29->windowTitle().toStdString();
  // The caption is the estimate's: typing another name leaves it.
  d->Edit1->setText("other");
  EXPECT_TRUE(d->Form29->windowTitle().startsWith("Preview:   three.png ")) << d->Form29->windowTitle().toStdString();
  // Floated, it stands at the file list panel's corner, the panel's size
  // less 2 pixels each way.
  const QPoint corner = d->Panel4->mapToGlobal(QPoint(0, 0));
  const QSize panel = d->Panel4->size();
  ASSERT_GT(panel.width(), 100);
  d->Form29->UndockPreview();
  EXPECT_FALSE(d->Form29->Docked());
  EXPECT_EQ(d->Form29->size(), panel - QSize(2, 2));
  EXPECT_EQ(d->Form29->pos(), corner);
  d->close();
}

TEST_F(OwnSaveDialogTest, ClosingRemovesThePictureFileAndKeepsTheSettings) {
  Open("closing.bmp", 20, 10);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(fs::exists(run / kSaveBitmapName));
  EXPECT_TRUE(form->DialogHost->MainWindowsDisabled());
  d->SetFolder(files.string());
  d->ComboBox_ICOSize->setCurrentIndex(3);
  // The tree dragged to a width, then hidden: it keeps that width.
  ASSERT_TRUE(d->DirectoryListBox2->isVisible());
  d->Splitter1->setSizes({150, std::max(1, d->Splitter1->width() - d->Splitter1->handleWidth() - 150)});
  const int treeWidth = d->Splitter1->sizes().value(0);
  ASSERT_GT(treeWidth, 30);
  d->DirList_Swap->setChecked(false);
  d->close();
  EXPECT_EQ(ReadSettingInteger("form5", "DirTree_Width", -1), treeWidth) << "a hidden tree's width is kept";
  EXPECT_FALSE(fs::exists(run / kSaveBitmapName));
  EXPECT_FALSE(form->DialogHost->MainWindowsDisabled());
  EXPECT_EQ(ReadSettingString("form5", "last_directory", ""), files.string() + "/");
  EXPECT_EQ(ReadSettingInteger("form5", "ICO_size_idx", -1), 3);
  EXPECT_EQ(ReadSettingInteger("form5", "DirList_Swap", -1), 0);
  // The next opening starts in the picture's folder, its predefined folders
  // lead to Documents, Desktop and the folders used.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Folder(), files.string() + "/");
  EXPECT_EQ(d->FolderCaptions().front(), "DOCUMENTS");
  EXPECT_EQ(d->FolderCaptions()[1], "DESKTOP");
  EXPECT_EQ(d->FolderCaptions().back(), "-");
  EXPECT_FALSE(d->DirList_Swap->isChecked());
  EXPECT_EQ(d->ComboBox_ICOSize->currentIndex(), 3);
  // Without the tree the drive box and the up button stay, beside the list.
  EXPECT_FALSE(d->DirectoryListBox2->isVisibleTo(d));
  EXPECT_TRUE(d->DriveComboBox1->isVisibleTo(d));
  EXPECT_TRUE(d->bitbtn5->isVisibleTo(d));
  d->bitbtn5->click();
  EXPECT_EQ(d->Folder(), files.parent_path().string() + "/") << "one folder up";
  d->DirList_Swap->setChecked(true);
  EXPECT_TRUE(d->DirectoryListBox2->isVisibleTo(d));
  EXPECT_TRUE(d->DriveComboBox1->isVisibleTo(d));
  EXPECT_TRUE(d->DirectoryListBox2->parentWidget()->isAncestorOf(d->DriveComboBox1)) << "back over the tree";
  d->close();
}

// Wherever the file list goes, the drive box shows the entry that holds its
// folder: home for the folders in it, else the volume's root.
TEST_F(OwnSaveDialogTest, TheDriveBoxFollowsTheListsFolder) {
  Open("drives.bmp", 8, 8);
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  const std::string home = QDir::homePath().toStdString();
  const std::string pictures = files.string();
  const bool picturesAtHome = pictures.rfind(home + "/", 0) == 0;
  struct Case {
    std::string folder, drive;
  };
  const Case cases[] = {
      {"/", "/"},
      {home, home},
      {pictures, picturesAtHome ? home : QStorageInfo(QString::fromStdString(pictures)).rootPath().toStdString()},
      {"/", "/"},  // and back from home or the pictures' volume
  };
  for (const Case& c : cases) {
    d->SetFolder(c.folder);
    EXPECT_EQ(d->DriveComboBox1->currentText().toStdString(), c.drive) << c.folder;
  }
  d->close();
}

// With the tree shown the list holds the folder's pictures alone, also after
// the list has been in its sub-folders; without the tree it lists them too.
TEST_F(OwnSaveDialogTest, TheListShowsFoldersOnlyWithoutTheTree) {
  Open("shown.bmp", 8, 8);
  fs::create_directories(files / "sub" / "deeper");
  TSavePictureDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->DirList_Swap->isChecked());
  // The list's rows once it has read the folder. It reads in the background,
  // so wait (by the clock: a loaded machine may be slow) until the rows are
  // the expected ones for a moment, or give up and show what is there.
  const auto rows = [d](const std::set<std::string>& expected) {
    std::set<std::string> names;
    QElapsedTimer clock;
    clock.start();
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
      QAbstractItemModel* m = d->DirectoryListBox1->model();
      const QModelIndex root = d->DirectoryListBox1->rootIndex();
      names.clear();
      for (int r = 0; r < m->rowCount(root); ++r)
        if (!d->DirectoryListBox1->isRowHidden(r, root)) names.insert(m->index(r, 0, root).data().toString().toStdString());
    } while ((names != expected || clock.elapsed() < 200) && clock.elapsed() < 15000);
    return names;
  };
  struct Case {
    std::string folder;
    bool tree;
    std::set<std::string> names;
  };
  const Case cases[] = {
      {(files / "sub" / "deeper").string(), true, {}},
      {(files / "sub").string(), true, {}},
      {files.string(), true, {"shown.bmp"}},
      {files.string(), false, {"shown.bmp", "sub"}},
      {(files / "sub").string(), false, {"deeper"}},
      {files.string(), true, {"shown.bmp"}},
  };
  for (const Case& c : cases) {
    d->DirList_Swap->setChecked(c.tree);
    d->SetFolder(c.folder);
    EXPECT_EQ(rows(c.names), c.names) << c.folder << (c.tree ? " with the tree" : " without it");
  }
  d->close();
}

// The menu handler itself chooses the dialog by the style, whoever calls it.
TEST_F(OwnSaveDialogTest, TheSaveHandlerChoosesTheDialogByTheStyle) {
  Open("handler.bmp", 20, 10);
  const struct {
    uint8_t style;
    bool ownWindow;
  } cases[] = {{0, false}, {1, true}, {2, true}};
  for (const auto& c : cases) {
    int asked = 0;
    form->SaveChooser = [&](TSaveDialogRequest&) {
      ++asked;
      return std::string();
    };
    form->Settings.SaveDialogStyle = c.style;
    form->Salvasufile1Click();
    TSavePictureDialog* own = form->DocDialogs ? form->DocDialogs->Form5.data() : nullptr;
    EXPECT_EQ(own != nullptr, c.ownWindow) << int(c.style);
    EXPECT_EQ(asked, c.ownWindow ? 0 : 1) << int(c.style);
    if (own) {
      own->close();
      delete own;
    }
  }
}

TEST_F(OwnSaveDialogTest, ThePlatformStyleStaysTheDefault) {
  Open("style.bmp", 20, 10);
  form->Settings.SaveDialogStyle = 0;
  int asked = 0;
  form->SaveChooser = [&](TSaveDialogRequest&) {
    ++asked;
    return std::string();
  };
  EXPECT_TRUE(form->Commands->Run("Salvasufile1"));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(form->DocDialogs->Form5.isNull());
  EXPECT_TRUE(form->Commands->Run("VardoStyle1"));
  EXPECT_EQ(form->Settings.SaveDialogStyle, 1);
}

}  // namespace
