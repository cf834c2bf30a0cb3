#pragma once
// The Quick Fix panel, docked at the right of the main window's picture:
// seven sliders set the strengths of the bitmap editor's automatic
// correction chain, a small preview shows the result at once, "Suggest!"
// lets the chain propose strengths, "Apply" applies them to the current
// layer or the background, "Close" hides the panel. The main window sets
// the four events and does the work.
#include <QWidget>
#include <array>
#include <functional>

#include "platform/bitmap.h"

class QLabel;
class QPushButton;
class TLSlider;

class TQuickFix_Frame : public QWidget {
  Q_OBJECT
 public:
  // screenHeight: below 750 pixels the preview panel is 180 high.
  explicit TQuickFix_Frame(int screenHeight, QWidget* owner = nullptr);

  // The sliders' strengths in their order: auto stretch, gamma, contrast,
  // saturation, colour cast, smart flash, reduce highlights.
  struct TStrengths {
    int HistoStretch = 0, Gamma = 0, Contrast = 0, Saturation = 0, ColorCast = 0, SmartFlash = 0, ReduceHilights = 0;
  };
  TStrengths Strengths() const;
  // Sets the sliders without reporting (the updating flag is set meanwhile).
  void SetStrengths(const TStrengths& s);

  void SetPreviewBase(const TBitmap& bitmap);
  // The preview base back into the preview picture.
  void RestorePreviewBase();
  // Shows the preview picture.
  void ShowPreview();
  // The picture the preview shows (the base, or a result worked on it).
  TBitmap& PreviewPicture() { return preview_; }
  const TBitmap& PreviewBase() const { return base_; }
  // A taller preview (the main window's, on screens more than 700 high): the
  // view grows; the preview panel grows with it unless a screen below 750
  // pixels holds it at 180.
  void GrowPreview(int pixels);
  // The size of the preview view, into which the preview base is fitted.
  int PreviewWidth() const;
  int PreviewHeight() const;

  // --- Events (set by the main window)
  std::function<void(QObject* sender)> OnSuggest;
  std::function<void(QObject* sender)> OnApply;
  std::function<void(QObject* sender)> OnClose;
  std::function<void(QObject* sender, int position)> OnChange;
  // Set while the sliders are moved by code: their changes do not report.
  bool Updating = false;

  // --- Handlers
  void ButtonSuggestClick();
  void Button_TestClick();
  void ButtonDoneClick();
  void TrackBar_HistoStretchChange(QObject* sender, int position);

  // --- Controls
  QWidget* Panel4 = nullptr;       // the preview panel (180 high below 750 pixels of screen)
  QLabel* ImagingView1 = nullptr;  // the preview
  QPushButton* ButtonSuggest = nullptr;
  QPushButton* Button_Test = nullptr;  // "Apply"
  QPushButton* ButtonDone = nullptr;   // "Close"
  TLSlider* TrackBar_HistoStretch = nullptr;
  TLSlider* TrackBar_Gamma = nullptr;
  TLSlider* TrackBar_Contrast = nullptr;
  TLSlider* TrackBar_Saturation = nullptr;
  TLSlider* TrackBar_ColorCast = nullptr;
  TLSlider* TrackBar_SmartFlash = nullptr;
  TLSlider* TrackBar_ReduceHilights = nullptr;
  std::array<TLSlider*, 7> Sliders() const;

 private:
  TBitmap base_;
  TBitmap preview_;
  bool panelHeldAt180_ = false;
};
