// The main window's commands of selections, colours, brushes and painting:
// the side panel of paint sources, the palette pop-up menu, the colour items
// of the canvas menu, the painting options and "Brushes directory..".
#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTabWidget>
#include <QToolButton>
#include <filesystem>

#include "app/canvas_tools.h"
#include "app/main_form.h"
#include "app/dialog_support.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "app/tool_windows.h"
#include "browser/picture_files_prev_form.h"
#include "browser/thumbs_browser.h"
#include "dialogs/choose_directory_form.h"
#include "dialogs/color_swatch.h"
#include "platform/ui/message_box.h"

void TFormMain_Vardo::ConnectPaintingCommands() {
  // The side panel, docked at the left of the picture.
  auto* dock = new QDockWidget(this);
  dock->setObjectName("Panel_SideDock");
  dock->setTitleBarWidget(new QWidget(dock));
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  PaintPanel = new TPaintPanel(*this, dock);
  dock->setWidget(PaintPanel);
  addDockWidget(Qt::LeftDockWidgetArea, dock);

  ConnectSelectionCommands();

  TMainCommands& c = *Commands;
  TPaintPanel& p = *PaintPanel;
  c.Connect("ChangenumberofColors1", [&p] { p.ChangenumberofColors1Click(); });
  c.Connect("LoadPalette1", [&p] { p.LoadPalette1Click(); });
  c.Connect("SavePalette1", [&p] { p.SavePalette1Click(); });
  c.Connect("ReplacecolorinPalette1", [&p] { p.ReplacecolorinPalette1Click(); });
  c.Connect("SetCurrentColorasClonecolor1", [&p] { p.SetCurrentColorasClonecolor1Click(); });
  c.Connect("AddCurrentcolortoGradient1", [&p] { p.AddCurrentcolortoGradient1Click(); });
  c.Connect("ReplaceCurrentColorinGradient1", [&p] { p.ReplaceCurrentColorinGradient1Click(); });
  c.Connect("createpalettefromcurrentpicture1", [&p] { p.CreateAutomaticPaletteClick(); });
  c.Connect("MakeGradientfrompalettecolors1", [&p] { p.MakeGradientfrompalettecolors1Click(); });
  // The canvas menu's colour items take the colour shown under the cursor.
  c.Connect("PickColor1", [&p] {
    const TColor picked = p.Shape3->Color();
    p.SetCurrentColor(picked);
    p.AddRecentColor(picked);
    p.PageControl2->setCurrentIndex(1);
  });
  c.Connect("MakeSelectionbyColor1", [this, &p] {
    if (!Document.State.ProjectLoaded) return;
    p.AddRecentColor(Document.State.CurrentColor);
    p.SetCurrentColor(p.Shape3->Color());
    BusyCursor(true);
    const TBitmap* shown = ViewSource();
    SelectionCommands.SelectByPictureProperty(spCurrentColor, shown ? *shown : *Document.State.Background,
                                              Document.State.CurrentColor);
    BusyCursor(false);
    Document.RefreshPicture();
    UpdateCommands();
  });
  // The painting options are read by each stroke at its press; both menus
  // show them alike.
  c.Connect("LargeSteps1", [] {});
  c.Connect("Rotatebrushes1", [] {});
  c.Connect("ChooseBrushesdirectory1", [this] { ChooseBrushesdirectory1Click(); });
}

void TFormMain_Vardo::ChooseBrushesdirectory1Click() {
  std::error_code ec;
  std::string folder = std::filesystem::is_directory(BrushesFolder, ec) ? BrushesFolder : std::string();
  if (!ChooseDirectory(this, kChooseBrushesFolderCaption, folder)) return;
  BrushesFolder = folder;
  if (RollUp) RollUp->LoadBrushFileList(BrushesFolder);
  // A picker showing brushes shows the new folder's.
  if (TPictureFilesPrevform* picker = PictureFilesPrevform; picker && picker->FMode == kPickBrushes) {
    picker->ThumbsBrowser1->ClearThumbs();
    picker->ThumbsBrowser1->BrowseFolder(BrushesFolder);
  }
}

namespace {

// A click on the brush image opens the brushes' picker; a right click on
// the pattern button the patterns' picker.
class TBrushPickerClicks : public QObject {
 public:
  TBrushPickerClicks(TFormMain_Vardo& form, QObject* parent) : QObject(parent), f(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool press = event->type() == QEvent::MouseButtonPress;
    if ((!press && event->type() != QEvent::MouseButtonRelease) || !f.RollUp || !f.DialogHost) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    TRollUp& tools = *f.RollUp;
    // The brushes' picker opens over the brush picture, the patterns' one
    // below the pattern button as soon as the right button goes down.
    if (!press && watched == tools.Image_brush && mouse->button() == Qt::LeftButton) {
      f.DialogHost->ShowFilesPreview(tools.Image_brush->mapToGlobal(QPoint(0, 0)), 2, 30, BrushesFolder);
      return true;
    }
    if (press && watched == tools.SpeedButton_pattern && mouse->button() == Qt::RightButton) {
      f.DialogHost->ShowFilesPreview(tools.SpeedButton_pattern->mapToGlobal(QPoint(0, tools.SpeedButton_pattern->height())),
                                     3, 40, PatternsFolder);
      return true;
    }
    return false;
  }

 private:
  TFormMain_Vardo& f;
};

}  // namespace

void TFormMain_Vardo::InstallBrushPickers() {
  if (!RollUp) return;
  auto* clicks = new TBrushPickerClicks(*this, RollUp);
  RollUp->Image_brush->installEventFilter(clicks);
  RollUp->SpeedButton_pattern->installEventFilter(clicks);
}
