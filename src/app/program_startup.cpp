#include "app/program_startup.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/associations.h"
#include "app/core_services_setup.h"
#include "app/document_dialogs.h"
#include "app/form_scaling.h"
#include "app/gradient_picture_format.h"
#include "app/main_form.h"
#include "app/program_folders.h"
#include "app/screen_info.h"
#include "app/shell_utils.h"
#include "dialogs/save_options_dialog.h"
#include "dialogs/splash_form.h"
#include "formats/extra_read_formats.h"
#include "formats/file_format_list.h"
#include "formats/graphic_classes.h"
#include "imageio/imageio_init.h"
#include "platform/newest_work.h"
#include "platform/registry.h"
#include "platform/temp_folder.h"
#include "platform/ui/message_box.h"
#include "platform/ui/notice_window.h"
#include "platform/ui/window_stacking.h"

namespace fs = std::filesystem;

namespace {

// The longest socket path the system takes (sun_path less its terminator).
constexpr size_t kMaxSocketPath = 107;
// The longest text a hand-over may carry.
constexpr quint32 kMaxHandOver = 16u << 20;
// How long a later start waits for the connection itself.
constexpr int kConnectWaitMs = 5000;

int g_instanceLock = -1;
TExceptionHandler g_exceptionHandler;

bool IsExistingFile(const std::string& name) {
  std::error_code ec;
  return !name.empty() && fs::is_regular_file(name, ec);
}

}  // namespace

std::string InstanceName() { return std::string(kInstanceGuid) + "-" + std::to_string(::getuid()); }

namespace {

// The folder is usable when the socket's whole path fits and the folder is
// the user's alone.
bool UsableRuntimeFolder(const fs::path& folder) {
  if (folder.empty() || (folder / (InstanceName() + ".sock")).string().size() > kMaxSocketPath) return false;
  return EnsurePrivateFolder(folder);
}

}  // namespace

fs::path InstanceRuntimeFolder() {
  // One instance per user, whatever temporary folder each start was given.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && UsableRuntimeFolder(runtime))
    return runtime;
  const fs::path fallback = "/tmp/vardo-" + std::to_string(::getuid());
  if (UsableRuntimeFolder(fallback)) return fallback;
  return {};
}

std::string InstanceSocketPath() {
  const fs::path folder = InstanceRuntimeFolder();
  return folder.empty() ? std::string() : (folder / (InstanceName() + ".sock")).string();
}

std::string BuildHandOverText(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& a : arguments)
    if (IsExistingFile(a)) text += a + ";";
  return text;
}

bool CheckSingleInstance(const std::vector<std::string>& arguments, std::string& text) {
  if (g_instanceLock >= 0) return false;
  // Without a private runtime folder there is no lock to share: this start
  // runs on its own.
  const fs::path folder = InstanceRuntimeFolder();
  if (folder.empty()) return false;
  const fs::path lockFile = folder / (InstanceName() + ".lock");
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    g_instanceLock = fd;  // kept until the process ends
    return false;
  }
  const bool taken = errno == EWOULDBLOCK;
  ::close(fd);
  if (!taken) return false;
  text = BuildHandOverText(arguments);
  return true;
}

namespace {

// One hand-over: the kind (1 byte), the text's length (4 bytes, little
// endian) and the text.
bool SendToFirstInstance(TInstanceMessage kind, const std::string& text) {
  const std::string path = InstanceSocketPath();
  if (path.empty()) return false;
  // The first instance listens once its main window exists; before that
  // there is nobody to take the names.
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path));
  if (!socket.waitForConnected(kConnectWaitMs)) return false;
  QByteArray message;
  {
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint8(kind) << quint32(text.size());
  }
  message.append(text.data(), qsizetype(text.size()));
  socket.write(message);
  // Like a sent message, the hand-over waits until the first instance has
  // queued the names (or has gone).
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(-1)) return false;
  const bool answered = socket.waitForReadyRead(-1) && socket.read(1) == QByteArray(1, '\1');
  socket.disconnectFromServer();
  return answered;
}

}  // namespace

bool SendFilesToFirstInstance(const std::string& text) { return SendToFirstInstance(TInstanceMessage::Files, text); }

bool SendMacroToFirstInstance(const std::string& macro) { return SendToFirstInstance(TInstanceMessage::Macro, macro); }

// ---------------------------------------------------------------------------

TInstanceServer::TInstanceServer(std::function<void(const std::string&)> onText, QObject* parent)
    : QObject(parent), onText_(std::move(onText)) {}

TInstanceServer::TInstanceServer(std::function<void(const std::string&)> onText,
                                 std::function<void(const std::string&)> onMacro, QObject* parent)
    : QObject(parent), onText_(std::move(onText)), onMacro_(std::move(onMacro)) {}

TInstanceServer::~TInstanceServer() {
  if (server_) server_->close();
}

bool TInstanceServer::Listen() {
  // Only the holder of the lock answers later starts; an instance that runs
  // on its own leaves the holder's socket alone.
  if (g_instanceLock < 0) return false;
  const std::string path = InstanceSocketPath();
  if (path.empty()) return false;
  if (!server_) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] { Accept(); });
  }
  // This process holds the single-instance lock: a socket left there is
  // from an instance that ended without closing it.
  QLocalServer::removeServer(QString::fromStdString(path));
  return server_->listen(QString::fromStdString(path));
}

bool TInstanceServer::Listening() const { return server_ && server_->isListening(); }

void TInstanceServer::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Receive(socket); });
    if (socket->bytesAvailable() > 0) Receive(socket);
  }
}

void TInstanceServer::Receive(QLocalSocket* socket) {
  if (socket->property("done").toBool()) return;
  if (socket->bytesAvailable() < 5) return;
  QByteArray head = socket->peek(5);
  quint8 kind = 0;
  quint32 length = 0;
  {
    QDataStream in(head);
    in.setByteOrder(QDataStream::LittleEndian);
    in >> kind >> length;
  }
  if (length > kMaxHandOver || kind > quint8(TInstanceMessage::Macro)) {
    socket->abort();
    return;
  }
  if (socket->bytesAvailable() < qint64(5 + length)) return;
  socket->read(5);
  const QByteArray body = socket->read(length);
  socket->setProperty("done", true);
  // The sender waits for the answer, as it would for a sent message.
  const std::string text(body.constData(), size_t(body.size()));
  if (TInstanceMessage(kind) == TInstanceMessage::Files) {
    if (onText_) onText_(text);
  } else if (onMacro_) {
    onMacro_(text);
  }
  socket->write(QByteArray(1, '\1'));
  socket->flush();
  socket->disconnectFromServer();
}

// ---------------------------------------------------------------------------

bool CheckDisplaySize() {
  const TScreenInfo screen = ScreenInfo();
  if (screen.Width >= 800 && screen.Height >= 600) return true;
  if (SwitchDisplayTo800x600()) return true;
  MessageDlg(kScreenTooSmallMessage, mtInformation, mbOK);
  return false;
}

void SetApplicationExceptionHandler(TExceptionHandler handler) { g_exceptionHandler = std::move(handler); }

bool DeliverGuarded(const std::function<bool()>& deliver) {
  std::string message;
  try {
    return deliver();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown exception";
  }
  if (g_exceptionHandler)
    g_exceptionHandler(message);
  else
    ShowMessage(message);
  return false;
}

TVardoApplication::TVardoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TVardoApplication::notify(QObject* receiver, QEvent* event) {
  return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

// ---------------------------------------------------------------------------

namespace {

// A termination request (the session ending) closes the main window the way
// the user would, so that settings are written and the run folder goes. One
// that comes during a start-up message box ends that box, so start-up stops.
int g_termPipe[2] = {-1, -1};
bool g_terminateRequested = false;

void OnTerminateSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_termPipe[1], &c, 1);
}

// Installed first, with the application object as the notifier's owner, so
// that every event loop from then on - a start-up message box's included -
// hears the request.
void CatchTerminate(QObject* owner) {
  if (::pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa = {};
  sa.sa_handler = OnTerminateSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  auto* notifier = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
    char c;
    while (::read(g_termPipe[0], &c, 1) > 0) {
    }
    g_terminateRequested = true;
    if (FormMain_Vardo && FormMain_Vardo->isVisible())
      FormMain_Vardo->close();
    else if (QWidget* modal = QApplication::activeModalWidget())
      modal->close();
    // Otherwise start-up sees the flag before it enters the message loop.
  });
}

}  // namespace

int VardoMain(int argc, char** argv) {
  TVardoApplication app(argc, argv);
  // Unit start-up: the picture formats and their codecs.
  IEInitialize();
  RegisterGIFPictureClass();
  RegisterPngPictureClass();
  RegisterGraphicReaderFormats();
  RegisterExtraReadFormats();
  RegisterGradientPictureFormat();
  struct IEShutdown {
    ~IEShutdown() {
      // Previews still encoding in the background use the codecs.
      WaitForBackgroundWork();
      UnregisterGraphicReaderFormats();
      UnregisterPngPictureClass();
      UnregisterGIFPictureClass();
      IEFinalize();
    }
  } ieShutdown;
  // Progress notices of the pixel library show in the notice window.
  InstallNoticeWindow();
  // Questions, dialogs and the windows commands open come out above the
  // tool windows and take the keyboard.
  BringOpenedWindowsToFront();
  // Saves through the input/output component offer its save-options dialog,
  // whose preview is written the way the save writes.
  InstallSaveOptionsDialog(SaveWriteStepsForPreview);
  // Annotation marks measure their text in the display's dots per inch.
  ApplyScreenResolutionToAnnotations();
  // The libraries below the core reach its load, save and shell routines.
  InstallCoreServices();
  std::vector<std::string> arguments;
  const QStringList args = QCoreApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) arguments.push_back(args[i].toStdString());

  // A later start hands its files over and ends.
  std::string text;
  SecondInstance = CheckSingleInstance(arguments, text);
  if (SecondInstance) {
    // When the first instance has no window yet, the names are dropped.
    SendFilesToFirstInstance(text);
    return 0;
  }
  CatchTerminate(&app);
  // A screen below 800 x 600 that cannot be switched ends the start.
  if (!CheckDisplaySize()) return 0;
  // Only administrators may change the file associations.
  const bool administrator = IsUserAdministrator();
  // The start writes many settings (a first start's defaults, the windows'
  // places): they are kept in memory and written to the file once, before
  // the event loop runs, rather than one whole-file save each.
  std::optional<TRegistrySaveHold> startupSettings;
  startupSettings.emplace();
  // Folders and run folder; a base folder that is not the user's own ends
  // the start.
  std::string error;
  if (!SetupProgramFolders(&error)) {
    MessageDlg(error, mtError, mbOK);
    return 1;
  }
  // The splash; it makes way for any message box of the start-up.
  ShowSplash(InterfaceColor, OpenMakerPage);
  // The title that Qt shows for the program (dialogs without their own).
  QApplication::setApplicationName(kApplicationTitle);
  // The main window, reachable from later starts from now on.
  auto* form = new TFormMain_Vardo;
  FormMain_Vardo = form;
  form->UserIsAdministrator = administrator;
  TInstanceServer server(
      [form](const std::string& names) {
        // The stand-in for the sender bringing the window forward.
        form->raise();
        form->activateWindow();
        form->WMCopyData(names);
      },
      [](const std::string& macro) { DDEHandler().ExecuteMacroText(macro); });
  server.Listen();
  form->InitializeEditor(arguments);
  // The tool windows, then the splash goes.
  form->CreateToolWindows();
  CloseSplash();
  // The window shows and the events run until it closes.
  QObject::connect(form, &TFormMain_Vardo::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  form->show();
  startupSettings.reset();
  const int rc = g_terminateRequested ? 0 : app.exec();
  // A window closed without its close handler still shuts down.
  form->ShutdownEditor();
  delete form;
  return rc;
}
