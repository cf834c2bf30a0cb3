/*
 * Tests the program's start-up: the single-instance lock and socket, the text a second start hands
 * over, the screen-size check, the unhandled-exception report, and the run folder's life. The
 * first tests call the start-up functions in this process. The later ones launch the executable
 * with QProcess, on the offscreen platform, often with private TMPDIR, VARDO_CONFIG_DIR and
 * XDG_RUNTIME_DIR so each child is a first instance of its own. Several tests make this test
 * process the first instance through CheckSingleInstance, and the process tests wait with
 * apptest::PumpUntil so Qt events keep flowing while a child runs.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/main_form.h"
#include "app/program_folders.h"
#include "app/program_startup.h"
#include "app_fixtures.h"
#include "common/test_support.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The registry form is 38 characters: braces around 8-4-4-4-12 hex groups, which puts the dashes
// at indices 9, 14, 19 and 24. InstanceName adds the uid, so each user gets a lock and socket name
// of their own.
TEST(StartupTest, TheGuidHasTheRegistryForm) {
  const std::string guid = kInstanceGuid;
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(guid.back(), '}');
  for (size_t i : {9u, 14u, 19u, 24u}) EXPECT_EQ(guid[i], '-') << i;
  EXPECT_EQ(InstanceName(), guid + "-" + std::to_string(::getuid()));
}

// Only arguments that name existing regular files are kept, in argument order, each followed by
// ';'. For example {a, missing.png, b} gives "a;b;". The space in "a b.jpg" shows that names are
// neither quoted nor split.
TEST(StartupTest, TheHandOverTextNamesTheExistingFilesInOrder) {
  const fs::path dir = testsupport::MakeTempDir("handover");
  const std::string a = (dir / "a b.jpg").string(), b = (dir / "b.vds").string();
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  const struct {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{a, (dir / "missing.png").string(), b}, a + ";" + b + ";"},
      {{b, a}, b + ";" + a + ";"},
      {{dir.string()}, ""},  // a folder is no file
  };
  for (const auto& c : cases) EXPECT_EQ(BuildHandOverText(c.args), c.text);
}

// The first call takes the lock and reports false (not a second instance). A repeated call from
// the holder also reports false and leaves the hand-over text untouched.
TEST(StartupTest, TheFirstCallerHoldsTheInstanceLock) {
  std::string text = "untouched";
  EXPECT_FALSE(CheckSingleInstance({}, text));
  EXPECT_FALSE(CheckSingleInstance({}, text)) << "the holder is not a second instance of itself";
  EXPECT_EQ(text, "untouched");
  const fs::path lockFile = InstanceRuntimeFolder() / (InstanceName() + ".lock");
  // A fresh open gives a new open file description, so flock on it conflicts with the one already
  // held, even inside the same process.
  const int fd = ::open(lockFile.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // A non-blocking exclusive flock fails while another description holds the lock, which proves
  // the lock is held.
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is not held";
  ::close(fd);
}

// Sets or unsets an environment variable for the life of the object.
struct EnvOverride {
  std::string name;
  // The previous value, copied into a string because the pointer getenv returns may not survive a
  // later setenv.
  std::optional<std::string> old;
  // A null value unsets the variable instead of setting it to an empty string.
  EnvOverride(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }
  // Restores the old value, or unsets the variable when it had none before.
  ~EnvOverride() {
    if (old)
      ::setenv(name.c_str(), old->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
};

// Returns the permission bits, including setuid, setgid and sticky, or 0 when stat fails, so a
// folder that does not exist fails any mode check.
unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// XDG_RUNTIME_DIR is used only when it is set, non-empty, writable by its owner alone, and short
// enough for the socket path. Every other case falls back to /tmp/vardo-<uid>, which must exist
// afterwards with mode 0700.
TEST(StartupTest, TheLockAndSocketLiveInTheUsersRuntimeFolder) {
  const fs::path fallback = "/tmp/vardo-" + std::to_string(::getuid());
  const fs::path root = testsupport::MakeTempDir("rt");
  const fs::path mine = root / "mine";
  fs::create_directories(mine);
  // replace sets exactly 0700, the only mode the runtime folder is accepted with.
  fs::permissions(mine, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path open = root / "open";
  fs::create_directories(open);
  // 0777: group and others may write, so the folder is refused.
  fs::permissions(open, fs::perms::all, fs::perm_options::replace);
  // A runtime folder too long for a socket path (sun_path holds 107 characters).
  const fs::path deep = root / std::string(100, 'd');
  const struct {
    // A null pointer means the variable is unset for that case.
    const char* runtime;  // XDG_RUNTIME_DIR, nullptr: unset
    fs::path expected;
  } cases[] = {
      {mine.c_str(), mine},
      {nullptr, fallback},
      {"", fallback},
      {open.c_str(), fallback},  // others may write there
      {deep.c_str(), fallback},
  };
  for (const auto& c : cases) {
    // Scoped to one iteration, so each case starts from the old environment.
    EnvOverride runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(InstanceRuntimeFolder(), c.expected) << (c.runtime ? c.runtime : "(unset)");
    EXPECT_EQ(InstanceSocketPath(), (c.expected / (InstanceName() + ".sock")).string());
    // sun_path has 108 bytes, one of them for the terminating NUL.
    EXPECT_LE(InstanceSocketPath().size(), 107u);
    // The fallback folder must also be created private, so the lock cannot be taken over through
    // it.
    EXPECT_EQ(ModeOf(c.expected), 0700u) << c.expected;
  }
  // A long temporary folder changes nothing: the lock is the user's, not the
  // temporary folder's.
  EnvOverride tmp("TMPDIR", deep.c_str());
  EnvOverride runtime("XDG_RUNTIME_DIR", mine.c_str());
  EXPECT_EQ(InstanceRuntimeFolder(), mine);
}

// Both sides must reach the minimum: 799x600 and 800x599 fail as 640x480 does. A failure shows
// exactly one information box, and success shows none.
TEST(StartupTest, ASmallScreenThatCannotSwitchEndsWithTheMessage) {
  const struct {
    int w, h;
    bool goesOn;
  } cases[] = {{800, 600, true}, {1024, 768, true}, {799, 600, false}, {800, 599, false}, {640, 480, false}};
  for (const auto& c : cases) {
    // Both objects are scoped to one case, so each case sees only its own boxes.
    apptest::ScreenOverride screen(c.w, c.h);
    apptest::MessageRecorder boxes;
    EXPECT_EQ(CheckDisplaySize(), c.goesOn) << c.w << "x" << c.h;
    ASSERT_EQ(boxes.boxes.size(), c.goesOn ? 0u : 1u);
    if (!c.goesOn) {
      EXPECT_EQ(boxes.boxes[0].text, "Sorry, to run Vardo Redivivaroz your screen has to be set at least at 800x600");
      EXPECT_EQ(boxes.boxes[0].type, mtInformation);
    }
  }
}

// Throws from its event handler so that the exception leaves through QCoreApplication::notify, as
// a failing handler in the program would.
class Thrower : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("List index out of bounds (5)");
    return QObject::event(e);
  }
};

// Every unhandled exception, a failed write's included, goes to the error log
// and shows the plea for a report.
TEST(StartupTest, AnUnhandledExceptionIsLoggedAndShown) {
  std::string error;
  // The folders must exist first, because errors.txt is written under TempBaseFolder.
  ASSERT_TRUE(SetupProgramFolders(&error)) << error;
  // Routes the exceptions that reach the application handler into the error log.
  SetApplicationExceptionHandler([](const std::string& m) { LogException(m); });
  const std::string written = "Cannot write file \"/run/a.bmp\". No space left on device";
  const std::string created = "Cannot create file \"/run/b.bmp\". Read-only file system";
  struct Case {
    const char* what;
    std::function<void()> raise;
    std::string message;
  };
  const Case cases[] = {
      {"event handler", [] {
         Thrower target;
         QEvent event(QEvent::User);
         QCoreApplication::instance()->notify(&target, &event);
       }, "List index out of bounds (5)"},
      {"write", [&] { throw EWriteError(written); }, written},
      {"create", [&] { throw EFCreateError(created); }, created},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the log first makes its first two lines belong to this case.
    fs::remove(TempBaseFolder + "errors.txt");
    apptest::MessageRecorder boxes;
    // DeliverGuarded is expected to turn the exception into a false result after showing the
    // report box. The callable never reaches its return true.
    EXPECT_FALSE(DeliverGuarded([&] {
      c.raise();
      return true;
    }));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "An Unexpected Error occurred: Please Send us a Report to help to improve the program; Error: " +
                  c.message);
    EXPECT_EQ(boxes.boxes[0].type, mtCustom);
    std::ifstream log(TempBaseFolder + "errors.txt");
    std::string l1, l2;
    std::getline(log, l1);
    std::getline(log, l2);
    // First log line: the program name with the version twice, padding, and the date as
    // ErrorLogDate formats it.
    EXPECT_EQ(l1, "Vardo Redivivaroz v. 5.2.1  5.2.1           " + ErrorLogDate());
    EXPECT_EQ(l2, c.message);
  }
  // Resets the handler and removes the temporary folder so later tests neither log nor find
  // leftovers.
  SetApplicationExceptionHandler(nullptr);
  fs::remove_all(InstanceTempFolder);
}

// --- Two processes -----------------------------------------------------------

// The program with a private temporary and settings folder, so that it is a
// first instance of its own.
struct ProgramProcess {
  // The child process, with its private temporary and settings folders.
  QProcess process;
  fs::path tmp, config;
  ProgramProcess() {
    tmp = testsupport::MakeTempDir("progtmp");
    config = testsupport::MakeTempDir("progcfg");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", QString::fromStdString(tmp.string()));
    env.insert("VARDO_CONFIG_DIR", QString::fromStdString(config.string()));
    // Its own runtime folder too: the single-instance lock lives there.
    fs::create_directories(tmp / "run");
    fs::permissions(tmp / "run", fs::perms::owner_all, fs::perm_options::replace);
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((tmp / "run").string()));
    // Offscreen, so the child needs no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setProgram(VARDO_EXECUTABLE);
  }
  // Kills a child that is still running, so a failed assertion leaves no program behind.
  ~ProgramProcess() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
  }
  // The per-user base folder the program makes under TMPDIR. RunFolder is its first numbered run
  // folder, and actualtexture.bmp there is taken as the sign that start-up made it.
  fs::path Base() const { return tmp / ("vardotempdir-" + std::to_string(::getuid())); }
  fs::path RunFolder() const { return Base() / "vardo5redivivaroz1"; }
  bool RunFolderMade() const { return fs::exists(RunFolder() / "actualtexture.bmp"); }
  bool Finished() const { return process.state() == QProcess::NotRunning; }
};

TEST(StartupProcessTest, ASecondStartHandsItsExistingFilesOverAndEnds) {
  // This test process is the first instance.
  std::string text;
  // This process takes the lock, and the server below forwards every hand-over to the form.
  ASSERT_FALSE(CheckSingleInstance({}, text));
  apptest::FakeDocument doc;
  TFormMain_Vardo form;
  form.SetDocumentLink(&doc);
  TInstanceServer server([&form](const std::string& names) { form.WMCopyData(names); });
  ASSERT_TRUE(server.Listen());
  // The editor is initialized before the second start, since names that arrive before the window
  // exists are dropped.
  form.InitializeEditor({});

  const fs::path dir = testsupport::MakeTempDir("second");
  const std::string a = (dir / "one.jpg").string(), b = (dir / "two.vds").string();
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  QProcess second;
  second.setProgram(VARDO_EXECUTABLE);
  second.setArguments({QString::fromStdString(a), QString::fromStdString((dir / "missing.png").string()),
                       QString::fromStdString(b)});
  // The system environment shares this process's runtime folder, so the child finds the lock held
  // and hands over.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(env);
  second.start();
  ASSERT_TRUE(second.waitForStarted());
  // Events are pumped while waiting so that the server can accept the child's connection.
  ASSERT_TRUE(apptest::PumpUntil([&] { return second.state() == QProcess::NotRunning; }))
      << "the second start did not end";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_TRUE(apptest::PumpUntil([&] { return !doc.opened.empty(); })) << "nothing arrived";
  ASSERT_EQ(doc.opened.size(), 1u);
  // missing.png is dropped, and the two files arrive in one hand-over in argument order.
  EXPECT_EQ(doc.opened[0], (std::vector<std::string>{a, b}));
  // The second start made no run folder of its own (nor the base folder,
  // when this process has not made it).
  std::error_code ec;
  // The error_code overload yields no entries when the base folder does not exist, instead of
  // throwing.
  for (const auto& e : fs::directory_iterator(UserBaseFolder(), ec))
    EXPECT_NE(e.path().filename().string(), "vardo5redivivaroz2") << "the second start made a run folder";
}

TEST(StartupProcessTest, ASecondStartWithoutArgumentsHandsOverAnEmptyText) {
  std::string text;
  ASSERT_FALSE(CheckSingleInstance({}, text));
  int texts = 0;
  // Starts as "none", so an empty hand-over can be told from no hand-over at all.
  std::string received = "none";
  TInstanceServer server([&](const std::string& names) {
    ++texts;
    received = names;
  });
  ASSERT_TRUE(server.Listen());
  QProcess second;
  second.setProgram(VARDO_EXECUTABLE);
  second.start();
  ASSERT_TRUE(second.waitForStarted());
  ASSERT_TRUE(apptest::PumpUntil([&] { return second.state() == QProcess::NotRunning; }));
  EXPECT_EQ(second.exitCode(), 0);
  // A start without arguments still connects once and sends an empty text.
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(received, "");
}

TEST(StartupProcessTest, WithALongTemporaryFolderAndNoRuntimeFolderASecondStartOpensItsFileInTheFirst) {
  // A 120-character temporary folder: a socket there would not fit in a
  // socket address.
  fs::path tmp = testsupport::MakeTempDir("longtmp");
  // Pads the name to 120: the current length, one separator, and the rest as 't'. For example a
  // 30-character folder gets 89 't', since 30 + 1 + 89 = 120.
  tmp /= std::string(120 - tmp.string().size() - 1, 't');
  ASSERT_EQ(tmp.string().size(), 120u);
  fs::create_directories(tmp);
  const fs::path config = testsupport::MakeTempDir("longcfg");
  // Without XDG_RUNTIME_DIR the lock is the user's one in /tmp: a program
  // this user runs elsewhere would take the file instead.
  const fs::path userLock = fs::path("/tmp/vardo-" + std::to_string(::getuid())) / (InstanceName() + ".lock");
  // If the file does not open, nobody holds the lock and the test can run. If it opens and cannot
  // be locked, a running program would take the hand-over, so the test is skipped.
  if (const int fd = ::open(userLock.c_str(), O_RDWR); fd >= 0) {
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    if (held) GTEST_SKIP() << "another instance of the program runs for this user";
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TMPDIR", QString::fromStdString(tmp.string()));
  env.insert("VARDO_CONFIG_DIR", QString::fromStdString(config.string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // Without the variable both children fall back to the user's folder in /tmp, whatever TMPDIR is.
  env.remove("XDG_RUNTIME_DIR");
  const fs::path base = tmp / ("vardotempdir-" + std::to_string(::getuid()));
  const fs::path runFolder = base / "vardo5redivivaroz1";

  QProcess first;
  first.setProcessEnvironment(env);
  first.setProgram(VARDO_EXECUTABLE);
  first.start();
  ASSERT_TRUE(first.waitForStarted());
  // Kills the first child on any early return from an ASSERT.
  struct Killer {
    QProcess& p;
    ~Killer() {
      if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
      }
    }
  } killFirst{first};
  // Waits until start-up has made the run folder, or until the child died and could never make it.
  ASSERT_TRUE(apptest::PumpUntil([&] { return fs::exists(runFolder) || first.state() == QProcess::NotRunning; }));
  ASSERT_NE(first.state(), QProcess::NotRunning) << first.readAll().toStdString();

  const fs::path picture = testsupport::MakeTempDir("longpic") / "red.bmp";
  // A small 24-bit picture, filled and saved, so the first instance has a real file to open.
  TBitmap red(8, 6, pf24bit);
  red.Canvas().Brush.Color = 0x0000FF;
  red.Canvas().FillRect(Rect(0, 0, 8, 6));
  red.SaveToFile(picture);
  // A second start hands its file over and ends. Names that arrive before
  // the first instance has its window are dropped, as a click too early
  // would be: the user starts it again.
  bool opened = false;
  // Up to ten starts, because a hand-over that arrives before the first instance has its window is
  // dropped.
  for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProgram(VARDO_EXECUTABLE);
    second.setArguments({QString::fromStdString(picture.string())});
    second.start();
    ASSERT_TRUE(second.waitForStarted());
    Killer killSecond{second};
    ASSERT_TRUE(apptest::PumpUntil([&] { return second.state() == QProcess::NotRunning; }))
        << "the second start did not end: it did not hand its file over";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The first instance opened the file as a project: its revert copy is
    // in the first's run folder.
    opened = apptest::PumpUntil([&] { return fs::exists(runFolder / "$initial.bmp"); }, 3000);
  }
  EXPECT_TRUE(opened) << "the handed-over file was not opened by the first instance";
  // The second made no run folder of its own.
  EXPECT_FALSE(fs::exists(base / "vardo5redivivaroz2")) << "the second start ran on its own";
  ::kill(pid_t(first.processId()), SIGTERM);
  EXPECT_TRUE(apptest::PumpUntil([&] { return first.state() == QProcess::NotRunning; }));
  // The parent is the folder MakeTempDir made, so the padded folder goes with it.
  fs::remove_all(tmp.parent_path());
}

TEST(StartupProcessTest, AStartWhoseFilesNobodyTakesDropsThemAndEnds) {
  // This test process holds the lock but does not listen: a first instance
  // whose main window does not exist yet.
  std::string text;
  // The lock is held but nothing listens, so the child cannot hand its file over.
  ASSERT_FALSE(CheckSingleInstance({}, text));
  const fs::path tmp = testsupport::MakeTempDir("orphan");
  const fs::path config = testsupport::MakeTempDir("orphancfg");
  const fs::path picture = tmp / "green.bmp";
  TBitmap green(6, 4, pf24bit);
  green.SaveToFile(picture);
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // the same runtime folder
  env.insert("TMPDIR", QString::fromStdString(tmp.string()));
  env.insert("VARDO_CONFIG_DIR", QString::fromStdString(config.string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(env);
  second.setProgram(VARDO_EXECUTABLE);
  second.setArguments({QString::fromStdString(picture.string())});
  second.start();
  ASSERT_TRUE(second.waitForStarted());
  ASSERT_TRUE(apptest::PumpUntil([&] { return second.state() == QProcess::NotRunning; }))
      << "the second start went on instead of ending";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  // Nothing else ran: no run folder, no settings.
  EXPECT_FALSE(fs::exists(tmp / ("vardotempdir-" + std::to_string(::getuid()))));
  EXPECT_TRUE(fs::is_empty(config));
  EXPECT_TRUE(fs::exists(picture));
}

// SIGTERM stands for the end of the session. The program must exit 0, delete its run folder, and
// write settings.ini with these keys.
TEST(StartupProcessTest, TheRunFolderLivesAsLongAsTheProgramAndSettingsAreWrittenAtExit) {
  ProgramProcess program;
  program.process.start();
  ASSERT_TRUE(program.process.waitForStarted());
  ASSERT_TRUE(apptest::PumpUntil([&] { return program.RunFolderMade() || program.Finished(); }));
  ASSERT_TRUE(program.RunFolderMade()) << "no run folder; output: " << program.process.readAll().toStdString();
  ::kill(pid_t(program.process.processId()), SIGTERM);  // the session ends
  ASSERT_TRUE(apptest::PumpUntil([&] { return program.Finished(); }));
  EXPECT_EQ(program.process.exitCode(), 0);
  EXPECT_FALSE(fs::exists(program.RunFolder())) << "the run folder was not deleted at exit";
  std::ifstream ini(program.config / "settings.ini");
  std::stringstream text;
  text << ini.rdbuf();
  for (const char* name : {"MainForm_maximized", "gridstepx", "Plugin_forecolor", "LastFolder_PNGLayers", "HasRulers"})
    EXPECT_NE(text.str().find(name), std::string::npos) << name << " was not written";
}

TEST(StartupProcessTest, AnEndingSessionEndsAStartUpStoppedAtItsMessage) {
  ProgramProcess program;
  // A base folder others may write into is refused: start-up stops with a
  // message box that nobody here will answer.
  fs::create_directories(program.Base());
  // With no option given, permissions replaces the mode, so this sets 0777, and the program
  // refuses a base folder others may write into.
  fs::permissions(program.Base(), fs::perms::all);
  program.process.start();
  ASSERT_TRUE(program.process.waitForStarted());
  // Give the program time to reach its message; a request that comes even
  // earlier ends it too.
  apptest::PumpUntil([&] { return program.Finished(); }, 1500);
  ASSERT_FALSE(program.Finished()) << "start-up did not stop at its message";
  ::kill(pid_t(program.process.processId()), SIGTERM);  // the session ends
  ASSERT_TRUE(apptest::PumpUntil([&] { return program.Finished(); })) << "the message box kept the program alive";
  // The exit code is checked only on a normal exit. An end through the signal reports a crash
  // exit, where the code means nothing.
  if (program.process.exitStatus() == QProcess::NormalExit) { EXPECT_EQ(program.process.exitCode(), 1); }
  EXPECT_FALSE(fs::exists(program.RunFolder()));
}

TEST(StartupProcessTest, TheRunFolderOfAProcessThatDiedStaysAndTheNextStartTakesTheNextNumber) {
  ProgramProcess program;
  program.process.start();
  ASSERT_TRUE(program.process.waitForStarted());
  ASSERT_TRUE(apptest::PumpUntil([&] { return program.RunFolderMade() || program.Finished(); }));
  ASSERT_TRUE(program.RunFolderMade());
  std::ofstream(program.RunFolder() / "$undu1.bmp") << "left behind";
  // kill sends SIGKILL, so no cleanup runs and run folder 1 stays with its file.
  program.process.kill();  // no shutdown at all
  ASSERT_TRUE(apptest::PumpUntil([&] { return program.Finished(); }));
  program.process.start();
  ASSERT_TRUE(program.process.waitForStarted());
  const fs::path next = program.Base() / "vardo5redivivaroz2";
  // EXPECT rather than ASSERT, so the checks below still report when the wait fails.
  EXPECT_TRUE(apptest::PumpUntil([&] { return fs::exists(next / "actualtexture.bmp") || program.Finished(); }));
  EXPECT_TRUE(fs::is_directory(next)) << "the next start did not take the next number";
  // The new start takes number 2 and leaves the dead process's files alone.
  EXPECT_TRUE(fs::exists(program.RunFolder() / "$undu1.bmp")) << "the dead process's files were removed";
}

}  // namespace
