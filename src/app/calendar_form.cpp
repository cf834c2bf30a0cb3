/*
 * A stay-on-top dialog that draws either a month calendar or the memo's lines as a picture, in a
 * chosen font, size, style and colour, and hands that picture on as an object. Control changes
 * lead to UpdatePreview, which renders the open page through RenderPage into PreviewBitmap and the
 * preview label. CalendarLoading is raised while code sets controls, so their signals do not
 * redraw half-set state. FormCreate disables the main windows and reads the saved settings;
 * FormClose, guarded by closed_, writes them and re-enables the windows.
 */
#include "app/calendar_form.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/form_scaling.h"
#include "app/program_folders.h"
#include "dialogs/color_swatch.h"
#include "dialogs/hsv_box.h"
#include "dialogs/up_down.h"
#include "platform/canvas.h"
#include "platform/core_services.h"
#include "platform/limits.h"
#include "platform/qt_colour.h"
#include "platform/settings.h"
#include "platform/streams.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/dialog_keys.h"

namespace {

// The settings section that ReadSettings and WriteSettings share.
constexpr const char* kSection = "TCalendarform";
// The file type reads "text files"; the pattern stays out of sight.
constexpr const char* kTextFilesFilter = "text files (*.txt)";

// Astronomical years (0 is the year before 1) as the calendar's dates count them.
QDate FirstOfMonth(int year, int month) { return QDate(year <= 0 ? year - 1 : year, month, 1); }

// A clear brush draws the text without filling its background.
void ApplyFont(TCanvas& canvas, const TCalendarFont& font) {
  canvas.Font.Name = font.Name;
  canvas.Font.SetHeight(font.Size);
  canvas.Font.Style = font.Style;
  canvas.Font.Color = font.Color;
  canvas.Brush.Style = bsClear;
}

// Copies a 24-bit bitmap pixel by pixel into a Qt image, swapping the first and third byte of each
// pixel between the two layouts.
QImage ToImage(const TBitmap& b) {
  QImage image(b.Width(), b.Height(), QImage::Format_RGB888);
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* s = b.ScanLine(y);
    uchar* d = image.scanLine(y);
    for (int x = 0; x < b.Width(); ++x, s += 3, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return image;
}

}  // namespace

// When set, these are used instead of the file dialogs and the colour dialog.
std::function<std::string(bool save)> TCalendarform::FileChooser;
std::function<bool(TColor& color)> TCalendarform::ColorChooser;

// Row 0 holds the short day names from firstDay on (Qt's 1 = Monday ... 7 = Sunday), and rows 1 to
// 6 hold the dates. With firstDay 7, column 0 is Sunday and column 1 is (6 + 1) % 7 + 1 = Monday.
std::vector<std::vector<std::string>> MonthCells(int year, int month, int firstDay) {
  std::vector<std::vector<std::string>> rows(7, std::vector<std::string>(7));
  const QLocale locale;
  for (int c = 0; c < 7; ++c)
    rows[0][c] = locale.standaloneDayName((firstDay - 1 + c) % 7 + 1, QLocale::ShortFormat).toStdString();
  const QDate first = FirstOfMonth(year, month);
  // A date the calendar cannot form leaves only the day names.
  if (!first.isValid()) return rows;
  // These are the blank cells before day 1: a month starting on Wednesday (3) with Sunday first
  // gives (3 - 7 + 7) % 7 = 3, so day 1 sits in column 3. The last cell is at most 6 + 30 = 36,
  // which is row 6, so seven rows suffice.
  const int lead = (first.dayOfWeek() - firstDay + 7) % 7;
  for (int day = 1; day <= first.daysInMonth(); ++day) {
    const int cell = lead + day - 1;
    rows[1 + cell / 7][cell % 7] = std::to_string(day);
  }
  return rows;
}

void DrawTextWithFont(TCanvas& canvas, const std::string& text, const TCalendarFont& font, int height, int y,
                      int x) {
  TCalendarFont f = font;
  f.Size = height;
  ApplyFont(canvas, f);
  canvas.TextOut(x, y, text);
}

void DrawMonthGrid(TBitmap& bitmap, const std::vector<std::vector<std::string>>& cells, const TCalendarFont& font) {
  const int n = font.Size;
  // Cells are n + round(1.2 n) wide and n + 8 high: size 20 gives 44 by 28, which makes a 308 by
  // 196 picture.
  const int cw = n + int(std::nearbyint(n * 1.2));
  const int ch = n + 8;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(0, 0);
  bitmap.SetSize(7 * cw, 7 * ch);
  TCanvas canvas(bitmap);
  for (int r = 0; r < 7 && r < int(cells.size()); ++r)
    for (int c = 0; c < 7 && c < int(cells[r].size()); ++c)
      if (!cells[r][c].empty()) DrawTextWithFont(canvas, cells[r][c], font, n, r * ch, c * cw + 4);
}

// The widest line is measured on a one-pixel canvas in the drawing font. No lines, or only empty
// ones, give width 0 and false, and so does a picture over the size limit.
bool DrawTextLines(TBitmap& bitmap, const std::vector<std::string>& lines, int spacing, const TCalendarFont& font) {
  TBitmap probe(1, 1, pf24bit);
  TCanvas measure(probe);
  ApplyFont(measure, font);
  int w = 0;
  for (const std::string& line : lines) w = std::max(w, measure.TextWidth(line));
  if (w <= 0) return false;
  // Kept in 64 bits so a large spacing times many lines cannot overflow before the limit check.
  // Each line takes spacing + size rows: 3 lines of size 20 with spacing 1 make 63 rows, and the
  // width gets 5 more pixels.
  const int64_t step = int64_t(spacing) + font.Size;
  if (!PictureSizeAllowed(int64_t(w) + 5, int64_t(lines.size()) * step)) return false;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(0, 0);
  bitmap.SetSize(w + 5, int(lines.size() * step));
  TCanvas canvas(bitmap);
  for (size_t i = 0; i < lines.size(); ++i) DrawTextWithFont(canvas, lines[i], font, font.Size, int(i * step), 0);
  return true;
}

// --- The window -------------------------------------------------------------------------------------

TCalendarform::TCalendarform(double zoom, std::function<void(const TBitmap&)> onObject, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), zoom_(zoom), onObject_(std::move(onObject)) {
  setObjectName("Calendarform");
  setWindowTitle("Objects Factory : Calendar , Memo objects");
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  layout->addLayout(left);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  auto* calendarPage = new QWidget(PageControl1);
  auto* cl = new QVBoxLayout(calendarPage);
  Calendar1 = new QCalendarWidget(calendarPage);
  Calendar1->setObjectName("Calendar1");
  Calendar1->setNavigationBarVisible(false);
  Calendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // Weeks start on the first day of the day-name table, Sunday, whatever
  // the locale's first day: the month looks the same on every machine.
  Calendar1->setFirstDayOfWeek(Qt::Sunday);
  cl->addWidget(Calendar1);
  auto* ym = new QHBoxLayout;
  // Makes an edit and its up-down; the edit's object name follows the up-down's, so "UpDown1"
  // gives "Edit1".
  auto upDown = [&](const char* name, QLineEdit*& edit, TUpDown*& ud, int lo, int hi) {
    edit = new QLineEdit(calendarPage);
    edit->setObjectName(QString(name).replace("UpDown", "Edit"));
    edit->setMaximumWidth(70);
    ud = new TUpDown(calendarPage);
    ud->setObjectName(name);
    ud->setRange(lo, hi);
    ud->setMaximumWidth(22);
    ud->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  };
  // The year range includes 0, which FirstOfMonth turns into the calendar's year -1.
  upDown("UpDown1", Edit1, UpDown1, -10000, 10000);
  upDown("UpDown2", Edit2, UpDown2, 1, 12);
  ym->addWidget(new QLabel("Year:", calendarPage));
  ym->addWidget(Edit1);
  ym->addWidget(UpDown1);
  ym->addSpacing(12);
  ym->addWidget(new QLabel("Month :", calendarPage));
  ym->addWidget(Edit2);
  ym->addWidget(UpDown2);
  ym->addStretch(1);
  cl->addLayout(ym);
  PageControl1->addTab(calendarPage, "Calendar");

  auto* memoPage = new QWidget(PageControl1);
  auto* ml = new QVBoxLayout(memoPage);
  Memo1 = new QPlainTextEdit("Your Text Here", memoPage);
  Memo1->setObjectName("Memo1");
  ml->addWidget(Memo1);
  auto* files = new QHBoxLayout;
  auto* load = new QPushButton("Load from Text file..", memoPage);
  load->setObjectName("BitBtn2");
  auto* save = new QPushButton("Save to Text file..", memoPage);
  save->setObjectName("BitBtn3");
  files->addWidget(load);
  files->addWidget(save);
  ml->addLayout(files);
  PageControl1->addTab(memoPage, "Memo");
  left->addWidget(PageControl1);

  // The style panel.
  auto* style = new QGridLayout;
  HSVBox1 = new THSVBox(this);
  HSVBox1->setObjectName("HSVBox1");
  HSVBox1->setMinimumSize(120, 90);
  style->addWidget(HSVBox1, 0, 0, 4, 1);
  Shape1 = new TColorSwatch(this);
  Shape1->setObjectName("Shape1");
  Shape1->setMinimumSize(28, 28);
  Shape1->SetColor(clBlack);
  style->addWidget(Shape1, 0, 1);
  FontComboBox1 = new QFontComboBox(this);
  FontComboBox1->setObjectName("FontComboBox1");
  style->addWidget(FontComboBox1, 0, 2, 1, 3);
  CheckBox1 = new QCheckBox("Bold", this);
  CheckBox2 = new QCheckBox("Italic", this);
  CheckBox3 = new QCheckBox("Underline", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox2->setObjectName("CheckBox2");
  CheckBox3->setObjectName("CheckBox3");
  style->addWidget(CheckBox1, 1, 1);
  style->addWidget(CheckBox2, 1, 2);
  style->addWidget(CheckBox3, 1, 3);
  Edit3 = new QLineEdit("20", this);
  Edit3->setObjectName("Edit3");
  Edit3->setMaximumWidth(60);
  UpDown3 = new TUpDown(this);
  UpDown3->setObjectName("UpDown3");
  UpDown3->setRange(1, 1000);
  UpDown3->SetPosition(20);
  UpDown3->setMaximumWidth(22);
  style->addWidget(new QLabel("Size:", this), 2, 1);
  style->addWidget(Edit3, 2, 2);
  style->addWidget(UpDown3, 2, 3);
  Edit4 = new QLineEdit("1", this);
  Edit4->setObjectName("Edit4");
  Edit4->setMaximumWidth(60);
  UpDown4 = new TUpDown(this);
  UpDown4->setObjectName("UpDown4");
  UpDown4->setRange(1, 10);
  UpDown4->SetPosition(1);
  UpDown4->setMaximumWidth(22);
  style->addWidget(new QLabel("Spacing:", this), 3, 1);
  style->addWidget(Edit4, 3, 2);
  style->addWidget(UpDown4, 3, 3);
  left->addLayout(style);

  auto* right = new QVBoxLayout;
  layout->addLayout(right, 1);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setMinimumSize(320, 240);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setFrameShape(QFrame::StyledPanel);
  Image1->setAutoFillBackground(true);
  right->addWidget(Image1, 1);
  auto* buttons = new QHBoxLayout;
  auto* create = new QPushButton("Create object", this);
  create->setObjectName("BitBtn1");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("BitBtn4");
  SetDialogButtons(this, create, cancel);
  buttons->addStretch(1);
  buttons->addWidget(create);
  buttons->addWidget(cancel);
  right->addLayout(buttons);

  connect(create, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(cancel, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
  connect(load, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(save, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(UpDown1, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { UpDown1Changing(v); });
  connect(UpDown2, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { UpDown2Changing(v); });
  // This only writes the size box; the preview follows from the box's textChanged through
  // Edit3Change, which CalendarLoading also stops.
  connect(UpDown3, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
    if (!CalendarLoading) Edit3->setText(QString::number(v));
  });
  connect(UpDown4, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
    Edit4->setText(QString::number(v));
    UpdatePreview();
  });
  // The year and month boxes are their up-downs' own: a number typed in range
  // becomes the up-down's position, and the next step goes on from it.
  for (auto [edit, ud] : {std::pair{Edit1, UpDown1}, std::pair{Edit2, UpDown2}})
    connect(edit, &QLineEdit::textChanged, this, [edit, ud] {
      bool ok = false;
      const int v = edit->text().trimmed().toInt(&ok);
      // The blocker keeps SetPosition from firing UpDown1Changing or UpDown2Changing, which would
      // rewrite the box while it is typed in and redraw. The calendar moves on the up-down's next
      // step.
      if (ok && v >= ud->minimum() && v <= ud->maximum()) {
        const QSignalBlocker block(ud);
        ud->SetPosition(v);
      }
    });
  connect(Edit3, &QLineEdit::textChanged, this, [this] { Edit3Change(); });
  // The spacing box shares the size box's handler: a number in range moves
  // its up-down, anything else stays as typed and the up-down keeps its value.
  connect(Edit4, &QLineEdit::textChanged, this, [this] {
    bool ok = false;
    const int v = Edit4->text().toInt(&ok);
    if (ok && v >= 1 && v <= 10) {
      // Blocked so UpDown4's handler does not rewrite the box while it is typed in.
      const QSignalBlocker block(UpDown4);
      UpDown4->SetPosition(v);
    }
    Edit3Change();
  });
  // During SetYearMonth, CalendarLoading is raised, so the page change it causes returns at once
  // and the caller redraws afterwards.
  connect(Calendar1, &QCalendarWidget::currentPageChanged, this, [this] { UpdatePreview(); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { UpdatePreview(); });
  connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { UpdatePreview(); });
  for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3})
    connect(box, &QCheckBox::toggled, this, [this] {
      if (!CalendarLoading) UpdatePreview();
    });
  connect(FontComboBox1, &QFontComboBox::currentFontChanged, this, [this] {
    if (!CalendarLoading) UpdatePreview();
  });
  HSVBox1->OnChange = [this] { HSVBox1Click(); };
  Shape1->OnMouseUp = [this](Qt::MouseButton, QPoint) { Shape1MouseUp(); };
  resize(760, 480);
  // Runs last, once every control exists and is connected.
  FormCreate();
}

TCalendarform::~TCalendarform() {
  // A dialog destroyed without being closed still saves its settings and re-enables the main
  // windows.
  if (!closed_) FormClose();
}

void TCalendarform::FormCreate() {
  AdjustFormToScreen(this, 800, 600, true, false);
  // Raised so the signals from the start-up settings do not redraw; a single preview follows at
  // the end.
  CalendarLoading = true;
  SetYearMonth(Year(), Month());
  // The main window and its tool windows wait while the maker is open.
  if (CoreServices().DisableMainWindows) CoreServices().DisableMainWindows();
  FontComboBox1->setCurrentFont(QFont("Arial"));
  // Without a saved section the defaults stand: Arial, size 20, spacing 1, black, and the calendar
  // page.
  if (SettingsSectionExists(kSection)) ReadSettings();
  CalendarLoading = false;
  UpdatePreview();
}

void TCalendarform::FormClose() {
  if (closed_) return;
  // Set first, so any further call, such as the destructor's after a button has closed the dialog,
  // does nothing.
  closed_ = true;
  WriteSettings();
  if (CoreServices().EnableMainWindows) CoreServices().EnableMainWindows();
}

void TCalendarform::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

void TCalendarform::SetYearMonth(int year, int month) {
  // The old flag is put back, so a call made while loading (FormCreate) leaves loading on. Setting
  // the up-downs may fire their handlers, whose previews then return at once.
  const bool loading = CalendarLoading;
  CalendarLoading = true;
  UpDown1->SetPosition(year);
  UpDown2->SetPosition(month);
  Edit1->setText(QString::number(year));
  Edit2->setText(QString::number(month));
  // The up-down's year 0 becomes QDate year -1, so year 0, month 3 shows March of the calendar's
  // year -1.
  const QDate first = FirstOfMonth(year, month);
  // The control shows the month but not the current date.
  Calendar1->setSelectedDate(first);
  Calendar1->setCurrentPage(first.year(), first.month());
  CalendarLoading = loading;
}

// The calendar has no year 0: its year -1 is the up-down's 0.
int TCalendarform::Year() const { return Calendar1->yearShown() < 0 ? Calendar1->yearShown() + 1 : Calendar1->yearShown(); }
int TCalendarform::Month() const { return Calendar1->monthShown(); }

// A stepped year keeps the month the calendar shows.
void TCalendarform::UpDown1Changing(int year) {
  SetYearMonth(year, Month());
  UpdatePreview();
}

void TCalendarform::UpDown2Changing(int month) {
  SetYearMonth(Year(), month);
  UpdatePreview();
}

void TCalendarform::HSVBox1Click() {
  Shape1->SetColor(HSVBox1->Color());
  UpdatePreview();
}

void TCalendarform::Shape1MouseUp() {
  TColor c = Shape1->Color();
  bool ok = false;
  // The static ColorChooser comes first, then MainColorDialog, then the platform dialog; a
  // cancelled choice changes nothing.
  if (ColorChooser) {
    ok = ColorChooser(c);
  } else if (MainColorDialog) {
    ok = MainColorDialog(c);
  } else {
    ok = ChooseColorDialog(c, this);
  }
  if (!ok) return;
  // The swatch and the HSV box both take the colour, so they stay alike.
  Shape1->SetColor(c);
  HSVBox1->SetColor(c);
  UpdatePreview();
}

void TCalendarform::Edit3Change() {
  if (CalendarLoading) return;
  bool ok = false;
  const int v = Edit3->text().trimmed().toInt(&ok);
  // A size that is no number, or outside 1..1000, goes back to the up-down's.
  if (!ok || v < 1 || v > 1000) {
    // Blocked so putting the old value back does not call this again; for example, "abc" or "2000"
    // turns back into "20".
    const QSignalBlocker block(Edit3);
    Edit3->setText(QString::number(UpDown3->value()));
  } else {
    // A valid size moves the up-down, whose handler writes the same number back into the box.
    UpDown3->SetPosition(v);
  }
  UpdatePreview();
}

TCalendarFont TCalendarform::ChosenFont(TColor color) const {
  TCalendarFont f;
  f.Name = FontComboBox1->currentFont().family().toStdString();
  f.Size = UpDown3->value();
  f.Color = color;
  // Each checked box adds its style bit; for example, Bold and Underline give fsBold |
  // fsUnderline.
  f.Style = (CheckBox1->isChecked() ? fsBold : 0u) | (CheckBox2->isChecked() ? fsItalic : 0u) |
            (CheckBox3->isChecked() ? fsUnderline : 0u);
  return f;
}

// The memo's lines as a list of lines counts them: a line break at the very
// end (every text file ends so) closes the last line rather than starting an
// empty one.
std::vector<std::string> TCalendarform::MemoLines() const {
  QString text = Memo1->toPlainText();
  if (text.endsWith('\n')) text.chop(1);
  std::vector<std::string> lines;
  // The test is on the unchopped text: a memo holding only a line break gives one empty line, and
  // an empty memo gives none.
  if (Memo1->toPlainText().isEmpty()) return lines;
  for (const QString& l : text.split('\n')) lines.push_back(l.toStdString());
  return lines;
}

bool TCalendarform::RenderPage(TBitmap& bitmap, TColor color) {
  const TCalendarFont font = ChosenFont(color);
  // Page 1 is the memo, spaced by UpDown4; any other page draws the calendar.
  if (PageControl1->currentIndex() == 1) {
    return DrawTextLines(bitmap, MemoLines(), UpDown4->value(), font);
  }
  // Sunday, as set in the constructor, is 7 in Qt's numbering.
  const int firstDay = int(Calendar1->firstDayOfWeek());
  // The month the calendar shows (a year typed into the year box is only the
  // up-down's until it steps).
  DrawMonthGrid(bitmap, MonthCells(Year(), Month(), firstDay), font);
  return true;
}

void TCalendarform::UpdatePreview() {
  if (CalendarLoading) return;
  TBitmap b;
  // A failed render empties both the stored preview and the label.
  if (!RenderPage(b, Shape1->Color())) {
    PreviewBitmap.SetSize(0, 0);
    Image1->setPixmap(QPixmap());
    return;
  }
  PreviewBitmap.Assign(b);
  QImage image = ToImage(b);
  // A zoom of 1, zero or below shows the picture at its own size; a zoom of 0.5 turns 308 by 196
  // into 154 by 98.
  if (zoom_ > 0 && zoom_ != 1)
    image = image.scaled(std::max(1, int(image.width() * zoom_)), std::max(1, int(image.height() * zoom_)));
  Image1->setPixmap(QPixmap::fromImage(image));
}

void TCalendarform::BitBtn1Click() {
  TBitmap r;
  // The drawing is black whatever colour is chosen; the colour fills the object's left half below.
  if (!RenderPage(r, clBlack)) {
    // An empty or blank memo gets its own message; any other failure is reported as too large.
    MessageDlg(PageControl1->currentIndex() == 1 && Memo1->toPlainText().trimmed().isEmpty() ? kCalendarEmptyMemo
                                                                                              : kCalendarTooLarge,
               mtInformation, mbOK);
    return;
  }
  // The object is twice the drawing's width, so that width must fit the limit too; 64 bits keep
  // the doubling from overflowing.
  if (!PictureSizeAllowed(int64_t(r.Width()) * 2, r.Height())) {
    MessageDlg(kCalendarTooLarge, mtInformation, mbOK);
    return;
  }
  // The colour on the left, the drawing (black opaque, white invisible) on the right.
  TBitmap object(r.Width() * 2, r.Height(), pf24bit);
  TCanvas canvas(object);
  canvas.Brush.Color = Shape1->Color();
  canvas.FillRect(TRect{0, 0, object.Width(), object.Height()});
  canvas.Draw(r.Width(), 0, r);
  // The object goes to the caller before the dialog closes.
  if (onObject_) onObject_(object);
  FormClose();
  accept();
}

void TCalendarform::BitBtn4Click() {
  FormClose();
  reject();
}

void TCalendarform::BitBtn2Click() {
  const std::string file =
      FileChooser ? FileChooser(false)
                  : QFileDialog::getOpenFileName(this, QString(), FileDialogDirectory(), kTextFilesFilter, nullptr,
                                                 QFileDialog::HideNameFilterDetails)
                        .toStdString();
  // An empty name means the choice was cancelled.
  if (file.empty()) return;
  // A file that cannot be read goes to the program's error report; the memo stays.
  QByteArray bytes;
  try {
    TFileStream in(file, fmOpenRead);
    // The whole file is read into memory at once.
    bytes.resize(qsizetype(in.Size()));
    in.ReadBuffer(bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    LogException(e);
    return;
  }
  // Any file's lines: UTF-8 where it is, else each byte one character.
  QStringDecoder utf8(QStringDecoder::Utf8);
  // For example, the byte E9 followed by plain letters is not valid UTF-8, so the file is read as
  // Latin-1 and E9 becomes é; the flag is kept for the save.
  QString text = utf8(bytes);
  memoSingleBytes_ = utf8.hasError();
  if (memoSingleBytes_) text = QString::fromLatin1(bytes);
  // CR LF pairs become single breaks, so MemoLines splits on one character.
  text.replace("\r\n", "\n");
  Memo1->setPlainText(text);
}

void TCalendarform::BitBtn3Click() {
  std::string file =
      FileChooser ? FileChooser(true)
                  : QFileDialog::getSaveFileName(this, QString(), FileDialogDirectory(), kTextFilesFilter, nullptr,
                                                 QFileDialog::DontConfirmOverwrite | QFileDialog::HideNameFilterDetails)
                        .toStdString();
  if (file.empty()) return;
  // A name without a suffix gets ".txt": "notes" is saved as "notes.txt", while "notes.md" stays
  // as it is.
  if (QFileInfo(QString::fromStdString(file)).suffix().isEmpty()) file += ".txt";
  // Lines read one byte a character are written back so, and the file comes
  // back as it was; a character no byte can hold writes the file as UTF-8.
  const std::vector<std::string> lines = MemoLines();
  bool singleBytes = memoSingleBytes_;
  for (const std::string& line : lines)
    for (const QChar ch : QString::fromStdString(line)) singleBytes = singleBytes && ch.unicode() <= 0xFF;
  TMemoryStream out;
  for (const std::string& line : lines) {
    const std::string bytes = singleBytes ? QString::fromStdString(line).toLatin1().toStdString() : line;
    out.Write(bytes.data(), int64_t(bytes.size()));
    // Every line, the last too, ends with CR LF; since MemoLines drops a final break, a file that
    // is loaded and saved comes back with the same breaks.
    out.Write("\r\n", 2);
  }
  try {
    out.SaveToFile(file);
  } catch (const std::exception& e) {
    LogException(e);
  }
}

void TCalendarform::ReadSettings() {
  const bool loading = CalendarLoading;
  CalendarLoading = true;
  const std::string name = ReadSettingString(kSection, "Font_name", "");
  if (!name.empty()) FontComboBox1->setCurrentFont(QFont(QString::fromStdString(name)));
  // Clamped to the up-down's 1..1000, so a stored value outside that range still shows a usable
  // size in both box and up-down.
  const int size = std::clamp(int(ReadSettingInteger(kSection, "Font_size", 8)), 1, 1000);
  UpDown3->SetPosition(size);
  Edit3->setText(QString::number(size));
  // Only a stored 1 checks a box, which matches the 1 or 0 that WriteSettings stores.
  CheckBox1->setChecked(ReadSettingInteger(kSection, "Font_options_bold", 0) == 1);
  CheckBox2->setChecked(ReadSettingInteger(kSection, "Font_options_italic", 0) == 1);
  CheckBox3->setChecked(ReadSettingInteger(kSection, "Font_options_underline", 0) == 1);
  // The current colour and page are the defaults, so a missing key leaves them as they are; the
  // page is clamped to the two tabs.
  const TColor color = TColor(ReadSettingInteger(kSection, "Font_color", int32_t(Shape1->Color())));
  Shape1->SetColor(color);
  HSVBox1->SetColor(color);
  PageControl1->setCurrentIndex(std::clamp(int(ReadSettingInteger(kSection, "Page", PageControl1->currentIndex())), 0, 1));
  CalendarLoading = loading;
}

void TCalendarform::WriteSettings() {
  WriteSettingString(kSection, "Font_name", FontComboBox1->currentFont().family().toStdString());
  WriteSettingInteger(kSection, "Font_size", UpDown3->value());
  WriteSettingInteger(kSection, "Font_options_bold", CheckBox1->isChecked() ? 1 : 0);
  WriteSettingInteger(kSection, "Font_options_italic", CheckBox2->isChecked() ? 1 : 0);
  WriteSettingInteger(kSection, "Font_options_underline", CheckBox3->isChecked() ? 1 : 0);
  WriteSettingInteger(kSection, "Font_color", int32_t(Shape1->Color()));
  WriteSettingInteger(kSection, "Page", PageControl1->currentIndex());
}
