// A window holding the thumbnail browser, for looking at it: the picture
// files of the folder named on the command line, with captions, check boxes,
// rotate and info buttons, filled by the loader thread through a thumbnail
// cache in the temporary folder.
#include <QApplication>
#include <QDir>
#include <QMainWindow>

#include <string>
#include <vector>

#include "browser/browser_utils.h"
#include "browser/thumbs_browser.h"
#include "imageio/imageio_init.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  IEInitialize();
  QMainWindow window;
  window.setWindowTitle("Thumbnail browser");
  auto* browser = new TThumbsBrowser(&window);
  window.setCentralWidget(browser);
  window.resize(760, 560);
  browser->SetShowCaptions(true);
  browser->SetShowCheckBoxes(true);
  browser->SetShowRotateButtons(true);
  browser->SetShowInfoButton(true);
  browser->SetMultiSelect(true);
  browser->SetThumbCaption_Settings(cap_ShowFileName | cap_ShowDateTime | cap_ShowDimensions);
  browser->SetSortType(stNameA);
  browser->SetDBLocation(QDir::tempPath().toStdString());
  browser->SetDBTableName("Qz4_Thumbs");
  browser->SetDBActive(true);
  browser->OnInitialized = [](TThumbsBrowser* b) {
    if (b->ShownCount() > 2) {
      b->SelectShown(1);
      b->SetThumbChecked(2, 0);
      b->SetThumbRotation(2, kMarkCounterClockwise);
    }
  };
  window.show();
  if (argc > 1) browser->BrowseFolder(argv[1]);
  return app.exec();
}
