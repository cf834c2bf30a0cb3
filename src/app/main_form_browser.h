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

class QWidget;
class TBrowsePicturesform;
class TFormMain_Vardo;
class TPictureFilesPrevform;
class TThumbsbrowser_InfoForm;
class TWebGalleryForm;

class TMainBrowserWindows : public QObject {
  Q_OBJECT

 public:
  explicit TMainBrowserWindows(TFormMain_Vardo& form);
  ~TMainBrowserWindows() override;

  // The thumbnail picker beside a screen point: mode 1 textures, 2 brushes,
  // 3 patterns, 4 gradient presets; thumbnails of `size` pixels.
  void ShowFilesPreview(QPoint at, int mode, int size, const std::string& folder);

  // "File Information": the file the current picture came from.
  void FileInformation1Click();

 private:
  void PickerInitialized(int mode);
  void Picked(int mode);

  TFormMain_Vardo& form_;
};
