/*
 * Tests TSplashForm in its two roles, both reached through the global Form12: the start-up splash
 * from ShowSplash and the about window from ShowAbout, which also shows credits. The splash closes
 * itself when a start-up message box appears or when CloseSplash is called, while the about window
 * stays up until it is left-clicked. Release runs pending deferred deletions so a closed form is
 * gone before the next step.
 */
#include "dialogs/splash_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <set>

namespace {

// Runs only DeferredDelete events, destroying forms scheduled for deletion without processing any
// other queued event.
void Release() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(SplashForm, TheSplashShowsThePictureAndVersionAndClosesOnAClick) {
  int links = 0;
  // The callback counts clicks on the link picture Image2.
  TSplashForm* splash = ShowSplash(RGB(10, 20, 30), [&] { ++links; });
  ASSERT_EQ(Form12, splash);
  EXPECT_EQ(splash->Label_version->text().toStdString(), "5.2.1");
  EXPECT_TRUE(splash->Panel2->isHidden()) << "the splash shows no credits";
  // With the credits panel hidden, the window is exactly as wide as its picture.
  EXPECT_EQ(splash->width(), splash->Image1->pixmap().width()) << "the credits lie outside";
  SetSplashLoadingInfo("Loading PHP Plugins..");
  EXPECT_EQ(splash->Lab_LoadingInfos->text().toStdString(), "Loading PHP Plugins..");
  QTest::mouseClick(splash->Image2, Qt::LeftButton);
  EXPECT_EQ(links, 1);
  // A left click on the main picture closes the splash and clears Form12.
  QTest::mouseClick(splash->Image1, Qt::LeftButton);
  EXPECT_EQ(Form12, nullptr);
  Release();
  SetSplashLoadingInfo("nothing to write into");  // no splash: nothing happens
}

TEST(SplashForm, AMessageBoxOfTheStartUpIsNeverHidden) {
  ShowSplash(clWhite, nullptr);
  ASSERT_NE(Form12, nullptr);
  QMessageBox box(QMessageBox::Warning, "Warning", "a start-up message");
  box.show();
  // Showing the box is enough: the splash closes itself while events are processed.
  QCoreApplication::processEvents();
  EXPECT_EQ(Form12, nullptr) << "the splash made way for the message";
  box.close();
  Release();
  // Closing it by the start-up's end when nothing came up.
  ShowSplash(clWhite, nullptr);
  CloseSplash();
  EXPECT_EQ(Form12, nullptr);
  Release();
}

TEST(SplashForm, TheAboutWindowShowsTheCreditsAndReplacesAnOpenOne) {
  QWidget owner;
  owner.resize(800, 600);
  TSplashForm* first = ShowAbout(RGB(160, 190, 210), nullptr, &owner);
  EXPECT_FALSE(first->Panel2->isHidden());
  EXPECT_GT(first->width(), first->Image1->pixmap().width());
  EXPECT_TRUE(first->Memo1->isReadOnly());
  EXPECT_FALSE(first->Memo1->toPlainText().isEmpty());
  // The credits' background takes the RGB value passed to ShowAbout.
  EXPECT_EQ(first->Memo1->palette().color(QPalette::Base), QColor(160, 190, 210)) << "the interface colour";
  int links = 0;
  // Opening the about window again replaces the open one, and Form12 moves to the new window.
  TSplashForm* second = ShowAbout(clWhite, [&] { ++links; }, &owner);
  EXPECT_EQ(Form12, second);
  // Only a left click counts on either picture.
  QTest::mouseClick(second->Image1, Qt::RightButton);
  QTest::mouseClick(second->Image2, Qt::MiddleButton);
  EXPECT_EQ(Form12, second);
  EXPECT_EQ(links, 0);
  QTest::mouseClick(second->Image2, Qt::LeftButton);
  EXPECT_EQ(links, 1);
  // Unlike the splash, the about window stays while other windows come and go.
  QMessageBox box(QMessageBox::Information, "Info", "a message");
  box.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(Form12, second);
  box.close();
  QTest::mouseClick(second->Image1, Qt::LeftButton);
  EXPECT_EQ(Form12, nullptr);
  Release();
}

TEST(SplashForm, ThePictureIsDrawnNotBlank) {
  const QImage picture = SplashPicture();
  ASSERT_FALSE(picture.isNull());
  // A sky with a sun over hills: many colours, light in the middle, dark
  // at the foot.
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 4)
    for (int x = 0; x < picture.width(); x += 4) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 100u);
  // The point at (300, 150) must be more than 100 lightness levels brighter than one three rows
  // above the bottom-left corner.
  EXPECT_GT(picture.pixelColor(300, 150).lightness(), picture.pixelColor(20, picture.height() - 3).lightness() + 100);
}

}  // namespace
