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

TEST(ChooseDirectory, StartsAtTheGivenFolderOrAtHome) {
  const fs::path dir = testsupport::MakeTempDir("choose");
  Tchoosedirectoryform form;
  EXPECT_EQ(form.windowTitle(), "Choose directory :");
  EXPECT_EQ(form.Directory(), QDir::homePath().toStdString());
  form.SetDirectory(dir.string() + "/");
  EXPECT_EQ(form.Directory(), dir.string());
  EXPECT_EQ(form.Label1->text().toStdString(), dir.string());
  form.SetDirectory((dir / "missing").string());
  EXPECT_EQ(form.Directory(), QDir::homePath().toStdString()) << "a folder that is not there";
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
  const QModelIndex beta = model->index(QString::fromStdString((dir / "beta").string()));
  // The folder's rows come in from the model's own thread.
  QRect where;
  for (int i = 0; i < 200 && where.isEmpty(); ++i) {
    QTest::qWait(10);
    form.DirectoryListBox1->scrollTo(beta);
    where = form.DirectoryListBox1->visualRect(beta);
  }
  ASSERT_FALSE(where.isEmpty());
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
  for (const Case& c : cases) {
    std::string folder = dir.string();
    QString caption;
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<Tchoosedirectoryform*>(QApplication::activeModalWidget());
      ASSERT_TRUE(form);
      caption = form->windowTitle();
      form->findChild<QPushButton*>(c.button)->click();
    });
    EXPECT_EQ(ChooseDirectory(nullptr, "Choose PHP Plugins Directory:", folder), c.chosen) << c.button;
    EXPECT_EQ(caption, "Choose PHP Plugins Directory:");
    EXPECT_EQ(folder, c.chosen ? dir.string() + "/" : dir.string()) << c.button;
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
