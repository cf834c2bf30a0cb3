#pragma once
// TPaletteGrid: a list of colours shown as square cells that fill the
// control; a mouse release picks a cell and its colour. The main window
// holds three: the custom palette (saved as ".vdl" palette files), the recent
// colours and the eye colours.
#include <QImage>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

using tcolorarray = std::vector<TColor>;

// Where the cells go in a W x H control: square cells of CellSize pixels in
// Rows x Columns, filled row by row when the control is wider than high
// (landscape) and column by column otherwise, centred by (X0, Y0).
struct TPaletteGridLayout {
  int CellSize = 0;
  int Rows = 0;
  int Columns = 0;
  int X0 = 0;
  int Y0 = 0;
  bool Landscape = false;
  friend bool operator==(const TPaletteGridLayout&, const TPaletteGridLayout&) = default;
};

// The layout of `count` cells: the largest square that covers the area
// evenly, shrunk until the cells fit (or are 1 pixel). All zero when there
// are no cells or no area.
TPaletteGridLayout LayOutPaletteGrid(int width, int height, int count);
// The cell's top-left corner relative to the grid origin.
TPoint PaletteCellOrigin(const TPaletteGridLayout& layout, int index);
// The cell under a point relative to the grid origin, limited to 0..count-1;
// a point beyond the end of a line of cells picks that line's last cell.
int PaletteCellAt(const TPaletteGridLayout& layout, int count, int x, int y);

// "#" and red, green and blue as two upper-case hex digits each.
std::string ColorToHexText(TColor c);

class TPaletteGrid : public QWidget {
 public:
  explicit TPaletteGrid(QWidget* parent = nullptr);

  // Colour of the margins left of and above the centred grid.
  TColor BackColor() const { return backColor_; }
  void SetBackColor(TColor c);
  // The control's own colour: cell outlines and the margins right and below.
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  // Colour of cells added by enlarging NumberOfColors.
  TColor Blankcolor() const { return blankColor_; }
  void SetBlankcolor(TColor c);

  const tcolorarray& Colors() const { return colors_; }
  void SetColors(const tcolorarray& colors);
  int NumberOfColors() const { return int(colors_.size()); }
  // Negative counts are ignored; shrinking keeps the first cells.
  void SetNumberOfColors(int count);
  void AddColor(TColor c);
  // Ignored outside 0..NumberOfColors-1.
  void SetCellColor(int index, TColor c);

  int SelectedIndex() const { return selectedIndex_; }
  TColor SelectedColor() const { return selectedColor_; }
  const std::string& SelectedColorText() const { return selectedColorText_; }
  void SetSelectedColor(TColor c);
  // Sets the selected colour and writes it into the selected cell, if any.
  void SetSelectedCellColor(TColor c);
  // Selects a cell (clamped to -1..NumberOfColors-1; -1 removes the
  // selection) and takes its colour as the selected colour.
  void SelectIndex(int index);

  // ".vdl" palette files. A file that cannot be read throws (EFOpenError,
  // EReadError) and leaves the cells as they were. Once read, the grid takes
  // the file's line count at once and the lines cell by cell: a line that is
  // no integer throws EConvertError with the cells before it already set and
  // the rest as they were (new cells in Blankcolor). SaveToFile throws
  // EFCreateError / EWriteError.
  void SaveToFile(const std::filesystem::path& fileName) const;
  void LoadFromFile(const std::filesystem::path& fileName);

  // The layout of the present size and cells.
  TPaletteGridLayout Layout() const { return LayOutPaletteGrid(width(), height(), NumberOfColors()); }
  // The last release position relative to the grid origin.
  TPoint LastMousePos() const { return lastMouse_; }
  // The control as it paints itself.
  QImage Render() const;

  // Called after a release has picked its cell, with the position relative to
  // the grid origin.
  std::function<void(TPaletteGrid&, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseUp;

  QSize sizeHint() const override { return {100, 100}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TColor backColor_;
  TColor color_;
  TColor blankColor_ = RGB(127, 127, 127);
  tcolorarray colors_;
  int selectedIndex_ = -1;
  TColor selectedColor_ = RGB(127, 127, 127);
  std::string selectedColorText_ = ColorToHexText(RGB(127, 127, 127));
  TPoint lastMouse_;
};
