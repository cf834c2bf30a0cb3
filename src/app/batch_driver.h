#pragma once
// The batch panel of the main window: the user checks steps in
// BatchScriptCombo and runs them over a range of open projects. The driver
// collects the options of the steps that take some, builds and starts the
// worker, and answers its three events per file: before the file (make the
// project current and hand its picture over in the project's batch file),
// after it (take the processed picture back as the background), and at the
// end (give the window back and say how the run went).
//
// The worker sequences the steps on a thread of its own and brings every
// step and every event to the main thread, so everything here runs on the
// main thread. It is reached through TBatchWorker so that tests can drive
// the driver with a worker of their own.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_script.h"
#include "batch/batch_script_file.h"
#include "platform/bitmap.h"

class QDialog;
class TCheckedComboBox;
class TFormMain_Vardo;
class TBatchCropDLG;
class TBatchResizeDLG;
class TBatchWatermarkDLG;
class TBatchDropShadowDLG;
class TBatchSaveDLG;

// The messages and captions of the batch commands.
inline constexpr const char* kBatchStillRunningMessage = "Batch Thread still running, now aborting..";
// Shown at exit when a running batch cannot be told to stop.
inline constexpr const char* kBatchStillActiveWarning =
    "Couldnt Close Application correctly: Batch Thread is still Active!";
inline constexpr const char* kNoBatchScriptMessage =
    "No Script has been selected from the List, please select one or more scripts first!";
inline constexpr const char* kBatchCompleteMessage = "Batch Process Complete!";
// The heading of the end message when some project did not go through.
inline constexpr const char* kBatchFailedMessage = "Batch Process ended with errors:";
// Added to a project's failure when the run's "SAVE TO FILE" never wrote its picture.
inline constexpr const char* kBatchNoFileWrittenText = "No picture file was written for it.";
inline constexpr const char* kBatchAbortedMessage = "Batch Process has been aborted";
inline constexpr const char* kBatchRangeCaption = "Choose Start and End Projects";
inline constexpr const char* kBatchRangeStartLabel = "Start: ";
inline constexpr const char* kBatchRangeStopLabel = "Stop: ";
inline constexpr const char* kBatchRangeOrderMessage =
    "Start Project number must be less or equal to End Project number!";
inline constexpr const char* kBatchScriptHint = "Scripts List: select scripts for batch work";
inline constexpr const char* kLastPluginStep = "Apply Last PHP Plugin";
inline constexpr const char* kSaveToFileStep = "SAVE TO FILE";
// Said at the end of a run when the plug-in step could not run.
inline constexpr const char* kLastPluginSkippedMessage =
    "\"Apply Last PHP Plugin\" was skipped: no plug-in has been run yet.";

// The steps of the panel, in run order.
const std::vector<std::string>& BatchPanelSteps();

// The batch file of project n (1-based): its park folder + "batchfile" + n + ".bmp".
std::string BatchFileName(int project);

// What a worker reports about a file it could not finish, or a note a step
// left about a file it finished.
struct TBatchFileFailure {
  int Index = 0;  // in the file list
  std::string Message;
  // How many steps ran to their end on the file; -1 when not known.
  int StepsDone = -1;
  bool Note = false;
};

// The worker as the driver uses it.
class TBatchWorker {
 public:
  using TEvent = std::function<void(TBatchWorker& worker)>;
  virtual ~TBatchWorker() = default;
  // Prepares an empty run: no files, no steps, no events.
  virtual void Init() = 0;
  virtual void AddFile(const std::string& file) = 0;
  // Appends a step made by name from the library of built-in steps (an
  // unknown name gives a step that does nothing), run on the main thread.
  virtual TBatchScript& AddStep(const std::string& name) = 0;
  virtual int StepCount() const = 0;
  virtual TBatchScript& Step(int index) = 0;
  // Starts the run; it goes on after this returns.
  virtual void Resume() = 0;
  // Asks the run to stop; OnFinished still comes.
  virtual void Terminate() = 0;
  virtual bool Initialized() const = 0;
  virtual bool Running() const = 0;
  // The run ended because it was told to stop.
  virtual bool Aborted() const = 0;
  virtual int CurrentIndex() const = 0;
  virtual std::vector<TBatchFileFailure> Failures() const = 0;

  TEvent OnFileStart;
  TEvent OnFileDone;
  TEvent OnFinished;
};

// The worker of the batch library (TbatchProcessor) behind TBatchWorker,
// with the pauses it makes between the phases of a file.
struct TBatchPacing;
std::unique_ptr<TBatchWorker> MakeBatchProcessorWorker(const TBatchPacing& pacing);

class TBatchDriver : public QObject {
  Q_OBJECT
 public:
  // Adds the step list to the main window's batch panel.
  explicit TBatchDriver(TFormMain_Vardo& form);
  ~TBatchDriver() override;

  TCheckedComboBox* BatchScriptCombo = nullptr;

  // --- What tests and the window may replace
  // Makes the worker of each run (by default the batch library's).
  std::function<std::unique_ptr<TBatchWorker>()> MakeWorker;
  // Runs an option window modally and gives its result (by default exec).
  std::function<int(QDialog& dialog)> ExecDialog;
  // The pauses of the events; by default PumpingWait.
  std::function<void(int ms)> Wait;
  // Waits `ms` on the main thread while serving events and the worker's
  // calls, so that the window keeps painting.
  static void PumpingWait(int ms);
  // The file dialogs of the script commands.
  TBatchScriptFileDialog OpenDialog_BatchScripts;
  TBatchScriptFileDialog SaveDialog_BatchScripts;
  // The plug-in step: applies the plug-in last run to the picture; false
  // when there is none (or no plug-ins at all), and the step is skipped.
  std::function<bool(TBitmap& picture)> ApplyLastPlugin;

  // --- The run
  void RunBatch(int fromProject, int toProject);
  // True when a checked step's text equals `stepName` (any letter case);
  // `position` = the number of checked steps before it (or all of them).
  bool FindCheckedBatchStep(const std::string& stepName, int& position) const;
  void BatchFileStart(TBatchWorker& worker);
  void BatchFileDone(TBatchWorker& worker);
  void BatchFinished(TBatchWorker& worker);
  // The notice window centred on the main window / closed.
  void ShowNotice(const std::string& text, int width);
  void CloseNotice();

  // --- The commands
  void Start1Click();
  void Startfromto1Click();
  void Stop1Click();
  void ClearScript1Click();
  void LoadScriptfromFile1Click();
  void SaveScripttoFile1Click();

  TBatchWorker* Worker() const { return worker_.get(); }
  // From the start of a run until its end has been answered.
  bool Running() const { return worker_ && (busy_ || worker_->Running()); }
  int FromProject() const { return from_; }
  int ToProject() const { return to_; }
  // Stops a running worker and waits for it (the window is closing). When
  // the worker cannot be told to stop, says so and returns false.
  bool StopForShutdown();

  // The option windows: each made when its step's options are asked for and
  // released once it has closed.
  QPointer<TBatchCropDLG> BatchCropDLG;
  QPointer<TBatchResizeDLG> BatchResizeDLG;
  QPointer<TBatchWatermarkDLG> BatchWatermarkDLG;
  QPointer<TBatchDropShadowDLG> BatchDropShadowDLG;
  QPointer<TBatchSaveDLG> BatchSaveDLG;

 private:
  // The step `position` of the worker, when the step is checked.
  struct TOptionStep {
    bool Checked = false;
    int Position = 0;
  };
  TOptionStep OptionStep(const char* name) const;
  // Shows the step's option window and reads its values into the step.
  void CollectCropOptions(TBatchScript& step);
  void CollectResizeOptions(TBatchScript& step);
  void CollectWatermarkOptions(TBatchScript& step);
  void CollectDropShadowOptions(TBatchScript& step);
  template <typename Dialog>
  void ShowOptions(QPointer<Dialog>& dialog);
  // The window's parts a run turns off, and back on.
  void LockWindow();
  void UnlockWindow();
  void Pause(int ms);
  // The plug-in step's work (the step's action calls it).
  static void LastPluginAction(const TBatchSample& sample, TBitmap* bitmap, const TBatchParamsBGRA& params);
  void ApplyLastPluginStep(TBitmap* bitmap);
  // Drops a worker: no more events from it, its thread ended.
  void ReleaseWorker();
  // Throws when the run cannot go on with this worker (another run took
  // its place, or the editor is closing).
  void CheckStillRunning(const TBatchWorker& worker) const;

  TFormMain_Vardo& form_;
  std::unique_ptr<TBatchWorker> worker_;
  int from_ = 0;
  int to_ = 0;
  TOptionStep crop_, watermark_, resize_, lastPlugin_, dropShadow_, saveToFile_;
  // The watermark's two lines as stored, before their fields are filled.
  std::string watermarkLine1_, watermarkLine2_;
  bool pluginSkipped_ = false;
  bool busy_ = false;
  // How many of the worker's events are being answered (nested waits may
  // reach the commands meanwhile).
  int eventDepth_ = 0;
  static TBatchDriver* pluginStepDriver_;
};

// The driver of a main window (null before its commands are connected).
TBatchDriver* BatchDriverOf(const TFormMain_Vardo& form);
// The window is closing: a running batch is stopped (main_form_batch.cpp);
// false when it could not be told to stop.
bool StopBatchAtShutdown(TFormMain_Vardo& form);
