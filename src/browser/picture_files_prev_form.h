#pragma once
// TPictureFilesPrevform: the small borderless picker that drops down beside a
// tool option and shows the pictures of one resource folder (textures,
// brushes, patterns or gradient presets) as thumbnails. One click picks a
// thumbnail: OnPicked reports it (the caller reads the browser's selected
// index and clicked item) and the window closes. There is at most one picker;
// it releases itself when it closes.
#include <QWidget>
#include <cstdint>
#include <functional>

class QPushButton;
class TThumbEx;
class TThumbsBrowser;

// What the picker picks.
enum : uint8_t { kPickTextures = 1, kPickBrushes = 2, kPickPatterns = 3, kPickGradients = 4 };

class TPictureFilesPrevform : public QWidget {
  Q_OBJECT

 public:
  explicit TPictureFilesPrevform(QWidget* owner = nullptr);
  ~TPictureFilesPrevform() override;

  QWidget* Panel1 = nullptr;
  TThumbsBrowser* ThumbsBrowser1 = nullptr;
  QWidget* Panel2 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Close"

  std::function<void(TPictureFilesPrevform* sender)> OnPicked;
  uint8_t FMode = 0;

  void ThumbsBrowser1ThumbClicked(TThumbEx* item);
  void BitBtn1Click();

  // The client size the window is designed for.
  static constexpr int kWidth = 359, kHeight = 317;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// The picker while it exists; cleared when it closes.
extern TPictureFilesPrevform* PictureFilesPrevform;

// Where a picker of `width` pixels asked for at x goes on a screen of
// screenWidth pixels: kept on the screen, never left of 0.
int PickerLeft(int x, int width, int screenWidth);
