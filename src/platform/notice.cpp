// The notice hook and the calls libraries make through it.
#include "platform/notice.h"

#include <mutex>

#include "platform/main_thread.h"

namespace {

// g_lock guards only the hook itself: libraries may announce progress from any thread while the
// program installs or replaces the hook.
std::mutex g_lock;
TNoticeHook g_hook;

// Copies the hook under the lock and runs the copy after releasing it, so a hook that calls
// SetNoticeHook does not deadlock; with no hook set, every call does nothing.
void Call(TNoticeAction action, const std::string& text, int width) {
  TNoticeHook hook;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    hook = g_hook;
  }
  if (hook) hook(action, text, width);
}

}  // namespace

void SetNoticeHook(TNoticeHook hook) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_hook = std::move(hook);
}

void ShowNotice(const std::string& text, int width) { Call(naShow, text, width); }
void SetNoticeText(const std::string& text) { Call(naText, text, 0); }
void CloseNotice() { Call(naClose, {}, 0); }
void SetBusyCursor(bool busy) { Call(busy ? naBusy : naIdle, {}, 0); }
void ShowWarningBox(const std::string& text) { Call(naWarning, text, 0); }

// shown_ is fixed at construction, so the destructor restores the cursor exactly when the
// constructor set it.
TBusyCursorScope::TBusyCursorScope() : shown_(IsMainThread()) {
  if (shown_) SetBusyCursor(true);
}

TBusyCursorScope::~TBusyCursorScope() {
  if (shown_) SetBusyCursor(false);
}
