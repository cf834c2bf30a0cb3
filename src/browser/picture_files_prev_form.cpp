#include "browser/picture_files_prev_form.h"

#include <algorithm>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser/thumbs_browser.h"
#include "platform/temp_folder.h"

TPictureFilesPrevform* PictureFilesPrevform = nullptr;

int PickerLeft(int x, int width, int screenWidth) { return std::max(0, std::min(screenWidth - width, x)); }

TPictureFilesPrevform::TPictureFilesPrevform(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("PictureFilesPrevform");
  setWindowTitle("brushprevform");
  // Drawn for its thumbnails, whose sizes are pixels: the picker keeps its
  // own size and font on every screen instead of being scaled like the
  // program's other windows.
  setFont(QFont("MS Sans Serif", 8));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Panel1 = new QWidget(this);
  auto* inner = new QVBoxLayout(Panel1);
  inner->setContentsMargins(0, 0, 0, 0);
  ThumbsBrowser1 = new TThumbsBrowser(Panel1);
  ThumbsBrowser1->setObjectName("ThumbsBrowser1");
  inner->addWidget(ThumbsBrowser1);
  layout->addWidget(Panel1, 1);

  Panel2 = new QWidget(this);
  Panel2->setFixedHeight(27);
  auto* row = new QHBoxLayout(Panel2);
  row->setContentsMargins(2, 1, 2, 1);
  row->addStretch(1);
  BitBtn1 = new QPushButton("Close", Panel2);
  BitBtn1->setObjectName("BitBtn1");
  QFont bold = BitBtn1->font();
  bold.setBold(true);
  BitBtn1->setFont(bold);
  row->addWidget(BitBtn1);
  layout->addWidget(Panel2);
  resize(kWidth, kHeight);

  TThumbsBrowser& b = *ThumbsBrowser1;
  b.SetBrowsingOrientation(tbo_vert);
  b.SetBackgroundColor(clWhite);
  b.SetMultiSelect(false);
  b.SetBuffer_ThumbSize(100);
  b.SetThumbsFrameColor(RGB(180, 228, 233));
  b.SetThumbsFrameSelectedColor(RGB(255, 40, 40));
  b.SetThumbsFrameSize(4);
  b.SetThumbsSpacing(3);
  b.SetResampleMethod(rfNone);
  b.SetDisplayMethod(rfFastLinear);
  b.SetFilter("*.*");
  b.SetShowCaptions(false);
  b.SetShowCheckBoxes(false);
  b.SetShowRotateButtons(false);
  b.SetShowInfoButton(false);
  b.SetSortType(stNameA);
  // The cache is named but never switched on: every showing makes its
  // thumbnails from the files.
  b.SetDBActive(false);
  b.SetDBLocation(UserBaseFolder().string());
  b.SetDBTableName("Qz4_brushes_textures");
  b.OnThumbClicked = [this](TThumbEx* item) { ThumbsBrowser1ThumbClicked(item); };
  // Only a pick or "Close" ends the picker: the button is no cancel button,
  // so Escape leaves it open.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TPictureFilesPrevform::~TPictureFilesPrevform() {
  if (PictureFilesPrevform == this) PictureFilesPrevform = nullptr;
  // The browser waits for its loader and serves events meanwhile: it goes
  // first, while the rest of the window is still whole.
  delete ThumbsBrowser1;
  ThumbsBrowser1 = nullptr;
}

void TPictureFilesPrevform::ThumbsBrowser1ThumbClicked(TThumbEx* /*item*/) {
  // Reported before the window goes, so the handler still reads the browser.
  if (OnPicked) OnPicked(this);
  close();
}

void TPictureFilesPrevform::BitBtn1Click() { close(); }

void TPictureFilesPrevform::closeEvent(QCloseEvent* event) {
  if (PictureFilesPrevform == this) PictureFilesPrevform = nullptr;
  ThumbsBrowser1->StopLoading();
  QWidget::closeEvent(event);
}
