/*
 * Runs a batch on a worker thread, one file at a time. Each file is prepared by the owner, waited
 * for, loaded, run through every step, saved in place through a temporary file, optionally
 * streamed back, and then reported done. Loads, saves, events and synchronized steps run on the
 * main thread through Synchronize, while the pacing pauses run on the worker. Terminate sets a
 * flag under the pause mutex and wakes any pause. The run checks that flag between phases and
 * still raises OnFinished at the end. Init must come before the events are assigned and files are
 * added, because it clears them all.
 */
#include "batch/batch_processor.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "batch/batch_steps.h"
#include "platform/core_services.h"
#include "platform/exceptions.h"
#include "platform/main_thread.h"
#include "platform/text_utils.h"

namespace fs = std::filesystem;

namespace {

// Turns a caught exception into report text. Anything not derived from std::exception becomes
// "unknown error".
std::string MessageOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

TbatchProcessor::~TbatchProcessor() {
  Terminate();
  // The wait comes after Terminate, so a pausing worker wakes at once instead of sleeping out its
  // pause.
  if (thread_.joinable()) WaitFor();
  running_ = false;
  initialized_ = false;
}

// Resets the events to null, so an owner must assign them after calling Init, not before.
void TbatchProcessor::Init() {
  FBitmap = std::make_unique<TBitmap>();
  FFiles.clear();
  FScripts.clear();
  errors_.clear();
  FDefaultLibrary.Clear();
  for (int i = 0; i < kBatchStepCount; ++i)
    FDefaultLibrary.AddScript(i, BatchStepNames[size_t(i)], BatchStepActions[size_t(i)]);
  for (int i = 0; i < kBatchStepCount; ++i) {
    FDefaultLibrary.Script(i).RequireSample = BatchStepRequireSample[size_t(i)];
    FDefaultLibrary.Script(i).Synchronized = BatchStepSynchronized[size_t(i)];
  }
  FLibrary.Clear();
  // The run uses a copy, so changes made through Library() leave FDefaultLibrary untouched.
  FLibrary.CopyFrom(FDefaultLibrary);
  currentIndex_ = -1;
  OnFileStart = nullptr;
  OnFileDone = nullptr;
  OnFinished = nullptr;
  OnFileSaved = nullptr;
  OnFileFailed = nullptr;
  initialized_ = true;
  running_ = false;
}

int TbatchProcessor::IndexOfName(const std::string& name) const { return FindDefaultScriptIndex(name); }

TBatchScript* TbatchProcessor::FindScriptById(int id) {
  // Fast path for when a step's Id equals its place in the library. Otherwise every entry is
  // scanned.
  if (id >= 0 && id < FLibrary.Count() && FLibrary.Script(id).Id == id) return &FLibrary.Script(id);
  for (int i = 0; i < FLibrary.Count(); ++i)
    if (FLibrary.Script(i).Id == id) return &FLibrary.Script(i);
  return nullptr;
}

std::unique_ptr<TBatchScript> TbatchProcessor::CreateScriptById(int id) {
  auto script = std::make_unique<TBatchScript>();
  script->Id = id;
  // With no match, for example the -1 that IndexOfName gives for an unknown name, the step keeps
  // only its Id.
  if (const TBatchScript* found = FindScriptById(id)) script->Assign(*found);
  return script;
}

std::unique_ptr<TBatchScript> TbatchProcessor::CreateScriptByName(const std::string& name) {
  return CreateScriptById(IndexOfName(name));
}

void TbatchProcessor::AddScript(std::unique_ptr<TBatchScript> script) {
  if (script) FScripts.push_back(std::move(script));
}

void TbatchProcessor::Resume() {
  // Starts the thread at most once. After a run has finished it cannot be restarted.
  if (thread_.joinable() || finished_) return;
  thread_ = std::thread([this] { Execute(); });
}

void TbatchProcessor::Terminate() {
  {
    // Setting the flag under the same mutex that Pause waits on means the wake-up cannot slip in
    // between Pause's check and its wait.
    std::lock_guard lock(pauseMutex_);
    terminated_ = true;
  }
  pauseWake_.notify_all();
}

void TbatchProcessor::WaitFor() {
  if (thread_.joinable()) WaitForThread(thread_);
}

void TbatchProcessor::Pause(int ms) {
  if (ms <= 0) return;
  std::unique_lock lock(pauseMutex_);
  // Returns early once terminated_ is set, so a stop never waits out a long pause.
  pauseWake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return terminated_.load(); });
}

// ---------------------------------------------------------------------------
// The run

void TbatchProcessor::Execute() {
  // With no files or no steps the loop is skipped, but finished_, aborted_ and OnFinished are
  // still set or raised below.
  running_ = false;
  if (initialized_ && !FFiles.empty() && !FScripts.empty()) {
    running_ = true;
    // A file that cannot be prepared, loaded, saved or handed back ends the run.
    for (int i = 0; !terminated_ && i < int(FFiles.size()); ++i)
      if (!ProcessFile(i)) break;
    running_ = false;
  }
  // Reflects the stop flag at the end, whether or not every file was done.
  aborted_ = terminated_.load();
  finished_ = true;
  // The owner always gets its window back, however the run ended.
  try {
    Synchronize([this] {
      if (OnFinished) OnFinished(this);
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vardo: the batch finish event failed: %s\n", e.what());
  }
}

void TbatchProcessor::Fail(int index, const std::string& message, bool note) {
  try {
    Synchronize([&] {
      // The entry is added on the main thread, where the events and Errors() read it, and it
      // records how many steps had finished at that moment.
      errors_.push_back({index, FFiles[size_t(index)], message, stepsDone_, note});
      // Notes go into Errors() only; they never raise OnFileFailed.
      if (OnFileFailed && !note) OnFileFailed(this, index, message);
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vardo: the batch failure event failed: %s\n", e.what());
  }
}

bool TbatchProcessor::ProcessFile(int index) {
  currentIndex_ = index;
  stepsDone_ = 0;
  notes_.clear();
  // A reference into FFiles, which the owner must not change during a run.
  const std::string& file = FFiles[size_t(index)];
  // Each phase: stop between phases when asked to; a failure ends this file.
  const auto phase = [&](const std::function<void()>& work, const char* what) {
    if (terminated_) return false;
    try {
      work();
      return true;
    } catch (...) {
      Fail(index, std::string(what) + " \"" + file + "\": " + MessageOf(std::current_exception()));
      return false;
    }
  };
  // A stop returns false without a report, while a thrown error is reported under the phase's
  // label, for example Cannot prepare "a.jpg": plus the exception's message.
  if (!phase([&] { Synchronize([this] { if (OnFileStart) OnFileStart(this); }); }, "Cannot prepare")) return false;
  if (!phase(
          [&] {
            WaitForFile(file);
            Synchronize([this] { LoadFile(); });
          },
          "Cannot load"))
    return false;
  // A pause cut short by Terminate still returns normally; the check below then ends the file
  // before any step runs.
  Pause(Pacing.AfterLoad);
  // A failing step ends the steps of this file only: the picture is saved
  // with the steps done before it, and the failure is reported once the
  // save is known.
  std::string stepFailure;
  // The last stop check before the steps. Once the steps start, all of them run unless one fails.
  if (terminated_) return false;
  try {
    RunScripts();
  } catch (...) {
    stepFailure = "A step failed on \"" + file + "\": " + MessageOf(std::current_exception());
  }
  // Notes are reported before the save so they appear in Errors() ahead of any save failure.
  for (const std::string& note : notes_) Fail(index, note, true);
  if (!phase(
          [&] {
            Pause(Pacing.BeforeSave);
            Synchronize([this] { SaveFile(); });
            Pause(Pacing.AfterSave);
          },
          "Cannot save")) {
    // The save failure has already been reported by phase, so the step failure follows it with the
    // shorter text, since no picture was kept.
    if (!stepFailure.empty()) Fail(index, stepFailure + "; the later steps did not run");
    return false;
  }
  if (!stepFailure.empty())
    Fail(index, stepFailure + "; the later steps did not run, the project's picture keeps the steps before it");
  // The hand-over comes only after a successful save, so OnFileSaved never streams a picture that
  // was not written.
  if (!phase([&] { DoFileSaved(); }, "Cannot hand over")) return false;
  return phase([&] { Synchronize([this] { if (OnFileDone) OnFileDone(this); }); }, "Cannot finish");
}

void TbatchProcessor::WaitForFile(const std::string& file) {
  // A pause first, then a look after each pause until the wait is used up;
  // the file is loaded afterwards whether it appeared or not.
  std::error_code ec;
  int waited = 0;
  do {
    Pause(Pacing.FilePoll);
    // Counts at least 1 ms per round, so a FilePoll of 0 still ends. With the defaults (100 and
    // 2000), at most 20 pauses are made.
    waited += std::max(1, Pacing.FilePoll);
  } while (waited < Pacing.FileWait && !terminated_ && !fs::exists(file, ec));
}

void TbatchProcessor::LoadFile() {
  const TCoreServices& services = CoreServices();
  if (!services.LoadPictureIntoBitmap) throw EFOpenError("loading pictures is not available");
  services.LoadPictureIntoBitmap(*FBitmap, FFiles[size_t(currentIndex_.load())]);
  // Steps and save always see a 24-bit picture, whatever format the file had.
  FBitmap->SetPixelFormat(pf24bit);
}

void TbatchProcessor::RunScripts() {
  for (const auto& script : FScripts) {
    script->SetBitmap(FBitmap.get());
    const auto run = [&] {
      try {
        script->ExecuteScript();
      } catch (const EBatchStepNote& note) {
        notes_.push_back(note.what());
      } catch (const std::exception& e) {
        throw Exception("the step \"" + script->Name + "\" failed: " + e.what());
      }
    };
    if (script->Synchronized)
      Synchronize(run);
    else
      run();
    ++stepsDone_;
  }
}

void TbatchProcessor::SaveFile() {
  const TCoreServices& services = CoreServices();
  if (!services.SavePictureFile && !services.SaveBitmapByExtension) throw EWriteError("saving pictures is not available");
  const fs::path target = FFiles[size_t(currentIndex_.load())];
  // Written beside the target under a name of the same extension, then put
  // in its place: a failed save never leaves half a picture behind.
  fs::path temporary = target;
  // The temporary file sits in the target's folder under the target's stem with a ~ prefix and
  // ".saving" plus the target's extension, so the saver still picks the format from the extension.
  temporary.replace_filename("~" + target.stem().string() + ".saving" + FileExtension(target));
  std::error_code ec;
  if (fs::exists(temporary, ec)) fs::remove(temporary, ec);  // left by a run that stopped mid-save
  std::string reason = "the picture could not be written";
  bool saved = false;
  if (services.SavePictureFile) {
    try {
      // Failure shows up as an exception here. The other saver reports it through its bool result
      // and keeps the generic reason.
      services.SavePictureFile(*FBitmap, temporary.string(), 95, false, false, false, 24, {});
      saved = true;
    } catch (const std::exception& e) {
      reason = e.what();
    }
  } else {
    saved = services.SaveBitmapByExtension(*FBitmap, temporary.string(), 95, false, false, false, 24);
  }
  // A save that claims success but leaves no file, or an empty one, counts as a failure.
  if (!saved || !fs::is_regular_file(temporary, ec) || fs::file_size(temporary, ec) == 0) {
    fs::remove(temporary, ec);
    throw EWriteError(reason);
  }
  // Done only after the checks pass, so the original file is replaced only by a complete picture.
  fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(temporary, ec);
    throw EWriteError("the picture could not replace the file: " + ec.message());
  }
}

void TbatchProcessor::DoFileSaved() {
  if (!OnFileSaved) return;
  // Once begun, the hand-over completes, as every phase does.
  Pause(Pacing.BeforeSave);
  Synchronize([this] {
    TMemoryStream stream;
    FBitmap->SaveToStream(stream);
    // Rewound so the handler reads the stream from its first byte.
    stream.SetPosition(0);
    OnFileSaved(this, stream);
  });
  Pause(Pacing.AfterSave);
}
