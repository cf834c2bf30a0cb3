/*
 * Exercises the batch save options dialog through its own widgets. Each test builds a
 * TBatchSaveDLG and drives its checkbox, combos, edits and buttons. It then checks the preview
 * text, the label that shows it, the messages raised and what OK left in the settings section. The
 * fixture clears the batch settings before each test and swaps the message box for a hook that
 * records each message and answers OK, so a refused OK never blocks. ChooseFolder replaces the
 * dialog's browse callback and clicks the folder button, the only way the tests pick a folder.
 * Stored values are then read back directly or through ReadBatchSaveOptions and BatchTargetName.
 */
#include "batch/batch_save_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QApplication>
#include <fstream>

#include "batch/batch_save_names.h"
#include "batch_fixtures.h"
#include "platform/settings.h"
#include "platform/ui/message_box.h"

namespace {

namespace fs = std::filesystem;

class BatchSaveDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing first makes every dialog open with the first-use defaults, whatever an earlier test
    // stored.
    batchtest::ClearBatchSettings();
    // The hook records the text and returns mrOk, so a refused OK adds exactly one entry to
    // messages and the test goes on without a modal box.
    SetMessageHook([this](const std::string& message, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(message);
      return int(mrOk);
    });
  }
  // The hook captures this fixture, so it must be removed before the fixture is destroyed;
  // otherwise a later message would write into freed memory.
  void TearDown() override { SetMessageHook(nullptr); }

  // Chooses `folder` with the folder button, as the browser returns it
  // (without a trailing separator).
  static void ChooseFolder(TBatchSaveDLG& d, const fs::path& folder) {
    // The callback fills its out parameter and returns true, as an accepted browse would; the
    // dialog then adds the trailing separator itself, which the preview tests check.
    d.PTFolderBrowseDlg1 = [folder](QString& f) {
      f = QString::fromStdString(folder.string());
      return true;
    };
    d.SpeedButton1->click();
  }

  // Message texts in the order they were raised; the refusal tests compare the whole list or its
  // size.
  std::vector<std::string> messages;
};

}  // namespace

// A fresh store keeps original names, so the fixed-name group is disabled and the Overwrite box is
// offered but unchecked.
TEST_F(BatchSaveDialog, FirstUseKeepsNamesAndPreviewsThem) {
  TBatchSaveDLG d;
  EXPECT_EQ(d.windowTitle(), "Batch Save Options");
  EXPECT_TRUE(d.Checkbox_KeepOriginalNames->isChecked());
  EXPECT_FALSE(d.GroupBox_FileName->isEnabled());
  EXPECT_TRUE(d.CheckBox_Overwrite->isEnabled());
  EXPECT_FALSE(d.CheckBox_Overwrite->isChecked());
  EXPECT_EQ(d.CBExtension->currentText(), "JPG");
  // Seven entries; OK stores JPG as index 1 and PNG as index 3, so valid stored indices run 0 to
  // 6.
  EXPECT_EQ(d.CBExtension->count(), 7);
  EXPECT_EQ(d.FileNameEdit->text(), "Pic");
  EXPECT_EQ(d.CB_NumerationFormat->currentText(), "00");
  EXPECT_EQ(d.SpinEdit_StartFrom->value(), 1);
  EXPECT_TRUE(d.DirectoryEdit1->isReadOnly()) << "the folder is chosen with the button";
  EXPECT_TRUE(d.DirectoryEdit1->text().endsWith('/'));
  // With names kept, the preview is the folder followed by the placeholder OriginalName and the
  // chosen extension.
  EXPECT_EQ(d.PreviewText(), d.DirectoryEdit1->text() + "OriginalName.JPG");
  EXPECT_EQ(d.SpeedButton1->width(), d.SpeedButton1->height());
}

TEST_F(BatchSaveDialog, APreviewThatFitsIsShownWholeWhenTheWindowOpens) {
  TBatchSaveDLG d;
  ChooseFolder(d, "/");
  d.show();
  // The label text is fitted to the label's width, so the show and layout events must run before
  // it is read.
  QApplication::processEvents();
  EXPECT_EQ(d.Label1->text(), "/OriginalName.JPG");
}

TEST_F(BatchSaveDialog, PreviewFollowsTheNameControlsAndIsShortenedToFit) {
  TBatchSaveDLG d;
  const fs::path dir = testsupport::MakeTempDir("save");
  ChooseFolder(d, dir);
  const QString folder = QString::fromStdString(dir.string()) + "/";
  EXPECT_EQ(d.DirectoryEdit1->text(), folder);
  // Unchecking keep-names enables the fixed-name group and disables Overwrite, because overwriting
  // applies only to kept names.
  d.Checkbox_KeepOriginalNames->click();
  EXPECT_TRUE(d.GroupBox_FileName->isEnabled());
  EXPECT_FALSE(d.CheckBox_Overwrite->isEnabled());
  // In the preview, '#' marks where the picture number goes.
  EXPECT_EQ(d.PreviewText(), folder + "Pic#.JPG");
  d.FileNameEdit->setText("holiday");
  d.CBExtension->setCurrentText("PNG");
  EXPECT_EQ(d.PreviewText(), folder + "holiday#.PNG");
  // The entry "original" appears literally in the preview, although a run keeps each source's own
  // extension.
  d.CBExtension->setCurrentText("original");
  EXPECT_EQ(d.PreviewText(), folder + "holiday#.original");
  d.Checkbox_KeepOriginalNames->click();
  EXPECT_EQ(d.PreviewText(), folder + "OriginalName.original");

  d.show();
  // At 420 pixels the temporary folder may or may not fit, depending on its length on the machine,
  // so the checks below accept both the whole text and a shortened one with dots.
  d.resize(420, d.height());
  QApplication::processEvents();
  const QString shown = d.Label1->text();
  EXPECT_TRUE(d.Label1->toolTip().isEmpty()) << "the label has no hint";
  EXPECT_LE(QFontMetrics(d.Label1->font()).horizontalAdvance(shown), d.Label1->width());
  if (shown != d.PreviewText()) { EXPECT_TRUE(shown.contains("...")) << shown.toStdString(); }
  EXPECT_TRUE(shown.endsWith("OriginalName.original")) << shown.toStdString();

  // A folder far wider than the label: the folders give way, from their end,
  // and the name stays whole right after the dots.
  fs::path deep = dir;
  // Six long components make the folder far wider than the label, so shortening is certain and
  // ASSERT_NE can demand it.
  for (int i = 0; i < 6; ++i) deep /= "a-rather-long-folder-name-" + std::to_string(i);
  fs::create_directories(deep);
  ChooseFolder(d, deep);
  QApplication::processEvents();
  const QString cut = d.Label1->text();
  const QString whole = d.PreviewText();
  ASSERT_NE(cut, whole);
  EXPECT_LE(QFontMetrics(d.Label1->font()).horizontalAdvance(cut), d.Label1->width());
  EXPECT_TRUE(cut.endsWith(".../OriginalName.original")) << cut.toStdString();
  // Removing the dots, separator and name leaves the part of the folder that was kept; it must be
  // a prefix of the whole preview.
  const QString kept = cut.left(cut.size() - int(QString(".../OriginalName.original").size()));
  EXPECT_TRUE(whole.startsWith(kept)) << cut.toStdString();
  // More than ten characters kept rules out dropping the whole folder, as with the folder "/a",
  // where 2 characters would remain.
  EXPECT_GT(kept.size(), 10) << "the start of the folder is kept";
}

TEST_F(BatchSaveDialog, OkRefusesAFolderThatDoesNotExist) {
  const fs::path dir = testsupport::MakeTempDir("save");
  const fs::path gone = dir / "gone";
  // The folder exists when it is browsed, so the browse is accepted; removing it afterwards leaves
  // only OK's own check to catch it.
  fs::create_directory(gone);
  TBatchSaveDLG d;
  ChooseFolder(d, gone);
  fs::remove(gone);
  d.BitBtn1->click();
  EXPECT_EQ(messages, std::vector<std::string>{"directory doesnt exist"});
  // A refusal leaves the dialog unaccepted and writes nothing, not even an empty section.
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_FALSE(SettingsSectionExists(kBatchSaveSection));
  // A relative folder (a hand-edited setting) is no folder either.
  d.DirectoryEdit1->setText("pictures/");
  d.BitBtn1->click();
  // The second refusal adds a second message and still stores nothing.
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_FALSE(SettingsSectionExists(kBatchSaveSection));
}

// The folder box takes no typing: only the folder button changes it, and OK
// stores the chosen folder with its separator.
TEST_F(BatchSaveDialog, TheFolderComesOnlyFromTheFolderButton) {
  const fs::path dir = testsupport::MakeTempDir("typed");
  TBatchSaveDLG d;
  d.show();
  const QString shown = d.DirectoryEdit1->text();
  d.DirectoryEdit1->setFocus();
  d.DirectoryEdit1->selectAll();
  // Typing into the read-only edit changes neither the text nor the preview.
  QTest::keyClicks(d.DirectoryEdit1, QString::fromStdString((dir / "missing").string()));
  EXPECT_EQ(d.DirectoryEdit1->text(), shown);
  EXPECT_EQ(d.PreviewText(), shown + "OriginalName.JPG");
  ChooseFolder(d, dir);
  d.BitBtn1->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // The stored folder gains the separator that the browser left off.
  EXPECT_EQ(ReadSettingString(kBatchSaveSection, "directory", ""), dir.string() + "/");
}

// Blanks belong to a folder's name: a stored folder ending in one (without
// its separator) is checked and stored as it stands.
TEST_F(BatchSaveDialog, AFolderNameEndingInABlankIsKeptWhole) {
  const fs::path dir = testsupport::MakeTempDir("blank");
  const fs::path spaced = dir / "trip ";
  fs::create_directory(spaced);
  TBatchSaveDLG d;
  // Set without a separator, as a stored value would arrive; the trailing blank must survive both
  // the existence check and storing.
  d.DirectoryEdit1->setText(QString::fromStdString(spaced.string()));
  d.BitBtn1->click();
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // The separator goes after the blank: "trip " becomes "trip /".
  EXPECT_EQ(ReadSettingString(kBatchSaveSection, "directory", ""), spaced.string() + "/");
}


TEST_F(BatchSaveDialog, OkStoresEveryValueAndTheNextWindowShowsThem) {
  const fs::path dir = testsupport::MakeTempDir("save");
  {
    TBatchSaveDLG d;
    ChooseFolder(d, dir);
    d.Checkbox_KeepOriginalNames->click();
    d.CBExtension->setCurrentText("PNG");
    d.FileNameEdit->setText("pic");
    // The entry "0" is stored as NumerationFormat 1, and the default "00" as 2; format 1 pads to
    // two digits.
    d.CB_NumerationFormat->setCurrentText("0");
    d.SpinEdit_StartFrom->setValue(1);
    d.BitBtn1->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(messages.empty());
  const std::string s = kBatchSaveSection;
  // OK sets Reg_Initialized to 1; the damaged-store test writes it by hand before its other keys.
  EXPECT_EQ(ReadSettingInteger(s, "Reg_Initialized", 0), 1);
  EXPECT_EQ(ReadSettingString(s, "directory", ""), dir.string() + "/");
  EXPECT_EQ(ReadSettingInteger(s, "KeepOriginalNames", -1), 0);
  EXPECT_EQ(ReadSettingString(s, "extension", ""), "PNG");
  EXPECT_EQ(ReadSettingInteger(s, "extension_ix", -1), 3);
  EXPECT_EQ(ReadSettingInteger(s, "Overwrite_Existing", -1), 0);
  EXPECT_EQ(ReadSettingString(s, "filename", ""), "pic");
  EXPECT_EQ(ReadSettingInteger(s, "NumerationFormat", -1), 1);
  EXPECT_EQ(ReadSettingInteger(s, "StartNumeration", -1), 1);

  // The run names the pictures from what was stored.
  const TBatchSaveOptions o = ReadBatchSaveOptions();
  // Start 1 and project 1 give number 1, padded to "01"; project 10 gives "10", already two
  // digits.
  EXPECT_EQ(BatchTargetName(o, "/src/a.jpg", 1), dir / "pic01.PNG");
  EXPECT_EQ(BatchTargetName(o, "/src/b.jpg", 10), dir / "pic10.PNG");

  // The stored numeration format is read, but the window always opens
  // showing "00".
  TBatchSaveDLG again;
  EXPECT_EQ(again.CB_NumerationFormat->currentText(), "0");
  again.show();
  QApplication::processEvents();
  // Showing the window resets the combo, so the reset happens on show and not in the constructor.
  EXPECT_EQ(again.CB_NumerationFormat->currentText(), "00");
  EXPECT_EQ(again.DirectoryEdit1->text().toStdString(), dir.string() + "/");
  EXPECT_FALSE(again.Checkbox_KeepOriginalNames->isChecked());
  EXPECT_TRUE(again.GroupBox_FileName->isEnabled());
  EXPECT_EQ(again.CBExtension->currentText(), "PNG");
  EXPECT_EQ(again.FileNameEdit->text(), "pic");
  EXPECT_EQ(again.PreviewText().toStdString(), dir.string() + "/pic#.PNG");
}

TEST_F(BatchSaveDialog, KeptNamesGetAFreeNumberUnlessOverwriting) {
  const fs::path dir = testsupport::MakeTempDir("save");
  // A lower-case photo.jpg still takes photo.JPG, because names are compared in any letter case.
  std::ofstream(dir / "photo.jpg") << "x";
  {
    TBatchSaveDLG d;
    ChooseFolder(d, dir);
    d.CBExtension->setCurrentText("JPG");
    d.BitBtn1->click();
  }
  TBatchSaveOptions o = ReadBatchSaveOptions();
  const fs::path first = BatchTargetName(o, "/camera/photo.jpg", 1);
  EXPECT_EQ(first, dir / "photo(1).JPG");
  // Creating the first target makes the next call pick (2).
  std::ofstream(first) << "x";
  EXPECT_EQ(BatchTargetName(o, "/camera/photo.jpg", 1), dir / "photo(2).JPG");
  {
    // This dialog opens with the stored folder and extension, so only Overwrite changes; after OK
    // the kept name is used as it stands.
    TBatchSaveDLG d;
    d.CheckBox_Overwrite->click();
    d.BitBtn1->click();
  }
  o = ReadBatchSaveOptions();
  EXPECT_EQ(BatchTargetName(o, "/camera/photo.jpg", 1), dir / "photo.JPG");
}

TEST_F(BatchSaveDialog, ClosingWithoutOkStoresNothingAndNamesStayInTheFolder) {
  {
    TBatchSaveDLG d;
    d.Checkbox_KeepOriginalNames->click();
    // A separator cannot be typed into the fixed name.
    QTest::keyClicks(d.FileNameEdit, "a/b");
    // The '/' is dropped as it is typed, so "a/b" adds "ab" to the default "Pic".
    EXPECT_EQ(d.FileNameEdit->text(), "Picab");
    d.show();
    // Closing without OK sets the result to Rejected.
    d.close();
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  EXPECT_FALSE(SettingsSectionExists(kBatchSaveSection));
  TBatchSaveDLG again;
  // Keep-names is checked again because nothing was stored.
  EXPECT_TRUE(again.Checkbox_KeepOriginalNames->isChecked());
}

// A damaged store with a list index off the list: the window keeps the entry
// it shows, so OK never stores an empty format (every picture would be saved
// as "name." without a format).
TEST_F(BatchSaveDialog, AStoredIndexOffTheListKeepsTheShownEntry) {
  const fs::path dir = testsupport::MakeTempDir("save_damaged");
  const std::string s = kBatchSaveSection;
  struct Case {
    int extensionIx, numerationFormat;
  };
  // Each case tries stored indices that are too high, negative, or exactly one past the seven
  // entries (7 and 9), for both combos.
  for (const Case c : {Case{99, 42}, Case{-1, -5}, Case{7, 9}}) {
    SCOPED_TRACE(c.extensionIx);
    batchtest::ClearBatchSettings();
    WriteSettingInteger(s, "Reg_Initialized", 1);
    WriteSettingString(s, "directory", dir.string() + "/");
    WriteSettingInteger(s, "extension_ix", c.extensionIx);
    WriteSettingInteger(s, "NumerationFormat", c.numerationFormat);
    TBatchSaveDLG d;
    EXPECT_EQ(d.CBExtension->currentText(), "JPG");
    EXPECT_EQ(d.CB_NumerationFormat->currentText(), "00");
    // OK then stores the entries shown: JPG at index 1 and "00" at index 2.
    d.BitBtn1->click();
    EXPECT_EQ(ReadSettingString(s, "extension", ""), "JPG");
    EXPECT_EQ(ReadSettingInteger(s, "extension_ix", -1), 1);
    EXPECT_EQ(ReadSettingInteger(s, "NumerationFormat", -1), 2);
  }
  EXPECT_TRUE(messages.empty());
}
