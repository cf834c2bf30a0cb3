#pragma once
// "Batch Save Options": the folder, names and format of the pictures the
// "SAVE TO FILE" step writes, kept in the settings section
// "Batch\TBatchSaveDLG" (read through batch_save_names.h). The label at the
// top previews the names; OK refuses a folder that does not exist.
#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TBatchSaveDLG : public QDialog {
 public:
  explicit TBatchSaveDLG(QWidget* owner = nullptr);

  QLabel* Label1 = nullptr;             // preview of the names, shortened to fit
  QLineEdit* DirectoryEdit1 = nullptr;  // typed or chosen; stored with the separator
  QPushButton* SpeedButton1 = nullptr;  // ".." folder browser
  QCheckBox* Checkbox_KeepOriginalNames = nullptr;
  QCheckBox* CheckBox_Overwrite = nullptr;
  QComboBox* CBExtension = nullptr;  // "BMP" ... "TIF", "PCX", "original"
  QGroupBox* GroupBox_FileName = nullptr;  // "Automatic Rename"
  QLineEdit* FileNameEdit = nullptr;
  QComboBox* CB_NumerationFormat = nullptr;  // "No Null", "0", "00", ...
  QSpinBox* SpinEdit_StartFrom = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "OK"

  // The folder browser: starts at `folder`, true with the chosen folder.
  // By default Qt's own (non-native) folder dialog; tests replace it.
  std::function<bool(QString& folder)> PTFolderBrowseDlg1;

  // The whole preview text that Label1 shows shortened.
  QString PreviewText() const { return preview_; }

  void FileNameEditChange();
  void CBExtensionChange();  // also the numeration format's change
  void Checkbox_KeepOriginalNamesClick();
  void SpeedButton1Click();
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void UpdatePreview();
  void ShowPreview();
  QString preview_;
};
