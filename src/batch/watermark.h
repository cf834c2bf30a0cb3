#pragma once
// TWatermark: lines of text drawn onto a picture as a semi-transparent
// watermark, optionally with a shadow. The layout picks the largest font size
// (not above the one given) at which the block of lines fits into a share of
// the picture, and places the block at one of nine anchors or at an absolute
// position; each line is drawn with the bitmap editor's text watermark.
//
// Used by the "Add Watermark" batch step (one per picture) and kept by the
// batch watermark dialog as the store of its settings.
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"

enum TWatermarkAlign {
  wanone, waCenterLeft, waBottomLeft, waTopLeft, waCenter, waBottomCenter, waTopCenter, waCenterRight,
  waBottomRight, waTopRight
};
enum TWatermarkBlendMode { wbwater, wbwatercolor, wbcolor, wbinvert, wbflexible };
enum TWatermarkShadowMode {
  wsnone, wstopleft, wsleft, wsbottomleft, wsbottom, wsbottomright, wsright, wstopright, wstop
};

class TWatermark {
 public:
  TWatermark();

  // The picture to draw on (not owned); null means nothing to do.
  TBitmap* FBitmap = nullptr;

  // Plain settings.
  TWatermarkBlendMode BlendMode = wbwater;
  int Interlinepercent = 0;     // extra space between lines, percent of a line's height
  unsigned Transparence = 0;    // percent
  TWatermarkShadowMode Shadowmode = wsnone;
  unsigned ShadowPercent = 15;  // shadow offset, percent of the size of "A"
  bool Autoscale = false;       // scale the font with the picture
  unsigned Defaultscalewidth = 800;
  unsigned Defaultscaleheight = 600;

  // Settings whose writers lay the block out again.
  TWatermarkAlign Alignedto() const { return alignedto_; }
  void SetAlignedto(TWatermarkAlign v);
  int Spacing() const { return spacing_; }  // extra indentation, in widths of "A"
  void SetSpacing(int v);
  int YMargin() const { return yMargin_; }
  void SetYMargin(int v);
  int XMargin() const { return xMargin_; }
  void SetXMargin(int v);
  // The margins as a percentage of the picture's height / width; with a
  // bitmap assigned they set the pixel margins.
  int YMarginPercent() const { return yMarginPercent_; }
  void SetYMarginPercent(int v);
  int XMarginPercent() const { return xMarginPercent_; }
  void SetXMarginPercent(int v);
  unsigned MaxTotalHeightPercent() const { return maxTotalHeightPercent_; }
  void SetMaxTotalHeightPercent(unsigned v);
  unsigned MaxTotalWidthPercent() const { return maxTotalWidthPercent_; }
  void SetMaxTotalWidthPercent(unsigned v);
  const TFont& WatermarkFont() const { return font_; }
  void SetWatermarkFont(const TFont& font);
  const std::vector<std::string>& WatermarkLines() const { return lines_; }
  void SetWatermarkLines(const std::vector<std::string>& lines);

  // The block's top-left corner: an input for wanone, a result of the
  // layout for the anchors. The writers store only.
  int Absolutex() const { return absoluteX_; }
  void SetAbsolutex(int v) { absoluteX_ = v; }
  int Absolutey() const { return absoluteY_; }
  void SetAbsolutey(int v) { absoluteY_ = v; }

  // How many times the block is drawn, each pass over the last; 0 is kept as 1.
  unsigned NumberofPasses() const { return passes_; }
  void SetNumberofPasses(unsigned v) { passes_ = v == 0 ? 1 : v; }

  // The font size the last layout chose; 0 when not even size 1 fits (the
  // block is then drawn at size 0, the font's own default height).
  int FittedSize() const { return fittedSize_; }

  // Draws the lines when a bitmap is assigned.
  void Apply();
  // Chooses the font size and places the block (with a bitmap and lines).
  void Layout();
  // The shadow's offset for the bitmap canvas's current font.
  void GetShadowOffsets(int& dx, int& dy) const;
  void DrawLines(int width, int height);

 private:
  TWatermarkAlign alignedto_ = wanone;
  int spacing_ = 0;
  int yMargin_ = 0, yMarginPercent_ = 0, xMargin_ = 0, xMarginPercent_ = 0;
  unsigned maxTotalHeightPercent_ = 50, maxTotalWidthPercent_ = 90;
  TFont font_;
  std::vector<std::string> lines_;
  int absoluteX_ = 0, absoluteY_ = 0;
  unsigned passes_ = 1;
  int fittedSize_ = 8;
};
