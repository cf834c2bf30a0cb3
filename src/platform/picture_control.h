#pragma once
// TImage: the platform's picture control as the code below the windows sees
// it - the bitmap it shows (its picture's bitmap) and a notice raised after
// every change of that bitmap, on which the window showing it repaints.
#include <functional>
#include <memory>

#include "platform/bitmap.h"

class TImage {
 public:
  TImage();
  virtual ~TImage() = default;
  TImage(const TImage&) = delete;
  TImage& operator=(const TImage&) = delete;

  TBitmap& Bitmap() { return bitmap_; }
  const TBitmap& Bitmap() const { return bitmap_; }
  // The picture changed (size, format, palette or pixels): repaint.
  std::function<void(TImage& sender)> OnChange;

  // Lives as long as the control (its bitmap goes with it): holders of a non-owning pointer (a load/save
  // component attached to it) can tell that it is gone.
  std::weak_ptr<const void> LifeToken() const { return bitmap_.LifeToken(); }

 private:
  TBitmap bitmap_;
};
