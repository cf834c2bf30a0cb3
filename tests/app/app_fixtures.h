#pragma once
// Small fixtures of the editor-core tests: a clean settings key, a message
// hook that records and answers, and a document that records what the main
// window asks of it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/document_link.h"
#include "app/value_queries.h"
#include "app/screen_info.h"
#include "platform/settings.h"
#include "platform/main_thread.h"
#include "platform/registry.h"
#include "platform/ui/message_box.h"

namespace apptest {

// Removes the program's settings key, so every read sees a clean account.
inline void ClearProgramSettings() {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  reg.DeleteKey("\\Software\\Kelvara_software\\Vardo_5_0");
}

// Records every message box and answers with `answer`.
struct MessageRecorder {
  struct Box {
    std::string text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
  };
  std::vector<Box> boxes;
  int answer = mrOk;
  MessageRecorder() {
    SetMessageHook([this](const std::string& m, TMsgDlgType t, TMsgDlgButtons b) {
      boxes.push_back({m, t, b});
      return answer;
    });
  }
  ~MessageRecorder() { SetMessageHook(nullptr); }
};

// Sets the screen for the life of the object.
struct ScreenOverride {
  explicit ScreenOverride(int w, int h, int ppi = 96) { SetScreenInfoOverride(TScreenInfo{w, h, ppi}); }
  ~ScreenOverride() { SetScreenInfoOverride(std::nullopt); }
};

// Pumps events until `done` or a generous bound; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int boundMs = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < boundMs) {
    ProcessMessages();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// Answers the next value query windows: `fill` works the window, then it
// closes with the given modal result (1 "Ok", 2 "Cancel").
struct QueryAnswer {
  QueryAnswer(std::function<void(QDialog&)> fill, int result) {
    SetValueQueryRunner([fill, result, this](QDialog& w) {
      ++asked;
      title = w.windowTitle().toStdString();
      stayOnTop = (w.windowFlags() & Qt::WindowStaysOnTopHint) != 0;
      if (fill) fill(w);
      return result;
    });
  }
  ~QueryAnswer() { SetValueQueryRunner(nullptr); }
  int asked = 0;
  std::string title;
  bool stayOnTop = false;
};

class FakeDocument : public TEditorDocumentLink {
 public:
  std::vector<bool> saved;  // one per open project
  bool loaded = false;
  std::vector<std::vector<std::string>> opened;  // one entry per OpenFiles call
  std::function<void()> duringOpen;
  TPictureFacts facts;
  bool hasPicture = false;
  int refreshes = 0, waits = 0, frees = 0;

  int OpenProjectCount() const override { return int(saved.size()); }
  bool ProjectSaved(int i) const override { return saved.at(size_t(i)); }
  bool ProjectLoaded() const override { return loaded; }
  void OpenFiles(const std::vector<std::string>& files) override {
    opened.push_back(files);
    if (duringOpen) duringOpen();
  }
  bool CurrentPictureFacts(TPictureFacts& f) const override {
    f = facts;
    return hasPicture;
  }
  void RefreshPicture() override { ++refreshes; }
  void WaitForWriters() override { ++waits; }
  void FreeProjects() override { ++frees; }
};

}  // namespace apptest
