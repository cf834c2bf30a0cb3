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

#include "app/main_form.h"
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

  apptest::ScreenOverride screen{1280, 1024};
  std::unique_ptr<TFormMain_Vardo> form;
};

}  // namespace shelltest
