#pragma once
// The font chooser of text layers: the installed font families and the four
// style switches, without a size or colour (those are the layer's own
// values). Font styles are the bits of a text layer's FontStyle: bold 1,
// italic 2, underline 4, strike-out 8.
#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QFontComboBox;

inline constexpr unsigned kFontBold = 1;
inline constexpr unsigned kFontItalic = 2;
inline constexpr unsigned kFontUnderline = 4;
inline constexpr unsigned kFontStrikeOut = 8;

class TFontChooser : public QDialog {
  Q_OBJECT
 public:
  TFontChooser(const std::string& fontName, unsigned style, QWidget* owner = nullptr);
  QFontComboBox* FontBox = nullptr;
  QCheckBox* Bold = nullptr;
  QCheckBox* Italic = nullptr;
  QCheckBox* Underline = nullptr;
  QCheckBox* StrikeOut = nullptr;
  std::string FontName() const;
  unsigned Style() const;
  // Runs the chooser: true with the chosen name and style on "OK".
  static bool Choose(QWidget* owner, std::string& fontName, unsigned& style);
};

// Tests answer the chooser instead of running it (1 "OK", anything else cancel).
using TFontChooserRunner = std::function<int(TFontChooser& chooser)>;
void SetFontChooserRunner(TFontChooserRunner runner);
