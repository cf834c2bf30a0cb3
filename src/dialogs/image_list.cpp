/*
 * Stores images at the list's one size, scaling any other size smoothly on entry, and draws them
 * by index; an index outside the list draws nothing.
 */
#include "dialogs/image_list.h"

#include <QPainter>

int TImageList::Add(const QImage& image) {
  images_.push_back(image.size() == QSize(width_, height_)
                        ? image
                        : image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return Count() - 1;
}

void TImageList::Draw(QPainter& painter, int x, int y, int index) const {
  if (index < 0 || index >= Count()) return;
  painter.drawImage(x, y, images_[size_t(index)]);
}
