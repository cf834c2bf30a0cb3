// TThumbsBrowser: properties, browsing, the item lists, layout, scrolling,
// painting and the loader's side. Input, selection, filter and order are in
// thumbs_browser_input.cpp.
#include "browser/thumbs_browser.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>

#include "browser/browser_images.h"
#include "browser/browser_utils.h"
#include "browser/thumbs_browser_shell.h"
#include "browser/thumbs_print.h"
#include "browser/thumbs_cache.h"
#include "imaging/ie_bitmap.h"

namespace fs = std::filesystem;

namespace {

TThumbsLoaderFactory& LoaderFactoryStore() {
  static TThumbsLoaderFactory factory;
  return factory;
}

TThumbInfoWindowFactory& InfoFactoryStore() {
  static TThumbInfoWindowFactory factory;
  return factory;
}

}  // namespace

void SetThumbsLoaderFactory(TThumbsLoaderFactory factory) { LoaderFactoryStore() = std::move(factory); }
const TThumbsLoaderFactory& ThumbsLoaderFactory() { return LoaderFactoryStore(); }
void SetThumbInfoWindowFactory(TThumbInfoWindowFactory factory) { InfoFactoryStore() = std::move(factory); }
const TThumbInfoWindowFactory& ThumbInfoWindowFactory() { return InfoFactoryStore(); }

// ===========================================================================
// Life.

TThumbsBrowser::TThumbsBrowser(QWidget* parent) : QWidget(parent), template_(std::make_unique<TThumbEx>()) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills every exposed pixel itself, first with the background and then with the back
  // buffer, so Qt does not have to clear the widget before painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAcceptDrops(true);
  // UpdateTemplate hands the addresses of these four images to the template, and new items copy
  // that template, so these members must outlive every item.
  LoadBrowserImage("CHECK_YES", checkYes_);
  LoadBrowserImage("CHECK_NO", checkNo_);
  LoadBrowserImage("INFO_BOX", infoBox_);
  LoadBrowserImage("ROTATEBTNS1", rotateButtons_);
  // paintEvent copies 3 bytes per pixel and draws nothing from the buffer unless it is 24-bit, so
  // every place that resizes the buffer sets this format again.
  backBuffer_.SetPixelFormat(pf24bit);
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->setCursor(Qt::ArrowCursor);
  scrollBar_->hide();
  // Every place in this file that sets the bar's range or value blocks its signals, so this slot
  // runs only when the user moves the bar.
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) { ScrollBarMoved(value); });
  // A click on the track moves by LargeChange; Qt's page step is the
  // thumb's length (PageSize) and would move by that.
  connect(scrollBar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
    // Qt emits actionTriggered after it has moved the slider position by the page step and before
    // it sets the value. Overwriting the position here therefore replaces that step with
    // LargeChange, counted from the current value.
    if (action == QAbstractSlider::SliderPageStepAdd)
      scrollBar_->setSliderPosition(scrollBar_->value() + scroll_.LargeChange);
    else if (action == QAbstractSlider::SliderPageStepSub)
      scrollBar_->setSliderPosition(scrollBar_->value() - scroll_.LargeChange);
  });
  PlaceScrollBar();
  UpdateTemplate();
  // The first loader waits, never started, for the first browse.
  ReplaceLoader();
  shell_ = std::make_unique<TThumbsBrowserShellProcessor>(this);
  print_ = std::make_unique<TThumbsBrowserPrintProcessor>(this);
}

// The callbacks are cleared and destroying_ is set before the loader is stopped. Events that
// arrive while StopLoader waits then reach no handler, and UpdateView and RedrawThumb return at
// once.
TThumbsBrowser::~TThumbsBrowser() {
  OnfinishedLoading = nullptr;
  OnInitialized = nullptr;
  destroying_ = true;
  StopLoader(false);
  cache_.reset();
  SetScreenCursor(nullptr);
  infoWindow_.reset();
}

// ===========================================================================
// Properties.

void TThumbsBrowser::SetBrowsingOrientation(TThumbsBrowserOrientation value) {
  // The bar is hidden and turned to the new orientation. UpdateView shows it again only if the
  // cells do not fit along the new direction.
  if (value == orientation_) return;
  orientation_ = value;
  scrollBar_->hide();
  scrollBar_->setOrientation(value == tbo_horz ? Qt::Horizontal : Qt::Vertical);
  PlaceScrollBar();
  update();
  UpdateView(true);
}

// A missing or non-directory folder is ignored. A valid one drops the open cache, and no new cache
// opens until SetDBTableName or SetDBActive calls ApplyDBActive.
void TThumbsBrowser::SetDBLocation(const std::string& folder) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  dbLocation_ = folder;
  cache_.reset();
}

// There is no early return here: ApplyDBActive runs on every call and keeps the open cache only
// when both its file and its table name still match.
void TThumbsBrowser::SetDBTableName(const std::string& name) {
  dbTableName_ = name;
  ApplyDBActive();
}

void TThumbsBrowser::SetDBActive(bool value) {
  if (value == dbActive_) return;
  dbActive_ = value;
  ApplyDBActive();
}

// Turning multi-select off clears the selection only when more than one item is selected; a single
// selection stays.
void TThumbsBrowser::SetMultiSelect(bool value) {
  multiSelect_ = value;
  if (!value && selected_.size() > 1) DeselectAll();
}

// The template gets the new size too, so items added later match the ones already shown.
void TThumbsBrowser::SetThumbSize(uint32_t value) {
  if (value == thumbSize_) return;
  thumbSize_ = value;
  ForEachThumb([&](TThumbEx& t) { t.SetThumbSize(value); });
  template_->SetThumbSize(value);
  UpdateView(true);
}

// Items are not resized. The browser is emptied instead, and a new browse builds them again.
void TThumbsBrowser::SetBuffer_ThumbSize(uint32_t value) {
  if (value == bufferThumbSize_) return;
  bufferThumbSize_ = value;
  ClearThumbs();
}

void TThumbsBrowser::SetThumbsFrameColor(TColor colour) {
  if (colour == frameColor_) return;
  frameColor_ = colour;
  ForEachThumb([&](TThumbEx& t) { t.FFrameColor = colour; });
  UpdateView(true);
}

void TThumbsBrowser::SetThumbsFrameSelectedColor(TColor colour) {
  if (colour == frameSelectedColor_) return;
  frameSelectedColor_ = colour;
  ForEachThumb([&](TThumbEx& t) { t.FFrameSelectedColor = colour; });
  UpdateView(true);
}

void TThumbsBrowser::SetThumbsFrameSize(uint32_t value) {
  if (value == frameSize_) return;
  frameSize_ = value;
  ForEachThumb([&](TThumbEx& t) { t.SetFrameSize(value); });
  UpdateView(true);
}

void TThumbsBrowser::SetThumbsSpacing(uint32_t value) {
  if (value == spacing_) return;
  spacing_ = value;
  UpdateView(true);
}

// Like the buffer size, a new resample method empties the browser instead of changing items in
// place.
void TThumbsBrowser::SetResampleMethod(TResampleFilter filter) {
  if (filter == resampleMethod_) return;
  resampleMethod_ = filter;
  ClearThumbs();
}

// After filtering, the view scrolls to the selected position if there is one; otherwise it is laid
// out again where it stands.
void TThumbsBrowser::SetFilter(const std::string& pattern) {
  filter_ = pattern;
  ApplyFilter(pattern);
  if (selectedIndex_ >= 0)
    ScrollToThumb(selectedIndex_);
  else
    UpdateView(true);
}

// The bit is OR-ed in or masked out of each item's options. For example, options 0x05 with bit
// 0x02 on gives 0x07, and off gives 0x05 again. The template is then rebuilt from the show flags,
// so each caller stores its flag before it gets here.
void TThumbsBrowser::SetOptionOnEveryThumb(uint8_t option, bool on) {
  ForEachThumb([&](TThumbEx& t) { t.SetOptions(on ? uint8_t(t.FOptions | option) : uint8_t(t.FOptions & ~option)); });
  UpdateTemplate();
  UpdateView(true);
}

void TThumbsBrowser::SetShowCaptions(bool value) {
  if (value == showCaptions_) return;
  showCaptions_ = value;
  SetOptionOnEveryThumb(kOptionCaptions, value);
}
void TThumbsBrowser::SetShowCheckBoxes(bool value) {
  if (value == showCheckBoxes_) return;
  showCheckBoxes_ = value;
  SetOptionOnEveryThumb(kOptionCheckBox, value);
}
void TThumbsBrowser::SetShowRotateButtons(bool value) {
  if (value == showRotateButtons_) return;
  showRotateButtons_ = value;
  SetOptionOnEveryThumb(kOptionRotateButtons, value);
}
void TThumbsBrowser::SetShowInfoButton(bool value) {
  if (value == showInfoButton_) return;
  showInfoButton_ = value;
  SetOptionOnEveryThumb(kOptionInfoButton, value);
}

void TThumbsBrowser::SetThumbCaption_Settings(TTBCaptionSettings value) {
  if (value == captionSettings_) return;
  captionSettings_ = value;
  ForEachThumb([&](TThumbEx& t) { t.SetCaptionSettings(value); });
  UpdateTemplate();
  UpdateView(true);
}

// There is no equality check, so setting the same sort type sorts and filters the items again.
void TThumbsBrowser::SetSortType(TTBSortType value) {
  sortType_ = value;
  SortAndFilter(value);
  if (selectedIndex_ >= 0)
    ScrollToThumb(selectedIndex_);
  else
    UpdateView(true);
}

// Items receive the address of font_, not of the argument, so they follow later changes to this
// member, and the member must outlive them.
void TThumbsBrowser::SetThumbFont(const TFont& font) {
  font_ = font;
  ForEachThumb([&](TThumbEx& t) { t.SetFont(&font_); });
  UpdateTemplate();
  UpdateView(true);
}

// Every owned item is visited, hidden ones included.
void TThumbsBrowser::ForEachThumb(const std::function<void(TThumbEx&)>& f) {
  for (auto& t : thumbs_) f(*t);
}

// ===========================================================================
// Browsing.

void TThumbsBrowser::StopLoader(bool onlyBusy) {
  // With onlyBusy true, an idle loader or one whose scan is still queued stays in place. With
  // false, any loader is stopped. On every path that stops a loader, loader_ is null afterwards.
  if (!loader_ || (onlyBusy && !loader_->Busy())) return;
  // Out of the field first: what runs while we wait (the loader's calls,
  // events) sees no loader and cannot wait for this one a second time.
  std::unique_ptr<IThumbsLoader> loader = std::move(loader_);
  // A loader always finishes its scan before it stops.
  loader->Terminate();
  // WaitFor blocks until the loader has finished. The local unique_ptr destroys it when the
  // function returns.
  loader->WaitFor();
}

// Every browse gets a fresh loader. Its events capture this, so a loader must never outlive the
// browser; the destructor's StopLoader makes sure of that.
void TThumbsBrowser::ReplaceLoader() {
  StopLoader(false);
  TThumbsLoaderEvents events;
  events.Scanned = [this] {
    // The shown list and the layout are copied before UpdateView so the scan's effect on the
    // screen can be measured afterwards.
    const std::vector<TThumbEx*> shownBefore = shown_;
    const TThumbsLayout layoutBefore = layout_;
    UpdateView(false);
    // A scan that moved cells (files gone or added) has the screen take the
    // new layout: nothing else asks for a paint when no thumbnail has to be
    // made. A scan that moved nothing leaves the screen alone.
    const TThumbsLayout& l = layout_;
    if (shown_ != shownBefore || l.ScrollOffset != layoutBefore.ScrollOffset || l.Columns != layoutBefore.Columns ||
        l.Rows != layoutBefore.Rows || l.FirstVisible != layoutBefore.FirstVisible ||
        l.LastVisible != layoutBefore.LastVisible)
      update();
    // OnInitialized is called after every scan, whether or not the screen changed.
    if (OnInitialized) OnInitialized(this);
  };
  events.BeforeThumb = [] {};
  // The loader reports an index into all items. It is turned into a shown position, and
  // RedrawThumb ignores a negative position.
  events.ThumbLoaded = [this](int index) { RedrawThumb(ThumbToShownIndex(index), true); };
  events.Done = [this] {
    // The back buffer gets the cells in their final filter; the screen
    // takes them at its next paint.
    UpdateView(false);
    if (OnfinishedLoading) OnfinishedLoading(this);
  };
  // If no factory has been set, the built-in MakeThumbsLoader is used. A factory may return no
  // loader, in which case StartLoader returns before setting a folder.
  const TThumbsLoaderFactory& factory = ThumbsLoaderFactory();
  loader_ = factory ? factory(*this, events) : MakeThumbsLoader(*this, events);
}

void TThumbsBrowser::StartLoader(const std::string& folder, const std::vector<std::string>* list, uint8_t rescan) {
  // The old loader finishes its queued scan while it is stopped, and reads
  // the rescan flag then: it must still see the one it was started under.
  ReplaceLoader();
  rescan_ = rescan;
  if (!loader_) return;
  loader_->SetFolder(folder);
  loader_->SetFileList(list);
  loader_->Start();
}

// A missing folder leaves the current loader and items alone. A valid one is browsed with rescan
// 0.
void TThumbsBrowser::BrowseFolder(const std::string& folder) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  StartLoader(folder, nullptr, 0);
}

// Entries are sorted by kind: empty or missing ones are dropped, regular files are kept as they
// are, and folders are expanded by ListPictureFiles. An empty result still starts a loader.
void TThumbsBrowser::BrowseFileList(const std::vector<std::string>* list) {
  if (list == nullptr) return;
  std::vector<std::string> files;
  for (const std::string& entry : *list) {
    std::error_code ec;
    if (entry.empty()) continue;
    if (fs::is_regular_file(entry, ec))
      files.push_back(entry);
    else if (fs::is_directory(entry, ec))
      ListPictureFiles(files, entry);
  }
  StartLoader(std::string(), &files, 0);
}

// The tree is walked depth-first, with names sorted at each level. seen holds canonical paths so a
// link back up the tree is entered only once. A folder that cannot be listed adds nothing.
void TThumbsBrowser::GatherSubFolders(const std::string& folder, std::vector<std::string>& found,
                                      std::vector<std::string>& seen) {
  std::error_code ec;
  const std::string canonical = fs::weakly_canonical(folder, ec).string();
  if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) return;  // a link back up the tree
  seen.push_back(canonical);
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dec;
    if (it->is_directory(dec)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // Each subfolder is recorded, without duplicates, both in the caller's list and in
    // browsedFolders_, before its own children are gathered.
    const std::string sub = WithTrailingBackslash(folder) + name;
    AddUniqueString(sub, found);
    AddUniqueString(sub, browsedFolders_);
    GatherSubFolders(sub, found, seen);
  }
}

void TThumbsBrowser::BrowseFolderRecursively(const std::string& folder) {
  // An empty name would list the program's working folder.
  if (folder.empty()) return;
  // A folder that is gone gathers nothing: its browse does nothing, and the
  // empty list still gives a loader that scans the known items again.
  recursiveFolders_.clear();
  std::vector<std::string> seen;
  GatherSubFolders(folder, recursiveFolders_, seen);
  // BrowseFileList's StartLoader replaces the loader that BrowseFolder started. As StartLoader
  // notes, that old loader still finishes its queued scan while it is stopped.
  BrowseFolder(folder);
  BrowseFileList(&recursiveFolders_);
}

void TThumbsBrowser::RefreshFolders() {
  // No folder and no list is given, only rescan 1, so the new loader works from what is already
  // known.
  StartLoader(std::string(), nullptr, 1);
}

bool TThumbsBrowser::LoaderBusy() const { return loader_ && loader_->Busy(); }

void TThumbsBrowser::StopLoading() { StopLoader(true); }

// Every list of raw item pointers is emptied before thumbs_, which owns the items, so no list
// keeps a pointer to a destroyed item.
void TThumbsBrowser::ClearThumbs() {
  // Only a busy loader is stopped here; one whose scan is still queued
  // would bring the old files back into the emptied lists, so its scan is
  // told that it comes too late.
  ++clearCount_;
  StopLoading();
  shown_.clear();
  selected_.clear();
  rotationMarked_.clear();
  checked_.clear();
  keptCells_.clear();
  clickedThumb_ = nullptr;
  thumbs_.clear();
  browsedFolders_.clear();
  selectedIndex_ = -1;
  anchorIndex_ = rangeEnd_ = -1;
  UpdateView(true);
}

// The position is clamped to the range 0 to count. With 3 items, position 7 appends at 3 and -2
// inserts at 0. The returned pointer stays owned by thumbs_.
TThumbEx* TThumbsBrowser::AdoptNewThumb(int position) {
  auto item = std::make_unique<TThumbEx>();
  item->Owner = this;
  TThumbEx* raw = item.get();
  const int count = int(thumbs_.size());
  const int at = position < 0 ? 0 : std::min(position, count);
  thumbs_.insert(thumbs_.begin() + at, std::move(item));
  return raw;
}

// The template is refreshed first so the new item takes the current settings. FLoaded is set so
// that TakeThumb never hands this item to the loader.
void TThumbsBrowser::AddThumbFromFile(const std::string& name) {
  TThumbEx* item = AdoptNewThumb(int(thumbs_.size()));
  UpdateTemplate();
  item->Assign(*template_);
  item->SetShown(1);
  item->SetChecked(1);
  item->FLoaded = 1;
  item->LoadFromFile(name);
  item->BuildCaptions();
  UpdateView(true);
}

// The selected item is looked up before anything is removed, because shown positions shift. For
// example, with shown [A,B,C] and C selected at 2, deleting B leaves C selected at 1.
void TThumbsBrowser::DeleteThumb(int index) {
  if (index < 0 || index >= int(thumbs_.size())) return;
  TThumbEx* item = thumbs_[size_t(index)].get();
  TThumbEx* atSelected = GetShownThumb(selectedIndex_);
  auto drop = [&](std::vector<TThumbEx*>& list) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
  };
  drop(selected_);
  drop(checked_);
  drop(rotationMarked_);
  drop(shown_);
  drop(keptCells_);
  if (clickedThumb_ == item) clickedThumb_ = nullptr;
  thumbs_.erase(thumbs_.begin() + index);
  // The selected index names a shown position: it follows its item.
  selectedIndex_ = atSelected == nullptr || atSelected == item ? -1 : IndexOfShownThumb(atSelected);
}

void TThumbsBrowser::DeleteThumbItem(TThumbEx* item) { DeleteThumb(IndexOfThumb(item)); }

// ===========================================================================
// Reading items.

TThumbEx* TThumbsBrowser::GetThumb(int index) const {
  // Each of these getters returns nullptr for an index outside its list, negative ones included.
  return index >= 0 && index < int(thumbs_.size()) ? thumbs_[size_t(index)].get() : nullptr;
}
TThumbEx* TThumbsBrowser::GetShownThumb(int index) const {
  return index >= 0 && index < int(shown_.size()) ? shown_[size_t(index)] : nullptr;
}
TThumbEx* TThumbsBrowser::GetSelectedThumb(int index) const {
  return index >= 0 && index < int(selected_.size()) ? selected_[size_t(index)] : nullptr;
}
TThumbEx* TThumbsBrowser::GetCheckedThumb(int index) const {
  return index >= 0 && index < int(checked_.size()) ? checked_[size_t(index)] : nullptr;
}
TThumbEx* TThumbsBrowser::GetRotationMarkedThumb(int index) const {
  return index >= 0 && index < int(rotationMarked_.size()) ? rotationMarked_[size_t(index)] : nullptr;
}

// ===========================================================================
// The template and the item notifications.

void TThumbsBrowser::UpdateTemplate() {
  // OnShownChange is cleared before SetShown(1), so the template's own change notifies nothing.
  // All handlers are attached at the end, after every setter has run.
  TThumbEx& t = *template_;
  t.OnShownChange = nullptr;
  t.SetShown(1);
  t.SetButtonImages(&checkYes_, &checkNo_, &infoBox_, &rotateButtons_);
  t.FResampleMethod = resampleMethod_;
  t.FDisplayMethod = displayMethod_;
  t.SetThumbSize(thumbSize_);
  t.SetBuffer_ThumbSize(bufferThumbSize_);
  t.FExifFileDate = -1;
  t.SetFont(&font_);
  t.SetCaptionSettings(captionSettings_);
  t.SetOptions(uint8_t((showCaptions_ ? kOptionCaptions : 0) | (showCheckBoxes_ ? kOptionCheckBox : 0) |
                       (showRotateButtons_ ? kOptionRotateButtons : 0) | (showInfoButton_ ? kOptionInfoButton : 0)));
  t.SetFrameSize(frameSize_);
  t.FFrameColor = frameColor_;
  t.FFrameSelectedColor = frameSelectedColor_;
  t.FBackgroundColor = backgroundColor_;
  t.SetButtonLayout(0);
  t.OnShownChange = [this](TThumbEx* item) { ThumbShownChanged(item); };
  t.OnSelectedChange = [this](TThumbEx* item) { ThumbSelectedChanged(item); };
  t.OnCheckedChange = [this](TThumbEx* item) { ThumbCheckedChanged(item); };
  t.OnRotationChange = [this](TThumbEx* item) { ThumbRotationChanged(item); };
  // The three custom-draw hooks translate the item into its shown position, and they call the
  // owner's handler only when one is set.
  t.OnCustomDrawPicture = [this](TThumbEx* item, TCanvas& canvas, const TRect& rect) {
    if (OnItemCustomDrawPicture) OnItemCustomDrawPicture(IndexOfShownThumb(item), canvas, rect);
  };
  t.OnCustomDrawFrame = [this](TThumbEx* item, TCanvas& canvas, const TRect& rect) {
    if (OnItemCustomDrawFrame) OnItemCustomDrawFrame(IndexOfShownThumb(item), canvas, rect);
  };
  t.OnCustomDrawCaption = [this](TThumbEx* item, TCanvas& canvas, const TRect& rect) {
    if (OnItemCustomDrawCaption) OnItemCustomDrawCaption(IndexOfShownThumb(item), canvas, rect);
  };
}

// An item that is not in thumbs_ is ignored. A hidden item leaves shown_, and an item already in
// shown_ stays where it is.
void TThumbsBrowser::ThumbShownChanged(TThumbEx* item) {
  if (!Owns(item)) return;
  const auto at = std::find(shown_.begin(), shown_.end(), item);
  if (!item->FShown) {
    if (at != shown_.end()) shown_.erase(at);
    return;
  }
  if (at != shown_.end()) return;
  // Just after the nearest shown item before it, so the order stays that of all items.
  const int position = IndexOfThumb(item);
  // For example, with items [A,B,C,D] and shown [A,D], showing C scans back from C: B is not
  // shown, A is at 0, so C goes in at 1 and shown_ becomes [A,C,D]. If no earlier item is shown,
  // the item goes in at 0.
  size_t insertAt = 0;
  for (int k = position - 1; k >= 0; --k) {
    const auto before = std::find(shown_.begin(), shown_.end(), thumbs_[size_t(k)].get());
    if (before != shown_.end()) {
      insertAt = size_t(before - shown_.begin()) + 1;
      break;
    }
  }
  shown_.insert(shown_.begin() + long(insertAt), item);
}

// selected_ keeps items in the order they were selected. selectedIndex_ follows the item selected
// last, or, after a deselect, the last item left in the list. It becomes -1 when the list is
// empty.
void TThumbsBrowser::ThumbSelectedChanged(TThumbEx* item) {
  if (!Owns(item)) return;
  const auto at = std::find(selected_.begin(), selected_.end(), item);
  if (item->FSelected) {
    if (at == selected_.end()) selected_.push_back(item);
    const int shown = IndexOfShownThumb(item);
    if (shown >= 0) selectedIndex_ = shown;
  } else {
    if (at != selected_.end()) selected_.erase(at);
    selectedIndex_ = selected_.empty() ? -1 : IndexOfShownThumb(selected_.back());
  }
}

void TThumbsBrowser::ThumbCheckedChanged(TThumbEx* item) {
  if (!Owns(item)) return;
  const auto at = std::find(checked_.begin(), checked_.end(), item);
  // checked_ gains an item only if it is missing and loses it only if it is present, so repeated
  // notices change nothing.
  if (item->FChecked && at == checked_.end()) checked_.push_back(item);
  if (!item->FChecked && at != checked_.end()) checked_.erase(at);
}

void TThumbsBrowser::ThumbRotationChanged(TThumbEx* item) {
  if (!Owns(item)) return;
  const auto at = std::find(rotationMarked_.begin(), rotationMarked_.end(), item);
  if (!item->RotationMarked()) {
    if (at != rotationMarked_.end()) rotationMarked_.erase(at);
  } else if (at == rotationMarked_.end()) {
    rotationMarked_.push_back(item);
  }
}

// ===========================================================================
// Layout and scrolling.

bool TThumbsBrowser::ScrollBarShown() const { return !scrollBar_->isHidden(); }

// The bar lies along the bottom or right edge with the style's extent as its thickness. Its
// position is clamped at 0 for a widget smaller than the bar.
void TThumbsBrowser::PlaceScrollBar() {
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollBar_);
  if (orientation_ == tbo_horz)
    scrollBar_->setGeometry(0, std::max(0, height() - extent), width(), extent);
  else
    scrollBar_->setGeometry(std::max(0, width() - extent), 0, extent, height());
}

// The bar position maps linearly onto pixels: Min gives 0 and Max gives ContentLength, and the
// fraction is capped at 1. For example, Min 16, Max 416, position 216 and ContentLength 2000 give
// 1000.
int TThumbsBrowser::OffsetOf(int position) const {
  const double range = double(scroll_.Max - scroll_.Min);
  const double fraction = std::min((position - scroll_.Min) / range, 1.0);
  return Round(fraction * layout_.ContentLength);
}

// The buffer and the grid are sized from the sample's cell size. In horizontal mode the buffer's
// height is capped at one row of cells plus spacing.
void TThumbsBrowser::ComputeLayout(const TThumbEx& sample) {
  TThumbsLayout& l = layout_;
  const int sp = int(spacing_);
  const bool bar = ScrollBarShown();
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollBar_);
  if (orientation_ == tbo_vert) {
    l.BufferWidth = std::max(1, width() - (bar ? extent : 0));
    l.BufferHeight = std::max(1, height());
  } else {
    l.BufferHeight = std::max(1, std::min(height() - (bar ? extent : 0), 2 * sp + sample.FCellHeight));
    l.BufferWidth = std::max(1, width());
  }
  if (backBuffer_.PixelFormat() != pf24bit) backBuffer_.SetPixelFormat(pf24bit);
  backBuffer_.Canvas().Brush.Color = backgroundColor_;
  if (backBuffer_.Width() != l.BufferWidth || backBuffer_.Height() != l.BufferHeight)
    backBuffer_.SetSize(l.BufferWidth, l.BufferHeight);
  l.Spacing = sp;
  l.CellWidth = std::max(1, 2 * sp + sample.FCellWidth);
  l.CellHeight = std::max(1, 2 * sp + sample.FCellHeight);
  // These ratios are fractional because ConfigureScrollBar uses them to size the bar's page.
  l.RowsInView = double(l.BufferHeight) / l.CellHeight;
  l.ColumnsInView = double(l.BufferWidth) / l.CellWidth;
  const int n = int(shown_.size());
  if (orientation_ == tbo_vert) {
    // The column count is kept between 1 and the number of shown items. For example, width 500,
    // cell 120 and 10 items give 4 columns, 3 rows and a LeftOffset of (500 - 480) / 2 = 10. With
    // 2 items there are 2 columns.
    l.Columns = std::max(1, std::min(n, l.BufferWidth / l.CellWidth));
    l.Rows = n / l.Columns + (n % l.Columns ? 1 : 0);
    // Both values are kept at least 1, so the divisions in OffsetOf's users and in
    // ConfigureScrollBar never divide by zero.
    l.MaxScrollOffset = std::max(l.Rows * l.CellHeight - l.BufferHeight, 1);
    l.ContentLength = std::max(l.Rows * l.CellHeight, 1);
    l.LeftOffset = (l.BufferWidth - l.Columns * l.CellWidth) / 2;
  } else {
    l.Rows = 1;
    l.Columns = n;
    l.MaxScrollOffset = std::max(l.Columns * l.CellWidth - l.BufferWidth, 1);
    l.ContentLength = std::max(l.Columns * l.CellWidth, 1);
    l.LeftOffset = 0;
  }
  const int O = OffsetOf(scroll_.Position);
  l.ScrollOffset = O;
  l.FirstRow = std::min(O / l.CellHeight, l.Rows - 1);
  // For example, buffer height 400, cell height 150, offset 200 and 10 rows give FirstRow 1 and
  // LastRow min(600 / 150, 10) + 1 = 5. Items are then counted through row 4, one row past the
  // last one the buffer reaches.
  l.LastRow = std::min((l.BufferHeight + O) / l.CellHeight, l.Rows) + 1;
  l.FirstColumn = std::min(O / l.CellWidth, l.Columns - 1);
  l.LastColumn = std::min((l.BufferWidth + O) / l.CellWidth, l.Columns) + 1;
  if (orientation_ == tbo_vert) {
    l.FirstVisible = l.FirstRow * l.Columns;
    l.LastVisible = std::min(l.LastRow * l.Columns - 1, n - 1);
  } else {
    l.FirstVisible = l.FirstColumn;
    l.LastVisible = std::min(l.LastColumn - 1, n - 1);
  }
}

// For example, height 600 and extent 16 give Min 16, Max 584 and range 568. With 10 rows and 4 in
// view, that is 2.5 pages, so PageSize is 227. With cell 150 and content 1500, SmallChange is
// round(56.8) = 57 and LargeChange is 114.
void TThumbsBrowser::ConfigureScrollBar() {
  const TThumbsLayout& l = layout_;
  const int arrow = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollBar_);
  const int track = orientation_ == tbo_vert ? height() : width();
  scroll_.Min = arrow;
  scroll_.Max = std::max(scroll_.Min + 1, track - arrow);
  const int range = scroll_.Max - scroll_.Min;
  const double pages = orientation_ == tbo_vert ? l.Rows / std::max(l.RowsInView, 1e-9)
                                                : l.Columns / std::max(l.ColumnsInView, 1e-9);
  scroll_.PageSize = std::max(1, Trunc(range / std::max(pages, 1e-9)));
  const int cell = orientation_ == tbo_vert ? l.CellHeight : l.CellWidth;
  scroll_.SmallChange = std::max(1, Round(double(cell) / l.ContentLength * range));
  scroll_.LargeChange = 2 * scroll_.SmallChange;
  // A bar with a page reaches Max - page + 1; the offset arithmetic counts on that reach.
  const QSignalBlocker block(scrollBar_);
  scrollBar_->setRange(scroll_.Min, std::max(scroll_.Min, scroll_.Max - scroll_.PageSize + 1));
  scrollBar_->setPageStep(scroll_.PageSize);
  scrollBar_->setSingleStep(scroll_.SmallChange);
  // setRange clamps the bar's value into the new range, so the position is read back from the bar
  // afterwards.
  scroll_.Position = scrollBar_->value();
}

// The position is kept at Min or above. If it would scroll past MaxScrollOffset, it is pulled back
// to the matching position. For example, with Min 16, Max 584, content 1500 and a maximum offset
// of 900, it becomes 16 + round(340.8) = 357. The bar is set with its signals blocked, so
// ScrollBarMoved is not re-entered.
void TThumbsBrowser::SetScrollPositionQuietly(int position) {
  if (position == scroll_.Position) return;
  scroll_.Position = std::max(scroll_.Min, position);
  if (OffsetOf(scroll_.Position) > layout_.MaxScrollOffset)
    scroll_.Position =
        scroll_.Min + Round(double(layout_.MaxScrollOffset) / layout_.ContentLength * (scroll_.Max - scroll_.Min));
  if (scrollBar_->value() != scroll_.Position) {
    const QSignalBlocker block(scrollBar_);
    scrollBar_->setValue(scroll_.Position);
  }
}

void TThumbsBrowser::SetScrollPosition(int position) {
  if (position == scroll_.Position) return;
  SetScrollPositionQuietly(position);
  // With no items the position is only stored; the next UpdateView lays it out.
  if (!shown_.empty()) UpdateView(true);
}

void TThumbsBrowser::ScrollBarMoved(int value) {
  SetScrollPosition(value);
  scrollBar_->update();
}

void TThumbsBrowser::ScrollToPixel(int offset) {
  // With no bar showing, everything fits, so there is nothing to scroll and the view is only laid
  // out again.
  if (!ScrollBarShown()) {
    UpdateView(false);
    return;
  }
  offset = std::clamp(offset, 0, layout_.ContentLength);
  {
    const QSignalBlocker block(scrollBar_);
    // The pixel offset is converted back into a bar position; SetScrollPositionQuietly then clamps
    // it.
    SetScrollPositionQuietly(scroll_.Min + Round(double(offset) / layout_.ContentLength * (scroll_.Max - scroll_.Min)));
  }
  UpdateView(true);
}

void TThumbsBrowser::ScrollToThumb(int index) {
  if (shown_.empty()) return;
  const int i = std::min(std::max(index, 0), int(shown_.size()) - 1);
  // For example, 4 columns and index 9 give row 2, which scrolls to 2 × CellHeight. An index
  // outside the shown range is first clamped to the nearest item.
  const int row = orientation_ == tbo_vert ? i / std::max(1, layout_.Columns) : 0;
  if (orientation_ == tbo_horz) {
    ScrollToPixel(i * layout_.CellWidth);
    return;
  }
  ScrollToPixel(row * layout_.CellHeight);
}

// ===========================================================================
// Painting.

void TThumbsBrowser::UpdateView(bool repaint, int which) {
  // which selects the cells to draw; kPaintAll draws every visible one. While updateLock_ is set,
  // nothing is laid out or drawn.
  if (destroying_ || updateLock_) return;
  if (shown_.empty()) {
    scrollBar_->hide();
    backBuffer_.SetPixelFormat(pf24bit);
    const int w = std::max(1, width()), h = std::max(1, height());
    if (backBuffer_.Width() != w || backBuffer_.Height() != h) backBuffer_.SetSize(w, h);
    TCanvas& c = backBuffer_.Canvas();
    c.Brush.Style = bsSolid;
    c.Brush.Color = backgroundColor_;
    c.FillRect(Rect(0, 0, w, h));
    // FirstVisible 0 and LastVisible -1 give the paint loops nothing to draw and make
    // NextThumbToMake start at 0.
    layout_.FirstVisible = 0;
    layout_.LastVisible = -1;
    update();
    return;
  }
  const QSignalBlocker block(scrollBar_);
  scrollBar_->show();
  // The first layout is measured with the bar showing, so in vertical mode the buffer's width
  // already leaves room for the bar when the fit is tested.
  ComputeLayout(*shown_.front());
  const TThumbsLayout& l = layout_;
  // In vertical mode the rows plus one more spacing must fit within the height. In horizontal mode
  // the columns must fit within the width.
  const bool fits = orientation_ == tbo_vert ? l.Rows * l.CellHeight + l.Spacing <= l.BufferHeight
                                             : l.Columns * l.CellWidth <= l.BufferWidth;
  if (fits) {
    // Back to the top; a position that moves repaints the grid and shows it
    // at once (the new layout is then the one on the screen).
    SetScrollPosition(scroll_.Min);
    scrollBar_->hide();
    ComputeLayout(*shown_.front());
  } else {
    // ConfigureScrollBar reads Rows and RowsInView from the first layout and may change Position,
    // so the layout is computed again to take the new offset.
    ConfigureScrollBar();
    ComputeLayout(*shown_.front());
  }
  Paint(which);
  // Without repaint, only the buffer is brought up to date, and the screen takes it at its next
  // paint.
  if (repaint) update();
}

void TThumbsBrowser::DrawItemCell(int shownIndex, int x, int y) {
  TThumbEx* item = shown_[size_t(shownIndex)];
  // Cells drawn from outside (custom draw events) are drawn afresh every time.
  const bool keep = !OnItemCustomDrawPicture && !OnItemCustomDrawFrame && !OnItemCustomDrawCaption;
  item->DrawCell(backBuffer_.Canvas(), x, y, LoaderBusy(), &cellScratch_, keep);
  // keptCells_ lists items that hold a kept cell, without duplicates, so that
  // ReleaseCellsOutOfView can free them once they scroll away.
  if (keep && std::find(keptCells_.begin(), keptCells_.end(), item) == keptCells_.end()) keptCells_.push_back(item);
}

void TThumbsBrowser::ReleaseCellsOutOfView() {
  const int first = layout_.FirstVisible, last = layout_.LastVisible;
  // An item that is no longer shown gets a negative shown index, which also falls outside the
  // range, so its cell is released as well.
  auto out = [&](TThumbEx* item) {
    const int i = IndexOfShownThumb(item);
    if (i >= first && i <= last) return false;
    item->ReleaseCell();
    return true;
  };
  keptCells_.erase(std::remove_if(keptCells_.begin(), keptCells_.end(), out), keptCells_.end());
}

void TThumbsBrowser::Paint(int which) {
  const TThumbsLayout& l = layout_;
  TCanvas& c = backBuffer_.Canvas();
  c.Brush.Style = bsSolid;
  c.Brush.Color = backgroundColor_;
  // The whole buffer is cleared first, so cells that which leaves out stay as plain background.
  c.FillRect(Rect(0, 0, l.BufferWidth, l.BufferHeight));
  auto wanted = [&](const TThumbEx& t) {
    return which == kPaintAll || (which == kPaintSelected && t.FSelected) || (which == kPaintChecked && t.FChecked);
  };
  if (orientation_ == tbo_vert) {
    const int x0 = l.Spacing + l.LeftOffset;
    // The first row starts partly above the buffer. For example, offset 200, cell 150 and spacing
    // 5 give y = 5 - 50 = -45.
    int y = l.Spacing - l.ScrollOffset % l.CellHeight;
    int x = x0;
    for (int i = l.FirstVisible; i <= l.LastVisible; ++i) {
      // A new row starts when the next cell would pass the right edge. For example, width 500,
      // cell 120 and x0 15 give x = 15, 135, 255, 375; at 495, 495 + 120 - 15 = 600 > 500, so it
      // wraps. The first visible item never wraps, even when one cell is wider than the buffer.
      // The loop relies on FirstVisible being the start of a row.
      if (!(i == l.FirstVisible && l.BufferWidth < x0 + l.CellWidth) && l.BufferWidth < x + l.CellWidth - x0) {
        y += l.CellHeight;
        x = x0;
      }
      if (wanted(*shown_[size_t(i)])) DrawItemCell(i, x, y);
      x += l.CellWidth;
    }
  } else {
    int x = l.Spacing - l.ScrollOffset % l.CellWidth;
    const int y = l.Spacing + l.LeftOffset;
    for (int i = l.FirstVisible; i <= l.LastVisible; ++i) {
      if (wanted(*shown_[size_t(i)])) DrawItemCell(i, x, y);
      x += l.CellWidth;
    }
  }
  ReleaseCellsOutOfView();
}

// a is an origin added to the result. These formulas give the same positions as Paint: vertical
// cells use column i % Columns and row i / Columns less the offset, and horizontal cells move
// along x less the offset.
int TThumbsBrowser::ItemLeft(int a, int i) const {
  const TThumbsLayout& l = layout_;
  if (orientation_ == tbo_vert) return a + (i % std::max(1, l.Columns)) * l.CellWidth + l.Spacing + l.LeftOffset;
  return a + i * l.CellWidth + l.Spacing - l.ScrollOffset;
}

int TThumbsBrowser::ItemTop(int a, int i) const {
  const TThumbsLayout& l = layout_;
  if (orientation_ == tbo_vert) return a + (i / std::max(1, l.Columns)) * l.CellHeight + l.Spacing - l.ScrollOffset;
  return a + l.Spacing + l.LeftOffset;
}

TRect TThumbsBrowser::ItemRect(int i) const {
  const TThumbEx* item = GetShownThumb(i);
  if (!item) return {};
  const int x = ItemLeft(0, i), y = ItemTop(0, i);
  // FCellRect places the item's drawn part inside its grid cell. An index outside the shown list
  // gives an empty rect.
  return Rect(x + item->FCellRect.Left, y + item->FCellRect.Top, x + item->FCellRect.Right, y + item->FCellRect.Bottom);
}

void TThumbsBrowser::RedrawThumb(int shownIndex, bool copy) {
  if (updateLock_ || destroying_ || shownIndex < 0 || shownIndex >= int(shown_.size())) return;
  const TThumbEx& item = *shown_[size_t(shownIndex)];
  // The layout is recomputed with this item as the sample before its visibility is tested.
  ComputeLayout(item);
  const TThumbsLayout& l = layout_;
  // The visible test uses the same row or column range that ComputeLayout derived, inclusive at
  // both ends.
  const bool visible = orientation_ == tbo_vert
                           ? (shownIndex / std::max(1, l.Columns) >= l.FirstRow &&
                              shownIndex / std::max(1, l.Columns) <= l.LastRow)
                           : (shownIndex >= l.FirstColumn && shownIndex <= l.LastColumn);
  if (!visible) return;
  const int x = ItemLeft(0, shownIndex), y = ItemTop(0, shownIndex);
  DrawItemCell(shownIndex, x, y);
  if (copy) CopyToScreen(Rect(x, y, x + item.FCellWidth, y + item.FCellHeight));
}

void TThumbsBrowser::RedrawThumbs(const std::vector<TThumbEx*>& list) {
  // Each cell is drawn into the buffer without its own screen update, and then one update covers
  // the whole widget.
  for (TThumbEx* item : list) RedrawThumb(IndexOfShownThumb(item), false);
  update();
}

// This only schedules a repaint of the rect; paintEvent does the copy from the buffer.
void TThumbsBrowser::CopyToScreen(const TRect& r) { update(QRect(r.Left, r.Top, r.Width(), r.Height())); }

void TThumbsBrowser::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  const QRect buffer = QRect(0, 0, backBuffer_.Width(), backBuffer_.Height()).intersected(area);
  const QColor background(GetRValue(backgroundColor_), GetGValue(backgroundColor_), GetBValue(backgroundColor_));
  // The whole exposed area gets the background first, so any part outside the buffer, such as the
  // strip below a horizontal row, shows plain background.
  painter.fillRect(area, background);
  if (buffer.isEmpty() || backBuffer_.PixelFormat() != pf24bit) return;
  QImage image(buffer.width(), buffer.height(), QImage::Format_BGR888);
  // Each row is copied from the buffer's scanline at the area's top plus y, starting 3 × left
  // bytes in. For example, an area at (10,20) that is 100 wide copies 300 bytes from byte 30 of
  // scanline 20 + y. The image format is BGR888, so pixels are copied as they stand, without
  // conversion.
  for (int y = 0; y < buffer.height(); ++y)
    std::memcpy(image.scanLine(y), backBuffer_.ScanLine(buffer.top() + y) + size_t(buffer.left()) * 3,
                size_t(buffer.width()) * 3);
  painter.drawImage(buffer.topLeft(), image);
}

void TThumbsBrowser::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceScrollBar();
  // Focus that the scroll bar holds is moved back to the browser, so keys keep reaching it.
  if (scrollBar_->hasFocus()) {
    setFocus();
    scrollBar_->update();
  }
  UpdateView(false);
  UpdateView(true);
}

// ===========================================================================
// The loader's side.

TThumbEx* TThumbsBrowser::InsertThumb(int position) {
  // The loader adds items through this. A new item copies the template and is recorded in
  // checked_. The returned pointer stays owned by thumbs_.
  TThumbEx* item = AdoptNewThumb(position);
  item->Assign(*template_);
  checked_.push_back(item);
  return item;
}

int TThumbsBrowser::NextThumbToMake(int position) const {
  const TThumbEx* item = GetThumb(position);
  // A hidden item, or a position with no item, is made in its own turn. For a shown item, the
  // first unmade shown item from FirstVisible onward goes first. For example, if shown[8] and
  // shown[9] are made and shown[10] is not, that item's index is returned. If none is left,
  // position comes back.
  if (!item || IndexOfShownThumb(item) < 0) return position;
  for (int i = std::max(0, layout_.FirstVisible); i < int(shown_.size()); ++i)
    if (shown_[size_t(i)]->FLoaded == 0) return IndexOfThumb(shown_[size_t(i)]);
  return position;
}

bool TThumbsBrowser::TakeThumb(int position, TThumbEx& work) {
  TThumbEx* item = GetThumb(position);
  // A missing or already-made item is not handed out; work is marked made so the loader treats it
  // as finished.
  if (!item || item->FLoaded) {
    work.FLoaded = 1;
    return false;
  }
  work.Assign(*item);
  // The item is marked made when its copy goes out, so it is never taken twice.
  item->FLoaded = 1;
  return true;
}

int TThumbsBrowser::GiveBackThumb(const TThumbEx* item, int position, TThumbEx& work) {
  int at = position;
  // Items may have been inserted or deleted while the copy was out, so the item is found again by
  // pointer. -1 means it has been deleted.
  if (GetThumb(at) != item) at = IndexOfThumb(item);
  if (at < 0) return -1;
  TThumbEx& t = *thumbs_[size_t(at)];
  // The returned picture is brought to the item's current size before it is copied in.
  if (work.FThumbSize != t.FThumbSize) work.SetThumbSize(t.FThumbSize);
  // What the user changed on the item while its copy was out stays.
  const uint8_t shown = t.FShown, selected = t.FSelected, checked = t.FChecked, options = t.FOptions;
  const TTBCaptionSettings captions = t.FCaptionSettings;
  const uint32_t frame = t.FFrameSize;
  const TColor frameColour = t.FFrameColor, selectedColour = t.FFrameSelectedColor;
  t.Assign(work);
  t.FShown = shown;
  t.FSelected = selected;
  t.FChecked = checked;
  t.FFrameColor = frameColour;
  t.FFrameSelectedColor = selectedColour;
  if (t.FFrameSize != frame) t.SetFrameSize(frame);
  if (t.FOptions != options) t.SetOptions(options);
  if (t.FCaptionSettings != captions) t.SetCaptionSettings(captions);
  t.FLoaded = 1;
  // Assign brought the copy's rotation in; it is applied again through its setter.
  t.SetRotation(t.FRotation);
  return at;
}

bool TThumbsBrowser::AllThumbsMade() const {
  // This also holds when there are no items.
  return std::all_of(thumbs_.begin(), thumbs_.end(), [](const auto& t) { return t->FLoaded != 0; });
}

// ===========================================================================
// The thumbnail cache.

std::string TThumbsBrowser::CacheFileName() const { return TThumbsCache::FileNameFor(dbLocation_, dbTableName_); }

void TThumbsBrowser::ApplyDBActive() {
  // An inactive cache, or one with no location, is closed.
  if (!dbActive_ || dbLocation_.empty()) {
    cache_.reset();
    return;
  }
  const std::string file = CacheFileName();
  // An open cache on the same file and table is kept as it is.
  if (cache_ && cache_->TableOpen() && cache_->FileName() == file && cache_->TableName() == dbTableName_) return;
  cache_ = std::make_unique<TThumbsCache>();
  cache_->Activate(file, dbTableName_);
}

// CacheInUse requires an open table, so a cache whose activation left no table open is never used.
bool TThumbsBrowser::CacheInUse() const { return dbActive_ && cache_ && cache_->TableOpen(); }

void TThumbsBrowser::DeleteCachedThumb(const std::string& idString) {
  // An empty id, or a cache that is not in use, deletes nothing.
  if (CacheInUse() && !idString.empty()) cache_->DeleteRow(idString);
}
