// TImagingProc: attachment, the operation protocol, undo and redo.
#include "imaging/imaging_proc.h"

#include <algorithm>
#include <cstring>

#include "imaging/ie_mask.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

// ===========================================================================
// Progress

TIERowProgress::TIERowProgress(const TIEProgressRec& progress, int top, int bottom)
    : progress_(progress), top_(top), per_(100.0 / ((bottom - top) - 0.5)) {}

// Reports the share of rows done, counting row y itself, and does nothing without a progress
// handler; with top 0 and bottom 10, per_ is 100 / 9.5, so row 0 reports Trunc(10.5) = 10 and row
// 4 reports Trunc(52.6) = 52.
void TIERowProgress::Row(int y) const {
  if (!progress_.Assigned()) return;
  progress_.Report(Trunc((y - top_ + 1) * per_));
}

// ===========================================================================
// Construction and attachment

TImagingProc::TImagingProc(void* /*owner*/) : dialogParams_(std::make_unique<TIPDialogParams>()) {
  // Until something is attached, operations work on this empty picture that the component owns.
  MakeOwnWorkingImage();
}

TImagingProc::~TImagingProc() {
  // A bitmap destroyed while attached must not be given back its format by
  // the working image's destructor.
  CheckAttachment();
  // Drops the view's registration, whose callback captures this object, so the view cannot call
  // into it after destruction.
  UnregisterView();
  ClearUndo();
  ClearRedo();
}

// Any previous owned image is destroyed here. The new one is owned, so its lifetime is not watched
// through a token.
void TImagingProc::MakeOwnWorkingImage() {
  ownWork_ = std::make_unique<TIEBitmap>();
  work_ = ownWork_.get();
  workToken_.reset();
  workWatched_ = false;
}

// Each attachment is checked on its own through the weak token of the object it points at. The
// public accessors call this first so that no pointer to a destroyed object is used.
void TImagingProc::CheckAttachment() {
  if (control_ != nullptr && controlToken_.expired()) {
    control_ = nullptr;
    controlToken_.reset();
  }
  if (workWatched_ && workToken_.expired()) {
    // The caller's picture was destroyed: nothing to work on until the next attachment.
    work_ = nullptr;
    workWatched_ = false;
    workToken_.reset();
  }
  if (attachedBitmap_ != nullptr && bitmapToken_.expired()) {
    attachedBitmap_ = nullptr;
    bitmapToken_.reset();
    // The working image still points at the destroyed bitmap's pixels: drop
    // them (without touching the bitmap) and stay without a picture.
    if (work_ != nullptr) {
      // The working image is kept, but work_ is cleared below; the next SetAttachedBitmap or
      // SetAttachedTImage call makes a fresh owned image because work_ is null.
      work_->ForgetTurnedBitmap();
      work_->EncapsulateTBitmap(nullptr, true);
    }
    work_ = nullptr;
  }
}

void TImagingProc::UnregisterView() {
  // A viewHandle_ of -1 means there is no registration to remove, since the view never hands out
  // -1.
  if (view_ != nullptr && viewHandle_ >= 0) view_->RemoveBitmapChangeEvent(viewHandle_);
  viewHandle_ = -1;
}

TBitmap* TImagingProc::GetAttachedBitmap() {
  CheckAttachment();
  return attachedBitmap_;
}

TIEBitmap* TImagingProc::GetIEBitmap() {
  CheckAttachment();
  return work_;
}

// The caller's picture becomes the working image itself, with no copy, and the owned image is
// released. Its token lets CheckAttachment notice when it is destroyed. A null picture with
// nothing else attached leaves work_ null, so operations return false until the next attachment.
void TImagingProc::SetAttachedIEBitmap(TIEBitmap* bitmap) {
  CheckAttachment();
  // Nothing while a view or control is attached and no picture is given (the
  // view stays registered).
  if (bitmap == nullptr && (view_ != nullptr || control_ != nullptr)) return;
  UnregisterView();
  attachedBitmap_ = nullptr;
  bitmapToken_.reset();
  ownWork_.reset();
  work_ = bitmap;
  workWatched_ = bitmap != nullptr;
  workToken_ = bitmap != nullptr ? bitmap->LifeToken() : std::weak_ptr<const void>();
  if (bitmap != nullptr) ForgetViewAndControl();
}

void TImagingProc::SetAttachedBitmap(TBitmap* bitmap) {
  CheckAttachment();
  if (bitmap == nullptr && (view_ != nullptr || control_ != nullptr)) return;
  UnregisterView();
  // A working image is created only when none is left.
  if (work_ == nullptr) MakeOwnWorkingImage();
  attachedBitmap_ = bitmap;
  bitmapToken_ = bitmap != nullptr ? bitmap->LifeToken() : std::weak_ptr<const void>();
  work_->EncapsulateTBitmap(bitmap, true);
  if (bitmap != nullptr) ForgetViewAndControl();
}

// This does not unregister the view; each caller has already called UnregisterView.
void TImagingProc::ForgetViewAndControl() {
  view_ = nullptr;
  control_ = nullptr;
  controlToken_.reset();
}

// A null control keeps any attached view. A real control has its bitmap wrapped and takes the
// place of the view and of any plain bitmap.
void TImagingProc::SetAttachedTImage(TImage* image) {
  CheckAttachment();
  control_ = image;
  controlToken_ = image != nullptr ? image->LifeToken() : std::weak_ptr<const void>();
  if (image == nullptr) {
    // With a view attached the working image is the view's own picture: it
    // is neither released nor is the view's registration dropped.
    if (view_ == nullptr && work_ != nullptr) work_->FreeImage(true);
    return;
  }
  UnregisterView();
  if (work_ == nullptr) MakeOwnWorkingImage();
  attachedBitmap_ = &image->Bitmap();
  bitmapToken_ = image->Bitmap().LifeToken();
  work_->EncapsulateTBitmap(attachedBitmap_, true);
  view_ = nullptr;
}

TImage* TImagingProc::GetAttachedTImage() {
  CheckAttachment();
  return control_;
}

// The view's TIEBitmap is preferred and used directly. Otherwise its platform bitmap, which may be
// null, is wrapped in an owned image. A new owned image is made when work_ was the view's or a
// caller's picture, so that their picture is not made to wrap someone else's pixels.
void TImagingProc::ReadView() {
  if (view_ == nullptr) return;
  if (TIEBitmap* ie = view_->GetIEBitmap()) {
    ownWork_.reset();
    work_ = ie;
    workWatched_ = true;
    workToken_ = ie->LifeToken();
    attachedBitmap_ = nullptr;
    bitmapToken_.reset();
  } else {
    TBitmap* tb = view_->GetTBitmap();
    if (!ownWork_ || work_ != ownWork_.get()) MakeOwnWorkingImage();
    attachedBitmap_ = tb;
    bitmapToken_ = tb != nullptr ? tb->LifeToken() : std::weak_ptr<const void>();
    work_->EncapsulateTBitmap(tb, true);
  }
}

void TImagingProc::SetAttachedImaging(TIEView* view) {
  CheckAttachment();
  UnregisterView();
  view_ = view;
  if (view == nullptr) {
    // A remembered TBitmap (and a picture control) stays: the next operation
    // wraps it again.
    MakeOwnWorkingImage();
    return;
  }
  control_ = nullptr;
  controlToken_.reset();
  ReadView();
  // After this, every picture change in the view re-reads it through ViewBitmapChanged.
  viewHandle_ = view->RegisterBitmapChangeEvent([this](bool forget) { ViewBitmapChanged(forget); });
}

void TImagingProc::ViewBitmapChanged(bool forget) {
  if (forget) {
    // This must come before SetAttachedImaging(nullptr): the view's destructor has already moved
    // its registrations out, and the -1 keeps UnregisterView from calling RemoveBitmapChangeEvent
    // on it.
    viewHandle_ = -1;  // the view is going away and has dropped the registration
    SetAttachedImaging(nullptr);
    return;
  }
  CheckAttachment();
  ReadView();
}

// A limit of 0 or less becomes 1, so one entry is always kept.
void TImagingProc::SetUndoLimit(int limit) { undoLimit_ = std::max(1, limit); }

// With a view attached, the background is the view's own, and the local value is neither read nor
// written.
TColor TImagingProc::GetBackground() { return view_ != nullptr ? view_->GetBackground() : background_; }

void TImagingProc::SetBackground(TColor colour) {
  if (view_ != nullptr)
    view_->SetBackground(colour);
  else
    background_ = colour;
}

// ===========================================================================
// Protocol

namespace {

// Conversion candidates of each layout, in the order they are tried.
const std::vector<TIEPixelLayout>& Candidates(TIEPixelLayout l) {
  static const std::vector<TIEPixelLayout> none;
  static const std::vector<TIEPixelLayout> table[kIELayoutCount] = {
      {},                                                              // ieNoFormat
      {ieGray8, ieGray16, ie32f, ieRGB24},                             // ieBW1
      {ieRGB24, ieCMYK, ieRGB48, ieCIELab},                            // iePalette8
      {ieGray16, ie32f, ieRGB24, ieCMYK, ieRGB48},                     // ieGray8
      {ie32f, ieGray8, ieRGB48, ieRGB24, ieCMYK},                      // ieGray16
      {ieCMYK, ieCIELab, ieRGB48, iePalette8, ieGray16, ieGray8},      // ieRGB24
      {ieGray16, ieGray8, ieRGB24, ieRGB48, ieCIELab},                 // ie32f
      {ieRGB24, ieRGB48, ieCIELab, ieGray8},                           // ieCMYK
      {ieRGB24, ieCMYK, ieCIELab, ieGray16},                           // ieRGB48
      {ieRGB24, ieCMYK, ieRGB48, ieGray8},                             // ieCIELab
  };
  // A layout outside the table has no candidates, so only the fallback scan below applies to it.
  return l < kIELayoutCount ? table[l] : none;
}

}  // namespace

// An empty set accepts any layout. The first allowed candidate decides the result even when its
// conversion fails; no other candidate is tried. Example: from ieGray16 with {ieRGB24, ieGray8}
// allowed, ie32f is skipped and the picture becomes ieGray8. Only when no candidate is allowed
// does the scan take the allowed layout with the highest value.
bool TImagingProc::EnsureAllowedFormat(TIELayoutSet allowed) {
  if (work_ == nullptr) return false;
  const TIEPixelLayout current = work_->GetPixelFormat();
  if (allowed.Empty() || allowed.Contains(current)) return true;
  if (!AutoConvertFormat) return false;
  auto apply = [&](TIEPixelLayout l) {
    try {
      work_->SetPixelFormat(l);
    } catch (const Exception&) {
      return false;  // a layout the picture's storage cannot hold
    }
    // The exact target layout must be reached; any other layout after the call counts as failure.
    return work_->GetPixelFormat() == l;
  };
  for (TIEPixelLayout l : Candidates(current))
    if (allowed.Contains(l)) return apply(l);
  for (int l = kIELayoutCount - 1; l >= 1; --l)
    if (allowed.Contains(TIEPixelLayout(l))) return apply(TIEPixelLayout(l));
  return false;
}

bool TImagingProc::SyncAttachedBitmap(TIELayoutSet allowed) {
  CheckAttachment();
  if (work_ == nullptr) return false;
  // The attached bitmap is wrapped again so that the working image sees its current pixels, which
  // may have changed since the last operation.
  if (attachedBitmap_ != nullptr) work_->EncapsulateTBitmap(attachedBitmap_, false);
  return EnsureAllowedFormat(allowed);
}

// Returns true only when the view reports an active selection. x2 and y2 are exclusive: a mask
// from Left 10 to Right 19 gives x1 10 and x2 20. Otherwise the whole picture is given, with
// false, or with true when the selection's mask is null or empty.
bool TImagingProc::GetSelectionArea(int& x1, int& y1, TIEMask*& mask, int& x2, int& y2) {
  mask = nullptr;
  x1 = y1 = 0;
  x2 = y2 = 0;
  CheckAttachment();
  if (work_ == nullptr) return false;
  if (attachedBitmap_ != nullptr) work_->EncapsulateTBitmap(attachedBitmap_, false);
  x2 = work_->GetWidth();
  y2 = work_->GetHeight();
  if (view_ == nullptr) return false;
  mask = view_->SelectionMask();
  if (!view_->Selected()) return false;
  if (mask != nullptr && !mask->IsEmpty()) {
    x1 = mask->Left();
    y1 = mask->Top();
    x2 = mask->Right() + 1;
    y2 = mask->Bottom() + 1;
  }
  return true;
}

bool TImagingProc::StartAnalysis(TIELayoutSet allowed, TIEOperation& op) {
  op = TIEOperation{};
  if (!SyncAttachedBitmap(allowed)) return false;
  GetSelectionArea(op.x1, op.y1, op.mask, op.x2, op.y2);
  // Without a usable mask the operation edits the working image in place.
  if (op.mask == nullptr || op.mask->IsEmpty()) {
    op.bitmap = work_;
    return true;
  }
  // A copy of the selection's bounding box.
  const int left = op.mask->Left(), top = op.mask->Top();
  // Example: a mask box spanning columns 10 to 19 and rows 5 to 14 gives a 10×10 copy, and the
  // operation sees 0,0 to 10,10.
  const int w = op.mask->Right() - left + 1, h = op.mask->Bottom() - top + 1;
  op.copy = std::make_unique<TIEBitmap>();
  op.copy->Allocate(w, h, work_->GetPixelFormat());
  // The palette is copied as well, so that the copied indices mean the same colours.
  if (work_->GetPixelFormat() == iePalette8 && op.copy->PaletteData() != nullptr)
    for (int i = 0; i < 256; ++i) op.copy->PaletteData()[i] = work_->GetPaletteEntry(i);
  work_->CopyRectTo(op.copy.get(), left, top, 0, 0, w, h);
  op.bitmap = op.copy.get();
  op.x1 = op.y1 = 0;
  op.x2 = w;
  op.y2 = h;
  return true;
}

void TImagingProc::FinishAnalysis(TIEOperation& op) {
  // Nothing was changed, so nothing is written back; the target is still
  // refreshed, which also gives a turned 32-bit bitmap its format back.
  op.copy.reset();
  RefreshTarget();
}

bool TImagingProc::StartOperation(TIELayoutSet allowed, const std::string& caption, TIEOperation& op) {
  // The undo entry comes before the layout check: it holds the unconverted picture.
  if (AutoUndo) PushUndoWithCaption(caption, kUndoPicture);
  return StartAnalysis(allowed, op);
}

void TImagingProc::FinishOperation(TIEOperation& op) {
  // Only a selection's copy is written back, through the mask, so that pixels outside the
  // selection keep their values. Alpha follows only when the copy's alpha is not full.
  if (op.copy && op.mask != nullptr && work_ != nullptr) {
    CopyThroughMask(*op.mask, *work_, *op.copy, false, true);
    if (op.copy->HasAlphaChannel() && !op.copy->GetAlphaChannel()->Full()) {
      TIEBitmap* alpha = work_->GetAlphaChannel();
      CopyThroughMask(*op.mask, *alpha, *op.copy->GetAlphaChannel(), false, true);
      alpha->SetFull(false);
    }
  }
  op.copy.reset();
  RefreshTarget();
}

// Must run after every change of a wrapped bitmap, otherwise the bitmap keeps its converted
// layout.
void TImagingProc::RefreshTarget() {
  CheckAttachment();
  if (attachedBitmap_ != nullptr && work_ != nullptr) {
    // A 32-bit bitmap takes its alpha back into its fourth bytes; otherwise a
    // TBitmap holds no alpha.
    work_->RestoreTBitmapFormat();
    work_->RemoveAlphaChannel();
  }
  if (view_ != nullptr)
    view_->Update();
  else if (attachedBitmap_ != nullptr)
    attachedBitmap_->Changed();
}

// Reports 100 percent before the finish event.
void TImagingProc::NotifyWorkDone() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

TIEProgressRec TImagingProc::ProgressRecord() {
  TIEProgressRec r;
  r.OnProgress = OnProgress;
  r.Sender = this;
  return r;
}

// The opposite order from StartOperation: here undo restores the picture as already converted.
bool TImagingProc::StartWholeConversion(TIELayoutSet allowed, const std::string& caption) {
  if (!SyncAttachedBitmap(allowed)) return false;
  // After the check: the entry holds the converted picture.
  if (AutoUndo) PushUndoWithCaption(caption, kUndoPicture);
  return true;
}

void TImagingProc::FinishWholeConversion() {
  RefreshTarget();
  NotifyWorkDone();
}

// ===========================================================================
// Undo and redo

void TImagingProc::PushEntry(TUndoList& list, int source) {
  // Pictures smaller than 2×2 and unknown sources add nothing and leave pushed_ as it was. Picture
  // entries go to a temporary file because the threshold is 0.
  TUndoEntry entry;
  if (source == kUndoPicture) {
    if (!SyncAttachedBitmap(TIELayoutSet{})) return;
    if (work_->GetWidth() < 2 || work_->GetHeight() < 2) return;
    entry.bitmap = std::make_unique<TIEBitmap>();
    entry.bitmap->SetFileThreshold(0);
    entry.bitmap->SetLocation(ieTempFile);
    entry.bitmap->Assign(work_);
  } else if (source == kUndoView) {
    if (view_ == nullptr) return;
    entry.state = std::make_unique<TMemoryStream>();
    view_->SaveState(*entry.state);
  } else {
    return;
  }
  while (!list.empty() && int(list.size()) >= undoLimit_) list.erase(list.begin());
  list.push_back(std::move(entry));
  // Set only when an entry was actually added, so the caption methods know whether back() is new.
  pushed_ = true;
}

void TImagingProc::PushUndo(int source) { PushEntry(undo_, source); }
void TImagingProc::PushRedo(int source) { PushEntry(redo_, source); }

void TImagingProc::PushUndoWithCaption(const std::string& caption, int source) {
  // These checks repeat the ones in PushEntry so that a picture that will not be stored returns
  // before pushed_ is reset.
  if (!SyncAttachedBitmap(TIELayoutSet{}) || work_->GetWidth() < 2 || work_->GetHeight() < 2) return;
  pushed_ = false;
  PushUndo(source);
  if (pushed_) undo_.back().caption = caption;  // only a new entry takes the caption
}

void TImagingProc::PushRedoWithCaption(const std::string& caption, int source) {
  if (!SyncAttachedBitmap(TIELayoutSet{}) || work_->GetWidth() < 2 || work_->GetHeight() < 2) return;
  pushed_ = false;
  PushRedo(source);
  if (pushed_) redo_.back().caption = caption;
}

// Position counts from the newest entry: with 3 entries, position 0 restores list[2]. The entry
// stays in the list.
void TImagingProc::RestoreEntry(TUndoList& list, int position) {
  if (!SyncAttachedBitmap(TIELayoutSet{})) return;
  if (position < 0 || position >= int(list.size())) return;
  TUndoEntry& e = list[list.size() - 1 - size_t(position)];
  if (e.bitmap) {
    work_->Assign(e.bitmap.get());
    RefreshTarget();
  } else if (e.state && view_ != nullptr) {
    e.state->SetPosition(0);
    view_->LoadState(*e.state);
  }
}

void TImagingProc::UndoAt(int position) { RestoreEntry(undo_, position); }
void TImagingProc::RedoAt(int position) { RestoreEntry(redo_, position); }

// Removes the newest redo entry.
void TImagingProc::RemoveLastRedo() {
  if (!redo_.empty()) redo_.pop_back();
}

// Unlike UndoAt and RedoAt, these accessors count from the oldest entry: index 0 is the first
// entry pushed.
std::string TImagingProc::UndoCaption(int index) const {
  return index >= 0 && index < int(undo_.size()) ? undo_[size_t(index)].caption : std::string();
}
std::string TImagingProc::RedoCaption(int index) const {
  return index >= 0 && index < int(redo_.size()) ? redo_[size_t(index)].caption : std::string();
}
TIEBitmap* TImagingProc::UndoBitmap(int index) const {
  return index >= 0 && index < int(undo_.size()) ? undo_[size_t(index)].bitmap.get() : nullptr;
}
TIEBitmap* TImagingProc::RedoBitmap(int index) const {
  return index >= 0 && index < int(redo_.size()) ? redo_[size_t(index)].bitmap.get() : nullptr;
}

void TImagingProc::ClearUndo() {
  // Oldest first; each entry's temporary file goes with it.
  while (!undo_.empty()) undo_.erase(undo_.begin());
}
void TImagingProc::ClearRedo() {
  while (!redo_.empty()) redo_.erase(redo_.begin());
}
