/*
 * Builds and runs the Light studio window on top of TImageDialogBase. The effect combo, eight
 * sliders and a colour swatch feed Inputs, and RunFilter passes them to ApplyLight on a copy of
 * the working picture, blends the result through the selection, and marks the light source on the
 * preview. Two exclusive mode buttons decide whether the mouse over the preview pans the 1:1 view
 * or places the light. The base's Ok button is relabelled "Apply" and rewired to take an undo
 * step, compute at full size, write back and close. UpdatingControls keeps the slider handler
 * quiet while the code itself sets ranges and positions.
 */
#include "dialogs/light_studio_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/color_swatch.h"
#include "dialogs/lslider.h"
#include "pixel/pixlib.h"
#include "platform/canvas.h"
#include "platform/notice.h"

namespace {

// The captions of the eight sliders for the three effects.
constexpr const char* kCaptions[8][3] = {
    {"X spot", "X spot", "X spot"},
    {"Y spot", "Y spot", "Y spot"},
    {"Angle", "Angle", ""},
    {"Ray width", "Minor Axis ", "Radius"},
    {"Opening", "Major Axis", "Spikes"},
    {"Luminosity", "Luminosity", ""},
    {"Percent Color", "Percent Color", ""},
    {"Global light", "Global light", "Global light"},
};
constexpr int kDesignPositions[8] = {0, 0, 45, 10, 5, 15, 30, 0};

// The light source's mark on the preview: an inverting circle.
void DrawSpotMarker(TBitmap& picture, int x, int y) {
  TCanvas& c = picture.Canvas();
  c.Pen.Mode = pmNot;
  c.Pen.Width = 0;
  c.Pen.Style = psSolid;
  c.Brush.Style = bsClear;
  c.Ellipse(x - 10, y - 10, x + 10, y + 10);
  c.Pen.Mode = pmCopy;
  c.Brush.Style = bsSolid;
}

}  // namespace

TLightStudioDialog::TLightStudioDialog(TDialogHost& host, QWidget* parent) : TImageDialogBase(host, kSection, parent) {
  setObjectName("Form33");
  setWindowTitle("Light studio");
  // Lays the base's common controls out together with this dialog's own, and fixes the preview
  // box's size.
  BuildControls();
  // The window opens at its client size of 530 x 314, which the screen's
  // scaling then enlarges; the user does not resize it.
  resize(530, 314);
  Host.AdjustFormToScreen(this, 800, 600);
  // The size is fixed only after the host's screen adjustment, so the adjusted size is the one
  // kept.
  setFixedSize(size());
  if (layout()) layout()->activate();
  // "Apply" writes the light into the document and closes the dialog.
  btnApply->hide();
  PreviewBtn->hide();
  BitBtn2->setText("Apply");
  BitBtn2->setEnabled(true);
  // Every connection from the button's click to this dialog is dropped first, so a click runs
  // ApplyClick alone and not the base's "Ok".
  disconnect(BitBtn2, &QPushButton::clicked, this, nullptr);
  connect(BitBtn2, &QPushButton::clicked, this, [this] { ApplyClick(); });
  // In pan mode any button drags the 1:1 view.
  Image1->OnMouseDown = [this](QMouseEvent* e) {
    if (panMode_) BeginDrag(e);
  };
  Image1->OnMouseMove = [this](QMouseEvent* e) {
    if (panMode_) ImageMouseMove(e);
  };
  Image1->OnMouseUp = [this](QMouseEvent* e) {
    // A drag in progress ends here whatever the mode, so switching modes during a drag still
    // releases it.
    if (Dragging) {
      ImageMouseUp(e);
      return;
    }
    // Any button lets the light go where it is released.
    if (!panMode_) Image1MouseUp(e->position().toPoint());
  };
  // Comes last, once the box has its fixed 250 x 253 size, because the working copies are made for
  // the box's present size.
  FormCreate();
}

TLightStudioDialog::~TLightStudioDialog() = default;

void TLightStudioDialog::BuildControls() {
  Label9 = new QLabel("Light Effect:", this);
  Label9->setObjectName("Label9");
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  for (const char* item : {"Double Ray", "Elliptic Lightspot", "SuperNova"}) ComboBox1->addItem(item);
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  Shape1 = new TColorSwatch(this);
  Shape1->setObjectName("Shape1");
  Shape1->setFixedSize(21, 21);
  Shape1->SetColor(RGB(255, 0, 0));
  Shape1->OnMouseUp = [this](Qt::MouseButton, QPoint) { Shape1MouseUp(); };

  auto* sliderGrid = new QGridLayout;
  sliderGrid->setVerticalSpacing(0);
  const char* labelNames[8] = {"Label1", "Label2", "Label3", "Label4", "Label5", "Label7", "Label6", "Label8"};
  for (size_t i = 0; i < 8; ++i) {
    CaptionLabels[i] = new QLabel(kCaptions[i][0], this);
    CaptionLabels[i]->setObjectName(labelNames[i]);
    CaptionLabels[i]->setAlignment(Qt::AlignCenter);
    Sliders[i] = new TLSlider(this);
    Sliders[i]->setObjectName(QString("rxSlider%1").arg(i + 1));
    Sliders[i]->setFixedSize(118, 24);
    Sliders[i]->SetSliderWidth(17);
    Sliders[i]->SetSliderHeight(9);
    Sliders[i]->SetSliderColor(clBlack);
    // A wide interim range lets the design positions be set now; UpdateControls narrows the
    // position-dependent ranges once the effect and base size are known.
    Sliders[i]->SetRange(-100000, 100000);
    Sliders[i]->SetSliderPos(kDesignPositions[i]);
    Sliders[i]->setCursor(Qt::PointingHandCursor);
    TLSlider* s = Sliders[i];
    // The preview follows a slider when its thumb is let go.
    s->OnChange = [this, s](QObject*, int&, TSlider) { rxSlider1Change(s); };
    // Four sliders per column, each caption above its slider: slider 5 (index 5) lands in column 1
    // on rows 2 and 3.
    const int row = int(i % 4) * 2, column = int(i / 4);
    sliderGrid->addWidget(CaptionLabels[i], row, column);
    sliderGrid->addWidget(Sliders[i], row + 1, column);
  }
  // Angle, luminosity, percent colour and global light keep fixed ranges; the others are set by
  // UpdateControls.
  Sliders[2]->SetRange(-180, 180);
  Sliders[5]->SetRange(0, 255);
  Sliders[6]->SetRange(0, 100);
  Sliders[7]->SetRange(-100, 100);

  Panel1 = new QLabel("[Preview]", this);
  Panel1->setObjectName("Panel1");
  Panel1->setAlignment(Qt::AlignCenter);
  ScrollBox1->setFixedSize(250, 253);
  SpeedButton3 = new QToolButton(this);
  SpeedButton3->setObjectName("SpeedButton3");
  SpeedButton3->setText("Pan");
  SpeedButton3->setToolTip("Set Down to move the preview by the mouse");
  SpeedButton4 = new QToolButton(this);
  SpeedButton4->setObjectName("SpeedButton4");
  SpeedButton4->setText("Light");
  SpeedButton4->setToolTip("Set Down to Put the Light source on the preview by the mouse");
  auto* modes = new QButtonGroup(this);
  modes->setExclusive(true);
  for (QToolButton* b : {SpeedButton3, SpeedButton4}) {
    b->setCheckable(true);
    b->setAutoRaise(true);
    modes->addButton(b);
  }
  // Pan mode is the starting mode, matching panMode_'s initial value.
  SpeedButton3->setChecked(true);
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
  Image1->setCursor(Qt::PointingHandCursor);

  auto* effectRow = new QHBoxLayout;
  effectRow->addWidget(Label9);
  effectRow->addWidget(ComboBox1, 1);
  effectRow->addWidget(Shape1);
  // "Apply" and "Cancel" stand under the sliders, beside the preview.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnApply);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn1);
  auto* left = new QVBoxLayout;
  left->addLayout(effectRow);
  left->addLayout(sliderGrid);
  left->addStretch(1);
  left->addLayout(buttons);
  auto* viewRow = new QHBoxLayout;
  viewRow->addWidget(SpeedButton1);
  viewRow->addWidget(SpeedButton2);
  viewRow->addWidget(Panel1, 1);
  viewRow->addWidget(SpeedButton3);
  viewRow->addWidget(SpeedButton4);
  auto* right = new QVBoxLayout;
  right->addLayout(viewRow);
  right->addWidget(ScrollBox1);
  right->addStretch(1);
  auto* form = new QHBoxLayout(this);
  form->addLayout(left, 1);
  form->addLayout(right);
}

// The clamp turns an empty combo's -1 into 0, keeping the effect a valid column of kCaptions.
int TLightStudioDialog::Effect() const { return std::max(0, ComboBox1->currentIndex()); }

int TLightStudioDialog::BaseWidth() const {
  // With an image layer current the sliders refer to the layer's bounds, otherwise to the whole
  // picture.
  if (ImageLayerIsCurrent(Host)) return Host.LayerBounds(Host.CurrentImageLayer()).Width();
  return Host.PictureWidth();
}

int TLightStudioDialog::BaseHeight() const {
  if (ImageLayerIsCurrent(Host)) return Host.LayerBounds(Host.CurrentImageLayer()).Height();
  return Host.PictureHeight();
}

void TLightStudioDialog::LoadSettings() {
  // Set while stored settings enter the controls, so handlers that check the flag do nothing
  // meanwhile.
  UpdatingControls = true;
  LoadZoomSetting();
  Shape1->SetColor(Host.CurrentColor());
  UpdatingControls = false;
}

void TLightStudioDialog::ShowEffect(int effect) {
  UpdatingControls = true;
  show();
  // An effect outside the list is clamped to its ends: 5 selects "SuperNova", -1 selects "Double
  // Ray".
  ComboBox1->setCurrentIndex(std::clamp(effect, 0, ComboBox1->count() - 1));
  UpdateControls();
  UpdatingControls = false;
  RefreshPreview();
}

void TLightStudioDialog::FormShow() {
  // Read from the button rather than assumed, so a dialog shown again keeps the mode its button
  // shows.
  panMode_ = SpeedButton3->isChecked();
  UpdateControls();
}

void TLightStudioDialog::FormClose() { Host.AddRecentColor(Shape1->Color()); }

void TLightStudioDialog::UpdateControls() {
  const int e = Effect();
  const TLightRanges r = LightRanges(e, BaseWidth(), BaseHeight());
  // Saved and restored rather than cleared, so a caller that already set the flag (ShowEffect)
  // still has it set afterwards.
  const bool wasUpdating = UpdatingControls;
  UpdatingControls = true;
  for (size_t i = 0; i < 8; ++i) CaptionLabels[i]->setText(kCaptions[i][size_t(e)]);
  Sliders[0]->SetRange(r.XMin, r.XMax);
  Sliders[1]->SetRange(r.YMin, r.YMax);
  Sliders[3]->SetRange(1, r.SizeMax);
  Sliders[4]->SetRange(0, r.FifthMax);
  const bool nova = e == leSuperNova;
  // The nova uses neither angle, luminosity nor percent colour, so those sliders hide; the angle's
  // caption is blanked through kCaptions instead of hidden.
  Sliders[2]->setVisible(!nova);
  for (size_t i : {size_t(5), size_t(6)}) {
    Sliders[i]->setVisible(!nova);
    CaptionLabels[i]->setVisible(!nova);
  }
  // For the spot and the nova the fifth slider is lifted to at least the fourth: a fourth of 40
  // lifts a fifth of 25 to 40.
  if (e != leDoubleRay && Sliders[4]->SliderPos() < Sliders[3]->SliderPos())
    Sliders[4]->SetSliderPos(Sliders[3]->SliderPos());
  UpdatingControls = wasUpdating;
  RefreshPreview();
}

TLightInputs TLightStudioDialog::Inputs(double scale) const {
  TLightInputs in;
  in.Effect = Effect();
  for (size_t i = 0; i < 8; ++i) in.S[i] = Sliders[i]->SliderPos();
  in.Colour = Shape1->Color();
  in.Scale = scale;
  return in;
}

void TLightStudioDialog::RunFilter(int, bool fullSize) {
  if (!Ready()) return;
  // In the fit view the preview works on the scaled-down preview copy; the full-size run and the
  // 1:1 view use the full copy.
  const bool fromPreview = FitView() && !fullSize;
  const TBitmap& source = fromPreview ? Pictures.Preview : Pictures.Full;
  auto p = std::make_unique<TBitmap>();
  p->Assign(source);
  p->SetPixelFormat(pf24bit);
  SetBusyCursor(true);
  // The destructor restores the normal cursor on every way out, including the early return after a
  // full-size run.
  struct TCursorBack {
    ~TCursorBack() { SetBusyCursor(false); }
  } cursorBack;
  const TPreviewPlace place = PlaceFor(*p, fullSize);
  const TLightInputs in = Inputs(place.k);
  // Without a loaded mask the selection is ignored and no unchanged copy is made.
  const bool selection = Host.SelectionActive() && !SelectionMaskBitmap.Empty();
  TBitmap unchanged;
  if (selection) unchanged.Assign(*p);
  Tmypix& pix = Host.PixelLib();
  ApplyLight(pix, in, *p, place.R);
  if (selection)
    BlendThroughSelection(*p, unchanged, place.R, place.k, place.LayerX, place.LayerY, Host.SelectionMask(),
                          SelectionMaskBitmap);
  // The full-size result leaves out the checkerboard and the marker, so neither reaches the
  // document.
  if (fullSize) {
    Pictures.Result.Assign(*p);
    return;
  }
  if (place.IsLayer)
    ShowOverCheckerboard(pix, *p, fromPreview ? Pictures.PreviewTransparency : Pictures.FullTransparency, place.R);
  // The marker is drawn after the blend, at the slider position scaled like the light itself, so
  // it shows even outside the selection.
  DrawSpotMarker(*p, Round(in.S[0] * place.k), Round(in.S[1] * place.k));
  Image1->SetPicture(std::move(p));
}

void TLightStudioDialog::ComboBox1Change() { UpdateControls(); }

void TLightStudioDialog::rxSlider1Change(TLSlider* slider) {
  // Changes made by the code itself while the flag is set neither adjust the fifth slider nor
  // refresh.
  if (UpdatingControls) return;
  // The major axis is never shorter than the minor one.
  if (Effect() == leEllipticSpot && Sliders[4]->SliderPos() < Sliders[3]->SliderPos())
    Sliders[4]->SetSliderPos(Sliders[3]->SliderPos());
  // The tooltip shows the slider's current value.
  slider->setToolTip(QString::number(slider->SliderPos()));
  RefreshPreview();
}

void TLightStudioDialog::Shape1MouseUp() {
  TColor c = Shape1->Color();
  // A cancelled colour choice leaves the colour and the preview as they were.
  if (!Host.ChooseColor(c)) return;
  Shape1->SetColor(c);
  RefreshPreview();
}

void TLightStudioDialog::SpeedButton3Click() {
  panMode_ = true;
  Image1->setCursor(Qt::PointingHandCursor);
}

void TLightStudioDialog::SpeedButton4Click() {
  panMode_ = false;
  // Switches to the program's own cursor for placing the light, read from the host by its number.
  Image1->setCursor(Host.ProgramCursor(kPlaceLightCursor));
}

void TLightStudioDialog::PlaceImage() {
  // The 1:1 view shows the picture from the scroll offsets, the fit view
  // centres it.
  if (FitView()) {
    TImageDialogBase::PlaceImage();
    return;
  }
  // Negative offsets push the picture's top-left out of the box, so the part from (ScrollX,
  // ScrollY) shows at the box's corner.
  Image1->move(-ScrollX, -ScrollY);
}

void TLightStudioDialog::Image1MouseUp(QPoint at) {
  const TBitmap* shown = Image1->Picture();
  const int a = BaseWidth();
  if (!shown || shown->Width() <= 0 || a <= 0) return;
  // The shown picture's pixels back to the layer's or the picture's.
  const double k = double(shown->Width()) / a;
  Sliders[0]->SetSliderPos(Round(at.x() / k));
  Sliders[1]->SetSliderPos(Round(at.y() / k));
  RefreshPreview();
}

void TLightStudioDialog::ApplyClick() {
  if (!Ready()) return;
  // The undo step is taken before the light is computed at full size.
  PushWriteBackUndo(Host);
  // Ready was checked above, so RunFilter does not return early and Pictures.Result holds this
  // run's full-size light when it is written back.
  RunFilter(Effect(), true);
  WriteBackComputedResult(Host, Pictures.Result);
  done(QDialog::Accepted);
}
