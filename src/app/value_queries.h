#pragma once
// The value queries: small modal windows that ask for one number, for two
// numbers that can be linked by a ratio, or for three slider positions. Each
// asked value is described by a TInputQueryOptions record that also carries
// the answer back (the slider query answers through its change call-back).
//
// Tests answer the windows through SetValueQueryRunner, which receives the
// window instead of running it modally.
#include <QDialog>
#include <QDoubleSpinBox>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class TLSlider;

// Called at every slider move of the slider query with the moved slider and
// the three current positions.
using TQueryValuesChange = std::function<void(QObject* sender, const std::vector<double>& values)>;

struct TInputQueryOptions {
  double MinValue = 0;
  double MaxValue = 0;
  double Increment = 1;
  double Value = 0;
  std::string Caption;
  std::string LabelText;
  TQueryValuesChange OnChange;  // slider query only
};

// Returns true when the window closed with "Ok".
bool InputQueryValue(TInputQueryOptions& options);
bool InputQueryTwoValues(TInputQueryOptions& options1, TInputQueryOptions& options2, bool linked, double ratio);
bool InputQuerySliders(TInputQueryOptions& options1, TInputQueryOptions& options2, TInputQueryOptions& options3);

// Runs a query window and returns its modal result (1 "Ok", 2 "Cancel"). By
// default QDialog::exec. Tests replace it to fill the window and answer; a
// null runner restores the default.
using TValueQueryRunner = std::function<int(QDialog& window)>;
void SetValueQueryRunner(TValueQueryRunner runner);

// "####.##": at most two decimals, no trailing zeros, no leading zero before
// the point; zero gives the empty text.
std::string FormatTwoDecimals(double value);

// A spin edit that takes fractional values, limits and an increment and shows
// them without trailing zeros.
class TFloatSpinEdit : public QDoubleSpinBox {
  Q_OBJECT
 public:
  explicit TFloatSpinEdit(QWidget* parent = nullptr);
  // The edit line, so that a text can be typed in.
  QLineEdit* Edit() const { return lineEdit(); }
  // The number the text holds as typed (not yet limited); 0 when it is no number.
  double TypedValue() const;

 protected:
  QString textFromValue(double value) const override;
  double valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;
  // A number out of the range, typed in full, becomes the nearest limit when
  // the field is left or confirmed, and a text that is no number counts as 0
  // (limited likewise) instead of falling back to the value before the typing.
  void fixup(QString& text) const override;
};

// The one-value window: the query's caption is its title, over one field.
class TModalform1 : public QDialog {
  Q_OBJECT
 public:
  explicit TModalform1(QWidget* parent = nullptr);
  TFloatSpinEdit* SpinEdit1 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Ok"
  QPushButton* BitBtn2 = nullptr;  // "Cancel"
  void BitBtn1Click();
  void BitBtn2Click();
  void FormCreate();
};

// The two-value window; with Linked, a change of one value sets the other by
// Ratio.
class TModalform2 : public QDialog {
  Q_OBJECT
 public:
  explicit TModalform2(QWidget* parent = nullptr);
  TFloatSpinEdit* SpinEdit1 = nullptr;
  TFloatSpinEdit* SpinEdit2 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  bool Linked = false;
  double Ratio = 1.0;
  void BitBtn1Click();
  void BitBtn2Click();
  void FormCreate();
  void SpinEdit1Change();
  void SpinEdit2Change();

 private:
  void SetLinked(TFloatSpinEdit* target, double value);
};

// The three-slider window; every move reports the three positions.
class TModalform_slider3 : public QDialog {
  Q_OBJECT
 public:
  explicit TModalform_slider3(QWidget* parent = nullptr);
  TLSlider* LSlider1 = nullptr;
  TLSlider* LSlider2 = nullptr;
  TLSlider* LSlider3 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  std::vector<double> Values;
  TQueryValuesChange OnValuesChange;
  void BitBtn1Click();
  void BitBtn2Click();
  void FormCreate();
  void LSlider1Change();
  void LSlider2Change();
  void LSlider3Change();

 private:
  void SliderMoved(TLSlider* slider);
};
