// The main window's side of the picture browser windows.
#include "app/main_form_browser.h"

#include <QApplication>
#include <QPointer>
#include <QSpinBox>
#include <algorithm>

#include "app/dialog_support.h"
#include "app/file_copy.h"
#include "app/layers_window.h"
#include "app/main_form.h"
#include "app/program_folders.h"
#include "app/screen_info.h"
#include "app/tool_windows.h"
#include "browser/browse_pictures_form.h"
#include "browser/picture_files_prev_form.h"
#include "browser/picture_load_thread.h"
#include "browser/thumbs_info_form.h"
#include "browser/thumbs_browser.h"
#include "dialogs/clone_source_window.h"
#include "dialogs/gradients_window.h"
#include "dialogs/objects_repository_window.h"
#include "dialogs/texture_window.h"
#include "platform/core_services.h"
#include "platform/ui/window_placement.h"

namespace {

// The index of a file in a list, -1 when it is not there.
int IndexOfFile(const std::vector<std::string>& files, const std::string& name) {
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i] == name) return int(i);
  return -1;
}

}  // namespace

TMainBrowserWindows::TMainBrowserWindows(TFormMain_Vardo& form) : QObject(&form), form_(form) {}

TMainBrowserWindows::~TMainBrowserWindows() {
  if (PictureFilesPrevform) PictureFilesPrevform->OnPicked = nullptr;
  delete album_.data();
  CoreServices().DisableMainWindows = nullptr;
  CoreServices().EnableMainWindows = nullptr;
  // Preview loads of the Picture Info windows end before the program does.
  TThumbsBrowser_LoadPicThread::WaitForAll();
}

// ---------------------------------------------------------------------------
// Browse Pictures.

std::vector<QWidget*> TMainBrowserWindows::WindowsClosedForBrowser() const {
  return {form_.RollUp,
          form_.Form22,
          form_.gradientform,
          form_.Form8.data(),
          form_.findChild<TObjectsform*>(),
          form_.form18};
}

void TMainBrowserWindows::BrowsePictures1Click() {
  if (!browse_) {
    browse_ = new TBrowsePicturesform(&form_);
    browse_->OnLoadFiles = [this](TBrowsePicturesform*) { BrowserLoadFiles(); };
    browse_->OnClosed = [this](TBrowsePicturesform*) { BrowserClosed(); };
  }
  // A second "Browse Pictures.." only brings the open browser to the front:
  // the tool windows are closed already, and what was shown before the
  // first one must not be forgotten.
  const std::vector<QWidget*> closing = WindowsClosedForBrowser();
  // What was shown before the first "Browse Pictures.." is remembered once: a
  // second one, while the browser is open, must not forget it.
  if (!browse_->isVisible()) {
    shownBefore_.clear();
    const TDocumentState& s = form_.Document.State;
    projectBefore_ = s.ProjectLoaded ? s.CurrentProject : 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      const Qt::WindowType type = w->windowType();
      if (w == &form_ || w == browse_ || !w->isVisible() ||
          (type != Qt::Tool && type != Qt::Window && type != Qt::Dialog))
        continue;
      const bool closed = std::find(closing.begin(), closing.end(), w) != closing.end();
      shownBefore_.push_back(TShownWindow{w, w->pos(), closed});
    }
  }
  // The floating tool windows make room for the browser, also those opened
  // again while it shows; the three that come back with its closing remember
  // whether they were shown.
  for (QWidget* w : std::initializer_list<QWidget*>{form_.RollUp, form_.Form22, form_.gradientform}) {
    form_.SaveToolWindowVisible(w);
    if (w) w->close();
  }
  // The Objects Repository and Clone Source windows are only hidden:
  // closing would free them (and the clone source chosen), and they come
  // back when the browser closes.
  auto* objects = form_.findChild<TObjectsform*>();
  for (QWidget* w : closing)
    if (w && w->isVisible()) {
      if (w == objects || w == form_.Form8)
        w->hide();
      else
        w->close();
    }
  browse_->show();
  browse_->raise();
  browse_->activateWindow();
}

void TMainBrowserWindows::BrowserLoadFiles() {
  if (!browse_) return;
  TThumbsBrowser& b = *browse_->ThumbsBrowser1;
  std::vector<std::pair<std::string, int>> picks;
  // Each picture opens as its file stores it, turned by its cell's mark: a
  // quarter clockwise or counter-clockwise, or not at all.
  for (int i = 0; i < b.SelectedCount(); ++i)
    if (const TThumbEx* item = b.GetSelectedThumb(i))
      picks.emplace_back(item->FFileName_Full, item->FRotation == kMarkClockwise          ? 1
                                               : item->FRotation == kMarkCounterClockwise ? 3
                                                                                          : 0);
  for (const auto& [file, turns] : picks) form_.Document.OpenPictureAsProject(file, false, turns);
  // What the opening left to be done is done before the window goes.
  QCoreApplication::processEvents();
  const QPointer<TBrowsePicturesform> window = browse_;
  browse_ = nullptr;
  if (!window) return;
  if (window->isVisible()) window->close();
  window->deleteLater();
}

void TMainBrowserWindows::BrowserClosed() {
  form_.RestoreToolWindows();
  // The other windows closed for the browser come back as well; the Clone
  // Source window only while its project is still the current one.
  const TDocumentState& s = form_.Document.State;
  const bool sameProject = s.ProjectLoaded && s.CurrentProject == projectBefore_;
  for (const TShownWindow& shown : shownBefore_) {
    QWidget* w = shown.Window;
    if (!w) continue;
    if (shown.Closed) {
      if (!w->isVisible() && (w != form_.Form8 || sameProject)) w->show();
      // Where it stood, not where a window system would put it anew.
      if (w->isVisible()) w->move(shown.Place);
    }
    // A window that stayed open is left where the user has it, on the screen.
    if (w->isVisible()) KeepWindowOnScreen(w);
  }
  shownBefore_.clear();
}

// ---------------------------------------------------------------------------
// The thumbnail picker.

void TMainBrowserWindows::ShowFilesPreview(QPoint at, int mode, int size, const std::string& folder) {
  if (TPictureFilesPrevform* old = PictureFilesPrevform) {
    // The old picker goes without reporting anything.
    old->OnPicked = nullptr;
    old->ThumbsBrowser1->OnInitialized = nullptr;
    old->close();
  }
  auto* picker = new TPictureFilesPrevform(&form_);
  PictureFilesPrevform = picker;
  picker->show();
  picker->move(PickerLeft(at.x(), picker->width(), ScreenInfo().Width), at.y());
  picker->FMode = uint8_t(mode);
  picker->OnPicked = [this, mode](TPictureFilesPrevform*) { Picked(mode); };
  TThumbsBrowser& b = *picker->ThumbsBrowser1;
  b.OnInitialized = [this, mode](TThumbsBrowser*) { PickerInitialized(mode); };
  b.SetFilter(mode == kPickGradients ? "*.gdt" : "*.*");
  b.SetBuffer_ThumbSize(uint32_t(size));
  b.SetThumbSize(uint32_t(size));
  b.BrowseFolder(folder);
}

void TMainBrowserWindows::PickerInitialized(int mode) {
  TPictureFilesPrevform* picker = PictureFilesPrevform;
  if (!picker) return;
  TThumbsBrowser& b = *picker->ThumbsBrowser1;
  switch (mode) {
    case kPickTextures:
      if (TTextureWindow* w = form_.form18) {
        const int n = w->UpDown2->value();
        if (n >= 0 && n < int(w->TextureFiles.size())) b.SelectThumbByFileName(w->TextureFiles[size_t(n)], true);
      }
      break;
    case kPickBrushes:
      if (TRollUp* r = form_.RollUp) {
        // The brush folder is read again, as the picker has just listed it
        // (the list starts over at its first brush); the picker shows the
        // brush number that was current before.
        const int previous = r->CurrentBrush;
        r->LoadBrushFileList(BrushesFolder);
        if (previous >= 0 && previous < int(r->BrushFiles.size()))
          b.SelectThumbByFileName(r->BrushFiles[size_t(previous)], true);
      }
      break;
    case kPickPatterns:
      b.SelectThumbByFileName(DefaultPatternFile, true);
      break;
    default: break;
  }
}

void TMainBrowserWindows::Picked(int mode) {
  TPictureFilesPrevform* picker = PictureFilesPrevform;
  if (!picker) return;
  TThumbsBrowser& b = *picker->ThumbsBrowser1;
  const TThumbEx* clicked = b.ClickedThumb();
  const bool selected = b.SelectedIndex() >= 0 && clicked;
  // The lists of the tool windows may be ordered differently from the
  // browser, so the picked file is looked up by its name.
  switch (mode) {
    case kPickTextures:
      if (TTextureWindow* w = form_.form18; w && selected) {
        const int n = IndexOfFile(w->TextureFiles, clicked->FFileName_Full);
        if (n >= 0) w->SelectTextureByName(clicked->FFileName_Full);
      }
      break;
    case kPickBrushes:
      if (TRollUp* r = form_.RollUp) {
        // Nothing selected gives the built-in brush.
        const int n = selected ? IndexOfFile(r->BrushFiles, clicked->FFileName_Full) : -1;
        r->UpDown1->setValue(n);
        r->CurrentBrush = n;
        r->ShowCurrentBrush();
      }
      break;
    case kPickPatterns:
      if (selected) DefaultPatternFile = clicked->FFileName_Full;
      break;
    case kPickGradients:
      if (TGradientsWindow* g = form_.gradientform; g && clicked) {
        g->LoadGradientFromFile(clicked->FFileName_Full);
        if (form_.DialogHost) form_.DialogHost->ShowToolWindow(g, TGradientsWindow::kSection);
        g->raise();
      }
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Picture Info.

void TMainBrowserWindows::FileInformation1Click() {
  // The information window is a look only: whatever goes wrong in it is let go.
  try {
    ShowFileInformation(PictureFileName, &form_);
  } catch (const std::exception&) {
  }
}

// ---------------------------------------------------------------------------
// The web album builder.

void TMainBrowserWindows::CreateWebAlbum1Click() {
  if (!album_) {
    album_ = new TWebGalleryForm(&form_);
    // The album's plain copies (icons, texture, music) go through the file
    // copy component, which replaces without asking and tells of a failure.
    album_->Frame->Gallery.Hooks.CopyFile = [](const std::string& source, const std::string& target) {
      TFileCopy copy;
      copy.SetShowOverwrite(false);
      copy.SetSourceFile(source);
      copy.SetTargetFile(target);
      return copy.Copy();
    };
  }
  album_->show();
  album_->raise();
  album_->activateWindow();
}

// ---------------------------------------------------------------------------
// The commands.

void TFormMain_Vardo::ConnectBrowserCommands() {
  if (!BrowserWindows) BrowserWindows = new TMainBrowserWindows(*this);
  InstallPictureInfoWindow();
  // The web album builder switches the main windows off while it is open.
  CoreServices().DisableMainWindows = [this] {
    if (DialogHost) DialogHost->DisableMainWindows();
  };
  CoreServices().EnableMainWindows = [this] {
    if (DialogHost) DialogHost->EnableMainWindows();
    UpdateCommands();
  };
  TMainCommands& c = *Commands;
  c.Connect("FileInformation1", [this] { BrowserWindows->FileInformation1Click(); });
  c.Connect("BrowsePictures1", [this] { BrowserWindows->BrowsePictures1Click(); });
  c.Connect("CreateWebAlbum1", [this] { BrowserWindows->CreateWebAlbum1Click(); });
}

void TMainDialogHost::ShowFilesPreview(QPoint at, int purpose, int thumbnailSize, const std::string& folder) {
  if (form_.BrowserWindows) form_.BrowserWindows->ShowFilesPreview(at, purpose, thumbnailSize, folder);
}
