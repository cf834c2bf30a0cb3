#pragma once
// "New Layer :": the window that makes a blank image layer of a chosen size.
// It is not modal and exists at most once; "Create" hands the size to the
// main window's layer creation and closes, "Close" closes without creating.
// Closing releases the window.
#include <QWidget>
#include <functional>

class QCheckBox;
class QPushButton;
class QSpinBox;

class Tnewlayerform : public QWidget {
  Q_OBJECT
 public:
  explicit Tnewlayerform(QWidget* owner = nullptr);
  QSpinBox* SpinEdit1 = nullptr;  // "Width", 1..4000
  QSpinBox* SpinEdit2 = nullptr;  // "Height", 1..4000
  QCheckBox* Transparentcbox = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Create"
  QPushButton* BitBtn2 = nullptr;  // "Close"
  // The main window proposes the picture's size (limited to the fields' range).
  void SetProposedSize(int width, int height);
  // Called by "Create" with the chosen width, height and "Transparent".
  std::function<void(int width, int height, bool transparent)> OnCreate;
  void BitBtn1Click();
  void BitBtn2Click();
};
