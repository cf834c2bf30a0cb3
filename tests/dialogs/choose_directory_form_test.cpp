// "Choose directory :": start folder, a click on a folder, Ok and Cancel,
// and the hook the other window tests answer through.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>

#include "common/test_support.h"
#include "dialogs/choose_directory_form.h"

namespace fs = std::filesystem;

TEST(ChooseDirectory, StartsAtTheGivenFolderOrAtTheCurrentOne) {
  const fs::path dir = testsupport::MakeTempDir("choose");
  const fs::path current = testsupport::MakeTempDir("choose_current");
  // The program's current folder, made to differ from the home folder.
  struct TBackHome {
    fs::path before = fs::current_path();
    ~TBackHome() { fs::current_path(before); }
  } backHome;
  fs::current_path(current);
  const std::string here = QDir::currentPath().toStdString();
  ASSERT_NE(here, QDir::homePath().toStdString());
  Tchoosedirectoryform form;
  EXPECT_EQ(form.windowTitle(), "Choose directory :");
  EXPECT_EQ(form.Directory(), here) << "no start folder";
  EXPECT_EQ(form.Label1->text().toStdString(), here);
  const struct {
    std::string start, expected;
  } cases[] = {
      {dir.string() + "/", dir.string()},
      {(dir / "missing").string(), here},
      {"", here},
  };
  for (const auto& c : cases) {
    form.SetDirectory(c.start);
    EXPECT_EQ(form.Directory(), c.expected) << "start folder \"" << c.start << '"';
    EXPECT_EQ(form.Label1->text().toStdString(), c.expected);
  }
}

TEST(ChooseDirectory, TheStartFolderIsOpenedAndInView) {
  const fs::path dir = testsupport::MakeTempDir("choose") / "deep" / "er";
  fs::create_directories(dir);
  Tchoosedirectoryform form;
  form.SetDirectory(dir.string());
  form.show();
  auto* model = qobject_cast<QFileSystemModel*>(form.DirectoryListBox1->model());
  const QModelIndex index = model->index(QString::fromStdString(dir.string()));
  // The tree fills from the model's own thread; the folder comes into view
  // without anyone scrolling.
  bool shown = false;
  for (int i = 0; i < 300 && !shown; ++i) {
    QTest::qWait(10);
    const QRect r = form.DirectoryListBox1->visualRect(index);
    shown = !r.isEmpty() && form.DirectoryListBox1->viewport()->rect().contains(r.center());
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(form.DirectoryListBox1->currentIndex(), index);
}

TEST(ChooseDirectory, AClickOpensTheFolder) {
  const fs::path dir = testsupport::MakeTempDir("choose");
  fs::create_directories(dir / "alpha");
  fs::create_directories(dir / "beta");
  Tchoosedirectoryform form;
  form.SetDirectory(dir.string());
  form.show();
  auto* model = qobject_cast<QFileSystemModel*>(form.DirectoryListBox1->model());
  ASSERT_TRUE(model);
  // The folder's rows come in from the model's own thread and are sorted
  // after they arrived: the click waits until both are there in their order
  // and the row to click is laid out in view, however long a busy machine
  // takes for that.
  const QModelIndex folder = model->index(QString::fromStdString(dir.string()));
  const auto rowOf = [&](const char* name) {
    return model->index(QString::fromStdString((dir / name).string())).row();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(folder) == 2 && rowOf("alpha") < rowOf("beta"); }, 60000));
  const QModelIndex beta = model->index(QString::fromStdString((dir / "beta").string()));
  QRect where;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        form.DirectoryListBox1->scrollTo(beta);
        where = form.DirectoryListBox1->visualRect(beta);
        return !where.isEmpty() && form.DirectoryListBox1->viewport()->rect().contains(where.center());
      },
      60000));
  ASSERT_EQ(form.DirectoryListBox1->indexAt(where.center()), beta);
  QTest::mouseClick(form.DirectoryListBox1->viewport(), Qt::LeftButton, {}, where.center());
  EXPECT_EQ(form.Directory(), (dir / "beta").string());
  EXPECT_EQ(form.Label1->text().toStdString(), (dir / "beta").string());
}

TEST(ChooseDirectory, OkTakesTheFolderWithItsSeparatorAndCancelKeepsTheOldOne) {
  const fs::path dir = testsupport::MakeTempDir("choose");
  struct Case {
    const char* button;
    bool chosen;
  } cases[] = {{"BitBtn1", true}, {"BitBtn2", false}};
  // The separator is appended to whatever folder is taken, the root too.
  for (const std::string& start : {dir.string(), std::string("/")}) {
    for (const Case& c : cases) {
      std::string folder = start;
      QString caption;
      QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<Tchoosedirectoryform*>(QApplication::activeModalWidget());
        ASSERT_TRUE(form);
        caption = form->windowTitle();
        form->findChild<QPushButton*>(c.button)->click();
      });
      EXPECT_EQ(ChooseDirectory(nullptr, "Choose PHP Plugins Directory:", folder), c.chosen) << c.button;
      EXPECT_EQ(caption, "Choose PHP Plugins Directory:");
      EXPECT_EQ(folder, c.chosen ? start + "/" : start) << c.button << " from " << start;
    }
  }

  std::string asked;
  SetChooseDirectoryHook([&](const std::string& caption, std::string& folder) {
    asked = caption;
    folder = "/answer/";
    return true;
  });
  std::string folder;
  EXPECT_TRUE(ChooseDirectory(nullptr, "Choose Brushes Directory:", folder));
  SetChooseDirectoryHook(nullptr);
  EXPECT_EQ(asked, "Choose Brushes Directory:");
  EXPECT_EQ(folder, "/answer/");
}
