#pragma once
// The open-picture dialog of "Open Picture from File..": a file dialog with a
// preview pane that shows the picture under the cursor, its size and its
// pages or frames. Several files may be chosen; an address that starts with
// "http://", typed into the name box, is taken as it is and downloaded when
// the picture opens.
#include <QFileDialog>

#include <string>
#include <vector>

class QLabel;

class TOpenPictureDialog : public QFileDialog {
 public:
  // `mask` is the ";"-separated list of openable file patterns.
  TOpenPictureDialog(QWidget* parent, const std::string& folder, const std::string& mask);

  // The file-type list: "All pictures" with the mask's patterns and every
  // extension of the picture registry, then one entry per registered
  // extension with its description ("SGI images (*.sgi)"), then "All files".
  static QStringList OpenPictureFilters(const std::string& mask);

  // The files (or the web address) chosen; empty after Cancel.
  std::vector<std::string> ChosenFiles() const;

  // The preview pane's picture and text (for tests and screenshots).
  QLabel* PreviewPicture() const { return picture_; }
  QLabel* PreviewInfo() const { return info_; }
  // Shows the file's preview in the pane (empty: clears it).
  void ShowPreview(const QString& fileName);

  static constexpr int kPreviewSide = 200;

  // The dialog's OK, public so that it can be pressed from code.
  void accept() override;

 private:
  QLabel* picture_ = nullptr;
  QLabel* info_ = nullptr;
  std::string address_;
};
