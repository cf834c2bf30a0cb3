#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

#include "app/main_form.h"
#include "app/program_folders.h"
#include "app/program_startup.h"
#include "app_fixtures.h"
#include "common/test_support.h"
#include "platform/temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(StartupTest, TheGuidHasTheRegistryForm) {
  const std::string guid = kInstanceGuid;
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(guid.back(), '}');
  for (size_t i : {9u, 14u, 19u, 24u}) EXPECT_EQ(guid[i], '-') << i;
  EXPECT_EQ(InstanceName(), guid + "-" + std::to_string(::getuid()));
}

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

TEST(StartupTest, TheFirstCallerHoldsTheInstanceLock) {
  std::string text = "untouched";
  EXPECT_FALSE(CheckSingleInstance({}, text));
  EXPECT_FALSE(CheckSingleInstance({}, text)) << "the holder is not a second instance of itself";
  EXPECT_EQ(text, "untouched");
  const fs::path lockFile = UserBaseFolder() / (InstanceName() + ".lock");
  const int fd = ::open(lockFile.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is not held";
  ::close(fd);
}

TEST(StartupTest, ASmallScreenThatCannotSwitchEndsWithTheMessage) {
  const struct {
    int w, h;
    bool goesOn;
  } cases[] = {{800, 600, true}, {1024, 768, true}, {799, 600, false}, {800, 599, false}, {640, 480, false}};
  for (const auto& c : cases) {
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

class Thrower : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("List index out of bounds (5)");
    return QObject::event(e);
  }
};

TEST(StartupTest, AnUnhandledExceptionIsLoggedAndShown) {
  std::string error;
  ASSERT_TRUE(SetupProgramFolders(&error)) << error;
  fs::remove(TempBaseFolder + "errors.txt");
  SetApplicationExceptionHandler([](const std::string& m) { LogException(m); });
  apptest::MessageRecorder boxes;
  Thrower target;
  QEvent event(QEvent::User);
  EXPECT_FALSE(DeliverGuarded([&] { return QCoreApplication::instance()->notify(&target, &event); }));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text,
            "An Unexpected Error occurred: Please Send us a Report to help to improve the program; Error: "
            "List index out of bounds (5)");
  std::ifstream log(TempBaseFolder + "errors.txt");
  std::string l1, l2;
  std::getline(log, l1);
  std::getline(log, l2);
  EXPECT_EQ(l1, "Vardo Redivivaroz v. 5.2.1  5.2.1           " + ErrorLogDate());
  EXPECT_EQ(l2, "List index out of bounds (5)");
  SetApplicationExceptionHandler(nullptr);
  fs::remove_all(InstanceTempFolder);
  InstanceRunFolderLock().Release();
}

// --- Two processes -----------------------------------------------------------

// The program with a private temporary and settings folder, so that it is a
// first instance of its own.
struct ProgramProcess {
  QProcess process;
  fs::path tmp, config;
  ProgramProcess() {
    tmp = testsupport::MakeTempDir("progtmp");
    config = testsupport::MakeTempDir("progcfg");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", QString::fromStdString(tmp.string()));
    env.insert("VARDO_CONFIG_DIR", QString::fromStdString(config.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setProgram(VARDO_EXECUTABLE);
  }
  ~ProgramProcess() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
  }
  fs::path Base() const { return tmp / ("vardotempdir-" + std::to_string(::getuid())); }
  fs::path RunFolder() const { return Base() / "vardo5redivivaroz1"; }
  bool RunFolderHeld() const {
    const int fd = ::open((RunFolder() / kRunFolderLockName).c_str(), O_RDWR);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
  }
  bool Finished() const { return process.state() == QProcess::NotRunning; }
};

TEST(StartupProcessTest, ASecondStartHandsItsExistingFilesOverAndEnds) {
  // This test process is the first instance.
  std::string text;
  ASSERT_FALSE(CheckSingleInstance({}, text));
  apptest::FakeDocument doc;
  TFormMain_Vardo form;
  form.SetDocumentLink(&doc);
  TInstanceServer server([&form](const std::string& names) { form.WMCopyData(names); });
  ASSERT_TRUE(server.Listen());
  form.InitializeEditor({});

  const fs::path dir = testsupport::MakeTempDir("second");
  const std::string a = (dir / "one.jpg").string(), b = (dir / "two.vds").string();
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  QProcess second;
  second.setProgram(VARDO_EXECUTABLE);
  second.setArguments({QString::fromStdString(a), QString::fromStdString((dir / "missing.png").string()),
                       QString::fromStdString(b)});
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(env);
  second.start();
  ASSERT_TRUE(second.waitForStarted());
  ASSERT_TRUE(apptest::PumpUntil([&] { return second.state() == QProcess::NotRunning; }))
      << "the second start did not end";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_TRUE(apptest::PumpUntil([&] { return !doc.opened.empty(); })) << "nothing arrived";
  ASSERT_EQ(doc.opened.size(), 1u);
  EXPECT_EQ(doc.opened[0], (std::vector<std::string>{a, b}));
  // The second start made no run folder of its own.
  for (const auto& e : fs::directory_iterator(UserBaseFolder()))
    EXPECT_NE(e.path().filename().string(), "vardo5redivivaroz2") << "the second start made a run folder";
}

TEST(StartupProcessTest, ASecondStartWithoutArgumentsHandsOverAnEmptyText) {
  std::string text;
  ASSERT_FALSE(CheckSingleInstance({}, text));
  int texts = 0;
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
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(received, "");
}

TEST(StartupProcessTest, TheRunFolderLivesAsLongAsTheProgramAndSettingsAreWrittenAtExit) {
  ProgramProcess program;
  program.process.start();
  ASSERT_TRUE(program.process.waitForStarted());
  ASSERT_TRUE(apptest::PumpUntil([&] { return program.RunFolderHeld() || program.Finished(); }));
  ASSERT_TRUE(program.RunFolderHeld()) << "no run folder; output: " << program.process.readAll().toStdString();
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
  fs::permissions(program.Base(), fs::perms::all);
  program.process.start();
  ASSERT_TRUE(program.process.waitForStarted());
  // Give the program time to reach its message; a request that comes even
  // earlier ends it too.
  apptest::PumpUntil([&] { return program.Finished(); }, 1500);
  ASSERT_FALSE(program.Finished()) << "start-up did not stop at its message";
  ::kill(pid_t(program.process.processId()), SIGTERM);  // the session ends
  ASSERT_TRUE(apptest::PumpUntil([&] { return program.Finished(); })) << "the message box kept the program alive";
  if (program.process.exitStatus() == QProcess::NormalExit) EXPECT_EQ(program.process.exitCode(), 1);
  EXPECT_FALSE(fs::exists(program.RunFolder()));
}

TEST(StartupProcessTest, TheRunFolderOfAProcessThatDiedIsRemovedAtTheNextStart) {
  ProgramProcess program;
  program.process.start();
  ASSERT_TRUE(program.process.waitForStarted());
  ASSERT_TRUE(apptest::PumpUntil([&] { return program.RunFolderHeld() || program.Finished(); }));
  ASSERT_TRUE(program.RunFolderHeld());
  std::ofstream(program.RunFolder() / "$undu1.bmp") << "left behind";
  program.process.kill();  // no shutdown at all
  ASSERT_TRUE(apptest::PumpUntil([&] { return program.Finished(); }));
  ASSERT_TRUE(fs::exists(program.RunFolder() / "$undu1.bmp"));
  TRunFolderLock lock;
  std::string error;
  ASSERT_TRUE(CreateRunFolder(program.Base(), lock, &error)) << error;
  EXPECT_EQ(lock.Folder(), program.RunFolder()) << "the number was not freed";
  EXPECT_FALSE(fs::exists(program.RunFolder() / "$undu1.bmp")) << "the dead process's files are still there";
}

}  // namespace
