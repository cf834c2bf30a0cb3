// What the batch option windows share when they are built.
#include "batch/batch_window_parts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "batch/batch_drop_shadow_dialog.h"
#include "batch/batch_save_dialog.h"
#include "batch/batch_size_dialogs.h"
#include "batch/batch_watermark_dialog.h"
#include "batch_fixtures.h"
#include "common/adjust_recorder.h"
#include "platform/core_services.h"

namespace {

using TMakeWindow = std::function<std::unique_ptr<QWidget>()>;

const std::pair<const char*, TMakeWindow> kWindows[] = {
    {"resize", [] { return std::make_unique<TBatchResizeDLG>(nullptr); }},
    {"crop", [] { return std::make_unique<TBatchCropDLG>(nullptr); }},
    {"watermark", [] { return std::make_unique<TBatchWatermarkDLG>(nullptr); }},
    {"drop shadow", [] { return std::make_unique<TBatchDropShadowDLG>(nullptr); }},
    {"save", [] { return std::make_unique<TBatchSaveDLG>(nullptr); }},
};

}  // namespace

// Every option window is scaled to the screen for its 800 x 600 design and
// takes the interface's look, once, while it is built.
TEST(BatchOptionWindows, AreAdjustedToTheScreenAt800x600WhenCreated) {
  batchtest::ClearBatchSettings();
  testsupport::AdjustRecorder adjusted;
  for (const auto& [name, make] : kWindows) {
    adjusted.Clear();
    const std::unique_ptr<QWidget> window = make();
    adjusted.ExpectOnceAt800x600(window.get(), name);
  }
}

// A single border: the user cannot change the size of an option window.
TEST(BatchOptionWindows, CannotBeResizedByTheUser) {
  batchtest::ClearBatchSettings();
  for (const auto& [name, make] : kWindows) {
    const std::unique_ptr<QWidget> window = make();
    window->show();
    QApplication::processEvents();
    const QSize shown = window->size();
    window->resize(shown + QSize(200, 100));
    QApplication::processEvents();
    EXPECT_EQ(window->size(), shown) << name;
    window->resize(shown - QSize(100, 50));
    QApplication::processEvents();
    EXPECT_EQ(window->size(), shown) << name;
    window->close();
  }
}

// OK is the one button that closes an option window; closing it otherwise
// (its frame, Escape) is how it is left without storing.
TEST(BatchOptionWindows, OfferOkAndNoCancelButton) {
  batchtest::ClearBatchSettings();
  for (const auto& [name, make] : kWindows) {
    const std::unique_ptr<QWidget> window = make();
    QStringList texts;
    for (const QPushButton* b : window->findChildren<QPushButton*>()) texts << b->text();
    EXPECT_TRUE(texts.contains("OK")) << name;
    EXPECT_FALSE(texts.contains("Cancel")) << name;
  }
}
