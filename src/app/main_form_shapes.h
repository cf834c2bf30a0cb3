#pragma once
// The main window's part of the shape tools, the paint bucket, the colour
// replacement, the deformer and the text tool, and the "Text Layer" menu:
// what a press of these tools records, what the paint-engine tick shows or
// deforms, what the release finishes, and the text layer commands. The
// canvas mouse protocol (main_form_canvas.cpp) calls in at its steps; the
// work itself lives in shape_tools.h and text_layers.h.
#include <QObject>
#include <QPointer>
#include <array>
#include <vector>

#include "app/paint_engine.h"
#include "app/shape_tools.h"
#include "app/text_layers.h"
#include "dialogs/text_layer_dialogs.h"
#include "platform/streams.h"

class TFormMain_Vardo;

class TShapeTools : public QObject, public TTextToolHost {
  Q_OBJECT
 public:
  explicit TShapeTools(TFormMain_Vardo& form);
  TFormMain_Vardo& Form;
  TTextLayerCommands TextLayers;

  // --- The canvas protocol's steps
  // Mouse-down: false when the press is a later click of an open polygon or
  // curve (no undo step, no working picture).
  bool FirstClickOfShape(int tool) const;
  void Press(int tool);
  void Tick(int tool);
  // Mouse-up, before the common finishing: true when the release waits for
  // more clicks (an open polygon lasso, a curve of fewer than four points).
  bool ReleaseWaits(int tool, bool rightButton);
  // The work of the release; true when a multi-click shape was finished
  // (the caller redraws).
  bool Release(int tool);
  // After the release's redraw: the text tool opens "Insert text".
  void AfterRelease(int tool);
  // An open polygon or curve is dropped.
  void Cancel();

  // --- The shape being drawn
  TFreehandPath Path;
  std::vector<TPoint> Vertices;  // the polygon lasso's
  std::array<TPoint, 4> BezierPoints{};
  int DeformIntensity = 7, DeformRadius = 16, DeformType = 0;
  // The deformer's amount: the intensity at the press, growing at every tick.
  double DeformAmount = 7;
  // The rubber bands of a press (or of an open polygon lasso) are drawn in
  // inverting modes into this copy of Background taken at the press, and the
  // view is refreshed from it; Background itself keeps the picture, so that
  // a command reached by the keyboard meanwhile (saving, parking the
  // project) never takes the lines with it. The pencil draws in its own
  // colour straight into Background, which the release restores before it
  // draws the finished path.
  TBitmap Rubber;
  bool RubberActive() const { return !Rubber.Empty(); }
  void DropRubber();
  int FreehandRefreshRadius = 80;
  TMemoryStream TextPreviewBase;
  bool TextPreviewValid = false;
  QPointer<TInsertTextForm> Form17;

  // --- What the release applies
  TPaintSourceSetup PaintSource(bool alphaEditing);
  TShapeOptions ShapeOptions(int tool) const;
  TFillOptions FillOptions() const;
  // The brush pattern a shape outlined with the brush paints with: the
  // pattern file loaded as a texture, at the texture panel's size.
  void LoadShapePattern(TBitmap& pattern) const;
  void FinishShape(int tool);
  void FinishFill(int tool);
  // The mask of a selection shape, combined with the selection in the
  // selection mode of the tool bar.
  void ShapeMaskToSelection(const TBitmap& mask);

  // --- The "Text Layer" menu
  void ShowTextLayerInWindow();
  void Duplicate2Click();
  void Delete2Click();
  void BringtoFront2Click();
  void SendtoBack2Click();
  void ConverttoImageLayer1Click();
  void MergewithcurrentImageLayer1Click();

  // --- TTextToolHost
  TMemoryStream* TextToolSnapshot() override;
  void FreeTextToolSnapshot() override;
  TMemoryStream& CleanBackgroundSnapshot() override;
  TPoint TextAnchor() const override;
  int TextAntialiasMode() const override;
  void DrawView(const TBitmap& picture) override;
  void CopyBackgroundIntoLayer() override;
  bool AddTextLayer(const TTextLayerValues& values) override;
  void Undo() override;

 private:
  void PrepareShapePen(int tool);
  // Where a tool's tick feedback is drawn: Background for the pencil, the
  // rubber copy for the others.
  TBitmap* FeedbackTarget(int tool);
  void DrawShapeFeedback(int tool, TPoint c);
  // One rubber figure of a dragged shape from the press to q on the rubber
  // picture; the polygon's radius for the regular polygons, else 0.
  int DrawRubberShape(int tool, TPoint q);
  void ShowBezierNumber();
  TMemoryStream emptyStream_;
};
