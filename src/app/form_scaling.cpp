#include "app/form_scaling.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVariant>

#include <algorithm>
#include <cctype>

#include "app/screen_info.h"
#include "app/zoom_view.h"
#include "dialogs/checked_combo_box.h"
#include "dialogs/lslider.h"
#include "dialogs/up_down.h"
#include "platform/settings.h"
#include "app/shell_utils.h"
#include "batch/batch_color_button.h"
#include "dialogs/picture_combo_box.h"
#include "dialogs/radio_group.h"

TColor InterfaceColor = RGB(160, 190, 210);
TColor InterfaceLightColor = RGB((160 + 90) / 2, (190 + 90) / 2, (210 + 90) / 2);
TColor InterfaceShade100 = RGB(160, 190, 210);
TColor InterfaceShade60 = RGB(96, 114, 126);
TColor InterfaceShade30 = RGB(48, 57, 63);
int32_t InterfaceFontSize = 8;
std::function<TColor()> MainWindowSkinColor;

namespace {

// The system's inactive-border colour (the classic scheme's).
constexpr TColor kInactiveBorder = RGB(212, 208, 200);

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return s;
}

bool IsMainForm(const QWidget* form) { return Upper(form->objectName().toStdString()) == "FORMMAIN_VARDO"; }

bool KeepsGeometry(const QWidget* w) {
  const QVariant tag = w->property("Tag");
  return tag.isValid() && tag.toInt() == kKeepGeometryTag;
}

// Widgets placed by a layout follow their layout; only controls placed at
// fixed positions are moved and sized.
bool PlacedByLayout(const QWidget* w) {
  const QWidget* parent = w->parentWidget();
  return parent != nullptr && parent->layout() != nullptr;
}

bool IsToolBarButton(const QWidget* w) {
  return qobject_cast<const QToolButton*>(w) != nullptr && qobject_cast<const QToolBar*>(w->parentWidget()) != nullptr;
}

// A control whose child widgets are its own inner parts (the edit of a spin
// box, the view of a combo box, the viewport of a list) rather than controls
// of the form.
bool IsCompoundControl(const QWidget* w) {
  if (qobject_cast<const QScrollArea*>(w)) return false;
  return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QCalendarWidget*>(w) ||
         qobject_cast<const QTabBar*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QLabel*>(w) || qobject_cast<const QProgressBar*>(w) ||
         qobject_cast<const TLSlider*>(w) || dynamic_cast<const TCheckedComboBox*>(w) != nullptr;
}

// The controls of the form, depth first in creation order, whatever panel,
// frame or dock holds them. The inner parts of compound controls are not
// controls of the form and are not visited.
void CollectControls(QWidget* parent, std::vector<QWidget*>& out) {
  std::vector<QWidget*> children;
  if (auto* tabs = qobject_cast<QTabWidget*>(parent)) {
    for (int i = 0; i < tabs->count(); ++i) children.push_back(tabs->widget(i));
  } else if (auto* stack = qobject_cast<QStackedWidget*>(parent)) {
    for (int i = 0; i < stack->count(); ++i) children.push_back(stack->widget(i));
  } else if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
    if (scroll->widget()) children.push_back(scroll->widget());
  } else {
    for (QObject* o : parent->children())
      if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) children.push_back(w);
  }
  for (QWidget* w : children) {
    out.push_back(w);
    if (!IsCompoundControl(w)) CollectControls(w, out);
  }
}

void SetFontOf(QWidget* w, const QString& family, int size) {
  QFont f = w->font();
  f.setFamily(family);
  if (size > 0) f.setPointSize(size);
  w->setFont(f);
}

bool TakesInterfaceFont(const QWidget* w) {
  return qobject_cast<const QTabWidget*>(w) || qobject_cast<const QFrame*>(w) || qobject_cast<const QLabel*>(w) ||
         qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QCalendarWidget*>(w) ||
         qobject_cast<const TRulerBox*>(w) || qobject_cast<const TRadioGroup*>(w) || std::string(w->metaObject()->className()) == "QWidget";
}

// A gauge (a bar named "Gauge...") takes the interface colour for both its
// parts; a progress bar keeps its style's colours, or its bar could not be
// told from its background.
bool IsGauge(const QWidget* w) {
  return qobject_cast<const QProgressBar*>(w) != nullptr && w->objectName().startsWith("Gauge");
}

// An up-down: one with arrows of its own, or a spin box that stands for an
// edit with its up-down (named "UpDown..." like the up-down it replaces).
bool IsUpDown(const QWidget* w) {
  return qobject_cast<const TUpDown*>(w) != nullptr ||
         (qobject_cast<const QSpinBox*>(w) != nullptr && w->objectName().startsWith("UpDown"));
}

// Controls whose own colour is the interface colour (edits, memos and lists).
bool IsFieldControl(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
         qobject_cast<const QCalendarWidget*>(w);
}

}  // namespace

double FormFactor(const std::string& formName, int W, int H, bool scale) {
  const std::string name = Upper(formName);
  const bool toolWindow = name == "ROLLUP" || name == "FORM22";
  const bool mainWindow = name == "FORMMAIN_VARDO";
  double e = 1.0;
  if (scale && W + H > 1750) e = toolWindow ? 0.8 : mainWindow ? 0.84 : 0.88;
  if (scale && W + H > 2050) e = (toolWindow || mainWindow) ? 0.75 : 0.88;
  return e;
}

std::string MenuFontName() { return GetMenuFontName(); }

void ScaleFormToScreen(QWidget* form, int designWidth, int designHeight, bool scale, bool keepSize) {
  if (form == nullptr) return;
  const TScreenInfo screen = ScreenInfo();
  const int W = screen.Width, H = screen.Height;
  const int P = std::min(screen.PixelsPerInch, 150);
  const QString fontName = QString::fromStdString(MenuFontName());

  if (!(W > 1.1 * designWidth || H > 1.1 * designHeight)) scale = false;
  const double e = FormFactor(form->objectName().toStdString(), W, H, scale);

  InterfaceFontSize = 8;
  double fx = double(W) / designWidth;
  double fy = double(H) / designHeight;
  if (!keepSize) {
    const double g = (150.0 - P) * 5.0 / 150.0;
    if (fx > 1.4 && fy > 1.4) InterfaceFontSize = Round(g + 8);
    if (fx > 2 && fy > 2) InterfaceFontSize = Round(g + 9);
  }
  fx *= e;
  fy *= e;

  // A window given its design size is scaled; one whose layout picks its size
  // (it was never sized) keeps to its layout.
  if (!keepSize && form->testAttribute(Qt::WA_Resized))
    form->resize(Round(form->width() * fx), Round(form->height() * fy));
  SetFontOf(form, fontName, InterfaceFontSize);

  std::vector<QWidget*> controls;
  CollectControls(form, controls);
  for (QWidget* w : controls) {
    if (!keepSize && !IsToolBarButton(w) && !KeepsGeometry(w) && !PlacedByLayout(w)) {
      const QRect g = w->geometry();
      const int left = Round(fx * (g.left() + 0.49));
      const int top = Round(fy * (g.top() + 0.49));
      const int width = Round(fx * g.width());
      const bool oneLine = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w);
      const int height = oneLine ? g.height() : Round(fy * g.height());
      w->setGeometry(left, top, width, height);
    }

    if (auto* tabs = qobject_cast<QTabWidget*>(w); tabs && tabs->objectName().startsWith("TabbedNotebook")) {
      // A tabbed notebook's tabs are one point smaller from 9 points on.
      SetFontOf(tabs->tabBar(), fontName, InterfaceFontSize < 9 ? InterfaceFontSize : InterfaceFontSize - 1);
    } else if (auto* group = qobject_cast<QGroupBox*>(w); group && dynamic_cast<TRadioGroup*>(w) == nullptr) {
      SetFontOf(group, fontName, group->title().isEmpty() ? 0 : InterfaceFontSize);
    } else if (TakesInterfaceFont(w)) {
      SetFontOf(w, fontName, InterfaceFontSize);
    }

    if (auto* button = qobject_cast<QToolButton*>(w); button && !IsToolBarButton(w)) button->setAutoRaise(true);

    if (auto* pictures = dynamic_cast<TPictureComboBox*>(w)) {
      if (pictures->currentIndex() < 0 && pictures->count() > 0) pictures->setCurrentIndex(0);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      // Switched on again afterwards; one in a disabled panel still comes
      // back only with its panel.
      QSignalBlocker block(combo);
      combo->setEnabled(false);
      combo->setEditable(false);
      if (combo->currentIndex() < 0 && combo->count() > 0) combo->setCurrentIndex(0);
      combo->setEnabled(true);
    }

    if (!keepSize) {
      if (auto* bar = qobject_cast<QToolBar*>(w)) {
        const QSize s = bar->iconSize();
        bar->setIconSize(QSize(Round(fx * s.width()), Round(fy * s.height())));
      }
      if (auto* grid = qobject_cast<QTableView*>(w))
        grid->horizontalHeader()->setDefaultSectionSize(Round(fx * grid->horizontalHeader()->defaultSectionSize()));
      // A splitter's minimum size goes with the horizontal factor, whichever
      // way it splits.
      if (auto* splitter = qobject_cast<QSplitter*>(w)) {
        for (int i = 0; i < splitter->count(); ++i) {
          QWidget* part = splitter->widget(i);
          if (splitter->orientation() == Qt::Horizontal)
            part->setMinimumWidth(Round(fx * part->minimumWidth()));
          else
            part->setMinimumHeight(Round(fx * part->minimumHeight()));
        }
      }
    }

    if (auto* slider = qobject_cast<TLSlider*>(w)) {
      slider->setCursor(Qt::PointingHandCursor);
      slider->SetSliderWidth(Round(fx * slider->SliderWidth()));
      slider->SetSliderHeight(Round(fy * slider->SliderHeight() * 1.05));
      ShowSliderPositionHint(slider);
    }
  }
}

void ApplyInterfaceColors(QWidget* form) {
  if (form == nullptr) return;
  const QColor face = ToQColor(InterfaceColor);
  const QColor text = QApplication::palette().color(QPalette::ButtonText);
  // The colours of a usable control; a disabled one keeps the style's own
  // colours, so that it is seen to be disabled.
  const auto set = [](QPalette& pal, QPalette::ColorRole role, const QColor& c) {
    pal.setColor(QPalette::Active, role, c);
    pal.setColor(QPalette::Inactive, role, c);
  };
  std::vector<QWidget*> controls;
  CollectControls(form, controls);
  bool upDowns = false;
  for (QWidget* w : controls) {
    if (auto* slider = qobject_cast<TLSlider*>(w)) {
      const TColor c = InterfaceColor;
      slider->SetBackColor(c);
      slider->SetSliderColor(RGB(uint8_t(Round(0.7 * GetRValue(c))), uint8_t(Round(0.7 * GetGValue(c))),
                                 uint8_t(Round(0.7 * GetBValue(c)))));
      continue;
    }
    QPalette pal = w->palette();
    if (IsUpDown(w)) upDowns = true;
    if (qobject_cast<TRulerBox*>(w)) {
      set(pal, QPalette::Window, face);
      set(pal, QPalette::WindowText, text);
    } else if (auto* pictureCombo = dynamic_cast<TPictureComboBox*>(w)) {
      // Its items are filled with the interface colour; the field around
      // them takes the system's inactive-border colour.
      pictureCombo->SetBackgroundColour(InterfaceColor);
      set(pal, QPalette::Base, ToQColor(kInactiveBorder));
      set(pal, QPalette::Button, ToQColor(kInactiveBorder));
      set(pal, QPalette::Text, text);
      set(pal, QPalette::ButtonText, text);
    } else if (IsGauge(w)) {
      set(pal, QPalette::Base, face);
      set(pal, QPalette::Highlight, face);
    } else if (IsFieldControl(w)) {
      // The field's colour in every state; a disabled field's text keeps the
      // style's grey, so that it is seen to be disabled.
      set(pal, QPalette::Base, face);
      set(pal, QPalette::Button, face);
      pal.setColor(QPalette::Disabled, QPalette::Base, face);
      pal.setColor(QPalette::Disabled, QPalette::Button, face);
      set(pal, QPalette::Text, text);
      set(pal, QPalette::ButtonText, text);
    } else if (auto* checked = dynamic_cast<TCheckedComboBox*>(w)) {
      // The batch panel's multi-select combo: its edit and list take the
      // interface colour, its texts the button-text colour.
      checked->SetBackColor(InterfaceColor);
      set(pal, QPalette::Text, text);
      set(pal, QPalette::WindowText, text);
      set(pal, QPalette::ButtonText, text);
    } else if (dynamic_cast<TBatchColorButton*>(w)) {
      // A colour button's own colour; its swatch shows the colour it holds.
      pal.setColor(QPalette::Button, face);
      set(pal, QPalette::ButtonText, text);
    } else {
      set(pal, QPalette::WindowText, text);
      set(pal, QPalette::ButtonText, text);
    }
    w->setPalette(pal);
  }
  // A form with up-down controls takes the interface colour itself.
  if (upDowns) {
    QPalette pal = form->palette();
    set(pal, QPalette::Window, face);
    form->setPalette(pal);
    form->setAutoFillBackground(true);
  }
}

void DeriveInterfaceShades() {
  const int r = GetRValue(InterfaceColor), g = GetGValue(InterfaceColor), b = GetBValue(InterfaceColor);
  InterfaceShade100 = InterfaceColor;
  InterfaceShade60 = RGB(uint8_t(Round(r * 0.6)), uint8_t(Round(g * 0.6)), uint8_t(Round(b * 0.6)));
  InterfaceShade30 = RGB(uint8_t(Round(r * 0.3)), uint8_t(Round(g * 0.3)), uint8_t(Round(b * 0.3)));
}

void SetInterfaceColor(TColor c) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  if ((30 * r + 60 * g + 10 * b) / 100 < 180) {
    r = std::min(Round(r * 1.16 * 0.4 + 180), 255);
    g = std::min(Round(g * 1.16 * 0.4 + 180), 255);
    b = std::min(Round(b * 1.18 * 0.4 + 180), 255);
  }
  InterfaceColor = RGB(uint8_t(r), uint8_t(g), uint8_t(b));
  InterfaceLightColor = RGB(uint8_t((r + 90) / 2), uint8_t((g + 90) / 2), uint8_t((b + 90) / 2));
  WriteSettingInteger("Interface", "skin_color", int32_t(InterfaceColor));
  DeriveInterfaceShades();
}

void AdjustFormToScreen(QWidget* form, int designWidth, int designHeight, bool scale, bool keepSize) {
  if (form == nullptr) return;
  if (IsMainForm(form) && MainWindowSkinColor) SetInterfaceColor(MainWindowSkinColor());
  ScaleFormToScreen(form, designWidth, designHeight, scale, keepSize);
  ApplyInterfaceColors(form);
}

void ShowSliderPositionHint(TLSlider* slider) {
  if (slider == nullptr) return;
  slider->setToolTip(QString::number(slider->SliderPos()));
}

void ShowSliderPositionHint(QAbstractSlider* slider) {
  if (slider == nullptr) return;
  slider->setToolTip(QString::number(slider->value()));
  if (!slider->property("PositionHint").toBool()) {
    slider->setProperty("PositionHint", true);
    QObject::connect(slider, &QAbstractSlider::valueChanged, slider,
                     [slider](int v) { slider->setToolTip(QString::number(v)); });
  }
}
