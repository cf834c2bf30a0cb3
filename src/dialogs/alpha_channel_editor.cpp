/*
 * Edits the transparency of the current image layer in a tool window. A layer is a side-by-side
 * picture: colour on the left, transparency on the right, read from its red byte. The editor reads
 * the layer and its colour picture once from two streams, samples the transparency half to the
 * size it needs and turns it into a grey plane. ComputeAlphaMask makes a new plane by one of five
 * effects from the values Settings gathers, and JoinSideBySide puts the plane back beside the
 * colour. RedrawPreview does this at a scale that fits the preview box and draws it over a
 * checkerboard; "Apply" repeats it at full size, pushes undo and saves the layer through the host.
 */
#include "dialogs/alpha_channel_editor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <filesystem>
#include <numbers>
#include <vector>

#include "dialogs/dialog_host.h"
#include "dialogs/lslider.h"
#include "imaging/imaging_proc.h"
#include "pixel/gaussian_blur.h"
#include "pixel/pixlib.h"
#include "platform/bitmap_qimage.h"
#include "platform/parallel.h"
#include "platform/types.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog_keys.h"

namespace {

// "Angle:": digits with a sign can be typed, also beyond the range or none
// at all; what the value is, the editor decides (AngleValue).
class TAngleSpinEdit : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  // Text other than an optional sign followed by digits is refused outright. What the spin box
  // itself rejects, such as "-" alone or "500", is lowered to Intermediate, so it can stay in the
  // edit while being typed.
  QValidator::State validate(QString& text, int& pos) const override {
    static const QRegularExpression signedDigits("^[+-]?[0-9]*$");
    if (!signedDigits.match(text).hasMatch()) return QValidator::Invalid;
    const QValidator::State state = QSpinBox::validate(text, pos);
    return state == QValidator::Invalid ? QValidator::Intermediate : state;
  }
};

constexpr int kPreviewWidth = 420;
constexpr int kPreviewHeight = 320;

void NewGrey(TBitmap& plane, int w, int h) {
  // An 8-bit plane with a grey palette, so each byte is its own grey level.
  plane.SetPixelFormat(pf8bit);
  Pix().SetGrayPalette(plane);
  plane.SetSize(w, h);
}

// A grey plane as a 24-bit picture and back (the red byte is read).
void PlaneTo24(const TBitmap& plane, TBitmap& rgb) {
  const int w = plane.Width(), h = plane.Height();
  rgb.SetPixelFormat(pf24bit);
  rgb.SetSize(w, h);
  // ParallelRows splits the rows among threads; each range writes only its own rows, and each byte
  // goes into all three channels.
  ParallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = plane.ScanLine(y);
      uint8_t* d = rgb.ScanLine(y);
      for (int x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = s[x];
    }
  });
  rgb.Changed();
}

void PlaneFrom24(const TBitmap& rgb, TBitmap& plane) {
  // Reads three bytes a pixel, so rgb must be a 24-bit picture; the plane is made anew at its
  // size.
  const int w = rgb.Width(), h = rgb.Height();
  NewGrey(plane, w, h);
  ParallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = rgb.ScanLine(y);
      uint8_t* d = plane.ScanLine(y);
      for (int x = 0; x < w; ++x, s += 3) d[x] = s[2];
    }
  });
  plane.Changed();
}

// A per-byte table of a grey tone operation of the pixel library, taken by
// running it over a 256-pixel ramp: the planes get exactly the library's values.
template <typename F>
std::array<uint8_t, 256> ToneTable(F operation) {
  TBitmap ramp(256, 1, pf24bit);
  uint8_t* p = ramp.ScanLine(0);
  for (int i = 0; i < 256; ++i) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = uint8_t(i);
  ramp.Changed();
  operation(ramp);
  std::array<uint8_t, 256> table{};
  // The red byte of ramp pixel i holds the operation's result for grey i.
  for (int i = 0; i < 256; ++i) table[size_t(i)] = ramp.ScanLine(0)[i * 3 + 2];
  return table;
}

void ApplyTable(TBitmap& plane, const std::array<uint8_t, 256>& table) {
  const int w = plane.Width();
  ParallelRows(0, plane.Height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = plane.ScanLine(y);
      for (int x = 0; x < w; ++x) p[x] = table[p[x]];
    }
  });
  plane.Changed();
}

void Invert(TBitmap& plane) {
  std::array<uint8_t, 256> t{};
  // Grey i maps to 255 - i, so 0 and 255 swap.
  for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(255 - i);
  ApplyTable(plane, t);
}

// "Apply Feather": the transparency spreads into the opaque side of every
// edge only; fully transparent pixels keep their value.
void Feather(TBitmap& mask, int strength) {
  // The unblurred copy decides which pixels return to 255 after the blur.
  TBitmap original;
  original.Assign(mask);
  // The blur radius grows by 1 for every 10 steps of strength: strength 50 gives 6.
  GaussianBlurBitmap(mask, strength / 10.0 + 1);
  // The lift is the library's Brightness of 4 x strength (200 for strength 50), taken as a table.
  // It is applied to every blurred value except where the original was 255.
  const std::array<uint8_t, 256> lift =
      ToneTable([&](TBitmap& ramp) { Pix().Brightness(0, 1, ramp, 0, 0, ramp.Width(), ramp.Height(), 4 * strength); });
  const int w = mask.Width();
  ParallelRows(0, mask.Height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* c = original.ScanLine(y);
      uint8_t* m = mask.ScanLine(y);
      for (int x = 0; x < w; ++x) m[x] = c[x] == 255 ? uint8_t(255) : lift[m[x]];
    }
  });
  mask.Changed();
}

void GeometricShape(const TAlphaEffect& e, double s, int w, int h, TBitmap& mask) {
  // A shape that rounds to nothing at the preview's scale draws nothing there.
  const int hs = Round(e.HalfWidth * s), vs = Round(e.HalfHeight * s);
  const int cx = Round(e.CentreX * s), cy = Round(e.CentreY * s);
  // The shape is filled black with a one-pixel black outline on the white picture, so before the
  // blur the shape is 0 and the rest 255.
  TBitmap m(w, h, pf24bit);  // white
  TCanvas& c = m.Canvas();
  c.Pen.Color = clBlack;
  c.Pen.Width = 1;
  c.Brush.Color = clBlack;
  c.Brush.Style = bsSolid;
  if (e.GeomShape == 0)
    c.Ellipse(cx - hs, cy - vs, cx + hs, cy + vs);
  else
    c.Rectangle(cx - hs, cy - vs, cx + hs, cy + vs);
  PlaneFrom24(m, mask);
  // The blur follows the scale, so the preview matches the full-size result: strength 60 at scale
  // 0.5 gives 10. The radius has a floor of 0.05.
  GaussianBlurBitmap(mask, std::max(e.Strength * s / 3, 0.05));
}

void ShapeFromFile(const TAlphaEffect& e, double s, const TBitmap& current, TBitmap& mask) {
  const int w = current.Width(), h = current.Height();
  // Here each half size is at least one pixel, because the shape is resampled to hs x vs.
  const int hs = std::max(1, Round(e.HalfWidth * s)), vs = std::max(1, Round(e.HalfHeight * s));
  const int cx = Round(e.CentreX * s), cy = Round(e.CentreY * s);
  TBitmap shape;
  if (e.Shape && !e.Shape->Empty()) {
    shape.Assign(*e.Shape);
  } else {
    shape.SetSize(1, 1);  // no shape: a single white pixel
  }
  shape.SetPixelFormat(pf24bit);
  if (e.Adapt) {
    int l = 0, t = 0, r = 0, b = 0;
    // Adapt crops the shape to the bounds of its content found against white, so white margins do
    // not count in the resampled size.
    Pix().FindContentBounds(shape, clWhite, l, t, r, b);
    // A shape without content keeps its whole picture.
    if (l <= r && t <= b) Pix().CropToRect(shape, l, t, r + 1, b + 1);
  }
  TImagingProc proc;
  proc.SetAttachedBitmap(&shape);
  // The shape becomes hs x vs pixels with a B-spline filter.
  proc.Resample(hs, vs, rfBSpline);
  // Texture-like inverts once more: with "Invert" the two cancel out.
  if (e.Invert) proc.Negative();
  if (e.TextureLike) proc.Negative();
  proc.SetAttachedBitmap(nullptr);
  shape.SetPixelFormat(pf24bit);
  Pix().GrayscaleAverage(shape, 0, 0, shape.Width(), shape.Height());
  // The contrast around 127 falls as strength rises: strength 0 gives 300, strength 100 gives 0.
  Pix().Contrast(0, 127, shape, 0, 0, shape.Width(), shape.Height(), (100 - e.Strength) * 3);
  TBitmap m;
  // Texture-like multiplies the inverted transparency by the shape across the whole picture and
  // then inverts the product back. Otherwise the shape is drawn once on white, centred on (cx,
  // cy).
  if (e.TextureLike) {
    TBitmap inverted;
    inverted.Assign(current);
    Invert(inverted);
    PlaneTo24(inverted, m);
    Pix().Texturize(pbmMultiply, m, shape, 100, 0, 0, w, h);
    PlaneFrom24(m, mask);
    Invert(mask);
  } else {
    m.SetPixelFormat(pf24bit);
    m.SetSize(w, h);  // white
    m.Canvas().Draw(cx - shape.Width() / 2, cy - shape.Height() / 2, shape);
    PlaneFrom24(m, mask);
  }
}

void TransparenceGradient(const TAlphaEffect& e, const TBitmap& current, TBitmap& mask) {
  const int w = current.Width(), h = current.Height();
  Tmultigradient g;
  TRGBTriple white{}, black{};
  white.rgbtRed = white.rgbtGreen = white.rgbtBlue = 255;
  g.Colors = {white, black};
  // The white and black stops sit at strength and 100 - strength, so 30 gives 30 and 70. The first
  // stop is kept within 1..99, so 100 gives 99 and 0.
  g.Positions = {std::clamp(e.Strength, 1, 99), 100 - e.Strength};
  g.Transparencies = {0, 0};
  TBitmap m;
  PlaneTo24(current, m);
  // The gradient is drawn over the current transparency in 24 bits, with the library's lighter
  // mode, at the angle converted to radians.
  Pix().DrawMultiGradient(m, 0, 0, w, h, 0, 0, w, h, g, 0, 0, e.Angle * std::numbers::pi / 180, pbmLighter, 0,
                          gtlinear);
  PlaneFrom24(m, mask);
}

// The transparency of a side-by-side picture resampled by nearest neighbour
// to 2w x h, as the pixel library's nearest resize picks its pixels, and cut
// to its right half.
void SampledMask(const TBitmap& layer, int w, int h, TBitmap& mask) {
  // lw is the width of one half. A layer with no pixels in its half returns with the plane sized
  // but not filled.
  const int lw = layer.Width() / 2, lh = layer.Height();
  NewGrey(mask, w, h);
  if (lw < 1 || lh < 1) return;
  const bool same = w == lw && h == lh;
  // Maps destination index i to a source index: 1600 columns into 800 at i 400 gives round(2 x
  // 400.499) = 801. The cap keeps the result inside the source.
  const auto nearest = [](int source, int dest, int i) {
    return std::min(Round(double(source) / std::max(1, dest) * (i + 0.499)), source - 1);
  };
  std::vector<int> cols(static_cast<size_t>(w));
  // Columns are worked out on the doubled widths and offset by w, so they match a resize of the
  // whole side-by-side picture, not of its right half alone.
  for (int x = 0; x < w; ++x) cols[size_t(x)] = same ? lw + x : nearest(2 * lw, 2 * w, w + x);
  // A 32-bit layer has four bytes a pixel; in either format the red byte sits at offset 2.
  const int bpp = layer.PixelFormat() == pf32bit ? 4 : 3;
  ParallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = layer.ScanLine(same ? y : nearest(lh, h, y));
      uint8_t* d = mask.ScanLine(y);
      for (int x = 0; x < w; ++x) d[x] = s[size_t(cols[size_t(x)]) * bpp + 2];
    }
  });
  mask.Changed();
}

bool LoadBmp(TMemoryStream& stream, TBitmap& bitmap) {
  try {
    // The stream is rewound first, so a retry after a failed load reads from the start. Any
    // std::exception while loading, or an empty picture, gives false.
    stream.SetPosition(0);
    bitmap.LoadFromStream(stream);
    bitmap.SetPixelFormat(pf24bit);
    return !bitmap.Empty();
  } catch (const std::exception&) {
    return false;
  }
}

struct BusyCursor {
  // Sets the wait cursor for its scope; the destructor restores it on every way out, early returns
  // included.
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

TLSlider* Slider(const char* name, int minimum, int maximum, int position, QWidget* parent) {
  auto* s = new TLSlider(parent);
  s->setObjectName(name);
  s->SetRange(minimum, maximum);
  s->SetSliderPos(position);
  s->setMinimumHeight(28);
  return s;
}

}  // namespace

// Effects 0..3 are the first four list entries; any other index, "Invert" (4) included, inverts
// the current plane. Only the shape effects use the scale s; Feather and the gradient work in the
// plane's own pixels.
void ComputeAlphaMask(const TAlphaEffect& e, double s, const TBitmap& current, TBitmap& mask) {
  const int w = current.Width(), h = current.Height();
  switch (e.Effect) {
    case 0:
      mask.Assign(current);
      Feather(mask, e.Strength);
      break;
    case 1:
      GeometricShape(e, s, w, h, mask);
      break;
    case 2:
      ShapeFromFile(e, s, current, mask);
      break;
    case 3:
      TransparenceGradient(e, current, mask);
      break;
    default:
      mask.Assign(current);
      Invert(mask);
      break;
  }
}

void JoinSideBySide(const TBitmap& colour, const TBitmap& mask, TBitmap& sideBySide) {
  const int w = colour.Width(), h = colour.Height();
  sideBySide.SetPixelFormat(pf24bit);
  // The result is 2w x h at 24 bits. The left half takes the first three bytes of each colour
  // pixel, dropping the fourth of a 32-bit one. The right half repeats the mask value in all three
  // channels, and rows or columns beyond the mask's size come out 0.
  sideBySide.SetSize(2 * w, h);
  const int cbpp = colour.PixelFormat() == pf32bit ? 4 : 3;
  ParallelRows(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* c = colour.ScanLine(y);
      const uint8_t* m = y < mask.Height() ? mask.ScanLine(y) : nullptr;
      uint8_t* d = sideBySide.ScanLine(y);
      for (int x = 0; x < w; ++x, c += cbpp, d += 3) std::memcpy(d, c, 3);
      for (int x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = m && x < mask.Width() ? m[x] : 0;
    }
  });
  sideBySide.Changed();
}

// --- The window -----------------------------------------------------------------------------------

TAlphaChannelEditor::TAlphaChannelEditor(TDialogHost& host, QWidget* owner)
    : QWidget(owner ? owner : host.MainWindow(), Qt::Tool | Qt::WindowStaysOnTopHint), Host(host) {
  setObjectName("Form31");
  setWindowTitle("Alpha Channel Editor");
  // Closing the window also deletes it.
  setAttribute(Qt::WA_DeleteOnClose);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->addItems({"Apply Feather", "Geometric Shape", "Pick a Shape from any File", "Transparence Gradient",
                       "Invert"});
  Label1 = new QLabel("- Feather +", this);
  // rxSlider1 is the strength (Feather or Fade); sliders 2 and 3 are a shape's half sizes and 4
  // and 5 its centre. UpdateSliderRanges sets their maxima from the layer size.
  rxSlider1 = Slider("rxSlider1", 0, 100, 50, this);
  rxSlider2 = Slider("rxSlider2", 1, 100, 50, this);
  rxSlider3 = Slider("rxSlider3", 1, 100, 50, this);
  rxSlider4 = Slider("rxSlider4", 0, 100, 50, this);
  rxSlider5 = Slider("rxSlider5", 0, 100, 50, this);
  auto* label2 = new QLabel("- Horz size +", this);
  auto* label3 = new QLabel("- Vertical size +", this);
  auto* label4 = new QLabel("Put shape in x =", this);
  auto* label5 = new QLabel("Put shape in y =", this);
  ComboBox_GeomShape = new QComboBox(this);
  ComboBox_GeomShape->setObjectName("ComboBox_GeomShape");
  ComboBox_GeomShape->addItems({"Elliptic shape", "Rectangular shape"});
  BitBtn3 = new QPushButton("From file", this);
  BitBtn3->setObjectName("BitBtn3");
  BitBtn3->setIcon(QIcon::fromTheme("document-open"));
  CheckBox1 = new QCheckBox("Invert", this);
  CheckBox2 = new QCheckBox("Adapt", this);
  CheckBox3 = new QCheckBox("Texture-like", this);
  Label6 = new QLabel("Angle:", this);
  SpinEdit1 = new TAngleSpinEdit(this);
  SpinEdit1->setObjectName("SpinEdit1");
  // The range governs the arrows and valueChanged; typed text is judged by AngleValue and the text
  // handler below.
  SpinEdit1->setRange(-180, 180);
  GroupBox_FastGradient = new QGroupBox(this);
  GroupBox_FastGradient->setObjectName("GroupBox_FastGradient");
  TopToBottom = new QPushButton("Top to Bottom", GroupBox_FastGradient);
  BottomToTop = new QPushButton("Bottom to Top", GroupBox_FastGradient);
  LeftToRight = new QPushButton("Left to Right", GroupBox_FastGradient);
  RightToLeft = new QPushButton("Right to Left", GroupBox_FastGradient);
  auto* directions = new QGridLayout(GroupBox_FastGradient);
  directions->addWidget(TopToBottom, 0, 0);
  directions->addWidget(BottomToTop, 0, 1);
  directions->addWidget(LeftToRight, 1, 0);
  directions->addWidget(RightToLeft, 1, 1);
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName("ScrollBox1");
  // No frame: the box's own size is the area the preview fits into.
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setFixedSize(kPreviewWidth, kPreviewHeight);
  ScrollBox1->setAlignment(Qt::AlignCenter);
  Image1 = new QLabel;
  Image1->setObjectName("Image1");
  ScrollBox1->setWidget(Image1);
  BitBtn2 = new QPushButton("Apply", this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setIcon(QIcon::fromTheme("dialog-ok-apply"));
  BitBtn1 = new QPushButton("Cancel", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setIcon(QIcon::fromTheme("dialog-cancel"));
  SetDialogButtons(this, BitBtn2, BitBtn1);

  auto* controls = new QGridLayout;
  int row = 0;
  controls->addWidget(ComboBox1, row++, 0, 1, 2);
  controls->addWidget(Label1, row, 0);
  controls->addWidget(rxSlider1, row++, 1);
  const std::pair<QLabel*, TLSlider*> sized[] = {{label2, rxSlider2}, {label3, rxSlider3}, {label4, rxSlider4}, {label5, rxSlider5}};
  for (const auto& [label, slider] : sized) {
    controls->addWidget(label, row, 0);
    controls->addWidget(slider, row++, 1);
  }
  controls->addWidget(ComboBox_GeomShape, row++, 0, 1, 2);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(BitBtn3);
  fileRow->addWidget(CheckBox1);
  fileRow->addWidget(CheckBox2);
  fileRow->addWidget(CheckBox3);
  controls->addLayout(fileRow, row++, 0, 1, 2);
  controls->addWidget(Label6, row, 0);
  controls->addWidget(SpinEdit1, row++, 1);
  controls->addWidget(GroupBox_FastGradient, row++, 0, 1, 2);
  controls->setRowStretch(row, 1);
  controls->setColumnMinimumWidth(1, 220);
  auto* top = new QHBoxLayout;
  top->addLayout(controls);
  top->addWidget(ScrollBox1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);

  // Which controls belong to which effect.
  for (QWidget* w : std::initializer_list<QWidget*>{label2, rxSlider2, label3, rxSlider3, label4, rxSlider4, label5, rxSlider5})
    w->setProperty("shapeControl", true);

  const auto redraw = [this] { RedrawPreview(); };
  // A slider redraws when its thumb is let go.
  for (TLSlider* s : {rxSlider1, rxSlider2, rxSlider3, rxSlider4, rxSlider5})
    s->OnChange = [this, s](QObject*, int& position, TSlider) {
      s->setToolTip(QString::number(position));
      RedrawPreview();
    };
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { EffectChanged(); });
  connect(ComboBox_GeomShape, &QComboBox::currentIndexChanged, this, redraw);
  for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox3}) connect(c, &QCheckBox::toggled, this, redraw);
  // Every change of the angle redraws: a new value, text that is no number
  // (then 0), and a number beyond the range, which is set to its end.
  connect(SpinEdit1, &QSpinBox::valueChanged, this, redraw);
  // A number within the range redraws through valueChanged. This handler covers the rest: text
  // that is no number redraws at once, and a number beyond -180..180 is set to the nearer end, for
  // example 500 to 180.
  connect(SpinEdit1->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, [this] {
    bool number = false;
    const int typed = SpinEdit1->cleanText().toInt(&number);
    if (!number)
      RedrawPreview();
    else if (typed != std::clamp(typed, -180, 180))
      SpinEdit1->setValue(std::clamp(typed, -180, 180));
  });
  const std::pair<QPushButton*, int> fast[] = {{TopToBottom, 90}, {BottomToTop, -90}, {LeftToRight, 0}, {RightToLeft, 180}};
  for (const auto& [button, angle] : fast)
    connect(button, &QPushButton::clicked, this, [this, a = angle] {
      // The same value shows its text again and redraws; another one
      // redraws through its change.
      const bool same = SpinEdit1->value() == a;
      SpinEdit1->setValue(a);
      if (same) RedrawPreview();
    });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
  // Sets the visibility for the first effect and draws the first preview. If the layer streams
  // cannot be read yet, RedrawPreview returns and a later redraw tries again.
  EffectChanged();
  Host.AdjustFormToScreen(this, 800, 600);
}

TAlphaEffect TAlphaChannelEditor::Settings() const {
  // A snapshot of the controls. Shape is left unset here; callers set it for effect 2 after
  // reading the shape file.
  TAlphaEffect e;
  e.Effect = ComboBox1->currentIndex();
  e.Strength = rxSlider1->SliderPos();
  e.HalfWidth = rxSlider2->SliderPos();
  e.HalfHeight = rxSlider3->SliderPos();
  e.CentreX = rxSlider4->SliderPos();
  e.CentreY = rxSlider5->SliderPos();
  e.GeomShape = ComboBox_GeomShape->currentIndex();
  e.Invert = CheckBox1->isChecked();
  e.Adapt = CheckBox2->isChecked();
  e.TextureLike = CheckBox3->isChecked();
  e.Angle = AngleValue();
  return e;
}

int TAlphaChannelEditor::AngleValue() const {
  bool number = false;
  // Goes by the text, not the spin box value: text that is no number, such as "" or "-", gives 0,
  // and a number beyond the range is clamped, so 500 gives 180.
  const int typed = SpinEdit1->cleanText().toInt(&number);
  return number ? std::clamp(typed, -180, 180) : 0;
}

void TAlphaChannelEditor::EffectChanged() {
  const int effect = ComboBox1->currentIndex();
  // Invert (4) uses no strength. The strength is labelled Feather for effect 0 and Fade for the
  // others.
  rxSlider1->setVisible(effect != 4);
  Label1->setVisible(effect != 4);
  Label1->setText(effect == 0 ? "- Feather +" : "- Fade +");
  for (QWidget* w : findChildren<QWidget*>())
    if (w->property("shapeControl").toBool()) w->setVisible(effect == 1 || effect == 2);
  ComboBox_GeomShape->setVisible(effect == 1);
  for (QWidget* w : std::initializer_list<QWidget*>{BitBtn3, CheckBox1, CheckBox2, CheckBox3}) w->setVisible(effect == 2);
  BitBtn3->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{Label6, SpinEdit1, GroupBox_FastGradient}) w->setVisible(effect == 3);
  RedrawPreview();
}

bool TAlphaChannelEditor::LoadLayer() {
  // Both pictures are read once. loaded_ is set only when both reads succeed, so a failed read is
  // tried again on the next call.
  if (loaded_) return true;
  if (!LoadBmp(LayerStream, layer_) || !LoadBmp(ColorStream, colour_)) return false;
  loaded_ = true;
  return true;
}

bool TAlphaChannelEditor::LoadShape(TBitmap& shape) {
  std::error_code ec;
  // The name comes from the host's open-picture dialog. An empty name, or one that is not a
  // regular file, falls back to brush1.bmp in the brushes folder.
  std::string file = Host.OpenPictureDialogFileName();
  if (file.empty() || !std::filesystem::is_regular_file(file, ec))
    file = (std::filesystem::path(BrushesFolder) / "brush1.bmp").string();
  // A shape file that cannot be read is reported, and the redraw or "Apply"
  // that needed it stops: nothing is made of a picture that is not there.
  try {
    Host.ReadPictureFile(shape, file);
    return true;
  } catch (const std::exception& e) {
    // The shape is emptied, so nothing of a failed read is used.
    shape.SetSize(0, 0);
    Host.ReportUnexpectedError(e.what());
    return false;
  }
}

void TAlphaChannelEditor::UpdateSliderRanges(int width, int height) {
  // Minimum first, then the maximum; a layer of a pixel or two keeps the
  // maximum at the minimum.
  const std::pair<TLSlider*, int> maxima[] = {
      {rxSlider2, width / 2}, {rxSlider3, height / 2}, {rxSlider4, width}, {rxSlider5, height}};
  // Only the maxima follow the layer: half the width and height for the half sizes, the full width
  // and height for the centre. A layer 1 pixel wide gives width / 2 = 0, so rxSlider2's maximum
  // stays at its minimum, 1.
  for (const auto& [slider, maximum] : maxima) slider->SetMaxValue(std::max(slider->MinValue(), maximum));
}

void TAlphaChannelEditor::RedrawPreview() {
  // Without a readable layer nothing is drawn and the old preview stays.
  if (!LoadLayer()) return;
  BusyCursor busy;
  const int lw = colour_.Width(), lh = colour_.Height();
  UpdateSliderRanges(lw, lh);
  // The scale: the layer as it is when it fits the box, else fitted to the
  // box's width (landscape) or height.
  const int bw = ScrollBox1->width(), bh = ScrollBox1->height();
  double s = 1;
  int w = lw, h = lh;
  // A 1000 x 500 layer in the 420 x 320 box is wider than tall, so s = 0.42 and the preview is 420
  // x 210. A 600 x 900 layer is fitted to the height: s = 0.356, 213 x 320.
  if (bw < lw || bh < lh) {
    if (lh < lw) {
      s = double(bw) / lw;
      w = bw;
      h = std::max(1, Round(double(bw) * lh / lw));
    } else {
      s = double(bh) / lh;
      h = bh;
      w = std::max(1, Round(double(bh) * lw / lh));
    }
  }
  previewScale_ = s;
  TBitmap colour;
  colour.Assign(colour_);
  if (s != 1) Pix().ResizeNearest(colour, w, h);
  TBitmap current, mask;
  // The mask is sampled to the same w x h as the resized colour, at the positions its nearest
  // resize picks; at scale 1 the columns are copied straight.
  SampledMask(layer_, w, h, current);
  TAlphaEffect e = Settings();
  TBitmap shape;
  if (e.Effect == 2) {
    // The shape file is read on every redraw. A failed read returns with the cursor restored and
    // the old preview kept.
    if (!LoadShape(shape)) return;
    e.Shape = &shape;
  }
  // Passing s makes shape sizes, centres and blur follow the preview's scale.
  ComputeAlphaMask(e, s, current, mask);
  TBitmap joined;
  JoinSideBySide(colour, mask, joined);
  preview_.SetPixelFormat(pf24bit);
  preview_.SetSize(w, h);
  preview_.Canvas().Brush.Color = clWhite;
  preview_.Canvas().FillRect(TRect{0, 0, w, h});
  // The area is filled white, then a checkerboard is drawn, then the joined layer is drawn on top.
  Pix().DrawCheckerboard(preview_, 0, 0, w, h);
  Pix().DrawSideBySideLayer(preview_, joined, 0, 0, 0, pbmNormal, true);
  Image1->setPixmap(QPixmap::fromImage(BitmapToQImage(preview_)));
  // Image1 takes the preview's size, so the scroll area holds exactly the picture.
  Image1->resize(w, h);
}

void TAlphaChannelEditor::BitBtn3Click() {
  // A cancelled dialog (empty name) keeps the preview; otherwise the redraw reads the chosen file
  // through LoadShape.
  if (Host.RunOpenPictureDialog().empty()) return;
  RedrawPreview();
}

void TAlphaChannelEditor::BitBtn2Click() {
  const int layer = Host.CurrentImageLayer();
  // Without a readable layer, or with a current layer below 1, the window just closes and nothing
  // changes.
  if (!LoadLayer() || layer < 1) {
    close();
    return;
  }
  {
    BusyCursor busy;
    TBitmap current, mask;
    // The mask is sampled at the colour picture's full size and computed at scale 1, so the result
    // carries the preview's settings at full resolution.
    SampledMask(layer_, colour_.Width(), colour_.Height(), current);
    TAlphaEffect e = Settings();
    TBitmap shape;
    if (e.Effect == 2) {
      // A shape that cannot be read stops Apply with the window still open; nothing is saved and
      // no undo is pushed.
      if (!LoadShape(shape)) return;
      e.Shape = &shape;
    }
    ComputeAlphaMask(e, 1, current, mask);
    TBitmap result;
    JoinSideBySide(colour_, mask, result);
    // Undo is pushed before the layer is overwritten.
    Host.PushUndo(layer);
    Host.SaveLayerBitmap(layer, result);
  }
  // The inner block has ended, so the busy cursor is already restored before the refresh and the
  // callback.
  Host.RefreshPicture(true);
  if (OnApplied) OnApplied();
  close();
}

void TAlphaChannelEditor::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous shows, which the window system sends, redraw nothing. disabled_ makes the main
  // windows be disabled only once per opening.
  if (event->spontaneous()) return;
  if (!disabled_) {
    disabled_ = true;
    Host.DisableMainWindows();
  }
  RedrawPreview();
}

void TAlphaChannelEditor::closeEvent(QCloseEvent* event) {
  // Re-enables the main windows only if this window disabled them, so a close without a prior show
  // changes nothing.
  if (disabled_) {
    disabled_ = false;
    Host.EnableMainWindows();
  }
  QWidget::closeEvent(event);
}
