// Resampling, rotation, skew detection and white balance of the processing
// component, over its public operation protocol.
#include "imaging/imaging_proc_geometry.h"

#include <algorithm>
#include <memory>

#include "imaging/flip_rotate.h"
#include "imaging/ie_routines.h"
#include "imaging/rotate_interpolated.h"
#include "imaging/skew_detection.h"
#include "imaging/value_conversions.h"
#include "imaging/white_balance.h"
#include "platform/text_utils.h"

// For example, 640 and 480 give "Resample 640,480".
std::string ResampleUndoCaption(int newWidth, int newHeight) {
  return "Resample " + std::to_string(newWidth) + "," + std::to_string(newHeight);
}

// The angle as the user writes numbers, as the other captions show them.
std::string RotateUndoCaption(double angle) {
  // For example, 12.5 with a comma as the user's separator gives "Rotate 12,5".
  std::string text = FloatToStrDot(angle);
  std::replace(text.begin(), text.end(), '.', UserDecimalSeparator());
  return "Rotate " + text;
}

void ProcResampleToBitmap(TImagingProc& proc, TIEBitmap& dest, int newWidth, int newHeight, TResampleFilter filter) {
  if (!proc.SyncAttachedBitmap(TIELayoutSet{})) return;
  TIEBitmap* work = proc.GetIEBitmap();
  if (work == nullptr || work->IsEmpty()) return;
  // The undo entry is pushed before the size check, so two negative sizes still record undo and
  // return with dest untouched and no notification.
  if (proc.AutoUndo) proc.PushUndoWithCaption(ResampleUndoCaption(newWidth, newHeight), TImagingProc::kUndoPicture);
  if (newWidth < 0 && newHeight < 0) return;
  int w = 0, h = 0;
  ResolveResampleSize(work->GetWidth(), work->GetHeight(), newWidth, newHeight, w, h);
  dest.Allocate(w, h, work->GetPixelFormat());
  ResampleWithAlpha(*work, dest, filter, proc.ProgressRecord());
  proc.NotifyWorkDone();
}

void ProcResample(TImagingProc& proc, int newWidth, int newHeight, TResampleFilter filter) {
  // The result of this sync is not checked; ProcResampleToBitmap syncs again and stops on failure.
  proc.SyncAttachedBitmap(TIELayoutSet{});
  TIEBitmap* work = proc.GetIEBitmap();
  if (work == nullptr || work->GetWidth() == 0 || work->GetHeight() == 0) return;
  TIEBitmap result;
  ProcResampleToBitmap(proc, result, newWidth, newHeight, filter);
  // An empty result leaves the picture as it was, but refresh and notification still run.
  if (!result.IsEmpty()) work->Assign(&result);
  proc.RefreshTarget();
  proc.NotifyWorkDone();
}

void ProcRotate(TImagingProc& proc, double angle, bool smooth, uint8_t quality, TColor background) {
  // An angle of 0 returns before any undo entry is pushed.
  if (angle == 0 || !proc.SyncAttachedBitmap(TIELayoutSet{})) return;
  if (proc.AutoUndo) proc.PushUndoWithCaption(RotateUndoCaption(angle), TImagingProc::kUndoPicture);
  TIEBitmap* work = proc.GetIEBitmap();
  if (work == nullptr) return;
  const TColor colour = background == kProcBackground ? proc.GetBackground() : background;
  const TIEProgressRec progress = proc.ProgressRecord();
  // The interpolated path needs smooth, a nonzero quality, an ieRGB24 picture and an angle that is
  // no multiple of 90; all other cases go to RotateIEBitmap.
  if (smooth && quality != 0 && !IsMultipleOf90(angle) && work->GetPixelFormat() == ieRGB24) {
    std::unique_ptr<TIEBitmap> alpha;
    // Alpha is detached and rotated on its own as a gray picture with 0 as its fill, then assigned
    // back.
    if (work->HasAlphaChannel()) {
      alpha = std::make_unique<TIEBitmap>();
      alpha->Assign(work->GetAlphaChannel());
      work->RemoveAlphaChannel();
    }
    RotateRGB24Interpolated(*work, colour, quality, progress, angle);
    if (alpha) {
      RotateGray8Interpolated(*alpha, 0, quality, angle);
      work->GetAlphaChannel()->Assign(alpha.get());
    }
  } else {
    RotateIEBitmap(*work, smooth, angle, ColorToTIERGB(colour), progress);
  }
  proc.RefreshTarget();
  proc.NotifyWorkDone();
}

double ProcDetectSkewAngle(TImagingProc& proc, int resampleWidth, int angleRange, bool edgeDetect, double precision) {
  TImagingProc::TIEOperation op;
  // Accepts only ieBW1 or ieRGB24 pictures; returns 0 when the analysis cannot start.
  if (!proc.StartAnalysis(TIELayoutSet{ieBW1, ieRGB24}, op)) return 0;
  const double angle =
      DetectSkewAngleCore(*op.bitmap, resampleWidth, angleRange, proc.ProgressRecord(), edgeDetect, precision);
  proc.FinishAnalysis(op);
  proc.NotifyWorkDone();
  return angle;
}

void ProcWhiteBalance_GrayWorld(TImagingProc& proc) {
  proc.RunOperation(TIELayoutSet{ieRGB24}, "WhiteBalance_GrayWorld",
                    [](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                      WhiteBalanceGrayWorldCore(b, x1, y1, x2, y2, p);
                    });
}

void ProcWhiteBalance_WhiteAt(TImagingProc& proc, TColor whiteColor) {
  proc.RunOperation(TIELayoutSet{ieRGB24}, "WhiteBalance_WhiteAt",
                    [whiteColor](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                      WhiteBalanceWhiteAtCore(b, x1, y1, x2, y2, whiteColor, p);
                    });
}

void ProcWhiteBalance_AutoWhite(TImagingProc& proc) {
  proc.RunOperation(TIELayoutSet{ieRGB24}, "WhiteBalance_AutoWhite",
                    [](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                      WhiteBalanceAutoWhiteCore(b, x1, y1, x2, y2, p);
                    });
}

// ---- the component's methods ------------------------------------------------

void TImagingProc::Resample(int newWidth, int newHeight, TResampleFilter filter) {
  ProcResample(*this, newWidth, newHeight, filter);
}
void TImagingProc::ResampleToBitmap(TIEBitmap* dest, int newWidth, int newHeight, TResampleFilter filter) {
  // A null destination is ignored.
  if (dest != nullptr) ProcResampleToBitmap(*this, *dest, newWidth, newHeight, filter);
}
void TImagingProc::Rotate(double angle, bool smooth, uint8_t quality, TColor background) {
  ProcRotate(*this, angle, smooth, quality, background);
}
double TImagingProc::DetectSkewAngle(int resampleWidth, int angleRange, bool edgeDetect, double precision) {
  return ProcDetectSkewAngle(*this, resampleWidth, angleRange, edgeDetect, precision);
}
void TImagingProc::WhiteBalance_GrayWorld() { ProcWhiteBalance_GrayWorld(*this); }
void TImagingProc::WhiteBalance_WhiteAt(TColor whiteColor) { ProcWhiteBalance_WhiteAt(*this, whiteColor); }
void TImagingProc::WhiteBalance_AutoWhite() { ProcWhiteBalance_AutoWhite(*this); }
