// The batch panel driven offscreen on real projects: with a worker of the
// test's own, which runs every file on the main thread and records what each
// step was given, and with the batch library's worker thread. Output names,
// the options each step takes, watermark fields per file, resolutions, the
// range query, Start while running, Stop, the script commands, the plug-in
// step at its place, failures named at the end, the notice and the view's
// paints during the waits, and closing the window in the middle of a run.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <memory>

#include "app/batch_driver.h"
#include "app/core_services_setup.h"
#include "app/picture_load_save.h"
#include "app/picture_open_save.h"
#include "app/program_folders.h"
#include "app/shell_utils.h"
#include "app/source_metadata.h"
#include "app/zoom_view.h"
#include "batch/batch_drop_shadow_dialog.h"
#include "batch/batch_processor.h"
#include "batch/batch_save_dialog.h"
#include "batch/batch_save_names.h"
#include "batch/batch_size_dialogs.h"
#include "batch/batch_size_options.h"
#include "batch/batch_watermark_dialog.h"
#include "batch/batch_watermark_settings.h"
#include "dialogs/checked_combo_box.h"
#include "imageio/imaging_io.h"
#include "layers_fixture.h"
#include "platform/exceptions.h"
#include "platform/main_thread.h"
#include "platform/settings.h"
#include "platform/ui/notice_window.h"
#include "shell_fixture.h"

namespace fs = std::filesystem;

namespace {

using shelltest::EditorWindowTest;

// A worker that runs on the main thread, one file per posted call: it loads
// the exchange file, runs the steps, writes the file back, and keeps what
// each step held when it ran. `holdAt` stops it before that file until
// Release() or Terminate().
class FakeWorker : public TBatchWorker {
 public:
  // One record per step run: the zero-based index of the file in `files`, the step's name, and a
  // copy of its FParams. It is pushed before the step gets the picture and runs, so it shows what
  // the driver filled in, not what the step did with it, and it is kept even when the step throws.
  struct TRan {
    int file;
    std::string name;
    TBatchParamsBGRA params;
  };
  // Exchange file paths in the order the driver added them. Tests compare this list with
  // BatchFileName(n) for the projects of the range, so it doubles as the record of which projects
  // were sent.
  std::vector<std::string> files;
  std::vector<TRan> ran;
  // Zero-based file index at which Next stops and sets held_ instead of processing; -1 never
  // matches, because current_ + 1 is never below 0. Release sets it back to -1.
  int holdAt = -1;
  // Terminate raises instead of stopping the run.
  bool refuseTerminate = false;

  // Posted calls may still be queued when the driver drops the worker; clearing the shared flag
  // makes them return without touching this object.
  ~FakeWorker() override { *alive_ = false; }
  void Init() override {
    library_.Init();
    initialized_ = true;
  }
  void AddFile(const std::string& file) override { files.push_back(file); }
  // Steps are real scripts made by the library from their names, so ExecuteScript below runs real
  // step code on the picture. The reference lets the driver fill the step's FParams after adding
  // it.
  TBatchScript& AddStep(const std::string& name) override {
    steps_.push_back(library_.CreateScriptByName(name));
    return *steps_.back();
  }
  int StepCount() const override { return int(steps_.size()); }
  TBatchScript& Step(int index) override { return *steps_.at(size_t(index)); }
  // Nothing runs until the main loop is pumped, so Running() is already true when the driver
  // returns from starting the run.
  void Resume() override {
    running_ = true;
    Post();
  }
  // The flag is read by Next on its next call, which then ends the run as aborted. A held worker
  // has no call queued, so one is posted here; otherwise the stop would never be seen and
  // OnFinished never called.
  void Terminate() override {
    if (refuseTerminate) throw Exception("the batch thread does not answer");
    terminated_ = true;
    if (held_) {
      held_ = false;
      Post();
    }
  }
  bool Initialized() const override { return initialized_; }
  bool Running() const override { return running_; }
  bool Aborted() const override { return aborted_; }
  int CurrentIndex() const override { return current_; }
  std::vector<TBatchFileFailure> Failures() const override { return failures_; }
  bool Held() const { return held_; }
  // current_ was not advanced when the worker held, so the posted Next picks up the same file it
  // stopped before.
  void Release() {
    holdAt = -1;
    held_ = false;
    Post();
  }

 private:
  // The lambda holds its own copy of the shared flag, so the check still works after the worker
  // itself is gone.
  void Post() {
    std::shared_ptr<bool> alive = alive_;
    PostToMainThread([this, alive] {
      if (*alive) Next();
    });
  }
  // One file per call, and each call posts the next one. The end check comes first and the hold
  // check second, both before current_ moves, so a held worker still reports the last finished
  // file. With three files and holdAt 1: the first call does file 0, the second sees holdAt == 0 +
  // 1 and holds.
  void Next() {
    // With three files and current_ 2, 2 + 1 >= 3 ends the run. An empty file list ends on the
    // first call, since -1 + 1 >= 0, calling OnFinished with nothing in `ran`; the empty-range
    // tests rely on this.
    if (terminated_ || current_ + 1 >= int(files.size())) {
      running_ = false;
      aborted_ = terminated_;
      if (OnFinished) OnFinished(*this);
      return;
    }
    if (holdAt == current_ + 1) {
      held_ = true;
      return;
    }
    ++current_;
    // An exception from the start callback, the load, any step, the save or the done callback is
    // recorded as a failure for this index, OnFileDone is skipped for it, and the run goes on with
    // the next file.
    try {
      if (OnFileStart) OnFileStart(*this);
      TBitmap picture;
      LoadPictureIntoBitmap(picture, files[size_t(current_)]);
      // The same 24-bit format the fixture's Load helper uses, so pixels the steps write can be
      // compared with loaded files.
      picture.SetPixelFormat(pf24bit);
      for (auto& step : steps_) {
        ran.push_back({current_, step->Name, step->FParams});
        step->SetBitmap(&picture);
        step->ExecuteScript();
      }
      // The result goes back into the exchange file it came from; the driver reads it from there
      // once OnFileDone is called.
      picture.SaveToFile(files[size_t(current_)]);
      if (OnFileDone) OnFileDone(*this);
    } catch (const std::exception& e) {
      failures_.push_back({current_, e.what()});
    }
    Post();
  }

  TbatchProcessor library_;
  std::vector<std::unique_ptr<TBatchScript>> steps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool initialized_ = false, running_ = false, terminated_ = false, aborted_ = false, held_ = false;
  // -1 means no file has started; CurrentIndex() reports this until the first file begins.
  int current_ = -1;
  std::vector<TBatchFileFailure> failures_;
};

// The library's worker without its pauses.
std::unique_ptr<TBatchWorker> QuickProcessorWorker() {
  // All three pauses set to zero so tests with the library's thread finish quickly; only the file
  // poll keeps a value.
  TBatchPacing pacing;
  pacing.AfterLoad = pacing.BeforeSave = pacing.AfterSave = 0;
  pacing.FilePoll = 5;
  return MakeBatchProcessorWorker(pacing);
}

// Each test gets the main window with its batch driver, option windows that are accepted without
// being shown, a FakeWorker for every run unless the test swaps MakeWorker, an empty output
// folder, and a shell opener that only records what it is asked to open.
class BatchDriverTest : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    InstallCoreServices();
    driver = BatchDriverOf(*form);
    ASSERT_NE(driver, nullptr);
    // The driver's waits take no time with the fake worker; the notice test puts its own wait here
    // to watch them.
    driver->Wait = [](int) {};
    // No window is shown: the title is recorded, so tests can check which option windows were
    // asked for and in what order, and Accepted is returned.
    driver->ExecDialog = [this](QDialog& d) {
      shown.push_back(d.windowTitle().toStdString());
      return int(QDialog::Accepted);
    };
    // The driver owns the worker; `fake` points at the one made for the latest run and stays null
    // until some run makes one, which the empty-range tests check.
    driver->MakeWorker = [this] {
      auto worker = std::make_unique<FakeWorker>();
      fake = worker.get();
      return std::unique_ptr<TBatchWorker>(std::move(worker));
    };
    out = testsupport::MakeTempDir("out");
    // Opening the output folder after a run only records the URL. TearDown resets the opener so
    // later tests never call into this destroyed fixture.
    SetShellOpener([this](const QUrl& url) {
      explored.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    SetShellOpener(nullptr);
    EditorWindowTest::TearDown();
  }

  // Finds each name in the panel's step list and checks that entry in the combo. The index is the
  // entry's place in the list, so the order of the names here never sets the run order. A name
  // missing from the list fails the test with that name.
  void Check(std::initializer_list<const char*> steps) {
    const std::vector<std::string>& all = BatchPanelSteps();
    for (const char* step : steps) {
      const auto at = std::find(all.begin(), all.end(), step);
      ASSERT_NE(at, all.end()) << step;
      driver->BatchScriptCombo->SetItemChecked(int(at - all.begin()), true);
    }
  }
  // After the driver stops running, the pump goes on with a condition that never holds, so work
  // posted at the end of the run, such as the closing message and the folder opening, is handled
  // before the test looks.
  void RunAndWait(int from, int to) {
    driver->RunBatch(from, to);
    ASSERT_TRUE(driver->Worker()) << "the run did not start";
    ASSERT_TRUE(apptest::PumpUntil([&] { return !driver->Running(); }));
    apptest::PumpUntil([] { return false; }, 30);
  }
  // Names kept or numbered into `out`.
  void SaveOptions(bool keep, bool overwrite, const std::string& extension = "bmp", int format = 0) {
    TBatchSaveOptions o;
    o.Directory = out.string() + "/";
    o.KeepOriginalNames = keep;
    o.OverwriteExisting = overwrite;
    o.Extension = extension;
    o.FileName = "pic";
    o.NumerationFormat = format;
    WriteBatchSaveOptions(o);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& b : messages.boxes) t.push_back(b.text);
    return t;
  }
  // Only the main window's second menu is checked; the tests read it as the sign of whether the
  // middle menus are on.
  bool MenusEnabled() const { return form->MainMenus()[1]->menuAction()->isEnabled(); }
  static std::unique_ptr<TBitmap> Pattern(int w, int h, uint8_t tag) {
    auto b = std::make_unique<TBitmap>();
    doctest::FillPattern(*b, w, h, tag);
    return b;
  }
  static std::unique_ptr<TBitmap> Load(const fs::path& file) {
    auto b = std::make_unique<TBitmap>();
    LoadPictureIntoBitmap(*b, file.string());
    b->SetPixelFormat(pf24bit);
    return b;
  }
  // Project numbers start at 1 and tab indexes at 0.
  void GoTo(int project) { form->TabPageControlChange(project - 1); }

  TBatchDriver* driver = nullptr;
  // Every run gets a fake worker that stops before its second file; with
  // `refuseTerminate` it cannot be told to stop.
  void UseWorkerHeldBeforeTheSecondFile(bool refuseTerminate = false) {
    driver->MakeWorker = [this, refuseTerminate] {
      auto worker = std::make_unique<FakeWorker>();
      worker->holdAt = 1;
      worker->refuseTerminate = refuseTerminate;
      fake = worker.get();
      return std::unique_ptr<TBatchWorker>(std::move(worker));
    };
  }
  FakeWorker* fake = nullptr;
  std::vector<std::string> shown;  // the titles of the option windows asked
  std::vector<QUrl> explored;
  fs::path out;
};

TEST_F(BatchDriverTest, SaveToFileNumbersThePicturesOfTheRangeAndSkipsATakenName) {
  Open("a.bmp", 40, 30, 1);
  Open("b.bmp", 40, 30, 2);
  Open("c.bmp", 40, 30, 3);
  // Numbered names with format 2 and no overwriting. pic001.bmp exists, so project 1 goes to
  // pic001(1).bmp; projects 2 and 3 still get pic002 and pic003, because the number follows the
  // project, not the count of files written.
  SaveOptions(false, false, "bmp", 2);
  std::ofstream(out / "pic001.bmp") << "old";
  Check({"SAVE TO FILE"});
  RunAndWait(1, 3);

  EXPECT_EQ(doctest::ReadFileText(out / "pic001.bmp"), "old") << "a taken name is never overwritten";
  const fs::path written[3] = {out / "pic001(1).bmp", out / "pic002.bmp", out / "pic003.bmp"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(fs::exists(written[i])) << written[i];
    EXPECT_TRUE(doctest::SamePixels(*Load(written[i]), *Pattern(40, 30, uint8_t(i + 1)))) << written[i];
  }
  ASSERT_EQ(fake->ran.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fake->ran[size_t(i)].name, "SAVE TO FILE");
    // The first value of the save step is the full target path, so the name is settled by the
    // driver, taken names included, before the step runs.
    EXPECT_EQ(BatchToString(fake->ran[size_t(i)].params[0].at(0)), written[i].string());
  }
  EXPECT_EQ(fake->files, (std::vector<std::string>{BatchFileName(1), BatchFileName(2), BatchFileName(3)}));
  EXPECT_EQ(shown, std::vector<std::string>{"Batch Save Options"}) << "the save options are asked first";
  EXPECT_EQ(Texts(), std::vector<std::string>{kBatchCompleteMessage});
  ASSERT_EQ(explored.size(), 1u);
  EXPECT_TRUE(fs::equivalent(explored[0].toLocalFile().toStdString(), out)) << "the output folder is opened";
  // Every project went through once, with an undo step of its own.
  EXPECT_EQ(State().CurrentProject, 3);
  EXPECT_EQ(State().UndoPosition, 1);
  GoTo(1);
  EXPECT_EQ(State().UndoPosition, 1);
  EXPECT_TRUE(MenusEnabled());
  EXPECT_TRUE(form->ViewCanvas->isEnabled());
  EXPECT_TRUE(form->TabPageControl->isEnabled());
}

// A photo saved as BMP from the main window before the run still gives its
// JPEG source's EXIF to the JPEG the batch writes.
TEST_F(BatchDriverTest, AJpegSavedByTheRunTakesTheMetadataOfThePhotoItWasOpenedFrom) {
  // A JPEG carrying a camera model is opened, then saved as BMP through the platform dialog, so
  // the project's file is no longer the JPEG.
  const fs::path photo =
      doctest::WritePatternJpeg(files / "camera.jpg", 32, 24, 4, [](TIOParamsVals& p) { p.EXIF_MODEL = "K1"; });
  std::vector<std::string> list = {photo.string()};
  form->OpenFileList(list);
  ASSERT_EQ(State().ProjectCount, 1);
  ASSERT_TRUE(SaveWithPlatformDialog(form->Document, [&](TSaveDialogRequest&) { return (files / "step.bmp").string(); }));
  SaveOptions(false, false, "jpg", 2);
  Check({"SAVE TO FILE"});
  RunAndWait(1, 1);
  ASSERT_EQ(fake->ran.size(), 1u);
  // The second value list of the save step holds the path of the JPEG the photo was opened from,
  // not the BMP it was later saved as.
  ASSERT_EQ(fake->ran[0].params[1].size(), 1u) << "the run is told where the metadata is";
  EXPECT_EQ(BatchToString(fake->ran[0].params[1][0]), photo.string());
  const fs::path written = out / "pic001.jpg";
  ASSERT_TRUE(fs::exists(written));
  TImagingIO reader;
  reader.ReadParamsFromFile(written);
  EXPECT_EQ(reader.Params().EXIF_MODEL, "K1");
}

TEST_F(BatchDriverTest, KeptNamesAreOverwrittenOrNumberedAsSet) {
  const struct {
    bool overwrite;
    std::vector<const char*> existing;
    const char* written;
  } cases[] = {
      {true, {"a.bmp"}, "a.bmp"},
      {false, {"a.bmp"}, "a(1).bmp"},
      {false, {"a.bmp", "a(1).bmp"}, "a(2).bmp"},
  };
  Open("a.bmp", 24, 16, 7);
  Check({"SAVE TO FILE"});
  for (const auto& c : cases) {
    // The output folder is emptied before each case, so only that case's existing files are there.
    for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
    for (const char* name : c.existing) std::ofstream(out / name) << "old";
    SaveOptions(true, c.overwrite);
    // Cleared so Texts() holds only this run's messages.
    messages.boxes.clear();
    RunAndWait(1, 1);
    EXPECT_TRUE(doctest::SamePixels(*Load(out / c.written), *Pattern(24, 16, 7))) << c.written;
    for (const char* name : c.existing)
      if (std::string(name) != c.written) { EXPECT_EQ(doctest::ReadFileText(out / name), "old") << name; }
    EXPECT_EQ(Texts(), std::vector<std::string>{kBatchCompleteMessage}) << c.written;
  }
}

TEST_F(BatchDriverTest, OptionStepsTakeTheirWindowsValuesAndTheWatermarkNamesEachFile) {
  const fs::path a = Open("a.bmp", 60, 40, 1);
  Open("b.bmp", 60, 40, 2);
  const std::string crop = kBatchCropSection, resize = kBatchResizeSection;
  const std::string mark = kBatchWatermarkSection, shadow = kBatchDropShadowSection;
  // Each window's settings are written before the run. ExecDialog accepts without touching any
  // control, so the values the run takes are these stored ones.
  WriteSettingInteger(crop, "Size_inpixels_W", 30);
  WriteSettingInteger(crop, "Size_inpixels_H", 20);
  WriteSettingFloat(crop, "Percent_Size", 50.0);
  WriteSettingInteger(crop, "Margin_inpixels_T", 4);
  WriteSettingInteger(crop, "Crop_mode", 1);
  WriteSettingInteger(crop, "dpi", 300);
  WriteSettingInteger(resize, "Size_inpixels_W", 90);
  WriteSettingInteger(resize, "Size_inpixels_H", 60);
  WriteSettingInteger(resize, "Resize_mode", 0);
  WriteSettingInteger(resize, "dpi", 72);
  WriteSettingString(mark, "Line1", "<<filename>>");
  WriteSettingString(mark, "Line2", "by me");
  WriteSettingInteger(mark, "Color", 255);
  WriteSettingString(mark, "Font_name", "DejaVu Sans");
  WriteSettingInteger(mark, "Transparence", 30);
  WriteSettingInteger(mark, "Font_size", 12);
  WriteSettingInteger(mark, "Font_options_bold", 1);
  WriteSettingInteger(mark, "Autosize", 1);
  WriteSettingInteger(shadow, "Background_Color", 0x00FF00);
  WriteSettingInteger(shadow, "DropShadow_Size", 5);
  WriteSettingInteger(shadow, "DropShadow_Direction", 1);
  // Checked in another order than the list's, to show that the list order decides.
  Check({"Resize", "Add Watermark", "Crop", "Add Drop Shadow"});
  RunAndWait(1, 2);

  // The windows are asked in the driver's order, each once.
  EXPECT_EQ(shown, (std::vector<std::string>{"Batch Crop Options", "Batch Watermark Options", "Batch Resize Options",
                                             "Batch Drop Shadow Options"}));
  ASSERT_EQ(fake->ran.size(), 8u);
  // Steps run in list order, whatever order they were checked in.
  const char* order[4] = {"Add Watermark", "Add Drop Shadow", "Crop", "Resize"};
  // Four records per file: index i % 4 is the step in list order and i / 4 the file.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(fake->ran[i].name, order[i % 4]) << i;
  using V = TBatchparamArray;
  // The <<filename>> field becomes the name of the project's picture file, without its folder.
  const std::string names[2] = {a.filename().string(), "b.bmp"};
  for (int f = 0; f < 2; ++f) {
    // The watermark is the first step of each file, so its record sits at f * 4.
    const auto& p = fake->ran[size_t(f * 4)].params;
    EXPECT_EQ(p[0], (V{names[f], std::string("by me"), 255, std::string("DejaVu Sans"), 30, 12, 1, 0, 0, 0, 1, 0}))
        << "file " << f;
  }
  // Each params array is compared whole, so any field added, dropped or moved in a step's options
  // shows up here.
  EXPECT_EQ(fake->ran[1].params[0], (V{0x00FF00}));
  EXPECT_EQ(fake->ran[1].params[1], (V{5, 1}));
  EXPECT_EQ(fake->ran[2].params[0], (V{30, 20, 50.0, 0, 4, 0, 0}));
  EXPECT_EQ(fake->ran[2].params[1], (V{1}));
  EXPECT_EQ(fake->ran[3].params[0], (V{90, 60, 100.0}));
  EXPECT_EQ(fake->ran[3].params[1], (V{0}));
  // Crop in a measured mode gives its resolution; resize in percent does not.
  EXPECT_EQ(State().PictureDPI, (TPictureDPI{300, 300}));
  GoTo(1);
  EXPECT_EQ(State().PictureDPI, (TPictureDPI{300, 300}));
  // A resize in a measured mode comes last and wins.
  WriteSettingInteger(resize, "Resize_mode", 1);
  RunAndWait(1, 1);
  EXPECT_EQ(State().PictureDPI, (TPictureDPI{72, 72}));
  EXPECT_EQ(State().PictureWidth, 90) << "the processed picture is the background";
}

// The date field takes the picture file's date; a project whose file has
// gone has none, and its lines stay as stored.
TEST_F(BatchDriverTest, TheDateFieldTakesTheFilesDateAndStaysAsStoredWhenTheFileIsGone) {
  struct TCase {
    const char* name;
    bool removed;
  };
  const TCase cases[] = {{"kept.bmp", false}, {"gone.bmp", true}};
  std::string dates[2];
  for (int f = 0; f < 2; ++f) {
    // The expected date is the file's modification time in the default locale's short format, read
    // before a file is removed.
    const std::string file = Open(cases[f].name, 20, 20, uint8_t(f + 1));
    const QDateTime when = QFileInfo(QString::fromStdString(file)).lastModified();
    dates[f] = QLocale().toString(when, QLocale::ShortFormat).toStdString();
    if (cases[f].removed) {
      ASSERT_TRUE(fs::remove(file));
    }
  }
  const std::string mark = kBatchWatermarkSection;
  // The field is replaced whether written in capitals or not; both lines carry it so each form is
  // checked.
  WriteSettingString(mark, "Line1", "<<FILEDATE>>");
  WriteSettingString(mark, "Line2", "<<filedate>>");
  Check({"Add Watermark"});
  RunAndWait(1, 2);
  ASSERT_EQ(fake->ran.size(), 2u);
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(cases[f].name);
    const TBatchparamArray& lines = fake->ran[size_t(f)].params[0];
    ASSERT_GE(lines.size(), 2u);
    const std::string first = cases[f].removed ? "<<FILEDATE>>" : dates[f];
    const std::string second = cases[f].removed ? "<<filedate>>" : dates[f];
    EXPECT_EQ(lines[0], TBatchValue(first));
    EXPECT_EQ(lines[1], TBatchValue(second));
  }
}

TEST_F(BatchDriverTest, NothingCheckedIsToldAndTheRangeQueryAsksAgainAfterABadRange) {
  Open("a.bmp", 20, 20, 1);
  Open("b.bmp", 20, 20, 2);
  Open("c.bmp", 20, 20, 3);
  // Start with no step checked only gives the message; no worker is made.
  ASSERT_TRUE(form->Commands->Run("Start1"));
  EXPECT_EQ(Texts(), std::vector<std::string>{kNoBatchScriptMessage});
  EXPECT_EQ(driver->Worker(), nullptr);

  Check({"Auto Contrast"});
  messages.boxes.clear();
  int asks = 0;
  apptest::QueryAnswer answer(
      [&](QDialog& w) {
        auto& f = static_cast<TModalform2&>(w);
        // First answer: Start 3 above Stop 2, which is refused with the order message and the
        // query asked again. Second answer: 2 to 3, which starts the run.
        if (asks++ == 0) {
          EXPECT_EQ(f.Label1->text().toStdString(), kBatchRangeStartLabel);
          EXPECT_EQ(f.Label2->text().toStdString(), kBatchRangeStopLabel);
          // Both fields start at the current project, which is 3 after the three opens.
          EXPECT_EQ(f.SpinEdit1->value(), 3) << "starts at the current project";
          EXPECT_EQ(f.SpinEdit2->value(), 3);
          EXPECT_EQ(f.SpinEdit1->minimum(), 1);
          EXPECT_EQ(f.SpinEdit2->maximum(), 3);
          f.SpinEdit1->setValue(3);
          f.SpinEdit2->setValue(2);
        } else {
          f.SpinEdit1->setValue(2);
          f.SpinEdit2->setValue(3);
        }
      },
      1);
  ASSERT_TRUE(form->Commands->Run("SpeedButton30"));
  EXPECT_EQ(answer.asked, 2);
  EXPECT_EQ(answer.title.rfind(kBatchRangeCaption, 0), 0u) << answer.title;
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->files, (std::vector<std::string>{BatchFileName(2), BatchFileName(3)}));
  ASSERT_TRUE(apptest::PumpUntil([&] { return !driver->Running(); }));
  EXPECT_EQ(Texts(), (std::vector<std::string>{kBatchRangeOrderMessage, kBatchCompleteMessage}));
  GoTo(1);
  // Only projects 2 and 3 were in the range, so project 1 has no undo step.
  EXPECT_EQ(State().UndoPosition, 0) << "project 1 was outside the range";

  // Cancel ends the command without a run.
  TBatchWorker* before = driver->Worker();
  apptest::QueryAnswer cancel(nullptr, 2);
  ASSERT_TRUE(form->Commands->Run("Startfromto1"));
  EXPECT_EQ(cancel.asked, 1);
  EXPECT_EQ(driver->Worker(), before);
}

// A range that rounds to one project still starts after it ends when Start
// was typed above Stop.
TEST_F(BatchDriverTest, RangeQueryComparesTheValuesAsTyped) {
  Open("a.bmp", 20, 20, 1);
  Open("b.bmp", 20, 20, 2);
  Open("c.bmp", 20, 20, 3);
  Check({"Auto Contrast"});
  struct Case {
    double start, stop;
    bool askedAgain;
    int from, to;
  };
  // Start and Stop are compared as typed before rounding. 2.4 against 2 is refused although both
  // round to 2, and the second answer, 2 to 3, runs projects 2 and 3. 1.6 against 2.4 is a range,
  // and both round to 2, so only project 2 runs.
  const Case cases[] = {
      {2.4, 2, true, 2, 3},     // both round to 2
      {3, 2.6, true, 2, 3},     // both round to 3
      {2.4, 2.4, false, 2, 2},  // equal is a range
      {1.6, 2.4, false, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " .. " + std::to_string(c.stop));
    messages.boxes.clear();
    int asks = 0;
    apptest::QueryAnswer answer(
        [&](QDialog& w) {
          auto& f = static_cast<TModalform2&>(w);
          const bool first = asks++ == 0;
          f.SpinEdit1->setValue(first ? c.start : 2);
          f.SpinEdit2->setValue(first ? c.stop : 3);
        },
        1);
    ASSERT_TRUE(form->Commands->Run("Startfromto1"));
    EXPECT_EQ(answer.asked, c.askedAgain ? 2 : 1);
    ASSERT_NE(fake, nullptr);
    std::vector<std::string> files;
    // The projects from..to, both ends included, in order.
    for (int n = c.from; n <= c.to; ++n) files.push_back(BatchFileName(n));
    EXPECT_EQ(fake->files, files);
    ASSERT_TRUE(apptest::PumpUntil([&] { return !driver->Running(); }));
    const std::vector<std::string> told =
        c.askedAgain ? std::vector<std::string>{kBatchRangeOrderMessage, kBatchCompleteMessage}
                     : std::vector<std::string>{kBatchCompleteMessage};
    EXPECT_EQ(Texts(), told);
  }
}

TEST_F(BatchDriverTest, StartWhileRunningStopsTheRunAndStopAbortsIt) {
  Open("a.bmp", 20, 20, 1);
  Open("b.bmp", 20, 20, 2);
  Open("c.bmp", 20, 20, 3);
  Check({"Auto Contrast"});
  UseWorkerHeldBeforeTheSecondFile();
  ASSERT_TRUE(form->Commands->Run("BtnBatchProcess"));
  ASSERT_TRUE(apptest::PumpUntil([&] { return fake->Held(); }));
  // While it runs, the view, the tabs and the middle menus are off; the
  // panel's buttons still answer, the menu's items do not.
  EXPECT_FALSE(MenusEnabled());
  EXPECT_FALSE(form->ViewCanvas->isEnabled());
  EXPECT_FALSE(form->TabPageControl->isEnabled());
  // The menu's Stop is off while the window is disabled, so the command does not run; the panel's
  // own buttons below still do.
  EXPECT_FALSE(form->Commands->Run("Stop1"));
  // Start while a run is held gives the still-running message and stops that run instead of
  // starting another.
  ASSERT_TRUE(form->Commands->Run("BtnBatchProcess"));
  EXPECT_EQ(Texts(), std::vector<std::string>{kBatchStillRunningMessage});
  ASSERT_TRUE(apptest::PumpUntil([&] { return !driver->Running(); }));
  EXPECT_EQ(Texts(), std::vector<std::string>{kBatchStillRunningMessage}) << "no second run, no completion";
  EXPECT_TRUE(MenusEnabled());
  // Only the first file was done before the stop, so project 1 is current and project 2 has no
  // undo step.
  EXPECT_EQ(State().CurrentProject, 1);
  GoTo(2);
  EXPECT_EQ(State().UndoPosition, 0) << "the files after the stop are untouched";

  messages.boxes.clear();
  ASSERT_TRUE(form->Commands->Run("BtnBatchProcess"));
  ASSERT_TRUE(apptest::PumpUntil([&] { return fake->Held(); }));
  // The aborted message and the menus come back at once, before the held worker has seen the stop;
  // its Aborted flag is only checked after it has finished.
  ASSERT_TRUE(form->Commands->Run("btnStopBatch"));
  EXPECT_EQ(Texts(), std::vector<std::string>{kBatchAbortedMessage});
  EXPECT_TRUE(MenusEnabled());
  ASSERT_TRUE(apptest::PumpUntil([&] { return !driver->Running(); }));
  EXPECT_TRUE(driver->Worker()->Aborted());

  // Stop without a running worker only gives the window back.
  form->DisableMainMenu();
  form->ViewCanvas->setEnabled(false);
  ASSERT_TRUE(form->Commands->Run("btnStopBatch"));
  EXPECT_EQ(Texts(), std::vector<std::string>{kBatchAbortedMessage});
  EXPECT_TRUE(MenusEnabled());
  EXPECT_TRUE(form->ViewCanvas->isEnabled());
}

TEST_F(BatchDriverTest, ScriptsSaveClearAndLoadAndAnUnreadableOneLeavesTheChecks) {
  Open("a.bmp", 20, 20, 1);
  const fs::path script = out / "mine.vdb";
  // Both file dialogs are replaced to return the same script path, so what is saved is what is
  // loaded.
  driver->SaveDialog_BatchScripts = [&](fs::path& f) {
    f = script;
    return true;
  };
  driver->OpenDialog_BatchScripts = driver->SaveDialog_BatchScripts;
  Check({"Clarify", "Crop", "SAVE TO FILE"});
  ASSERT_TRUE(form->Commands->Run("SaveScripttoFile1"));
  ASSERT_TRUE(form->Commands->Run("ClearScript1"));
  EXPECT_EQ(driver->BatchScriptCombo->CheckedCount(), 0);
  ASSERT_TRUE(form->Commands->Run("LoadScriptfromFile1"));
  EXPECT_EQ(driver->BatchScriptCombo->CheckedCount(), 3);
  int position = -1;
  // The name is matched regardless of case. The position counts only checked entries in list
  // order: Clarify 0, Crop 1, SAVE TO FILE 2.
  EXPECT_TRUE(driver->FindCheckedBatchStep("crop", position));
  EXPECT_EQ(position, 1);
  EXPECT_FALSE(driver->FindCheckedBatchStep("Resize", position));
  // On a miss the position is left at 3, which is the number of checked entries here.
  EXPECT_EQ(position, 3);
  EXPECT_TRUE(messages.boxes.empty());

  // A foreign file is read as text: its one line names no entry.
  std::ofstream(script, std::ios::binary) << std::string("BM\0\0\x36\0", 6) << "Resize\r\n";
  // Loading first clears the three checks left from above and then checks nothing, and no message
  // is shown.
  ASSERT_TRUE(form->Commands->Run("LoadScriptfromFile1"));
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_EQ(driver->BatchScriptCombo->CheckedCount(), 0);

  // A file that cannot be read: the entries were unchecked before the read;
  // its file error goes to the program's error report, as the main window's
  // exceptions do.
  fs::remove(script);
  // One entry is checked before the failing read so the test can see it cleared.
  driver->BatchScriptCombo->SetItemChecked(0, true);
  ASSERT_TRUE(form->Commands->Run("LoadScriptfromFile1"));
  ASSERT_EQ(messages.boxes.size(), 1u);
  // The whole text is compared: the program's error prefix followed by the file error with the
  // path in quotes.
  EXPECT_EQ(messages.boxes[0].text, std::string(kUnexpectedErrorMessage) + "Cannot open file \"" + script.string() + "\"");
  EXPECT_EQ(driver->BatchScriptCombo->CheckedCount(), 0) << "every entry unchecked before the read";

  // A file that cannot be written goes the same way.
  const fs::path nowhere = out / "no such folder" / "x.vdb";
  // A path inside a folder that does not exist, so the script cannot be written.
  driver->SaveDialog_BatchScripts = [&](fs::path& f) {
    f = nowhere;
    return true;
  };
  ASSERT_TRUE(form->Commands->Run("SaveScripttoFile1"));
  ASSERT_EQ(messages.boxes.size(), 2u);
  EXPECT_EQ(messages.boxes[1].text.rfind(kUnexpectedErrorMessage, 0), 0u) << messages.boxes[1].text;
  EXPECT_NE(messages.boxes[1].text.find("x.vdb"), std::string::npos) << messages.boxes[1].text;
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(BatchDriverTest, WithoutAPluginRunTheStepIsSkippedAndTheEndSaysSo) {
  Open("a.bmp", 20, 20, 1);
  // No plug-in has been run in this session, so the plug-in step cannot do anything.
  Check({"Apply Last PHP Plugin", "Auto Contrast"});
  RunAndWait(1, 1);
  ASSERT_EQ(Texts().size(), 1u);
  // The run still ends as complete, with the skipped notice added after a blank line.
  EXPECT_EQ(Texts()[0], std::string(kBatchCompleteMessage) + "\n\n" + kLastPluginSkippedMessage);
  ASSERT_EQ(fake->ran.size(), 2u);
  EXPECT_EQ(fake->ran[0].name, "Auto Contrast");
  EXPECT_EQ(fake->ran[1].name, kLastPluginStep) << "the plug-in runs at its place in the list";
}

TEST_F(BatchDriverTest, ThePluginStepRunsBeforeALaterSaveSoTheFileHoldsItsEffect) {
  driver->MakeWorker = QuickProcessorWorker;
  Open("a.bmp", 20, 20, 1);
  Open("b.bmp", 20, 20, 2);
  SaveOptions(false, false, "bmp", 0);
  int runs = 0;
  // The plug-in is replaced by one that negates each byte of the 24-bit rows, three bytes per
  // pixel, and counts its calls.
  driver->ApplyLastPlugin = [&](TBitmap& picture) {
    ++runs;
    for (int y = 0; y < picture.Height(); ++y) {
      uint8_t* p = picture.ScanLine(y);
      for (int x = 0; x < picture.Width() * 3; ++x) p[x] = uint8_t(255 - p[x]);
    }
    return true;
  };
  // In the list the plug-in comes before the save, so the saved files must already be negated.
  Check({"Apply Last PHP Plugin", "SAVE TO FILE"});
  RunAndWait(1, 2);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Texts(), std::vector<std::string>{kBatchCompleteMessage});
  for (int i = 1; i <= 2; ++i) {
    const auto saved = Load(out / ("pic" + std::to_string(i) + ".bmp"));
    ASSERT_EQ(saved->Width(), 20);
    EXPECT_EQ(layertest::PixelAt(*saved, 5, 3), (layertest::Rgb{250, 252, 255 - i})) << "negated before the save";
  }
  // Project 2 is current after the run, and its picture holds the same negated pixel as its saved
  // file, with 255 - 2 in the last channel.
  EXPECT_EQ(layertest::PixelAt(*State().Background, 5, 3), (layertest::Rgb{250, 252, 253}));
}

TEST_F(BatchDriverTest, TheLibrarysWorkerTurnsEveryProjectAndTakesTheLayersIntoThePicture) {
  driver->MakeWorker = QuickProcessorWorker;
  Open("a.bmp", 40, 30, 1);
  Open("b.bmp", 40, 30, 2);
  TBitmap layer;
  // The layer belongs to project 2, the one current when it is added; projects 1 and 3 have none.
  layertest::Fill32(layer, 10, 10, 200, 0, 0, 0);
  ASSERT_TRUE(form->Document.Layers.AddImageLayer(layer, -1, "red"));
  Open("c.bmp", 40, 30, 3);
  SaveOptions(false, false, "png", 2);
  // A left turn changes 40 by 30 into 30 by 40 for every project, the one with a layer included.
  Check({"Rotate 90 Left", "SAVE TO FILE"});
  RunAndWait(1, 3);
  EXPECT_EQ(Texts(), std::vector<std::string>{kBatchCompleteMessage});
  for (int i = 1; i <= 3; ++i) {
    const fs::path file = out / ("pic00" + std::to_string(i) + ".png");
    const auto saved = Load(file);
    EXPECT_EQ(saved->Width(), 30) << file;
    EXPECT_EQ(saved->Height(), 40) << file;
  }
  // The top-right pixel (x 39, y 0) of a left turn is the top-left one.
  EXPECT_EQ(layertest::PixelAt(*State().Background, 0, 0), (layertest::Rgb{39, 0, 3}));
  EXPECT_EQ(State().PictureWidth, 30);
  // Undo is waited on before the state is read, so the width check sees its result.
  form->Document.Undo();
  form->Document.WaitForWriters();
  EXPECT_EQ(State().PictureWidth, 40) << "one undo step gives the picture back";
  // Project 2's layer was drawn into its picture and is hidden now.
  GoTo(2);
  // Layer 1 is the added one; it is hidden once the run has drawn it into the picture.
  EXPECT_FALSE(State().ImageLayers[1].Visible);
  // Red at x 0, y 39 of the turned picture, both in the project and in its saved file, shows the
  // layer went into what was saved.
  EXPECT_EQ(layertest::PixelAt(*State().Background, 0, 39), (layertest::Rgb{200, 0, 0}));
  EXPECT_EQ(layertest::PixelAt(*Load(out / "pic002.png"), 0, 39), (layertest::Rgb{200, 0, 0}));
}

TEST_F(BatchDriverTest, AFileThatCannotBeWrittenIsNamedAtTheEnd) {
  driver->MakeWorker = QuickProcessorWorker;
  Open("a.bmp", 20, 20, 1);
  Open("b.bmp", 20, 20, 2);
  // Original names with overwriting on, so project 1's target is exactly out/a.bmp.
  SaveOptions(true, true);
  // Writing a file over that folder fails, while project 2's b.bmp can still be written.
  fs::create_directory(out / "a.bmp");  // the target of project 1 is a folder
  Check({"SAVE TO FILE"});
  RunAndWait(1, 2);
  ASSERT_EQ(messages.boxes.size(), 1u);
  const std::string& text = messages.boxes[0].text;
  EXPECT_EQ(messages.boxes[0].type, mtWarning);
  EXPECT_EQ(text.rfind(kBatchFailedMessage, 0), 0u) << "a run that failed is not called complete: " << text;
  EXPECT_NE(text.find("Project 1 was not finished"), std::string::npos) << text;
  EXPECT_NE(text.find((out / "a.bmp").string()), std::string::npos) << text;
  // What the system said, and never that the picture was saved.
  EXPECT_NE(text.find("Is a directory"), std::string::npos) << text;
  EXPECT_NE(text.find(kBatchNoFileWrittenText), std::string::npos) << text;
  EXPECT_EQ(text.find("was saved with"), std::string::npos) << text;
  EXPECT_EQ(text.find("Project 2"), std::string::npos) << text;
  // The failure of project 1 did not stop the run: project 2 was still written.
  EXPECT_TRUE(fs::is_regular_file(out / "b.bmp"));
  EXPECT_EQ(text.find("batchfile"), std::string::npos) << "the user is told of projects, not exchange files";
}

// A photo whose file went away before the run: its picture is still saved,
// and the end of the run names the file that lost its camera data and why;
// with the header kept when it was opened, nothing is lost.
TEST_F(BatchDriverTest, APhotoGoneBeforeTheRunIsSavedAndTheEndNamesTheLostCameraData) {
  driver->MakeWorker = QuickProcessorWorker;
  // Numbered JPEG names; the loop checks a removed photo first without its stored header and then
  // with it.
  SaveOptions(false, false, "jpg", 2);
  Check({"SAVE TO FILE"});
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "header kept" : "header gone");
    const fs::path photo = doctest::WritePatternJpeg(files / (kept ? "kept.jpg" : "gone.jpg"), 32, 24, 4,
                                                     [](TIOParamsVals& p) { p.EXIF_MODEL = "K1"; });
    std::vector<std::string> list = {photo.string()};
    form->OpenFileList(list);
    // The photo file is removed before the run in both cases; in the first one
    // ForgetSourceMetadata also drops what was kept of its header, so no camera data is left
    // anywhere.
    fs::remove(photo);
    if (!kept) ForgetSourceMetadata();
    for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
    messages.boxes.clear();
    // Each pass opens one more project, so the current one is run alone and its number also
    // numbers the output name.
    const int project = State().CurrentProject;
    RunAndWait(project, project);
    const fs::path written = out / ("pic00" + std::to_string(project) + ".jpg");
    ASSERT_TRUE(fs::exists(written)) << "the picture is saved";
    TImagingIO reader;
    reader.ReadParamsFromFile(written);
    ASSERT_EQ(messages.boxes.size(), 1u);
    const std::string& text = messages.boxes[0].text;
    EXPECT_EQ(text.rfind(kBatchCompleteMessage, 0), 0u) << "every picture was saved: " << text;
    if (kept) {
      EXPECT_EQ(reader.Params().EXIF_MODEL, "K1");
      EXPECT_EQ(text, kBatchCompleteMessage);
    } else {
      EXPECT_EQ(reader.Params().EXIF_MODEL, "");
      EXPECT_EQ(messages.boxes[0].type, mtWarning);
      for (const std::string& part : {"Project " + std::to_string(project), "\"" + written.string() + "\"",
                                      std::string("saved without the camera data"),
                                      "\"" + photo.string() + "\" no longer exists"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " missing from: " << text;
    }
  }
}

// Cancel in a step's option window does not end the run: the windows only
// store their values, and the run reads what is stored. Values changed and
// then cancelled are not taken, nor shown again by the next run's window;
// the drop shadow window stores its values however it is closed.
TEST_F(BatchDriverTest, CancelInAnOptionWindowRunsWithTheStoredValues) {
  Open("a.bmp", 60, 40, 1);
  const std::string resize = kBatchResizeSection, shadow = kBatchDropShadowSection;
  WriteSettingInteger(resize, "Size_inpixels_W", 90);
  WriteSettingInteger(resize, "Size_inpixels_H", 60);
  WriteSettingInteger(resize, "Resize_mode", 1);
  WriteSettingInteger(shadow, "DropShadow_Size", 5);
  WriteSettingInteger(shadow, "DropShadow_Direction", 1);
  SaveOptions(false, false, "bmp", 2);
  const fs::path elsewhere = testsupport::MakeTempDir("elsewhere");
  Check({"Resize", "Add Drop Shadow", "SAVE TO FILE"});
  std::vector<double> widthShown;
  std::vector<double> widthLeft;
  // Every option window is cancelled after being changed: the resize width is divided by three,
  // the drop shadow size set to 8, and the save folder pointed elsewhere. The shown and left
  // widths are recorded so the next run can be compared.
  driver->ExecDialog = [&](QDialog& d) {
    shown.push_back(d.windowTitle().toStdString());
    if (auto* r = dynamic_cast<TBatchResizeDLG*>(&d)) {
      widthShown.push_back(r->FSpinEdit1->value());
      r->FSpinEdit1->setValue(r->FSpinEdit1->value() / 3);
      widthLeft.push_back(r->FSpinEdit1->value());
    }
    if (auto* w = dynamic_cast<TBatchDropShadowDLG*>(&d)) w->Edit_Size->setValue(8);
    if (auto* w = dynamic_cast<TBatchSaveDLG*>(&d)) w->DirectoryEdit1->setText(QString::fromStdString(elsewhere.string()));
    d.reject();
    return int(QDialog::Rejected);
  };
  RunAndWait(1, 1);
  EXPECT_EQ(shown, (std::vector<std::string>{"Batch Resize Options", "Batch Drop Shadow Options", "Batch Save Options"}));
  ASSERT_EQ(fake->ran.size(), 3u) << "the run went on";
  using V = TBatchparamArray;
  EXPECT_EQ(fake->ran[0].name, "Add Drop Shadow");
  // Size 8 comes from the cancelled window, and direction 1 is still the stored value.
  EXPECT_EQ(fake->ran[0].params[1], (V{8, 1})) << "closing the drop shadow window stores its values";
  EXPECT_EQ(fake->ran[1].name, "Resize");
  EXPECT_EQ(fake->ran[1].params[0], (V{90, 60, 100.0})) << "the cancelled width is not taken";
  EXPECT_EQ(ReadSettingInteger(resize, "Size_inpixels_W", 0), 90);
  EXPECT_TRUE(fs::exists(out / "pic001.bmp")) << "the stored folder is used";
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "a folder typed and cancelled is not";
  EXPECT_EQ(Texts(), std::vector<std::string>{kBatchCompleteMessage});
  // The window pointers are null after each window closes, so every run builds new ones from the
  // stored values.
  EXPECT_TRUE(driver->BatchResizeDLG.isNull()) << "the closed window is released";
  EXPECT_TRUE(driver->BatchDropShadowDLG.isNull()) << "every option window is released once closed";
  EXPECT_TRUE(driver->BatchSaveDLG.isNull());
  // A second run to see which width its resize window shows first.
  RunAndWait(1, 1);
  ASSERT_EQ(widthShown.size(), 2u);
  EXPECT_EQ(widthShown[1], widthShown[0]) << "the next run's window shows the stored width";
  EXPECT_NE(widthShown[1], widthLeft[0]) << "not what the cancelled window was left with";
  EXPECT_EQ(fake->ran[1].params[0], (V{90, 60, 100.0})) << "the next run again takes the stored width";
}

TEST_F(BatchDriverTest, AMissingOutputFolderStopsTheRunBeforeItStarts) {
  Open("a.bmp", 20, 20, 1);
  Check({"SAVE TO FILE"});
  const fs::path before = fs::current_path();
  // The working folder is moved into `out`, so the relative "gone/" also names a folder that does
  // not exist.
  fs::current_path(out);
  for (const std::string& folder : {(out / "gone").string(), std::string("gone/")}) {
    SCOPED_TRACE("folder \"" + folder + "\"");
    TBatchSaveOptions o;
    o.Directory = folder;
    WriteBatchSaveOptions(o);
    messages.boxes.clear();
    // No worker is made, the message quotes the folder as it was stored, and the menus are on
    // again.
    driver->RunBatch(1, 1);
    EXPECT_EQ(driver->Worker(), nullptr);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_NE(messages.boxes[0].text.find("\"" + folder + "\""), std::string::npos) << messages.boxes[0].text;
    EXPECT_TRUE(MenusEnabled());
  }
  fs::current_path(before);
}

// The stored folder starts the name as it stands: a relative folder lies
// under the working folder, and no folder at all is the working folder.
TEST_F(BatchDriverTest, ARelativeOrEmptyOutputFolderIsTakenFromTheWorkingFolder) {
  driver->MakeWorker = QuickProcessorWorker;
  Open("a.bmp", 20, 20, 1);
  Check({"SAVE TO FILE"});
  fs::create_directories(out / "work" / "relative");
  const fs::path before = fs::current_path();
  // The working folder becomes out/work, under which the relative folder already exists.
  fs::current_path(out / "work");
  const struct {
    std::string folder;
    fs::path written;
  } cases[] = {{"relative/", out / "work" / "relative" / "pic1.bmp"}, {"", out / "work" / "pic1.bmp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("folder \"" + c.folder + "\"");
    TBatchSaveOptions o;
    o.Directory = c.folder;
    o.KeepOriginalNames = false;
    o.FileName = "pic";
    o.Extension = "bmp";
    WriteBatchSaveOptions(o);
    messages.boxes.clear();
    RunAndWait(1, 1);
    EXPECT_TRUE(fs::is_regular_file(c.written));
    EXPECT_EQ(Texts(), std::vector<std::string>{kBatchCompleteMessage});
  }
  fs::current_path(before);
}

TEST_F(BatchDriverTest, TheNoticeShowsDuringTheWaitsAndTheViewKeepsPainting) {
  driver->MakeWorker = QuickProcessorWorker;
  Open("a.bmp", 40, 30, 1);
  Open("b.bmp", 40, 30, 2);
  Check({"Auto Contrast"});
  // The driver's own waits, watched.
  const auto wait = &TBatchDriver::PumpingWait;
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  form->ViewCanvas->installEventFilter(&counter);
  int waits = 0, paintedWaits = 0;
  std::vector<std::string> notices;
  bool centred = false, off = true;
  // At each wait: the notice text is kept, its width and whether its centre lies within 2 pixels
  // of the main window's are checked, and the window is checked to be off; once off turns false it
  // stays false. A repaint is then asked for, and the wait counts if a paint arrived during it.
  driver->Wait = [&](int ms) {
    ++waits;
    if (Time_Form && Time_Form->isVisible()) {
      notices.push_back(Time_Form->Label1->text().toStdString());
      centred = (Time_Form->frameGeometry().center() - form->frameGeometry().center()).manhattanLength() <= 2 &&
                Time_Form->width() == 300;
    }
    off = off && !MenusEnabled() && !form->ViewCanvas->isEnabled();
    const int before = counter.paints;
    form->ViewCanvas->update();
    wait(ms);
    if (counter.paints > before) ++paintedWaits;
  };
  RunAndWait(1, 2);
  // Two files at eight waits each.
  EXPECT_EQ(waits, 2 * 8) << "six waits before each file, two after";
  EXPECT_GT(paintedWaits, 0) << "the view was painted while the driver waited";
  EXPECT_TRUE(off) << "the window stays off during the waits";
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front(), "Processing Projects from 1 to 2: Current = 1");
  EXPECT_EQ(notices.back(), "Processing Projects from 1 to 2: Current = 2");
  EXPECT_TRUE(centred) << "300 wide, centred on the main window";
  EXPECT_TRUE(Time_Form == nullptr || !Time_Form->isVisible()) << "closed at the end";
  form->ViewCanvas->removeEventFilter(&counter);
}

TEST_F(BatchDriverTest, ClosingTheWindowInTheMiddleOfARunStopsTheWorker) {
  // The library's worker with a pause after each load, so the window can be closed while a file is
  // under way.
  driver->MakeWorker = [] {
    TBatchPacing pacing;
    pacing.AfterLoad = 300;
    return MakeBatchProcessorWorker(pacing);
  };
  Open("a.bmp", 20, 20, 1);
  Open("b.bmp", 20, 20, 2);
  Open("c.bmp", 20, 20, 3);
  Check({"Auto Contrast"});
  // Yes is given to the question closing the window asks while a run is on.
  messages.answer = mrYes;
  driver->RunBatch(1, 3);
  // The close only comes once the worker has reached the second file.
  ASSERT_TRUE(apptest::PumpUntil([&] { return driver->Worker() && driver->Worker()->CurrentIndex() >= 1; }));
  form->close();
  EXPECT_EQ(driver->Worker(), nullptr) << "stopped and ended before the run folder went";
  for (const auto& b : messages.boxes) EXPECT_NE(b.text, kBatchCompleteMessage);
}

// A run that cannot be told to stop at exit: the warning, and the window
// closes without writing the settings or deleting the run folder.
TEST_F(BatchDriverTest, ABatchThatCannotBeStoppedAtExitKeepsTheSettingsAndTheRunFolder) {
  // An editor initialised with no arguments before the projects are opened.
  form->InitializeEditor({});
  Open("a.bmp", 20, 20, 1);
  Open("b.bmp", 20, 20, 2);
  Check({"Auto Contrast"});
  // The held worker throws when told to stop, so closing the window cannot end the run.
  UseWorkerHeldBeforeTheSecondFile(true);
  ASSERT_TRUE(form->Commands->Run("BtnBatchProcess"));
  ASSERT_TRUE(apptest::PumpUntil([&] { return fake->Held(); }));
  // The stored grid step is 44 while the window holds 33; a settings write at close would change
  // the stored value, so reading 44 afterwards shows none took place.
  WriteSettingInteger("painting", "gridstepx", 44);
  form->Settings.GridStepX = 33;
  messages.boxes.clear();
  messages.answer = mrYes;
  form->close();
  ASSERT_FALSE(messages.boxes.empty());
  EXPECT_EQ(messages.boxes.back().text, "Couldnt Close Application correctly: Batch Thread is still Active!");
  EXPECT_EQ(messages.boxes.back().type, mtWarning);
  EXPECT_EQ(messages.boxes.back().buttons, TMsgDlgButtons(mbOK));
  EXPECT_FALSE(form->isVisible()) << "the window still closes";
  EXPECT_FALSE(form->ShutdownDone);
  EXPECT_EQ(ReadSettingInteger("painting", "gridstepx", 0), 44) << "the settings were written";
  EXPECT_TRUE(fs::is_directory(run)) << "the run folder was deleted";
  // The worker is then let to finish, so nothing it posted is left running after the test.
  fake->refuseTerminate = false;
  fake->Release();
  apptest::PumpUntil([&] { return !fake->Running(); });
}

// The project of each file is parked and brought back, also when it is the
// current one already: its park folder then holds it.
struct TParkCase {
  int projects;
  int current;
};
class BatchDriverParkTest : public BatchDriverTest, public ::testing::WithParamInterface<TParkCase> {};

TEST_P(BatchDriverParkTest, TheCurrentProjectIsParkedAndRestoredLikeEveryOther) {
  const TParkCase c = GetParam();
  for (int i = 1; i <= c.projects; ++i) Open("p" + std::to_string(i) + ".bmp", 20, 10, uint8_t(i));
  GoTo(c.current);
  ASSERT_EQ(State().CurrentProject, c.current);
  // Parking writes the project's environment beside its picture.
  const fs::path environment = fs::path(GetParkFolderName(c.current)) / "environment.dat";
  std::error_code ec;
  fs::remove(environment, ec);
  ASSERT_FALSE(fs::exists(environment));
  Check({"Auto Contrast"});
  messages.boxes.clear();
  RunAndWait(c.current, c.current);
  EXPECT_EQ(Texts(), std::vector<std::string>{kBatchCompleteMessage});
  EXPECT_TRUE(fs::exists(environment)) << "the project was not parked";
  EXPECT_EQ(State().CurrentProject, c.current);
  EXPECT_TRUE(State().ProjectLoaded);
  EXPECT_EQ(form->TabPageControl->currentIndex(), c.current - 1);
  EXPECT_EQ(State().PictureWidth, 20);
}

// The current project as the only one, as the last of two, and as the first of three.
INSTANTIATE_TEST_SUITE_P(Projects, BatchDriverParkTest,
                         ::testing::Values(TParkCase{1, 1}, TParkCase{2, 2}, TParkCase{3, 1}));

// A range that holds no open project runs no file and ends as any run does.
struct TEmptyRangeCase {
  // How many projects are open and the range run over them; no case's range holds an open project.
  int projects, from, to;
};
class BatchDriverEmptyRangeTest : public BatchDriverTest, public ::testing::WithParamInterface<TEmptyRangeCase> {};

TEST_P(BatchDriverEmptyRangeTest, ARangeWithNoProjectRunsNoFile) {
  const TEmptyRangeCase c = GetParam();
  for (int i = 1; i <= c.projects; ++i) Open("p" + std::to_string(i) + ".bmp", 20, 10, uint8_t(i));
  Check({"Auto Contrast"});
  messages.boxes.clear();
  RunAndWait(c.from, c.to);
  ASSERT_NE(fake, nullptr) << "the run did not start";
  EXPECT_TRUE(fake->files.empty());
  EXPECT_TRUE(fake->ran.empty());
  EXPECT_EQ(Texts(), std::vector<std::string>{kBatchCompleteMessage});
  EXPECT_EQ(State().ProjectCount, c.projects);
}

// A range of 1 to 0 with nothing open, and 2 to 1 with two projects, both ending before they
// begin.
INSTANTIATE_TEST_SUITE_P(Ranges, BatchDriverEmptyRangeTest,
                         ::testing::Values(TEmptyRangeCase{0, 1, 0}, TEmptyRangeCase{2, 2, 1}));

}  // namespace

// Start with no step checked says so and does nothing more: the step list
// stays closed, and a run with steps leaves the list usable.
TEST_F(BatchDriverTest, StartWithNothingCheckedOnlySaysSo) {
  Open("a.bmp", 20, 20, 1);
  Open("b.bmp", 20, 20, 2);
  TCheckedComboBox* list = driver->BatchScriptCombo;
  // The list is closed first, so a later drop-down could only come from Start.
  list->CloseUp();
  messages.boxes.clear();
  ASSERT_TRUE(form->Commands->Run("Start1"));
  EXPECT_EQ(Texts(), std::vector<std::string>{kNoBatchScriptMessage});
  EXPECT_FALSE(list->DroppedDown());
  EXPECT_FALSE(driver->Running());
  Check({"Auto Contrast"});
  // The second start runs with a step and holds before its second file, so the list can be checked
  // during the run.
  UseWorkerHeldBeforeTheSecondFile();
  messages.boxes.clear();
  ASSERT_TRUE(form->Commands->Run("Start1"));
  ASSERT_TRUE(apptest::PumpUntil([&] { return fake->Held(); }));
  EXPECT_TRUE(list->isEnabled()) << "the step list is not switched off during a run";
  EXPECT_FALSE(list->DroppedDown());
  fake->Release();
  apptest::PumpUntil([&] { return !driver->Running(); });
}

TEST_F(BatchDriverTest, EachFileStartsWithTheDefaultCursor) {
  Open("a.bmp", 20, 20, 1);
  Open("b.bmp", 20, 20, 2);
  Check({"Auto Contrast"});
  UseWorkerHeldBeforeTheSecondFile();
  // A busy cursor an earlier command left behind, twice over.
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  driver->RunBatch(1, 2);
  ASSERT_TRUE(driver->Worker());
  ASSERT_TRUE(apptest::PumpUntil([&] { return fake->Held(); }));
  // Read while held, after the first file has started; whatever is left is then popped so later
  // tests start with no override cursor.
  const bool cleared = QGuiApplication::overrideCursor() == nullptr;
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  EXPECT_TRUE(cleared) << "the first file still had the busy cursor";
  fake->Release();
  apptest::PumpUntil([&] { return !driver->Running(); });
}
