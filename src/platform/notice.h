#pragma once
// A progress notice for long operations of libraries without windows: a one-
// line text shown in a small window while the operation runs, and the busy
// cursor. The window lives in platform/ui (notice window); the program
// installs it at start-up. Without a hook nothing is shown, and tests set
// their own hook to see what an operation announces.
#include <functional>
#include <string>

enum TNoticeAction {
  naShow,     // show the notice (width in pixels) with the text
  naText,     // change the text and let pending events run once
  naClose,    // close the notice
  naBusy,     // the busy (hourglass) cursor on
  naIdle,     // the default cursor back
  naWarning   // a warning box ("Warning", OK) with the text
};

using TNoticeHook = std::function<void(TNoticeAction action, const std::string& text, int width)>;
void SetNoticeHook(TNoticeHook hook);

void ShowNotice(const std::string& text, int width);
void SetNoticeText(const std::string& text);
void CloseNotice();
void SetBusyCursor(bool busy);
// A warning box for libraries that go on after a warning.
void ShowWarningBox(const std::string& text);

// The busy cursor for the life of a scope. Only the main thread owns the
// cursor: made on another thread it shows nothing.
class TBusyCursorScope {
 public:
  TBusyCursorScope();
  ~TBusyCursorScope();
  TBusyCursorScope(const TBusyCursorScope&) = delete;
  TBusyCursorScope& operator=(const TBusyCursorScope&) = delete;

 private:
  bool shown_;
};
