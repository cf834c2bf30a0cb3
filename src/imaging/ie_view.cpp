// TIEView: the registration of the components attached to a view.
#include "imaging/ie_view.h"

TIEView::~TIEView() {
  // Every attached component forgets this view.
  std::vector<TEvent> events = std::move(events_);
  events_.clear();
  for (auto& e : events)
    if (e.callback) e.callback(true);
}

int TIEView::RegisterBitmapChangeEvent(std::function<void(bool forget)> callback) {
  const int handle = nextHandle_++;
  events_.push_back(TEvent{handle, std::move(callback)});
  return handle;
}

void TIEView::RemoveBitmapChangeEvent(int handle) {
  std::erase_if(events_, [handle](const TEvent& e) { return e.handle == handle; });
}

void TIEView::CallBitmapChangeEvents() {
  const std::vector<TEvent> events = events_;  // a callback may unregister
  for (const auto& e : events)
    if (e.callback) e.callback(false);
}
