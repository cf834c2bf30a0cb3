// The Picture Info window (offscreen): captions and facts, the EXIF grid and
// its edits written into a JPEG, renaming (extension kept, other files never
// replaced), the preview loaded in the background and a window that goes
// away while its loader still runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <sys/time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_dates.h"
#include "browser/picture_load_thread.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_info_form.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "platform/main_thread.h"
#include "platform/ui/message_box.h"
#include "common/screen_area.h"

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

// Collects the text of every message passed to the hook and answers each with mrOk, so a refused
// rename can be counted without a dialog. The destructor clears the hook, because the lambda
// captures this and must not outlive it.
struct Messages {
  std::vector<std::string> texts;
  Messages() {
    SetMessageHook([this](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      texts.push_back(m);
      return int(mrOk);
    });
  }
  ~Messages() { SetMessageHook(nullptr); }
};

// Each test gets a fresh temporary folder holding a 64 x 48 photo.jpg with an EXIF block and a 16
// x 12 thumbnail, plus a new, unshown info window.
class InfoFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeTempDir("info");
    auto picture = Quadrants(64, 48);
    auto thumb = Quadrants(16, 12);
    ASSERT_TRUE(WriteJpegWithExif(dir / "photo.jpg", *picture, thumb.get(), 1));
    form = std::make_unique<TThumbsbrowser_InfoForm>();
  }
  // The window is destroyed before waiting for the loader threads, so it can detach its loaders
  // first. Because this happens in TearDown, the message hook is still installed while the window
  // goes.
  void TearDown() override {
    form.reset();
    TThumbsBrowser_LoadPicThread::WaitForAll();
  }
  std::string P(const std::string& name) const { return (dir / name).string(); }
  // Pumps events until the background preview load reports that it has finished, with a limit of
  // 5.
  void WaitForPreview() {
    WaitPumping([&] { return !form->Loading(); }, 5);
  }
  fs::path dir;
  std::unique_ptr<TThumbsbrowser_InfoForm> form;
  Messages messages;
};

// The file's date and time in the user's format, seconds included.
TEST_F(InfoFormTest, TheFileDateShowsItsTimeWithSeconds) {
  // The global browser locale is saved here and restored at the end, so later tests see the
  // original format.
  const TBrowserLocale saved = BrowserLocale();
  SetBrowserLocale(TBrowserLocale{'.', ':', "dd.mm.yyyy", ','});
  const QDateTime when(QDate(2004, 5, 6), QTime(12, 34, 56));
  // Sets the file's access and modification times to the same local second, with zero
  // microseconds, so the label shows exactly 12:34:56.
  const timeval times[2] = {{time_t(when.toSecsSinceEpoch()), 0}, {time_t(when.toSecsSinceEpoch()), 0}};
  ASSERT_EQ(::utimes(P("photo.jpg").c_str(), times), 0);
  form->ShowInfo(0, P("photo.jpg"), 7);
  EXPECT_EQ(form->Label_FDate->text().toStdString(), "Date:  06.05.2004 12:34:56");
  SetBrowserLocale(saved);
}

TEST_F(InfoFormTest, CaptionsFactsAndTheExifGrid) {
  // Index 4 is shown as "n° 5": the window numbers pictures from one.
  form->ShowInfo(4, P("photo.jpg"), 7);
  EXPECT_EQ(form->windowTitle().toStdString(), "Info Picture: n° 5");
  EXPECT_EQ(form->Edit_FileName->text().toStdString(), "photo.jpg");
  // rfind with position 0 tests only for a prefix, because the size line goes on with the
  // resolution.
  EXPECT_EQ(form->Label_FSize->text().toStdString().rfind("Size:  64 x 48 ", 0), 0u)
      << form->Label_FSize->text().toStdString();
  EXPECT_TRUE(form->HasExif());
  EXPECT_FALSE(form->Panel_exif->isHidden());
  EXPECT_EQ(form->SG1->item(5, 0)->text().toStdString(), "Producer:  ");
  EXPECT_EQ(form->SG2->item(5, 0)->text().toStdString(), "Vardo Test Camera");
  EXPECT_EQ(form->SG2->item(4, 0)->text().toStdString(), "2004:05:06 12:34:56");
  EXPECT_EQ(form->Button_save->text().toStdString(), "Save");
  EXPECT_FALSE(form->Button_save->isEnabled()) << "nothing to save yet";
  EXPECT_FALSE(form->Edit_FileName->isReadOnly());

  // With index -1 the title has no number. With options 2 the button reads "Save Exif" and the
  // name cannot be edited, unlike options 7 above.
  form->ShowInfo(-1, P("photo.jpg"), 2);
  EXPECT_EQ(form->windowTitle().toStdString(), "Info Picture");
  EXPECT_EQ(form->Button_save->text().toStdString(), "Save Exif");
  EXPECT_TRUE(form->Edit_FileName->isReadOnly());

  // A PNG has no EXIF: without the rename option nothing can be saved.
  auto png = Solid(8, 8, {1, 2, 3});
  TImagingIO io;
  io.SetAttachedIEBitmap(png.get());
  // A PNG written from a plain bitmap carries no EXIF, so both the EXIF panel and the save panel
  // are hidden.
  io.SaveToFile(dir / "plain.png");
  form->ShowInfo(-1, P("plain.png"), 2);
  EXPECT_FALSE(form->HasExif());
  EXPECT_TRUE(form->Panel_exif->isHidden());
  EXPECT_TRUE(form->Panel_save->isHidden());
}

// "File Information" opens its window over the main window, wholly on the
// screen, never at the corner over the menu bar.
TEST_F(InfoFormTest, TheFileInformationWindowOpensOverItsOwnerOnTheScreen) {
  // Fixes the usable screen at 1024 x 768, so the placement check does not depend on the machine's
  // display.
  testsupport::ScreenAreaOverride screen(QRect(0, 0, 1024, 768));
  const QRect area(0, 0, 1024, 768);
  QWidget owner;
  // The owner's centre is at x = 100 + 800 / 2 = 500, so the info window's centre must lie between
  // 498 and 502.
  owner.setGeometry(100, 60, 800, 600);
  owner.show();
  ASSERT_TRUE(ShowFileInformation(P("photo.jpg"), &owner));
  TThumbsbrowser_InfoForm* shown = nullptr;
  // Takes the last visible info window among the top-level widgets; the factory is expected to
  // have shown exactly one.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* info = qobject_cast<TThumbsbrowser_InfoForm*>(w); info && info->isVisible()) shown = info;
  ASSERT_NE(shown, nullptr);
  const QRect r = shown->frameGeometry();
  EXPECT_TRUE(area.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  EXPECT_NE(r.topLeft(), QPoint(0, 0));
  EXPECT_LE(std::abs(r.center().x() - owner.frameGeometry().center().x()), 2) << "over the middle of its owner";
  shown->close();
  // Loader threads are awaited and pending events processed before the owner leaves scope.
  TThumbsBrowser_LoadPicThread::WaitForAll();
  QApplication::processEvents();
}

// The size line names the horizontal resolution the file's parameters hold,
// also the 1 of a JFIF density without a unit.
TEST_F(InfoFormTest, TheSizeLineNamesTheResolutionOfTheParameters) {
  // Each case sets the JFIF unit byte and both densities. Unit 2 means dots per centimetre, so 28
  // becomes 28 x 2.54 = 71.12, shown as 71 dpi. Unit 0 shows the raw density.
  const struct {
    uint8_t unit;
    uint16_t density;
    const char* size;
  } cases[] = {
      {0, 1, "Size:  40 x 30 1 dpi"},    // aspect ratio only
      {1, 72, "Size:  40 x 30 72 dpi"},  // dots per inch
      {2, 28, "Size:  40 x 30 71 dpi"},  // dots per centimetre
  };
  auto picture = Quadrants(40, 30);
  for (const auto& c : cases) {
    const fs::path file = dir / ("density" + std::to_string(c.unit) + ".jpg");
    ASSERT_TRUE(WriteJpeg(file, *picture));
    std::string bytes = testsupport::ReadFileBytes(file);
    // The offsets below hold only if the file starts with SOI followed by an APP0 segment: bytes 6
    // to 10 hold "JFIF\0", byte 13 the unit, and bytes 14 and 16 the X and Y densities.
    ASSERT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5)) << "the writer starts with a JFIF segment";
    bytes[13] = char(c.unit);
    for (const size_t at : {size_t(14), size_t(16)}) {
      // JFIF densities are big-endian 16-bit values, high byte first.
      bytes[at] = char(c.density >> 8);
      bytes[at + 1] = char(c.density & 0xFF);
    }
    testsupport::WriteFileBytes(file, bytes);
    form->ShowInfo(-1, file.string(), 2);
    EXPECT_EQ(form->Label_FSize->text().toStdString(), c.size) << "unit " << int(c.unit);
  }
}

// Rows 0 to 3 of the value grid are the four XP texts. Choosing a row in the label grid SG1 also
// moves the value grid SG2 to that row.
TEST_F(InfoFormTest, OnlyTheFourXpRowsOfAJpegAreEditableAndTheGridsMoveTogether) {
  form->ShowInfo(0, P("photo.jpg"), 7);
  form->SG1->setCurrentCell(5, 0);
  EXPECT_EQ(form->SG2->currentRow(), 5);
  // Row 5 (Producer) is read-only, so ValueGridEditable follows the current row rather than the
  // whole grid.
  EXPECT_FALSE(form->ValueGridEditable());
  form->SG1->setCurrentCell(2, 0);
  EXPECT_EQ(form->SG2->currentRow(), 2);
  EXPECT_TRUE(form->ValueGridEditable());
  EXPECT_TRUE(form->SG2->item(2, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(form->SG2->item(7, 0)->flags() & Qt::ItemIsEditable);
}

// Moving about the grids changes nothing, so "Save" stays off; only an edit
// turns it on.
TEST_F(InfoFormTest, SelectingCellsLeavesSaveOffUntilAValueIsEdited) {
  struct Case {
    const char* grid;
    int row;
  };
  // The cases cover read-only and XP rows in both grids, so neither kind of selection may count as
  // an edit.
  const Case cases[] = {{"SG1", 5}, {"SG1", 2}, {"SG2", 1}, {"SG2", 9}, {"SG2", 0}};
  for (uint8_t options : {uint8_t(7), uint8_t(2)}) {
    // Refilling the window resets Save to off, even after the edit made in the previous pass.
    form->ShowInfo(0, P("photo.jpg"), options);
    ASSERT_FALSE(form->Button_save->isEnabled());
    for (const Case& c : cases) {
      QTableWidget* grid = std::string(c.grid) == "SG1" ? form->SG1 : form->SG2;
      grid->setCurrentCell(c.row, 0);
      EXPECT_FALSE(form->Button_save->isEnabled())
          << "selecting row " << c.row << " of " << c.grid << " with options " << int(options);
    }
    // Changing an item's text in an XP row is what the window treats as an edit.
    form->SG2->item(1, 0)->setText("A new title");
    EXPECT_TRUE(form->Button_save->isEnabled()) << "an edit enables Save, options " << int(options);
  }
}

// Scrolling either grid moves the other to the same top row, so every label
// stays beside its value.
TEST_F(InfoFormTest, ScrollingEitherGridKeepsTheLabelsBesideTheirValues) {
  // The window is shown at a height that leaves rows below the fold, so both grids have a scroll
  // range.
  form->resize(300, 560);
  form->show();
  form->ShowInfo(0, P("photo.jpg"), 7);
  QApplication::processEvents();
  const struct {
    QTableWidget* scrolled;
    QTableWidget* other;
    int to;
  } cases[] = {{form->SG2, form->SG1, 5}, {form->SG1, form->SG2, 3}, {form->SG2, form->SG1, 0}};
  for (const auto& c : cases) {
    ASSERT_GE(c.scrolled->verticalScrollBar()->maximum(), c.to) << "the grid can scroll";
    // The test expects a scroll bar value to equal the top row's index, so setting 5 must put row
    // 5 at the top of both grids.
    c.scrolled->verticalScrollBar()->setValue(c.to);
    QApplication::processEvents();
    EXPECT_EQ(c.scrolled->rowAt(0), c.to);
    EXPECT_EQ(c.other->rowAt(0), c.to) << "the other grid shows the same top row";
  }
}

// Rows 4 and below of the value grid: a light grey cell (232, 232, 232) with a
// frame and the text 2 pixels in from its top left; the four XP rows are
// painted as usual.
TEST_F(InfoFormTest, ReadOnlyValueRowsAreGreyFramedWithTheirTextAtTheTopLeft) {
  form->ShowInfo(0, P("photo.jpg"), 7);
  const QColor grey(232, 232, 232);
  const int lineHeight = QFontMetrics(form->SG2->font()).height();
  const struct {
    int row;
    bool grey;
  } cases[] = {{0, false}, {3, false}, {4, true}, {5, true}, {16, true}};
  for (const auto& c : cases) {
    // A cell much taller than its text shows where the text is placed.
    const QRect cell(0, 0, 160, 3 * lineHeight + 10);
    QImage image(cell.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    option.initFrom(form->SG2);
    option.rect = cell;
    option.font = form->SG2->font();
    // The selected state is cleared, so the highlight colour does not cover the grey fill.
    option.state &= ~QStyle::State_Selected;
    {
      QPainter painter(&image);
      form->SG2->itemDelegate()->paint(&painter, option, form->SG2->model()->index(c.row, 0));
    }
    // This point, 10 pixels from the right and 5 from the bottom, lies clear of the text and the
    // frame, so it shows only the background: grey for rows 4 and below, not grey for the XP rows.
    const int x = cell.width() - 10, y = cell.height() - 5;
    EXPECT_EQ(QColor(image.pixel(x, y)) == grey, c.grey) << "row " << c.row;
    if (!c.grey) continue;
    // One point on each of the four edges, away from the corners, must differ from the fill. This
    // proves a frame is drawn around the grey cell.
    for (const QPoint frame : {QPoint(0, y), QPoint(x, 0), QPoint(cell.width() - 1, y), QPoint(x, cell.height() - 1)})
      EXPECT_NE(QColor(image.pixel(frame)), grey) << "row " << c.row << " frame at " << frame.x() << "," << frame.y();
    // The text's ink lies in the first line below the 2-pixel margin.
    int top = -1, bottom = -1, left = cell.width();
    // Scans every pixel inside the one-pixel frame; any pixel that is not grey counts as ink of
    // the text.
    for (int py = 1; py < cell.height() - 1; ++py)
      for (int px = 1; px < cell.width() - 1; ++px)
        if (QColor(image.pixel(px, py)) != grey) {
          if (top < 0) top = py;
          bottom = py;
          left = std::min(left, px);
        }
    ASSERT_GE(top, 0) << "row " << c.row << " shows its value";
    EXPECT_GE(top, 2) << "row " << c.row;
    // For example, with lineHeight 16 the ink must end above y = 18, while centred text in the
    // 58-pixel cell would reach well below that.
    EXPECT_LT(bottom, 2 + lineHeight) << "row " << c.row << ": the text starts at the top, not in the middle";
    // "%3.5g" pads short numbers with blanks in front.
    const QString text = form->SG2->item(c.row, 0)->text();
    qsizetype blanks = 0;
    while (blanks < text.size() && text[blanks] == ' ') ++blanks;
    // The text's left edge is expected 2 pixels in, plus the width of the leading blanks, with up
    // to 2 more pixels allowed for the glyph's own side bearing.
    const int textLeft = 2 + QFontMetrics(form->SG2->font()).horizontalAdvance(text.left(blanks));
    EXPECT_GE(left, textLeft) << "row " << c.row;
    EXPECT_LE(left, textLeft + 2) << "row " << c.row;
  }
}

// The EXIF numbers are written with the user's decimal separator.
TEST_F(InfoFormTest, ExifNumbersUseTheUsersDecimalSeparator) {
  {
    TImagingIO io;
    // Reads the existing parameters first, so injecting the new EXIF values keeps the other tags.
    io.ReadParamsFromFile(dir / "photo.jpg");
    TIOParamsVals& p = io.Params();
    // All five values are exact binary fractions, so their text can differ only in the separator.
    p.EXIF_FOCALLENGTH = 5.25;
    p.EXIF_FNUMBER = 2.5;
    p.EXIF_APERTUREVALUE = 2.75;
    p.EXIF_EXPOSURETIME = 0.125;
    p.EXIF_EXPOSUREBIASVALUE = -0.5;
    ASSERT_TRUE(io.InjectJpegEXIF(P("photo.jpg")));
  }
  const TBrowserLocale saved = BrowserLocale();
  const struct {
    char separator;
    const char* focal;
    const char* fnumber;
    const char* aperture;
    const char* exposure;
    const char* bias;
  } cases[] = {
      {'.', "5.25 mm", "2.5", "2.75", "0.125 sec.", "-0.5"},
      {',', "5,25 mm", "2,5", "2,75", "0,125 sec.", "-0,5"},
  };
  for (const auto& c : cases) {
    // Only the decimal separator changes from the saved locale; the window is refilled so the rows
    // are formatted again.
    TBrowserLocale locale = saved;
    locale.DecimalSeparator = c.separator;
    SetBrowserLocale(locale);
    form->ShowInfo(0, P("photo.jpg"), 7);
    auto row = [&](int r) { return form->SG2->item(r, 0)->text().toStdString(); };
    EXPECT_EQ(row(8), c.focal);
    EXPECT_EQ(row(9), c.fnumber);
    EXPECT_EQ(row(10), c.aperture);
    EXPECT_EQ(row(11), c.exposure);
    EXPECT_EQ(row(16), c.bias);
  }
  SetBrowserLocale(saved);
}

TEST_F(InfoFormTest, EditedXpTextsAreWrittenIntoTheJpegWithoutTouchingThePicture) {
  const std::string before = ReadFile(dir / "photo.jpg");
  form->ShowInfo(-1, P("photo.jpg"), 2);
  // The author is non-ASCII and is read back from the UTF-16 XP field, so the round trip through
  // UTF-16 and UTF-8 must keep the umlaut.
  form->SG2->item(0, 0)->setText("Ana Müller");
  form->SG2->item(3, 0)->setText("sea; rocks");
  EXPECT_TRUE(form->Button_save->isEnabled()) << "an edit enables Save";
  std::vector<std::string> saved;
  // OnSaved must run exactly once, with the unchanged path, when only the EXIF block is rewritten.
  form->OnSaved = [&](int, const std::string& path) { saved.push_back(path); };
  form->Button_saveClick();
  EXPECT_EQ(saved, std::vector<std::string>{P("photo.jpg")});
  TImagingIO io;
  io.ReadParamsFromFile(dir / "photo.jpg");
  EXPECT_EQ(QString::fromStdU16String(io.Params().EXIF_XPAUTHOR).toStdString(), "Ana Müller");
  EXPECT_EQ(QString::fromStdU16String(io.Params().EXIF_XPKEYWORDS).toStdString(), "sea; rocks");
  EXPECT_EQ(io.Params().EXIF_MAKE, "Vardo Test Camera") << "other tags stay";
  // The picture data after the EXIF segment is unchanged.
  const std::string after = ReadFile(dir / "photo.jpg");
  // The last SOS marker belongs to the main picture, because the thumbnail's scan sits earlier
  // inside the EXIF block. Everything from there to the end of the file must reappear byte for
  // byte.
  const size_t sos = before.rfind("\xFF\xDA");  // the main picture's scan, after the thumbnail
  ASSERT_NE(sos, std::string::npos);
  EXPECT_NE(after.find(before.substr(sos)), std::string::npos);
}

TEST_F(InfoFormTest, ARenameKeepsTheExtensionAndNeverReplacesAFile) {
  WriteFile(dir / "taken.jpg", "someone else's file");
  // Index 2 must be passed back through OnSaved with every new path.
  form->ShowInfo(2, P("photo.jpg"), 7);
  std::vector<std::pair<int, std::string>> saved;
  form->OnSaved = [&](int index, const std::string& path) { saved.emplace_back(index, path); };

  struct Case {
    const char* typed;
    bool renamed;
    const char* result;
  };
  // The cases run in order on the same window, so each starts from the name the previous one left
  // behind. For example, ".png" renames holiday.jpg to .jpg.
  const Case cases[] = {
      {"taken.png", false, "photo.jpg"},   // the name of an existing file
      {"sub/dir.jpg", false, "photo.jpg"},  // a separator
      {"holiday.png", true, "holiday.jpg"},  // another extension: the old one is kept
      {".png", true, ".jpg"},                // no name left: only the extension stays
      {"..", true, "..jpg"},
  };
  for (const Case& c : cases) {
    saved.clear();
    messages.texts.clear();
    // The path before the attempt; after a successful rename, no file may remain under it.
    const std::string old = form->Path();
    form->Edit_FileName->setText(c.typed);
    form->Button_saveClick();
    // The typed extension is always replaced by the file's own one. This is why "taken.png"
    // collides with taken.jpg and is refused.
    EXPECT_EQ(form->Path(), P(c.result)) << c.typed;
    EXPECT_TRUE(fs::exists(dir / c.result)) << c.typed;
    if (c.renamed) {
      EXPECT_FALSE(fs::exists(old)) << c.typed;
      ASSERT_EQ(saved.size(), 1u) << c.typed;
      EXPECT_EQ(saved[0], std::make_pair(2, P(c.result)));
      EXPECT_TRUE(messages.texts.empty());
      EXPECT_EQ(form->Edit_FileName->text().toStdString(), c.typed) << "the box keeps what was typed";
    } else {
      EXPECT_TRUE(saved.empty()) << "a refused rename reports nothing: " << c.typed;
      ASSERT_EQ(messages.texts.size(), 1u) << c.typed;
      // After a refusal the box shows the current file name again instead of what was typed.
      EXPECT_EQ(form->Edit_FileName->text().toStdString(), c.result);
    }
  }
  // The file whose name was refused keeps its content, so the rename never wrote over it.
  EXPECT_EQ(ReadFile(dir / "taken.jpg"), "someone else's file");
}

// "Save" writes the EXIF block of every JPEG, one that had none too (then
// without texts); other files are only renamed and keep their bytes.
TEST_F(InfoFormTest, SaveWritesTheExifBlockOfAJpegWithoutExifAndLeavesOtherFilesAsTheyWere) {
  auto picture = Quadrants(32, 24);
  ASSERT_TRUE(WriteJpeg(dir / "plain.jpg", *picture));
  {
    TImagingIO io;
    io.SetAttachedIEBitmap(picture.get());
    io.SaveToFile(dir / "plain.png");
  }
  const struct {
    const char* file;
    const char* typed;
    const char* result;
    bool exifWritten;
  } cases[] = {{"plain.jpg", "renamed.jpg", "renamed.jpg", true}, {"plain.png", "renamed.png", "renamed.png", false}};
  for (const auto& c : cases) {
    const std::string before = ReadFile(dir / c.file);
    // Checks that the source really has no EXIF, so finding "Exif" afterwards proves the save
    // wrote it.
    ASSERT_EQ(before.find("Exif"), std::string::npos) << c.file;
    form->ShowInfo(0, P(c.file), 7);
    ASSERT_FALSE(form->HasExif()) << c.file;
    form->Edit_FileName->setText(c.typed);
    form->Button_saveClick();
    ASSERT_EQ(form->Path(), P(c.result)) << c.file;
    const std::string after = ReadFile(dir / c.result);
    EXPECT_EQ(after.find("Exif") != std::string::npos, c.exifWritten) << c.file;
    if (c.exifWritten) {
      // The picture itself is copied, not encoded again.
      const size_t sos = before.rfind("\xFF\xDA");
      ASSERT_NE(sos, std::string::npos);
      EXPECT_NE(after.find(before.substr(sos)), std::string::npos);
    } else {
      EXPECT_EQ(after, before) << c.file;
    }
  }
  // Neither save may raise a message.
  EXPECT_TRUE(messages.texts.empty());
}

TEST_F(InfoFormTest, TheFolderIsShortenedOnceWhenThePictureIsShown) {
  const fs::path deep = dir / "a folder with a rather long name" / "and another long one below it";
  fs::create_directories(deep);
  fs::copy_file(dir / "photo.jpg", deep / "photo.jpg");
  form->resize(260, 560);
  form->show();
  // The window is shown at 260 pixels wide before filling, so the folder label has to be
  // shortened.
  form->ShowInfo(0, (deep / "photo.jpg").string(), 7);
  const QString shown = form->Label_Location->text();
  ASSERT_NE(shown.toStdString(), deep.string()) << "the long folder is shortened at this width";
  form->resize(1300, 560);
  QApplication::processEvents();
  // The label text is fixed when the picture is shown; widening the window afterwards must not
  // lengthen it again.
  EXPECT_EQ(form->Label_Location->text(), shown) << "resizing only centres the Save button";
}

TEST_F(InfoFormTest, ProgressMovesInStepsOfTenAndThePreviewShowsTheLoadedPicture) {
  form->resize(300, 560);
  form->PreviewProgress(20);
  EXPECT_EQ(form->ProgressBar1->value(), 20);
  // Only multiples of ten move the bar, so 15 and 25 leave it at 20.
  form->PreviewProgress(15);
  form->PreviewProgress(25);
  EXPECT_EQ(form->ProgressBar1->value(), 20) << "15 and 25 leave the bar";

  form->ShowInfo(0, P("photo.jpg"), 7);
  WaitForPreview();
  EXPECT_EQ(form->ImagingView1->Picture().size(), QSize(64, 48));
  // After the load finishes, the bar is back at 0, and the 64 x 48 picture is shown at 100 %.
  EXPECT_EQ(form->ProgressBar1->value(), 0);
  EXPECT_EQ(form->ImagingView1->Zoom(), 100) << "a small picture is shown at 100 %";

  // A result for another file (a superseded load) is dropped.
  auto other = Solid(10, 10, {0, 0, 0});
  // A result whose path is not the shown file's is ignored, so the view keeps the 64 x 48 picture.
  form->PreviewLoaded(other.get(), P("another.jpg"));
  EXPECT_EQ(form->ImagingView1->Picture().size(), QSize(64, 48));
}

TEST_F(InfoFormTest, AWindowThatGoesWhileItsPictureLoadsIsNeverCalledAgain) {
  // A picture this large keeps its loader busy long enough that it is still running when the
  // window is refilled and destroyed.
  auto big = Quadrants(2400, 1800);
  ASSERT_TRUE(WriteJpeg(dir / "big.jpg", *big));
  form->ShowInfo(0, P("big.jpg"), 7);
  // The shared pointer keeps the loader object reachable after the window goes, so its callbacks
  // can be inspected.
  std::shared_ptr<TThumbsBrowser_LoadPicThread> loader = form->Loader();
  ASSERT_TRUE(loader);
  // Refilled at once: the first load runs on and still reports to the window
  // (its result is dropped there by its path).
  ASSERT_TRUE(WriteJpeg(dir / "big2.jpg", *big));
  form->ShowInfo(1, P("big2.jpg"), 7);
  std::shared_ptr<TThumbsBrowser_LoadPicThread> second = form->Loader();
  ASSERT_NE(second, loader);
  // Refilling starts a new loader but does not detach the old one; its late result is dropped by
  // path comparison in PreviewLoaded.
  EXPECT_TRUE(loader->OnPictureLoaded) << "the superseded loader is only forgotten";
  EXPECT_TRUE(loader->OnLoadProgress);
  // Destroying the window must clear both callbacks on every loader it started, the superseded one
  // included, so no thread calls into a deleted window.
  form.reset();
  for (const auto& l : {loader, second}) {
    EXPECT_FALSE(l->OnPictureLoaded) << "the window detached every loader it started";
    EXPECT_FALSE(l->OnLoadProgress);
  }
  TThumbsBrowser_LoadPicThread::WaitForAll();
  // No loader may still be running after the wait, or the next test would share its thread.
  EXPECT_EQ(TThumbsBrowser_LoadPicThread::RunningCount(), 0);
}

TEST_F(InfoFormTest, TheBrowsersInfoButtonOpensOneWindowThatRenamesItsItem) {
  // Installs the picture info window for the browser's info button; it is removed at the end so
  // later tests start without it.
  InstallPictureInfoWindow();
  TThumbsBrowser browser;
  browser.resize(400, 300);
  browser.UpdateTemplate();
  TThumbEx* item = browser.InsertThumb(0);
  item->SetFileName(P("photo.jpg"));
  // Sorting and filtering puts the inserted item into the browser's visible list before its info
  // is shown.
  browser.SortAndFilter(browser.SortType());
  browser.ShowThumbInfo(item);
  TThumbsbrowser_InfoForm* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TThumbsbrowser_InfoForm*>(w); f && f->isVisible()) window = f;
  ASSERT_NE(window, nullptr);
  // The browser passes the item's index 0, which the title shows as "n° 1".
  EXPECT_EQ(window->windowTitle().toStdString(), "Info Picture: n° 1");
  window->Edit_FileName->setText("renamed.jpg");
  window->Button_saveClick();
  // The window's save reports the new path through OnSaved, and the browser must update the item's
  // full file name from it.
  EXPECT_EQ(item->FFileName_Full, P("renamed.jpg")) << "the browser's item follows the rename";
  window->close();
  WaitPumping([] { return true; }, 1);
  SetThumbInfoWindowFactory(nullptr);
}

}  // namespace

// The editor's command fills a window that was never shown: the folder is
// shortened to the label's width as the window stands, not as it was made.
TEST_F(InfoFormTest, AWindowFilledBeforeItIsShownShortensTheFolderToItsLabel) {
  const fs::path deep = dir / "pictures of the summer holidays by the sea in the south" / "the lake";
  fs::create_directories(deep);
  fs::copy_file(dir / "photo.jpg", deep / "photo.jpg");
  const QString folder = QString::fromStdString(deep.string());
  // Each width uses a new window that is resized but never shown, so its layout must come from its
  // current size and not from the size it was made with.
  for (const int width : {300, 1200}) {
    auto fresh = std::make_unique<TThumbsbrowser_InfoForm>();
    fresh->resize(width, 560);
    fresh->ShowInfo(-1, (deep / "photo.jpg").string(), 2);
    QApplication::processEvents();
    const QFontMetrics metrics(fresh->Label_Location->font());
    // The label may use three quarters of its width for the folder.
    const int room = int(fresh->Label_Location->width() * 0.75);
    // A label wider than 150 pixels shows the layout has taken the resize into account before the
    // folder is measured.
    ASSERT_GT(fresh->Label_Location->width(), 150) << width;
    const QString shown = fresh->Label_Location->text();
    if (width == 300) {
      ASSERT_GT(metrics.horizontalAdvance(folder), room) << "the narrow window must shorten";
    }
    EXPECT_LE(metrics.horizontalAdvance(shown), room) << width;
    // A folder that fits is shown whole; otherwise it is shortened from the front, with a single
    // "..." and the innermost folder kept.
    if (metrics.horizontalAdvance(folder) <= room) {
      EXPECT_EQ(shown, folder) << width;
    } else {
      // Shortened as a path: the front gives way to "...", the innermost
      // folder stays whole.
      const qsizetype dots = shown.indexOf("...");
      ASSERT_GE(dots, 0) << shown.toStdString();
      // The text before "..." must be the folder's true beginning, so only its middle is left out.
      EXPECT_TRUE(folder.startsWith(shown.left(dots))) << shown.toStdString();
      EXPECT_TRUE(shown.endsWith("/the lake")) << shown.toStdString();
      EXPECT_EQ(shown.indexOf("...", dots + 1), -1) << shown.toStdString();
    }
    // The tooltip always holds the full folder, whether or not the label is shortened.
    EXPECT_EQ(fresh->Label_Location->toolTip().toStdString(), deep.string());
    // Each window is destroyed and its loader awaited before the next width, so loads from the two
    // passes never overlap.
    fresh.reset();
    TThumbsBrowser_LoadPicThread::WaitForAll();
  }
}
