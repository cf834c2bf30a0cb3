#pragma once
// The machinery the image dialogs share (Filters/Effects, and later the
// adjustments, transformations and light studio): the working copies, the
// preview surface with its "1:1" and fit views, scrolling and dragging in the
// 1:1 view, the working rectangle, the selection blend, the layer shown over
// a checkerboard, "Apply" (results stack), "Ok" (one undo step, write back,
// redraw), "Cancel" with its question after an Apply, and switching the main
// windows off while the dialog shows.
//
// A dialog derives from it, lays the common controls out with its own, and
// supplies the code being previewed and the effect's processing.
#include <QDialog>
#include <QWidget>
#include <initializer_list>
#include <memory>
#include <string>

#include "dialogs/dialog_host.h"
#include "dialogs/dialog_protocol.h"
#include "platform/bitmap.h"

class QAbstractSpinBox;
class QFrame;
class QLabel;
class QVBoxLayout;
class QPushButton;
class QToolButton;

// The question of "Cancel" (or closing) after an Apply.
inline constexpr const char* kPendingChangesQuestion =
    "You have some changes pending: Are you sure you want to exit without applying?";
// The code of the before/after button: no effect.
inline constexpr int kNoEffectCode = 1000;

// Where an effect runs: the working rectangle R of the working picture
// (right and bottom exclusive), the picture's scale k against the document
// (1 except in the fit view), the current layer's position (0, 0 for the
// background), and whether the result is the full-size one.
struct TPreviewPlace {
  TRect R;
  double k = 1;
  int LayerX = 0;
  int LayerY = 0;
  bool FullSize = false;
  bool IsLayer = false;
};

// The preview surface: shows a picture at its own size and reports the mouse.
class TPreviewImage : public QWidget {
  Q_OBJECT
 public:
  explicit TPreviewImage(QWidget* parent = nullptr);
  // Takes the picture (24-bit) and resizes itself to it.
  void SetPicture(std::unique_ptr<TBitmap> picture);
  void Clear();
  const TBitmap* Picture() const { return picture_.get(); }
  std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::unique_ptr<TBitmap> picture_;
};

class TImageDialogBase : public QDialog {
  Q_OBJECT
 public:
  TImageDialogBase(TDialogHost& host, const std::string& settingsSection, QWidget* parent = nullptr);
  ~TImageDialogBase() override;

  TDialogHost& Host;
  const std::string SettingsSection;

  // --- Common controls (the dialog lays them out)
  QFrame* ScrollBox1 = nullptr;          // the preview box
  TPreviewImage* Image1 = nullptr;       // the preview inside it
  QToolButton* SpeedButton1 = nullptr;   // "1:1" (down by default)
  QToolButton* SpeedButton2 = nullptr;   // fit into the box ("zoomed")
  QToolButton* PreviewBtn = nullptr;     // before/after while held
  QPushButton* btnApply = nullptr;       // "Apply"
  QPushButton* BitBtn2 = nullptr;        // "Ok", enabled by the first Apply
  QPushButton* BitBtn1 = nullptr;        // "Cancel"

  // --- State
  TDialogPictures Pictures;
  TBitmap SelectionMaskBitmap;
  int ScrollX = 0;
  int ScrollY = 0;
  bool Dragging = false;
  int DragStartX = 0;
  int DragStartY = 0;
  bool CentreOnShow = false;
  int PendingApplyCount = 0;
  bool UpdatingControls = false;

  // True once the working copies were made; a dialog whose copies failed is
  // deleted by its opener without being shown.
  bool Ready() const { return ready_; }
  bool FitView() const;
  // The preview box's size.
  int BoxWidth() const;
  int BoxHeight() const;

  // --- The protocol
  // Makes the working copies for the preview box's present size and loads
  // the selection mask; called by the dialog once its box has its size.
  bool FormCreate();
  // "zoomed" of the settings section: the fit view's button.
  void LoadZoomSetting();
  void SaveZoomSetting();
  // Recomputes and places the preview.
  void RefreshPreview();
  // The first preview of an effect: the 1:1 view centred on the picture
  // (CentreOnShow is off again afterwards, also when the preview fails).
  void RefreshPreviewCentred();
  // The spin box refreshes the preview when the mouse goes up on it (its
  // arrows), not at every step while an arrow is held; with `typed` also
  // when a key goes up and its text reads as a number.
  void RefreshOnMouseUp(QAbstractSpinBox* box, bool typed = false);
  // Computes one effect into the preview, or at full size into the result.
  // A dialog whose results change size or hold transparency computes its own.
  virtual void RunFilter(int code, bool fullSize);
  // The place an effect of the present view runs at.
  TPreviewPlace PlaceFor(const TBitmap& working, bool fullSize) const;
  void btnApplyClick();
  void BitBtn2Click();  // "Ok"
  void BitBtn1Click();  // "Cancel"
  void PreviewBtnMouseDown();
  void PreviewBtnMouseUp();
  void SpeedButton1Click();
  void SpeedButton2Click();
  // Places Image1 in the box for the present view and scroll offsets.
  virtual void PlaceImage();

  void done(int r) override;

 protected:
  // The code the preview shows.
  virtual int CurrentCode() const = 0;
  // The effect's processing of the working picture at the place.
  virtual void ProcessEffect(int code, TBitmap& picture, const TPreviewPlace& place) = 0;
  // Set while a preview shows the working picture as it is: no processing,
  // no finishing, no checkerboard under a layer.
  bool ShowPlain = false;
  // Runs before the processing whenever the rectangle is not inverted, for
  // every code (the before/after button's too).
  virtual void BeforeProcess(int /*code*/) {}
  // Whether the effect also runs on a rectangle of zero width or height:
  // effects on the whole picture (a mirror, tiles, a frame) then still change
  // it, as the full-size run of a narrow work area does.
  virtual bool ProcessesFlatRectangle() const { return false; }
  // Steps after the processing, before the selection blend (applying
  // method, channels); `unchanged` is the working picture before it.
  virtual void FinishEffect(TBitmap& /*picture*/, const TBitmap& /*unchanged*/, const TPreviewPlace& /*place*/) {}
  // Whether FinishEffect reads the unchanged picture.
  virtual bool FinishNeedsUnchanged() const { return false; }
  virtual void BeforeRefresh() {}
  virtual void AfterRefresh() {}
  // Whether letting go of a drag in the 1:1 view computes the preview again
  // (a dialog that previews only the part in view needs the part the drag
  // brought in).
  virtual bool RecomputeAfterPan() const { return true; }
  virtual void FormShow() {}
  // When the dialog closes (after the main windows are on again).
  virtual void FormClose() {}

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 // The applying method (item of the applying-method list, 0 "Full") that
  // mixes the effect's result b with the unchanged picture o within the
  // place; the directional methods fade over the extent box (document
  // pixels).
  void FinishApplyingMethod(int method, int percent, const TRect& extentBox, const TBitmap& o, TBitmap& b,
                            const TPreviewPlace& place);

  // Dragging the 1:1 view (with the left button).
  void ImageMouseDown(QMouseEvent* event);
  // Starts dragging at the event's point when the 1:1 view is on, whatever
  // the button.
  void BeginDrag(QMouseEvent* event);
  void ImageMouseMove(QMouseEvent* event);
  void ImageMouseUp(QMouseEvent* event);

 private:

  bool ready_ = false;
  bool shown_ = false;
  bool closing_ = false;
};

// The caption row of a slider: the caption centred in the row's parent
// widget, the value 4 pixels after the caption (the value's width does not
// move the caption). Placed again whenever the row moves or resizes.
class TSliderCaptionRow : public QWidget {
 public:
  TSliderCaptionRow(QLabel* caption, QLabel* value, QWidget* parent);
  void Place();
  // Room for the caption and, on either side, a value.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  QLabel* caption_;
  QLabel* value_;
};

// One slider of a dialog's slider column: its caption row (above), the
// slider (and any control beside it) centred on the next row.
void AddSliderRows(QVBoxLayout* column, QLabel* caption, QLabel* value, std::initializer_list<QWidget*> controls);
