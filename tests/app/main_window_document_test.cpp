// The main window showing its document (offscreen): the tab strip with its
// thumbnails, the picture and the caption.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTabBar>
#include <memory>

#include "app/main_form.h"
#include "document_fixture.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;
using doctest::WritePatternBmp;

// Each test gets a newly made, shown main window under a 1024 x 768 screen override, which is set
// up before SetUp runs.
class MainWindowDocumentTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    form = std::make_unique<TFormMain_Vardo>();
    form->show();
  }
  void TearDown() override {
    // Waits for the document's writers before the window is destroyed, so no pending write
    // outlives the form.
    form->Document.WaitForWriters();
    form.reset();
    DocumentTest::TearDown();
  }
  apptest::ScreenOverride screen{1024, 768};
  std::unique_ptr<TFormMain_Vardo> form;
};

TEST_F(MainWindowDocumentTest, APictureShowsInItsTabWithThumbnailAndTheCaptionGivesItsFacts) {
  const fs::path a = WritePatternBmp(files / "harbour.bmp", 40, 30, 5);
  const fs::path b = WritePatternBmp(files / "market.bmp", 20, 10, 6);
  std::vector<std::string> list = {a.string(), b.string()};
  form->OpenFileList(list);

  ASSERT_NE(form->TabPageControl, nullptr);
  ASSERT_EQ(form->TabPageControl->count(), 2);
  // Tab texts start with a space. The file opened last becomes the current tab, index 1.
  EXPECT_EQ(form->TabPageControl->tabText(0).toStdString(), " harbour.bmp");
  EXPECT_EQ(form->TabPageControl->tabText(1).toStdString(), " market.bmp");
  EXPECT_EQ(form->TabPageControl->currentIndex(), 1);
  EXPECT_FALSE(form->TabPageControl->tabIcon(0).isNull()) << "each tab shows its thumbnail";
  // The caption's byte count is width x height x 3 for these 24-bit pictures: 20 x 10 x 3 = 600
  // here, and 40 x 30 x 3 = 3600 below.
  EXPECT_EQ(form->windowTitle().toStdString(),
            "Vardo Redivivaroz v. 5.2.1 :  " + b.string() + " : 600 bytes    20 X 10 DPI= 72");
  ASSERT_NE(form->ViewCanvas, nullptr);
  EXPECT_EQ(QSize(form->Zoom.ViewRectWidth, form->Zoom.ViewRectHeight), QSize(20, 10))
      << "the view shows the current picture at zoom 1";

  // Choosing the first tab brings its project back.
  form->TabPageControl->setCurrentIndex(0);
  // Projects are numbered from 1, so tab 0 holds project 1.
  EXPECT_EQ(form->Document.State.CurrentProject, 1);
  EXPECT_EQ(QSize(form->Zoom.ViewRectWidth, form->Zoom.ViewRectHeight), QSize(40, 30));
  EXPECT_EQ(form->windowTitle().toStdString(),
            "Vardo Redivivaroz v. 5.2.1 :  " + a.string() + " : 3600 bytes    40 X 30 DPI= 72");

  // One close for each of the two open projects.
  form->Chiudi1Click();
  form->Chiudi1Click();
  EXPECT_EQ(form->TabPageControl, nullptr) << "the strip goes with the last project";
  EXPECT_EQ(form->windowTitle().toStdString(), "Vardo Redivivaroz v. 5.2.1 ");
  EXPECT_FALSE(form->MainMenus()[1]->menuAction()->isEnabled()) << "the editing interface is off";
}

TEST_F(MainWindowDocumentTest, TheCloseQueryWarnsWhileAProjectIsUnsaved) {
  const fs::path a = WritePatternBmp(files / "a.bmp", 8, 8, 1);
  std::vector<std::string> list = {a.string()};
  // The flag is raised only for this test and lowered again at its end.
  form->EditorInitialised = true;
  form->OpenFileList(list);
  form->Document.SetPictureUnchanged(false);
  // Answering "No" to the warning makes FormCloseQuery refuse the close, and exactly one message
  // box is shown.
  messages.answer = mrNo;
  EXPECT_FALSE(form->FormCloseQuery());
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "There are unsaved files, do you really want to exit?");
  form->EditorInitialised = false;
}

}  // namespace
