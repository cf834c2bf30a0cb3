// A camera photo whose file is removed or renamed after it was opened, then
// saved as JPEG by each of the three roads (the platform-style dialog, the
// program's own save window, a batch run): the saved file still carries the
// GPS position, camera and date (the header kept at opening), and when that
// header is not there either, the save stands and the user is told that the
// camera data were lost, and why. Checked with exiftool.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QUrl>
#include <filesystem>
#include <string>

#include "app/batch_driver.h"
#include "app/core_services_setup.h"
#include "app/document_dialogs.h"
#include "app/picture_open_save.h"
#include "app/shell_utils.h"
#include "app/source_metadata.h"
#include "batch/batch_processor.h"
#include "batch/batch_save_names.h"
#include "dialogs/checked_combo_box.h"
#include "dialogs/save_picture_dialog.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shelltest::EditorWindowTest;

enum class TRoad { PlatformDialog, OwnSaveWindow, Batch };
const char* RoadName(TRoad r) {
  return r == TRoad::PlatformDialog ? "platform dialog" : r == TRoad::OwnSaveWindow ? "own save window" : "batch";
}

class CameraDataLossTest : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    for (const char* tool : {"exiftool", "convert-im6.q16"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
    InstallCoreServices();
    ForgetSourceMetadata();
    SetShellOpener([](const QUrl&) { return true; });
  }
  void TearDown() override {
    SetShellOpener(nullptr);
    EditorWindowTest::TearDown();
  }
  std::string Tag(const fs::path& file, const std::string& tag) {
    return testsupport::CommandOutput("exiftool -n -s3 -" + tag + " '" + file.string() + "'");
  }
  // A camera-like photo with GPS, model and date.
  fs::path Photo(const std::string& name) {
    const fs::path photo = files / name;
    EXPECT_EQ(testsupport::RunCommand("convert-im6.q16 -size 64x48 gradient:green-yellow '" + photo.string() + "'"), 0);
    EXPECT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Model=K1 -GPSLatitude=48.25 "
                                      "-GPSLatitudeRef=N -GPSLongitude=16.37 -GPSLongitudeRef=E "
                                      "-DateTimeOriginal='2021:05:04 10:11:12' -IPTC:Keywords=harbour '" +
                                      photo.string() + "'"),
              0);
    return photo;
  }
  // Saves the current picture as `target` by the road.
  void Save(TRoad road, const fs::path& target) {
    switch (road) {
      case TRoad::PlatformDialog:
        ASSERT_TRUE(SaveWithPlatformDialog(form->Document, [&](TSaveDialogRequest&) { return target.string(); }));
        break;
      case TRoad::OwnSaveWindow: {
        form->Settings.SaveDialogStyle = 1;
        ASSERT_TRUE(form->Commands->Run("Salvasufile1"));
        TSavePictureDialog* d = form->DocDialogs->Form5.data();
        ASSERT_NE(d, nullptr);
        d->SetFolder(target.parent_path().string());
        d->ComboBox_FileExtensions->setCurrentIndex(sfJPG);
        d->Edit1->setText(QString::fromStdString(target.stem().string()));
        ASSERT_TRUE(d->SaveFile());
        d->close();
        apptest::PumpUntil([&] { return !form->DocDialogs->Form5; }, 500);
        break;
      }
      case TRoad::Batch: {
        TBatchDriver* driver = QuickBatchDriver();
        ASSERT_NE(driver, nullptr);
        TBatchSaveOptions o;
        o.Directory = target.parent_path().string() + "/";
        o.KeepOriginalNames = false;
        o.Extension = "JPG";
        o.ExtensionIndex = 1;
        o.FileName = target.stem().string();
        o.NumerationFormat = 0;
        o.StartNumeration = 1;
        WriteBatchSaveOptions(o);
        const std::vector<std::string>& steps = BatchPanelSteps();
        const auto at = std::find(steps.begin(), steps.end(), std::string(kSaveToFileStep));
        driver->BatchScriptCombo->SetItemChecked(int(at - steps.begin()), true);
        const int project = form->Document.State.CurrentProject;
        driver->RunBatch(project, project);
        ASSERT_TRUE(driver->Worker()) << "the run did not start";
        ASSERT_TRUE(apptest::PumpUntil([&] { return !driver->Running(); }));
        // The batch numbers its file: the target's stem with the project
        // number, and the extension as stored.
        fs::rename(target.parent_path() / (target.stem().string() + std::to_string(project) + ".JPG"), target);
        break;
      }
    }
  }
};

TEST_F(CameraDataLossTest, ASourceGoneAfterOpeningStillGivesItsGpsOrTheSaveSaysSo) {
  const struct {
    bool renamed;  // else removed
    bool kept;     // the header kept at opening is still there
  } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
  int n = 0;
  for (TRoad road : {TRoad::PlatformDialog, TRoad::OwnSaveWindow, TRoad::Batch}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(RoadName(road)) + (c.renamed ? ", renamed" : ", removed") +
                   (c.kept ? ", header kept" : ", header gone"));
      const std::string stem = "p" + std::to_string(++n);
      const fs::path photo = Photo(stem + ".jpg");
      std::vector<std::string> list = {photo.string()};
      form->OpenFileList(list);
      ASSERT_EQ(SourcePictureFile, photo.string());
      if (c.renamed)
        fs::rename(photo, files / (stem + "-moved.jpg"));
      else
        fs::remove(photo);
      if (!c.kept) ForgetSourceMetadata();
      messages.boxes.clear();
      const fs::path out = testsupport::MakeTempDir("out") / "saved.jpg";
      Save(road, out);
      ASSERT_TRUE(fs::exists(out)) << "the picture is saved whatever happened to its camera data";
      std::string lossTexts;
      for (const auto& b : messages.boxes)
        if (b.text.find("camera data") != std::string::npos) lossTexts += b.text;
      if (c.kept) {
        EXPECT_EQ(Tag(out, "GPSLatitude"), "48.25");
        EXPECT_EQ(Tag(out, "GPSLongitude"), "16.37");
        EXPECT_EQ(Tag(out, "Model"), "K1");
        EXPECT_EQ(Tag(out, "DateTimeOriginal"), "2021:05:04 10:11:12");
        EXPECT_EQ(Tag(out, "Keywords"), "harbour");
        EXPECT_EQ(lossTexts, "") << "nothing was lost";
      } else {
        EXPECT_EQ(Tag(out, "GPSLatitude"), "");
        EXPECT_NE(lossTexts.find("saved without the camera data"), std::string::npos) << lossTexts;
        EXPECT_NE(lossTexts.find("\"" + photo.string() + "\" no longer exists"), std::string::npos) << lossTexts;
        if (road != TRoad::Batch)
          EXPECT_NE(lossTexts.find(out.string()), std::string::npos) << "the message names the saved file";
        else
          EXPECT_NE(lossTexts.find("Project 1"), std::string::npos) << lossTexts;
      }
      // One project at a time (a batch run leaves it changed).
      form->Document.State.PictureSaved = true;
      ASSERT_TRUE(form->Document.CloseProject());
    }
  }
}

}  // namespace
