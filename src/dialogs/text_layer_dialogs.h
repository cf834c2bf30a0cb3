#pragma once
// The windows around text layers:
// - "Insert text" (TInsertTextForm): opened by the text tool at the clicked
//   point; it previews the text drawn straight into the background and, on
//   leaving, burns it into the current image layer or the background
//   ("Apply"), makes a text layer of it ("New Layer"), or takes everything
//   back ("Cancel", and the close box alike).
// - "Text effects :" (TTextEffectsForm): the wave amplitude and period of the
//   current text layer.
#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "platform/bitmap.h"
#include "platform/streams.h"
#include "platform/types.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TDialogHost;
class TUpDown;

// The values a new text layer takes from "Insert text".
struct TTextLayerValues {
  int X = 0;
  int Y = 0;
  int Transparency = 0;  // 100 - the opacity percentage
  int Angle = 0;
  std::string Text;
  std::string FontName;
  unsigned FontStyle = 0;  // kFontBold, kFontItalic, kFontUnderline, kFontStrikeOut
  int FontHeight = 0;
  int FontWidth = 0;
};

// What "Insert text" needs of the text tool besides the dialog host.
class TTextToolHost {
 public:
  virtual ~TTextToolHost() = default;
  // The background as it was when the tool's button went down (a BMP image);
  // null when there is none. The window frees it when it closes.
  virtual TMemoryStream* TextToolSnapshot() = 0;
  virtual void FreeTextToolSnapshot() = 0;
  // The background before the tool's undo step (a BMP image).
  virtual TMemoryStream& CleanBackgroundSnapshot() = 0;
  // The clicked picture point.
  virtual TPoint TextAnchor() const = 0;
  virtual int TextAntialiasMode() const = 0;
  // Shows the background as it is, without recomposing.
  virtual void DrawView(const TBitmap& picture) = 0;
  // Copies the background's colours into the visible pixels of the current
  // image layer and saves the layer.
  virtual void CopyBackgroundIntoLayer() = 0;
  // Makes a text layer in the current colour, visible, without wave; false
  // when refused (the table is full).
  virtual bool AddTextLayer(const TTextLayerValues& values) = 0;
  // The main window's "Undo".
  virtual void Undo() = 0;
};

class TInsertTextForm : public QWidget {
  Q_OBJECT
 public:
  TInsertTextForm(TDialogHost& host, TTextToolHost& tool, QWidget* owner = nullptr);
  TDialogHost& Host;
  TTextToolHost& Tool;
  static constexpr const char* kSection = "TForm17";

  QLineEdit* Edit_Text = nullptr;
  QSpinBox* SpinEdit_X = nullptr;
  QSpinBox* SpinEdit_Y = nullptr;
  QComboBox* sFontComboBox1 = nullptr;  // the installed font families, in the platform's order
  QSpinBox* SpinEdit_height = nullptr;
  QSpinBox* SpinEdit_width = nullptr;
  QCheckBox* CheckBox_bold = nullptr;
  QCheckBox* CheckBox_italic = nullptr;
  QCheckBox* CheckBox_underline = nullptr;
  QCheckBox* CheckBox_strikeout = nullptr;
  QSpinBox* SpinEdit_amount = nullptr;  // opacity percent
  QSpinBox* SpinEdit_angle = nullptr;
  QCheckBox* CheckBox3 = nullptr;  // "Antialias"
  QPushButton* BitBtn2 = nullptr;  // "Apply"
  QPushButton* BitBtn4 = nullptr;  // "New Layer"
  QPushButton* BitBtn1 = nullptr;  // "Cancel"
  bool SettingsLoading = false;

  // Shows the window: the settings, one preview, then the anchor. Given the
  // press on the screen and the view's zoom, the window stands just below
  // the text it previews there (or above it where there is no room).
  void ShowAtPoint(std::optional<QPoint> pressOnScreen = std::nullopt, double zoom = 1.0);
  void Preview();
  void BitBtn2Click();  // "Apply"
  void BitBtn4Click();  // "New Layer"
  void BitBtn1Click();  // "Cancel"
  // The text's font style from the four check boxes.
  unsigned FontStyle() const;
  std::string FontName() const;
  // How many previews were drawn (tests).
  int PreviewCount() const { return previews_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ReadSettings();
  void WriteSettings();
  // Background := the snapshot with the text drawn into it.
  bool DrawText(TBitmap& unchanged);
  void RestoreCleanBackground();
  enum class TLeave { None, Apply, NewLayer, Cancel };
  TLeave leaving_ = TLeave::None;
  bool closed_ = false;
  int previews_ = 0;
};

class TTextEffectsForm : public QWidget {
  Q_OBJECT
 public:
  explicit TTextEffectsForm(TDialogHost& host, QWidget* owner = nullptr);
  TDialogHost& Host;
  TUpDown* UpDown4 = nullptr;   // "Wave Aplitude" 0..180
  TUpDown* UpDown12 = nullptr;  // "Wave Period" 0..180
  QPushButton* BitBtn1 = nullptr;  // "Ok"
  // Set by the Layers window: the user let go of an up-down.
  std::function<void(int amplitude, int period)> OnWaveChanged;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool disabled_ = false;
};
