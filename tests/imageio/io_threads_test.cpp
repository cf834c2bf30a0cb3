// The load/save component's background threads: synchronous work for an
// owned picture, the immediate return and the finish event on the worker for
// an attached one, work started from inside the finish event, destruction
// that waits, a clip opened, read and closed on one thread, a reader that
// throws on the thread, a thread that cannot be
// made, and an attached view told on the worker and, inside a window, sent
// its refresh, progress and finish as posted messages.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/test_support.h"
#include "imageio/codec_run.h"
#include "imageio/gif_codec.h"
#include "imageio/imageio_fixture.h"
#include "imageio/format_registry.h"
#include "imageio/imaging_io.h"
#include "imageio/synthetic_avi.h"
#include "imaging/ie_bitmap.h"
#include "platform/bitmap.h"
#include "platform/main_thread.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

class IOThreadsTest : public IOFrameTest {
 protected:
  void SetUp() override {
    IOFrameTest::SetUp();
    dir_ = testsupport::MakeTempDir("iothreads");
    TIEBitmap b(12, 8, ieRGB24);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x) b.SetPixelRGB24(x, y, TIERGB{uint8_t(x * 20), 0, uint8_t(y * 30)});
    TImagingIO io;
    io.SetAttachedIEBitmap(&b);
    gif_ = dir_ / "p.gif";
    io.SaveToFile(gif_);
    ASSERT_FALSE(io.Aborting);
  }
  fs::path dir_, gif_;
};

TEST_F(IOThreadsTest, AnOwnedPictureLoadsOnTheCallingThread) {
  TBitmap target;
  TImagingIO io;
  io.SetAttachedBitmap(&target);
  io.AsyncMode = true;
  std::thread::id finishedOn;
  io.OnFinishWork = [&](TImagingIO*) { finishedOn = std::this_thread::get_id(); };
  EXPECT_EQ(io.LoadGIFFile(gif_), 1);
  EXPECT_EQ(finishedOn, std::this_thread::get_id());
  EXPECT_EQ(target.Width(), 12);
}

TEST_F(IOThreadsTest, AnAttachedPictureLoadsOnAThreadOfItsOwn) {
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.AsyncMode = true;
  std::atomic<int> finishes{0};
  std::thread::id finishedOn;
  bool insideThread = false;
  io.OnFinishWork = [&](TImagingIO* sender) {
    finishedOn = std::this_thread::get_id();
    insideThread = sender->IsInsideIOThread();
    ++finishes;
  };
  EXPECT_EQ(io.LoadGIFFile(gif_), -1) << "the call returns before the work";
  io.WaitThreads();
  EXPECT_EQ(finishes, 1);
  EXPECT_NE(finishedOn, std::this_thread::get_id());
  EXPECT_TRUE(insideThread);
  EXPECT_FALSE(io.IsInsideIOThread());
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(image.GetWidth(), 12);
}

// A dispatcher finds the format on the calling thread and, on its registry
// path, starts its own call again on a thread: there the content is found
// once more and read.
TEST_F(IOThreadsTest, ContentIsDetectedOnTheCallingThreadAndAgainOnTheWorkerThatReads) {
  static std::mutex detectedLock;
  static std::vector<std::thread::id> detectedOn;
  static std::thread::id readOn;
  detectedOn.clear();
  readOn = std::thread::id();
  TIEFormatRecord r;
  r.FileType = 10051;
  r.FullName = "Thread test";
  r.Extensions = "TTF";
  r.DetectFunction = [](TStream& s, TIEFormatId) {
    char head[4] = {};
    s.Read(head, 4);
    if (std::string(head, 4) != "TTF!") return false;
    std::lock_guard<std::mutex> guard(detectedLock);
    detectedOn.push_back(std::this_thread::get_id());
    return true;
  };
  r.ReadFunction = [](TStream&, TIEBitmap& b, TIOParamsVals&, bool, TIEProgressRec&) {
    readOn = std::this_thread::get_id();
    b.Allocate(3, 2, ieRGB24);
  };
  AddFileFormat(r);
  TMemoryStream s;
  s.WriteBuffer("TTF!....", 8);
  s.SetPosition(0);
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.AsyncMode = true;
  io.LoadFromStream(s);
  io.WaitThreads();
  ASSERT_EQ(detectedOn.size(), 2u) << "found by the caller, then by the worker";
  EXPECT_EQ(detectedOn[0], std::this_thread::get_id());
  EXPECT_EQ(detectedOn[1], readOn);
  EXPECT_NE(readOn, std::thread::id());
  EXPECT_NE(readOn, std::this_thread::get_id());
  EXPECT_EQ(image.GetWidth(), 3);
  // By format id the worker repeats the call by id: nothing is detected.
  detectedOn.clear();
  s.SetPosition(0);
  io.LoadFromStreamFormat(s, 10051);
  io.WaitThreads();
  EXPECT_TRUE(detectedOn.empty());
  RemoveFileFormat(10051);
}

// A thread that cannot be made (here: no room for its stack) is not listed
// and its error reaches the caller; the work is not done instead on the
// caller's thread.
TEST_F(IOThreadsTest, AThreadThatCannotBeMadeRaisesToTheCaller) {
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.AsyncMode = true;
  int finishes = 0;
  io.OnFinishWork = [&](TImagingIO*) { ++finishes; };
  pthread_attr_t saved;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 50), 0);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  bool raised = false;
  int result = -2;
  try {
    result = io.LoadGIFFile(gif_);
  } catch (const std::system_error&) {
    raised = true;
  }
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  EXPECT_TRUE(raised) << "returned " << result;
  EXPECT_EQ(finishes, 0);
  EXPECT_EQ(image.GetWidth(), 0);
  io.WaitThreads();  // nothing listed: returns at once
  // With room again the same component starts its threads.
  EXPECT_EQ(io.LoadGIFFile(gif_), -1);
  io.WaitThreads();
  EXPECT_EQ(image.GetWidth(), 12);
}

TEST_F(IOThreadsTest, WorkStartedFromTheFinishEventRunsOnThatThread) {
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.AsyncMode = true;
  std::atomic<int> finishes{0};
  int nested = -2;
  io.OnFinishWork = [&](TImagingIO* sender) {
    if (++finishes == 1) nested = sender->LoadGIFFile(gif_);  // synchronous: the frame count
  };
  io.LoadGIFFile(gif_);
  io.WaitThreads();
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(finishes, 2);
}

TEST_F(IOThreadsTest, DestructionWaitsForTheThread) {
  TIEBitmap image;
  std::atomic<bool> done{false};
  {
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    io.AsyncMode = true;
    io.OnFinishWork = [&](TImagingIO*) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      done = true;
    };
    io.LoadGIFFile(gif_);
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(image.GetWidth(), 12);
}

// A clip named to LoadFromFile is opened, read and closed on one thread: the
// caller's return does not close it under the frame that is still to come.
TEST_F(IOThreadsTest, AClipIsOpenedReadAndClosedOnTheThread) {
  const fs::path clip = dir_ / "c.avi";
  const std::vector<uint8_t> bytes = avi::File(6, 4, {{255, 0, 0}, {0, 0, 255}}, 25, 1);
  std::ofstream(clip, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.AsyncMode = true;
  io.Params().IMAGEINDEX = 1;
  std::atomic<int> finishes{0};
  std::thread::id finishedOn;
  io.OnFinishWork = [&](TImagingIO*) {
    finishedOn = std::this_thread::get_id();
    ++finishes;
  };
  io.LoadFromFile(clip);
  io.WaitThreads();
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(finishes, 1);
  EXPECT_NE(finishedOn, std::this_thread::get_id());
  ASSERT_EQ(image.GetWidth(), 6);
  const TIERGB got = image.GetPixelRGB24(3, 2);
  EXPECT_EQ(got.r, 0);
  EXPECT_EQ(got.b, 255) << "frame 1, the one asked for";
  EXPECT_EQ(io.Params().FILETYPE, ioAVI);
}

TEST_F(IOThreadsTest, AReaderThatThrowsOnTheThreadLeavesTheAbortFlag) {
  IESetInternalCodec(ioPCX, {[](TStream&, TIEBitmap&, TIOParamsVals&, bool, TIEProgressRec&) {
                               throw std::runtime_error("the reader breaks");
                             },
                             {}, {}});
  const fs::path file = dir_ / "x.pcx";
  std::ofstream(file) << "anything";
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.AsyncMode = true;
  io.LoadPCXFile(file);
  io.WaitThreads();
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.AbortReason, "the reader breaks");
}

// An outside reader's exception, which the read by format id lets pass, ends
// on the thread: the caller sees only the abort flag and the finish, the
// debugger the line of the thread; the exception's text is told to no one.
TEST_F(IOThreadsTest, AnExceptionEndingOnTheThreadIsToldOnlyByTheAbortFlag) {
  TIEFormatRecord r;
  r.FileType = 10053;
  r.FullName = "Breaking reader";
  r.Extensions = "BRK";
  r.ReadFunction = [](TStream&, TIEBitmap&, TIOParamsVals&, bool, TIEProgressRec&) {
    throw std::runtime_error("secret of the reader");
  };
  AddFileFormat(r);
  TMemoryStream s;
  s.WriteBuffer("BRK!....", 8);
  s.SetPosition(0);
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.AsyncMode = true;
  std::atomic<int> finished{0};
  io.OnFinishWork = [&](TImagingIO*) { ++finished; };
  testing::internal::CaptureStderr();
  io.LoadFromStreamFormat(s, 10053);
  io.WaitThreads();
  const std::string debugged = testing::internal::GetCapturedStderr();
  RemoveFileFormat(10053);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished.load(), 1);
  EXPECT_NE(debugged.find("Exception in TIEIOThread.Execute"), std::string::npos) << debugged;
  EXPECT_EQ(io.AbortReason.find("secret of the reader"), std::string::npos) << io.AbortReason;
}

// A load on a thread of the component fills the view's picture there and
// tells the view at once, on that thread, before the finish. A view inside a
// window gets the refresh, the progress and the finish as messages posted to
// the windows' thread instead of the events, which then do not fire; a view
// without a window is not refreshed from the thread, and the events fire on
// the worker.
TEST_F(IOThreadsTest, WorkOnAThreadReachesAViewInsideAWindowAsPostedMessages) {
  struct TView : TIEView {
    bool inWindow = false;
    TIEBitmap picture;
    int updates = 0;
    std::thread::id updatedOn;
    std::vector<std::pair<int, int>> messages;  // message, wParam
    std::thread::id messagesOn;
    TIEBitmap* GetIEBitmap() override { return &picture; }
    bool HasParentWindow() const override { return inWindow; }
    void IOMessage(int message, int wParam) override {
      messages.emplace_back(message, wParam);
      messagesOn = std::this_thread::get_id();
      TIEView::IOMessage(message, wParam);
    }
    void Update() override {
      ++updates;
      updatedOn = std::this_thread::get_id();
    }
  };
  for (const bool inWindow : {false, true}) {
    SCOPED_TRACE(inWindow ? "view inside a window" : "view without a window");
    auto view = std::make_unique<TView>();
    view->inWindow = inWindow;
    std::atomic<int> told{0};
    std::thread::id toldOn, finishedOn;
    std::atomic<int> finishes{0}, progressCalls{0};
    bool toldBeforeFinish = false;
    view->RegisterBitmapChangeEvent([&](bool forget) {
      if (forget) return;
      ++told;
      toldOn = std::this_thread::get_id();
    });
    TImagingIO io;
    io.SetAttachedImaging(view.get());
    io.AsyncMode = true;
    io.OnProgress = [&](void*, int) { ++progressCalls; };
    io.OnFinishWork = [&](TImagingIO*) {
      ++finishes;
      finishedOn = std::this_thread::get_id();
      toldBeforeFinish = told == 1;
    };
    EXPECT_EQ(io.LoadGIFFile(gif_), -1) << "the load runs on a thread";
    io.WaitThreads();
    EXPECT_EQ(view->picture.GetWidth(), 12);
    EXPECT_EQ(view->updates, 0) << "not refreshed on the worker";
    EXPECT_EQ(told, 1) << "told on the worker";
    EXPECT_NE(toldOn, std::this_thread::get_id());
    if (inWindow) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      WaitPumping(
          [&] {
            return (!view->messages.empty() && view->messages.back().first == TIEView::IEM_FINISHWORK) ||
                   std::chrono::steady_clock::now() > until;
          },
          2);
      EXPECT_EQ(finishes, 0) << "the finish went to the view";
      EXPECT_EQ(progressCalls, 0) << "the progress went to the view";
      ASSERT_GE(view->messages.size(), 3u);
      EXPECT_EQ(view->messagesOn, std::this_thread::get_id());
      // Refresh, then the finish step's progress 100, then the finish.
      const size_t n = view->messages.size();
      EXPECT_EQ(view->messages[n - 3], std::make_pair(TIEView::IEM_UPDATE, 0));
      EXPECT_EQ(view->messages[n - 2], std::make_pair(TIEView::IEM_PROGRESS, 100));
      EXPECT_EQ(view->messages[n - 1], std::make_pair(TIEView::IEM_FINISHWORK, 0));
      for (const auto& [message, wParam] : view->messages) {
        if (message == TIEView::IEM_PROGRESS) {
          EXPECT_TRUE(wParam >= 0 && wParam <= 100) << wParam;
        }
      }
      EXPECT_EQ(view->updates, 1) << "refreshed once, on the windows' thread";
      EXPECT_EQ(view->updatedOn, std::this_thread::get_id());
    } else {
      EXPECT_EQ(finishes, 1);
      EXPECT_GE(progressCalls, 1);
      EXPECT_EQ(toldOn, finishedOn);
      EXPECT_TRUE(toldBeforeFinish);
      ProcessMessages();
      EXPECT_TRUE(view->messages.empty());
      EXPECT_EQ(view->updates, 0) << "nothing posted to a view without a window";
    }
    EXPECT_EQ(told, 1) << "told once";

    // Gone before the messages come: they pass it by.
    io.LoadGIFFile(gif_);
    io.WaitThreads();
    view.reset();
    EXPECT_EQ(io.GetAttachedImaging(), nullptr);
    ProcessMessages();
    EXPECT_EQ(io.IEBitmap()->GetWidth(), 0) << "the component's own picture again";
  }
}

// On the calling thread a view inside a window is refreshed at once and the
// events fire as they always do.
TEST_F(IOThreadsTest, OnTheCallingThreadAViewInsideAWindowGetsNoMessages) {
  struct TView : TIEView {
    TIEBitmap picture;
    int updates = 0, messages = 0;
    TIEBitmap* GetIEBitmap() override { return &picture; }
    bool HasParentWindow() const override { return true; }
    void IOMessage(int, int) override { ++messages; }
    void Update() override { ++updates; }
  };
  TView view;
  int finishes = 0, lastPercent = -1;
  TImagingIO io;
  io.SetAttachedImaging(&view);
  io.OnProgress = [&](void*, int percent) { lastPercent = percent; };
  io.OnFinishWork = [&](TImagingIO*) { ++finishes; };
  io.LoadGIFFile(gif_);
  ProcessMessages();
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(view.picture.GetWidth(), 12);
  EXPECT_EQ(view.updates, 1);
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(lastPercent, 100);
  EXPECT_EQ(view.messages, 0);
}

}  // namespace
