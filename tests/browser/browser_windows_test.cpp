// The browser's own windows (Print Options, Picture Info, the thumbnail
// picker) are scaled to the screen and take the interface's look when built.
#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <memory>

#include "browser/picture_files_prev_form.h"
#include "browser/print_options_dialog.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_info_form.h"
#include "common/adjust_recorder.h"

namespace {

TEST(BrowserWindows, AreAdjustedToTheScreenAt800x600WhenCreated) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
  } windows[] = {
      {"Print Options", [] { return std::make_unique<TSI_PrintPrev_DLG_form>(); }},
      {"Picture Info", [] { return std::make_unique<TThumbsbrowser_InfoForm>(); }},
      {"thumbnail picker", [] { return std::make_unique<TPictureFilesPrevform>(nullptr); }},
  };
  testsupport::AdjustRecorder adjusted;
  for (const auto& [name, make] : windows) {
    adjusted.Clear();
    const std::unique_ptr<QWidget> window = make();
    adjusted.ExpectOnceAt800x600(window.get(), name);
  }
}

}  // namespace
