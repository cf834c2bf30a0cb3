#pragma once
// The fixture of the main-window tests: a shown main window with its tool
// windows and a real document, in a run folder of its own, with small
// pictures made in code.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/batch_driver.h"
#include "app/main_form.h"
#include "batch/batch_processor.h"
#include "app/value_queries.h"
#include "document_fixture.h"

namespace shelltest {

class EditorWindowTest : public doctest::DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    QGuiApplication::clipboard()->clear();
    form = std::make_unique<TFormMain_Vardo>();
    form->CreateToolWindows();
    form->resize(1000, 720);
    form->show();
  }
  void TearDown() override {
    SetValueQueryRunner(nullptr);
    form->Document.WaitForWriters();
    form.reset();
    DocumentTest::TearDown();
  }
  // Opens a pattern picture (see doctest::FillPattern) as a new project.
  std::string Open(const std::string& name, int w, int h, uint8_t tag = 1) {
    const std::string file = doctest::WritePatternBmp(files / name, w, h, tag).string();
    std::vector<std::string> list = {file};
    form->OpenFileList(list);
    return file;
  }
  QAction* A(const char* name) const {
    QAction* a = form->Commands->Action(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // The names of the items that can run now.
  std::set<std::string> Runnable() const {
    std::set<std::string> names;
    for (const TCommandItem& item : MainCommandTable())
      if (form->Commands->Action(item.Name)->isEnabled()) names.insert(item.Name);
    return names;
  }
  TDocumentState& State() { return form->Document.State; }
  // Adds an image layer of 20 x 10 at (0, 0), colour (30, 20, 10) as red,
  // green, blue, opaque in its left half and transparency 200 in its right
  // half; it becomes the current layer.
  bool AddHalfTransparentLayer(const char* name) {
    TBitmap layer(20, 10, pf32bit);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        uint8_t* p = layer.ScanLine(y) + x * 4;
        p[0] = 10;
        p[1] = 20;
        p[2] = 30;
        p[3] = uint8_t(x < 10 ? 0 : 200);
      }
    return form->Document.Layers.AddImageLayer(layer, 0, name);
  }

  // The window's batch driver set to run without its pauses: option windows
  // are accepted as they stand and the library's worker waits nothing.
  TBatchDriver* QuickBatchDriver() {
    TBatchDriver* driver = BatchDriverOf(*form);
    if (!driver) return nullptr;
    driver->Wait = [](int) {};
    driver->ExecDialog = [](QDialog&) { return int(QDialog::Accepted); };
    driver->MakeWorker = [] {
      TBatchPacing pacing;
      pacing.AfterLoad = pacing.BeforeSave = pacing.AfterSave = 0;
      pacing.FilePoll = 5;
      return MakeBatchProcessorWorker(pacing);
    };
    return driver;
  }

  apptest::ScreenOverride screen{1280, 1024};
  std::unique_ptr<TFormMain_Vardo> form;
};

}  // namespace shelltest
