// The main window's one-shot services: the file associations of the Options
// menu and the File- and Help-menu services around the picture (scanner,
// screenshot, wallpaper, error report, help and the web pages).
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/associations.h"
#include "app/calendar_form.h"
#include "app/dialog_support.h"
#include "app/form_scaling.h"
#include "app/layer_commands.h"
#include "app/document_dialogs.h"
#include "app/main_form.h"
#include "app/main_services.h"
#include "app/picture_load_save.h"
#include "app/program_folders.h"
#include "app/shell_utils.h"
#include "app/value_queries.h"
#include "dialogs/send_mail.h"
#include "imageio/imaging_io.h"
#include "platform/exceptions.h"
#include "platform/scanner.h"
#include "platform/ui/message_box.h"
#include "platform/ui/dialog_keys.h"

namespace fs = std::filesystem;

namespace {

TServiceDialogRunner& DialogRunner() {
  static TServiceDialogRunner runner;
  return runner;
}

TScreenGrabber& Grabber() {
  static TScreenGrabber grabber;
  return grabber;
}

TScanProgressHook& ScanProgressHook() {
  static TScanProgressHook hook;
  return hook;
}

TWallpaperSetter& WallpaperSetter() {
  static TWallpaperSetter setter;
  return setter;
}

bool GrabPrimaryScreen(TBitmap& bitmap) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return false;
  const QRect g = screen->geometry();
  return CaptureScreenArea(g.x(), g.y(), g.width(), g.height(), bitmap) && !bitmap.Empty();
}

// GNOME and the desktops built on its settings keep the background as a URI.
bool SetWallpaperWithGsettings(const std::string& file) {
  const QString tool = QStandardPaths::findExecutable("gsettings");
  if (tool.isEmpty()) return false;
  const QString uri = QUrl::fromLocalFile(QString::fromStdString(file)).toString();
  bool any = false;
  for (const char* key : {"picture-uri", "picture-uri-dark"}) {
    QProcess p;
    p.start(tool, {"set", "org.gnome.desktop.background", key, uri});
    if (p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) any = true;
  }
  return any;
}

// The picture with its visible layers; null when it cannot be made.
const TBitmap* ComposedPicture(TDocument& document) {
  try {
    if (document.State.HasLayers()) document.Compositor.ComposeLayers();
    const TBitmap* picture = document.Compositor.ViewSource();
    return picture && !picture->Empty() ? picture : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

bool NewProjectFromOutside(TFormMain_Vardo& form, TBitmap& picture, int dpi) {
  TDocument& document = form.Document;
  // A project that cannot be parked stays, and nothing new is made.
  if (!document.ParkCurrentProject()) return false;
  document.State.PictureSaved = true;
  PictureFileName = "newimage";
  SourcePictureFile = "newimage";
  if (dpi > 0) document.State.PictureDPI = TPictureDPI{dpi, dpi};
  document.NewProjectTakingBitmap(picture);
  return true;
}

void SetServiceDialogRunner(TServiceDialogRunner runner) { DialogRunner() = std::move(runner); }

int RunServiceDialog(QDialog& window) { return DialogRunner() ? DialogRunner()(window) : window.exec(); }

void SetScreenGrabber(TScreenGrabber grabber) { Grabber() = std::move(grabber); }

void SetScanProgressHook(TScanProgressHook hook) { ScanProgressHook() = std::move(hook); }

void SetWallpaperSetter(TWallpaperSetter setter) { WallpaperSetter() = std::move(setter); }

std::string WallpaperFolder() {
  return (fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) / "vardo")
      .string();
}

int ScannerStartResolution(int pictureDPI) { return std::clamp(pictureDPI, 90, 600); }

// --- The feedback form ---------------------------------------------------------------------------

TFeedbackForm::TFeedbackForm(QWidget* parent) : QDialog(parent) {
  setObjectName("FeedbackForm");
  setWindowTitle("Error Reports and Feedback");
  auto* layout = new QVBoxLayout(this);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setPlainText(
      "Please give a vote between 1 and 10 to the following:\n"
      "Amount and Quality of Features:\n"
      "Easy of Use:\n"
      "Speed and Stability:\n"
      "Help and Documentation:\n"
      "Price:\n"
      "Write your free comments under this line:\n"
      "\n"
      "(When you report a bug, please tell us your system: distribution, desktop and memory)\n");
  layout->addWidget(Memo1);
  CheckBoxNewsLetter = new QCheckBox("I want to join Vardo Redivivaroz NewsLetter", this);
  CheckBoxNewsLetter->setObjectName("CheckBoxNewsLetter");
  CheckBoxNewsLetter->setVisible(false);
  layout->addWidget(CheckBoxNewsLetter);
  CheckBoxAttachErrors = new QCheckBox("Attach the errors file", this);
  CheckBoxAttachErrors->setObjectName("CheckBoxAttachErrors");
  CheckBoxAttachErrors->setChecked(true);
  layout->addWidget(CheckBoxAttachErrors);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* send = buttons->addButton("Send", QDialogButtonBox::AcceptRole);
  send->setObjectName("BtnOk");
  QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  cancel->setObjectName("btncancel");
  SetDialogButtons(this, send, cancel);
  connect(send, &QPushButton::clicked, this, [this] { BtnOkClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { btncancelClick(); });
  layout->addWidget(buttons);
  resize(460, 380);
  FormCreate();
}

void TFeedbackForm::FormCreate() {
  AdjustFormToScreen(this, 800, 600);
  setResult(0);
}
void TFeedbackForm::BtnOkClick() { done(1); }
void TFeedbackForm::btncancelClick() { done(2); }

bool RunFeedbackDialog(TFeedbackAnswer& answer, QWidget* parent) {
  TFeedbackForm form(parent);
  // The form's own caption names what it is; shown for feedback it asks for it.
  form.setWindowTitle(kFeedbackCaption);
  if (RunServiceDialog(form) != 1) return false;
  // The memo's lines: a final line break starts no further line.
  TStringList memo;
  memo.SetText(form.Memo1->toPlainText().toStdString());
  if (answer.Lines)
    for (int i = 0; i < memo.Count(); ++i) answer.Lines->Add(memo[i]);
  answer.JoinNewsletter = form.CheckBoxNewsLetter->isChecked();
  answer.AttachErrorLog = form.CheckBoxAttachErrors->isChecked();
  return true;
}

// --- The scanner's source list ---------------------------------------------------------------------

TScannerSourceDialog::TScannerSourceDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("ScannerSourceDialog");
  setWindowTitle("Select Source");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Sources:", this));
  SourceList = new QListWidget(this);
  SourceList->setObjectName("SourceList");
  layout->addWidget(SourceList);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("Select");
  SetDialogButtons(this, buttons->button(QDialogButtonBox::Ok), buttons->button(QDialogButtonBox::Cancel));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(SourceList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  layout->addWidget(buttons);
  std::string error;
  for (const TScannerSource& s : ScannerSources(&error)) {
    auto* item = new QListWidgetItem(QString::fromStdString(s.Caption()), SourceList);
    item->setData(Qt::UserRole, QString::fromStdString(s.Name));
  }
  // The source chosen last comes up chosen again, while it is still there;
  // else the first one, the default.
  if (SourceList->count() > 0) SourceList->setCurrentRow(0);
  for (int i = 0; i < SourceList->count(); ++i)
    if (SourceList->item(i)->data(Qt::UserRole).toString().toStdString() == ChosenSource) SourceList->setCurrentRow(i);
  keptSource_ = SelectedSource();
  resize(360, 240);
  AdjustFormToScreen(this, 800, 600);
}

std::string TScannerSourceDialog::SelectedSource() const {
  const QListWidgetItem* item = SourceList->currentItem();
  return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

// --- The handlers ---------------------------------------------------------------------------------

void TFormMain_Vardo::FileAssociations1Click() {
  if (MessageDlg(kAssociateQuestion, mtConfirmation, mbYesNo) != mrYes) return;
  // Row by row, the type name also the description. Success is silent, and
  // so is the refusal of a user who may not change the associations; a write
  // that fails raises like any other error and reaches the error log.
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  const TAssociationFolders folders = UserAssociationFolders();
  for (const TAssociationRow& row : VardoAssociationRows())
    RegisterFileAssociation(UserIsAdministrator, row.Extension, row.TypeName, row.TypeName, "open", program, folders);
}

namespace {

void AcquirefromScanner1Click(TFormMain_Vardo& form) {
  // SANE starts once for the whole acquisition and is closed when it ends.
  TScannerSession scanner;
  TScannerSourceDialog sources(&form);
  if (sources.SourceList->count() == 0) {
    MessageDlg(kNoScanner, mtInformation, mbOK);
    return;
  }
  // Cancel leaves the choice as it was: the scan goes on from the kept source.
  const bool chosen = RunServiceDialog(sources) == QDialog::Accepted && !sources.SelectedSource().empty();
  const std::string source = chosen ? sources.SelectedSource() : sources.KeptSource();
  if (source.empty()) return;
  TScannerSourceDialog::ChosenSource = source;

  TInputQueryOptions query;
  query.Caption = kScannerResolutionCaption;
  query.MinValue = 90;
  query.MaxValue = 600;
  query.Increment = 5;
  // The resolution of the last picture, also after its project was closed.
  query.Value = ScannerStartResolution(form.Document.State.PictureDPI.X);
  if (!InputQueryValue(query)) return;
  const int resolution = int(std::nearbyint(query.Value));

  // The scan runs on a worker; this loop keeps the window answering and
  // offers Cancel.
  TScanJob job;
  job.Start(source, resolution);
  QProgressDialog progress("Scanning..", "Cancel", 0, 1000, &form);
  progress.setObjectName("ScanProgress");
  progress.setWindowTitle("Acquire from Scanner..");
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  QObject::connect(&progress, &QProgressDialog::canceled, [&job] { job.Cancel(); });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (job.State() != TScanState::Running) {
      loop.quit();
      return;
    }
    if (job.BytesExpected() > 0)
      progress.setValue(int(std::min<int64_t>(999, job.BytesRead() * 1000 / job.BytesExpected())));
  });
  if (ScanProgressHook()) ScanProgressHook()(progress);
  poll.start(20);
  if (job.State() == TScanState::Running && !progress.wasCanceled()) loop.exec();
  poll.stop();
  job.Wait();
  // A scan that ended just as Cancel was pressed is dropped all the same.
  const bool cancelled = progress.wasCanceled();
  progress.reset();
  TBitmap picture;
  if (cancelled || job.State() != TScanState::Done || !job.Take(picture)) {
    MessageDlg(kScanningAborted, mtInformation, mbOK);
    return;
  }
  // The scanned picture arrives through the input/output component, as
  // every acquired picture does.
  TBitmap acquired;
  TImagingIO io;
  io.SetAttachedBitmap(&acquired);
  TIOParamsVals* params = nullptr;
  io.AcquiredBitmap(picture, params);
  NewProjectFromOutside(form, acquired, resolution);
}

void NewfromScreenshot1Click(TFormMain_Vardo& form) {
  // The screen is captured first: a failed grab leaves every project as it was.
  TBitmap shot;
  // The whole program leaves the screen, not only the main window: the tool
  // windows, the browser and any other window of ours would otherwise be in
  // the picture (a window manager need not hide them with the main window).
  // They are minimised, not hidden: hiding and showing again would run their
  // show handlers (the browser would read its folder anew and forget its
  // selection).
  struct TWindowAway {
    QPointer<QWidget> Window;
    QPoint Place;
    Qt::WindowStates State;
  };
  std::vector<TWindowAway> away;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == &form || !w->isVisible() || w->isMinimized()) continue;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) continue;
    away.push_back({w, w->pos(), w->windowState()});
  }
  for (const TWindowAway& a : away) a.Window->setWindowState(a.State | Qt::WindowMinimized);
  const bool wasMinimized = form.isMinimized();
  const Qt::WindowStates before = form.windowState();
  form.showMinimized();
  QEventLoop pause;
  QTimer::singleShot(kScreenshotDelayMs, &pause, &QEventLoop::quit);
  pause.exec();
  const bool grabbed = Grabber() ? Grabber()(shot) : GrabPrimaryScreen(shot);
  // Restored as it was: a maximised window comes back maximised, the others
  // where they stood.
  if (!wasMinimized) {
    form.setWindowState(before & ~Qt::WindowMinimized);
    form.show();
  }
  for (const TWindowAway& a : away)
    if (a.Window) {
      a.Window->setWindowState(a.State);
      a.Window->move(a.Place);
    }
  if (!grabbed || shot.Empty()) {
    MessageDlg(kScreenshotFailed, mtWarning, mbOK);
    return;
  }
  shot.SetPixelFormat(pf24bit);
  // The resolution in force stays: a screenshot brings none of its own.
  NewProjectFromOutside(form, shot, 0);
}

void SetasWindowsWallpaper1Click(TFormMain_Vardo& form) {
  TDocument& document = form.Document;
  if (!document.State.ProjectLoaded) return;
  document.Layers.CommitLayerResize();
  const TBitmap* picture = ComposedPicture(document);
  const fs::path file = fs::path(WallpaperFolder()) / kWallpaperName;
  try {
    if (!picture) throw std::runtime_error("the picture could not be composed");
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    TBitmap copy;
    copy.Assign(*picture);
    copy.SetPixelFormat(pf24bit);
    copy.SaveToFile(file);
  } catch (const std::exception& e) {
    MessageDlg(kWallpaperFailed + file.string() + " (" + e.what() + ")", mtError, mbOK);
    return;
  }
  const bool set = WallpaperSetter() ? WallpaperSetter()(file.string()) : SetWallpaperWithGsettings(file.string());
  if (!set) MessageDlg(kWallpaperSaved + file.string() + kWallpaperSetYourself, mtInformation, mbOK);
}

void JointheNewsLetter1Click(TFormMain_Vardo& form) {
  TStringList lines;
  TFeedbackAnswer answer;
  answer.Lines = &lines;
  if (!RunFeedbackDialog(answer, &form)) return;
  const bool joinNewsLetter = answer.JoinNewsletter, attachErrors = answer.AttachErrorLog;
  const fs::path feedback = fs::path(TempBaseFolder) / kFeedbackFileName;
  const fs::path errors = fs::path(TempBaseFolder) / kErrorLogName;
  // A report that cannot be written was never handed over: the write error
  // goes on to the error handler, which shows and logs it.
  lines.SaveToFile(feedback);
  TMAPIMail mail;
  mail.Subject = kFeedbackSubject;
  mail.Recipients.Add(kSupportAddress);
  mail.Attachments.Add(feedback.string());
  const bool withErrors = attachErrors && fs::exists(errors);
  if (withErrors) mail.Attachments.Add(errors.string());
  mail.Body = std::string(kFeedbackBody) + (joinNewsLetter ? "yes" : "No");
  mail.EditDialog = false;
  if (!::InstanceTempFolder.empty()) mail.AttachmentFolder = fs::path(::InstanceTempFolder) / "mail";
  if (!mail.Send()) {
    // Nothing is lost: the report and the error log stay for another try.
    MessageDlg(kFeedbackFailed + mail.LastErrorText(), mtError, mbOK);
    return;
  }
  // The mail program has its own copies now.
  std::error_code ec;
  fs::remove(feedback, ec);
  if (withErrors) fs::remove(errors, ec);
  MessageDlg(kFeedbackThanks, mtInformation, mbOK);
}

void Creaoggettocalendario2Click(TFormMain_Vardo& form) {
  // Modal: the main window and its tool windows wait while it is open.
  // Like the image dialogs it holds the main windows and the selection's
  // outline while it is open (its FormCreate and FormClose), and hands the
  // keyboard back when it closes.
  if (!form.DialogHost) form.DialogHost = new TMainDialogHost(form);
  TCalendarform maker(form.Document.State.ZoomFactor, [&form](const TBitmap& object) {
    SaveObjectClipboard(object);
    TBitmap shown;
    shown.Assign(object);
    form.ShowCurrentObject(shown);
    form.UpdateCommands();
  }, &form);
  maker.MainColorDialog = [&form](TColor& color) { return RunColorDialog1(form, color, false); };
  if (form.isVisible()) maker.move(form.geometry().center() - maker.rect().center());
  RunServiceDialog(maker);
}

void Contents1Click() {
  const std::string help = HelpIndexPath();
  if (!fs::exists(help)) {
    MessageDlg(kHelpNotFound + help, mtInformation, mbOK);
    return;
  }
  OpenOrReport(help, "the help");
}

}  // namespace

bool OpenOrReport(const std::string& target, const std::string& what) {
  if (ShellExecuteVerb("open", target)) return true;
  // A desktop without a program for the page would otherwise look as if the
  // command did nothing at all.
  MessageDlg("Couldnt show " + what + ": no program of this desktop opens " + target, mtError, mbOK);
  return false;
}

void TFormMain_Vardo::ConnectServiceCommands() {
  TMainCommands& c = *Commands;
  c.Connect("FileAssociations1", [this] { FileAssociations1Click(); });
  c.Connect("AcquirefromScanner1", [this] { AcquirefromScanner1Click(*this); });
  c.Connect("NewfromScreenshot1", [this] { NewfromScreenshot1Click(*this); });
  c.Connect("SetasWindowsWallpaper1", [this] { SetasWindowsWallpaper1Click(*this); });
  c.Connect("JointheNewsLetter1", [this] { JointheNewsLetter1Click(*this); });
  c.Connect("Contents1", [] { Contents1Click(); });
  c.Connect("Creaoggettocalendario2", [this] { Creaoggettocalendario2Click(*this); });
  c.Connect("TakeThePoll1", [] { OpenOrReport(kPollAddress, "the poll page"); });
  c.Connect("GotoVardoRedivivarozHomePage1", [] { OpenOrReport(kHomePageAddress, "the home page"); });
  ConnectShellPieces(*this);
}
