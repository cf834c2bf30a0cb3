/*
 * Edits the save options of the batch: the folder, whether original names are kept, the format,
 * overwriting, and the name, numbering and start number of renamed files. Any change recomputes
 * the full preview path, and ShowPreview elides it to the label's current width. The constructor
 * builds and connects the widgets first and then loads the stored values, so loading also
 * refreshes the preview. OK validates the folder, writes every option through
 * WriteBatchSaveOptions, and closes.
 */
#include "batch/batch_save_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "batch/batch_save_names.h"
#include "batch/batch_window_parts.h"
#include "platform/settings.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/text_elide.h"

namespace {

// The combo shows these exact texts, and the run's extension is the current text, so renaming an
// entry changes the extension that is written.
const char* const kExtensions[] = {"BMP", "JPG", "GIF", "PNG", "TIF", "PCX", "original"};
// The index is how many digits the number is padded to, less one. With index 2 ("00"), number 7
// becomes "007" and 42 becomes "042", while index 0 pads nothing.
const char* const kNumerationFormats[] = {"No Null", "0",      "00",      "000",     "0000",
                                          "00000",   "000000", "0000000", "00000000"};

// An empty folder stays empty, so the empty-folder check in BitBtn1Click still rejects it.
QString WithSeparator(QString folder) {
  if (!folder.isEmpty() && !folder.endsWith('/')) folder += '/';
  return folder;
}

// Where the pictures go until the user chooses a folder.
QString DefaultFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // Falls back to the home folder when the platform's pictures folder is missing.
  return WithSeparator(QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
}

}  // namespace

TBatchSaveDLG::TBatchSaveDLG(QWidget* owner) : QDialog(owner) {
  SetUpBatchOptionWindow(this, "Batch Save Options");

  Label1 = new QLabel(this);
  Label1->setMinimumWidth(360);
  // The label's width is ignored by the layout, so a long path never widens the window; it is
  // elided instead.
  Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The preview is shortened to the label's width whenever the layout gives
  // it another one, not only when the window itself changes size.
  Label1->installEventFilter(this);
  // The folder is chosen with ".."; OK checks that it still exists.
  DirectoryEdit1 = new QLineEdit(DefaultFolder(), this);
  // Read-only, so the folder changes only through the browser or the stored settings.
  DirectoryEdit1->setReadOnly(true);
  DirectoryEdit1->setToolTip("Choose the folder where you want to save the files");
  SpeedButton1 = new QPushButton("..", this);
  // Square, as high as the folder edit.
  const int side = DirectoryEdit1->sizeHint().height();
  SpeedButton1->setFixedSize(side, side);
  Checkbox_KeepOriginalNames = new QCheckBox("Keep Original Names", this);
  Checkbox_KeepOriginalNames->setChecked(true);
  CheckBox_Overwrite = new QCheckBox("Overwrite Originals!", this);
  CheckBox_Overwrite->setToolTip("If originals are found in the same folder they will be overwritten");
  CBExtension = new QComboBox(this);
  for (const char* e : kExtensions) CBExtension->addItem(e);
  // Index 1, "JPG", is the default format.
  CBExtension->setCurrentIndex(1);
  GroupBox_FileName = new QGroupBox("Automatic Rename", this);
  FileNameEdit = new QLineEdit("Pic", GroupBox_FileName);
  FileNameEdit->setToolTip("This is the fixed part of the name of the files");
  // The names must stay inside the chosen folder.
  FileNameEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[^/]*"), FileNameEdit));
  CB_NumerationFormat = new QComboBox(GroupBox_FileName);
  for (const char* f : kNumerationFormats) CB_NumerationFormat->addItem(f);
  // Index 2, three digits, to match what showEvent sets on each opening.
  CB_NumerationFormat->setCurrentIndex(2);
  CB_NumerationFormat->setToolTip("Format of the numeration");
  SpinEdit_StartFrom = new QSpinBox(GroupBox_FileName);
  // Starts at 1 at least. BatchNumberText adds the project's place minus one to it.
  SpinEdit_StartFrom->setRange(1, 100000);
  SpinEdit_StartFrom->setValue(1);
  SpinEdit_StartFrom->setToolTip("Set the first file numeration");
  BitBtn1 = new QPushButton("OK", this);

  PTFolderBrowseDlg1 = [this](QString& folder) {
    const QString chosen = QFileDialog::getExistingDirectory(this, QString(), FileDialogDirectory(folder.toStdString()),
                                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // A cancelled dialog returns false and leaves the folder unchanged.
    if (chosen.isEmpty()) return false;
    folder = chosen;
    return true;
  };

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(DirectoryEdit1);
  folderRow->addWidget(SpeedButton1);
  auto* rename = new QFormLayout(GroupBox_FileName);
  rename->addRow("File Name", FileNameEdit);
  rename->addRow("Numeration", CB_NumerationFormat);
  rename->addRow("Start From", SpinEdit_StartFrom);
  auto* options = new QFormLayout;
  options->addRow("Folder", folderRow);
  options->addRow("Format", CBExtension);
  options->addRow(Checkbox_KeepOriginalNames);
  options->addRow(CheckBox_Overwrite);
  auto* main = new QVBoxLayout(this);
  main->addWidget(Label1);
  main->addLayout(options);
  main->addWidget(GroupBox_FileName);
  main->addLayout(BatchButtonRow({BitBtn1}));

  connect(FileNameEdit, &QLineEdit::textChanged, this, [this] { FileNameEditChange(); });
  // The format and the numeration both only refresh the preview; the numeration's digits are not
  // shown in it.
  connect(CBExtension, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { CBExtensionChange(); });
  connect(CB_NumerationFormat, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this] { CBExtensionChange(); });
  connect(Checkbox_KeepOriginalNames, &QCheckBox::clicked, this, [this] { Checkbox_KeepOriginalNamesClick(); });
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  AdjustBatchWindowToScreen(this);
  // Runs after the connections, so the setText and setCurrentIndex calls inside it already refresh
  // the preview.
  FormCreate();
}

void TBatchSaveDLG::FormCreate() {
  // Reading would create the section: look first, so a cancelled first use leaves none.
  if (SettingsSectionExists(kBatchSaveSection) && ReadSettingInteger(kBatchSaveSection, "Reg_Initialized", 0) == 1) {
    // The widgets' current values act as defaults, so any missing key keeps what the window
    // already shows.
    TBatchSaveOptions shown;
    shown.Directory = DirectoryEdit1->text().toStdString();
    shown.KeepOriginalNames = Checkbox_KeepOriginalNames->isChecked();
    shown.ExtensionIndex = CBExtension->currentIndex();
    shown.OverwriteExisting = CheckBox_Overwrite->isChecked();
    shown.FileName = FileNameEdit->text().toStdString();
    shown.NumerationFormat = CB_NumerationFormat->currentIndex();
    shown.StartNumeration = SpinEdit_StartFrom->value();
    const TBatchSaveOptions o = ReadBatchSaveOptions(shown);
    DirectoryEdit1->setText(QString::fromStdString(o.Directory));
    Checkbox_KeepOriginalNames->setChecked(o.KeepOriginalNames);
    // A stored index outside the combo's entries is ignored and the current choice stays.
    if (o.ExtensionIndex >= 0 && o.ExtensionIndex < CBExtension->count()) CBExtension->setCurrentIndex(o.ExtensionIndex);
    CheckBox_Overwrite->setChecked(o.OverwriteExisting);
    FileNameEdit->setText(QString::fromStdString(o.FileName));
    if (o.NumerationFormat >= 0 && o.NumerationFormat < CB_NumerationFormat->count())
      CB_NumerationFormat->setCurrentIndex(o.NumerationFormat);
    SpinEdit_StartFrom->setValue(o.StartNumeration);
  }
  // Called even when nothing was read, so the group's enabled state and the preview always match
  // the checkbox.
  Checkbox_KeepOriginalNamesClick();
}

void TBatchSaveDLG::showEvent(QShowEvent* event) {
  // The window always opens with the numeration "00", whatever was stored.
  UpdatePreview();
  // Changing the index raises CBExtensionChange, which refreshes the preview again.
  CB_NumerationFormat->setCurrentIndex(2);
  QDialog::showEvent(event);
}

bool TBatchSaveDLG::eventFilter(QObject* watched, QEvent* event) {
  // Resizes of the label come from the layout too, and each one elides the preview again to the
  // new width.
  if (watched == Label1 && event->type() == QEvent::Resize) ShowPreview();
  return QDialog::eventFilter(watched, event);
}

void TBatchSaveDLG::UpdatePreview() {
  // The format's text as the run writes it into the names.
  const QString format = CBExtension->currentText();
  // With the defaults this gives, for example, /home/u/Pictures/Pic#.JPG; the "original" format
  // shows its text literally.
  const QString name = Checkbox_KeepOriginalNames->isChecked() ? QString("OriginalName.")
                                                                : FileNameEdit->text() + "#.";
  preview_ = WithSeparator(DirectoryEdit1->text()) + name + format;
  ShowPreview();
}

void TBatchSaveDLG::ShowPreview() {
  // Uses the label's own font so the elided text fits its width exactly.
  Label1->setText(ElidePathToWidth(QFontMetrics(Label1->font()), preview_, Label1->width()));
}

void TBatchSaveDLG::FileNameEditChange() { UpdatePreview(); }
void TBatchSaveDLG::CBExtensionChange() { UpdatePreview(); }

void TBatchSaveDLG::Checkbox_KeepOriginalNamesClick() {
  const bool keep = Checkbox_KeepOriginalNames->isChecked();
  // A disabled group greys its text.
  GroupBox_FileName->setEnabled(!keep);
  CheckBox_Overwrite->setEnabled(keep);
  UpdatePreview();
}

void TBatchSaveDLG::SpeedButton1Click() {
  QString folder = DirectoryEdit1->text();
  // A missing browser or a cancel leaves the folder and the preview as they were.
  if (!PTFolderBrowseDlg1 || !PTFolderBrowseDlg1(folder)) return;
  DirectoryEdit1->setText(WithSeparator(folder));
  UpdatePreview();
}

void TBatchSaveDLG::BitBtn1Click() {
  const QString folder = DirectoryEdit1->text();
  const QFileInfo info(folder);
  // Relative paths are refused too, so the stored folder never depends on the working directory.
  if (folder.isEmpty() || !info.isAbsolute() || !info.isDir()) {
    ShowMessage("directory doesnt exist");
    return;
  }
  TBatchSaveOptions o;
  o.Directory = WithSeparator(folder).toStdString();
  o.KeepOriginalNames = Checkbox_KeepOriginalNames->isChecked();
  // Both the text and the index are stored. The window reloads by index, and the run uses the text
  // for the extension.
  o.Extension = CBExtension->currentText().toStdString();
  o.ExtensionIndex = CBExtension->currentIndex();
  o.OverwriteExisting = CheckBox_Overwrite->isChecked();
  o.FileName = FileNameEdit->text().toStdString();
  o.NumerationFormat = CB_NumerationFormat->currentIndex();
  o.StartNumeration = SpinEdit_StartFrom->value();
  // The options are written before the window closes, so anything reading the settings after
  // accept sees them.
  WriteBatchSaveOptions(o);
  accept();
}
