#pragma once
// TImagingProc: the non-visual processing component. A caller attaches it to a
// picture (a TIEBitmap, a platform TBitmap, or an image view) and calls
// operations on it. Every operation follows one protocol:
//
//   StartOperation   optional undo entry (AutoUndo), layout check with
//                    automatic conversion, choice of the area (the whole
//                    picture, or a copy of the view selection's bounding box)
//   core routine     rows y1 .. y2-1, columns x1 .. x2-1, progress per row
//   FinishOperation  the box copy written back through the selection mask,
//                    refresh of the attached target
//   NotifyWorkDone   OnProgress(100), then OnFinishWork
//
// Operations raise nothing and do nothing when there is no picture or its
// layout cannot be converted to one they accept.
//
// The component never outlives what it is attached to: a TBitmap or a caller's
// TIEBitmap that is destroyed while attached is noticed at the next use
// (through its LifeToken) and the component behaves as detached; a view tells
// the component when it goes away. The main window's shared component can
// therefore be borrowed by several dialogs, each attaching it before use.
//
// The operations are spread over files by kind: attachment, protocol and undo
// here (imaging_proc.cpp), colour and tone operations (imaging_proc_colour.cpp),
// blur, soft shadow and presets (imaging_proc_blur.cpp), the threshold
// conversion to black and white (imaging_proc_threshold.cpp).
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_types.h"
#include "imaging/ie_view.h"
#include "imaging/resample_filters.h"
#include "platform/canvas.h"
#include "platform/picture_control.h"
#include "platform/types.h"

class TIEMask;
class TBitmap;
class TStream;
class TMemoryStream;

// ---------------------------------------------------------------------------
// A set of pixel layouts an operation accepts; the empty set accepts all.
class TIELayoutSet {
 public:
  constexpr TIELayoutSet() = default;
  constexpr TIELayoutSet(std::initializer_list<TIEPixelLayout> layouts) {
    for (TIEPixelLayout l : layouts) bits_ = uint16_t(bits_ | (1u << l));
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool Contains(TIEPixelLayout l) const { return (bits_ >> l) & 1u; }

 private:
  uint16_t bits_ = 0;
};

// ---------------------------------------------------------------------------
// Histogram of GetHistogram: per level, red, green, blue and luminance counts.
struct TIEHistogramEntry {
  uint32_t r = 0, g = 0, b = 0, gray = 0;
};
using TIEHistogram = std::array<TIEHistogramEntry, 256>;

// Preview-dialog settings, kept for the view components' dialogs.
enum TPRPreviewsParamsItems : uint8_t { prppDefaultLockPreview };

// Default settings of the preview dialogs of the image view components. No
// operation reads them. Field order and initial values as the dialogs expect.
struct TIPDialogParams {
  int32_t Values1[11] = {};
  int32_t Matrix[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  int32_t Divisor = 0;
  TIERGB Colors[4] = {TIERGB{0, 0, 0}, TIERGB{255, 255, 255}, TIERGB{0, 0, 0}, TIERGB{255, 255, 255}};
  int32_t Values2[4] = {0, 0, 150, 150};
  TIERGB Color5{255, 255, 255};
  int32_t Values3[6] = {0, 1, 0, 0, 150, 150};
  double Double1 = 1.7;
  int32_t Values4[8] = {1, 10, 10, 0, 0, 0, 1, 0};
  double Double2 = 0.0;
  double Double3 = 1.0;
  int32_t Values5[7] = {1, 4, -1, -1, -1, -1, 1};
};

// ---------------------------------------------------------------------------
// The most colours ConvertTo and ConvertToPalette quantise to.
inline constexpr int kConvertToMaxColors = 1024;

class TImagingProc {
 public:
  using TFinishWorkEvent = std::function<void(TImagingProc* sender)>;
  using TPreviewEvent = std::function<void(TImagingProc* sender, void* previewForm)>;

  // The area one operation works on (filled by StartOperation).
  struct TIEOperation {
    TIEBitmap* bitmap = nullptr;  // the picture, or the box copy
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEMask* mask = nullptr;
    std::unique_ptr<TIEBitmap> copy;  // the box copy when there is a selection
  };

  // Undo sources.
  static constexpr int kUndoPicture = 1;
  static constexpr int kUndoView = 2;

  explicit TImagingProc(void* owner = nullptr);
  virtual ~TImagingProc();
  TImagingProc(const TImagingProc&) = delete;
  TImagingProc& operator=(const TImagingProc&) = delete;

  // ---- attachment ----------------------------------------------------------
  // Works on a caller's TIEBitmap (not owned). nullptr while a view or a
  // picture control is attached changes nothing; otherwise nullptr leaves the
  // component without a picture.
  void SetAttachedIEBitmap(TIEBitmap* bitmap);
  // Works on a caller's platform bitmap through the working image (a view of
  // its pixels). nullptr while a view or a picture control is attached changes
  // nothing.
  void SetAttachedBitmap(TBitmap* bitmap);
  TIEView* GetAttachedImaging() const { return view_; }
  // Works on a view's picture and selection; nullptr detaches (the component
  // takes a new picture of its own).
  void SetAttachedImaging(TIEView* view);
  // Called by the view: forget clears the view, otherwise its picture is re-read.
  void ViewBitmapChanged(bool forget);
  // Works on a picture control's bitmap; nullptr releases the working image's
  // pixels. A control destroyed while attached is noticed and forgotten.
  void SetAttachedTImage(TImage* image);
  TImage* GetAttachedTImage();
  // The attached platform bitmap (nullptr when none, or when it was destroyed).
  TBitmap* GetAttachedBitmap();
  // The working image (nullptr when there is none, or it was destroyed).
  TIEBitmap* GetIEBitmap();

  // ---- properties ----------------------------------------------------------
  bool AutoUndo = false;
  bool AutoConvertFormat = true;
  int GetUndoLimit() const { return undoLimit_; }
  void SetUndoLimit(int limit);  // stored as max(1, limit)
  // Background of operations that uncover area: the view's when one is attached.
  TColor GetBackground();
  void SetBackground(TColor colour);
  // Progress in percent (Sender is this component); reported per processed row
  // (the last rows a little over 100) and with exactly 100 at the end.
  TIEProgressEvent OnProgress;
  TFinishWorkEvent OnFinishWork;
  // Preview-dialog settings (stored only).
  TMsgLanguage MsgLanguage = msSystem;
  uint8_t PreviewsParams = 0;  // bit set of TPRPreviewsParamsItems
  const TFont& GetPreviewFont() const { return previewFont_; }
  void SetPreviewFont(const TFont& font) { previewFont_ = font; }
  TPreviewEvent OnPreview;
  TIPDialogParams& DialogParams() { return *dialogParams_; }

  // ---- operation protocol ----------------------------------------------------
  // False without a working image; re-wraps an attached TBitmap, then
  // EnsureAllowedFormat.
  bool SyncAttachedBitmap(TIELayoutSet allowed);
  // True when the picture has (or was converted to) an allowed layout.
  bool EnsureAllowedFormat(TIELayoutSet allowed);
  // The area to process: the whole picture (mask nullptr, result false) or
  // the bounding box of the view's selection (x2, y2 exclusive; result true).
  virtual bool GetSelectionArea(int& x1, int& y1, TIEMask*& mask, int& x2, int& y2);
  bool StartOperation(TIELayoutSet allowed, const std::string& caption, TIEOperation& op);
  void FinishOperation(TIEOperation& op);
  // The same without undo entry and without write-back (read-only analyses);
  // the finish still refreshes the target.
  bool StartAnalysis(TIELayoutSet allowed, TIEOperation& op);
  void FinishAnalysis(TIEOperation& op);
  void RefreshTarget();
  virtual void NotifyWorkDone();
  // The progress record of this component's operations (its event, itself as sender).
  TIEProgressRec ProgressRecord();
  // The whole protocol around a core routine called as
  // core(bitmap, x1, y1, x2, y2, progress): StartOperation, the core,
  // FinishOperation, NotifyWorkDone. Nothing when StartOperation declines.
  template <class Core>
  void RunOperation(TIELayoutSet allowed, const std::string& caption, Core&& core) {
    TIEOperation op;
    if (!StartOperation(allowed, caption, op)) return;
    const TIEProgressRec progress = ProgressRecord();
    core(*op.bitmap, op.x1, op.y1, op.x2, op.y2, progress);
    FinishOperation(op);
    NotifyWorkDone();
  }

  // ---- undo and redo -------------------------------------------------------
  // Source 1: a copy of the picture (kept in a temporary file); source 2: the
  // view's saved state. Nothing for pictures under 2 x 2 pixels.
  virtual void PushUndo(int source = kUndoPicture);
  void PushUndoWithCaption(const std::string& caption, int source = kUndoPicture);
  virtual void Undo() { UndoAt(0); }
  // position 0 is the newest entry; entries stay in the list.
  virtual void UndoAt(int position);
  virtual void PushRedo(int source = kUndoPicture);
  void PushRedoWithCaption(const std::string& caption, int source = kUndoPicture);
  virtual void RemoveLastRedo();
  virtual void Redo() { RedoAt(0); }
  virtual void RedoAt(int position);
  int UndoCount() const { return static_cast<int>(undo_.size()); }
  int RedoCount() const { return static_cast<int>(redo_.size()); }
  // Captions and picture entries by list index (0 = oldest); nullptr for a
  // view-state entry or an index outside the list.
  std::string UndoCaption(int index) const;
  std::string RedoCaption(int index) const;
  TIEBitmap* UndoBitmap(int index) const;
  TIEBitmap* RedoBitmap(int index) const;
  void ClearUndo();
  void ClearRedo();

  // ---- colour and tone (imaging_proc_colour.cpp) ------------------------------
  void ConvertToGray();
  void Threshold(TIERGB lowLimit, TIERGB highLimit, TIERGB lowValue, TIERGB highValue);
  void Negative();
  void HistAutoEqualize();
  void GetHistogram(TIEHistogram& histogram);
  int64_t CountImageColors();
  // palette is resized to numColors (held to 1..2^24).
  void CalcOptimalPalette(std::vector<TIERGB>& palette, int method, int numColors);
  // numColors < 3: ieBW1 (ditherMethod 0 ordered dither, 1 threshold at the
  // mean); 3..kConvertToMaxColors: quantised to that many colours, staying
  // ieRGB24; above it nothing changes.
  void ConvertTo(int numColors, int ditherMethod);
  void ConvertToPalette(int numColors, std::vector<TIERGB>& palette, int ditherMethod);
  // -1 mean luminance, -2 maximum entropy, other values fixed.
  void ConvertToBWThreshold(int threshold);

  // ---- blur and soft shadow (imaging_proc_blur.cpp) ----------------------------
  void Blur(double radius);
  void AddSoftShadow(double radius, int offsetX, int offsetY, bool adjustSize, TColor shadowColor);

  // ---- resampling, rotation, skew and white balance (imaging_proc_geometry.cpp)
  void Resample(int newWidth, int newHeight, TResampleFilter filter);
  void ResampleToBitmap(TIEBitmap* dest, int newWidth, int newHeight, TResampleFilter filter);
  // background: a colour, or kProcBackground for the component's Background.
  void Rotate(double angle, bool smooth, uint8_t quality, TColor background);
  double DetectSkewAngle(int resampleWidth, int angleRange, bool edgeDetect, double precision);
  void WhiteBalance_GrayWorld();
  void WhiteBalance_WhiteAt(TColor whiteColor);
  void WhiteBalance_AutoWhite();

 private:
  struct TUndoEntry {
    std::unique_ptr<TIEBitmap> bitmap;      // source 1
    std::unique_ptr<TMemoryStream> state;   // source 2
    std::string caption;
  };
  using TUndoList = std::vector<TUndoEntry>;

  void CheckAttachment();  // drops attachments whose bitmap was destroyed
  void UnregisterView();
  void ReadView();  // takes the view's picture as the working image
  void MakeOwnWorkingImage();
  void ForgetViewAndControl();  // a picture given directly replaces both
  void PushEntry(TUndoList& list, int source);
  void RestoreEntry(TUndoList& list, int position);
  // Operations that convert the whole picture: sync, undo entry after it.
  bool StartWholeConversion(TIELayoutSet allowed, const std::string& caption);
  void FinishWholeConversion();

  TIEBitmap* work_ = nullptr;
  std::unique_ptr<TIEBitmap> ownWork_;
  std::weak_ptr<const void> workToken_;  // of a working image we do not own
  bool workWatched_ = false;
  TBitmap* attachedBitmap_ = nullptr;
  std::weak_ptr<const void> bitmapToken_;
  TIEView* view_ = nullptr;
  TImage* control_ = nullptr;
  std::weak_ptr<const void> controlToken_;
  int viewHandle_ = -1;
  TColor background_ = clBlack;
  int undoLimit_ = 1;
  bool pushed_ = false;  // the last PushEntry appended an entry
  TUndoList undo_;
  TUndoList redo_;
  TFont previewFont_;
  std::unique_ptr<TIPDialogParams> dialogParams_;
};

// ===========================================================================
// Progress of the processing operations: per = 100 / (rows - 0.5); after row
// y the event receives trunc((y - top + 1) x per), so the last row reports a
// little over 100 (200 for a single row).
class TIERowProgress {
 public:
  TIERowProgress(const TIEProgressRec& progress, int top, int bottom);
  void Row(int y) const;

 private:
  const TIEProgressRec& progress_;
  int top_;
  double per_;
};

// ===========================================================================
// Plain routines of the colour and tone operations (imaging_proc_colour.cpp).
// Rectangles are x1, y1 (inclusive) .. x2, y2 (exclusive), clipped to the
// picture; routines given a layout they do not handle change nothing.

// Rows and expansion of 1-bit pictures.
extern std::array<std::array<uint8_t, 24>, 256> IEBWExpandTable;
void BuildBWExpandTable();
// The ordered-dither matrix, read as IEDitherMatrix[x mod 8][y mod 8].
extern const int32_t IEDitherMatrix[8][8];

void ConvertToGrayCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressRec& progress);
void ThresholdCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, TIERGB lowLimit, TIERGB highLimit,
                   TIERGB lowValue, TIERGB highValue, const TIEProgressRec& progress);
void NegativeCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressRec& progress);
void HistAutoEqualizeCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressRec& progress);
// Counts pixels where mask is nullptr, empty, or set.
void HistogramCore(TIEBitmap& bitmap, TIEHistogram& histogram, int x1, int y1, int x2, int y2, TIEMask* mask);
int CountColorsCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2);
// Mean channel levels of the whole picture (row means, then their mean).
void GetAverageColor(TIEBitmap& bitmap, int& r, int& g, int& b);
void CalcOptimalPaletteCore(TIEBitmap& bitmap, std::vector<TIERGB>& palette, int method, int count);
// The entry with the smallest |dR| + |dG| + |dB| (first of equals; 0 for none).
int FindNearestColorIndex(const TIERGB* palette, int count, TIERGB colour);
// ieRGB24 to ieBW1 by the ordered dither (progress.Per is set).
void OrderedDitherToBW(TIEBitmap& bitmap, TIEProgressRec& progress);
// ieRGB24 to ieBW1 by the luminance threshold (-1 mean, -2 maximum entropy).
void ThresholdToBWCore(TIEBitmap& bitmap, int threshold, TIEProgressRec& progress);
// Reduces an ieRGB24 picture to count colours in place; the
// palette used is written into `palette` when given (resized to count).
void QuantizeRGB24(TIEBitmap& bitmap, int count, std::vector<TIERGB>* palette, TIEProgressRec& progress);
// A new ieBW1 picture when the picture has exactly two colours (the darker is
// bit 0); nullptr otherwise (one colour, or a third one). colour0 and
// colour1 take the colours as the scan meets them, also when nullptr is
// returned.
std::unique_ptr<TIEBitmap> ConvertToBWIfTwoColors(TIEBitmap& bitmap, TIERGB& colour0, TIERGB& colour1);
// Inverts every byte of every row.
void InvertBitmapBits(TIEBitmap& bitmap);
// 1 bit to 24 bits through the expansion table.
void ExpandBWToRGB24(TIEBitmap& source, TIEBitmap& destination, TIEProgressRec& progress);
void ExpandBWBitmapToRGB24(TBitmap& source, TBitmap& destination, TIEProgressRec& progress);

// ===========================================================================
// Blur, soft shadow and presets (imaging_proc_blur.cpp).

struct TGaussKernel {
  uint8_t halfWidth = 1;   // 1 .. 100
  double weights[201] = {};  // w(-100..100), index d + 100
  int32_t taps[201] = {};    // 16 fractional bits, index d + 100
};
void MakeGaussKernel(TGaussKernel& kernel, double radius);
// The tap loop of every Gaussian blur in the program. `centre` points at the
// middle one of 2 half + 1 weights in 16.16 fixed point, and taps[half + d]
// at the bytes that weight d multiplies; for k < count
//   dst[k] = min(255, (32768 + sum of centre[d] x taps[half + d][k]) >> 16).
// Integer sums do not depend on their order, so every byte is that of the
// tap-by-tap sum however the loop is cut.
void SumGaussTaps(const int32_t* centre, int half, const uint8_t* const* taps, uint8_t* dst, size_t count);
// A run of `count` pixels of `channels` bytes blurred from src into dst (they
// may be the same): the run is copied into `padded` with `half` copies of its
// first and last pixel on either side, so that every tap reads inside it.
void BlurPaddedRun(const int32_t* centre, int half, const uint8_t* src, uint8_t* dst, int count, int channels,
                   std::vector<uint8_t>& padded);
void BlurRowRGB24(const TGaussKernel& kernel, const uint8_t* source, uint8_t* target, int count);
void BlurRowGray8(const TGaussKernel& kernel, const uint8_t* source, uint8_t* target, int count);
// Blurs the whole ieGray8 or ieRGB24 picture in place; nothing for radius <= 0.
void BlurIEBitmap(TIEBitmap& bitmap, const TIEProgressRec& progress, double radius);
void AddSoftShadowCore(TIEBitmap& bitmap, int offsetX, int offsetY, const TIEProgressRec& progress, TIERGB colour,
                       bool adjustSize, double radius);

// A 3 x 3 convolution filter: coefficients row by row and a divisor.
struct TIEFilterPreset {
  int32_t coefficients[9] = {};
  int32_t divisor = 0;
};
// The preset list: the nine built-in filters ("None", "Blur", "Edges",
// "Emboss", "High Pass 1".."3", "Low Pass 1", "Low Pass 2") and any added.
std::vector<TIEFilterPreset>& IEPresetFilters();
std::vector<std::string>& IEPresetFilterNames();
void AddPresetFilter(const TIEFilterPreset& filter, const std::string& name);
// Name of the program's raw clipboard format.
extern const char* const IEClipboardRawFormatName;

// ===========================================================================
// Threshold conversion to black and white (imaging_proc_threshold.cpp).

// Luminance of every pixel (ieBW1: bins 0 and 1); counters cleared first.
void LuminanceHistogram(TIEBitmap& bitmap, std::array<uint32_t, 256>& counts);
// The level chosen by maximum entropy, or `fallback` when no level scores.
int MaxEntropyThreshold(const std::array<uint32_t, 256>& counts, int64_t pixelCount, int fallback);
// The target row of a threshold conversion; its bits are written from the
// most significant of each byte.
struct TThresholdBitContext {
  uint8_t* Row = nullptr;
  int Bit = 0;
};
// Sets the current bit for a packed colour other than black (white), clears
// it for black, and moves to the next bit.
void PutThresholdBit(uint32_t color, TThresholdBitContext& context);
// Fills dest (an ieBW1 picture of the source's size) with the source compared
// against the threshold: white where luminance >= threshold. -1: the mean
// colour's luminance; -2: maximum entropy (-2 itself when no level scores,
// so every pixel is white).
// An ieBW1 source is copied.
void ConvertToBWByThreshold(TIEBitmap& source, TIEBitmap& dest, int threshold, TIEProgressRec& progress);
// Luminance of the mean colour (GetAverageColor).
int MeanLuminanceThreshold(TIEBitmap& bitmap);
