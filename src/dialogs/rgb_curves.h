#pragma once
// TRGBCurves: the tone-curve editor of the adjustments and the histogram
// display of the Histogram window. It keeps four curves (master RGB, red,
// green, blue), each a list of control points in the 0..255 square joined by
// a natural cubic spline (curve_spline.h), draws them over an optional
// histogram of a picture, lets the mouse add, drag and delete points, turns
// the curves into 256-entry tables and applies them to bitmaps, and saves and
// loads them as curve files (curve_file.h).
//
// Coordinates: curve value 0 is at the bottom of the diagram. The diagram
// leaves BorderFixed pixels of margin, half on each side.
#include <QFont>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "dialogs/curve_file.h"
#include "pixel/curve_spline.h"
#include "platform/bitmap.h"
#include "platform/string_list.h"
#include "platform/types.h"

enum TCurveHistogramDisplayMode { HDmFilled, HDmTransparent, HDmLines };
enum TCurveHistogramRGBMode { HmRed, HmGreen, HmBlue, HmGray, HmAll };
enum TCurveHistogramScaleMode { HSmLinear, HSmLog, HSmauto };

// A 256-entry table of one curve.
using TCurveTable = std::array<uint8_t, 256>;

class TRGBCurves : public QWidget {
  Q_OBJECT
 public:
  explicit TRGBCurves(QWidget* owner = nullptr);

  // --- Properties
  bool ShowHistogram = false;
  int BorderFixed() const { return borderFixed_; }
  void SetBorderFixed(int v);
  int PointSize() const { return pointSize_; }
  void SetPointSize(int v);  // at least 1
  bool ShowVerticalCaptions() const { return showVerticalCaptions_; }
  void SetShowVerticalCaptions(bool v);
  bool ShowMedianLine() const { return showMedianLine_; }
  void SetShowMedianLine(bool v);
  TCurveHistogramDisplayMode HistogramDisplayMode() const { return displayMode_; }
  void SetHistogramDisplayMode(TCurveHistogramDisplayMode v);
  TCurveHistogramRGBMode HistogramRGBMode() const { return rgbMode_; }
  void SetHistogramRGBMode(TCurveHistogramRGBMode v);
  TCurveHistogramScaleMode Histogramscalemode() const { return scaleMode_; }
  void SetHistogramscalemode(TCurveHistogramScaleMode v);
  const QFont& CurveFont() const { return font_; }
  void SetFont(const QFont& f);
  TColor Color() const { return color_; }
  void SetColor(TColor c);

  std::function<void()> OnChangeRGBMode;
  std::function<void()> OnChangeCurve;
  std::function<void()> OnPaint;

  // --- Curves
  // Channel 0 and every set (0, 0), (255, 255).
  void ResetCurves();
  int Channel() const { return channel_; }
  // 0 master RGB, 1 red, 2 green, 3 blue (any other value: the master set).
  void SetChannel(int channel);
  bool SplineMode() const { return splineMode_; }
  void SetSplineMode(bool on);
  // The points being edited (those of the current channel).
  const TCurveDoublePointsarray& CurrentPoints() const { return current_; }
  // The stored set of a channel 0..3.
  const TCurveDoublePointsarray& StoredPoints(int channel) const { return sets_[size_t(std::clamp(channel, 0, 3))]; }
  const TCurveSets& Sets() const { return sets_; }
  // Replaces all four sets (each needs one point or more) and makes channel
  // 0 current; false, nothing changed, when one has none.
  bool SetSets(const TCurveSets& sets);

  // Appends a point, unclamped, and moves it left past every point from the
  // second on whose x is not below its own (the first point never moves).
  void AddPoint(int x, int y);
  // Ignored for an index outside the current set.
  void SetPoint(int index, double x, double y);
  // Nothing when fewer than 3 points remain.
  void DeletePoint(int index);
  int Selected() const { return selected_; }
  int MouseMode() const { return mouseMode_; }

  // --- Tables and pictures
  void BuildSplineTable(TCurveTable& table, int channel) const;
  // Identity tables outside spline mode.
  void GetCurveTables(TCurveTable& master, TCurveTable& red, TCurveTable& green, TCurveTable& blue) const;
  // 24- or 32-bit bitmaps (the 4th byte untouched); others are left alone.
  void ApplyToBitmap(TBitmap& bitmap) const;
  // Counts a 24- or 32-bit picture into the four histograms.
  void SetHistogramFromBitmap(const TBitmap* bitmap);
  bool HistogramValid() const { return histogramValid_; }
  const std::array<uint32_t, 256>& Histogram(int channel) const { return histograms_[size_t(channel)]; }
  uint32_t HistogramMax(int channel) const { return maxima_[size_t(channel)]; }
  uint32_t HistogramMean(int channel) const { return means_[size_t(channel)]; }

  // --- Files
  // Curve file texts and files carry numbers with the user's decimal
  // separator.
  std::string SaveCurvesText() const;
  // Reads a curve file's text into the curves: true when they were replaced.
  // A text that is not a curve file is ignored (false); a damaged curve file
  // throws (curve_file.h) and the curves stay as they were.
  bool LoadCurvesText(std::string_view text);
  // The same as lines of a string list: saving replaces the list's lines.
  void SaveCurvesToList(TStringList& list) const;
  bool LoadCurvesFromList(const TStringList& list);
  void SaveCurvesToFile(const std::filesystem::path& fileName) const;
  bool LoadCurvesFromFile(const std::filesystem::path& fileName);
  // The file dialogs: save asks for a name and writes (over an existing
  // file without asking); load asks, reads and returns true unless
  // cancelled. A file that cannot be read or written throws to the caller,
  // and a damaged one changes nothing.
  void SaveCurvesFile();
  bool LoadCurvesFile();

  // --- Drawing
  void Refresh();
  void RefreshAndNotify();
  const QImage& Buffer() const { return buffer_; }
  // Geometry of the diagram.
  int DiagramLeft() const;
  int DiagramTop() const;
  int DiagramWidth() const { return width() - borderFixed_; }
  int DiagramHeight() const { return height() - borderFixed_; }
  float XScale() const { return float(DiagramWidth()) / 255.0f; }
  float YScale() const { return float(DiagramHeight()) / 255.0f; }
  // The curve coordinates of a widget point (unrounded).
  double CurveX(double mouseX) const;
  double CurveY(double mouseY) const;
  // The captioned grid positions of the last redraw, in buffer pixels before
  // the flip: the corner, the lines (three at most), the far edge.
  const std::vector<int>& GridColumns() const { return gridColumns_; }
  const std::vector<int>& GridRows() const { return gridRows_; }

  QSize sizeHint() const override { return {217, 208}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Redraw();
  void StoreCurrent();
  void DrawHistogram(QImage& image, int left, int top, int right, int bottom);

  std::array<std::array<uint32_t, 256>, 4> histograms_{};
  std::array<uint32_t, 4> maxima_{255, 255, 255, 255};
  std::array<uint32_t, 4> means_{};
  bool histogramValid_ = false;
  TCurveHistogramDisplayMode displayMode_ = HDmTransparent;
  TCurveHistogramRGBMode rgbMode_ = HmAll;
  TCurveHistogramScaleMode scaleMode_ = HSmauto;
  TCurveDoublePointsarray current_;
  TCurveSets sets_;
  int borderFixed_ = 40;
  QImage buffer_;
  std::vector<int> gridColumns_, gridRows_;
  QFont font_;
  bool showVerticalCaptions_ = true;
  bool showMedianLine_ = true;
  bool splineMode_ = true;
  int channel_ = 0;
  int mouseMode_ = 0;  // 0 idle, 1 dragging a point, 2 adding a point
  int selected_ = 0;
  int pointSize_ = 4;
  TColor color_ = clWhite;
};
