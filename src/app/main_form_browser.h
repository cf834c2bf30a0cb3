#pragma once
// The main window's side of the picture browser windows: the "Browse
// Pictures.." window and the pictures it loads, the thumbnail picker of the
// tool windows, the "File Information" window and the web album builder.
//
// One object, owned by the main window (a child QObject), keeps the windows
// and the handlers; the main window's commands reach it through
// TFormMain_Vardo::ConnectBrowserCommands.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <string>
#include <vector>

#include "browser/browse_pictures_form.h"
#include "webalbum/web_gallery_form.h"

class QWidget;
class TFormMain_Vardo;
class TPictureFilesPrevform;
class TThumbsbrowser_InfoForm;

class TMainBrowserWindows : public QObject {
  Q_OBJECT

 public:
  explicit TMainBrowserWindows(TFormMain_Vardo& form);
  ~TMainBrowserWindows() override;

  // "Browse Pictures..": the window is made once and shown; the floating
  // tool windows close while it is open, the Tools, Layers and Gradients
  // windows remembering whether they were shown ("IsVisible"), and every
  // window remembering where it stood.
  void BrowsePictures1Click();
  // Opens the browser's selected pictures, in the order of selection, each
  // as a new project turned as its cell shows it; then the window goes.
  void BrowserLoadFiles();
  // The browser window closed: the windows that were shown come back where
  // they stood (the Clone Source window only to the project it belongs to),
  // and every window of the program stands wholly on the screen.
  void BrowserClosed();
  TBrowsePicturesform* BrowsePicturesform() const { return browse_; }

  // The thumbnail picker beside a screen point: mode 1 textures, 2 brushes,
  // 3 patterns, 4 gradient presets; thumbnails of `size` pixels.
  void ShowFilesPreview(QPoint at, int mode, int size, const std::string& folder);

  // "File Information": the file the current picture came from.
  void FileInformation1Click();

  // "Create Web Album..": the builder, made once while it is open.
  void CreateWebAlbum1Click();
  TWebGalleryForm* WebGalleryForm() const { return album_; }

 private:
  void PickerInitialized(int mode);
  void Picked(int mode);
  // The floating windows closed for the browser.
  std::vector<QWidget*> WindowsClosedForBrowser() const;

  // A window shown when the browser opened, and where its frame stood.
  struct TShownWindow {
    QPointer<QWidget> Window;
    QPoint Place;
    bool Closed = false;  // closed for the browser
  };
  std::vector<TShownWindow> shownBefore_;
  int projectBefore_ = 0;  // the project current when the browser opened

  TFormMain_Vardo& form_;
  QPointer<TBrowsePicturesform> browse_;
  QPointer<TWebGalleryForm> album_;
};
