#pragma once
// The Light studio dialog ("Light studio"): adds a double ray of light, an
// elliptic light spot or a nova to the current layer or the background. The
// light source is placed with two sliders or by a click on the preview;
// "Apply" writes the result back in one undo step and closes the dialog.
// The ray, the spot and the global light stay inside the work area, the nova
// covers the whole picture; a selection limits the change. The light itself
// is computed by light_studio.h.
#include <array>
#include <vector>

#include "dialogs/image_dialog_base.h"
#include "dialogs/light_studio.h"

class QComboBox;
class QLabel;
class TColorSwatch;
class TLSlider;

class TLightStudioDialog : public TImageDialogBase {
  Q_OBJECT
 public:
  explicit TLightStudioDialog(TDialogHost& host, QWidget* parent = nullptr);
  ~TLightStudioDialog() override;

  static constexpr const char* kSection = "TForm33";

  // --- Operations of the main window
  // "zoomed" and the light colour (the main window's current colour).
  void LoadSettings();
  void ShowEffect(int effect);
  void UpdateControls();
  int Effect() const;
  TLightInputs Inputs(double scale) const;
  // The base size the spot sliders and sizes refer to: the layer's or the
  // picture's width and height.
  int BaseWidth() const;
  int BaseHeight() const;

  // --- Handlers
  void ComboBox1Change();
  void rxSlider1Change(TLSlider* slider);
  void Shape1MouseUp();
  void SpeedButton3Click();  // mouse pans the preview
  void SpeedButton4Click();  // mouse places the light
  void Image1MouseUp(QPoint at);
  void ApplyClick();  // "Apply": write back and close

  // --- Controls
  QLabel* Label9 = nullptr;  // "Light Effect:"
  QComboBox* ComboBox1 = nullptr;
  TColorSwatch* Shape1 = nullptr;
  QLabel* Panel1 = nullptr;  // "[Preview]"
  QToolButton* SpeedButton3 = nullptr;
  QToolButton* SpeedButton4 = nullptr;
  std::array<TLSlider*, 8> Sliders{};      // rxSlider1..rxSlider8
  std::array<QLabel*, 8> CaptionLabels{};

  bool PanMode() const { return panMode_; }
  // The program's cursor over the preview while the mouse places the light.
  static constexpr int kPlaceLightCursor = 24;

  void PlaceImage() override;

 protected:
  int CurrentCode() const override { return Effect(); }
  void ProcessEffect(int, TBitmap&, const TPreviewPlace&) override {}
  void RunFilter(int code, bool fullSize) override;
  void FormShow() override;
  void FormClose() override;

 private:
  void BuildControls();
  bool panMode_ = true;
};
