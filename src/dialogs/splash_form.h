#pragma once
// The program's picture with its version: the splash window while the
// program starts (with a line of what is loading) and the about window of
// the Help menu (with the credits beside the picture). A click on the
// picture closes it; the small picture opens the maker's web page.
//
// The splash closes itself as soon as any other window shows while it is up
// (a message box of the start-up, say), so that it never hides one.
#include <QWidget>
#include <functional>
#include <string>

#include "platform/types.h"

class QLabel;
class QPlainTextEdit;

// The version the window shows.
inline constexpr const char* kSplashVersion = "5.2.1";

class TSplashForm : public QWidget {
  Q_OBJECT
 public:
  // onLink: what a click on the small picture opens.
  TSplashForm(TColor memoColor, std::function<void()> onLink, QWidget* parent = nullptr);
  ~TSplashForm() override;

  // Shows the credits beside the picture (the about window).
  void ShowCredits();
  void Image1Click();
  void Image2Click();

  QWidget* Panel1 = nullptr;
  QLabel* Image1 = nullptr;  // the program's picture
  QLabel* Lab_LoadingInfos = nullptr;
  QLabel* Label_version = nullptr;
  QLabel* Image2 = nullptr;  // the web link
  QWidget* Panel2 = nullptr;  // the credits
  QPlainTextEdit* Memo1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<void()> onLink_;
};

// The one instance (null when none is open).
extern TSplashForm* Form12;

// The program's picture, drawn in code.
QImage SplashPicture();
// The credits text.
std::string SplashCredits();

// Start-up: the splash centred on the screen, shown at once, its width the
// picture's. Closed by CloseSplash, by a click, or when another window shows.
TSplashForm* ShowSplash(TColor memoColor, std::function<void()> onLink);
void CloseSplash();
// The loading line of the splash ("Loading PHP Plugins.."); nothing when no
// splash is up.
void SetSplashLoadingInfo(const std::string& text);
// The about window: any open instance is closed first; the credits show.
TSplashForm* ShowAbout(TColor memoColor, std::function<void()> onLink, QWidget* parent);
