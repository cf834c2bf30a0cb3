#pragma once
// Start-up and the single instance. The first start of the program takes the
// single-instance lock (a file lock in the user's private runtime folder,
// freed by the system when the process ends) and, once its main window
// exists, listens on a user-only local socket beside it. A later start finds
// the lock taken, hands the names of its existing files to the first
// instance over that socket as one ";"-joined text and ends; a first
// instance that has no main window yet does not listen, and the names are
// then dropped.
#include <QApplication>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;
class TFormMain_Vardo;

// The fixed GUID of the program's single-instance lock, in registry form.
inline constexpr const char* kInstanceGuid = "{7A3D9E42-5C1B-4F86-9B0E-2D47C8A1F635}";
// Shown when the screen is smaller than 800 x 600 and cannot be switched.
inline constexpr const char* kScreenTooSmallMessage =
    "Sorry, to run Vardo Redivivaroz your screen has to be set at least at 800x600";
// The application's title.
inline constexpr const char* kApplicationTitle = "Vardo 5 redivivaroz";

// The GUID followed by "-" and the user id.
std::string InstanceName();
// The user's private folder of the single-instance lock and socket:
// $XDG_RUNTIME_DIR when it is set, private and short enough for a socket
// path, else /tmp/vardo-<uid> (made mode 0700; refused unless the user owns
// it and nobody else may use it). Empty when neither can be used.
std::filesystem::path InstanceRuntimeFolder();
// The path of the single-instance socket in that folder ("" when none).
std::string InstanceSocketPath();

// The hand-over text: every argument that names an existing file, in order,
// each followed by ";".
std::string BuildHandOverText(const std::vector<std::string>& arguments);

// True when another instance holds the lock: `text` is then the hand-over
// text of `arguments`. Otherwise takes the lock for the life of the process
// and returns false (also when asked again by the process that holds it).
bool CheckSingleInstance(const std::vector<std::string>& arguments, std::string& text);

// What a hand-over carries: file names, or a macro for the "Macros"
// conversation (lines of bracketed commands).
enum class TInstanceMessage : quint8 { Files = 0, Macro = 1 };

// Hands the text to the running instance and waits until it has queued the
// names. False when no instance listens (the names are dropped).
bool SendFilesToFirstInstance(const std::string& text);
// Hands a macro to the running instance's "Macros" conversation and waits
// until it took it. False when no instance listens.
bool SendMacroToFirstInstance(const std::string& macro);

// The listening end of the hand-over, made when the main window exists.
// Every text received goes to `onText` (file names) or `onMacro` (macros;
// dropped when none is given) on the main thread.
class TInstanceServer : public QObject {
  Q_OBJECT
 public:
  explicit TInstanceServer(std::function<void(const std::string&)> onText, QObject* parent = nullptr);
  TInstanceServer(std::function<void(const std::string&)> onText, std::function<void(const std::string&)> onMacro,
                  QObject* parent = nullptr);
  ~TInstanceServer() override;
  // Listens on the single-instance socket; false unless this process holds
  // the single-instance lock.
  bool Listen();
  bool Listening() const;

 private:
  void Accept();
  void Receive(QLocalSocket* socket);
  std::function<void(const std::string&)> onText_;
  std::function<void(const std::string&)> onMacro_;
  QLocalServer* server_ = nullptr;
};

// Shows the message and returns false when the screen is smaller than
// 800 x 600 and cannot be switched.
bool CheckDisplaySize();

// The handler of unhandled exceptions (the error log once the editor is up).
using TExceptionHandler = std::function<void(const std::string& message)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
// Runs `deliver`; an exception it throws goes to the handler (or, before one
// is set, to a plain message box) and false is returned.
bool DeliverGuarded(const std::function<bool()>& deliver);

// The application object: every event is delivered through DeliverGuarded.
class TVardoApplication : public QApplication {
  Q_OBJECT
 public:
  TVardoApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The program: single instance, display check, folders, main window and tool
// windows, the message loop and shutdown. Returns the exit code.
int VardoMain(int argc, char** argv);
