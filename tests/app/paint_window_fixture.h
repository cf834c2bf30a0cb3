#pragma once
// The fixture of the main-window tests of selections, colours, brushes and
// strokes: a shown main window with its tool windows and a real document in
// a run folder of its own, synthetic mouse events on the canvas, injected
// ticks of the paint-engine timer, a scripted brush cursor, and answers for
// the value queries and the colour, file and text dialogs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/canvas_tools.h"
#include "app/main_form.h"
#include "app/paint_panel.h"
#include "app/tool_windows.h"
#include "app/value_queries.h"
#include "dialogs/line_input_form.h"
#include "document_fixture.h"
#include "layers_fixture.h"
#include "platform/ui/common_dialogs.h"

namespace painttest {

namespace fs = std::filesystem;

// The view point of a picture point of the main window's canvas.
inline QPoint ViewPoint(const TFormMain_Vardo& form, TPoint p) {
  return QPoint(form.Zoom.PictureToViewX(p.X), form.Zoom.PictureToViewY(p.Y));
}
// A mouse event on the canvas at a picture point.
inline void SendCanvasMouse(TFormMain_Vardo& form, QEvent::Type type, TPoint p, Qt::MouseButton button,
                            Qt::MouseButtons buttons, Qt::KeyboardModifiers keys) {
  const QPoint at = ViewPoint(form, p);
  QMouseEvent e(type, QPointF(at), QPointF(form.ViewCanvas->mapToGlobal(at)), button, buttons, keys);
  QCoreApplication::sendEvent(form.ViewCanvas, &e);
}

class PaintWindowTest : public doctest::DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    LoadCursors();
    form = std::make_unique<TFormMain_Vardo>();
    form->resize(900, 700);
    form->show();
    form->CreateToolWindows();
    form->CanvasCursorPosition = [this] { return cursor; };
    SetFileDialogHook([this](const TFileDialogRequest& r) {
      fileRequests.push_back(r);
      return fileAnswer;
    });
    SetColorDialogHook([this](TColor& c) {
      colorAsked.push_back(c);
      if (!colorAnswer) return false;
      c = *colorAnswer;
      return true;
    });
  }
  void TearDown() override {
    SetValueQueryRunner(nullptr);
    SetFileDialogHook(nullptr);
    SetColorDialogHook(nullptr);
    SetTextDialogHook(nullptr);
    SetLineInputRunner(nullptr);
    form->StopBrushThread();
    form->Document.WaitForWriters();
    form.reset();
    DocumentTest::TearDown();
  }
  // Opens a w x h picture of one colour.
  void OpenPicture(int w, int h, TColor colour = RGB(100, 100, 100), const std::string& name = "paint.bmp") {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, colour);
    const fs::path file = files / name;
    b.SaveToFile(file);
    std::vector<std::string> list = {file.string()};
    form->OpenFileList(list);
    ASSERT_TRUE(State().ProjectLoaded);
  }
  TDocumentState& State() { return form->Document.State; }
  QPoint View(TPoint p) const { return ViewPoint(*form, p); }
  void Mouse(QEvent::Type type, TPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers keys = Qt::NoModifier) {
    SendCanvasMouse(*form, type, p, button, buttons, keys);
  }
  void Hover(TPoint p) {
    cursor = View(p);
    Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
  }
  void Press(TPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    cursor = View(p);
    Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, keys);
  }
  void Tick(TPoint p) {
    cursor = View(p);
    form->Timer1Timer();
  }
  void Release(TPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    cursor = View(p);
    Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, keys);
  }
  // A brush stroke along the points: the thread reads them one by one and
  // then rests on the last; the release comes once every point was read.
  void Stroke(const std::vector<TPoint>& path, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    size_t next = 0;
    bool done = path.empty();
    form->StrokeCursor = [&] {
      const TPoint p = path[std::min(next, path.size() - 1)];
      if (next < path.size()) ++next;
      done = next >= path.size();
      return p;
    };
    Press(path.empty() ? TPoint{0, 0} : path.front(), keys);
    ASSERT_TRUE(apptest::PumpUntil([&] { return done; })) << "the stroke thread read the whole path";
    // A few more passes resting on the last point.
    for (int i = 0; i < 5; ++i) ProcessMessages();
    Release(path.empty() ? TPoint{0, 0} : path.back(), keys);
    form->StrokeCursor = nullptr;
  }
  bool Run(const char* name) { return form->Commands->Run(name); }
  // A red stroke of the plain round brush from (20, 30) to (40, 30) on the
  // background; true when it painted there.
  bool RedStrokePaints() {
    TRollUp& tools = *form->RollUp;
    tools.TrackBar2->setValue(3);
    tools.TrackBar1->setValue(0);
    tools.TrackBar3->setValue(100);
    tools.CurrentBrush = -1;
    form->PaintPanel->SetCurrentColor(RGB(255, 0, 0));
    if (!Run("speedbutton_Paint")) return false;
    Stroke({{20, 30}, {40, 30}});
    return State().Background->GetPixel(30, 30) == RGB(255, 0, 0);
  }
  // A layer of w x h, one colour and transparency, at (x, y); made current.
  int AddLayer(int w, int h, TColor c, int t, int x, int y) {
    TBitmap l;
    layertest::Fill32(l, w, h, GetRValue(c), GetGValue(c), GetBValue(c), t);
    EXPECT_TRUE(form->Document.Layers.AddImageLayer(l, -1, "L"));
    const int n = State().ImageLayerCount;
    State().ImageLayers[size_t(n)].X = x;
    State().ImageLayers[size_t(n)].Y = y;
    form->Document.Layers.SetCurrentLayer(n);
    form->Document.RefreshPicture();
    return n;
  }
  std::unique_ptr<TBitmap> Layer(int n) {
    auto b = std::make_unique<TBitmap>();
    form->Document.Layers.LoadLayerBitmap(false, n, *b);
    return b;
  }

  int SelectedCells() {
    int n = 0;
    for (int x = 0; x < State().PictureWidth; ++x)
      for (int y = 0; y < State().PictureHeight; ++y) n += State().SelectionMask[x][y] ? 1 : 0;
    return n;
  }
  int MaskByte(int x, int y) {
    TBitmap mask;
    LoadMaskPicture(form->Selection.MaskFileName(), mask);
    return mask.ScanLine(y)[x];
  }
  // Answers the next value queries with these values (one-value or two-value windows).
  void AnswerQueries(std::vector<double> values, bool ok = true) {
    SetValueQueryRunner([this, values, ok](QDialog& w) {
      queryTitles.push_back(w.windowTitle().toStdString());
      if (auto* one = dynamic_cast<TModalform1*>(&w)) {
        queryShown.push_back(one->SpinEdit1->value());
        if (!values.empty()) one->SpinEdit1->setValue(values[0]);
      } else if (auto* two = dynamic_cast<TModalform2*>(&w)) {
        queryShown.push_back(two->SpinEdit1->value());
        if (values.size() > 0) two->SpinEdit1->setValue(values[0]);
        if (values.size() > 1) two->SpinEdit2->setValue(values[1]);
      }
      return ok ? 1 : 2;
    });
  }

  apptest::ScreenOverride screen{1280, 1024};
  std::unique_ptr<TFormMain_Vardo> form;
  QPoint cursor;
  std::vector<TFileDialogRequest> fileRequests;
  std::string fileAnswer;
  std::vector<TColor> colorAsked;
  std::optional<TColor> colorAnswer;
  std::vector<std::string> queryTitles;
  std::vector<double> queryShown;
};

}  // namespace painttest
