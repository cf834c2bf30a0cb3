#pragma once
// The File- and Help-menu services of the main window beside editing: new
// pictures from a scanner and from a screenshot, the wallpaper, the error
// report, help and the web pages. Their windows and the outside world
// (screen, desktop settings, dialogs) go through hooks that tests replace.
#include <QDialog>
#include <functional>
#include <string>

#include "platform/string_list.h"

class QCheckBox;
class QListWidget;
class QPlainTextEdit;
class TBitmap;
class TFormMain_Vardo;

// --- Texts -------------------------------------------------------------------------------------
inline constexpr const char* kScanningAborted = "Scanning Aborted";
inline constexpr const char* kScannerResolutionCaption = "Choose Resolution of Scanner:";
inline constexpr const char* kNoScanner = "No scanner was found";
inline constexpr const char* kHelpNotFound = "Couldnt find Help file: ";
inline constexpr const char* kScreenshotFailed = "The screen could not be captured; nothing was changed";
inline constexpr const char* kWallpaperName = "vardo_wall.bmp";
inline constexpr const char* kWallpaperSaved = "The picture was saved as the wallpaper file ";
inline constexpr const char* kWallpaperSetYourself = "; set it as the desktop background in your desktop's settings";
inline constexpr const char* kWallpaperFailed = "The wallpaper file could not be written: ";
inline constexpr const char* kFeedbackSubject = "Vardo Redivivaroz 4 Feedback";
inline constexpr const char* kFeedbackCaption = "Give us your contribute";
inline constexpr const char* kFeedbackBody = "Vardo Redivivaroz v. 5.2.1   5.2.1; Join NewsLetter: ";
inline constexpr const char* kFeedbackThanks =
    "Thank You very Much for letting us know your ideas on Vardo Redivivaroz v. 5.2.1 ";
inline constexpr const char* kFeedbackFailed = "The report could not be handed to your mail program: ";
inline constexpr const char* kFeedbackFileName = "feedback.txt";
inline constexpr const char* kSupportAddress = "support@vardo.example.org";
inline constexpr const char* kPollAddress = "https://vardo.example.org/poll";
inline constexpr const char* kHomePageAddress = "https://vardo.example.org/";
// The pause before the screen is captured, so that the minimised window is gone.
inline constexpr int kScreenshotDelayMs = 400;

// A new project, named "newimage" and counted as saved, from a picture that
// came from outside (clipboard, scanner, screen), taking the bitmap's pixels;
// the current one is parked first. Both resolutions become `dpi`; with 0 the
// resolution stays as the last picture left it. False when it could not be
// parked.
bool NewProjectFromOutside(TFormMain_Vardo& form, TBitmap& picture, int dpi);

// --- Hooks --------------------------------------------------------------------------------------
// Runs one of the services' modal windows and returns its result (QDialog's
// Accepted / Rejected, or the form's own modal result). Default: exec().
using TServiceDialogRunner = std::function<int(QDialog& window)>;
void SetServiceDialogRunner(TServiceDialogRunner runner);
int RunServiceDialog(QDialog& window);

// Called with the scan's progress window once the scan has started (tests
// press its Cancel there).
class QProgressDialog;
using TScanProgressHook = std::function<void(QProgressDialog& progress)>;
void SetScanProgressHook(TScanProgressHook hook);

// Captures the whole screen into a 24-bit bitmap; false when it cannot.
// Default: the primary screen through CaptureScreenArea.
using TScreenGrabber = std::function<bool(TBitmap& bitmap)>;
void SetScreenGrabber(TScreenGrabber grabber);

// Sets the desktop background to a file; false when the desktop has no way
// this program knows. Default: gsettings (GNOME's and its relatives' schema).
using TWallpaperSetter = std::function<bool(const std::string& file)>;
void SetWallpaperSetter(TWallpaperSetter setter);

// The folder of the wallpaper file: the program's folder in the user's data folder.
std::string WallpaperFolder();

// --- Windows ------------------------------------------------------------------------------------
// "Error Reports and Feedback": the questionnaire memo, the hidden newsletter
// box and "Attach the errors file". Modal results: 1 "Send", 2 "Cancel".
class TFeedbackForm : public QDialog {
  Q_OBJECT
 public:
  explicit TFeedbackForm(QWidget* parent = nullptr);
  void FormCreate();
  void BtnOkClick();
  void btncancelClick();
  QPlainTextEdit* Memo1 = nullptr;
  QCheckBox* CheckBoxNewsLetter = nullptr;
  QCheckBox* CheckBoxAttachErrors = nullptr;
};
// The answer of the feedback window: the caller's list that the memo's lines
// are appended to, and the two check boxes.
struct TFeedbackAnswer {
  TStringList* Lines = nullptr;
  bool JoinNewsletter = false;
  bool AttachErrorLog = false;
};
// Builds the form anew and runs it; on "Send" the memo's lines are appended
// to the answer's list, the boxes' states go into it, and the result is true.
// Any other close gives false and leaves the answer untouched.
bool RunFeedbackDialog(TFeedbackAnswer& answer, QWidget* parent = nullptr);

// The source choice of "Acquire from Scanner..": the sources SANE lists.
class TScannerSourceDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TScannerSourceDialog(QWidget* parent = nullptr);
  QListWidget* SourceList = nullptr;
  std::string SelectedSource() const;
  // The source in force before the dialog ran: the one chosen last while it
  // is still listed, else the first (the default); empty without sources.
  const std::string& KeptSource() const { return keptSource_; }
  // The source chosen last, kept for the next acquisition of this run.
  static inline std::string ChosenSource;

 private:
  std::string keptSource_;
};

// The starting value of the resolution question: the picture's horizontal
// resolution within 90..600.
int ScannerStartResolution(int pictureDPI);

// --- Object pieces (main_form_objects.cpp) ----------------------------------------------------
// The open dialog of the picture commands: a preview beside the list, the
// entries 1 "Images/clipart", 2 "Selections", 3 "Vardo Objects", 4 "PNG 32 bit
// with Alpha Channel", 5 "BMP 32 bit with Alpha Channel", `entry` shown,
// several files at once, starting in `folder`.
std::vector<std::string> ChooseObjectPictureFiles(QWidget* parent, const std::string& folder, int entry);

// --- Shell pieces (main_form_shell.cpp) --------------------------------------------------------
class QAction;
class QMenu;
// Copies a menu item into `target` with its caption, hint, icon, check and
// states; a sub-menu is copied with all its items. The copy runs the original.
QAction* CopyMenuItem(QMenu* target, QAction* source);
// Rebuilds `popup` from the items of `menu`.
void CloneMenuInto(QMenu* popup, QMenu* menu);
// The Layers window's command menu the layer label opens: the text layers'
// when its text page shows, else the image layers'; null without the window.
QMenu* LayerLabelMenu(TFormMain_Vardo& form);
void Label_layerClick(TFormMain_Vardo& form);
// "Align Left" / "Align Right" of the side panel; the side is remembered
// for the next start.
void AlignSidePanel(TFormMain_Vardo& form, bool left);
// Connects the pieces above to the window (called by ConnectServiceCommands).
void ConnectShellPieces(TFormMain_Vardo& form);
