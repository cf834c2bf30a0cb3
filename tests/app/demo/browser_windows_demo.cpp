// The browser and web album windows one at a time, for looking at them:
//   browser_windows_demo browse|picker|info|print|album1|album2|album3|memo FOLDER [FILE]
// FOLDER holds pictures; FILE (for "info") is one of them.
#include <QApplication>
#include <QTabWidget>
#include <QTimer>

#include <string>

#include "app/core_services_setup.h"
#include "app/main_commands.h"
#include "browser/browse_pictures_form.h"
#include "browser/picture_files_prev_form.h"
#include "browser/print_options_dialog.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_info_form.h"
#include "imageio/imageio_init.h"
#include "platform/settings.h"
#include "webalbum/web_gallery_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The mode and the folder are both required; anything less exits with 2.
  if (argc < 3) return 2;
  IEInitialize();
  InstallCoreServices();
  InstallPictureInfoWindow();
  InstallCommandIcons();
  const std::string which = argv[1], folder = argv[2];
  if (which == "browse") {
    // The folder and the rotate option go into the browse window's settings section before that
    // window is created.
    WriteSettingString(TBrowsePicturesform::kSection, "BrowseFolder", folder);
    WriteSettingInteger(TBrowsePicturesform::kSection, "ShowRotate", 1);
    auto* w = new TBrowsePicturesform;
    w->show();
    // Runs once the browser is ready; it selects thumbnails 0 and 2 and marks 1 as rotated, which
    // needs more than two shown.
    w->ThumbsBrowser1->OnInitialized = [](TThumbsBrowser* b) {
      if (b->ShownCount() > 2) {
        b->SelectShown(0);
        b->SelectShown(2);
        b->SetThumbRotation(1, kMarkClockwise);
      }
    };
  } else if (which == "picker") {
    auto* w = new TPictureFilesPrevform;
    w->move(100, 80);
    w->show();
    w->ThumbsBrowser1->SetBuffer_ThumbSize(65);
    w->ThumbsBrowser1->SetThumbSize(65);
    w->ThumbsBrowser1->BrowseFolder(folder);
  } else if (which == "info") {
    auto* w = new TThumbsbrowser_InfoForm;
    w->move(100, 40);
    // FILE is used when given, otherwise the folder itself is passed.
    w->ShowInfo(3, argc > 3 ? argv[3] : folder, 7);
  } else if (which == "print") {
    auto* browser = new TThumbsBrowser;
    browser->BrowseFolder(folder);
    auto* d = new TSI_PrintPrev_DLG_form;
    d->SetBrowser(browser);
    d->HideDPI();
    d->show();
    // The page count is updated only after 1.5 s, once the browser has had time to read the
    // folder.
    QTimer::singleShot(1500, d, [d] { d->UpdatePages(); });
  } else if (which.rfind("album", 0) == 0 || which == "memo") {
    auto* w = new TWebGalleryForm;
    w->move(60, 40);
    w->show();
    TWebGalleryFrame* f = w->Frame;
    f->ChooseFolder(folder);
    // After 2.5 s the pictures are imported and the first is selected; album2 and album3 then show
    // the second and third pages, and memo opens the description window over the frame.
    QTimer::singleShot(2500, f, [f, which] {
      f->ImportCheckedFiles();
      f->SelectPicture(0);
      if (which == "album2") f->PageControl1->setCurrentIndex(1);
      if (which == "album3") f->PageControl1->setCurrentIndex(2);
      if (which == "memo") {
        TWebMemoForm* m = new TWebMemoForm(f);
        m->setWindowTitle("Description for: p0");
        m->show();
      }
    });
  }
  return app.exec();
}
