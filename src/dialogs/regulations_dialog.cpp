/*
 * Draws a level histogram and builds the Regulations dialog, which previews one adjustment at a
 * time on top of TImageDialogBase. Choosing a row in the adjustment list sets AdjustmentCode;
 * UpdateControls then shows only the controls that code uses and resets the sliders. Each refresh
 * gathers the controls into TAdjustmentInputs and runs RunAdjustment in ProcessEffect.
 * FinishEffect then applies the colour mask, auto stretch and applying method to that result, and
 * it does so only after ProcessEffect has set processed_. UpdatingControls is raised while code
 * moves controls, so their handlers do not refresh. Levels are kept per channel and colour-balance
 * values per tone range while one adjustment stays chosen.
 */
#include "dialogs/regulations_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/color_swatch.h"
#include "dialogs/dialog_protocol.h"
#include "dialogs/effect_table.h"
#include "dialogs/lslider.h"
#include "dialogs/picture_combo_box.h"
#include "dialogs/radio_group.h"
#include "dialogs/rgb_curves.h"
#include "imaging/ie_routines.h"
#include "pixel/bitmap_editor.h"

// --- THistogramBox -------------------------------------------------------------------------------

THistogramBox::THistogramBox(QWidget* parent) : QWidget(parent) { setMinimumSize(200, 80); }

void THistogramBox::SetFromBitmap(const TBitmap& picture, const TRect& rect, int channel) {
  // The counts are cleared first, so a picture that is not 24-bit, or a rectangle outside it,
  // leaves an empty histogram. The rectangle is clamped to the picture, with right and bottom
  // exclusive.
  counts_.fill(0);
  if (picture.PixelFormat() != pf24bit) return;
  const int x0 = std::max(0, rect.Left), x1 = std::min(picture.Width(), rect.Right);
  const int y0 = std::max(0, rect.Top), y1 = std::min(picture.Height(), rect.Bottom);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* p = picture.ScanLine(y) + size_t(x0) * 3;
    for (int x = x0; x < x1; ++x, p += 3) {
      // Master counts grey as the processing component's histogram does.
      const int v = channel == 1   ? p[2]
                    : channel == 2 ? p[1]
                    : channel == 3 ? p[0]
                                   : RGBLuminance(MakeRGB(p[2], p[1], p[0]));
      ++counts_[size_t(v)];
    }
  }
  update();
}

void THistogramBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(Qt::black);
  // The horizontal labels: the levels under their places on the level axis.
  QFont font = painter.font();
  font.setPixelSize(9);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const int labelsTop = height() - metrics.height();
  const int w = std::max(1, width());
  for (const int level : {0, 64, 128, 192, 255}) {
    const QString text = QString::number(level);
    // Each level is placed on a scale of w - 1 pixels. For example, on a box 256 wide, level 128
    // lands at Round(128 / 255 * 255) = 128.
    const int x = Round(level / 255.0 * (w - 1));
    // The clamp keeps each label inside the box. The 0 label would otherwise start left of the
    // edge, and the 255 label would run past the right edge.
    const int left = std::clamp(x - metrics.horizontalAdvance(text) / 2, 0, w - metrics.horizontalAdvance(text));
    painter.drawLine(x, labelsTop - 3, x, labelsTop - 1);
    painter.drawText(QRect(left, labelsTop, metrics.horizontalAdvance(text), metrics.height()), Qt::AlignCenter, text);
  }
  const uint32_t top = *std::max_element(counts_.begin(), counts_.end());
  // When every count is 0, only the labels are drawn.
  if (top == 0) return;
  const int base = labelsTop - 4;  // the bars stand on the ticks
  for (int x = 0; x < width(); ++x) {
    // Each pixel column shows one level, x * 256 / w. A box 256 wide shows one level per column,
    // and a box 512 wide shows each level over two columns; the min keeps the index at most 255.
    const uint32_t c = counts_[size_t(std::min(255, x * 256 / w))];
    // Bars are scaled to the tallest count. For example, a count half the top one draws a bar half
    // the height above the ticks.
    if (c > 0) painter.drawLine(x, base, x, base - int(double(c) / top * base));
  }
}

// --- TRegulationsDialog --------------------------------------------------------------------------

namespace {

QComboBox* Combo(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  for (const char* item : items) c->addItem(item);
  c->setCurrentIndex(0);
  return c;
}

// The mask colours of the colour-mask list after "Master".
constexpr TColor kMaskColors[6] = {RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255),
                                   RGB(0, 255, 255), RGB(255, 255, 0), RGB(255, 0, 255)};

}  // namespace

TRegulationsDialog::TRegulationsDialog(TDialogHost& host, QWidget* parent) : TImageDialogBase(host, kSection, parent) {
  setObjectName("Form20");
  setWindowTitle("Regulations");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // The dialog is not deleted on close, so it can be shown again with its controls and settings as
  // they were.
  setAttribute(Qt::WA_DeleteOnClose, false);
  BuildControls();
  Host.AdjustFormToScreen(this, 800, 600);
  if (layout()) layout()->activate();
  ResetLevels();
  ResetColorBalance();
  // Apply also returns the controls to neutral.
  disconnect(btnApply, &QPushButton::clicked, this, nullptr);
  connect(btnApply, &QPushButton::clicked, this, [this] { ApplyClicked(); });
  // Before/after shows the working picture as it is, as picking does: a
  // layer's colour half without the checkerboard.
  disconnect(PreviewBtn, &QToolButton::pressed, this, nullptr);
  connect(PreviewBtn, &QToolButton::pressed, this, [this] { ShowUnprocessed(); });
  // While a colour is being picked, presses and moves are not passed to the base, and the release
  // picks a colour instead of finishing a drag.
  Image1->OnMouseDown = [this](QMouseEvent* e) {
    if (!PickingColor) ImageMouseDown(e);
  };
  Image1->OnMouseMove = [this](QMouseEvent* e) {
    if (!PickingColor) ImageMouseMove(e);
  };
  Image1->OnMouseUp = [this](QMouseEvent* e) {
    if (PickingColor)
      PickAt(e->position().toPoint());
    else
      ImageMouseUp(e);
  };
  FormCreate();
  // The extent box is taken only when the base reports itself ready; otherwise it keeps its
  // default.
  if (Ready()) extentBox_ = EffectExtentBox(Host);
}

TRegulationsDialog::~TRegulationsDialog() = default;

void TRegulationsDialog::BuildControls() {
  ComboBox1 = new TPictureComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  for (const char* item : AdjustmentRowItems) ComboBox1->AddItem(item);
  ComboBox1->SetDropDownCount(24);
  // QComboBox::activated fires only when the user chooses a row, so SelectRow's setCurrentIndex
  // does not run ComboBox1Change.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });

  Panel1 = new QLabel("[Preview]", this);
  Panel1->setObjectName("Panel1");
  Panel1->setAlignment(Qt::AlignCenter);
  ScrollBox1->setFixedSize(440, 330);

  // --- The sliders
  GroupBox8 = new QGroupBox(this);
  GroupBox8->setObjectName("GroupBox8");
  auto* sliderLayout = new QVBoxLayout(GroupBox8);
  sliderLayout->setSpacing(0);
  const char* captions[3] = {"- Shadows +", "- Midlights +", "- Highlights +"};
  const char* captionNames[3] = {"Label1", "Label2", "Label3"};
  const char* valueNames[3] = {"Label16", "Label17", "Label18"};
  const char* sliderNames[3] = {"rxSlider1", "rxSlider2", "rxSlider3"};
  for (size_t i = 0; i < 3; ++i) {
    CaptionLabels[i] = new QLabel(captions[i], GroupBox8);
    CaptionLabels[i]->setObjectName(captionNames[i]);
    ValueLabels[i] = new QLabel("0", GroupBox8);
    ValueLabels[i]->setObjectName(valueNames[i]);
    Sliders[i] = new TLSlider(GroupBox8);
    Sliders[i]->setObjectName(sliderNames[i]);
    Sliders[i]->setFixedSize(300, 24);
    Sliders[i]->SetSliderWidth(17);
    Sliders[i]->SetSliderHeight(9);
    Sliders[i]->SetSliderColor(clBlack);
    Sliders[i]->SetRange(-100, 100);
    Sliders[i]->SetSliderPos(0);
    TLSlider* s = Sliders[i];
    // OnChanging fires while a slider is dragged and OnChange when it is released; both reach the
    // same handler, which receives the slider and whether it was released.
    s->OnChanging = [this, s](QObject*, int&, TSlider) { rxSlider1Changing(s, false); };
    s->OnChange = [this, s](QObject*, int&, TSlider) { rxSlider1Changing(s, true); };
    AddSliderRows(sliderLayout, CaptionLabels[i], ValueLabels[i], {Sliders[i]});
  }
  BitBtn6 = new QPushButton("Reset", GroupBox8);
  BitBtn6->setObjectName("BitBtn6");
  CheckBox1 = new QCheckBox("Linked", GroupBox8);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setChecked(true);
  CheckBox_PreserveLum = new QCheckBox("Preserve Luminosity", GroupBox8);
  CheckBox_PreserveLum->setObjectName("CheckBox_PreserveLum");
  auto* sliderButtons = new QHBoxLayout;
  sliderButtons->addWidget(CheckBox1);
  sliderButtons->addWidget(CheckBox_PreserveLum);
  sliderButtons->addStretch(1);
  sliderButtons->addWidget(BitBtn6);
  sliderLayout->addLayout(sliderButtons);
  connect(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
  connect(CheckBox_PreserveLum, &QCheckBox::clicked, this, [this] { RefreshPreview(); });

  // --- Auto stretch
  GroupBox10 = new QGroupBox(this);
  GroupBox10->setObjectName("GroupBox10");
  sCheckBox1 = new QCheckBox("Auto Stretch", GroupBox10);
  sCheckBox1->setObjectName("sCheckBox1");
  RadioGroup7 = new TRadioGroup("", {"Stretch Lum.", "Stretch Colors"}, GroupBox10);
  RadioGroup7->setObjectName("RadioGroup7");
  // Stretch Colors is chosen by default, and the choice stays hidden until Auto Stretch is checked
  // in sCheckBox1Click.
  RadioGroup7->SetItemIndex(1);
  RadioGroup7->hide();
  auto* stretchLayout = new QHBoxLayout(GroupBox10);
  stretchLayout->addWidget(sCheckBox1);
  stretchLayout->addWidget(RadioGroup7);
  connect(sCheckBox1, &QCheckBox::clicked, this, [this] { sCheckBox1Click(); });
  RadioGroup7->OnClick = [this] { RefreshPreview(); };

  // --- Histogram stretch
  GroupBox7 = new QGroupBox("Histogram", this);
  GroupBox7->setObjectName("GroupBox7");
  HistogramBox1 = new THistogramBox(GroupBox7);
  HistogramBox1->setObjectName("HistogramBox1");
  HistogramBox1->setFixedSize(256, 90);
  auto* markers = new QWidget(GroupBox7);
  markers->setFixedSize(256, 16);
  Label_Min = new QLabel("^Min", markers);
  Label_Min->setObjectName("Label_Min");
  Label_Max = new QLabel("Max^", markers);
  Label_Max->setObjectName("Label_Max");
  ComboBox5 = Combo(GroupBox7, "ComboBox5", {"Master", "Red", "Green", "Blue"});
  auto* histLayout = new QGridLayout(GroupBox7);
  histLayout->addWidget(HistogramBox1, 0, 0, 1, 2);
  histLayout->addWidget(markers, 1, 0, 1, 2);
  histLayout->addWidget(new QLabel("Channel:", GroupBox7), 2, 0);
  histLayout->addWidget(ComboBox5, 2, 1);
  connect(ComboBox5, &QComboBox::activated, this, [this] { ComboBox5Change(); });

  // --- Curves
  RGBcurvesBox = new QGroupBox(this);
  RGBcurvesBox->setObjectName("RGBcurvesBox");
  RGBCurves1 = new TRGBCurves(RGBcurvesBox);
  RGBCurves1->setObjectName("RGBCurves1");
  RGBCurves1->setFixedSize(217, 208);
  // The backdrop: the curved preview's histogram, every channel, seen
  // through, on a logarithmic scale; vertical captions and the median line,
  // in small 9-pixel numbers inside a 45-pixel margin.
  RGBCurves1->SetColor(clWhite);
  RGBCurves1->SetBorderFixed(45);
  QFont curveFont("Small Fonts");
  curveFont.setPixelSize(9);
  RGBCurves1->SetFont(curveFont);
  RGBCurves1->SetPointSize(8);
  RGBCurves1->ShowHistogram = true;
  RGBCurves1->SetHistogramDisplayMode(HDmTransparent);
  RGBCurves1->SetHistogramscalemode(HSmLog);
  RGBCurves1->SetHistogramRGBMode(HmAll);
  RGBCurves1->SetShowVerticalCaptions(true);
  RGBCurves1->SetShowMedianLine(true);
  ComboBox3 = Combo(RGBcurvesBox, "ComboBox3", {"Master", "Red", "Green", "Blue"});
  BitBtn4 = new QPushButton("Save..", RGBcurvesBox);
  BitBtn4->setObjectName("BitBtn4");
  BitBtn8 = new QPushButton("Load..", RGBcurvesBox);
  BitBtn8->setObjectName("BitBtn8");
  BitBtn9 = new QPushButton("Reset", RGBcurvesBox);
  BitBtn9->setObjectName("BitBtn9");
  auto* curvesLayout = new QGridLayout(RGBcurvesBox);
  curvesLayout->addWidget(RGBCurves1, 0, 0, 1, 4);
  curvesLayout->addWidget(new QLabel("Channel:", RGBcurvesBox), 1, 0);
  curvesLayout->addWidget(ComboBox3, 1, 1, 1, 3);
  curvesLayout->addWidget(BitBtn4, 2, 1);
  curvesLayout->addWidget(BitBtn8, 2, 2);
  curvesLayout->addWidget(BitBtn9, 2, 3);
  // The list index is the curves channel: 0 Master, then red, green and blue.
  connect(ComboBox3, &QComboBox::activated, this, [this](int i) { RGBCurves1->SetChannel(i); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { RGBCurves1->SaveCurvesFile(); });
  connect(BitBtn8, &QPushButton::clicked, this, [this] {
    // The channel list goes back to Master only when a curves file was actually loaded.
    if (RGBCurves1->LoadCurvesFile()) ComboBox3->setCurrentIndex(0);
  });
  connect(BitBtn9, &QPushButton::clicked, this, [this] {
    RGBCurves1->ResetCurves();
    ComboBox3->setCurrentIndex(0);
  });
  RGBCurves1->OnChangeCurve = [this] {
    // No refresh while UpdatingControls is raised, as when ApplyClicked resets the curves.
    if (!UpdatingControls) RefreshPreview();
  };
  RGBCurves1->OnChangeRGBMode = [this] {
    static constexpr TCurveHistogramRGBMode kModes[4] = {HmAll, HmRed, HmGreen, HmBlue};
    // The backdrop follows the edited channel: Master shows all channels, and each colour channel
    // shows only its own histogram.
    RGBCurves1->SetHistogramRGBMode(kModes[std::clamp(RGBCurves1->Channel(), 0, 3)]);
  };

  // --- Colour space and tone range
  GroupBox9 = new QGroupBox(this);
  GroupBox9->setObjectName("GroupBox9");
  RadioGroup4 = new TRadioGroup("Color space :", {"HLS", "HVS"}, GroupBox9);
  RadioGroup4->setObjectName("RadioGroup4");
  RadioGroup4->SetItemIndex(1);
  RadioGroup1 = new TRadioGroup("", {"Shadows", "Midlights", "Highlights", "All"}, GroupBox9);
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->SetItemIndex(3);
  auto* rangeLayout = new QVBoxLayout(GroupBox9);
  rangeLayout->addWidget(RadioGroup4);
  rangeLayout->addWidget(RadioGroup1);
  RadioGroup4->OnClick = [this] { RefreshPreview(); };
  RadioGroup1->OnClick = [this] { RadioGroup1Click(); };

  // --- Source and destination colours
  GroupBox4 = new QGroupBox(this);
  GroupBox4->setObjectName("GroupBox4");
  Shape2 = new TColorSwatch(GroupBox4);
  Shape2->setObjectName("Shape2");
  Shape2->setFixedSize(48, 28);
  Shape3 = new TColorSwatch(GroupBox4);
  Shape3->setObjectName("Shape3");
  Shape3->setFixedSize(48, 28);
  button_pickerSource = new QToolButton(GroupBox4);
  button_pickerSource->setObjectName("button_pickerSource");
  button_pickerTarget = new QToolButton(GroupBox4);
  button_pickerTarget->setObjectName("button_pickerTarget");
  // Both picker buttons stay down while picking; PickerClick unchecks the other one, so at most
  // one is down at a time.
  for (QToolButton* b : {button_pickerSource, button_pickerTarget}) {
    b->setCheckable(true);
    b->setIcon(QIcon::fromTheme("color-picker"));
  }
  BitBtn7 = new QPushButton("Copy >", GroupBox4);
  BitBtn7->setObjectName("BitBtn7");
  BitBtn3 = new QPushButton("Copy to Gray >", GroupBox4);
  BitBtn3->setObjectName("BitBtn3");
  auto* colorLayout = new QGridLayout(GroupBox4);
  colorLayout->addWidget(new QLabel("Source Color", GroupBox4), 0, 0, 1, 2);
  colorLayout->addWidget(new QLabel("Destination Color", GroupBox4), 0, 3, 1, 2);
  colorLayout->addWidget(Shape2, 1, 0);
  colorLayout->addWidget(button_pickerSource, 1, 1);
  colorLayout->addWidget(BitBtn7, 1, 2);
  colorLayout->addWidget(Shape3, 1, 3);
  colorLayout->addWidget(button_pickerTarget, 1, 4);
  colorLayout->addWidget(BitBtn3, 2, 2);
  connect(button_pickerSource, &QToolButton::clicked, this, [this] { PickerClick(true); });
  connect(button_pickerTarget, &QToolButton::clicked, this, [this] { PickerClick(false); });
  connect(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  Shape2->OnMouseUp = [this](Qt::MouseButton, QPoint) { Shape2MouseUp(); };
  Shape3->OnMouseUp = [this](Qt::MouseButton, QPoint) { Shape3MouseUp(); };
  RadioGroup_CalibrateOptions = new TRadioGroup("", {"Global", "Target Range"}, this);
  RadioGroup_CalibrateOptions->setObjectName("RadioGroup_CalibrateOptions");
  RadioGroup_CalibrateOptions->SetItemIndex(0);
  RadioGroup_CalibrateOptions->OnClick = [this] { RefreshPreview(); };

  // --- Colour mask
  GroupBox1 = new QGroupBox("Color Mask", this);
  GroupBox1->setObjectName("GroupBox1");
  ComboBox4 = Combo(GroupBox1, "ComboBox4", {"Master", "Red", "Green", "Blue", "Cyan", "Yellow", "Magenta"});
  LSlider1 = new TLSlider(GroupBox1);
  LSlider1->setObjectName("LSlider1");
  LSlider1->setFixedSize(150, 24);
  LSlider1->SetRange(0, 100);
  LSlider1->SetSliderPos(50);
  Label6 = new QLabel("Selectivity:", GroupBox1);
  Label6->setObjectName("Label6");
  Label7 = new QLabel("0 %", GroupBox1);
  Label7->setObjectName("Label7");
  auto* maskLayout = new QGridLayout(GroupBox1);
  maskLayout->addWidget(ComboBox4, 0, 0, 1, 2);
  maskLayout->addWidget(Label6, 1, 0);
  maskLayout->addWidget(Label7, 1, 1);
  maskLayout->addWidget(LSlider1, 2, 0, 1, 2);
  // The selectivity controls are hidden until ComboBox4Change finds a mask colour other than
  // Master.
  for (QWidget* w : {static_cast<QWidget*>(LSlider1), static_cast<QWidget*>(Label6), static_cast<QWidget*>(Label7)})
    w->hide();
  connect(ComboBox4, &QComboBox::activated, this, [this] { ComboBox4Change(); });
  LSlider1->OnChange = [this](QObject*, int&, TSlider) {
    RefreshPreview();
    // The position is shown as a percentage, both in the slider's tooltip and in Label7.
    const QString text = QString::number(LSlider1->SliderPos()) + " %";
    LSlider1->setToolTip(text);
    Label7->setText(text);
  };

  // --- Applying method
  GroupBox6 = new QGroupBox("Applying Options", this);
  GroupBox6->setObjectName("GroupBox6");
  ComboBox2 = new QComboBox(GroupBox6);
  ComboBox2->setObjectName("ComboBox2");
  for (const char* item : ApplyingMethodItems) ComboBox2->addItem(item);
  Label14 = new QLabel("Percent", GroupBox6);
  Label14->setObjectName("Label14");
  UpDown1 = new QSpinBox(GroupBox6);
  UpDown1->setObjectName("UpDown1");
  UpDown1->setRange(0, 100);
  UpDown1->setSingleStep(2);
  UpDown1->setValue(50);
  // The percent field is hidden until ComboBox2Change finds a method other than the first.
  Label14->hide();
  UpDown1->hide();
  auto* methodLayout = new QGridLayout(GroupBox6);
  methodLayout->addWidget(ComboBox2, 0, 0, 1, 2);
  methodLayout->addWidget(Label14, 1, 0);
  methodLayout->addWidget(UpDown1, 1, 1);
  connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
  RefreshOnMouseUp(UpDown1);

  PreviewBtn->setToolTip("Before/After Preview");
  btnApply->setToolTip("Apply the Changes");

  // --- Layout: the list and the preview left; the sliders and below them
  // the options right. The caption panel over the preview carries the view
  // buttons at its left; its text stays centred over the whole panel (the
  // longest caption leaves them room).
  auto* viewButtons = new QHBoxLayout(Panel1);
  viewButtons->setContentsMargins(1, 1, 1, 1);
  viewButtons->setSpacing(1);
  viewButtons->addWidget(SpeedButton1);
  viewButtons->addWidget(SpeedButton2);
  viewButtons->addStretch(1);
  auto* views = new QHBoxLayout;
  views->addStretch(1);
  views->addWidget(PreviewBtn);
  views->addWidget(btnApply);
  auto* left = new QVBoxLayout;
  left->addWidget(ComboBox1);
  left->addWidget(Panel1);
  left->addWidget(ScrollBox1);
  left->addLayout(views);
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{GroupBox8, GroupBox10, GroupBox7, RGBcurvesBox, GroupBox9,
                                                    GroupBox4, RadioGroup_CalibrateOptions, GroupBox1, GroupBox6})
    right->addWidget(w);
  right->addStretch(1);
  auto* rightHolder = new QWidget(this);
  rightHolder->setLayout(right);
  right->setContentsMargins(0, 0, 0, 0);
  // As wide as the slider group needs for the longest caption.
  int sliderWidth = GroupBox8->sizeHint().width();
  // The right column is made wide enough for every adjustment's longest caption, with room on both
  // sides for a value as wide as "-1000" plus 4 pixels. For example, a 150-pixel caption with 30
  // pixels of room and 20 pixels of margins needs 230 pixels; the column is never below 300.
  for (int code = 0; code < kAdjustmentCount; ++code)
    for (size_t i = 0; i < 3; ++i)
      if (const char* caption = AdjustmentSliders(code)[i].Caption) {
        const int room = 4 + ValueLabels[i]->fontMetrics().horizontalAdvance("-1000");
        const int margins = GroupBox8->contentsMargins().left() + GroupBox8->contentsMargins().right() +
                            sliderLayout->contentsMargins().left() + sliderLayout->contentsMargins().right();
        sliderWidth = std::max(sliderWidth, CaptionLabels[i]->fontMetrics().horizontalAdvance(caption) + 2 * room + margins);
      }
  rightHolder->setFixedWidth(std::max(300, sliderWidth));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addWidget(rightHolder);
  auto* form = new QVBoxLayout(this);
  form->addLayout(columns, 1);
  form->addLayout(buttons);
  // With a fixed size constraint the window follows the layout's size hint, so hiding a group in
  // UpdateControls shrinks the dialog.
  form->setSizeConstraint(QLayout::SetFixedSize);
}

// --- Operations ---------------------------------------------------------------------------------

void TRegulationsDialog::LoadSettings() {
  UpdatingControls = true;
  LoadZoomSetting();
  // Absent settings give colour 0 to both swatches.
  Shape2->SetColor(TColor(Host.ReadSettingInteger(kSection, "color2", 0)));
  Shape3->SetColor(TColor(Host.ReadSettingInteger(kSection, "color3", 0)));
  UpdatingControls = false;
}

void TRegulationsDialog::SaveSettings() {
  SaveZoomSetting();
  Host.WriteSettingInteger(kSection, "color2", int(Shape2->Color()));
  Host.WriteSettingInteger(kSection, "color3", int(Shape3->Color()));
}

void TRegulationsDialog::ShowAdjustment(int code) {
  show();
  // The controls are set with UpdatingControls raised, so none of them refreshes before
  // RefreshPreviewCentred below.
  UpdatingControls = true;
  SelectRow(code);
  AdjustmentCode = code;
  UpdateControls();
  UpdatingControls = false;
  if (QScreen* screen = this->screen()) {
    // The window is resized to its new contents first and then centred on the screen's available
    // area. For example, a dialog 900 wide on an area 1920 wide is placed at x = 510. The max
    // keeps the top-left corner on screen when the dialog is larger than the area.
    adjustSize();
    const QRect area = screen->availableGeometry();
    move(area.left() + std::max(0, (area.width() - width()) / 2),
         area.top() + std::max(0, (area.height() - height()) / 2));
  }
  RefreshPreviewCentred();
  PlaceImage();
}

void TRegulationsDialog::SelectRow(int code) { ComboBox1->setCurrentIndex(AdjustmentRowOf(code)); }

void TRegulationsDialog::ResetLevels() {
  // One pair per channel of ComboBox5 (Master, red, green, blue): low and high, with 0 and 255 as
  // neutral.
  for (auto& pair : LevelsValues) pair = {0, 255};
}

void TRegulationsDialog::ResetColorBalance() {
  // One set of three slider values per tone range of RadioGroup1 (shadows, midlights, highlights,
  // all), all 0 as neutral.
  for (auto& set : ColorBalanceValues) set = {0, 0, 0};
}

void TRegulationsDialog::UpdateControls() {
  const int c = AdjustmentCode;
  Panel1->setText(QString::fromStdString(AdjustmentRowCaption(ComboBox1->currentIndex())));
  const auto& sliders = AdjustmentSliders(c);
  bool anySlider = false;
  for (size_t i = 0; i < 3; ++i) {
    // An adjustment row with no caption for a slider hides both that slider and the row holding
    // its caption.
    const bool shown = sliders[i].Caption != nullptr;
    anySlider |= shown;
    Sliders[i]->setVisible(shown);
    CaptionLabels[i]->parentWidget()->setVisible(shown);
    if (!shown) continue;
    CaptionLabels[i]->setText(sliders[i].Caption);
    Sliders[i]->SetMinValue(sliders[i].Min);
    Sliders[i]->SetMaxValue(sliders[i].Max);
  }
  CheckBox_PreserveLum->setVisible(c == 10);
  CheckBox1->setVisible(c == 13);
  RadioGroup1->setVisible(c == 11 || c == 12);
  RadioGroup4->setVisible(c == 14);
  RadioGroup_CalibrateOptions->setVisible(c == 16);
  RGBcurvesBox->setVisible(c == 8);
  GroupBox4->setVisible(c == 16 || c == 17);
  GroupBox7->setVisible(c == 4);
  // The auto stretch group appears only for codes 0, 1, 2, 11, 12, 15 and 16; FinishEffect checks
  // the same visibility before stretching.
  GroupBox10->setVisible(c == 0 || c == 1 || c == 2 || c == 11 || c == 12 || c == 15 || c == 16);
  GroupBox8->setVisible(anySlider);
  // isVisibleTo checks the radio groups' own flags relative to this group, so the answer does not
  // depend on whether the dialog is shown yet.
  GroupBox9->setVisible(RadioGroup1->isVisibleTo(GroupBox9) || RadioGroup4->isVisibleTo(GroupBox9));
  ResetSliders();
}

void TRegulationsDialog::ResetSliders() {
  const bool was = UpdatingControls;
  UpdatingControls = true;
  // The neutral positions; a slider whose range leaves one out ignores it and
  // keeps its place (the number of colours of Optimized Palette stays).
  std::array<int, 3> neutral{0, AdjustmentCode == acHistogramStretch ? 255 : 0, 0};
  if (AdjustmentCode == acGrayscale) neutral = {30, 60, 10};
  for (size_t i = 0; i < 3; ++i) Sliders[i]->SetSliderPos(neutral[i]);
  // The previous flag is restored, so a caller that had raised it keeps it raised.
  UpdatingControls = was;
  ShowSliderValues();
  PlaceSliderLabels();
}

void TRegulationsDialog::ShowSliderValues() {
  for (size_t i = 0; i < 3; ++i) {
    ValueLabels[i]->setText(QString::number(Sliders[i]->SliderPos()));
    ValueLabels[i]->adjustSize();
    Sliders[i]->setToolTip(QString::number(Sliders[i]->SliderPos()));
  }
}

void TRegulationsDialog::PlaceSliderLabels() {
  // Each caption centred in the slider group, its value 4 pixels after it.
  for (QLabel* caption : CaptionLabels)
    if (auto* row = dynamic_cast<TSliderCaptionRow*>(caption->parentWidget())) row->Place();
}

TAdjustmentInputs TRegulationsDialog::Inputs() {
  TAdjustmentInputs in;
  in.S1 = Sliders[0]->SliderPos();
  in.S2 = Sliders[1]->SliderPos();
  in.S3 = Sliders[2]->SliderPos();
  const int c = AdjustmentCode;
  if (c == 4) {
    const int ch = std::clamp(ComboBox5->currentIndex(), 0, 3);
    // For Levels, the live sliders are first stored into the current channel's pair, so the copy
    // sent below always holds the values being dragged.
    LevelsValues[size_t(ch)] = {in.S1, in.S2};
  }
  if (c == 11 || c == 12) {
    const int range = std::clamp(RadioGroup1->ItemIndex(), 0, 3);
    // The All range stores half the slider values. For example, sliders 40, -20 and 10 are stored
    // as 20, -10 and 5, and other ranges store them unchanged.
    ColorBalanceValues[size_t(range)] = range == brAll ? std::array<int, 3>{in.S1 / 2, in.S2 / 2, in.S3 / 2}
                                                        : std::array<int, 3>{in.S1, in.S2, in.S3};
  }
  in.Levels = LevelsValues;
  in.Balance = ColorBalanceValues;
  in.PreserveLuminosity = CheckBox_PreserveLum->isChecked();
  in.ColorSpace = RadioGroup4->ItemIndex();
  in.Source = Shape2->Color();
  in.Destination = Shape3->Color();
  in.CalibrateMode = RadioGroup_CalibrateOptions->ItemIndex();
  in.FullWidth = Pictures.FullWidth;
  in.FullHeight = Pictures.FullHeight;
  // The curves are passed only for code 8; for other codes ApplyCurves stays empty.
  if (c == 8) in.ApplyCurves = [this](TBitmap& w) { RGBCurves1->ApplyToBitmap(w); };
  return in;
}

void TRegulationsDialog::ProcessEffect(int code, TBitmap& b, const TPreviewPlace& place) {
  processed_ = true;
  TAdjustmentInputs in = Inputs();
  // Whole-picture values come from the preview-size copy, or from the
  // picture itself where the preview is enlarged.
  in.Reference = place.k > 1 ? &Pictures.Full : &Pictures.Preview;
  if (code == 4)
    HistogramBox1->SetFromBitmap(b, {0, 0, b.Width(), b.Height()}, std::clamp(ComboBox5->currentIndex(), 0, 3));
  if (code == 8) {
    // The curves' backdrop shows the histogram of the curved preview.
    TBitmap p;
    // The backdrop is counted from a 24-bit copy of the preview with the curves applied, so the
    // preview picture itself stays untouched.
    p.Assign(Pictures.Preview);
    p.SetPixelFormat(pf24bit);
    RGBCurves1->ApplyToBitmap(p);
    RGBCurves1->SetHistogramFromBitmap(&p);
  }
  RunAdjustment(code, b, place, in, Host.PixelLib());
}

bool TRegulationsDialog::ColorMaskOn() const { return ComboBox4->currentIndex() > 0; }

// An unchanged copy is needed when a mask colour is chosen or the applying method is not the first
// one.
bool TRegulationsDialog::FinishNeedsUnchanged() const { return ColorMaskOn() || ComboBox2->currentIndex() >= 1; }

void TRegulationsDialog::FinishEffect(TBitmap& b, const TBitmap& o, const TPreviewPlace& p) {
  // The unprocessed picture (before/after, picking) is shown as it is.
  if (!processed_) return;
  // Cleared at once, so each ProcessEffect is finished only once.
  processed_ = false;
  const TRect& r = p.R;
  Tmypix& pix = Host.PixelLib();
  if (ColorMaskOn()) {
    double h = 0, s = 0, v = 0;
    // The mask colour is the row minus one in kMaskColors; for example, row 1 gives red. Its hue
    // and saturation drive the blend, and the selectivity slider becomes a fraction, so 50 gives
    // 0.5.
    pix.ColorToHSV(ColorToPacked(kMaskColors[ComboBox4->currentIndex() - 1]), h, s, v);
    TBitmap mixed;
    // The blend is written into a copy of the unchanged picture, and that copy then replaces b.
    mixed.Assign(o);
    pix.BlendBitmapByHue(pbmNormal, b, mixed, r, 0, 0, float(LSlider1->SliderPos() / 100.0), h, s);
    b.Assign(mixed);
  }
  if (GroupBox10->isVisibleTo(this) && sCheckBox1->isChecked()) {
    const TBitmap& reference = Pictures.Preview;
    // The first choice stretches contrast, and the second stretches colours. Both run at strength
    // 80 on the processed area, with the preview copy passed as reference.
    if (RadioGroup7->ItemIndex() == 0)
      pix.AutoContrast(b, r.Left, r.Top, r.Right, r.Bottom, 80, true, &reference);
    else
      pix.AutoColors(b, r.Left, r.Top, r.Right, r.Bottom, 80, true, &reference);
  }
  // The applying method comes last, after the mask and the stretch, so it mixes their final result
  // with the unchanged picture.
  FinishApplyingMethod(ComboBox2->currentIndex(), UpDown1->value(), extentBox_, o, b, p);
}

void TRegulationsDialog::BeforeRefresh() {
  // The min and max markers exist only for Levels (code 4).
  if (AdjustmentCode != 4) return;
  const int w = HistogramBox1->width();
  // The markers show whole, at the size their text (in the form's font) needs.
  for (QLabel* l : {Label_Min, Label_Max}) l->resize(l->sizeHint());
  Label_Min->parentWidget()->setFixedHeight(Label_Min->height());
  // A marker's place is its slider value over 255 times the box width. For example, 64 on a width
  // of 256 gives Round(64.25) = 64. The max marker ends at its place, so at 255 it sits flush
  // right.
  Label_Min->move(Round(Sliders[0]->SliderPos() / 255.0 * w), 0);
  Label_Max->move(Round(Sliders[1]->SliderPos() / 255.0 * w) - Label_Max->sizeHint().width(), 0);
}

void TRegulationsDialog::ShowUnprocessed() {
  processed_ = false;
  ShowPlain = true;
  try {
    RunFilter(kNoEffectCode, false);
  } catch (...) {
    ShowPlain = false;
    throw;
  }
  ShowPlain = false;
  PlaceImage();
}

void TRegulationsDialog::ApplyClicked() {
  // The changes are applied with the current values first; only then are the controls returned to
  // neutral.
  btnApplyClick();
  ResetSliders();
  if (AdjustmentCode == 4) ResetLevels();
  if (AdjustmentCode == 8) {
    UpdatingControls = true;
    RGBCurves1->ResetCurves();
    ComboBox3->setCurrentIndex(0);
    UpdatingControls = false;
  }
  if (AdjustmentCode == 11 || AdjustmentCode == 12) ResetColorBalance();
  // The source takes the destination colour, so both swatches hold the same colour after Apply.
  Shape2->SetColor(Shape3->Color());
  sCheckBox1->setChecked(false);
  RadioGroup7->hide();
  RefreshPreview();
}

void TRegulationsDialog::FormClose() {
  // Leaving the dialog stops any picking and restores the cursor before the settings are saved.
  PickingColor = false;
  unsetCursor();
  SaveSettings();
}

// --- Handlers ----------------------------------------------------------------------------------

void TRegulationsDialog::ComboBox1Change() {
  // The max gives row 0 when nothing is chosen (index -1); the row indexes kAdjustmentRowCodes.
  const int row = std::max(0, ComboBox1->currentIndex());
  AdjustmentCode = kAdjustmentRowCodes[row];
  // Switching to another adjustment clears the stored levels and colour balances.
  ResetLevels();
  ResetColorBalance();
  UpdatingControls = true;
  UpdateControls();
  UpdatingControls = false;
  RefreshPreview();
}

void TRegulationsDialog::rxSlider1Changing(TLSlider* slider, bool released) {
  if (UpdatingControls) return;
  // Linked counts only while its box is shown, which is for code 13. The other sliders follow the
  // moved one, with UpdatingControls raised so their own changes do not come back here.
  if (CheckBox1->isVisibleTo(this) && CheckBox1->isChecked()) {
    UpdatingControls = true;
    for (TLSlider* s : Sliders)
      if (s != slider) s->SetSliderPos(slider->SliderPos());
    UpdatingControls = false;
  }
  ShowSliderValues();
  const int c = AdjustmentCode;
  // Codes 18, 19 and 20 refresh only when the slider is released; all other codes also refresh
  // while it is dragged.
  if (released || (c != 18 && c != 19 && c != 20)) RefreshPreview();
}

void TRegulationsDialog::BitBtn6Click() {
  // Reset also sets both colour swatches to white, besides the sliders.
  Shape2->SetColor(clWhite);
  Shape3->SetColor(clWhite);
  ResetSliders();
  RefreshPreview();
}

void TRegulationsDialog::RadioGroup1Click() {
  const int range = std::clamp(RadioGroup1->ItemIndex(), 0, 3);
  UpdatingControls = true;
  // Choosing a tone range loads that range's stored values into the sliders without reporting
  // them, and then refreshes.
  for (size_t i = 0; i < 3; ++i) Sliders[i]->SetSliderPos(ColorBalanceValues[size_t(range)][i]);
  UpdatingControls = false;
  ShowSliderValues();
  RefreshPreview();
}

void TRegulationsDialog::ComboBox5Change() {
  const int ch = std::clamp(ComboBox5->currentIndex(), 0, 3);
  UpdatingControls = true;
  // Choosing a channel loads that channel's stored low and high values into the first two sliders.
  Sliders[0]->SetSliderPos(LevelsValues[size_t(ch)][0]);
  Sliders[1]->SetSliderPos(LevelsValues[size_t(ch)][1]);
  UpdatingControls = false;
  ShowSliderValues();
  RefreshPreview();
}

void TRegulationsDialog::ComboBox4Change() {
  const bool colour = ColorMaskOn();
  LSlider1->setVisible(colour);
  Label6->setVisible(colour);
  Label7->setVisible(colour);
  RefreshPreview();
}

void TRegulationsDialog::sCheckBox1Click() {
  RadioGroup7->setVisible(sCheckBox1->isChecked());
  RefreshPreview();
}

void TRegulationsDialog::ComboBox2Change() {
  // Index 0 is the plain method; every other method shows the percent field.
  const bool percent = ComboBox2->currentIndex() != 0;
  Label14->setVisible(percent);
  UpDown1->setVisible(percent);
  RefreshPreview();
}

void TRegulationsDialog::BitBtn7Click() {
  Shape3->SetColor(Shape2->Color());
  RefreshPreview();
}

void TRegulationsDialog::BitBtn3Click() {
  Shape3->SetColor(CopyToGray(Shape2->Color()));
  RefreshPreview();
}

void TRegulationsDialog::PickerClick(bool source) {
  QToolButton* clicked = source ? button_pickerSource : button_pickerTarget;
  QToolButton* other = source ? button_pickerTarget : button_pickerSource;
  other->setChecked(false);
  // Unchecking the pressed button ends picking and restores the image cursor.
  PickingColor = clicked->isChecked();
  if (PickingColor) {
    Image1->setCursor(Host.ProgramCursor(kColorPickerCursor));
    // Picking happens on the unprocessed picture, so a colour is read before the adjustment
    // changes it.
    ShowUnprocessed();
  } else {
    Image1->unsetCursor();
  }
}

void TRegulationsDialog::PickAt(QPoint at) {
  const TBitmap* shown = Image1->Picture();
  // A click beside the picture picks nothing.
  if (shown && at.x() >= 0 && at.y() >= 0 && at.x() < shown->Width() && at.y() < shown->Height()) {
    // The pixel is read at 4 or 3 bytes according to the shown picture's format, with its bytes in
    // blue, green, red order.
    const uint8_t* p = shown->ScanLine(at.y()) + size_t(at.x()) * (shown->PixelFormat() == pf32bit ? 4 : 3);
    const TColor picked = RGB(p[2], p[1], p[0]);
    (button_pickerSource->isChecked() ? Shape2 : Shape3)->SetColor(picked);
  }
  // Each press of a picker picks once: after a click, on the picture or beside it, both buttons
  // are released and the preview refreshes.
  PickingColor = false;
  Image1->unsetCursor();
  button_pickerSource->setChecked(false);
  button_pickerTarget->setChecked(false);
  RefreshPreview();
}

void TRegulationsDialog::Shape2MouseUp() {
  TColor c = Shape2->Color();
  // If the colour dialog is cancelled, the swatch keeps its colour, and the preview is still
  // refreshed.
  if (Host.ChooseColor(c)) Shape2->SetColor(c);
  RefreshPreview();
}

void TRegulationsDialog::Shape3MouseUp() {
  TColor c = Shape3->Color();
  if (Host.ChooseColor(c)) Shape3->SetColor(c);
  RefreshPreview();
}
