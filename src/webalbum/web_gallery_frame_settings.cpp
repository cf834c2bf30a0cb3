// The web album wizard: steps 2 and 3 (album, picture, thumbnail and page
// settings), the project files and the build.
#include <filesystem>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "browser/folder_tree.h"
#include "platform/core_services.h"
#include "platform/qt_colour.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"
#include "webalbum/web_gallery_form.h"
#include "webalbum/web_text.h"

namespace fs = std::filesystem;

namespace {


// Adds captions[0] to captions[count-1] in order, so item index i stands for captions[i], and that
// index is what the settings store. The count passed must not exceed the array's length.
QComboBox* List(QWidget* parent, const char* name, const char* const* captions, int count) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  for (int i = 0; i < count; ++i) c->addItem(captions[i]);
  return c;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  return c;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

// An edit with a "..." button that fills it from a dialog.
QWidget* WithBrowse(QWidget* parent, QLineEdit* edit, const std::function<QString()>& choose) {
  // The edit moves into a new row widget beside a fixed-width "..." button, and that row, not the
  // edit, is what callers place in a form.
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  // The edit was made with the page as parent, so it is reparented here to sit inside the row's
  // layout.
  edit->setParent(box);
  row->addWidget(edit, 1);
  auto* button = new QPushButton("...", box);
  button->setFixedWidth(28);
  row->addWidget(button);
  // With the row as context, the connection ends when the row is destroyed. An empty result, which
  // these dialogs give on cancel, leaves the edit's text as it was.
  QObject::connect(button, &QPushButton::clicked, box, [edit, choose] {
    const QString chosen = choose();
    if (!chosen.isEmpty()) edit->setText(chosen);
  });
  return box;
}

// True only when the frame is on and its mode is 0, 2 or 3. For example, on with mode 1 gives
// false, so AppearanceChangeNeedsExport ignores a background colour change for that frame.
bool BackColourFrame(bool on, uint8_t mode) { return on && (mode == 0 || mode == 2 || mode == 3); }
// The font colour counts for modes 1, 2 and 3, so modes 2 and 3 make both colours count.
bool FontColourFrame(bool on, uint8_t mode) { return on && (mode == 1 || mode == 2 || mode == 3); }

}  // namespace

// Shared by ChooseWebFile and the save dialog in SaveProjectClick, so both show the filter the
// same way, with the patterns hidden from the filter captions.
void PrepareWebFileDialog(QFileDialog& dialog, const char* filter) {
  dialog.setNameFilter(filter);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
}

// Returns an empty string when the dialog is cancelled or gives no file. Every caller treats empty
// as "nothing chosen".
QString ChooseWebFile(QWidget* parent, const QString& folder, const char* filter) {
  QFileDialog dialog(parent, QString(), folder);
  PrepareWebFileDialog(dialog, filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

// Decides whether a settings change must mark every picture for export. Only the frames in the new
// settings decide whether a colour change counts. Fields not tested here, such as texture, font,
// titles, borders, EXIF and slide show, never cause a mark.
bool AppearanceChangeNeedsExport(const TAllSettings& before, const TAllSettings& after) {
  const TAppearenceSettings& a = before.Appearence;
  const TAppearenceSettings& b = after.Appearence;
  // Example: the background colour changes, the thumb frame is on in mode 1 and the picture frame
  // is off. Both tests fail, so this step does not return.
  if (a.Page.BackColor != b.Page.BackColor &&
      (BackColourFrame(b.ThumbFrame, b.ThumbFrameMode) || BackColourFrame(b.PicFrame, b.PicFrameMode)))
    return true;
  if (a.Page.FontColor != b.Page.FontColor &&
      (FontColourFrame(b.ThumbFrame, b.ThumbFrameMode) || FontColourFrame(b.PicFrame, b.PicFrameMode)))
    return true;
  // A change in any of these flags marks everything, whatever the colours did.
  if (a.UseMemo != b.UseMemo || a.FitToScreen != b.FitToScreen || a.ThumbFrame != b.ThumbFrame ||
      a.ThumbFrameMode != b.ThumbFrameMode || a.PicFrame != b.PicFrame || a.PicFrameMode != b.PicFrameMode ||
      a.ThumbDropShadow != b.ThumbDropShadow || a.PicDropShadow != b.PicDropShadow)
    return true;
  // Only turning the link to originals on counts. Turning it off returns false.
  return !a.LinkToOriginal && b.LinkToOriginal;
}

// ===========================================================================
// The pages of steps 2 and 3.

QWidget* TWebGalleryFrame::CreateStep2() {
  // The page is made without a parent and handed to the caller. The widget pointers kept in
  // members here are used by ConnectSettings and ShowSettings.
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);

  auto* album = new QFormLayout;
  // Each edit's caption stands above it.
  album->setRowWrapPolicy(QFormLayout::WrapAllRows);
  DirectoryEdit1 = Edit(page, "DirectoryEdit1");
  // The directory dialog opens at the folder the edit names now. Cancel returns empty, which
  // WithBrowse ignores.
  album->addRow("Choose the Folder where the Web-Album will be Created", WithBrowse(page, DirectoryEdit1, [this] {
                  return QFileDialog::getExistingDirectory(this, QString(),
                                                           FileDialogDirectory(DirectoryEdit1->text().toStdString()));
                }));
  Edit_AlbumTitle = Edit(page, "Edit_AlbumTitle");
  album->addRow("Choose a Title for your Album", Edit_AlbumTitle);
  Edit_Copyright = Edit(page, "Edit_Copyright");
  // A label of its own: as a buddy the form's label would take "&" for a
  // shortcut mark.
  album->addRow(new QLabel("Author Name & Copyright", page), Edit_Copyright);
  Filename_Music = Edit(page, "Filename_Music");
  album->addRow("Choose a Music to play", WithBrowse(page, Filename_Music, [this] {
                  return ChooseWebFile(this, FileDialogDirectory(), kWebMusicFilter);
                }));
  grid->addLayout(album, 0, 0);

  TreeView_Album = new QTreeWidget(page);
  TreeView_Album->setObjectName("TreeView_Album");
  TreeView_Album->setHeaderHidden(true);
  TreeView_Album->setToolTip("Double Click to Open Folder in Explorer");
  auto* root = new QTreeWidgetItem(TreeView_Album, {"Your Chosen Folder"});
  auto* web = new QTreeWidgetItem(root, {"Web-Album"});
  // ExploreAlbumNode maps each item's pre-order position to a folder: 0 is the root, 1 is
  // "Web-Album", and 2 to 7 are these names in this order. Reordering them here needs the same
  // change in its subs table.
  for (const char* sub : {"Pictures", "Thumbnails", "Script", "Audio", "Memo", "Other"})
    new QTreeWidgetItem(web, {sub});
  TreeView_Album->expandAll();
  grid->addWidget(TreeView_Album, 0, 1);

  auto* pictures = new QGroupBox("Picture Settings:", page);
  auto* pf = new QFormLayout(pictures);
  // The index chosen here is stored as ScreenSize, and the 6 must match the caption table.
  CB_ScreenDimensions = List(pictures, "CB_ScreenDimensions", kScreenSizeCaptions, 6);
  pf->addRow("Optimize Picture to be seen at:", CB_ScreenDimensions);
  // The index is stored as FileFormat. A change in this list or in screen size marks all pictures
  // for export.
  CB_FileFormat = List(pictures, "CB_FileFormat", kFileFormatCaptions, 7);
  pf->addRow("File Format:", CB_FileFormat);
  Check_FittoScreen = Check(pictures, "Check_FittoScreen", "Fit picture to screen (uses originals)");
  pf->addRow(Check_FittoScreen);
  Check_PicsHaveBackground = Check(pictures, "Check_PicsHaveBackground", "Frame");
  // Its index, 0 to 3, is PicFrameMode, which BackColourFrame and FontColourFrame test. It is
  // enabled only while the frame box is checked.
  CB_PicBackgroundMode = List(pictures, "CB_PicBackgroundMode", kFrameModeCaptions, 4);
  pf->addRow(Check_PicsHaveBackground, CB_PicBackgroundMode);
  Check_PicDropShadow = Check(pictures, "Check_PicDropShadow", "Drop Shadow");
  pf->addRow(Check_PicDropShadow);
  grid->addWidget(pictures, 1, 0);

  auto* thumbs = new QGroupBox("Thumbnails Settings:", page);
  auto* tf = new QFormLayout(thumbs);
  SpinEdit_ThumbSize = new QSpinBox(thumbs);
  SpinEdit_ThumbSize->setObjectName("SpinEdit_ThumbSize");
  // QSpinBox clamps setValue to 60..200. A stored size outside that range is therefore shown
  // clamped, but it is written back only on the next user change, since ThumbLayoutChanged ignores
  // changes made while updating_ is set.
  SpinEdit_ThumbSize->setRange(60, 200);
  SpinEdit_ThumbSize->setSingleStep(2);
  tf->addRow("Size of Thumbnail", SpinEdit_ThumbSize);
  CB_Orientation = List(thumbs, "CB_Orientation", kOrientationCaptions, 2);
  tf->addRow("Orientation of the Frame: ", CB_Orientation);
  Check_IncludeThumbTitles = Check(thumbs, "Check_IncludeThumbTitles", "Include Thumb Titles");
  tf->addRow(Check_IncludeThumbTitles);
  Check_Thumbshaveborders = Check(thumbs, "Check_Thumbshaveborders", "Thumbnails Borders");
  tf->addRow(Check_Thumbshaveborders);
  Check_ThumbshaveBackground = Check(thumbs, "Check_ThumbshaveBackground", "Thumbnails Frame");
  CB_ThumbBackgroundMode = List(thumbs, "CB_ThumbBackgroundMode", kFrameModeCaptions, 4);
  tf->addRow(Check_ThumbshaveBackground, CB_ThumbBackgroundMode);
  Check_ThumbDropShadow = Check(thumbs, "Check_ThumbDropShadow", "Drop Shadow");
  tf->addRow(Check_ThumbDropShadow);
  grid->addWidget(thumbs, 1, 1);
  return page;
}

QWidget* TWebGalleryFrame::CreateStep3() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);

  auto* look = new QFormLayout;
  BtnColor_background = new QPushButton("Background Color", page);
  BtnColor_background->setObjectName("BtnColor_background");
  look->addRow(BtnColor_background);
  FilenameTextureBackground = Edit(page, "FilenameTextureBackground");
  look->addRow("BackGround Texture", WithBrowse(page, FilenameTextureBackground, [this] {
                 return ChooseWebFile(this, FileDialogDirectory(), kWebPictureFilter);
               }));
  // The index is stored as TextureMode by ReadSettings.
  CB_TextureMode = List(page, "CB_TextureMode", kTextureModeCaptions, 6);
  look->addRow("Texture Options:", CB_TextureMode);
  Check_TextureisColored = Check(page, "Check_TextureisColored", "Colored Texture");
  look->addRow(Check_TextureisColored);
  FontComboBox1 = new QFontComboBox(page);
  FontComboBox1->setObjectName("FontComboBox1");
  look->addRow("Album Font", FontComboBox1);
  SpinEdit_Fontsize = new QSpinBox(page);
  SpinEdit_Fontsize->setObjectName("SpinEdit_Fontsize");
  // A stored font size outside 6..36 is clamped on display and read back clamped by the next
  // ReadSettings.
  SpinEdit_Fontsize->setRange(6, 36);
  look->addRow("Size of Font", SpinEdit_Fontsize);
  btnColor_Font = new QPushButton("Font Color", page);
  btnColor_Font->setObjectName("btnColor_Font");
  look->addRow(btnColor_Font);
  grid->addLayout(look, 0, 0);

  auto* first = new QGroupBox("Album Presentation (First Page)", page);
  auto* ff = new QFormLayout(first);
  Filename_Presentation = Edit(first, "Filename_Presentation");
  ff->addRow(WithBrowse(first, Filename_Presentation, [this] {
               return ChooseWebFile(this, FileDialogDirectory(), kWebPictureFilter);
             }));
  Edit_Presentation1 = Edit(first, "Edit_Presentation1");
  Edit_Presentation2 = Edit(first, "Edit_Presentation2");
  ff->addRow(Edit_Presentation1);
  ff->addRow(Edit_Presentation2);
  grid->addWidget(first, 0, 1);

  auto* options = new QVBoxLayout;
  Check_UseMemo = Check(page, "Check_UseMemo", "Include Memo Frame");
  Check_Exif = Check(page, "Check_Exif", "Include Exif Informations");
  Check_LinktoOriginal = Check(page, "Check_LinktoOriginal", "Include Link to Original");
  Check_CleanUnusedFiles = Check(page, "Check_CleanUnusedFiles", "Clean Unused Files in the Web-Album's Folders");
  Check_HasSlideShow = Check(page, "Check_HasSlideShow", "Slide Show (Internet Explorer only)");
  for (QCheckBox* c : {Check_UseMemo, Check_Exif, Check_LinktoOriginal, Check_CleanUnusedFiles, Check_HasSlideShow})
    options->addWidget(c);
  grid->addLayout(options, 1, 0);
  // The bar is driven by Gallery.Hooks.Progress during a build, and BuildAlbum sets it back to 0
  // afterwards.
  ProgressBar1 = new QProgressBar(page);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setValue(0);
  grid->addWidget(ProgressBar1, 2, 0, 1, 2);
  return page;
}

// Must run after CreateStep2 and CreateStep3, since every member control is dereferenced here.
// Each handler is guarded by updating_, directly or in the method it calls, so the values
// ShowSettings puts in the controls are not written back.
void TWebGalleryFrame::ConnectSettings() {
  connect(DirectoryEdit1, &QLineEdit::textChanged, this, [this] {
    if (!updating_) DirectoryEditChanged();
  });
  connect(Edit_AlbumTitle, &QLineEdit::textChanged, this, [this](const QString& t) {
    // The title goes through the gallery's setter, while the author note below is written straight
    // into the settings.
    if (!updating_) Gallery.SetAlbumTitle(t.toStdString());
  });
  connect(Edit_Copyright, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!updating_) Settings().Album.AuthorNote = t.toStdString();
  });
  connect(Filename_Music, &QLineEdit::textChanged, this, [this] {
    if (!updating_) MusicChanged();
  });
  // These lambdas have no updating_ test of their own. ScreenOrFormatChanged and
  // ThumbLayoutChanged check it on entry.
  connect(CB_ScreenDimensions, &QComboBox::currentIndexChanged, this, [this] { ScreenOrFormatChanged(); });
  connect(CB_FileFormat, &QComboBox::currentIndexChanged, this, [this] { ScreenOrFormatChanged(); });
  connect(CB_Orientation, &QComboBox::currentIndexChanged, this, [this] { ThumbLayoutChanged(); });
  connect(SpinEdit_ThumbSize, &QSpinBox::valueChanged, this, [this] { ThumbLayoutChanged(); });
  // The one handler shared by most checkboxes, lists and edits. It rereads every appearance
  // control at once.
  auto read = [this] {
    if (!updating_) ReadSettings();
  };
  for (QCheckBox* c : {Check_FittoScreen, Check_PicsHaveBackground, Check_PicDropShadow, Check_IncludeThumbTitles,
                       Check_Thumbshaveborders, Check_ThumbshaveBackground, Check_ThumbDropShadow,
                       Check_TextureisColored, Check_UseMemo, Check_LinktoOriginal, Check_CleanUnusedFiles,
                       Check_HasSlideShow})
    connect(c, &QCheckBox::toggled, this, read);
  // Example: the memo box is off and the user ticks EXIF. The memo box is checked silently, so its
  // own handler does not run ReadSettings, and the single read() then stores UseMemo and
  // IncludeExif together. The UseMemo change marks all pictures for export.
  connect(Check_Exif, &QCheckBox::toggled, this, [this, read](bool on) {
    // The EXIF facts are shown in the memo frame, so it comes with them.
    if (on && !updating_ && !Check_UseMemo->isChecked()) {
      // The previous flag is restored rather than cleared, so the guard stays correct even if this
      // runs inside another guarded section.
      const bool was = updating_;
      updating_ = true;
      Check_UseMemo->setChecked(true);
      updating_ = was;
    }
    read();
  });
  for (QComboBox* c : {CB_PicBackgroundMode, CB_ThumbBackgroundMode, CB_TextureMode})
    connect(c, &QComboBox::currentIndexChanged, this, read);
  connect(SpinEdit_Fontsize, &QSpinBox::valueChanged, this, read);
  for (QLineEdit* e : {FilenameTextureBackground, Filename_Presentation, Edit_Presentation1, Edit_Presentation2})
    connect(e, &QLineEdit::textChanged, this, read);
  // ReadSettings never reads the font box. The face name is stored only here, so ShowSettings
  // choosing a substitute for a missing face leaves the stored name unchanged.
  connect(FontComboBox1, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
    if (updating_) return;
    // Only a choice in the list names another face: the stored name stays otherwise.
    Settings().Appearence.Page.FontName = f.family().toStdString();
    ReadSettings();
  });
  connect(BtnColor_background, &QPushButton::clicked, this, [this] { ChooseColourFor(true); });
  connect(btnColor_Font, &QPushButton::clicked, this, [this] { ChooseColourFor(false); });
  // QTreeWidgetItemIterator walks the items in pre-order, so the count reached equals the item's
  // place in the order built in CreateStep2.
  connect(TreeView_Album, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    int position = 0;
    for (QTreeWidgetItemIterator it(TreeView_Album); *it; ++it, ++position)
      if (*it == item) break;
    ExploreAlbumNode(position);
  });

  // These hooks let the gallery ask questions, report, show progress and signal busy state through
  // this window's dialogs and widgets.
  Gallery.Hooks.Confirm = [](const std::string& q) { return MessageDlg(q, mtConfirmation, mbYesNo) == mrYes; };
  Gallery.Hooks.ShowMessage = [](const std::string& text, bool error) {
    MessageDlg(text, error ? mtError : mtInformation, mbOK);
  };
  Gallery.Hooks.Progress = [this](int maximum, int position) {
    // With a maximum of 0, the minimum and maximum would both be 0, which QProgressBar shows as a
    // busy indicator. Keeping the maximum at least 1 avoids that.
    ProgressBar1->setMaximum(std::max(1, maximum));
    ProgressBar1->setValue(position);
  };
  // Repaints the window and progress during the build while holding back clicks and keys.
  Gallery.Hooks.ProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  // Override cursors stack, so each Busy(true) must be followed by one Busy(false) for the wait
  // cursor to be removed.
  Gallery.Hooks.Busy = [this](bool busy) {
    // The tree stops following the disk while the build fills the album
    // folder, and catches up when it is given back.
    ShellTree1->setEnabled(!busy);
    // The tree may have no model, in which case only its enabled state changes.
    if (QFileSystemModel* model = ShellTree1->Model()) model->setOption(QFileSystemModel::DontWatchForChanges, busy);
    if (busy)
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QGuiApplication::restoreOverrideCursor();
  };
}

// ---------------------------------------------------------------------------
// Settings to and from the controls.

void TWebGalleryFrame::ShowColourButton(QPushButton* button, TColor colour) {
  // A swatch of the colour, framed so that white shows on a white button.
  QPixmap swatch(28, 14);
  // Example: the 28 by 14 swatch gets a rectangle from (0,0) to (27,13). With a one-pixel pen this
  // lands on the outermost pixels. The painter is ended before the pixmap is copied into the icon.
  swatch.fill(ToQColor(colour));
  QPainter frame(&swatch);
  frame.setPen(Qt::darkGray);
  frame.drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
  frame.end();
  button->setIcon(QIcon(swatch));
  button->setIconSize(swatch.size());
}

// Fills every control from the settings while updating_ blocks the change handlers. The grid is
// refreshed only after the flag is restored.
void TWebGalleryFrame::ShowSettings() {
  const bool was = updating_;
  updating_ = true;
  const TAllSettings& s = Settings();
  const TAppearenceSettings& a = s.Appearence;
  DirectoryEdit1->setText(QString::fromStdString(s.Album.TargetFolder));
  Edit_AlbumTitle->setText(QString::fromStdString(s.Album.AlbumTitle));
  Edit_Copyright->setText(QString::fromStdString(s.Album.AuthorNote));
  // Only the first audio item is shown. An empty list leaves the edit blank.
  Filename_Music->setText(s.Audio.AudioList.empty() ? QString()
                                                    : QString::fromStdString(s.Audio.AudioList.front().AudioSource));
  // An index with no item leaves the list with no current item, reported as -1. ReadSettings turns
  // that into 0.
  CB_ScreenDimensions->setCurrentIndex(s.ScreenSize);
  CB_FileFormat->setCurrentIndex(s.FileFormat);
  CB_Orientation->setCurrentIndex(s.Orientation);
  SpinEdit_ThumbSize->setValue(s.ThumbnailSize);
  Check_FittoScreen->setChecked(a.FitToScreen);
  Check_PicsHaveBackground->setChecked(a.PicFrame);
  CB_PicBackgroundMode->setCurrentIndex(a.PicFrameMode);
  Check_PicDropShadow->setChecked(a.PicDropShadow);
  Check_IncludeThumbTitles->setChecked(a.ThumbTitles);
  Check_Thumbshaveborders->setChecked(a.ThumbBorders);
  Check_ThumbshaveBackground->setChecked(a.ThumbFrame);
  CB_ThumbBackgroundMode->setCurrentIndex(a.ThumbFrameMode);
  Check_ThumbDropShadow->setChecked(a.ThumbDropShadow);
  ShowColourButton(BtnColor_background, a.Page.BackColor);
  ShowColourButton(btnColor_Font, a.Page.FontColor);
  FilenameTextureBackground->setText(QString::fromStdString(a.Page.TextureFile));
  CB_TextureMode->setCurrentIndex(a.TextureMode);
  Check_TextureisColored->setChecked(a.TextureColored);
  FontComboBox1->setCurrentFont(QFont(QString::fromStdString(a.Page.FontName)));
  SpinEdit_Fontsize->setValue(a.Page.FontSize);
  Filename_Presentation->setText(QString::fromStdString(a.PresentationPicture));
  Edit_Presentation1->setText(QString::fromStdString(a.PresentationText1));
  Edit_Presentation2->setText(QString::fromStdString(a.PresentationText2));
  Check_UseMemo->setChecked(a.UseMemo);
  Check_Exif->setChecked(a.IncludeExif);
  Check_LinktoOriginal->setChecked(a.LinkToOriginal);
  Check_CleanUnusedFiles->setChecked(a.CleanUnusedFiles);
  Check_HasSlideShow->setChecked(a.SlideShow);
  // The same rule as in ReadSettings: a mode list can be used only while its frame is on.
  CB_PicBackgroundMode->setEnabled(a.PicFrame);
  CB_ThumbBackgroundMode->setEnabled(a.ThumbFrame);
  updating_ = was;
  RefreshGrid();
}

// Takes a full copy of the settings first, so the comparison after reading can tell whether
// pictures need a new export. Screen, format, thumb layout, font face and colours are not read
// here; their own handlers store them.
void TWebGalleryFrame::ReadSettings() {
  if (updating_) return;
  const TAllSettings before = Settings();
  TAppearenceSettings& a = Settings().Appearence;
  a.Page.TextureFile = FilenameTextureBackground->text().toStdString();
  // max(0, ...) turns -1, meaning no current item, into 0. Without it the narrowing would store
  // 255.
  a.TextureMode = uint8_t(std::max(0, CB_TextureMode->currentIndex()));
  a.TextureColored = Check_TextureisColored->isChecked();
  a.Page.FontSize = SpinEdit_Fontsize->value();
  a.PresentationPicture = Filename_Presentation->text().toStdString();
  a.PresentationText1 = Edit_Presentation1->text().toStdString();
  a.PresentationText2 = Edit_Presentation2->text().toStdString();
  a.UseMemo = Check_UseMemo->isChecked();
  a.IncludeExif = Check_Exif->isChecked();
  a.LinkToOriginal = Check_LinktoOriginal->isChecked();
  a.CleanUnusedFiles = Check_CleanUnusedFiles->isChecked();
  a.SlideShow = Check_HasSlideShow->isChecked();
  a.FitToScreen = Check_FittoScreen->isChecked();
  a.PicFrame = Check_PicsHaveBackground->isChecked();
  a.PicFrameMode = uint8_t(std::max(0, CB_PicBackgroundMode->currentIndex()));
  a.PicDropShadow = Check_PicDropShadow->isChecked();
  a.ThumbTitles = Check_IncludeThumbTitles->isChecked();
  a.ThumbBorders = Check_Thumbshaveborders->isChecked();
  a.ThumbFrame = Check_ThumbshaveBackground->isChecked();
  a.ThumbFrameMode = uint8_t(std::max(0, CB_ThumbBackgroundMode->currentIndex()));
  a.ThumbDropShadow = Check_ThumbDropShadow->isChecked();
  CB_PicBackgroundMode->setEnabled(a.PicFrame);
  CB_ThumbBackgroundMode->setEnabled(a.ThumbFrame);
  if (AppearanceChangeNeedsExport(before, Settings())) Gallery.MarkAllForExport();
}

void TWebGalleryFrame::ChooseColourFor(bool background) {
  // target refers into the live settings. The dialog works on a copy, so a cancel changes nothing.
  TColor& target = background ? Settings().Appearence.Page.BackColor : Settings().Appearence.Page.FontColor;
  TColor colour = target;
  bool chosen = false;
  // When a ChooseColor hook is set, it replaces the Qt dialog. It edits colour in place and
  // returns whether a colour was chosen.
  if (ChooseColor) {
    chosen = ChooseColor(colour);
  } else {
    const QColor c = QColorDialog::getColor(ToQColor(colour), this);
    chosen = c.isValid();
    if (chosen) colour = FromQColor(c);
  }
  if (!chosen) return;
  // The copy must be taken before target is assigned, or before and after would already be equal.
  const TAllSettings before = Settings();
  target = colour;
  ShowColourButton(background ? BtnColor_background : btnColor_Font, colour);
  if (AppearanceChangeNeedsExport(before, Settings())) Gallery.MarkAllForExport();
}

void TWebGalleryFrame::ScreenOrFormatChanged() {
  if (updating_) return;
  TAllSettings& s = Settings();
  const uint8_t screen = uint8_t(std::max(0, CB_ScreenDimensions->currentIndex()));
  const uint8_t format = uint8_t(std::max(0, CB_FileFormat->currentIndex()));
  // Computed before storing, so choosing the same index again stores it but marks nothing.
  const bool changed = screen != s.ScreenSize || format != s.FileFormat;
  s.ScreenSize = screen;
  s.FileFormat = format;
  if (changed) Gallery.MarkAllForExport();
}

void TWebGalleryFrame::ThumbLayoutChanged() {
  if (updating_) return;
  TAllSettings& s = Settings();
  const uint8_t orientation = uint8_t(std::max(0, CB_Orientation->currentIndex()));
  const int32_t size = SpinEdit_ThumbSize->value();
  // Example: size 120 is changed to 122 by one spin step, so changed is true and every picture is
  // marked for export.
  const bool changed = orientation != s.Orientation || size != s.ThumbnailSize;
  s.Orientation = orientation;
  s.ThumbnailSize = size;
  if (changed) Gallery.MarkAllForExport();
}

void TWebGalleryFrame::SetTargetFolder(const std::string& folder) {
  // The edit's change handler takes the folder into the settings.
  DirectoryEdit1->setText(QString::fromStdString(IncludeTrailingSlash(folder)));
  // Outside a guarded section, setText's textChanged handler already stores the folder. Inside one
  // that handler skips, so the call is made here.
  if (updating_) DirectoryEditChanged();
}

void TWebGalleryFrame::DirectoryEditChanged() {
  // The separator is added to whatever the edit holds: an emptied edit
  // names the root folder.
  const std::string text = DirectoryEdit1->text().toStdString();
  // Example: an empty edit gives "/", and "/home/a" gives "/home/a/" as the existing comment
  // describes.
  Gallery.SetTargetFolder(text.empty() ? std::string("/") : IncludeTrailingSlash(text));
}

// The list is rebuilt on every keystroke and holds at most one item. A partly typed or missing
// path leaves it empty. The error_code overload makes a failed check count as "not a file" instead
// of throwing.
void TWebGalleryFrame::MusicChanged() {
  TWebAudioList& list = Settings().Audio.AudioList;
  const std::string name = Filename_Music->text().toStdString();
  std::error_code ec;
  list.clear();
  if (!name.empty() && fs::is_regular_file(name, ec)) {
    TWebAudioItem item;
    item.AudioSource = name;
    item.AudioName = ExtractFileName(name);
    list.push_back(item);
  }
}

void TWebGalleryFrame::ExploreAlbumNode(int position) {
  const TAlbumSettings& a = Settings().Album;
  static const char* const subs[] = {"", "", "pictures/", "thumbnails/", "script/", "audio/", "memos/", "other/"};
  // Example: position 3 gives AlbumFolder plus "thumbnails/". Position 0 or less gives
  // TargetFolder, and 8 or more gives AlbumFolder alone.
  std::string folder = position <= 0 ? a.TargetFolder : a.AlbumFolder + (position < 8 ? subs[position] : "");
  std::error_code ec;
  // A folder not yet on disk falls back to the target folder.
  if (!fs::is_directory(folder, ec)) folder = a.TargetFolder;
  // When ShellExplore is not set, a double click does nothing.
  if (const auto& explore = CoreServices().ShellExplore) explore(folder);
}

// ---------------------------------------------------------------------------
// Projects.

void TWebGalleryFrame::LoadProjectClick() {
  // ChooseProjectFile(false) asks for a file to open, and ChooseProjectFile(true) in
  // SaveProjectClick asks for one to save.
  std::string file;
  if (ChooseProjectFile) {
    file = ChooseProjectFile(false);
  } else {
    file = ChooseWebFile(this, FileDialogDirectory(InitialProjectFolder), kWebProjectFilter).toStdString();
  }
  if (file.empty()) return;
  // The folder of the chosen file is kept in lastOpened_.
  lastOpened_ = fs::path(file).parent_path().string();
  LoadProject(file);
}

void TWebGalleryFrame::LoadProject(const std::string& fileName) {
  // A file whose first line is no project header changes nothing and the
  // window goes on as after a load; an error while reading stops here.
  const TWebProjectRead read = Gallery.LoadProject(fileName);
  if (!read.Ok && !read.NotProject) {
    ReportWebAlbumError(read.Error);
    return;
  }
  // Settings are shown before the page state and picture checks, so those work with the loaded
  // values.
  ShowSettings();
  UpdatePageState();
  CheckPicturesAfterLoad(PicList());
  // Example: no current picture and 5 pictures give k = 0. An empty list gives -1, and nothing is
  // selected.
  const int k = CurrentPicture() >= 0 ? CurrentPicture() : (PicList().empty() ? -1 : 0);
  if (k >= 0) SelectPicture(k);
}

void TWebGalleryFrame::SaveProjectClick() {
  std::string file;
  if (ChooseProjectFile) {
    file = ChooseProjectFile(true);
  } else {
    QFileDialog dialog(this, QString(), FileDialogDirectory(InitialProjectFolder));
    PrepareWebFileDialog(dialog, kWebProjectFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The suffix applies only to names typed without one. ChangeFileExt below is applied to every
    // chosen name, including names from the hook.
    dialog.setDefaultSuffix("wpf");
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      file = dialog.selectedFiles().first().toStdString();
  }
  if (file.empty()) return;
  // Titles typed in the grid are pushed into the project first, so the saved file holds them.
  if (titlesEdited_) ApplyGridTitles();
  try {
    Gallery.SaveProject(ChangeFileExt(file, ".wpf"));
  } catch (const std::exception& e) {
    // A failed save is reported and the window carries on. Nothing is rethrown.
    ReportWebAlbumError(e.what());
  }
}

// ---------------------------------------------------------------------------
// The build.

TWebBuildReport TWebGalleryFrame::BuildAlbum() {
  // With no pictures the build is refused and an empty report is returned.
  if (PicList().empty()) {
    MessageDlg("You have to Import at Least one file!", mtInformation, mbOK);
    return TWebBuildReport{};
  }
  // Pending grid titles and control values are written into the settings before building, since
  // the build reads only the settings.
  ApplyGridTitles();
  ReadSettings();
  TWebBuildReport report = Gallery.BuildAlbum();
  // The bar is cleared whether the build succeeded or not, and the report is passed back to the
  // caller.
  ProgressBar1->setValue(0);
  return report;
}
