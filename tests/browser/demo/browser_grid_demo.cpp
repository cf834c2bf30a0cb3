// A window holding the thumbnail browser, for looking at it: the picture
// files of the folder named on the command line, with captions, check boxes,
// rotate and info buttons.
#include <QApplication>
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
  std::vector<std::string> files;
  if (argc > 1) ListPictureFiles(files, argv[1]);
  for (const std::string& f : files) browser->AddThumbFromFile(f);
  browser->SortAndFilter(stNameA);
  if (browser->ShownCount() > 2) {
    browser->SelectShown(1);
    browser->SetThumbChecked(2, 0);
    browser->SetThumbRotation(2, kMarkCounterClockwise);
  }
  window.show();
  browser->Redraw();
  return app.exec();
}
