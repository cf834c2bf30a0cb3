#pragma once
// The GIF picture class: a GIF file held as a tree of objects (header with
// the logical screen and the global colour table, a list of frames, each with
// its extensions, local colour table and pixel indices), read from GIF files
// and written as GIF87a or GIF89a. A platform bitmap assigned to it becomes
// one frame, colour-reduced when it has more than 8 bits per pixel. Drawn, it
// shows its first frame or, animated, runs a painter (gif_painter.h).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/gif_color_map.h"
#include "formats/gif_extensions.h"
#include "formats/gif_painter.h"
#include "formats/gif_types.h"
#include "imageio/gif_codec.h"
#include "platform/bitmap.h"
#include "platform/graphic.h"

class QMimeData;
class TGIFImage;

// The logical screen descriptor and the global colour table.
class TGIFHeader : public TGIFItem {
 public:
  explicit TGIFHeader(TGIFImage* image) : TGIFItem(image), colorMap_(this) {}
  // Copies the global table and all seven descriptor bytes.
  void Assign(const TGIFHeader& source);
  // Writes the seven descriptor bytes and the global table when flagged.
  void SaveToStream(TStream& stream) override;
  // Reads the seven descriptor bytes and the global table when flagged.
  void LoadFromStream(TStream& stream) override;
  TGIFVersion FormatVersion() const override;
  void Clear();

  TGIFGlobalColorMap& ColorMap() { return colorMap_; }
  const TGIFGlobalColorMap& ColorMap() const { return colorMap_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetWidth(int value) { width_ = uint16_t(value); }
  void SetHeight(int value) { height_ = uint16_t(value); }
  uint8_t Flags() const { return flags_; }
  void SetFlags(uint8_t value) { flags_ = value; }
  uint8_t BackgroundColorIndex = 0;
  uint8_t AspectRatio = 0;

 private:
  TGIFGlobalColorMap colorMap_;
  uint16_t width_ = 0, height_ = 0;
  uint8_t flags_ = 0;
};

// One frame.
class TGIFSubImage : public TGIFItem {
 public:
  explicit TGIFSubImage(TGIFImage* image);
  ~TGIFSubImage() override;

  // Empties the frame and fills it from the bitmap: 1-, 4- and 8-bit
  // bitmaps keep their palette as the local table; deeper ones are reduced
  // with the image's ReductionMode, DitherKind and ColorReductionBits first.
  void Assign(const TBitmap& bitmap);
  // A deep copy: descriptor, transparent flag, pixels, local table,
  // extensions and rendered bitmap.
  void Assign(const TGIFSubImage& source);
  // Extensions, then (unless empty) descriptor, local table and image data.
  void SaveToStream(TStream& stream) override;
  // Reads the extensions, then (unless the next byte is the trailer or 0)
  // the image descriptor, the local table and the image data. A frame above
  // the shared pixel limit, or larger than the data left could describe, is
  // refused ("Premature end of data").
  void LoadFromStream(TStream& stream) override;
  // Opens the file for reading and reads the frame from its start.
  void LoadFromFile(const std::filesystem::path& fileName);
  // 89a when the local table is sorted or any extension is present.
  TGIFVersion FormatVersion() const override;
  // Frees every part of the frame; the descriptor keeps its position.
  void Clear();
  bool Empty() const { return pixels_.empty() || width_ == 0 || height_ == 0; }

  TGIFExtensionList& Extensions() { return extensions_; }
  const TGIFExtensionList& Extensions() const { return extensions_; }
  TGIFLocalColorMap& ColorMap() { return colorMap_; }
  const TGIFLocalColorMap& ColorMap() const { return colorMap_; }

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int value) { left_ = uint16_t(value); }
  void SetTop(int value) { top_ = uint16_t(value); }
  // Size changes reallocate the pixel indices (all 0).
  void SetWidth(int value);
  void SetHeight(int value);
  bool Interlaced() const { return (flags_ & 0x40) != 0; }
  void SetInterlaced(bool value) { flags_ = uint8_t(value ? flags_ | 0x40 : flags_ & ~0x40); }
  uint8_t DescriptorFlags() const { return flags_; }
  // Flags from the local table: bit 7 present, bit 5 sorted, bits 0-2 its
  // bits - 1, the interlace bit kept.
  void PackDescriptorFlags();
  // Frees the indices and allocates width x height of them (all 0).
  void AllocatePixels();

  // One index per pixel, rows top to bottom.
  const std::vector<uint8_t>& Pixels() const { return pixels_; }
  std::vector<uint8_t>& MutablePixels() { return pixels_; }

  bool Transparent() const { return transparent_; }
  void SetTransparentFlag(bool value) { transparent_ = value; }
  TGIFGraphicControlExtension* GraphicControlExtension() const { return graphicControl_; }
  void SetGraphicControlExtension(TGIFGraphicControlExtension* gce) { graphicControl_ = gce; }

  // The bitmap the frame was made from (its colour-reduced form), if kept.
  const TBitmap* Bitmap() const { return bitmap_.get(); }
  // The frame as a palette bitmap, made when first asked ("Rendering..."):
  // its pixels with its colours, or dithered to the 216-colour cube when the
  // image's draw flags ask for dithering. Transparent frames also get their
  // mask (Mask()).
  const TBitmap& RenderedBitmap();
  // 1-bit, bits set where the frame shows its transparent index; none when
  // no pixel is transparent (or before rendering).
  const TBitmap* Mask() const { return mask_.get(); }
  // The transparent index of the graphic control extension, -1 for none.
  int TransparentIndex() const;
  // Draws the frame at its place on a screen bitmap (gif_painter.h) whose
  // top left corner lies at (originX, originY) of the logical screen,
  // clipped to it; with `masked`, transparent pixels leave the screen as it is.
  void DrawOnScreen(TBitmap& screen, int originX, int originY, bool masked);

  // A palette for drawing the frame; SetFramePalette replaces the kept one.
  TPaletteHandle GetPalette();
  void SetFramePalette(TPaletteHandle palette);

 private:
  void CopyIndexedRows(const TBitmap& bitmap);
  void CollectColours(const TBitmap& bitmap);

  TGIFLocalColorMap colorMap_;
  uint16_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  uint8_t flags_ = 0;
  std::unique_ptr<TBitmap> bitmap_;
  std::unique_ptr<TBitmap> mask_;
  std::vector<uint8_t> pixels_;
  bool transparent_ = false;
  TGIFGraphicControlExtension* graphicControl_ = nullptr;
  TPaletteHandle palette_;
  bool needsMask_ = true;
  // Last: extensions are freed first, while the fields they touch still live.
  TGIFExtensionList extensions_;
};

class TGIFTrailer : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  void SaveToStream(TStream& stream) override;
  // Reads the trailer byte; another byte, or none, warns "Invalid Image trailer".
  void LoadFromStream(TStream& stream) override;
};

// The frames of an image.
class TGIFImageList : public TGIFList<TGIFSubImage> {
 public:
  using TGIFList::TGIFList;
  // Each frame in order, with progress per frame.
  void SaveToStream(TStream& stream);
  // The blocks up to the trailer: frames (with the extensions before them)
  // until a byte 59; 0 bytes are skipped; another byte warns "Unknown GIF
  // block type" and ends the list.
  void LoadFromStream(TStream& stream) override;
};

class TGIFImage : public TGraphic {
 public:
  TGIFImage();
  ~TGIFImage() override;

  // 3..8, else "Invalid Bits Per Pixel value" (the old value stays).
  void SetColorReductionBits(int bits);
  int ColorReductionBits() const { return colorReductionBits_; }
  // Colour reduction for bitmaps of more than 8 bits per pixel (modes of
  // ReduceBitmapColors), dithering (0 nearest, 1 Floyd-Steinberg) and image
  // data encoding (0 LZW, 1 run-length).
  uint8_t ReductionMode = 6;
  uint8_t DitherKind = 0;
  uint8_t Encoding = 0;
  // Drawing and animation settings, kept and copied with the image.
  uint16_t DrawFlags = 0x060F;
  uint8_t PaintPriority = 3;
  int AnimationRate = 100;
  TColor BackgroundOverride = 0x1FFFFFFF;
  // Receives every warning (severity 1).
  std::function<void(const void* sender, int severity, const std::string& message)> OnGIFWarning;

  // Another GIF image: a deep copy (not ColorReductionBits, Encoding or
  // AnimationRate). A bitmap: Reset, then one frame. Any other graphic is
  // drawn on a bitmap first. nullptr: Reset.
  void Assign(const TGIFImage& source);
  void Assign(const TBitmap& bitmap);
  void Assign(TGraphic* source);
  // Appends a frame (a bitmap is assigned to a new frame first), growing the
  // logical screen to hold it; returns its index.
  int AddFrame(const TBitmap& bitmap);
  int AddFrame(std::unique_ptr<TGIFSubImage> frame);
  // Empties the image: no frames, no global table, a 0 x 0 screen.
  void Reset();

  // The whole file ("Unsupported GIF version" without frames).
  void SaveToStream(TStream& stream) override;
  // Reads a GIF file ("Invalid GIF signature" when neither the stream's
  // start nor the position 4 bytes on holds "GIF"). Problems that leave the
  // picture usable (a missing trailer, an unknown block, data that ends
  // early) go to OnGIFWarning. A logical screen of 0 x 0 takes the size of
  // the frames; frames reaching past the screen are clipped when drawn. A
  // screen that will be drawn only in part (DrawnScreen) warns
  // "Logical Screen size is damaged: ...".
  void LoadFromStream(TStream& stream) override;
  // Draws into the rectangle: the first frame (tiled with goTile, through
  // its mask with goTransparent) when there is one frame or goAnimate is
  // off; otherwise a painter animates the frames (a painter already running
  // on the same canvas and rectangle just repaints).
  void Draw(TCanvas& canvas, const TRect& rect) override;
  // The composite bitmap, made when first asked and kept until the screen,
  // the frames or the drawing palette change: the first frame itself when it
  // covers the screen, else the first frame drawn at its place on an 8-bit
  // bitmap of the drawn screen's size in the image's palette (GetPalette;
  // "No global or local color table defined" when there is none), the rest
  // white as near as the palette comes. A first frame whose colours the
  // image's palette does not hold is drawn on a 24-bit bitmap instead.
  void AssignTo(TBitmap& bitmap);

  // The painter running, if any; stopping it raises again an error that
  // stopped it.
  TGIFPainter* Painter() const { return painter_.get(); }
  void PaintStop();
  // Handed to each new painter: start, before each frame, after each loop, end.
  TGIFPainterEvent OnStartPaint, OnPaint, OnLoop, OnEndPaint;
  // Makes the clock of new painters (the main thread's timer by default).
  std::function<std::unique_ptr<TGIFAnimationTimer>()> TimerFactory;
  // Whether frames are dithered to the 216-colour cube under these flags:
  // goDither, and either goAutoDither off or a palette display.
  static bool DitheringApplies(uint16_t drawFlags);
  // The colour of the background: BackgroundOverride, else the global
  // table's entry of the background index, else white.
  TColor BackgroundColor() const;
  // Refuses a drawn screen (DrawnScreen) outside the shared pixel limit.
  void CheckScreenSize() const;
  // The part of the logical screen frames are drawn on, with the first frame
  // as the one shown: the whole screen, or, when a damaged header makes it
  // huge around small frames, only part of it (marked damaged; the rule of
  // the load/save component's reader, PlanGIFCanvas).
  TGIFCanvasPlan DrawnScreen() const;

  // The clipboard: the picture as an image and, beside it, the GIF file
  // under "image/gif" (the "GIF Image" format); reading prefers the GIF file
  // and takes a plain image otherwise. False when there was nothing to read.
  std::unique_ptr<QMimeData> SaveToClipboardData();
  bool LoadFromClipboardData(const QMimeData& data);
  // The same on the system clipboard.
  void SaveToClipboardFormat();
  bool LoadFromClipboardFormat();

  bool GetEmpty() const override { return images_.Count() == 0; }
  int GetWidth() const override { return header_.Width(); }
  int GetHeight() const override { return header_.Height(); }
  // Below a frame's right (bottom) edge: "Image width (height) too small for
  // contained frames".
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  bool Equals(const TGIFImage& other) const { return &other == this; }

  // A palette for drawing; neither it nor SetPalette touches the colour
  // tables, so neither changes what is written.
  TPaletteHandle GetPalette();
  void SetPalette(TPaletteHandle palette);

  void ReportWarning(const void* sender, int severity, const std::string& message) const;
  void ReportProgress(const void* sender, TProgressStage stage, int percent, const std::string& message) {
    Progress(sender, stage, percent, message);
  }

  TGIFHeader& Header() { return header_; }
  const TGIFHeader& Header() const { return header_; }
  TGIFImageList& Images() { return images_; }
  const TGIFImageList& Images() const { return images_; }
  // The version written: the first frame needing 89a decides, else 87a;
  // gvUnknown without frames.
  TGIFVersion Version() const;
  // The largest table bits of the global and every local table.
  int LargestTableBits() const;
  // Forgets the palette kept for drawing (the global table changed).
  void DropPaletteHandle() { palette_.reset(); }
  // A frame's drawing palette changed what it shows.
  void FramePaletteModified() {
    PaletteModified = true;
    Changed();
  }

 private:
  // Recomputes the logical screen flags from the tables.
  void PackScreenFlags();
  // Makes the composite bitmap of AssignTo.
  void ComposeFirstFrame(TBitmap& composite);

  TGIFImageList images_;
  TGIFHeader header_;
  TPaletteHandle palette_;
  std::unique_ptr<TBitmap> composite_;
  std::unique_ptr<TGIFPainter> painter_;
  bool drawing_ = false;
  bool inGetPalette_ = false;
  int colorReductionBits_ = 8;
};
