#include "browser/picture_load_thread.h"

#include <thread>

#include "browser/browser_picture_io.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"
#include "platform/main_thread.h"

namespace {

std::atomic<int> running{0};

}  // namespace

std::shared_ptr<TThumbsBrowser_LoadPicThread> TThumbsBrowser_LoadPicThread::Create() {
  return std::shared_ptr<TThumbsBrowser_LoadPicThread>(new TThumbsBrowser_LoadPicThread());
}

TThumbsBrowser_LoadPicThread::~TThumbsBrowser_LoadPicThread() = default;

int TThumbsBrowser_LoadPicThread::RunningCount() { return running.load(); }

void TThumbsBrowser_LoadPicThread::WaitForAll() {
  WaitPumping([] { return running.load() == 0; }, 5);
}

void TThumbsBrowser_LoadPicThread::Detach() {
  detached_ = true;
  OnPictureLoaded = nullptr;
  OnLoadProgress = nullptr;
}

void TThumbsBrowser_LoadPicThread::Start(const std::string& path) {
  if (started_) return;
  started_ = true;
  path_ = path;
  ++running;
  // The thread holds the loader until its last report has run; then it goes.
  std::thread([self = shared_from_this()] { self->Execute(); }).detach();
}

void TThumbsBrowser_LoadPicThread::Execute() {
  std::shared_ptr<TThumbsBrowser_LoadPicThread> self = shared_from_this();
  // A background loader: below the user's work.
  LowerThreadPriority();
  auto picture = std::make_shared<TIEBitmap>();
  bool loaded = true;
  {
    TImagingIO io;
    // The browser's raw look, interpolated fully: this preview is the whole picture.
    SetRawLoadParams(io.Params());
    io.Params().RAW_QUICKINTERPOLATE = false;
    io.SetAttachedIEBitmap(picture.get());
    io.OnProgress = [self](void*, int percent) {
      self->percent_ = percent;
      // Each report runs on the main thread while the loader waits.
      try {
        Synchronize([self, percent] {
          if (!self->detached_ && self->OnLoadProgress) self->OnLoadProgress(percent);
        });
      } catch (...) {
      }
    };
    try {
      io.LoadFromFile(path_);
    } catch (...) {
      // An error inside the thread reports nothing: the view keeps its picture.
      loaded = false;
    }
    io.SetAttachedIEBitmap(nullptr);
  }
  struct TDone {
    ~TDone() { --running; }
  } done;
  try {
    Synchronize([self, picture, loaded] {
      if (loaded && !self->detached_ && self->OnPictureLoaded) self->OnPictureLoaded(picture.get(), self->path_);
    });
  } catch (...) {
  }
}
