/*
 * Builds the Quick Fix panel: a preview label inside a panel whose height depends on the screen,
 * seven labelled sliders made from one table, and three buttons. Every button and slider only
 * forwards to an event the owner sets, so the owner does all the correcting. The preview keeps two
 * bitmaps: a 24-bit base copy, and a working picture that is restored from that base and then
 * shown. SetStrengths moves the sliders with Updating raised, so TrackBar_HistoStretchChange
 * passes nothing on while code is moving them.
 */
#include "dialogs/quick_fix_frame.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/lslider.h"
#include "platform/bitmap_qimage.h"

TQuickFix_Frame::TQuickFix_Frame(int screenHeight, QWidget* owner) : QWidget(owner) {
  setObjectName("QuickFix_Frame");
  Panel4 = new QWidget(this);
  Panel4->setObjectName("Panel4");
  ImagingView1 = new QLabel(Panel4);
  ImagingView1->setObjectName("ImagingView1");
  ImagingView1->setAlignment(Qt::AlignCenter);
  // No frame: the preview is fitted into the view's whole size, so a frame
  // would cover its edges.
  ImagingView1->setFrameShape(QFrame::NoFrame);
  auto* previewLayout = new QVBoxLayout(Panel4);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  previewLayout->addWidget(ImagingView1);
  ImagingView1->setMinimumSize(200, 110);
  // Remembered so GrowPreview leaves the panel alone later. For example, a screen 700 high fixes
  // the panel at 180; one 800 high gives 130, which may then grow.
  panelHeldAt180_ = screenHeight < 750;
  Panel4->setFixedHeight(panelHeldAt180_ ? 180 : 130);

  struct TRow {
    TLSlider** slider;
    const char* name;
    const char* label;
    int minimum;
  };
  // Each row writes its new slider into the member that its first field points at. Contrast and
  // saturation start at -255, so they can lower as well as raise; every slider tops out at 255.
  const TRow rows[] = {
      {&TrackBar_HistoStretch, "TrackBar_HistoStretch", "Auto Stretch", 0},
      {&TrackBar_Gamma, "TrackBar_Gamma", "Gamma Increase", 0},
      {&TrackBar_Contrast, "TrackBar_Contrast", "Contrast", -255},
      {&TrackBar_Saturation, "TrackBar_Saturation", "Saturation", -255},
      {&TrackBar_ColorCast, "TrackBar_ColorCast", "Color Cast Detection", 0},
      {&TrackBar_SmartFlash, "TrackBar_SmartFlash", "Smart Flash", 0},
      {&TrackBar_ReduceHilights, "TrackBar_ReduceHilights", "Reduce Hilights", 0},
  };
  auto* sliders = new QVBoxLayout;
  for (const TRow& row : rows) {
    auto* s = new TLSlider(this);
    s->setObjectName(row.name);
    // Ranges minimum first, then maximum, then the position.
    s->SetMinValue(row.minimum);
    s->SetMaxValue(255);
    s->SetSliderPos(0);
    s->setMinimumSize(150, 22);
    // Reported once the slider is let go, not while it is dragged.
    s->OnChange = [this](QObject* sender, int& position, TSlider) { TrackBar_HistoStretchChange(sender, position); };
    *row.slider = s;
    sliders->addWidget(new QLabel(row.label, this));
    sliders->addWidget(s);
  }
  ButtonSuggest = new QPushButton("Suggest!", this);
  ButtonSuggest->setObjectName("ButtonSuggest");
  Button_Test = new QPushButton("Apply", this);
  Button_Test->setObjectName("Button_Test");
  ButtonDone = new QPushButton("Close", this);
  ButtonDone->setObjectName("ButtonDone");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ButtonSuggest);
  buttons->addWidget(Button_Test);
  buttons->addWidget(ButtonDone);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Panel4);
  layout->addLayout(sliders);
  layout->addStretch(1);
  layout->addLayout(buttons);
  setFixedWidth(240);

  connect(ButtonSuggest, &QPushButton::clicked, this, [this] { ButtonSuggestClick(); });
  connect(Button_Test, &QPushButton::clicked, this, [this] { Button_TestClick(); });
  connect(ButtonDone, &QPushButton::clicked, this, [this] { ButtonDoneClick(); });
}

// The order must match TStrengths and the values array in SetStrengths, because SetStrengths pairs
// the two by index.
std::array<TLSlider*, 7> TQuickFix_Frame::Sliders() const {
  return {TrackBar_HistoStretch, TrackBar_Gamma,      TrackBar_Contrast,      TrackBar_Saturation,
          TrackBar_ColorCast,    TrackBar_SmartFlash, TrackBar_ReduceHilights};
}

TQuickFix_Frame::TStrengths TQuickFix_Frame::Strengths() const {
  return {TrackBar_HistoStretch->SliderPos(), TrackBar_Gamma->SliderPos(),     TrackBar_Contrast->SliderPos(),
          TrackBar_Saturation->SliderPos(),   TrackBar_ColorCast->SliderPos(), TrackBar_SmartFlash->SliderPos(),
          TrackBar_ReduceHilights->SliderPos()};
}

void TQuickFix_Frame::SetStrengths(const TStrengths& s) {
  // The previous flag is restored afterwards instead of cleared, so a call made inside an outer
  // update leaves Updating raised for that outer update.
  const bool was = Updating;
  Updating = true;
  const int values[7] = {s.HistoStretch, s.Gamma, s.Contrast, s.Saturation, s.ColorCast, s.SmartFlash,
                         s.ReduceHilights};
  const auto all = Sliders();
  for (size_t i = 0; i < all.size(); ++i)
    all[i]->SetSliderPos(std::clamp(values[i], all[i]->MinValue(), all[i]->MaxValue()));
  Updating = was;
}

void TQuickFix_Frame::SetPreviewBase(const TBitmap& bitmap) {
  base_.Assign(bitmap);
  // After this the base is always 24-bit, whatever format the caller's bitmap had.
  if (base_.PixelFormat() != pf24bit) base_.SetPixelFormat(pf24bit);
  // The working picture starts as an unchanged copy of the base; it shows that until the owner
  // works on PreviewPicture and calls ShowPreview again.
  RestorePreviewBase();
  ShowPreview();
}

void TQuickFix_Frame::RestorePreviewBase() { preview_.Assign(base_); }

void TQuickFix_Frame::ShowPreview() {
  // An empty picture clears the label's pixmap instead of being converted to an image.
  ImagingView1->setPixmap(preview_.Empty() ? QPixmap() : QPixmap::fromImage(BitmapToQImage(preview_)));
  ImagingView1->repaint();
}

void TQuickFix_Frame::GrowPreview(int pixels) {
  ImagingView1->setMinimumHeight(ImagingView1->minimumHeight() + pixels);
  // A fixed height sets both the minimum and the maximum, so maximumHeight is the current panel
  // height. For example, a 130 panel grown by 40 becomes 170.
  if (!panelHeldAt180_) Panel4->setFixedHeight(Panel4->maximumHeight() + pixels);
}

// Never less than 1, so a view that has not been laid out yet, with width or height 0, still
// reports a usable size to fit into.
int TQuickFix_Frame::PreviewWidth() const { return std::max(1, ImagingView1->width()); }
int TQuickFix_Frame::PreviewHeight() const { return std::max(1, ImagingView1->height()); }

void TQuickFix_Frame::ButtonSuggestClick() {
  if (OnSuggest) OnSuggest(this);
}

void TQuickFix_Frame::Button_TestClick() {
  if (OnApply) OnApply(this);
}

void TQuickFix_Frame::ButtonDoneClick() {
  // The panel is hidden before OnClose runs, so the owner already finds it hidden.
  hide();
  if (OnClose) OnClose(this);
}

void TQuickFix_Frame::TrackBar_HistoStretchChange(QObject* sender, int position) {
  if (!Updating && OnChange) OnChange(sender, position);
}
