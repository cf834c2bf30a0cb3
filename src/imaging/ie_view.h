#pragma once
// The image view as the non-visual components see it (the processing
// component, the load/save component), and the language setting of the
// view family's dialogs.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/life_token.h"
#include "platform/types.h"

class TIEBitmap;
class TIEMask;
class TBitmap;
class TStream;

// ---------------------------------------------------------------------------
// An image view a component can work on (the preview views of dialogs).
// The view hands out its picture and selection; a component registers a
// callback that the view calls when its picture changes (forget = false) and
// when it is destroyed (forget = true).
class TIEView {
 public:
  TIEView() = default;
  virtual ~TIEView();
  TIEView(const TIEView&) = delete;
  TIEView& operator=(const TIEView&) = delete;

  // The view's picture: a TIEBitmap, or only a platform bitmap (nullptr for none).
  virtual TIEBitmap* GetIEBitmap() { return nullptr; }
  virtual TBitmap* GetTBitmap() { return nullptr; }
  // The selection mask (nullptr for views without selections) and whether a
  // selection is active.
  virtual TIEMask* SelectionMask() { return nullptr; }
  virtual bool Selected() { return false; }
  // Redisplay after the picture changed.
  virtual void Update() {}
  // Background colour of uncovered areas.
  virtual TColor GetBackground() { return background_; }
  virtual void SetBackground(TColor colour) { background_ = colour; }
  // The resolution of a picture loaded into the view (dots per inch).
  virtual void SetDPI(int dpiX, int dpiY) {
    (void)dpiX;
    (void)dpiY;
  }
  // One axis only (a component's parameters changed one resolution); the
  // other axis keeps what the view has.
  virtual void SetDPIX(int dpiX) { (void)dpiX; }
  virtual void SetDPIY(int dpiY) { (void)dpiY; }
  // A view that sits inside a window. Work of the load/save component's own
  // threads reaches such a view only as posted messages, which arrive on the
  // windows' thread: IEM_UPDATE (refresh), IEM_PROGRESS (wParam = percent)
  // and IEM_FINISHWORK. A view without a window hears nothing of them.
  virtual bool HasParentWindow() const { return false; }
  virtual void IOMessage(int message, int wParam) {
    (void)wParam;
    if (message == IEM_UPDATE) Update();
  }
  static constexpr int IEM_UPDATE = 8024;
  static constexpr int IEM_PROGRESS = 8027;
  static constexpr int IEM_FINISHWORK = 8028;
  // The view's own saved state (undo source 2).
  virtual void SaveState(TStream& /*stream*/) {}
  virtual void LoadState(TStream& /*stream*/) {}

  // Registration of bitmap-changed callbacks; the handle is never -1.
  int RegisterBitmapChangeEvent(std::function<void(bool forget)> callback);
  void RemoveBitmapChangeEvent(int handle);
  // The view calls this after replacing its picture.
  void CallBitmapChangeEvents();

  // Lives as long as the view: work queued for it later (a refresh asked for
  // from another thread) checks that it is still there.
  std::weak_ptr<const void> LifeToken() const { return lifeToken_.Get(); }

 private:
  struct TEvent {
    int handle;
    std::function<void(bool)> callback;
  };
  std::vector<TEvent> events_;
  int nextHandle_ = 0;
  TColor background_ = clBlack;
  TLifeToken lifeToken_;
};

// The language of the view family's dialogs (msSystem: the system's).
enum TMsgLanguage : uint8_t {
  msSystem, msEnglish, msItalian, msGerman, msSpanish, msFrench, msPortuguese, msGreek, msRussian, msDutch,
  msSwedish, msPolish, msJapanese, msCzech, msFinnish, msFarsi, msChinese, msChineseTraditional, msUser
};
