// The small pieces of the main window's shell around the side panel and the
// layer label: the object pop-up that copies the "Object" menu, the layer
// label that opens the Layers window's command menus, and the docking of the
// side panel at the left or the right.
#include <QAction>
#include <QBoxLayout>
#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTabWidget>

#include "app/layers_window.h"
#include "app/main_form.h"
#include "app/main_services.h"
#include "app/paint_panel.h"
#include "app/zoom_view.h"

namespace {

// Calls `onEvent` for the events of one widget.
class TEventHook : public QObject {
 public:
  TEventHook(QObject* watched, std::function<bool(QEvent*)> onEvent) : QObject(watched), onEvent_(std::move(onEvent)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override { return onEvent_(event); }

 private:
  std::function<bool(QEvent*)> onEvent_;
};

bool IsLeftRelease(QEvent* e) {
  return e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
}

bool IsRightRelease(QEvent* e) {
  return e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton;
}

// The enabled and visible states of the copies follow their originals each
// time the pop-up opens. An item here has no state of its own design: it is
// enabled by its rule, kept up to date; copies frozen as the pop-up is built
// at start-up, with no picture open, would stay disabled for good.
void FollowOriginals(QMenu* copy) {
  for (QAction* a : copy->actions()) {
    auto* original = qvariant_cast<QAction*>(a->data());
    if (!original) continue;
    a->setEnabled(original->isEnabled());
    a->setVisible(original->isVisible());
  }
}

}  // namespace

QAction* CopyMenuItem(QMenu* target, QAction* source) {
  if (source->isSeparator()) return target->addSeparator();
  QAction* item = nullptr;
  if (QMenu* sub = source->menu()) {
    QMenu* subCopy = target->addMenu(source->icon(), source->text());
    subCopy->setObjectName(sub->objectName());
    for (QAction* child : sub->actions()) CopyMenuItem(subCopy, child);
    QObject::connect(subCopy, &QMenu::aboutToShow, subCopy, [subCopy] { FollowOriginals(subCopy); });
    item = subCopy->menuAction();
  } else {
    item = target->addAction(source->icon(), source->text());
    // The copy runs the original, with its rules.
    QObject::connect(item, &QAction::triggered, source, [source] {
      if (source->isEnabled()) source->trigger();
    });
  }
  item->setObjectName(source->objectName());
  item->setData(QVariant::fromValue(source));
  item->setToolTip(source->toolTip());
  item->setStatusTip(source->statusTip());
  item->setEnabled(source->isEnabled());
  item->setVisible(source->isVisible());
  return item;
}

void CloneMenuInto(QMenu* popup, QMenu* menu) {
  popup->clear();
  if (!menu) return;
  for (QAction* a : menu->actions()) CopyMenuItem(popup, a);
  if (!popup->property("followsOriginals").toBool()) {
    popup->setProperty("followsOriginals", true);
    QObject::connect(popup, &QMenu::aboutToShow, popup, [popup] { FollowOriginals(popup); });
  }
}

QMenu* LayerLabelMenu(TFormMain_Vardo& form) {
  if (!form.Form22) return nullptr;
  return form.Form22->TextPageShown() ? form.Form22->PopupMenu2 : form.Form22->PopupMenu1;
}

void Label_layerClick(TFormMain_Vardo& form) {
  if (QMenu* menu = LayerLabelMenu(form); menu && form.Label_layer)
    menu->popup(form.Label_layer->mapToGlobal(QPoint(0, 0)));
}

void AlignSidePanel(TFormMain_Vardo& form, bool left) {
  // The side is kept for the next start ("colorpanelalign").
  form.Settings.SidePanelLeft = left;
  // The side panel lives in a dock of the main window.
  if (form.PaintPanel)
    if (auto* dock = qobject_cast<QDockWidget*>(form.PaintPanel->parentWidget()))
      form.addDockWidget(left ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea, dock);
  // The right bar on the side of the panel, the vertical ruler on the picture's side.
  if (form.Panel3 && form.Panel3->parentWidget())
    if (auto* row = qobject_cast<QBoxLayout*>(form.Panel3->parentWidget()->layout())) {
      row->removeWidget(form.Panel3);
      row->insertWidget(left ? 0 : row->count(), form.Panel3);
    }
  if (form.Panel3 && form.RulerBox2)
    if (auto* bar = qobject_cast<QBoxLayout*>(form.Panel3->layout())) {
      bar->removeWidget(form.RulerBox2);
      bar->insertWidget(left ? bar->count() : 0, form.RulerBox2);
    }
}

void ConnectShellPieces(TFormMain_Vardo& form) {
  TMainCommands& c = *form.Commands;
  c.Connect("AlignLeft3", [&form] { AlignSidePanel(form, true); });
  c.Connect("AlignRight2", [&form] { AlignSidePanel(form, false); });

  // The current-object preview's pop-up: a copy of the "Object" menu.
  if (!form.PopupMenu_Object) {
    form.PopupMenu_Object = new QMenu(&form);
    form.PopupMenu_Object->setObjectName("PopupMenu_Object");
  }
  // Its commands work on the layer as the user last sized it (applied before
  // the copies take their originals' states).
  QObject::connect(form.PopupMenu_Object, &QMenu::aboutToShow, &form, [&form] {
    if (form.Document.State.ProjectLoaded) form.Document.Layers.CommitLayerResize();
  });
  CloneMenuInto(form.PopupMenu_Object, c.Menu("Object"));
  // A right-button release on the tool pages offers "Align Left" / "Align Right".
  if (form.PaintPanel && form.PaintPanel->PageControl_EditMode)
    if (QMenu* align = c.Menu("#PopupMenu2")) {
      QWidget* pages = form.PaintPanel->PageControl_EditMode;
      new TEventHook(pages, [align, pages](QEvent* e) {
        if (!IsRightRelease(e)) return false;
        align->popup(pages->mapToGlobal(static_cast<QMouseEvent*>(e)->position().toPoint()));
        return true;
      });
    }
  // The "Current Layer" label and the caption beside it.
  for (QLabel* label : {form.Label_layer, form.findChild<QLabel*>("Label_layercaption")}) {
    if (!label) continue;
    new TEventHook(label, [&form](QEvent* e) {
      if (!IsLeftRelease(e)) return false;
      Label_layerClick(form);
      return true;
    });
  }
}
