#include "dialogs/palette_grid.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "dialogs/control_colors.h"
#include "dialogs/palette_file.h"
#include "platform/string_list.h"

namespace {

// One count pass: cells laid along the main axis of `length` pixels, wrapping
// to the next line when a cell would not fit. Returns the number of lines and
// the number of cells on the first line.
struct CountPass {
  int Lines = 1;
  int FirstLine = 0;
};

CountPass CountCells(int length, int cell, int count) {
  CountPass p;
  int pos = 0;
  for (int i = 0; i < count; ++i) {
    if (pos + cell > length) {
      ++p.Lines;
      pos = 0;
    }
    if (p.Lines == 1) ++p.FirstLine;
    pos += cell;
  }
  return p;
}

// Lays cells along `along` (the longer side, or the height when square) and
// wraps across `across`, shrinking the cell until the lines fit across.
// Returns the cell size, cells per line and number of lines.
struct AxisLayout {
  int Cell, PerLine, Lines;
};

AxisLayout FitCells(int along, int across, int count, int startCell) {
  int cell = startCell;
  CountPass p = CountCells(along, cell, count);
  while (int64_t(p.Lines) * cell > across) {
    const int next = p.Lines > 1 ? std::max(1, along / (p.FirstLine + 1)) : across;
    // A 1-pixel cell that still does not fit cannot shrink further: the
    // surplus cells lie outside the control.
    if (next == cell) break;
    cell = next;
    p = CountCells(along, cell, count);
  }
  return {cell, p.FirstLine, p.Lines};
}

int CentredOffset(int size, int used) {
  const int offset = std::max(0, (size - used) / 2);
  return offset + used > size ? 0 : offset;
}

// A GDI-style rectangle: the 1-pixel outline of [x, x+w) x [y, y+h) in one
// colour and the inside in another.
void FillCell(QImage& image, int x, int y, int size, QRgb outline, QRgb inside) {
  for (int row = 0; row < size; ++row) {
    const int yy = y + row;
    if (yy < 0 || yy >= image.height()) continue;
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(yy));
    const bool edgeRow = row == 0 || row == size - 1;
    for (int col = 0; col < size; ++col) {
      const int xx = x + col;
      if (xx < 0 || xx >= image.width()) continue;
      line[xx] = edgeRow || col == 0 || col == size - 1 ? outline : inside;
    }
  }
}

// Inverts the 1-pixel outline of [x, x+w) x [y, y+h), as a rectangle drawn
// with an inverting pen and no fill.
void InvertFrame(QImage& image, int x, int y, int size) {
  auto invert = [&image](int xx, int yy) {
    if (xx < 0 || yy < 0 || xx >= image.width() || yy >= image.height()) return;
    QRgb* p = reinterpret_cast<QRgb*>(image.scanLine(yy)) + xx;
    *p = qRgb(255 - qRed(*p), 255 - qGreen(*p), 255 - qBlue(*p));
  };
  for (int i = 0; i < size; ++i) {
    invert(x + i, y);
    if (size > 1) invert(x + i, y + size - 1);
  }
  for (int i = 1; i + 1 < size; ++i) {
    invert(x, y + i);
    invert(x + size - 1, y + i);
  }
}

QRgb ToRgb(TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

TPaletteGridLayout LayOutPaletteGrid(int width, int height, int count) {
  TPaletteGridLayout l;
  if (width <= 0 || height <= 0 || count <= 0) return l;
  const int start = std::max(int(std::nearbyint(std::sqrt(double(width) * height / count))), 2);
  l.Landscape = width > height;
  if (l.Landscape) {
    const AxisLayout a = FitCells(width, height, count, start);
    l.CellSize = a.Cell, l.Columns = a.PerLine, l.Rows = a.Lines;
  } else {
    const AxisLayout a = FitCells(height, width, count, start);
    l.CellSize = a.Cell, l.Rows = a.PerLine, l.Columns = a.Lines;
  }
  l.X0 = CentredOffset(width, l.Columns * l.CellSize);
  l.Y0 = CentredOffset(height, l.Rows * l.CellSize);
  return l;
}

TPoint PaletteCellOrigin(const TPaletteGridLayout& layout, int index) {
  if (layout.CellSize <= 0 || layout.Rows <= 0 || layout.Columns <= 0) return {};
  const int s = layout.CellSize;
  if (layout.Landscape) return {index % layout.Columns * s, index / layout.Columns * s};
  return {index / layout.Rows * s, index % layout.Rows * s};
}

int PaletteCellAt(const TPaletteGridLayout& layout, int count, int x, int y) {
  if (layout.CellSize <= 0 || layout.Rows <= 0 || layout.Columns <= 0 || count <= 0) return -1;
  int col = x / layout.CellSize, row = y / layout.CellSize;
  // Along the lines the cells run in, a point in a margin stays on its own
  // line instead of wrapping into the next or previous one; across them the
  // index is only limited to the cells.
  if (layout.Landscape)
    col = std::clamp(col, 0, layout.Columns - 1);
  else
    row = std::clamp(row, 0, layout.Rows - 1);
  const int64_t index =
      layout.Landscape ? int64_t(row) * layout.Columns + col : int64_t(col) * layout.Rows + row;
  return int(std::clamp<int64_t>(index, 0, count - 1));
}

std::string ColorToHexText(TColor c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return buf;
}

TPaletteGrid::TPaletteGrid(QWidget* parent)
    : QWidget(parent), backColor_(DesktopColor(TDesktopColor::BtnFace)), color_(backColor_) {
  setCursor(Qt::UpArrowCursor);
  resize(100, 100);
}

void TPaletteGrid::SetBackColor(TColor c) {
  backColor_ = c;
  update();
}

void TPaletteGrid::SetColor(TColor c) {
  color_ = c;
  update();
}

void TPaletteGrid::SetBlankcolor(TColor c) {
  blankColor_ = c;
  update();
}

void TPaletteGrid::SetColors(const tcolorarray& colors) {
  colors_ = colors;
  update();
}

void TPaletteGrid::SetNumberOfColors(int count) {
  if (count < 0) return;
  colors_.resize(size_t(count), blankColor_);
  update();
}

void TPaletteGrid::AddColor(TColor c) {
  colors_.push_back(c);
  update();
}

void TPaletteGrid::SetCellColor(int index, TColor c) {
  if (index >= 0 && index < NumberOfColors()) colors_[size_t(index)] = c;
  update();
}

void TPaletteGrid::SetSelectedColor(TColor c) {
  selectedColor_ = c;
  selectedColorText_ = ColorToHexText(c);
}

void TPaletteGrid::SetSelectedCellColor(TColor c) {
  SetSelectedColor(c);
  if (selectedIndex_ >= 0 && selectedIndex_ < NumberOfColors()) colors_[size_t(selectedIndex_)] = c;
  update();
}

void TPaletteGrid::SelectIndex(int index) {
  selectedIndex_ = std::clamp(index, -1, NumberOfColors() - 1);
  if (selectedIndex_ >= 0) SetSelectedColor(colors_[size_t(selectedIndex_)]);
  update();
}

void TPaletteGrid::SaveToFile(const std::filesystem::path& fileName) const { WritePaletteFile(fileName, colors_); }

void TPaletteGrid::LoadFromFile(const std::filesystem::path& fileName) {
  TStringList lines;
  lines.LoadFromFile(fileName);
  SetNumberOfColors(lines.Count());
  try {
    for (int i = 0; i < lines.Count(); ++i) colors_[size_t(i)] = PaletteLineColor(lines[i]);
  } catch (...) {
    update();
    throw;
  }
  update();
}

QImage TPaletteGrid::Render() const {
  const int w = std::max(width(), 0), h = std::max(height(), 0);
  QImage out(w, h, QImage::Format_RGB32);
  out.fill(ToRgb(backColor_));
  const TPaletteGridLayout l = Layout();
  if (l.CellSize <= 0) return out;

  // The cells are drawn into a buffer of the control's size in the control's
  // colour, and the buffer is shifted by the centring offsets.
  QImage buffer(w, h, QImage::Format_RGB32);
  buffer.fill(ToRgb(color_));
  for (int i = 0; i < NumberOfColors(); ++i) {
    const TPoint o = PaletteCellOrigin(l, i);
    FillCell(buffer, o.X, o.Y, l.CellSize, ToRgb(color_), ToRgb(colors_[size_t(i)]));
  }
  {
    QPainter p(&out);
    p.drawImage(l.X0, l.Y0, buffer);
  }
  if (selectedIndex_ >= 0 && selectedIndex_ < NumberOfColors()) {
    const TPoint o = PaletteCellOrigin(l, selectedIndex_);
    InvertFrame(out, o.X + l.X0, o.Y + l.Y0, l.CellSize);
  }
  return out;
}

void TPaletteGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Render());
}

void TPaletteGrid::mouseReleaseEvent(QMouseEvent* event) {
  const TPaletteGridLayout l = Layout();
  const QPoint pos = event->position().toPoint();
  const int x = pos.x() - l.X0, y = pos.y() - l.Y0;
  const int index = PaletteCellAt(l, NumberOfColors(), x, y);
  if (index >= 0) {
    lastMouse_ = {x, y};
    selectedIndex_ = index;
    SetSelectedColor(colors_[size_t(index)]);
    update();
  }
  if (OnMouseUp) OnMouseUp(*this, event->button(), event->modifiers(), x, y);
}
