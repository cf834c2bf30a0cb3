// The load/save component's background threads: synchronous work for an
// owned picture, the immediate return and the finish event on the worker for
// an attached one, work started from inside the finish event, destruction
// that waits, and a reader that throws on the thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "imageio/codec_run.h"
#include "imageio/gif_codec.h"
#include "imageio/imageio_fixture.h"
#include "imageio/format_registry.h"
#include "imageio/imaging_io.h"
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

// A dispatcher finds the format on the calling thread; the load itself runs
// on the thread of the loader it hands over to.
TEST_F(IOThreadsTest, ContentIsDetectedOnTheCallingThreadAndReadOnAWorker) {
  static std::thread::id detectedOn, readOn;
  detectedOn = readOn = std::thread::id();
  TIEFormatRecord r;
  r.FileType = 10051;
  r.FullName = "Thread test";
  r.Extensions = "TTF";
  r.DetectFunction = [](TStream& s, TIEFormatId) {
    char head[4] = {};
    s.Read(head, 4);
    if (std::string(head, 4) != "TTF!") return false;
    detectedOn = std::this_thread::get_id();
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
  EXPECT_EQ(detectedOn, std::this_thread::get_id());
  EXPECT_NE(readOn, std::thread::id());
  EXPECT_NE(readOn, std::this_thread::get_id());
  EXPECT_EQ(image.GetWidth(), 3);
  RemoveFileFormat(10051);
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

// A view belongs to the windows' thread: a load on a thread of the component
// fills the view's picture there, and the view is refreshed and told on the
// main thread - unless it is gone by then.
TEST_F(IOThreadsTest, AViewFilledOnAThreadIsRefreshedOnTheMainThread) {
  struct TView : TIEView {
    TIEBitmap picture;
    int updates = 0;
    std::thread::id updatedOn;
    TIEBitmap* GetIEBitmap() override { return &picture; }
    void Update() override {
      ++updates;
      updatedOn = std::this_thread::get_id();
    }
  };
  auto view = std::make_unique<TView>();
  int told = 0;
  view->RegisterBitmapChangeEvent([&](bool forget) { told += forget ? 0 : 1; });
  TImagingIO io;
  io.SetAttachedImaging(view.get());
  io.AsyncMode = true;
  EXPECT_EQ(io.LoadGIFFile(gif_), -1) << "the load runs on a thread";
  io.WaitThreads();
  EXPECT_EQ(view->picture.GetWidth(), 12);
  EXPECT_EQ(view->updates, 0) << "not refreshed on the worker";
  EXPECT_EQ(told, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  WaitPumping([&] { return view->updates > 0 || std::chrono::steady_clock::now() > until; }, 2);
  EXPECT_EQ(view->updates, 1);
  EXPECT_EQ(view->updatedOn, std::this_thread::get_id());
  EXPECT_EQ(told, 1);

  // Gone before its refresh comes: the refresh passes it by.
  io.LoadGIFFile(gif_);
  io.WaitThreads();
  view.reset();
  EXPECT_EQ(io.GetAttachedImaging(), nullptr);
  ProcessMessages();
  EXPECT_EQ(io.IEBitmap()->GetWidth(), 0) << "the component's own picture again";
}

}  // namespace
