/*
 * Shows the host's object repository as a grid of thumbnails and edits it through buttons that act
 * on the selected items. Each list item's row is its index in the repository, and `thumbnails_`
 * holds one bitmap per item in the same order. Every handler that changes the repository ends by
 * rebuilding the list, which keeps the three in step. Objects are read from their streams into
 * 24-bit bitmaps by ReadObject and written back by WriteObject. Collections are moved between the
 * repository and the block list of a TMultiPicsFormatHandler.
 */
#include "dialogs/objects_repository_window.h"

#include <QGridLayout>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>

#include "dialogs/dialog_host.h"
#include "dialogs/line_input_form.h"
#include "dialogs/object_collection.h"
#include "dialogs/redefine_object_window.h"
#include "imaging/resample_filters.h"
#include "pixel/pixlib.h"
#include "platform/bitmap_qimage.h"
#include "platform/types.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"

// The copy is resized so its longer side is 80, then the canvas is set to 80 x 80. For example,
// 160 x 40 gives Round(40 * 80 / 160) = 20, so an 80 x 20 picture sits at the top of the square. A
// square picture takes the else branch and becomes 80 x 80.
void MakeObjectThumbnail(const TBitmap& picture, TBitmap& thumbnail) {
  constexpr int k = kObjectThumbnailSize;
  thumbnail.Assign(picture);
  thumbnail.SetPixelFormat(pf24bit);
  // The minimum of 1 keeps an empty picture from dividing by zero.
  const int w = std::max(1, picture.Width()), h = std::max(1, picture.Height());
  Tmypix pix;
  if (h < w)
    pix.ResizeNearest(thumbnail, k, Round(double(h) * k / w));
  else
    pix.ResizeNearest(thumbnail, Round(double(w) * k / h), k);
  // Enlarging keeps the picture at the top left and fills the rest white; a
  // sliver that rounds to no pixel leaves the whole square white.
  thumbnail.Canvas().Brush.Color = clWhite;
  thumbnail.SetSize(k, k);
}

namespace {

QPushButton* Button(const char* name, const char* caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  return b;
}

std::string ChooseCollection(QWidget* parent, bool save) {
  TFileDialogRequest request;
  request.Save = save;
  request.Title = save ? "Save Collection.." : "Load Collection..";
  request.Filters = {kCollectionFilter};
  // Drops the leading dot, so ".ocv" becomes "ocv".
  request.DefaultExtension = std::string(kCollectionExtension).substr(1);
  // A collection chosen for saving is written over without a question.
  request.OverwritePrompt = false;
  return ChooseFileDialog(request, parent);
}

}  // namespace

TObjectsform::TObjectsform(TDialogHost& host, QWidget* owner)
    : QWidget(owner ? owner : host.MainWindow(), Qt::Tool | Qt::WindowStaysOnTopHint), Host(host) {
  setObjectName("Objectsform");
  setWindowTitle("Objects Repository");
  // Closing the window also deletes it, so nothing may keep a pointer to it past its close.
  setAttribute(Qt::WA_DeleteOnClose);
  ListView1 = new QListWidget(this);
  ListView1->setObjectName("ListView1");
  ListView1->setViewMode(QListView::IconMode);
  ListView1->setIconSize(QSize(kObjectThumbnailSize, kObjectThumbnailSize));
  ListView1->setResizeMode(QListView::Adjust);
  ListView1->setMovement(QListView::Static);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setSpacing(4);
  ListView1->setMinimumSize(380, 260);

  SpeedButton1 = Button("SpeedButton1", "Set as Current", this);
  SpeedButton3 = Button("SpeedButton3", "Delete object", this);
  SpeedButton2 = Button("SpeedButton2", "Clear All", this);
  SpeedButton4 = Button("SpeedButton4", "Resize..", this);
  SpeedButton5 = Button("SpeedButton5", "Promote to Layer", this);
  SpeedButton6 = Button("SpeedButton6", "Import Image(s)..", this);
  SpeedButton7 = Button("SpeedButton7", "Import Clipart(s)..", this);
  SpeedButton8 = Button("SpeedButton8", "Import 32bit PNG(s)", this);
  BtnLoadCollection = Button("BtnLoadCollection", "Load Collection..", this);
  BtnSaveCollection = Button("BtnSaveCollection", "Save Collection..", this);
  Button3 = Button("Button3", "Export ..", this);
  SpeedButton1->setIcon(QIcon::fromTheme("edit-select"));
  SpeedButton3->setIcon(QIcon::fromTheme("edit-delete"));
  SpeedButton2->setIcon(QIcon::fromTheme("edit-clear-all"));
  SpeedButton4->setIcon(QIcon::fromTheme("transform-scale"));
  SpeedButton5->setIcon(QIcon::fromTheme("layer-new"));
  SpeedButton6->setIcon(QIcon::fromTheme("insert-image"));
  BtnLoadCollection->setIcon(QIcon::fromTheme("document-open"));
  BtnSaveCollection->setIcon(QIcon::fromTheme("document-save"));
  Button3->setIcon(QIcon::fromTheme("document-export"));

  // The eleven buttons fill a four-column grid row by row, giving rows of 4, 4 and 3.
  auto* buttons = new QGridLayout;
  const QPushButton* order[] = {SpeedButton1, SpeedButton5, SpeedButton4, SpeedButton3, SpeedButton2, SpeedButton6,
                                SpeedButton7, SpeedButton8, BtnLoadCollection, BtnSaveCollection, Button3};
  int i = 0;
  for (const QPushButton* b : order) {
    buttons->addWidget(const_cast<QPushButton*>(b), i / 4, i % 4);
    ++i;
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListView1, 1);
  layout->addLayout(buttons);

  OpenDialog1 = [this] { return ChooseCollection(this, false); };
  SaveDialog1 = [this] { return ChooseCollection(this, true); };

  // The imports run the main window's commands; they wait for them.
  const std::pair<QPushButton*, const char*> imports[] = {
      {SpeedButton6, "importaimmagine1"}, {SpeedButton7, "importaclipart1"}, {SpeedButton8, "N32bitPNGwithAlphaChannel1"}};
  for (const auto& [button, command] : imports) {
    // An import button is usable only when the host has that main-window command wired.
    button->setEnabled(Host.MainCommandWired(command));
    connect(button, &QPushButton::clicked, this, [this, c = std::string(command)] { ImportClick(c); });
  }
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(SpeedButton3, &QPushButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(SpeedButton4, &QPushButton::clicked, this, [this] { SpeedButton4Click(); });
  connect(SpeedButton5, &QPushButton::clicked, this, [this] { SpeedButton5Click(); });
  connect(BtnLoadCollection, &QPushButton::clicked, this, [this] { LoadCollection(); });
  connect(BtnSaveCollection, &QPushButton::clicked, this, [this] { SaveCollection(); });
  connect(Button3, &QPushButton::clicked, this, [this] { LoadCollection(); });
  connect(ListView1, &QListWidget::itemSelectionChanged, this, [this] { UpdateObjectButtons(); });
  Host.AdjustFormToScreen(this, 800, 600);
  RefreshObjectList();
  // At its remembered place; the first time over the middle of the main
  // window. Either way wholly on the screen it opens on.
  Host.PlaceNewToolWindow(this, kSection);
}

void TObjectsform::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous shows come from outside the program, for example when a minimized window is
  // restored. Only shows the program itself requests rebuild the list and record the window as
  // open.
  if (event->spontaneous()) return;
  RefreshObjectList();
  Host.WriteSettingInteger(kSection, "IsVisible", 1);
}

void TObjectsform::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) Host.RememberToolWindowPlace(this, kSection);
}

void TObjectsform::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A close that something refused leaves the "IsVisible" setting as it was.
  if (event->isAccepted()) Host.WriteSettingInteger(kSection, "IsVisible", 0);
}

bool TObjectsform::ReadObject(int index, TBitmap& object, bool raise) const {
  TObjectsRepository& repo = Host.ObjectsRepository();
  // An index outside the repository, or an empty entry, counts as unreadable without touching
  // `object`.
  if (index < 0 || index >= int(repo.size()) || !repo[size_t(index)]) return false;
  try {
    // The stream is rewound first, because an earlier read or write may have left its position at
    // the end.
    repo[size_t(index)]->SetPosition(0);
    object.LoadFromStream(*repo[size_t(index)]);
    object.SetPixelFormat(pf24bit);
    // A stream that loads but yields an empty bitmap also counts as unreadable.
    return !object.Empty();
  } catch (const std::exception&) {
    if (raise) throw;
    return false;
  }
}

void TObjectsform::WriteObject(int index, const TBitmap& object) {
  // The index is not checked. The only caller passes a row that ReadObject has just read, so the
  // entry exists.
  TMemoryStream& s = *Host.ObjectsRepository()[size_t(index)];
  s.Clear();
  object.SaveToStream(s);
  s.SetPosition(0);
}

void TObjectsform::RefreshObjectList() {
  ListView1->clear();
  // Thumbnails are rebuilt with the items, one per repository entry, so Thumbnail(i) matches item
  // i.
  thumbnails_.clear();
  const int count = int(Host.ObjectsRepository().size());
  for (int i = 0; i < count; ++i) {
    thumbnails_.push_back(std::make_unique<TBitmap>());
    TBitmap& thumb = *thumbnails_.back();
    TBitmap object;
    if (ReadObject(i, object)) {
      MakeObjectThumbnail(object, thumb);
    } else {
      // An object that cannot be read keeps its item, blank, so that the
      // items stay in step with the repository.
      thumb.SetPixelFormat(pf24bit);
      thumb.SetSize(kObjectThumbnailSize, kObjectThumbnailSize);
    }
    // The item has no text; only its icon shows. The size hint leaves 4 pixels of margin around
    // the 80-pixel thumbnail.
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(BitmapToQImage(thumb))), QString(), ListView1);
    item->setSizeHint(QSize(kObjectThumbnailSize + 8, kObjectThumbnailSize + 8));
  }
  UpdateObjectButtons();
}

std::vector<int> TObjectsform::SelectedItems() const {
  std::vector<int> rows;
  for (int i = 0; i < ListView1->count(); ++i)
    if (ListView1->item(i)->isSelected()) rows.push_back(i);
  return rows;
}

void TObjectsform::UpdateObjectButtons() {
  // Set as Current, Resize, Promote and Delete need at least one selected item. Import, Load, Save
  // and Clear All stay as they are.
  const bool selected = ListView1->count() > 0 && !SelectedItems().empty();
  for (QPushButton* b : {SpeedButton1, SpeedButton4, SpeedButton5, SpeedButton3}) b->setEnabled(selected);
}

void TObjectsform::SpeedButton1Click() {
  const std::vector<int> rows = SelectedItems();
  if (rows.empty()) return;
  TBitmap object;
  // An object that is no picture says so; it is not taken silently.
  if (!ReadObject(rows.front(), object, true)) return;
  Host.SaveObjectClipboard(object);
  Host.ShowCurrentObject(object);
}

void TObjectsform::SpeedButton2Click() {
  // Clear All asks for confirmation even when the repository is already empty.
  if (MessageDlg(kDeleteAllObjectsQuestion, mtConfirmation, mbYesNo) != mrYes) return;
  Host.ObjectsRepository().clear();
  RefreshObjectList();
}

void TObjectsform::SpeedButton3Click() {
  const std::vector<int> rows = SelectedItems();
  if (rows.empty()) return;
  if (MessageDlg(kDeleteObjectsQuestion, mtConfirmation, mbYesNo) != mrYes) return;
  TObjectsRepository& repo = Host.ObjectsRepository();
  // Erasing from the highest row down keeps the lower indexes valid. For rows 1 and 3, entry 3
  // goes first, then entry 1.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (*it < int(repo.size())) repo.erase(repo.begin() + *it);
  RefreshObjectList();
}

void TObjectsform::SpeedButton4Click() {
  const std::vector<int> rows = SelectedItems();
  if (rows.empty()) return;
  TLineInputForm input(this);
  input.AskNumber("Resize :", "Amount");  // the prompt keeps its own text
  if (input.Run() != 1) return;
  // The same percentage applies to every selected object.
  const int percent = input.Number();
  for (int row : rows) {
    TBitmap object;
    // Unreadable objects, and objects narrower than 2 pixels, are left unchanged.
    if (!ReadObject(row, object) || object.Width() < 2) continue;
    // Sides of at least one pixel, and within the int range: a size beyond
    // the picture limit is then refused as out of resources.
    const auto side = [](double v) { return int(std::clamp(std::nearbyint(v), 1.0, double(INT32_MAX))); };
    // The width is the scaled width halved. At 200 percent, a 100 x 50 object gives half = 100 and
    // height = 100.
    const int half = side(percent / 100.0 / 2 * object.Width());
    const int height = side(percent / 100.0 * object.Height());
    ResizeObject(object, half, height, kRedefineObjectFilter);
    // The list is not rebuilt here, so the thumbnails keep the old pictures until the next
    // refresh.
    WriteObject(row, object);
  }
}

void TObjectsform::SpeedButton5Click() {
  // For each selected row in turn, the object goes to the object clipboard and then the main
  // window's layer command runs.
  for (int row : SelectedItems()) {
    TBitmap object;
    // A read error stops the promotion at that object and reaches the user.
    if (!ReadObject(row, object, true)) continue;
    Host.SaveObjectClipboard(object);
    // Each promotion runs the command once, so three selected objects give three runs.
    Host.RunMainCommand("Creanuovolivello1");
  }
}

void TObjectsform::ImportClick(const std::string& command) {
  Host.RunMainCommand(command);
  // The command may have added objects to the repository, so the list is rebuilt afterwards.
  RefreshObjectList();
}

void TObjectsform::LoadCollection() {
  const std::string file = OpenDialog1 ? OpenDialog1() : std::string();
  if (!file.empty()) {
    // A file that cannot be opened reaches the program's error handler.
    TMultiPicsFormatHandler handler(kCollectionDescription, kCollectionIdA, kCollectionIdB);
    // A file that is not a collection of this description and these ids returns false. The
    // repository is then left unchanged, with no message.
    if (handler.LoadFromFile(file)) {
      TObjectsRepository& repo = Host.ObjectsRepository();
      // Loaded blocks are appended after the existing objects. The file's main block is not used.
      for (int i = 0; i < handler.BlockCount(); ++i) {
        auto stream = std::make_unique<TMemoryStream>();
        const TMemoryStream& data = handler.GetBlock(i)->Data;
        if (data.Size() > 0) stream->WriteBuffer(data.Memory(), data.Size());
        stream->SetPosition(0);
        repo.push_back(std::move(stream));
      }
    }
  }
  // The list is rebuilt even when the dialog was cancelled.
  RefreshObjectList();
}

void TObjectsform::SaveCollection() {
  const std::string file = SaveDialog1 ? SaveDialog1() : std::string();
  if (file.empty()) return;
  TMultiPicsFormatHandler handler(kCollectionDescription, kCollectionIdA, kCollectionIdB);
  for (const auto& stream : Host.ObjectsRepository()) {
    TPicBlock block;
    // An empty or missing entry still gives a block, with no data, so the file keeps one block per
    // entry in repository order. For example, 3 entries give a 3-block file.
    if (stream && stream->Size() > 0) block.Data.WriteBuffer(stream->Memory(), stream->Size());
    handler.AddBlock(block);
  }
  handler.SaveToFile(file);
}
