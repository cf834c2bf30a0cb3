#include "app/tool_windows.h"

#include <QFormLayout>
#include <algorithm>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/document_state.h"
#include "app/form_scaling.h"
#include "app/screen_info.h"
#include "app/settings.h"
#include "app/zoom_view.h"

TToolWindow::TToolWindow(const std::string& name, const QString& caption, QWidget* owner)
    : QWidget(owner, Qt::Tool) {
  setObjectName(QString::fromStdString(name));
  setWindowTitle(caption);
}

void TToolWindow::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) {
    WriteSettingInteger(ClassSection(), "xpos", x());
    WriteSettingInteger(ClassSection(), "ypos", y());
  }
  QWidget::hideEvent(event);
}

QPoint RememberedToolWindowPlace(const QWidget* window) {
  const std::string section = window->metaObject()->className();
  return QPoint(ReadSettingInteger(section, "xpos", window->x()), ReadSettingInteger(section, "ypos", window->y()));
}

namespace {
// Every tool window is created at its remembered place and scaled like any
// window of the program. Before any place was remembered the windows stand
// at the right edge of the screen, one below the other from `top` on.
void PlaceNewToolWindow(QWidget* w, int width, int height, int top) {
  w->resize(width, height);
  AdjustFormToScreen(w, 800, 600, true, false);
  const TScreenInfo screen = ScreenInfo();
  w->move(std::max(0, screen.Width - w->width() - 8), top);
  w->move(RememberedToolWindowPlace(w));
}

QLabel* ReadoutLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  return label;
}

// "R,G,B" of a colour, each channel in decimal.
QString ColorCell(TColor c) {
  return QString("%1,%2,%3").arg(GetRValue(c)).arg(GetGValue(c)).arg(GetBValue(c));
}
}  // namespace

// --- Tools ----------------------------------------------------------------------------------

TRollUp::TRollUp(QWidget* owner) : TToolWindow("RollUp", "Tools:", owner) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  TabbedNotebook1 = new QTabWidget(this);
  TabbedNotebook1->setObjectName("TabbedNotebook1");
  TabbedNotebook1->setUsesScrollButtons(true);
  for (int i = 0; i < 10; ++i) {
    auto* page = new QWidget(TabbedNotebook1);
    page->setObjectName(QString("ToolPage%1").arg(i));
    TabbedNotebook1->addTab(page, kToolPageCaptions[i]);
    // The options of the painting tools come with those tools.
    TabbedNotebook1->setTabEnabled(i, i == kToolInfoPage);
  }
  QWidget* info = TabbedNotebook1->widget(kToolInfoPage);
  auto* form = new QVBoxLayout(info);
  Label25 = ReadoutLabel("Label25", info);
  Label_Left = ReadoutLabel("Label_Left", info);
  Label_Right = ReadoutLabel("Label_Right", info);
  Label_Top = ReadoutLabel("Label_Top", info);
  Label_Bottom = ReadoutLabel("Label_Bottom", info);
  Label2 = ReadoutLabel("Label2", info);
  for (QLabel* l : {Label2, Label25, Label_Left, Label_Right, Label_Top, Label_Bottom}) form->addWidget(l);
  form->addStretch(1);
  TabbedNotebook1->setCurrentIndex(kToolInfoPage);
  layout->addWidget(TabbedNotebook1);
  PlaceNewToolWindow(this, 220, 300, 120);
}

void TRollUp::ShowWorkAreaReadouts(const TWorkAreaReadouts& r) {
  Label25->setText(QString::fromStdString(r.Margins));
  Label_Left->setText(QString::fromStdString(r.Left));
  Label_Right->setText(QString::fromStdString(r.Right));
  Label_Top->setText(QString::fromStdString(r.Top));
  Label_Bottom->setText(QString::fromStdString(r.Bottom));
  Label2->setText(QString::fromStdString(r.Size));
}

void TRollUp::ClearReadouts() {
  for (QLabel* l : {Label2, Label25, Label_Left, Label_Right, Label_Top, Label_Bottom}) l->clear();
}

// --- Layers ---------------------------------------------------------------------------------

TForm22::TForm22(QWidget* owner) : TToolWindow("Form22", "Layers:", owner) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  ListBox1 = new QListWidget(PageControl1);
  ListBox1->setObjectName("ListBox1");
  StringGrid1 = new QTableWidget(0, 3, PageControl1);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setHorizontalHeaderLabels({"Text:", "Font:", "Color:"});
  StringGrid1->horizontalHeader()->setStretchLastSection(true);
  StringGrid1->verticalHeader()->hide();
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PageControl1->addTab(ListBox1, " Images");
  PageControl1->addTab(StringGrid1, " Texts");
  layout->addWidget(PageControl1);
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!filling_ && row >= 0 && OnLayerClicked) OnLayerClicked(row);
  });
  connect(ListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (filling_ || !OnLayerChecked) return;
    const int row = ListBox1->row(item);
    if (row >= 1) OnLayerChecked(row, item->checkState() == Qt::Checked);
  });
  PlaceNewToolWindow(this, 220, 300, 440);
}

void TForm22::ShowLayers(const TDocumentState& s) {
  filling_ = true;
  const int images = std::min<int>(s.ImageLayerCount, kImageLayerSlots);
  while (ListBox1->count() > images + 1) delete ListBox1->takeItem(ListBox1->count() - 1);
  while (ListBox1->count() < images + 1) ListBox1->addItem(QString());
  for (int n = 0; n <= images; ++n) {
    QListWidgetItem* item = ListBox1->item(n);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | (n > 0 ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
    if (n == 0) {
      item->setText("Background");
      item->setCheckState(Qt::Checked);
    } else {
      const TImageLayerInfo& layer = s.ImageLayers[size_t(n)];
      item->setText(QString::fromStdString(layer.Name));
      item->setCheckState(layer.Visible ? Qt::Checked : Qt::Unchecked);
    }
  }
  ListBox1->setCurrentRow(std::clamp<int>(s.CurrentImageLayer, 0, images));
  const int texts = std::min<int>(s.TextLayerCount, kTextLayerSlots);
  StringGrid1->setRowCount(texts);
  for (int t = 1; t <= texts; ++t) {
    const TTextLayerInfo& text = s.TextLayers[size_t(t)];
    const QString cells[3] = {QString::fromStdString(text.Text), QString::fromStdString(text.FontName),
                              ColorCell(text.Color)};
    for (int c = 0; c < 3; ++c) StringGrid1->setItem(t - 1, c, new QTableWidgetItem(cells[c]));
  }
  if (s.CurrentTextLayer >= 1 && s.CurrentTextLayer <= texts) StringGrid1->selectRow(s.CurrentTextLayer - 1);
  filling_ = false;
}

void TForm22::ClearLayers() {
  filling_ = true;
  ListBox1->clear();
  StringGrid1->setRowCount(0);
  filling_ = false;
}

bool TForm22::TextPageShown() const { return PageControl1->currentIndex() != 0; }

// --- Gradients and Texture ------------------------------------------------------------------

Tgradientform::Tgradientform(QWidget* owner) : TToolWindow("gradientform", "Gradients:", owner) {
  PlaceNewToolWindow(this, 260, 200, 440);
}

Tform18::Tform18(QWidget* owner) : TToolWindow("form18", "Texture :", owner) { PlaceNewToolWindow(this, 220, 260, 120); }
