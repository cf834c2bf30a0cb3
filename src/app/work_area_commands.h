#pragma once
// The whole-picture commands that run without a dialog: cropping and
// resizing to the work area, the three fills of the work area (current
// colour, current gradient, current texture), the gamma conversions for
// printer and screens, and the straightening of a scanned page. Each records
// one undo step of the current layer (or the background) and redraws.
//
// They work on the document alone; the main window gives them its busy
// cursor, its view, the Layers window's alpha-editing switch, the Gradients
// window and the current texture.
#include <functional>
#include <string>

#include "app/selection_commands.h"
#include "platform/bitmap.h"
#include "platform/types.h"

class TDocument;
class TGradientsWindow;

// The messages of the commands.
inline constexpr const char* kCropWholeBackgroundMessage =
    "Cannot crop the whole background : select a smaller area using the Work Area tool";
inline constexpr const char* kMergeLayersForGamma =
    "To adjust gamma you have to merge all layers : save your project and then merge all the layers to the "
    "background";
inline constexpr const char* kBackgroundOnlyMessage =
    "This operation can be applied only to the Background: select Background first from Layers Window";

// The gamma exponents of the three conversions.
inline constexpr double kGammaForPrinter = 2.2 / 1.8;
inline constexpr double kGammaForMacintosh = 2.2 / 1.6;
inline constexpr double kGammaForPC = 1.6 / 2.2;

enum class TFillKind { Color, Gradient, Texture };

class TWorkAreaCommands {
 public:
  explicit TWorkAreaCommands(TDocument& doc);

  // --- What the main window lends
  std::function<void(bool busy)> BusyCursor;
  // After the background was cropped: the view centres on the new picture
  // when its scroll bars show.
  std::function<void()> RecentreView;
  // The Layers window's alpha-editing switch is down.
  std::function<bool()> AlphaEditing;
  // The gradient of the Gradients window (none: the gradient fill changes nothing).
  TGradientsWindow* Gradients = nullptr;
  // Loads the current texture (a built-in one when its file is missing).
  std::function<void(TBitmap&)> LoadTexture;

  // --- The commands
  void CropToWorkArea();
  void ResizeToWorkArea();
  void Fill(TFillKind kind);
  void ConvertGamma(double exponent);
  void AutoRotateScannedDocument();

 private:
  int CurrentLayer() const;
  void Busy(bool on) {
    if (BusyCursor) BusyCursor(on);
  }
  // The hourglass from its start; at its end, however the command ends, the
  // picture is refreshed and the cursor given back.
  struct TBusyUntilRefreshed {
    TWorkAreaCommands& self;
    explicit TBusyUntilRefreshed(TWorkAreaCommands& commands) : self(commands) { self.Busy(true); }
    ~TBusyUntilRefreshed();
    TBusyUntilRefreshed(const TBusyUntilRefreshed&) = delete;
    TBusyUntilRefreshed& operator=(const TBusyUntilRefreshed&) = delete;
  };
  void FillRect(TBitmap& picture, const TRect& r, TFillKind kind);
  TDocument& doc_;
};

// The part of a layer at (x, y) of w x h that lies in the work area, in the
// layer's own pixels (empty when they do not meet).
TRect LayerPartInWorkArea(const TRect& workArea, int x, int y, int w, int h);

// RestoreOutsideSelection and RestoreLayerOutsideSelection keep a change
// inside the selection (selection_commands.h).
