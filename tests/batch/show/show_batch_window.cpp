// Opens one batch option window, so it can be looked at on a screen:
//   show_batch_window resize|crop|watermark|dropshadow|save
// Run it with VARDO_CONFIG_DIR set to a scratch folder.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>
#include <memory>

#include "batch/batch_drop_shadow_dialog.h"
#include "batch/batch_save_dialog.h"
#include "batch/batch_size_dialogs.h"
#include "batch/batch_watermark_dialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QIcon::setThemeName("breeze");
  const char* which = argc > 1 ? argv[1] : "";
  std::unique_ptr<QDialog> window;
  if (!std::strcmp(which, "resize")) window = std::make_unique<TBatchResizeDLG>();
  else if (!std::strcmp(which, "crop")) window = std::make_unique<TBatchCropDLG>();
  else if (!std::strcmp(which, "watermark")) window = std::make_unique<TBatchWatermarkDLG>();
  else if (!std::strcmp(which, "dropshadow")) window = std::make_unique<TBatchDropShadowDLG>();
  else if (!std::strcmp(which, "save")) window = std::make_unique<TBatchSaveDLG>();
  if (!window) {
    std::fprintf(stderr, "usage: %s resize|crop|watermark|dropshadow|save\n", argv[0]);
    return 2;
  }
  return window->exec() == QDialog::Accepted ? 0 : 1;
}
