#pragma once
// TbatchProcessor: the worker thread of a batch run. For each exchange file it
// asks its owner (the main window) to prepare the file, loads it, runs every
// step on it, writes it back and tells the owner the file is done. It only
// sequences: loads, saves, the owner's events and every Synchronized step run
// on the main thread through Synchronize; the pauses that pace the run (so the
// main thread can repaint between files) run on the worker.
//
// A file whose preparation, load, save or hand-back fails is reported through
// OnFileFailed (and kept in Errors()), is neither saved nor handed back as
// done, and the run ends there. A step that fails ends the
// steps of its file only: the picture is still saved and handed back with the
// steps done before it, and the failure (naming the step and the file) is
// reported as well. A step that raises EBatchStepNote did its work: its note
// is kept in Errors() (Note set) and the next step runs. OnFinished is raised once at
// the end of every run, also after Terminate (then Aborted() is true), so the
// owner always gets its window back.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_script.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

// The pauses of a run, in milliseconds.
struct TBatchPacing {
  int AfterLoad = 400;    // between the load and the steps
  int BeforeSave = 200;   // before the save and before the stream event
  int AfterSave = 100;    // after the save and after the stream event
  int FilePoll = 100;     // between checks for an exchange file
  int FileWait = 2000;    // how long an exchange file is waited for
};

class TbatchProcessor {
 public:
  using TNotifyEvent = std::function<void(TbatchProcessor* sender)>;
  using TFileSavedEvent = std::function<void(TbatchProcessor* sender, TStream& stream)>;
  using TFileFailedEvent = std::function<void(TbatchProcessor* sender, int index, const std::string& message)>;

  // A failure of one file, or a note a step left about it.
  struct TFileError {
    int Index = 0;
    std::string File;
    std::string Message;
    // How many steps ran to their end on the file (a failed step is not
    // counted; a note's step is).
    int StepsDone = 0;
    bool Note = false;
  };

  TbatchProcessor() = default;
  // Asks a running worker to stop and waits for it (serving its calls).
  ~TbatchProcessor();
  TbatchProcessor(const TbatchProcessor&) = delete;
  TbatchProcessor& operator=(const TbatchProcessor&) = delete;

  // Builds the library of built-in steps and resets the run state and events.
  void Init();

  // The index 0..36 of the built-in step with that name (ignoring case), or -1.
  int IndexOfName(const std::string& name) const;
  // The step of the library with that Id, or null.
  TBatchScript* FindScriptById(int id);
  // A new step with that Id, copied from the library's when there is one;
  // an unknown Id gives an empty step that does nothing.
  std::unique_ptr<TBatchScript> CreateScriptById(int id);
  std::unique_ptr<TBatchScript> CreateScriptByName(const std::string& name);
  // Appends a step to the steps run on every file.
  void AddScript(std::unique_ptr<TBatchScript> script);
  int ScriptCount() const { return int(FScripts.size()); }
  TBatchScript& Script(int index) { return *FScripts.at(size_t(index)); }
  TBatchScriptLibrary& Library() { return FLibrary; }

  // The files to process, in order (filled by the owner before Resume).
  std::vector<std::string> FFiles;
  TBatchPacing Pacing;

  TNotifyEvent OnFileStart;   // before each file is loaded
  TNotifyEvent OnFileDone;    // after each file has been saved
  TNotifyEvent OnFinished;    // once, after the run
  TFileSavedEvent OnFileSaved;  // the working picture as a BMP stream after each save
  TFileFailedEvent OnFileFailed;

  // Starts the worker (once).
  void Resume();
  // Asks the worker to stop between phases.
  void Terminate();
  // Waits for the worker to end, serving its calls to the main thread.
  void WaitFor();

  bool Terminated() const { return terminated_; }
  bool Running() const { return running_; }
  bool Initialized() const { return initialized_; }
  bool Finished() const { return finished_; }
  // The run ended because of Terminate.
  bool Aborted() const { return aborted_; }
  int CurrentIndex() const { return currentIndex_; }
  // The working picture (main thread, inside the events).
  TBitmap& Bitmap() { return *FBitmap; }
  // The failures of the run so far (read after OnFinished or from the events).
  const std::vector<TFileError>& Errors() const { return errors_; }

 private:
  void Execute();
  // One file; false when it failed (the failure is reported) or the run was
  // stopped.
  bool ProcessFile(int index);
  void Fail(int index, const std::string& message, bool note = false);
  void Pause(int ms);
  void WaitForFile(const std::string& file);
  void LoadFile();
  // Runs the steps on the picture; stepsDone_ counts those that ran to their
  // end, notes_ gathers what they had to say. Once begun, the steps of the
  // file all run (only a failing step ends them): a stop takes effect after
  // them, before the save.
  void RunScripts();
  void SaveFile();
  void DoFileSaved();

  TBatchScriptLibrary FLibrary;
  TBatchScriptLibrary FDefaultLibrary;
  std::vector<std::unique_ptr<TBatchScript>> FScripts;
  std::unique_ptr<TBitmap> FBitmap;
  std::vector<TFileError> errors_;
  int stepsDone_ = 0;
  std::vector<std::string> notes_;

  std::thread thread_;
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;  // Terminate ends a pause early
  std::atomic<bool> terminated_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> initialized_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> aborted_{false};
  std::atomic<int> currentIndex_{-1};
};
