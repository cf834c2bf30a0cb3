// The file dialogs of the batch panel's script commands.
#include "batch/batch_script_dialogs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>

namespace {

TEST(BatchScriptDialogs, OpenAndSaveDialogs) {
  const auto open = MakeBatchScriptDialog(nullptr, false, QString());
  EXPECT_EQ(open->windowTitle().toStdString(), "Load a Color Palette");
  EXPECT_EQ(open->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
  const auto save = MakeBatchScriptDialog(nullptr, true, QString());
  EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
  // Asking before a file is replaced is the dialog's own default.
  EXPECT_FALSE(save->testOption(QFileDialog::DontConfirmOverwrite));
  for (const auto* d : {open.get(), save.get()}) {
    EXPECT_EQ(d->nameFilters(), QStringList{"Vardo Batch Script Files (*.vdb)"});
    EXPECT_EQ(d->defaultSuffix().toStdString(), "vdb");
  }
}

// What the type list of the (non-native) dialog shows the user.
TEST(BatchScriptDialogs, TypeListShowsTheScriptFilesCaption) {
  for (const bool save : {false, true}) {
    const auto dialog = MakeBatchScriptDialog(nullptr, save, QString());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr) << save;
    ASSERT_EQ(types->count(), 1) << save;
    EXPECT_EQ(types->itemText(0).toStdString(), "Vardo Batch Script Files") << save;
  }
}

}  // namespace
