#pragma once
// The one-line input window: a small modal window whose caption, prompt and
// input field the caller sets: a text field (renaming a layer) or a number
// from 1 to 300 (a resize percentage). "Ok" closes it with mrOk; any other
// way out is Cancel. The caller reads the field afterwards.
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class TUpDown;

class TLineInputForm : public QDialog {
  Q_OBJECT
 public:
  explicit TLineInputForm(QWidget* owner = nullptr);
  QLabel* Label1 = nullptr;      // the prompt ("Amount" until the caller sets it)
  QLineEdit* Edit2 = nullptr;    // the text field, hidden until asked for
  TUpDown* UpDown1 = nullptr;    // the number 1..300, start 100, hidden until asked for
  QPushButton* BitBtn1 = nullptr;  // "Ok"
  // Shows the text field holding `text`, with the prompt.
  void AskText(const std::string& caption, const std::string& prompt, const std::string& text);
  // Shows the number field.
  void AskNumber(const std::string& caption, const std::string& prompt);
  std::string Text() const;
  // The number as typed, past the field's range too (only the arrows keep to
  // it); a text that is not a whole number (a cleared field) throws
  // EConvertError.
  int Number() const;
  // Runs the window modally: mrOk (1) after "Ok", mrCancel (2) otherwise.
  int Run();
};

// Tests answer the window instead of running it: the runner works the window
// and returns the modal result. A null runner restores the modal run.
using TLineInputRunner = std::function<int(TLineInputForm& window)>;
void SetLineInputRunner(TLineInputRunner runner);
