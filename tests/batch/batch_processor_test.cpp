#include "batch/batch_processor.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "batch_fixtures.h"
#include "platform/core_services.h"
#include "platform/main_thread.h"

namespace fs = std::filesystem;
using batchtest::FillGradient;
using batchtest::SameBytes;

namespace {

// A step that fails on pictures 7 pixels wide.
void FailOnWidthSeven(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (b && b->Width() == 7) throw std::runtime_error("seven is refused");
}
int gStepRuns = 0;
void CountRuns(const TBatchSample&, TBitmap*, const TBatchParamsBGRA&) { ++gStepRuns; }
// A step that does its work and has something to say about it.
void NoteOnWidthSeven(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (b && b->Width() == 7) throw EBatchStepNote("seven was saved without its camera data");
}

// Ticks of a main-thread timer, as a step sees them.
int gTicks = 0;
int gTicksAtStep = -1;
void NoteTicks(const TBatchSample&, TBitmap*, const TBatchParamsBGRA&) { gTicksAtStep = gTicks; }

// The owner of a run, as the main window drives it: before each file it
// writes the project's picture to the exchange file, after each file it loads
// it back; every event is logged with the thread it ran on.
class TFakeOwner {
 public:
  explicit TFakeOwner(const std::string& name) : dir(testsupport::MakeTempDir(name)) {
    batchtest::UseCoreServices();
    gStepRuns = 0;
  }

  // Project n's picture: w x h, or none (its exchange file never appears).
  void AddProject(int w, int h) {
    auto b = std::make_unique<TBitmap>();
    if (w > 0) FillGradient(*b, w, h);
    projects.push_back(std::move(b));
    results.push_back(std::make_unique<TBitmap>());
  }

  std::string Exchange(int n) const { return (dir / ("batchfile" + std::to_string(n) + ".bmp")).string(); }

  void Attach(TbatchProcessor& p) {
    p.Init();
    for (size_t n = 0; n < projects.size(); ++n) p.FFiles.push_back(Exchange(int(n)));
    p.OnFileStart = [this](TbatchProcessor* s) {
      Log("start" + std::to_string(s->CurrentIndex()));
      const TBitmap& b = *projects[size_t(s->CurrentIndex())];
      if (!b.Empty()) b.SaveToFile(Exchange(s->CurrentIndex()));
    };
    p.OnFileDone = [this](TbatchProcessor* s) {
      Log("done" + std::to_string(s->CurrentIndex()));
      CoreServices().LoadPictureIntoBitmap(*results[size_t(s->CurrentIndex())], Exchange(s->CurrentIndex()));
    };
    p.OnFinished = [this](TbatchProcessor* s) {
      Log(s->Aborted() ? "finished-aborted" : "finished");
      finished = true;
    };
    p.OnFileFailed = [this](TbatchProcessor*, int index, const std::string& message) {
      Log("failed" + std::to_string(index));
      messages.push_back(message);
    };
  }

  void AddStep(TbatchProcessor& p, const std::string& name) {
    std::unique_ptr<TBatchScript> s = p.CreateScriptByName(name);
    s->Synchronized = true;
    p.AddScript(std::move(s));
  }
  void AddAction(TbatchProcessor& p, TBatchAction action) {
    auto s = std::make_unique<TBatchScript>();
    s->AddAction(action);
    s->Synchronized = true;
    p.AddScript(std::move(s));
  }

  // Runs under the application's event loop until the finish event.
  void RunToEnd(TbatchProcessor& p) {
    p.Resume();
    WaitPumping([&] { return finished; }, 10);
    p.WaitFor();
  }

  void Log(const std::string& event) {
    events.push_back(event);
    if (!IsMainThread()) offMainThread = true;
  }

  fs::path dir;
  std::vector<std::unique_ptr<TBitmap>> projects;
  std::vector<std::unique_ptr<TBitmap>> results;
  std::vector<std::string> events;
  std::vector<std::string> messages;
  bool finished = false;
  bool offMainThread = false;
};

using Events = std::vector<std::string>;

}  // namespace

TEST(BatchProcessor, LibraryLookups) {
  TbatchProcessor p;
  p.Init();
  EXPECT_EQ(p.Library().Count(), 37);
  EXPECT_EQ(p.IndexOfName("resize"), 18);
  EXPECT_EQ(p.IndexOfName("Apply Last PHP Plugin"), -1);
  ASSERT_NE(p.FindScriptById(18), nullptr);
  EXPECT_EQ(p.FindScriptById(18)->Name, "Resize");
  EXPECT_EQ(p.FindScriptById(99), nullptr);
  const auto auto0 = p.CreateScriptByName("AUTO CONTRAST");
  EXPECT_EQ(auto0->Id, 0);
  EXPECT_TRUE(auto0->RequireSample);
  EXPECT_FALSE(auto0->Synchronized);
  EXPECT_EQ(auto0->FActions.size(), 1u);
  EXPECT_TRUE(p.CreateScriptByName("Clarify")->Synchronized);
  const auto unknown = p.CreateScriptByName("Apply Last PHP Plugin");
  EXPECT_EQ(unknown->Id, -1);
  EXPECT_TRUE(unknown->FActions.empty());
  EXPECT_EQ(p.CurrentIndex(), -1);
  EXPECT_TRUE(p.Initialized());
  EXPECT_FALSE(p.Running());
}

TEST(BatchProcessor, OneProjectRunsEveryPhaseInOrderOnTheMainThread) {
  TFakeOwner owner("batch_proc_one");
  owner.AddProject(40, 30);
  TbatchProcessor p;
  owner.Attach(p);
  std::vector<int> savedSizes;
  p.OnFileSaved = [&](TbatchProcessor*, TStream& stream) {
    owner.Log("saved");
    TBitmap b;
    b.LoadFromStream(stream);
    savedSizes.push_back(b.Width());
  };
  owner.AddStep(p, "Rotate 90 Left");
  owner.RunToEnd(p);
  EXPECT_EQ(owner.events, (Events{"start0", "saved", "done0", "finished"}));
  EXPECT_FALSE(owner.offMainThread) << "every event runs on the main thread";
  EXPECT_EQ(savedSizes, std::vector<int>{30});
  EXPECT_EQ(owner.results[0]->Width(), 30) << "the turned picture came back";
  EXPECT_EQ(owner.results[0]->Height(), 40);
  EXPECT_FALSE(p.Running());
  EXPECT_TRUE(p.Finished());
  EXPECT_FALSE(p.Aborted());
  EXPECT_TRUE(p.Errors().empty());
  // Nothing is left beside the exchange file.
  int files = 0;
  for (const auto& e : fs::directory_iterator(owner.dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// A failing step ends the steps of its file, but the picture is still saved
// with the steps before it and handed back; the report names step and file.
TEST(BatchProcessor, AFailingStepIsReportedAndThePictureIsStillSaved) {
  TFakeOwner owner("batch_proc_fail");
  owner.AddProject(5, 7);   // turned to 7 x 5, then refused
  owner.AddProject(5, 12);  // turned to 12 x 5, every step done
  TbatchProcessor p;
  owner.Attach(p);
  owner.AddStep(p, "Rotate 90 Right");
  owner.AddAction(p, FailOnWidthSeven);
  p.Script(p.ScriptCount() - 1).Name = "Refuse Seven";
  owner.AddAction(p, CountRuns);
  owner.RunToEnd(p);
  EXPECT_EQ(owner.events, (Events{"start0", "failed0", "done0", "start1", "done1", "finished"}));
  EXPECT_EQ(gStepRuns, 1) << "the steps after the failing one did not run on that file";
  ASSERT_EQ(p.Errors().size(), 1u);
  EXPECT_EQ(p.Errors()[0].Index, 0);
  EXPECT_EQ(p.Errors()[0].StepsDone, 1) << "the turn ran to its end, the refusing step did not";
  EXPECT_FALSE(p.Errors()[0].Note);
  const std::string& message = owner.messages[0];
  for (const std::string& part : {std::string("seven is refused"), std::string("\"Refuse Seven\""),
                                  owner.Exchange(0), std::string("the later steps did not run"),
                                  std::string("keeps the steps before it")})
    EXPECT_NE(message.find(part), std::string::npos) << part << " missing from: " << message;
  // Both files were written back with the turn; the refused one too.
  EXPECT_EQ(owner.results[0]->Width(), 7);
  EXPECT_EQ(owner.results[0]->Height(), 5);
  EXPECT_EQ(owner.results[1]->Width(), 12);
}

// A step that raises a note did its work: the next step runs, the file is
// saved and handed back, and the note is kept for the end of the run without
// a failure event.
TEST(BatchProcessor, ANoteOfAStepIsKeptAndTheFileGoesOn) {
  TFakeOwner owner("batch_proc_note");
  owner.AddProject(5, 7);   // turned to 7 x 5: the note
  owner.AddProject(5, 12);  // no note
  TbatchProcessor p;
  owner.Attach(p);
  owner.AddStep(p, "Rotate 90 Right");
  owner.AddAction(p, NoteOnWidthSeven);
  owner.AddAction(p, CountRuns);
  owner.RunToEnd(p);
  EXPECT_EQ(owner.events, (Events{"start0", "done0", "start1", "done1", "finished"}));
  EXPECT_EQ(gStepRuns, 2) << "the step after the note ran on both files";
  ASSERT_EQ(p.Errors().size(), 1u);
  EXPECT_EQ(p.Errors()[0].Index, 0);
  EXPECT_TRUE(p.Errors()[0].Note);
  EXPECT_EQ(p.Errors()[0].Message, "seven was saved without its camera data");
  EXPECT_EQ(owner.results[0]->Width(), 7);
}

// An exchange file that never appears is waited for, then loaded all the
// same: the load fails, which ends the run, and the owner still gets its
// window back.
TEST(BatchProcessor, AMissingExchangeFileEndsTheRun) {
  TFakeOwner owner("batch_proc_missing");
  owner.AddProject(9, 4);
  owner.AddProject(0, 0);  // never written
  owner.AddProject(9, 4);
  TbatchProcessor p;
  owner.Attach(p);
  owner.AddAction(p, CountRuns);
  owner.RunToEnd(p);
  EXPECT_EQ(owner.events, (Events{"start0", "done0", "start1", "failed1", "finished"}));
  EXPECT_EQ(gStepRuns, 1) << "no step ran on the missing file or after it";
  EXPECT_FALSE(fs::exists(owner.Exchange(1))) << "nothing was saved in its place";
  EXPECT_FALSE(fs::exists(owner.Exchange(2))) << "the project after it was not prepared";
  ASSERT_EQ(owner.messages.size(), 1u);
  EXPECT_NE(owner.messages[0].find("Cannot load"), std::string::npos) << owner.messages[0];
  EXPECT_NE(owner.messages[0].find(owner.Exchange(1)), std::string::npos) << owner.messages[0];
}

TEST(BatchProcessor, AnUnknownStepLoadsAndSavesThePictureUnchanged) {
  TFakeOwner owner("batch_proc_unknown");
  owner.AddProject(21, 13);
  TbatchProcessor p;
  owner.Attach(p);
  owner.AddStep(p, "Apply Last PHP Plugin");
  owner.RunToEnd(p);
  EXPECT_EQ(owner.events, (Events{"start0", "done0", "finished"}));
  EXPECT_TRUE(SameBytes(*owner.results[0], *owner.projects[0]));
}

TEST(BatchProcessor, TerminateInThePauseAfterTheLoadSkipsTheRestButStillFinishes) {
  TFakeOwner owner("batch_proc_stop");
  owner.AddProject(10, 10);
  owner.AddProject(10, 10);
  TbatchProcessor p;
  owner.Attach(p);
  owner.AddAction(p, CountRuns);
  // The load is the last thing before the pause: stop right after it.
  TCoreServices& services = CoreServices();
  const auto realLoad = services.LoadPictureIntoBitmap;
  services.LoadPictureIntoBitmap = [&](TBitmap& b, const std::string& f) {
    realLoad(b, f);
    owner.Log("loaded");
    p.Terminate();
  };
  owner.RunToEnd(p);
  services.LoadPictureIntoBitmap = realLoad;
  EXPECT_EQ(owner.events, (Events{"start0", "loaded", "finished-aborted"}));
  EXPECT_EQ(gStepRuns, 0);
  EXPECT_TRUE(p.Aborted());
  EXPECT_FALSE(p.Running());
}

// A stop asked for while the steps of a file run lets them all run (they are
// one phase of the file); the save, the hand-back and the next file are
// skipped, so the exchange file keeps the picture as it was handed over.
namespace {
TbatchProcessor* gStopTarget = nullptr;
void StopTheRun(const TBatchSample&, TBitmap*, const TBatchParamsBGRA&) { gStopTarget->Terminate(); }
}  // namespace

TEST(BatchProcessor, TerminateDuringTheStepsLetsThemEndButSkipsTheSave) {
  TFakeOwner owner("batch_proc_stop_steps");
  owner.AddProject(5, 7);
  owner.AddProject(5, 7);
  TbatchProcessor p;
  gStopTarget = &p;
  owner.Attach(p);
  owner.AddAction(p, StopTheRun);
  owner.AddAction(p, CountRuns);
  owner.AddStep(p, "Rotate 90 Right");
  owner.RunToEnd(p);
  gStopTarget = nullptr;
  EXPECT_EQ(owner.events, (Events{"start0", "finished-aborted"}));
  EXPECT_EQ(gStepRuns, 1) << "the step after the stop still ran";
  EXPECT_EQ(p.Bitmap().Width(), 7) << "the turn after the stop ran on the working picture";
  EXPECT_EQ(p.Bitmap().Height(), 5);
  TBitmap onDisk;
  CoreServices().LoadPictureIntoBitmap(onDisk, owner.Exchange(0));
  EXPECT_TRUE(SameBytes(onDisk, *owner.projects[0])) << "nothing was saved after the stop";
  EXPECT_FALSE(fs::exists(owner.Exchange(1))) << "the next project was not prepared";
  EXPECT_TRUE(p.Aborted());
  EXPECT_FALSE(p.Running());
}

// The pauses run on the worker: the main thread's event loop goes on (a
// window repaints) between the load and the steps and around the save.
TEST(BatchProcessor, TheMainThreadServesEventsDuringThePauses) {
  TFakeOwner owner("batch_proc_pauses");
  owner.AddProject(10, 10);
  TbatchProcessor p;
  owner.Attach(p);
  owner.AddAction(p, NoteTicks);
  gTicks = 0;
  gTicksAtStep = -1;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [] { ++gTicks; });
  timer.start(5);
  int ticksAtLoad = -1, ticksAtDone = -1;
  TCoreServices& services = CoreServices();
  const auto realLoad = services.LoadPictureIntoBitmap;
  services.LoadPictureIntoBitmap = [&](TBitmap& b, const std::string& f) {
    realLoad(b, f);
    if (ticksAtLoad < 0) ticksAtLoad = gTicks;  // the processor's load, not the owner's later one
  };
  const auto done = p.OnFileDone;
  p.OnFileDone = [&](TbatchProcessor* s) {
    ticksAtDone = gTicks;
    done(s);
  };
  owner.RunToEnd(p);
  services.LoadPictureIntoBitmap = realLoad;
  ASSERT_GE(ticksAtLoad, 0);
  EXPECT_GT(gTicksAtStep, ticksAtLoad) << "the timer ran in the pause after the load";
  EXPECT_GT(ticksAtDone, gTicksAtStep) << "the timer ran in the pauses around the save";
  EXPECT_EQ(owner.events, (Events{"start0", "done0", "finished"}));
}

TEST(BatchProcessor, NothingToDoStillFinishes) {
  TFakeOwner owner("batch_proc_empty");
  owner.AddProject(5, 5);
  TbatchProcessor p;
  owner.Attach(p);  // no steps
  owner.RunToEnd(p);
  EXPECT_EQ(owner.events, (Events{"finished"}));
}

TEST(BatchProcessor, DestroyingARunningProcessorStopsIt) {
  TFakeOwner owner("batch_proc_destroy");
  owner.AddProject(10, 10);
  owner.AddProject(10, 10);
  owner.AddProject(10, 10);
  {
    TbatchProcessor p;
    owner.Attach(p);
    owner.AddAction(p, CountRuns);
    p.Resume();
    WaitPumping([&] { return !owner.events.empty(); }, 5);
  }
  EXPECT_TRUE(owner.finished);
  EXPECT_EQ(owner.events.back(), "finished-aborted");
  EXPECT_LT(gStepRuns, 3);
}
