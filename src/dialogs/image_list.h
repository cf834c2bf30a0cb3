#pragma once
// TImageList: a numbered list of small images of one size, as the picture
// combo box and tool windows draw them by index.
#include <QImage>
#include <vector>

class QPainter;

class TImageList {
 public:
  TImageList(int width = 16, int height = 16) : width_(width), height_(height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return int(images_.size()); }

  // Appends an image, scaled to the list's size when it has another; returns
  // its index.
  int Add(const QImage& image);
  const QImage& Image(int index) const { return images_.at(size_t(index)); }
  // Draws image `index` with its top-left corner at (x, y); an index outside
  // the list draws nothing.
  void Draw(QPainter& painter, int x, int y, int index) const;

 private:
  int width_, height_;
  std::vector<QImage> images_;
};
