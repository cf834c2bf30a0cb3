#pragma once
// The open-picture dialog of "Open Picture from File..": a file dialog with a
// preview pane that shows the picture under the cursor, its size and its
// pages or frames. Several files may be chosen; an address that starts with
// "http://", typed into the name box, is taken as it is and downloaded when
// the picture opens. The same pane serves the other dialogs that open a
// picture ("Import Selection").
#include <QFileDialog>
#include <QHash>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

class QFileSystemModel;
class QLabel;

// The file list's model with a thumbnail of each picture as its icon. A
// thumbnail is made when the list first asks for it (that is, when its row
// comes into view), one file per turn of the event loop so that the dialog
// keeps answering; until then, and for files that cannot be read, the
// file's own icon shows.
class TThumbnailIconModel : public QIdentityProxyModel {
 public:
  // `patterns` are the file patterns ("*.jpg") of the files to show as
  // thumbnails, compared without regard to letter case.
  TThumbnailIconModel(const QStringList& patterns, QObject* parent);
  QVariant data(const QModelIndex& index, int role) const override;
  // The thumbnail of the file, once made (a null icon before): the picture
  // fitted into a clear square of kSide pixels, centred, never enlarged.
  QIcon Thumbnail(const QString& path) const { return done_.value(path); }
  // True while thumbnails wait to be made.
  bool Busy() const { return !pending_.isEmpty(); }

  static constexpr int kSide = 96;

 private:
  bool IsPicture(const QString& fileName) const;
  void MakeNext();
  QFileSystemModel* Files() const;
  QStringList suffixes_;
  QHash<QString, QIcon> done_;  // path -> thumbnail (null: cannot be read)
  mutable QStringList pending_;
  mutable QSet<QString> asked_;
  QTimer timer_;
};

// The preview pane beside a file dialog's list: the picture under the cursor,
// reduced to fit, with its size and count under it, or why it cannot be shown.
class TPicturePreviewPane : public QWidget {
 public:
  // Adds the pane to the right of the dialog's list and follows its cursor
  // and the file name typed into its name box. The dialog must be Qt's own
  // (not the desktop's), which this sets.
  static TPicturePreviewPane* Attach(QFileDialog& dialog);

  QLabel* Picture() const { return picture_; }
  QLabel* Info() const { return info_; }
  // Shows the file's preview (empty name or folder: clears the pane).
  void ShowPreview(const QString& fileName);

  static constexpr int kSide = 200;
  // The pane's object name, by which it is found in its dialog.
  static constexpr const char* kObjectName = "PicturePreviewPane";

 private:
  explicit TPicturePreviewPane(QWidget* parent);
  QLabel* picture_ = nullptr;
  QLabel* info_ = nullptr;
};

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

  // The file list's model, which holds the thumbnails.
  TThumbnailIconModel* Thumbnails() const { return thumbnails_; }

  // The preview pane's picture and text (for tests and screenshots).
  QLabel* PreviewPicture() const { return pane_->Picture(); }
  QLabel* PreviewInfo() const { return pane_->Info(); }
  // Shows the file's preview in the pane (empty: clears it).
  void ShowPreview(const QString& fileName) { pane_->ShowPreview(fileName); }

  static constexpr int kPreviewSide = TPicturePreviewPane::kSide;

  // The dialog's OK, public so that it can be pressed from code.
  void accept() override;

 private:
  TPicturePreviewPane* pane_ = nullptr;
  TThumbnailIconModel* thumbnails_ = nullptr;
  std::string address_;
};
