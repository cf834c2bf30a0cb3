// The main window's own commands on a small picture (offscreen): grid,
// guides, snapping and their sizes, centring, ruler units and panel colour;
// the tab strip's pop-up menu; the Tools and Layers windows; layers made from
// the Layer and Edit menus and undone; the mouse wheel; the first fit of a
// new picture; and what stays on the screen without a picture.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QToolBar>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <algorithm>
#include <fstream>
#include <functional>

#include "app/form_scaling.h"
#include "app/layer_commands.h"
#include "app/object_commands.h"
#include "app/picture_load_save.h"
#include "platform/settings.h"
#include "platform/streams.h"
#include "platform/ui/common_dialogs.h"
#include "app/dialog_support.h"
#include "dialogs/objects_repository_window.h"
#include "app/layers_window.h"
#include "app/paint_panel.h"
#include "platform/exceptions.h"
#include "dialogs/palette_grid.h"
#include "app/text_layers.h"
#include "app/tool_windows.h"
#include "dialogs/new_layer_form.h"
#include "dialogs/text_layer_dialogs.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shelltest::EditorWindowTest;
using apptest::QueryAnswer;

// The colour of the composite (what the view shows) at a picture point.
TColor Shown(TFormMain_Vardo& form, int x, int y) {
  return form.ViewSource()->GetPixel(x, y);
}

TEST_F(EditorWindowTest, GridAndGuidesAreDrawnOverTheViewAndSnapOnlySwitches) {
  Open("grid.bmp", 120, 90, 4);
  TDocumentState& s = State();
  s.CurrentTool = 2;  // no work-area frame of its own
  form->Document.RefreshPicture();
  TBitmap plain;
  plain.Assign(*s.ViewBitmap);
  const int ox = form->Zoom.ViewOffsetX, oy = form->Zoom.ViewOffsetY;
  // A grid cross stands at every 20th pixel: (20, 20) is one, (30, 30) none.
  QToolButton* gridButton = form->CommandButton("ToolButton_ShowGrid");
  ASSERT_NE(gridButton, nullptr);
  gridButton->click();
  EXPECT_TRUE(form->Zoom.ShowGrid);
  EXPECT_TRUE(A("ShowGrid1")->isChecked()) << "menu check and tool button are one";
  EXPECT_NE(s.ViewBitmap->GetPixel(ox + 20, oy + 20), plain.GetPixel(ox + 20, oy + 20));
  EXPECT_EQ(s.ViewBitmap->GetPixel(ox + 30, oy + 30), plain.GetPixel(ox + 30, oy + 30));
  A("ShowGrid1")->trigger();
  EXPECT_FALSE(form->Zoom.ShowGrid);
  EXPECT_FALSE(gridButton->isChecked());
  EXPECT_EQ(s.ViewBitmap->GetPixel(ox + 20, oy + 20), plain.GetPixel(ox + 20, oy + 20));

  // The guides draw the frame's diagonals: from (0, 0) to (120, 90), through (60, 45).
  A("ShowGuides1")->trigger();
  EXPECT_TRUE(form->Zoom.ShowGuides);
  EXPECT_NE(s.ViewBitmap->GetPixel(ox + 60, oy + 45), plain.GetPixel(ox + 60, oy + 45));
  EXPECT_EQ(s.ViewBitmap->GetPixel(ox + 60, oy + 20), plain.GetPixel(ox + 60, oy + 20));

  A("SnaptoGrid1")->trigger();
  EXPECT_TRUE(form->Zoom.GridSnap);
  EXPECT_TRUE(form->CommandButton("ToolButton_Snap")->isChecked());
}

TEST_F(EditorWindowTest, GridSizeAsksBothStepsWithTheirLabelsAndRedraws) {
  Open("gridsize.bmp", 120, 90);
  A("ShowGrid1")->trigger();
  std::string label1, label2;
  QueryAnswer answer(
      [&](QDialog& w) {
        auto& f = static_cast<TModalform2&>(w);
        label1 = f.Label1->text().toStdString();
        label2 = f.Label2->text().toStdString();
        EXPECT_EQ(f.SpinEdit1->value(), 20);
        EXPECT_EQ(f.SpinEdit1->maximum(), 1000);
        f.SpinEdit1->setValue(7.4);
        f.SpinEdit2->setValue(31);
      },
      1);
  A("GridSizeX1")->trigger();
  EXPECT_EQ(answer.asked, 1);
  EXPECT_EQ(answer.title, "Grid Size X, Y: ");
  EXPECT_EQ(label1, "X: (pixels)");
  EXPECT_EQ(label2, "Y: (pixels)");
  EXPECT_EQ(form->Zoom.GridStepX, 7);
  EXPECT_EQ(form->Zoom.GridStepY, 31);
  EXPECT_EQ(form->Settings.GridStepX, 7) << "kept for the next start";
}

TEST_F(EditorWindowTest, CenterPictureMovesThePictureAndZoomItemsFollowTheSmoothSwitch) {
  Open("center.bmp", 100, 80);
  const bool centred = form->Zoom.CenterPicture;
  const int offset = form->Zoom.ViewOffsetX;
  A("CenterPicture1")->trigger();
  EXPECT_EQ(form->Zoom.CenterPicture, !centred);
  EXPECT_EQ(form->Zoom.ViewOffsetX == 0, centred) << "offset was " << offset;
  A("CenterPicture1")->trigger();
  EXPECT_EQ(form->Zoom.ViewOffsetX, offset);

  A("NormalZoom1")->trigger();
  EXPECT_FALSE(form->Zoom.SmoothZoom);
  EXPECT_FALSE(A("SmoothZoom1")->isChecked());
  A("SmoothZoom1")->trigger();
  EXPECT_TRUE(form->Zoom.SmoothZoom);
}

TEST_F(EditorWindowTest, RulerUnitsBackgroundShadesAndMoveTo) {
  Open("units.bmp", 200, 150);
  A("Rulers1")->trigger();
  A("Inch1")->trigger();
  EXPECT_DOUBLE_EQ(form->Zoom.RulerUnitX, 1.0 / State().PictureDPI.X);
  EXPECT_FALSE(A("Pixels1")->isChecked());
  A("mm1")->trigger();
  EXPECT_DOUBLE_EQ(form->Zoom.RulerUnitY, 25.4 / State().PictureDPI.Y);

  // The shades only colour the panel: their items carry no check mark.
  const struct {
    const char* name;
    TColor shade;
  } shades[] = {{"Dark1", InterfaceShade30}, {"MediumBright1", InterfaceShade60}, {"Bright1", InterfaceShade100}};
  for (const auto& c : shades) {
    A(c.name)->trigger();
    EXPECT_EQ(form->Zoom.PanelColor, c.shade) << c.name;
    EXPECT_EQ(State().ViewBitmap->GetPixel(0, 0), c.shade) << c.name << ": the view outside the picture";
    EXPECT_FALSE(A(c.name)->isCheckable()) << c.name;
    EXPECT_FALSE(A(c.name)->isChecked()) << c.name;
  }

  // "Move To" puts the point of the right click in the middle of the view.
  A("ZoomIn1")->trigger();
  A("ZoomIn1")->trigger();
  A("ZoomIn1")->trigger();
  ASSERT_TRUE(form->Zoom.HorzScrolling && form->Zoom.VertScrolling);
  form->PopupPoint = TPoint{170, 30};
  A("MoveTo1")->trigger();
  EXPECT_EQ(form->Zoom.ViewToPictureX(form->Zoom.Wv() / 2), 170);
  EXPECT_EQ(form->Zoom.ViewToPictureY(form->Zoom.Hv() / 2), 30);
}

TEST_F(EditorWindowTest, TheMouseWheelOverThePictureZoomsOneSliderStepPerNotch) {
  Open("wheel.bmp", 50, 40);
  ASSERT_EQ(State().ZoomFactor, 1.0);
  const QPoint at(10, 10);
  QWheelEvent up(at, form->ViewCanvas->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(form->ViewCanvas, &up);
  EXPECT_EQ(form->Slider_Zoom->value(), 110);
  EXPECT_DOUBLE_EQ(State().ZoomFactor, 2.0);
  QWheelEvent down(at, form->ViewCanvas->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(form->ViewCanvas, &down);
  EXPECT_EQ(form->Slider_Zoom->value(), 90);
  EXPECT_DOUBLE_EQ(State().ZoomFactor, 0.9);
}

TEST_F(EditorWindowTest, TheTabMenuClosesProjectsAndSwitchesThePreviews) {
  ASSERT_EQ(form->PopupMenu1->actions().size(), 4) << "three items and a separator";
  std::vector<std::string> captions;
  for (QAction* a : form->PopupMenu1->actions())
    if (!a->isSeparator()) captions.push_back(a->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"Close Project", "Close All", "Show Previews"}));

  Open("one.bmp", 30, 20, 1);
  Open("two.bmp", 40, 20, 2);
  ASSERT_NE(form->TabPageControl, nullptr);
  ASSERT_EQ(form->TabPageControl->count(), 2);
  EXPECT_EQ(form->TabPageControl->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(form->TabPageControl->iconSize(), QSize(kTabThumbnailWidth, kTabThumbnailHeight));
  // Tabs of round(36 x 1.18) = 42 pixels with previews, of the font's size
  // x 1.7 and a margin without; the strip is 4 pixels taller.
  const int fontTabs = Round(InterfaceFontSize * 1.7) + 4;
  EXPECT_EQ(form->TabPageControl->tabRect(0).height(), 42);
  EXPECT_EQ(form->TabPageControl->height(), 46);
  EXPECT_EQ(form->TabPageControl->font().pointSize(), InterfaceFontSize);
  A("ShowPreviews1")->trigger();
  EXPECT_EQ(form->TabPageControl->iconSize(), QSize(0, 0));
  EXPECT_EQ(form->Settings.ShowProjectPreviews, 0);
  EXPECT_EQ(form->TabPageControl->tabRect(0).height(), fontTabs);
  EXPECT_EQ(form->TabPageControl->height(), fontTabs + 4);
  A("ShowPreviews1")->trigger();
  EXPECT_EQ(form->TabPageControl->iconSize(), QSize(kTabThumbnailWidth, kTabThumbnailHeight));
  EXPECT_EQ(form->TabPageControl->height(), 46);

  A("CloseProject1")->trigger();
  EXPECT_EQ(State().ProjectCount, 1);
  EXPECT_EQ(State().PictureWidth, 30) << "the tab to the left is current";
  EXPECT_EQ(form->TabPageControl->count(), 1);

  Open("three.bmp", 60, 40, 3);
  form->CanvasMouseMove(5, 5);
  const std::string x = form->Label_X->text().toStdString(), y = form->Label_Y->text().toStdString();
  const std::string zoom = form->ComboBox_Zoom->currentText().toStdString();
  EXPECT_NE(x, " X: ");
  A("CloseAll2")->trigger();
  EXPECT_EQ(State().ProjectCount, 0);
  EXPECT_EQ(form->TabPageControl, nullptr);
  // The canvas loses its picture and the editing interface goes off; the
  // zoom box, the readouts and the Tools window stay as they were.
  EXPECT_FALSE(form->ViewCanvas->isVisible());
  EXPECT_FALSE(form->MainMenus()[2]->menuAction()->isEnabled());
  EXPECT_EQ(form->ComboBox_Zoom->currentText().toStdString(), zoom);
  EXPECT_EQ(form->Label_X->text().toStdString(), x);
  EXPECT_EQ(form->Label_Y->text().toStdString(), y);
  EXPECT_NE(form->RollUp->Label2->text().toStdString(), "") << "the last picture's work-area readout stays";
  EXPECT_TRUE(form->RollUp->isVisible());
}

TEST_F(EditorWindowTest, TheToolsWindowComesWithAProjectAndShowsTheWorkArea) {
  EXPECT_FALSE(form->RollUp->isVisible());
  EXPECT_FALSE(form->ViewCanvas->isVisible()) << "no empty canvas without a picture";
  Open("tools.bmp", 40, 30);
  EXPECT_TRUE(form->RollUp->isVisible());
  EXPECT_TRUE(form->ViewCanvas->isVisible());
  EXPECT_EQ(form->RollUp->TabbedNotebook1->count(), 10);
  // Every page caption carries 75 blanks after its name.
  for (int page = 0; page < 10; ++page)
    EXPECT_EQ(form->RollUp->TabbedNotebook1->tabText(page).toStdString(),
              kToolPageCaptions[page] + std::string(75, ' '))
        << page;
  EXPECT_EQ(form->RollUp->Label2->text().toStdString(), "Work Area = 40 x 30");
  EXPECT_EQ(form->RollUp->Label_Right->text().toStdString(), "Right: 39");
  // The menu item brings it back once closed.
  form->RollUp->hide();
  A("ToolsWindow1")->trigger();
  EXPECT_TRUE(form->RollUp->isVisible());
}

TEST_F(EditorWindowTest, ABlankLayerIsMadeFromItsWindowAndShownInTheLayersWindow) {
  Open("layer.bmp", 64, 48, 5);
  const TColor before = Shown(*form, 10, 10);
  const TColor beside = Shown(*form, 40, 10);
  A("BlankLayer1")->trigger();
  auto* window = form->findChild<Tnewlayerform*>();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle().toStdString(), "New Layer :");
  EXPECT_EQ(window->SpinEdit1->value(), 64) << "the picture's size is proposed";
  EXPECT_EQ(window->SpinEdit2->value(), 48);
  // Scaled, lettered and coloured like every window of the program.
  EXPECT_EQ(window->font().family().toStdString(), MenuFontName());
  EXPECT_EQ(window->SpinEdit1->palette().color(QPalette::Active, QPalette::Base), ToQColor(InterfaceColor))
      << "the fields take the interface colour";
  A("BlankLayer1")->trigger();
  EXPECT_EQ(form->findChildren<Tnewlayerform*>().size(), 1) << "one window at most";
  // Typed sizes count even when the field was not left.
  window->SpinEdit1->selectAll();
  QTest::keyClicks(window->SpinEdit1, "30");
  QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(form->findChild<Tnewlayerform*>(), nullptr) << "Create closes and releases the window";

  TDocumentState& s = State();
  ASSERT_EQ(s.ImageLayerCount, 1);
  EXPECT_EQ(s.CurrentImageLayer, 1);
  EXPECT_EQ(s.ImageLayers[1].Name, "newlayer");
  EXPECT_EQ(s.ImageLayers[1].Width, 30);
  EXPECT_EQ(Shown(*form, 10, 10), clWhite) << "a blank layer is opaque white";
  EXPECT_EQ(Shown(*form, 40, 10), beside) << "outside the layer the picture shows";
  EXPECT_EQ(form->Label_layer->text().toStdString(), "newlayer");
  ASSERT_TRUE(form->Form22->isVisible());
  ASSERT_EQ(form->Form22->ListBox1->count(), 2);
  EXPECT_EQ(form->Form22->ListBox1->item(0)->text().toStdString(), "Background");
  EXPECT_EQ(form->Form22->ListBox1->item(1)->text().toStdString(), "newlayer");
  EXPECT_EQ(form->Form22->ListBox1->currentRow(), 1);
  EXPECT_FALSE(s.PictureSaved);

  EXPECT_FALSE(A("Undo2")->isEnabled()) << "a new layer records no undo step";

  // The check mark of its row hides the layer.
  form->Form22->ListBox1->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(s.ImageLayers[1].Visible);
  EXPECT_EQ(Shown(*form, 10, 10), before);
  // A click on the background row makes it current.
  form->Form22->ListBox1->setCurrentRow(0);
  EXPECT_EQ(s.CurrentImageLayer, 0);
  EXPECT_EQ(form->Label_layer->text().toStdString(), "Background");
}

// A file that cannot be read stops the command with its error (the
// application's error report): the files before it made their layers.
TEST_F(EditorWindowTest, LayersFromFilesAreNamedAfterThemAndABadFileStopsTheCommand) {
  Open("base.bmp", 50, 40, 1);
  const std::string first = doctest::WritePatternBmp(files / "sky.bmp", 20, 10, 7).string();
  const std::string bad = (files / "broken.bmp").string();
  { std::ofstream(bad, std::ios::binary) << "BM not really"; }
  const std::string second = doctest::WritePatternBmp(files / "tree.bmp", 8, 8, 9).string();
  form->OpenLayerFilesChooser = [&](const std::string&) { return std::vector<std::string>{first, bad, second}; };
  EXPECT_ANY_THROW(A("FromFile1")->trigger());
  TDocumentState& s = State();
  ASSERT_EQ(s.ImageLayerCount, 1);
  EXPECT_EQ(s.ImageLayers[1].Name, "sky");
  EXPECT_EQ(s.ImageLayers[1].Width, 20);
  EXPECT_TRUE(messages.boxes.empty());
  form->OpenLayerFilesChooser = [&](const std::string&) { return std::vector<std::string>{first, second}; };
  A("FromFile1")->trigger();
  ASSERT_EQ(s.ImageLayerCount, 3);
  EXPECT_EQ(s.ImageLayers[2].Name, "sky1");
  EXPECT_EQ(s.ImageLayers[3].Name, "tree");
  // The last file stays the current object: "From Current Object" makes it again.
  ASSERT_TRUE(A("FromCurrentObject1")->isEnabled());
  A("FromCurrentObject1")->trigger();
  ASSERT_EQ(s.ImageLayerCount, 4);
  EXPECT_EQ(s.ImageLayers[4].Name, "newlayer");
  EXPECT_EQ(s.ImageLayers[4].Width, 8);
  EXPECT_EQ(form->Settings.LastFolder_Objects, files.string());
}

TEST_F(EditorWindowTest, APngWithAlphaBecomesALayerThatKeepsItsTransparency) {
  Open("under.bmp", 40, 30, 2);
  const TColor clearBefore = Shown(*form, 7, 2);
  // Left half opaque red, right half fully transparent.
  QImage alpha(10, 6, QImage::Format_ARGB32);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) alpha.setPixel(x, y, x < 5 ? qRgba(255, 0, 0, 255) : qRgba(0, 0, 255, 0));
  const std::string withAlpha = (files / "leaf.png").string();
  ASSERT_TRUE(alpha.save(QString::fromStdString(withAlpha), "PNG"));
  QImage flat(4, 4, QImage::Format_RGB888);
  flat.fill(Qt::green);
  const std::string withoutAlpha = (files / "flat.png").string();
  ASSERT_TRUE(flat.save(QString::fromStdString(withoutAlpha), "PNG"));
  form->OpenPngLayersChooser = [&](const std::string&) { return std::vector<std::string>{withAlpha, withoutAlpha}; };
  A("From32bitPNGwithalphachannel1")->trigger();
  TDocumentState& s = State();
  ASSERT_EQ(s.ImageLayerCount, 1);
  EXPECT_EQ(s.ImageLayers[1].Name, "leaf");
  EXPECT_EQ(Shown(*form, 2, 2), RGB(255, 0, 0));
  EXPECT_EQ(Shown(*form, 7, 2), clearBefore) << "the transparent half shows the picture";
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "This file is not a 32 bit pixel format PNG : Object could not be imported ");
}

// The object and layer commands open the picture commands' dialog with its
// five entries, each showing its own; the exports offer both their formats
// with the asked one shown and its extension for a bare name.
TEST_F(EditorWindowTest, TheObjectDialogsShowTheirEntries) {
  Open("objects.bmp", 12, 8);
  ASSERT_TRUE(form->Commands->Run("Copia1")) << "an object to export";
  std::vector<TFileDialogRequest> asked;
  SetFileDialogHook([&](const TFileDialogRequest& r) {
    asked.push_back(r);
    return std::string();
  });
  const std::vector<std::string> openEntries = {"Images/clipart", "Selections", "Vardo Objects (*.obv)",
                                                "PNG 32 bit with Alpha Channel (*.png)",
                                                "BMP 32 bit with Alpha Channel (*.bmp)"};
  const struct {
    const char* command;
    bool save;
    int entry;
    std::vector<std::string> filters;
    const char* extension;
  } cases[] = {
      {"importaoggetto3", false, 3, openEntries, ""},
      {"importaimmagine1", false, 1, openEntries, ""},
      {"importaclipart1", false, 1, openEntries, ""},
      {"N32bitPNGwithAlphaChannel1", false, 4, openEntries, ""},
      {"N32bitBMPfileswithAlphaChannel", false, 5, openEntries, ""},
      {"FromVardoFramefile1", false, 4, openEntries, ""},
      {"From32bitPNGwithalphachannel1", false, 4, openEntries, ""},
      {"FromFile1", false, 1, openEntries, ""},
      {"Salvaoggetto2", true, 1, {"Vardo objects (*.obv)", "Selections (*.bmp)"}, "obv"},
      {"N32BitPNGfile1", true, 1, {"32bitPNG-Objects (*.png)", "32bitBMP-Objects (*.bmp)"}, "png"},
      {"N32BitBMPfile", true, 2, {"32bitPNG-Objects (*.png)", "32bitBMP-Objects (*.bmp)"}, "png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    asked.clear();
    ASSERT_TRUE(form->Commands->Run(c.command));
    ASSERT_EQ(asked.size(), 1u) << "no dialog of the picture commands";
    const TFileDialogRequest& r = asked[0];
    EXPECT_EQ(r.Save, c.save);
    EXPECT_EQ(r.FilterIndex, c.entry);
    ASSERT_EQ(r.Filters.size(), c.filters.size());
    for (size_t i = 0; i < c.filters.size(); ++i)
      EXPECT_EQ(r.Filters[i].substr(0, c.filters[i].size()), c.filters[i]) << "entry " << i + 1;
    EXPECT_EQ(r.DefaultExtension, c.extension);
  }
  SetFileDialogHook(nullptr);
}

// Every import of the Object menu ends on the Objects Repository window, shown
// again when it was closed: the file imports with their objects added to it,
// the clipboard import with its object in the object clipboard only.
TEST_F(EditorWindowTest, EveryObjectImportEndsOnTheRepositoryWindow) {
  Open("imports.bmp", 16, 12);
  const std::string bmp = doctest::WritePatternBmp(files / "tile.bmp", 6, 4, 3).string();
  const std::string obv = (files / "kept.obv").string();
  {
    TBitmap object(5, 3, pf24bit);
    MakeOpaqueObject(object);
    object.SaveToFile(obv);
  }
  QImage alpha(4, 2, QImage::Format_ARGB32);
  alpha.fill(qRgba(0, 90, 0, 255));
  const std::string png = (files / "leaf.png").string();
  ASSERT_TRUE(alpha.save(QString::fromStdString(png), "PNG"));
  const struct {
    const char* command;
    std::string file;  // the chosen file; none for the clipboard
    int objectWidth;   // the current object's width afterwards (side by side)
    size_t added;      // objects added to the repository
  } cases[] = {
      {"importaoggetto3", obv, 10, 1},
      {"importaimmagine1", bmp, 12, 1},
      {"importaclipart1", bmp, 12, 1},
      {"N32bitPNGwithAlphaChannel1", png, 8, 1},
      {"Importimagefromclipboardasobject1", "", 14, 0},
  };
  QImage clip(7, 5, QImage::Format_RGB32);
  clip.fill(QColor(200, 10, 10));
  QGuiApplication::clipboard()->setImage(clip);
  QCoreApplication::processEvents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    if (auto* window = form->findChild<TObjectsform*>()) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::error_code ec;
    fs::remove(ObjectClipboardFile(), ec);
    const size_t before = form->DialogHost ? form->DialogHost->ObjectsRepository().size() : 0;
    SetFileDialogHook([&](const TFileDialogRequest&) { return c.file; });
    ASSERT_TRUE(form->Commands->Run(c.command));
    SetFileDialogHook(nullptr);
    auto* window = form->findChild<TObjectsform*>();
    ASSERT_NE(window, nullptr) << "no Objects Repository window";
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(form->DialogHost, nullptr);
    EXPECT_EQ(form->DialogHost->ObjectsRepository().size(), before + c.added);
    TBitmap object;
    LoadObjectClipboard(object);
    EXPECT_EQ(object.Width(), c.objectWidth) << "the import's object is not the current object";
  }
  EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
}

// A click on the preview offers the object pop-up for any object in the
// object clipboard, also one that was never shown there.
TEST_F(EditorWindowTest, TheObjectPopUpOpensForAnObjectNeverShown) {
  Open("popup.bmp", 12, 10);
  TBitmap object(6, 3, pf24bit);
  MakeOpaqueObject(object);
  SaveObjectClipboard(object);
  form->UpdateCommands();
  QLabel* preview = form->PaintPanel->Image_Object;
  QApplication::processEvents();
  QTest::mouseClick(preview, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QApplication::processEvents();
  ASSERT_NE(form->PopupMenu_Object, nullptr);
  EXPECT_TRUE(form->PopupMenu_Object->isVisible()) << "the object pop-up did not open";
  form->PopupMenu_Object->hide();
}

// Only the object-file import reads under the hourglass: the picture and
// 32-bit imports leave the pointer as it is. Seen at the import's own message
// (a full repository, or a first file that is not 32-bit).
TEST_F(EditorWindowTest, OnlyTheObjectFileImportShowsTheHourglass) {
  Open("busy.bmp", 16, 12);
  const std::string bmp = doctest::WritePatternBmp(files / "tile.bmp", 6, 4, 3).string();
  const std::string obv = (files / "kept.obv").string();
  {
    TBitmap object(5, 3, pf24bit);
    MakeOpaqueObject(object);
    object.SaveToFile(obv);
  }
  QImage flat(4, 4, QImage::Format_RGB888);
  flat.fill(Qt::green);
  const std::string flatPng = (files / "flat.png").string();
  ASSERT_TRUE(flat.save(QString::fromStdString(flatPng), "PNG"));
  if (!form->DialogHost) form->DialogHost = new TMainDialogHost(*form);
  TObjectsRepository& repository = form->DialogHost->ObjectsRepository();
  const struct {
    const char* command;
    std::string file;
    bool fullRepository;  // the message is the repository's; else the 32-bit one
    bool busy;            // the hourglass is up when the message shows
  } cases[] = {
      {"importaoggetto3", obv, true, true},
      {"importaimmagine1", bmp, true, false},
      {"importaclipart1", bmp, true, false},
      {"N32bitPNGwithAlphaChannel1", flatPng, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    repository.clear();
    if (c.fullRepository) {
      auto big = std::make_unique<TMemoryStream>();
      big->SetSize(30'000'000);
      repository.push_back(std::move(big));
    }
    std::vector<std::pair<std::string, bool>> seen;
    SetMessageHook([&](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      const QCursor* cursor = QGuiApplication::overrideCursor();
      seen.emplace_back(m, cursor && cursor->shape() == Qt::WaitCursor);
      return int(mrOk);
    });
    SetFileDialogHook([&](const TFileDialogRequest&) { return c.file; });
    const bool ran = form->Commands->Run(c.command);
    SetFileDialogHook(nullptr);
    SetMessageHook(nullptr);
    ASSERT_TRUE(ran);
    ASSERT_FALSE(seen.empty()) << "the import showed no message";
    EXPECT_EQ(seen[0].first, c.fullRepository ? kRepositoryFullMessage : kNot32BitPngMessage);
    EXPECT_EQ(seen[0].second, c.busy);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the hourglass outlives the import";
  }
  repository.clear();
}

// An object export that cannot be written ends with the file error (the
// application's error report shows it), not a box of the command's own: the
// 32-bit PNG export and the object file export alike.
TEST_F(EditorWindowTest, AFailedObjectExportReachesTheErrorReport) {
  const struct {
    const char* action;
    const char* file;
    bool createError;  // the copy's own "cannot create" error
  } cases[] = {{"N32BitPNGfile1", "object.png", false}, {"Salvaoggetto2", "object.obv", true}};
  Open("export.bmp", 20, 10);
  A("Copia1")->trigger();
  ASSERT_TRUE(ObjectClipboardExists());
  for (const auto& c : cases) {
    const std::string target = (files / "no such folder" / c.file).string();
    SetFileDialogHook([&](const TFileDialogRequest&) { return target; });
    messages.boxes.clear();
    if (c.createError)
      EXPECT_THROW(A(c.action)->trigger(), EFCreateError) << c.action;
    else
      EXPECT_ANY_THROW(A(c.action)->trigger()) << c.action;
    SetFileDialogHook(nullptr);
    EXPECT_TRUE(messages.boxes.empty()) << c.action;
    EXPECT_FALSE(fs::exists(target)) << c.action;
  }
}

// A new image layer records no undo step, whichever way it is made: Undo
// right after it takes back the change before it and leaves the layer, its
// picture and its row in the Layers window as they are (before, the layer
// turned into an empty, invisible "newlayer" row).
TEST_F(EditorWindowTest, UndoAfterANewLayerTakesBackTheChangeBeforeItAndKeepsTheLayer) {
  const std::string pictureFile = doctest::WritePatternBmp(files / "sky.bmp", 20, 10, 7).string();
  QImage alpha(10, 6, QImage::Format_ARGB32);
  alpha.fill(qRgba(255, 0, 0, 255));
  const std::string pngFile = (files / "leaf.png").string();
  ASSERT_TRUE(alpha.save(QString::fromStdString(pngFile), "PNG"));
  form->OpenLayerFilesChooser = [&](const std::string&) { return std::vector<std::string>{pictureFile}; };
  form->OpenPngLayersChooser = [&](const std::string&) { return std::vector<std::string>{pngFile}; };
  struct Road {
    const char* what;
    std::function<void()> make;
    const char* name;
  };
  const auto object = [] {
    TBitmap o(12, 8, pf24bit);
    MakeOpaqueObject(o);
    SaveObjectClipboard(o);
  };
  const Road roads[] = {
      {"Blank Layer..",
       [&] {
         A("BlankLayer1")->trigger();
         auto* window = form->findChild<Tnewlayerform*>();
         ASSERT_NE(window, nullptr);
         QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
       },
       "newlayer"},
      {"From any File..", [&] { A("FromFile1")->trigger(); }, "sky"},
      {"From 32 bit PNG with alpha channel..", [&] { A("From32bitPNGwithalphachannel1")->trigger(); }, "leaf"},
      {"Paste from Clipboard as new Layer",
       [&] {
         QImage image(12, 6, QImage::Format_RGB32);
         image.fill(QColor(250, 0, 0));
         QGuiApplication::clipboard()->setImage(image);
         QCoreApplication::processEvents();
         ASSERT_TRUE(form->Commands->Run("PastefromClipboard1"));
       },
       "newlayer"},
      {"Paste Object as new layer",
       [&] {
         object();
         ASSERT_TRUE(form->Commands->Run("Pasteasnewlayer1"));
       },
       "newlayer"},
      {"From Current Object",
       [&] {
         object();
         ASSERT_TRUE(form->Commands->Run("FromCurrentObject1"));
       },
       "newlayer"},
  };
  int tab = 0;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    ++tab;
    Open("undo" + std::to_string(tab) + ".bmp", 64, 48, uint8_t(tab));
    TDocumentState& s = State();
    TBitmap original;
    original.Assign(*s.Background);
    // The change before: a whole-picture turn, one undo step.
    ASSERT_TRUE(form->Commands->Run("Rotate180UpDown1"));
    ASSERT_FALSE(doctest::SamePixels(*s.Background, original));
    const int steps = form->Document.State.UndoPosition;
    ASSERT_EQ(steps, 1);

    road.make();
    ASSERT_EQ(s.ImageLayerCount, 1);
    EXPECT_EQ(form->Document.State.UndoPosition, steps) << "the new layer recorded an undo step";
    TBitmap layer;
    form->Document.Layers.LoadLayerBitmap(false, 1, layer);

    ASSERT_TRUE(form->Commands->Run("Undo2"));
    EXPECT_TRUE(doctest::SamePixels(*s.Background, original)) << "the turn before the layer is undone";
    ASSERT_EQ(s.ImageLayerCount, 1);
    EXPECT_EQ(s.ImageLayers[1].Name, road.name);
    EXPECT_TRUE(s.ImageLayers[1].Visible);
    TBitmap kept;
    form->Document.Layers.LoadLayerBitmap(false, 1, kept);
    bool samePicture = kept.Width() == layer.Width() && kept.Height() == layer.Height();
    for (int y = 0; samePicture && y < layer.Height(); ++y)
      samePicture = std::equal(layer.ScanLine(y), layer.ScanLine(y) + 4 * layer.Width(), kept.ScanLine(y));
    EXPECT_TRUE(samePicture) << "undo changed the new layer's picture";
    ASSERT_EQ(form->Form22->ListBox1->count(), 2);
    EXPECT_EQ(form->Form22->ListBox1->item(1)->text().toStdString(), road.name);
    EXPECT_EQ(form->Form22->ListBox1->item(1)->checkState(), Qt::Checked);
    EXPECT_FALSE(A("Undo2")->isEnabled()) << "nothing further to undo";
  }
  EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
}

TEST_F(EditorWindowTest, ThePictureOnTheClipboardBecomesALayerOrANewProject) {
  EXPECT_FALSE(A("NewfromClipboard1")->isEnabled());
  QImage image(12, 6, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  QGuiApplication::clipboard()->setImage(image);
  QCoreApplication::processEvents();
  ASSERT_TRUE(A("NewfromClipboard1")->isEnabled()) << "a picture on the clipboard enables it";
  TDocumentState& s = State();
  s.PictureDPI = TPictureDPI{300, 200};  // as the last picture left it
  A("NewfromClipboard1")->trigger();
  ASSERT_TRUE(s.ProjectLoaded);
  EXPECT_EQ(s.PictureWidth, 12);
  EXPECT_EQ(s.PictureDPI.X, 300) << "the clipboard sets no resolution";
  EXPECT_EQ(s.PictureDPI.Y, 200);
  EXPECT_EQ(PictureFileName, "newimage");
  EXPECT_EQ(s.Background->GetPixel(3, 3), RGB(10, 200, 30));

  image.fill(QColor(250, 0, 0));
  QGuiApplication::clipboard()->setImage(image);
  QCoreApplication::processEvents();
  ASSERT_TRUE(A("PastefromClipboard1")->isEnabled());
  A("PastefromClipboard1")->trigger();
  ASSERT_EQ(s.ImageLayerCount, 1);
  EXPECT_EQ(s.ImageLayers[1].Name, "newlayer");
  EXPECT_EQ(Shown(*form, 3, 3), RGB(250, 0, 0));
  EXPECT_TRUE(ObjectClipboardExists());

  QGuiApplication::clipboard()->setText("only text");
  QCoreApplication::processEvents();
  EXPECT_FALSE(A("PastefromClipboard1")->isEnabled()) << "text is no picture";
}

// Dropped files open taken by copy or by link; a drag that could only move
// them is refused. A picture dragged from elsewhere (no file here) arrives as
// its bitmap.
TEST_F(EditorWindowTest, DroppedFilesAreTakenByCopyOrLinkNeverMoved) {
  const std::string file = doctest::WritePatternBmp(files / "dragged.bmp", 12, 8, 2).string();
  const struct {
    Qt::DropActions possible;
    bool opens;
    Qt::DropAction taken;
  } cases[] = {{Qt::CopyAction | Qt::MoveAction, true, Qt::CopyAction},
               {Qt::LinkAction | Qt::MoveAction, true, Qt::LinkAction},
               {Qt::CopyAction, true, Qt::CopyAction},
               {Qt::MoveAction, false, Qt::IgnoreAction}};
  for (const auto& c : cases) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    const int before = State().ProjectCount;
    QDragEnterEvent enter(QPoint(50, 50), c.possible, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(form.get(), &enter);
    EXPECT_EQ(enter.isAccepted(), c.opens) << int(c.possible);
    QDropEvent drop(QPointF(50, 50), c.possible, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(form.get(), &drop);
    EXPECT_EQ(State().ProjectCount, before + (c.opens ? 1 : 0)) << int(c.possible);
    EXPECT_EQ(drop.isAccepted(), c.opens) << int(c.possible);
    if (c.opens) {
      EXPECT_EQ(drop.dropAction(), c.taken) << int(c.possible);
      EXPECT_EQ(PictureFileName, file);
    }
  }

  QMimeData web;
  web.setUrls({QUrl("https://example.com/picture.png")});
  QImage picture(5, 4, QImage::Format_RGB32);
  picture.fill(QColor(200, 40, 10));
  web.setImageData(picture);
  const int before = State().ProjectCount;
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  enter.setAccepted(false);
  QCoreApplication::sendEvent(form.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.get(), &drop);
  EXPECT_EQ(State().ProjectCount, before + 1);
  EXPECT_EQ(PictureFileName, "ImportedBMP.bmp");
  EXPECT_EQ(State().Background->Width(), 5);
  EXPECT_EQ(State().Background->Height(), 4);
}

// The open-picture dialog counts as shown from whichever window runs it.
TEST_F(EditorWindowTest, TheOpenPictureDialogRunForAnotherWindowCountsAsShown) {
  Open("shown.bmp", 10, 10);
  ASSERT_FALSE(form->OpenDialogShown);
  int asked = 0;
  form->OpenChooser = [&](const std::string&) {
    ++asked;
    return std::vector<std::string>{};
  };
  EXPECT_EQ(form->RunOpenPictureDialog(), "");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(form->OpenDialogShown);
}

// Dialogs without a remembered folder start beside the current picture.
TEST_F(EditorWindowTest, OpenDialogsWithoutARememberedFolderStartBesideThePicture) {
  fs::create_directories(files / "trip");
  Open("trip/beach.bmp", 10, 10);
  form->Settings.LastFolder_Files.clear();
  form->Settings.LastFolder_Projects.clear();
  form->Settings.LastFolder_Objects.clear();
  std::vector<std::string> asked;
  const auto chooser = [&](const std::string& folder) {
    asked.push_back(folder);
    return std::vector<std::string>{};
  };
  form->OpenChooser = chooser;
  form->OpenProjectChooser = chooser;
  form->OpenLayerFilesChooser = chooser;
  for (const char* command : {"OpenFile1", "OpenVardoProject1", "FromFile1"}) A(command)->trigger();
  const std::string beside = (files / "trip").string();
  EXPECT_EQ(asked, (std::vector<std::string>{beside, beside, beside}));
}

TEST_F(EditorWindowTest, AnEmptyObjectClipboardGivesItsMessage) {
  Open("noobject.bmp", 10, 10);
  EXPECT_EQ(NewLayerFromObject(form->Document, kNewLayerName), 0);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "No Object is available in the clipboard");
  EXPECT_EQ(State().ImageLayerCount, 0);
}

// "Copy" enables "Paste Object as new layer" (item and tool button) before it
// looks at what to copy: after a copy that found nothing, with no object
// yet, pasting is offered and says that there is no object. "From Current
// Object" still follows the object clipboard alone.
TEST_F(EditorWindowTest, CopyEnablesPastingEvenWhenItFindsNothingToCopy) {
  Open("nothing.bmp", 10, 10);
  std::error_code ec;
  fs::remove(ObjectClipboardFile(), ec);
  form->UpdateCommands();
  QToolButton* button = form->CommandButton("toolbutton_paste");
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(A("Pasteasnewlayer1")->isEnabled()) << "no object and no copy yet";
  EXPECT_FALSE(button->isEnabled());
  State().WorkArea = Rect(4, 0, 4, 10);  // no column to copy
  A("Copia1")->trigger();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "One dimension of the selection to be copied is zero");
  EXPECT_FALSE(ObjectClipboardExists());
  EXPECT_TRUE(A("Pasteasnewlayer1")->isEnabled());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_FALSE(A("FromCurrentObject1")->isEnabled());
  messages.boxes.clear();
  A("Pasteasnewlayer1")->trigger();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "No Object is available in the clipboard");
  EXPECT_EQ(State().ImageLayerCount, 0);
}

TEST_F(EditorWindowTest, TheUndoBufferQueryShowsItsPromptAndLimitsTheTypedSize) {
  Open("undo.bmp", 10, 10);
  std::string prompt;
  SetValueQueryRunner([&](QDialog& w) {
    auto& f = static_cast<TModalform1&>(w);
    prompt = w.windowTitle().toStdString();
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_GE(w.width(), w.fontMetrics().horizontalAdvance(w.windowTitle())) << "the prompt is not cut";
    f.SpinEdit1->setFocus();
    f.SpinEdit1->selectAll();
    QTest::keyClicks(f.SpinEdit1, "500");
    QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
    return w.result();
  });
  A("NumberofUndo1")->trigger();
  EXPECT_EQ(prompt, "Change Undo Buffer size for current project");
  EXPECT_EQ(State().UndoSize, 120);
}

TEST_F(EditorWindowTest, OptionsAndHelpItemsKeepTheirChoices) {
  const struct {
    const char* item;
    std::function<bool()> effect;
  } cases[] = {
      {"PreciseCursor1", [&] { return form->Settings.PreciseCursors == 0; }},
      {"ContinuePainting1", [&] { return form->Settings.StopWhenStill == 0; }},
      {"antialias1", [&] { return form->Settings.TextAntialiasMode == 1 && State().TextAntialiasMode == 1; }},
      {"antialias0", [&] { return form->Settings.TextAntialiasMode == 0; }},
      {"SkinEnabled1", [&] { return !form->Settings.SkinEnabled; }},
      {"ShowPreviews1", [&] { return form->Settings.ShowProjectPreviews == 0; }},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.effect()) << c.item << " before";
    A(c.item)->trigger();
    EXPECT_TRUE(c.effect()) << c.item;
  }
  EXPECT_TRUE(A("PreciseCursor1")->isCheckable() && !A("PreciseCursor1")->isChecked());
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "Skin changes will take effect at the next startup");
  A("Version1")->trigger();
  ASSERT_EQ(messages.boxes.size(), 2u);
  EXPECT_EQ(messages.boxes[1].text, "Version 5.2.1");

  const TColor saved = InterfaceColor;
  Open("skin.bmp", 10, 10);
  A("SkinGray1")->trigger();
  EXPECT_EQ(InterfaceColor, RGB(180, 180, 178));
  EXPECT_EQ(form->Label_layer->palette().color(QPalette::Window), QColor(180, 180, 178)) << "at once";
  EXPECT_EQ(form->PaintPanel->PaletteGrid1->BackColor(), RGB(180, 180, 178)) << "the custom palette";
  EXPECT_EQ(form->PaintPanel->PaletteGrid_eyecolor->BackColor(), RGB(180, 180, 178)) << "the eye colours";
  EXPECT_EQ(ReadSettingInteger("Interface", "skin_color", 0), int32_t(RGB(180, 180, 178)));
  A("SkinGreenSea1")->trigger();
  EXPECT_EQ(InterfaceColor, RGB(160, 208, 203));
  EXPECT_FALSE(A("SkinGray1")->isChecked());
  InterfaceColor = saved;
  DeriveInterfaceShades();
}

TEST_F(EditorWindowTest, EveryToolButtonAndTheBatchStepsAreInReachWithoutAnOverflowMenu) {
  Open("reach.bmp", 40, 30);
  // The window fills the screen less its title bar, as a maximised window does.
  for (const QSize screen : {QSize(1366, 768), QSize(1024, 768), QSize(1500, 900), QSize(1600, 900), QSize(800, 600)}) {
    SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
    form->ShowAutoButtons(screen.width() >= kAutoButtonsMinScreenWidth);  // as the start-up does
    form->resize(screen.width(), screen.height() - 30);
    QApplication::processEvents();
    QApplication::processEvents();
    const QRect inside = form->rect();
    const auto reachable = [&](QWidget* w, const std::string& what) {
      ASSERT_NE(w, nullptr) << what;
      EXPECT_TRUE(w->isVisible()) << what << " is hidden";
      const QRect at(w->mapTo(form.get(), QPoint(0, 0)), w->size());
      EXPECT_TRUE(inside.contains(at)) << what << " lies outside the window at " << at.x() << "," << at.y();
    };
    for (const TCommandItem& item : MainCommandTable())
      if (std::string(item.Menu) == "@SpeedBar1") reachable(form->CommandButton(item.Name), item.Name);
    for (const char* name : {"BtnBatchProcess", "SpeedButton30", "btnStopBatch", "SpeedButton23", "SpeedButton33"})
      reachable(form->CommandButton(name), name);
    reachable(form->findChild<QWidget*>("BatchScriptCombo"), "the batch step list");
    reachable(form->findChild<QWidget*>("ComboBox_SelMode"), "the selection mode");
    // No bar keeps anything behind its extension button.
    for (QToolBar* bar : form->findChildren<QToolBar*>())
      for (QToolButton* ext : bar->findChildren<QToolButton*>("qt_toolbar_ext_button"))
        EXPECT_FALSE(ext->isVisible()) << bar->objectName().toStdString() << " hides buttons in its overflow menu";
  }
}

// Each project keeps the page of the Layers window it was left on: a tab
// change turns the window to it and presses its button.
TEST_F(EditorWindowTest, ATabChangeBringsBackTheProjectsLayersPage) {
  Open("images.bmp", 10, 10);
  Open("texts.bmp", 12, 10);
  A("SpeedButton33")->trigger();
  ASSERT_TRUE(form->Form22->TextPageShown());
  const struct {
    int tab;
    bool textPage;
  } steps[] = {{0, false}, {1, true}, {0, false}};
  for (const auto& step : steps) {
    form->TabPageControlChange(step.tab);
    EXPECT_EQ(form->Form22->TextPageShown(), step.textPage) << "tab " << step.tab;
    EXPECT_EQ(A("SpeedButton33")->isChecked(), step.textPage) << "tab " << step.tab;
    EXPECT_EQ(A("SpeedButton23")->isChecked(), !step.textPage) << "tab " << step.tab;
    EXPECT_EQ(State().LayersPage, step.textPage ? 1 : 0);
  }
}

TEST_F(EditorWindowTest, TheLayersWindowOpensOnThePageItsButtonNames) {
  Open("pages.bmp", 10, 10);
  EXPECT_FALSE(form->Form22->isVisible());
  A("SpeedButton33")->trigger();
  EXPECT_TRUE(form->Form22->isVisible());
  EXPECT_TRUE(form->Form22->TextPageShown());
  EXPECT_TRUE(A("SpeedButton33")->isChecked());
  EXPECT_FALSE(A("SpeedButton23")->isChecked());
  A("ShowLayerWindow1")->trigger();
  EXPECT_FALSE(form->Form22->TextPageShown());
  EXPECT_TRUE(A("SpeedButton23")->isChecked());
  form->Form22->hide();
  A("LivelliTesto1")->trigger();
  EXPECT_TRUE(form->Form22->isVisible());
}

TEST_F(EditorWindowTest, AProjectFileOpensFromItsDialogAsANewTab) {
  Open("first.bmp", 8, 8, 1);
  TBitmap background;
  doctest::FillPattern(background, 6, 4, 8);
  TMemoryStream image;
  BitmapToStream(background, image);
  image.SaveToFile(files / "saved.vds");
  {
    std::ofstream d(files / "saved.dat", std::ios::binary);
    d << "3\n6\n4\n120\n120\n" << image.Size() << "\n0\n0\n";
  }
  std::string askedIn = "unset";
  const std::string remembered = (files / "projects").string();
  fs::create_directories(remembered);
  form->Settings.LastFolder_Projects = remembered;
  form->OpenProjectChooser = [&](const std::string& folder) {
    askedIn = folder;
    return std::vector<std::string>{(files / "saved.vds").string()};
  };
  A("OpenVardoProject1")->trigger();
  EXPECT_EQ(askedIn, remembered);
  EXPECT_EQ(State().ProjectCount, 2);
  EXPECT_TRUE(doctest::SamePixels(*State().Background, background));
  EXPECT_EQ(form->TabPageControl->count(), 2);
  EXPECT_EQ(form->Settings.LastFolder_Projects, files.string());
}

// A project opened again starts with no current layer: the "Current Layer"
// label shows "Background" on the image page and the (empty) text of no text
// layer on the text page, whether it opens into an empty editor or beside
// another picture.
TEST_F(EditorWindowTest, AReopenedProjectStartsWithNoCurrentLayer) {
  Open("layered.bmp", 40, 30, 2);
  ASSERT_TRUE(AddHalfTransparentLayer("ink"));
  TTextLayerCommands texts(State(), form->Document.Layers);
  TTextLayerValues hello;
  hello.Text = "hello";
  hello.FontName = "Liberation Sans";
  hello.FontHeight = 12;
  ASSERT_TRUE(texts.AddTextLayer(hello));
  const std::string project = (files / "layered.vds").string();
  ASSERT_TRUE(form->Document.SaveProject(project));
  apptest::MessageRecorder messages;
  messages.answer = mrYes;  // closing without saving again
  const struct {
    int page;
    bool emptyEditor;
  } cases[] = {{0, true}, {0, false}, {1, true}, {1, false}};
  for (const auto& c : cases) {
    const std::string name = std::string(c.page == 0 ? "image page" : "text page") +
                             (c.emptyEditor ? " into an empty editor" : " beside another picture");
    A("CloseAll1")->trigger();
    ASSERT_EQ(State().ProjectCount, 0) << name;
    ASSERT_EQ(form->Label_layer->text().toStdString(), "") << "no picture, no layer";
    // The page the user turns the Layers window to stays for the pictures
    // that open next.
    form->Form22->PageControl1->setCurrentIndex(c.page);
    if (!c.emptyEditor) Open("other.bmp", 8, 8, 3);
    std::vector<std::string> list = {project};
    form->OpenFileList(list);
    ASSERT_TRUE(State().ProjectLoaded) << name;
    ASSERT_EQ(State().ImageLayerCount, 1) << name;
    ASSERT_EQ(State().TextLayerCount, 1) << name;
    apptest::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(State().CurrentTextLayer, 0) << name;
    EXPECT_EQ(State().CurrentImageLayer, 0) << name;
    EXPECT_EQ(form->Label_layer->text().toStdString(), form->Form22->TextPageShown() ? "" : "Background") << name;
  }
}

// A chosen tab brings its project back with the Layers window on the page it
// was left on, the page's button pressed, and the label of that page: on the
// text page a project without text layers names nothing, on the image page
// its current layer or the background.
TEST_F(EditorWindowTest, AChosenTabBringsBackTheLayersPageItWasLeftOnAndItsLabel) {
  form->ShowLayersWindow(0);
  const struct {
    const char* picture;
    const char* layer;       // an image layer made current, or none
    const char* pageButton;  // the page the project is left on
  } projects[] = {{"images.bmp", nullptr, "SpeedButton23"},
                  {"texts.bmp", "ink", "SpeedButton33"},
                  {"layer.bmp", "paint", "SpeedButton23"}};
  for (const auto& p : projects) {
    Open(p.picture, 20, 10);
    if (p.layer) {
      ASSERT_TRUE(AddHalfTransparentLayer(p.layer));
    }
    A(p.pageButton)->trigger();
  }
  ASSERT_EQ(form->TabPageControl->count(), 3);
  const struct {
    int tab;
    int page;
    const char* label;
  } visits[] = {{1, 1, ""}, {0, 0, "Background"}, {1, 1, ""}, {2, 0, "paint"}, {0, 0, "Background"}};
  for (const auto& v : visits) {
    form->TabPageControl->setCurrentIndex(v.tab);
    ASSERT_EQ(State().CurrentProject, v.tab + 1);
    const std::string name = std::string(projects[v.tab].picture) + " chosen";
    EXPECT_EQ(form->Form22->PageControl1->currentIndex(), v.page) << name;
    EXPECT_TRUE(A(v.page == 0 ? "SpeedButton23" : "SpeedButton33")->isChecked()) << name;
    EXPECT_EQ(form->Label_layer->text().toStdString(), v.label) << name;
  }
}

TEST_F(EditorWindowTest, TheControlsOfTheInitialisedWindowComeOnWithTheFirstPicture) {
  form->InitializeEditor({});
  // Without a picture the speed button is off; the zoom box and slider beside it stay usable.
  EXPECT_FALSE(form->SpeedButton36->isEnabled()) << "without a picture";
  for (QWidget* w : std::initializer_list<QWidget*>{form->ComboBox_Zoom, form->Slider_Zoom})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString() << " without a picture";
  Open("controls.bmp", 30, 20);
  for (QWidget* w : std::initializer_list<QWidget*>{form->ComboBox_Zoom, form->Slider_Zoom, form->SpeedButton36,
                                                    form->CommandButton("ToolButton_ShowGrid")})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_EQ(form->ComboBox_Zoom->currentText().toStdString(), "100%");
}

TEST_F(EditorWindowTest, TheVerticalRulerHoldsFourDigits) {
  const int digits = form->RulerBox2->fontMetrics().horizontalAdvance("8888");
  EXPECT_GT(form->RulerBox2->width(), digits);
  EXPECT_EQ(form->Zoom.RulerThicknessV, form->RulerBox2->width());
  EXPECT_GT(form->RulerBox1->height(), form->RulerBox1->fontMetrics().height());
}

// --- The first fit ----------------------------------------------------------------------------

class FirstFitTest : public EditorWindowTest, public ::testing::WithParamInterface<std::tuple<QSize, QSize>> {};

TEST_P(FirstFitTest, ANewPictureShowsWholeWithoutScrollBars) {
  const auto [window, picture] = GetParam();
  form->resize(window);
  const std::string name = "fit" + std::to_string(picture.width()) + ".bmp";
  Open(name, picture.width(), picture.height());
  const TDocumentState& s = State();
  ASSERT_TRUE(s.ProjectLoaded);
  ASSERT_NE(form->TabPageControl, nullptr);
  const double z = s.ZoomFactor;
  EXPECT_FALSE(form->Zoom.HorzScrolling) << "zoom " << z;
  EXPECT_FALSE(form->Zoom.VertScrolling) << "zoom " << z;
  EXPECT_FALSE(form->ScrollBar1->isVisible());
  EXPECT_FALSE(form->ScrollBar2->isVisible());
  // The whole picture is inside the panel as it is now laid out.
  const int panelW = form->Panel_PicBackground->width(), panelH = form->Panel_PicBackground->height();
  EXPECT_LE(form->Zoom.ViewRect.Right, panelW - 1);
  EXPECT_LE(form->Zoom.ViewRect.Bottom, panelH - 1);
  EXPECT_EQ(form->Zoom.PanelHeight, panelH) << "measured after the tab strip was laid out";
  if (picture.width() <= panelW && picture.height() <= panelH) {
    EXPECT_EQ(z, 1.0) << "a picture that fits keeps its size";
  } else {
    // "Fit to Screen" now has the room of the bars the first fit removed.
    A("FittoScreen1")->trigger();
    EXPECT_GE(s.ZoomFactor, z);
  }
}

// Under a window manager the main window gets its size after the first
// picture was fitted: the frame's title bar and the manager's placing take
// rows from it. The picture stays fitted to the panel it ends with, as
// "Fit to Screen" fits it, until the user zooms.
TEST_F(EditorWindowTest, TheFirstFitFollowsTheWindowSizeTheWindowSystemGivesUntilTheUserZooms) {
  const struct {
    QSize picture;
    int shrink;  // rows the window system takes
  } cases[] = {{{1500, 2000}, 45}, {{1600, 1200}, 19}, {{3000, 2000}, 45}};
  for (const auto& c : cases) {
    form->resize(1000, 720);
    apptest::PumpUntil([] { return false; }, 50);
    Open("shrunk" + std::to_string(c.picture.width()) + ".bmp", c.picture.width(), c.picture.height());
    const TDocumentState& s = State();
    ASSERT_TRUE(s.ProjectLoaded);
    form->resize(1000, 720 - c.shrink);
    apptest::PumpUntil([] { return false; }, 50);
    const double first = s.ZoomFactor;
    EXPECT_FALSE(form->Zoom.VertScrolling) << c.picture.width() << "x" << c.picture.height() << " at " << first;
    EXPECT_FALSE(form->ScrollBar2->isVisible()) << "the picture's bottom is under the panel's edge";
  }
  // A zoom of the user's stays when the window changes size.
  A("SpeedButton34")->trigger();
  ASSERT_DOUBLE_EQ(State().ZoomFactor, 1.0);
  form->resize(1000, 600);
  apptest::PumpUntil([] { return false; }, 50);
  EXPECT_DOUBLE_EQ(State().ZoomFactor, 1.0);
}

// Once the user has pressed a key or a button in the program, the window's
// size is the user's: a picture keeps the zoom it was opened with when the
// window is made smaller or larger, fitted or at 100 %, whether the press
// came before the picture was opened or after.
TEST_F(EditorWindowTest, AfterTheUsersFirstPressAResizeKeepsTheOpeningZoom) {
  const struct {
    const char* what;
    QSize picture;
    bool pressFirst;  // the press before the picture is opened, else after
    QSize window;     // the size the user gives the window then
  } cases[] = {{"fits, window made smaller", {400, 300}, true, {560, 420}},
               {"fits, pressed after, window made smaller", {400, 300}, false, {560, 420}},
               {"fitted, window made larger", {3000, 2000}, false, {1300, 950}},
               {"fitted, pressed first, window made smaller", {3000, 2000}, true, {800, 560}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    form = std::make_unique<TFormMain_Vardo>();
    form->CreateToolWindows();
    form->resize(1000, 720);
    form->show();
    apptest::PumpUntil([] { return false; }, 50);
    if (c.pressFirst) QTest::mouseClick(form->Label_X, Qt::LeftButton);
    Open(std::string("pressed") + std::to_string(c.picture.width()) + (c.pressFirst ? "a" : "b") + ".bmp",
         c.picture.width(), c.picture.height());
    const TDocumentState& s = State();
    ASSERT_TRUE(s.ProjectLoaded);
    if (!c.pressFirst) QTest::mouseClick(form->Label_X, Qt::LeftButton);
    const double opened = s.ZoomFactor;
    if (c.picture.width() == 400) {
      ASSERT_EQ(opened, 1.0) << "the picture fits the window it was opened in";
    } else {
      ASSERT_LT(opened, 1.0) << "the picture was fitted";
    }
    form->resize(c.window);
    apptest::PumpUntil([] { return false; }, 50);
    ASSERT_NE(form->Zoom.PanelWidth, 0);
    EXPECT_EQ(s.ZoomFactor, opened);
    if (c.picture.width() == 400) {
      EXPECT_TRUE(form->Zoom.HorzScrolling || form->Zoom.VertScrolling);
    }
    form->Document.WaitForWriters();
  }
}

// "Fit to Screen" pressed while 100 % shows the scroll bars fits the picture
// to the room beside the bars as they stand; a second press, the bars gone,
// has their room too.
TEST_F(EditorWindowTest, FitToScreenFromAScrolledViewFitsBesideTheBarsAsTheyStand) {
  const struct {
    QSize picture;
    bool rulers;
  } cases[] = {{{3000, 1000}, false}, {{3000, 1000}, true}, {{1000, 3000}, false}, {{2400, 1800}, true}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.picture.width()) + "x" + std::to_string(c.picture.height()) +
                             (c.rulers ? " with rulers" : "");
    Open("scrolled" + std::to_string(c.picture.width()) + ".bmp", c.picture.width(), c.picture.height());
    if (A("Rulers1")->isChecked() != c.rulers) A("Rulers1")->trigger();
    A("SpeedButton34")->trigger();
    apptest::PumpUntil([] { return false; }, 50);
    ASSERT_DOUBLE_EQ(State().ZoomFactor, 1.0) << name;
    ASSERT_TRUE(form->ScrollBar1->isVisible() && form->ScrollBar2->isVisible()) << name << ": both bars show";
    const double a = form->Panel_PicBackground->width();
    const double b = form->Panel_PicBackground->height() - form->Zoom.BottomBarHeight;
    const double W = c.picture.width(), H = c.picture.height();
    A("FittoScreen1")->trigger();
    apptest::PumpUntil([] { return false; }, 50);
    const double fromScrolled = State().ZoomFactor;
    EXPECT_DOUBLE_EQ(fromScrolled, W / a > H / b ? a / W - 0.005 : b / H - 0.005) << name;
    EXPECT_FALSE(form->ScrollBar1->isVisible() || form->ScrollBar2->isVisible()) << name;
    A("FittoScreen1")->trigger();
    apptest::PumpUntil([] { return false; }, 50);
    EXPECT_GT(State().ZoomFactor, fromScrolled) << name << ": the second fit has the bars' room";
  }
}

// --- Layers, undo and objects around the main window ------------------------------------------

// The history brush paints from the step just recorded: its selector follows
// every change (not while the history brush itself paints) and reaches as
// far as the ring.
TEST_F(EditorWindowTest, TheHistoryBrushSelectorFollowsTheUndoRing) {
  Open("history.bmp", 20, 10);
  QSpinBox* selector = form->RollUp->UpDown2;
  form->Document.PushUndo(0);
  form->Document.PushUndo(0);
  EXPECT_EQ(selector->value(), 2);
  EXPECT_EQ(selector->maximum(), 60);
  State().CurrentTool = 31;
  form->Document.PushUndo(0);
  EXPECT_EQ(State().UndoPosition, 3);
  EXPECT_EQ(selector->value(), 2) << "the history brush keeps its own choice";
  form->Document.Ring.SetUndoSize(10);
  EXPECT_EQ(selector->maximum(), 10);
}

// "Show Layers Window" runs the Layers window's page handler also when the
// window already shows its image page: the layer label follows.
TEST_F(EditorWindowTest, ShowLayersWindowRunsThePageHandlerOnTheSamePage) {
  Open("page.bmp", 20, 10);
  ASSERT_FALSE(form->Form22->TextPageShown());
  form->Label_layer->setText("stale");
  A("ShowLayerWindow1")->trigger();
  EXPECT_EQ(form->Label_layer->text().toStdString(), "Background");
  EXPECT_TRUE(form->Form22->isVisible());
}

// Making another layer current redraws the layer frames on the view at once.
TEST_F(EditorWindowTest, ANewCurrentLayerMovesTheFrameOnTheViewAtOnce) {
  Open("frames.bmp", 80, 60);
  ASSERT_TRUE(AddHalfTransparentLayer("one"));
  ASSERT_TRUE(AddHalfTransparentLayer("two"));
  State().ImageLayers[2].X = 40;
  State().ImageLayers[2].Y = 30;
  form->Document.SetPictureUnchanged(false);
  form->Document.RefreshPicture();
  TBitmap before;
  before.Assign(form->Zoom.ShownBitmap);
  form->Document.Layers.SetCurrentLayer(1);
  EXPECT_FALSE(doctest::SamePixels(before, form->Zoom.ShownBitmap)) << "the frame stayed around layer 2";
}

// A preview resize of the current layer, left pending as the Layers window
// leaves it: the layer holds a 30 x 15 preview, "layertemp.bmp" the picture.
void LeaveAResizePending(TDocument& d) {
  const int n = d.State.CurrentImageLayer;
  TBitmap picture;
  d.Layers.LoadLayerBitmap(false, n, picture);
  picture.SaveToFile(d.Layers.LayerResizeTempFile());
  d.Layers.ResizeLayer(n, 30, 15, false);
  d.Layers.LayerResizePending = true;
}

TEST_F(EditorWindowTest, OpeningTheObjectPopUpAppliesAPendingLayerResize) {
  Open("popup.bmp", 60, 40);
  ASSERT_TRUE(AddHalfTransparentLayer("sized"));
  LeaveAResizePending(form->Document);
  const int position = State().UndoPosition;
  emit form->PopupMenu_Object->aboutToShow();
  EXPECT_FALSE(form->Document.Layers.LayerResizePending);
  EXPECT_EQ(State().UndoPosition, position + 1) << "the resize's step";
  EXPECT_FALSE(fs::exists(form->Document.Layers.LayerResizeTempFile()));
}

// The text commands that redraw give the keyboard back to the main window,
// also when run from the Layers window; so does a layer from the object
// clipboard.
TEST_F(EditorWindowTest, TextLayerCommandsGiveTheKeyboardBackToTheMainWindow) {
  Open("texts.bmp", 60, 40);
  TDocumentState& s = State();
  for (int t = 1; t <= 3; ++t) {
    TTextLayerInfo& text = s.TextLayers[size_t(t)];
    text = TTextLayerInfo{};
    text.Text = "T" + std::to_string(t);
    text.FontName = "Sans";
    text.FontHeight = 12;
    text.Visible = true;
  }
  s.TextLayerCount = 3;
  s.CurrentTextLayer = 3;
  form->UpdateLayersWindow();
  form->UpdateCommands();
  messages.answer = mrYes;
  for (const char* command : {"Duplicate2", "Delete2", "MergewithcurrentImageLayer1"}) {
    form->Form22->show();
    form->Form22->activateWindow();
    ASSERT_TRUE(apptest::PumpUntil([&] { return QApplication::activeWindow() == form->Form22; }, 2000)) << command;
    ASSERT_TRUE(form->Commands->Run(command)) << command;
    EXPECT_TRUE(apptest::PumpUntil([&] { return QApplication::activeWindow() == form.get(); }, 2000))
        << command << ": the keyboard stayed with the Layers window";
  }
  // So does a layer asked from an object clipboard that is not there.
  std::error_code ec;
  fs::remove(ObjectClipboardFile(), ec);
  form->Form22->activateWindow();
  ASSERT_TRUE(apptest::PumpUntil([&] { return QApplication::activeWindow() == form->Form22; }, 2000));
  messages.boxes.clear();
  EXPECT_EQ(form->NewLayerFromObject(kNewLayerName), 0);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kNoObjectMessage);
  EXPECT_TRUE(apptest::PumpUntil([&] { return QApplication::activeWindow() == form.get(); }, 2000))
      << "no object: the keyboard stayed with the Layers window";
}

// "Bring to Front" and "Send to Back" stay offered without text layers
// (they do nothing then); the other text commands do not.
TEST_F(EditorWindowTest, TheTextLayerMenuOffersOrderWithoutTextLayers) {
  Open("order.bmp", 20, 10);
  ASSERT_EQ(State().TextLayerCount, 0);
  form->UpdateCommands();
  EXPECT_TRUE(A("BringtoFront2")->isEnabled());
  EXPECT_TRUE(A("SendtoBack2")->isEnabled());
  for (const char* name : {"Duplicate2", "Delete2", "ConverttoImageLayer1", "MergewithcurrentImageLayer1"})
    EXPECT_FALSE(A(name)->isEnabled()) << name;
  A("BringtoFront2")->trigger();
  A("SendtoBack2")->trigger();
  EXPECT_EQ(State().TextLayerCount, 0);
}

// "Duplicate" at 29 text layers refuses with its message even when none of
// them is current.
TEST_F(EditorWindowTest, DuplicatingAtTheTextLayerLimitSaysSoWithoutACurrentLayer) {
  Open("limit.bmp", 20, 10);
  State().TextLayerCount = 29;
  State().CurrentTextLayer = 0;
  messages.boxes.clear();
  form->Commands->Run("Duplicate2");
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kTextLayerDuplicateLimitMessage);
  EXPECT_EQ(State().TextLayerCount, 29);
}

// "Cut" erases after the copy also when the copy refused its rectangle: the
// step is recorded, though nothing lies inside the empty work area.
TEST_F(EditorWindowTest, CutRecordsItsStepAfterARefusedCopy) {
  Open("cut.bmp", 20, 10);
  TBitmap before;
  before.Assign(*State().Background);
  State().WorkArea = Rect(5, 0, 5, 10);
  messages.boxes.clear();
  A("Taglia1")->trigger();
  ASSERT_FALSE(messages.boxes.empty());
  EXPECT_EQ(messages.boxes[0].text, kZeroSelectionMessage);
  EXPECT_EQ(State().UndoPosition, 1);
  EXPECT_TRUE(doctest::SamePixels(before, *State().Background));
}

// The preview shows a small object at its own size, its transparency 4
// pixels below it; only a large one is shrunk into the preview. The caller
// is left with the object's colour half at its own size.
TEST_F(EditorWindowTest, TheObjectPreviewShrinksOnlyWhatDoesNotFit) {
  Open("preview.bmp", 20, 10);
  QLabel* preview = form->PaintPanel->Image_Object;
  const struct {
    int w, h;
  } cases[] = {{4, 3}, {1, 1}, {2000, 1000}};
  for (const auto& c : cases) {
    TBitmap object(2 * c.w, c.h, pf24bit);
    // Colour half red, transparency half a grey of 200.
    for (int y = 0; y < c.h; ++y) {
      uint8_t* p = object.ScanLine(y);
      for (int x = 0; x < 2 * c.w; ++x, p += 3) {
        const bool colour = x < c.w;
        p[0] = colour ? 0 : 200, p[1] = colour ? 0 : 200, p[2] = colour ? 255 : 200;
      }
    }
    object.Changed();
    form->ShowCurrentObject(object);
    EXPECT_EQ(object.Width(), c.w) << "the colour half is left";
    EXPECT_EQ(object.Height(), c.h);
    EXPECT_EQ(object.GetPixel(c.w - 1, c.h - 1), RGB(255, 0, 0)) << c.w << " x " << c.h;
    const QSize shown = preview->pixmap().size();
    if (c.w < preview->width()) {
      EXPECT_EQ(shown, QSize(c.w, 2 * c.h + 4)) << c.w << " x " << c.h;
    } else {
      EXPECT_EQ(shown.width(), preview->width() - 4) << "a margin of 2 pixels";
      EXPECT_NEAR(shown.height(), 2 * (shown.width() / 2.0) + 4, 1) << "half as high, twice, and the gap";
    }
  }
}

std::string FitCaseName(const ::testing::TestParamInfo<std::tuple<QSize, QSize>>& info) {
  const QSize w = std::get<0>(info.param), p = std::get<1>(info.param);
  return "Window" + std::to_string(w.width()) + "x" + std::to_string(w.height()) + "Picture" +
         std::to_string(p.width()) + "x" + std::to_string(p.height());
}

INSTANTIATE_TEST_SUITE_P(
    PicturesAndWindows, FirstFitTest,
    ::testing::Combine(::testing::Values(QSize(1000, 720), QSize(1280, 1000)),
                       ::testing::Values(QSize(100, 100), QSize(1600, 1200), QSize(6000, 4000))),
    FitCaseName);

}  // namespace
