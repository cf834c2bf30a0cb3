/*
 * Builds the Filters/Effects dialog: a tree of effect groups on the left with the applying method
 * and channel lists, the preview and three sliders in the centre, and the effect-specific options
 * on the right. Choosing a tree node writes its code into the hidden Edit11; UpdateControls then
 * shows only that code's controls and sets its slider ranges, and each control change calls
 * RefreshPreview. ProcessEffect gathers the control values into TEffectInputs through Inputs, runs
 * RunEffect and writes its outputs back to the controls and to the Gradients window, and
 * FinishEffect applies the applying method and the channel restore. The UpdatingControls flag
 * marks control changes made by code so handlers that test it do nothing, and the dialog registers
 * as listener of the Gradients and Texture windows and clears that on close and destruction.
 */
#include "dialogs/filters_dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "dialogs/color_swatch.h"
#include "dialogs/gradients_window.h"
#include "dialogs/hsv_box.h"
#include "dialogs/lslider.h"
#include "dialogs/radio_group.h"
#include "dialogs/texture_window.h"
#include "dialogs/up_down.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_placement.h"

// Each node is caption, effect code and depth; code -1 marks a heading, and a node hangs under the
// latest heading one level up, so "Linear" and "Circular" sit under the "Multicolor Gradient"
// heading. Not every code 0..63 has a node.
const std::vector<TEffectNode> FilterTreeNodes = {
    {"Sharpen - Blur", -1, 0},       {"Sharpen", 0, 1},
    {"Unsharp Mask", 61, 1},         {"Soft", 3, 1},
    {"Gaussian Blur", 22, 1},        {"Image Enhancement", -1, 0},
    {"Enhance Light", 55, 1},        {"Enhance Contrast 1", 56, 1},
    {"Enhance Contrast 2", 57, 1},   {"Enhance Colors", 59, 1},
    {"Artistic", -1, 0},             {"Oil Paint 1", 40, 1},
    {"Oil Paint 2", 41, 1},          {"Negative Variations", 63, 1},
    {"SplitLight", 20, 1},           {"Channels", -1, 0},
    {"Invert R", 48, 1},             {"Invert G", 49, 1},
    {"Invert B", 50, 1},             {"Invert R&G", 51, 1},
    {"Invert R&B", 52, 1},           {"Invert G&B", 53, 1},
    {"Color", -1, 0},                {"Boost Colors", 42, 1},
    {"Color Filter", 4, 1},          {"Colored Print", 26, 1},
    {"Colorize", 37, 1},             {"Colorize by Gradient", 43, 1},
    {"Color Twisting", 36, 1},       {"Dissolvence", 10, 1},
    {"Filter SIM", 45, 1},           {"Multicolor Gradient", -1, 1},
    {"Linear", 5, 2},                {"Circular", 46, 2},
    {"Sepia Classic", 54, 1},        {"Sepia Studio", 47, 1},
    {"Embossing", -1, 0},            {"Bumping", 33, 1},
    {"Convolution", 6, 1},           {"Emboss Gray", 11, 1},
    {"Erosion", 2, 1},               {"Layout", -1, 0},
    {"Buttonize", 18, 1},            {"Frame", 9, 1},
    {"Frame 3D", 44, 1},             {"Tiles", 14, 1},
    {"Miscellaneous", -1, 0},        {"Add Noise", 8, 1},
    {"Glass", 13, 1},                {"Mirror", 21, 1},
    {"Mosaic", 12, 1},               {"Pixel Shift", 32, 1},
    {"Plasma", 34, 1},               {"Ripple", 19, 1},
    {"Spray", 7, 1},                 {"Trace", 35, 1},
    {"Threshold Red", 15, 1},        {"Threshold Green", 16, 1},
    {"Threshold Blue", 17, 1},       {"Morphological", -1, 0},
    {"Despeckle", 27, 1},            {"Erode", 28, 1},
    {"Dilate", 29, 1},               {"Close", 30, 1},
    {"Open", 31, 1},                 {"Texture", -1, 0},
    {"Paper Canvas", 25, 1},         {"Texturize", 24, 1},
};

namespace {

// True when c appears in the list.
bool In(int c, std::initializer_list<int> codes) { return std::find(codes.begin(), codes.end(), c) != codes.end(); }


// A named combo box filled with the items, with the first item chosen.
QComboBox* Combo(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  for (const char* item : items) c->addItem(item);
  c->setCurrentIndex(0);
  return c;
}

}  // namespace

// BuildControls must come before BuildTree, which fills the tree created there.
TFiltersDialog::TFiltersDialog(TDialogHost& host, QWidget* parent) : TImageDialogBase(host, kSection, parent) {
  setObjectName("Form23");
  setWindowTitle("Filters/Effects");
  // Closing hides the dialog instead of deleting it, so the same object is shown again for later
  // effects.
  setAttribute(Qt::WA_DeleteOnClose, false);
  BuildControls();
  BuildTree();
  Host.AdjustFormToScreen(this, 800, 600);
  // The working pictures are made at the preview box's size.
  if (layout()) layout()->activate();
  // Every slider shows its position as hint.
  for (TLSlider* s : Sliders) s->setToolTip(QString::number(s->SliderPos()));
  // The dialog takes over as the windows' listener; the destructor and FormClose release it.
  if (TGradientsWindow* g = Host.GradientsWindow()) g->Listener = this;
  if (TTextureWindow* t = Host.TextureWindow()) t->Listener = this;
  // Any button drags the 1:1 view; letting go always recomputes the preview.
  Image1->OnMouseDown = [this](QMouseEvent* e) { BeginDrag(e); };
  // The drag ends before the refresh so the recomputed preview is not treated as part of a drag.
  Image1->OnMouseUp = [this](QMouseEvent*) {
    Dragging = false;
    RefreshPreview();
  };
  FormCreate();
  // extentBox_ is what Inputs hands to the effects as ExtentBox; it is computed only when the base
  // reports it is ready.
  if (Ready()) extentBox_ = EffectExtentBox(Host);
}

void TFiltersDialog::KeepOnScreen() {
  // The effect's controls change the dialog's size; it stays centred on the
  // screen, wholly on it and off the main menu bar (the centring measures it
  // at the size its controls give it).
  CentreWindowOnScreen(this);
}

TFiltersDialog::~TFiltersDialog() {
  // The listener is cleared only if it is still this dialog, so another owner that took over is
  // left in place.
  if (TGradientsWindow* g = Host.GradientsWindow(); g && g->Listener == this) g->Listener = nullptr;
  if (TTextureWindow* t = Host.TextureWindow(); t && t->Listener == this) t->Listener = nullptr;
}

void TFiltersDialog::BuildControls() {
  // --- Left: the tree, the applying method and the channels.
  Label10 = new QLabel("Filters List", this);
  Label10->setObjectName("Label10");
  TreeView1 = new QTreeWidget(this);
  TreeView1->setObjectName("TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setMinimumWidth(190);
  // itemClicked comes only from user clicks, so ShowEffect's setCurrentItem does not reach
  // TreeView1Click.
  connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { TreeView1Click(item); });

  GroupBox6 = new QGroupBox("Applying Method", this);
  GroupBox6->setObjectName("GroupBox6");
  ComboBox2 = new QComboBox(GroupBox6);
  ComboBox2->setObjectName("ComboBox2");
  for (const char* item : ApplyingMethodItems) ComboBox2->addItem(item);
  Label8 = new QLabel("Percent", GroupBox6);
  Label8->setObjectName("Label8");
  UpDown1 = new QSpinBox(GroupBox6);
  UpDown1->setObjectName("UpDown1");
  // The percent (0..100, step 2) is shown only for applying methods after the first
  // (ComboBox2Change).
  UpDown1->setRange(0, 100);
  UpDown1->setSingleStep(2);
  UpDown1->setValue(50);
  auto* methodLayout = new QGridLayout(GroupBox6);
  methodLayout->addWidget(ComboBox2, 0, 0, 1, 2);
  methodLayout->addWidget(Label8, 1, 0);
  methodLayout->addWidget(UpDown1, 1, 1);
  Label8->hide();
  UpDown1->hide();
  connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
  RefreshOnMouseUp(UpDown1);

  GroupBox5 = new QGroupBox("Channels", this);
  GroupBox5->setObjectName("GroupBox5");
  ComboBox7 = new QComboBox(GroupBox5);
  ComboBox7->setObjectName("ComboBox7");
  for (const char* item : ChannelItems) ComboBox7->addItem(item);
  (new QVBoxLayout(GroupBox5))->addWidget(ComboBox7);
  connect(ComboBox7, &QComboBox::activated, this, [this] { RefreshPreview(); });

  // --- Centre: the effect's name, the preview, the views and the sliders.
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  static_cast<QFrame*>(Panel1)->setFrameShape(QFrame::StyledPanel);
  Label2 = new QLabel(kNoFilterSelected, Panel1);
  Label2->setObjectName("Label2");
  Label2->setAlignment(Qt::AlignCenter);
  QFont bold = Label2->font();
  bold.setBold(true);
  Label2->setFont(bold);
  auto* nameLayout = new QVBoxLayout(Panel1);
  nameLayout->setContentsMargins(4, 2, 4, 2);
  nameLayout->addWidget(Label2);
  // The hidden, read-only edit holds the current effect code as text; Code parses it and falls
  // back to 0.
  Edit11 = new QLineEdit("0", this);
  Edit11->setObjectName("Edit11");
  Edit11->setReadOnly(true);
  Edit11->hide();

  ScrollBox1->setFixedSize(480, 360);

  Panel_sliders = new QFrame(this);
  Panel_sliders->setObjectName("Panel_sliders");
  static_cast<QFrame*>(Panel_sliders)->setFrameShape(QFrame::StyledPanel);
  auto* sliderLayout = new QVBoxLayout(Panel_sliders);
  sliderLayout->setContentsMargins(6, 4, 6, 4);
  sliderLayout->setSpacing(0);
  Label_NoOptions = new QLabel(kNoOptionsCaption, Panel_sliders);
  Label_NoOptions->setObjectName("Label_NoOptions");
  Label_NoOptions->setAlignment(Qt::AlignCenter);
  sliderLayout->addWidget(Label_NoOptions);
  FSpinEdit1 = new QDoubleSpinBox(Panel_sliders);
  FSpinEdit1->setObjectName("FSpinEdit1");
  // The defaults 1.55 and 3.5 match the TEffectInputs defaults for the "Unsharp Mask" radius and
  // amount.
  FSpinEdit1->setRange(0.65, 40);
  FSpinEdit1->setSingleStep(0.05);
  FSpinEdit1->setValue(1.55);
  FSpinEdit2 = new QDoubleSpinBox(Panel_sliders);
  FSpinEdit2->setObjectName("FSpinEdit2");
  FSpinEdit2->setRange(0, 100);
  FSpinEdit2->setSingleStep(0.25);
  FSpinEdit2->setValue(3.5);
  const char* captionNames[3] = {"Label1", "Label3", "Label4"};
  const char* valueNames[3] = {"Label15", "Label16", "Label17"};
  const char* sliderNames[3] = {"rxSlider1", "rxSlider2", "rxSlider3"};
  for (size_t i = 0; i < 3; ++i) {
    // The caption is centred in the panel on a row of its own; its value is
    // no part of the row's layout but stands 4 pixels after the caption
    // (PlaceValueLabels), so a longer value never moves the caption.
    auto* captionRow = new QWidget(Panel_sliders);
    auto* captionLayout = new QHBoxLayout(captionRow);
    captionLayout->setContentsMargins(0, 0, 0, 0);
    CaptionLabels[i] = new QLabel(captionRow);
    CaptionLabels[i]->setObjectName(captionNames[i]);
    CaptionLabels[i]->installEventFilter(this);
    captionLayout->addStretch(1);
    captionLayout->addWidget(CaptionLabels[i]);
    captionLayout->addStretch(1);
    ValueLabels[i] = new QLabel(captionRow);
    ValueLabels[i]->setObjectName(valueNames[i]);
    sliderLayout->addWidget(captionRow);
    Sliders[i] = new TLSlider(Panel_sliders);
    Sliders[i]->setObjectName(sliderNames[i]);
    Sliders[i]->setFixedSize(270, 24);
    Sliders[i]->SetSliderWidth(17);
    Sliders[i]->SetSliderHeight(9);
    Sliders[i]->SetSliderColor(clBlack);
    Sliders[i]->SetSliderPos(0);
    Sliders[i]->setCursor(Qt::PointingHandCursor);
    TLSlider* s = Sliders[i];
    // Both the dragging and the final events run the same handler, so the preview follows the
    // slider while it moves; the handler serves all three sliders and finds which one by pointer.
    Sliders[i]->OnChanging = [this, s](QObject*, int&, TSlider) { rxSlider1Change(s); };
    Sliders[i]->OnChange = [this, s](QObject*, int&, TSlider) { rxSlider1Change(s); };
    auto* controlRow = new QHBoxLayout;
    controlRow->addStretch(1);
    controlRow->addWidget(Sliders[i]);
    // The spin edits share the rows of sliders 1 and 2; for code 61 they stand in for those
    // sliders, which UpdateControls keeps hidden.
    if (i == 0) controlRow->addWidget(FSpinEdit1);
    if (i == 1) controlRow->addWidget(FSpinEdit2);
    controlRow->addStretch(1);
    sliderLayout->addLayout(controlRow);
  }
  connect(FSpinEdit1, &QDoubleSpinBox::valueChanged, this, [this] { FSpinEditChange(0); });
  connect(FSpinEdit2, &QDoubleSpinBox::valueChanged, this, [this] { FSpinEditChange(1); });

  // --- Right: the effect's own options.
  GroupBox3 = new QGroupBox(this);
  GroupBox3->setObjectName("GroupBox3");
  Label6 = new QLabel("Blend:", GroupBox3);
  Label6->setObjectName("Label6");
  ComboBox4 = new QComboBox(GroupBox3);
  ComboBox4->setObjectName("ComboBox4");
  for (const char* name : PixelBlendModeNames) ComboBox4->addItem(name);
  ComboBox5 = Combo(GroupBox3, "ComboBox5", {"No Preserve", "Preserve lum. 1", "Preserve lum. 2 "});
  // As designed no item is chosen and the list shows its own text (read as
  // "No Preserve"); scaling the form to the screen then chooses item 0.
  ComboBox5->setPlaceholderText(kPreserveLumOff);
  // With no item chosen the index is -1, which Inputs turns into 0.
  ComboBox5->setCurrentIndex(-1);
  ComboBox6 = new QComboBox(GroupBox3);
  ComboBox6->setObjectName("ComboBox6");
  for (const char* item : PhotoFilterItems) ComboBox6->addItem(item);
  ComboBox8 = Combo(GroupBox3, "ComboBox8", {"Sepia 1", "Sepia 2", "Sepia 3", "Sepia 4", "Sepia 5"});
  ComboBox1 = new QComboBox(GroupBox3);
  ComboBox1->setObjectName("ComboBox1");
  for (const char* item : ColorizeItems) ComboBox1->addItem(item);
  CheckBox1 = new QCheckBox("Colored", GroupBox3);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox3 = new QCheckBox("Black&White", GroupBox3);
  CheckBox3->setObjectName("CheckBox3");
  BitBtn3 = new QPushButton("Gradient..", GroupBox3);
  BitBtn3->setObjectName("BitBtn3");
  Shape1 = new TColorSwatch(GroupBox3);
  Shape1->setObjectName("Shape1");
  Shape1->setFixedSize(40, 22);
  auto* optionsLayout = new QGridLayout(GroupBox3);
  optionsLayout->addWidget(Label6, 0, 0);
  optionsLayout->addWidget(ComboBox4, 0, 1);
  optionsLayout->addWidget(ComboBox5, 1, 0, 1, 2);
  optionsLayout->addWidget(ComboBox6, 2, 0, 1, 2);
  optionsLayout->addWidget(ComboBox8, 3, 0, 1, 2);
  optionsLayout->addWidget(ComboBox1, 4, 0, 1, 2);
  optionsLayout->addWidget(CheckBox1, 5, 0, 1, 2);
  optionsLayout->addWidget(CheckBox3, 6, 0, 1, 2);
  optionsLayout->addWidget(BitBtn3, 7, 0);
  optionsLayout->addWidget(Shape1, 7, 1);
  for (QComboBox* c : {ComboBox4, ComboBox5, ComboBox8, ComboBox1})
    connect(c, &QComboBox::activated, this, [this] { RefreshPreview(); });
  connect(ComboBox6, &QComboBox::activated, this, [this] { RefreshPreview(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(CheckBox3, &QCheckBox::clicked, this, [this] { RefreshPreview(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  // Letting go of the colour swatch opens the host's colour chooser.
  Shape1->OnMouseUp = [this](Qt::MouseButton, QPoint) { Shape1MouseUp(); };

  GroupBox4 = new QGroupBox(this);
  GroupBox4->setObjectName("GroupBox4");
  HSVBox1 = new THSVBox(GroupBox4);
  HSVBox1->setFixedSize(170, 110);
  (new QVBoxLayout(GroupBox4))->addWidget(HSVBox1);
  HSVBox1->OnChange = [this] { HSVBox1Change(); };

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setFixedHeight(90);

  RadioGroup1 = new TRadioGroup("Noise Type :", {"Pixel Color Noise", "Pixel Mono Noise"}, this);
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup2 = new TRadioGroup("Ripple type :", {"Decreasing", "Increasing", "Random"}, this);
  RadioGroup2->setObjectName("RadioGroup2");
  RadioGroup3 = new TRadioGroup("Light Position", {"No Light", "T. Right", "T. Left", "B. Right", "B. Left"}, this);
  RadioGroup3->setObjectName("RadioGroup3");
  RadioGroup4 = new TRadioGroup("Light Position", {"Top Right", "Top Left"}, this);
  RadioGroup4->setObjectName("RadioGroup4");
  for (TRadioGroup* g : {RadioGroup1, RadioGroup2, RadioGroup3, RadioGroup4}) g->OnClick = [this] { RefreshPreview(); };

  GroupBox7 = new QGroupBox("Color Twisting Matrix", this);
  GroupBox7->setObjectName("GroupBox7");
  auto* matrix = new QGridLayout(GroupBox7);
  const char* rows[3] = {"Red", "Green", "Blue"};
  for (int r = 0; r < 3; ++r) {
    matrix->addWidget(new QLabel(rows[r], GroupBox7), r, 0);
    for (int c = 0; c < 3; ++c) {
      auto* s = new TStepSpinBox(GroupBox7);
      // The nine spin boxes are named UpDown11 to UpDown19 row by row.
      s->setObjectName(QString("UpDown%1").arg(11 + r * 3 + c));
      s->setRange(-255, 255);
      // The matrix starts as the identity: 255 on the diagonal, 0 elsewhere.
      s->setValue(r == c ? 255 : 0);
      s->installEventFilter(this);
      MatrixUpDowns[size_t(r * 3 + c)] = s;
      matrix->addWidget(s, r, c + 1);
      s->OnStep = [this, s] {
        // Holding an arrow steps faster the further the value went from
        // where the mouse went down.
        s->setSingleStep(Round(std::abs(s->value() - MatrixStartPosition) * 0.08) + 1);
        // Without "Instant Preview" the matrix refreshes only when the mouse is released
        // (eventFilter).
        if (!UpdatingControls && CheckBox2->isChecked()) RefreshPreview();
      };
    }
  }
  BitBtn4 = new QPushButton("Reset", GroupBox7);
  BitBtn4->setObjectName("BitBtn4");
  CheckBox2 = new QCheckBox("Instant Preview", GroupBox7);
  CheckBox2->setObjectName("CheckBox2");
  matrix->addWidget(BitBtn4, 3, 1);
  matrix->addWidget(CheckBox2, 3, 2, 1, 2);
  connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });

  GroupBox1 = new QGroupBox("Preset Filters :", this);
  GroupBox1->setObjectName("GroupBox1");
  ComboBox_ConvFilters = new QComboBox(GroupBox1);
  ComboBox_ConvFilters->setObjectName("ComboBox_ConvFilters");
  for (const TConvolutionPreset& p : ConvolutionPresets) ComboBox_ConvFilters->addItem(p.Name);
  auto* grid = new QGridLayout(GroupBox1);
  grid->setSpacing(1);
  grid->addWidget(ComboBox_ConvFilters, 0, 0, 1, 5);
  for (int i = 0; i < 25; ++i) {
    auto* s = new QSpinBox(GroupBox1);
    s->setObjectName(QString("UpDownF%1").arg(i + 1));
    s->setRange(-100, 100);
    s->setAlignment(Qt::AlignRight);
    s->setFixedWidth(42);
    GridUpDowns[size_t(i)] = s;
    // Weight i goes to row 1 + i / 5, column i % 5 under the preset list; e.g. i = 12 is the
    // centre at row 3, column 2.
    grid->addWidget(s, 1 + i / 5, i % 5);
    RefreshOnMouseUp(s, true);
  }
  BitBtn5 = new QPushButton("Reset", GroupBox1);
  BitBtn5->setObjectName("BitBtn5");
  grid->addWidget(BitBtn5, 6, 0, 1, 5);
  connect(ComboBox_ConvFilters, &QComboBox::activated, this, [this] { ComboBox_ConvFiltersChange(); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
  // The flag is held while the grid takes preset 0's weights so handlers that test it ignore these
  // settings.
  UpdatingControls = true;
  SetGrid(ConvolutionPresets[0].Kernel);
  UpdatingControls = false;

  // --- The form.
  auto* left = new QVBoxLayout;
  left->addWidget(Label10);
  left->addWidget(TreeView1, 1);
  left->addWidget(GroupBox6);
  left->addWidget(GroupBox5);
  auto* views = new QHBoxLayout;
  views->addWidget(SpeedButton1);
  views->addWidget(SpeedButton2);
  views->addStretch(1);
  views->addWidget(PreviewBtn);
  auto* centre = new QVBoxLayout;
  centre->addWidget(Panel1);
  centre->addWidget(ScrollBox1);
  centre->addLayout(views);
  centre->addWidget(Panel_sliders);
  centre->addStretch(1);
  auto* right = new QVBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{GroupBox3, GroupBox4, Memo1, RadioGroup1, RadioGroup2, RadioGroup3,
                                                    RadioGroup4, GroupBox7, GroupBox1})
    right->addWidget(w);
  right->addStretch(1);
  auto* rightHolder = new QWidget(this);
  rightHolder->setLayout(right);
  // The right column has a fixed width so showing and hiding options there does not change the
  // dialog's width.
  rightHolder->setFixedWidth(270);
  right->setContentsMargins(0, 0, 0, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnApply);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addLayout(centre);
  columns->addWidget(rightHolder);
  auto* form = new QVBoxLayout(this);
  form->addLayout(columns, 1);
  form->addLayout(buttons);
  // With a fixed-size constraint the dialog always takes its layout's size hint, so showing or
  // hiding an effect's controls resizes it; KeepOnScreen re-centres it afterwards.
  form->setSizeConstraint(QLayout::SetFixedSize);
}

// parents[d] holds the latest heading at depth d and a node at depth d attaches to parents[d - 1],
// so a heading one level up must come earlier in FilterTreeNodes; only headings (code < 0) become
// parents. Each item keeps its code in Qt::UserRole.
void TFiltersDialog::BuildTree() {
  std::vector<QTreeWidgetItem*> parents;
  for (const TEffectNode& n : FilterTreeNodes) {
    QTreeWidgetItem* item = n.Depth == 0 ? new QTreeWidgetItem(TreeView1)
                                         : new QTreeWidgetItem(parents[size_t(n.Depth - 1)]);
    item->setText(0, n.Caption);
    item->setData(0, Qt::UserRole, n.Code);
    if (n.Code < 0) {
      if (parents.size() <= size_t(n.Depth)) parents.resize(size_t(n.Depth) + 1);
      parents[size_t(n.Depth)] = item;
    }
  }
}

// Walks the whole tree depth-first and returns the first node with that code; every heading
// carries -1, which ShowEffect avoids by clamping codes to 0 or more.
QTreeWidgetItem* TFiltersDialog::NodeOf(int code) const {
  QTreeWidgetItemIterator it(TreeView1);
  for (; *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toInt() == code) return *it;
  return nullptr;
}

int TFiltersDialog::Code() const {
  bool ok = false;
  const int code = Edit11->text().toInt(&ok);
  return ok ? code : 0;
}

TColor TFiltersDialog::DialogColor() const { return Shape1->Color(); }

// The swatch and the HSV box always get the same colour.
void TFiltersDialog::SetDialogColor(TColor color) {
  Shape1->SetColor(color);
  HSVBox1->SetColor(color);
}

// --- Operations --------------------------------------------------------------------------------

void TFiltersDialog::LoadZoomSetting() {
  // The flag is held so the HSV box's colour change does not refresh the preview while the zoom
  // settings load; the host's current colour becomes the dialog colour.
  UpdatingControls = true;
  TImageDialogBase::LoadZoomSetting();
  Shape1->SetColor(Host.CurrentColor());
  HSVBox1->setEnabled(false);
  HSVBox1->SetColor(Host.CurrentColor());
  HSVBox1->setEnabled(true);
  UpdatingControls = false;
}

// KeepOnScreen runs before showing, at the size of the previous effect's controls, and again after
// UpdateControls at the new size. Negative codes become 0.
void TFiltersDialog::ShowEffect(int code) {
  KeepOnScreen();
  show();
  UpdatingControls = true;
  code = std::max(0, code);
  if (QTreeWidgetItem* node = NodeOf(code)) {
    TreeView1->setCurrentItem(node);
    TreeView1->scrollToItem(node);
  }
  Edit11->setText(QString::number(code));
  UpdateControls();
  UpdatingControls = false;
  KeepOnScreen();
  RefreshPreviewCentred();
  PlaceImage();
}

void TFiltersDialog::UpdateControls() {
  const int c = Code();
  const TEffectRow& row = EffectRow(c);
  const bool inTable = c >= 0 && c < kEffectCount;
  // Negative codes leave the name as it is; codes past the table take the empty row's name.
  if (c >= 0) Label2->setText(inTable ? EffectNames[size_t(c)] : row.Name);
  const uint8_t flags = inTable ? EffectSliderFlags[size_t(c)] : 0;
  CheckBox1->setText("Colored");
  // Apply is enabled only for effects whose pixel routine exists.
  btnApply->setEnabled(row.Available());
  // Everything effect-specific hides, then the code's own controls show.
  Label6->hide();
  // The two spin edits show only for "Unsharp Mask" (61).
  FSpinEdit1->setVisible(c == 61);
  FSpinEdit2->setVisible(c == 61);
  for (QLabel* l : ValueLabels) l->hide();
  for (TLSlider* s : Sliders) s->hide();
  for (QWidget* w : std::initializer_list<QWidget*>{RadioGroup1, RadioGroup2, RadioGroup3, RadioGroup4, GroupBox3,
                                                    GroupBox4, GroupBox7, ComboBox1, ComboBox4, ComboBox5, ComboBox6,
                                                    ComboBox8, Memo1, BitBtn3, CheckBox1, CheckBox3, Shape1})
    w->hide();
  if (c == 45) CheckBox3->show();
  if (c == 44) RadioGroup4->show();
  if (c == 18) {
    RadioGroup3->show();
    Shape1->show();
  }
  if (c == 4) ComboBox5->show();
  if (c == 47) ComboBox8->show();
  if (c == 14) {
    CheckBox1->show();
    CheckBox1->setText("Warhol Effect");
  }
  // Codes that use a blend mode show the blend list with its label.
  if (In(c, {4, 9, 10, 24, 32, 42, 44})) {
    ComboBox4->show();
    Label6->show();
  }
  if (In(c, {5, 43, 46})) BitBtn3->show();
  if (c == 8) RadioGroup1->show();
  if (c == 19) RadioGroup2->show();
  if (c == 36) GroupBox7->show();
  if (c == 37) ComboBox1->show();
  // Codes that take a colour show the HSV box and the swatch.
  if (In(c, {4, 9, 10, 18, 37, 44, 45, 62, 63})) {
    GroupBox4->show();
    Shape1->show();
  }
  // The options box is shown for every code that uses one of its children; those children were
  // hidden above and each shows on its own condition.
  if (In(c, {4, 5, 9, 10, 14, 18, 32, 37, 42, 43, 44, 45, 46, 47, 62, 63})) GroupBox3->show();
  if (c == 45) ComboBox6->show();
  for (int i = 0; i < 3; ++i) {
    const bool shown = (flags & (kEffectSlider1 << i)) != 0;
    // For code 61 sliders 1 and 2 stay hidden behind the spin edits while their captions still
    // show; slider 3 follows its flag.
    if (c != 61 || i == 2) {
      Sliders[size_t(i)]->setVisible(shown);
      ValueLabels[size_t(i)]->setVisible(shown);
    }
    CaptionLabels[size_t(i)]->setVisible(shown);
    CaptionLabels[size_t(i)]->setText(inTable ? EffectSliderCaptions[size_t(c)][size_t(i)] : "");
  }
  GroupBox1->setVisible((flags & kEffectGrid) != 0);
  // Ranges are reset only for codes up to 61 whose row does not keep them; e.g. a HalfWidth
  // maximum on an 800-pixel-wide picture becomes 400.
  if (c <= 61 && !row.KeepRanges)
    for (int i = 0; i < 3; ++i) {
      if (!(flags & (kEffectSlider1 << i)) || (c == 61 && i < 2)) continue;
      int lo = 0, hi = 100;
      SliderRangeFor(row, i, Host.PictureWidth(), Host.PictureHeight(), lo, hi);
      Sliders[size_t(i)]->SetMinValue(lo);
      Sliders[size_t(i)]->SetMaxValue(hi);
    }
  // "Boost Colors" (42) always starts its second slider at 50.
  if (c == 42) {
    Sliders[1]->setEnabled(false);
    Sliders[1]->SetSliderPos(50);
    Sliders[1]->setEnabled(true);
  }
  for (size_t i = 0; i < 3; ++i) ValueLabels[i]->setText(QString::number(Sliders[i]->SliderPos()));
  bool anySlider = false;
  for (TLSlider* s : Sliders) anySlider = anySlider || !s->isHidden();
  // Code 61 counts as having options even though its first two sliders are hidden.
  anySlider = anySlider || c == 61;
  Label_NoOptions->setVisible(!anySlider);
  PlaceValueLabels();
}

void TFiltersDialog::PlaceValueLabels() {
  // The caption rows centre their labels; the values follow the sliders and
  // stand 4 pixels after their captions.
  for (size_t i = 0; i < 3; ++i) {
    // For code 61 the first two value labels show the spin edits' values (FSpinEditChange), so
    // they are not overwritten with slider positions.
    if (!ValueLabels[i]->isHidden() && (Code() != 61 || i == 2))
      ValueLabels[i]->setText(QString::number(Sliders[i]->SliderPos()));
    PlaceValueLabel(i);
  }
}

void TFiltersDialog::PlaceValueLabel(size_t i) {
  const QLabel* caption = CaptionLabels[i];
  QLabel* value = ValueLabels[i];
  // E.g. a caption at x 100 and 60 wide puts its value at x 164, on the caption's row and as tall
  // as the caption.
  value->setGeometry(caption->x() + caption->width() + 4, caption->y(), value->sizeHint().width(),
                     caption->height());
}

// A visible texture window is left where it is when the dialog's top is at least half the window's
// height down; otherwise the window goes to the top of the screen, the dialog moves just below it,
// and the dialog gets the focus back.
void TFiltersDialog::PlaceTextureWindow() {
  TTextureWindow* t = Host.TextureWindow();
  if (!t) return;
  if (t->isVisible() && frameGeometry().top() >= t->frameGeometry().height() / 2) return;
  t->show();
  move(frameGeometry().left(), t->frameGeometry().height());
  t->move(t->frameGeometry().left(), 0);
  activateWindow();
}

// The place is not used. Preserve, photo filter and both light positions have -1 turned into 0,
// while blend, sepia, colorize, noise and ripple indexes pass as they are. Without a Gradients
// window the gradient and ramp pointers stay null; otherwise they point into that window's
// members.
TEffectInputs TFiltersDialog::Inputs(const TPreviewPlace&) const {
  TEffectInputs in;
  in.S1 = Sliders[0]->SliderPos();
  in.S2 = Sliders[1]->SliderPos();
  in.S3 = Sliders[2]->SliderPos();
  in.Radius = FSpinEdit1->value();
  in.Amount = FSpinEdit2->value();
  in.Color = DialogColor();
  in.Blend = ComboBox4->currentIndex();
  in.Preserve = std::max(0, ComboBox5->currentIndex());
  in.PhotoFilter = std::max(0, ComboBox6->currentIndex());
  in.SepiaStyle = ComboBox8->currentIndex();
  in.ColorizeMode = ComboBox1->currentIndex();
  in.Warhol = CheckBox1->isChecked();
  in.BlackWhite = CheckBox3->isChecked();
  in.NoiseType = RadioGroup1->ItemIndex();
  in.RippleType = RadioGroup2->ItemIndex();
  in.ButtonLight = std::max(0, RadioGroup3->ItemIndex());
  in.FrameLight = std::max(0, RadioGroup4->ItemIndex());
  for (size_t i = 0; i < 9; ++i) in.Matrix[i] = MatrixUpDowns[i]->value();
  for (size_t i = 0; i < 25; ++i) in.Kernel[i] = GridUpDowns[i]->value();
  if (TGradientsWindow* g = Host.GradientsWindow()) {
    in.Gradient = &g->FGradient;
    in.GradientBlend = g->FBlendMode;
    in.Ramp = &g->FColorRamp;
  }
  in.ExtentBox = extentBox_;
  const std::string textureFile = Host.CurrentTextureFile();
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path give false instead of throwing.
  in.TextureFileExists = !textureFile.empty() && std::filesystem::is_regular_file(textureFile, ec);
  // The callable captures this, so it must not be called after the dialog is gone.
  in.LoadTexture = [this, textureFile](TBitmap& texture) { Host.LoadTexture(texture, textureFile, false, false); };
  return in;
}

// "Frame", "Texturize", "Paper Canvas" and "Frame 3D" bring the texture window into view; any
// other code hides it.
void TFiltersDialog::BeforeProcess(int code) {
  if (In(code, {9, 24, 25, 44}))
    PlaceTextureWindow();
  else if (TTextureWindow* t = Host.TextureWindow())
    t->hide();
}

void TFiltersDialog::ProcessEffect(int code, TBitmap& picture, const TPreviewPlace& place) {
  if (!EffectRow(code).Available()) return;
  const TEffectInputs in = Inputs(place);
  // "Texturize" and "Paper Canvas" without a texture file show a message and leave the picture
  // unchanged.
  if (In(code, {24, 25}) && !in.TextureFileExists) {
    MessageDlg(kSelectTextureFirst, mtInformation, mbOK);
    return;
  }
  TEffectOutputs out;
  RunEffect(code, picture, place, in, out, Host.PixelLib());
  // "Filter SIM" with a chosen filter takes its colour and shows its texts in the memo; with none
  // the memo hides.
  if (code == 45) {
    if (out.FilterChosen) {
      SetDialogColor(out.FilterColor);
      Memo1->show();
      Memo1->clear();
      Memo1->appendPlainText(QString::fromStdString(out.FilterName + " : " + out.FilterClass));
      Memo1->appendPlainText(QString::fromStdString(out.FilterDescription));
    } else {
      Memo1->hide();
    }
  }
  if (out.GradientGeometry)
    if (TGradientsWindow* g = Host.GradientsWindow()) {
      g->FGradientType = out.GradientType;
      // A linear gradient (type 0) receives the angle; a circular one receives the centre.
      if (out.GradientType == 0) {
        g->FAngle = out.GradientAngle;
      } else {
        g->FCenterX = out.GradientCentreX;
        g->FCenterY = out.GradientCentreY;
      }
      g->UpdatePreview();
    }
}

bool TFiltersDialog::FinishNeedsUnchanged() const {
  // Both an applying method and a channel choice need the unchanged picture o in FinishEffect.
  return ComboBox2->currentIndex() >= 1 || ComboBox7->currentIndex() >= 1;
}

void TFiltersDialog::FinishEffect(TBitmap& b, const TBitmap& o, const TPreviewPlace& p) {
  const TRect& r = p.R;
  Tmypix& pix = Host.PixelLib();
  // The applying method runs first, so the channels restored afterwards come straight from o.
  FinishApplyingMethod(ComboBox2->currentIndex(), UpDown1->value(), extentBox_, o, b, p);
  // The channels the item does not name come back from the unchanged picture.
  static constexpr bool kRestore[7][3] = {{false, false, false}, {false, true, true}, {true, false, true},
                                          {true, true, false},   {false, false, true}, {false, true, false},
                                          {true, false, false}};
  const int ch = ComboBox7->currentIndex();
  // Item 0 and any index outside 1..6 restore no channel.
  if (ch >= 1 && ch <= 6)
    pix.RestoreChannels(b, o, r.Left, r.Top, r.Right, r.Bottom, kRestore[ch][0], kRestore[ch][1], kRestore[ch][2]);
}

void TFiltersDialog::AfterRefresh() {
  const int c = Code();
  // Only the gradient effects ("Linear", "Colorize by Gradient", "Circular") bring their window
  // back.
  if (!In(c, {5, 43, 46})) return;
  // The gradient effects keep their window in view; a window that fails to
  // show leaves the preview as it is.
  try {
    TGradientsWindow* g = Host.GradientsWindow();
    if (g && !g->isActiveWindow()) g->show();
  } catch (...) {
  }
}

void TFiltersDialog::FormShow() {
  // The Gradients window hides when the dialog shows; AfterRefresh shows it again for the gradient
  // effects.
  if (TGradientsWindow* g = Host.GradientsWindow()) g->hide();
}

void TFiltersDialog::FormClose() {
  if (TGradientsWindow* g = Host.GradientsWindow()) {
    g->hide();
    if (g->Listener == this) g->Listener = nullptr;
  }
  if (TTextureWindow* t = Host.TextureWindow()) {
    t->hide();
    if (t->Listener == this) t->Listener = nullptr;
  }
  // The dialog's colour goes back to the host as its current colour.
  Host.SetCurrentColor(DialogColor());
}

// --- Handlers ----------------------------------------------------------------------------------

void TFiltersDialog::TreeView1Click(QTreeWidgetItem* item) {
  // Clicks while controls are being set, and clicks on headings (code < 0), change nothing.
  if (!item || UpdatingControls) return;
  const int code = item->data(0, Qt::UserRole).toInt();
  if (code < 0) return;
  Edit11->setText(QString::number(code));
  UpdateControls();
  RefreshPreview();
}

void TFiltersDialog::rxSlider1Change(TLSlider* slider) {
  slider->setToolTip(QString::number(slider->SliderPos()));
  for (size_t i = 0; i < 3; ++i)
    if (Sliders[i] == slider) ValueLabels[i]->setText(QString::number(slider->SliderPos()));
  RefreshPreview();
}

void TFiltersDialog::FSpinEditChange(int which) {
  QDoubleSpinBox* edit = which == 0 ? FSpinEdit1 : FSpinEdit2;
  // Text the spin box cannot accept refreshes nothing.
  if (!edit->hasAcceptableInput()) return;
  RefreshPreview();
  char text[32];
  // Two decimals, e.g. 1.55 shows as "1.55"; the label of the matching slider row shows it.
  std::snprintf(text, sizeof text, "%3.2f", edit->value());
  ValueLabels[size_t(which)]->setText(text);
  ValueLabels[size_t(which)]->show();
  PlaceValueLabel(size_t(which));
}

void TFiltersDialog::ComboBox2Change() {
  const bool percent = ComboBox2->currentIndex() > 0;
  UpDown1->setVisible(percent);
  Label8->setVisible(percent);
  RefreshPreview();
}

void TFiltersDialog::SetGrid(const std::array<int, 25>& kernel) {
  for (size_t i = 0; i < 25; ++i) GridUpDowns[i]->setValue(kernel[i]);
}

void TFiltersDialog::ComboBox_ConvFiltersChange() {
  // With no preset chosen (-1) the first preset is used; its divisor goes to the first slider.
  const int i = std::max(0, ComboBox_ConvFilters->currentIndex());
  UpdatingControls = true;
  SetGrid(ConvolutionPresets[size_t(i)].Kernel);
  Sliders[0]->SetSliderPos(ConvolutionPresets[size_t(i)].Divisor);
  ValueLabels[0]->setText(QString::number(Sliders[0]->SliderPos()));
  UpdatingControls = false;
  RefreshPreview();
}

void TFiltersDialog::BitBtn4Click() {
  UpdatingControls = true;
  // i % 4 == 0 picks indexes 0, 4 and 8, the diagonal of the 3 x 3 matrix.
  for (size_t i = 0; i < 9; ++i) MatrixUpDowns[i]->setValue(i % 4 == 0 ? 255 : 0);
  UpdatingControls = false;
  RefreshPreview();
}

void TFiltersDialog::BitBtn5Click() {
  std::array<int, 25> kernel{};
  // A single centre weight of 1 with divisor 1 leaves every pixel as it is.
  kernel[12] = 1;
  UpdatingControls = true;
  SetGrid(kernel);
  Sliders[0]->SetSliderPos(1);
  ValueLabels[0]->setText(QString::number(Sliders[0]->SliderPos()));
  UpdatingControls = false;
  RefreshPreview();
}

void TFiltersDialog::HSVBox1Change() {
  if (UpdatingControls) return;
  Shape1->SetColor(HSVBox1->Color());
  // Choosing a colour while "Filter SIM" shows a filter switches the list to "Custom" (item 0).
  if (Code() == 45 && ComboBox6->currentIndex() > 0) ComboBox6->setCurrentIndex(0);
  RefreshPreview();
}

void TFiltersDialog::Shape1MouseUp() {
  TColor c = DialogColor();
  if (Host.ChooseColor(c)) SetDialogColor(c);
  RefreshPreview();
}

// Ticking the box also hides the swatch and the HSV box before the refresh.
void TFiltersDialog::CheckBox1Click() {
  Shape1->hide();
  GroupBox4->hide();
  RefreshPreview();
}

void TFiltersDialog::BitBtn3Click() {
  if (TGradientsWindow* g = Host.GradientsWindow()) {
    g->show();
    g->raise();
  }
}

// Moves and resizes of a caption carry its value label along; a press on a matrix spin box records
// the start value for the step speed, and the release resets the step to 1 and refreshes. Every
// event is still passed to the base class, so none is consumed here.
bool TFiltersDialog::eventFilter(QObject* watched, QEvent* event) {
  // The row's layout moves a caption when its text or the panel changes;
  // its value goes along.
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
    for (size_t i = 0; i < 3; ++i)
      if (watched == CaptionLabels[i]) PlaceValueLabel(i);
  for (size_t i = 0; i < 9; ++i) {
    if (watched != MatrixUpDowns[i]) continue;
    if (event->type() == QEvent::MouseButtonPress) {
      MatrixStartPosition = MatrixUpDowns[i]->value();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      MatrixUpDowns[i]->setSingleStep(1);
      RefreshPreview();
    }
  }
  return TImageDialogBase::eventFilter(watched, event);
}
