// The picture dialogs have a single border: the user cannot resize them, and
// at their client size every control still shows whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPageSize>
#include <QPrinter>
#include <functional>
#include <string>

#include "app/dialog_support.h"
#include "app/document_dialogs.h"
#include "app/form_scaling.h"
#include "dialogs/new_picture_dialog.h"
#include "dialogs/print_picture_dialog.h"
#include "dialogs/resize_dialog.h"
#include "dialogs/save_picture_dialog.h"
#include "platform/ui/printer.h"
#include "shell_fixture.h"

namespace {

using shelltest::EditorWindowTest;

// TearDown sets the shared printer back to portrait, since the print dialog may change its
// orientation and the printer outlives each test.
class DocumentDialogFrames : public EditorWindowTest {
 protected:
  void TearDown() override {
    Printer().SetOrientation(poPortrait);
    EditorWindowTest::TearDown();
  }
  // Every shown control inside the window and at least as large as the
  // least its layout would give it.
  static std::string CutControls(QWidget* window) {
    // Collects each failing control as " name(class)", so an empty string means every control
    // fits.
    std::string cut;
    const QRect client = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
      // Hidden controls, separate windows and children of a parent without a layout are skipped;
      // only laid-out controls have a minimum to meet.
      if (!w->isVisibleTo(window) || w->isWindow() || w->parentWidget()->layout() == nullptr) continue;
      const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
      const QSize least = w->minimumSizeHint();
      // An invalid minimumSizeHint gives no lower bound, so only containment in the client
      // rectangle is checked then.
      if (!client.contains(r) || (least.isValid() && (r.width() < least.width() || r.height() < least.height())))
        cut += " " + w->objectName().toStdString() + "(" + w->metaObject()->className() + ")";
    }
    return cut;
  }
};

TEST_F(DocumentDialogFrames, TheClientSizeIsFixedAndHoldsEveryControl) {
  Open("frames.bmp", 40, 30);
  const struct {
    const char* command;
    std::function<QWidget*()> dialog;
    QSize client;
  } cases[] = {
      {"Modifica1", [this] { return form->DocDialogs->Form28.data(); }, {375, 234}},
      {"NewPicture1", [this] { return form->DocDialogs->Form19.data(); }, {409, 128}},
      {"Salvasufile1", [this] { return form->DocDialogs->Form5.data(); }, {662, 394}},
      {"PrintFile1", [this] { return form->DocDialogs->Form26.data(); }, {742, 506}},
  };
  // Sets the save dialog style, an A4 page and a PDF output file in the test folder before any
  // dialog opens.
  form->Settings.SaveDialogStyle = 1;
  Printer().Device().setPageSize(QPageSize(QPageSize::A4));
  Printer().SetOutputFileName((files / "print.pdf").string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(form->Commands->Run(c.command));
    QWidget* d = c.dialog();
    ASSERT_NE(d, nullptr);
    d->show();
    QApplication::processEvents();
    // The client size, scaled to the screen like every window.
    QWidget probe;
    probe.setObjectName(d->objectName());
    probe.resize(c.client);
    AdjustFormToScreen(&probe, 800, 600);
    const QSize want = probe.size();
    EXPECT_EQ(d->size(), want) << d->width() << " x " << d->height();
    EXPECT_EQ(d->minimumSize(), want) << "the user could make it smaller";
    EXPECT_EQ(d->maximumSize(), want) << "the user could make it larger";
    EXPECT_EQ(CutControls(d), "");
    d->close();
    QApplication::processEvents();
  }
}

}  // namespace
