/*
 * The main window's side panel, with the Color, Texture, Retouch and Object pages. The Build
 * functions make the widgets and wire them to handlers that write the form's document state
 * (current colour, edit mode) and its settings, so the panel and Form.Document.State stay in step.
 * The palette pop-up's commands read PaletteSourceIsSwatch, which PopupPalette sets before it
 * shows the menu. The Texture page mirrors the texture window form18: the panel forwards its own
 * changes to that window, and TexturePanelChanged takes the window's state back under the
 * updatingTexture_ guard. ReadSettings and WriteSettings move the colour, the palette size and the
 * edit mode to and from Form.Settings.
 */
#include "app/paint_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>

#include "app/brushes_textures.h"
#include "app/canvas_tools.h"
#include "app/dialog_support.h"
#include "app/file_copy.h"
#include "app/main_form.h"
#include "app/program_folders.h"
#include "app/retouch_operations.h"
#include "app/value_queries.h"
#include "browser/picture_files_prev_form.h"
#include "browser/thumbs_browser.h"
#include "dialogs/clone_source_window.h"
#include "dialogs/color_swatch.h"
#include "dialogs/gradients_window.h"
#include "dialogs/hsv_box.h"
#include "app/form_scaling.h"
#include "dialogs/line_input_form.h"
#include "dialogs/lslider.h"
#include "dialogs/palette_grid.h"
#include "dialogs/texture_window.h"
#include "dialogs/up_down.h"
#include "platform/bitmap_qimage.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"

namespace {

namespace fs = std::filesystem;

// A named slider with its range and start position, kept at least 60 x 28 so the narrow panel
// cannot squeeze it away.
TLSlider* Slider(const char* name, int minimum, int maximum, int position, QWidget* parent) {
  auto* s = new TLSlider(parent);
  s->setObjectName(name);
  s->SetRange(minimum, maximum);
  s->SetSliderPos(position);
  s->setMinimumHeight(28);
  s->setMinimumWidth(60);
  return s;
}

// Word wrap lets a caption fold within the narrow column.
QLabel* Caption(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

QToolButton* Button(const char* name, const char* text, const char* hint, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(hint);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

// The channels as "RGB (r,g,b)", for example "RGB (255,128,0)".
std::string ColorHint(TColor c) {
  return "RGB (" + std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," +
         std::to_string(GetBValue(c)) + ")";
}

}  // namespace

// Item i is edit mode 2 + i (see TakeEditModeFromPanel), so "Anti Red-Eye" is mode 2.
const std::vector<const char*> kRetouchItems = {
    "Anti Red-Eye",     "+/- Brightness", "+/- Saturation",  "+/- Contrast", "+/- Red",       "+/- Green",
    "+/- Blue",         "+/- Yellow",     "+/- Magenta",     "+/- Cyan",     "Gradient replace", "Local Gradient",
    "Global Gradient",  "Sharpen",        "Blur",            "Emboss Up",    "Emboss Down",   "Emboss Left",
    "Emboss Right"};

// Precise cursors or the colour mode give the cross, and the texture mode gives cursor 31. A
// retouch mode from psBrightness to psCyan indexes both tables by its distance from psBrightness:
// a negative amount takes the minus cursor, zero or more the plus one. Any other mode gets the
// cross.
int PaintCursorId(int editMode, int retouchAmount, bool preciseCursors) {
  if (preciseCursors || editMode == psColor) return crCross;
  if (editMode == psTexture) return 31;
  // Minus and plus cursors of the retouch operations 3 to 11.
  static const int minus[9] = {23, 27, 29, 21, 19, 17, 37, 41, 39};
  static const int plus[9] = {24, 28, 30, 22, 20, 18, 36, 40, 38};
  if (editMode >= psBrightness && editMode <= psCyan)
    return retouchAmount < 0 ? minus[editMode - psBrightness] : plus[editMode - psBrightness];
  return crCross;
}

// All pages are built first, because SetBlendMode, ComboBox_RetouchClick and SetCurrentColor below
// reach widgets on every page.
TPaintPanel::TPaintPanel(TFormMain_Vardo& form, QWidget* parent) : QWidget(parent), Form(form) {
  setObjectName("Panel_Side");
  // A narrow column beside the picture.
  setMaximumWidth(260);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  PageControl_EditMode = new QTabWidget(this);
  PageControl_EditMode->setObjectName("PageControl_EditMode");
  PageControl_EditMode->addTab(BuildColorPage(), " Color ");
  PageControl_EditMode->addTab(BuildTexturePage(), " Texture");
  PageControl_EditMode->addTab(BuildRetouchPage(), " Retouch");
  auto* object = new QWidget(PageControl_EditMode);
  auto* objectLayout = new QVBoxLayout(object);
  Image_Object = new QLabel(object);
  Image_Object->setObjectName("Image_Object");
  Image_Object->setAlignment(Qt::AlignCenter);
  Image_Object->setMinimumSize(120, 120);
  objectLayout->addWidget(Image_Object);
  objectLayout->addStretch(1);
  PageControl_EditMode->addTab(object, " Object");
  layout->addWidget(PageControl_EditMode);
  // Connected only after the tabs are added, so the tab changes made while adding them do not
  // already write the edit mode.
  connect(PageControl_EditMode, &QTabWidget::currentChanged, this, [this] { TakeEditModeFromPanel(); });
  // A right click on the pages offers to put the panel at either side.
  PageControl_EditMode->tabBar()->installEventFilter(this);

  // The panel may be narrow: its lists and grids give way before the picture does.
  for (QComboBox* list : findChildren<QComboBox*>()) {
    list->setMinimumContentsLength(8);
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  }
  // Mode 0 is per-channel, so its table is built at once.
  Blend.SetBlendMode(0, Pix());
  // Runs TakeEditModeFromPanel while the first page is current, and fits the retouch slider to the
  // combo's item.
  ComboBox_RetouchClick();
  // setCurrentIndex emits currentChanged only when the index actually changes.
  PageControl_EditMode->setCurrentIndex(kPageColor);
  // Also writes Settings.WorkColor and may switch to the colour edit mode.
  SetCurrentColor(Form.Document.State.CurrentColor);
}

QWidget* TPaintPanel::BuildColorPage() {
  auto* page = new QWidget(this);
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(2, 2, 2, 2);
  Shape1 = new TColorSwatch(page);
  Shape1->setObjectName("Shape1");
  Shape1->setFixedSize(48, 48);
  Shape3 = new TColorSwatch(page);
  Shape3->setObjectName("Shape3");
  Shape3->setToolTip("The color under the cursor");
  Shape3->setFixedSize(28, 28);
  Label_Red = new QLabel(" R: ", page);
  Label_Green = new QLabel(" G: ", page);
  Label_Blue = new QLabel(" B: ", page);
  Label_Red->setObjectName("Label_Red");
  Label_Green->setObjectName("Label_Green");
  Label_Blue->setObjectName("Label_Blue");
  auto* top = new QHBoxLayout;
  top->addWidget(Shape1);
  top->addSpacing(4);
  auto* picking = new QVBoxLayout;
  picking->setSpacing(2);
  picking->addWidget(Shape3);
  top->addLayout(picking);
  auto* readout = new QVBoxLayout;
  readout->setSpacing(0);
  readout->addWidget(Label_Red);
  readout->addWidget(Label_Green);
  readout->addWidget(Label_Blue);
  top->addLayout(readout);
  top->addStretch(1);
  // The pick button appears only when the command list holds that action.
  if (QAction* pick = Form.Commands->Action("SpeedButton17")) {
    auto* button = new QToolButton(page);
    button->setObjectName("SpeedButton17");
    button->setDefaultAction(pick);
    button->setAutoRaise(true);
    picking->addWidget(button);
  }
  grid->addLayout(top, 0, 0, 1, 3);

  PageControl2 = new QTabWidget(page);
  PageControl2->setObjectName("PageControl2");
  HSVBox1 = new THSVBox(PageControl2);
  HSVBox1->setObjectName("HSVBox1");
  HSVBox1->installEventFilter(this);
  PageControl2->addTab(HSVBox1, "HSV");
  auto* grids = new QWidget(PageControl2);
  auto* gridsLayout = new QVBoxLayout(grids);
  gridsLayout->setContentsMargins(0, 0, 0, 0);
  gridsLayout->addWidget(new QLabel("Last Colors", grids));
  PaletteGrid2 = new TPaletteGrid(grids);
  PaletteGrid2->setObjectName("PaletteGrid2");
  // Its cells start in the grid's blank colour, as the custom palette's do.
  PaletteGrid2->SetNumberOfColors(kRecentColorCells);
  PaletteGrid2->setFixedHeight(22);
  gridsLayout->addWidget(PaletteGrid2);
  gridsLayout->addWidget(new QLabel("Custom Palette", grids));
  PaletteGrid1 = new TPaletteGrid(grids);
  PaletteGrid1->setObjectName("PaletteGrid1");
  PaletteGrid1->setToolTip("Double Click to use the selected color");
  PaletteGrid1->SetNumberOfColors(kDefaultPaletteCells);
  gridsLayout->addWidget(PaletteGrid1, 1);
  PageControl2->addTab(grids, "Palette");
  grid->addWidget(PageControl2, 1, 0, 1, 3);

  ComboBox_ColorBlendMode = new QComboBox(page);
  ComboBox_ColorBlendMode->setObjectName("ComboBox_ColorBlendMode");
  for (const char* name : PixelBlendModeNames) ComboBox_ColorBlendMode->addItem(name);
  ComboBox_ColorBlendMode->setToolTip("Painting Blend Mode");
  KeepToDroppedDownList(ComboBox_ColorBlendMode);
  grid->addWidget(ComboBox_ColorBlendMode, 2, 0, 1, 3);
  grid->addWidget(Caption("- Intensity +", page), 3, 0, 1, 3);
  Slider_ColorIntensity = Slider("Slider_ColorIntensity", 0, 100, 100, page);
  // While it is dragged, the slider shows its position as a hint.
  Slider_ColorIntensity->OnChanging = [this](QObject*, int&, TSlider) { ShowSliderPositionHint(Slider_ColorIntensity); };
  grid->addWidget(Slider_ColorIntensity, 4, 0, 1, 3);
  grid->setRowStretch(1, 1);

  HSVBox1->OnChange = [this] { TakeHSVBoxColor(); };
  // A left click opens the colour dialog. Any other button opens the palette pop-up at the
  // swatch's corner, with the current colour as the source.
  Shape1->OnMouseUp = [this](Qt::MouseButton button, QPoint) {
    if (button == Qt::LeftButton) {
      TColor c = Form.Document.State.CurrentColor;
      if (ChooseColor(c)) SetCurrentColor(c);
    } else {
      PopupPalette(Shape1->mapToGlobal(QPoint(0, 0)), true);
    }
  };
  // Choosing a recent colour drops the custom palette's selection, so only one grid shows a
  // selected cell. SetCurrentColor does not add to the recent colours.
  PaletteGrid2->OnMouseUp = [this](TPaletteGrid& grid, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    if (grid.SelectedIndex() < 0) return;
    PaletteGrid1->SelectIndex(-1);
    SetCurrentColor(grid.SelectedColor());
  };
  PaletteGrid1->OnMouseUp = [this](TPaletteGrid& grid, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
    // Any button but the left one opens the pop-up at the cursor, with this grid's selected colour
    // as the source.
    if (button != Qt::LeftButton) {
      PopupPalette(QCursor::pos(), false);
      return;
    }
    // A click outside every cell leaves the colour alone.
    if (grid.SelectedIndex() < 0) return;
    PaletteGrid2->SelectIndex(-1);
    SetCurrentColor(grid.SelectedColor());
  };
  // activated fires on the user's choice only, not on setCurrentIndex.
  connect(ComboBox_ColorBlendMode, &QComboBox::activated, this, [this](int index) { SetBlendMode(index); });
  return page;
}

QWidget* TPaintPanel::BuildTexturePage() {
  auto* page = new QWidget(this);
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(2, 2, 2, 2);
  Image_Texture = new QLabel(page);
  Image_Texture->setObjectName("Image_Texture");
  Image_Texture->setFixedSize(52, 52);
  Image_Texture->setFrameShape(QFrame::Box);
  Image_Texture->setScaledContents(true);
  Image_Texture->setToolTip("Click to Browse Textures..");
  Image_Texture->installEventFilter(this);
  UpDown_Texture = new TUpDown(page);
  UpDown_Texture->setObjectName("UpDown_Texture");
  UpDown_Texture->setToolTip("Select Texture");
  // The range stays empty until TexturePanelChanged gives the category's.
  UpDown_Texture->setRange(0, 0);
  // Arrows only: the number shows which texture it is.
  UpDown_Texture->SetEditReadOnly(true);
  ComboBox_TextureFolders = new QComboBox(page);
  ComboBox_TextureFolders->setObjectName("ComboBox_TextureFolders");
  UpDown2 = new TUpDown(page);
  UpDown2->setObjectName("UpDown2");
  // The spin box's inner editor takes the name Edit2.
  if (auto* edit = UpDown2->findChild<QLineEdit*>()) edit->setObjectName("Edit2");
  UpDown2->setRange(5, 500);
  UpDown2->setValue(100);
  UpDown2->setToolTip("Texture Size in Percent");
  CheckBox_TextureInverted = new QCheckBox("Inverted", page);
  CheckBox_TextureInverted->setObjectName("CheckBox_TextureInverted");
  CheckBox_TextureColored = new QCheckBox("Has Color", page);
  CheckBox_TextureColored->setObjectName("CheckBox_TextureColored");
  ColorButton_Texture = new TColorSwatch(page);
  ColorButton_Texture->setObjectName("ColorButton_Texture");
  ColorButton_Texture->setToolTip("Texture Color");
  ColorButton_Texture->SetColor(RGB(128, 96, 64));
  ColorButton_Texture->setFixedSize(40, 22);
  ComboBox4 = new QComboBox(page);
  ComboBox4->setObjectName("ComboBox4");
  ComboBox4->setToolTip("Texture Blend Mode");
  for (const char* name : PixelBlendModeNames) ComboBox4->addItem(name);
  Slider_TextureIntensity = Slider("Slider_TextureIntensity", 0, 100, 100, page);
  Slider_TextureIntensity->OnChanging = [this](QObject*, int&, TSlider) {
    ShowSliderPositionHint(Slider_TextureIntensity);
  };
  button_AddTextureCategory = Button("button_AddTextureCategory", "New", "Create New Textures Category", page);
  button_LoadTexture = Button("button_LoadTexture", "Load", "Load Texture from File", page);
  button_PickTexture =
      Button("button_PickTexture", "Save", "Save current project as a texture in this category", page);

  grid->addWidget(Image_Texture, 0, 0, 2, 1);
  grid->addWidget(UpDown_Texture, 0, 1);
  grid->addWidget(UpDown2, 1, 1);
  grid->addWidget(ComboBox_TextureFolders, 2, 0, 1, 2);
  grid->addWidget(CheckBox_TextureInverted, 3, 0, 1, 2);
  auto* colored = new QHBoxLayout;
  colored->addWidget(CheckBox_TextureColored);
  colored->addWidget(ColorButton_Texture);
  colored->addStretch(1);
  grid->addLayout(colored, 4, 0, 1, 2);
  grid->addWidget(ComboBox4, 5, 0, 1, 2);
  grid->addWidget(Caption("- Amount +", page), 6, 0, 1, 2);
  grid->addWidget(Slider_TextureIntensity, 7, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  buttons->addWidget(button_AddTextureCategory);
  buttons->addWidget(button_LoadTexture);
  buttons->addWidget(button_PickTexture);
  grid->addLayout(buttons, 8, 0, 1, 2);
  grid->setRowStretch(9, 1);

  connect(UpDown_Texture, &TUpDown::Released, this, [this] { UpDown_TextureMouseUp(); });
  connect(ComboBox_TextureFolders, &QComboBox::activated, this, [this] { ComboBox_TextureFoldersChange(); });
  // valueChanged fires for programmatic changes too. updatingTexture_ keeps TexturePanelChanged's
  // own setValue from being sent back to the window.
  connect(UpDown2, &QSpinBox::valueChanged, this, [this] {
    if (!updatingTexture_) TextureSizeChanged();
  });
  // The window shows the texture only on release, not at each step.
  connect(UpDown2, &TUpDown::Released, this, [this] { UpDown2MouseUp(); });
  connect(button_AddTextureCategory, &QToolButton::clicked, this, [this] { button_AddTextureCategoryClick(); });
  connect(button_PickTexture, &QToolButton::clicked, this, [this] { button_PickTextureClick(); });
  // Load runs the texture window's own load button; with no window it does nothing.
  connect(button_LoadTexture, &QToolButton::clicked, this, [this] {
    if (Form.form18) Form.form18->BitBtn1Click();
  });
  // Only the left button opens the dialog, and the colour changes only when ChooseColor returns
  // true.
  ColorButton_Texture->OnMouseUp = [this](Qt::MouseButton button, QPoint) {
    TColor c = ColorButton_Texture->Color();
    if (button == Qt::LeftButton && ChooseColor(c)) ColorButton_Texture->SetColor(c);
  };
  return page;
}

QWidget* TPaintPanel::BuildRetouchPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  ComboBox_Retouch = new QComboBox(page);
  ComboBox_Retouch->setObjectName("ComboBox_Retouch");
  for (const char* item : kRetouchItems) ComboBox_Retouch->addItem(item);
  label_Retouchintensity = new QLabel("- Intensity +", page);
  label_Retouchintensity->setObjectName("label_Retouchintensity");
  Slider_RetouchIntensity = Slider("Slider_RetouchIntensity", 0, 100, 50, page);
  GroupBox_EyeColor = new QGroupBox("Eye Color:", page);
  GroupBox_EyeColor->setObjectName("GroupBox_EyeColor");
  auto* eye = new QHBoxLayout(GroupBox_EyeColor);
  Shape_eyecolor = new TColorSwatch(GroupBox_EyeColor);
  Shape_eyecolor->setObjectName("Shape_eyecolor");
  // Shows the EyeColor the panel holds when it is built.
  Shape_eyecolor->SetColor(EyeColor);
  Shape_eyecolor->setFixedSize(28, 28);
  PaletteGrid_eyecolor = new TPaletteGrid(GroupBox_EyeColor);
  PaletteGrid_eyecolor->setObjectName("PaletteGrid_eyecolor");
  PaletteGrid_eyecolor->SetColors(tcolorarray(kEyeColors.begin(), kEyeColors.end()));
  // The first eye colour starts selected.
  PaletteGrid_eyecolor->SelectIndex(0);
  PaletteGrid_eyecolor->setMinimumHeight(28);
  eye->addWidget(Shape_eyecolor, 0, Qt::AlignTop);
  eye->addWidget(PaletteGrid_eyecolor, 1);
  layout->addWidget(ComboBox_Retouch);
  layout->addWidget(label_Retouchintensity);
  layout->addWidget(Slider_RetouchIntensity);
  layout->addWidget(GroupBox_EyeColor);
  layout->addStretch(1);
  // "+/- Brightness" is chosen first. A programmatic change does not emit activated, so the
  // constructor's ComboBox_RetouchClick applies it.
  ComboBox_Retouch->setCurrentIndex(1);

  connect(ComboBox_Retouch, &QComboBox::activated, this, [this] { ComboBox_RetouchClick(); });
  // The cursor is updated as the value is set, since the value's sign picks the minus or plus
  // cursor.
  Slider_RetouchIntensity->OnChange = [this](QObject*, int&, TSlider) { Form.UpdatePaintCursor(); };
  Slider_RetouchIntensity->OnChanging = [this](QObject*, int&, TSlider) { ShowSliderPositionHint(Slider_RetouchIntensity); };
  // The choice goes through SetCurrentColor. In the red-eye mode that saturates it into EyeColor;
  // in any other retouch mode it switches to the colour mode instead and leaves EyeColor alone.
  Shape_eyecolor->OnMouseUp = [this](Qt::MouseButton button, QPoint) {
    TColor c = EyeColor;
    if (button == Qt::LeftButton && ChooseColor(c)) SetCurrentColor(c);
  };
  // Both swatches name their colour's channels to the mouse over them.
  for (TColorSwatch* swatch : {Shape1, Shape_eyecolor}) {
    swatch->setMouseTracking(true);
    swatch->installEventFilter(this);
  }
  // A cell sets EyeColor as it is, without the saturation floor of EyeColorFromColor.
  PaletteGrid_eyecolor->OnMouseUp = [this](TPaletteGrid& grid, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    if (grid.SelectedIndex() < 0) return;
    EyeColor = grid.SelectedColor();
    Shape_eyecolor->SetColor(EyeColor);
  };
  return page;
}

// The filter watches the two swatches, the HSV box, the texture image and the tab bar. Any event
// not consumed here goes on to QWidget.
bool TPaintPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove && (watched == Shape1 || watched == Shape_eyecolor))
    ShowSwatchHint(static_cast<TColorSwatch*>(watched));
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A right release on the HSV box opens the pop-up with the current colour as the source, and
    // is consumed.
    if (watched == HSVBox1 && mouse->button() == Qt::RightButton) {
      PopupPalette(mouse->globalPosition().toPoint(), true);
      return true;
    }
    // Left and middle releases take the box's colour but still reach the box.
    if (watched == HSVBox1 && (mouse->button() == Qt::LeftButton || mouse->button() == Qt::MiddleButton))
      TakeHSVBoxColor();
    // With no dialog host the release is not consumed and goes on to the label.
    if (watched == Image_Texture && mouse->button() == Qt::LeftButton && Form.DialogHost) {
      // The thumbnail picker of the Texture window's category.
      Form.DialogHost->ShowFilesPreview(Image_Texture->mapToGlobal(QPoint(0, 0)), 1, 65,
                                        Form.form18 ? Form.form18->CategoryFolder : TexturesFolder);
      return true;
    }
    if (watched == PageControl_EditMode->tabBar() && mouse->button() == Qt::RightButton) {
      // The right click is consumed even when the menu is missing.
      if (QMenu* menu = Form.Commands->Menu("#PopupMenu2")) menu->popup(mouse->globalPosition().toPoint());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TPaintPanel::TakeHSVBoxColor() {
  // The box sets the colour and the swatch only.
  Form.Document.State.CurrentColor = HSVBox1->Color();
  Form.Settings.WorkColor = HSVBox1->Color();
  Shape1->SetColor(HSVBox1->Color());
}

// The tooltip is rebuilt at each move over the swatch, so it names the swatch's present colour.
void TPaintPanel::ShowSwatchHint(TColorSwatch* swatch) {
  swatch->setToolTip(QString::fromStdString(ColorHint(swatch->Color())));
}

// --- Colours ---------------------------------------------------------------------------------

void TPaintPanel::SetCurrentColor(TColor c) {
  TDocumentState& s = Form.Document.State;
  s.CurrentColor = c;
  Form.Settings.WorkColor = c;
  Shape1->SetColor(c);
  // A grid keeps its selected cell only while that cell holds the new colour.
  for (TPaletteGrid* grid : {PaletteGrid2, PaletteGrid1})
    if (grid->SelectedIndex() >= 0 && grid->SelectedColor() != c) grid->SelectIndex(-1);
  // In the red-eye mode the choice also becomes the eye colour, with saturation of at least 0.6,
  // and no eye cell stays selected.
  if (s.EditMode == psRedEye) {
    EyeColor = EyeColorFromColor(c, Pix());
    Shape_eyecolor->SetColor(EyeColor);
    PaletteGrid_eyecolor->SelectIndex(-1);
  }
  HSVBox1->SetColor(c);
  // Texture and other retouch modes go to the colour mode, and SetEditMode also turns the panel to
  // the Color page.
  if (s.EditMode != psColor && s.EditMode != psRedEye) SetEditMode(psColor);
}

void TPaintPanel::AddRecentColor(TColor c) {
  // Works on a copy of the cells, which is written back whole. The :: call reaches the free
  // function that this member's name hides.
  tcolorarray cells = PaletteGrid2->Colors();
  ::AddRecentColor(cells, c);
  PaletteGrid2->SetColors(cells);
}

void TPaintPanel::SetBlendMode(int mode) { Blend.SetBlendMode(mode, Pix()); }

TColor TPaintPanel::PaletteSourceColor() const {
  // PopupPalette sets the source: the current colour for the swatch and the HSV box, or the custom
  // palette's selected cell for that grid.
  return PaletteSourceIsSwatch ? Form.Document.State.CurrentColor : PaletteGrid1->SelectedColor();
}

bool TPaintPanel::ChooseColor(TColor& color) { return RunColorDialog1(Form, color, true); }

// The picked colour goes only to the small swatch and the three channel labels; the current colour
// does not change.
void TPaintPanel::ShowPickedColor(TColor c) {
  Shape3->SetColor(c);
  Label_Red->setText(QString(" R: %1").arg(GetRValue(c)));
  Label_Green->setText(QString(" G: %1").arg(GetGValue(c)));
  Label_Blue->setText(QString(" B: %1").arg(GetBValue(c)));
}

// --- Paint source ---------------------------------------------------------------------------

void TPaintPanel::SetEditMode(int mode) {
  // The paint source is one byte: a stored -1 is 255, the last retouch item.
  mode = int(uint8_t(mode)) % 128;
  // Example: -1 becomes 255, then 127. The retouch page is shown and the combo index is held to
  // its last item, 18. That item's TakeEditModeFromPanel call then leaves the state at 2 + 18 =
  // 20.
  const int page = mode == psColor || mode == psTexture ? mode : kPageRetouch;
  {
    // Signals are blocked so the tab switch does not run TakeEditModeFromPanel before the state is
    // written.
    const QSignalBlocker quiet(PageControl_EditMode);
    PageControl_EditMode->setCurrentIndex(page);
  }
  TDocumentState& s = Form.Document.State;
  // The page is set even when the mode is unchanged.
  if (mode == s.EditMode) return;
  s.EditMode = mode;
  // Modes 2 and up are retouch items: the combo shows item mode - 2, held within the list.
  if (mode >= 2) {
    ComboBox_Retouch->setCurrentIndex(std::clamp(mode - 2, 0, ComboBox_Retouch->count() - 1));
    ComboBox_RetouchClick();
  }
}

void TPaintPanel::TakeEditModeFromPanel() {
  const int page = PageControl_EditMode->currentIndex();
  TDocumentState& s = Form.Document.State;
  // The Object page leaves the edit mode as it was.
  if (page == kPageObject) return;
  if (page == kPageColor || page == kPageTexture) {
    s.EditMode = page;
  } else {
    // A combo with no current item counts as item 0.
    s.EditMode = 2 + std::max(0, ComboBox_Retouch->currentIndex());
  }
}

void TPaintPanel::ComboBox_RetouchClick() {
  // This runs even when the retouch page is not current; the edit mode then follows that other
  // page.
  TakeEditModeFromPanel();
  const int item = std::max(0, ComboBox_Retouch->currentIndex());
  label_Retouchintensity->setText("- Intensity +");
  Slider_RetouchIntensity->show();
  // The eye colour box shows only for "Anti Red-Eye".
  GroupBox_EyeColor->setVisible(item == 0);
  // Items 1 to 9 (the +/- items) go from -50 to 50. Items 11 and 12, the local and global
  // gradients, have no intensity. The rest (0, 10 and 13 onwards) go from 0 to 100.
  if (item >= 1 && item <= 9) {
    Slider_RetouchIntensity->SetRange(-50, 50);
  } else if (item == 11 || item == 12) {
    label_Retouchintensity->setText("");
    Slider_RetouchIntensity->hide();
  } else {
    Slider_RetouchIntensity->SetRange(0, 100);
  }
  // The three gradient items need the gradient window.
  if (item >= 10 && item <= 12) Form.ShowGradientWindow();
  // The cursor follows the item and the slider's sign.
  Form.UpdatePaintCursor();
  Slider_RetouchIntensity->setToolTip(QString::number(Slider_RetouchIntensity->SliderPos()));
}

// From 0 to 1.
double TPaintPanel::ColorIntensity() const { return Slider_ColorIntensity->SliderPos() / 100.0; }
int TPaintPanel::TextureIntensity() const { return Slider_TextureIntensity->SliderPos(); }
int TPaintPanel::RetouchIntensity() const { return Slider_RetouchIntensity->SliderPos(); }
// A combo with no item counts as blend mode 0.
int TPaintPanel::TextureBlendMode() const { return std::max(0, ComboBox4->currentIndex()); }

// --- Palette pop-up commands -------------------------------------------------------------------

void TPaintPanel::PopupPalette(QPoint globalPos, bool fromSwatch) {
  // Set before the menu opens, because its commands read it through PaletteSourceColor.
  PaletteSourceIsSwatch = fromSwatch;
  if (QMenu* menu = Form.Commands->Menu("#PopupMenu3")) {
    // The commands are brought up to date before the menu shows.
    Form.Commands->Update();
    menu->popup(globalPos);
  }
}

void TPaintPanel::ChangenumberofColors1Click() {
  TInputQueryOptions o;
  o.Caption = "Palette Colors";
  o.LabelText = "Palette Colors";
  o.MinValue = 16;
  o.MaxValue = 256;
  o.Increment = 1;
  o.Value = PaletteGrid1->NumberOfColors();
  if (!InputQueryValue(o)) return;
  // The value is rounded, then held to 16..256; the settings take the grid's resulting count.
  PaletteGrid1->SetNumberOfColors(std::clamp(Round(o.Value), 16, 256));
  Form.Settings.CustomPaletteColors = PaletteGrid1->NumberOfColors();
}

namespace {

// The palette file the user chooses to load or to save into; empty for Cancel.
std::string ChoosePaletteFile(bool save, QWidget* parent) {
  TFileDialogRequest request;
  request.Save = save;
  // The save dialog keeps the platform's own title.
  if (!save) request.Title = "Load a Color Palette";
  // The dialog opens in the palettes folder with the .vdl filter and default extension.
  request.Filters = {"Vardo Palette Files (*.vdl)"};
  request.DefaultExtension = "vdl";
  request.Folder = PalettesFolder;
  return ChooseFileDialog(request, parent);
}

}  // namespace

void TPaintPanel::LoadPalette1Click() {
  const std::string file = ChoosePaletteFile(false, &Form);
  if (file.empty()) return;
  try {
    PaletteGrid1->LoadFromFile(file);
  } catch (const std::exception& e) {
    // The palette control's error goes to the program's error report; the
    // palette keeps what the control read before the error.
    LogException(e);
    return;
  }
  // The count is stored only after a load without error.
  Form.Settings.CustomPaletteColors = PaletteGrid1->NumberOfColors();
  // The Palette tab is shown so the loaded colours can be seen.
  PageControl2->setCurrentIndex(1);
}

void TPaintPanel::SavePalette1Click() {
  const std::string file = ChoosePaletteFile(true, &Form);
  if (file.empty()) return;
  try {
    PaletteGrid1->SaveToFile(file);
  } catch (const std::exception& e) {
    // A failed save is only logged.
    LogException(e);
  }
}

void TPaintPanel::ReplacecolorinPalette1Click() {
  // The Palette tab is shown first, even when the grid has no cells.
  PageControl2->setCurrentIndex(1);
  if (PaletteGrid1->NumberOfColors() == 0) return;
  // With no selection, the first cell takes the colour.
  if (PaletteGrid1->SelectedIndex() < 0) PaletteGrid1->SelectIndex(0);
  PaletteGrid1->SetSelectedCellColor(Form.Document.State.CurrentColor);
  const int next = PaletteGrid1->SelectedIndex() + 1;
  // The selection moves on, back to 0 after the last cell. With 32 cells, cell 31 leads to 0, so
  // repeated use fills the cells in order.
  PaletteGrid1->SelectIndex(next >= PaletteGrid1->NumberOfColors() ? 0 : next);
}

void TPaintPanel::SetCurrentColorasClonecolor1Click() {
  // Made and shown when there is none; one that is there keeps its place on
  // screen or off it.
  if (!Form.Form8) Form.ShowCloneSourceWindow();
  // The clone window's swatch gets the pop-up's source colour, and the window then updates its
  // clone source.
  Form.Form8->Shape1->SetColor(PaletteSourceColor());
  Form.Form8->UpdateCloneSource(false);
}

void TPaintPanel::AddCurrentcolortoGradient1Click() {
  // With no gradient window nothing happens.
  if (!Form.gradientform) return;
  // The new stop takes the pop-up's source colour, and the window is then shown in its section.
  Form.gradientform->AddColor(PaletteSourceColor());
  if (Form.DialogHost) Form.DialogHost->ShowToolWindow(Form.gradientform, TGradientsWindow::kSection);
}

void TPaintPanel::ReplaceCurrentColorinGradient1Click() {
  if (!Form.gradientform) return;
  // The window's selected stop takes the source colour.
  Form.gradientform->SetStopColor(Form.gradientform->FSelectedStop, PaletteSourceColor());
  if (Form.DialogHost) Form.DialogHost->ShowToolWindow(Form.gradientform, TGradientsWindow::kSection);
}

void TPaintPanel::CreateAutomaticPaletteClick() {
  const TDocumentState& s = Form.Document.State;
  // With no project loaded, only the Palette tab is shown.
  if (s.ProjectLoaded) {
    // The view source is used when there is one, else the background.
    const TBitmap* picture = Form.ViewSource();
    // Asks for as many colours as the grid has cells.
    const std::vector<TColor> colours =
        AutomaticPalette(picture ? *picture : *s.Background, s.WorkArea, PaletteGrid1->NumberOfColors());
    // An empty result keeps the old palette.
    if (!colours.empty()) {
      PaletteGrid1->SetColors(colours);
      Form.Settings.CustomPaletteColors = PaletteGrid1->NumberOfColors();
    }
  }
  PageControl2->setCurrentIndex(1);
}

void TPaintPanel::MakeGradientfrompalettecolors1Click() {
  TGradientsWindow* window = Form.gradientform;
  if (!window) return;
  Tmultigradient gradient;
  // Fewer than two colours bring a message, and the window is left as it was.
  if (!GradientFromPalette(PaletteGrid1->Colors(), gradient)) {
    MessageDlg(kTwoColorsMessage, mtInformation, mbOK);
    return;
  }
  // The selected stop stays where it was (the redraw keeps it on a stop).
  window->FGradient = gradient;
  {
    // Blocked so setting the stop count does not run the spin edit's own change handling on the
    // new gradient.
    const QSignalBlocker quiet(window->SpinEdit1);
    window->SpinEdit1->setValue(int(gradient.Colors.size()));
  }
  // The gradient is redrawn first, then the preview is updated.
  window->RedrawGradient();
  window->UpdatePreview();
  if (Form.DialogHost) Form.DialogHost->ShowToolWindow(window, TGradientsWindow::kSection);
}

// --- Texture panel ----------------------------------------------------------------------------

void TPaintPanel::TexturePanelChanged(const TBitmap& preview, int minIndex, int maxIndex, int index,
                                      int sizePercent, int categoryIndex, const std::string& category) {
  // The flag is held for the whole update, so UpDown2's valueChanged does not send the size back
  // to the window.
  updatingTexture_ = true;
  if (!preview.Empty()) {
    Image_Texture->setPixmap(QPixmap::fromImage(BitmapToQImage(preview)));
  } else {
    Image_Texture->clear();
  }
  // A maximum below the minimum, as for an empty category, becomes a single-value range at
  // minIndex.
  UpDown_Texture->setRange(minIndex, std::max(minIndex, maxIndex));
  UpDown_Texture->setValue(index);
  UpDown2->setValue(sizePercent);
  {
    // No signal leaves the list during the update.
    const QSignalBlocker quiet(ComboBox_TextureFolders);
    ComboBox_TextureFolders->setCurrentIndex(categoryIndex);
    // When the index does not name the category, the item is chosen by its text.
    if (ComboBox_TextureFolders->currentText().toStdString() != category && !category.empty())
      ComboBox_TextureFolders->setCurrentText(QString::fromStdString(category));
  }
  updatingTexture_ = false;
}

void TPaintPanel::TextureCategoriesListed(const std::vector<std::string>& categories) {
  // The list is rebuilt with signals blocked; the first category is chosen when there is one.
  const QSignalBlocker quiet(ComboBox_TextureFolders);
  ComboBox_TextureFolders->clear();
  for (const std::string& c : categories) ComboBox_TextureFolders->addItem(QString::fromStdString(c));
  if (!categories.empty()) ComboBox_TextureFolders->setCurrentIndex(0);
}

void TPaintPanel::UpDown_TextureMouseUp() {
  if (TTextureWindow* window = Form.form18) {
    // The window takes the number, then shows that texture.
    window->UpDown2->setValue(UpDown_Texture->value());
    window->ShowCurrentTexture();
  }
}

void TPaintPanel::ComboBox_TextureFoldersChange() {
  TTextureWindow* window = Form.form18;
  if (!window) return;
  // The window's list follows the panel's index before the window's change handler runs.
  window->ComboBox1->setCurrentIndex(ComboBox_TextureFolders->currentIndex());
  // Both numbers start over at the category's first texture, also when the
  // category holds none (the window then has nothing to tell the panel).
  UpDown_Texture->setValue(0);
  window->ComboBox1Change();
  // A picker showing textures shows the new category's.
  if (TPictureFilesPrevform* picker = PictureFilesPrevform; picker && picker->FMode == kPickTextures) {
    picker->ThumbsBrowser1->ClearThumbs();
    picker->ThumbsBrowser1->BrowseFolder(window->CategoryFolder);
  }
}

void TPaintPanel::TextureSizeChanged() {
  // Each size step is forwarded to the window; the texture is shown again only on release
  // (UpDown2MouseUp).
  if (TTextureWindow* window = Form.form18) window->UpDown1->setValue(UpDown2->value());
}

void TPaintPanel::UpDown2MouseUp() {
  if (TTextureWindow* window = Form.form18) window->ShowCurrentTexture();
}

int TPaintPanel::TextureSize() const { return UpDown2->value(); }

void TPaintPanel::LoadTexture(TBitmap& texture) {
  // The dialog host's current texture file when there is a host, else ActualTextureFile.
  const std::string file = Form.DialogHost ? Form.DialogHost->CurrentTextureFile() : ActualTextureFile;
  // The colour flag, the inversion, the tint and the size all come from this page.
  LoadPaintTexture(texture, file, CheckBox_TextureColored->isChecked(), CheckBox_TextureInverted->isChecked(),
                   ColorButton_Texture->Color(), TextureSize());
}

void TPaintPanel::button_AddTextureCategoryClick() {
  std::string name;
  {
    // The program's one-line name window, released whatever the answer.
    TLineInputForm input(&Form);
    input.AskText(kNewCategoryCaption, "Name", kNewCategoryProposal);
    if (input.Run() != 1) return;
    name = input.Text();
  }
  // An empty name makes no folder.
  if (name.empty()) return;
  // The name is put after the textures folder as typed: "Rock/Granite" makes
  // both folders. A folder that cannot be made is simply not listed.
  std::error_code ec;
  // The error_code form sets ec on failure and throws nothing.
  fs::create_directories(fs::path(TexturesFolder + name), ec);
  // The window lists its categories again, whether or not the folder was made.
  if (TTextureWindow* window = Form.form18) window->ListCategories();
}

void TPaintPanel::button_PickTextureClick() {
  // With no category there is a message and nothing is saved.
  if (ComboBox_TextureFolders->count() == 0) {
    MessageDlg(kNoTextureCategoryMessage, mtInformation, mbOK);
    return;
  }
  if (ComboBox_TextureFolders->currentIndex() < 0) {
    MessageDlg(kNoTextureCategorySelectedMessage, mtInformation, mbOK);
    return;
  }
  const TDocumentState& s = Form.Document.State;
  // With no project nothing happens, and no message is shown.
  if (!s.ProjectLoaded) return;
  const std::string category = ComboBox_TextureFolders->currentText().toStdString();
  const std::string current = Form.DialogHost ? Form.DialogHost->CurrentTextureFile() : ActualTextureFile;
  // The target name is made from the category's folder and the picture's file name.
  const std::string target = TextureTargetName((fs::path(TexturesFolder) / category).string(), PictureFileName);
  // A texture file that cannot be written raises to the program's error
  // display; nothing is copied then.
  const TBitmap* picture = s.HasLayers() ? Form.ViewSource() : s.Background.get();
  if (!picture) return;
  // Writes the picture (the view source with layers, else the background) over the current texture
  // file; that file is then copied to the target.
  picture->SaveToFile(current);
  // The copy reports its own failure; the texture then was not saved.
  TFileCopy copy([this](unsigned message, uint16_t, int32_t) {
    // Paint messages during the copy repaint the form.
    if (message == TFileCopy::PaintMessage) Form.update();
  });
  copy.SetSourceFile(current);
  copy.SetTargetFile(target);
  // A failed copy ends here, with no new listing and no message.
  if (!copy.Copy()) return;
  // The window lists the category again, selects the new file and updates this panel.
  if (TTextureWindow* window = Form.form18) {
    window->ListCategoryFiles();
    window->SelectTextureByName(target);
    window->UpdateMainTexturePanel();
  }
  MessageDlg(kTextureSavedMessage, mtInformation, mbOK);
}

// --- Settings ------------------------------------------------------------------------------------

void TPaintPanel::ReadSettings() {
  // A stored count outside 0..65536 gives 32.
  PaletteGrid1->SetNumberOfColors(CustomPaletteCount(Form.Settings.CustomPaletteColors));
  // The colour is set before the mode, because SetCurrentColor may switch to the colour mode and
  // SetEditMode then puts back the stored one.
  SetCurrentColor(Form.Settings.WorkColor);
  SetEditMode(Form.Settings.LastEditMode);
}

void TPaintPanel::WriteSettings() {
  // The settings take the current colour, the palette's cell count and the edit mode as they stand
  // now.
  Form.Settings.WorkColor = Form.Document.State.CurrentColor;
  Form.Settings.CustomPaletteColors = PaletteGrid1->NumberOfColors();
  Form.Settings.LastEditMode = Form.Document.State.EditMode;
}
