// The calendar and memo object maker: the month grid of any year of its
// range, the memo's lines, the window's remembered choices, its size box,
// its text files and the object it makes.
#include <gtest/gtest.h>

#include <QMenuBar>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLocale>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <array>
#include <fstream>

#include "app/calendar_form.h"
#include "app/dialog_support.h"
#include "app/form_scaling.h"
#include "app/shell_utils.h"
#include "app/layers_window.h"
#include "app/tool_windows.h"
#include "app/layer_commands.h"
#include "app/main_services.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "dialogs/color_swatch.h"
#include "dialogs/hsv_box.h"
#include "dialogs/up_down.h"
#include "platform/canvas.h"
#include "platform/ui/common_dialogs.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shelltest::EditorWindowTest;

int Days(const std::vector<std::vector<std::string>>& cells) {
  int days = 0;
  for (size_t r = 1; r < cells.size(); ++r)
    for (const std::string& c : cells[r])
      if (!c.empty()) ++days;
  return days;
}

TEST(CalendarGridTest, EveryYearOfTheRangeHasItsMonth) {
  const struct {
    int year, month, days;
    int firstCell;  // the cell of day 1 with weeks starting on Monday
  } cases[] = {
      {2024, 2, 29, 3},   // Thursday 1 February 2024
      {1900, 2, 28, 3},   // not a leap year
      {2000, 2, 29, 1},   // a leap year
      {0, 2, 29, -1},     // the year before 1 is a leap year
      {0, 1, 31, -1},
      {-10000, 12, 31, -1},
      {10000, 12, 31, -1},
  };
  for (const auto& c : cases) {
    const auto cells = MonthCells(c.year, c.month, 1);
    ASSERT_EQ(cells.size(), 7u);
    EXPECT_EQ(Days(cells), c.days) << c.year << "-" << c.month;
    EXPECT_FALSE(cells[0][0].empty()) << "row 0 holds the day names";
    if (c.firstCell >= 0) { EXPECT_EQ(cells[1][c.firstCell], "1") << c.year; }
  }
  // Sunday first moves Thursday one cell on.
  EXPECT_EQ(MonthCells(2024, 2, 7)[1][4], "1");
}

TEST(CalendarGridTest, TheGridAndTheMemoHaveTheirSizes) {
  TCalendarFont font;
  font.Name = "DejaVu Sans";
  font.Size = 20;
  TBitmap grid;
  DrawMonthGrid(grid, MonthCells(2024, 5, 1), font);
  EXPECT_EQ(grid.Width(), 308);
  EXPECT_EQ(grid.Height(), 196);
  // Something was drawn in black on white.
  bool ink = false;
  for (int y = 0; y < grid.Height() && !ink; ++y)
    for (int x = 0; x < grid.Width() && !ink; ++x) ink = grid.GetPixel(x, y) != clWhite;
  EXPECT_TRUE(ink);

  TBitmap memo;
  ASSERT_TRUE(DrawTextLines(memo, {"one", "two two", "three"}, 1, font));
  EXPECT_EQ(memo.Height(), 63);
  TBitmap probe(1, 1);
  TCanvas c(probe);
  c.Font.Name = font.Name;
  c.Font.SetHeight(20);
  EXPECT_EQ(memo.Width(), c.TextWidth("two two") + 5);

  TBitmap untouched(3, 4);
  EXPECT_FALSE(DrawTextLines(untouched, {"", ""}, 1, font));
  EXPECT_EQ(untouched.Width(), 3);
  // A memo past the pixel limit is refused before anything is made.
  font.Size = 1000;
  EXPECT_FALSE(DrawTextLines(untouched, std::vector<std::string>(200, std::string(400, 'W')), 10, font));
  EXPECT_EQ(untouched.Height(), 4);
}

TEST(CalendarGridTest, TextIsDrawnAtItsPlaceInTheGivenHeightAndColour) {
  // Ink rows and columns of an "H" drawn on white, by height.
  const auto ink = [](int height, int x, int y) {
    TBitmap b(120, 120, pf24bit);
    TCanvas canvas(b);
    TCalendarFont font;
    font.Size = 99;  // the height argument wins
    font.Color = RGB(200, 0, 0);
    DrawTextWithFont(canvas, "H", font, height, y, x);
    int top = 999, bottom = -1, left = 999;
    for (int yy = 0; yy < b.Height(); ++yy)
      for (int xx = 0; xx < b.Width(); ++xx) {
        const uint8_t* p = b.ScanLine(yy) + 3 * xx;
        if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
        EXPECT_GT(p[2], p[1]) << "drawn in the font's red";
        top = std::min(top, yy), bottom = std::max(bottom, yy), left = std::min(left, xx);
      }
    return std::array<int, 3>{top, bottom - top + 1, left};
  };
  const auto small = ink(20, 10, 5), large = ink(40, 10, 5), moved = ink(20, 40, 30);
  EXPECT_GE(small[0], 5);
  EXPECT_LT(small[1] * 3 / 2, large[1]) << "twice the height, about twice the ink";
  EXPECT_EQ(moved[0], small[0] + 25);
  EXPECT_EQ(moved[2], small[2] + 30);
}

struct CalendarTest : EditorWindowTest {
  void TearDown() override {
    TCalendarform::FileChooser = nullptr;
    TCalendarform::ColorChooser = nullptr;
    SetServiceDialogRunner(nullptr);
    SetColorDialogHook(nullptr);
    EditorWindowTest::TearDown();
  }
};

TEST_F(CalendarTest, TheFirstOpeningUsesItsDefaultsAndLaterOnesTheSettings) {
  {
    TCalendarform f(1, nullptr);
    // "Arial", or the face the machine gives for it (Liberation Sans).
    QFontComboBox other;
    other.setCurrentFont(QFont("Arial"));
    EXPECT_EQ(f.FontComboBox1->currentFont().family(), other.currentFont().family());
    EXPECT_NE(f.FontComboBox1->currentFont().family(), QFontComboBox().currentFont().family());
    EXPECT_EQ(f.UpDown3->value(), 20);
    EXPECT_EQ(f.PageControl1->currentIndex(), 0);
    EXPECT_EQ(f.PreviewBitmap.Width(), 308) << "the preview is the month at size 20";
    f.UpDown3->setValue(33);
    f.CheckBox1->setChecked(true);
    f.CheckBox3->setChecked(true);
    f.Shape1->SetColor(RGB(1, 2, 3));
    f.PageControl1->setCurrentIndex(1);
    f.BitBtn4Click();
  }
  TCalendarform again(1, nullptr);
  EXPECT_EQ(again.UpDown3->value(), 33);
  EXPECT_EQ(again.Edit3->text(), "33");
  EXPECT_TRUE(again.CheckBox1->isChecked());
  EXPECT_FALSE(again.CheckBox2->isChecked());
  EXPECT_TRUE(again.CheckBox3->isChecked());
  EXPECT_EQ(again.Shape1->Color(), RGB(1, 2, 3));
  EXPECT_EQ(again.PageControl1->currentIndex(), 1);
}

TEST_F(CalendarTest, TheSizeBoxTakesOnlyNumbersOfItsRange) {
  TCalendarform f(1, nullptr);
  for (const char* typed : {"abc", "0", "1001", "-5", ""}) {
    f.Edit3->setText(typed);
    EXPECT_EQ(f.Edit3->text(), "20") << typed;
    EXPECT_EQ(f.UpDown3->value(), 20) << typed;
  }
  f.Edit3->setText("10");
  EXPECT_EQ(f.UpDown3->value(), 10);
  EXPECT_EQ(f.PreviewBitmap.Height(), 7 * 18) << "the preview follows";
}

TEST_F(CalendarTest, TheSpacingBoxKeepsWhatIsTypedAndChecksOnlyTheSizeBox) {
  TCalendarform f(1, nullptr);
  f.Edit4->setText("4");
  EXPECT_EQ(f.UpDown4->value(), 4) << "a spacing in range moves its up-down";
  for (const char* typed : {"abc", "0", "11"}) {
    f.Edit4->setText(typed);
    EXPECT_EQ(f.Edit4->text(), typed) << "the spacing box is not corrected";
    EXPECT_EQ(f.UpDown4->value(), 4) << typed;
  }
  // Typing in the spacing box runs the size box's check.
  {
    const QSignalBlocker block(f.Edit3);
    f.Edit3->setText("xyz");
  }
  f.Edit4->setText("2");
  EXPECT_EQ(f.Edit3->text(), "20");
  EXPECT_EQ(f.UpDown4->value(), 2);
}

TEST_F(CalendarTest, TheYearAndMonthBoxesTakeTypedNumbersAndTheNextStepGoesOnFromThem) {
  struct Case {
    bool year;          // the year box, else the month box
    const char* typed;  // replaces the box's text
    int position;       // the up-down's position after typing
    int stepped;        // the calendar's year or month after one step up
  } cases[] = {
      {true, "1999", 1999, 2000},
      {true, "-3", -3, -2},
      {true, "20001", 2000, 2001},  // out of range: the last number in range stays
      {false, "5", 5, 6},
      {false, "13", 1, 2},          // "1" is taken, "13" is not
  };
  for (const Case& c : cases) {
    TCalendarform f(1, nullptr);
    f.UpDown1->setValue(2024);
    f.UpDown2->setValue(3);
    QLineEdit* edit = c.year ? f.Edit1 : f.Edit2;
    TUpDown* ud = c.year ? f.UpDown1 : f.UpDown2;
    edit->selectAll();
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(edit->text(), c.typed) << c.typed;
    EXPECT_EQ(ud->value(), c.position) << c.typed;
    // Typing alone leaves the calendar on March 2024.
    EXPECT_EQ(f.Calendar1->yearShown(), 2024) << c.typed;
    EXPECT_EQ(f.Calendar1->monthShown(), 3) << c.typed;
    ud->stepBy(1);
    EXPECT_EQ(c.year ? f.Year() : f.Month(), c.stepped) << c.typed;
    EXPECT_EQ(c.year ? f.Month() : f.Year(), c.year ? 3 : 2024) << c.typed;
  }
}

TEST_F(CalendarTest, TheObjectIsTheColourBesideTheDrawingAndAnEmptyMemoMakesNone) {
  TBitmap made;
  int objects = 0;
  TCalendarform f(1, [&](const TBitmap& o) {
    ++objects;
    made.Assign(o);
  });
  f.PageControl1->setCurrentIndex(1);
  f.Memo1->setPlainText("");
  EXPECT_TRUE(f.PreviewBitmap.Empty()) << "no preview for an empty memo";
  f.BitBtn1Click();
  EXPECT_EQ(objects, 0);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kCalendarEmptyMemo);

  // A memo that ends with a line break (as a loaded text file does) has
  // the lines before it, no empty one after.
  for (const char* text : {"Hello\nWorld\n", "Hello\nWorld"}) {
    f.Memo1->setPlainText(text);
    EXPECT_EQ(f.PreviewBitmap.Height(), 2 * 21) << text;
  }
  f.Shape1->SetColor(RGB(200, 30, 40));
  f.BitBtn1Click();
  ASSERT_EQ(objects, 1);
  const int half = made.Width() / 2;
  EXPECT_EQ(made.Height(), 2 * 21);
  EXPECT_EQ(made.GetPixel(1, 1), RGB(200, 30, 40));
  EXPECT_EQ(made.GetPixel(half - 1, made.Height() - 1), RGB(200, 30, 40));
  bool black = false, white = false;
  for (int y = 0; y < made.Height(); ++y)
    for (int x = half; x < made.Width(); ++x) {
      black |= made.GetPixel(x, y) == clBlack;
      white |= made.GetPixel(x, y) == clWhite;
    }
  EXPECT_TRUE(black && white) << "the drawing in black on white, in the right half";
}

// Any file gives the memo its lines, however long and whatever bytes it
// holds; a file that cannot be opened leaves the memo as it was.
TEST_F(CalendarTest, TextFilesLoadAndSaveAndAnyFileGivesItsLines) {
  TCalendarform f(1, nullptr);
  f.PageControl1->setCurrentIndex(1);
  const fs::path good = files / "memo.txt", big = files / "big.txt", binary = files / "b.txt", saved = files / "out";
  std::ofstream(good) << "first\r\nsecond\r\n";
  std::ofstream(big) << std::string(1 << 20, 'a') << "\r\nb";
  {
    std::ofstream b(binary, std::ios::binary);
    b.write("ab\x01\x02\r\nc", 7);
  }
  std::string next;
  TCalendarform::FileChooser = [&](bool) { return next; };
  const struct {
    fs::path file;
    QString memo;
  } loaded[] = {{big, QString(1 << 20, 'a') + "\nb"}, {binary, QString("ab\x01\x02\nc")}};
  for (const auto& l : loaded) {
    messages.boxes.clear();
    next = l.file.string();
    f.BitBtn2Click();
    EXPECT_TRUE(messages.boxes.empty()) << l.file << ": " << messages.boxes[0].text;
    EXPECT_TRUE(f.Memo1->toPlainText() == l.memo) << l.file;
  }
  f.Memo1->setPlainText("Your Text Here");
  messages.boxes.clear();
  next = (files / "none.txt").string();
  f.BitBtn2Click();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text,
            std::string(kUnexpectedErrorMessage) + "Cannot open file \"" + next + "\". No such file or directory")
      << "the program's error report";
  EXPECT_EQ(f.Memo1->toPlainText(), "Your Text Here") << "the memo stays";
  next = good.string();
  f.BitBtn2Click();
  EXPECT_EQ(f.Memo1->toPlainText(), "first\nsecond\n");
  next = saved.string();
  f.BitBtn3Click();
  std::ifstream in(saved.string() + ".txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "first\r\nsecond\r\n") << "a load and a save give the file back as it was";
}

// A load and a save give back the bytes of the file, UTF-8 or one byte a
// character; what is typed that no single byte holds makes the file UTF-8.
TEST_F(CalendarTest, ASavedMemoGivesBackTheBytesItWasLoadedFrom) {
  const struct {
    const char* name;
    std::string bytes;   // the file loaded
    QString typed;       // appended to the memo before the save
    std::string saved;   // the file saved
  } cases[] = {
      {"plain", "first\r\nsecond\r\n", "", "first\r\nsecond\r\n"},
      {"single bytes", "caf\xE9\r\n\xC4pfel\r\n", "", "caf\xE9\r\n\xC4pfel\r\n"},
      {"utf-8", "caf\xC3\xA9\r\n", "", "caf\xC3\xA9\r\n"},
      {"single bytes, typed", "caf\xE9\r\n", "\u00FC", "caf\xE9\r\n\xFC\r\n"},
      {"single bytes, euro typed", "caf\xE9\r\n", "\u20AC", "caf\xC3\xA9\r\n\xE2\x82\xAC\r\n"},
  };
  std::string next;
  TCalendarform::FileChooser = [&](bool) { return next; };
  for (const auto& c : cases) {
    TCalendarform f(1, nullptr);
    f.PageControl1->setCurrentIndex(1);
    const fs::path in = files / "in.txt", out = files / "out.txt";
    {
      std::ofstream o(in, std::ios::binary);
      o.write(c.bytes.data(), std::streamsize(c.bytes.size()));
    }
    next = in.string();
    f.BitBtn2Click();
    if (!c.typed.isEmpty()) f.Memo1->setPlainText(f.Memo1->toPlainText() + c.typed);
    next = out.string();
    f.BitBtn3Click();
    std::ifstream i(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(i)), {});
    EXPECT_EQ(text, c.saved) << c.name;
  }
}

// The month starts its weeks on Sunday whatever the machine's locale starts
// them on: the preview is the Sunday-first grid.
TEST_F(CalendarTest, TheMonthStartsItsWeeksOnSundayInEveryLocale) {
  const QLocale before;
  for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::Arabic, QLocale::Egypt), QLocale::c()}) {
    QLocale::setDefault(locale);
    TCalendarform f(1, nullptr);
    f.UpDown1->setValue(2024);
    f.UpDown2->setValue(2);  // 1 February 2024 is a Thursday
    TBitmap expected;
    DrawMonthGrid(expected, MonthCells(2024, 2, 7), f.ChosenFont(f.Shape1->Color()));
    ASSERT_EQ(f.PreviewBitmap.Width(), expected.Width()) << locale.name().toStdString();
    ASSERT_EQ(f.PreviewBitmap.Height(), expected.Height()) << locale.name().toStdString();
    int differing = 0;
    for (int y = 0; y < expected.Height(); ++y)
      for (int x = 0; x < expected.Width(); ++x) differing += f.PreviewBitmap.GetPixel(x, y) != expected.GetPixel(x, y);
    EXPECT_EQ(differing, 0) << locale.name().toStdString();
  }
  QLocale::setDefault(before);
}

// The load and save dialogs name their file type "text files".
TEST_F(CalendarTest, TheTextFileDialogsNameTheirTypeTextFiles) {
  TCalendarform f(1, nullptr);
  f.PageControl1->setCurrentIndex(1);
  for (const bool save : {false, true}) {
    QString shown;
    bool opened = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      opened = true;
      for (QComboBox* box : dialog->findChildren<QComboBox*>())
        if (box->currentText().startsWith("text files")) shown = box->currentText();
      dialog->reject();
    });
    save ? f.BitBtn3Click() : f.BitBtn2Click();
    ASSERT_TRUE(opened) << save;
    EXPECT_EQ(shown.toStdString(), "text files") << save;
  }
  EXPECT_EQ(f.Memo1->toPlainText(), "Your Text Here") << "cancelled: the memo stays";
}

TEST_F(CalendarTest, TheObjectsFactoryItemMakesTheCurrentObject) {
  Open("factory.bmp", 20, 20);
  ASSERT_TRUE(A("Creaoggettocalendario2")->isEnabled());
  std::error_code ec;
  fs::remove(fs::path(InstanceTempFolder) / kObjectClipboardName, ec);
  ASSERT_FALSE(ObjectClipboardExists());
  bool held = false;
  SetServiceDialogRunner([&](QDialog& w) {
    auto& f = dynamic_cast<TCalendarform&>(w);
    EXPECT_EQ(f.windowTitle(), "Objects Factory : Calendar , Memo objects");
    // The maker takes the interface's font and colours, and the main window's
    // controls and its tool windows wait while it is open.
    EXPECT_EQ(f.Edit3->font().family(), QString::fromStdString(GetMenuFontName()));
    EXPECT_EQ(f.Edit3->palette().color(QPalette::Active, QPalette::Base), ToQColor(InterfaceColor));
    EXPECT_FALSE(form->centralWidget()->isEnabled()) << "the main window is switched off";
    held = !form->menuBar()->isEnabled() && !form->RollUp->isEnabled() && !form->Form22->isEnabled();
    f.BitBtn1Click();
    EXPECT_TRUE(form->centralWidget()->isEnabled()) << "closing switches it on again";
    return f.result();
  });
  ASSERT_NE(form->PaintPanel, nullptr);
  form->PaintPanel->Image_Object->clear();
  A("Creaoggettocalendario2")->trigger();
  EXPECT_TRUE(held) << "the main windows stayed usable behind the calendar maker";
  EXPECT_TRUE(form->menuBar()->isEnabled() && form->RollUp->isEnabled() && form->Form22->isEnabled());
  EXPECT_TRUE(ObjectClipboardExists());
  EXPECT_FALSE(form->PaintPanel->Image_Object->pixmap().isNull()) << "the side panel shows the new object";
  EXPECT_TRUE(A("Pasteasnewlayer1")->isEnabled()) << "the object can be pasted as a layer";
}

TEST_F(CalendarTest, TheSwatchOpensTheMainWindowsColourDialog) {
  Open("swatch.bmp", 20, 20);
  // What the colour dialog starts at each time, and what it hands back.
  std::vector<TColor> starts;
  TColor answer = 0;
  SetColorDialogHook([&](TColor& c) {
    starts.push_back(c);
    c = answer;
    return true;
  });
  // The main window's dialog last held this colour.
  const TColor held = RGB(10, 20, 30), picked = RGB(200, 100, 50);
  TColor c = held;
  answer = held;
  ASSERT_TRUE(RunColorDialog1(*form, c, true));
  starts.clear();
  answer = picked;
  SetServiceDialogRunner([&](QDialog& w) {
    auto& f = dynamic_cast<TCalendarform&>(w);
    f.Shape1->SetColor(RGB(7, 7, 7));
    // A real dialog, had one opened, is closed so that the test goes on.
    QTimer::singleShot(0, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    f.Shape1MouseUp();
    EXPECT_EQ(f.Shape1->Color(), picked);
    EXPECT_EQ(f.HSVBox1->Color(), picked);
    f.BitBtn4Click();
    return f.result();
  });
  A("Creaoggettocalendario2")->trigger();
  ASSERT_EQ(starts.size(), 1u) << "the swatch opens the main window's colour dialog";
  EXPECT_EQ(starts[0], held) << "which starts at the colour it holds, not at the swatch's";
  // The dialog keeps the colour chosen in the maker.
  answer = 0;
  c = 0;
  ASSERT_TRUE(RunColorDialog1(*form, c, false));
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1], picked);
}

}  // namespace
