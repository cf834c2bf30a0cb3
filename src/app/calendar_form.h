#pragma once
// "Objects Factory : Calendar , Memo objects": a month calendar or a few lines
// of text drawn in a chosen font and colour become the current object (the
// colour on the left, the transparency on the right), ready to be pasted as a
// layer. The window keeps its choices in the settings section "TCalendarform".
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/types.h"

class QCalendarWidget;
class QCheckBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class TCanvas;
class TColorSwatch;
class THSVBox;
class TUpDown;

// Messages of the window.
inline constexpr const char* kCalendarEmptyMemo = "Please write some text first";
inline constexpr const char* kCalendarTooLarge = "The object would be too large; choose a smaller size or fewer lines";

// The cells of a month as a calendar shows them: row 0 the day names, rows 1
// to 6 the days, weeks starting on `firstDay` (1 Monday .. 7 Sunday). Any
// year from -10000 to 10000 counts, 0 too (the year before 1, as astronomers
// count).
std::vector<std::vector<std::string>> MonthCells(int year, int month, int firstDay);

// The drawing's font: name, height n in pixels, colour, TFontStyle bits.
struct TCalendarFont {
  std::string Name = "Arial";
  int Size = 20;
  TColor Color = clBlack;
  unsigned Style = 0;
};
// Draws `text` at (x, y) in the font's name, colour and styles at `height` pixels.
void DrawTextWithFont(TCanvas& canvas, const std::string& text, const TCalendarFont& font, int height, int y, int x);
// The month grid: cells 7 x (n + Round(1.2 n)) wide and 7 x (n + 8) high.
void DrawMonthGrid(TBitmap& bitmap, const std::vector<std::vector<std::string>>& cells, const TCalendarFont& font);
// The memo's lines, (spacing + n) apart; false (bitmap untouched) when every
// line is empty or the picture would pass the pixel limit.
bool DrawTextLines(TBitmap& bitmap, const std::vector<std::string>& lines, int spacing, const TCalendarFont& font);

class TCalendarform : public QDialog {
  Q_OBJECT
 public:
  // `zoom` is the main window's zoom factor (the preview's scale);
  // `onObject` receives the object made by "Create object".
  TCalendarform(double zoom, std::function<void(const TBitmap& object)> onObject, QWidget* parent = nullptr);
  ~TCalendarform() override;

  void FormCreate();
  void FormClose();
  void BitBtn1Click();  // "Create object"
  void BitBtn4Click();  // "Cancel"
  void BitBtn2Click();  // "Load from Text file.."
  void BitBtn3Click();  // "Save to Text file.."
  void UpDown1Changing(int year);
  void UpDown2Changing(int month);
  void HSVBox1Click();
  void Shape1MouseUp();
  void Edit3Change();
  void UpdatePreview();
  void ReadSettings();
  void WriteSettings();

  // Renders the current page; false when there is nothing to draw.
  bool RenderPage(TBitmap& bitmap, TColor color);
  // The memo's lines, a final line break closing the last line.
  std::vector<std::string> MemoLines() const;
  TCalendarFont ChosenFont(TColor color) const;
  // The year and month the calendar shows.
  int Year() const;
  int Month() const;

  QTabWidget* PageControl1 = nullptr;
  QCalendarWidget* Calendar1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  TUpDown* UpDown1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  TUpDown* UpDown2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  THSVBox* HSVBox1 = nullptr;
  TColorSwatch* Shape1 = nullptr;
  QFontComboBox* FontComboBox1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;  // "Bold"
  QCheckBox* CheckBox2 = nullptr;  // "Italic"
  QCheckBox* CheckBox3 = nullptr;  // "Underline"
  QLineEdit* Edit3 = nullptr;
  TUpDown* UpDown3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  TUpDown* UpDown4 = nullptr;
  QLabel* Image1 = nullptr;
  bool CalendarLoading = false;
  // The preview last drawn (empty when there was nothing to draw).
  TBitmap PreviewBitmap;

  // Tests answer the file and colour choices; empty / false is Cancel.
  static std::function<std::string(bool save)> FileChooser;
  static std::function<bool(TColor& color)> ColorChooser;
  // The main window's colour dialog, which the swatch opens: it starts at
  // the colour it holds and keeps the one chosen. Unset, a plain colour
  // dialog starts at the swatch's colour.
  std::function<bool(TColor& color)> MainColorDialog;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetYearMonth(int year, int month);
  double zoom_;
  std::function<void(const TBitmap&)> onObject_;
  bool closed_ = false;
  // The memo's text came from a file that is not UTF-8, one byte a character.
  bool memoSingleBytes_ = false;
};
