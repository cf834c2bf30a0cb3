/*
 * Shows the ten transformations in a list; each item carries its code, and picking one writes that
 * code into the hidden Edit11, which Code() reads back. UpdateControls then shows the sliders and
 * extra controls for that code, and every change reruns RunFilter at preview size through
 * TransformPicture. Apply runs the same transformation at full size and makes the result the new
 * working picture, so transformations can be stacked. Ok saves the last applied result into the
 * current layer or the background, with undo. A layer's colour and transparency travel joined side
 * by side, so they keep one size.
 */
#include "dialogs/transformations_dialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "dialogs/color_swatch.h"
#include "dialogs/command_codes.h"
#include "dialogs/lslider.h"
#include "pixel/pixlib.h"
#include "platform/notice.h"
#include "platform/ui/window_placement.h"

// The list's order, top to bottom; each entry pairs a caption with its command code, which
// BuildControls stores in the item.
const std::array<TTransformationNode, 10> TransformationNodes = {{
    {"Rotate", tcRotate},
    {"Skew", tcSkew},
    {"Add Borders", tcAddBorders},
    {"Flip Horizontal", tcFlipHorizontal},
    {"Flip Vertical", tcFlipVertical},
    {"Wave", tcWave},
    {"Whirlpool", tcWhirlpool},
    {"Make Seamless", tcMakeSeamless},
    {"3D Bevel", tc3DBevel},
    {"Drop Shadow", tcDropShadow},
}};

// Indexed by code in UpdateControls, so the entries stand in the order of the code numbers, as
// ControlsOf's table does, not in the list's order.
const std::array<const char*, 10> TransformationNames = {
    "Flip Horizontal", "Flip Vertical", "Wave",          "Wirlpool", "Skew",
    "Add Borders",     "Rotate",        "3D Bevel",      "Make Seamless", "Drop Shadow",
};

namespace {

// The sliders of one code: caption and range, or no caption for a hidden one.
struct TSliderSetup {
  // Null hides the slider and its caption strip.
  const char* Caption;
  // Applied by UpdateControls with SetRange, which may clamp the slider's current position.
  int Min, Max;
};
struct TCodeControls {
  std::array<TSliderSetup, 4> Sliders;
};

// The four slider setups of a code; entries 0 and 1 show no slider at all.
const TCodeControls& ControlsOf(int code) {
  static const TSliderSetup none{nullptr, 0, 0};
  static const std::array<TCodeControls, 10> table = {{
      {{none, none, none, none}},
      {{none, none, none, none}},
      {{TSliderSetup{"- Strength +", 0, 100}, {"- Horz Period +", 1, 100}, none, none}},
      {{TSliderSetup{"- Intensity +", -180, 180}, none, none, none}},
      {{TSliderSetup{"- Intensity +", -45, 45}, none, none, none}},
      {{TSliderSetup{"- Left border +", 0, 100},
        {"- Top border +", 0, 100},
        {"- Right border +", 0, 100},
        {"- Bottom border +", 0, 100}}},
      {{TSliderSetup{"- Angle (degree) +", -1800, 1800}, none, none, none}},
      {{TSliderSetup{"- X bevel Size +", -30, 30},
        {"- Y bevel Size +", -30, 30},
        {"- Light Amount +", 0, 100},
        {"- Shadow Amount +", 0, 100}}},
      {{TSliderSetup{"- Intensity +", 0, 100}, none, none, none}},
      {{TSliderSetup{"- OffSet Horz. +", -30, 30},
        {"- OffSet Vert. +", -30, 30},
        {"- Smoothness +", 0, 100},
        {"- Transparence +", 0, 100}}},
  }};
  // A code past 9 gets entry 9, but UpdateControls hides every slider for such a code anyway, so
  // the clamp only keeps the index in range.
  return table[size_t(std::clamp(code, 0, 9))];
}

// A preview wider or higher than the box shrinks, its longer side to the
// box width less 5 pixels.
void ShrinkIntoBox(Tmypix& pix, TBitmap& b, int boxWidth, int boxHeight) {
  const int w = b.Width(), h = b.Height(), side = boxWidth - 5;
  // A picture that already fits the box, or a box of 5 pixels or less, is left as it is.
  if (w <= 0 || h <= 0 || side <= 0 || (w <= boxWidth && h <= boxHeight)) return;
  // Example: a 400 x 300 result in a 260-pixel box has side 255 and becomes 255 x Round(300 * 255
  // / 400) = 255 x 191; a square picture takes the else branch.
  if (w > h)
    pix.ResizeBilinear(b, side, std::max(1, Round(double(h) * side / w)));
  else
    pix.ResizeBilinear(b, std::max(1, Round(double(w) * side / h)), side);
}

}  // namespace

// The caption row of one slider: the caption centred over the slider (both
// are centred in the slider column) and its value 4 pixels to its right, so
// that a changing value never moves the caption.
class TCaptionStrip : public QWidget {
 public:
  // The labels are placed by hand, not by a layout, so Place or PlaceValue must run after their
  // text changes.
  TCaptionStrip(QLabel* caption, QLabel* value, int sliderWidth, QWidget* parent)
      : QWidget(parent), caption_(caption), value_(value), sliderWidth_(sliderWidth) {
    caption->setParent(this);
    value->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // Room for the centred caption and, on both sides, the widest value.
  QSize sizeHint() const override {
    // Each side keeps room for a 4-pixel gap and the widest value text, so the caption can stay in
    // the middle.
    const int valueRoom = 4 + value_->fontMetrics().horizontalAdvance("-1800.0");
    return {std::max(sliderWidth_, caption_->sizeHint().width() + 2 * valueRoom), caption_->sizeHint().height()};
  }
  // Equal to sizeHint, so the slider column never squeezes the strip below that room.
  QSize minimumSizeHint() const override { return sizeHint(); }
  void Place() {
    // The caption's new text changes the hint, so the layout is told before the labels are placed.
    updateGeometry();
    caption_->adjustSize();
    // The slider stands centred in the column, as wide as this row.
    const int sliderLeft = (width() - sliderWidth_) / 2;
    // Example: a 300-pixel row with the 210-pixel slider gives sliderLeft 45; an 80-pixel caption
    // goes to 45 + 65 = 110, its centre at 150, the row's centre.
    caption_->move(sliderLeft + (sliderWidth_ - caption_->width()) / 2, 0);
    PlaceValue();
  }
  void PlaceValue() {
    value_->adjustSize();
    value_->move(caption_->x() + caption_->width() + 4, 0);
  }

 protected:
  // A new width moves the slider column, so both labels are placed again.
  void resizeEvent(QResizeEvent*) override { Place(); }

 private:
  QLabel* caption_;
  QLabel* value_;
  int sliderWidth_;
};

namespace {

// The small picture beside each transformation in the list, drawn here: a
// sketch of what the transformation does to a picture.
QIcon TransformationIcon(int code) {
  // A transparent 16 x 16 picture; codes without a sketch stay blank.
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(30, 60, 130), fill(240, 190, 70), light(255, 255, 255), shade(110, 110, 110);
  p.setPen(QPen(ink, 1.2));
  p.setBrush(fill);
  switch (code) {
    case tcFlipHorizontal:
    case tcFlipVertical: {
      // A shape and its mirror image on either side of the axis.
      const bool h = code == tcFlipHorizontal;
      // Swaps the coordinates for a vertical flip, so one set of points mirrors the shape across
      // the other axis.
      const auto at = [h](double a, double b) { return h ? QPointF(a, b) : QPointF(b, a); };
      p.drawPolygon(QPolygonF({at(7, 2), at(7, 14), at(1, 14)}));
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(QPolygonF({at(9, 2), at(9, 14), at(15, 14)}));
      break;
    }
    case tcWave: {
      QPainterPath wave;
      for (int x = 1; x <= 15; ++x) {
        // A sine of amplitude 4.5 around y = 8, one period every 7 pixels.
        const QPointF pt(x, 8 - 4.5 * std::sin((x - 1) * 3.14159265 / 3.5));
        if (x == 1) wave.moveTo(pt); else wave.lineTo(pt);
      }
      p.setPen(QPen(ink, 2));
      p.drawPath(wave);
      break;
    }
    case tcWhirlpool: {
      QPainterPath spiral;
      for (int i = 0; i <= 60; ++i) {
        // Each step turns 0.22 rad and grows the radius by 0.11, so the 60 steps wind about two
        // turns out to a radius near 7.
        const double a = i * 0.22, r = 0.5 + i * 0.11;
        const QPointF pt(8 + r * std::cos(a), 8 + r * std::sin(a));
        if (i == 0) spiral.moveTo(pt); else spiral.lineTo(pt);
      }
      p.setPen(QPen(ink, 1.6));
      p.drawPath(spiral);
      break;
    }
    case tcSkew:
      p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(15, 3), QPointF(11, 13), QPointF(1, 13)}));
      break;
    case tcAddBorders:
      p.setBrush(light);
      p.drawRect(QRectF(1, 1, 14, 14));
      p.setBrush(fill);
      p.drawRect(QRectF(4.5, 4.5, 7, 7));
      break;
    case tcRotate:
      p.translate(8, 8);
      p.rotate(-30);
      p.drawRect(QRectF(-5, -4, 10, 8));
      break;
    case tc3DBevel:
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(2, 2, 12, 12));
      p.setPen(QPen(light, 2));
      p.drawPolyline(QPolygonF({QPointF(3, 13), QPointF(3, 3), QPointF(13, 3)}));
      p.setPen(QPen(shade, 2));
      p.drawPolyline(QPolygonF({QPointF(3, 13), QPointF(13, 13), QPointF(13, 3)}));
      break;
    case tcMakeSeamless:
      p.setPen(Qt::NoPen);
      for (int i = 0; i < 4; ++i) {
        // Quadrants 0 and 3 in the fill colour, 1 and 2 in ink: a small tiled pattern.
        p.setBrush((i == 0 || i == 3) ? fill : ink);
        p.drawRect(QRectF(1 + (i % 2) * 7, 1 + (i / 2) * 7, 7, 7));
      }
      break;
    case tcDropShadow:
      p.setPen(Qt::NoPen);
      p.setBrush(shade);
      p.drawRect(QRectF(5, 5, 10, 10));
      p.setPen(QPen(ink, 1.2));
      p.setBrush(fill);
      p.drawRect(QRectF(1.5, 1.5, 10, 10));
      break;
    default:
      break;
  }
  // The painter must end before the image is turned into a pixmap.
  p.end();
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

TTransformationsDialog::TTransformationsDialog(TDialogHost& host, QWidget* parent)
    : TImageDialogBase(host, kSection, parent) {
  setObjectName("Form35");
  setWindowTitle("Transformations");
  BuildControls();
  Host.AdjustFormToScreen(this, 800, 600);
  if (layout()) layout()->activate();
  // Apply and Ok follow this dialog's own rules: a result may change the
  // picture's size and carries the layer's transparency.
  disconnect(btnApply, &QPushButton::clicked, this, nullptr);
  connect(btnApply, &QPushButton::clicked, this, [this] { ApplyClick(); });
  disconnect(BitBtn2, &QPushButton::clicked, this, nullptr);
  connect(BitBtn2, &QPushButton::clicked, this, [this] { OkClick(); });
  // Any button drags the 1:1 view.
  Image1->OnMouseDown = [this](QMouseEvent* e) { BeginDrag(e); };
  FormCreate();
  // The transformations act on the whole picture.
  SelectionMaskBitmap.SetSize(0, 0);
}

TTransformationsDialog::~TTransformationsDialog() = default;

void TTransformationsDialog::BuildControls() {
  TreeView1 = new QTreeWidget(this);
  TreeView1->setObjectName("TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setRootIsDecorated(false);
  TreeView1->setFixedWidth(150);
  for (const TTransformationNode& n : TransformationNodes) {
    auto* item = new QTreeWidgetItem(TreeView1);
    item->setText(0, n.Caption);
    item->setIcon(0, TransformationIcon(n.Code));
    // The code is read back from this role by TreeView1Click and ShowTransformation.
    item->setData(0, Qt::UserRole, n.Code);
  }
  connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { TreeView1Click(item); });

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  static_cast<QFrame*>(Panel1)->setFrameShape(QFrame::StyledPanel);
  Label6 = new QLabel(kNoTransformation, Panel1);
  Label6->setObjectName("Label6");
  Label6->setAlignment(Qt::AlignCenter);
  QFont bold = Label6->font();
  bold.setBold(true);
  Label6->setFont(bold);
  (new QVBoxLayout(Panel1))->addWidget(Label6);
  // Holds the current code as text; it is never shown or edited, and "0" is the code before
  // anything is picked.
  Edit11 = new QLineEdit("0", this);
  Edit11->setObjectName("Edit11");
  Edit11->setReadOnly(true);
  Edit11->hide();

  ScrollBox1->setFixedSize(260, 260);
  Image1->setCursor(Qt::PointingHandCursor);
  // No before/after button in this dialog.
  PreviewBtn->hide();

  auto* sliderBox = new QWidget(this);
  auto* sliderLayout = new QVBoxLayout(sliderBox);
  sliderLayout->setContentsMargins(0, 0, 0, 0);
  sliderLayout->setSpacing(0);
  const char* captionNames[4] = {"Label1", "Label3", "Label4", "Label5"};
  const char* valueNames[4] = {"Label8", "Label9", "Label10", "Label11"};
  const char* sliderNames[4] = {"rxSlider1", "rxSlider2", "rxSlider3", "rxslider4"};
  for (size_t i = 0; i < 4; ++i) {
    CaptionLabels[i] = new QLabel;
    CaptionLabels[i]->setObjectName(captionNames[i]);
    ValueLabels[i] = new QLabel;
    ValueLabels[i]->setObjectName(valueNames[i]);
    // The strip's slider width matches the slider's fixed width below, so the caption centres over
    // the slider.
    captionStrips_[i] = new TCaptionStrip(CaptionLabels[i], ValueLabels[i], 210, sliderBox);
    Sliders[i] = new TLSlider(sliderBox);
    Sliders[i]->setObjectName(sliderNames[i]);
    Sliders[i]->setFixedSize(210, 24);
    Sliders[i]->SetSliderWidth(17);
    Sliders[i]->SetSliderHeight(9);
    Sliders[i]->SetSliderColor(clBlack);
    // A placeholder range; UpdateControls sets each code's own range.
    Sliders[i]->SetRange(0, 100);
    Sliders[i]->SetSliderPos(0);
    Sliders[i]->setCursor(Qt::PointingHandCursor);
    TLSlider* s = Sliders[i];
    // All four sliders share one handler, which is told the moved slider.
    s->OnChange = [this, s](QObject*, int&, TSlider) { rxSlider1Change(s); };
    sliderLayout->addWidget(captionStrips_[i]);
    sliderLayout->addWidget(Sliders[i], 0, Qt::AlignHCenter);
  }

  CheckBox1 = new QCheckBox("Linked", this);
  CheckBox1->setObjectName("CheckBox1");
  // Linking only acts while the box is shown, i.e. for Add Borders.
  CheckBox1->setChecked(true);
  Label7 = new QLabel("Bumping", this);
  Label7->setObjectName("Label7");
  UpDown1 = new QSpinBox(this);
  UpDown1->setObjectName("UpDown1");
  UpDown1->setRange(0, 100);
  UpDown1->setSingleStep(5);
  UpDown1->setValue(10);
  RefreshOnMouseUp(UpDown1);
  Shape1 = new TColorSwatch(this);
  Shape1->setObjectName("Shape1");
  Shape1->setFixedSize(28, 28);
  Shape1->SetColor(clWhite);
  Shape1->OnMouseUp = [this](Qt::MouseButton, QPoint) { Shape1MouseUp(); };
  Label_Backcolor = new QLabel("Back Color", this);
  Label_Backcolor->setObjectName("Label_Backcolor");
  auto* extras = new QHBoxLayout;
  extras->addWidget(CheckBox1);
  extras->addWidget(Label7);
  extras->addWidget(UpDown1);
  extras->addWidget(Shape1);
  extras->addWidget(Label_Backcolor);
  extras->addStretch(1);

  auto* views = new QHBoxLayout;
  views->addWidget(SpeedButton1);
  views->addWidget(SpeedButton2);
  views->addStretch(1);
  auto* preview = new QVBoxLayout;
  preview->addWidget(ScrollBox1);
  preview->addLayout(views);
  preview->addStretch(1);
  auto* controls = new QVBoxLayout;
  controls->addWidget(Panel1);
  controls->addWidget(sliderBox);
  controls->addLayout(extras);
  controls->addStretch(1);
  auto* columns = new QHBoxLayout;
  columns->addWidget(TreeView1);
  columns->addLayout(preview);
  columns->addLayout(controls);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnApply);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn1);
  auto* form = new QVBoxLayout(this);
  form->addLayout(columns, 1);
  form->addLayout(buttons);
  // The dialog takes the layout's size, so rows hidden for a code shrink the window.
  form->setSizeConstraint(QLayout::SetFixedSize);
}

// Text that is not a number reads as 0 and a negative one is raised to 0, so the code is never
// below 0.
int TTransformationsDialog::Code() const { return std::max(0, Edit11->text().toInt()); }

void TTransformationsDialog::ShowTransformation(int code) {
  show();
  CentreWindowOnScreen(this);
  // A negative code falls back to 0; a code with no list item keeps the list's selection but is
  // still shown and run.
  code = std::max(0, code);
  for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = TreeView1->topLevelItem(i);
    if (item->data(0, Qt::UserRole).toInt() != code) continue;
    TreeView1->setCurrentItem(item);
    break;
  }
  Edit11->setText(QString::number(code));
  UpdateControls();
  RefreshPreview();
}

void TTransformationsDialog::UpdateControls() {
  const int code = Code();
  Label6->setText(code <= 9 ? TransformationNames[size_t(code)] : kNoTransformation);
  const TCodeControls& c = ControlsOf(code);
  // rxSlider1Change returns while this is set, so the range changes below start no preview.
  UpdatingControls = true;
  for (size_t i = 0; i < 4; ++i) {
    const TSliderSetup& s = c.Sliders[i];
    const bool shown = s.Caption != nullptr && code <= 9;
    Sliders[i]->setVisible(shown);
    captionStrips_[i]->setVisible(shown);
    CaptionLabels[i]->setVisible(shown);
    ValueLabels[i]->setVisible(shown);
    CaptionLabels[i]->setText(shown ? s.Caption : "");
    // The range clamps the position; the position itself stays.
    if (shown) Sliders[i]->SetRange(s.Min, s.Max);
  }
  CheckBox1->setVisible(code == tcAddBorders);
  Label7->setVisible(code == tc3DBevel);
  UpDown1->setVisible(code == tc3DBevel);
  // Only a background drop shadow uses the margin colour; a layer's shadow is black.
  const bool swatch = code == tcDropShadow && !ImageLayerIsCurrent(Host);
  Shape1->setVisible(swatch);
  Label_Backcolor->setVisible(swatch);
  UpdatingControls = false;
  ShowValueLabels();
  // The captions have new text, so each strip places its labels again.
  for (TCaptionStrip* strip : captionStrips_) strip->Place();
}

void TTransformationsDialog::ShowValueLabels() {
  for (size_t i = 0; i < 4; ++i) {
    const int v = Sliders[i]->SliderPos();
    // The angle is set in tenths of a degree and shows as a plain decimal
    // number: 45.5, 90.
    ValueLabels[i]->setText(i == 0 && Code() == tcRotate ? QString::number(v / 10.0) : QString::number(v));
    captionStrips_[i]->PlaceValue();
  }
}

void TTransformationsDialog::BeforeRefresh() { ShowValueLabels(); }

// Called after Apply, so the next transformation starts from zero values.
void TTransformationsDialog::ResetSliders() {
  // A slider whose range excludes 0 keeps its position.
  for (TLSlider* s : Sliders) s->SetSliderPos(0);
}

// The scale turns slider sizes in pixels into the working picture's pixels.
TTransformInputs TTransformationsDialog::Inputs(double scale) const {
  TTransformInputs in;
  in.Code = Code();
  for (size_t i = 0; i < 4; ++i) in.Values[i] = Sliders[i]->SliderPos();
  in.Bump = UpDown1->value();
  in.BackColor = Shape1->Color();
  in.Scale = scale;
  return in;
}

void TTransformationsDialog::RunFilter(int, bool fullSize) {
  if (!Ready()) return;
  // A picture smaller than the box is previewed from its full size and
  // fitted afterwards: sizes in pixels scaled up with an enlarged preview
  // could ask for a canvas far beyond any screen.
  const bool fit = FitView() && !fullSize && Pictures.Preview.Width() < Pictures.Full.Width();
  // A layer carries a transparency picture that is transformed alongside the colour.
  const bool layer = Pictures.HasTransparency;
  // The busy cursor covers loading the working picture too.
  SetBusyCursor(true);
  // Restores the cursor on every return, including the early full-size one.
  struct TCursorBack {
    ~TCursorBack() { SetBusyCursor(false); }
  } cursorBack;
  auto p = std::make_unique<TBitmap>();
  p->Assign(fit ? Pictures.Preview : Pictures.Full);
  p->SetPixelFormat(pf24bit);
  // Sizes in pixels shrink with the preview.
  const double s = fit ? double(p->Width()) / Pictures.Full.Width() : 1.0;
  TBitmap t;
  if (layer) t.Assign(fit ? Pictures.PreviewTransparency : Pictures.FullTransparency);
  Tmypix& pix = Host.PixelLib();
  TransformPicture(pix, Inputs(s), *p, layer ? &t : nullptr);
  // The result keeps both halves joined; Apply and Ok split or save them in that form.
  if (layer) JoinSideBySide(*p, t);
  if (fullSize) {
    Pictures.Result.Assign(*p);
    return;
  }
  if (layer) {
    // The layer over a checkerboard, through its transparency.
    auto shown = std::make_unique<TBitmap>(p->Width() / 2, p->Height(), pf24bit);
    pix.DrawCheckerboard(*shown, 0, 0, shown->Width(), shown->Height());
    pix.DrawSideBySideLayer(*shown, *p, 0, 0, 0, pbmNormal, true);
    p = std::move(shown);
  }
  // A preview made from the preview picture is shrunk into the box; in the fit view an enlarged
  // small picture, run at full size, is fitted to the box less 5 pixels; the 1:1 view keeps the
  // result's size.
  if (fit)
    ShrinkIntoBox(pix, *p, BoxWidth(), BoxHeight());
  else if (FitView() && Pictures.Preview.Width() > Pictures.Full.Width())
    FitPreviewBitmap(*p, BoxWidth() - 5, BoxHeight() - 5);
  Image1->SetPicture(std::move(p));
  // A transformation may have shrunk the picture below the 1:1 view's offset:
  // such an offset starts again at 0.
  if (!FitView()) {
    if (ScrollX >= Image1->width()) ScrollX = 0;
    if (ScrollY >= Image1->height()) ScrollY = 0;
  }
}

void TTransformationsDialog::TreeView1Click(QTreeWidgetItem* item) {
  if (!item) return;
  const int code = item->data(0, Qt::UserRole).toInt();
  // Items without a valid code leave the dialog as it is.
  if (code < 0) return;
  Edit11->setText(QString::number(code));
  UpdateControls();
  RefreshPreview();
}

void TTransformationsDialog::rxSlider1Change(TLSlider* slider) {
  if (UpdatingControls) return;
  slider->setToolTip(QString::number(slider->SliderPos()));
  // CheckBox1 is shown only for Add Borders, so other codes never link their sliders.
  if (!CheckBox1->isHidden() && CheckBox1->isChecked()) {
    // Linked borders move together.
    for (TLSlider* s : Sliders) {
      if (s != slider) s->SetSliderPos(slider->SliderPos());
      // Sliders[0] is the first handled, so by now it holds the moved slider's position and every
      // tooltip shows that value.
      s->setToolTip(QString::number(Sliders[0]->SliderPos()));
    }
  }
  RefreshPreview();
}

void TTransformationsDialog::Shape1MouseUp() {
  TColor c = Shape1->Color();
  // A cancelled colour choice leaves the swatch and preview unchanged.
  if (!Host.ChooseColor(c)) return;
  Shape1->SetColor(c);
  RefreshPreview();
}

void TTransformationsDialog::ApplyClick() {
  if (!Ready()) return;
  // The cursor stays busy until the working copies hold the result and Ok
  // is enabled.
  TBusyCursorScope busy;
  // The full-size result lands in Pictures.Result, joined side by side for a layer.
  RunFilter(Code(), true);
  TBitmap r;
  r.Assign(Pictures.Result);
  if (Pictures.HasTransparency) {
    TBitmap t;
    SplitSideBySide(r, t);
    Pictures.FullTransparency.Assign(t);
    Pictures.PreviewTransparency.Assign(t);
    // The transparency is fitted like the preview, so both preview halves keep one size.
    FitPreviewBitmap(Pictures.PreviewTransparency, Pictures.BoxWidth, Pictures.BoxHeight);
  }
  // The next transformation works on this result.
  Pictures.Full.Assign(r);
  Pictures.Preview.Assign(r);
  FitPreviewBitmap(Pictures.Preview, Pictures.BoxWidth, Pictures.BoxHeight);
  // A transformation can change the picture's size, so the recorded sizes follow the new pictures.
  Pictures.FullWidth = Pictures.Full.Width();
  Pictures.FullHeight = Pictures.Full.Height();
  Pictures.PreviewWidth = Pictures.Preview.Width();
  Pictures.PreviewHeight = Pictures.Preview.Height();
  // Sliders go back to 0 before UpdateControls shows their labels for the same code.
  ResetSliders();
  UpdateControls();
  applied_ = true;
  BitBtn2->setEnabled(true);
}

void TTransformationsDialog::OkClick() {
  // Ok does nothing until Apply has produced a result.
  if (!Ready() || !applied_) return;
  TBitmap result;
  result.Assign(Pictures.Result);
  if (ImageLayerIsCurrent(Host)) {
    const int layer = Host.CurrentImageLayer();
    // The layer's undo is pushed before its file is replaced.
    Host.PushUndo(layer);
    // The side-by-side result becomes the layer's file, at its new size.
    Host.SaveLayerBitmap(layer, result);
  } else {
    Host.PushUndo(0);
    Host.Background().Assign(result);
    Host.Background().SetPixelFormat(pf24bit);
    // The background's size may have changed, so the owner is told when it asked to be.
    if (PictureSizeChanged) PictureSizeChanged();
  }
  Host.RefreshPicture(true);
  done(QDialog::Accepted);
}
