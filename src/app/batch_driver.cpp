/*
 * Runs the batch panel's checked steps over a range of open projects on a batch worker and brings
 * each processed picture back into its project. RunBatch lists one exchange bitmap per project and
 * one worker step per checked item. It then collects each option step's settings through its
 * dialog, checks the save folder, wires the worker's three events and resumes it. For each file,
 * BatchFileStart makes the project current and writes its composed picture to the exchange file,
 * and BatchFileDone loads the result as the background. BatchFinished unlocks the window and
 * reports. A step's position is its rank among the checked items, which is also its index in the
 * worker.
 */
#include "app/batch_driver.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "app/dialog_support.h"
#include "app/main_form.h"
#include "app/picture_load_save.h"
#include "app/picture_open_save.h"
#include "app/program_folders.h"
#include "app/shell_utils.h"
#include "app/value_queries.h"
#include "batch/batch_drop_shadow_dialog.h"
#include "batch/batch_processor.h"
#include "batch/batch_save_dialog.h"
#include "batch/batch_save_names.h"
#include "batch/batch_script_dialogs.h"
#include "batch/batch_size_dialogs.h"
#include "batch/batch_size_options.h"
#include "batch/batch_watermark_dialog.h"
#include "batch/batch_watermark_settings.h"
#include "dialogs/checked_combo_box.h"
#include "dialogs/quick_commands.h"
#include "platform/exceptions.h"
#include "platform/main_thread.h"
#include "platform/settings.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/notice_window.h"

namespace fs = std::filesystem;

// Lets the static LastPluginAction reach the running driver. RunBatch sets it; it is cleared when
// that run finishes or the driver is destroyed.
TBatchDriver* TBatchDriver::pluginStepDriver_ = nullptr;

// The panel's order: checked steps run in this order, whatever order they were checked in.
const std::vector<std::string>& BatchPanelSteps() {
  static const std::vector<std::string> steps = {
      "Rotate 90 Left",         "Rotate 90 Right",        "Auto Contrast",
      "Auto Stretch",           "Quick Fix",              "Auto Colors",
      "Auto White Balance",     "Smart Flash Strong",     "Smart Flash Normal",
      "Smart Flash Faint",      "Reduce Hilights Strong", "Reduce Hilights Normal",
      "Reduce Hilights Faint",  "Smart Contrast",         "Smart Decontrast",
      "Smart Exposure Compensation", "Compress Midtones", "Improve by Equalization",
      "Natural Skin Tones",     "Natural Green Tones",    "Natural Sky Tones",
      "Remove Luminance Noise", "Remove Chroma Noise",    "Remove RGB Noise",
      "Auto Sharpen",           "Clarify",                kLastPluginStep,
      "Add Watermark",          "Convert to Mac Screen",  "Convert to Pc Screen",
      "Add Drop Shadow",        "Crop",                   "Resize",
      kSaveToFileStep};
  return steps;
}

// Example: project 3 gives batchfile3.bmp in project 3's park folder. The worker reads and writes
// this file for that project.
std::string BatchFileName(int project) {
  return (fs::path(GetParkFolderName(project)) / ("batchfile" + std::to_string(project) + ".bmp")).string();
}

// ---------------------------------------------------------------------------
// The batch library's worker

namespace {

class TBatchProcessorWorker : public TBatchWorker {
 public:
  explicit TBatchProcessorWorker(const TBatchPacing& pacing) { p_.Pacing = pacing; }
  // The forwarding lambdas test the callbacks at each event, so clearing them later silences an
  // old run.
  void Init() override {
    p_.Init();
    p_.OnFileStart = [this](TbatchProcessor*) {
      if (OnFileStart) OnFileStart(*this);
    };
    p_.OnFileDone = [this](TbatchProcessor*) {
      if (OnFileDone) OnFileDone(*this);
    };
    p_.OnFinished = [this](TbatchProcessor*) {
      if (OnFinished) OnFinished(*this);
    };
  }
  void AddFile(const std::string& file) override { p_.FFiles.push_back(file); }
  // Each step is created by name, marked synchronized and returned as the last script added. The
  // driver can then give it actions and parameters.
  TBatchScript& AddStep(const std::string& name) override {
    std::unique_ptr<TBatchScript> step = p_.CreateScriptByName(name);
    step->Synchronized = true;
    p_.AddScript(std::move(step));
    return p_.Script(p_.ScriptCount() - 1);
  }
  int StepCount() const override { return p_.ScriptCount(); }
  TBatchScript& Step(int index) override { return p_.Script(index); }
  void Resume() override { p_.Resume(); }
  void Terminate() override { p_.Terminate(); }
  bool Initialized() const override { return p_.Initialized(); }
  bool Running() const override { return p_.Running(); }
  bool Aborted() const override { return p_.Aborted(); }
  int CurrentIndex() const override { return p_.CurrentIndex(); }
  std::vector<TBatchFileFailure> Failures() const override {
    std::vector<TBatchFileFailure> failures;
    for (const TbatchProcessor::TFileError& e : p_.Errors()) {
      // The processor names the exchange file; the user knows the project.
      std::string message = e.Message;
      // Example: the message "\"/p/batchfile3.bmp\": cannot read" is shown as "cannot read". Only
      // the first such prefix is removed, together with all text before it.
      const std::string named = "\"" + e.File + "\": ";
      const size_t at = message.find(named);
      if (at != std::string::npos) message = message.substr(at + named.size());
      failures.push_back({e.Index, message, e.StepsDone, e.Note});
    }
    return failures;
  }

 private:
  TbatchProcessor p_;
};

// The panel's step list as the script files see it.
class TComboStepList : public TBatchStepList {
 public:
  // Holds only a reference; it is made on the stack for one load or save of a script file.
  explicit TComboStepList(TCheckedComboBox& combo) : c(combo) {}
  int Count() const override { return c.Items().Count(); }
  std::string ItemText(int index) const override { return c.Items()[index]; }
  bool GetItemChecked(int index) const override { return c.GetItemChecked(index); }
  void SetItemChecked(int index, bool checked) override { c.SetItemChecked(index, checked); }
  void DeSelectAll() override { c.DeSelectAll(); }

 private:
  TCheckedComboBox& c;
};

}  // namespace

std::unique_ptr<TBatchWorker> MakeBatchProcessorWorker(const TBatchPacing& pacing) {
  return std::make_unique<TBatchProcessorWorker>(pacing);
}

// ---------------------------------------------------------------------------
// The driver

TBatchDriver::TBatchDriver(TFormMain_Vardo& form) : QObject(&form), form_(form) {
  // The name is how BatchDriverOf finds the driver among the form's children.
  setObjectName("BatchDriver");
  // Replaceable hooks: the worker maker, how a dialog is shown and how the driver waits.
  MakeWorker = [] { return MakeBatchProcessorWorker(TBatchPacing{}); };
  ExecDialog = [](QDialog& dialog) { return dialog.exec(); };
  Wait = &TBatchDriver::PumpingWait;
  OpenDialog_BatchScripts = [this](fs::path& f) { return RunBatchScriptDialog(&form_, false, f); };
  SaveDialog_BatchScripts = [this](fs::path& f) { return RunBatchScriptDialog(&form_, true, f); };

  BatchScriptCombo = new TCheckedComboBox(form_.Pn_Batch);
  BatchScriptCombo->setObjectName("BatchScriptCombo");
  BatchScriptCombo->setToolTip(kBatchScriptHint);
  TStringList items;
  for (const std::string& step : BatchPanelSteps()) items.Add(step);
  BatchScriptCombo->SetItems(items);
  // One column wide enough for the longest names; the list scrolls.
  BatchScriptCombo->SetDropDownLines(10);
  // The list takes what the panel's width leaves beside its buttons.
  BatchScriptCombo->setMinimumWidth(80);
  BatchScriptCombo->setSizePolicy(QSizePolicy::Expanding, BatchScriptCombo->sizePolicy().verticalPolicy());
  // Inserted first in the row with stretch 1. Without the panel or a horizontal layout, the combo
  // stays unplaced.
  if (form_.Pn_Batch)
    if (auto* row = qobject_cast<QHBoxLayout*>(form_.Pn_Batch->layout())) row->insertWidget(0, BatchScriptCombo, 1);
}

// Events keep being processed until the deadline passes.
void TBatchDriver::PumpingWait(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  WaitPumping([end] { return std::chrono::steady_clock::now() >= end; }, 10);
}

// Clears the shared plug-in pointer only when it points to this driver, then stops any worker.
TBatchDriver::~TBatchDriver() {
  if (pluginStepDriver_ == this) pluginStepDriver_ = nullptr;
  ReleaseWorker();
}

// Null when the form has no driver.
TBatchDriver* BatchDriverOf(const TFormMain_Vardo& form) { return form.findChild<TBatchDriver*>("BatchDriver"); }

void TBatchDriver::ReleaseWorker() {
  if (!worker_) return;
  // No event of the old run reaches this driver any more; its thread ends
  // (serving the calls it still makes) before it goes.
  worker_->OnFileStart = nullptr;
  worker_->OnFileDone = nullptr;
  worker_->OnFinished = nullptr;
  worker_->Terminate();
  worker_.reset();
  busy_ = false;
}

// Returns true when nothing runs or the worker was stopped. Returns false, after a warning, when
// stopping threw.
bool TBatchDriver::StopForShutdown() {
  if (!worker_) return true;
  try {
    // Inside one of the worker's events its thread waits for that event: it
    // is only told to stop, and the event gives up at its next check.
    if (eventDepth_ > 0)
      worker_->Terminate();
    else
      ReleaseWorker();
  } catch (...) {
    MessageDlg(kBatchStillActiveWarning, mtWarning, mbOK);
    return false;
  }
  busy_ = false;
  return true;
}

void TBatchDriver::CheckStillRunning(const TBatchWorker& worker) const {
  // Called after every pause, since a pause processes events during which the editor may close or
  // a new RunBatch may replace the worker. The throw ends the current event.
  if (form_.ShutdownDone) throw Exception("the editor is closing");
  if (&worker != worker_.get()) throw Exception("another run has started");
}

namespace {

// Counts the driver's events in progress; the destructor lowers the count even when the event
// throws.
struct TDepth {
  int& depth;
  explicit TDepth(int& d) : depth(d) { ++depth; }
  ~TDepth() { --depth; }
};

}  // namespace

void TBatchDriver::Pause(int ms) {
  // After shutdown, or without a Wait hook, there is no pause.
  if (Wait && !form_.ShutdownDone) Wait(ms);
}

// Position counts the checked items before the match, which is the step's index in the worker.
// Example: with Auto Contrast, Crop and Resize checked, Resize is at 2. Without a match the result
// is false.
bool TBatchDriver::FindCheckedBatchStep(const std::string& stepName, int& position) const {
  position = 0;
  if (!BatchScriptCombo) return false;
  for (int i = 0; i < BatchScriptCombo->Items().Count(); ++i) {
    if (!BatchScriptCombo->IsItemChecked(i)) continue;
    if (SameText(BatchScriptCombo->Items()[i], stepName)) return true;
    ++position;
  }
  return false;
}

TBatchDriver::TOptionStep TBatchDriver::OptionStep(const char* name) const {
  TOptionStep step;
  step.Checked = FindCheckedBatchStep(name, step.Position);
  return step;
}

template <typename Dialog>
void TBatchDriver::ShowOptions(QPointer<Dialog>& dialog) {
  // Closing it without OK does not end the run; the run takes the stored
  // values. The window is released once closed and made anew next time, so
  // it shows what is stored rather than what a cancelled window was left with.
  if (!dialog) dialog = new Dialog(&form_);
  // Without ExecDialog the dialog is made and released unseen.
  if (ExecDialog) ExecDialog(*dialog);
  // QPointer turns null after the delete, so the next call makes a new window.
  delete dialog.data();
}

void TBatchDriver::CollectCropOptions(TBatchScript& step) {
  ShowOptions(BatchCropDLG);
  // The step's values come from the stored settings, not from the dialog. Sizes and margins go in
  // the first group, the mode in the second.
  const std::string s = kBatchCropSection;
  TBatchParamsBGRA p;
  p[0] = {ReadSettingInteger(s, "Size_inpixels_W", 1),   ReadSettingInteger(s, "Size_inpixels_H", 1),
          ReadSettingFloat(s, "Percent_Size", 100.0),    ReadSettingInteger(s, "Margin_inpixels_L", 0),
          ReadSettingInteger(s, "Margin_inpixels_T", 0), ReadSettingInteger(s, "Margin_inpixels_R", 0),
          ReadSettingInteger(s, "Margin_inpixels_B", 0)};
  p[1] = {ReadSettingInteger(s, "Crop_mode", 0)};
  step.SetParams(p);
}

void TBatchDriver::CollectResizeOptions(TBatchScript& step) {
  ShowOptions(BatchResizeDLG);
  const std::string s = kBatchResizeSection;
  TBatchParamsBGRA p;
  p[0] = {ReadSettingInteger(s, "Size_inpixels_W", 1), ReadSettingInteger(s, "Size_inpixels_H", 1),
          ReadSettingFloat(s, "Percent_Size", 100.0)};
  p[1] = {ReadSettingInteger(s, "Resize_mode", 0)};
  step.SetParams(p);
}

void TBatchDriver::CollectWatermarkOptions(TBatchScript& step) {
  ShowOptions(BatchWatermarkDLG);
  const std::string s = kBatchWatermarkSection;
  // The raw lines are kept because BatchFileStart overwrites the step's first two values with each
  // file's expanded fields and needs the unexpanded text again.
  watermarkLine1_ = ReadSettingString(s, "Line1", "");
  watermarkLine2_ = ReadSettingString(s, "Line2", "");
  TBatchParamsBGRA p;
  p[0] = {watermarkLine1_,
          watermarkLine2_,
          ReadSettingInteger(s, "Color", 0),
          ReadSettingString(s, "Font_name", ""),
          ReadSettingInteger(s, "Transparence", 0),
          ReadSettingInteger(s, "Font_size", 8),
          ReadSettingInteger(s, "Font_options_bold", 0),
          ReadSettingInteger(s, "Font_options_italic", 0),
          ReadSettingInteger(s, "Font_options_underline", 0),
          ReadSettingInteger(s, "Font_options_strikeout", 0),
          ReadSettingInteger(s, "Autosize", 0),
          ReadSettingInteger(s, "HasShadow", 0)};
  step.SetParams(p);
}

void TBatchDriver::CollectDropShadowOptions(TBatchScript& step) {
  ShowOptions(BatchDropShadowDLG);
  const std::string s = kBatchDropShadowSection;
  TBatchParamsBGRA p;
  p[0] = {ReadSettingInteger(s, "Background_Color", int32_t(0xFFFFFF))};
  p[1] = {ReadSettingInteger(s, "DropShadow_Size", 3), ReadSettingInteger(s, "DropShadow_Direction", 3)};
  step.SetParams(p);
}

void TBatchDriver::RunBatch(int fromProject, int toProject) {
  // Starting while a run is busy stops that run instead, after a message.
  if (Running()) {
    MessageDlg(kBatchStillRunningMessage, mtInformation, mbOK);
    worker_->Terminate();
    return;
  }
  // Nothing starts without a checked step.
  if (!BatchScriptCombo || BatchScriptCombo->CheckedCount() == 0) {
    MessageDlg(kNoBatchScriptMessage, mtInformation, mbOK);
    return;
  }

  // A worker kept from a finished run is released before the new one is made.
  ReleaseWorker();
  std::unique_ptr<TBatchWorker> worker = MakeWorker();
  worker->Init();
  from_ = fromProject;
  to_ = toProject;
  // The range is inclusive: 2 to 4 lists three files, and worker file i belongs to project from_ +
  // i.
  for (int n = from_; n <= to_; ++n) worker->AddFile(BatchFileName(n));
  for (int i = 0; i < BatchScriptCombo->Items().Count(); ++i) {
    if (!BatchScriptCombo->IsItemChecked(i)) continue;
    const std::string& name = BatchScriptCombo->Items()[i];
    TBatchScript& step = worker->AddStep(name);
    step.Synchronized = true;
    if (SameText(name, kLastPluginStep)) {
      // No built-in step does this: the plug-in runs at its place, so a
      // "SAVE TO FILE" after it keeps its effect.
      step.Name = kLastPluginStep;
      // The static action finds the driver through pluginStepDriver_.
      step.AddAction(&TBatchDriver::LastPluginAction);
    }
  }

  // Found after the steps were added, so each position is the step's worker index.
  crop_ = OptionStep("Crop");
  watermark_ = OptionStep("Add Watermark");
  resize_ = OptionStep("Resize");
  lastPlugin_ = OptionStep(kLastPluginStep);
  dropShadow_ = OptionStep("Add Drop Shadow");
  saveToFile_ = OptionStep(kSaveToFileStep);
  // Each option dialog runs before the run starts; values are read from settings once it closes.
  if (crop_.Checked) CollectCropOptions(worker->Step(crop_.Position));
  if (watermark_.Checked) CollectWatermarkOptions(worker->Step(watermark_.Position));
  if (resize_.Checked) CollectResizeOptions(worker->Step(resize_.Position));
  if (dropShadow_.Checked) CollectDropShadowOptions(worker->Step(dropShadow_.Position));
  if (saveToFile_.Checked) {
    ShowOptions(BatchSaveDLG);
    // A folder that is missing or takes no files would fail every picture of
    // the run. The names start with the folder as stored, so an empty or
    // relative one is the working folder or lies under it.
    const std::string folder = ReadBatchSaveOptions().Directory;
    const std::string place = folder.empty() ? std::string(".") : folder;
    std::error_code ec;
    // A failed check drops the run here; the worker made above is destroyed with no event wired.
    if (!fs::is_directory(place, ec)) {
      MessageDlg("The folder for the saved pictures does not exist: \"" + folder + "\"", mtError, mbOK);
      return;
    }
    // The folder must allow writing and entering; errno from access gives the reason.
    if (::access(place.c_str(), W_OK | X_OK) != 0) {
      MessageDlg("The folder for the saved pictures cannot be written: \"" + folder + "\": " +
                     std::generic_category().message(errno),
                 mtError, mbOK);
      return;
    }
  }

  // The worker becomes the driver's only after every check has passed, and its events are wired
  // before it resumes.
  worker_ = std::move(worker);
  worker_->OnFileStart = [this](TBatchWorker& w) { BatchFileStart(w); };
  worker_->OnFileDone = [this](TBatchWorker& w) { BatchFileDone(w); };
  worker_->OnFinished = [this](TBatchWorker& w) { BatchFinished(w); };
  // Reset so that only this run's plug-in failures are reported.
  pluginSkipped_ = false;
  pluginStepDriver_ = this;
  // Locked before Resume so that no command reaches the window while the first file starts.
  LockWindow();
  busy_ = true;
  worker_->Resume();
}

void TBatchDriver::LockWindow() {
  form_.DisableMainMenu();
  if (form_.ViewCanvas) form_.ViewCanvas->setEnabled(false);
  // Another tab chosen in the middle of a file would hand over the wrong picture.
  if (form_.TabPageControl) form_.TabPageControl->setEnabled(false);
}

void TBatchDriver::UnlockWindow() {
  // The menu comes back only when a project is loaded.
  if (form_.Document.State.ProjectLoaded) form_.EnableMainMenu();
  if (form_.ViewCanvas) form_.ViewCanvas->setEnabled(true);
  if (form_.TabPageControl) form_.TabPageControl->setEnabled(true);
  form_.UpdateCommands();
}

void TBatchDriver::ShowNotice(const std::string& text, int width) {
  TTime_Form* notice = CreateTimeForm();
  notice->Timer1->stop();
  notice->resize(width, notice->height());
  const QRect main = form_.frameGeometry();
  // Centred on the main window: a width of 300 puts its left edge 150 pixels left of the centre.
  notice->move(main.center() - QPoint(notice->width() / 2, notice->height() / 2));
  notice->Label1->setText(QString::fromStdString(text));
  notice->show();
  notice->raise();
  // Events are processed at once so the notice is drawn before the worker goes on.
  QCoreApplication::processEvents();
}

void TBatchDriver::CloseNotice() {
  if (Time_Form) Time_Form->close();
  QCoreApplication::processEvents();
}

void TBatchDriver::BatchFileStart(TBatchWorker& worker) {
  // Counted as an event, so StopForShutdown only signals the worker while this runs.
  const TDepth depth(eventDepth_);
  CheckStillRunning(worker);
  Pause(200);
  CheckStillRunning(worker);
  // Example: a run from project 3 at worker index 1 handles project 4.
  const int n = from_ + worker.CurrentIndex();
  TDocument& document = form_.Document;
  TDocumentState& s = document.State;
  // A project closed since the run began ends this file with an error.
  if (n < 1 || n > s.ProjectCount) throw Exception("project " + std::to_string(n) + " is no longer open");
  // Parked and brought back even when it is current already, so that every
  // project of the run comes in the same way.
  if (!document.ParkCurrentProject())
    throw Exception("project " + std::to_string(n) + " cannot be made current");
  s.CurrentProject = n;
  document.RestoreParkedProject(n);
  // Tabs count from 0, projects from 1.
  if (document.View) document.View->ActiveTabChanged(std::max(0, n - 1));
  if (n != s.CurrentProject || !s.ProjectLoaded) throw Exception("project " + std::to_string(n) + " cannot be made current");
  // Restoring switched the editing interface back on.
  LockWindow();
  ShowNotice("Processing Projects from " + std::to_string(from_) + " to " + std::to_string(to_) +
                 ": Current = " + std::to_string(n),
             300);
  // Four pauses of 200 ms, each followed by ProcessMessages. The checks after them catch a
  // shutdown, a new run, or another project made current in the meantime.
  for (int i = 0; i < 4; ++i) {
    Pause(200);
    ProcessMessages();
  }
  CheckStillRunning(worker);
  if (n != s.CurrentProject || !s.ProjectLoaded) throw Exception("project " + std::to_string(n) + " is not current");

  // The picture before the run goes on the undo stack before it is replaced.
  document.PushUndo(0);
  // Layers are flattened into the view source, so the file holds the composed picture.
  if (s.HasLayers()) document.Compositor.ComposeLayers();
  const TBitmap* picture = document.Compositor.ViewSource();
  if (!picture || picture->Empty()) throw Exception("project " + std::to_string(n) + " has no picture");
  TBitmap copy;
  copy.Assign(*picture);
  // The exchange file is always written as 24-bit.
  copy.SetPixelFormat(pf24bit);
  std::error_code ec;
  // The park folder is made, if missing, before the file is saved into it.
  fs::create_directories(GetParkFolderName(n), ec);
  copy.SaveToFile(BatchFileName(n));

  // The processed picture becomes the background: the layers step aside so
  // that it is what the user sees.
  if (s.HasLayers()) {
    form_.HideAll1Click();
    form_.UpdateLayersWindow();
  }
  // A busy cursor left by an earlier command or step goes.
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();

  // Each file's target name depends on the project, so the save step's parameters are set anew for
  // every file. The position check skips a step the worker does not have.
  if (saveToFile_.Checked && saveToFile_.Position < worker.StepCount()) {
    const TBatchSaveOptions options = ReadBatchSaveOptions();
    const fs::path target = BatchTargetName(options, PictureFileName, n);
    TBatchParamsBGRA p;
    p[0] = {target.string()};
    // A second group, naming the metadata source, is added only when one is found for the target.
    if (const std::string source = JpegMetadataSourceFor(target.string()); !source.empty()) p[1] = {source};
    worker.Step(saveToFile_.Position).SetParams(p);
  }

  if (watermark_.Checked && watermark_.Position < worker.StepCount()) {
    // The step's parameters are changed in place; fewer than two values leave them as they are.
    TBatchParamsBGRA& p = worker.Step(watermark_.Position).FParams;
    if (p[0].size() >= 2) {
      // Made on first use and kept by the form.
      if (!form_.DialogHost) form_.DialogHost = new TMainDialogHost(form_);
      TQuickCommands fields(*form_.DialogHost);
      const std::string file = PictureFileName;
      fields.PictureFile = [file] { return file; };
      const std::string* stored[2] = {&watermarkLine1_, &watermarkLine2_};
      std::error_code missing;
      const bool fileFound = !file.empty() && fs::exists(file, missing);
      for (size_t i = 0; i < 2; ++i) {
        // A field that cannot be read leaves the line as it is: a picture
        // without its file has no date to give.
        if (!fileFound && SameText(*stored[i], "<<FILEDATE>>")) {
          p[0][i] = *stored[i];
          continue;
        }
        // A field that throws also leaves the raw text.
        try {
          p[0][i] = fields.ReplaceWatermarkField(*stored[i]);
        } catch (const std::exception&) {
          p[0][i] = *stored[i];
        }
      }
    }
  }
  Pause(200);
}

void TBatchDriver::BatchFileDone(TBatchWorker& worker) {
  const TDepth depth(eventDepth_);
  CheckStillRunning(worker);
  Pause(200);
  CheckStillRunning(worker);
  const int n = from_ + worker.CurrentIndex();
  TDocument& document = form_.Document;
  TDocumentState& s = document.State;
  // The project must still be the one BatchFileStart made current.
  if (n != s.CurrentProject || !s.ProjectLoaded) throw Exception("project " + std::to_string(n) + " is not current");
  TBitmap processed;
  // The worker's output for this project replaces the background, as 24-bit.
  LoadPictureIntoBitmap(processed, BatchFileName(n));
  processed.SetPixelFormat(pf24bit);
  s.Background->Assign(processed);
  // Crop and resize in a measured mode give the picture their resolution.
  if (crop_.Checked && ReadSettingInteger(kBatchCropSection, "Crop_mode", 0) > 0) {
    const int dpi = ReadSettingInteger(kBatchCropSection, "dpi", kDefaultPictureDPI);
    s.PictureDPI = TPictureDPI{dpi, dpi};
  }
  // When both steps are in a measured mode, resize's dpi wins because it is set last.
  if (resize_.Checked && ReadSettingInteger(kBatchResizeSection, "Resize_mode", 0) > 0) {
    const int dpi = ReadSettingInteger(kBatchResizeSection, "dpi", kDefaultPictureDPI);
    s.PictureDPI = TPictureDPI{dpi, dpi};
  }
  document.PictureSizeChanged();
  s.PictureUnchanged = false;
  document.Compositor.RefreshPicture(true);
  LockWindow();
  ProcessMessages();
  Pause(200);
}

void TBatchDriver::BatchFinished(TBatchWorker& worker) {
  // Events of a replaced worker are ignored, before the depth count rises.
  if (&worker != worker_.get()) return;
  const TDepth depth(eventDepth_);
  busy_ = false;
  if (pluginStepDriver_ == this) pluginStepDriver_ = nullptr;
  UnlockWindow();
  CloseNotice();
  // A stopped run was told so by the command that stopped it.
  if (worker.Aborted() || form_.ShutdownDone) return;
  const std::vector<TBatchFileFailure> reports = worker.Failures();
  std::string failed, notes;
  for (const TBatchFileFailure& f : reports) {
    const std::string project = "Project " + std::to_string(from_ + f.Index);
    // Notes are listed after all failures and do not count as unfinished projects.
    if (f.Note) {
      notes += "\n\n" + project + ": " + f.Message;
      continue;
    }
    failed += "\n\n" + project + " was not finished: " + f.Message;
    // Whether the run's own save came to this project's picture.
    if (saveToFile_.Checked && f.StepsDone >= 0 && f.StepsDone <= saveToFile_.Position)
      failed += std::string("\n") + kBatchNoFileWrittenText;
  }
  // Any failure makes the failure message the heading; notes alone do not.
  std::string message = failed.empty() ? kBatchCompleteMessage : kBatchFailedMessage;
  message += failed + notes;
  if (lastPlugin_.Checked && pluginSkipped_) message += std::string("\n\n") + kLastPluginSkippedMessage;
  // A warning icon appears whenever there is any report, notes included.
  MessageDlg(message, reports.empty() ? mtInformation : mtWarning, mbOK);
  // After the message, the stored save folder is passed to ShellExplore.
  if (saveToFile_.Checked) ShellExplore(ReadBatchSaveOptions().Directory);
}

// A static function so that it can serve as a step action. It reaches the driver through
// pluginStepDriver_ and does nothing when none is set.
void TBatchDriver::LastPluginAction(const TBatchSample&, TBitmap* bitmap, const TBatchParamsBGRA&) {
  if (pluginStepDriver_) pluginStepDriver_->ApplyLastPluginStep(bitmap);
}

void TBatchDriver::ApplyLastPluginStep(TBitmap* bitmap) {
  if (!bitmap || bitmap->Empty()) return;
  // A missing plug-in, or one that returns false, marks the step skipped, which BatchFinished
  // reports. A null or empty picture is passed over without that mark.
  if (!ApplyLastPlugin || !ApplyLastPlugin(*bitmap)) pluginSkipped_ = true;
}

// ---------------------------------------------------------------------------
// The commands

void TBatchDriver::Start1Click() { RunBatch(1, form_.Document.State.ProjectCount); }

void TBatchDriver::Startfromto1Click() {
  const TDocumentState& s = form_.Document.State;
  if (s.ProjectCount < 1) return;
  TInputQueryOptions first, last;
  first.Caption = kBatchRangeCaption;
  first.LabelText = kBatchRangeStartLabel;
  last.LabelText = kBatchRangeStopLabel;
  first.MinValue = last.MinValue = 1;
  first.MaxValue = last.MaxValue = s.ProjectCount;
  first.Increment = last.Increment = 1;
  // The first value starts at the current project, at least 1; the last starts at the final
  // project.
  first.Value = std::max(1, s.CurrentProject);
  last.Value = s.ProjectCount;
  for (;;) {
    // Cancel ends the command; a reversed range asks again.
    if (!InputQueryTwoValues(first, last, false, 1.0)) return;
    // The values as answered: 2.4 against 2 is a range the wrong way round.
    if (first.Value <= last.Value) break;
    MessageDlg(kBatchRangeOrderMessage, mtInformation, mbOK);
  }
  // The values are rounded to whole projects.
  RunBatch(Round(first.Value), Round(last.Value));
}

void TBatchDriver::Stop1Click() {
  // The window is unlocked even when nothing is running.
  UnlockWindow();
  // Only a running worker is stopped, after its notice is closed.
  if (worker_ && worker_->Initialized() && Running()) {
    CloseNotice();
    worker_->Terminate();
    MessageDlg(kBatchAbortedMessage, mtInformation, mbOK);
    ProcessMessages();
  }
}

void TBatchDriver::ClearScript1Click() {
  if (BatchScriptCombo) BatchScriptCombo->DeSelectAll();
}

void TBatchDriver::LoadScriptfromFile1Click() {
  if (!BatchScriptCombo) return;
  // The script file code sees the combo only through this adapter.
  TComboStepList steps(*BatchScriptCombo);
  const TBatchScriptFileResult result = LoadBatchScriptFile(OpenDialog_BatchScripts, steps);
  // The file error goes where the main window's exceptions go.
  if (!result.Error.empty()) LogException(result.Error);
}

void TBatchDriver::SaveScripttoFile1Click() {
  if (!BatchScriptCombo) return;
  TComboStepList steps(*BatchScriptCombo);
  const TBatchScriptFileResult result = SaveBatchScriptFile(SaveDialog_BatchScripts, steps);
  if (!result.Error.empty()) LogException(result.Error);
}
