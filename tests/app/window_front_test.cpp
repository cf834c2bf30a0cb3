// The windows a command opens come out in front of the stay-on-top tool
// windows and take the keyboard; a window that closes gives the keyboard
// back to the window it belongs to. (Without a window manager nothing else
// does either: the user's typing would go nowhere, or to a window under the
// one they look at.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <filesystem>

#include "app_fixtures.h"
#include "app/main_form_browser.h"
#include "browser/browse_pictures_form.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_info_form.h"
#include "dialogs/new_layer_form.h"
#include "app/layers_window.h"
#include "platform/settings.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using apptest::PumpUntil;

std::string NameOf(const QWidget* w) { return w ? w->metaObject()->className() : "no window"; }

bool Active(const QWidget* w) {
  return PumpUntil([w] { return QApplication::activeWindow() == w; }, 2000);
}

using WindowFrontTest = shelltest::EditorWindowTest;

TEST_F(WindowFrontTest, TheNewLayerWindowComesOutAboveTheToolWindowsWithTheKeyboard) {
  Open("front.bmp", 40, 30);
  form->ShowLayersWindow(0);
  ASSERT_TRUE(form->Form22->isVisible());
  ASSERT_TRUE(form->Form22->windowFlags() & Qt::WindowStaysOnTopHint);
  form->activateWindow();
  ASSERT_TRUE(Active(form.get()));

  A("BlankLayer1")->trigger();
  // Without a window manager the main window keeps the keyboard when a
  // window opens; this platform gives it to every window it shows, so the
  // main window takes it back here at once.
  form->activateWindow();
  QPointer<Tnewlayerform> w = form->findChild<Tnewlayerform*>();
  ASSERT_FALSE(w.isNull());
  ASSERT_TRUE(w->isVisible());
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint) << "it opens under the stay-on-top Layers window";
  EXPECT_TRUE(w->windowHandle() && (w->windowHandle()->flags() & Qt::WindowStaysOnTopHint))
      << "the window system was not told";
  EXPECT_TRUE(Active(w)) << "the keyboard stays with " << NameOf(QApplication::activeWindow());
  // What the user types goes into its fields.
  QWidget* typing = QApplication::focusWidget();
  EXPECT_TRUE(typing && typing->window() == w) << "typing goes to " << NameOf(typing ? typing->window() : nullptr);
  w->BitBtn2->click();
  EXPECT_TRUE(w.isNull() || !w->isVisible());
  EXPECT_TRUE(Active(form.get())) << "closed, it gives the keyboard back to the main window";
}

class PictureInfoKeyboardTest : public WindowFrontTest {
 protected:
  // The browser shown over the main window with two pictures, and the
  // Picture Info window of the first one.
  void OpenInfo() {
    const fs::path folder = files / "browse";
    fs::create_directories(folder);
    doctest::WritePatternBmp(folder / "a.bmp", 12, 8, 1);
    doctest::WritePatternBmp(folder / "b.bmp", 12, 8, 2);
    WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", folder.string());
    Open("first.bmp", 10, 10);
    form->RollUp->hide();
    form->activateWindow();
    ASSERT_TRUE(Active(form.get()));
    A("BrowsePictures1")->trigger();
    browser = form->BrowserWindows->BrowsePicturesform();
    ASSERT_FALSE(browser.isNull());
    ASSERT_TRUE(Active(browser));
    TThumbsBrowser& b = *browser->ThumbsBrowser1;
    ASSERT_TRUE(PumpUntil([&] { return b.ShownCount() == 2 && !b.LoaderBusy(); }));
    b.ShowThumbInfo(b.GetShownThumb(0));
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TThumbsbrowser_InfoForm*>(w); f && f->isVisible()) info = f;
    ASSERT_FALSE(info.isNull());
    ASSERT_TRUE(Active(info)) << "the window came without the keyboard";
  }
  QPointer<TBrowsePicturesform> browser;
  QPointer<TThumbsbrowser_InfoForm> info;
};

TEST_F(PictureInfoKeyboardTest, ClosingThePictureInfoWindowGivesTheKeyboardToTheBrowser) {
  OpenInfo();
  QTest::mouseClick(info->button_close, Qt::LeftButton);
  EXPECT_FALSE(info && info->isVisible());
  EXPECT_TRUE(Active(browser)) << "the keyboard went to " << NameOf(QApplication::activeWindow());
}

// The user went back to the main window, then clicked "Close" on the
// Picture Info window: the click asks the window system to give that window
// the keyboard, which it reports only after the window has gone, so the
// keyboard would end with a window no longer there, and shortcuts would do
// nothing until a click. It goes to the browser, the window's owner.
TEST_F(PictureInfoKeyboardTest, AWindowClickedAndClosedBeforeItHadTheKeyboardGivesItToItsOwner) {
  OpenInfo();
  form->activateWindow();
  ASSERT_TRUE(Active(form.get()));
  info->windowHandle()->requestActivate();  // what the press asks of the window system, answered later
  QTest::mouseClick(info->button_close, Qt::LeftButton);
  ASSERT_FALSE(info && info->isVisible());
  EXPECT_TRUE(Active(browser)) << "the keyboard went to " << NameOf(QApplication::activeWindow());
}

}  // namespace
