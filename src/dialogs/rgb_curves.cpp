/*
 * An editable tone-curve widget with four point sets: 0 master, 1 red, 2 green, 3 blue. current_
 * is the working copy of sets_[channel_], and each edit writes it back through StoreCurrent, so
 * tables, files and channel switches read sets_. Redraw paints the diagram, histogram, points and
 * spline into buffer_, which paintEvent copies to the screen. Because the image is drawn with
 * value 0 at the top and then mirrored, CurveX and CurveY convert mouse positions accordingly.
 * OnChangeCurve fires through RefreshAndNotify, and OnChangeRGBMode fires whenever the shown
 * channel set is replaced.
 */
#include "dialogs/rgb_curves.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "dialogs/control_colors.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"
#include "platform/text_utils.h"
#include "platform/ui/common_dialogs.h"

namespace {

// Two points mapping 0 to 0 and 255 to 255; the start of every set and of each reset.
const TCurveDoublePointsarray kIdentityPoints = {{0, 0}, {255, 255}};

// A set without points has no curve to evaluate; any other is taken as it
// stands (the spline passes over points that do not rise in x).
bool ValidSet(const TCurveDoublePointsarray& set) { return !set.empty(); }

// Histogram index order: 0 red, 1 green, 2 blue, 3 luminance. This differs from the curve
// channels, where 0 is the master.
QColor ChannelColor(int channel) {
  switch (channel) {
    case 0: return Qt::red;
    case 1: return QColor(0, 128, 0);
    case 2: return Qt::blue;
    default: return Qt::black;
  }
}

constexpr const char* kCurvesFilter = "Curve files (*.vdc)";

}  // namespace

// The buffer is built here so the first paint has something to show.
TRGBCurves::TRGBCurves(QWidget* owner) : QWidget(owner) {
  setObjectName("RGBCurves");
  font_ = QFont("Times New Roman");
  font_.setPointSize(8);
  setCursor(Qt::CrossCursor);
  resize(217, 208);
  setMouseTracking(true);
  current_ = kIdentityPoints;
  sets_.fill(kIdentityPoints);
  Redraw();
}

// --- Properties --------------------------------------------------------------------------------

void TRGBCurves::SetBorderFixed(int v) {
  // Negative values become 0; unlike the setters below, there is no equality check, so it always
  // redraws.
  borderFixed_ = std::max(0, v);
  Refresh();
}

void TRGBCurves::SetPointSize(int v) {
  if (v == pointSize_) return;
  pointSize_ = std::max(1, v);
  Refresh();
}

void TRGBCurves::SetShowVerticalCaptions(bool v) {
  if (v == showVerticalCaptions_) return;
  showVerticalCaptions_ = v;
  Refresh();
}

void TRGBCurves::SetShowMedianLine(bool v) {
  if (v == showMedianLine_) return;
  showMedianLine_ = v;
  Refresh();
}

void TRGBCurves::SetHistogramDisplayMode(TCurveHistogramDisplayMode v) {
  if (v == displayMode_) return;
  displayMode_ = v;
  Refresh();
}

void TRGBCurves::SetHistogramRGBMode(TCurveHistogramRGBMode v) {
  if (v == rgbMode_) return;
  rgbMode_ = v;
  Refresh();
}

// No equality check: setting the same mode still redraws.
void TRGBCurves::SetHistogramscalemode(TCurveHistogramScaleMode v) {
  scaleMode_ = v;
  Refresh();
}

void TRGBCurves::SetFont(const QFont& f) {
  font_ = f;
  Refresh();
}

void TRGBCurves::SetColor(TColor c) {
  color_ = c;
  Refresh();
}

// --- Curves ------------------------------------------------------------------------------------

void TRGBCurves::ResetCurves() {
  // Also ends any drag, then reports both a curve change and a channel change.
  channel_ = 0;
  mouseMode_ = 0;
  current_ = kIdentityPoints;
  sets_.fill(kIdentityPoints);
  RefreshAndNotify();
  if (OnChangeRGBMode) OnChangeRGBMode();
}

void TRGBCurves::StoreCurrent() { sets_[size_t(channel_)] = current_; }

void TRGBCurves::SetChannel(int channel) {
  // The old channel's working points are stored before switching, so edits on it are kept. Any
  // channel outside 1..3 falls back to the master.
  StoreCurrent();
  channel_ = channel >= 1 && channel <= 3 ? channel : 0;
  current_ = sets_[size_t(channel_)];
  Refresh();
  if (OnChangeRGBMode) OnChangeRGBMode();
}

void TRGBCurves::SetSplineMode(bool on) {
  // With spline mode off, GetCurveTables gives identity tables and mouse edits are ignored.
  splineMode_ = on;
  setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
  RefreshAndNotify();
}

bool TRGBCurves::SetSets(const TCurveSets& sets) {
  // All four sets are checked before any is assigned, so a rejected group leaves the widget
  // unchanged.
  for (const TCurveDoublePointsarray& set : sets)
    if (!ValidSet(set)) return false;
  sets_ = sets;
  channel_ = 0;
  current_ = sets_[0];
  RefreshAndNotify();
  if (OnChangeRGBMode) OnChangeRGBMode();
  return true;
}

void TRGBCurves::AddPoint(int x, int y) {
  // Taken as it stands, also outside the diagram: the tables clamp, and the
  // spline passes over a point that does not rise in x.
  current_.push_back({double(x), double(y)});
  // The new point is moved into place by swapping with every later point whose x is not smaller.
  // Example: x 0, 100, 255 plus 50 gives 0, 100, 255, 50, then 0, 50, 255, 100, then 0, 50, 100,
  // 255. Index 0 is never compared, so the first point stays first.
  const size_t last = current_.size() - 1;
  for (size_t i = 1; i < last; ++i)
    if (current_[i].x >= current_[last].x) std::swap(current_[i], current_[last]);
  StoreCurrent();
}

void TRGBCurves::SetPoint(int index, double x, double y) {
  // An index outside the set is ignored.
  if (index < 0 || index >= int(current_.size())) return;
  current_[size_t(index)] = {x, y};
  StoreCurrent();
}

void TRGBCurves::DeletePoint(int index) {
  // A set keeps at least two points: deletion is refused below three.
  if (current_.size() < 3 || index < 0 || index >= int(current_.size())) return;
  current_.erase(current_.begin() + index);
  StoreCurrent();
}

// --- Tables and pictures -----------------------------------------------------------------------

void TRGBCurves::BuildSplineTable(TCurveTable& table, int channel) const {
  TCurveDSplinevector spline;
  // Reads the stored set, not current_; the edits keep the two equal through StoreCurrent.
  BuildCurveSpline(StoredPoints(channel), spline);
  for (int i = 0; i < 256; ++i) table[size_t(i)] = uint8_t(EvalCurveSplineByte(spline, i));
}

void TRGBCurves::GetCurveTables(TCurveTable& master, TCurveTable& red, TCurveTable& green, TCurveTable& blue) const {
  if (!splineMode_) {
    for (int i = 0; i < 256; ++i) master[size_t(i)] = red[size_t(i)] = green[size_t(i)] = blue[size_t(i)] = uint8_t(i);
    return;
  }
  BuildSplineTable(master, 0);
  BuildSplineTable(red, 1);
  BuildSplineTable(green, 2);
  BuildSplineTable(blue, 3);
}

void TRGBCurves::ApplyToBitmap(TBitmap& bitmap) const {
  const int bpp = bitmap.PixelFormat() == pf24bit ? 3 : bitmap.PixelFormat() == pf32bit ? 4 : 0;
  if (bpp == 0) return;
  TCurveTable master, red, green, blue;
  // One table per channel is built by applying the channel's curve first, then the master curve.
  // Example: red maps 100 to 120 and master maps 120 to 130, so r[100] = 130.
  GetCurveTables(master, red, green, blue);
  // One table per channel: the channel's curve, then the master curve.
  TCurveTable r, g, b;
  for (size_t i = 0; i < 256; ++i) {
    r[i] = master[red[i]];
    g[i] = master[green[i]];
    b[i] = master[blue[i]];
  }
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += bpp) {
      // Bytes 0, 1 and 2 are blue, green and red; a 32-bit bitmap's fourth byte is left as it is.
      p[0] = b[p[0]];
      p[1] = g[p[1]];
      p[2] = r[p[2]];
    }
  }
  bitmap.Changed();
}

void TRGBCurves::SetHistogramFromBitmap(const TBitmap* bitmap) {
  // A null bitmap, or one that is neither 24- nor 32-bit, leaves the old histogram and its valid
  // flag untouched.
  if (!bitmap) return;
  const int bpp = bitmap->PixelFormat() == pf24bit ? 3 : bitmap->PixelFormat() == pf32bit ? 4 : 0;
  if (bpp == 0) return;
  histogramValid_ = true;
  for (auto& h : histograms_) h.fill(0);
  // Bands of rows count on all cores; their counts add up the same in any order.
  std::mutex merge;
  const int width = bitmap->Width();
  ParallelRowsByPixels(0, bitmap->Height(), width, [&](int first, int last) {
    // Each band counts into its own zeroed arrays and merges them once under the mutex, so the
    // lock is taken once per band, not per pixel.
    std::array<std::array<uint32_t, 256>, 4> counts{};
    for (int y = first; y < last; ++y) {
      const uint8_t* p = bitmap->ScanLine(y);
      for (int x = 0; x < width; ++x, p += bpp) {
        ++counts[0][p[2]];
        ++counts[1][p[1]];
        ++counts[2][p[0]];
        // Luminance weights 0.3, 0.6 and 0.1 on red, green and blue add up to 1, so the rounded
        // index stays within 0..255.
        ++counts[3][size_t(Round(0.3 * p[2] + 0.6 * p[1] + 0.1 * p[0]))];
      }
    }
    std::lock_guard lock(merge);
    for (size_t c = 0; c < 4; ++c)
      for (size_t v = 0; v < 256; ++v) histograms_[c][v] += counts[c][v];
  });
  for (size_t c = 0; c < 4; ++c) {
    uint64_t sum = 0;
    uint32_t biggest = 0;
    for (uint32_t v : histograms_[c]) {
      sum += v;
      biggest = std::max(biggest, v);
    }
    maxima_[c] = biggest;
    // The mean is the average count per value (pixel count / 256), not a mean brightness: a
    // 100x100 bitmap gives 10000 / 256 = 39.
    means_[c] = uint32_t(sum / 256);
  }
  Refresh();
}

// --- Files -------------------------------------------------------------------------------------

std::string TRGBCurves::SaveCurvesText() const { return FormatCurvesText(sets_, UserDecimalSeparator()); }

bool TRGBCurves::LoadCurvesText(std::string_view text) {
  TStringList lines;
  lines.SetText(text);
  return LoadCurvesFromList(lines);
}

void TRGBCurves::SaveCurvesToList(TStringList& list) const { list.SetText(SaveCurvesText()); }

bool TRGBCurves::LoadCurvesFromList(const TStringList& list) {
  // Read straight into the stored sets: a damaged file leaves the sets read
  // before its error with their new points, the shown curve as it was.
  if (!ReadCurvesLinesInto(list, UserDecimalSeparator(), sets_)) return false;
  channel_ = 0;
  current_ = sets_[0];
  RefreshAndNotify();
  if (OnChangeRGBMode) OnChangeRGBMode();
  return true;
}

void TRGBCurves::SaveCurvesToFile(const std::filesystem::path& fileName) const {
  WriteCurvesFile(fileName, sets_, UserDecimalSeparator());
}

bool TRGBCurves::LoadCurvesFromFile(const std::filesystem::path& fileName) {
  TStringList lines;
  lines.LoadFromFile(fileName);
  return LoadCurvesFromList(lines);
}

namespace {

TFileDialogRequest CurvesFileRequest(bool save) {
  TFileDialogRequest request;
  request.Save = save;
  request.Filters = {kCurvesFilter};
  request.DefaultExtension = "vdc";
  // A curve file chosen for saving is written over without a question.
  request.OverwritePrompt = false;
  return request;
}

}  // namespace

void TRGBCurves::SaveCurvesFile() {
  const std::string name = ChooseFileDialog(CurvesFileRequest(true), this);
  // An empty name means the file dialog was cancelled.
  if (name.empty()) return;
  // current_ is copied into sets_ first, so the file holds the curve on screen.
  StoreCurrent();
  SaveCurvesToFile(name);
}

bool TRGBCurves::LoadCurvesFile() {
  const std::string name = ChooseFileDialog(CurvesFileRequest(false), this);
  // True means only that a file name was chosen; reading goes through LoadCurvesFromList.
  if (name.empty()) return false;
  LoadCurvesFromFile(name);
  return true;
}

// --- Drawing -----------------------------------------------------------------------------------

int TRGBCurves::DiagramLeft() const { return (width() - DiagramWidth()) / 2; }
// The diagram is centred in the widget, with the same margin on both sides.
int TRGBCurves::DiagramTop() const { return (height() - DiagramHeight()) / 2; }

double TRGBCurves::CurveX(double mouseX) const { return (mouseX - DiagramLeft()) / XScale(); }
// The y offset is taken from the bottom because the buffer is mirrored after drawing, so value 0
// lies at the bottom.
double TRGBCurves::CurveY(double mouseY) const { return (height() - mouseY - DiagramTop()) / YScale(); }

void TRGBCurves::Refresh() {
  Redraw();
  update();
}

// Unlike Refresh, this also reports a curve change, after the buffer has been rebuilt and before
// the repaint.
void TRGBCurves::RefreshAndNotify() {
  Redraw();
  if (OnChangeCurve) OnChangeCurve();
  update();
}

void TRGBCurves::DrawHistogram(QImage& image, int left, int top, int right, int bottom) {
  uint32_t m = 0, a = 0;
  for (size_t c = 0; c < 4; ++c) {
    m = std::max(m, maxima_[c]);
    a = std::max(a, means_[c]);
  }
  // In automatic mode the log scale is used when the largest mean is at most a fifth of the
  // largest peak: a peak of 1000 with means up to 200 switches to log2.
  const bool logScale = scaleMode_ == HSmLog || (scaleMode_ == HSmauto && double(a) <= 0.2 * m);
  // The full height is at least 1, whether linear or logarithmic, so an empty histogram never
  // divides by zero.
  const double full = logScale ? std::max(std::log2(std::max<double>(m, 1)), 1.0) : std::max<double>(m, 1);
  const int w = right - left, h = bottom - top;
  const QColor back = ToQColor(color_);
  // Blue, green, red, then luminance.
  const int order[4] = {2, 1, 0, 3};
  const TCurveHistogramRGBMode only[4] = {HmBlue, HmGreen, HmRed, HmGray};
  for (int k = 0; k < 4; ++k) {
    if (rgbMode_ != HmAll && rgbMode_ != only[k]) continue;
    const int c = order[k];
    QPolygon outline;
    for (int i = 0; i < 256; ++i) {
      const double v = histograms_[size_t(c)][size_t(i)];
      const double shown = logScale ? std::log2(std::max(v, 1.0)) : v;
      // Heights rise from `top` here, so after the later mirroring the peaks point upward from the
      // diagram's bottom.
      outline << QPoint(left + Round(i * double(w) / 255), top + Round(shown * h / full));
    }
    // The outline is closed along the base line so that it can be filled.
    outline << QPoint(right, top) << QPoint(left, top);
    const QColor colour = ChannelColor(c);
    if (displayMode_ == HDmTransparent) {
      // Transparent mode draws each histogram on a scratch image and then blends only the pixels
      // that exactly match one of the four key colours, 65/255 of the key with 190/255 of what is
      // below. Example: red over white gives (255, 190, 190).
      QImage scratch(image.size(), QImage::Format_RGB32);
      scratch.fill(back);
      {
        QPainter sp(&scratch);
        sp.setPen(colour);
        // In the all-channel view the luminance histogram is drawn as an outline only, so it does
        // not cover the coloured ones.
        if (!(c == 3 && rgbMode_ == HmAll)) sp.setBrush(colour);
        sp.drawPolygon(outline);
      }
      const QRgb keys[4] = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)};
      for (int y = 0; y < image.height(); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        QRgb* d = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
          const QRgb sv = s[x] | 0xFF000000u;
          if (sv != keys[0] && sv != keys[1] && sv != keys[2] && sv != keys[3]) continue;
          const auto mix = [](int sc, int dc) { return (sc * 65 + dc * 190) / 255; };
          d[x] = qRgb(mix(qRed(sv), qRed(d[x])), mix(qGreen(sv), qGreen(d[x])), mix(qBlue(sv), qBlue(d[x])));
        }
      }
    } else {
      QPainter p(&image);
      p.setPen(colour);
      if (displayMode_ == HDmFilled) p.setBrush(colour);
      p.drawPolygon(outline);
    }
  }
}

void TRGBCurves::Redraw() {
  const int w = std::max(1, width()), h = std::max(1, height());
  const int dw = DiagramWidth(), dh = DiagramHeight();
  const int left = DiagramLeft(), top = DiagramTop();
  const int right = left + dw, bottom = top + dh;
  const float xs = XScale(), ys = YScale();
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(ToQColor(color_));
  {
    QPainter p(&image);
    p.setPen(Qt::black);
    p.drawRect(0, 0, w - 1, h - 1);
  }
  // The histogram is drawn first, so the grid, median line and curve lie on top of it.
  if (ShowHistogram && histogramValid_) DrawHistogram(image, left, top, right, bottom);
  // Grid lines: five captioned positions along each axis, the corner first,
  // then the lines, the far edge (value 255) last. A fourth line that fits
  // before the edge is drawn but not captioned: the edge carries the 255.
  constexpr size_t kCaptionedLines = 3;
  // Grid positions are kept in members for later use.
  std::vector<int>& columns = gridColumns_;
  std::vector<int>& rows = gridRows_;
  columns.assign(1, left);
  rows.assign(1, top);
  {
    QPainter p(&image);
    p.setPen(Qt::black);
    p.drawRect(left, top, dw - 1, dh - 1);
    QPen dashDot(Qt::black, 1, Qt::DashDotLine);
    p.setPen(dashDot);
    // The grid step is 64 values in pixels, at least 1: a scale of 0.75 gives a line every 48
    // pixels.
    const int stepX = std::max(1, Round(64 * xs)), stepY = std::max(1, Round(64 * ys));
    for (int x = left + 1; x < right; ++x)
      if ((x - left) % stepX == 0) {
        p.drawLine(x, top, x, bottom - 1);
        if (columns.size() <= kCaptionedLines) columns.push_back(x);
      }
    for (int y = top + 1; y < bottom; ++y)
      if ((y - top) % stepY == 0) {
        p.drawLine(left, y, right - 1, y);
        if (rows.size() <= kCaptionedLines) rows.push_back(y);
      }
    columns.push_back(right);
    rows.push_back(bottom);
    if (showMedianLine_) {
      p.setPen(QPen(Qt::black, 1, Qt::DashLine));
      p.drawLine(left, top, right, bottom);
    }
    if (splineMode_) {
      // Points are drawn as circles of radius pointSize_ / 2 around their rounded position.
      const int r = pointSize_ / 2;
      p.setPen(QPen(Qt::black, 2));
      p.setBrush(Qt::black);
      for (const TCurveDoublePoint& pt : current_) {
        const int px = left + Round(pt.x * xs), py = top + Round(pt.y * ys);
        p.drawEllipse(QRect(QPoint(px - r, py - r), QPoint(px + r, py + r)));
      }
      TCurveDSplinevector spline;
      BuildCurveSpline(current_, spline);
      const QColor colours[4] = {Qt::black, Qt::red, QColor(0, 128, 0), Qt::blue};
      p.setPen(QPen(colours[channel_], 1));
      p.setBrush(Qt::NoBrush);
      // The curve is drawn as 255 segments, between the evaluated bytes of each value and the
      // next.
      for (int i = 0; i < 255; ++i)
        p.drawLine(left + Round(i * xs), top + Round(EvalCurveSplineByte(spline, i) * ys), left + Round((i + 1) * xs),
                   top + Round(EvalCurveSplineByte(spline, i + 1) * ys));
    }
  }
  // Value 0 at the bottom.
  image = image.mirrored(false, true);
  {
    // Captions are drawn after the flip so their text is upright; positions from before the flip
    // are converted as h - 1 - y.
    QPainter p(&image);
    p.setFont(font_);
    p.setPen(Qt::black);
    const QFontMetrics fm(font_);
    const int w255 = fm.horizontalAdvance("255");
    for (size_t i = 0; i < columns.size(); ++i) {
      const QString text = QString::number(std::min<int>(255, 64 * int(i)));
      // Column captions sit below the diagram's bottom edge, centred by half the width of "255".
      p.drawText(columns[i] - w255 / 2, h - top + fm.ascent(), text);
    }
    if (showVerticalCaptions_)
      for (size_t i = 1; i < rows.size(); ++i) {
        const QString text = QString::number(std::min<int>(255, 64 * int(i)));
        const int y = h - 1 - rows[i];
        const int x = left - fm.horizontalAdvance(text) - 2;
        p.drawText(x, y + fm.ascent() / 2, text);
      }
  }
  buffer_ = image;
}

void TRGBCurves::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, buffer_);
  // OnPaint runs after the buffer is drawn, so a listener can paint over the diagram.
  if (OnPaint) OnPaint();
}

void TRGBCurves::resizeEvent(QResizeEvent*) {
  // The buffer is rebuilt for the new size and the change reported; Qt repaints a widget after it
  // is resized.
  Redraw();
  if (OnChangeCurve) OnChangeCurve();
}

void TRGBCurves::mousePressEvent(QMouseEvent* event) {
  if (!splineMode_) return;
  // Positions are rounded to whole curve values. A point is picked by its x alone (within 6), the
  // first match winning; selected_ equal to the point count means none was found.
  const int x = Round(CurveX(event->position().x())), y = Round(CurveY(event->position().y()));
  selected_ = int(current_.size());
  for (size_t i = 0; i < current_.size(); ++i)
    if (std::fabs(current_[i].x - x) < 6) {
      selected_ = int(i);
      break;
    }
  const bool near = selected_ < int(current_.size());
  // The release redraws and reports the change.
  if (event->button() == Qt::LeftButton) {
    // A left click away from any point adds one (mode 2, not dragged); a left click on a point
    // starts a drag (mode 1); any other button on a point deletes it when three or more remain.
    if (!near) {
      mouseMode_ = 2;
      AddPoint(x, y);
    } else {
      mouseMode_ = 1;
    }
  } else if (near) {
    DeletePoint(selected_);
  }
}

void TRGBCurves::mouseMoveEvent(QMouseEvent* event) {
  const double mx = CurveX(event->position().x()), my = CurveY(event->position().y());
  if (!splineMode_) {
    setCursor(Qt::ArrowCursor);
    return;
  }
  bool overPoint = false;
  for (const TCurveDoublePoint& p : current_)
    if (std::fabs(p.x - mx) < 7) overPoint = true;
  setCursor(overPoint ? Qt::PointingHandCursor : Qt::CrossCursor);
  if (mouseMode_ != 1 || selected_ < 0 || selected_ >= int(current_.size())) return;
  const size_t i = size_t(selected_);
  // The dragged x is kept one unit inside its neighbours so the order holds: neighbours at 50 and
  // 120 allow 51..119. For neighbours at 50 and 51, high would be below low, so max() pins x to
  // 51. The first point may go down to 0 and the last up to 255.
  const double low = i == 0 ? 0 : current_[i - 1].x + 1;
  const double high = i + 1 == current_.size() ? 255 : current_[i + 1].x - 1;
  const float nx = float(std::clamp(mx, low, std::max(low, high)));
  // Values are cast to single precision before being stored.
  const float ny = float(std::clamp(my, 0.0, 255.0));
  SetPoint(selected_, nx, ny);
  RefreshAndNotify();
}

void TRGBCurves::mouseReleaseEvent(QMouseEvent*) {
  // A histogram display has no curve to report.
  if (!splineMode_) return;
  // Ends a drag or add and reports the final curve.
  mouseMode_ = 0;
  RefreshAndNotify();
}
