// The File- and Help-menu services of the main window (offscreen): the
// screenshot, the wallpaper, the error report, help and the web pages, the
// scanner's resolution question and a cancelled scan from SANE's "test"
// backend; and the shell pieces beside them: the object pop-up, the layer
// label's menus, the paint cursor and the side panel's docking.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <fstream>

#include "app/associations.h"
#include "app/calendar_form.h"
#include "app/canvas_tools.h"
#include "app/form_scaling.h"
#include "app/layer_commands.h"
#include "app/layers_window.h"
#include "app/retouch_operations.h"
#include "dialogs/lslider.h"
#include "dialogs/splash_form.h"
#include "app/main_services.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "app/shell_utils.h"
#include "app/zoom_view.h"
#include "common/test_support.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/mail_program.h"
#include "platform/scanner.h"
#include "platform/settings.h"
#include "scanner_fixture.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using apptest::QueryAnswer;
using shelltest::EditorWindowTest;

// Each hook a test installs here captures that test's locals by reference, so TearDown sets all
// five back to null before the base fixture's own tear-down runs; no lambda then outlives the
// locals it points at.
struct ServicesTest : EditorWindowTest {
  void TearDown() override {
    SetScreenGrabber(nullptr);
    SetWallpaperSetter(nullptr);
    SetServiceDialogRunner(nullptr);
    SetShellOpener(nullptr);
    SetMailCommandHook(nullptr);
    EditorWindowTest::TearDown();
  }
};

// Two grabs that fail in different ways come first: one reports failure, the other reports success
// but leaves a 0 x 0 bitmap. Each must give exactly one box with the screenshot-failed text and
// leave both the project count and the open 16 x 12 picture as they were.
TEST_F(ServicesTest, AScreenshotBecomesANewProjectAndAFailedGrabChangesNothing) {
  Open("before.bmp", 16, 12);
  const int projects = form->Document.State.ProjectCount;
  // Per case: what the grabber returns and the size it gives the bitmap.
  const struct {
    bool grabbed;
    int w, h;
  } failures[] = {{false, 0, 0}, {true, 0, 0}};
  for (const auto& f : failures) {
    // The lambda captures the loop's f by reference and is installed again in each pass, so every
    // trigger reads the current case.
    SetScreenGrabber([&](TBitmap& b) {
      b.SetSize(f.w, f.h);
      return f.grabbed;
    });
    messages.boxes.clear();
    A("NewfromScreenshot1")->trigger();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, kScreenshotFailed);
    EXPECT_EQ(form->Document.State.ProjectCount, projects) << "nothing parked, nothing made";
    EXPECT_EQ(State().PictureWidth, 16);
  }
  // The good grab gives a 30 x 20, 24-bit picture with one marked pixel, so the new project's size
  // and content can be traced back to the grab.
  SetScreenGrabber([](TBitmap& b) {
    b.SetPixelFormat(pf24bit);
    b.SetSize(30, 20);
    b.SetPixel(5, 4, RGB(200, 10, 20));
    return true;
  });
  messages.boxes.clear();
  // The resolution is set on the open project before the grab; the new project must carry 300 x
  // 200, the resolution in force, and not one of its own.
  State().PictureDPI = TPictureDPI{300, 200};
  // Maximized first, so the checks after the grab can see that the window state is restored and
  // not just that the window is visible again.
  form->showMaximized();
  A("NewfromScreenshot1")->trigger();
  EXPECT_TRUE(form->isMaximized()) << "the window comes back as it was";
  EXPECT_FALSE(form->isMinimized());
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_EQ(State().PictureDPI.X, 300) << "the resolution in force stays";
  EXPECT_EQ(State().PictureDPI.Y, 200);
  EXPECT_EQ(form->Document.State.ProjectCount, projects + 1);
  EXPECT_EQ(State().PictureWidth, 30);
  EXPECT_EQ(State().PictureHeight, 20);
  EXPECT_EQ(State().Background->GetPixel(5, 4), RGB(200, 10, 20));
  // A grabbed picture becomes a project named "newimage" that counts as saved.
  EXPECT_EQ(PictureFileName, "newimage");
  EXPECT_TRUE(State().PictureSaved);
}

// The whole program leaves the screen while it is read, so that none of its
// windows ends up in the new picture, and every window comes back where it
// stood; also after a grab that failed.
TEST_F(ServicesTest, AScreenshotLeavesNoWindowOfTheProgramOnTheScreen) {
  // Two tool windows and one more frameless top-level window owned by the form are shown, so the
  // grab has three other windows to clear off the screen.
  Open("before.bmp", 16, 12);
  form->ShowToolWindow(form->RollUp, true);
  form->ShowToolWindow(form->Form22, true);
  QWidget browserLike(form.get(), Qt::Window | Qt::FramelessWindowHint);
  browserLike.setObjectName("AnotherWindow");
  browserLike.resize(120, 80);
  browserLike.show();
  // Moved after show, so the remembered place is the one the test chose.
  browserLike.move(210, 130);
  // Its show handler must not run again (the browser would read its folder
  // anew and forget its selection).
  struct TShowCounter : QObject {
    int Shows = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Show && !e->spontaneous()) ++Shows;
      return false;
    }
  } shows;
  browserLike.installEventFilter(&shows);
  // Their positions are taken before any grab and compared after each one.
  const std::vector<QWidget*> windows = {form->RollUp, form->Form22, &browserLike};
  std::vector<QPoint> places;
  for (QWidget* w : windows) {
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    places.push_back(w->pos());
  }
  // One good grab, then one failed grab (false and 0 x 0). From inside the grab, the grabber
  // records every visible, non-minimized top-level window other than the main window, and whether
  // the main window is minimized or hidden at that moment.
  for (const bool grabbed : {true, false}) {
    std::string onScreen;
    bool mainWindowAway = false;
    SetScreenGrabber([&](TBitmap& b) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w != form.get() && w->isVisible() && !w->isMinimized()) onScreen += w->objectName().toStdString() + " ";
      mainWindowAway = form->isMinimized() || !form->isVisible();
      b.SetPixelFormat(pf24bit);
      b.SetSize(grabbed ? 30 : 0, grabbed ? 20 : 0);
      return grabbed;
    });
    messages.boxes.clear();
    A("NewfromScreenshot1")->trigger();
    EXPECT_TRUE(mainWindowAway) << grabbed;
    EXPECT_EQ(onScreen, "") << "windows still on the screen while it was read";
    // The failed pass shows one box; the good pass shows none.
    EXPECT_EQ(messages.boxes.size(), grabbed ? 0u : 1u);
    EXPECT_FALSE(form->isMinimized());
    for (size_t i = 0; i < windows.size(); ++i) {
      EXPECT_TRUE(windows[i]->isVisible()) << windows[i]->objectName().toStdString() << " came back";
      EXPECT_EQ(windows[i]->pos(), places[i]) << windows[i]->objectName().toStdString() << " where it stood";
    }
  }
  // Across both passes no window may get a fresh Show event, even though every window is hidden
  // and shown again.
  EXPECT_EQ(shows.Shows, 0) << "a window was shown anew";
}

TEST_F(ServicesTest, TheWallpaperIsWrittenWithItsLayersAndHandedToTheDesktop) {
  // A temporary data home makes the wallpaper file land at a fixed folder and name under it, which
  // the handed-over path is checked against.
  const fs::path data = testsupport::MakeTempDir("wallhome");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
  Open("wall.bmp", 20, 10);
  // With a layer on top, the written file must be the composed picture: 24-bit, at the picture's
  // width, with the layer's pixels in it.
  ASSERT_TRUE(AddHalfTransparentLayer("top"));
  std::vector<std::string> handed;
  // The file is written whatever the desktop answers. When the desktop refuses it, the single box
  // must name the file's full path.
  for (bool desktopTakesIt : {true, false}) {
    SetWallpaperSetter([&](const std::string& file) {
      handed.push_back(file);
      return desktopTakesIt;
    });
    messages.boxes.clear();
    A("SetasWindowsWallpaper1")->trigger();
    const fs::path file = data / "vardo" / "vardo_wall.bmp";
    ASSERT_EQ(handed.back(), file.string());
    TBitmap saved;
    saved.LoadFromFile(file);
    EXPECT_EQ(saved.Width(), 20);
    EXPECT_EQ(saved.PixelFormat(), pf24bit);
    EXPECT_EQ(saved.GetPixel(2, 2), RGB(30, 20, 10)) << "the opaque half of the layer is in it";
    if (desktopTakesIt) {
      EXPECT_TRUE(messages.boxes.empty());
    } else {
      ASSERT_EQ(messages.boxes.size(), 1u);
      EXPECT_NE(messages.boxes[0].text.find(file.string()), std::string::npos) << "the user is told where it is";
    }
  }
  qunsetenv("XDG_DATA_HOME");
}

// RunFeedbackDialog runs the form through the dialog runner. A result of 1 counts as sent: the
// memo's lines are appended after what the list already held, and the two check boxes are copied
// into the answer.
TEST_F(ServicesTest, TheFeedbackAnswerTakesTheMemosLinesAndChecks) {
  const struct {
    const char* memo;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},  // a final line break starts no line
      {"a\n\nb", {"a", "", "b"}},
      {"", {}},
  };
  // A new runner for each case. Inside it, the form must already carry the interface's styling
  // before the test fills it in.
  for (const auto& c : cases) {
    SetServiceDialogRunner([&](QDialog& w) {
      auto& f = dynamic_cast<TFeedbackForm&>(w);
      // Adjusted like every window: the interface's font and colours.
      EXPECT_EQ(f.Memo1->font().family(), QString::fromStdString(GetMenuFontName()));
      EXPECT_EQ(f.Memo1->palette().color(QPalette::Active, QPalette::Base), ToQColor(InterfaceColor));
      f.Memo1->setPlainText(c.memo);
      f.CheckBoxNewsLetter->setChecked(true);
      f.CheckBoxAttachErrors->setChecked(false);
      // 1 is the result read as sent; the runner further down returns 2.
      return 1;
    });
    TStringList lines;
    lines.Add("kept");
    TFeedbackAnswer answer;
    answer.Lines = &lines;
    answer.AttachErrorLog = true;
    EXPECT_TRUE(RunFeedbackDialog(answer));
    std::vector<std::string> got;
    // Starts at 1 to skip the "kept" entry that was in the list before the call.
    for (int i = 1; i < lines.Count(); ++i) got.push_back(lines[i]);
    EXPECT_EQ(lines[0], "kept");
    EXPECT_EQ(got, c.lines) << c.memo;
    EXPECT_TRUE(answer.JoinNewsletter);
    EXPECT_FALSE(answer.AttachErrorLog);
  }
  // Any other close: false, and the answer stays as it was.
  SetServiceDialogRunner([](QDialog& w) {
    // Although this runner fills the memo and ticks the newsletter box, a result of 2 must add no
    // line and must leave JoinNewsletter false and AttachErrorLog true, as they were before the
    // call.
    auto& f = dynamic_cast<TFeedbackForm&>(w);
    f.Memo1->setPlainText("not sent");
    f.CheckBoxNewsLetter->setChecked(true);
    return 2;
  });
  TStringList lines;
  TFeedbackAnswer answer;
  answer.Lines = &lines;
  answer.AttachErrorLog = true;
  EXPECT_FALSE(RunFeedbackDialog(answer));
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_FALSE(answer.JoinNewsletter);
  EXPECT_TRUE(answer.AttachErrorLog);
}

// The newsletter item is triggered three times against a temporary base folder that holds
// errors.txt: once cancelled, once sent while the mail program fails to start, and once sent while
// it starts. The item writes feedback.txt itself in that folder.
TEST_F(ServicesTest, TheReportGoesWithItsFilesWhichAreDeletedOnlyAfterAGoodHandOver) {
  const std::string savedBase = TempBaseFolder;
  const fs::path base = testsupport::MakeTempDir("reportbase");
  TempBaseFolder = base.string() + "/";
  std::vector<std::vector<std::string>> mails;
  bool mailStarts = false;
  // The mail hook records each argument list and reports started and finished according to
  // mailStarts; a failed run also carries an error text.
  SetMailCommandHook([&](const std::string&, const std::vector<std::string>& args) {
    mails.push_back(args);
    TMailRun run;
    run.Started = run.Finished = mailStarts;
    if (!mailStarts) run.Error = "no mail program";
    return run;
  });
  bool answerSend = true;
  SetServiceDialogRunner([&](QDialog& w) {
    auto& f = dynamic_cast<TFeedbackForm&>(w);
    // In this path the form has its own title, has attach-errors ticked and hides the newsletter
    // box. That is why the mail must say "Join NewsLetter: No".
    EXPECT_EQ(f.windowTitle(), "Give us your contribute");
    EXPECT_TRUE(f.CheckBoxAttachErrors->isChecked());
    EXPECT_FALSE(f.CheckBoxNewsLetter->isVisibleTo(&f));
    f.Memo1->setPlainText("Speed and Stability: 9");
    return answerSend ? 1 : 2;
  });
  const fs::path errors = base / "errors.txt", feedback = base / "feedback.txt";
  std::ofstream(errors) << "an error\n";

  // Cancel: nothing goes.
  answerSend = false;
  A("JointheNewsLetter1")->trigger();
  EXPECT_TRUE(mails.empty());
  // A failed hand-over says so and keeps the files for another try.
  answerSend = true;
  // The hand-over fails: one box starting with the failure text, and both files stay for a later
  // try.
  A("JointheNewsLetter1")->trigger();
  ASSERT_EQ(mails.size(), 1u);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text.rfind(kFeedbackFailed, 0), 0u) << messages.boxes[0].text;
  EXPECT_TRUE(fs::exists(errors));
  EXPECT_TRUE(fs::exists(feedback));
  // A good one: both files go with the mail, then are deleted; thanks.
  mailStarts = true;
  messages.boxes.clear();
  // The hand-over succeeds: the arguments carry the subject, the address, the newsletter line and
  // both file names. Only after that are both files gone and the thanks shown.
  A("JointheNewsLetter1")->trigger();
  ASSERT_EQ(mails.size(), 2u);
  std::string all;
  for (const std::string& a : mails[1]) all += a + "\n";
  EXPECT_NE(all.find(kFeedbackSubject), std::string::npos) << all;
  EXPECT_NE(all.find(kSupportAddress), std::string::npos) << all;
  EXPECT_NE(all.find("Join NewsLetter: No"), std::string::npos) << all;
  EXPECT_NE(all.find("feedback.txt"), std::string::npos) << all;
  EXPECT_NE(all.find("errors.txt"), std::string::npos) << all;
  EXPECT_FALSE(fs::exists(errors));
  EXPECT_FALSE(fs::exists(feedback));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kFeedbackThanks);
  TempBaseFolder = savedBase;
}

// A report that cannot be written is an error like any other (the error
// handler shows and logs it): nothing goes to the mail program and no box
// says it was handed over.
TEST_F(ServicesTest, AReportThatCannotBeWrittenIsAnErrorAndIsNotMailed) {
  // The base folder is pointed at a regular file, so writing the report under it fails. The
  // trigger must throw, the mail hook must never be called, and no box may appear.
  const std::string savedBase = TempBaseFolder;
  const fs::path base = testsupport::MakeTempDir("reportunwritable");
  // The base folder is a file: nothing can be written under it.
  std::ofstream(base / "notafolder") << "x";
  TempBaseFolder = (base / "notafolder").string() + "/";
  int mails = 0;
  SetMailCommandHook([&](const std::string&, const std::vector<std::string>&) {
    ++mails;
    TMailRun run;
    run.Started = run.Finished = true;
    return run;
  });
  SetServiceDialogRunner([](QDialog&) { return 1; });
  EXPECT_ANY_THROW(A("JointheNewsLetter1")->trigger());
  EXPECT_EQ(mails, 0);
  // The streamed text is only evaluated when the check fails, i.e. when the list is not empty, so
  // index 0 is valid there.
  EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  TempBaseFolder = savedBase;
}

// The about window's small picture is a link to the maker's web page, shown
// in the browser; a desktop that cannot open it leaves no message.
TEST_F(ServicesTest, TheAboutWindowsSmallPictureOpensTheMakersPage) {
  // The opener records each URL and returns opens, which the loop switches between true and false.
  std::vector<QUrl> opened;
  bool opens = true;
  SetShellOpener([&](const QUrl& url) {
    opened.push_back(url);
    return opens;
  });
  A("About1")->trigger();
  ASSERT_NE(Form12, nullptr);
  EXPECT_TRUE(Form12->Image2->toolTip().isEmpty()) << "no hint of its own";
  for (const bool desktopOpensIt : {true, false}) {
    opens = desktopOpensIt;
    opened.clear();
    // One click opens the home page address exactly once. No box appears, whether the desktop
    // opens it or not.
    QTest::mouseClick(Form12->Image2, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), kHomePageAddress);
    EXPECT_TRUE(messages.boxes.empty());
  }
  ASSERT_NE(Form12, nullptr) << "the link leaves the window open";
  // A click on the other picture closes the window. Once the posted deferred deletions are
  // flushed, Form12 must read null, so the window is deleted and not just hidden.
  QTest::mouseClick(Form12->Image1, Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Form12, nullptr);
}

TEST_F(ServicesTest, HelpOpensOurPageOrNamesTheMissingFileAndTheWebItemsOpenTheirPages) {
  // The program folder is pointed at an empty temporary folder first. Help then opens nothing and
  // shows one box: the not-found text followed by the exact index path.
  const std::string savedProgram = ProgramFolder;
  const fs::path program = testsupport::MakeTempDir("program");
  ProgramFolder = program.string() + "/";
  std::vector<QUrl> opened;
  SetShellOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  A("Contents1")->trigger();
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, std::string(kHelpNotFound) + (program / "help" / "index.htm").string());
  // Once the file exists, the opener receives a local-file URL for that very path.
  fs::create_directories(program / "help");
  std::ofstream(program / "help" / "index.htm") << "<html></html>";
  A("Contents1")->trigger();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toLocalFile().toStdString(), (program / "help" / "index.htm").string());
  // The poll and home-page items open their fixed addresses. The box count stays at the one from
  // the missing help file.
  A("TakeThePoll1")->trigger();
  A("GotoVardoRedivivarozHomePage1")->trigger();
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[1].toString().toStdString(), kPollAddress);
  EXPECT_EQ(opened[2].toString().toStdString(), kHomePageAddress);
  EXPECT_EQ(messages.boxes.size(), 1u);
  // A desktop with no program for them: each says what could not be shown.
  SetShellOpener([](const QUrl&) { return false; });
  const struct {
    const char* item;
    std::string message;
  } failures[] = {
      {"Contents1", "Couldnt show the help: no program of this desktop opens " + (program / "help" / "index.htm").string()},
      {"TakeThePoll1", std::string("Couldnt show the poll page: no program of this desktop opens ") + kPollAddress},
      {"GotoVardoRedivivarozHomePage1",
       std::string("Couldnt show the home page: no program of this desktop opens ") + kHomePageAddress},
  };
  for (const auto& f : failures) {
    messages.boxes.clear();
    A(f.item)->trigger();
    ASSERT_EQ(messages.boxes.size(), 1u) << f.item << " failed without a word";
    EXPECT_EQ(messages.boxes[0].text, f.message);
    EXPECT_EQ(messages.boxes[0].type, mtError);
  }
  ProgramFolder = savedProgram;
}

// "File Associations.." asks once and then says nothing: an administrator's
// associations are written silently, a non-administrator's answer writes
// nothing, and a write that fails raises to the error log.
TEST_F(ServicesTest, FileAssociationsAsksOnceAndConfirmsNothing) {
  // Both XDG variables are saved here, so the end of the test can restore them or unset the ones
  // that were not set before.
  struct TEnv {
    const char* name;
    std::string old;
    bool had;
  } env[] = {{"XDG_DATA_HOME", "", false}, {"XDG_CONFIG_HOME", "", false}};
  for (TEnv& e : env)
    if (const char* v = std::getenv(e.name)) e.old = v, e.had = true;
  // An administrator who answers Yes writes both the desktop entry and mimeapps.list. A
  // non-administrator's Yes writes neither, and neither does an administrator's No. In every case
  // the question is the only box.
  const struct {
    bool administrator;
    int answer;
    bool written;
  } cases[] = {{true, mrYes, true}, {false, mrYes, false}, {true, mrNo, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.administrator ? "administrator" : "user") + (c.answer == mrYes ? ", Yes" : ", No"));
    // A fresh home for each case, so a file written in an earlier case cannot count for a later
    // one.
    const fs::path home = testsupport::MakeTempDir("assoc");
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    form->UserIsAdministrator = c.administrator;
    messages.boxes.clear();
    messages.answer = c.answer;
    A("FileAssociations1")->trigger();
    ASSERT_EQ(messages.boxes.size(), 1u) << "only the question is shown";
    EXPECT_EQ(messages.boxes[0].text, kAssociateQuestion);
    EXPECT_EQ(fs::exists(home / "data" / "applications" / kDesktopEntryName), c.written);
    EXPECT_EQ(fs::exists(home / "config" / "mimeapps.list"), c.written);
  }
  // A settings folder that is a file cannot be written into.
  const fs::path home = testsupport::MakeTempDir("assoc");
  // The config folder is a file, so mimeapps.list cannot be written. The click handler is called
  // directly so that the raised ERegistryException can be caught and its text read.
  std::ofstream(home / "config") << "not a folder";
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  form->UserIsAdministrator = true;
  messages.boxes.clear();
  messages.answer = mrYes;
  std::string error;
  try {
    form->FileAssociations1Click();
  } catch (const ERegistryException& e) {
    error = e.what();
  }
  // The error text must name mimeapps.list and must not carry any wrapping sentence; the question
  // stays the only box.
  EXPECT_NE(error.find("mimeapps.list"), std::string::npos) << "the write's own error is raised: " << error;
  EXPECT_EQ(error.find("could not be associated"), std::string::npos) << "with nothing put before it: " << error;
  EXPECT_EQ(messages.boxes.size(), 1u);
  for (const TEnv& e : env)
    if (e.had)
      setenv(e.name, e.old.c_str(), 1);
    else
      unsetenv(e.name);
}

// The start value is clamped to 90..600: 72 gives 90, 1200 gives 600, and values inside the range,
// both ends included, are kept.
TEST(ScannerStartTest, TheQuestionStartsAtThePicturesResolutionWithinItsLimits) {
  const int cases[][2] = {{72, 90}, {1200, 600}, {300, 300}, {90, 90}, {600, 600}};
  for (const auto& c : cases) EXPECT_EQ(ScannerStartResolution(c[0]), c[1]) << c[0];
}

// The offer is either a list of values or three numbers read as lowest, highest and step. Traced:
// 200 lies 50 from 150 and 100 from 300, so 150. With 50..600 step 25, 90 lies 15 from 75 and 10
// from 100, so 100. With 610 as the top, the last step is 50 + 22 * 25 = 600. A step of 0, or an
// offer with nothing in it, keeps the wanted value.
TEST(ScannerTest, TheNearestOfferedResolutionIsChosen) {
  const struct {
    TScanResolutions offered;
    int wanted, chosen;
  } cases[] = {
      {{{75, 150, 300, 600}, 0, 0, 0}, 200, 150},
      {{{75, 150, 300, 600}, 0, 0, 0}, 250, 300},
      {{{75, 150, 300, 600}, 0, 0, 0}, 1200, 600},
      {{{100, 200}, 0, 0, 0}, 150, 100},  // a tie goes to the lower one
      {{{}, 50, 600, 25}, 90, 100},
      {{{}, 50, 600, 25}, 60, 50},
      {{{}, 50, 600, 25}, 10, 50},
      {{{}, 50, 610, 25}, 610, 600},  // the range's end is no step of it
      {{{}, 50, 600, 0}, 333, 333},
      {{{}, 0, 0, 0}, 333, 333},  // nothing known of the offer
  };
  for (const auto& c : cases) EXPECT_EQ(NearestResolution(c.offered, c.wanted), c.chosen) << c.wanted;
}

// A source no device has: the job ends Failed, its error text names the source, and Take yields no
// picture.
TEST(ScannerTest, AMissingSourceFailsWithItsName) {
  scantest::UseTestScanner();
  TScanJob job;
  job.Start("nosuch:7", 100);
  job.Wait();
  EXPECT_EQ(job.State(), TScanState::Failed);
  EXPECT_NE(job.Error().find("nosuch:7"), std::string::npos) << job.Error();
  TBitmap b;
  EXPECT_FALSE(job.Take(b));
}

// The source dialog is accepted with the first test source preselected, and the resolution
// question is answered. The progress hook cancels the scan as soon as its progress dialog comes
// up, so the only outcome is the aborted box, with no new project.
TEST_F(ServicesTest, ACancelledScanSaysScanningAbortedAndChangesNothing) {
  scantest::UseTestScanner();
  Open("kept.bmp", 16, 12);
  const int projects = form->Document.State.ProjectCount;
  SetServiceDialogRunner([](QDialog& w) {
    auto& d = dynamic_cast<TScannerSourceDialog&>(w);
    EXPECT_EQ(d.SelectedSource(), "test:0");
    return int(QDialog::Accepted);
  });
  // A result of 1 answers the question; 0, used in later tests, cancels it.
  QueryAnswer answer([](QDialog&) {}, 1);
  bool progressShown = false;
  SetScanProgressHook([&](QProgressDialog& progress) {
    progressShown = true;
    progress.cancel();
  });
  A("AcquirefromScanner1")->trigger();
  SetScanProgressHook(nullptr);
  EXPECT_TRUE(progressShown);
  EXPECT_EQ(answer.title, kScannerResolutionCaption);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kScanningAborted);
  EXPECT_EQ(form->Document.State.ProjectCount, projects);
  EXPECT_EQ(State().PictureWidth, 16);
  // The acquisition closed SANE itself: nothing of it is left for the exit.
  EXPECT_FALSE(testsupport::Mapped("libsane-test"));
}

// Two test sources. A probe dialog reads the ids in rows 0 and 1. The first run picks row 1 and
// then cancels at the resolution question. The second run picks nothing, so whatever comes up
// chosen shows what the accepted first run kept.
TEST_F(ServicesTest, TheSourceChosenLastIsChosenAgain) {
  scantest::UseTwoTestScanners();
  TScannerSourceDialog::ChosenSource.clear();
  std::string offered;
  std::string pick;
  SetServiceDialogRunner([&](QDialog& w) {
    auto& d = dynamic_cast<TScannerSourceDialog&>(w);
    offered = d.SelectedSource();
    for (int i = 0; i < d.SourceList->count(); ++i)
      if (d.SourceList->item(i)->data(Qt::UserRole).toString().toStdString() == pick) d.SourceList->setCurrentRow(i);
    return int(QDialog::Accepted);
  });
  TScannerSourceDialog probe;
  ASSERT_GE(probe.SourceList->count(), 2) << "the test scanner offers two sources";
  const std::string second = probe.SourceList->item(1)->data(Qt::UserRole).toString().toStdString();
  pick = second;
  {
    QueryAnswer answer([](QDialog&) {}, 0);  // the resolution question is cancelled
    A("AcquirefromScanner1")->trigger();
  }
  EXPECT_EQ(offered, probe.SourceList->item(0)->data(Qt::UserRole).toString().toStdString()) << "first use: the first";
  pick.clear();
  {
    QueryAnswer answer([](QDialog&) {}, 0);
    A("AcquirefromScanner1")->trigger();
  }
  EXPECT_EQ(offered, second) << "the last choice comes up chosen";
  TScannerSourceDialog::ChosenSource.clear();
  scantest::UseTestScanner();
}

// Cancel in the source list changes no choice: the scan goes on from the
// source kept before (the first one when none is kept or it has gone), also
// when another row was highlighted before the Cancel.
TEST_F(ServicesTest, ACancelledSourceChoiceGoesOnWithTheKeptSource) {
  // The runner moves the highlight to the other row and then rejects. The kept source must decide:
  // an empty one or one that no longer exists ("gone:9") falls back to the first row, and either
  // existing source stays. The resolution question is still asked once in each case.
  scantest::UseTwoTestScanners();
  TScannerSourceDialog probe;
  ASSERT_GE(probe.SourceList->count(), 2) << "the test scanner offers two sources";
  const std::string first = probe.SourceList->item(0)->data(Qt::UserRole).toString().toStdString();
  const std::string second = probe.SourceList->item(1)->data(Qt::UserRole).toString().toStdString();
  SetServiceDialogRunner([](QDialog& w) {
    auto& d = dynamic_cast<TScannerSourceDialog&>(w);
    d.SourceList->setCurrentRow(d.SourceList->currentRow() == 0 ? 1 : 0);
    return int(QDialog::Rejected);
  });
  const struct {
    std::string kept, used;
  } cases[] = {{"", first}, {second, second}, {first, first}, {"gone:9", first}};
  for (const auto& c : cases) {
    TScannerSourceDialog::ChosenSource = c.kept;
    QueryAnswer answer([](QDialog&) {}, 0);  // stops at the resolution question
    A("AcquirefromScanner1")->trigger();
    EXPECT_EQ(answer.asked, 1) << "kept " << c.kept << ": the resolution is still asked";
    EXPECT_EQ(TScannerSourceDialog::ChosenSource, c.used) << "kept " << c.kept;
  }
  // Answered, the question scans from the kept source into a new project.
  TScannerSourceDialog::ChosenSource = second;
  {
    // The query's value is set to 100 and then answered, so the scan really runs from the kept
    // second source.
    QueryAnswer answer([](QDialog& w) { scantest::SetQueryValue(w, 100); }, 1);
    A("AcquirefromScanner1")->trigger();
  }
  EXPECT_TRUE(messages.boxes.empty());
  ASSERT_TRUE(State().ProjectLoaded);
  EXPECT_EQ(State().PictureDPI.X, 100);
  EXPECT_EQ(PictureFileName, "newimage");
  TScannerSourceDialog::ChosenSource.clear();
  scantest::UseTestScanner();
}

// The test device scans 80 x 100 mm. At 100 dpi that is 80 / 25.4 * 100 = 314.96 and 393.70, and
// the whole-pixel counts are 314 and 393, so the size is truncated and not rounded.
TEST_F(ServicesTest, AScanBecomesANewProjectAtTheChosenResolution) {
  scantest::UseTestScanner();
  SetServiceDialogRunner([](QDialog&) { return int(QDialog::Accepted); });
  QueryAnswer answer([](QDialog& w) { scantest::SetQueryValue(w, 100); }, 1);
  A("AcquirefromScanner1")->trigger();
  EXPECT_TRUE(messages.boxes.empty());
  ASSERT_TRUE(State().ProjectLoaded);
  EXPECT_EQ(State().PictureDPI.X, 100);
  EXPECT_EQ(PictureFileName, "newimage");
  // 80 x 100 mm at 100 dpi (whole pixels, as SANE's test device counts them).
  EXPECT_EQ(State().PictureWidth, 314);
  EXPECT_EQ(State().PictureHeight, 393);
}

// The resolution question starts at the last picture's resolution within
// 90..600, also when no project is open any more.
TEST_F(ServicesTest, TheScannerQuestionStartsAtTheLastPicturesResolution) {
  // No project is open, yet the resolution is still set in the state. The callback reads the spin
  // box's start value, and the 0 result cancels each time.
  scantest::UseTestScanner();
  ASSERT_FALSE(State().ProjectLoaded);
  SetServiceDialogRunner([](QDialog&) { return int(QDialog::Accepted); });
  const struct {
    int dpi, start;
  } cases[] = {{72, 90}, {300, 300}, {1200, 600}};
  for (const auto& c : cases) {
    double start = 0;
    State().PictureDPI = TPictureDPI{c.dpi, c.dpi};
    {
      QueryAnswer answer([&start](QDialog& w) {
        if (auto* edit = w.findChild<TFloatSpinEdit*>()) start = edit->value();
      }, 0);
      A("AcquirefromScanner1")->trigger();
      EXPECT_EQ(answer.asked, 1) << c.dpi;
    }
    EXPECT_EQ(start, c.start) << c.dpi;
  }
  EXPECT_FALSE(State().ProjectLoaded) << "a cancelled question makes nothing";
}

// --- Shell pieces ---------------------------------------------------------------------------------

// The captions of a menu and its sub-menus, depth-first.
void Captions(QMenu* menu, std::vector<std::string>& out, const std::string& prefix = "") {
  // Separators are recorded as "-", and items of a sub-menu carry their parent's caption and "|"
  // in front. Two equal lists therefore mean the same tree in the same order.
  for (QAction* a : menu->actions()) {
    out.push_back(prefix + (a->isSeparator() ? "-" : a->text().toStdString()));
    if (a->menu()) Captions(a->menu(), out, prefix + a->text().toStdString() + "|");
  }
}

// The pop-up must repeat the Object menu's whole tree of captions. When it is about to show, each
// copy's enabled state must match that of the source action held in its data.
TEST_F(ServicesTest, TheObjectPopUpCopiesTheObjectMenuAndRunsItsItems) {
  ASSERT_NE(form->PopupMenu_Object, nullptr);
  QMenu* object = form->Commands->Menu("Object");
  ASSERT_NE(object, nullptr);
  std::vector<std::string> original, copy;
  Captions(object, original);
  Captions(form->PopupMenu_Object, copy);
  EXPECT_GT(original.size(), 5u);
  EXPECT_EQ(copy, original);
  // The copies follow their originals' states when the pop-up opens.
  Open("object.bmp", 10, 10);
  emit form->PopupMenu_Object->aboutToShow();
  for (QAction* a : form->PopupMenu_Object->actions()) {
    auto* source = qvariant_cast<QAction*>(a->data());
    if (source) { EXPECT_EQ(a->isEnabled(), source->isEnabled()) << a->text().toStdString(); }
  }
  // A copy runs its original: "Objects Factory..." opens its window.
  int runs = 0;
  SetServiceDialogRunner([&runs](QDialog& w) {
    // Only dialogs of the objects-factory type are counted, so any other window the item might run
    // does not count.
    runs += dynamic_cast<TCalendarform*>(&w) != nullptr;
    return int(QDialog::Rejected);
  });
  // The item is looked up among the menu's child objects first, then among its own actions.
  QAction* factory = form->PopupMenu_Object->findChild<QAction*>("Creaoggettocalendario2");
  if (!factory)
    for (QAction* a : form->PopupMenu_Object->actions())
      if (a->objectName() == "Creaoggettocalendario2") factory = a;
  ASSERT_NE(factory, nullptr);
  ASSERT_TRUE(factory->isEnabled());
  factory->trigger();
  EXPECT_EQ(runs, 1);
}

// A copy takes visibility, enabled state, caption, hint, icon and the click;
// not the shortcut (the original keeps it) nor a check mark.
TEST(MenuCopyTest, ACopyTakesCaptionHintStateAndClickButNoShortcutOrCheck) {
  // A copy of a disabled, checked item with a shortcut must take its caption, hint and disabled
  // state, but neither the shortcut nor the check.
  QMenu menu, popup;
  QAction* source = menu.addAction("Export");
  source->setToolTip("Export the object");
  source->setShortcut(QKeySequence("Ctrl+E"));
  source->setCheckable(true);
  source->setChecked(true);
  source->setEnabled(false);
  int runs = 0;
  QObject::connect(source, &QAction::triggered, [&runs] { ++runs; });
  QAction* copy = CopyMenuItem(&popup, source);
  EXPECT_EQ(copy->text(), "Export");
  EXPECT_EQ(copy->toolTip(), "Export the object");
  EXPECT_FALSE(copy->isEnabled());
  EXPECT_TRUE(copy->shortcut().isEmpty());
  EXPECT_FALSE(copy->isCheckable());
  // Both are enabled before the trigger, since QAction::trigger does nothing on a disabled action.
  source->setEnabled(true);
  copy->setEnabled(true);
  copy->trigger();
  EXPECT_EQ(runs, 1) << "the copy runs the original";
}

// A click on the "Current Object" preview pops up the object pop-up at the
// preview's top-left corner, and only while there is an object.
TEST_F(ServicesTest, AClickOnTheObjectPreviewPopsUpTheObjectPopUpAtItsCorner) {
  // Copia1 creates an object. A left click then opens the object pop-up and not the menu bar's
  // Object menu, and a right click opens nothing. Once the object clipboard file is removed from
  // the instance's temporary folder, there is no object and a left click opens nothing either.
  Open("preview.bmp", 12, 10);
  ASSERT_TRUE(form->Commands->Run("Copia1"));
  QLabel* preview = form->PaintPanel->Image_Object;
  ASSERT_NE(preview, nullptr);
  QApplication::processEvents();
  QTest::mouseClick(preview, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QApplication::processEvents();
  EXPECT_TRUE(form->PopupMenu_Object->isVisible()) << "the object pop-up did not open";
  EXPECT_FALSE(form->Commands->Menu("Object")->isVisible()) << "the menu bar's Object menu opened instead";
  form->PopupMenu_Object->hide();
  QTest::mouseClick(preview, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  QApplication::processEvents();
  EXPECT_FALSE(form->PopupMenu_Object->isVisible()) << "the right button opens nothing";
  std::error_code ec;
  fs::remove(fs::path(InstanceTempFolder) / kObjectClipboardName, ec);
  QTest::mouseClick(preview, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QApplication::processEvents();
  EXPECT_FALSE(form->PopupMenu_Object->isVisible()) << "opened without an object";
}

// For both labels and both pages of the layer window (the two buttons switch pages), a left click
// must open only the shown page's menu, at the layer label's top-left in screen coordinates.
TEST_F(ServicesTest, TheLayerLabelOpensTheMenuOfTheShownLayerPage) {
  Open("label.bmp", 10, 10);
  ASSERT_NE(form->Form22, nullptr);
  ASSERT_NE(form->Label_layer, nullptr);
  form->Form22->show();
  QLabel* caption = form->findChild<QLabel*>("Label_layercaption");
  ASSERT_NE(caption, nullptr);
  for (QLabel* clicked : {form->Label_layer, caption})
    for (bool textPage : {false, true}) {
      A(textPage ? "SpeedButton33" : "SpeedButton23")->trigger();
      ASSERT_EQ(form->Form22->TextPageShown(), textPage);
      QMenu* expected = textPage ? form->Form22->PopupMenu2 : form->Form22->PopupMenu1;
      QMenu* other = textPage ? form->Form22->PopupMenu1 : form->Form22->PopupMenu2;
      QTest::mouseClick(clicked, Qt::LeftButton);
      EXPECT_TRUE(expected->isVisible()) << clicked->objectName().toStdString();
      EXPECT_FALSE(other->isVisible());
      EXPECT_EQ(expected->pos(), form->Label_layer->mapToGlobal(QPoint(0, 0))) << "at the label, not below it";
      expected->hide();
    }
  // The labels keep the window's own cursor.
  EXPECT_FALSE(form->Label_layer->testAttribute(Qt::WA_SetCursor));
  EXPECT_FALSE(caption->testAttribute(Qt::WA_SetCursor));
}

// The layer's name sits on its own panel; a skin change paints that panel
// in the interface colour.
TEST_F(ServicesTest, TheLayerNamePanelTakesTheInterfaceColour) {
  // For both skins the panel must fill its own background and its Window colour must be the
  // interface colour. The global colour is put back afterwards.
  ASSERT_NE(form->Panel_Layername, nullptr);
  EXPECT_EQ(form->Label_layer->parentWidget(), form->Panel_Layername);
  const TColor kept = InterfaceColor;
  for (int skin : {1, 2}) {
    form->SkinClick(skin);
    EXPECT_TRUE(form->Panel_Layername->autoFillBackground());
    EXPECT_EQ(form->Panel_Layername->palette().color(QPalette::Window), ToQColor(InterfaceColor)) << "skin " << skin;
  }
  InterfaceColor = kept;
}

// With the red retouch mode and the paint brush, the cursor follows the sign of the intensity, -5
// and 5 giving two different pictures. With precise cursors it is the cross whatever the sign.
TEST_F(ServicesTest, TheRetouchIntensityFlipsTheRedCursorUnlessPreciseAndLeavesTheDraggedHint) {
  LoadCursors();
  Open("cursor.bmp", 10, 10);
  TPaintPanel* p = form->PaintPanel;
  ASSERT_NE(p, nullptr);
  form->PreciseCursors = false;
  State().CurrentTool = tcPaintBrush;
  State().EditMode = psRed;
  const QCursor minus = ToolCursor(PaintCursorId(psRed, -5, false));
  const QCursor plus = ToolCursor(PaintCursorId(psRed, 5, false));
  ASSERT_NE(minus.pixmap().toImage(), plus.pixmap().toImage()) << "two different cursors";
  // A move ends with the slider's change event, as the mouse release gives it.
  const auto move = [p](int v) {
    p->Slider_RetouchIntensity->SetSliderPos(v);
    int position = v;
    p->Slider_RetouchIntensity->OnChange(p->Slider_RetouchIntensity, position, TSlider(1));
  };
  move(-5);
  EXPECT_EQ(form->ViewCanvas->cursor().pixmap().toImage(), minus.pixmap().toImage());
  move(5);
  EXPECT_EQ(form->ViewCanvas->cursor().pixmap().toImage(), plus.pixmap().toImage());
  form->PreciseCursors = true;
  move(-5);
  EXPECT_EQ(form->ViewCanvas->cursor().pixmap().toImage(), ToolCursor(crCross).pixmap().toImage());
  // The hint is the dragging's: the change event at the release leaves it.
  int dragged = 12;
  p->Slider_RetouchIntensity->SetSliderPos(dragged);
  // Dragging sets the hint to the dragged value, 12; the release's change event to -7 must leave
  // it at "12".
  p->Slider_RetouchIntensity->OnChanging(p->Slider_RetouchIntensity, dragged, TSlider(1));
  EXPECT_EQ(p->Slider_RetouchIntensity->toolTip(), "12");
  move(-7);
  EXPECT_EQ(p->Slider_RetouchIntensity->toolTip(), "12");
}

// While the move tool shows the handle cursor, changing the retouch amount or picking from the
// retouch list must leave that cursor alone.
TEST_F(ServicesTest, TheRetouchAmountAndListLeaveTheCursorOfAnotherToolAlone) {
  LoadCursors();
  Open("handle.bmp", 10, 10);
  TPaintPanel* p = form->PaintPanel;
  ASSERT_NE(p, nullptr);
  form->PreciseCursors = false;
  p->SetEditMode(psRed);
  // The move tool over a layer's handle shows the resize cursor (slot 57).
  State().CurrentTool = tcMoveLayer;
  const QImage handle = ToolCursor(57).pixmap().toImage();
  ASSERT_NE(handle, ToolCursor(ToolCursorId(tcMoveLayer, false, false)).pixmap().toImage());
  form->ViewCanvas->setCursor(ToolCursor(57));
  int position = -5;
  p->Slider_RetouchIntensity->SetSliderPos(position);
  p->Slider_RetouchIntensity->OnChange(p->Slider_RetouchIntensity, position, TSlider(1));
  EXPECT_EQ(form->ViewCanvas->cursor().pixmap().toImage(), handle) << "the amount changes the brush's cursor only";
  // Row 2 of the list is the saturation mode.
  p->ComboBox_Retouch->setCurrentIndex(2);
  p->ComboBox_RetouchClick();
  EXPECT_EQ(State().EditMode, psSaturation);
  EXPECT_EQ(form->ViewCanvas->cursor().pixmap().toImage(), handle) << "so does the retouch list";
}

// Right alignment docks the panel on the right, puts the right bar last in its row and the ruler
// first in the bar. Left alignment mirrors all three.
TEST_F(ServicesTest, AlignLeftAndRightMoveTheSidePanelTheRightBarAndTheRuler) {
  Open("align.bmp", 10, 10);
  auto* dock = qobject_cast<QDockWidget*>(form->PaintPanel->parentWidget());
  ASSERT_NE(dock, nullptr);
  auto* row = qobject_cast<QBoxLayout*>(form->Panel3->parentWidget()->layout());
  auto* bar = qobject_cast<QBoxLayout*>(form->Panel3->layout());
  ASSERT_TRUE(row && bar);
  A("AlignRight2")->trigger();
  EXPECT_EQ(form->dockWidgetArea(dock), Qt::RightDockWidgetArea);
  EXPECT_EQ(row->indexOf(form->Panel3), row->count() - 1);
  EXPECT_EQ(bar->indexOf(form->RulerBox2), 0);
  A("AlignLeft3")->trigger();
  EXPECT_EQ(form->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
  EXPECT_EQ(row->indexOf(form->Panel3), 0);
  EXPECT_EQ(bar->indexOf(form->RulerBox2), bar->count() - 1);
}

// The side is written as colorpanelalign: 0 after a right alignment. The default of 1 passed to
// the read means a missing key could not pass as 0.
TEST_F(ServicesTest, TheSidePanelsSideIsRememberedForTheNextStart) {
  // What a start finds: the panel where "colorpanelalign" puts it.
  const auto side = [](TFormMain_Vardo& w) {
    return w.dockWidgetArea(qobject_cast<QDockWidget*>(w.PaintPanel->parentWidget()));
  };
  const auto restarted = [&] {
    // A second window initialized with no arguments reads the settings just written, as a new
    // start would.
    auto next = std::make_unique<TFormMain_Vardo>();
    next->InitializeEditor({});
    return next;
  };
  form->InitializeEditor({});
  Open("align.bmp", 10, 10);
  A("AlignRight2")->trigger();
  form->WriteSettings();
  EXPECT_EQ(ReadSettingInteger("layout", "colorpanelalign", 1), 0);
  {
    auto next = restarted();
    EXPECT_EQ(side(*next), Qt::RightDockWidgetArea);
    auto* row = qobject_cast<QBoxLayout*>(next->Panel3->parentWidget()->layout());
    auto* bar = qobject_cast<QBoxLayout*>(next->Panel3->layout());
    ASSERT_TRUE(row && bar);
    EXPECT_EQ(row->indexOf(next->Panel3), row->count() - 1) << "the right bar beside the panel";
    EXPECT_EQ(bar->indexOf(next->RulerBox2), 0) << "the ruler on the picture's side";
    // Written back as it is shown.
    next->WriteSettings();
    EXPECT_EQ(ReadSettingInteger("layout", "colorpanelalign", 1), 0);
  }
  A("AlignLeft3")->trigger();
  form->WriteSettings();
  // The restarted window is a temporary here and is destroyed at the end of this statement.
  EXPECT_EQ(side(*restarted()), Qt::LeftDockWidgetArea);
}

}  // namespace
