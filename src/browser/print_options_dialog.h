#pragma once
// TSI_PrintPrev_DLG_form: the "Print Options" dialog of contact sheets: what
// to print (all shown pictures or the selected ones), the physical print size
// and its unit, rows and columns with the page count they give, and the
// caption options. Its values are kept in the settings section
// "TSI_PrintPrev_DLG_form", read when it is created and written when it goes.
#include <QDialog>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;
class TThumbsBrowser;

class TSI_PrintPrev_DLG_form : public QDialog {
  Q_OBJECT

 public:
  explicit TSI_PrintPrev_DLG_form(QWidget* parent = nullptr);
  ~TSI_PrintPrev_DLG_form() override;

  static constexpr const char* kSection = "TSI_PrintPrev_DLG_form";

  // Units of the size.
  enum : uint8_t { kMillimetres = 0, kCentimetres = 1, kInches = 2 };
  // Length converted between the units (0 mm, 1 cm, 2 inch).
  static double ConvertLength(double value, uint8_t from, uint8_t to);

  // The settings, in the order they are kept.
  double PrintWidth = 20.5, PrintHeight = 29.0;  // in the chosen unit
  double WidthInches = 0, HeightInches = 0;
  int32_t Resolution = 200;
  uint8_t UnitLength = kCentimetres;
  uint8_t ShowName = 1, ShowDate = 0, ShowSize = 0, DropShadows = 0;
  int32_t NRows = 8, NCols = 6;
  int32_t PageCount = 1;
  uint8_t PickMode = 0;  // 0 all shown pictures, 1 the selected ones
  TThumbsBrowser* Browser = nullptr;

  void SetBrowser(TThumbsBrowser* browser);
  void HideDPI();
  // Every control's change: the values from the controls.
  void ObserveSettings();
  void UpdatePages();

  QComboBox* ComboBox_PickMode = nullptr;
  QGroupBox* Radiogroup_UnitLength = nullptr;
  QRadioButton* UnitButtons[3] = {};
  QDoubleSpinBox* Edit_Width = nullptr;
  QDoubleSpinBox* Edit_Height = nullptr;
  QWidget* Panel_Size = nullptr;
  QWidget* Panel_DPI = nullptr;
  QSpinBox* UpDown_DPI = nullptr;
  QSpinBox* UpDown_Rows = nullptr;
  QSpinBox* UpDown_Cols = nullptr;
  QLabel* Label_Pages = nullptr;
  QCheckBox* CheckBox_ShowFileName = nullptr;
  QCheckBox* CheckBox_ShowDate = nullptr;
  QCheckBox* CheckBox_ShowSize = nullptr;
  QCheckBox* CheckBox_DropShadow = nullptr;
  QPushButton* Button_Print = nullptr;
  QPushButton* btn_Close = nullptr;

 private:
  void ReadSettings();
  void WriteSettings();
  void SettingsToControls();
  bool quiet_ = false;
};
