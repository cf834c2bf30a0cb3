// The main window's zoomed view: the picture panel with the canvas, the
// bottom and right bars (rulers and scroll bars), the zoom controls, the
// canvas pop-up menu, the view's menu items, and the Undo and Redo commands.
// The geometry and drawing are the zoomed view's (TZoomView); this file hands
// it the panel's size and shows what it produces.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QMenu>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/main_form.h"
#include "app/main_form_shapes.h"
#include "platform/ui/flow_layout.h"
#include "app/program_folders.h"
#include "app/layers_window.h"
#include "app/tool_windows.h"

namespace {

// The shift state of a mouse event.
TShiftState ShiftStateOf(Qt::KeyboardModifiers keys, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (keys & Qt::ShiftModifier) s |= ssShift;
  if (keys & Qt::AltModifier) s |= ssAlt;
  if (keys & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// The items of the zoom combo box after the first (which shows the current factor).
constexpr const char* kZoomComboItems[12] = {"25%",  "50%",  "75%",  "100%",  "200%",  "300%",
                                             "400%", "500%", "1000%", "2000%", "3000%", "4000%"};

// The scroll code of a scroll bar's action.
TScrollCode ScrollCodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderSingleStepSub: return TScrollCode::LineStep;
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub: return TScrollCode::PageStep;
    case QAbstractSlider::SliderMove: return TScrollCode::Track;
    default: return TScrollCode::Position;
  }
}

// Notes the user's first key or button press anywhere in the program.
class TFirstInputWatch : public QObject {
 public:
  TFirstInputWatch(QObject* owner, bool& acted) : QObject(owner), acted_(acted) {}
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        acted_ = true;
        qApp->removeEventFilter(this);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  bool& acted_;
};

}  // namespace

// --- Building the view ---------------------------------------------------------------

void TFormMain_Vardo::CreateViewControls(QWidget* central) {
  auto* layout = static_cast<QVBoxLayout*>(central->layout());

  // The zoom controls lead the row of command panels, with the cursor position.
  auto* commands = new QWidget(Panel_Commands);
  commands->setObjectName("Panel_ZoomCommands");
  auto* row = new QHBoxLayout(commands);
  row->setContentsMargins(2, 1, 2, 1);
  ComboBox_Zoom = new QComboBox(commands);
  ComboBox_Zoom->setObjectName("ComboBox_Zoom");
  // The first item shows the current zoom; empty without a picture.
  ComboBox_Zoom->addItem(QString());
  for (const char* item : kZoomComboItems) ComboBox_Zoom->addItem(item);
  ComboBox_Zoom->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  Slider_Zoom = new QSlider(Qt::Horizontal, commands);
  Slider_Zoom->setObjectName("Slider_Zoom");
  Slider_Zoom->setToolTip("Select Zoom Factor by moving the slider");
  Slider_Zoom->setRange(5, 2000);  // until the first picture sets its limits
  Slider_Zoom->setSingleStep(10);
  Slider_Zoom->setPageStep(10);
  Slider_Zoom->setValue(TZoomView::ZoomToSliderPosition(1));
  Slider_Zoom->setMinimumWidth(100);
  SpeedButton34 = new QToolButton(commands);
  SpeedButton34->setDefaultAction(Commands->Action("SpeedButton34"));
  SpeedButton34->setObjectName("SpeedButton34");
  SpeedButton34->setToolButtonStyle(Qt::ToolButtonTextOnly);
  SpeedButton34->setAutoRaise(true);
  SpeedButton36 = new QToolButton(commands);
  SpeedButton36->setDefaultAction(Commands->Action("SpeedButton36"));
  SpeedButton36->setObjectName("SpeedButton36");
  SpeedButton36->setAutoRaise(true);
  SpeedButton36->setIconSize(QSize(22, 22));
  commandButtons_["SpeedButton34"] = SpeedButton34;
  commandButtons_["SpeedButton36"] = SpeedButton36;
  // The readouts keep their width, so that the row does not jump as the cursor moves.
  const int readout = fontMetrics().horizontalAdvance(" X: 000000 ");
  Label_X = new QLabel(" X: ", commands);
  Label_X->setObjectName("Label_X");
  Label_X->setMinimumWidth(readout);
  Label_Y = new QLabel(" Y: ", commands);
  Label_Y->setObjectName("Label_Y");
  Label_Y->setMinimumWidth(readout);
  row->addWidget(ComboBox_Zoom);
  row->addWidget(Slider_Zoom, 1);
  row->addWidget(SpeedButton34);
  row->addWidget(SpeedButton36);
  row->addWidget(Label_X);
  row->addWidget(Label_Y);
  static_cast<TFlowLayout*>(Panel_Commands->layout())->InsertWidget(0, commands);

  // The picture panel and the right bar beside it; the bottom bar lies inside
  // the panel, at its bottom.
  auto* area = new QWidget(central);
  area->setObjectName("Panel_PictureArea");
  auto* areaRow = new QHBoxLayout(area);
  areaRow->setContentsMargins(0, 0, 0, 0);
  areaRow->setSpacing(0);
  Panel_PicBackground = new QWidget(area);
  Panel_PicBackground->setObjectName("Panel_PicBackground");
  Panel_PicBackground->setAutoFillBackground(true);
  Panel_PicBackground->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  auto* panelColumn = new QVBoxLayout(Panel_PicBackground);
  panelColumn->setContentsMargins(0, 0, 0, 0);
  panelColumn->setSpacing(0);
  panelColumn->addStretch(1);
  Panel6 = new QWidget(Panel_PicBackground);
  Panel6->setObjectName("Panel6");
  auto* bottom = new QVBoxLayout(Panel6);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setSpacing(0);
  RulerBox1 = new TRulerBox(Qt::Horizontal, Panel6);
  RulerBox1->setObjectName("RulerBox1");
  ScrollBar1 = new QScrollBar(Qt::Horizontal, Panel6);
  ScrollBar1->setObjectName("ScrollBar1");
  bottom->addWidget(RulerBox1);
  bottom->addWidget(ScrollBar1);
  panelColumn->addWidget(Panel6);
  ViewCanvas = new TViewCanvas(Panel_PicBackground);
  ViewCanvas->setObjectName("ViewCanvas");
  ViewCanvas->move(0, 0);
  ViewCanvas->setMouseTracking(true);
  ViewCanvas->installEventFilter(this);
  ViewCanvas->hide();
  Panel_PicBackground->installEventFilter(this);

  Panel3 = new QWidget(area);
  Panel3->setObjectName("Panel3");
  auto* right = new QHBoxLayout(Panel3);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  RulerBox2 = new TRulerBox(Qt::Vertical, Panel3);
  RulerBox2->setObjectName("RulerBox2");
  ScrollBar2 = new QScrollBar(Qt::Vertical, Panel3);
  ScrollBar2->setObjectName("ScrollBar2");
  right->addWidget(RulerBox2);
  right->addWidget(ScrollBar2);
  areaRow->addWidget(Panel_PicBackground, 1);
  areaRow->addWidget(Panel3);
  layout->addWidget(area, 1);

  RulerBox1->setFixedHeight(static_cast<QWidget*>(RulerBox1)->sizeHint().height());
  RulerBox2->setFixedWidth(static_cast<QWidget*>(RulerBox2)->sizeHint().width());
  RulerBox1->hide();
  RulerBox2->hide();
  ScrollBar1->hide();
  ScrollBar2->hide();
  Panel6->setFixedHeight(0);
  Panel3->setFixedWidth(0);
  // A right click on a ruler chooses its unit.
  for (TRulerBox* ruler : {RulerBox1, RulerBox2}) {
    ruler->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ruler, &QWidget::customContextMenuRequested, this, [this, ruler](const QPoint& at) {
      Commands->Update();
      PopupMenu8->popup(ruler->mapToGlobal(at));
    });
  }

  // The zoom controls and the scroll bars.
  connect(ComboBox_Zoom, &QComboBox::activated, this, [this](int index) { ComboBox_ZoomClick(index); });
  connect(Slider_Zoom, &QSlider::valueChanged, this, [this](int position) { Slider_ZoomChange(position); });
  Slider_Zoom->installEventFilter(this);
  for (QScrollBar* bar : {ScrollBar1, ScrollBar2}) {
    const bool horizontal = bar == ScrollBar1;
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar, horizontal](int action) {
      if (zoomControlsUpdating_) return;
      // A click in the trough moves by the bar's large step; the page only
      // sizes the thumb.
      if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub) {
        const int large = (horizontal ? Zoom.HorzBar : Zoom.VertBar).LargeStep;
        bar->setSliderPosition(bar->value() + (action == QAbstractSlider::SliderPageStepAdd ? large : -large));
      }
      ScrollBarScroll(horizontal, ScrollCodeOf(action), bar->sliderPosition());
    });
    connect(bar, &QAbstractSlider::sliderReleased, this, [this, bar, horizontal] {
      if (!zoomControlsUpdating_) ScrollBarScroll(horizontal, TScrollCode::EndScroll, bar->sliderPosition());
    });
  }

  qApp->installEventFilter(new TFirstInputWatch(this, userActed_));

  Zoom.ScrollBarThicknessH = ScrollBar1->sizeHint().height();
  Zoom.ScrollBarThicknessV = ScrollBar2->sizeHint().width();
  Zoom.RulerThicknessH = RulerBox1->height();
  Zoom.RulerThicknessV = RulerBox2->width();
}

bool TFormMain_Vardo::eventFilter(QObject* watched, QEvent* event) {
  // A disabled view (an image dialog or a batch run holds the window) takes
  // no mouse: its events would otherwise reach the tools through this filter.
  if ((watched == ViewCanvas || watched == Panel_PicBackground) && !static_cast<QWidget*>(watched)->isEnabled()) {
    switch (event->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
        return true;
      default:
        break;
    }
  }
  if ((watched == ViewCanvas || watched == Panel_PicBackground) && event->type() == QEvent::Wheel) {
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    if (delta != 0) CanvasWheel(delta > 0 ? std::max(1, delta / 120) : std::min(-1, delta / 120));
    return true;
  }
  if (watched == ViewCanvas) {
    switch (event->type()) {
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        Image1MouseMove(ShiftStateOf(mouse->modifiers(), mouse->buttons()), p.x(), p.y());
        return true;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        TShiftState shift = ShiftStateOf(mouse->modifiers(), mouse->buttons() | mouse->button());
        if (event->type() == QEvent::MouseButtonDblClick) shift |= ssDouble;
        Image1MouseDown(mouse->button(), shift, p.x(), p.y());
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        Image1MouseUp(mouse->button(), ShiftStateOf(mouse->modifiers(), mouse->buttons()), p.x(), p.y());
        return true;
      }
      case QEvent::ContextMenu: {
        // The right button's press opens the menu itself; the menu key opens it here.
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (menuEvent->reason() == QContextMenuEvent::Keyboard) {
          CanvasContextMenu(menuEvent->pos().x(), menuEvent->pos().y());
          PopupMenu6->popup(menuEvent->globalPos());
        }
        return true;
      }
      default: break;
    }
  } else if (watched == Slider_Zoom && (event->type() == QEvent::MouseButtonPress ||
                                        event->type() == QEvent::MouseButtonRelease)) {
    // A drag, or a press held on the groove, zooms once: at the release.
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      sliderLeftDown_ = event->type() == QEvent::MouseButtonPress;
      if (!sliderLeftDown_) ApplySliderZoom(Slider_Zoom->value());
    }
  } else if (watched == Panel_PicBackground && event->type() == QEvent::Resize) {
    // The panel's new size (a bar appearing beside it, the window resized):
    // the view is laid out again. A layout settled on purpose leaves the
    // redraw to the code that settled it.
    if (Document.State.ProjectLoaded && !ShutdownDone && !settling_) {
      KeepOpeningFit();
      try {
        Document.RefreshPicture();
      } catch (const std::exception& e) {
        LogException(e);  // a layer file that cannot be read: the view stays as it was
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// --- The view's source and size --------------------------------------------------------

TBitmap* TFormMain_Vardo::ViewSource() {
  TDocumentState& s = Document.State;
  if (s.HasLayers() && s.Composite && !s.Composite->Empty()) return s.Composite.get();
  return s.Background.get();
}

void TFormMain_Vardo::TakePanelSize() {
  Zoom.PanelWidth = Panel_PicBackground ? Panel_PicBackground->width() : 0;
  Zoom.PanelHeight = Panel_PicBackground ? Panel_PicBackground->height() : 0;
  Zoom.RulersShown = Rulers1 && Rulers1->isChecked();
}

// --- What the document asks of the view -----------------------------------------------

void TFormMain_Vardo::DrawView(const TBitmap& source) { DrawViewFrom(source, false); }

void TFormMain_Vardo::DrawViewFrom(const TBitmap& source, bool suppressOverlays) {
  TDocumentState& s = Document.State;
  // The source is one of the document's pictures; the view draws from it.
  TBitmap* picture = nullptr;
  for (TBitmap* b : {s.Composite.get(), s.Background.get()})
    if (b == &source) picture = b;
  if (!picture) picture = ViewSource();
  if (!picture) return;
  TakePanelSize();
  Zoom.DrawView(suppressOverlays, *picture, false);
}

void TFormMain_Vardo::RulersChanged() { Zoom.UpdateRulers(); }

void TFormMain_Vardo::ZoomChanged() {
  Zoom.SetZoomLimits();
  Zoom.ShowZoom();
}

void TFormMain_Vardo::FitNewPicture() {
  SettleLayout();
  TakePanelSize();
  openingFit_.ZoomBefore = Document.State.ZoomFactor;
  Zoom.FitZoom(false);
  openingFit_.Fitted = Document.State.ZoomFactor;
  // The fit counts on the room of scroll bars the fitted picture no longer
  // needs: they go now, so that the first drawing measures that room.
  Zoom.UpdateViewLayout(Document.State.ZoomFactor);
  SettleLayout();
  TakePanelSize();
  openingFit_.Active = !userActed_;
  PopupPoint = TPoint{Document.State.PictureWidth / 2, Document.State.PictureHeight / 2};
}

bool TFormMain_Vardo::KeepOpeningFit() {
  // A zoom of the user's (or a parked project's own), or any press of the user's, ends it.
  if (!openingFit_.Active || userActed_ || Document.State.ZoomFactor != openingFit_.Fitted) {
    openingFit_.Active = false;
    return false;
  }
  TakePanelSize();
  Zoom.SetZoom(openingFit_.ZoomBefore);
  Zoom.FitZoom(false);
  openingFit_.Fitted = Document.State.ZoomFactor;
  return true;
}

void TFormMain_Vardo::PaintNow() {
  if (ViewCanvas && ViewCanvas->isVisible()) ViewCanvas->repaint();
}

void TFormMain_Vardo::BusyCursor(bool busy) {
  if (busy)
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  else
    QGuiApplication::restoreOverrideCursor();
}

// --- What the zoomed view shows ---------------------------------------------------------

void TFormMain_Vardo::TZoomLink::ZoomShown(const std::string& comboText, int sliderPosition) {
  if (!f.ComboBox_Zoom) return;
  f.zoomControlsUpdating_ = true;
  f.ComboBox_Zoom->setItemText(0, QString::fromStdString(comboText));
  f.ComboBox_Zoom->setCurrentIndex(0);
  f.Slider_Zoom->setValue(sliderPosition);
  f.zoomControlsUpdating_ = false;
}

void TFormMain_Vardo::TZoomLink::SliderRangeChanged(int minimum, int maximum) {
  if (!f.Slider_Zoom) return;
  f.zoomControlsUpdating_ = true;
  f.Slider_Zoom->setRange(minimum, maximum);
  f.zoomControlsUpdating_ = false;
}

void TFormMain_Vardo::TZoomLink::ScrollBarsChanged(const TViewScrollBar& horz, const TViewScrollBar& vert,
                                                  int bottomBarHeight, int rightBarWidth) {
  if (!f.ScrollBar1) return;
  f.zoomControlsUpdating_ = true;
  const std::pair<QScrollBar*, const TViewScrollBar*> bars[] = {{f.ScrollBar1, &horz}, {f.ScrollBar2, &vert}};
  for (const auto& [bar, model] : bars) {
    bar->setVisible(model->Visible);
    if (!model->Visible) continue;
    // With a page, the thumb reaches the maximum less the page plus one.
    bar->setRange(model->Min, std::max(model->Min, model->Max - model->Page + 1));
    bar->setPageStep(model->Page);
    bar->setSingleStep(model->SmallStep);
    bar->setValue(model->Position);
  }
  const bool rulers = f.Zoom.RulersShown;
  f.RulerBox1->setVisible(rulers);
  f.RulerBox2->setVisible(rulers);
  f.Panel6->setFixedHeight(bottomBarHeight);
  f.Panel3->setFixedWidth(rightBarWidth);
  f.zoomControlsUpdating_ = false;
}

void TFormMain_Vardo::TZoomLink::ViewShown(const TBitmap& shown) {
  if (f.ViewCanvas) f.ViewCanvas->ShowBitmap(shown);
}

void TFormMain_Vardo::TZoomLink::WorkAreaReadoutsChanged(const TWorkAreaReadouts& readouts) {
  if (f.RollUp) f.RollUp->ShowWorkAreaReadouts(readouts);
}

bool TFormMain_Vardo::TZoomLink::TextPageShown() const { return f.Form22 && f.Form22->TextPageShown(); }

void TFormMain_Vardo::TZoomLink::RulersChanged(const TRulerScale& horz, const TRulerScale& vert) {
  if (!f.RulerBox1) return;
  f.RulerBox1->SetScale(horz);
  f.RulerBox2->SetScale(vert);
}

void TFormMain_Vardo::TZoomLink::CursorPositionShown(const std::string& labelX, const std::string& labelY,
                                                    double rulerX, double rulerY) {
  if (f.Zoom.RulersShown && f.RulerBox1) {
    f.RulerBox1->SetGripPosition(rulerX);
    f.RulerBox2->SetGripPosition(rulerY);
  }
  if (f.Label_X) f.Label_X->setText(QString::fromStdString(labelX));
  if (f.Label_Y) f.Label_Y->setText(QString::fromStdString(labelY));
}

// --- What the undo ring shows -----------------------------------------------------------

void TFormMain_Vardo::TRingLink::UndoStateChanged(bool, bool, int position, int size) {
  // "Undo" and "Redo" follow the ring through their enabled rules.
  f.UpdateCommands();
  if (f.Gauge_Undobuffer) {
    f.Gauge_Undobuffer->setRange(0, std::max(1, size));
    f.Gauge_Undobuffer->setValue(std::clamp(position, 0, std::max(1, size)));
  }
}

void TFormMain_Vardo::TRingLink::HistorySlotChanged(int slot, int size) {
  // The history brush paints from the step just recorded; its selector
  // reaches as far as the ring.
  HistorySlotLimitChanged(size);
  if (!f.RollUp || !f.RollUp->UpDown2) return;
  const QSignalBlocker quiet(f.RollUp->UpDown2);
  f.RollUp->UpDown2->setValue(slot);
}

void TFormMain_Vardo::TRingLink::HistorySlotLimitChanged(int size) {
  if (!f.RollUp || !f.RollUp->UpDown2) return;
  QSpinBox* selector = f.RollUp->UpDown2;
  const QSignalBlocker quiet(selector);
  selector->setMaximum(std::max(selector->minimum(), size));
}

bool TFormMain_Vardo::TRingLink::ImageLayersPageShown() const { return !f.Form22 || !f.Form22->TextPageShown(); }

void TFormMain_Vardo::TRingLink::BusyCursor(bool busy) { f.BusyCursor(busy); }

void TFormMain_Vardo::TRingLink::PictureSizeChanged() {
  f.UpdateCaption();
  f.Zoom.SetZoomLimits();
  f.SelectionStateChanged();  // the new size dropped the selection
}

// --- Handlers ----------------------------------------------------------------------------

void TFormMain_Vardo::Undo2Click() {
  if (Document.State.ProjectLoaded) Document.Undo();
}

void TFormMain_Vardo::Redo2Click() {
  if (Document.State.ProjectLoaded) Document.Redo();
}

void TFormMain_Vardo::NumberofUndo1Click() {
  if (Document.State.ProjectLoaded) Document.Ring.NumberofUndo();
}

void TFormMain_Vardo::ComboBox_ZoomClick(int index) {
  if (zoomControlsUpdating_ || !Document.State.ProjectLoaded) return;
  TakePanelSize();
  Zoom.ZoomKeepCentre(Zoom.ComboItemZoom(index), ViewSource());
}

void TFormMain_Vardo::Slider_ZoomChange(int position) {
  // Nothing while the left button is held: the release zooms once.
  if (sliderLeftDown_ || (QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
  ApplySliderZoom(position);
}

void TFormMain_Vardo::ApplySliderZoom(int position) {
  if (zoomControlsUpdating_ || !Document.State.ProjectLoaded) return;
  const double z = TZoomView::SliderPositionToZoom(position);
  if (std::fabs(z - Document.State.ZoomFactor) <= 0.000001) return;
  TakePanelSize();
  Zoom.ZoomKeepCentre(z, ViewSource());
}

void TFormMain_Vardo::SpeedButton34Click() {
  if (!Document.State.ProjectLoaded) return;
  TakePanelSize();
  Zoom.ZoomKeepCentre(1, ViewSource());
}

void TFormMain_Vardo::SpeedButton36Click() {
  if (!Document.State.ProjectLoaded) return;
  // The panel and the bar beside it are measured as one laid-out row.
  SettleLayout();
  TakePanelSize();
  Zoom.FitToView(true, ViewSource());
}

void TFormMain_Vardo::ZoomIn1Click() {
  if (!Document.State.ProjectLoaded) return;
  TakePanelSize();
  Zoom.ZoomAt(PopupPoint.X, PopupPoint.Y, Document.State.ZoomFactor * 2, ViewSource());
  Slider_Zoom->setFocus();
}

void TFormMain_Vardo::ZoomOut1Click() {
  if (!Document.State.ProjectLoaded) return;
  TakePanelSize();
  Zoom.ZoomAt(PopupPoint.X, PopupPoint.Y, Document.State.ZoomFactor * 0.5, ViewSource());
  Slider_Zoom->setFocus();
}

void TFormMain_Vardo::Rulers1Click() {
  Zoom.RulersShown = Rulers1->isChecked();
  RulerBox1->setVisible(Zoom.RulersShown);
  RulerBox2->setVisible(Zoom.RulersShown);
  Document.RefreshPicture();
}

void TFormMain_Vardo::ScrollBarScroll(bool horizontal, TScrollCode code, int position) {
  const TDocumentState& s = Document.State;
  // A press on an image layer paints into Background meanwhile.
  TBitmap* source = s.MouseIsDown && s.CurrentImageLayer > 0 ? s.Background.get() : ViewSource();
  // The rubber bands of a shape being drawn stay in view.
  if (source == s.Background.get() && ShapeTools && ShapeTools->RubberActive()) source = &ShapeTools->Rubber;
  if (!Document.State.ProjectLoaded || !source) return;
  TakePanelSize();
  Zoom.Scroll(horizontal, code, position, *source);
}

void TFormMain_Vardo::CanvasWheel(int notches) {
  if (!Document.State.ProjectLoaded || notches == 0) return;
  // The slider takes the turn, one line step per notch, and zooms as its
  // change handler does.
  for (int i = 0; i < std::abs(notches); ++i)
    Slider_Zoom->triggerAction(notches > 0 ? QAbstractSlider::SliderSingleStepAdd
                                           : QAbstractSlider::SliderSingleStepSub);
}

void TFormMain_Vardo::CanvasContextMenu(int x, int y) {
  if (!Document.State.ProjectLoaded) return;
  PopupPoint = TPoint{Zoom.ViewToPictureX(x), Zoom.ViewToPictureY(y)};
}
