/*
 * Builds the "Group Layers" window and keeps State.LayerGroup in step with its two lists.
 * FillLists loads the group's members and the remaining visible layers from the document state.
 * Each move between the lists rewrites the group through StoreGroup, which maps list names back to
 * layer numbers, and then updates the buttons. A click or a move selects an item and shows its
 * layer picture, loaded through Layers and fitted into the square panel. The constructor disables
 * the main windows, and done enables them again once.
 */
#include "app/group_layers_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/document_state.h"
#include "app/image_layers.h"
#include "dialogs/dialog_host.h"
#include "pixel/pixlib.h"
#include "platform/bitmap_qimage.h"
#include "platform/string_list.h"
#include "platform/ui/dialog_keys.h"

namespace {

constexpr int kPreviewSize = 150;

QPushButton* MoveButton(const char* name, const char* caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setFixedWidth(40);
  return b;
}

// The layer name into a list: "Available Layers :" keeps its names sorted
// without regard to letter case, after any equal ones; the group takes them
// at its end.
void AddName(QListWidget* list, bool sorted, const QString& name) {
  int at = list->count();
  if (sorted) {
    const std::string text = name.toStdString();
    // The scan stops at the first name that compares greater, so an equal name goes after those
    // already there: inserting "b" into "a", "B", "c" passes "a" and "B" and lands at index 2.
    at = 0;
    while (at < list->count() && CompareText(list->item(at)->text().toStdString(), text) <= 0) ++at;
  }
  list->insertItem(at, name);
}

}  // namespace

TGroupLayersDlg::TGroupLayersDlg(TDocumentState& state, TLayerOps& layers, TDialogHost& host, QWidget* owner)
    : QDialog(owner ? owner : host.MainWindow()), State(state), Layers(layers), Host(host) {
  setObjectName("GroupLayersDlg");
  setWindowTitle("Group Layers");
  // The dialog deletes itself when it closes, so it must be created on the heap and not used after
  // closing.
  setAttribute(Qt::WA_DeleteOnClose);
  SrcList = new QListWidget(this);
  SrcList->setObjectName("SrcList");
  SrcList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  DstList = new QListWidget(this);
  DstList->setObjectName("DstList");
  DstList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  IncludeBtn = MoveButton("IncludeBtn", ">", this);
  IncAllBtn = MoveButton("IncAllBtn", ">>", this);
  ExcludeBtn = MoveButton("ExcludeBtn", "<", this);
  ExAllBtn = MoveButton("ExAllBtn", "<<", this);
  ExcludeBtn->setEnabled(false);
  ExAllBtn->setEnabled(false);
  Panel3 = new QWidget(this);
  Panel3->setObjectName("Panel3");
  Panel3->setFixedSize(kPreviewSize, kPreviewSize);
  Image1 = new QLabel(Panel3);
  Image1->setObjectName("Image1");
  btnOk = new QPushButton("OK", this);
  btnOk->setObjectName("btnOk");
  // Return means OK, not ">" when the keyboard is on a move button.
  SetDialogButtons(this, btnOk, nullptr);

  auto* moves = new QVBoxLayout;
  moves->addStretch(1);
  for (QPushButton* b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn}) moves->addWidget(b);
  moves->addStretch(1);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Available Layers :", this), 0, 0);
  grid->addWidget(new QLabel("Group :", this), 0, 2);
  grid->addWidget(SrcList, 1, 0);
  grid->addLayout(moves, 1, 1);
  grid->addWidget(DstList, 1, 2);
  grid->addWidget(Panel3, 1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(btnOk);
  layout->addLayout(bottom);

  connect(IncludeBtn, &QPushButton::clicked, this, [this] { IncludeBtnClick(); });
  connect(ExcludeBtn, &QPushButton::clicked, this, [this] { ExcludeBtnClick(); });
  connect(IncAllBtn, &QPushButton::clicked, this, [this] { IncAllBtnClick(); });
  connect(ExAllBtn, &QPushButton::clicked, this, [this] { ExAllBtnClick(); });
  // A click previews the clicked row and adds it to the selection without clearing the rows
  // already selected.
  connect(SrcList, &QListWidget::itemClicked, this, [this] { SelectAndPreview(SrcList, SrcList->currentRow()); });
  connect(DstList, &QListWidget::itemClicked, this, [this] { SelectAndPreview(DstList, DstList->currentRow()); });
  // StoreGroup runs before accept, so on OK the group matches DstList in layer order even when no
  // move was made.
  connect(btnOk, &QPushButton::clicked, this, [this] {
    StoreGroup();
    accept();
  });
  // The main windows stay disabled from here until done; FillLists runs last, once the widgets and
  // connections exist.
  Host.AdjustFormToScreen(this, 800, 600);
  Host.DisableMainWindows();
  FillLists();
}

void TGroupLayersDlg::done(int result) {
  // The flag makes the enabling happen once, even when done is reached more than once.
  if (!windowsEnabled_) {
    windowsEnabled_ = true;
    Host.EnableMainWindows();
  }
  QDialog::done(result);
}

void TGroupLayersDlg::FillLists() {
  SrcList->clear();
  DstList->clear();
  // Layer numbers run from 1 to count, and count never exceeds the table's slots; grouped is
  // indexed by layer number, so its index 0 stays unused.
  const int count = std::min<int>(State.ImageLayerCount, kImageLayerSlots);
  std::vector<bool> grouped(size_t(count) + 1, false);
  for (int32_t k : State.LayerGroup) {
    // Numbers outside 1..count are skipped; a grouped layer is listed whether it is visible or
    // hidden, in the group's own order.
    if (k < 1 || k > count) continue;
    grouped[size_t(k)] = true;
    DstList->addItem(QString::fromStdString(State.ImageLayers[size_t(k)].Name));
  }
  for (int k = 1; k <= count; ++k)
    if (State.ImageLayers[size_t(k)].Visible && !grouped[size_t(k)])
      AddName(SrcList, true, QString::fromStdString(State.ImageLayers[size_t(k)].Name));
  UpdateButtons();
}

void TGroupLayersDlg::StoreGroup() {
  Tgrouparray group;
  const int count = std::min<int>(State.ImageLayerCount, kImageLayerSlots);
  // Each layer whose name appears in DstList joins once, in layer-number order: "Sky" as layer 5
  // and "Logo" as layer 2 give the group {2, 5}. Layers that share a listed name all join.
  for (int k = 1; k <= count; ++k) {
    const QString name = QString::fromStdString(State.ImageLayers[size_t(k)].Name);
    for (int i = 0; i < DstList->count(); ++i)
      if (DstList->item(i)->text() == name) {
        group.push_back(k);
        break;
      }
  }
  State.LayerGroup = std::move(group);
}

void TGroupLayersDlg::MoveSelected(QListWidget* from, QListWidget* to) {
  // The first selected row is remembered so that the selection afterwards lands on the item that
  // takes its place; with nothing selected it stays -1 and row 0 is selected.
  int first = -1;
  for (int i = 0; i < from->count() && first < 0; ++i)
    if (from->item(i)->isSelected()) first = i;
  // From the last to the first: the moved items arrive in reverse order on
  // an unsorted list.
  for (int i = from->count() - 1; i >= 0; --i)
    if (from->item(i)->isSelected()) {
      // takeItem removes the row and gives up ownership, and the unique_ptr deletes the item once
      // its text has been added to the other list. Going backwards keeps the indices of rows not
      // yet visited valid.
      const std::unique_ptr<QListWidgetItem> item(from->takeItem(i));
      AddName(to, to == SrcList, item->text());
    }
  StoreGroup();
  SelectAndPreview(from, std::max(first, 0));
  UpdateButtons();
}

void TGroupLayersDlg::MoveAll(QListWidget* from, QListWidget* to) {
  // The names are copied first, then clear deletes the source items; row 0 of the now empty list
  // only takes the focus.
  for (int i = 0; i < from->count(); ++i) AddName(to, to == SrcList, from->item(i)->text());
  from->clear();
  SelectAndPreview(from, 0);
  StoreGroup();
  UpdateButtons();
}

void TGroupLayersDlg::IncludeBtnClick() { MoveSelected(SrcList, DstList); }
void TGroupLayersDlg::ExcludeBtnClick() { MoveSelected(DstList, SrcList); }
void TGroupLayersDlg::IncAllBtnClick() { MoveAll(SrcList, DstList); }
void TGroupLayersDlg::ExAllBtnClick() { MoveAll(DstList, SrcList); }

void TGroupLayersDlg::SelectAndPreview(QListWidget* list, int index) {
  list->setFocus();
  if (list->count() == 0) return;
  // Focus was set before the early return so an empty list still takes it; an index past the end
  // selects the last item, so 5 on a 3-item list selects row 2.
  index = std::clamp(index, 0, list->count() - 1);
  // Selected along with the others: ctrl- and shift-clicks gather several.
  list->setCurrentRow(index, QItemSelectionModel::NoUpdate);
  list->item(index)->setSelected(true);
  // The first layer that carries the item's name is previewed; a name that matches no layer leaves
  // the preview as it was.
  const std::string name = list->item(index)->text().toStdString();
  int layer = 0;
  for (int k = 1; k <= std::min<int>(State.ImageLayerCount, kImageLayerSlots) && layer == 0; ++k)
    if (State.ImageLayers[size_t(k)].Name == name) layer = k;
  if (layer == 0) return;
  // A layer file that cannot be read is reported like any failed read: the
  // error goes on to the program's exception box, the preview stays as it was.
  TBitmap picture;
  Layers.LoadLayerBitmap(false, layer, picture);
  picture.SetPixelFormat(pf24bit);
  // FitToImage writes the fitted picture into preview_, which the label then shows centred: a 150
  // x 90 picture in the 150 x 150 panel sits at (0, 30).
  Host.PixelLib().FitToImage(Panel3->width(), Panel3->height(), picture, preview_, 0);
  Image1->setPixmap(QPixmap::fromImage(BitmapToQImage(preview_)));
  Image1->resize(preview_.Width(), preview_.Height());
  Image1->move((Panel3->width() - preview_.Width()) / 2, (Panel3->height() - preview_.Height()) / 2);
}

void TGroupLayersDlg::UpdateButtons() {
  IncludeBtn->setEnabled(SrcList->count() > 0);
  IncAllBtn->setEnabled(SrcList->count() > 0);
  ExcludeBtn->setEnabled(DstList->count() > 0);
  ExAllBtn->setEnabled(DstList->count() > 0);
}
